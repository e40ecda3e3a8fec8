// The tank pages: their controls, the load of a dive into them, the On/Off pairs with
// their cascade, the gas lists, the transmitter boxes, the pages offered by model, and
// the change check's reading of the pages.
#include "diveeditor/tank_panel.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "diveeditor/dive_frm.h"
#include "diveeditor/dive_key_filter.h"
#include "navigation/number_box.h"
#include "diveeditor/tank_values.h"
#include "navigation/view_guard.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "navigation/pass_over.h"
#include "platform/db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>

using Global_Functions::GetText;
using MDI_Module::CurrentDive;
using MDI_Module::PassOver;
using namespace TankValues;

namespace {

// Places on a page (pixels): two columns of label, box and unit; rows 28 apart.
constexpr int kLabelA = 4, kBoxA = 120, kUnitA = 190;
// The places leave no overlap: the second column's box ends at 376 + 64 = 440, its unit starts at
// 442 and ends at 502, inside the 510 wide panel.
constexpr int kLabelB = 262, kBoxB = 376, kUnitB = 442;
constexpr int kLabelWidth = 114, kBoxWidth = 64, kUnitWidth = 60;
constexpr int kRowHeight = 22;
// Rows count from 0, so row 0 sits at 6 and row 6 at 174. With a height of 22 there are 6 pixels
// between rows.
int RowY(int row) { return 6 + row * 28; }

// Boxes of the key filter: digits, editing keys and one decimal point.
bool IsFilteredBox(int index) {
    // The same set is used twice in eventFilter: for the key check while typing and for the
    // refusal of an unreadable number on leaving. An index outside these ranges, such as 26 or 31,
    // skips both.
    return index == 5 || index == 6 || index == 7 || (index >= 15 && index <= 25) || (index >= 28 && index <= 30) ||
           (index >= 32 && index <= 34);
}

bool BitSet(std::uint8_t value, int bit) { return (value >> bit) & 1; }

// Sets both boxes of a pair to opposite states. setChecked does not emit clicked, so calling this
// from a load or from the cascade never runs Check_Click and never marks the dive as edited.
void SetPair(QCheckBox* on, QCheckBox* off, bool isOn) {
    on->setChecked(isOn);
    off->setChecked(!isOn);
}

}  // namespace

// The controls must exist before the captions are loaded, because ReloadCaptions writes into the
// tabs, check boxes, labels and buttons without testing them for null.
TankPanel::TankPanel(DiveFrm& form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("TankPanel"));
    BuildControls();
    ReloadCaptions();
}

// Creates a numbered box and registers it in boxes_. The number is also kept in the object name,
// from which eventFilter reads it back, so prefix and filter must change together. The signal is
// textEdited, which setText does not emit, so texts written by a load do not count as typing.
QLineEdit* TankPanel::MakeBox(int index, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QStringLiteral("NewText3_%1").arg(index));
    box->installEventFilter(this);
    connect(box, &QLineEdit::textEdited, this, [this, index] { Guarded(this, [&] { Update_DiveDetails_Screen(index); }); });
    boxes_[index] = box;
    return box;
}

