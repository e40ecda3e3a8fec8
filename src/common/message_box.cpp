#include "common/message_box.h"

#include "common/msg_box_frm.h"
#include "common/texts.h"
#include "platform/dialogs.h"

#include <QLabel>
#include <QPushButton>

namespace CustomMsg_Function {

int ShowMessage(const QString& text, int style, const QString& title, const QString&, const QString&,
                const QString&, QWidget* parent) {
    MsgBoxFrm form(parent);
    form.setWindowTitle(title);
    form.Lbl->setText(text);

    platform::DialogRequest request;
    request.kind = platform::DialogKind::Form;
    request.title = title;
    request.text = text;
    request.style = style;

    int picture = 0;
    bool okOnly = false;
    switch (style) {
        case 16: okOnly = true; [[fallthrough]];
        case 20: picture = 3; break;
        case 48: okOnly = true; [[fallthrough]];
        case 52: picture = 2; break;
        case 64: okOnly = true; [[fallthrough]];
        case 68: picture = 1; break;
        default: picture = 0; break;
    }
    form.Pic[picture]->show();

    if (okOnly) {
        form.Command1[2]->setText("OK");
        form.Command1[2]->show();
        form.Command1[2]->setDefault(true);
        request.buttons = {form.Command1[2]->objectName()};
    } else {
        form.Command1[0]->show();
        form.Command1[1]->show();
        form.Command1[0]->setText(Global_Functions::GetText(800));
        form.Command1[1]->setText(Global_Functions::GetText(801));
        request.buttons = {form.Command1[0]->objectName(), form.Command1[1]->objectName()};
    }

    platform::Dialogs::Current().RunForm(form, request);
    return form.Answer();
}

}  // namespace CustomMsg_Function
