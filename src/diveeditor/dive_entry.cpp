// What the Dive view's boxes do while the diver types in them: the date and time
// boxes, the AM/PM spin, the number boxes of the dive facts, the memo and the mode and
// decompression boxes. They correct and test what was typed; the change check takes
// the values over when the dive is left or saved.
#include "diveeditor/dive_frm.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "diveeditor/dive_values.h"
#include "diveeditor/tank_panel.h"
#include "navigation/nav_state.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QSpinBox>
#include <algorithm>

using diveeditor::DoubleText;
using diveeditor::Num;
using diveeditor::SingleText;

namespace {

QString TwoDigits(double n) { return Runtime::Format(n, u"00"); }

// A handler that shows a message or refills a box must not see the focus events that
// its own message causes.
class Reentry {
public:
    explicit Reentry(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
    ~Reentry() { flag_ = outer_; }
    bool Nested() const { return outer_; }

private:
    bool& flag_;
    bool outer_;
};

}  // namespace

// --- date and time boxes ---

void DiveFrm::Masked1_GotFocus(int index) {
    QLineEdit* box = masked_[index];
    FocusText = box->displayText();
    QMetaObject::invokeMethod(box, [box] { box->selectAll(); }, Qt::QueuedConnection);
}

void DiveFrm::Masked1_LostFocus(int index) {
    Reentry guard(inHandler_);
    if (guard.Nested()) return;
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    QLineEdit* box = masked_[index];
    const QString text = box->displayText();
    const bool twelve = Globals::HourFlag == 1;
    // A box left as the load showed it is not corrected: a null time stays null.
    if (!record_.Edited(box) && !(index == 1 && twelve && record_.Edited(ampm_[0]))) return;
    if (index == 0) {
        if (!IsValidDate(text)) {
            box->setText(FocusText);
            box->setFocus();
            return;
        }
        const bool monthFirst = Globals::UnitFlag == 1;
        const QString first = text.left(2), second = text.mid(3, 2);
        const QString stored = text.right(4) + u'/' + (monthFirst ? first : second) + u'/' + (monthFirst ? second : first);
        cd.DiveDate = stored;
        DateTimeChanged = stored != record_.Dive().DiveDate;
        return;
    }
    if (index == 1) {
        if (!Global_Functions::IsValidTimeEntry(text, Globals::HourFlag)) {
            // The stored time comes back; the edits of the other boxes stay pending.
            if (twelve) {
                const QString t = Global_Functions::To12HourTime(cd.DiveTime);
                box->setText(t.left(5));
                ampm_[0]->setText(t.right(2));
            } else {
                box->setText(cd.DiveTime);
            }
            box->setFocus();
            return;
        }
        double h = Runtime::Val(text.left(2));
        const double m = Runtime::Val(text.right(2));
        // On the 12-hour clock the hour after midnight is written 12, never 00.
        if (twelve && h == 0) h = 12;
        box->setText(TwoDigits(h) + u':' + TwoDigits(m));
        ShowExitTime(BottomTimeMinutes());
        const QString entry24 = twelve ? Global_Functions::To24HourTime(box->displayText(), ampm_[0]->text())
                                       : box->displayText();
        if (entry24 != record_.Dive().DiveTime) DateTimeChanged = true;
        return;
    }
    const double m = Runtime::Val(text.right(2));
    if (m > 59 || m < 0) box->setText(text.left(3) + QStringLiteral("00"));
}

void DiveFrm::AMPMSpin_Change() {
    ampm_[0]->setText(Global_Functions::UnitLabel(ampmSpin_->value(), 7));
    UpdateTime();
}

void DiveFrm::UpdateTime() {
    const QString entry24 = Global_Functions::To24HourTime(masked_[1]->displayText(), ampm_[0]->text());
    ShowExitTime(BottomTimeMinutes());
    if (entry24 != MDI_Module::CurrentDive().DiveTime) SetEditPending();
}

// The bottom time in minutes as the bottom-time box holds it (a recorded free dive's
// box holds the whole duration in seconds).
double DiveFrm::BottomTimeMinutes() const {
    const double b = Global_Functions::ParseDecimal(text3_.at(11)->text());
    if (MDI_Module::CurrentDive().IsFreeDive && IsRecordedDive()) return Runtime::CLng(b) / 60;
    return b;
}

void DiveFrm::ShowExitTime(double minutes) {
    try {
        if (Globals::HourFlag == 1) {
            const QString entry24 = Global_Functions::To24HourTime(masked_[1]->displayText(), ampm_[0]->text());
            const QString exit = Global_Functions::To12HourTime(Global_Functions::AddMinutesToTime(entry24, minutes));
            text3_[2]->setText(exit.left(5));
            ampm_[1]->setText(exit.right(2));
        } else {
            text3_[2]->setText(Global_Functions::AddMinutesToTime(masked_[1]->displayText(), minutes).left(5));
        }
    } catch (const Runtime::ValueError&) {
        // A bottom time beyond any clock: the exit time stays as it was.
    }
}

// --- number boxes ---

bool DiveFrm::DiveNumberAccepted() {
    Reentry guard(inHandler_);
    QLineEdit* box = text3_.at(1);
    if (Runtime::Val(box->text()) <= 127) return true;
    ShowMessage16(694);
    // The number held for the dive comes back, and the diver stays in the box.
    const double held = Num(MDI_Module::CurrentDive().DiveNo);
    box->setText(held > 0 ? DoubleText(held) : QString());
    box->setFocus();
    return false;
}

void DiveFrm::NewText3_KeyUp(int index) {
    QLineEdit* box = text3_.at(index);
    if (!box->isReadOnly()) SetEditPending();
    if (index == 1 && !box->isReadOnly()) DiveNumberAccepted();
    if (index == 9 && !IsRecordedDive()) tanks_->ModelNameTyped(box->text());
    if (index == 11 && !box->isReadOnly()) tanks_->DiveBottomTimeTyped(box->text());
    if (index == 4 && !box->isReadOnly() && !IsRecordedDive()) tanks_->DiveAverageDepthTyped(box->text());
}

void DiveFrm::NewText3_LostFocus(int index) {
    Reentry guard(inHandler_);
    if (guard.Nested()) return;
    QLineEdit* box = text3_.at(index);
    if (index == 11 && !box->isReadOnly()) {
        if (Global_Functions::ParseDecimal(box->text()) < 0) {
            ShowMessage16(667);
            box->setText(DoubleText(Num(MDI_Module::CurrentDive().BTime)));
            return;
        }
        ShowExitTime(BottomTimeMinutes());
    } else if (index == 43 || index == 44) {
        const double high = index == 43 ? 10 : 100;
        const float v = float(std::clamp(Global_Functions::ParseDecimal(box->text()), 0.0, high));
        box->setText(SingleText(v));
    }
    NewText3_KeyUp(index);
}

// --- mode and decompression boxes ---

// Dives from a dive computer or a DL7 file keep the mode and flags they came with.
void DiveFrm::ModeBox_Clicked(QCheckBox* box) {
    if (IsLocked()) {
        box->setChecked(!box->isChecked());
        return;
    }
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    const bool on = box->isChecked();
    if (box == normal_) {
        if (on) {
            free_->setChecked(false);
            gauge_->setChecked(false);
        } else {
            if (!free_->isChecked()) gauge_->setChecked(true);
            if (!gauge_->isChecked()) free_->setChecked(true);
        }
    } else if (box == gauge_) {
        if (on) {
            normal_->setChecked(false);
            free_->setChecked(false);
            for (QCheckBox* b : {noDeco_, deco_, viol_}) b->setChecked(false);
        } else {
            if (!normal_->isChecked()) free_->setChecked(true);
            if (!free_->isChecked()) normal_->setChecked(true);
        }
        cd.DecoDive = deco_->isChecked() ? 1 : 0;
        cd.Violation = viol_->isChecked() ? 1 : 0;
    } else {
        if (on) {
            normal_->setChecked(false);
            gauge_->setChecked(false);
            deco_->setChecked(false);
        } else {
            if (!normal_->isChecked()) gauge_->setChecked(true);
            if (!gauge_->isChecked()) normal_->setChecked(true);
        }
    }
    TakeMode();
}

// The hand-entered dive takes the mode whose box is ticked: its DATATYPE, its flag and
// its view.
void DiveFrm::TakeMode() {
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    const bool gauge = !normal_->isChecked() && gauge_->isChecked();
    const bool freeDive = !normal_->isChecked() && !gauge_->isChecked() && free_->isChecked();
    cd.IsNormalDive = !gauge && !freeDive;
    cd.IsGaugeDive = gauge;
    cd.IsFreeDive = freeDive;
    cd.DataType = gauge ? 16 : freeDive ? 32 : 0;
    ApplyModeView();
    text3_[12]->setText(QStringLiteral("min."));
    SetEditPending();
}

void DiveFrm::FlagBox_Clicked(QCheckBox* box) {
    if (IsLocked()) {
        box->setChecked(!box->isChecked());
        return;
    }
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    const bool on = box->isChecked();
    bool gaugeDropped = false;
    if (box == deco_) {
        noDeco_->setChecked(!on);
        if (on) {
            gaugeDropped = gauge_->isChecked();
            gauge_->setChecked(false);
        }
        cd.IsGaugeDive = gauge_->isChecked();
    } else if (box == noDeco_) {
        deco_->setChecked(!on);
    } else {
        if (on) {
            gaugeDropped = gauge_->isChecked();
            gauge_->setChecked(false);
        }
        cd.IsGaugeDive = gauge_->isChecked();
    }
    // A gauge dive with decompression or a violation is a normal dive: it must have
    // one mode, and the normal one is the only mode both boxes allow.
    if (gaugeDropped) {
        normal_->setChecked(true);
        TakeMode();
    }
    SetEditPending();
}

void DiveFrm::FlagBox_LostFocus(QCheckBox* box) {
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    if (box == normal_) cd.IsNormalDive = box->isChecked();
    else if (box == gauge_) cd.IsGaugeDive = box->isChecked();
    else if (box == free_) cd.IsFreeDive = box->isChecked();
    else if (box == deco_ || box == noDeco_) cd.DecoDive = deco_->isChecked() ? 1 : 0;
    else if (box == viol_) cd.Violation = viol_->isChecked() ? 1 : 0;
}
