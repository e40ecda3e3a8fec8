#pragma once
// The dive cursor: the ordered, updatable view over the dives of the open log whose
// current row is the current dive. Its statement is Nav().DiveListSQL (all dives in
// lifetime order, or a query's dives, values bound). Whenever the cursor is positioned
// Nav().CurrentDiveID becomes the DIVEID of its row, so nothing ever acts on a dive
// that the cursor does not show.
#include <QVariant>
#include <cstdint>

namespace db {
class Recordset;
}

namespace MDI_Module {

// The cursor (nullptr before the first open). Its current row is the current dive.
db::Recordset* DiveListRS();
// True when the cursor is open and stands on a row.
bool CursorOnRow();

// (Re)opens the cursor on the open log and brings everything that shows the current
// dive up to date: rewrites DATATYPE 2 as 3, runs the data upgrades when due, reopens
// the cursor over DiveListSQL, reads the air-consumption extremes, stands on the dive
// Nav().CurrentDiveID names (the first dive when it names none or one the cursor does
// not hold, CurrentDiveID then following it), loads its units, builds DiveListKey,
// fills the status bar and the "LTD" tool, reloads the view shown (UpdateMDIInfo with
// its question) and the current-dive record. On an empty cursor CurrentDiveID and
// CurrentDive().LifeTimeDiveNo become -1 and nothing else is refreshed. A failing step
// is passed over and the next one runs; nothing is reported.
void OpenDivesCursor();

// Reopens the cursor over DiveListSQL on its first row and nothing more. Empty: sets
// CurrentDiveID and CurrentDive().LifeTimeDiveNo to -1 and answers false. Otherwise
// CurrentDiveID becomes the first row's DIVEID. A database failure reaches the caller.
bool ReopenDiveList();

// Stands on the first row, from the start, whose DIVEID (or LIFETIMEDIVENO) equals the
// value; on the first row when none has it (false then). CurrentDiveID follows the
// row either way. False as well when the cursor is empty.
bool MoveToDiveID(std::int32_t diveId);
bool MoveToLifetimeNo(const QVariant& lifetimeNo);

enum class DiveMove { First, Previous, Next, Last };

// The move of the navigation tools: nothing when the cursor is already at that end
// (false); otherwise moves and shows the new position (ShowDivePosition with the list
// key, then UpdateMDIInfo without a question). A failing previous-move puts the cursor
// back on its first row and ends there, CurrentDiveID following it. The caller saves
// or drops the shown view's edits first.
bool MoveDive(DiveMove move);

// The position display of the cursor's row: CurrentDiveID, the "LTD" tool's text
// ("#" lifetime number, display date, display time) and the status bar; DiveListKey
// too when setListKey. The date and time follow the flags in force.
void ShowDivePosition(bool setListKey);

// "#" + LIFETIMEDIVENO + " " + display date + " " + display time of the cursor's row,
// the date ordered by the unit system that GetDiveUnits gives for its lifetime number.
QString PositionTextOfRow();

// Closes the cursor (another log is about to be opened or closed).
void CloseDivesCursor();

}  // namespace MDI_Module
