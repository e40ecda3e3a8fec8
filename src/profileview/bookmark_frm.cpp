/*
 * Edits one note through the shared BookmarkText: a caller sets that variable, calls Run, and
 * takes the new text from it when Run returns true. The constructor copies the text into the
 * editor, OK copies it back, and Cancel leaves the variable as it was. The variable outlives the
 * dialog, so a note left from an earlier call appears in the next one unless the caller replaces
 * it first.
 */
#include "profileview/bookmark_frm.h"

#include "common/texts.h"
#include "navigation/view_guard.h"
#include "platform/dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace profileview {

using Global_Functions::GetText;

BookmarkFrm::BookmarkFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("BookmarkFrm"));
    setModal(true);
    setFixedSize(299, 132);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));

    XPFrm = new QLabel(this);
    XPFrm->setObjectName(QStringLiteral("XPFrm"));
    XPFrm->setStyleSheet(QStringLiteral("font-weight: bold; padding-left: 4px;"));
    XPFrm->setGeometry(0, 0, 299, 20);
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(8, 24, 281, 65);
    OKCmd = new QPushButton(this);
    OKCmd->setObjectName(QStringLiteral("OKCmd"));
    OKCmd->setGeometry(8, 96, 105, 25);
    OKCmd->setDefault(true);
    SmartUI1 = new QPushButton(this);
    SmartUI1->setObjectName(QStringLiteral("SmartUI1"));
    SmartUI1->setGeometry(184, 96, 105, 25);
    connect(OKCmd, &QPushButton::clicked, this, GuardedSlot(this, &BookmarkFrm::OKCmd_Click));
    connect(SmartUI1, &QPushButton::clicked, this, GuardedSlot(this, &BookmarkFrm::SmartUI1_Click));

    XPFrm->setText(GetText(817));
    setWindowTitle(XPFrm->text());
    SmartUI1->setText(GetText(135));
    OKCmd->setText(GetText(440));
    // Centres on the primary screen, not on the parent: on a 1920 by 1080 screen at the origin the
    // dialog lands at 810, 474.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    if (!BookmarkText.isEmpty()) Text1->setPlainText(BookmarkText);
}

bool BookmarkFrm::Run(QWidget* parent) {
    BookmarkFrm form(parent);
    platform::DialogRequest request;
    request.title = form.windowTitle();
    request.buttons = {QStringLiteral("OKCmd"), QStringLiteral("SmartUI1")};
    return platform::Dialogs::Current().RunForm(form, request) == QDialog::Accepted;
}

// The text is stored before accept(), so it is in place when Run returns; an emptied editor stores
// an empty note.
void BookmarkFrm::OKCmd_Click() {
    BookmarkText = Text1->toPlainText();
    accept();
}

void BookmarkFrm::SmartUI1_Click() { reject(); }

}  // namespace profileview
