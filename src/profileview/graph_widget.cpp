/*
 * Turns a dive's samples into pixels and shows them in a widget. Free functions sort samples into
 * colours, GraphMapper scales values, and RenderProfileGraph paints the layers into an image.
 * ProfileGraph keeps that image as a pixmap, a second image for the replay, and lists of marks in
 * graph units, so a paint event only copies a picture and draws marks on it. Pictures and marks
 * share scale_, which DrawGraph sets, so DrawGraph comes before BeginReplay, ReplayLine and
 * DrawCrossHair.
 */
#include "profileview/graph_widget.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "profileview/profile_samples.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace profileview {

QColor WinColor(std::uint32_t bbggrr) {
    return QColor(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                  static_cast<int>((bbggrr >> 16) & 0xFF));
}

QColor GridColour() { return QColor(180, 180, 180); }

bool IsViolationDive(std::int32_t modelId, std::uint8_t status, bool isGaugeDive) {
    switch (modelId) {
        case 6585: case 6588: case 6590: case 6668: case 6669: case 6678: case 6679:
        case 6685: case 6687: case 6766: case 6768: case 6769: case 6771: case 6772:
        case 6776: case 6778: case 6789: case 6790: case 6868: case 6870: case 6871:
        case 6876: case 6877:
            return (status & 1) == 1;
        case 6674: case 6675: case 6676: case 6683: case 6782:
            return (status & 8) == 8 && !isGaugeDive;
        default:
            return false;
    }
}

std::uint8_t TooFastThreshold() {
    const auto& z = Globals::BarGraphZones.VARIZones;
    return static_cast<std::uint8_t>(z[0] + z[1]);
}

bool HasTooFastCode(const ProfileDive& dive, int i) {
    const std::uint8_t code = dive.Samples[i].Vari;
    // Outside DL7 the code must lie strictly above the threshold: with zone values 5 and 4, code 9
    // is still normal and 10 is too fast.
    return dive.Facts.IsDL7() ? code == 15 : code > TooFastThreshold();
}

bool IsStopOrViolation(const ProfileDive& dive, int i) {
    const ProfileSample& s = dive.Samples[i];
    return IsViolationDive(dive.Facts.ModelID, s.StatusCode, dive.Facts.IsGaugeDive) ||
           (s.SDepth != 0 && !dive.Facts.IsGaugeDive);
}

// Reads sample i + 1, so i may be at most size - 2. A stop or violation wins over a fast ascent.
std::uint32_t DepthSegmentColour(const ProfileDive& dive, int i) {
    if (IsStopOrViolation(dive, i)) return kCurveStopColour;
    const bool ascent = dive.Samples[i].Depth > dive.Samples[i + 1].Depth;
    return ascent && HasTooFastCode(dive, i) ? kCurveTooFastColour : kCurveColour;
}

// Meant for x from tP to tQ; the early return also avoids a division by zero. With P at (0 s, 10)
// and Q at (20 s, 30), x = 5 gives 30 - 15 / 20 * 20 = 15.
double FillDepthAt(double tP, double dP, double tQ, double dQ, double x) {
    if (tQ == tP || dQ == dP) return dQ;
    if (dQ < dP) return dP - (x - tP) / (tQ - tP) * (dP - dQ);
    return dQ - (tQ - x) / (tQ - tP) * (dQ - dP);
}

// The spans are one less than the size because pixels count from 0: at a width of 601, a 3600 s
// axis puts 1800 s at 300 and 3600 s at 600.
GraphMapper::GraphMapper(QSize size, const GraphScale& scale)
    : w_(std::max(0, size.width() - 1)),
      h_(std::max(0, size.height() - 1)),
      timeMax_(scale.timeAxisMax),
      depthMax_(scale.depthAxisMax),
      secondMax_(scale.secondAxisMax) {}

double GraphMapper::SecondsAt(double x) const { return w_ > 0 ? x / w_ * timeMax_ : 0; }

