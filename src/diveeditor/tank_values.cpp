#include "diveeditor/tank_values.h"

#include "common/globals.h"
#include "common/temperature_pressure_text.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/volume_time_weight_text.h"
#include "common/vb_runtime.h"
#include "navigation/dive_cursor.h"
#include "platform/db.h"


namespace TankValues {

const QString kStartColumn[4] = {QStringLiteral("SPSI"), QStringLiteral("SPSI2"), QStringLiteral("SPSI3"),
                                 QStringLiteral("SPSI4")};
const QString kEndColumn[4] = {QStringLiteral("EPSI"), QStringLiteral("EPSI2"), QStringLiteral("EPSI3"),
                               QStringLiteral("EPSI4")};
const QString kSacColumn[4] = {QStringLiteral("AIRCONSUMP"), QStringLiteral("AIRCONSUMP2"),
                               QStringLiteral("AIRCONSUMP3"), QStringLiteral("AIRCONSUMP4")};

int TankOfBox(int index) {
    for (const int* boxes : {kSizeBox, kWorkingBox, kTimeBox, kDepthBox, kStartBox, kEndBox, kSacBox})
        for (int t = 0; t < 4; ++t)
            if (boxes[t] == index) return t;
    return -1;
}

double Number(const QVariant& value) {
    if (Runtime::IsNull(value)) return 0;
    try {
        return Runtime::ToNumber(value);
    } catch (const Runtime::ValueError&) {
        return 0;
    }
}

namespace {

QString SingleText(double value) { return Global_Functions::ShownNumber(double(float(value)), 7); }

}  // namespace

QString TimeText(const QVariant& seconds, bool perTank) {
    const double stored = Number(seconds);
    // A single-tank dive shows the minutes its dive computer counted, as the dive's own
    // bottom time holds them (elapsed seconds over 60, whole).
    if (!perTank) return Global_Functions::WholeMinutesText(double(static_cast<qint64>(Runtime::RoundHalfEven(stored)) / 60));
    return Global_Functions::DecimalMinutesText(stored, 1);
}

QString DepthText(const QVariant& feet) {
    if (Globals::UnitFlag == 1) return SingleText(Number(feet));
    return SingleText(Global_Functions::FeetToMeters(QVariant(Number(feet))));
}

// The box's own notation (no trailing zeros), of the pressure rounded to the tenth of a
// bar from the exact value: 2900 psi reads 200, not the cut 199.9.
QString PressureText(const QVariant& psi) {
    if (Globals::UnitFlag == 1) return SingleText(Number(psi));
    return SingleText(Global_Functions::ShownPressure(Number(psi), Globals::UnitFlag, 1));
}

QString SacText(float cuFtPerMinute) { return Global_Functions::ConsumptionText(cuFtPerMinute, Globals::UnitFlag, 3); }

QString CylinderNumberText(const QVariant& value) { return SingleText(Number(value)); }

namespace {

bool InDisplaySystem(std::uint8_t cylinderUnits) { return (cylinderUnits == 1) == (Globals::UnitFlag == 1); }

}  // namespace

QString CylinderSizeText(double size, double workingPressure, std::uint8_t cylinderUnits) {
    if (InDisplaySystem(cylinderUnits)) return CylinderNumberText(size);
    // From the exact values: the working pressure's bar not cut to a place, the volumes
    // not in single precision.
    double shown = 0;
    if (cylinderUnits == 1) {
        // Cubic feet of gas at the working pressure: the litres of gas over the bar.
        const double bar = Global_Functions::ExactBarOfPsi(workingPressure);
        if (bar > 0) shown = Global_Functions::ExactLitersOfCuFt(size) / bar;
    } else {
        // Litres of water: the gas they hold at the working pressure, in cubic feet.
        shown = Global_Functions::ExactCuFtOfLiters(size * workingPressure);
    }
    return Global_Functions::RoundedText(shown, 1);
}

QString CylinderPressureText(double workingPressure, std::uint8_t cylinderUnits) {
    if (InDisplaySystem(cylinderUnits)) return CylinderNumberText(workingPressure);
    // psi shown in bar rounds from the exact value; bar shown in psi is the stored
    // conversion (tens of psi), so the text typed back is the pressure it came from.
    return SingleText(cylinderUnits == 1 ? Global_Functions::ShownPressure(workingPressure, 0, 1)
                                         : Global_Functions::StoredPsi(workingPressure, 0));
}

double FeetOfDisplay(double typed) {
    if (Globals::UnitFlag == 1) return typed;
    return Global_Functions::MetersToFeet(QVariant(typed));
}

bool IsPressureRecordingModel(std::int32_t modelId) {
    switch (modelId) {
    case 6590: case 6669: case 6766: case 6778: case 6868: case 6871: case 6876: case 6877:
        return true;
    default:
        return false;
    }
}

void WriteCursorColumn(const QString& column, const QVariant& value) {
    db::Recordset* rs = MDI_Module::DiveListRS();
    if (!rs || !MDI_Module::CursorOnRow()) return;
    rs->Edit();
    rs->SetField(column, value);
    try {
        rs->Update();
    } catch (...) {
        rs->CancelUpdate();
        throw;
    }
}

}  // namespace TankValues