void TankPanel::BuildControls() {
    setMinimumSize(510, 250);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SmartTab2"));
    tabs_->setGeometry(0, 0, 510, 250);
    // The tab control counts pages from 0, DiveTankTab counts them from 1.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { DiveTankTab = index + 1; });

    auto place = [](QWidget* w, int x, int row, int width) { w->setGeometry(x, RowY(row), width, kRowHeight); };
    // Makes a unit label that belongs to one page and registers it under its number. LoadTanks
    // later writes the unit text through units_, so the numbers used here and there must agree.
    auto unit = [this, &place](int index, QWidget* parent, int x, int row) {
        auto* label = new QLabel(parent);
        label->setObjectName(QStringLiteral("New_Units_Opt_%1").arg(index));
        place(label, x, row, kUnitWidth);
        units_[index] = label;
    };

    // Page controls are children of their page and hide with it. The labels, shared units and
    // buttons built after this loop are children of the panel instead, and stay visible whichever
    // page is in front.
    for (int t = 0; t < 4; ++t) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TankPage_%1").arg(t + 1));
        tabs_->addTab(page, QString());

        for (int b = 0; b < 2; ++b) {
            auto* check = new QCheckBox(page);
            check->setObjectName(QStringLiteral("Check%1_%2").arg(t + 1).arg(b));
            place(check, kLabelA + b * 62, 0, 58);
            // Check_Click takes the tank counted from 1, while the handlers of the other controls
            // take t, counted from 0.
            const int tank = t + 1;
            connect(check, &QCheckBox::clicked, this, [this, tank, b] { Guarded(this, [&] { Check_Click(tank, b); }); });
            checks_[t][b] = check;
        }
        tid_[t] = new QLineEdit(page);
        tid_[t]->setObjectName(QStringLiteral("TIDTxt_%1").arg(t));
        tid_[t]->installEventFilter(this);
        place(tid_[t], kBoxB, 0, 84);
        connect(tid_[t], &QLineEdit::textEdited, this, [this, t] { Guarded(this, [&] { TIDTxt_Edited(t); }); });

        cyl_[t] = new QComboBox(page);
        cyl_[t]->setObjectName(QStringLiteral("NewCylList_%1").arg(t));
        place(cyl_[t], kBoxA, 1, 236);
        // activated is emitted for a choice made by the user, not for setCurrentIndex, so filling
        // or selecting from code does not look like an edit. The gas lists below rely on the same
        // rule.
        connect(cyl_[t], &QComboBox::activated, this, [this, t] { Guarded(this, [&] { NewCylList_Click(t); }); });

        place(MakeBox(kSizeBox[t], page), kBoxA, 2, kBoxWidth);
        unit(kSizeUnit[t], page, kUnitA, 2);
        place(MakeBox(kWorkingBox[t], page), kBoxB, 2, kBoxWidth);
        unit(kWorkingUnit[t], page, kUnitB, 2);
        place(MakeBox(kTimeBox[t], page), kBoxA, 3, kBoxWidth);
        place(MakeBox(kDepthBox[t], page), kBoxB, 3, kBoxWidth);
        place(MakeBox(kStartBox[t], page), kBoxA, 4, kBoxWidth);
        gas_[t] = new QComboBox(page);
        gas_[t]->setObjectName(QStringLiteral("Combo1_%1").arg(t));
        gas_[t]->installEventFilter(this);
        place(gas_[t], kBoxB, 4, 84);
        connect(gas_[t], &QComboBox::activated, this, [this, t] { Guarded(this, [&] { Combo1_Click(t); }); });
        place(MakeBox(kEndBox[t], page), kBoxA, 5, kBoxWidth);
        place(MakeBox(kSacBox[t], page), kBoxA, 6, kBoxWidth);
    }

    // Row labels and the shared unit labels lie over the pages and serve all four;
    // they are placed once the tab control knows where its pages are.
    const int labelRows[] = {0, 1, 2, 2, 3, 3, 4, 4, 5, 6};
    // Both tables are read by label number and hold ten entries, 0 to 9. Label 10, the minutes
    // unit of the time row, is tested for first in the loop, so neither table is read past its
    // end.
    const bool rightColumn[] = {true, false, false, true, false, true, false, true, false, false};
    for (int i = 0; i <= 10; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Newlbl_%1").arg(i));
        // The position is stored as properties rather than set here. PlaceOverlays finds its
        // widgets by the tankRow property, so an overlay without it would never be placed or
        // raised.
        label->setProperty("tankRow", i < 10 ? labelRows[i] : 3);
        label->setProperty("tankX", i == 10 ? kUnitA : rightColumn[i] ? kLabelB : kLabelA);
        labels_[i] = label;
    }
    labels_[10]->setText(QStringLiteral("min."));
    // Each entry is the unit number followed by its x position and row. For example, unit 7 stands
    // right of the depth box in row 3, and unit 8 right of the box in row 6, with the wider label.
    const std::pair<int, std::pair<int, int>> sharedUnits[] = {
        {7, {kUnitB, 3}}, {3, {kUnitA, 4}}, {4, {kUnitA, 5}}, {8, {kUnitA, 6}}};
    for (const auto& [index, where] : sharedUnits) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("New_Units_Opt_%1").arg(index));
        label->setProperty("tankX", where.first);
        label->setProperty("tankRow", where.second);
        label->setProperty("wide", index == 8);
        units_[index] = label;
    }
    // This caption is fixed. The 0 at position 7 of the text table in ReloadCaptions keeps it from
    // being overwritten.
    labels_[7]->setText(QStringLiteral("FO2:"));

    cylOptCmd_ = new QToolButton(this);
    cylOptCmd_->setObjectName(QStringLiteral("CylOptCmd"));
    cylOptCmd_->setText(QStringLiteral("..."));
    cylOptCmd_->setProperty("tankRow", 1);
    // The cylinder list ends at 120 + 236 = 356. The two buttons are 26 wide and start at 362 and
    // 392, so they follow it in the same row.
    cylOptCmd_->setProperty("tankX", kBoxA + 242);
    connect(cylOptCmd_, &QToolButton::clicked, this, [this] { Guarded(this, [this] { CylOptCmd_Click(); }); });
    defaultCmd_ = new QToolButton(this);
    defaultCmd_->setObjectName(QStringLiteral("DefaultCmd"));
    defaultCmd_->setText(QStringLiteral("*"));
    defaultCmd_->setProperty("tankRow", 1);
    defaultCmd_->setProperty("tankX", kBoxA + 272);
    connect(defaultCmd_, &QToolButton::clicked, this, [this] { Guarded(this, [this] { DefaultCmd_Click(); }); });

    // The filter lets the overlays follow the tab control when its layout changes. The direct call
    // after it gives them a first position without waiting for such an event.
    tabs_->installEventFilter(this);
    PlaceOverlays();
}

// Maps the corner of the first page into panel coordinates and places every direct child that
// carries a tankRow from there. The overlays are siblings of the tab control, so they must also be
// raised, or the pages would cover them.
void TankPanel::PlaceOverlays() {
    const QPoint origin = tabs_->widget(0)->mapTo(this, QPoint(0, 0));
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == tabs_ || !w->property("tankRow").isValid()) continue;
        const int x = w->property("tankX").toInt();
        // Buttons are 26 wide, labels marked wide 90, and the remaining labels have the common
        // label width.
        const int width = qobject_cast<QToolButton*>(w) ? 26 : w->property("wide").toBool() ? 90 : kLabelWidth;
        w->setGeometry(origin.x() + x, origin.y() + RowY(w->property("tankRow").toInt()), width, kRowHeight);
        w->raise();
    }
}

