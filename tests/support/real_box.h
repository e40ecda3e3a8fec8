#pragma once
// Answers the next message box for real: for the time of a command the dialogs in force
// are the program's own, and the first message box shown is answered with a key pressed
// on it (through QTest, as the keyboard would). What the box showed is returned.
#include "platform/dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace testsupport {

struct RealBox {
    QString text;       // the box's text ("" when no box came up)
    QString startsOn;   // objectName of the button it started on
};

inline RealBox KeyOnRealBox(const std::function<void()>& command, Qt::Key key = Qt::Key_Return) {
    RealBox seen;
    platform::Dialogs* scripted = platform::Dialogs::Install(nullptr);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&seen, key] {
        auto* box = dynamic_cast<platform::MessageBoxForm*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !seen.text.isEmpty()) return;
        seen.text = box->Lbl->text();
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->isVisible() && b->isDefault()) seen.startsOn = b->objectName();
        QPointer<QWidget> target = box;
        QTimer::singleShot(0, [target, key] {
            if (!target) return;
            QWidget* to = target->focusWidget() ? target->focusWidget() : target.data();
            QTest::keyClick(to, key);
        });
    });
    poll.start();
    command();
    poll.stop();
    platform::Dialogs::Install(scripted);
    return seen;
}

}  // namespace testsupport
