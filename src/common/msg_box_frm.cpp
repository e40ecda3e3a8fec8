/*
 * Dresses the shared message box in white with dark blue text and names its buttons once at
 * construction, while the button words can be replaced later and the picture is chosen from the
 * style bits.
 */
#include "common/msg_box_frm.h"

#include <QLabel>
#include <QPushButton>

MsgBoxFrm::MsgBoxFrm(QWidget* parent) : platform::MessageBoxForm(parent) {
    setObjectName("MsgBoxFrm");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The transparent background lets the form's white show behind the text.
    Lbl->setStyleSheet("color: #000040; background: transparent;");
    using namespace platform::MsgAnswer;
    // The order matters: a button's position here becomes its name's suffix, so Ok at index 2 is
    // Command1_2.
    const int answers[7] = {Yes, No, Ok, Cancel, Abort, Retry, Ignore};
    for (int i = 0; i < 7; ++i) SetButtonName(answers[i], QString("Command1_%1").arg(i));
    SetButtonCaption(Ok, "OK");
}

void MsgBoxFrm::SetAnswerWords(const QString& yes, const QString& no) {
    if (!yes.isEmpty()) SetButtonCaption(platform::MsgAnswer::Yes, yes);
    if (!no.isEmpty()) SetButtonCaption(platform::MsgAnswer::No, no);
}

void MsgBoxFrm::SetOkCancelWords(const QString& ok, const QString& cancel) {
    if (!ok.isEmpty()) SetButtonCaption(platform::MsgAnswer::Ok, ok);
    if (!cancel.isEmpty()) SetButtonCaption(platform::MsgAnswer::Cancel, cancel);
}

int MsgBoxFrm::PictureOf(int style) const {
    // Only bits 4 to 6 choose the picture; the rest are masked off, so 0x34 is compared as 0x30.
    switch (style & 0x70) {
        case platform::MsgStyle::Error: return 3;
        case platform::MsgStyle::Warning: return 2;
        case platform::MsgStyle::Information: return 1;
        default: return 0;
    }
}
