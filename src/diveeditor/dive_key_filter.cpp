#include "diveeditor/dive_key_filter.h"

#include "common/typed_number.h"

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

bool NumberKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (box && !box->isReadOnly() &&
            !NumberKeyAccepted(*static_cast<QKeyEvent*>(event), box->text(), box->selectedText()))
            return true;   // refused: the box never sees the key
    }
    return NumberBoxGuard::eventFilter(watched, event);
}

}  // namespace diveeditor
