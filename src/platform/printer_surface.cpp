/*
 * Turns drawing calls given in a job's own units into pages on a QPainter or a QPrinter.
 * PrinterSurface keeps the position, font, colour and page count and leaves measuring and drawing
 * to virtual hooks. QPainterSurface fills these in, converting units to pixels under a transform
 * that fits the job's page on the printable area. PrinterDocument sets up the printer, opens the
 * painter on it and builds the surface over both, so the three must end in the reverse order.
 * Pages start lazily: the first drawing after a page end opens the next page.
 */
#include "platform/printer_surface.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QPrinter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace platform {

namespace {

// Red sits in the low byte, the reverse of Qt's own packed order, so the bytes are taken apart:
// 0x0000FF gives pure red.
QColor ToQColor(std::uint32_t packed) {
    return QColor(int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF));
}

}  // namespace

// --- PrinterSurface ---

namespace {
// One family shared by all surfaces, built on first use so that it does not depend on the order of
// static initialisation.
QString& Fallback() {
    static QString family;
    return family;
}
// The face with the fallback family behind it.
void SetFamilies(QFont& f, const QString& name) {
    // A face that is itself the fallback, compared without regard to case, is set alone rather
    // than listed twice.
    if (Fallback().isEmpty() || name.compare(Fallback(), Qt::CaseInsensitive) == 0) f.setFamily(name);
    else f.setFamilies({name, Fallback()});
}
}  // namespace

void PrinterSurface::SetFallbackFamily(const QString& family) { Fallback() = family; }
const QString& PrinterSurface::FallbackFamily() { return Fallback(); }

// Width and height are kept as differences and later divided by, so x1 must differ from x2 and y1
// from y2. The current position keeps its numbers and is read in the new scale from then on.
void PrinterSurface::Scale(double x1, double y1, double x2, double y2) {
    scaleLeft_ = x1;
    scaleTop_ = y1;
    scaleWidth_ = x2 - x1;
    scaleHeight_ = y2 - y1;
    ScaleChanged();
}

void PrinterSurface::SetPageSize(double widthInches, double heightInches) {
    // A zero or negative size is ignored and the former page stays; PageSizeChanged divides by
    // these sizes. The scale's numbers are left alone, so a job with other units calls Scale()
    // too.
    if (widthInches > 0 && heightInches > 0) PageSizeChanged(widthInches, heightInches);
}

void PrinterSurface::SetFontName(const QString& name) {
    fontName_ = name;
    FontChanged();
}

void PrinterSurface::SetFontSize(double points) {
    // A size that is not positive keeps the one before, since a font needs a size above zero.
    fontSize_ = points > 0 ? points : fontSize_;
    FontChanged();
}

void PrinterSurface::SetFontBold(bool on) {
    bold_ = on;
    FontChanged();
}

void PrinterSurface::SetFontItalic(bool on) {
    italic_ = on;
    FontChanged();
}

void PrinterSurface::SetFontUnderline(bool on) {
    underline_ = on;
    FontChanged();
}

void PrinterSurface::Touch() {
    if (ended_) throw std::logic_error("the print document has ended");
    // A new page is only noted by NewPage() and opened here, so a document that ends right after
    // NewPage() has no blank last page. The count goes up before StartPage(), which reads it to
    // tell the first page from later ones.
    if (pages_ == 0 || pendingPage_) {
        ++pages_;
        pendingPage_ = false;
        StartPage();
    }
}

void PrinterSurface::Print(const QString& text, bool endLine) {
    // Blanks alone leave no ink: only the position moves.
    const bool ink = std::any_of(text.begin(), text.end(), [](QChar c) { return c != u' '; });
    if (ink) {
        Touch();
        DrawText(x_, y_, text);
    }
    if (endLine) {
        x_ = 0;
        y_ += TextHeight();
    } else {
        x_ += TextWidth(text);
    }
}

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3. 2.5 becomes " 2.5 "
// and -2.5 becomes "-2.5 ", so both take the same width in digits and signs.
void PrinterSurface::PrintNumber(double value, bool endLine) {
    QString digits = QString::number(value, 'g', 15);
    if (value >= 0) digits.prepend(u' ');
    Print(digits + u' ', endLine);
}

void PrinterSurface::Line(double x1, double y1, double x2, double y2) { Line(x1, y1, x2, y2, foreColor_); }

void PrinterSurface::Line(double x1, double y1, double x2, double y2, std::uint32_t colour) {
    Touch();
    DrawLine(x1, y1, x2, y2, colour);
    x_ = float(x2);
    y_ = float(y2);
}

