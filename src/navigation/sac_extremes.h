#pragma once
// The lowest and highest air consumption over tanks 1 to 3 of the dives that have a
// cylinder, a start and an end pressure and a consumption above 0 on that tank.
#include "navigation/nav_state.h"

namespace MDI_Module {

// Sets Nav().SacMin and SacMax over the whole log (an empty filter) or over the dives
// a filter selects: filter.sql is a condition on DIVEDATA columns such as
// "DIVEDATA.DIVEDATE >= ?" (no leading And), its values in filter.params. A database
// failure reaches the caller and leaves both values as they were.
void LoadSacExtremes(const SqlStatement& filter = {});

}  // namespace MDI_Module
