// The cursor: where clicks and keys put it, and the read-out of its sample.
#include "profileview/graph_cursor.h"

#include "common/model_tables.h"
#include "common/texts.h"
#include "graph_fixture.h"
#include "platform/command_bar.h"
#include "profileview/graph_side.h"
#include "profileview/sim_display.h"
#include "support/scripted_dialogs.h"

using namespace profileview;

namespace {

// Checks the graph cursor from three sides: the pure lookups that turn a time or a key into a
// sample index, the read-out built for one sample, and a live graph side driven by keys and
// clicks. The lookups and read-outs need just a dive made in memory. The later tests send input to
// a GraphSide, which moves the cursor through a recording form, and then read the form's cursor
// and the depth on the simulated display. Zones and unit settings are shared globals that the base
// fixture resets around each test, so a test that needs them sets them itself.
class GraphCursorTest : public graphtest::GraphTest {
protected:
    // Runs once per suite, because the status text compared with GetText(687) comes from the
    // language database. The derived fixture inherits it, so its suite opens the database too.
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
};

// The rule is the first sample at or after the time, held to the last sample. So 90.5 gives index
// 1, 120 gives the first of the two samples at 120, and 999 gives 3. A dive without samples gives
// -1.
TEST_F(GraphCursorTest, CursorAtATime) {
    const ProfileDive dive = graphtest::MakeDive({{60, 10}, {120, 20}, {120, 30}, {180, 40}});
    for (auto [seconds, index] : {std::pair{0.0, 0}, {60.0, 0}, {90.5, 1}, {120.0, 1}, {150.0, 3}, {999.0, 3}})
        EXPECT_EQ(CursorIndexAtTime(dive, seconds), index) << seconds;
    EXPECT_EQ(CursorIndexAtTime(ProfileDive{}, 10), -1);
}

// The last argument is the sample count, so with 5 samples the index stays within 0 to 4. A key
// other than left or right leaves it unchanged.
TEST_F(GraphCursorTest, KeysMoveOneSampleWithinTheDive) {
    EXPECT_EQ(MovedCursorIndex(0, Qt::Key_Left, 5), 0);
    EXPECT_EQ(MovedCursorIndex(0, Qt::Key_Right, 5), 1);
    EXPECT_EQ(MovedCursorIndex(4, Qt::Key_Right, 5), 4);
    EXPECT_EQ(MovedCursorIndex(4, Qt::Key_Left, 5), 3);
    EXPECT_EQ(MovedCursorIndex(2, Qt::Key_Up, 5), 2);
}

TEST_F(GraphCursorTest, ReadOutOfAKnownSample) {
    // The base fixture empties the zones before each test, so they must be loaded here.
    Global_Functions::LoadBarGraphZones(6877);
    const ProfileDive dive = graphtest::KnownDive();

    ReadOut r = BuildReadOut(dive, 2);   // 180 s, 90 ft, before the deepest sample
    EXPECT_FLOAT_EQ(r.depth, 90);
    EXPECT_EQ(r.elapsedText, "0:03");
    EXPECT_EQ(r.pressure, 2800);
    EXPECT_EQ(r.tank, 1);
    EXPECT_EQ(r.linkState, 2);
    EXPECT_FLOAT_EQ(r.maxDepth, 90);   // deepest so far
    EXPECT_EQ(r.gas, 32);
    EXPECT_FALSE(r.deco);
    EXPECT_EQ(r.timeText, "0:23");
    EXPECT_FLOAT_EQ(r.temperature, 70);
    EXPECT_EQ(r.ascentScale, 5);
    EXPECT_FALSE(r.tooFast);
    EXPECT_TRUE(r.statusText.isEmpty());

    // The deepest time is 240 s, the first of two samples at 100 ft. Sample 4 is at 300 s and
    // already past it.
    r = BuildReadOut(dive, 4);   // from the deepest sample on: the dive's recorded maximum
    EXPECT_FLOAT_EQ(r.maxDepth, 100);

    r = BuildReadOut(dive, 6);   // ascent code 6 reaches the bar's limit
    EXPECT_TRUE(r.tooFast);
    EXPECT_EQ(r.statusText, Global_Functions::GetText(687));
    EXPECT_FALSE(r.statusText.isEmpty());

    r = BuildReadOut(dive, 8);   // a stop: deco time and stop depth
    EXPECT_TRUE(r.deco);
    EXPECT_EQ(r.stopDepth, 20);
    EXPECT_EQ(r.timeText, "0:04");

    r = BuildReadOut(dive, 11);   // transmitter link lost
    EXPECT_EQ(r.linkState, 1);
}

TEST_F(GraphCursorTest, TankNotSwitchedOnShowsTheGasWord) {
    ProfileDive dive = graphtest::KnownDive();
    // TankOn counts from zero, so entry 1 is tank 2. KnownDive switches it on, and this takes that
    // back.
    dive.Facts.TankOn[1] = false;
    ReadOut r = BuildReadOut(dive, 14);   // tank 2, which the dive record has off
    EXPECT_EQ(r.linkState, 3);
    EXPECT_EQ(r.gasWordTank, 2);
    // The mix is still read for the tank that is off: FO2 entry 1 holds 21.
    EXPECT_EQ(r.gas, 21);

    dive.Facts.DataType = 8;   // a DL7 dive does not look at the switches
    r = BuildReadOut(dive, 14);
    EXPECT_EQ(r.linkState, 2);
    EXPECT_EQ(r.gasWordTank, 0);
}

// The limit depends on the kind of dive and the unit. In imperial, 331 ft is dashed and 330 is
// not, while a gauge dive still shows 399 and dashes 401. The maximum stays in feet even when the
// unit flag is 0.
TEST_F(GraphCursorTest, MaximumDepthBeyondTheDisplayIsDashed) {
    struct Case {
        double maxFeet;
        bool gauge;
        std::uint8_t unitFlag;
        bool dashed;
    } cases[] = {{331, false, 1, true}, {330, false, 1, false}, {399, true, 1, false},
                 {401, true, 1, true},  {331, false, 0, true},  {393, true, 0, false}};
    for (const Case& c : cases) {
        Globals::UnitFlag = c.unitFlag;
        ProfileDive dive = graphtest::MakeDive({{60, 10}, {120, 20}, {180, 10}});
        dive.MaxDiveDepth = c.maxFeet;
        // Puts each sample after the deepest time, so the read-out takes MaxDiveDepth and not the
        // 20 ft maximum of the samples themselves.
        dive.DeepestTime = 0;
        dive.Facts.IsGaugeDive = c.gauge;
        EXPECT_EQ(BuildReadOut(dive, 1).maxDepthDashed, c.dashed) << c.maxFeet << " " << int(c.unitFlag);
    }
}

class GraphSideCursorTest : public GraphCursorTest {
protected:
    void SetUp() override {
        GraphCursorTest::SetUp();
        // Samples 1 and 2 share 120 s but differ in depth, which separates moves by index from
        // moves by time.
        form.dive = graphtest::MakeDive({{60, 10, 3000}, {120, 20, 2900}, {120, 30, 2800}, {180, 40, 2700}});
        side = std::make_unique<GraphSide>(form, &host);
        side->GraphArea()->resize(600, 450);
        side->InitContents();
        side->Detail_InitGraph();
        side->Detail_DrawGraph();
        side->Detail_PointGrid(form.dive.Samples.front().Time);
    }
    void TearDown() override {
        // The graph side goes first, while the form and host it was built with still exist.
        side.reset();
        GraphCursorTest::TearDown();
    }
    QString ShownDepth() { return side->DisplayWidget().State().seg[13].text; }

