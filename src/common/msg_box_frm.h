#pragma once
// The form of the program's own message box: a message, one of four pictures and
// either an "OK" button or the two answer buttons.
#include <QDialog>

class QLabel;
class QPushButton;

class MsgBoxFrm : public QDialog {
    Q_OBJECT
public:
    explicit MsgBoxFrm(QWidget* parent = nullptr);

    QLabel* Lbl;
    QLabel* Pic[4];             // 0 any other style, 1 information, 2 warning, 3 error
    QPushButton* Command1[3];   // 0 yes (answer 6), 1 no (7), 2 OK (1)

    // The answer of the click that closed the form; -1 while none was clicked.
    int Answer() const { return answer_; }

    void Command1_Click(int index);

private:
    int answer_ = -1;
};
