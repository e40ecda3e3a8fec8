#pragma once
// A printed page as the printing code sees it: a user scale over the printable area,
// a current position in that scale, a font, a colour, a line width and style, text
// measured and printed in the current font, lines, rotated text, new pages and the end
// of the document.
//
// Printing a text and staying on the line moves the position right by the text's
// width; ending the line moves it to the left edge of the next line, one line height
// down. A line leaves the position at its end point. QPainterSurface draws on a
// QPainter (a QPrinter, a PDF, an image); PrinterDocument owns a QPrinter and its
// painter for one print job.
#include "platform/glyph_coverage.h"

#include <QPageSize>
#include <QRectF>
#include <QTransform>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QFontMetricsF;
class QPen;
class QPainter;
class QPrinter;

namespace platform {

// Line styles of DrawStyle.
inline constexpr int kSolidLine = 0;
inline constexpr int kDottedLine = 2;

// A colour packed in 24 bits, red in the low byte.
constexpr std::uint32_t PackedRgb(int r, int g, int b) {
    return std::uint32_t(r & 0xFF) | (std::uint32_t(g & 0xFF) << 8) | (std::uint32_t(b & 0xFF) << 16);
}

class PrinterSurface {
public:
    virtual ~PrinterSurface() = default;

    float CurrentX() const { return x_; }
    float CurrentY() const { return y_; }
    void SetCurrentX(float x) { x_ = x; }
    void SetCurrentY(float y) { y_ = y; }

    // The user scale: (x1, y1) at the top left and (x2, y2) at the bottom right of the
    // printable area.
    void Scale(double x1, double y1, double x2, double y2);
    double ScaleLeft() const { return scaleLeft_; }
    double ScaleTop() const { return scaleTop_; }
    double ScaleWidth() const { return scaleWidth_; }
    double ScaleHeight() const { return scaleHeight_; }

    // The size in inches of the page the job lays out; the user scale spans it. On
    // paper the page is put on the printable area, scaled down uniformly when it is
    // larger (never enlarged) and centred, so a job keeps its own layout on any paper.
    void SetPageSize(double widthInches, double heightInches);

    // A family that every face falls back to for characters it lacks (the CJK font).
    static void SetFallbackFamily(const QString& family);
    static const QString& FallbackFamily();

    // Font of all following text.
    void SetFontName(const QString& name);
    void SetFontSize(double points);
    void SetFontBold(bool on);
    void SetFontItalic(bool on);
    void SetFontUnderline(bool on);
    const QString& FontName() const { return fontName_; }
    double FontSize() const { return fontSize_; }
    bool FontBold() const { return bold_; }
    bool FontItalic() const { return italic_; }
    bool FontUnderline() const { return underline_; }

    // Colour of text and of lines drawn without a colour (PackedRgb).
    void SetForeColor(std::uint32_t packed) { foreColor_ = packed; }
    std::uint32_t ForeColor() const { return foreColor_; }
    // Line width in device pixels (at least 1) and style (solid 0, dotted 2; dotted
    // only at width 1).
    void SetDrawWidth(int pixels) { drawWidth_ = pixels < 1 ? 1 : pixels; }
    int DrawWidth() const { return drawWidth_; }
    void SetDrawStyle(int style) { drawStyle_ = style; }
    int DrawStyle() const { return drawStyle_; }

    // Width of a text and height of one line in the current font, in scale units.
    virtual float TextWidth(const QString& text) const = 0;
    virtual float TextHeight() const = 0;

    // Prints the text (it may be empty) with its top left at the current position.
    void Print(const QString& text, bool endLine);
    // Prints a number as the printer's own print does: a blank before it (the sign's
    // place when it is not negative), its digits, a blank after it.
    void PrintNumber(double value, bool endLine);
    // A straight line in scale units, in ForeColor or the colour given.
    void Line(double x1, double y1, double x2, double y2);
    void Line(double x1, double y1, double x2, double y2, std::uint32_t colour);
    // Connected straight lines through the points (x, y pairs) in the colour given, as
    // one drawing; the position ends at the last point.
    void Polyline(const std::vector<double>& xy, std::uint32_t colour);
    // Ends the page; the next output goes on a new page at (0, 0).
    void NewPage();
    // Ends the document. Nothing may be drawn afterwards.
    void EndDoc();
    // Pages started so far (the first output starts page 1).
    int PageCount() const { return pages_; }
    // Every character drawn so far, by face: what no font of this computer draws is
    // said before the job leaves.
    const DrawnCharacters& Drawn() const { return drawn_; }

