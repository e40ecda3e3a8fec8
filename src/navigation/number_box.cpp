/*
 * Checks typed numbers as the focus leaves a box. NumberBoxGuard remembers an attached box's text
 * on focus-in, and on focus-out RefuseUnreadableNumber puts that text back if the new one cannot
 * be read.
 */
#include "navigation/number_box.h"

#include "common/message_box.h"
#include "common/texts.h"
#include "common/typed_number.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace navigation {

bool RefuseUnreadableNumber(QLineEdit* box, const QString& before) {
    if (!box || box->isReadOnly()) return false;
    const QString typed = box->text();
    if (!Global_Functions::ReadTypedNumber(typed).refused()) return false;
    // The old text returns before the message opens; typed still holds the refused one for its
    // wording.
    box->setText(before);
    CustomMsg_Function::ShowMessage(Global_Functions::RefusedNumberText(typed), 48, Global_Functions::GetText(605));
    return true;
}

void NumberBoxGuard::Attach(QLineEdit* box) {
    if (!box) return;
    box->installEventFilter(this);
    // Entries are keyed by address, so a later box at the same address must not inherit this one's
    // text.
    connect(box, &QObject::destroyed, this, [this, box] { entered_.erase(box); });
}

bool NumberBoxGuard::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::FocusIn) {
        entered_[box] = box->text();
    } else if (box && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching windows or opening a popup takes the focus while the entry may be unfinished.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const auto was = entered_.find(box);
            RefuseUnreadableNumber(box, was != entered_.end() ? was->second : QString());
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace navigation
