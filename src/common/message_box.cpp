#include "common/message_box.h"

#include "common/msg_box_frm.h"
#include "common/texts.h"
#include "platform/dialogs.h"

namespace CustomMsg_Function {

namespace {

int Show(const QString& text, int style, const QString& title, int escapeAnswer, QWidget* parent) {
    // Every box has a window behind it, even while the main window is hidden.
    MsgBoxFrm form(parent ? parent : platform::DialogParent());
    form.SetAnswerWords(Global_Functions::GetText(800), Global_Functions::GetText(801));
    form.SetOkCancelWords(Global_Functions::GetText(440), Global_Functions::GetText(135));

    platform::DialogRequest request;
    request.kind = platform::DialogKind::Form;
    request.title = title;
    request.text = text;
    request.style = style;
    request.escapeAnswer = escapeAnswer;
    form.Build(request);
    request.buttons = form.ShownButtonNames();

    platform::Dialogs::Current().RunForm(form, request);
    return form.Answer();
}

}  // namespace

int ShowMessage(const QString& text, int style, const QString& title, const QString&, const QString&,
                const QString&, QWidget* parent) {
    return Show(text, style, title, 0, parent);
}

int AskStaying(const QString& text, int style, const QString& title, int stayAnswer, QWidget* parent) {
    return Show(text, style, title, stayAnswer, parent);
}

bool ConfirmLoss(const QString& text, int style, const QString& title, QWidget* parent) {
    const int startsOnNo = platform::StyleStartingOn(style, platform::MsgAnswer::No);
    return ShowMessage(text, startsOnNo, title, {}, {}, {}, parent) == platform::MsgAnswer::Yes;
}

}  // namespace CustomMsg_Function
