#include "common/msg_box_frm.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

// The form was laid out in twips; 15 twips make a pixel at the usual 96 dots per inch.
constexpr int Px(int twips) { return twips / 15; }

}  // namespace

MsgBoxFrm::MsgBoxFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("MsgBoxFrm");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(Px(5880), Px(2040));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Lbl = new QLabel(this);
    Lbl->setObjectName("Lbl");
    Lbl->setGeometry(Px(960), Px(120), Px(4815), Px(1215));
    Lbl->setWordWrap(true);
    Lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lbl->setStyleSheet("color: #000040; background: transparent;");

    const QStyle::StandardPixmap art[4] = {QStyle::SP_MessageBoxQuestion, QStyle::SP_MessageBoxInformation,
                                           QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
    for (int i = 0; i < 4; ++i) {
        Pic[i] = new QLabel(this);
        Pic[i]->setObjectName(QString("Pic_%1").arg(i));
        Pic[i]->setGeometry(Px(240), Px(480), Px(600), Px(495));
        Pic[i]->setAlignment(Qt::AlignCenter);
        Pic[i]->setPixmap(style()->standardIcon(art[i], nullptr, this).pixmap(32, 32));
        Pic[i]->hide();
    }

    const int left[3] = {960, 3600, 2280};
    for (int i = 0; i < 3; ++i) {
        Command1[i] = new QPushButton(this);
        Command1[i]->setObjectName(QString("Command1_%1").arg(i));
        Command1[i]->setGeometry(Px(left[i]), Px(1440), Px(1335), Px(375));
        Command1[i]->setAutoDefault(false);
        Command1[i]->hide();
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
}

void MsgBoxFrm::Command1_Click(int index) {
    static constexpr int answers[3] = {6, 7, 1};
    answer_ = answers[index];
    accept();
}
