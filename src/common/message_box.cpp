#include "common/message_box.h"

#include "common/msg_box_frm.h"
#include "common/texts.h"
#include "platform/dialogs.h"

namespace CustomMsg_Function {

int ShowMessage(const QString& text, int style, const QString& title, const QString&, const QString&,
                const QString&, QWidget* parent) {
    MsgBoxFrm form(parent);
    form.SetAnswerWords(Global_Functions::GetText(800), Global_Functions::GetText(801));

    platform::DialogRequest request;
    request.kind = platform::DialogKind::Form;
    request.title = title;
    request.text = text;
    request.style = style;
    form.Build(request);
    request.buttons = form.ShownButtonNames();

    platform::Dialogs::Current().RunForm(form, request);
    return form.Answer();
}

}  // namespace CustomMsg_Function
