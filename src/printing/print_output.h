#pragma once
// Where a print job goes and how it ends. The printer dialog is asked through the
// Dialogs seam (with none installed, a page set-up asks for the paper and orientation);
// with no printer chosen the diver names a PDF file.
// A job draws into a temporary file that replaces the chosen file only once the whole
// document was written, so a failed job never leaves a partial PDF under that name;
// the diver is told when a job failed. The progress window stays until the file is in
// place: writing it out is a step the diver sees, and may stop until its last piece.
#include "platform/printer_surface.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace printing {

// The printer, or the PDF file, the copies, and the paper and orientation the diver
// chose, starting on Letter in the job's own orientation (landscape or portrait); a
// job lays out its own page and the surface fits it on that paper. Empty when the
// diver cancelled.
std::optional<platform::PrinterTarget> ChoosePrintTarget(const QString& suggestedFileName, bool landscape = false);
// The same for the log book, whose form follows the orientation chosen: starting on
// A5 in portrait.
std::optional<platform::PrinterTarget> ChooseOrientedPrintTarget(const QString& suggestedFileName);

// Runs draw on a document for target, in one progress window that stays until the
// file is whole in its place or the printer has taken the job. False when it failed
// (the diver was told), the diver stopped it, or nothing could be written.
bool RunPrintJob(const platform::PrinterTarget& target, const std::function<void(platform::PrinterSurface&)>& draw);

// Draws a job's pages and ends the document after them, also when the drawing failed;
// the failure then goes on to the caller (RunPrintJob reports it).
template <typename Draw>
void DrawThenEndDocument(platform::PrinterSurface& p, Draw draw) {
    try {
        draw();
        p.EndDoc();
    } catch (...) {
        try {
            p.EndDoc();
        } catch (...) {
        }
        throw;
    }
}

// The dive sheet of the current dive: asks where it goes, then prints it.
bool PrintDiveSheet();

}  // namespace printing
