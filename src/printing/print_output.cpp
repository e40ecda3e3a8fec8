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
    if (job.printerName.isEmpty()) {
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
        ShowFailure(job.printerName.isEmpty() ? kFileNotSaved : kPrinterUnavailable);
        return false;
    }
    // What was drawn before a failure still ends as a document (a printer prints it;
    // a file is not put in place).
    auto endAfterFailure = [&] {
        try {
            document->Finish();
        } catch (const std::exception&) {
        }
    };
    // The job's progress: the list's rows and the log book's dives report their steps,
    // and Cancel stops the drawing; nothing is printed and no file is put in place.
    try {
        platform::LongWork work(GetText(475), GetText(135));
        work.SetTickLabel(GetText(6851));
        draw(document->Surface());
    } catch (const platform::WorkCancelled&) {
        document->Abort();
        return false;
    } catch (const db::DbError&) {
        endAfterFailure();
        ShowFailure(kLogUnreadable);
        return false;
    } catch (const std::exception&) {
        endAfterFailure();
        ShowFailure(kNoReason);
        return false;
    }
    // Nothing has left yet: a character that no font of this computer draws would print
    // as an empty box, so the diver is told which and may stop the job here.
    if (!Global_Functions::GoOnDespiteUndrawable(document->Surface().Drawn().Undrawable())) {
        document->Abort();
        return false;
    }
    bool finished = false;
    try {
        finished = document->Finish();
    } catch (const std::exception&) {
    }
    if (!finished) {
        ShowFailure(job.printerName.isEmpty() ? kFileNotSaved : kPrinterRefused);
        return false;
    }
    if (!job.printerName.isEmpty()) return true;
    const platform::FileResult put = platform::ReplaceFileWithCopy(job.pdfPath, target.pdfPath);
    if (!put.ok()) {
        ShowFailure(kFileNotSaved);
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
