#pragma once
// The settings view's alarm and limit lists: for each list its entries for the model
// and unit system shown, and the entry that the working value selects. Builders clamp
// the working value where the list cannot show it, as the save then writes it.
#include "devicesettings/working_values.h"

#include <QStringList>
#include <cstdint>

namespace devicesettings {

struct ValueList {
    QStringList entries;
    int selected = -1;   // -1: no entry selected
};

bool IsOffEntryModel(std::int32_t modelId);
bool IsFineMetricModel(std::int32_t modelId);
bool IsPressureAlarmModel(std::int32_t modelId);
bool IsTextValuedPressureModel(std::int32_t modelId);
bool IsMinuteEdtModel(std::int32_t modelId);

ValueList MaxDepthList(std::int32_t modelId, bool imperial, WorkingValues& v);
ValueList TurnPsiList(std::int32_t modelId, bool imperial, WorkingValues& v);
ValueList EndPsiList(std::int32_t modelId, bool imperial, WorkingValues& v);
// Hours (or minutes for the minute models) and minutes.
struct EdtLists {
    ValueList first, minutes;
    bool minutesShown = true;
};
EdtLists EdtList(std::int32_t modelId, WorkingValues& v);
ValueList DtrList(std::int32_t modelId, WorkingValues& v);
// One of the three maximum-PO2 lists, from its working value (clamped to 120..160).
ValueList PO2List(std::int16_t& value);
ValueList NiBarList(std::int32_t modelId, std::uint8_t segments, const WorkingValues& v);
ValueList AtrList(std::int32_t modelId, const WorkingValues& v);
// Empty entries when the model hides the list (6771).
ValueList BacklightList(std::int32_t modelId, WorkingValues& v);
ValueList BacklightLevelList(WorkingValues& v);
ValueList SampleRateList(std::int32_t modelId, bool imperial, const WorkingValues& v);

// The user's choice of an entry in the turn or end pressure list.
void TurnPsiChosen(std::int32_t modelId, bool imperial, int position, const QString& text, WorkingValues& v);
void EndPsiChosen(std::int32_t modelId, bool imperial, int position, const QString& text, WorkingValues& v);
// Keeps the elapsed dive time alarm between 0:10 and 3:00: the minutes text to show.
QString EdtMinutesAfterChoice(const QString& hoursText, const QString& minutesText);

}  // namespace devicesettings