void PrinterSurface::Polyline(const std::vector<double>& xy, std::uint32_t colour) {
    // Fewer than two points draw nothing, start no page and leave the position. The values must
    // come in whole pairs, as the last two are taken for the end point.
    if (xy.size() < 4) return;
    Touch();
    DrawPolyline(xy, colour);
    x_ = float(xy[xy.size() - 2]);
    y_ = float(xy.back());
}

void PrinterSurface::DrawPolyline(const std::vector<double>& xy, std::uint32_t colour) {
    // Each step joins a point to the one before it: six values give two lines, at i = 2 and i = 4.
    for (std::size_t i = 2; i + 1 < xy.size(); i += 2) DrawLine(xy[i - 2], xy[i - 1], xy[i], xy[i + 1], colour);
}

void PrinterSurface::NewPage() {
    // Opens the page being ended if nothing was drawn on it, so two calls in a row leave one blank
    // page between.
    Touch();
    pendingPage_ = true;
    x_ = 0;
    y_ = 0;
}

void PrinterSurface::EndDoc() {
    // A second call does nothing, which lets PrinterDocument::Finish() call this whether or not
    // the job already did. A document without any drawing still gets one page.
    if (ended_) return;
    if (pages_ == 0) Touch();
    ended_ = true;
    FinishDocument();
}

// Draws nothing itself, but opens the page; the override calls it first for that.
void PrinterSurface::DrawTextAtPixel(long, long, const QString&, int, int) { Touch(); }

// --- QPainterSurface ---

QPainterSurface::QPainterSurface(QPainter& painter, double unitsPerInch, const QRectF& printableArea)
    : painter_(painter) {
    const QPaintDevice* d = painter_.device();
    area_ = printableArea.isEmpty() ? QRectF(0, 0, d->width(), d->height()) : printableArea;
    pageWidth_ = area_.width();
    pageHeight_ = area_.height();
    base_ = painter_.worldTransform();
    // The shift to the printable corner applies before the painter's own transform, which is kept
    // in base_ so that PageSizeChanged() can start from it again.
    painter_.setWorldTransform(QTransform::fromTranslate(area_.left(), area_.top()) * base_);
    // An area 4800 pixels wide at 600 dpi and one unit per inch gets a scale 8 units wide.
    Scale(0, 0, pageWidth_ * unitsPerInch / d->logicalDpiX(), pageHeight_ * unitsPerInch / d->logicalDpiY());
    // Every text starts at its position and runs to the right: a right-to-left name
    // keeps the blank before it (its cell's margin) on the left, where the job put it,
    // instead of the paragraph turning round and the name touching the rule.
    painter_.setLayoutDirection(Qt::LeftToRight);
    // The painter keeps its own font until the caller sets one.
    const QFont f = painter_.font();
    SetFontName(f.family());
    // A font sized in pixels reports a point size of -1, and 8 is then noted instead.
    SetFontSize(f.pointSizeF() > 0 ? f.pointSizeF() : 8);
    // The two setters above put a rebuilt font on the painter through FontChanged(). They also
    // left the metrics empty, so the first measurement uses the font put back here.
    painter_.setFont(f);
}

QPainterSurface::~QPainterSurface() = default;

const QFontMetricsF& QPainterSurface::Metrics() const {
    // Measured for the painter's device, whose resolution sets the pixel size of a point size. A
    // font set directly on the painter is not noticed until FontChanged() drops these metrics.
    if (!metrics_) metrics_ = std::make_unique<QFontMetricsF>(painter_.font(), painter_.device());
    return *metrics_;
}

double QPainterSurface::PixelWidth() const { return pageWidth_; }
double QPainterSurface::PixelHeight() const { return pageHeight_; }

// For an 8.5 by 11 inch page at 600 dpi (5100 by 6600) on an area of 4800 by 6300, the fit is the
// smaller ratio, 4800 / 5100 or about 0.94. The width is then filled and about 44 pixels stay free
// above and below.
void QPainterSurface::PageSizeChanged(double widthInches, double heightInches) {
    const QPaintDevice* d = painter_.device();
    pageWidth_ = widthInches * d->logicalDpiX();
    pageHeight_ = heightInches * d->logicalDpiY();
    // Drawn in the page's own pixels; the painter maps them on to the printable area.
    const double fit = std::min({1.0, area_.width() / pageWidth_, area_.height() / pageHeight_});
    const QPointF origin(area_.left() + (area_.width() - pageWidth_ * fit) / 2,
                         area_.top() + (area_.height() - pageHeight_ * fit) / 2);
    // Built on base_ and not on the current transform, so repeated calls do not add up.
    painter_.setWorldTransform(QTransform(fit, 0, 0, fit, origin.x(), origin.y()) * base_);
    lastMeasured_.clear();
}
int QPainterSurface::LogicalDpiY() const { return painter_.device()->logicalDpiY(); }

