#include "updatechecker/notes_print.h"

#include "platform/dialogs.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <vector>

namespace NimbrelModule {

namespace {
// The notes print in the program's own font.
QFont NotesFont() { return QFont(); }
}  // namespace

std::vector<platform::UndrawableCharacter> UndrawableInNotes(const QString& text) {
    platform::DrawnCharacters drawn;
    for (const QString& line : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n'))
        drawn.Add(NotesFont(), line);
    return drawn.Undrawable();
}

bool ChoosePrinter(QPrinter& printer, QWidget* parent) {
    // Which dialogs are in force: the program's own (nullptr) shows the system's
    // printer dialog; anything installed over it answers the request itself.
    platform::Dialogs* installed = platform::Dialogs::Install(nullptr);
    platform::Dialogs::Install(installed);
    if (!installed) {
        QPrintDialog dialog(&printer, parent ? parent : platform::DialogParent());
        dialog.setAttribute(Qt::WA_QuitOnClose, false);
        return dialog.exec() == QDialog::Accepted;
    }
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Printer;
    request.paper = printer.pageLayout().pageSize();
    request.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    const platform::DialogAnswer answer = installed->Ask(request);
    if (!answer.accepted) return false;
    if (!answer.text.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(answer.text);
    }
    if (answer.paper.isValid()) printer.setPageSize(answer.paper);
    printer.setPageOrientation(answer.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    return true;
}

void PrintPage(QPrinter& printer, const QString& text) {
    // On the paper and in the orientation chosen in the printer dialog.
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Inch);
    const QMarginsF least = layout.minimumMargins();
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) return;
    painter.setFont(NotesFont());
    const double dpi = printer.resolution();
    // The box: half an inch from the corner, 10815 x 14055 twips, but never nearer to
    // the paper's right and bottom edges than the printer prints, nor than a quarter
    // of an inch: on smaller or turned paper the notes wrap to a narrower or shorter box.
    const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Inch);
    const double width = std::min(10815.0 / 1440.0, paper.width() - 0.5 - std::max(0.25, least.right()));
    const double height = std::min(14055.0 / 1440.0, paper.height() - 0.5 - std::max(0.25, least.bottom()));
    const QRectF box(0.5 * dpi, 0.5 * dpi, width * dpi, height * dpi);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Notes longer than the box go on in the same box of the pages after: nothing of
    // them is left out.
    const QFontMetricsF metrics(painter.font(), &printer);
    const double lineHeight = metrics.lineSpacing();
    double y = box.top();
    for (const QString& paragraph : shown.split(u'\n')) {
        QTextLayout layout(paragraph, painter.font(), &printer);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            lines.push_back(line);
        }
        layout.endLayout();
        if (lines.empty()) {
            y += lineHeight;
            continue;
        }
        for (QTextLine& line : lines) {
            if (y + line.height() > box.bottom() && y > box.top()) {
                if (!printer.newPage()) {
                    painter.end();
                    return;
                }
                y = box.top();
            }
            line.draw(&painter, QPointF(box.left(), y - line.y()));
            y += line.height();
        }
    }
    painter.end();
}

}  // namespace NimbrelModule
