#pragma once
// The settings view's working values: one per column that the view edits through a
// list, filled from the loaded DC_SETTINGS row, changed by the list builders' clamps
// and read by the save. Loading goes on with the next value whenever one cannot be
// used (missing, Null where a number is needed, out of its range): that value keeps
// what the previous row gave it, and nothing is shown.
#include "devicesettings/settings_choice.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace devicesettings {

struct WorkingValues {
    QString FirmwareText;
    std::int16_t MaxDepth = 0, MaxDepthM = 0;
    std::int16_t TurnPsi = 0, TurnPsiM = 0, EndPsi = 0, EndPsiM = 0;
    std::int16_t EDT = 0, DTR = 0, PO2 = 0, PO2Gas2 = 0, PO2Gas3 = 0;
    std::uint8_t MaxNiBG = 0;
    std::int16_t MaxAtrBG = 0;
    std::uint8_t DiveSample = 0, Backlight = 0, BacklightLevel = 0;
    QVariant SafetyTime, SafetyDepth;          // Null kept
    std::uint8_t SafetyDepthM = 0;
    // Free-dive depth alarms: feet (Null kept) and metres.
    QVariant MaxDepth1, MaxDepth2, MaxDepth3;
    std::int16_t MaxDepth1M = 0, MaxDepth2M = 0, MaxDepth3M = 0;
    std::int32_t TID[4] = {0, 0, 0, 0};
    std::int32_t BudTID[3] = {0, 0, 0};        // the buddy transmitter's ID, without the use flag
    // Model 6776: the free-dive alarms packed in RESERVED1.
    std::int32_t Reserved1 = 0;
    std::uint8_t FdwBDSI = 0, FdwEDT = 0, FdwSRT = 0, FdwRDI = 0, FdwRDIMetric = 0;
};

// The firmware text shown for a row: "XX" when no serial is selected, else FIRMWAREREV
// (a Null revision keeps `previous`), followed by "." and the build RESERVED2 in two
// digits when the build is 1 to 99.
QString FirmwareTextOf(const SettingsRow& row, const QString& serialText, const QString& previous);

// Fills the working values from the row in the load's order, then applies the
// free-dive depth-alarm limits. `imperial` is the view's unit pair (box 0 ticked).
void LoadWorkingValues(const SettingsRow& row, std::int32_t modelId, const QString& serialText, bool imperial,
                       WorkingValues& v);

// The free-dive depth-alarm limits (feet 330 and metres 100 at most; each side raised
// to its least value when the other is set). A Null foot value stays Null.
void ApplyDepthAlarmLimits(WorkingValues& v);

// A number of the row that fits [lo, hi], or nothing (missing, Null, not a whole
// number, out of range). Fractions round half to even, as the stored conversions do.
std::optional<std::int64_t> RowNumber(const SettingsRow& row, const char* column, std::int64_t lo, std::int64_t hi);

}  // namespace devicesettings
