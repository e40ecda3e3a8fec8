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
#include <vector>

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

// While it lives, the program's message boxes are shown for real and answered with
// Return pressed on them, as the keyboard would; every other form and dialog goes to
// the answerer that was in force (a test's scripted dialogs). What each box showed is
// kept, read while it was on screen.
class RealBoxes : public platform::Dialogs {
public:
    struct Seen {
        QString title;
        QString text;
        bool textVisible = false;   // the text's label and every window above it shown
        bool overShownWindow = false;   // the window it was shown over is on screen too
    };

    RealBoxes() : others_(platform::Dialogs::Install(this)) {}
    ~RealBoxes() override { platform::Dialogs::Install(others_); }

    int RunForm(QDialog& form, const platform::DialogRequest& request) override {
        auto* box = dynamic_cast<platform::MessageBoxForm*>(&form);
        if (!box) return Others().RunForm(form, request);
        QTimer poll;
        poll.setInterval(10);
        bool answered = false;
        QObject::connect(&poll, &QTimer::timeout, [this, box, &answered] {
            if (answered || !box->isVisible()) return;
            answered = true;
            seen.push_back({box->windowTitle(), box->Lbl->text(), box->Lbl->isVisible(),
                            box->parentWidget() && box->parentWidget()->window()->isVisible()});
            QPointer<QWidget> target = box;
            QTimer::singleShot(0, [target] {
                if (!target) return;
                QTest::keyClick(target->focusWidget() ? target->focusWidget() : target.data(), Qt::Key_Return);
            });
        });
        poll.start();
        return real_.RunForm(form, request);
    }
    platform::DialogAnswer Ask(const platform::DialogRequest& request) override { return Others().Ask(request); }

    std::vector<Seen> seen;

private:
    platform::Dialogs& Others() { return others_ ? *others_ : static_cast<platform::Dialogs&>(real_); }

    platform::QtDialogs real_;
    platform::Dialogs* others_;
};

}  // namespace testsupport