namespace {

// floor(v + 0.5) as an int, without a call of the library's floor: the cut toward zero,
// one less where that lies above (a negative value with a fraction).
inline int Round(double v) {
    const double x = v + 0.5;
    const int i = static_cast<int>(x);
    // For v = -0.7 the cast cuts -0.2 to 0, which lies above it, so the result is -1. At the
    // smallest int the subtraction would overflow, so that value is returned unchanged.
    return i != std::numeric_limits<int>::min() && double(i) > x ? i - 1 : i;
}

// Joins lines that continue one another with the same pen into one polyline. A long
// dive has many samples to a pixel: a point on the pixel of the point kept before it
// adds nothing to the drawing and is left out.
class LineBatch {
public:
    explicit LineBatch(QPainter& p) : p_(p) {}
    ~LineBatch() { Flush(); }
    void Add(QPointF a, QPointF b, std::uint32_t colour, int width, Qt::PenStyle style = Qt::SolidLine) {
        // Compares with end_, the true end of the last line, because the last point kept in poly_
        // may lie earlier when points were left out.
        if (!poly_.isEmpty() && colour == colour_ && width == width_ && style == style_ && end_ == a) {
            end_ = b;
            const QPoint pixel = Pixel(b);
            if (pixel != lastPixel_) {
                poly_ << b;
                lastPixel_ = pixel;
            }
            return;
        }
        // Must run before the fields below change: Flush draws the finished polyline with the old
        // pen.
        Flush();
        colour_ = colour;
        width_ = width;
        style_ = style;
        poly_ << a << b;
        lastPixel_ = Pixel(b);
        end_ = b;
    }
    void Flush() {
        if (poly_.isEmpty()) return;
        // The true end may have been left out as a point on the same pixel; adding it makes the
        // polyline reach the start of the next one.
        if (poly_.last() != end_) poly_ << end_;
        p_.setPen(QPen(WinColor(colour_), width_, style_));
        p_.drawPolyline(poly_);
        poly_.clear();
    }

private:
    static QPoint Pixel(QPointF p) { return QPoint(Round(p.x()), Round(p.y())); }

    QPainter& p_;
    std::uint32_t colour_ = 0;
    int width_ = 0;
    Qt::PenStyle style_ = Qt::SolidLine;
    QPolygonF poly_;
    QPoint lastPixel_;   // the pixel of poly_'s last point
    QPointF end_;
};

QPen SolidPen(std::uint32_t colour, int width) { return QPen(WinColor(colour), width, Qt::SolidLine); }

// The fill draws a two-pixel stroke every 0.125 s: many strokes share a pixel column.
// Each pixel takes the colour of the last stroke that covers it. Each column keeps only
// the strokes not yet covered by a later one, deepest first: a later stroke as deep or
// deeper hides them. So what is kept is bounded by the picture's pixels, however long
// the dive, and each column is painted once from the top down.
void PaintFill(QPainter& p, QSize size, const GraphMapper& m, const ProfileDive& dive,
               const GraphScale& scale) {
    struct Reach {
        int lastRow;
        std::uint32_t colour;
    };
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0) return;
    std::vector<std::vector<Reach>> columns(static_cast<size_t>(width));
    ForEachFillStroke(dive, scale, [&](double t, double w, std::uint32_t colour) {
        const int column = Round(m.X(t));
        // A depth that maps above the picture becomes -1, a stroke that covers no row.
        const int lastRow = std::clamp(Round(m.Y(w)), -1, height - 1);
        // A stroke covers its own column and the one to the left; at t = 0 the left one is -1 and
        // is skipped.
        for (int col = column - 1; col <= column; ++col) {
            if (col < 0 || col >= width) continue;
            std::vector<Reach>& kept = columns[static_cast<size_t>(col)];
            // The rows kept deepen from the last stroke down: a stroke as deep and of the
            // colour of the last one changes nothing (most of a column's strokes, at the
            // graph's width).
            if (!kept.empty() && kept.back().lastRow == lastRow && kept.back().colour == colour) continue;
            while (!kept.empty() && kept.back().lastRow <= lastRow) kept.pop_back();
            // What remains is strictly deeper than this stroke, so lastRow falls from front to
            // back. With rows 50 and 30 kept, a stroke to row 40 removes 30 and leaves 50 and 40.
            kept.push_back({lastRow, colour});
        }
    });
    for (int col = 0; col < width; ++col) {
        const std::vector<Reach>& kept = columns[static_cast<size_t>(col)];
        int top = 0;
        // From the last stroke (the shallowest kept) down to the deepest.
        for (auto it = kept.rbegin(); it != kept.rend();) {
            const std::uint32_t colour = it->colour;
            int bottom = it->lastRow;
            for (++it; it != kept.rend() && it->colour == colour; ++it) bottom = it->lastRow;
            // Kept rows 50 blue and 30 red paint red on 0 to 30, then blue on 31 to 50. Neighbours
            // of one colour share one rectangle.
            if (bottom >= top) p.fillRect(QRect(col, top, 1, bottom - top + 1), WinColor(colour));
            top = std::max(top, bottom + 1);
        }
    }
}

