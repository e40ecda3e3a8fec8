/*
 * Answers the program's dialogs from a queue, so that tests run without a user. Forms are driven
 * through their real buttons in RunForm; Ask sends system messages to AskMessage, which builds the
 * real message box and presses it, and answers other requests straight from the queued fields.
 * Requests are recorded before they are answered, and each takes at most one answer from the front
 * of the queue. An answer that does not fit is reported as a test failure, and the call still
 * returns so the program can go on.
 */
#include "support/scripted_dialogs.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

namespace testsupport {
namespace {

// Names a request in failure messages, with the text cut to 120 characters to keep them readable.
std::string Describe(const platform::DialogRequest& r) {
    return (r.title + " / " + r.text.left(120)).toStdString();
}

// Presses a key on a message box as the diver would; false when the box has no answer
// for it (it would stay open).
bool PressKey(platform::MessageBoxForm& box, int key) {
    // Keys other than Return, Enter and Escape press nothing, so a box not yet answered gives
    // false.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) box.PressReturn();
    else if (key == Qt::Key_Escape) box.PressEscape();
    return box.Answer() != platform::MsgAnswer::None;
}

}  // namespace

int ScriptedDialogs::RunForm(QDialog& form, const platform::DialogRequest& request) {
    asked_.push_back({request, form.objectName()});
    ScriptedAnswer a;
    if (!answers_.empty()) {
        // The answer leaves the queue before it is used: a dialog opened by act or by the click
        // below takes the next one.
        a = std::move(answers_.front());
        answers_.pop_front();
    }
    if (a.act) a.act(form);
    auto* box = dynamic_cast<platform::MessageBoxForm*>(&form);
    // A key takes precedence over a button, and only a message box can take one.
    if (a.key) {
        if (!box)
            ADD_FAILURE() << "a key was queued for the form " << form.objectName().toStdString() << ", not a box";
        else if (!PressKey(*box, a.key))
            ADD_FAILURE() << "key " << a.key << " does not answer the box " << Describe(request);
    } else if (a.button >= int(request.buttons.size())) {
        ADD_FAILURE() << "button " << a.button << " queued, but " << form.objectName().toStdString() << " shows "
                      << request.buttons.size() << ": " << Describe(request);
    } else if (a.button >= 0) {
        // The index picks an object name from the request: with two buttons, 1 clicks the second
        // and 2 has already failed above. With -1 nothing is clicked.
        auto* b = form.findChild<QAbstractButton*>(request.buttons[a.button]);
        if (!b)
            ADD_FAILURE() << "no button " << request.buttons[a.button].toStdString() << " on "
                          << form.objectName().toStdString();
        else if (!b->isEnabled())
            ADD_FAILURE() << "button " << request.buttons[a.button].toStdString() << " is disabled: "
                          << Describe(request);
        else
            b->click();
    }
    // The form is not run in an event loop here, so one still on screen after the click must be
    // closed by hand. The result is whatever the click or act left on it.
    if (form.isVisible()) form.reject();
    return form.result();
}

platform::DialogAnswer ScriptedDialogs::Ask(const platform::DialogRequest& request) {
    if (request.kind == platform::DialogKind::SystemMessage) return AskMessage(request);
    asked_.push_back({request, {}});
    platform::DialogAnswer out;
    if (answers_.empty()) {
        if (request.kind == platform::DialogKind::SystemMessage) {
            out.accepted = true;
            out.button = 1;
        }
        return out;
    }
    ScriptedAnswer a = std::move(answers_.front());
    answers_.pop_front();
    out.accepted = a.accepted;
    out.button = a.button;
    out.text = a.text;
    // -1 keeps what the dialog started on, 0 means portrait and any other value landscape; paper
    // follows the same rule for -1.
    out.landscape = a.landscape < 0 ? request.landscape : a.landscape != 0;
    out.paper = a.paper < 0 ? request.paper : QPageSize(QPageSize::PageSizeId(a.paper));
    return out;
}

platform::DialogAnswer ScriptedDialogs::AskMessage(const platform::DialogRequest& request) {
    // The box the program would show, built the same way; the answer is what pressing
    // the queued button or key on it gives.
    platform::MessageBoxForm box;
    box.Build(request);
    // The record lists the buttons the built box really shows, in place of those in the request.
    platform::DialogRequest shown = request;
    shown.buttons = box.ShownButtonNames();
    asked_.push_back({shown, box.objectName()});
    platform::DialogAnswer out;
    const QList<int> offered = platform::AnswersOfStyle(request.style);
    if (answers_.empty()) {
        // Only a box whose sole answer is OK may go unscripted; with a choice to make, the test
        // has to say which.
        if (offered != QList<int>{platform::MsgAnswer::Ok})
            ADD_FAILURE() << "unanswered question (style " << request.style << "): " << Describe(request);
        else
            box.Choose(platform::MsgAnswer::Ok);
    } else {
        ScriptedAnswer a = std::move(answers_.front());
        answers_.pop_front();
        if (a.key) {
            // Only key and button count for a message box; act, text and accepted are not looked
            // at.
            if (!PressKey(box, a.key))
                ADD_FAILURE() << "key " << a.key << " does not answer the box " << Describe(request);
        } else if (!offered.contains(a.button)) {
            // Here button is an answer code, not an index: 2 means Cancel, where RunForm would
            // take the third button. The -1 that ThenCancel queues is no such code and ends up
            // here.
            QStringList codes;
            for (int c : offered) codes << QString::number(c);
            ADD_FAILURE() << "answer " << a.button << " queued, but the box (style " << request.style
                          << ") offers " << codes.join(", ").toStdString() << ": " << Describe(request);
        } else {
            box.Choose(a.button);
        }
    }
    out.button = box.Answer();
    // Accepted means that the box got some answer, so Cancel or No counts too; the caller tells
    // them apart by button.
    out.accepted = out.button != platform::MsgAnswer::None;
    return out;
}

int UnexpectedDialogs::RunForm(QDialog& form, const platform::DialogRequest& request) {
    ADD_FAILURE() << "unscripted form " << form.objectName().toStdString() << ": "
                  << request.title.toStdString() << " / " << request.text.toStdString();
    // The failure does not stop the test, so the form is reported as rejected without being shown
    // or clicked.
    return QDialog::Rejected;
}

platform::DialogAnswer UnexpectedDialogs::Ask(const platform::DialogRequest& request) {
    ADD_FAILURE() << "unscripted dialog: " << request.title.toStdString() << " / "
                  << request.text.toStdString();
    return {};
}

}  // namespace testsupport
