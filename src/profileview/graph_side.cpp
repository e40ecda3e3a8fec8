/*
 * Builds the graph area, its command bar, the captions and the simulated display, and keeps them
 * in step with the cursor sample. The cursor index lives in the form: clicks, keys and bar items
 * compute a new index, store it there, redraw the graph and then draw the cross-hair and the
 * read-out. A new graph kind goes through Detail_InitGraph, which computes the scale, before
 * Detail_DrawGraph, which uses it. The switches and the graph kind are kept in Globals, so a
 * redraw can restore what a replay hid.
 */
#include "profileview/graph_side.h"

#include "common/globals.h"
#include "navigation/view_guard.h"
#include "platform/command_bar.h"
#include "profileview/graph_bar.h"
#include "profileview/graph_cursor.h"
#include "profileview/sim_display.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace profileview {

namespace {

// At 15 twips a pixel, the left margin of 720 twips becomes 48 pixels.
constexpr double kTwipsPerPixel = 15;
double Px(double twips) { return twips / kTwipsPerPixel; }

// Places in twips, from the graph's designed place (720, 3600 on the form, 6855 x 4335).
constexpr double kGraphLeft = 720, kGraphTop = 480;        // inside the area
constexpr double kGraphWidth = 6855, kGraphHeight = 4335;
constexpr double kRightMargin = 1065;                      // second-axis numbers and title
constexpr double kCaptionHeight = 1095;

// The graph area: the axis numbers and titles around the graph, drawn from the scale.
class GraphAreaWidget : public QWidget {
public:
    GraphAreaWidget(const GraphScale& scale, QWidget* parent) : QWidget(parent), scale_(scale) {
        setObjectName(QStringLiteral("GraphArea"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }

    // Set by GraphSide right after construction. resizeEvent and paintEvent use these without a
    // null check, so they must be in place before the area is shown.
    ProfileGraph* graph = nullptr;
    QWidget* bar = nullptr;
    QLabel* captions = nullptr;

    QSize sizeHint() const override {
        const int barHeight = bar ? bar->sizeHint().height() : 0;
        return QSize(static_cast<int>(Px(kGraphLeft + kGraphWidth + kRightMargin)),
                     static_cast<int>(Px(kGraphTop + kGraphHeight + kCaptionHeight)) + barHeight + 8);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int barHeight = bar->sizeHint().height();
        const int captionHeight = static_cast<int>(Px(kCaptionHeight));
        const int left = static_cast<int>(Px(kGraphLeft));
        const int top = static_cast<int>(Px(kGraphTop));
        const int w = std::max(1, width() - left - static_cast<int>(Px(kRightMargin)));
        // The 8 pixels are the two gaps of the stack below: 2 between graph and bar, 6 between bar
        // and captions. The minimum of 1 keeps the graph from getting a zero or negative size in a
        // small window.
        const int h = std::max(1, height() - top - barHeight - 8 - captionHeight);
        graph->setGeometry(left, top, w, h);
        bar->setGeometry(left, top + h + 2, w, barHeight);
        captions->setGeometry(left, top + h + 2 + barHeight + 6, w, captionHeight);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetricsF fm(font);
        const QRect g = graph->geometry();
        // Callers give the top of the text, but drawText places the baseline, hence the added
        // ascent.
        auto text = [&](double x, double y, const QString& t) { p.drawText(QPointF(x, y + fm.ascent()), t); };
        // An angle of 90 makes the text read upwards from its start point, as the depth title does
        // from the graph's bottom edge; 270 makes it read downwards.
        auto rotated = [&](double x, double y, double angle, const QString& t) {
            p.save();
            p.translate(x, y);
            p.rotate(-angle);   // counter-clockwise, as the angle is given
            p.drawText(QPointF(0, fm.ascent()), t);
            p.restore();
        };

        if (!scale_.timeAxisTitle.isEmpty()) text(g.left() + Px(40), g.top() - Px(480), scale_.timeAxisTitle);
        if (!scale_.depthAxisTitle.isEmpty()) rotated(Px(80), g.bottom(), 90, scale_.depthAxisTitle);
        if (!scale_.secondAxisTitle.isEmpty()) rotated(g.right() + Px(825), g.top(), 270, scale_.secondAxisTitle);

        const int timeN = scale_.timeDivisions;
        // The divisions control the loop, not the labels: with 0 divisions nothing is drawn and
        // nothing is divided by 0, even if the old labels are still in the list. With 6 divisions
        // on a graph 600 pixels wide the numbers stand 100 pixels apart.
        for (int i = 0; timeN > 0 && i <= timeN && i < scale_.timeLabels.size(); ++i)
            text(g.left() + Px(40) + double(i) * g.width() / timeN, g.top() - Px(240), scale_.timeLabels[i]);
        const int depthN = scale_.depthDivisions;
        for (int i = 0; depthN > 0 && i <= depthN && i < scale_.depthLabels.size(); ++i) {
            const double y = g.top() + double(i) * g.height() / depthN;
            text(Px(AlignedTextX(360, scale_.depthLabels[i], 1)), y, scale_.depthLabels[i]);
            // The second list is empty when the axis has no numbers, so its size is checked on its
            // own.
            if (i < scale_.secondLabels.size()) text(g.right() + Px(45), y + Px(20), scale_.secondLabels[i]);
        }
        // Comes last because it changes the pen that the black texts use.
        if (scale_.secondAxisLine) {
            p.setPen(WinColor(0x400000));
            const double x = g.right() + Px(945);
            p.drawLine(QPointF(x, g.top()), QPointF(x, g.top() + Px(4680)));
        }
    }

private:
    // A reference to GraphSide's own scale: a changed scale needs only an update() to show, and
    // GraphSide must outlive this widget.
    const GraphScale& scale_;
};

}  // namespace

// The object has no QObject parent, while the area and the display are children of the given
// widget. The graph and the bar are created before the replay and the connections that need them.
GraphSide::GraphSide(ProfileFormHooks& form, QWidget* parent) : QObject(nullptr), form_(form) {
    auto* area = new GraphAreaWidget(scale_, parent);
    area_ = area;
    graph_ = new ProfileGraph(area);
    bar_ = new platform::CommandBar(Qt::Horizontal, area);
    BuildGraphBar(*bar_);
    captions_ = new QLabel(area);
    captions_->setObjectName(QStringLiteral("X1Lbl"));
    captions_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    captions_->setFont(font);
    // Needed before the resize below, as sizeHint adds the bar's height only once the bar is
    // known.
    area->graph = graph_;
    area->bar = bar_;
    area->captions = captions_;
    area->resize(area->sizeHint());

    display_ = new SimDisplay(parent);
    display_->resize(display_->sizeHint());
    replay_ = new Replay(*graph_, form_, this);
    // When a replay ends, the bar returns to its stopped state and the redraw brings back the
    // photos and bookmarks that StartReplay hid.
    replay_->onEnded = [this] {
        SetReplayItems(*bar_, false);
        Detail_ReDrawGraph();
    };
    replay_->onDisplay = [this] { Detail_Display(); };

    connect(graph_, &ProfileGraph::KeyPressed, this, GuardedSlot(this, &GraphSide::Graph_KeyDown));
    connect(graph_, &ProfileGraph::MousePressed, this, GuardedSlot(this, &GraphSide::Graph_MouseDown));
    connect(graph_, &ProfileGraph::PointerMoved, this, [this] { form_.HidePreviewPhoto(); });
    connect(bar_, &platform::CommandBar::ItemClick, this, GuardedSlot(this, &GraphSide::GraphControl_ItemClick));
    // Lets eventFilter see the arrow keys while the bar has the focus.
    bar_->installEventFilter(this);
}

GraphSide::~GraphSide() {
    // The replay goes first because it was given the graph, which is a child of the area and is
    // deleted with it.
    delete replay_;
    delete area_.data();
    delete display_.data();
}

QWidget* GraphSide::GraphArea() { return area_; }
QWidget* GraphSide::Graph() { return graph_; }
QWidget* GraphSide::Display() { return display_; }

QPointF GraphSide::ToGraphPixels(double seconds, double depth) const {
    return graph_->Mapper().Point(seconds, depth);
}

void GraphSide::InitContents() {
    // While this flag is set GraphControl_ItemClick ignores clicks, so checking items during the
    // fill does not run their commands.
    itemsLoading_ = true;
    tankColours_ = kTankColours;
    SetBarContents(*bar_);
    display_->SetBarTips();
    itemsLoading_ = false;
}

// Renews the texts without touching the drawn graph. The scale is computed again, but only titles
// and captions are taken over; divisions, numbers and the graph kind stay as the curve was drawn.
void GraphSide::ReloadCaptions() {
    itemsLoading_ = true;
    SetBarContents(*bar_);
    display_->SetBarTips();
    itemsLoading_ = false;
    // Before the first scale run there are no titles to renew, only the bar and its tips.
    if (!scale_.IsValid()) return;
    const GraphScale again = ComputeGraphScale(ScaleInputsOf(form_.Dive(), Globals::GraphMode));
    scale_.timeAxisTitle = again.timeAxisTitle;
    scale_.depthAxisTitle = again.depthAxisTitle;
    scale_.secondAxisTitle = again.secondAxisTitle;
    scale_.captionLines = again.captionLines;
    SetCaptions();
    area_->update();
}

void GraphSide::ClearLCD() { display_->ClearLCD(); }

// Zero divisions make paintEvent skip the numbers along the axes. The axis lengths stay, so the
// scale still counts as valid, and the titles remain.
void GraphSide::Detail_ClearLabels() {
    scale_.timeDivisions = 0;
    scale_.depthDivisions = 0;
    area_->update();
}

void GraphSide::ClearGraph() { graph_->Clear(); }

void GraphSide::StopReplay() {
    replay_->Stop();
    SetReplayItems(*bar_, false);
}

void GraphSide::SetCaptions() { captions_->setText(scale_.captionLines.join(u'\n')); }

// Must run before Detail_DrawGraph, which draws with the scale computed here.
void GraphSide::Detail_InitGraph() {
    scale_ = GraphScale{};
    graph_->Clear();
    scale_ = ComputeGraphScale(ScaleInputsOf(form_.Dive(), Globals::GraphMode));
    // The dive may not offer the requested kind; the kind actually used is written back so that
    // the cross-hair and the bar follow it.
    Globals::GraphMode = scale_.graphMode;
    ApplyKindItems(*bar_, scale_.items);
    SetCaptions();
    area_->update();
}

void GraphSide::Detail_DrawGraph() {
    graph_->DrawGraph(form_.Dive(), scale_, tankColours_);
    form_.LoadBookmarksandPics(3);
}

// An index outside the samples, such as -1 for an empty dive, draws nothing.
void GraphSide::DrawCrossHair(int index) {
    const ProfileDive& dive = form_.Dive();
    if (index < 0 || index >= dive.SampleCount()) return;
    const ProfileSample& s = dive.Samples[static_cast<size_t>(index)];
    graph_->DrawCrossHair(s.Time, s.Depth, SecondCurveValue(s, Globals::GraphMode));
}

void GraphSide::Detail_PointGrid(double seconds) {
    const int i = CursorIndexAtTime(form_.Dive(), seconds);
    if (i < 0) return;
    // Stored before Detail_Display, which takes the sample from the form and not from a parameter.
    form_.SetCursorIndex(i);
    DrawCrossHair(i);
    Detail_Display();
}

// The caller must already have stored the same index in the form; otherwise the cross-hair and the
// read-out would show different samples.
void GraphSide::KeyDown_Detail_PointGrid(int index) {
    DrawCrossHair(index);
    Detail_Display();
}

// Brings the table row, the status text and the simulated display to the form's cursor sample. The
// replay calls it too, through onDisplay.
void GraphSide::Detail_Display() {
    const ProfileDive& dive = form_.Dive();
    const int k = form_.CursorIndex();
    if (k < 0 || k >= dive.SampleCount()) return;
    form_.SelectTableRow(k);
    const ReadOut r = BuildReadOut(dive, k);
    bar_->SetCaption(QStringLiteral("Status"), r.statusText);
    display_->LCDShow(r, DisplayFactsOf(dive));
}

void GraphSide::Detail_ReDrawGraph() {
    graph_->ReDrawGraph();
    form_.ShowHidePics(Globals::ShowPhotos);
    form_.ShowHideBookMarks(Globals::ShowBookmarks);
}

void GraphSide::FocusGraph() {
    if (graph_->isVisible() && graph_->isEnabled()) graph_->setFocus(Qt::OtherFocusReason);
}

void GraphSide::Graph_KeyDown(int key) {
    if (replay_->IsRunning()) replay_->Stop();
    const int index = form_.CursorIndex();
    const int moved = MovedCursorIndex(index, key, form_.Dive().SampleCount());
    // A key other than Left or Right, or a step past an end, leaves the graph as it is.
    if (moved == index) return;
    form_.SetCursorIndex(moved);
    Detail_ReDrawGraph();
    KeyDown_Detail_PointGrid(moved);
}

// Arrow keys pressed on the bar. Unlike Graph_KeyDown it goes through the sample's time, and
// Detail_PointGrid looks the index up again from that.
void GraphSide::GraphControl_KeyDown(int key) {
    const int index = form_.CursorIndex();
    const int moved = MovedCursorIndex(index, key, form_.Dive().SampleCount());
    if (moved == index) return;
    form_.SetCursorIndex(moved);
    Detail_ReDrawGraph();
    Detail_PointGrid(form_.Dive().Samples[static_cast<size_t>(moved)].Time);
}

// Ignored during a replay. The redraw comes before the new cross-hair is drawn, and the popup
// comes last, so it opens with the cursor already at the clicked sample.
void GraphSide::Graph_MouseDown(Qt::MouseButton button, double seconds, QPoint globalPos) {
    if (replay_->IsRunning()) return;
    Detail_ReDrawGraph();
    Detail_PointGrid(seconds);
    if (button == Qt::RightButton) form_.OpenAddPopup(globalPos);
}

// Hides the marks without changing Globals, which is how Detail_ReDrawGraph knows what to show
// again afterwards.
void GraphSide::StartReplay(int intervalMs) {
    SetReplayItems(*bar_, true);
    form_.ShowHidePics(false);
    form_.ShowHideBookMarks(false);
    replay_->Start(intervalMs);
}

// Handles the switches first, then the graph kinds, then the replay and cursor items. The first
// two groups return early and so leave a running replay alone.
void GraphSide::GraphControl_ItemClick(const QString& key) {
    if (itemsLoading_) return;
    if (key == u"ShowBookMark" || key == u"HideBookMark") {
        Globals::ShowBookmarks = key == u"ShowBookMark";
        CheckSwitchItems(*bar_, QStringLiteral("ShowBookMark"), QStringLiteral("HideBookMark"), Globals::ShowBookmarks);
        form_.ShowHideBookMarks(Globals::ShowBookmarks);
        return;
    }
    if (key == u"ShowPic" || key == u"HidePic") {
        Globals::ShowPhotos = key == u"ShowPic";
        CheckSwitchItems(*bar_, QStringLiteral("ShowPic"), QStringLiteral("HidePic"), Globals::ShowPhotos);
        form_.ShowHidePics(Globals::ShowPhotos);
        return;
    }
    // KindOfItem gives 0 for other keys, which then fall through to the replay and cursor items.
    if (const std::uint8_t kind = KindOfItem(key)) {
        if (kind != Globals::GraphMode) {
            Globals::GraphMode = kind;
            Detail_InitGraph();
            Detail_DrawGraph();
            form_.SetCursorIndex(0);
            FocusGraph();
            // As a Right key on the graph: the cursor moves to the second sample.
            Graph_KeyDown(Qt::Key_Right);
        }
        // Uses the global rather than the clicked kind, because Detail_InitGraph may have reset it
        // to depth only. It also ticks the item again when the current kind is clicked.
        CheckKindItem(*bar_, Globals::GraphMode);
        return;
    }

    replay_->Stop();
    SetReplayItems(*bar_, false);
    // "Play" is tested by name because it has no interval of its own and passes 0 to StartReplay.
    if (const int interval = ReplayIntervalOfItem(key); interval > 0 || key == u"Play") {
        StartReplay(interval);
        return;
    }
    // Is -1 for an empty dive; "LastData" then yields -1, which the drawing functions skip.
    const int last = form_.Dive().SampleCount() - 1;
    int index = form_.CursorIndex();
    bool redraw = true;
    if (key == u"Pause") {
        bar_->SetEnabled(QStringLiteral("Pause"), false);
    } else if (key == u"FirstData") {
        index = 0;
        form_.SelectTableRow(0);
    } else if (key == u"PreviousData") {
        if (index > 0) --index;
    } else if (key == u"NextData") {
        if (index < last) ++index;
    } else if (key == u"LastData") {
        index = last;
        form_.SelectTableRow(last);
    } else {
        // An unknown key keeps the index and skips the redraw, but the cross-hair and read-out
        // below still run.
        redraw = false;
    }
    form_.SetCursorIndex(index);
    if (redraw) Detail_ReDrawGraph();
    KeyDown_Detail_PointGrid(index);
}

bool GraphSide::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        if (watched == bar_ && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right) {
                GraphControl_KeyDown(key);
                // Reports the arrow key as handled, so the bar itself does not act on it; other
                // events take the normal route.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    });
}

std::unique_ptr<ProfileGraphSide> CreateProfileGraphSide(ProfileFormHooks& form, QWidget* parent) {
    return std::make_unique<GraphSide>(form, parent);
}

}  // namespace profileview