double QPainterSurface::PixelsPerUnitX() const { return PixelWidth() / ScaleWidth(); }
double QPainterSurface::PixelsPerUnitY() const { return PixelHeight() / ScaleHeight(); }

void QPainterSurface::FontChanged() {
    QFont f;
    SetFamilies(f, FontName());
    f.setPointSizeF(FontSize());
    f.setBold(FontBold());
    f.setItalic(FontItalic());
    f.setUnderline(FontUnderline());
    painter_.setFont(f);
    metrics_.reset();
    lastMeasured_.clear();
}

float QPainterSurface::TextWidth(const QString& text) const {
    // A text is often measured to place it and then printed, which measures it again.
    if (metrics_ && text == lastMeasured_) return lastWidth_;
    // Pixels over pixels per unit: an advance of 1200 at 600 pixels per unit is 2 units.
    lastWidth_ = float(Metrics().horizontalAdvance(text) / PixelsPerUnitX());
    lastMeasured_ = text;
    return lastWidth_;
}

float QPainterSurface::TextHeight() const { return float(Metrics().height() / PixelsPerUnitY()); }

void QPainterSurface::DrawText(float x, float y, const QString& text) {
    const QFontMetricsF& metrics = Metrics();
    NoteDrawn().Add(painter_.font(), text);
    painter_.setPen(ToQColor(ForeColor()));
    // QPainter places text by its baseline while the position is the top left, so the ascent is
    // added in pixels after the conversion.
    painter_.drawText(QPointF((x - ScaleLeft()) * PixelsPerUnitX(), (y - ScaleTop()) * PixelsPerUnitY() + metrics.ascent()),
                      text);
}

QPen QPainterSurface::PenFor(std::uint32_t colour) const {
    QPen pen(ToQColor(colour));
    pen.setWidthF(DrawWidth());
    // Any other cap would lengthen each dash by half the pen width at both ends and eat into the
    // gaps of a dotted line.
    pen.setCapStyle(Qt::FlatCap);
    if (DrawStyle() == kDottedLine && DrawWidth() == 1) {
        // Dots of about a hundredth of an inch, as far apart, whatever the resolution.
        pen.setWidthF(std::max(1.0, LogicalDpiY() / 200.0));
        // Counted in pen widths: at 600 dpi the pen is 3 pixels wide, giving dots of 3 pixels and
        // gaps of 4.5.
        pen.setDashPattern({1.0, 1.5});
    }
    return pen;
}

void QPainterSurface::DrawLine(double x1, double y1, double x2, double y2, std::uint32_t colour) {
    painter_.setPen(PenFor(colour));
    painter_.drawLine(QPointF((x1 - ScaleLeft()) * PixelsPerUnitX(), (y1 - ScaleTop()) * PixelsPerUnitY()),
                      QPointF((x2 - ScaleLeft()) * PixelsPerUnitX(), (y2 - ScaleTop()) * PixelsPerUnitY()));
}

// Drawn in one call, so corners are joined and a dotted pattern runs on across the points instead
// of starting again at each.
void QPainterSurface::DrawPolyline(const std::vector<double>& xy, std::uint32_t colour) {
    QPen pen = PenFor(colour);
    pen.setJoinStyle(Qt::RoundJoin);
    painter_.setPen(pen);
    QPolygonF points;
    points.reserve(qsizetype(xy.size() / 2));
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2)
        points << QPointF((xy[i] - ScaleLeft()) * PixelsPerUnitX(), (xy[i + 1] - ScaleTop()) * PixelsPerUnitY());
    painter_.drawPolyline(points);
}

void QPainterSurface::StartPage() {
    if (PageCount() <= 1) return;   // the device starts on its first page
    // A device without pages, such as an image, is simply drawn on further.
    if (auto* paged = dynamic_cast<QPagedPaintDevice*>(painter_.device())) {
        if (!paged->newPage()) throw std::runtime_error("the printer refused a new page");
    }
}

