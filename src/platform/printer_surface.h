#pragma once
// A printed page as the printing code sees it: a current position in the caller's
// scale units, text measured in the current font, and text printed at the position.
// Printing a text and staying on the line moves the position right by the text's
// width; ending the line moves it to the left edge of the next line, one line height
// down. QPainterSurface draws on a QPainter (a QPrinter, a PDF, an image).
#include <QString>

class QPainter;

namespace platform {

class PrinterSurface {
public:
    virtual ~PrinterSurface() = default;

    float CurrentX() const { return x_; }
    float CurrentY() const { return y_; }
    void SetCurrentX(float x) { x_ = x; }
    void SetCurrentY(float y) { y_ = y; }

    // Width of a text and height of one line in the current font, in scale units.
    virtual float TextWidth(const QString& text) const = 0;
    virtual float TextHeight() const = 0;

    // Prints the text (it may be empty) with its top left at the current position.
    void Print(const QString& text, bool endLine);

protected:
    virtual void DrawText(float x, float y, const QString& text) = 0;

private:
    float x_ = 0;
    float y_ = 0;
};

// Draws in the painter's device coordinates with the painter's font. The scale is
// given in units per inch: 1 for a page measured in inches.
class QPainterSurface : public PrinterSurface {
public:
    explicit QPainterSurface(QPainter& painter, double unitsPerInch = 1.0);

    QPainter& Painter() { return painter_; }

    float TextWidth(const QString& text) const override;
    float TextHeight() const override;

protected:
    void DrawText(float x, float y, const QString& text) override;

private:
    double PixelsPerUnitX() const;
    double PixelsPerUnitY() const;

    QPainter& painter_;
    double unitsPerInch_;
};

}  // namespace platform
