#pragma once
// Printing the page in front of the agreement frame: the text wrapped into a box half
// an inch from the top left corner, over as many pages as it needs.
#include "platform/glyph_coverage.h"

#include <QString>
#include <vector>

class QPrinter;
class QWidget;

namespace NimbrelModule {

// Asks for the printer (the Dialogs seam's printer request where a script answers it,
// the system's printer dialog otherwise). False when the diver cancelled. A scripted
// answer may name a PDF file in its text, which the printer then writes.
bool ChoosePrinter(QPrinter& printer, QWidget* parent);

// Prints text on printer, over as many pages as it needs.
void PrintPage(QPrinter& printer, const QString& text);

// The characters of text that the notes' font, with every fallback, cannot draw.
std::vector<platform::UndrawableCharacter> UndrawableInNotes(const QString& text);

}  // namespace NimbrelModule
