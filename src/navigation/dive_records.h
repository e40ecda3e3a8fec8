#pragma once
// Adding a dive by hand, deleting one dive or all dives, and the lifetime-number
// look-ups of the dive list.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace db {
class Database;
}
namespace platform {
class LongWork;
}

namespace MDI_Module {

// Every table that holds rows of one dive, keyed by DIVEID. Deleting a dive clears it
// from all of them, so no row of a deleted dive is left for anything to find.
const QStringList& PerDiveTables();
// Deletes the rows of one dive (or, without a DIVEID, of every dive) from every
// per-dive table, all or nothing. `step` tells the table being worked on when a
// failure leaves; -1 once every delete ran (the commit itself failed).
void DeletePerDiveRows(db::Database& log, const std::optional<std::int32_t>& diveId, int& step);

// Deletes every dive of log, all or nothing, on a connection and a thread of its own
// (SQLite empties a table at once, far faster than row by row, but reports nothing
// meanwhile), while this thread keeps work's window up to date; its Cancel interrupts
// the deletes, and then nothing is deleted.
struct DeleteAllOutcome {
    enum Kind { Deleted, Stopped, Failed } kind = Failed;
    int step = 0;   // Failed: as DeletePerDiveRows tells it
};
DeleteAllOutcome DeleteEveryDive(db::Database& log, platform::LongWork* work);

// Writes the DIVEDATA row of a dive entered by hand: lifetime number DiveLTDRange[1],
// today's date and time, STIME "00:00", the model of SelectedModelName (0 when the log
// does not know it), MODELSERNO 1, DATATYPE 0, the next dive number of the day, and the
// remembered LOCID and SITEID when they are not "0" and still exist. On success sets
// NewDiveUnsaved, NewDiveID (the row's DIVEID) and DiveEditState 2 and answers true. A
// failure shows text 623 (title 280), writes nothing, leaves NewDiveUnsaved clear and
// answers false: the caller stops adding.
bool InitialNewDive();

// Puts the cursor on the new dive (NewDiveID) after InitialNewDive: reopens it over
// DiveListSQL and, when a query's list does not hold the new dive, returns to the full
// list so that the dive being entered is the one shown. False when the new dive cannot
// be found (it is then dropped); CurrentDiveID follows the cursor's row either way.
// The caller then shows the position (ShowDivePosition) and the dive.
bool PositionOnNewDive();

// Drops the unsaved new dive: deletes the rows of NewDiveID (never another dive),
// clears NewDiveUnsaved and NewDiveID, sets DiveEditState 0 (so that the dropped
// entries are never offered for saving into another dive) and reopens the cursor.
// Failures are passed over. Nothing when no new dive is unsaved.
void DropNewDive();

// Deletes the dive with that DIVEID from every per-dive table in one transaction. A
// failure shows text 191 followed by the failing step's tag (title 280), changes
// nothing and answers false.
bool DeleteDiveInfo(const QVariant& diveId);

// The "DeleteAllDives" command: asks text 119 (title 184); on Yes empties every
// per-dive table in one transaction (the default settings row DIVEID -1 included),
// after the shown view was left without saving the Dive view's edits (every other
// view but Personal is left as on a view switch),
// then no dive is current, the "LTD" tool is empty, "Personal" is selected and the
// Personal view opened (ResetViewsAfterDeleteAll 1). A failure shows text 191 (title
// 280) and changes nothing. True when the dives were deleted.
bool DeleteAllDives();

// True when LOCATIONS (DIVESITES) has a row with the number the text starts with
// (blanks ignored, 0 when it has none). A database failure reaches the caller.
bool ValidLocation(const QString& text);
bool ValidDiveSite(const QString& text);

// DiveLTDRange[0] and LastLTDN: the lowest and highest lifetime number above 0 (both 0
// when no dive is numbered above 0).
void GetFirstLastDiveNo();
// Closes the gap a removed dive left at lifetime number ltdn: from 1 when ltdn is at or
// below the first number, else the dives above ltdn move down by one. Nothing when ltdn
// is at or above the last number. One transaction; a failure reaches the caller.
void ReIndexLTD(const QVariant& ltdn);

}  // namespace MDI_Module
