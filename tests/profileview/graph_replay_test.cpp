// The graph command bar and the replay, stepped one tick at a time.
#include "profileview/replay.h"

#include "common/model_tables.h"
#include "graph_fixture.h"
#include "platform/command_bar.h"
#include "profileview/graph_side.h"
#include "profileview/sim_display.h"

using namespace profileview;

namespace {

// Drives the graph's command bar by item name and steps the replay by calling its tick directly,
// so no test waits for the timer. Open builds a graph side over a given dive; after that, each
// click or tick is judged by the cursor, rows and mark switches that the form recorded, and by the
// state of the bar items. Playing moves the cursor to the first sample and hides the marks, ticks
// carry it forward, and reaching the end or pausing brings back the full graph.
class GraphReplayTest : public graphtest::GraphTest {
protected:
    // The dive goes into the form before the graph side is made, because the drawing calls read it
    // from there. It needs at least one sample, since front() on an empty list is undefined.
    void Open(ProfileDive dive) {
        form.dive = std::move(dive);
        side = std::make_unique<GraphSide>(form, &host);
        side->GraphArea()->resize(600, 450);
        side->InitContents();
        side->Detail_InitGraph();
        side->Detail_DrawGraph();
        side->Detail_PointGrid(form.dive.Samples.front().Time);
    }
    void TearDown() override {
        // Dropped before the base restores the globals, and while the form and host are still
        // alive.
        side.reset();
        graphtest::GraphTest::TearDown();
    }

