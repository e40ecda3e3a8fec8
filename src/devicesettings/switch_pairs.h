#pragma once
// Loading the settings view's switch pairs and transmitter controls from a row: each
// pair's stored box gets the column's 0 or 1 and its partner the inverse, the box being
// the one the save reads (StoredBox), so saving an unchanged view writes back what
// was loaded.
#include "devicesettings/staging_save.h"

namespace devicesettings {

// The inverse of a setting flag: 1 for anything but 1, 0 for 1.
int InvertSettingFlag(const QVariant& value);
// Sets both boxes of a pair from the stored box's value.
void SetPair(ViewEntries& e, const QString& pair, std::int32_t modelId, const QVariant& storedValue);

// The one-byte settings: clock, units, alarms, water, conservatism, deep stop, the
// free-dive alarm switches and the gauge timer. A pair the model does not fill keeps
// what the previous row gave it. Also does the work of DC_InitFlag, with
// LoadTransmitters below for its transmitter step.
void LoadSwitchPairs(const SettingsRow& row, std::int32_t modelId, ViewEntries& e);

// The transmitter switches and ID boxes. The ID boxes are emptied first, so IDs of the
// previously shown device are never saved for this one. Also does the work of InitTMTs
// (the switches) and of InitTankIDs (the ID boxes).
void LoadTransmitters(const SettingsRow& row, std::int32_t modelId, const WorkingValues& v, ViewEntries& e);

// Model 6877: tank n can be on only while tanks 1 to n-1 are; a tank switched off
// switches the later ones off. Other models have no tank rows to keep in step.
void KeepTanksInOrder(std::int32_t modelId, ViewEntries& e);

}  // namespace devicesettings
