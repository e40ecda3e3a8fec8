// The dives list printed to PDF and read back: rows in lifetime order, page breaks
// with the title and heads repeated, the product line on every page, both units.
#include "printing_fixture.h"
#include "printing/dives_list.h"

#include <QRegularExpression>

namespace printingtest {
namespace {

// Prints the dives list through a real print job into a PDF and checks the text read back from it.
// Each test adds its dives first, then calls Pages, which prints and returns one string per page;
// Numbers reduces a page to its row numbers, so order and completeness can be compared as plain
// lists. The page count kept by the job is held in the fixture beside the text, for comparison
// with the PDF.
class DivesList : public PrintingFixture {
protected:
    QStringList Pages(int unitFlag) {
        Globals::UnitFlag = std::uint8_t(unitFlag);
        const QString path = dir.filePath("list.pdf");
        // A list left by an earlier call in the same test must not be read back as this one's
        // result.
        QFile::remove(path);
        platform::PrinterTarget target;
        target.pdfPath = path;
        target.landscape = true;
        EXPECT_TRUE(printing::RunPrintJob(target, [this](platform::PrinterSurface& s) {
            printing::PrintDivesListModule job(s);
            job.PrintDivesList();
            // The job lives only inside this callback, so its page counter is copied out before it
            // goes.
            pagesDrawn = job.ListPageNo;
        }));
        if (qEnvironmentVariableIsSet("TYDRA_KEEP_PDF")) QFile::copy(path, qEnvironmentVariable("TYDRA_KEEP_PDF"));
        QStringList pages = PdfText(path).split(QChar('\f'));
        // pdftotext ends each page with a form feed, so the split leaves an empty piece after the
        // last page, which would count as a page.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
        return pages;
    }
    // The page's lines that start with a lifetime number, as that number.
    static QList<int> Numbers(const QString& page) {
        QList<int> out;
        // The date after the number keeps other lines that begin with digits out; both 07/04/2011
        // and 04/07/2011 fit the pattern.
        static const QRegularExpression row("^\\s*(\\d+)\\s+\\d\\d/\\d\\d/\\d{4}", QRegularExpression::MultilineOption);
        for (auto it = row.globalMatch(page); it.hasNext();) out << it.next().captured(1).toInt();
        return out;
    }
    int pagesDrawn = 0;
};

TEST_F(DivesList, OneLinePerDiveInLifetimeOrderWithItsValues) {
    const int loc = Insert("LOCATIONS", {{"LOCATIONNAME", "Blue Corner"}});
    // Added in the order 3, 1, 2, so insertion order cannot pass for lifetime order. The pressure
    // used is 3000 - 1749.6 = 1250.4, printed as 1250 PSI or 86.2 BAR.
    AddDive({{"LIFETIMEDIVENO", 3}, {"DIVETIME", "13:05"}, {"SPSI", 3000}, {"EPSI", 1749.6}, {"SPSI2", 0},
             {"EPSI2", 0}, {"SPSI3", 0}, {"EPSI3", 0}, {"SPSI4", 0}, {"EPSI4", 0}, {"TEMP", 80}, {"FO2", 32},
             {"LOCID", loc}, {"STIME", "01:10"}});
    // With DATATYPE 32 the time counts BTIME as minutes and CUSTDATA3 as seconds: 2 * 60 + 5 gives
    // the 125 expected below.
    AddDive({{"LIFETIMEDIVENO", 1}, {"DIVETIME", "00:15"}, {"DATATYPE", 32}, {"BTIME", 2}, {"CUSTDATA3", 5},
             {"DECOMDIVE", 1}, {"VIOLATION", 1}});
    AddDive({{"LIFETIMEDIVENO", 2}, {"GAUGEDIVE", -1}, {"FO2", 32}, {"FO2GAS2", 21}, {"DIVEDATE", "2011/07/04"}});
    const QStringList pages = Pages(1);
    ASSERT_EQ(pages.size(), 1);
    const QString& p = pages[0];
    EXPECT_EQ(Numbers(p), QList<int>({1, 2, 3})) << p.toStdString();
    EXPECT_TRUE(p.contains("Mara Lindqvist - " + GetText(227)));
    EXPECT_TRUE(p.contains(GetText(448) + " 1"));
    EXPECT_TRUE(p.contains(printing::FooterProductLine()));
    // Each value belongs to one dive only.
    for (const QString& v : {QString("12:15 AM"), "125 " + GetText(749), GetText(323), GetText(179), QString("N/A"),
                             QString("07/04/2011"), GetText(332), QString("01:05 PM"), QString("1250 PSI"),
                             QString("80 F"), QString("Blue Corner"), QString("01:10")})
        EXPECT_TRUE(p.contains(v)) << v.toStdString();
    EXPECT_EQ(p.count("Nitrox"), 1);   // dive 3 only: the gauge dive and air are not nitrox

    // Metric: the stored 24-hour time, bar, metres and Celsius.
    const QString m = Pages(0)[0];
    // 80 F is (80 - 32) * 5 / 9 = 26.7 C, and the date turns from month first to day first.
    for (const char* v : {"13:05", "86.2 BAR", "30.5 M", "26.7 C", "04/07/2011"}) EXPECT_TRUE(m.contains(v)) << v;
}

TEST_F(DivesList, ADiveTimeTheLogDoesNotHoldPrintsEmpty) {
    AddDive({{"BTIME", 45}});
    AddDive({{"BTIME", QVariant()}});
    AddDive({{"BTIME", QVariant()}, {"DATATYPE", 32}, {"CUSTDATA3", 5}});
    const QString p = Pages(1).value(0);
    EXPECT_EQ(Numbers(p), QList<int>({1, 2, 3})) << p.toStdString();
    // Only the 45-minute dive may show minutes, while all three rows still print.
    EXPECT_EQ(p.count("min."), 1) << p.toStdString();
    // A null read as zero would show here as 0 minutes, or as 0 * 60 + 5 = 5 for the third dive.
    EXPECT_FALSE(p.contains(" 0 min.") || p.contains(" 5 " + GetText(749))) << p.toStdString();
}

TEST_F(DivesList, FullPagesBreakWithTheirHeadsRepeated) {
    for (int i = 1; i <= 90; ++i) AddDive({{"LIFETIMEDIVENO", i}});
    const QStringList pages = Pages(1);
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(pagesDrawn, pages.size());
    QList<int> all;
    for (int i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(GetText(448) + " " + QString::number(i + 1)));
        EXPECT_TRUE(pages[i].contains(printing::FooterProductLine()));
        EXPECT_TRUE(pages[i].contains(GetText(172)));   // the heads
        all += Numbers(pages[i]);
    }
    QList<int> expected;
    for (int i = 1; i <= 90; ++i) expected << i;
    // Joined across the pages, the numbers show that no row is lost, doubled or moved at a break.
    EXPECT_EQ(all, expected);
}

TEST_F(DivesList, AnEmptyLogPrintsTheHeadsAlone) {
    const QStringList pages = Pages(1);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(GetText(448) + " 1"));
    EXPECT_TRUE(Numbers(pages[0]).isEmpty());
}

}  // namespace
}  // namespace printingtest
