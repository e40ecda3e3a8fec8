#pragma once
// Per-dive units and clock. The log stores imperial values and 24-hour times; each
// dive is shown in the unit system and clock of its own settings row (models that
// record their settings) or of the default row DIVEID -1 (dives entered by hand and
// every other model). Stored codes: UNITS 0 imperial / 1 metric, HOUR 0 12-hour /
// 1 24-hour; Global_Functions::InvertSettingFlag turns them into the program's flags.
#include <cstdint>

namespace MDI_Module {

// Models that read their own settings row in LoadDiveUnits (the recorded-settings
// list and 6871).
bool HasOwnUnitsRow(std::int32_t modelId);

// Sets Globals::UnitFlag and HourFlag and Nav().DateFlag and RateUnitFlag from the
// settings row of the dive: its own row (diveId) for a DL7 import (DATATYPE 8) and for
// a recorded dive of a model with its own row, the default row -1 otherwise, chosen by
// CurrentDive().DataType and ModelID as they are at the call. A missing row is created
// with UNITS 0 and HOUR 1 (imperial, 24-hour clock), the flags set to match. Leaves
// DiveSettingsRS on that row. A database failure reaches the caller.
void LoadDiveUnits(std::int32_t diveId);

// The stored UNITS code (0 imperial, 1 metric) of the dive with that lifetime number
// when it was recorded by a dive computer of a model that keeps its settings, else the
// code of the present Globals::UnitFlag. A database failure reaches the caller.
std::uint8_t GetDiveUnits(std::int32_t lifetimeNo);

// Spreads the unit system just chosen (Globals::UnitFlag) to the flags that follow it
// and, unless the current dive's model keeps its recorded clock (and before any dive
// was loaded), to HourFlag and the default settings row (added when missing). A
// database failure reaches the caller.
void ApplyUnitSystem();

}  // namespace MDI_Module
