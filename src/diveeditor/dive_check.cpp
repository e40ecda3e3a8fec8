// The Dive view's change check and its validators. The check compares every box with
// what the load showed and the dive with what was stored, takes what the diver changed
// into the current-dive record and the editor's members, and refuses invalid entries.
// A box whose text the diver did not change keeps the stored value, whatever the box
// can show of it ("---" for a depth beyond the display, a rounded temperature), so
// nothing is rewritten through a display conversion.
#include "diveeditor/dive_frm.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "diveeditor/dive_values.h"
#include "diveeditor/model_lookup.h"
#include "diveeditor/photo_album.h"
#include "diveeditor/site_location.h"
#include "diveeditor/tank_panel.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <QCheckBox>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

using diveeditor::DoubleText;
using diveeditor::Num;
using diveeditor::SameValue;
using Global_Functions::GetText;
using Global_Functions::ParseDecimal;

namespace {

QString TwoDigits(double n) { return Runtime::Format(n, u"00"); }

bool HasDigit(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

// --- validators ---

bool DiveFrm::IsValidDate(const QString& text) {
    const bool imperial = Globals::UnitFlag == 1;
    const int unreadable = imperial ? 356 : 355;
    if (text.contains(u'_')) {
        ShowMessage16(unreadable);
        return false;
    }
    const int year = int(Runtime::Val(text.right(4)));
    int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year % 4 == 0) days[1] = 29;
    const double a = Runtime::Val(text.left(2)), b = Runtime::Val(text.mid(3, 2));
    const double month = imperial ? a : b, day = imperial ? b : a;
    if (month < 1 || month > 12) {
        ShowMessage16(361);
        return false;
    }
    if (day < 1 || day > days[int(month) - 1]) {
        ShowMessage16(357);
        return false;
    }
    if (!QDate(year, int(month), int(day)).isValid() || month != int(month) || day != int(day)) {
        ShowMessage16(unreadable);
        return false;
    }
    return true;
}

bool DiveFrm::IsValidPressure(double displayValue) {
    if (Globals::UnitFlag == 1) {
        if (displayValue < 0 || displayValue > 32700) {
            ShowMessage16(466);
            return false;
        }
    } else if (displayValue < 0 || displayValue > 2289) {
        ShowMessage16(465);
        return false;
    }
    return true;
}

void DiveFrm::Update_DataType() {
    std::uint8_t& type = MDI_Module::CurrentDive().DataType;
    if (type & 1) type |= 2;
}

// --- the check ---

bool DiveFrm::Dive_IsAnyChange() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    const bool pending = nav.DiveEditState == MDI_Module::kEditsPending || nav.DiveEditState == MDI_Module::kInvalidEntry;
    // Typed site and location names are resolved and linked on every call; they report
    // their own failures.
    places_->UpdateSiteCbo();
    places_->UpdateLocationCbo();
    // An entry refused by the last check keeps its edits pending: the check runs again.
    // Text that reached a box without any event the view watches (an input method's
    // commit, a paste from a menu) is found by comparing with what was loaded.
    if (!pending && !TextDiffersFromLoaded()) return false;
    if (!MDI_Module::CursorOnRow() || nav.CurrentDiveID != record_.DiveID()) return false;
    nav.DiveEditState = MDI_Module::kEditsPending;
    // The check's own messages and refills must not set the boxes' leave handlers off:
    // each refused entry is reported once.
    struct Hold {
        bool& flag;
        bool outer;
        ~Hold() { flag = outer; }
    } hold{inHandler_, inHandler_};
    inHandler_ = true;
    try {
        return RunCheck(*MDI_Module::DiveListRS());
    } catch (const std::exception&) {
        // The log failed under the check: say so, and keep the diver on the dive with
        // the edits still pending.
        CustomMsg_Function::ShowMessage(GetText(299), 16,
                                        GetText(605));
        nav.DiveEditState = MDI_Module::kInvalidEntry;
        return false;
    }
}

bool DiveFrm::TextDiffersFromLoaded() const {
    if (record_.DiveID() < 0 || record_.DiveID() != MDI_Module::Nav().CurrentDiveID) return false;
    if (memo_->toPlainText() != record_.Memo) return true;
    for (const auto& [index, box] : text3_)
        if (!box->isReadOnly() && box->text().trimmed() != record_.ShownText(box).trimmed()) return true;
    return false;
}

bool DiveFrm::Fail(QWidget* focus) {
    MDI_Module::Nav().DiveEditState = MDI_Module::kInvalidEntry;
    if (focus) focus->setFocus();
    return false;
}

// True when the diver changed the number in the box since the load: a different text
// that holds a different number ("45" and "45.0" are the same), or any number typed
// over "---". leading: the number is read up to a comma (the leading number).
bool DiveFrm::BoxEdited(int index, bool leading) const {
    const QString now = text3_.at(index)->text().trimmed();
    const QString was = record_.ShownText(text3_.at(index)).trimmed();
    if (now == was) return false;
    if (was == QLatin1String("---")) return HasDigit(now);
    auto value = [leading](const QString& s) { return leading ? Runtime::Val(s) : ParseDecimal(s); };
    return value(now) != value(was);
}

