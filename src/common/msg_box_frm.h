#pragma once
// The form of the program's own message box: the message box of the Dialogs seam in the
// program's look (white, dark blue text), its buttons named as the program names them:
// Command1_0 yes, Command1_1 no, Command1_2 OK, Command1_3 cancel, Command1_4 abort,
// Command1_5 retry, Command1_6 ignore.
#include "platform/dialogs.h"

class MsgBoxFrm : public platform::MessageBoxForm {
public:
    explicit MsgBoxFrm(QWidget* parent = nullptr);

    // Yes and No carry texts 800 and 801 of the language current now (an empty word keeps
    // the one there); OK reads "OK" until SetOkCancelWords.
    void SetAnswerWords(const QString& yes, const QString& no);
    // OK and Cancel in the language current now (an empty word keeps the one there).
    void SetOkCancelWords(const QString& ok, const QString& cancel);

protected:
    // Error, warning and information styles show their pictures; every other style
    // shows picture 0.
    int PictureOf(int style) const override;
};
