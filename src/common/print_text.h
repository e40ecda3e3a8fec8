#pragma once
// Placing text on a printed page, in the page's own scale units, and making a text fit
// the place the page gives it. Every print job fits its texts through FitText and
// FitColumns, so a long value, a long word of another language or a big font behaves
// alike on every page: a value is cut with an ellipsis, a text with room below it is
// wrapped, and only a caption or a head that must stay readable is set smaller.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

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
// character. A line that would start below bottomY (when it is above 0) is not
// printed: the last line printed ends with an ellipsis instead. Returns the top of the
// next free line.
float PrintWrappedText(platform::PrinterSurface& surface, const QVariant& text, float leftX,
                       float rightX, float topY, float bottomY = 0);

// The ellipsis that marks a cut text.
inline constexpr char16_t kEllipsis = u'\u2026';

// How a text may be made to fit its place.
struct FitBox {
    double width = 0;          // room across, in scale units
    int maxLines = 1;          // lines it may take (wrapped at blanks when more than 1)
    double smallestSize = 0;   // > 0: it may be set smaller, down to this size in points
    bool wholeWords = false;   // wrapped only at blanks: a word wider than the box does not fit
    int keepTail = 0;          // characters at the end that a cut keeps: the cut falls before them
};

// What to print: the lines at the font size (the surface's font is set to it), and
// what was done to make them fit.
struct Fitted {
    QStringList lines;
    double size = 0;
    bool cut = false, wrapped = false, shrunk = false;
};

// Fits text into the box with the surface's current font (blanks at its end, which
// only pad it, take no room): as it stands when it fits;
// else wrapped at blanks when the box has more lines (a word wider than the box is
// broken); else, when the box allows it, at the largest size in quarter points that
// fits (found by halving, a few measures); else cut with an ellipsis at the last line
// (at the smallest size when it may shrink). Each try measures the text a line at a
// time and stops at the box's last line, so a text of any length costs no more than
// the box holds. Leaves the surface's font at the returned size.
Fitted FitText(platform::PrinterSurface& surface, const QString& text, const FitBox& box);

// The longest start of text that, followed by an ellipsis, is no wider than width (the
// text itself when it fits, and without its trailing blanks when only they do not fit:
// padding is no part of what must be read); found by halving, so a long text is
// measured a few times.
QString CutToWidth(platform::PrinterSurface& surface, const QString& text, double width);

// The room a text may take on a page where what stands around it limits it: for a block
// of the given height, how wide it may be (0 when a block that high runs into something).
using RoomAcross = std::function<double(double height)>;

// Fits a caption into its room so that it is read whole: on one line at the surface's
// size when the room allows, else wrapped at blanks (never inside a word) into as many
// lines as the room below holds, else set smaller, down to smallestSize, in the same
// way; only at that size is it cut with an ellipsis. Leaves the surface's font at the
// returned size.
Fitted FitIntoRoom(platform::PrinterSurface& surface, const QString& text, const RoomAcross& room,
                   double smallestSize);

// Prints text at (x, y) on one line, cut with an ellipsis to width; stays on the line
// (the position ends after the text). Returns whether it was cut (dropped padding is
// no cut).
bool PrintFitted(platform::PrinterSurface& surface, double x, double y, const QString& text, double width);

// One line of a text block at (x, current y) that must end before right, taking one
// line of the surface's font whatever is done to it (so a block's label and value
// passes stay side by side): a caption (caption true) is set smaller, down to 70 % of
// the size, and cut only then; a value is cut with an ellipsis, before its last keepTail
// characters when they fit (so a value's own end, such as a serial number after a long
// name, stays). The position ends at the start of the next line (x 0).
void PrintFittedLine(platform::PrinterSurface& surface, double x, double right, const QString& text, bool caption,
                     int keepTail = 0);

// The widest of the texts in the surface's font. Texts that differ only in their digits
// are measured once (digits are as wide as each other in the faces the pages use), so
// the thousands of numbers of a table cost a few measures.
double WidestText(platform::PrinterSurface& surface, const std::vector<QString>& texts);

// Columns of a table between a left and a right edge. Each column wants its natural
// width (what its head and widest value need, within its bound); when they do not fit,
// the columns give up width down to their minimum first (a column that wraps its values
// gives more), then the whole table is set smaller: the returned factor (at most 1) is
// what the table's font size and every width are to be multiplied with. When they fit
// with room to spare, the spare goes to the columns whose wanted width (the whole of
// their widest value, unwrapped) is more than they have, in proportion to what they
// lack. widths is changed to the widths to use.
double FitColumns(std::vector<double>& widths, const std::vector<double>& minimums, double span,
                  const std::vector<double>& wanted = {});

// The family of the installed font for Japanese and Chinese text, found by name among
// the installed families at the first call; empty when none is installed.
QString CjkFontFamily();
// Makes the CJK family the fallback of the program's font and of every printed face,
// for the characters those faces lack. Called once at start.
void UseCjkFont();
// The face of printed pages: the diver's print font (PrintFontName) or the program's
// own face, and for a Japanese or Chinese user interface the CJK family.
QString PrintFace();

}  // namespace Global_Functions
