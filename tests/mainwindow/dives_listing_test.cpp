/*
 * Checks the window that lists dives: which rows the statement in Nav().DiveListSQL yields, how
 * each field is worded, and what choosing a row does to the navigation state. The fixture fills a
 * log with three dives that differ in mode, model, place and unit settings, and installs a frame
 * that records what navigation sends to the main window. Tests set the statement before they build
 * the list, since the list reads it while loading. The last test adds twenty thousand dives to
 * show that rows are made only when needed.
 */
#include "mainwindow/dives_listing_frm.h"

#include "common/model_tables.h"
#include "navigation/dive_cursor.h"
#include "navigation/view_form.h"
#include "window_fixture.h"

#include <QHeaderView>
#include <QTreeView>
#include "platform/row_model.h"
#include <map>

namespace {

using Global_Functions::GetText;
using MDI_Module::Nav;

// Records what the navigation routines ask of the main window.
class RecordingFrame : public navigation::FrameHost {
public:
    void SetMainCaption(const QString&) override {}
    void SetBusy(bool) override {}
    void SetToolVisible(const QString&, bool) override {}
    void SetToolEnabled(const QString&, bool) override {}
    void SetToolChecked(const QString&, bool) override {}
    void SetLtdText(const QString& text) override { ltd = text; }
    void SetViewBarItemSelected(const QString&, bool) override {}
    navigation::ViewForm* CurrentViewForm() override { return nullptr; }
    navigation::ViewForm* ShowViewForm(int) override { return nullptr; }
    void UnloadViewForm(int) override {}
    // Keeps the last text for each key; an empty map therefore proves that no panel was written at
    // all.
    void SetStatusPanel(const QString& key, const QString& text, bool) override { panels[key] = text; }
    void SetStatusBarVisible(bool) override {}

    QString ltd;
    std::map<QString, QString> panels;
};

class DivesListingTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        db::Database& d = MakeLog();
        // Only model 6877 gets a name, so the dive of model 9999 has to fall back to text 633.
        d.Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING) VALUES (6877, 'TQ03', 'QUARVEL')");
        d.Execute("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES ('Red Sea')");
        d.Execute("INSERT INTO DIVESITES (DIVESITE) VALUES ('Blue Hole')");
        const QString insert =
            "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO, DATATYPE, "
            "GAUGEDIVE, FO2, FO2GAS2, FO2GAS3, LOCID, SITEID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        const QVariant null;
        // Typed by hand on air, at a known place.
        d.Execute(insert, {1, "2012/07/14", "09:30", 1, 6877, 512, 0, 0, 0, 0, 0, 1, 1});
        air = int(d.LastInsertId());
        // A gauge dive with the free-dive bit, of a model the log does not know, nowhere.
        d.Execute(insert, {2, "2012/07/15", "14:05", 2, 9999, 7, 33, -1, 21, 21, 21, null, 0});
        gauge = int(d.LastInsertId());
        // Recorded with metric settings, nothing known of its mode.
        d.Execute(insert, {3, "2012/07/16", "08:00", 1, 6877, 512, 1, null, 32, null, null, 1, null});
        metric = int(d.LastInsertId());
        // These settings make this dive's own date day first once it is chosen, while the list
        // keeps the order in force.
        d.Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS, HOUR) VALUES (?, 1, 1)", {metric});
        navigation::FrameHost::Install(&frame);
    }
    void TearDown() override {
        // The frame is a member of the fixture, so its pointer is taken back before the object is
        // destroyed.
        navigation::FrameHost::Install(nullptr);
        MDI_Module::CloseDivesCursor();
        WindowTest::TearDown();
    }

    RecordingFrame frame;
    int air = 0, gauge = 0, metric = 0;
};

