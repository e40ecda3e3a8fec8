// Loading the current dive into the Dive view: the cursor's row into the boxes, the
// current-dive record and the editor's members. Each step stands on its own: a step
// whose read or control call fails is passed over and the next one runs.
#include "diveeditor/dive_frm.h"

#include "common/cylinders.h"
#include "common/dates_times.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/setting_texts.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "diveeditor/dive_values.h"
#include "diveeditor/photo_album.h"
#include "diveeditor/recorded_settings.h"
#include "diveeditor/site_location.h"
#include "diveeditor/tank_panel.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "navigation/pass_over.h"
#include "platform/clock.h"
#include "platform/db.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

using diveeditor::DoubleText;
using diveeditor::Num;
using diveeditor::Pattern;
using diveeditor::SingleText;
using Global_Functions::GetText;
using MDI_Module::PassOver;

namespace {

// The depth limits of the display, in feet: deeper dives show "---".
constexpr double kDepthLimit = 330;
// Both limits are compared with a strict less-than, so a gauge or free dive still shows 400 ft and
// turns to dashes at 401.
constexpr double kGaugeFreeDepthLimit = 401;

// Keeps the two unit items opposite to each other, so exactly one is ticked, and enables or
// disables them together. Without a current frame host it does nothing.
void SetUnitItems(bool imperialTicked, bool enabled) {
    navigation::FrameHost* host = navigation::FrameHost::Current();
    if (!host) return;
    host->SetToolChecked(QStringLiteral("Imperial"), imperialTicked);
    host->SetToolChecked(QStringLiteral("Metric"), !imperialTicked);
    host->SetToolEnabled(QStringLiteral("Imperial"), enabled);
    host->SetToolEnabled(QStringLiteral("Metric"), enabled);
}

}  // namespace

// The order matters: the view is emptied first and the row is loaded last, so loaded values are
// not wiped again. A failure while preparing the cylinders does not stop the load.
void DiveFrm::DIVE_InitAll() {
    DIVE_ClearInfo();
    PassOver([&] { tanks_->InitCylinder(); });
    DIVE_InitDiveInfo();
}

// Puts the boxes and the tank fields of the current-dive record into a blank state, with 1 January
// of the current year as the date. It leaves the edit state and the snapshot alone;
// DIVE_InitDiveInfo deals with those.
void DiveFrm::DIVE_ClearInfo() {
    masked_[0]->setText(QStringLiteral("01/01/") + QString::number(platform::Clock::Current().Now().date().year()));
    masked_[1]->setText(QStringLiteral("00:00"));
    masked_[2]->setText(QStringLiteral("00:00"));
    for (int i : {0, 1, 2, 3, 4, 8}) text3_[i]->clear();
    memo_->clear();
    tanks_->Clear();   // tank 1's size and pressures (5 to 7), switches, transmitters
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    cd.TID1 = cd.TID2 = cd.TID3 = cd.TID4 = 0;
    cd.Tank1On = cd.Tank2On = cd.Tank3On = cd.Tank4On = cd.RecvOn = false;
    cd.IsGaugeDive = false;
}

void DiveFrm::DIVE_InitDiveInfo() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    // Reset before LoadRow runs, because LoadRow may set the state to kEditsPending for a dive
    // whose data type it raises.
    nav.DiveEditState = MDI_Module::kNoEdits;
    cd.IsFreeDive = false;
    cd.IsGaugeDive = false;
    DateTimeChanged = false;
    if (!MDI_Module::CursorOnRow()) {
        // With no row under the cursor the snapshot is emptied too, so no values of the former
        // dive remain to compare with.
        record_.Clear();
        return;
    }
    LoadRow(*MDI_Module::DiveListRS());
    // Must follow the load: the snapshot is what the save later compares with to decide which
    // columns to write.
    RememberLoaded();
}

