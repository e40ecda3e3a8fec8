// The dive sheet printed to PDF and read back: the right column's summary and tank
// blocks, the recorded settings and gear of model 6877, the DL7 page break, the
// continuation pages and their numbers, and a failed job.
#include "printing_fixture.h"

#include "common/units.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace printingtest {
namespace {

class DiveSheetPdf : public PrintingFixture {
protected:
    // True when the page has a line where the label is followed by the value (only
    // blanks between them), as the two passes of a block put them side by side.
    static bool Beside(const QString& page, const QString& label, const QString& value) {
        // pdftotext's layout may narrow a run of blanks inside a value to one.
        QString v = QRegularExpression::escape(value);
        v.replace(QStringLiteral("\\ \\ "), QStringLiteral("\\ "));
        v.replace(QStringLiteral("\\ "), QStringLiteral("[ ]+"));
        const QRegularExpression re(QRegularExpression::escape(label) + "[ ]+" + v);
        return re.match(page).hasMatch();
    }
    static QString L(int n) { return GetText(n) + ":"; }
};

TEST_F(DiveSheetPdf, SummaryAndThreeTankBlocksOfAModel6877Dive) {
    const int id = AddDive({{"MODELID", 6877}, {"TANK1ON", -1}, {"TANK2ON", 0}, {"TANK3ON", -1},
                            {"TID1", 42}, {"TID2", 0}, {"SPSI", 3000}, {"EPSI", 500}, {"FO2", 32},
                            {"BTIME1", 2700}, {"AVGDEPTH1", 10}, {"AIRCONSUMP", 0.5}});
    AddTimes(id, {0, 60, 120, 180});
    MakeCurrent(id);
    const QStringList pages = SheetPages();
    ASSERT_GE(pages.size(), 2);
    const QString& p1 = pages[0];
    EXPECT_TRUE(Beside(p1, L(226), "Mara Lindqvist")) << p1.toStdString();
    EXPECT_TRUE(Beside(p1, L(451), "TQ03, S/N:  4711"));
    EXPECT_TRUE(Beside(p1, L(204), "15/03/2012, 14:32") || Beside(p1, L(204), "03/15/2012, 14:32"));
    EXPECT_TRUE(Beside(p1, L(667), "30  min."));
    EXPECT_TRUE(Beside(p1, L(397), "100.0 FT"));
    EXPECT_TRUE(Beside(p1, L(471), "2500 PSI"));
    // Three tank blocks headed by the transmitter, the first one's values.
    EXPECT_TRUE(Beside(p1, GetText(628) + " 1:", "000042(" + GetText(441) + ")"));
    EXPECT_TRUE(Beside(p1, GetText(628) + " 2:", "(" + GetText(439) + ")"));
    EXPECT_TRUE(p1.contains(GetText(628) + " 3:"));
    EXPECT_TRUE(Beside(p1, L(712), "32%"));
    EXPECT_TRUE(Beside(p1, L(536), "3000 PSI"));
    EXPECT_TRUE(Beside(p1, L(625), "45 " + GetText(409)));
    EXPECT_TRUE(Beside(p1, L(632), "0.5 CU FT/Min"));
    EXPECT_TRUE(Beside(p1, L(212), GetText(631)));
    EXPECT_TRUE(Beside(p1, L(203), GetText(451)));
    // Model 6877 breaks to page 2 after the gear; each page has its number.
    EXPECT_TRUE(p1.contains(GetText(448) + " 1"));
    EXPECT_TRUE(pages[1].contains(GetText(448) + " 2"));
    EXPECT_TRUE(p1.contains(GetText(334).toUpper()));

    // Metric: pressures in bar, depths in metres.
    MakeCurrent(id, 2);
    const QString m1 = SheetPages()[0];
    EXPECT_TRUE(Beside(m1, L(536), "206.9 BAR"));
    EXPECT_TRUE(Beside(m1, L(125), "3.04 M"));
    EXPECT_TRUE(Beside(m1, L(632), "14.158 L/Min"));
    // The maximum depth as every view shows it: 30.48 m with one decimal.
    EXPECT_TRUE(Beside(m1, L(397), "30.5 M"));

    // A German sheet writes each of them with its comma.
    Globals::UILanguageID = 2;
    const QString g1 = SheetPages()[0];
    EXPECT_TRUE(Beside(g1, L(536), "206,9 BAR")) << g1.toStdString();
    EXPECT_TRUE(Beside(g1, L(125), "3,04 M"));
    EXPECT_TRUE(Beside(g1, L(632), "14,158 L/Min"));
    EXPECT_TRUE(Beside(g1, L(397), "30,5 M"));
    Globals::UILanguageID = 1;
}

TEST_F(DiveSheetPdf, RecordedSettingsGearAndAccessoriesOfModel6877) {
    const int id = AddDive({{"MODELID", 6877}, {"GEAR", "Warm water"}, {"BELTWEIGHT", 12}, {"REGULATOR", "None"},
                            {"BC", "Wing"}});
    AddTimes(id, {0, 60, 120, 180});
    Insert("DIVE_DC_SETTINGS", {{"DIVEID", id}, {"UNITS", 0}, {"HOUR", 1}, {"SAFETYTIME", 17}, {"SAFETYDEPTH", 1},
                                {"EDT", 130}, {"PO2", 140}, {"TURNPSI", 3500}, {"ENDPSI", 299}, {"BACKLIGHT", 3}});
    const int lamp = Insert("ACCESSORYDATA", {{"ACCESSORY", "Lamp"}});
    const int knife = Insert("ACCESSORYDATA", {{"ACCESSORY", "Knife"}});
    for (int a : {lamp, knife, lamp}) Insert("ACCESSORY", {{"DIVEID", id}, {"ACCESSORYID", a}});
    MakeCurrent(id);
    const QString p1 = SheetPages()[0];
    EXPECT_TRUE(p1.contains(GetText(596).toUpper())) << p1.toStdString();
    EXPECT_TRUE(Beside(p1, L(577), "24"));
    EXPECT_TRUE(Beside(p1, L(810), GetText(441)));
    EXPECT_TRUE(Beside(p1, L(507), "5 " + GetText(409)));
    EXPECT_TRUE(Beside(p1, L(508), "15 FT"));
    EXPECT_TRUE(Beside(p1, L(126), "15 secs"));
    EXPECT_TRUE(Beside(p1, L(243), "1:30"));
    EXPECT_TRUE(Beside(p1, L(873), "1.40"));
    EXPECT_TRUE(Beside(p1, L(587), GetText(439)));
    EXPECT_TRUE(Beside(p1, L(249), "300 PSI"));
    EXPECT_TRUE(Beside(p1, L(414), "Warm water"));
    EXPECT_TRUE(Beside(p1, L(609), "12.0 LBS"));
    EXPECT_TRUE(Beside(p1, L(697), "Wing"));
    EXPECT_FALSE(Beside(p1, L(493), "None"));
    EXPECT_TRUE(p1.contains("Knife, Lamp"));

    // A German sheet writes the recorded pO2 and the belt weight with its comma.
    Globals::UILanguageID = 2;
    const QString g1 = SheetPages()[0];
    EXPECT_TRUE(Beside(g1, L(873), "1,40")) << g1.toStdString();
    EXPECT_TRUE(Beside(g1, L(609), "12,0 LBS"));
    Globals::UILanguageID = 1;
}

TEST_F(DiveSheetPdf, DL7DiveBreaksAfterTheClosingRowsWithoutBarGraphs) {
    const int id = AddDive({{"MODELID", 6782}, {"DATATYPE", 8}, {"PSIGROUPIN", "Q"}, {"PSIGROUPOUT", "S"}, {"N1", 20}});
    AddTimes(id, {0, 20, 40, 60});
    MakeCurrent(id);
    const QStringList pages = SheetPages();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(Beside(pages[0], L(216), "20 " + GetText(749)));
    EXPECT_TRUE(Beside(pages[0], L(203), GetText(791)));
    EXPECT_FALSE(pages[0].contains(GetText(402).toUpper()));
    EXPECT_TRUE(pages[1].contains(GetText(402).toUpper()));
    EXPECT_TRUE(pages[1].contains(GetText(448) + " 2"));
}

TEST_F(DiveSheetPdf, LongTextsContinueOnNumberedPages) {
    QString highlights;
    for (int i = 0; i < 120; ++i) highlights += QStringLiteral("Manta%1 ").arg(i, 3, 10, QChar('0'));
    const int id = AddDive({{"HIGHLIGHTS", highlights}, {"MEMO", "Short note."}});
    AddTimes(id, {0, 60, 120, 180});
    MakeCurrent(id);
    const QStringList pages = SheetPages(false);
    ASSERT_GE(pages.size(), 2);
    // The cut is marked on page 1; the continuation page repeats the heading, says
    // where it comes from and goes on with the first character not yet printed.
    EXPECT_TRUE(pages[0].contains("...(" + GetText(713) + ")"));
    EXPECT_TRUE(pages[0].contains("Short note."));
    EXPECT_TRUE(pages[0].contains(GetText(448) + " 1"));
    const QString& p2 = pages[1];
    EXPECT_TRUE(p2.contains(GetText(341) + ":"));
    EXPECT_TRUE(p2.contains(GetText(714)));
    EXPECT_TRUE(p2.contains("Manta119"));
    EXPECT_TRUE(p2.contains(GetText(448) + " 2"));
    // Every manta is on the sheet once, none lost at the cut.
    // (A word may be cut at the marker and go on after the continuation's heading.)
    const QString marker = "...(" + GetText(713) + ")";
    const QString first = pages[0].left(pages[0].indexOf(marker));
    const QString rest = p2.mid(p2.indexOf(GetText(714)) + GetText(714).size());
    const QString all = QString(first + rest).remove(QRegularExpression("\\s|-"));
    for (int i = 0; i < 120; ++i) EXPECT_EQ(all.count(QStringLiteral("Manta%1").arg(i, 3, 10, QChar('0'))), 1) << i;
}

TEST_F(DiveSheetPdf, AFailedJobIsShownAndLeavesNoFileUnderTheChosenName) {
    const int id = AddDive();
    AddTimes(id, {0, 60, 120});
    MakeCurrent(id);
    log->Execute("DROP TABLE DIVEDETAILS");
    const QString path = dir.filePath("failed.pdf");
    EXPECT_FALSE(PrintSheet(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_FALSE(dialogs.dialogs.asked().empty());
    EXPECT_TRUE(dialogs.dialogs.asked().back().request.text.startsWith(GetText(5800)));

    // An earlier printout under that name is kept as it was.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    EXPECT_FALSE(PrintSheet(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

}  // namespace
}  // namespace printingtest
