#include "updatechecker/popup_frm.h"

#include <QLabel>
#include <QPushButton>

PopupFrm::PopupFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PopupFrm"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setFixedSize(5475 / 15, 2295 / 15);
    Lbl = new QLabel(this);
    Lbl->setObjectName(QStringLiteral("Lbl"));
    Lbl->setWordWrap(true);
    Lbl->setGeometry(240 / 15, 120 / 15, 4455 / 15 + 40, 975 / 15);
    OkCmd = new QPushButton(QStringLiteral("OK"), this);
    OkCmd->setObjectName(QStringLiteral("OkCmd"));
    OkCmd->setGeometry(960 / 15, 1200 / 15, 1575 / 15, 375 / 15);
    CancelCmd = new QPushButton(QStringLiteral("Cancel"), this);
    CancelCmd->setObjectName(QStringLiteral("CancelCmd"));
    CancelCmd->setGeometry(3000 / 15, 1200 / 15, 1575 / 15, 375 / 15);
    connect(OkCmd, &QPushButton::clicked, this, &PopupFrm::OkCmd_Click);
    connect(CancelCmd, &QPushButton::clicked, this, &PopupFrm::CancelCmd_Click);
}

void PopupFrm::SetTexts(const QString& title, const QString& label, const QString& ok, const QString& cancel) {
    setWindowTitle(title);
    Lbl->setText(label);
    OkCmd->setText(ok);
    CancelCmd->setText(cancel);
}

void PopupFrm::OkCmd_Click() {
    Accepted = true;
    accept();
}

void PopupFrm::CancelCmd_Click() {
    Accepted = false;
    reject();
}