void PaintGrid(QPainter& p, QSize size, const GraphScale& scale) {
    p.setPen(QPen(GridColour(), 1, Qt::DotLine));
    const double w = size.width() - 1;
    const double h = size.height() - 1;
    // Starts at 1, so no line is drawn at 0, while the last division falls on the last pixel. With
    // 0 divisions the loop does not run and nothing is divided by zero.
    for (int i = 1; i <= scale.timeDivisions; ++i) {
        const double x = w * i / scale.timeDivisions;
        p.drawLine(QPointF(x, 0), QPointF(x, h));
    }
    for (int i = 1; i <= scale.depthDivisions; ++i) {
        const double y = h * i / scale.depthDivisions;
        p.drawLine(QPointF(0, y), QPointF(w, y));
    }
}

// Needs at least one sample; RenderProfileGraph returns earlier when there are none.
void PaintDepthCurve(QPainter& p, const GraphMapper& m, const ProfileDive& dive) {
    const auto& s = dive.Samples;
    const int n = static_cast<int>(s.size());
    LineBatch lines(p);
    const bool violationAtStart = IsViolationDive(dive.Facts.ModelID, s[0].StatusCode, dive.Facts.IsGaugeDive);
    std::uint32_t colour = violationAtStart ? kCurveStopColour : kCurveColour;
    lines.Add(m.Point(0, 0), m.Point(s[0].Time, s[0].Depth), colour, 2);
    for (int i = 0; i + 1 < n; ++i) {
        colour = DepthSegmentColour(dive, i);
        lines.Add(m.Point(s[i].Time, s[i].Depth), m.Point(s[i + 1].Time, s[i + 1].Depth), colour, 2);
    }
    const ProfileSample& last = s[n - 1];
    // Closes the curve with a vertical line to the surface, in the colour of the last segment, or
    // of the first line when there is a single sample.
    lines.Add(m.Point(last.Time, last.Depth), m.Point(last.Time, 0), colour, 2);
}