// Rewrites captions and tooltips but leaves the contents of the number boxes alone, so it can run
// again after construction.
void TankPanel::ReloadCaptions() {
    for (int t = 0; t < 4; ++t) {
        tabs_->setTabText(t, GetText(560) + QStringLiteral(" %1").arg(t + 1));
        checks_[t][0]->setText(GetText(441));
        checks_[t][1]->setText(GetText(439));
    }
    // Position in this table is the label number, and 0 means that the label keeps its present
    // text. Label 10 lies outside the loop and keeps its fixed text too.
    const int rowTexts[] = {628, 699, 171, 610, 625, 125, 536, 0, 249, 506};
    for (int i = 0; i < 10; ++i)
        if (rowTexts[i]) labels_[i]->setText(GetText(rowTexts[i]) + QLatin1Char(':'));
    // Without the cylinder dialog the button stays off, and says why.
    const bool dialog = CylinderDialogInstalled();
    cylOptCmd_->setEnabled(dialog);
    cylOptCmd_->setToolTip(GetText(dialog ? 738 : 5301));
    cylOptCmd_->setStatusTip(cylOptCmd_->toolTip());
    defaultCmd_->setToolTip(GetText(761));
    SetCylinderListHeadings();
}

// Returns null for a number that has no box. The lookup uses find because operator[] would insert
// a null entry, which RememberTexts would then dereference.
QLineEdit* TankPanel::Box(int index) const {
    const auto it = boxes_.find(index);
    return it == boxes_.end() ? nullptr : it->second;
}

QLabel* TankPanel::UnitLabel(int index) const {
    const auto it = units_.find(index);
    return it == units_.end() ? nullptr : it->second;
}

QLabel* TankPanel::Newlbl(int index) const {
    const auto it = labels_.find(index);
    return it == labels_.end() ? nullptr : it->second;
}

bool TankPanel::OwnsBox(int index) { return TankOfBox(index) >= 0; }

// Tanks count from 1 here and in ShowTank, tab pages from 0.
bool TankPanel::IsTankShown(int tank) const { return tabs_->isTabVisible(tank - 1); }

void TankPanel::ShowTank(int tank, bool shown) { tabs_->setTabVisible(tank - 1, shown); }

// --- clearing and loading ---

void TankPanel::Clear() {
    // The texts are remembered after the clearing, so that the emptied boxes, not the previous
    // dive's numbers, are what a later leave falls back to.
    for (int index : {5, 6, 7}) boxes_[index]->clear();
    RememberTexts();
    for (int t = 0; t < 4; ++t) {
        tid_[t]->setText(QStringLiteral("0"));
        SetPair(checks_[t][0], checks_[t][1], false);
    }
    // The current dive is reset along with the controls, so its transmitter IDs and switches agree
    // with what the pages now show.
    auto& dive = CurrentDive();
    dive.TID1 = dive.TID2 = dive.TID3 = dive.TID4 = 0;
    dive.Tank1On = dive.Tank2On = dive.Tank3On = dive.Tank4On = dive.RecvOn = false;
}

// Fills the gas lists so that entry 0 is the caption and entry n stands for 20 + n percent: 21 %
// is entry 1 and 32 % is entry 12. LoadGases, Combo1_LostFocus and TakeEdits all convert by this
// offset of 20, so the first percentage must not change alone. The current dive's model must be
// set before this runs.
void TankPanel::InitBreathingGas() {
    // Tank 1 runs to 50 % for most models; to 100 % for the models without the group
    // limit, like the other three tanks.
    const int firstTop = Global_Functions::IsModelGroupF(CurrentDive().ModelID) ? 50 : 100;
    for (int t = 0; t < 4; ++t) {
        QComboBox* list = gas_[t];
        list->clear();
        list->addItem(GetText(627));
        // A top of 50 gives 31 entries including the caption, a top of 100 gives 81.
        const int top = t == 0 ? firstTop : 100;
        for (int p = 21; p <= top; ++p) list->addItem(QStringLiteral("%1%").arg(p));
    }
}