void QPainterSurface::DrawTextAtPixel(long px, long py, const QString& text, int angleDegrees, int cellHeightPixels) {
    PrinterSurface::DrawTextAtPixel(px, py, text, angleDegrees, cellHeightPixels);
    QFont f;
    SetFamilies(f, FontName());
    f.setItalic(FontItalic());
    f.setUnderline(FontUnderline());
    f.setBold(FontBold());
    // The cell height is the whole line (ascent and descent) of the font.
    f.setPixelSize(std::max(1, cellHeightPixels));
    const QFontMetricsF probe(f, painter_.device());
    // The pixel size sets the em, not the line, so it is corrected by the ratio found: for a cell
    // of 100 and a measured line of 125, 100 * 100 / 125 gives 80, whose line is about 100.
    if (probe.height() > 0) f.setPixelSize(std::max(1, int(std::lround(cellHeightPixels * cellHeightPixels / probe.height()))));
    const QFontMetricsF metrics(f, painter_.device());
    NoteDrawn().Add(f, text);
    // Saving and restoring covers font, pen and transform, so the cached metrics still match the
    // painter's font afterwards.
    painter_.save();
    painter_.setFont(f);
    painter_.setPen(ToQColor(ForeColor()));
    // The origin moves first and the turn follows, so the text turns about (px, py); the ascent
    // below is then measured along the turned axis.
    painter_.translate(double(px), double(py));
    painter_.rotate(-angleDegrees);   // counter-clockwise on the page
    painter_.drawText(QPointF(0, metrics.ascent()), text);
    painter_.restore();
}

// --- PrinterDocument ---

namespace {
QString g_standInName, g_standInPath;
}  // namespace

void SetStandInPrinterForTests(const QString& name, const QString& pdfPath) {
    g_standInName = name;
    g_standInPath = pdfPath;
}

PrinterDocument::PrinterDocument(const PrinterTarget& target) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const bool standIn = !g_standInName.isEmpty() && target.printerName == g_standInName;
    if (target.printerName.isEmpty() || standIn) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(standIn ? g_standInPath : target.pdfPath);
        printer_->setResolution(600);
    } else {
        printer_->setPrinterName(target.printerName);
        if (!printer_->isValid()) throw std::runtime_error("the printer is not available");
    }
    printer_->setPageSize(target.paper.isValid() ? target.paper : QPageSize(QPageSize::Letter));
    printer_->setPageOrientation(target.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // What the printer cannot print, before the page is opened to its edges.
    QPageLayout layout = printer_->pageLayout();
    layout.setUnits(QPageLayout::Inch);
    const QMarginsF least = layout.minimumMargins();
    printer_->setFullPage(true);
    printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
    printer_->setCopyCount(target.copies < 1 ? 1 : target.copies);
    // Read after the orientation is set, so landscape Letter is 11 by 8.5 here.
    const QRectF paper = printer_->pageLayout().fullRect(QPageLayout::Inch);
    // A reported margin of 0.17 becomes 0.25 and one of 0.5 stays. Portrait Letter with 0.25 all
    // round leaves 8 by 10.5 inches, or 4800 by 6300 pixels at 600 dpi.
    const auto margin = [](double m) { return std::max(m, kLeastMarginInches); };
    const QRectF printable(QPointF(margin(least.left()), margin(least.top())),
                        QPointF(paper.width() - margin(least.right()), paper.height() - margin(least.bottom())));
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) throw std::runtime_error("the printer or file could not be opened");
    painter_->setRenderHint(QPainter::Antialiasing, true);
    const double dpiX = printer_->logicalDpiX(), dpiY = printer_->logicalDpiY();
    // Full page mode puts pixel (0, 0) at the paper's corner, so the area carries its margins as
    // an offset.
    surface_ = std::make_unique<QPainterSurface>(
        *painter_, 1.0,
        QRectF(printable.left() * dpiX, printable.top() * dpiY, printable.width() * dpiX, printable.height() * dpiY));
}

PrinterDocument::~PrinterDocument() {
    // Ends a job that saw neither Finish() nor Abort(), while the printer it paints on still
    // exists.
    if (painter_ && painter_->isActive()) painter_->end();
}

PrinterSurface& PrinterDocument::Surface() { return *surface_; }

bool PrinterDocument::Finish() {
    // Comes before the painter ends, because an empty document still has to open its page.
    surface_->EndDoc();
    bool ok = true;
    if (painter_->isActive()) ok = painter_->end();
    return ok && printer_->printerState() != QPrinter::Error && printer_->printerState() != QPrinter::Aborted;
}

// Does nothing once the painter has ended, so a call after Finish() is harmless to the job. The
// abort comes before the end, which would otherwise complete the job.
void PrinterDocument::Abort() {
    // The printer is told to drop what was drawn; a file is left to its caller to discard.
    if (painter_ && painter_->isActive()) printer_->abort();
    if (painter_ && painter_->isActive()) painter_->end();
}

}  // namespace platform