    QWidget host;
    graphtest::RecordingForm form;
    std::unique_ptr<GraphSide> side;
};

TEST_F(GraphSideCursorTest, GraphKeysStepThroughEverySample) {
    EXPECT_EQ(form.cursor, 0);
    EXPECT_EQ(ShownDepth(), "10");
    // Steps go by index, so sample 2 is reached although its time equals that of sample 1. The
    // fourth press stays on 3.
    for (int expected : {1, 2, 3, 3}) {
        side->Graph_KeyDown(Qt::Key_Right);
        EXPECT_EQ(form.cursor, expected);
        EXPECT_EQ(form.selectedRows.last(), expected);
    }
    EXPECT_EQ(ShownDepth(), "40");
    // A redraw calls ShowHidePics, so the length of this list serves as a redraw counter.
    const qsizetype redraws = form.photosShown.size();
    side->Graph_KeyDown(Qt::Key_Right);   // at the last sample: nothing, not even a redraw
    EXPECT_EQ(form.photosShown.size(), redraws);
    side->Graph_KeyDown(Qt::Key_Left);
    EXPECT_EQ(form.cursor, 2);
    EXPECT_EQ(ShownDepth(), "30");
}

// The next sample is found again by its time. From sample 1 the next time is also 120, and the
// lookup returns index 1.
TEST_F(GraphSideCursorTest, BarKeysMoveByTimeToTheFirstOfEqualTimes) {
    side->GraphControl_KeyDown(Qt::Key_Right);
    EXPECT_EQ(form.cursor, 1);
    side->GraphControl_KeyDown(Qt::Key_Right);   // sample 2 shares its time with sample 1
    EXPECT_EQ(form.cursor, 1);
}

// The second argument is a time in seconds: 90 falls between samples 0 and 1 and picks 1, and 500
// lies past the end and picks the last.
TEST_F(GraphSideCursorTest, ClicksPickTheLaterSample) {
    side->Graph_MouseDown(Qt::LeftButton, 90, {});
    EXPECT_EQ(form.cursor, 1);
    EXPECT_EQ(form.popups, 0);
    side->Graph_MouseDown(Qt::RightButton, 500, {});
    EXPECT_EQ(form.cursor, 3);
    EXPECT_EQ(form.popups, 1);

    // Play puts the cursor back on 0. A click at 120 would otherwise move it to 1, so the
    // unchanged 0 shows that it was ignored.
    side->GraphControl_ItemClick("Play");   // no click reaches the graph during a replay
    side->Graph_MouseDown(Qt::LeftButton, 120, {});
    EXPECT_EQ(form.cursor, 0);
    EXPECT_EQ(form.popups, 1);
}

TEST_F(GraphSideCursorTest, AnyKeyOnTheGraphStopsTheReplay) {
    side->GraphControl_ItemClick("Play");
    // Stops the test here if no replay started, since the check after the key would then pass
    // without proving anything.
    ASSERT_TRUE(side->PlayBack().IsRunning());
    side->Graph_KeyDown(Qt::Key_A);
    EXPECT_FALSE(side->PlayBack().IsRunning());
    EXPECT_FALSE(side->Bar().IsEnabled("Play"));   // the items stay as they were
}

}  // namespace
