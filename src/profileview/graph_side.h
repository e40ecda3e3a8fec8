#pragma once
// The graph side of the profile view: the graph area (axis numbers and titles, the
// graph, the graph command bar, the caption lines), the simulated display and the
// replay, driven by the cursor of the form.
#include "profileview/graph_scale.h"
#include "profileview/graph_widget.h"
#include "profileview/profile_form.h"
#include "profileview/replay.h"

#include <QPointer>

class QLabel;

namespace platform {
class CommandBar;
}

namespace profileview {

class SimDisplay;

class GraphSide : public QObject, public ProfileGraphSide {
    Q_OBJECT
public:
    GraphSide(ProfileFormHooks& form, QWidget* parent);
    ~GraphSide() override;

    QWidget* GraphArea() override;
    QWidget* Graph() override;
    QWidget* Display() override;
    QPointF ToGraphPixels(double seconds, double depth) const override;
    void InitContents() override;
    void ReloadCaptions() override;
    void ClearLCD() override;
    void Detail_ClearLabels() override;
    void ClearGraph() override;
    void StopReplay() override;
    void Detail_InitGraph() override;
    void Detail_DrawGraph() override;
    void Detail_PointGrid(double seconds) override;
    void KeyDown_Detail_PointGrid(int index) override;
    void Detail_ReDrawGraph() override;
    void FocusGraph() override;

    // Shows the cursor sample in the table, the "Status" item and the display.
    void Detail_Display();
    // Event handlers: a key on the graph, a key on the command bar, a click on the
    // graph (at a time in seconds), an item of the command bar.
    void Graph_KeyDown(int key);
    void GraphControl_KeyDown(int key);
    void Graph_MouseDown(Qt::MouseButton button, double seconds, QPoint globalPos);
    void GraphControl_ItemClick(const QString& key);

    const GraphScale& Scale() const { return scale_; }
    ProfileGraph& GraphWidget() { return *graph_; }
    SimDisplay& DisplayWidget() { return *display_; }
    platform::CommandBar& Bar() { return *bar_; }
    Replay& PlayBack() { return *replay_; }
    QLabel& Captions() { return *captions_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DrawCrossHair(int index);
    void StartReplay(int intervalMs);
    void SetCaptions();

    ProfileFormHooks& form_;
    QPointer<QWidget> area_;
    ProfileGraph* graph_ = nullptr;
    platform::CommandBar* bar_ = nullptr;
    QLabel* captions_ = nullptr;
    QPointer<SimDisplay> display_;
    Replay* replay_ = nullptr;
    GraphScale scale_;
    TankColours tankColours_ = kTankColours;
    bool itemsLoading_ = false;
};

}  // namespace profileview