void TankPanel::LoadTimesAndDepths(const db::Recordset& row) {
    tabs_->setCurrentIndex(0);
    // Set here as well because currentChanged is not emitted when the first page is already in
    // front.
    DiveTankTab = 1;
    const std::int32_t model = CurrentDive().ModelID;
    // The result is kept for the dive: TakeEdits needs it to format the stored time as it was
    // shown, and DiveAverageDepthTyped to decide whether the dive's depth may be copied into tank
    // 1.
    perTankLayout_ = Global_Functions::GetEditionModelCode(model) >= 3 || CurrentDive().DataType == 8 ||
                     Global_Functions::IsModelGroupD(model);

    std::array<QVariant, 4> seconds, depths;
    for (int t = 0; t < 4; ++t) {
        PassOver([&] { seconds[t] = row.Field(QStringLiteral("BTIME%1").arg(t + 1)); });
        PassOver([&] { depths[t] = row.Field(QStringLiteral("AVGDEPTH%1").arg(t + 1)); });
    }

    if (perTankLayout_) {
        for (int t = 0; t < 4; ++t) {
            boxes_[kTimeBox[t]]->setText(TimeText(seconds[t], true));
            boxes_[kDepthBox[t]]->setText(DepthText(depths[t]));
        }
    } else {
        // A single-tank dive whose tank time or depth is missing gets the dive's own.
        PassOver([&] {
            // BTIME holds minutes and BTIME1 seconds, hence the factor 60: 42.5 minutes become
            // 2550. The value goes into the cursor's row and into the local copy, because the box
            // and the form's array below are filled from the local copy.
            const QVariant btime = row.Field(QStringLiteral("BTIME"));
            if (Runtime::IsNull(btime)) return;
            const double minutes = Number(btime);
            // A null tank time takes the dive's time even when that is 0. A stored 0 is replaced
            // only by a time above 0.
            if (Runtime::IsNull(seconds[0]) || (Number(seconds[0]) == 0 && minutes > 0)) {
                const QVariant value = Runtime::CLng(minutes * 60);
                WriteCursorColumn(QStringLiteral("BTIME1"), value);
                seconds[0] = value;
            }
        });
        PassOver([&] {
            const QVariant avg = row.Field(QStringLiteral("AVGDEPTH"));
            if (Runtime::IsNull(avg)) return;
            // The same rule as for the time, but both columns use the same unit, so the value is
            // copied without conversion.
            if (Runtime::IsNull(depths[0]) || (Number(depths[0]) == 0 && Number(avg) > 0)) {
                WriteCursorColumn(QStringLiteral("AVGDEPTH1"), avg);
                depths[0] = avg;
            }
        });
        // Tank 1 is formatted with false in this layout. TakeEdits formats the stored value with
        // the same flag, and a mismatch there would make an untouched time look edited.
        boxes_[kTimeBox[0]]->setText(TimeText(seconds[0], false));
        boxes_[kDepthBox[0]]->setText(DepthText(depths[0]));
        // The pages of tanks 2 to 4 are hidden, but a model name typed later can show
        // them: they show this dive's values, never the previous dive's.
        for (int t = 1; t < 4; ++t) {
            boxes_[kTimeBox[t]]->setText(TimeText(seconds[t], true));
            boxes_[kDepthBox[t]]->setText(DepthText(depths[t]));
        }
    }
    // The form gets the raw values, seconds and stored depth, not the displayed texts. This comes
    // last so that values taken over from the dive are included, and a null time becomes 0.
    for (int t = 0; t < 4; ++t) {
        form_.TankBottomSeconds[t] = Runtime::IsNull(seconds[t]) ? 0 : Runtime::CLng(Number(seconds[t]));
        form_.TankAvgDepth[t] = Number(depths[t]);
    }
}

// Copies the stored gases into the current dive and selects the matching entries. The lists must
// be filled first, because their entry count decides whether a percentage can be selected: in a
// list up to 50 %, 60 gives entry 40 of 31 and so no selection.
void TankPanel::LoadGases(const db::Recordset& row) {
    auto& dive = CurrentDive();
    // Cleared first because the loop only ever sets it. One tank of 21 % or more is enough to make
    // the dive nitrox.
    dive.IsNitrox = false;
    const QString columns[] = {QStringLiteral("FO2"), QStringLiteral("FO2GAS2"), QStringLiteral("FO2GAS3"),
                               QStringLiteral("FO2GAS4")};
    QVariant* fields[] = {&dive.FO2, &dive.FO2Gas2, &dive.FO2Gas3, &dive.FO2Gas4};
    for (int t = 0; t < 4; ++t) {
        PassOver([&] {
            const QVariant code = row.Field(columns[t]);
            *fields[t] = code;
            const double percent = Number(code);
            // Null and anything below 21 select entry 0, while the field of the dive keeps the
            // stored code unchanged.
            if (Runtime::IsNull(code) || percent < 21) {
                gas_[t]->setCurrentIndex(0);
            } else {
                // A percentage beyond the list's last entry leaves the list without a
                // selection; the dive still counts as nitrox.
                gas_[t]->setCurrentIndex(int(percent) - 20 < gas_[t]->count() ? int(percent) - 20 : -1);
                dive.IsNitrox = true;
            }
        });
    }
    // Gauge and free dives do not count as nitrox, whatever percentages are stored. Both flags
    // must therefore be set before this call.
    if (dive.IsGaugeDive || dive.IsFreeDive) dive.IsNitrox = false;
}

