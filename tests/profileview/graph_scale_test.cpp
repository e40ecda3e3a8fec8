// Scale, divisions, numbers and kinds of the profile graph's axes.
#include "profileview/graph_scale.h"

#include "graph_fixture.h"

using namespace profileview;

namespace {

class GraphScaleTest : public graphtest::GraphTest {};

// A 30-minute dive to 100 ft with one tank switched on; the tests alter the fields they are about.
// graphMode keeps its default, which comes out as kDepthPressure for this dive.
ScaleInputs Dive6877(double maxPressure = 0) {
    ScaleInputs in;
    in.modelId = 6877;
    in.tankOn = {true, false, false, false};
    in.hasPressureData = in.hasTempData = true;
    in.maxPressure = maxPressure;
    in.maxTime = 1800;
    in.mdepth = 100;
    return in;
}

// The step follows from the axis length and kind. Divisions are the length over the step, rounded
// up and at least 1: 10.5 with step 2 gives 5.25 and so 6, while a length of 0 gives 1.
TEST_F(GraphScaleTest, StepRuleAndDivisions) {
    struct Case {
        double v;
        AxisKind kind;
        int step, divisions;
    } cases[] = {
        {10, AxisKind::Time, 1, 10},   {10.5, AxisKind::Time, 2, 6},  {20, AxisKind::Time, 2, 10},
        {45, AxisKind::Time, 5, 9},    {60, AxisKind::Time, 10, 6},   {200, AxisKind::Time, 20, 10},
        {250, AxisKind::Time, 60, 5},  {0, AxisKind::Time, 60, 1},    {230, AxisKind::Depth, 50, 5},
        {0, AxisKind::Depth, 50, 1},   {0.3f, AxisKind::Depth, 1, 1}, {30.48f, AxisKind::Depth, 5, 7},
        {32.6f, AxisKind::Depth, 5, 7}, {30, AxisKind::Depth, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(AxisStep(c.v, c.kind), c.step);
        EXPECT_EQ(AxisDivisions(c.v, c.step), c.divisions);
    }
}

// Headroom grows in bands: 1 up to and including 100, 2 up to and including 1000, 5 above, so 1000
// becomes 1002 but 1001 becomes 1006. Zero or less gives 0.
TEST_F(GraphScaleTest, SecondAxisHeadroom) {
    for (auto [max, withRoom] : {std::pair{100.0, 101.0}, {101.0, 103.0}, {1000.0, 1002.0}, {1001.0, 1006.0},
                                 {0.0, 0.0}, {-3.0, 0.0}, {50.5, 51.5}})
        EXPECT_EQ(SecondAxisWithHeadroom(max), withRoom) << max;
}

// A number sits in a field four characters wide at 70 units each, so x is 360 + (4 - length) * 70:
// "100" starts at 430 and "0" at 570, and both end at 640. With a last argument of 0 the left edge
// comes back unchanged.
TEST_F(GraphScaleTest, RightAlignedNumbersEndTogether) {
    EXPECT_EQ(AlignedTextX(360, "0", 1), 570);
    EXPECT_EQ(AlignedTextX(360, "10", 1), 500);
    EXPECT_EQ(AlignedTextX(360, "100", 1), 430);
    EXPECT_EQ(AlignedTextX(360, "100", 0), 360);
}

TEST_F(GraphScaleTest, PressureAxisLinesUpWithTheDepthGrid) {
    ScaleInputs in = Dive6877(3000);
    const GraphScale s = ComputeGraphScale(in);
    EXPECT_EQ(s.graphMode, kDepthPressure);
    EXPECT_EQ(s.secondAxisMax, 3005);
    EXPECT_TRUE(s.secondAxisLine);
    EXPECT_EQ(s.depthStep, 10);
    EXPECT_EQ(s.depthDivisions, 10);
    EXPECT_EQ(s.depthAxisMax, 100);
    // The second axis shares the depth grid, so 10 depth divisions need 11 labels. Label i is 3005
    // * i / 10 with the fraction cut off: 300.5 reads "300" and 901.5 reads "901".
    EXPECT_EQ(s.secondLabels, QStringList({"0", "300", "601", "901", "1202", "1502", "1803", "2103", "2404",
                                           "2704", "3005"}));
    EXPECT_TRUE(s.secondAxisTitle.endsWith(" (PSI)"));
    EXPECT_TRUE(s.depthAxisTitle.endsWith(" (FT)"));
    EXPECT_EQ(s.items.pressureEnabled, true);
    EXPECT_EQ(s.items.airTimeEnabled, true);

    // ComputeGraphScale reads this global itself, so the same inputs, still in feet and psi, now
    // give a metric scale.
    Globals::UnitFlag = 0;
    const GraphScale metric = ComputeGraphScale(in);
    EXPECT_TRUE(metric.secondAxisTitle.endsWith(" (BAR)"));
    EXPECT_TRUE(metric.depthAxisTitle.endsWith(" (M)"));
    // 100 ft = 30.48 m: the axis reaches 35 m so that the deepest sample stays on it.
    EXPECT_EQ(metric.depthAxisMax, 35);
    // 35 m in steps of 5 makes 7 divisions and 8 labels. The size is asserted first because
    // first() and last() need a list with entries.
    ASSERT_EQ(metric.secondLabels.size(), 8);
    EXPECT_EQ(metric.secondLabels.first(), "0");
    EXPECT_EQ(metric.secondLabels.last(), "207");   // 3005 psi in bar, whole part
}

TEST_F(GraphScaleTest, KindsOfferedByModelAndTanks) {
    // Graph layout 0: kind 2 falls back to depth only; no second axis.
    ScaleInputs tq02 = Dive6877(3000);
    tq02.modelId = 6782;
    GraphScale s = ComputeGraphScale(tq02);
    EXPECT_EQ(s.graphMode, kDepthOnly);
    EXPECT_TRUE(s.items.checkDepthOnly);
    EXPECT_EQ(s.items.pressureEnabled, false);
    EXPECT_EQ(s.items.airTimeEnabled, false);
    // An empty optional differs from false: the scale says nothing about this item instead of
    // disabling it.
    EXPECT_FALSE(s.items.temperatureEnabled.has_value());
    EXPECT_EQ(s.secondAxisMax, 0);
    EXPECT_FALSE(s.secondAxisLine);
    EXPECT_TRUE(s.secondLabels.isEmpty());

    // Layout 2 without a tank switched on keeps kind 8 and its items.
    ScaleInputs noTank = Dive6877();
    noTank.tankOn = {};
    noTank.graphMode = kDepthTemperature;
    noTank.maxTemperature = 80;
    s = ComputeGraphScale(noTank);
    EXPECT_EQ(s.graphMode, kDepthTemperature);
    EXPECT_FALSE(s.items.checkDepthOnly);
    EXPECT_FALSE(s.items.pressureEnabled.has_value());
    EXPECT_EQ(s.secondAxisMax, 81);
    EXPECT_TRUE(s.secondAxisTitle.endsWith(" (F)"));

    // A DL7 dive offers what its samples hold and never changes the kind.
    ScaleInputs dl7 = Dive6877(2000);
    dl7.isDL7 = true;
    dl7.hasTempData = false;
    dl7.graphMode = kDepthAirTime;
    s = ComputeGraphScale(dl7);
    EXPECT_EQ(s.graphMode, kDepthAirTime);
    EXPECT_EQ(s.items.airTimeEnabled, false);
    EXPECT_EQ(s.items.pressureEnabled, true);
    EXPECT_EQ(s.items.temperatureEnabled, false);
    // The air time kind takes its maximum from maxAirTime, which is not set here, so the 2000 psi
    // do not reach the axis.
    EXPECT_EQ(s.secondAxisMax, 0);
}

// The axis maximum stays in Fahrenheit under metric units, 79 plus 1, and only the labels are
// converted. They are rounded down: 0 F is -17.8 C and reads "-18", 80 F is 26.7 C and reads "26".
TEST_F(GraphScaleTest, CelsiusAxisStartsBelowZero) {
    Globals::UnitFlag = 0;
    ScaleInputs in = Dive6877();
    in.graphMode = kDepthTemperature;
    in.maxTemperature = 79;
    const GraphScale s = ComputeGraphScale(in);
    EXPECT_EQ(s.secondAxisMax, 80);
    EXPECT_EQ(s.secondLabels.first(), "-18");
    EXPECT_EQ(s.secondLabels.last(), "26");
    EXPECT_TRUE(s.secondAxisTitle.endsWith(" (C)"));
}

TEST_F(GraphScaleTest, TimeAxes) {
    struct Case {
        bool free;
        double maxTime;
        // These matter when there is no sample time. A normal dive adds them up, 12 * 60 + 30 =
        // 750 s or 12.5 minutes, and gets 7 divisions of 2. A free dive takes custData3 alone, 75
        // s, and gets 8 divisions of 10.
        std::int32_t btime, custData3;
        bool seconds;
        // axisMax is in seconds on both forms of the axis, while step counts minutes unless
        // seconds is set: 2701 s is just over 45 minutes, so 10 divisions of 5 minutes give 3000.
        int step, divisions, axisMax;
        QStringList firstLabels;
    } cases[] = {
        {true, 45, 0, 0, true, 5, 9, 45, {"0", "5"}},
        {true, 1000, 0, 0, false, 2, 9, 1080, {"0", "2"}},
        {false, 2701, 0, 0, false, 5, 10, 3000, {"0", "5"}},
        {false, 250 * 60, 0, 0, false, 60, 5, 18000, {"0", "60"}},
        // No sample time: the record's duration, never less than a minute.
        {false, 0, 0, 0, false, 1, 1, 60, {"0", "1"}},
        {true, 0, 0, 0, true, 10, 6, 60, {"0", "10"}},
        {false, 0, 12, 30, false, 2, 7, 840, {"0", "2"}},
        {true, 0, 1, 75, true, 10, 8, 80, {"0", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxTime);
        ScaleInputs in = Dive6877();
        in.isFreeDive = c.free;
        in.maxTime = c.maxTime;
        in.btimeMinutes = c.btime;
        in.custData3 = c.custData3;
        const GraphScale s = ComputeGraphScale(in);
        EXPECT_EQ(s.secondsAxis, c.seconds);
        EXPECT_EQ(s.timeStep, c.step);
        EXPECT_EQ(s.timeDivisions, c.divisions);
        EXPECT_EQ(s.timeAxisMax, c.axisMax);
        EXPECT_EQ(s.timeLabels.size(), c.divisions + 1);
        EXPECT_EQ(s.timeLabels.mid(0, 2), c.firstLabels);
    }
}

TEST_F(GraphScaleTest, ShallowDiveKeepsOneDepthDivision) {
    Globals::UnitFlag = 0;
    ScaleInputs in = Dive6877();
    in.mdepth = 1;   // 0.30 m, which rounds to 0
    const GraphScale s = ComputeGraphScale(in);
    EXPECT_EQ(s.depthDivisions, 1);
    EXPECT_EQ(s.depthAxisMax, 1);
    EXPECT_TRUE(s.IsValid());
    EXPECT_EQ(s.depthLabels, QStringList({"0", "1"}));
}

TEST_F(GraphScaleTest, DepthRangeFromTheDiveRecord) {
    ScaleInputs in = Dive6877();
    in.mdepth = 229;
    in.tdepth = 3;   // a fraction of a foot counts as a whole foot more
    const GraphScale s = ComputeGraphScale(in);
    EXPECT_EQ(s.depthStep, 50);
    EXPECT_EQ(s.depthDivisions, 5);
    EXPECT_EQ(s.depthAxisMax, 250);
}

TEST_F(GraphScaleTest, InputsComeFromTheLoadedSamples) {
    profileview::ProfileDive dive = graphtest::KnownDive();
    dive.Samples[3].ATR = 95;
    const ScaleInputs in = ScaleInputsOf(dive, kDepthAirTime);
    EXPECT_EQ(in.maxTime, 1140);
    EXPECT_EQ(in.maxPressure, 3000);
    EXPECT_EQ(in.maxAirTime, 95);
    EXPECT_EQ(in.mdepth, 100);
    const GraphScale s = ComputeGraphScale(in);
    EXPECT_EQ(s.secondAxisMax, 96);
    EXPECT_EQ(s.timeAxisMax, 1200);   // 19 minutes: step 2, 10 divisions
}

}  // namespace