void PaintSecondCurve(QPainter& p, const GraphMapper& m, const ProfileDive& dive, const GraphScale& scale,
                      const TankColours& tankColours) {
    const std::uint8_t mode = scale.graphMode;
    const bool perTank = mode == kDepthPressure || mode == kDepthAirTime;
    if ((Global_Functions::GetGraphModelType(dive.Facts.ModelID) == 1 && perTank) || scale.secondAxisMax <= 0)
        return;
    const auto& s = dive.Samples;
    auto value = [&](int i) -> double {
        if (mode == kDepthPressure) return s[i].PSI;
        if (mode == kDepthAirTime) return s[i].ATR;
        return s[i].Temp;
    };
    auto at = [&](int i, double v) { return QPointF(m.X(s[i].Time), m.SecondY(v)); };
    LineBatch lines(p);
    double held = 0;   // the last value received before the link was lost
    for (int i = 0; i + 1 < static_cast<int>(s.size()); ++i) {
        const int tank = s[i].Tank;
        // Tanks count from 1 and the array from 0; a tank outside 1 to 4, and the temperature
        // curve, take the common colour.
        const std::uint32_t colour =
            perTank && tank >= 1 && tank <= 4 ? tankColours[static_cast<size_t>(tank - 1)] : kSecondColour;
        if (mode == kDepthTemperature) {
            lines.Add(at(i, value(i)), at(i + 1, value(i + 1)), colour, 2);
            continue;
        }
        if (!perTank) continue;
        if (s[i + 1].Tank != s[i].Tank) {
            // At a tank change the old value runs on level to the next sample's time, then a thin
            // dotted vertical line steps to the new tank's value. Going from 2000 to 2800, a
            // sloping line would look like a pressure rise in one tank.
            lines.Add(at(i, value(i)), at(i + 1, value(i)), colour, 2);
            lines.Add(at(i + 1, value(i)), at(i + 1, value(i + 1)), colour, 1, Qt::DotLine);
            continue;
        }
        const bool lostHere = s[i].LostLink, lostNext = s[i + 1].LostLink;
        if (!lostHere && !lostNext) {
            lines.Add(at(i, value(i)), at(i + 1, value(i + 1)), colour, 2);
        } else if (!lostHere) {
            // On one tank, pressures 2000, lost, lost, 1900 give two level red lines at 2000 and
            // then a red one down to 1900; the values stored in the two lost samples are not
            // drawn.
            held = value(i);
            lines.Add(at(i, value(i)), at(i + 1, held), kLostLinkColour, 2);
        } else if (!lostNext) {
            lines.Add(at(i, held), at(i + 1, value(i + 1)), kLostLinkColour, 2);
            held = value(i + 1);
        } else {
            lines.Add(at(i, held), at(i + 1, held), kLostLinkColour, 2);
        }
    }
}

}  // namespace

void RenderGrid(QImage& image, const GraphScale& scale) {
    image.fill(Qt::white);
    QPainter p(&image);
    PaintGrid(p, image.size(), scale);
}

void RenderProfileGraph(QImage& image, const ProfileDive& dive, const GraphScale& scale,
                        const TankColours& tankColours) {
    image.fill(Qt::white);
    if (dive.Samples.empty() || !scale.IsValid() || image.isNull()) return;
    const GraphMapper m(image.size(), scale);
    QPainter p(&image);
    // Later layers cover earlier ones: the grid must stay visible over the fill, and the curves
    // over both.
    PaintFill(p, image.size(), m, dive, scale);
    PaintGrid(p, image.size(), scale);
    PaintDepthCurve(p, m, dive);
    PaintSecondCurve(p, m, dive, scale, tankColours);
}

ProfileGraph::ProfileGraph(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Graph"));
    // Focus by click or Tab brings the key presses, and mouse tracking reports moves without a
    // button held. The opaque attribute makes Qt skip clearing the background, so PaintAll has to
    // cover every pixel.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProfileGraph::Clear() {
    dive_ = nullptr;
    scale_ = GraphScale{};
    cache_ = QPixmap();
    replay_ = QImage();
    replayLines_.clear();
    replayShown_ = false;
    crossHairs_.clear();
    update();
}

void ProfileGraph::DrawGraph(const ProfileDive& dive, const GraphScale& scale, const TankColours& tankColours) {
    // Keeps the address, not a copy: each resize reads the samples again, so Clear or another
    // DrawGraph must come before the dive goes away.
    dive_ = &dive;
    scale_ = scale;
    tankColours_ = tankColours;
    replayShown_ = false;
    replayLines_.clear();
    crossHairs_.clear();
    Render();
    update();
}

void ProfileGraph::Render() {
    if (!dive_ || size().isEmpty()) {
        cache_ = QPixmap();
        return;
    }
    QImage image(size(), QImage::Format_RGB32);
    RenderProfileGraph(image, *dive_, scale_, tankColours_);
    cache_ = QPixmap::fromImage(std::move(image));
}

