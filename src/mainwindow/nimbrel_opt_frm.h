#pragma once
// The update-schedule dialog: never check for updates, or check at one of six
// intervals. It always closes with a schedule: OK and closing it alike take the choice.
#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

class NimbrelOptFrm : public QDialog {
    Q_OBJECT
public:
    // scheduleCode: the schedule to show (0 or less "never", 1 to 6 the intervals).
    explicit NimbrelOptFrm(int scheduleCode, QWidget* parent = nullptr);

    // The schedule the dialog holds now: 0 for the first option, otherwise the chosen
    // interval's list index plus 1 (0 when no interval is chosen).
    int ScheduleCode() const;

    // Shows the dialog modally on scheduleCode and returns the schedule it closed with.
    static int Choose(int scheduleCode, QWidget* parent = nullptr);

    void Opt_Click();
    void OKCmd_Click();

    QLabel* XPFrm;
    QRadioButton* Opt[2];
    QComboBox* Cbo;
    QPushButton* OkCmd;

private:
    QButtonGroup* group_;
};
