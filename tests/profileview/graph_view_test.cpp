// The graph side inside the profile view, on a dive read from a log.
#include "platform/command_bar.h"
#include "profile_fixture.h"
#include "profileview/graph_widget.h"
#include "profileview/sim_display.h"

#include <QCoreApplication>
#include <QKeyEvent>

using namespace profileview;

namespace {

class GraphViewTest : public profiletest::ProfileFixture {};

TEST_F(GraphViewTest, OpeningADiveDrawsItAndPutsTheCursorOnTheFirstSample) {
    const int dive = AddDive();
    AddTimes(dive, {60, 120, 180, 240, 300});   // 10 to 50 ft
    MakeCurrent(dive);
    // Built without a graph side factory, so the view makes its own graph and display instead of
    // the recording fake, and the children found below are the real ones.
    DetailsFrm view(nullptr);
    view.resize(1000, 700);
    view.InitInfo();

    auto* graph = view.findChild<ProfileGraph*>(QStringLiteral("Graph"));
    auto* display = view.findChild<SimDisplay*>(QStringLiteral("LCDPic"));
    auto* bar = view.findChild<platform::CommandBar*>(QStringLiteral("GraphControl"));
    ASSERT_TRUE(graph && display && bar);
    EXPECT_TRUE(graph->Scale().IsValid());
    const QImage shown = graph->Shown();
    // At 250 s the diver is between 40 and 50 ft, so a point at 5 ft lies above the curve, inside
    // the filled area.
    EXPECT_EQ(shown.pixelColor(graph->Mapper().Point(250, 5).toPoint()), WinColor(kFillColour));
    EXPECT_EQ(view.CursorIndex(), 0);
    EXPECT_EQ(display->State().seg[13].text, "10");

    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so cursor, table row and display can be
    // checked at once.
    QCoreApplication::sendEvent(graph, &right);
    EXPECT_EQ(view.CursorIndex(), 1);
    EXPECT_EQ(view.TableCurrentRow(), 1);
    EXPECT_EQ(display->State().seg[13].text, "20");

    bar->Select(QStringLiteral("LastData"));
    EXPECT_EQ(view.CursorIndex(), 4);
    EXPECT_EQ(display->State().seg[13].text, "50");
}

}  // namespace
