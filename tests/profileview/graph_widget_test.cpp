// Colours, fill and drawing of the profile graph.
#include "profileview/graph_widget.h"

#include "common/model_tables.h"
#include "graph_fixture.h"

#include <QDir>
#include <QFile>
#include <cmath>

using namespace profileview;

namespace {

class GraphWidgetTest : public graphtest::GraphTest {};

const QSize kGraphSize(457, 289);

// Looks for the exact colour in the 3 by 3 pixels around the rounded point, since a curve may land
// a pixel beside it. Points outside the image are skipped, because pixelColor needs a valid
// position.
bool HasColourNear(const QImage& image, QPointF at, QColor colour) {
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QPoint p(int(std::lround(at.x())) + dx, int(std::lround(at.y())) + dy);
            if (image.rect().contains(p) && image.pixelColor(p) == colour) return true;
        }
    return false;
}

// The same status reads differently by model: 9 is a violation on 6782 and 6877, but 1 is one only
// on 6877, where it holds even for a gauge dive. On 6782 the gauge flag cancels a 9, and model
// 1234 reports nothing even at 255.
TEST_F(GraphWidgetTest, ViolationStatusByModel) {
    struct Case {
        std::int32_t model;
        std::uint8_t status;
        bool gauge, violation;
    } cases[] = {{6782, 9, false, true}, {6782, 9, true, false}, {6782, 1, false, false},
                 {6877, 9, false, true}, {6877, 8, false, false}, {6877, 1, true, true},
                 {1234, 255, false, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsViolationDive(c.model, c.status, c.gauge), c.violation) << c.model << " " << int(c.status);
}

// An ascending segment counts as too fast once the vari of its first sample reaches a limit: 5 on
// model 6877, 3 on 6782 and 15 on a DL7 dive.
TEST_F(GraphWidgetTest, DepthCurveColours) {
    struct Case {
        std::int32_t model;
        bool dl7;
        float from, to;
        std::uint8_t vari;
        std::uint32_t colour;
    } cases[] = {
        {6877, false, 60, 50, 5, kCurveTooFastColour}, {6877, false, 60, 50, 4, kCurveColour},
        {6782, false, 60, 50, 3, kCurveTooFastColour}, {6782, false, 60, 50, 2, kCurveColour},
        {6877, true, 60, 50, 14, kCurveColour},        {6877, true, 60, 50, 15, kCurveTooFastColour},
        {6877, false, 50, 60, 15, kCurveColour},       // a descent is never too fast
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Zones are loaded for one model at a time, so each case loads its own before asking for a
        // colour.
        Global_Functions::LoadBarGraphZones(c.model);
        ProfileDive dive = graphtest::MakeDive({{60, c.from, 0, 1, false, c.vari}, {120, c.to}}, c.model);
        if (c.dl7) dive.Facts.DataType = 8;
        EXPECT_EQ(DepthSegmentColour(dive, 0), c.colour);
    }
}

TEST_F(GraphWidgetTest, StopDepthCountsExceptOnGaugeDives) {
    ProfileDive dive = graphtest::MakeDive({{60, 20, 0, 1, false, 0, 10}, {120, 20}});
    EXPECT_EQ(DepthSegmentColour(dive, 0), kCurveStopColour);
    // Both flags change together so that the facts describe one kind of dive. The stop depth of 10
    // is still on the first sample but no longer colours the segment.
    dive.Facts.IsGaugeDive = true;
    dive.Facts.IsNormalDive = false;
    EXPECT_EQ(DepthSegmentColour(dive, 0), kCurveColour);
}

// Linear between the two samples: the descent gives 30 * 30 / 60 = 15, the ascent 30 - 20 * 30 /
// 60 = 20. Two samples at one time would divide by zero, so the later depth is the answer.
TEST_F(GraphWidgetTest, FillDepthOnASegment) {
    EXPECT_DOUBLE_EQ(FillDepthAt(0, 0, 60, 30, 30), 15);      // descent
    EXPECT_DOUBLE_EQ(FillDepthAt(60, 30, 120, 10, 90), 20);   // ascent
    EXPECT_DOUBLE_EQ(FillDepthAt(60, 30, 120, 30, 90), 30);   // level
    EXPECT_DOUBLE_EQ(FillDepthAt(120, 30, 120, 10, 120), 10); // two samples at one time
}

TEST_F(GraphWidgetTest, FillStrokesEveryEighthSecond) {
    const ProfileDive dive = graphtest::MakeDive({{2, 4}, {4, 8}, {6, 8}});
    GraphScale scale;
    scale.timeAxisMax = 60;
    scale.depthAxisMax = 10;
    std::vector<double> times, depths;
    // The first segment starts at the surface at time 0, not at the first sample. Strokes are
    // 0.125 s apart with both ends included, 6 / 0.125 + 1 = 49, and index i stands for i * 0.125
    // s: index 24 is 3 s, half way from 4 to 8 ft.
    ForEachFillStroke(dive, scale, [&](double t, double w, std::uint32_t) {
        times.push_back(t);
        depths.push_back(w);
    });
    ASSERT_EQ(times.size(), 49u);   // 0, 0.125, ... 6
    EXPECT_DOUBLE_EQ(times.back(), 6);
    EXPECT_DOUBLE_EQ(depths[8], 2);    // t = 1: half way from the surface to the first sample
    EXPECT_DOUBLE_EQ(depths[16], 4);   // t = 2 belongs to the segment ending there
    EXPECT_DOUBLE_EQ(depths[24], 6);
}

TEST_F(GraphWidgetTest, FillOverSamplesThatShareATime) {
    struct Case {
        ProfileDive dive;
        double lastDepth;
    } cases[] = {
        // The stroke at 120 s belongs to the segment that ends there.
        {graphtest::MakeDive({{60, 30}, {120, 20}, {120, 5}}), 20},
        // Segments of no duration: the depth of the later sample.
        {graphtest::MakeDive({{0, 12}}), 12},
        {graphtest::MakeDive({{0, 10}, {0, 20}}), 20},
    };
    for (const Case& c : cases) {
        GraphScale scale;
        scale.timeAxisMax = 180;
        scale.depthAxisMax = 40;
        // No depth in the table is negative, so a -1 left over would show that no stroke set it.
        double lastDepth = -1;
        int strokes = 0;
        ForEachFillStroke(c.dive, scale, [&](double, double w, std::uint32_t) {
            EXPECT_TRUE(std::isfinite(w));
            lastDepth = w;
            ++strokes;
        });
        EXPECT_GT(strokes, 0);
        EXPECT_DOUBLE_EQ(lastDepth, c.lastDepth);
    }
}

TEST_F(GraphWidgetTest, MapperPutsTheAxisEndsOnTheEdgePixels) {
    GraphScale scale;
    scale.timeAxisMax = 1200;
    scale.depthAxisMax = 100;
    scale.secondAxisMax = 3005;
    // The last pixel is size - 1, so 1200 s falls on column 456 and 600 s on 228; SecondsAt is the
    // way back from X. The second axis, like the depth axis, has its maximum on the bottom row.
    const GraphMapper m(kGraphSize, scale);
    EXPECT_DOUBLE_EQ(m.X(1200), 456);
    EXPECT_DOUBLE_EQ(m.Y(100), 288);
    EXPECT_DOUBLE_EQ(m.SecondY(3005), 288);
    EXPECT_DOUBLE_EQ(m.SecondsAt(228), 600);
}

// The dive's scale as the view computes it.
GraphScale ScaleOf(const ProfileDive& dive, std::uint8_t mode) {
    return ComputeGraphScale(ScaleInputsOf(dive, mode));
}

TEST_F(GraphWidgetTest, KnownDiveMatchesItsStoredRendering) {
    Global_Functions::LoadBarGraphZones(6877);
    const ProfileDive dive = graphtest::KnownDive();
    const GraphScale scale = ScaleOf(dive, kDepthPressure);
    // A new QImage holds undefined pixels, so the renderer has to paint the white ground too,
    // which the check after the dive looks at.
    QImage image(kGraphSize, QImage::Format_RGB32);
    RenderProfileGraph(image, dive, scale, kTankColours);

    const GraphMapper m(kGraphSize, scale);
    EXPECT_EQ(image.pixelColor(m.Point(330, 45).toPoint()), WinColor(kFillColour));
    EXPECT_EQ(image.pixelColor(m.Point(570, 10).toPoint()), WinColor(kFillStopColour));
    EXPECT_EQ(image.pixelColor(m.Point(1170, 50).toPoint()), QColor(Qt::white));   // after the dive

    // The reference is part of the sources: a missing one is a failure, never a new
    // reference made from what is under test.
    const QString path = QStringLiteral(TYDRA_SOURCE_DIR "/tests/profileview/data/graph_known_dive.png");
    ASSERT_TRUE(QFile::exists(path)) << "the reference rendering is missing: " << path.toStdString();
    const QImage stored = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(stored.size(), image.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor a = image.pixelColor(x, y), b = stored.pixelColor(x, y);
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            // A pixel counts as different when its worst channel is off by more than 24, and
            // 132073 / 500 = 264 such pixels are allowed, which leaves room for small differences
            // in edge smoothing.
            if (d > 24) ++differing;
        }
    EXPECT_LE(differing, image.width() * image.height() / 500) << "pixels off the stored rendering";
}

TEST_F(GraphWidgetTest, PressureCurveShowsTankSwitchAndLostLink) {
    const ProfileDive dive = graphtest::KnownDive();
    const GraphScale scale = ScaleOf(dive, kDepthPressure);
    QImage image(kGraphSize, QImage::Format_RGB32);
    RenderProfileGraph(image, dive, scale, kTankColours);
    const GraphMapper m(kGraphSize, scale);
    auto at = [&](double t, double psi) { return QPointF(m.X(t), m.SecondY(psi)); };
    // Tank 1 until the switch: flat at its last pressure up to the next sample.
    EXPECT_TRUE(HasColourNear(image, at(630, 2150), WinColor(kTankColours[0])));
    // Link lost after 660 s: flat red at the last pressure received.
    EXPECT_TRUE(HasColourNear(image, at(750, 2100), WinColor(kLostLinkColour)));
    // Back on tank 2's colour once the link returned.
    EXPECT_TRUE(HasColourNear(image, at(870, 1925), WinColor(kTankColours[1])));
}

TEST_F(GraphWidgetTest, WidgetKeepsItsDrawingUnderTheMarks) {
    QWidget host;
    // Declared after its parent, so it is destroyed first; the other way round the parent would
    // delete an object on the stack.
    ProfileGraph graph(&host);
    graph.resize(kGraphSize);
    const ProfileDive dive = graphtest::KnownDive();
    const GraphScale scale = ScaleOf(dive, kDepthPressure);
    graph.DrawGraph(dive, scale, kTankColours);
    // A QImage is a value, so this copy keeps the plain drawing for the comparisons after the
    // marks and the replay.
    const QImage drawn = graph.Shown();
    EXPECT_NE(drawn.pixelColor(graph.Mapper().Point(330, 45).toPoint()), QColor(Qt::white));

    graph.DrawCrossHair(300, 100, 2600);
    const QImage marked = graph.Shown();
    EXPECT_EQ(marked.pixelColor(QPoint(int(graph.Mapper().X(300)), 5)), QColor(Qt::black));
    graph.ReDrawGraph();
    EXPECT_EQ(graph.Shown(), drawn);

    // Replay shows an empty graph but the drawing is kept, so ReDrawGraph brings back the
    // identical picture.
    graph.BeginReplay();
    EXPECT_TRUE(graph.IsReplayShown());
    EXPECT_EQ(graph.Shown().pixelColor(graph.Mapper().Point(330, 45).toPoint()), QColor(Qt::white));
    graph.ReDrawGraph();
    EXPECT_EQ(graph.Shown(), drawn);

    graph.Clear();
    EXPECT_EQ(graph.Shown().pixelColor(graph.Mapper().Point(330, 45).toPoint()), QColor(Qt::white));
}

}  // namespace
