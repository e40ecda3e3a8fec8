#pragma once
// The memo dialog of a bookmark: one multi-line note, OK and Cancel. It starts with
// BookmarkText and writes it back only on OK.
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace profileview {

// The note passed into and out of the dialog; it keeps the last note afterwards.
inline QString BookmarkText;

class BookmarkFrm : public QDialog {
    Q_OBJECT
public:
    explicit BookmarkFrm(QWidget* parent = nullptr);

    // Shows the dialog modally (through the Dialogs seam); true when OK closed it.
    static bool Run(QWidget* parent = nullptr);

    void OKCmd_Click();
    void SmartUI1_Click();

    QLabel* XPFrm;
    QPlainTextEdit* Text1;
    QPushButton* OKCmd;
    QPushButton* SmartUI1;
};

}  // namespace profileview