void ProfileGraph::ReDrawGraph() {
    replayShown_ = false;
    replayLines_.clear();
    crossHairs_.clear();
    update();
}

void ProfileGraph::DrawCrossHair(double seconds, double depth, double secondValue) {
    // Marks pile up until ReDrawGraph, DrawGraph, BeginReplay or Clear empties the list, so moving
    // a single cursor takes a ReDrawGraph first. Being in graph units, they stay on their sample
    // after a resize.
    crossHairs_.push_back({seconds, depth, secondValue});
    update();
}

void ProfileGraph::BeginReplay() {
    replayShown_ = true;
    // Emptied before RenderReplay, which would otherwise draw the lines of an earlier replay
    // again.
    replayLines_.clear();
    crossHairs_.clear();
    RenderReplay();
    update();
}

void ProfileGraph::RenderReplay() {
    replay_ = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
    if (replay_.isNull()) return;
    RenderGrid(replay_, scale_);
    QPainter p(&replay_);
    const GraphMapper m = Mapper();
    for (const Line& l : replayLines_) {
        p.setPen(SolidPen(l.colour, l.width));
        p.drawLine(m.Point(l.t1, l.d1), m.Point(l.t2, l.d2));
    }
}

void ProfileGraph::ReplayLine(double t1, double d1, double t2, double d2, std::uint32_t colour, int width) {
    // Stored even while the widget has no size, so that RenderReplay can draw the line after a
    // resize. With a picture present only the new line is painted, however many came before.
    replayLines_.push_back({t1, d1, t2, d2, colour, width});
    if (!replay_.isNull()) {
        QPainter p(&replay_);
        const GraphMapper m = Mapper();
        p.setPen(SolidPen(colour, width));
        p.drawLine(m.Point(t1, d1), m.Point(t2, d2));
    }
    update();
}

void ProfileGraph::PaintMarks(QPainter& p) const {
    if (!scale_.IsValid()) return;
    const GraphMapper m = Mapper();
    const double right = width() - 1;
    const double bottom = height() - 1;
    p.setPen(QPen(Qt::black, 1));
    for (const CrossHair& c : crossHairs_) {
        const double x = m.X(c.seconds);
        const double y = m.Y(c.depth);
        // The depth line runs from the left edge to the sample and the second value's line from
        // the sample to the right edge; the vertical one spans the full height.
        p.drawLine(QPointF(0, y), QPointF(x, y));
        p.drawLine(QPointF(x, 0), QPointF(x, bottom));
        if (scale_.secondAxisMax > 0) {
            const double v = m.SecondY(c.secondValue);
            p.drawLine(QPointF(x, v), QPointF(right, v));
        }
    }
}

void ProfileGraph::PaintAll(QPainter& p) const {
    if (replayShown_ && !replay_.isNull())
        p.drawImage(0, 0, replay_);
    else if (!cache_.isNull())
        p.drawPixmap(0, 0, cache_);
    else
        p.fillRect(rect(), Qt::white);
    PaintMarks(p);
}

QImage ProfileGraph::Shown() const {
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    PaintAll(p);
    return image;
}

void ProfileGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintAll(p);
}

void ProfileGraph::resizeEvent(QResizeEvent*) {
    // Drawn anew even during a replay, so that the kept drawing has the right size when
    // ReDrawGraph brings it back.
    Render();
    if (replayShown_) RenderReplay();
}

void ProfileGraph::keyPressEvent(QKeyEvent* event) {
    Q_EMIT KeyPressed(event->key());
    // Accepts each key, whether or not a receiver uses it, so none goes on to the parent widget.
    event->accept();
}

void ProfileGraph::mousePressEvent(QMouseEvent* event) {
    Q_EMIT MousePressed(event->button(), Mapper().SecondsAt(event->position().x()),
                        event->globalPosition().toPoint());
}

void ProfileGraph::mouseMoveEvent(QMouseEvent*) { Q_EMIT PointerMoved(); }

}  // namespace profileview
