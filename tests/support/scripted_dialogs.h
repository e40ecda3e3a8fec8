#pragma once
// A Dialogs answerer for tests: it records every request and answers from a queue.
// Install it for the life of a test with DialogsScope.
#include "platform/dialogs.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

struct ScriptedAnswer {
    // Form: index into request.buttons of the button to click (-1: close the form
    // without a click). SystemMessage: the answer code to give (1, 6, 7).
    int button = -1;
    bool accepted = true;
    QString text;
    // Form: runs on the form before the click (fill fields, tick boxes).
    std::function<void(QDialog&)> act;
    // Printer: the orientation the diver chose.
    bool landscape = false;
};

class ScriptedDialogs : public platform::Dialogs {
public:
    struct Asked {
        platform::DialogRequest request;
        QString formName;   // objectName of the form, for RunForm
    };

    // Queues answers, used first in first out. With the queue empty, a form is closed
    // without a click, a system message is answered 1 and anything else is cancelled.
    ScriptedDialogs& Then(ScriptedAnswer a) { answers_.push_back(std::move(a)); return *this; }
    ScriptedDialogs& ThenClick(int button) { return Then({button, true, {}, {}}); }
    ScriptedDialogs& ThenText(const QString& t) { return Then({-1, true, t, {}}); }
    ScriptedDialogs& ThenCancel() { return Then({-1, false, {}, {}}); }

    int RunForm(QDialog& form, const platform::DialogRequest& request) override;
    platform::DialogAnswer Ask(const platform::DialogRequest& request) override;

    const std::vector<Asked>& asked() const { return asked_; }
    size_t pending() const { return answers_.size(); }
    void clear() { asked_.clear(); answers_.clear(); }

private:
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
