// What a key in a tank's box changes: the tank's time and depth held for the save, the
// range of its pressures, and its surface air consumption, which is shown and held in
// the current-dive record: the save writes it with the pressures it belongs to, and a
// dive left without saving keeps what the log holds.
#include "common/globals.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/utilities.h"
#include "common/volume_time_weight_text.h"
#include "diveeditor/dive_frm.h"
#include "diveeditor/tank_panel.h"
#include "diveeditor/tank_values.h"
#include "navigation/current_dive.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QLineEdit>

using Global_Functions::GetText;
using Global_Functions::ParseDecimal;
using MDI_Module::CurrentDive;
using namespace TankValues;

namespace {

QVariant* StartField(int t) {
    auto& d = CurrentDive();
    QVariant* fields[] = {&d.SPSI, &d.SPSI2, &d.SPSI3, &d.SPSI4};
    return fields[t];
}

QVariant* EndField(int t) {
    auto& d = CurrentDive();
    QVariant* fields[] = {&d.EPSI, &d.EPSI2, &d.EPSI3, &d.EPSI4};
    return fields[t];
}

float& SacField(int t) {
    auto& d = CurrentDive();
    float* fields[] = {&d.AirConsump, &d.AirConsump2, &d.AirConsump3, &d.AirConsump4};
    return *fields[t];
}

int IndexOf(const int (&boxes)[4], int index) {
    for (int t = 0; t < 4; ++t)
        if (boxes[t] == index) return t;
    return -1;
}

}  // namespace

void TankPanel::ReadPressures(std::array<double, 4>& start, std::array<double, 4>& end) const {
    auto psi = [](double typed) { return Global_Functions::StoredPsi(typed, Globals::UnitFlag); };
    for (int t = 0; t < 4; ++t) {
        start[t] = psi(ParseDecimal(boxes_.at(kStartBox[t])->text()));
        end[t] = psi(ParseDecimal(boxes_.at(kEndBox[t])->text()));
    }
}

double TankPanel::TankSize(int t) const {
    const auto& d = CurrentDive();
    switch (t) {
    case 0: return Number(d.CylinderSize);
    case 1: return d.CylinderSize2;
    case 2: return d.CylinderSize3;
    default: return d.CylinderSize4;
    }
}

void TankPanel::SetTankSize(int t, double size) {
    auto& d = CurrentDive();
    switch (t) {
    case 0: d.CylinderSize = size; break;
    case 1: d.CylinderSize2 = float(size); break;
    case 2: d.CylinderSize3 = float(size); break;
    default: d.CylinderSize4 = float(size); break;
    }
}

float TankPanel::SacOfInputs(int t, double startPsi, double endPsi) const {
    const double minutes = ParseDecimal(boxes_.at(kTimeBox[t])->text());
    const double depth = form_.TankAvgDepth[t];
    // At the surface no diver breathes: without an average depth there is no rate.
    if (depth <= 0) return 0;
    // The formula follows the cylinder's own units, not the display's.
    if (TankCylinderUnits[t] == 1)
        return Global_Functions::AirConsumptionRate(startPsi, endPsi, double(TankWorkingPSI[t]), TankSize(t), minutes,
                                                    depth);
    const float litres = Global_Functions::AirConsumptionRateMetric(
        double(Global_Functions::PsiToBar(QVariant(startPsi))), double(Global_Functions::PsiToBar(QVariant(endPsi))),
        double(TankWorkingPSI[t]), TankSize(t), minutes, double(Global_Functions::FeetToMeters(QVariant(depth))));
    return Global_Functions::LitersToCuFt(QVariant(litres));
}

void TankPanel::RecomputeSac(int t, double startPsi, double endPsi) {
    SacField(t) = SacOfInputs(t, startPsi, endPsi);
    ShowSac(t);
}

void TankPanel::ShowSac(int t) {
    // A consumption that cannot be worked out yet says what it waits for, not 0; one the
    // log holds none of (a downloaded or imported dive whose time came later) is worked
    // out from what the dive holds, and shown, without changing what is stored.
    float shown = SacField(t);
    int missing = 0;
    if (shown == 0) {
        missing = MissingSacInput(t);
        if (!missing) {
            std::array<double, 4> start{}, end{};
            ReadPressures(start, end);
            shown = SacOfInputs(t, start[t], end[t]);
        }
    }
    QLineEdit* box = boxes_[kSacBox[t]];
    box->setText(missing ? QString() : SacText(shown));
    box->setPlaceholderText(missing ? GetText(missing) : QString());
    box->setToolTip(box->placeholderText());
}

