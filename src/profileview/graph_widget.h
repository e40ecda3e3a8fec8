#pragma once
// The profile graph: the area under the depth curve filled with vertical strokes, a
// dotted grid, the depth curve coloured by what happened at each sample, and the second
// curve of the graph kind (tank pressure per tank, air time remaining or temperature)
// with lost-link stretches in red.
//
// The finished drawing is kept as a picture; the cursor and the replay only draw their
// marks over it, and restoring the picture removes them. The picture is drawn again only
// for another dive, graph kind, unit system or size.
#include "profileview/graph_scale.h"
#include "profileview/profile_samples.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

namespace profileview {

// Colours are written as 0x00BBGGRR, red in the lowest byte.
QColor WinColor(std::uint32_t bbggrr);
inline constexpr std::uint32_t kFillColour = 0xFFBC79;          // light blue
inline constexpr std::uint32_t kFillStopColour = 0x0000FF;      // red
inline constexpr std::uint32_t kFillTooFastColour = 0x80C0FF;   // light orange
inline constexpr std::uint32_t kCurveColour = 0xC08000;         // blue
inline constexpr std::uint32_t kCurveStopColour = 0x0000C0;     // dark red
inline constexpr std::uint32_t kCurveTooFastColour = 0x0080FF;  // orange
inline constexpr std::uint32_t kSecondColour = 0xC00000;        // dark blue
inline constexpr std::uint32_t kLostLinkColour = 0x0000FF;      // red
// The grid's colour: that of active window borders.
QColor GridColour();

// Colours of the second curve of tanks 1 to 4 (dark blue, green, purple, olive).
using TankColours = std::array<std::uint32_t, 4>;
inline constexpr TankColours kTankColours = {0xC00000, 0x008000, 0xC000C0, 0x008080};

// The status byte of a sample is a violation for the model: bit 0 for most models,
// bit 3 (not on a gauge dive) for 6674, 6675, 6676, 6683 and 6782, never for others.
bool IsViolationDive(std::int32_t modelId, std::uint8_t status, bool isGaugeDive);
// The ascent-rate code above which an ascent is too fast: the 8-bit sum of the second
// and third values of the ascent-rate zone list (Globals::BarGraphZones).
std::uint8_t TooFastThreshold();
// Sample i's ascent-rate code says too fast (code 15 on a DL7 dive); the caller checks
// that the segment is an ascent.
bool HasTooFastCode(const ProfileDive& dive, int i);
// Sample i is a stop or violation sample: a violation status, or a stop depth on a dive
// that is not a gauge dive.
bool IsStopOrViolation(const ProfileDive& dive, int i);
// Colour of the depth curve from sample i to sample i + 1.
std::uint32_t DepthSegmentColour(const ProfileDive& dive, int i);
// Depth at time x on the straight line from P to Q; a segment of no duration (two
// samples at one time) gives Q's depth.
double FillDepthAt(double tP, double dP, double tQ, double dQ, double x);
// The fill's strokes in drawing order: one every 0.125 s from 0 to the last sample's
// time, each from the surface down to depth w in its colour: stroke(t, w, colour). A
// stroke exactly at a sample's time belongs to the segment that ends there.
template <class Stroke>
void ForEachFillStroke(const ProfileDive& dive, const GraphScale& scale, Stroke&& stroke);

// Graph values to pixels of a picture of the given size, and back. The ends of each
// axis fall on the first and last pixel.
class GraphMapper {
public:
    GraphMapper(QSize size, const GraphScale& scale);
    // Inline: a long dive's drawing maps every sample and every stroke of the fill.
    double X(double seconds) const { return timeMax_ > 0 ? seconds / timeMax_ * w_ : 0; }
    double Y(double depth) const { return depthMax_ > 0 ? depth / depthMax_ * h_ : 0; }
    double SecondY(double value) const { return secondMax_ > 0 ? value / secondMax_ * h_ : 0; }   // in its stored unit
    double SecondsAt(double x) const;
    QPointF Point(double seconds, double depth) const { return {X(seconds), Y(depth)}; }

private:
    double w_, h_, timeMax_, depthMax_, secondMax_;
};

// One full drawing of the graph into image (which keeps its size): white ground, fill,
// grid, depth curve, second curve.
void RenderProfileGraph(QImage& image, const ProfileDive& dive, const GraphScale& scale,
                        const TankColours& tankColours);
// The grid alone, as the replay starts from it.
void RenderGrid(QImage& image, const GraphScale& scale);

// The picture box of the graph ("Graph"). It draws only what it is told; the graph side
// decides when.
class ProfileGraph : public QWidget {
    Q_OBJECT
public:
    explicit ProfileGraph(QWidget* parent = nullptr);

    // Empties the picture: nothing drawn, nothing cached.
    void Clear();
    // Draws the dive in full and keeps the drawing; dive must outlive the drawing.
    void DrawGraph(const ProfileDive& dive, const GraphScale& scale, const TankColours& tankColours);
    // Shows the kept drawing again, without cursor or replay marks.
    void ReDrawGraph();
    // The cursor cross-hair at a sample time and depth, and the second-curve value
    // line at value (none when secondAxisMax is 0), drawn over what is shown.
    void DrawCrossHair(double seconds, double depth, double secondValue);
    // The replay's picture: the grid only, then one line at a time over it.
    void BeginReplay();
    void ReplayLine(double t1, double d1, double t2, double d2, std::uint32_t colour, int width);
    bool IsReplayShown() const { return replayShown_; }

    const GraphScale& Scale() const { return scale_; }
    GraphMapper Mapper() const { return GraphMapper(size(), scale_); }
    // What the widget shows now, marks included.
    QImage Shown() const;

Q_SIGNALS:
    void KeyPressed(int key);
    void MousePressed(Qt::MouseButton button, double seconds, QPoint globalPos);
    void PointerMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Line {
        double t1, d1, t2, d2;
        std::uint32_t colour;
        int width;
    };
    struct CrossHair {
        double seconds, depth, secondValue;
    };
    void Render();
    void RenderReplay();
    void PaintMarks(QPainter& p) const;
    void PaintAll(QPainter& p) const;

    const ProfileDive* dive_ = nullptr;
    GraphScale scale_;
    TankColours tankColours_ = kTankColours;
    QPixmap cache_;                 // the kept drawing
    QImage replay_;                 // grid and replayed lines
    std::vector<Line> replayLines_;
    bool replayShown_ = false;
    std::vector<CrossHair> crossHairs_;
};

template <class Stroke>
void ForEachFillStroke(const ProfileDive& dive, const GraphScale& scale, Stroke&& stroke) {
    const auto& s = dive.Samples;
    const int n = static_cast<int>(s.size());
    if (n == 0 || scale.depthAxisMax == 0 || scale.timeAxisMax == 0) return;
    const double last = s[n - 1].Time;
    double x = 0;
    int j = 0;
    while (x <= last) {
        while (j < n && s[j].Time <= x) ++j;
        if (j == n) j = n - 1;
        const int k = j == 0 ? 0 : j - 1;
        const double tP = j == 0 ? 0.0 : s[j - 1].Time;
        const double dP = j == 0 ? 0.0 : s[j - 1].Depth;
        const double tQ = s[j].Time;
        const double dQ = s[j].Depth;
        std::uint32_t colour = kFillColour;
        if (IsStopOrViolation(dive, k))
            colour = kFillStopColour;
        else if (dP > dQ && HasTooFastCode(dive, k))
            colour = kFillTooFastColour;
        for (; x <= tQ; x += 0.125) stroke(x, FillDepthAt(tP, dP, tQ, dQ, x), colour);
    }
}

}  // namespace profileview
