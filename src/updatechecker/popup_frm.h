#pragma once
// The small question window of a background run: a newer release was found (OK shows
// the checker's window) or, for firmware, that nothing newer exists (OK disabled).
#include <QDialog>

class QLabel;
class QPushButton;

class PopupFrm : public QDialog {
    Q_OBJECT
public:
    explicit PopupFrm(QWidget* parent = nullptr);

    void SetTexts(const QString& title, const QString& label, const QString& ok, const QString& cancel);
    void OkCmd_Click();
    void CancelCmd_Click();

    QLabel* Lbl;
    QPushButton* OkCmd;
    QPushButton* CancelCmd;
    // True after OK.
    bool Accepted = false;
};
