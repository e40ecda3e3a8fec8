#pragma once
// The free-dive alarm lists of the settings view: the three depth alarms, whose depths
// rise from alarm 1 to alarm 3 (10 ft or 1 m apart at least), and the four lists of
// model 6776 whose values share one packed column.
#include "devicesettings/value_lists.h"

#include <array>

namespace devicesettings {

using FreeDepthLists = std::array<ValueList, 3>;

// Builds the three depth lists from the working values of the unit shown, raising
// alarms 2 and 3 above the alarm before them. In the metric view of a model outside
// the fine metric set the lists stay empty.
FreeDepthLists FreeDepthListsOf(std::int32_t modelId, bool imperial, WorkingValues& v);

// The diver chose `text` in depth list `index` (0 to 2): its depth becomes the alarm's,
// and the later alarms and lists are pushed up where they no longer lie above it.
void FreeDepthChosen(std::int32_t modelId, bool imperial, int index, const QString& text, WorkingValues& v,
                     FreeDepthLists& lists);

// Model 6776: elapsed dive time "OFF", "05".."30"; surface recovery "OFF", "01".."30";
// the depth interval in the unit shown; the duration as minutes 0..1 and seconds 00..59.
ValueList FdwEdtList();
ValueList FdwSrtList();
ValueList FdwRdiList(bool imperial, const WorkingValues& v);
struct FdwBdsiLists {
    ValueList minutes, seconds;
};
FdwBdsiLists FdwBdsiListsOf();
// A loaded duration (seconds) as the two lists' positions; more than a minute of
// seconds caps the seconds at 00 once the minutes read 1.
void FdwBdsiChosen(FdwBdsiLists& lists);

}  // namespace devicesettings
