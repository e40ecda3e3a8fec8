#pragma once
// Loading one settings row into what the settings view shows, in the load's fixed
// order: switch pairs and transmitter switches, working values, safety stop lists, the
// set-clock reset, the value lists, the transmitter IDs. The widgets display this
// state; the save reads it back.
#include "devicesettings/free_dive.h"
#include "devicesettings/safety_stop.h"
#include "devicesettings/staging_save.h"
#include "devicesettings/value_lists.h"

namespace devicesettings {

struct ViewState {
    WorkingValues values;
    ViewEntries entries;
    ValueList maxDepth, turnPsi, endPsi, dtr, po2, po2Gas2, po2Gas3, niBar, atr, backlight, backlightLevel,
        sampleRate;
    EdtLists edt;
    SafetyStopLists safety;
    FreeDepthLists freeDepth;
    // Model 6776's packed free-dive alarms.
    ValueList fdwEdt, fdwSrt, fdwRdi;
    FdwBdsiLists fdwBdsi;
    bool imperial() const { return entries.Box(QStringLiteral("Unit_Opt"), 0); }
};

// Loads `row` of model `modelId`; `serialText` is the serial list's text ("" when the
// model has no device row), `niBarSegments` the nitrogen bar bound. The previous
// state's values stay where the row cannot give them. This is the view's
// DC_InitSettings, run on every row load; it also does the work of InitSetTimeCombo
// (the box that takes the clock time from the PC starts unticked) and of InitDateTime
// (the set-clock group starts unticked, at "01:00" and today's date).
void LoadView(const SettingsRow& row, std::int32_t modelId, const QString& serialText, std::uint8_t niBarSegments,
              ViewState& s);

// Rebuilds the unit-dependent lists after the unit pair changed.
void UnitsChanged(std::int32_t modelId, ViewState& s);

// The diver chose an entry of a free-dive depth list.
void FreeDepthPicked(std::int32_t modelId, int index, const QString& text, ViewState& s);

// Copies the lists' selections into the entries the save reads.
void TakeListChoices(ViewState& s);

}  // namespace devicesettings
