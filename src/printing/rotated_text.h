#pragma once
// Text turned by a whole number of degrees on a printer surface, for the axis titles
// of the printed profile graph. The rotator measures the surface's scale in device
// pixels when it is given the surface, and draws at the surface's current position
// with its current font, leaving the position and the font as they were.
#include "platform/printer_surface.h"

#include <QString>

namespace printing {

// The cell height in device pixels of a font of `points` on a device of `dpiY`
// pixels per inch: (dpiY x points) \ 72.
int RotatedFontHeight(int dpiY, double points);

class cRotator {
public:
    void SetAngle(int degrees) { TextAngle = degrees; }
    int Angle() const { return TextAngle; }
    // Takes the surface and measures its scale: pixels per user unit across and down.
    void Device(platform::PrinterSurface& surface);
    // Draws the text at the surface's current position, turned by Angle.
    void PrintText(const QString& text);

    // User coordinates to device pixels, rounded half to even.
    long ToDeviceX(double x) const;
    long ToDeviceY(double y) const;
    double XPixelsPerUnit = 0, YPixelsPerUnit = 0;

private:
    platform::PrinterSurface* TargetDevice = nullptr;
    double UnitLeft = 0, UnitTop = 0;
    int TextAngle = 0;
};

}  // namespace printing