// Loads the tank pages in an order that matters: the model decides the pages, the stored flags are
// read and corrected, the check boxes are set from them, and EnDis_ableTankInfo then copies the
// boxes back into the dive. The texts are remembered last, when no more boxes are written.
void TankPanel::LoadTanks(const db::Recordset& row) {
    auto& dive = CurrentDive();
    const std::int32_t model = dive.ModelID;

    // T5: pressures.
    QVariant* starts[] = {&dive.SPSI, &dive.SPSI2, &dive.SPSI3, &dive.SPSI4};
    QVariant* ends[] = {&dive.EPSI, &dive.EPSI2, &dive.EPSI3, &dive.EPSI4};
    for (int t = 0; t < 4; ++t) {
        PassOver([&] {
            *starts[t] = row.Field(kStartColumn[t]);
            boxes_[kStartBox[t]]->setText(PressureText(*starts[t]));
        });
        PassOver([&] {
            *ends[t] = row.Field(kEndColumn[t]);
            boxes_[kEndBox[t]]->setText(PressureText(*ends[t]));
        });
    }

    // T6: unit labels.
    const std::uint8_t unitFlag = Globals::UnitFlag;
    for (int t = 0; t < 4; ++t) {
        units_[kSizeUnit[t]]->setText(Global_Functions::UnitLabel(unitFlag, 4));
        units_[kWorkingUnit[t]]->setText(Global_Functions::UnitLabel(unitFlag, 3));
    }
    units_[3]->setText(Global_Functions::UnitLabel(unitFlag, 3));
    units_[4]->setText(Global_Functions::UnitLabel(unitFlag, 3));
    units_[7]->setText(Global_Functions::UnitLabel(unitFlag, 1));
    units_[8]->setText(Global_Functions::UnitLabel(unitFlag, 6));

    // The stored air consumption of every tank, so that a tank the load does not
    // recompute keeps its own value rather than the previous dive's.
    float* sacs[] = {&dive.AirConsump, &dive.AirConsump2, &dive.AirConsump3, &dive.AirConsump4};
    for (int t = 0; t < 4; ++t) {
        PassOver([&] { *sacs[t] = float(Number(row.Field(kSacColumn[t]))); });
        boxes_[kSacBox[t]]->setText(SacText(*sacs[t]));
    }

    // T7: pages offered, and each offered tank's cylinder.
    int tanks = 1;
    switch (model) {
    case 6871: case 6876: case 6778: case 6678: case 6877: case 6766: case 6685: case 6687:
        // Among these models 6871 has four pages and the rest have three. A model named in neither
        // case group keeps the single page.
        tanks = model == 6871 ? 4 : 3;
        break;
    case 6870: case 6790:
        tanks = 2;
        break;
    default:
        break;
    }
    // This overrides the choice by model: with data type 8, model 6870 gets three pages instead of
    // two.
    if (dive.DataType == 8) tanks = model == 6871 ? 4 : 3;
    ShowTank(4, false);
    for (int tank = 2; tank <= 4; ++tank) ShowTank(tank, tank <= tanks);
    // The loop stops at the number of offered pages, so cylinder data is not loaded for hidden
    // tanks.
    for (int t = 0; t < tanks; ++t)
        PassOver([&] { Init_CylinderInfo(t, Globals::CurrentDiveCyl[t], true); });

    // T8: transmitters and switches can be used on the four-transmitter model only.
    const bool switchable = model == 6877;
    for (int t = 0; t < 4; ++t) {
        tid_[t]->setEnabled(switchable);
        checks_[t][0]->setEnabled(switchable);
        checks_[t][1]->setEnabled(switchable);
    }
    labels_[0]->setEnabled(switchable);

    // T9: transmitter IDs and On flags.
    std::int32_t* tids[] = {&dive.TID1, &dive.TID2, &dive.TID3, &dive.TID4};
    bool* ons[] = {&dive.Tank1On, &dive.Tank2On, &dive.Tank3On, &dive.Tank4On};
    for (int t = 0; t < 4; ++t) {
        PassOver([&] { *tids[t] = Runtime::CLng(Number(row.Field(QStringLiteral("TID%1").arg(t + 1)))); });
        PassOver([&] { *ons[t] = Number(row.Field(QStringLiteral("TANK%1ON").arg(t + 1))) != 0; });
    }
    // A dive typed by hand breathes from its first tank; one stored before the new dive
    // said so holds no switch at all, which is no diver's Off.
    PassOver([&] {
        // The mask tests that neither of the two lowest bits is set. The value 8 would pass that
        // test as well, which is why it is excluded separately.
        if (!(dive.DataType & 3) && dive.DataType != 8 && Runtime::IsNull(row.Field(QStringLiteral("TANK1ON"))))
            dive.Tank1On = true;
    });
    if (model == 6871 || model == 6876) {
        // A buddy's transmitter in slot n takes tank n + 1 away from the diver.
        PassOver([&] {
            // Runs after the stored flags are read, so that it can overrule them, and before the
            // check boxes are set from them. Without a settings row for the dive, the stored flags
            // stand.
            auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"),
                                                    db::RecordsetType::Snapshot, {MDI_Module::Nav().CurrentDiveID});
            if (rs->IsEOF()) return;
            // An ID counts as a buddy's from 1000000 upwards: 2345678 divided and floored gives 2,
            // 345678 gives 0. The flags count from 0, so slot 2 clears the flag of tank 3.
            for (int slot = 1; slot <= 3; ++slot)
                if (std::floor(Number(rs->Field(QStringLiteral("BUDTID%1").arg(slot))) / 1000000.0) > 0)
                    *ons[slot] = false;
        });
    }
    PassOver([&] { dive.RecvOn = Number(row.Field(QStringLiteral("RECVON"))) != 0; });

    // T10: transmitter boxes.
    for (int t = 0; t < 4; ++t) tid_[t]->setText(*tids[t] > 0 ? Runtime::Format(*tids[t], u"000000") : QString());

    // T11: each tank is on only with every lower tank on.
    bool lowerOn = true;
    // Stored flags on, off, on, on are shown as on, off, off, off. The loop changes only the check
    // boxes; the flags of the dive follow in EnDis_ableTankInfo.
    for (int t = 0; t < 4; ++t) {
        lowerOn = lowerOn && *ons[t];
        SetPair(checks_[t][0], checks_[t][1], lowerOn);
    }
    // For these two models, with bit 0 of the data type set and bit 1 clear, the stored switch of
    // tank 1 is ignored. The tank counts as on when a start or end pressure above 0 is stored, so
    // the pressures must be loaded by now.
    if ((model == 6669 || model == 6678) && dive.DataType & 1 && !(dive.DataType & 2)) {
        const bool used = Number(dive.SPSI) > 0 || Number(dive.EPSI) > 0;
        SetPair(checks_[0][0], checks_[0][1], used);
    }
    // Must follow the last change to the check boxes, because it takes them as the source for the
    // flags of the dive.
    EnDis_ableTankInfo();
    for (int t = 0; t < 4; ++t) ShowSac(t);
    RememberTexts();
}

