/*
 * Checks the cursor over the dive list and the state that has to follow it. Opening the cursor or
 * moving it changes the row, the current dive's ID, the current-dive record and the position text
 * in the frame together, and the tests compare these with each other. They also cover what opening
 * does to the log itself, how a query with bound values narrows the list, and where a failed
 * search leaves the cursor.
 */
#include "navigation/dive_cursor.h"

#include "nav_fixture.h"

using namespace MDI_Module;
using navtest::Dive;

namespace {

class DiveCursorTest : public navtest::NavFixture {};

TEST_F(DiveCursorTest, MovesKeepTheCurrentDiveOnTheCursorRow) {
    const std::vector<int> ids = ThreeDives();
    OpenDivesCursor();
    ASSERT_EQ(Nav().CurrentDiveID, ids[0]);

    // The steps run on one cursor, so each starts where the one before ended. A move that would
    // stay on the same row returns false: First on the first dive, or Next on the last.
    struct Step {
        DiveMove move;
        bool moves;
        int dive;   // index into ids afterwards
    } steps[] = {
        {DiveMove::First, false, 0}, {DiveMove::Previous, false, 0}, {DiveMove::Next, true, 1},
        {DiveMove::Next, true, 2},   {DiveMove::Next, false, 2},     {DiveMove::Last, false, 2},
        {DiveMove::Previous, true, 1}, {DiveMove::First, true, 0},   {DiveMove::Last, true, 2},
    };
    int n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(MoveDive(s.move), s.moves) << "step " << n;
        EXPECT_EQ(Nav().CurrentDiveID, ids[s.dive]) << "step " << n;
        EXPECT_EQ(CursorDiveId(), Nav().CurrentDiveID) << "step " << n;
        // The three dives have lifetime numbers 1 to 3, so index 2 in ids means number 3 here and
        // a text starting with "#3 ".
        EXPECT_EQ(CurrentDive().LifeTimeDiveNo.toInt(), s.dive + 1) << "step " << n;
        EXPECT_TRUE(frame.ltd.startsWith(QStringLiteral("#%1 ").arg(s.dive + 1))) << "step " << n;
        EXPECT_EQ(Nav().DiveListKey, frame.ltd) << "step " << n;
        ++n;
    }
}

// An ID that is not in the list is no error: -1, 0 and a missing dive fall back to the first row,
// and the current ID is corrected to match it.
TEST_F(DiveCursorTest, OpensOnTheRememberedDiveOrElseTheFirst) {
    const std::vector<int> ids = ThreeDives();
    struct Case {
        const char* name;
        int remembered;
        int expected;
    } cases[] = {
        {"the last dive", ids[2], ids[2]},
        {"none", -1, ids[0]},
        {"zero", 0, ids[0]},
        {"a dive no longer in the log", ids[2] + 50, ids[0]},
    };
    for (const Case& c : cases) {
        Nav().CurrentDiveID = c.remembered;
        OpenDivesCursor();
        EXPECT_EQ(Nav().CurrentDiveID, c.expected) << c.name;
        EXPECT_EQ(CursorDiveId(), c.expected) << c.name;
        EXPECT_EQ(CurrentDive().LifeTimeDiveNo.toInt(), c.expected == ids[2] ? 3 : 1) << c.name;
        EXPECT_EQ(frame.panels["LTDN"].first, QStringLiteral("LTDN#: %1").arg(c.expected == ids[2] ? 3 : 1)) << c.name;
    }
}

TEST_F(DiveCursorTest, AnEmptyLogHasNoCurrentDiveAndKeepsWhatWasShown) {
    Nav().CurrentDiveID = 12;
    Nav().SacMin = 0.5f;
    CurrentDive().LifeTimeDiveNo = 7;
    OpenDivesCursor();
    EXPECT_EQ(Nav().CurrentDiveID, -1);
    EXPECT_EQ(CurrentDive().LifeTimeDiveNo.toInt(), -1);
    EXPECT_FALSE(CursorOnRow());
    // With no row to show, opening resets the ID and the lifetime number to -1 but writes nothing
    // to the frame, and leaves SacMin alone.
    EXPECT_EQ(frame.ltd, "(untouched)");
    EXPECT_TRUE(frame.panels.empty());
    EXPECT_EQ(Nav().SacMin, 0.5f);
}

