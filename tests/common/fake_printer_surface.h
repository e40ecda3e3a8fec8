#pragma once
// A printer surface with fixed measures that records what was drawn where: every
// character is 0.125 units wide and a line is 0.25 units high (both exact in binary).
#include "platform/printer_surface.h"

#include <vector>

struct DrawnText {
    float x;
    float y;
    QString text;
    bool operator==(const DrawnText&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const DrawnText& d) {
    return os << "(" << d.x << ", " << d.y << ", \"" << d.text.toStdString() << "\")";
}

class FakePrinterSurface : public platform::PrinterSurface {
public:
    static constexpr float kCharWidth = 0.125f;
    static constexpr float kLineHeight = 0.25f;

    float TextWidth(const QString& text) const override { return kCharWidth * text.size(); }
    float TextHeight() const override { return kLineHeight; }

    std::vector<DrawnText> drawn;

protected:
    void DrawText(float x, float y, const QString& text) override { drawn.push_back({x, y, text}); }
};