// Records the present text of every box as already dealt with. eventFilter uses it as the earlier
// text when no text was noted on entering the box.
void TankPanel::RememberTexts() {
    for (const auto& [index, box] : boxes_) handledText_[index] = box->text();
}

// --- the On/Off pairs, gases and transmitters ---

void TankPanel::EnDis_ableTankInfo() {
    // The check boxes are the source here and the flags of the dive are overwritten from them.
    // Callers must therefore set both boxes of a pair before calling, or the flags would take an
    // outdated state.
    auto& dive = CurrentDive();
    bool* ons[] = {&dive.Tank1On, &dive.Tank2On, &dive.Tank3On, &dive.Tank4On};
    for (int t = 0; t < 4; ++t) *ons[t] = checks_[t][0]->isChecked();
    // A tank switched off switches every higher tank off.
    for (int t = 0; t < 3; ++t) {
        // The first tank found off clears all tanks above it, so the search can stop there. With
        // tank 2 off, tanks 3 and 4 go off as well and tank 1 is untouched.
        if (*ons[t]) continue;
        for (int higher = t + 1; higher < 4; ++higher) {
            *ons[higher] = false;
            SetPair(checks_[higher][0], checks_[higher][1], false);
        }
        break;
    }
    // A transmitter ID can be entered only for a tank that is on, judged after the cascade.
    for (int t = 0; t < 4; ++t) tid_[t]->setEnabled(*ons[t]);
}

// The tank counts from 1; box 0 is On and box 1 is Off.
void TankPanel::Check_Click(int tank, int box) {
    QCheckBox* clicked = checks_[tank - 1][box];
    QCheckBox* partner = checks_[tank - 1][1 - box];
    // The switches of a dive recorded by a dive computer stay as recorded.
    if (BitSet(CurrentDive().DataType, 0) || BitSet(CurrentDive().DataType, 1)) {
        // Qt has already toggled the box when clicked arrives, so toggling it once more restores
        // the recorded state. The partner was not touched and needs nothing.
        clicked->setChecked(!clicked->isChecked());
        return;
    }
    // The partner always takes the opposite state, so clicking a ticked On box clears it and ticks
    // Off. This has to come before the cascade, which reads the On box even when Off was clicked.
    partner->setChecked(!clicked->isChecked());
    EnDis_ableTankInfo();
    form_.SetEditPending();
}

// A choice only marks the dive as edited. The gas is taken over later, by Combo1_LostFocus for
// tank 1 and by TakeEdits for all four.
void TankPanel::Combo1_Click(int) { form_.SetEditPending(); }

void TankPanel::Combo1_LostFocus(int index) {
    // Only tank 1's gas goes into the record on leaving; a list without a selection
    // (a stored percentage beyond its last entry) keeps the stored gas.
    // A list merely passed through keeps the stored gas, a null one included.
    if (index == 0 && gas_[0]->currentIndex() >= 0 && form_.Loaded().Edited(gas_[0]))
        CurrentDive().FO2 = gas_[0]->currentIndex() + 20;
}

// Tank 1's ID follows each keystroke into the dive. The IDs of the other tanks are taken over in
// TakeEdits.
void TankPanel::TIDTxt_Edited(int index) {
    form_.SetEditPending();
    if (index == 0) CurrentDive().TID1 = Runtime::CLng(Runtime::Val(tid_[0]->text()));
}

// Chooses the offered pages from a typed model name. With bit 0 of the data type set, the pages
// stay as the load chose them. The name is compared in upper case and by contained text, so letter
// case and additions around the name do not matter.
void TankPanel::ModelNameTyped(const QString& text) {
    if (BitSet(CurrentDive().DataType, 0)) return;
    const QString name = text.toUpper();
    if (name.contains(QLatin1String("GARO4"))) {
        for (int tank = 2; tank <= 4; ++tank) ShowTank(tank, true);
        return;
    }
    const bool threeTanks = name.contains(QLatin1String("RANO")) || name.contains(QLatin1String("SELKA Q5")) ||
                            name.contains(QLatin1String("SELKAQ5")) || name.contains(QLatin1String("GARO3")) ||
                            name.contains(QLatin1String("BRIX"));
    // Tanks 2 and 3 appear and disappear together here. A name that matches nothing leaves the
    // first page alone, which also takes back pages shown for an earlier text.
    ShowTank(4, false);
    ShowTank(3, threeTanks);
    ShowTank(2, threeTanks);
}

