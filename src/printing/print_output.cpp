#include "printing/print_output.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "navigation/current_dive.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "printing/dive_sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <exception>

namespace printing {

using Global_Functions::GetText;

namespace {

void ShowFailure(const QString& detail) {
    QString text = GetText(5800);
    if (!detail.isEmpty()) text += "\n" + detail;
    CustomMsg_Function::ShowMessage(text, 48, GetText(475));
}

// The printer dialog, then the file name when no printer was chosen. landscape: the
// job's own orientation; none: the one the diver chose.
std::optional<platform::PrinterTarget> Choose(const QString& suggestedFileName, std::optional<bool> landscape) {
    platform::DialogRequest printer;
    printer.kind = platform::DialogKind::Printer;
    printer.title = GetText(475);
    const platform::DialogAnswer chosen = platform::Dialogs::Current().Ask(printer);
    if (!chosen.accepted) return std::nullopt;
    platform::PrinterTarget target;
    target.landscape = landscape.value_or(chosen.landscape);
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
    return Choose(suggestedFileName, landscape);
}

std::optional<platform::PrinterTarget> ChooseOrientedPrintTarget(const QString& suggestedFileName) {
    return Choose(suggestedFileName, std::nullopt);
}

bool RunPrintJob(const platform::PrinterTarget& target, const std::function<void(platform::PrinterSurface&)>& draw) {
    QTemporaryDir scratch;
    platform::PrinterTarget job = target;
    if (job.printerName.isEmpty()) {
        if (!scratch.isValid()) {
            ShowFailure(scratch.errorString());
            return false;
        }
        job.pdfPath = scratch.filePath(QStringLiteral("print.pdf"));
    }
    try {
        platform::PrinterDocument document(job);
        draw(document.Surface());
        if (!document.Finish()) throw std::runtime_error("the printer did not take the document");
    } catch (const std::exception& e) {
        ShowFailure(QString::fromLocal8Bit(e.what()));
        return false;
    }
    if (!job.printerName.isEmpty()) return true;
    const platform::FileResult put = platform::ReplaceFileWithCopy(job.pdfPath, target.pdfPath);
    if (!put.ok()) {
        ShowFailure(put.error);
        return false;
    }
    return true;
}

bool PrintDiveSheet() {
    const auto& cd = MDI_Module::CurrentDive();
    const QString name = QStringLiteral("Dive %1.pdf").arg(cd.LifeTimeDiveNo.toString());
    const auto target = ChoosePrintTarget(name);
    if (!target) return false;
    return RunPrintJob(*target, [&](platform::PrinterSurface& surface) {
        PrintFrm form(surface);
        form.PrintNORM(target->copies);
    });
}

}  // namespace printing
