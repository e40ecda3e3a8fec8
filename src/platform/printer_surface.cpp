#include "platform/printer_surface.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

namespace platform {

void PrinterSurface::Print(const QString& text, bool endLine) {
    if (!text.isEmpty()) DrawText(x_, y_, text);
    if (endLine) {
        x_ = 0;
        y_ += TextHeight();
    } else {
        x_ += TextWidth(text);
    }
}

QPainterSurface::QPainterSurface(QPainter& painter, double unitsPerInch)
    : painter_(painter), unitsPerInch_(unitsPerInch) {}

double QPainterSurface::PixelsPerUnitX() const {
    return painter_.device()->logicalDpiX() / unitsPerInch_;
}

double QPainterSurface::PixelsPerUnitY() const {
    return painter_.device()->logicalDpiY() / unitsPerInch_;
}

float QPainterSurface::TextWidth(const QString& text) const {
    const QFontMetricsF metrics(painter_.font(), painter_.device());
    return float(metrics.horizontalAdvance(text) / PixelsPerUnitX());
}

float QPainterSurface::TextHeight() const {
    const QFontMetricsF metrics(painter_.font(), painter_.device());
    return float(metrics.height() / PixelsPerUnitY());
}

void QPainterSurface::DrawText(float x, float y, const QString& text) {
    const QFontMetricsF metrics(painter_.font(), painter_.device());
    painter_.drawText(QPointF(x * PixelsPerUnitX(), y * PixelsPerUnitY() + metrics.ascent()), text);
}

}  // namespace platform
