#include "platform/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace platform {
namespace {

Dialogs* g_installed = nullptr;

QMessageBox::Icon IconOfStyle(int style) {
    switch (style & 0x70) {
        case MsgStyle::Error: return QMessageBox::Critical;
        case MsgStyle::Question: return QMessageBox::Question;
        case MsgStyle::Warning: return QMessageBox::Warning;
        case MsgStyle::Information: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

}  // namespace

Dialogs& Dialogs::Current() {
    static QtDialogs qt;
    return g_installed ? *g_installed : qt;
}

Dialogs* Dialogs::Install(Dialogs* d) {
    Dialogs* previous = g_installed;
    g_installed = d;
    return previous;
}

int QtDialogs::RunForm(QDialog& form, const DialogRequest&) { return form.exec(); }

DialogAnswer QtDialogs::Ask(const DialogRequest& r) {
    DialogAnswer a;
    QWidget* parent = QApplication::activeWindow();
    switch (r.kind) {
        case DialogKind::SystemMessage: {
            QMessageBox box(IconOfStyle(r.style), r.title, r.text, QMessageBox::NoButton, parent);
            if ((r.style & 0x0F) == MsgStyle::YesNo) {
                box.addButton(QMessageBox::Yes);
                box.addButton(QMessageBox::No);
            } else {
                box.addButton(QMessageBox::Ok);
            }
            const int b = box.exec();
            a.accepted = true;
            a.button = b == QMessageBox::Yes ? 6 : b == QMessageBox::No ? 7 : 1;
            break;
        }
        case DialogKind::Input: {
            bool ok = false;
            a.text = QInputDialog::getText(parent, r.title, r.text, QLineEdit::Normal, r.defaultText, &ok);
            a.accepted = ok;
            break;
        }
        case DialogKind::OpenFile:
            a.text = QFileDialog::getOpenFileName(parent, r.title, r.directory, r.filter);
            a.accepted = !a.text.isEmpty();
            break;
        case DialogKind::SaveFile: {
            const QString start = r.defaultText.isEmpty() ? r.directory : r.directory + "/" + r.defaultText;
            a.text = QFileDialog::getSaveFileName(parent, r.title, start, r.filter);
            a.accepted = !a.text.isEmpty();
            break;
        }
        case DialogKind::Folder:
            a.text = QFileDialog::getExistingDirectory(parent, r.title, r.directory);
            a.accepted = !a.text.isEmpty();
            break;
        case DialogKind::Printer: {
            // With no printer installed the job goes to a PDF file (an empty name).
            a.button = 1;
            if (QPrinterInfo::availablePrinterNames().isEmpty()) {
                a.accepted = true;
                break;
            }
            QPrinter printer;
            QPrintDialog dialog(&printer, parent);
            dialog.setWindowTitle(r.title);
            a.accepted = dialog.exec() == QDialog::Accepted;
            if (a.accepted) {
                a.text = printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString();
                a.button = printer.copyCount();
                a.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
            }
            break;
        }
        case DialogKind::Form:
            // Forms go through RunForm.
            break;
    }
    return a;
}

int SystemMessage(const QString& text, int style, const QString& title) {
    DialogRequest request;
    request.kind = DialogKind::SystemMessage;
    request.text = text;
    request.style = style;
    request.title = title;
    return Dialogs::Current().Ask(request).button;
}

}  // namespace platform
