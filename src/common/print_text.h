#pragma once
// Placing text on a printed page, in the page's own scale units.
#include <QString>
#include <QVariant>

namespace platform {
class PrinterSurface;
}

namespace Global_Functions {

// Prints one line at height y: alignment 0 starts the text at x, 1 ends it at x,
// 2 centres it in the span from 0 to x; any other alignment prints at the current x.
void PrintTextAligned(platform::PrinterSurface& surface, float x, float y, const QString& text,
                      int alignment);

// Prints a text from topY between leftX and rightX, character by character: once the
// position has come within 0.15 units of rightX the line ends, with "-" when the
// character is not a blank, and the next line starts at leftX with a blank before the
// character. Returns the top of the next free line.
float PrintWrappedText(platform::PrinterSurface& surface, const QVariant& text, float leftX,
                       float rightX, float topY);

}  // namespace Global_Functions
