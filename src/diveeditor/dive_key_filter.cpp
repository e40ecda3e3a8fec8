#include "diveeditor/dive_key_filter.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace diveeditor {

bool NumberKeyAccepted(const QKeyEvent& key, const QString& text, const QString& selected) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return true;
    const QString typed = key.text();
    // Keys that type nothing: caret moves, Backspace, Delete, Enter, modifiers alone.
    if (typed.isEmpty() || !typed.at(0).isPrint()) return true;
    if (typed.size() == 1 && typed.at(0) >= u'0' && typed.at(0) <= u'9') return true;
    if (typed == QLatin1String(".")) {
        // One decimal point: a point that the key replaces (selected) does not count.
        return !selected.contains(u'.') ? !text.contains(u'.') : true;
    }
    return false;
}

void NumberKeyFilter::Attach(QLineEdit* box) {
    if (box) box->installEventFilter(this);
}

bool NumberKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (box && !box->isReadOnly() &&
            !NumberKeyAccepted(*static_cast<QKeyEvent*>(event), box->text(), box->selectedText()))
            return true;   // refused: the box never sees the key
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace diveeditor