bool DiveFrm::RunCheck(db::Recordset& row) {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    DateOrTimeChangeFound = false;
    bool changed = false;

    // A stored DATATYPE 2 is held as 3; the repair reaches the row now and the check
    // goes on, so edits made on the same visit are still found.
    if (DataTypeUpgraded && Num(row.Field(QStringLiteral("DATATYPE"))) != record_.Dive().DataType) {
        row.Edit();
        row.SetField(QStringLiteral("DATATYPE"), int(record_.Dive().DataType));
        row.Update();
        DataTypeUpgraded = false;
    }
    // The edited mark of a recorded dive follows what this check finds, not what an
    // earlier check found: a value typed back to the stored one leaves it unmarked.
    if (IsLocked()) cd.DataType = record_.Dive().DataType;

    // The O2 value at the end and the maximum PO2: shown for recorded dives only.
    O2EndValue = record_.O2End;
    MaxPO2Shown = record_.MaxPO2;
    if (modeShown_) {
        if (BoxEdited(44, false)) {
            const double v = std::clamp(ParseDecimal(text3_[44]->text()), 0.0, 100.0);
            O2EndValue = Runtime::CInt(v);
            Update_DataType();
            changed = true;
        }
        if (BoxEdited(43, false)) {
            MaxPO2Shown = float(std::clamp(ParseDecimal(text3_[43]->text()), 0.0, 10.0));
            Update_DataType();
            changed = true;
        }
    }

    // Temperature, read as every number box reads it.
    if (BoxEdited(22, false)) {
        cd.Temp = float(Global_Functions::StoredFahrenheit(ParseDecimal(text3_[22]->text()), Globals::UnitFlag));
        changed = true;
    } else {
        cd.Temp = record_.Dive().Temp;
    }

    // Model and serial number of a dive typed by hand or imported.
    if (!(cd.DataType & 1)) {
        const QString name = text3_[9]->text().trimmed().toUpper();
        if (!name.isEmpty() && name != nav.SelectedModelName.toUpper()) {
            switch (DiveEditor::UpdateDCTable(name)) {
            case DiveEditor::ModelLookup::Found:
            case DiveEditor::ModelLookup::Added:
                nav.SelectedModelName = name;
                break;
            case DiveEditor::ModelLookup::Empty:
                break;
            case DiveEditor::ModelLookup::Failed:
                return Fail(text3_[9]);
            }
        }
        if (cd.ModelID != record_.Dive().ModelID) changed = true;
        if (BoxEdited(10, true)) {
            cd.ModelSerNo = Runtime::Val(text3_[10]->text());
            changed = true;
        } else {
            cd.ModelSerNo = record_.Dive().ModelSerNo;
        }
    }

    if (!TakeDate(changed)) return false;

    // Dive number of the day.
    if (BoxEdited(1, true)) {
        // The same guard as while typing: the number of the day is stored in a byte.
        if (!DiveNumberAccepted()) return Fail(text3_[1]);
        cd.DiveNo = Runtime::Val(text3_[1]->text());
        changed = true;
    } else {
        cd.DiveNo = record_.Dive().DiveNo;
    }

    // Maximum depth: typed in the display unit, kept in feet.
    depthEdited_ = BoxEdited(3, false);
    if (depthEdited_) {
        cd.MaxDepth = Global_Functions::FromDisplayDepth(QVariant(ParseDecimal(text3_[3]->text())));
        Update_DataType();
        changed = true;
    } else {
        cd.MaxDepth = record_.Dive().MaxDepth;
    }

    // Every tank: times, depths, gases, pressures, transmitters and switches.
    switch (tanks_->TakeEdits(row)) {
    case TankPanel::TankTakeResult::Invalid:
        nav.DiveEditState = MDI_Module::kInvalidEntry;
        return false;
    case TankPanel::TankTakeResult::Changed:
        changed = true;
        break;
    case TankPanel::TankTakeResult::Unchanged:
        break;
    }

    // Average depth: a free dive's own box; a dive typed by hand takes tank 1's average
    // depth when the diver changed it. Anything else keeps the stored value: a depth
    // retyped as shown is the stored depth, not its rounded display.
    if (cd.IsFreeDive) {
        cd.AvgDepth = BoxEdited(4, false)
                          ? Global_Functions::FromDisplayDepth(QVariant(ParseDecimal(text3_[4]->text())))
                          : record_.Dive().AvgDepth;
    } else if (!(cd.DataType & 1) && TankAvgDepth[0] != record_.TankAvgDepth[0]) {
        cd.AvgDepth = float(TankAvgDepth[0]);
    } else {
        cd.AvgDepth = record_.Dive().AvgDepth;
    }
    if (cd.AvgDepth != record_.Dive().AvgDepth) changed = true;

    if (record_.Edited(masked_[1]) && !Global_Functions::IsValidTimeEntry(masked_[1]->displayText(), Globals::HourFlag))
        return Fail(masked_[1]);
    if (!TakeTimes(changed)) return false;

    if (photos_->IsCaptionChanged()) changed = true;

    cd.Violation = viol_->isChecked() ? 1 : 0;
    cd.DecoDive = deco_->isChecked() ? 1 : 0;
    if (cd.Violation != record_.Dive().Violation || cd.DecoDive != record_.Dive().DecoDive) changed = true;

    cd.Memo = memo_->toPlainText();
    if (cd.Memo != record_.Memo) changed = true;

    // The mode of a dive typed by hand, and the edited mark of a recorded one.
    if (cd.DataType != record_.Dive().DataType || cd.IsGaugeDive != record_.Dive().IsGaugeDive) changed = true;
    // An air consumption worked out anew (a cylinder picked) waits for this save.
    const auto& was = record_.Dive();
    if (cd.AirConsump != was.AirConsump || cd.AirConsump2 != was.AirConsump2 || cd.AirConsump3 != was.AirConsump3 ||
        cd.AirConsump4 != was.AirConsump4)
        changed = true;
    return changed;
}

