#pragma once
// What every number box does with a typed text that is no number (pasted, or "1.234"
// where the program's language groups thousands with a point): a message names the
// text and the decimal sign to use, and the box shows what it held before, so nothing
// of the text is stored.
#include <QObject>
#include <QString>
#include <map>

class QLineEdit;

namespace navigation {

// Refuses the box's text when it is no number and puts `before` back into the box;
// false when the text is a number, empty, or the box is read-only.
bool RefuseUnreadableNumber(QLineEdit* box, const QString& before);

// Watches number boxes: each remembers its text when it takes the focus and refuses
// an unreadable one when it loses it. Attach a box after the view's own filter, so that
// this runs first and the view's leaving reads the restored text.
class NumberBoxGuard : public QObject {
public:
    using QObject::QObject;
    void Attach(QLineEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<QObject*, QString> entered_;
};

}  // namespace navigation
