/*
 * Translates one schedule number into two options and a drop-down list, and back again. The
 * constructor sets the controls from the number, Opt_Click then keeps the list in step with the
 * chosen option, and ScheduleCode works the number out afresh from the controls. Choose ties these
 * together and hands the result to its caller; nothing is stored here.
 */
#include "mainwindow/nimbrel_opt_frm.h"

#include "common/texts.h"
#include "navigation/guard_event.h"
#include "platform/dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using Global_Functions::GetText;

NimbrelOptFrm::NimbrelOptFrm(int scheduleCode, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("NimbrelOptFrm"));
    setModal(true);

    XPFrm = new QLabel(this);
    XPFrm->setObjectName(QStringLiteral("XPFrm"));
    XPFrm->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px;"));
    group_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        Opt[i] = new QRadioButton(this);
        Opt[i]->setObjectName(QStringLiteral("Opt_%1").arg(i));
        group_->addButton(Opt[i], i);
    }
    Cbo = new QComboBox(this);
    Cbo->setObjectName(QStringLiteral("Cbo"));
    Cbo->setEditable(false);
    OkCmd = new QPushButton(this);
    OkCmd->setObjectName(QStringLiteral("OkCmd"));
    OkCmd->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(Opt[0], 0, 0, 1, 3);
    grid->addWidget(Opt[1], 1, 0);
    grid->addWidget(Cbo, 1, 1);
    grid->addWidget(OkCmd, 1, 2);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(XPFrm);
    outer->addLayout(grid);

    // Loading the dialog.
    XPFrm->setText(GetText(763));
    setWindowTitle(XPFrm->text());
    Opt[0]->setText(GetText(765));
    Opt[1]->setText(GetText(764));
    // Row order carries the meaning: text 766 lands in row 0 and stands for code 1, text 771 in
    // row 5 for code 6.
    for (int n = 766; n <= 771; ++n) Cbo->addItem(GetText(n));
    OkCmd->setText(GetText(440));
    if (scheduleCode <= 0) {
        Opt[0]->setChecked(true);
        Cbo->setCurrentIndex(-1);
    } else {
        Opt[1]->setChecked(true);
        // A stored code beyond the list has no entry to show: none is selected.
        Cbo->setCurrentIndex(scheduleCode <= Cbo->count() ? scheduleCode - 1 : -1);
    }
    // The click signal is connected only below, and checking an option in code does not raise it,
    // so the list's first enabled state is set here.
    Opt_Click();

    connect(group_, &QButtonGroup::idClicked, this, [this](int) { navigation::GuardEvent([this] { Opt_Click(); }); });
    connect(OkCmd, &QPushButton::clicked, this, [this] { navigation::GuardEvent([this] { OKCmd_Click(); }); });
}

// The option is tested first because a row stays selected while the list is disabled.
int NimbrelOptFrm::ScheduleCode() const { return Opt[0]->isChecked() ? 0 : Cbo->currentIndex() + 1; }

int NimbrelOptFrm::Choose(int scheduleCode, QWidget* parent) {
    NimbrelOptFrm form(scheduleCode, parent);
    platform::DialogRequest request;
    request.title = form.windowTitle();
    // Same text as the object name the constructor gives the button; change both together.
    request.buttons = {QStringLiteral("OkCmd")};
    platform::Dialogs::Current().RunForm(form, request);
    // Closing the dialog in any way stores the choice, as OK does.
    return form.ScheduleCode();
}

void NimbrelOptFrm::Opt_Click() { Cbo->setEnabled(Opt[1]->isChecked()); }

void NimbrelOptFrm::OKCmd_Click() { accept(); }