    // Device measures for drawing text with platform calls: pixels per logical inch
    // down, and pixels across and down the printable area.
    virtual int LogicalDpiY() const { return 600; }
    virtual double PixelWidth() const { return scaleWidth_ * 600; }
    virtual double PixelHeight() const { return scaleHeight_ * 600; }
    // Draws text at a device pixel with the font's face, italic, underline and weight
    // and the given cell height in pixels, turned counter-clockwise by angle degrees
    // (the reference point is the top left of the first character cell, turned with
    // the text), in ForeColor. Changes neither the position nor the font.
    virtual void DrawTextAtPixel(long px, long py, const QString& text, int angleDegrees,
                                 int cellHeightPixels);

protected:
    virtual void DrawText(float x, float y, const QString& text) = 0;
    virtual void DrawLine(double, double, double, double, std::uint32_t) {}
    // By default a line per piece.
    virtual void DrawPolyline(const std::vector<double>& xy, std::uint32_t colour);
    virtual void FontChanged() {}
    virtual void ScaleChanged() {}
    virtual void PageSizeChanged(double /*widthInches*/, double /*heightInches*/) {}
    virtual void StartPage() {}
    virtual void EndPage() {}
    virtual void FinishDocument() {}
    // Called before every drawing: starts the document and its first page.
    void Touch();
    DrawnCharacters& NoteDrawn() { return drawn_; }

private:
    float x_ = 0;
    float y_ = 0;
    double scaleLeft_ = 0, scaleTop_ = 0, scaleWidth_ = 8.5, scaleHeight_ = 11;
    QString fontName_;
    double fontSize_ = 8;
    bool bold_ = false, italic_ = false, underline_ = false;
    std::uint32_t foreColor_ = 0;
    int drawWidth_ = 1;
    int drawStyle_ = kSolidLine;
    int pages_ = 0;
    bool ended_ = false;
    bool pendingPage_ = false;
    DrawnCharacters drawn_;
};

// Draws in the painter's device coordinates. The page starts as the printable area
// (the device's whole area unless one is given, in device pixels) and the scale as
// that area in units per inch (1: a page measured in inches); SetPageSize puts a
// page of the job's own size on it, and Scale sets the scale over that page.
class QPainterSurface : public PrinterSurface {
public:
    explicit QPainterSurface(QPainter& painter, double unitsPerInch = 1.0, const QRectF& printableArea = QRectF());
    ~QPainterSurface() override;

    QPainter& Painter() { return painter_; }

    float TextWidth(const QString& text) const override;
    float TextHeight() const override;
    int LogicalDpiY() const override;
    double PixelWidth() const override;
    double PixelHeight() const override;
    void DrawTextAtPixel(long px, long py, const QString& text, int angleDegrees,
                         int cellHeightPixels) override;

protected:
    void DrawText(float x, float y, const QString& text) override;
    void DrawLine(double x1, double y1, double x2, double y2, std::uint32_t colour) override;
    void DrawPolyline(const std::vector<double>& xy, std::uint32_t colour) override;
    void FontChanged() override;
    void ScaleChanged() override { lastMeasured_.clear(); }
    void PageSizeChanged(double widthInches, double heightInches) override;
    void StartPage() override;

private:
    double PixelsPerUnitX() const;
    double PixelsPerUnitY() const;
    QPen PenFor(std::uint32_t colour) const;
    // The current font's measures, made once per font: pages measure every text.
    const QFontMetricsF& Metrics() const;

    QPainter& painter_;
    QRectF area_;                       // the printable area, device pixels
    QTransform base_;                   // the painter's own transform
    double pageWidth_ = 0, pageHeight_ = 0;   // the job's page, pixels before it is fitted
    mutable std::unique_ptr<QFontMetricsF> metrics_;
    mutable QString lastMeasured_;
    mutable float lastWidth_ = 0;
};

// One print job's document: a printer by name, or a PDF file when no printer is named,
// on the paper and in the orientation given. Opened with the page set-up; Surface()
// draws on it; EndDoc on the surface ends it.
struct PrinterTarget {
    QString printerName;   // empty: a PDF file at pdfPath
    QString pdfPath;
    int copies = 1;
    bool landscape = false;
    QPageSize paper{QPageSize::Letter};
};

// What a job may print on: the printer's own printable area, but never nearer to an
// edge of the paper than this (many printers report less than they can really print).
inline constexpr double kLeastMarginInches = 0.25;

// For the tests, which have no printer: a printer of this name stands in for a real one
// and takes its jobs as a PDF file at pdfPath (an empty name: none stands in).
void SetStandInPrinterForTests(const QString& name, const QString& pdfPath);

class PrinterDocument {
public:
    // Throws std::runtime_error when the printer or the file cannot be opened.
    explicit PrinterDocument(const PrinterTarget& target);
    ~PrinterDocument();
    PrinterDocument(const PrinterDocument&) = delete;
    PrinterDocument& operator=(const PrinterDocument&) = delete;

    PrinterSurface& Surface();
    // Ends the document when the job has not, and reports whether the printer took it.
    bool Finish();
    // Ends a job the diver stopped: nothing of it is printed.
    void Abort();

private:
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<QPainterSurface> surface_;
};

}  // namespace platform
