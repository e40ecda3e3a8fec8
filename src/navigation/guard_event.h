#pragma once
// Every Qt event that runs a command of the main window or of a view goes through
// GuardEvent: a failure of the log or of a value (db::DbError, any std::exception)
// shows its message and ends that event there. Nothing thrown ever reaches Qt's event
// loop, where it would end the program.
#include <exception>
#include <functional>

namespace navigation {

// Shows the failure, error style, titled with text 280: a failure of the log as text
// 299 (the dive data could not be updated), any other failure in its own words. The
// views reach it through the templates of navigation/view_guard.h.
void ReportEventFailure(const std::exception& failure);

// Runs one event handler. True when it ran to its end; false when it failed (the
// failure was shown).
bool GuardEvent(const std::function<void()>& handler);

}  // namespace navigation