int TankPanel::MissingSacInput(int t) const {
    std::array<double, 4> start{}, end{};
    ReadPressures(start, end);
    if (start[t] <= 0) return 6781;
    if (start[t] - end[t] <= 0) return 0;   // no gas used: a true 0
    if (ParseDecimal(boxes_.at(kTimeBox[t])->text()) <= 0) return 6620;
    if (TankSize(t) <= 0) return 6622;
    if (TankCylinderUnits[t] == 1 && TankWorkingPSI[t] <= 0) return 6623;
    // Neither formula takes a consumption at the surface.
    return form_.TankAvgDepth[t] <= 0 ? 6621 : 0;
}

void TankPanel::Update_DiveDetails_Screen(int index) {
    if (!OwnsBox(index)) return;
    form_.SetEditPending();
    if (boxes_[index]->text() == handledText_[index]) return;
    handledText_[index] = boxes_[index]->text();
    std::array<double, 4> start{}, end{};
    ReadPressures(start, end);

    int tank = -1;
    if ((tank = IndexOf(kTimeBox, index)) >= 0) {
        form_.TankBottomSeconds[tank] = std::int32_t(Global_Functions::ReadDecimalMinutes(boxes_[index]->text()).value);
    } else if ((tank = IndexOf(kDepthBox, index)) >= 0) {
        const double feet = FeetOfDisplay(ParseDecimal(boxes_[index]->text()));
        if (tank == 0 && (!(CurrentDive().DataType & 1) || CurrentDive().IsFreeDive)) CurrentDive().AvgDepth = float(feet);
        form_.TankAvgDepth[tank] = feet;
    } else if ((tank = IndexOf(kStartBox, index)) >= 0 || (tank = IndexOf(kEndBox, index)) >= 0) {
        const bool isStart = IndexOf(kStartBox, index) >= 0;
        if (!form_.IsValidPressure(ParseDecimal(boxes_[index]->text()))) {
            boxes_[index]->setText(PressureText(isStart ? *StartField(tank) : *EndField(tank)));
            handledText_[index] = boxes_[index]->text();
            // The air consumption shown goes back with the pressure.
            RefreshSac(tank);
            return;
        }
    } else {
        return;   // cylinder size, working pressure, air consumption: nothing follows
    }
    // Only the tank whose value was typed is recomputed.
    TankValuesChanged(tank, start[tank], end[tank]);
}

void TankPanel::RefreshSac(int tank) {
    std::array<double, 4> start{}, end{};
    ReadPressures(start, end);
    TankValuesChanged(tank, start[tank], end[tank]);
}

void TankPanel::TankValuesChanged(int tank, double startPsi, double endPsi) {
    // A tank whose boxes all hold again what the load showed has the air consumption it
    // was loaded with, exactly as stored.
    if (TankAsLoaded(tank)) {
        const auto& was = form_.Loaded().Dive();
        const float loaded[] = {was.AirConsump, was.AirConsump2, was.AirConsump3, was.AirConsump4};
        SacField(tank) = loaded[tank];
        ShowSac(tank);
        return;
    }
    RecomputeSac(tank, startPsi, endPsi);
}

bool TankPanel::TankAsLoaded(int t) const {
    const DiveEditRecord& record = form_.Loaded();
    for (const int* boxes : {kTimeBox, kDepthBox, kStartBox, kEndBox, kSizeBox, kWorkingBox})
        if (record.Edited(boxes_.at(boxes[t]))) return false;
    return !record.Edited(cyl_[t]);
}

bool TankPanel::BoxLeft(int index) {
    const int startTank = IndexOf(kStartBox, index);
    const int endTank = IndexOf(kEndBox, index);
    if (startTank < 0 && endTank < 0) return true;
    const int t = startTank >= 0 ? startTank : endTank;
    QLineEdit* box = boxes_[index];
    const QVariant stored = startTank >= 0 ? *StartField(t) : *EndField(t);
    const double value = float(ParseDecimal(box->text()));
    checkingBox_ = true;
    bool ok = form_.IsValidPressure(value);
    if (ok) {
        const double other = float(ParseDecimal(boxes_[startTank >= 0 ? kEndBox[t] : kStartBox[t]]->text()));
        // An end pressure equal to the start pressure is accepted.
        if (startTank >= 0 ? other > value : other < value) {
            platform::DialogRequest request;
            request.kind = platform::DialogKind::SystemMessage;
            request.title = GetText(605);
            request.text = GetText(250);
            request.style = 16;
            platform::Dialogs::Current().Ask(request);
            ok = false;
        }
    }
    checkingBox_ = false;
    if (!ok) {
        box->setText(PressureText(stored));
        handledText_[index] = box->text();
        RefreshSac(t);
    }
    return ok;
}
