#include "diveeditor/dive_key_filter.h"

#include "common/typed_number.h"
#include "navigation/number_box.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace diveeditor {

bool NumberKeyAccepted(const QKeyEvent& key, const QString& text, const QString& selected) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return true;
    const QString typed = key.text();
    // Keys that type nothing: caret moves, Backspace, Delete, Enter, modifiers alone.
    if (typed.isEmpty() || !typed.at(0).isPrint()) return true;
    return Global_Functions::NumberKeyTyped(typed, text, selected);
}

void NumberKeyFilter::Attach(QLineEdit* box) {
    if (box) box->installEventFilter(this);
}

bool NumberKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) entered_[box] = box->text();
    } else if (event->type() == QEvent::FocusOut) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (box && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const auto was = entered_.find(box);
            navigation::RefuseUnreadableNumber(box, was != entered_.end() ? was->second : QString());
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (box && !box->isReadOnly() &&
            !NumberKeyAccepted(*static_cast<QKeyEvent*>(event), box->text(), box->selectedText()))
            return true;   // refused: the box never sees the key
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace diveeditor
