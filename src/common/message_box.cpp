/*
 * Builds the message box as a form, runs it through the current dialog service and returns the
 * form's answer. The public functions all end in Show and differ only in which button the box
 * starts on and what Escape answers.
 */
#include "common/message_box.h"

#include "common/msg_box_frm.h"
#include "common/texts.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QString>

namespace CustomMsg_Function {

namespace {

int Show(const QString& text, int style, const QString& title, int escapeAnswer, QWidget* parent) {
    // Every box has a window behind it, even while the main window is hidden.
    MsgBoxFrm form(parent ? parent : platform::DialogParent());
    // While no texts can be read the box still has words: English ones.
    const auto textOr = [](int n, const char* english) {
        const QString t = Global_Functions::GetText(n);
        return t.isEmpty() ? QString::fromLatin1(english) : t;
    };
    form.SetAnswerWords(textOr(800, "Yes"), textOr(801, "No"));
    form.SetOkCancelWords(textOr(440, "OK"), textOr(135, "Cancel"));

    platform::DialogRequest request;
    request.kind = platform::DialogKind::Form;
    request.title = title.isEmpty() ? QCoreApplication::applicationName() : title;
    request.text = text;
    request.style = style;
    request.escapeAnswer = escapeAnswer;
    form.Build(request);
    // Asked after Build, so that the request names the buttons the finished form shows.
    request.buttons = form.ShownButtonNames();

    platform::Dialogs::Current().RunForm(form, request);
    return form.Answer();
}

}  // namespace

int ShowMessage(const QString& text, int style, const QString& title, const QString&, const QString&,
                const QString&, QWidget* parent) {
    // The 0 names no button and so leaves Escape to the style; AskStaying passes a real answer
    // here.
    return Show(text, style, title, 0, parent);
}

int AskStaying(const QString& text, int style, const QString& title, int stayAnswer, QWidget* parent) {
    return Show(text, style, title, stayAnswer, parent);
}

bool ConfirmLoss(const QString& text, int style, const QString& title, QWidget* parent) {
    const int startsOnNo = platform::StyleStartingOn(style, platform::MsgAnswer::No);
    // Testing for Yes, not against No, makes the -1 of a box closed without a click count as a
    // refusal too.
    return ShowMessage(text, startsOnNo, title, {}, {}, {}, parent) == platform::MsgAnswer::Yes;
}

}  // namespace CustomMsg_Function
