#pragma once
// Printing the page in front of the agreement frame: one page with the text as it fits
// into a box half an inch from the top left corner (8.5 x about 10.66 inches page);
// what does not fit is not printed.
#include <QString>

class QPrinter;
class QWidget;

namespace NimbrelModule {

// Asks for the printer (the Dialogs seam's printer request where a script answers it,
// the system's printer dialog otherwise). False when the diver cancelled. A scripted
// answer may name a PDF file in its text, which the printer then writes.
bool ChoosePrinter(QPrinter& printer, QWidget* parent);

// Prints text on one page of printer.
void PrintPage(QPrinter& printer, const QString& text);

}  // namespace NimbrelModule