TEST_F(DiveCursorTest, OpeningRewritesDataType2AndRunsTheDueUpgrades) {
    const int two = AddDive({1, "2012/07/14", "09:30", 6877, 2});
    const int eighteen = AddDive({2, "2012/07/15", "09:30", 6877, 18});
    const int old = AddDive({3, "2012/07/16", "09:30", 6877, 0, 1, {{"CUSTDATA5", 5}}});
    OpenDivesCursor();
    // Read from the table and not from the record, to show that opening changes the stored rows:
    // type 2 becomes 3, 18 stays, and a CUSTDATA5 of 5 on the type 0 dive ends as 10.
    EXPECT_EQ(Count("SELECT DATATYPE FROM DIVEDATA WHERE DIVEID = ?", {two}), 3);
    EXPECT_EQ(Count("SELECT DATATYPE FROM DIVEDATA WHERE DIVEID = ?", {eighteen}), 18);
    EXPECT_EQ(Count("SELECT CUSTDATA5 FROM DIVEDATA WHERE DIVEID = ?", {old}), 10);
}

TEST_F(DiveCursorTest, PositionTextFollowsTheDivesOwnUnitsAndClock) {
    struct Case {
        int units, hour;
        const char* text;
    } cases[] = {{1, 1, "#57 14/07/2012 09:30"}, {0, 0, "#57 07/14/2012 09:30 AM"}};
    for (const Case& c : cases) {
        // Both tables are emptied so that each case has one dive, number 57, with just its own
        // units and clock.
        log->Execute("DELETE FROM DIVEDATA");
        log->Execute("DELETE FROM DIVE_DC_SETTINGS");
        const int id = AddDive({57, "2012/07/14", "09:30", 6877, 1});
        AddSettings(id, c.units, c.hour);
        Nav().CurrentDiveID = id;
        OpenDivesCursor();
        EXPECT_EQ(frame.ltd, c.text);
        EXPECT_EQ(Nav().DiveListKey, c.text);
        // The date panel repeats the second word of the position text, for example 14/07/2012 from
        // "#57 14/07/2012 09:30".
        EXPECT_EQ(frame.panels["Date"].first, Global_Functions::GetText(172) + ": " + QString(c.text).section(' ', 1, 1));
    }
}

TEST_F(DiveCursorTest, MovingToAnotherDiveShowsItInItsOwnUnits) {
    const int metric = AddDive({1, "2012/07/14", "09:30", 6877, 1});
    const int imperial = AddDive({2, "2012/07/15", "14:05", 6877, 1});
    AddSettings(metric, 1, 1);
    AddSettings(imperial, 0, 0);
    OpenDivesCursor();
    ASSERT_EQ(frame.ltd, "#1 14/07/2012 09:30");
    ASSERT_TRUE(MoveDive(DiveMove::Next));
    EXPECT_EQ(frame.ltd, "#2 07/15/2012 02:05 PM");
    // The second dive is shown with month first and a 12-hour clock from its own row, while the
    // global flags keep the value 1.
    EXPECT_EQ(Globals::UnitFlag, 1);
    EXPECT_EQ(Globals::HourFlag, 1);
}

TEST_F(DiveCursorTest, AQuerysBoundValuesChooseTheDives) {
    ThreeDives();
    // A value that would break a statement built by joining texts.
    Nav().DiveListSQL = {"SELECT * FROM DIVEDATA WHERE DIVEDATE >= ? OR DIVEDATE = ? ORDER BY LIFETIMEDIVENO",
                         {"2012/07/15", "x' OR '1'='1"}};
    OpenDivesCursor();
    // Put between quotes in the statement, the second value would make the condition true for all
    // three dives. Bound, it is compared as one text and matches none, which leaves dives 2 and 3.
    EXPECT_EQ(DiveListRS()->RecordCount(), 2);
    EXPECT_EQ(CurrentDive().LifeTimeDiveNo.toInt(), 2);
    EXPECT_TRUE(IsQueryApplied());
}

TEST_F(DiveCursorTest, MovesToADiveByIdOrLifetimeNumber) {
    const std::vector<int> ids = ThreeDives();
    ASSERT_TRUE(ReopenDiveList());
    EXPECT_TRUE(MoveToDiveID(ids[1]));
    EXPECT_EQ(Nav().CurrentDiveID, ids[1]);
    // A failed search does not stay on the old dive: it returns false and leaves the cursor on the
    // first one. A caller that needs the old position has to keep it.
    EXPECT_FALSE(MoveToDiveID(999));
    EXPECT_EQ(Nav().CurrentDiveID, ids[0]);
    EXPECT_TRUE(MoveToLifetimeNo(3));
    EXPECT_EQ(Nav().CurrentDiveID, ids[2]);
}

}  // namespace
