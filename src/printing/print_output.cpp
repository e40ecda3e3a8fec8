#include "printing/print_output.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/print_text.h"
#include "common/texts.h"
#include "common/undrawable_question.h"
#include "navigation/current_dive.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/long_work.h"
#include "printing/dive_sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QTemporaryDir>
#include <exception>
#include <memory>

namespace printing {

using Global_Functions::GetText;

namespace {

// Why a job failed, in the diver's words (0: no reason known beyond the failure).
enum Reason : int { kNoReason = 0, kLogUnreadable = 6350, kPrinterUnavailable = 6351, kPrinterRefused = 6352,
                    kFileNotSaved = 6353, kNoCjkFont = 6600 };
// How a job ended when it did not fail.
constexpr int kPrinted = -1;
constexpr int kStopped = -2;

bool CjkLanguage() { return Globals::UILanguageID == 7 || Globals::UILanguageID == 8; }

// The text of number n in English.
QString EnglishText(int n) {
    const auto language = Globals::UILanguageID;
    Globals::UILanguageID = 1;
    const QString text = GetText(n);
    Globals::UILanguageID = language;
    return text;
}

// The one message of a failed job: what happened and why, never the system's own
// error text. Without the CJK font a Japanese or Chinese message could not be read
// either: the English words follow it.
void ShowFailure(int reason) {
    QString text = GetText(5800);
    if (reason != kNoReason) text += "\n" + GetText(reason);
    if (reason == kNoCjkFont && CjkLanguage()) text += "\n\n" + EnglishText(5800) + "\n" + EnglishText(reason);
    CustomMsg_Function::ShowMessage(text, 48, GetText(475));
}

// The printer dialog (or, with no printer installed, the page set-up), starting on the
// job's own paper and orientation; then the file name when no printer was chosen.
std::optional<platform::PrinterTarget> Choose(const QString& suggestedFileName, bool landscape,
                                              const QPageSize& paper) {
    // Pages that could not be read are refused before the printer is asked for.
    if (CjkLanguage() && Global_Functions::CjkFontFamily().isEmpty()) {
        ShowFailure(kNoCjkFont);
        return std::nullopt;
    }
    platform::DialogRequest printer;
    printer.kind = platform::DialogKind::Printer;
    printer.title = GetText(475);
    printer.paper = paper;
    printer.landscape = landscape;
    printer.words = {GetText(6834), GetText(6835), GetText(6836), GetText(6837), GetText(6838),
                     GetText(6839), GetText(6840), GetText(440), GetText(135)};
    const platform::DialogAnswer chosen = platform::Dialogs::Current().Ask(printer);
    if (!chosen.accepted) return std::nullopt;
    platform::PrinterTarget target;
    target.landscape = chosen.landscape;
    target.paper = chosen.paper.isValid() ? chosen.paper : paper;
    target.copies = chosen.button < 1 ? 1 : chosen.button;
    target.printerName = chosen.text;
    if (!target.printerName.isEmpty()) return target;

    platform::DialogRequest file;
    file.kind = platform::DialogKind::SaveFile;
    file.title = GetText(5801);
    file.defaultText = suggestedFileName;
    file.directory = QDir::homePath();
    file.filter = QStringLiteral("PDF (*.pdf)");
    const platform::DialogAnswer named = platform::Dialogs::Current().Ask(file);
    if (!named.accepted || named.text.isEmpty()) return std::nullopt;
    target.pdfPath = named.text;
    if (QFileInfo(target.pdfPath).suffix().isEmpty()) target.pdfPath += QStringLiteral(".pdf");
    return target;
}

}  // namespace

std::optional<platform::PrinterTarget> ChoosePrintTarget(const QString& suggestedFileName, bool landscape) {
    return Choose(suggestedFileName, landscape, QPageSize(QPageSize::Letter));
}

std::optional<platform::PrinterTarget> ChooseOrientedPrintTarget(const QString& suggestedFileName) {
    return Choose(suggestedFileName, false, QPageSize(QPageSize::A5));
}

bool RunPrintJob(const platform::PrinterTarget& target, const std::function<void(platform::PrinterSurface&)>& draw) {
    // Japanese and Chinese pages need the CJK font: without it every word would print
    // as empty boxes, so nothing is printed and the diver is told why.
    if (CjkLanguage() && Global_Functions::CjkFontFamily().isEmpty()) {
        ShowFailure(kNoCjkFont);
        return false;
    }
    QTemporaryDir scratch;
    platform::PrinterTarget job = target;
    const bool toFile = job.printerName.isEmpty();
    if (toFile) {
        if (!scratch.isValid()) {
            ShowFailure(kFileNotSaved);
            return false;
        }
        job.pdfPath = scratch.filePath(QStringLiteral("print.pdf"));
    }
    std::unique_ptr<platform::PrinterDocument> document;
    try {
        document = std::make_unique<platform::PrinterDocument>(job);
    } catch (const std::exception&) {
        ShowFailure(toFile ? kFileNotSaved : kPrinterUnavailable);
        return false;
    }
    // One window covers the whole job, from the first page drawn until the file is in
    // its place or the printer has taken the job; a failure is told once it has gone.
    const int outcome = [&] {
        platform::LongWork work(GetText(475), GetText(135));
        // The list's rows and the log book's dives report their steps, and Cancel stops
        // the drawing: nothing is printed and no file is put in place.
        work.SetTickLabel(GetText(6851));
        // Ends the document: the PDF's last objects are written and the file closed, or
        // the printer is handed the job. The painter ends on the thread it began on, so
        // this step runs here and cannot be stopped; the window says what it is doing.
        const auto endDocument = [&] {
            work.SetStoppable(false);
            work.StepOrStop(0, 0, GetText(toFile ? 6890 : 6891));
            try {
                return document->Finish();
            } catch (const std::exception&) {
                return false;
            }
        };
        try {
            draw(document->Surface());
            // A Cancel clicked after the last step reported still stops the job here.
            if (work.Cancelled()) throw platform::WorkCancelled{};
        } catch (const platform::WorkCancelled&) {
            document->Abort();
            return kStopped;
        } catch (const db::DbError&) {
            // What was drawn before a failure still ends as a document (a printer prints
            // it; a file is not put in place).
            endDocument();
            return int(kLogUnreadable);
        } catch (const std::exception&) {
            endDocument();
            return int(kNoReason);
        }
        // Nothing has left yet: a character that no font of this computer draws would
        // print as an empty box, so the diver is told which and may stop the job here.
        if (!Global_Functions::GoOnDespiteUndrawable(document->Surface().Drawn().Undrawable())) {
            document->Abort();
            return kStopped;
        }
        if (!endDocument()) return int(toFile ? kFileNotSaved : kPrinterRefused);
        if (!toFile) return kPrinted;
        // The whole file is copied into its place, piece by piece in the window. Until
        // its last piece is written the diver may stop it: the chosen name keeps what it
        // held and nothing is left beside it. Its sync and rename cannot be stopped: no
        // Cancel is offered then.
        bool stopped = false;
        const platform::FileResult put =
            work.ReplaceWithCopy(job.pdfPath, target.pdfPath, GetText(6890), GetText(6890), &stopped);
        if (stopped) return kStopped;
        return put.ok() ? kPrinted : int(kFileNotSaved);
    }();
    // Stopped by the diver: nothing was printed, and nothing is said.
    if (outcome == kStopped) return false;
    if (outcome != kPrinted) {
        ShowFailure(outcome);
        return false;
    }
    return true;
}

bool PrintDiveSheet() {
    const auto& cd = MDI_Module::CurrentDive();
    const QString name = GetText(6832).arg(cd.LifeTimeDiveNo.toString()) + QStringLiteral(".pdf");
    const auto target = ChoosePrintTarget(name);
    if (!target) return false;
    return RunPrintJob(*target, [&](platform::PrinterSurface& surface) {
        PrintFrm form(surface);
        form.PrintNORM(target->copies);
    });
}

}  // namespace printing
