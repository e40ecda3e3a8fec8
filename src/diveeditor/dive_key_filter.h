#pragma once
// The key filter of the Dive view's plain number boxes: digits, the editing keys and
// one decimal point type; any other character is refused before it reaches the box.
// Keys that type nothing (caret moves, Home, End, function keys, Shift or Ctrl alone)
// and shortcuts (Ctrl+C, Ctrl+V...) pass untouched, so nothing typed earlier is lost.
#include <QObject>

class QKeyEvent;
class QLineEdit;

namespace diveeditor {

// True when the key may reach a box holding `text` of which `selected` is selected.
bool NumberKeyAccepted(const QKeyEvent& key, const QString& text, const QString& selected);

class NumberKeyFilter : public QObject {
public:
    using QObject::QObject;
    // Filters the keys of the box from now on.
    void Attach(QLineEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace diveeditor