    QWidget host;
    graphtest::RecordingForm form;
    std::unique_ptr<GraphSide> side;
};

TEST_F(GraphReplayTest, ReplayReachesTheEndAndRestoresTheGraph) {
    Open(graphtest::MakeDive({{60, 30, 3000}, {120, 60, 2900}, {180, 20, 2800}}));
    // Starts away from the first sample, so that the 0 expected after Play shows a real move.
    form.cursor = 2;
    side->GraphControl_ItemClick("Play");
    EXPECT_TRUE(side->PlayBack().IsRunning());
    EXPECT_FALSE(side->Bar().IsEnabled("Play"));
    EXPECT_TRUE(side->Bar().IsEnabled("Pause"));
    EXPECT_EQ(form.bookmarksShown.last(), false);   // marks hidden, switches kept
    EXPECT_EQ(form.photosShown.last(), false);
    // The replay hides marks through the form only. The global switch keeps the user's choice,
    // which decides what is shown again at the end.
    EXPECT_TRUE(Globals::ShowBookmarks);
    EXPECT_TRUE(side->GraphWidget().IsReplayShown());
    EXPECT_EQ(form.cursor, 0);

    // Drops the rows selected while opening and starting, so the list holds ticks only. The three
    // ticks add 0 and 1, then 1 and 2, then 2 and 2, as the last one has no further sample to
    // reach.
    form.selectedRows.clear();
    side->PlayBack().Tick();
    EXPECT_EQ(form.cursor, 1);
    side->PlayBack().Tick();
    EXPECT_EQ(form.cursor, 2);
    EXPECT_TRUE(side->PlayBack().IsRunning());
    side->PlayBack().Tick();   // the last sample: up to the surface, then the full graph
    EXPECT_EQ(form.cursor, 2);
    EXPECT_FALSE(side->PlayBack().IsRunning());
    EXPECT_FALSE(side->GraphWidget().IsReplayShown());
    EXPECT_TRUE(side->Bar().IsEnabled("Play"));
    EXPECT_FALSE(side->Bar().IsEnabled("Pause"));
    EXPECT_EQ(form.bookmarksShown.last(), true);
    EXPECT_EQ(form.photosShown.last(), true);
    // Each tick selects the row it starts on and shows the sample reached.
    EXPECT_EQ(form.selectedRows, QList<int>({0, 1, 1, 2, 2, 2}));
    EXPECT_EQ(side->DisplayWidget().State().seg[13].text, "20");
}

// The interval is 1000 ms divided by the speed, so x8 gives 125 and x1 gives 1000. The 500 ms at
// the start equals double speed.
TEST_F(GraphReplayTest, SpeedsAndPause) {
    Open(graphtest::KnownDive());
    EXPECT_EQ(side->PlayBack().PlayTimer().interval(), 500);
    side->GraphControl_ItemClick("x8");
    EXPECT_EQ(side->PlayBack().PlayTimer().interval(), 125);
    side->PlayBack().Tick();
    side->PlayBack().Tick();
    side->GraphControl_ItemClick("Pause");
    EXPECT_FALSE(side->PlayBack().IsRunning());
    EXPECT_FALSE(side->GraphWidget().IsReplayShown());
    EXPECT_EQ(form.cursor, 2);   // the cross-hair on the sample reached
    EXPECT_TRUE(side->Bar().IsEnabled("Play"));
    EXPECT_FALSE(side->Bar().IsEnabled("Pause"));

    side->GraphControl_ItemClick("Play");   // starts again at the first sample, at 125 ms
    EXPECT_EQ(form.cursor, 0);
    EXPECT_EQ(side->PlayBack().PlayTimer().interval(), 125);
    side->GraphControl_ItemClick("x1");
    EXPECT_EQ(side->PlayBack().PlayTimer().interval(), 1000);
}

// The checks run in order: a stop first, then the ascent code. Sample 0 has both a stop and code 6
// and takes the stop colour, sample 1 has code 6 alone, and code 4 in sample 2 is below the limit
// and gets the ordinary colour.
TEST_F(GraphReplayTest, ReplayColours) {
    // The fast-ascent limit comes from these zones, which the base fixture leaves empty.
    Global_Functions::LoadBarGraphZones(6877);
    const ProfileDive dive = graphtest::MakeDive({{60, 60, 0, 1, false, 6, 10},
                                                  {120, 50, 0, 1, false, 6},
                                                  {180, 40, 0, 1, false, 4},
                                                  {240, 30, 0, 1, false, 0, 0, 1},
                                                  {300, 40}});
    EXPECT_EQ(ReplaySegmentColour(dive, 0), 0x0000FFu);   // a stop wins over the fast ascent
    EXPECT_EQ(ReplaySegmentColour(dive, 1), 0x0080FFu);
    EXPECT_EQ(ReplaySegmentColour(dive, 2), 0xC08000u);
    EXPECT_EQ(ReplaySegmentColour(dive, 3), 0xC08000u);   // no violation test in the replay
}

TEST_F(GraphReplayTest, GraphKindItems) {
    Open(graphtest::KnownDive());
    // Each drawing loads the marks once, so this length counts full drawings.
    const qsizetype drawings = form.markLoads.size();
    side->GraphControl_ItemClick("DepthPSITime");   // the kind shown: nothing happens
    EXPECT_EQ(form.markLoads.size(), drawings);
    EXPECT_EQ(form.cursor, 0);
    EXPECT_TRUE(side->Bar().IsChecked("DepthPSITime"));

    side->GraphControl_ItemClick("DepthTempTime");
    EXPECT_EQ(Globals::GraphMode, kDepthTemperature);
    EXPECT_EQ(form.markLoads.size(), drawings + 1);
    EXPECT_EQ(form.cursor, 1);   // on the second sample
    // Each sample has a temperature of 70, and the axis ends one above the highest.
    EXPECT_EQ(side->Scale().secondAxisMax, 71);
    EXPECT_TRUE(side->Bar().IsChecked("DepthTempTime"));
    EXPECT_FALSE(side->Bar().IsChecked("DepthPSITime"));

    // From the temperature graph this item moves on to depth alone, which has no second axis,
    // hence the maximum of 0.
    side->GraphControl_ItemClick("Options");
    EXPECT_EQ(Globals::GraphMode, kDepthOnly);
    EXPECT_EQ(side->Scale().secondAxisMax, 0);
    EXPECT_TRUE(side->Bar().IsChecked("DepthTime"));
}

TEST_F(GraphReplayTest, SwitchAndNavigationItems) {
    Open(graphtest::KnownDive());
    // Unlike the replay, this item changes the global switch as well as what the form shows, and
    // the two bar items swap their check marks.
    side->GraphControl_ItemClick("HideBookMark");
    EXPECT_FALSE(Globals::ShowBookmarks);
    EXPECT_EQ(form.bookmarksShown.last(), false);
    EXPECT_TRUE(side->Bar().IsChecked("HideBookMark"));
    EXPECT_FALSE(side->Bar().IsChecked("ShowBookMark"));
    side->GraphControl_ItemClick("HidePic");
    EXPECT_FALSE(Globals::ShowPhotos);

    const int last = form.dive.SampleCount() - 1;
    // Counts redraws through the photo calls. Here a step that cannot move still redraws, whereas
    // an arrow key on the graph at the last sample does nothing.
    const qsizetype redraws = form.photosShown.size();
    side->GraphControl_ItemClick("PreviousData");   // on the first sample: redrawn, not moved
    EXPECT_EQ(form.cursor, 0);
    EXPECT_EQ(form.photosShown.size(), redraws + 1);
    side->GraphControl_ItemClick("LastData");
    EXPECT_EQ(form.cursor, last);
    EXPECT_EQ(form.selectedRows.last(), last);
    // KnownDive has 19 samples, so last is 18: the next item stays there and the previous one goes
    // to 17.
    side->GraphControl_ItemClick("NextData");
    EXPECT_EQ(form.cursor, last);
    side->GraphControl_ItemClick("PreviousData");
    EXPECT_EQ(form.cursor, last - 1);
    side->GraphControl_ItemClick("FirstData");
    EXPECT_EQ(form.cursor, 0);
}

}  // namespace
