#pragma once
// Opening one dive from the Queries or History view: the dive becomes current and the
// main window switches to the Dive view.
#include <cstdint>

namespace queries {

// Makes the dive current through the dive cursor. When the cursor holds an applied
// query that lacks the dive, the cursor is reopened over all dives first, so that the
// current-dive record always belongs to the dive shown. Then the position display,
// the current-dive record and the view shown are brought up to date. False (and
// nothing changed) when the log has no such dive.
bool MakeDiveCurrent(std::int32_t diveId);

// Leaves the view shown and shows the Dive view, once control is back in the event
// loop (the view asking may be the one that leaving destroys).
void ShowDiveViewLater();

}  // namespace queries
