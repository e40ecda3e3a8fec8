/*
 * Maps a printer surface's user coordinates to device pixels and draws turned text there; Device
 * has to run first, since it supplies the surface, the origin and the scale that the conversions
 * and PrintText use.
 */
#include "printing/rotated_text.h"

#include "common/vb_runtime.h"

namespace printing {

int RotatedFontHeight(int dpiY, double points) {
    // The product loses its fraction before the whole-number division, so 600 pixels per inch and
    // 10 points give 6000 / 72 = 83.
    return static_cast<int>(static_cast<long long>(dpiY * points) / 72);
}

void cRotator::Device(platform::PrinterSurface& surface) {
    TargetDevice = &surface;
    UnitLeft = surface.ScaleLeft();
    UnitTop = surface.ScaleTop();
    const double right = surface.ScaleWidth() + UnitLeft;
    const double bottom = surface.ScaleHeight() + UnitTop;
    XPixelsPerUnit = surface.PixelWidth() / (right - UnitLeft);
    YPixelsPerUnit = surface.PixelHeight() / (bottom - UnitTop);
}

long cRotator::ToDeviceX(double x) const { return long(Runtime::RoundHalfEven((x - UnitLeft) * XPixelsPerUnit)); }

long cRotator::ToDeviceY(double y) const { return long(Runtime::RoundHalfEven((y - UnitTop) * YPixelsPerUnit)); }

void cRotator::PrintText(const QString& text) {
    if (!TargetDevice) return;
    platform::PrinterSurface& d = *TargetDevice;
    const int height = RotatedFontHeight(d.LogicalDpiY(), d.FontSize());
    d.DrawTextAtPixel(ToDeviceX(d.CurrentX()), ToDeviceY(d.CurrentY()), text, TextAngle, height);
}

}  // namespace printing