TEST(DiveModeText, FollowsGaugeFreeAndGasRules) {
    // This test has no log, only the language database that GetText reads.
    testsupport::DialogsScope quiet;
    Global_Functions::OpenLanguageDatabase();
    const QString normal = GetText(631), air = normal + ", " + GetText(627), nitrox = normal + ", Nitrox";
    const QVariant null;
    // The values are QVariants so that a null from the log can be told from 0. A gauge flag of
    // null with type 0 gives the plain normal text, while a flag of 0 gives air. Type 40 is 32 +
    // 8, so the free-dive bit still counts. Air needs every gas below 21: a gas of exactly 21, or
    // a missing one, makes the dive nitrox.
    const struct {
        const char* name;
        QVariant gauge, type, fo2, fo2b, fo2c;
        QString text;
    } cases[] = {
        {"gauge, free-dive bit", -1, 32, 0, 0, 0, GetText(330)},
        {"free dive", 0, 32, 0, 0, 0, GetText(323)},
        {"free dive with a mode nibble", null, 40, null, null, null, GetText(323)},
        {"air", 0, 0, 0, 0, 0, air},
        {"nitrox", 0, 0, 32, 0, 0, nitrox},
        {"21 is not below 21", 0, 0, 21, 0, 0, nitrox},
        {"a gas missing", 0, 1, 0, null, 0, nitrox},
        {"gauge flag missing", null, 0, 0, 0, 0, normal},
        {"everything missing", null, null, null, null, null, normal},
        {"type 64 counts as air without the flag", null, 64, 0, 0, 0, air},
        {"gauge clear, type missing", 0, null, 32, 0, 0, normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DivesListingFrm::DiveModeText(c.gauge, c.type, c.fo2, c.fo2b, c.fo2c), c.text) << c.name;
}

TEST_F(DivesListingTest, ListsEveryDiveOfTheStatementInItsOrder) {
    // Descending order puts dive 3 in row 0, the gauge dive in row 1 and the air dive in row 2.
    Nav().DiveListSQL = {"SELECT * FROM DIVEDATA ORDER BY LIFETIMEDIVENO DESC", {}};
    DivesListingFrm list;
    ASSERT_EQ(list.RowCount(), 3);
    // A row has eleven fields but the grid only ten columns: the last field, the date as stored,
    // is not shown. The shown date is turned from 2012/07/14 into 07/14/2012.
    EXPECT_EQ(list.RowFields(2), QStringList({QString::number(air), "1", "07/14/2012", "09:30 AM", "1", "TQ03",
                                              GetText(631) + ", " + GetText(627), "Red Sea", "Blue Hole", "512",
                                              "2012/07/14"}));
    const QStringList gaugeRow = list.RowFields(1);
    EXPECT_EQ(gaugeRow[DivesListingFrm::kModel], GetText(633));
    EXPECT_EQ(gaugeRow[DivesListingFrm::kDiveMode], GetText(330));
    EXPECT_EQ(gaugeRow[DivesListingFrm::kLocation], "");
    EXPECT_EQ(gaugeRow[DivesListingFrm::kSite], "");
    // Every row is listed in the flags in force, the metric dive's date month first too.
    EXPECT_EQ(list.RowFields(0)[DivesListingFrm::kDate], "07/16/2012");
    EXPECT_EQ(list.RowFields(0)[DivesListingFrm::kLocation], "Red Sea");

    const QAbstractItemModel* header = list.NewGrid->model();
    // Text numbers of the captions for columns 1 to 8; columns 0 (the DIVEID) and 9 (the serial
    // number) are hidden, so their captions are not checked.
    const int captions[] = {375, 172, 664, 452, 453, 212, 382, 217};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(header->headerData(i + 1, Qt::Horizontal).toString(), GetText(captions[i]));
    EXPECT_TRUE(list.NewGrid->isColumnHidden(0));
    EXPECT_TRUE(list.NewGrid->isColumnHidden(9));
    EXPECT_EQ(list.NewGrid->model()->columnCount(), 10);
}

TEST_F(DivesListingTest, QueryStatementKeepsItsValuesBound) {
    // Bound, the whole string is one value to compare with MODELID, quotes included, and no dive
    // has it.
    Nav().DiveListSQL = {"SELECT * FROM DIVEDATA WHERE LOCID = ? AND MODELID = ? ORDER BY DIVEDATE DESC",
                         {1, "6877' OR '1'='1"}};
    EXPECT_EQ(DivesListingFrm().RowCount(), 0);
    Nav().DiveListSQL.params = {1, 6877};
    DivesListingFrm list;
    // The gauge dive has no LOCID and drops out; of the other two, the later date comes first.
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.RowFields(0)[0], QString::number(metric));
    EXPECT_EQ(list.RowFields(1)[0], QString::number(air));
}

TEST_F(DivesListingTest, EmptyStatementShowsTheHeaderOnly) {
    DivesListingFrm list;
    // The list has to be full first, or the reload below could not show that old rows are removed.
    ASSERT_EQ(list.RowCount(), 3);
    Nav().DiveListSQL = {"SELECT * FROM DIVEDATA WHERE LIFETIMEDIVENO > ?", {100}};
    list.Form_Load();   // built again: nothing of the earlier list stays
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.NewGrid->model()->headerData(1, Qt::Horizontal).toString(), GetText(375));
    // Row 0 does not exist in an empty list; the click must be ignored, and the untouched "LTD"
    // text shows that no dive was chosen.
    list.NewGrid_Click(0);   // nothing to choose
    EXPECT_TRUE(frame.ltd.isEmpty());
}

