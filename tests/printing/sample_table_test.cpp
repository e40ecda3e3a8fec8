// The sample table printed to PDF and read back: the dive header on the first page,
// the columns the dive has, one line per sample in order, page breaks with the heads
// repeated, both units.
#include "printing_fixture.h"
#include "printing/sample_table.h"

#include <QRegularExpression>

namespace printingtest {
namespace {

// Each test writes a dive and its samples to the log, makes that dive current, and checks the text
// of the PDF that Pages() prints. The print job is given no dive id, so MakeCurrent has to come
// before Pages(). Pages() also leaves the column numbers and row count of its latest print in
// columns and rows, and the next call overwrites both.
class SampleTable : public PrintingFixture {
protected:
    QStringList Pages(int unitFlag = 1) {
        Globals::UnitFlag = std::uint8_t(unitFlag);
        // Repeated calls share one path, so the old PDF goes first; otherwise a failed print could
        // be read back as the previous one.
        const QString path = dir.filePath("samples.pdf");
        QFile::remove(path);
        platform::PrinterTarget target;
        target.pdfPath = path;
        target.landscape = true;
        // The job lives only inside this callback, so its columns and row count are copied out
        // before it ends.
        EXPECT_TRUE(printing::RunPrintJob(target, [this](platform::PrinterSurface& s) {
            printing::PrintDetailsModule job(s);
            job.PrintDetails();
            columns = job.Columns();
            rows = job.RowsPrinted;
        }));
        // QFile::copy does not overwrite, so when a test prints several times the first PDF stays
        // at the given path.
        if (qEnvironmentVariableIsSet("TYDRA_KEEP_PDF")) QFile::copy(path, qEnvironmentVariable("TYDRA_KEEP_PDF"));
        QStringList pages = PdfText(path).split(QChar('\f'));
        // A form feed after the last page leaves an empty last element, which would count as one
        // page too many.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
        return pages;
    }
    std::vector<int> columns;
    int rows = 0;
};

TEST_F(SampleTable, ColumnsFollowTheDive) {
    struct Case {
        const char* name;
        Columns dive;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"normal 6877", {{"MODELID", 6877}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"normal 6782", {{"MODELID", 6782}}, {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 15}},
        {"gauge 6877", {{"MODELID", 6877}, {"DATATYPE", 17}}, {1, 2, 6, 7, 8, 10, 13, 14, 15}},
        {"free 6877", {{"MODELID", 6877}, {"DATATYPE", 33}}, {1, 2, 3, 6, 10, 13, 15}},
        {"DL7 without pressure", {{"MODELID", 6782}, {"DATATYPE", 8}}, {1, 2, 5, 12, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = AddDive(c.dive);
        AddSample(id, {{"BTIME", 0}, {"DEPTH", 0}, {"TEMP", 0}});
        MakeCurrent(id);
        Pages();
        EXPECT_EQ(columns, c.expected);
    }
}

TEST_F(SampleTable, OneLinePerSampleWithItsValues) {
    const int id = AddDive({{"MODELID", 6877}, {"TANK1ON", -1}, {"FO2", 21}, {"MDEPTH", 120}});
    AddSample(id, {{"BTIME", 0}, {"DEPTH", 5}, {"SWITCHED", -1}});   // not printed
    AddSample(id, {{"BTIME", 125}, {"DEPTH", 33}, {"NTIME", 600}, {"TEMP", 77}, {"NEWSPSI", 2900}});
    AddSample(id, {{"BTIME", 100}, {"DEPTH", 40}});                  // earlier: skipped
    // The upper four bits of VARI extend ATRM: 48 / 16 = 3, and 3 x 256 + 10 = 778 minutes,
    // printed as 12:58.
    AddSample(id, {{"BTIME", 3725}, {"DEPTH", 150}, {"SDEPTH", 10}, {"NTIME", 600}, {"VARI", 3 * 16}, {"ATRM", 10}});
    MakeCurrent(id);
    const QStringList pages = Pages();
    ASSERT_EQ(pages.size(), 1);
    const QString& p = pages[0];
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(p.contains(GetText(205))) << p.toStdString();
    EXPECT_TRUE(p.contains("Mara Lindqvist"));
    // Times print as hours and minutes with the seconds dropped: 125 s is 00:02 and 3725 s is
    // 01:02.
    const qsizetype first = p.indexOf("00:02"), second = p.indexOf("01:02");
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_TRUE(p.contains("33 FT"));
    EXPECT_TRUE(p.contains("0.42"));        // (33 + 33) x 21 / 33 / 100
    EXPECT_TRUE(p.contains("120 FT"));      // held to the dive's maximum depth
    EXPECT_TRUE(p.contains("10:00"));
    EXPECT_TRUE(p.contains("12:58"));       // air time 3 x 256 + 10 minutes
    EXPECT_TRUE(p.contains("2900 PSI"));
    EXPECT_TRUE(p.contains("77 F"));
    // The skipped sample's 100 s would have printed as 00:01.
    EXPECT_FALSE(p.contains("00:01"));
    EXPECT_TRUE(p.contains(GetText(448) + " 1"));

    const QString m = Pages(2)[0];
    // The same samples converted: 77 F is 25.0 C, the 10 ft stop is 3.05 m, and 2900 psi is 199.9
    // bar, rounded to 200.
    for (const char* v : {"25.0 C", "3 M", "200 BAR"}) EXPECT_TRUE(m.contains(v)) << v;
}

TEST_F(SampleTable, EmptyColumnsOfTheDivePrintEmpty) {
    for (int dataType : {1, 33}) {
        SCOPED_TRACE(dataType);
        const int id = AddDive({{"MODELID", 6877}, {"DATATYPE", dataType}, {"BTIME", QVariant()},
                                {"CUSTDATA3", QVariant()}, {"FIRMWAREREV", QVariant()}});
        AddSample(id, {{"BTIME", 0}, {"DEPTH", 0}});
        MakeCurrent(id);
        const QStringList pages = Pages();
        ASSERT_EQ(pages.size(), 1);
        // No value follows the dive time's caption on its line (only the tank block beside it).
        const QString& p = pages[0];
        // Only blanks may stand between caption and digit, so a number on the next line does not
        // match.
        const QRegularExpression value(QRegularExpression::escape(GetText(667)) + ":[ ]+\\d");
        // Without this check a missing caption would let the next one pass.
        EXPECT_TRUE(p.contains(GetText(667) + ":")) << p.toStdString();
        EXPECT_FALSE(p.contains(value)) << p.toStdString();
    }
}

TEST_F(SampleTable, LongTablesGoOnWithTheHeadsAndWithoutTheDiveHeader) {
    const int id = AddDive({{"MODELID", 6782}});
    // Times rise by a minute, so no sample is skipped as earlier than the one before.
    for (int i = 0; i < 200; ++i) AddSample(id, {{"BTIME", i * 60}, {"DEPTH", 20}});
    MakeCurrent(id);
    const QStringList pages = Pages();
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(rows, 200);
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(GetText(448) + " " + QString::number(i + 1))) << i;
        EXPECT_TRUE(pages[i].contains(GetText(194))) << i;
    }
    EXPECT_TRUE(pages[0].contains("Mara Lindqvist"));
    EXPECT_FALSE(pages[1].contains("Mara Lindqvist"));
    int lines = 0;
    // Time followed by the constant depth marks one table line; the sum over the pages shows that
    // no line is lost or doubled at a page break.
    for (const QString& page : pages) lines += int(page.count(QRegularExpression("\\d\\d:\\d\\d\\s+20 FT")));
    EXPECT_EQ(lines, 200);
}

}  // namespace
}  // namespace printingtest
