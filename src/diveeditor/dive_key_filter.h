#pragma once
// The key filter of the Dive view's plain number boxes: digits, the editing keys and
// one decimal sign (the program language's, or the other where it reads as one) type;
// any other character is refused before it reaches the box. A box left holding a text
// that is no number (pasted, or "1.234" where a point groups thousands) is refused
// with a message and shows what it held before.
// Keys that type nothing (caret moves, Home, End, function keys, Shift or Ctrl alone)
// and shortcuts (Ctrl+C, Ctrl+V...) pass untouched, so nothing typed earlier is lost.
#include "navigation/number_box.h"

#include <QString>

class QKeyEvent;
class QLineEdit;

namespace diveeditor {

// True when the key may reach a box holding `text` of which `selected` is selected.
bool NumberKeyAccepted(const QKeyEvent& key, const QString& text, const QString& selected);

// The guard of navigation/number_box.h that also screens the keys.
class NumberKeyFilter : public navigation::NumberBoxGuard {
public:
    using NumberBoxGuard::NumberBoxGuard;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace diveeditor
