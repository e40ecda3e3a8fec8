#include "support/scripted_dialogs.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

namespace testsupport {

int ScriptedDialogs::RunForm(QDialog& form, const platform::DialogRequest& request) {
    asked_.push_back({request, form.objectName()});
    ScriptedAnswer a;
    if (!answers_.empty()) {
        a = std::move(answers_.front());
        answers_.pop_front();
    }
    if (a.act) a.act(form);
    if (a.button >= 0 && a.button < request.buttons.size()) {
        if (auto* b = form.findChild<QAbstractButton*>(request.buttons[a.button])) {
            b->click();
        }
    }
    if (form.isVisible()) form.reject();
    return form.result();
}

platform::DialogAnswer ScriptedDialogs::Ask(const platform::DialogRequest& request) {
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
    out.landscape = a.landscape;
    return out;
}

int UnexpectedDialogs::RunForm(QDialog& form, const platform::DialogRequest& request) {
    ADD_FAILURE() << "unscripted form " << form.objectName().toStdString() << ": "
                  << request.title.toStdString() << " / " << request.text.toStdString();
    return QDialog::Rejected;
}

platform::DialogAnswer UnexpectedDialogs::Ask(const platform::DialogRequest& request) {
    ADD_FAILURE() << "unscripted dialog: " << request.title.toStdString() << " / "
                  << request.text.toStdString();
    return {};
}

}  // namespace testsupport