// Carries the dive's average depth into tank 1 while that is the only tank in use, then
// recalculates the tank from its pressures. An equal text returns early, so nothing is
// recalculated for it.
void TankPanel::DiveAverageDepthTyped(const QString& text) {
    if (perTankLayout_ || IsTankShown(2) || IsTankShown(3) || boxes_[kDepthBox[0]]->text() == text) return;
    boxes_[kDepthBox[0]]->setText(text);
    // The copied text is noted as handled, because it did not come from an entry in this box. The
    // form's array then gets the depth in feet, converted from the displayed unit.
    handledText_[kDepthBox[0]] = text;
    form_.TankAvgDepth[0] = FeetOfDisplay(Global_Functions::ParseDecimal(text));
    std::array<double, 4> start{}, end{};
    ReadPressures(start, end);
    TankValuesChanged(0, start[0], end[0]);
}

// The counterpart for the bottom time. Here the shown pages alone decide, not the layout chosen at
// load.
void TankPanel::DiveBottomTimeTyped(const QString& text) {
    if (IsTankShown(2) || IsTankShown(3) || boxes_[kTimeBox[0]]->text() == text) return;
    boxes_[kTimeBox[0]]->setText(text);
    handledText_[kTimeBox[0]] = text;
    std::array<double, 4> start{}, end{};
    ReadPressures(start, end);
    TankValuesChanged(0, start[0], end[0]);
}

// --- the change check ---

TankPanel::TankTakeResult TankPanel::TakeEdits(const db::Recordset& row) {
    auto& dive = CurrentDive();
    bool changed = false;
    // The tolerance absorbs floating point noise between two parsed numbers; it is far smaller
    // than a displayed digit.
    auto same = [](double a, double b) { return std::abs(a - b) < 1e-6; };

    // Tank times and average depths: what the box shows against what the loader
    // showed for the stored value.
    for (int t = 0; t < 4; ++t) {
        const QVariant stored = row.Field(QStringLiteral("BTIME%1").arg(t + 1));
        const double typed = Global_Functions::ParseDecimal(boxes_[kTimeBox[t]]->text());
        // Repeats the flag used at load: tanks 2 to 4 were formatted with true in both layouts,
        // tank 1 only in the layout per tank.
        const bool shownPerTank = perTankLayout_ || t > 0;
        // The box is compared with the stored value as displayed, not with the stored seconds.
        // Otherwise digits lost in the display would turn an untouched time into a change.
        if (!same(typed, Global_Functions::ParseDecimal(TimeText(stored, shownPerTank)))) {
            form_.TankBottomSeconds[t] = std::int32_t(Global_Functions::ReadDecimalMinutes(boxes_[kTimeBox[t]]->text()).value);
            changed = changed || form_.TankBottomSeconds[t] != Number(stored);
        } else {
            // An untouched box gives the stored seconds back exactly, instead of the rounded time
            // it shows.
            form_.TankBottomSeconds[t] = Runtime::IsNull(stored) ? 0 : Runtime::CLng(Number(stored));
        }
    }
    for (int t = 0; t < 4; ++t) {
        const QVariant stored = row.Field(QStringLiteral("AVGDEPTH%1").arg(t + 1));
        const double typed = Global_Functions::ParseDecimal(boxes_[kDepthBox[t]]->text());
        if (!same(typed, Global_Functions::ParseDecimal(DepthText(stored)))) {
            form_.TankAvgDepth[t] = FeetOfDisplay(typed);
            changed = true;
        } else {
            form_.TankAvgDepth[t] = Number(stored);
        }
    }

    // Pressures, checked first so that an entry out of range stops the check.
    const bool pressuresRecorded = IsPressureRecordingModel(dive.ModelID);
    QVariant* fields[2][4] = {{&dive.SPSI, &dive.SPSI2, &dive.SPSI3, &dive.SPSI4},
                              {&dive.EPSI, &dive.EPSI2, &dive.EPSI3, &dive.EPSI4}};
    for (int kind = 0; kind < 2; ++kind) {
        for (int t = 0; t < 4; ++t) {
            QLineEdit* box = boxes_[kind == 0 ? kStartBox[t] : kEndBox[t]];
            const QVariant stored = row.Field(kind == 0 ? kStartColumn[t] : kEndColumn[t]);
            const double typed = Global_Functions::ParseDecimal(box->text());
            // An invalid pressure puts the stored text back, returns the focus to the box and ends
            // the check at once. Start pressures are tested for all tanks before end pressures.
            // Times, depths and earlier pressures have been written by then, so Invalid does not
            // mean that nothing was taken over.
            if (!form_.IsValidPressure(typed)) {
                box->setText(PressureText(stored));
                box->setFocus();
                return TankTakeResult::Invalid;
            }
            // Compared at the tenth the metric display shows, rounded as it is: 200.04 bar
            // is the 200.0 shown.
            const double shownTenths = Global_Functions::ShownPressure(typed, 1, 1);
            if (same(shownTenths, Global_Functions::ParseDecimal(PressureText(stored)))) {
                *fields[kind][t] = stored;
                // The dive keeps the stored value itself, so converting the displayed number back
                // cannot shift it.
                continue;
            }
            *fields[kind][t] = Global_Functions::StoredPsi(typed, Globals::UnitFlag);
            changed = true;
            if (pressuresRecorded) form_.Update_DataType();
        }
    }

    // Gases: a list the diver set differently from the load (air included).
    if (!dive.IsFreeDive) {
        const QString columns[] = {QStringLiteral("FO2"), QStringLiteral("FO2GAS2"), QStringLiteral("FO2GAS3"),
                                   QStringLiteral("FO2GAS4")};
        QVariant* gases[] = {&dive.FO2, &dive.FO2Gas2, &dive.FO2Gas3, &dive.FO2Gas4};
        for (int t = 0; t < 4; ++t) {
            const int index = gas_[t]->currentIndex();
            const QVariant stored = row.Field(columns[t]);
            // A list without a selection or one the diver did not touch keeps the stored gas,
            // including null and percentages beyond the list.
            if (index < 0 || !form_.Loaded().Edited(gas_[t])) {
                *gases[t] = stored;
                continue;
            }
            const int code = index + 20;
            *gases[t] = code;
            // Stored values below 21 are treated as 20, the code of entry 0. Choosing entry 0 over
            // a stored 18 therefore puts 20 into the dive but does not count as a change.
            const int storedCode = Number(stored) < 21 ? 20 : int(Number(stored));
            if (code != storedCode) {
                changed = true;
                form_.Update_DataType();
            }
        }
    }

    // Transmitters and switches against the stored row.
    std::int32_t* tids[] = {&dive.TID1, &dive.TID2, &dive.TID3, &dive.TID4};
    bool* ons[] = {&dive.Tank1On, &dive.Tank2On, &dive.Tank3On, &dive.Tank4On};
    for (int t = 0; t < 4; ++t) {
        const double typed = Runtime::Val(tid_[t]->text());
        // Compared as numbers, so the leading zeros added for display make no difference: 000123
        // equals a stored 123.
        if (!same(typed, Number(row.Field(QStringLiteral("TID%1").arg(t + 1))))) {
            *tids[t] = Runtime::CLng(typed);
            changed = true;
            form_.Update_DataType();
        }
    }
    for (int t = 0; t < 4; ++t) {
        const bool on = checks_[t][0]->isChecked();
        // For an unedited pair the flag in the dive stays as the load left it, after the buddy
        // check and the cascade, even where the stored column says otherwise.
        if (!form_.Loaded().Edited(checks_[t][0])) continue;
        *ons[t] = on;
        // The stored flag is on for any nonzero number, so 1 and -1 are equal here.
        if (on != (Number(row.Field(QStringLiteral("TANK%1ON").arg(t + 1))) != 0)) {
            changed = true;
            form_.Update_DataType();
        }
    }
    return changed ? TankTakeResult::Changed : TankTakeResult::Unchanged;
}