bool DiveFrm::TakeDate(bool& changed) {
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    const QString text = masked_[0]->displayText();
    if (!record_.Edited(masked_[0])) {
        cd.DiveDate = record_.Dive().DiveDate;
        return true;
    }
    if (!IsValidDate(text)) {
        // The last valid date comes back (the date box's leave handler keeps it).
        masked_[0]->setText(Global_Functions::ToDisplayDate(cd.DiveDate));
        return Fail(masked_[0]);
    }
    const bool monthFirst = Globals::UnitFlag == 1;
    const QString first = text.left(2), second = text.mid(3, 2);
    const QString d = text.right(4) + u'/' + (monthFirst ? first : second) + u'/' + (monthFirst ? second : first);
    cd.DiveDate = d;
    if (d != record_.Dive().DiveDate) {
        DateOrTimeChangeFound = true;
        changed = true;
    }
    return true;
}

bool DiveFrm::TakeTimes(bool& changed) {
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    const bool twelve = Globals::HourFlag == 1;
    const bool entryTyped = record_.Edited(masked_[1]) || (twelve && record_.Edited(ampm_[0]));

    // The entry time, written in two digits each; on the 12-hour clock the hour after
    // midnight is 12. A box the diver left alone keeps what the load showed.
    if (entryTyped) {
        double h = Runtime::Val(masked_[1]->displayText().left(2));
        double m = Runtime::Val(masked_[1]->displayText().right(2));
        if (m > 60) m = 0;
        if (twelve && h == 0) h = 12;
        masked_[1]->setText(TwoDigits(h) + u':' + TwoDigits(m));
    }
    // The surface interval, held to at most 24 hours.
    if (record_.Edited(masked_[2])) {
        const QString before = masked_[2]->displayText();
        double h = Runtime::Val(before.left(2));
        double m = Runtime::Val(before.right(2));
        if (m > 60) m = 0;
        if (h > 24) h = m > 0 ? 23 : 24;
        masked_[2]->setText(TwoDigits(h) + u':' + TwoDigits(m));
        cd.STime = masked_[2]->displayText();
        if (cd.STime != record_.Dive().STime) changed = true;
    } else {
        cd.STime = record_.Dive().STime;
    }

    // Bottom time in minutes (a recorded free dive's box holds seconds).
    const double b = ParseDecimal(text3_[11]->text());
    if (b < 0) {
        ShowMessage16(667);
        text3_[11]->setText(DoubleText(Num(record_.Dive().BTime)));
        MDI_Module::Nav().DiveEditState = MDI_Module::kInvalidEntry;
        return false;
    }
    if (BoxEdited(11, false)) {
        // Whole minutes, halves away from zero ("44,5" is 45, as 45,5 is 46).
        const std::int32_t minutes = cd.IsFreeDive && IsRecordedDive()
                                         ? Runtime::CLng(b) / 60
                                         : std::int32_t(Global_Functions::ReadWholeMinutes(text3_[11]->text()).value);
        cd.BTime = minutes;
        cd.BTimeMinutes = minutes;
        if (minutes != record_.Dive().BTimeMinutes) changed = true;
    } else {
        cd.BTime = record_.Dive().BTime;
        cd.BTimeMinutes = record_.Dive().BTimeMinutes;
    }

    // Exit time, from the entry time in the box and the bottom time.
    const QString entry24 =
        twelve ? Global_Functions::To24HourTime(masked_[1]->displayText(), ampm_[0]->text()) : masked_[1]->displayText();
    ShowExitTime(Num(cd.BTime));

    if (entryTyped && entry24 != record_.Dive().DiveTime) {
        cd.DiveTime = entry24;
        Update_DataType();
        DateOrTimeChangeFound = true;
        changed = true;
    } else {
        cd.DiveTime = record_.Dive().DiveTime;
    }
    return true;
}
