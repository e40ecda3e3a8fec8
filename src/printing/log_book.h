#pragma once
// The log book pages: every selected dive as a filled-in page of a paper log book, with
// empty tick boxes and lines for what the diver adds by hand and a box for a signature.
// Portrait prints one dive per A5 page; landscape prints two dives side by side on a
// Letter sheet, the left half first. The pages are drawn from a table of their boxes,
// captions, rules, value fields and tick boxes in twips (1/1440 inch); each page shows
// its dive in the dive's own unit system, on the 12-hour clock.
//
// The dives are the log book selection of the print options (LogBookFrom, LogBookTo,
// LogBookList): all dives, a range of lifetime numbers, or the dives whose lifetime
// number is listed, always in lifetime order and each dive once.
#include "platform/printer_surface.h"

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <memory>

namespace db {
class Recordset;
}

namespace printing {

// 1 imperial, 0 metric: the recorded UNITS of the dive's settings row for the models
// that record it (1 metric, anything else imperial), else the program's UnitFlag. A
// database failure reaches the caller.
std::uint8_t LoadUnitOption(const QVariant& diveId, const QVariant& modelId);

// One dive per A5 page.
class A5_Form {
public:
    explicit A5_Form(platform::PrinterSurface& printer);
    ~A5_Form();

    // One page per selected dive, then the end of the document. A failure ends the
    // document with what was drawn and reaches the caller.
    void PrintLogBook();
    // Fills the page from the current dive of the set and prints it.
    void PrintMe();

    // The value fields and unit boxes of the page as last filled.
    std::array<QString, 30> Label2;
    std::array<bool, 28> Opts{};
    int PagesPrinted = 0;

private:
    platform::PrinterSurface& p_;
    std::unique_ptr<db::Recordset> dives_;
};

// Two dives per Letter sheet, left and right halves.
class Letter_Form {
public:
    explicit Letter_Form(platform::PrinterSurface& printer);
    ~Letter_Form();

    // Fills halves in turn and prints a sheet once its right half is filled; a sheet
    // whose right half stayed empty is printed at the end with that half unfilled.
    void PrintLogBook();
    // Fills the left half (half true, -1; the whole sheet is emptied first) or the
    // right half (0) from the current dive of the set; prints the sheet after a right
    // half. half is not changed.
    void PrintMe(int& half);

    // Left half 0 to 29 and 0 to 27, right half 30 to 59 and 28 to 55.
    std::array<QString, 60> Label2;
    std::array<bool, 56> Opts{};
    int SheetsPrinted = 0;

private:
    void PrintSheet();

    platform::PrinterSurface& p_;
    std::unique_ptr<db::Recordset> dives_;
};

// Whether the log book selection holds a dive of the open log.
bool AnyLogBookDive();

// The log book pages of the selection: the printer dialog (starting on A5 paper in
// portrait), whose orientation picks the A5 page (portrait) or the Letter sheet
// (landscape), then the pages, fitted on the paper chosen. A selection
// without dives is told to the diver before the printer is asked for, and prints
// nothing. False when nothing was printed.
bool PrintLogBookJob();

// Whether the log book can be offered in the language of the user interface: the
// language database holds its captions and the dialog's words in that language.
bool LogBookCaptionsShown();

}  // namespace printing