TEST_F(DivesListingTest, ChoosingADiveMovesTheCursorAndShowsItsPosition) {
    ASSERT_TRUE(MDI_Module::ReopenDiveList());
    // The cursor starts on the first dive, so choosing row 2 is a real move.
    ASSERT_EQ(Nav().CurrentDiveID, air);
    DivesListingFrm list;
    list.show();
    ASSERT_EQ(list.RowFields(2)[0], QString::number(metric));
    list.NewGrid_Click(2);

    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(Nav().CurrentDiveID, metric);
    // The cursor itself has to stand on the dive, not just the stored id, because the record is
    // read through it.
    EXPECT_EQ(MDI_Module::DiveListRS()->Field("DIVEID").toInt(), metric);
    // The chosen dive's own metric date order; the time as the list shows it.
    EXPECT_EQ(Nav().DiveListKey, "#3 16/07/2012 08:00 AM");
    // The main window gets the same text that is kept as the key. It reads 16/07/2012, though the
    // list shows this dive as 07/16/2012.
    EXPECT_EQ(frame.ltd, Nav().DiveListKey);
    EXPECT_NE(frame.panels["Date"].indexOf("16/07/2012"), -1);
    EXPECT_NE(frame.panels["Model"].indexOf("TQ03"), -1);
}

TEST_F(DivesListingTest, ChoosingTheCurrentDiveOnlyClosesTheList) {
    ASSERT_TRUE(MDI_Module::ReopenDiveList());
    // A marker no dive would produce: if the key were built again, even for the same dive, it
    // would be lost.
    Nav().DiveListKey = "kept";
    Globals::UnitFlag = 1;
    DivesListingFrm list;
    list.show();
    // Row 0 is the dive that is already current.
    list.NewGrid_Click(0);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(Nav().CurrentDiveID, air);
    EXPECT_EQ(Nav().DiveListKey, "kept");
    EXPECT_EQ(Globals::UnitFlag, 1);
    EXPECT_TRUE(frame.ltd.isEmpty());
    EXPECT_TRUE(frame.panels.empty());
}

// A log of years: the list opens on twenty thousand dives making the texts only of the
// rows it shows (and its last), yet a long name far down fits its column.
TEST_F(DivesListingTest, TwentyThousandDivesOpenMakingOnlyTheRowsShown) {
    db::Database& d = Global_Functions::OpenLog();
    const QString far = "A location whose name is long enough to widen its column";
    d.Execute("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES (?)", {far});
    const qint64 farId = d.LastInsertId();
    // The recursive query counts i from 1 to 20000 and stores the dives as numbers 4 to 20003 in
    // one statement. Only i = 12000 gets the long location name; the others use location 1.
    d.Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO, DATATYPE, LOCID) "
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
              "SELECT 3 + i, '2013/01/01', '10:00', 1, 6877, 512, 1, CASE WHEN i = 12000 THEN ?1 ELSE 1 END FROM n",
              {farId});
    Nav().DiveListSQL = {"SELECT * FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC", {}};
    DivesListingFrm list;
    list.show();
    // Paints at once instead of waiting for the event loop, so the rows on screen have been made
    // before they are counted.
    list.NewGrid->viewport()->repaint();
    ASSERT_EQ(list.RowCount(), 20003);
    // More than 0 shows that the painting really made rows, and fewer than 100 that the other
    // thousands were left alone.
    EXPECT_GT(list.NewGridModel->MadeRows(), 0);
    EXPECT_LT(list.NewGridModel->MadeRows(), 100);
    // The column must fit a name whose row was not on screen, so its width cannot come from the
    // painted rows alone. The 6 is room beside the text.
    EXPECT_GE(list.NewGrid->columnWidth(DivesListingFrm::kLocation),
              list.NewGrid->fontMetrics().horizontalAdvance(far) + 6);
    // Dive number 3 + 12000 = 12003 is row 12002, counted from 0. It is read after the count
    // above, so fetching it cannot change that result.
    EXPECT_EQ(list.RowFields(12002)[DivesListingFrm::kLocation], far);
}

}  // namespace