// Fills the view from one row. The sections depend on each other: the data type decides mode and
// origin, the recorded settings decide the units, and the temperature and depth texts are then
// formed in those units. DIVE_InitDiveInfo must have cleared the free and gauge flags first, since
// a data type without a mode leaves them as they are.
void DiveFrm::LoadRow(const db::Recordset& row) {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    auto f = [&row](const char* column) { return row.Field(QString::fromLatin1(column)); };
    // Reads a null or non-numeric column as 0. Where null has to stay distinct from 0, the code
    // below uses f instead.
    auto n = [&f](const char* column) { return Num(f(column)); };
    auto text = [&f](const char* column) {
        const QVariant v = f(column);
        return Runtime::IsNull(v) ? QString() : v.toString();
    };

    // A. Site and location, memo.
    PassOver([&] { places_->LoadDiveSite(f("SITEID"), f("LOCID")); });
    memo_->clear();
    DataTypeUpgraded = false;

    // B. Identity, origin and mode.
    PassOver([&] {
        cd.ModelID = std::int32_t(n("MODELID"));
        tanks_->InitBreathingGas();
        Globals::BarGraphZones.O2BGSegments = std::uint8_t(Global_Functions::GetMaxO2BG(cd.ModelID));
    });
    PassOver([&] {
        // The settings and cylinder steps below look up their data by this number, and the save
        // refuses to write when it differs from the snapshot's dive.
        nav.CurrentDiveID = std::int32_t(n("DIVEID"));
        cd.LifeTimeDiveNo = f("LIFETIMEDIVENO");
        text3_[0]->setText(DoubleText(n("LIFETIMEDIVENO")));
    });
    PassOver([&] { cd.DataType = std::uint8_t(n("DATATYPE")); });
    // The branches below only tick boxes, so the ticks of the former dive have to go first.
    for (QCheckBox* b : dataTypeCheck_) b->setChecked(false);
    for (QCheckBox* b : {normal_, gauge_, free_}) b->setChecked(false);
    // Only the exact value 2 is raised to 3, which adds the low bit; 18 or 34 stay as they are.
    // The pending state makes SaveEdits run the change check for this dive even if the diver types
    // nothing.
    if (cd.DataType == 2) {
        cd.DataType = 3;
        nav.DiveEditState = MDI_Module::kEditsPending;
        DataTypeUpgraded = true;
    }
    // The high four bits hold the mode and the low bits the origin. 17 gives mode 1 (gauge) with
    // the low bit set; 35 gives mode 2 (free) with bits 1 and 2 set, so origin boxes 1 and 2 are
    // both ticked. 8 is handled apart as a whole value.
    const int mode = cd.DataType / 16;
    if (cd.DataType == 8) {
        dataTypeCheck_[3]->setChecked(true);
        cd.IsNormalDive = true;
    } else {
        dataTypeCheck_[(cd.DataType & 1) ? 1 : 0]->setChecked(true);
        if (mode == 1) {
            gauge_->setChecked(true);
            cd.IsGaugeDive = true;
            cd.IsNormalDive = cd.IsFreeDive = false;
        } else if (mode == 2) {
            free_->setChecked(true);
            cd.IsFreeDive = true;
            cd.IsNormalDive = cd.IsGaugeDive = false;
        }
        if (cd.DataType & 2) {
            dataTypeCheck_[1]->setChecked(true);
            dataTypeCheck_[2]->setChecked(true);
        }
    }
    // Catches whatever set neither mode above: data type 8, mode 0 and any mode number above 2.
    if (!gauge_->isChecked() && !free_->isChecked()) {
        normal_->setChecked(true);
        cd.IsNormalDive = true;
    }
    const bool recorded = IsRecordedDive();
    // The O2 value and the PO2 exist for recorded dives of the normal mode only.
    modeShown_ = recorded && !cd.IsGaugeDive && !cd.IsFreeDive;
    for (int i : {1, 11, 3, 9, 10, 4}) text3_[i]->setReadOnly(recorded);
    // Read-only for typed dives as well, because this box shows the exit time worked out from the
    // entry time and BTIME.
    text3_[2]->setReadOnly(true);
    // Needs IsFreeDive and modeShown_ of this dive, so it cannot move above the lines that set
    // them.
    ApplyModeView();
    // The time box of a recorded free dive is filled with total seconds further down, so its unit
    // text differs from the minutes of other dives.
    text3_[12]->setText(cd.IsFreeDive && recorded ? GetText(749) : QStringLiteral("min."));
    // Leaves one origin box enabled. A recorded dive of type 3 has boxes 1 and 2 ticked, but only
    // box 2 is enabled.
    const int enabledOrigin = cd.DataType == 8 ? 3 : !recorded ? 0 : (cd.DataType & 2) ? 2 : 1;
    for (int i = 0; i < 4; ++i) dataTypeCheck_[i]->setEnabled(i == enabledOrigin);

    // C. Recorded settings and the units they give.
    PassOver([&] { settings_->Local_LoadSettings(nav.CurrentDiveID); });
    // A DL7 import keeps the units it was recorded with.
    if (cd.DataType == 8) SetUnitItems(Globals::UnitFlag == 1, false);
    if (recorded && cd.DataType != 8) {
        if (cd.ModelID == 6877) {
            ShowSettings();
            SetUnitItems(Globals::UnitFlag == 1, false);
        } else {
            HideSettings();
            SetUnitItems(Globals::UnitFlag == 1, true);
        }
    } else {
        label3_[4]->hide();
        text3_[35]->hide();
        HideSettings();
        // A dive typed by hand has no units of its own: the diver may switch them,
        // whichever dive was shown before.
        if (cd.DataType != 8) SetUnitItems(Globals::UnitFlag == 1, true);
    }
    PassOver([&] {
        if (Global_Functions::LoadDiveCylinders(nav.CurrentDiveID)) tanks_->InitCylinder();
    });

    // D. Temperature, date, numbers and times.
    PassOver([&] {
        // The record keeps a null temperature as null although the box treats it as 0 °F; the save
        // tells a null from a stored 0.
        cd.Temp = f("TEMP");
        // Rounded from the exact Celsius: 76 °F reads 24.4, 33 °F 0.6 (not the cut 0.5).
        const double fahrenheit = Runtime::IsNull(cd.Temp) ? 0 : Runtime::ToNumber(cd.Temp);
        text3_[22]->setText(SingleText(float(Global_Functions::ShownTemperature(fahrenheit, Globals::UnitFlag, 1))));
    });
    units_[6]->setText(Global_Functions::UnitLabel(Globals::UnitFlag, 2));
    PassOver([&] {
        cd.DiveDate = text("DIVEDATE");
        masked_[0]->setText(Global_Functions::ToDisplayDate(cd.DiveDate));
    });
    PassOver([&] {
        // A missing dive number becomes 0 in the record, and 0 or less shows as an empty box.
        cd.DiveNo = Runtime::IsNull(f("DIVENO")) ? QVariant(0) : f("DIVENO");
        text3_[1]->setText(Num(cd.DiveNo) > 0 ? DoubleText(Num(cd.DiveNo)) : QString());
    });
    PassOver([&] {
        cd.BTime = f("BTIME");
        // Only the seconds within the minute are kept, as BTIME holds the minutes. With BTIME 2
        // and CUSTDATA3 125 this gives 5, and a recorded free dive shows 2 * 60 + 5 = 125.
        BTimeSeconds = std::uint8_t(std::int64_t(n("CUSTDATA3")) % 60);
        cd.BTimeMinutes = std::int32_t(n("BTIME"));
        const double shown = cd.IsFreeDive && recorded ? n("BTIME") * 60 + BTimeSeconds : n("BTIME");
        text3_[11]->setText(Global_Functions::WholeMinutesText(shown));
    });
    PassOver([&] {
        cd.DiveTime = text("DIVETIME");
        // Worked out from the stored entry time before any 12-hour conversion. In 12-hour mode the
        // first five characters go to the time box and the last two to the AM/PM label.
        QString exit = Global_Functions::AddMinutesToTime(cd.DiveTime, n("BTIME"));
        const bool twelve = Globals::HourFlag == 1;
        if (twelve) {
            const QString entry = Global_Functions::To12HourTime(cd.DiveTime);
            masked_[1]->setText(entry.left(5));
            ampm_[0]->setText(entry.right(2));
            ampm_[1]->setText(Global_Functions::To12HourTime(exit).right(2));
            exit = Global_Functions::To12HourTime(exit);
        } else {
            masked_[1]->setText(cd.DiveTime);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{ampm_[0], ampm_[1], ampmSpin_}) w->setVisible(twelve);
        text3_[2]->setText(exit.left(5));
    });
    PassOver([&] {
        // When NEWDAY is 1 the stored STIME is ignored and zero is shown.
        cd.STime = n("NEWDAY") == 1 ? QStringLiteral("00:00") : text("STIME");
        masked_[2]->setText(cd.STime);
    });

    // E. Depths: the whole feet and the sixteenths, in both unit systems; what is stored
    // is kept apart (the save writes the depth only when it was retyped).
    PassOver([&] {
        const auto feet = Global_Functions::StoredDepthFeet(f("MDEPTH"), f("TDEPTH"));
        // No stored depth stays null here and does not become 0.
        cd.MaxDepth = feet ? QVariant(*feet) : QVariant();
        cd.AvgDepth = float(n("AVGDEPTH"));
    });
    if (QLabel* l = findChild<QLabel*>(QStringLiteral("New_Units_Opt_7")))
        l->setText(Global_Functions::UnitLabel(Globals::UnitFlag, 1));
    PassOver([&] { tanks_->LoadTimesAndDepths(row); });
    PassOver([&] {
        const QVariant mdepth = f("MDEPTH");
        const double d = Num(mdepth);
        // Outside gauge and free mode 329 ft is shown and 330 is not. The maximum depth decides
        // for both boxes, so the average turns to dashes with it.
        const bool shown = !Runtime::IsNull(mdepth) &&
                           (d < kDepthLimit || ((cd.IsGaugeDive || cd.IsFreeDive) && d < kGaugeFreeDepthLimit));
        if (!shown) {
            text3_[3]->setText(QStringLiteral("---"));
            text3_[4]->setText(QStringLiteral("---"));
        } else {
            text3_[3]->setText(Global_Functions::MaxDepthText(*Global_Functions::StoredDepthFeet(mdepth, f("TDEPTH"))));
            text3_[4]->setText(SingleText(Globals::UnitFlag == 1 ? float(n("AVGDEPTH"))
                                                                 : Global_Functions::FeetToMeters(QVariant(n("AVGDEPTH")))));
        }
    });
    units_[0]->setText(Global_Functions::UnitLabel(Globals::UnitFlag, 1));
    units_[1]->setText(Global_Functions::UnitLabel(Globals::UnitFlag, 1));
    PassOver([&] { cd.Vari = f("VARI"); });

    // F. Gases, the O2 value at the end and the maximum PO2.
    PassOver([&] { tanks_->LoadGases(row); });
    // Zeroed even when the box is hidden or the column is null, so no value of the former dive
    // reaches the snapshot.
    O2EndValue = 0;
    label3_[4]->setVisible(modeShown_);
    text3_[44]->setVisible(modeShown_);
    if (modeShown_) {
        text3_[44]->clear();
        PassOver([&] {
            const QVariant o2 = f("O2END");
            if (Runtime::IsNull(o2)) return;
            if (Num(o2) > 0) text3_[44]->setText(DoubleText(Num(o2)));
            O2EndValue = std::int16_t(Num(o2));
        });
    }
    MaxPO2Shown = 0.0f;
    label3_[5]->setVisible(modeShown_);
    text3_[43]->setVisible(modeShown_);
    if (modeShown_) {
        PassOver([&] {
            const QVariant stored = f("MAXPO2");
            float value;
            if (!Runtime::IsNull(stored) && Num(stored) > 0) {
                // MAXPO2 is stored in hundredths: 140 shows as 1.40. The save multiplies by 100
                // again.
                value = float(Num(stored) / 100.0);
            } else {
                // Without a stored value the pressure is estimated from the richest of the four
                // gases at the maximum depth, counting 33 ft of water as one atmosphere. 32
                // percent at 99 ft gives 32 * 132 / 33 / 100 = 1.28. The estimate also enters the
                // snapshot, so it is not written as a change by itself.
                double fo2 = 0;
                for (const char* c : {"FO2", "FO2GAS2", "FO2GAS3", "FO2GAS4"}) fo2 = std::max(fo2, n(c));
                value = float(fo2 * (n("MDEPTH") + 33) / 33 / 100);
            }
            MaxPO2Shown = value;
            text3_[43]->setText(Pattern(value, u"#0.00"));
        });
    }

    // G. Tanks.
    PassOver([&] { tanks_->LoadTanks(row); });

    // H. Decompression, violation and the gauge column.
    PassOver([&] {
        cd.DecoDive = std::uint8_t(n("DECOMDIVE"));
        cd.Violation = std::uint8_t(n("VIOLATION"));
    });
    PassOver([&] {
        // The GAUGEDIVE column replaces the flag derived from the data type. The depth limit and
        // modeShown_ above have already used the earlier flag.
        cd.IsGaugeDive = n("GAUGEDIVE") != 0;
        gauge_->setChecked(cd.IsGaugeDive);
    });
    deco_->setChecked(cd.DecoDive != 0);
    if (cd.DecoDive == 1)
        noDeco_->setChecked(false);
    else if (cd.Violation == 0)
        noDeco_->setChecked(true);
    viol_->setChecked(cd.Violation != 0);
    PassOver([&] { cd.Temp = f("TEMP"); });

    // I. Model, serial number, texts, sample rate.
    PassOver([&] {
        text3_[9]->setText(Global_Functions::GetModelName(cd.ModelID));
        MDI_Module::Nav().SelectedModelName = text3_[9]->text();
    });
    PassOver([&] {
        cd.ModelSerNo = f("MODELSERNO");
        text3_[10]->setText(n("MODELSERNO") > 0 ? DoubleText(n("MODELSERNO")) : QString());
    });
    PassOver([&] {
        cd.GPS = text("GPS");
        cd.DiveBoat = text("DIVEBOAT");
        cd.Operator = text("OPERATOR");
    });
    PassOver([&] {
        cd.Memo = text("MEMO");
        memo_->setPlainText(cd.Memo);
        cd.Highlights = text("HIGHLIGHTS");
        cd.Directions = text("DIRECTIONS");
    });
    PassOver([&] {
        cd.SampleRate = std::uint8_t(n("SNAPSHOT"));
        // For data type 8 the text is built from three columns of the row; for other dives it
        // comes from the SNAPSHOT value, read according to the model.
        cd.SampleRateText = cd.DataType == 8
                                ? Global_Functions::DurationText(f("PSIGROUPIN"), f("PSIGROUPOUT"), f("N1"))
                                : Global_Functions::SettingValueText(cd.SampleRate, cd.ModelID);
    });

    // J. Photos and bar graphs.
    PassOver([&] { photos_->Init_Photos(); });
    PassOver([&] { Global_Functions::LoadBarGraphZones(cd.ModelID); });
    // Read from the row again and not copied from cd.DataType, which holds 3 where a stored 2 was
    // raised.
    PassOver([&] { record_.DataType = std::uint8_t(n("DATATYPE")); });
}

