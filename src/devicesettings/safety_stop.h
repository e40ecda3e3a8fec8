#pragma once
// The safety stop lists of the settings view: the stop mode, the stop time and the
// stop depth, which only model 6877 shows.
#include "devicesettings/value_lists.h"

namespace devicesettings {

struct SafetyStopLists {
    bool groupShown = false;     // the mode list and its label
    bool detailsShown = false;   // the stop time and depth lists and their labels
    ValueList mode, time, depth;
    QString depthUnit;           // " (FT):" or " (M):" after text 508
};

// Builds the lists from the loaded safety stop values; clamps the stop depth. A Null
// stop time counts as no safety stop.
SafetyStopLists SafetyStopListsOf(std::int32_t modelId, bool imperial, WorkingValues& v);
// The user chose a stop mode: the time and depth lists show for the mode with a stop
// and take their first entry when nothing is selected.
void SafetyStopChosen(std::int32_t modelId, int position, SafetyStopLists& lists);

}  // namespace devicesettings
