#pragma once
// Which controls of the settings view a loaded row and the diver's clicks show, hide,
// enable and disable, by control name ("OsenXPLabel2_38", "DeepStop_Opt_0",
// "NewTIDTxt_1"). The rules work on the entries the save reads, so the view applies
// the result to its widgets and tests read it without a window.
#include "devicesettings/staging_save.h"

#include <QString>
#include <cstdint>
#include <map>

namespace devicesettings {

struct ControlDisplay {
    std::map<QString, bool> visible;
    std::map<QString, bool> enabled;
    // A tab of the alarm tab strip: its number (1 or 2) -> shown; the tab selected.
    std::map<int, bool> alarmTabShown;
    int alarmTabSelected = 0;

    void Show(const QString& name, bool shown) { visible[name] = shown; }
    void Enable(const QString& name, bool on) { enabled[name] = on; }
    // Both boxes of a pair.
    void ShowPair(const QString& pair, bool shown);
    void EnablePair(const QString& pair, bool on);
    // Nothing said about a control: false for the look-ups below.
    bool Shown(const QString& name) const;
    bool Enabled(const QString& name) const;
};

// Box 0 ticked: the tank, buddy or use pair stands "on" (or "tank use").
bool On(const ViewEntries& e, const QString& pair);

// The per-model switches of a row load: the controls no model shows, the deep stop,
// the alarm tabs and the layout of model 6776's free-dive alarms, the depth alarm
// switches and lists, receiver, gauge, conservative factor and gauge timer.
void FlagDisplay(std::int32_t modelId, const ViewEntries& e, ControlDisplay& d);

// The transmitter group's rules for a model with `slotCount` transmitter slots: hides every
// transmitter control first, as a load does, when `fromLoad`; forces later tanks (and
// buddies) off as the rules require.
void TankDisplayUpdate(std::int32_t modelId, int slotCount, ViewEntries& e, ControlDisplay& d, bool fromLoad);

// Slot ind+1 (ind 1 to 3) changed its use; n is box 0 of its use pair after the click
// (1: the slot now serves the tank). Moves the on state between tank and buddy.
void TMT_Set(int ind, int n, ViewEntries& e);

// A click on a depth alarm pair (k = 1 to 3) after the pair rule has set the partner:
// which depth lists and later pairs are enabled, later alarms switched off.
void DepthAlarmClicked(int k, ViewEntries& e, ControlDisplay& d);

}  // namespace devicesettings
