#pragma once
// A Dialogs answerer for tests: it records every request and answers from a queue.
// Install it for the life of a test with DialogsScope.
#include "platform/dialogs.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

struct ScriptedAnswer {
    // Form: index into request.buttons of the button to click (-1: close the form
    // without a click). SystemMessage: the answer code of the button to press (1 OK,
    // 2 Cancel, ... 7 No). A button the box does not show fails the test.
    int button = -1;
    bool accepted = true;
    QString text;
    // Form: runs on the form before the click (fill fields, tick boxes).
    std::function<void(QDialog&)> act;
    // Printer: the orientation the diver chose (-1: the one the dialog started on).
    int landscape = -1;
    // Message boxes: Qt::Key_Return or Qt::Key_Escape pressed instead of a button; the
    // box answers as it would (its default button, or its Cancel or No).
    int key = 0;
    // Printer: the paper the diver chose (QPageSize::PageSizeId; -1: the one the dialog
    // started on).
    int paper = -1;
};

class ScriptedDialogs : public platform::Dialogs {
public:
    struct Asked {
        platform::DialogRequest request;
        QString formName;   // objectName of the form, for RunForm
    };

    // Queues answers, used first in first out. With the queue empty, a form is closed
    // without a click, a system message with a lone OK is answered 1 (a question fails
    // the test) and anything else is cancelled. Message boxes are built as the program
    // builds them, and the queued button is pressed on them: an answer the box cannot
    // give fails the test.
    ScriptedDialogs& Then(ScriptedAnswer a) { answers_.push_back(std::move(a)); return *this; }
    ScriptedDialogs& ThenClick(int button) { return Then({button, true, {}, {}}); }
    ScriptedDialogs& ThenText(const QString& t) { return Then({-1, true, t, {}}); }
    ScriptedDialogs& ThenCancel() { return Then({-1, false, {}, {}}); }
    ScriptedDialogs& ThenKey(int key) {
        ScriptedAnswer a;
        a.key = key;
        return Then(std::move(a));
    }

    int RunForm(QDialog& form, const platform::DialogRequest& request) override;
    platform::DialogAnswer Ask(const platform::DialogRequest& request) override;

    const std::vector<Asked>& asked() const { return asked_; }
    // The text of every message asked so far, in order.
    QStringList askedTexts() const {
        QStringList out;
        for (const Asked& a : asked_) out << a.request.text;
        return out;
    }
    size_t pending() const { return answers_.size(); }
    void clear() { asked_.clear(); answers_.clear(); }

private:
    platform::DialogAnswer AskMessage(const platform::DialogRequest& request);

    std::vector<Asked> asked_;
    std::deque<ScriptedAnswer> answers_;
};

// Installs a ScriptedDialogs for the life of the scope; scopes nest, and the end of
// one puts back whatever was installed before it.
class DialogsScope {
public:
    DialogsScope() : previous_(platform::Dialogs::Install(&dialogs)) {}
    ~DialogsScope() { platform::Dialogs::Install(previous_); }
    DialogsScope(const DialogsScope&) = delete;
    DialogsScope& operator=(const DialogsScope&) = delete;
    ScriptedDialogs dialogs;

private:
    platform::Dialogs* previous_;
};

// Installed by the test entry point underneath every scope: a dialog that no test
// scripted fails the running test instead of waiting for a user that never comes.
class UnexpectedDialogs : public platform::Dialogs {
public:
    int RunForm(QDialog& form, const platform::DialogRequest& request) override;
    platform::DialogAnswer Ask(const platform::DialogRequest& request) override;
};

}  // namespace testsupport
