#include "common/print_text.h"

#include "platform/printer_surface.h"

namespace Global_Functions {

void PrintTextAligned(platform::PrinterSurface& surface, float x, float y, const QString& text,
                      int alignment) {
    surface.SetCurrentY(y);
    switch (alignment) {
        case 0: surface.SetCurrentX(x); break;
        case 1: surface.SetCurrentX(x - surface.TextWidth(text)); break;
        case 2: surface.SetCurrentX((x - surface.TextWidth(text)) / 2); break;
        default: break;
    }
    surface.Print(text, true);
}

float PrintWrappedText(platform::PrinterSurface& surface, const QVariant& text, float leftX,
                       float rightX, float topY) {
    const QString s = text.toString();
    surface.SetCurrentX(leftX);
    surface.SetCurrentY(topY);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A character outside the basic plane stays in one piece.
        const qsizetype len = (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
        const QString ch = s.mid(i, len);
        i += len - 1;
        if (double(surface.CurrentX()) < double(rightX) - 0.15) {
            surface.Print(ch, false);
        } else {
            if (ch != QLatin1String(" ")) surface.Print(QStringLiteral("-"), false);
            surface.Print(QString(), true);
            surface.SetCurrentX(leftX);
            surface.Print(u' ' + ch, false);
        }
    }
    surface.Print(QString(), true);
    return surface.CurrentY();
}

}  // namespace Global_Functions