// What the check and the save compare with: the dive and the box texts as loaded.
void DiveFrm::RememberLoaded() {
    // Runs after a load and again after a successful save, so the next comparison starts from what
    // is stored now. Calling it with unsaved edits in the record would make them look unchanged,
    // and the save would skip them.
    record_.Snapshot(this, MDI_Module::CurrentDive(), MDI_Module::Nav().CurrentDiveID);
    record_.MaxPO2 = MaxPO2Shown;
    record_.O2End = O2EndValue;
    record_.TankSeconds = TankBottomSeconds;
    record_.TankAvgDepth = TankAvgDepth;
    // Taken from the box and not from the record, because QPlainTextEdit returns line breaks as
    // plain newlines. A memo stored with carriage returns would otherwise differ from its own
    // untouched box.
    record_.Memo = memo_->toPlainText();
    // Emptied first, so the former dive's values do not remain when the cursor is off a row or a
    // read fails.
    record_.StoredSac = {};
    if (MDI_Module::CursorOnRow())
        PassOver([&] {
            static const char* const kSac[] = {"AIRCONSUMP", "AIRCONSUMP2", "AIRCONSUMP3", "AIRCONSUMP4"};
            for (int t = 0; t < 4; ++t) record_.StoredSac[t] = MDI_Module::DiveListRS()->Field(QString::fromLatin1(kSac[t]));
        });
    // The save writes MDEPTH and TDEPTH only while this flag is set, so an untouched depth is not
    // split into feet and sixteenths again.
    depthEdited_ = false;
}

// The view of a dive mode: the tank pages, or for a free dive the blank panel and the
// average-depth row in their place.
void DiveFrm::ApplyModeView() {
    // Relies on IsFreeDive and modeShown_ being up to date. Outside free mode the O2 box comes
    // back only if modeShown_ allows it.
    const bool freeDive = MDI_Module::CurrentDive().IsFreeDive;
    tanks_->setVisible(!freeDive);
    frame1_->setVisible(freeDive);
    for (QWidget* w : std::initializer_list<QWidget*>{units_[1], label3_[10], text3_[4]}) w->setVisible(freeDive);
    if (freeDive) {
        label3_[4]->hide();
        text3_[44]->hide();
    } else {
        label3_[4]->setVisible(modeShown_);
        text3_[44]->setVisible(modeShown_);
    }
}