// --- boxes: entry, keys and leaving ---

bool TankPanel::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        if (watched == tabs_) {
            // The placing waits for the next turn of the event loop, because the filter sees the
            // event before the tab control has handled it and its pages still have their old
            // position.
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
                QTimer::singleShot(0, this, [this] { PlaceOverlays(); });
            return false;
        }
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (!box) {
            // The filter sits on all four gas lists, but only leaving the first one has an effect.
            if (event->type() == QEvent::FocusOut && watched == gas_[0]) Combo1_LostFocus(0);
            return false;
        }
        // The prefix is nine characters long, so the number starts at position 9. Transmitter
        // boxes have another name and get -1; they have their text selected on entry but skip the
        // number checks.
        const int index = box->objectName().startsWith(QLatin1String("NewText3_"))
                              ? box->objectName().mid(9).toInt()
                              : -1;
        switch (event->type()) {
        case QEvent::FocusIn:
            // The text on entry is what leaving compares with and what a refused number falls back
            // to.
            if (index >= 0) enteredText_[index] = box->text();
            // Delayed because a mouse press that gives the focus is still being processed and
            // would clear a selection made now.
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
            break;
        case QEvent::KeyPress:
            // Plain number boxes refuse every typed character but digits and one decimal sign.
            if (index >= 0 && IsFilteredBox(index) &&
                !diveeditor::NumberKeyAccepted(*static_cast<QKeyEvent*>(event), box->text(), box->selectedText()))
                return true;
            break;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Switching to another window or opening a popup, such as the context menu, does not
            // count as leaving the box, so a half typed number is not checked then. Nothing runs
            // while checkingBox_ is set either.
            if (index < 0 || checkingBox_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                break;
            const auto entered = enteredText_.find(index);
            const QString before = entered != enteredText_.end() ? entered->second : handledText_[index];
            // Removed so that the next leave cannot compare with an outdated entry.
            enteredText_.erase(index);
            // A text that is no number is refused: the box holds what it held before.
            if (IsFilteredBox(index)) navigation::RefuseUnreadableNumber(box, before);
            if (box->text() == before) {
                // Leaving a box counts as touching the dive; what the keys showed on the
                // way (a refused text) goes back with the text.
                Update_DiveDetails_Screen(index);
            } else if (BoxLeft(index)) {
                // A changed text goes through BoxLeft first, and the screen is updated only if
                // that returns true.
                Update_DiveDetails_Screen(index);
            }
            break;
        }
        default:
            break;
        }
        // False lets the widget handle the event as usual. Only a refused key is swallowed by
        // returning true.
        return false;
    });
}
