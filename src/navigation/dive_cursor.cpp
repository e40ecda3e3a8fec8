/*
 * Keeps one recordset over the dive list and makes its row the current dive: each successful
 * positioning copies the row's DIVEID into Nav().CurrentDiveID, and the unit flags, position text,
 * status bar and LTD tool are then derived from that row. OpenDivesCursor does the full refresh,
 * ReopenDiveList only rebuilds the recordset, and MoveDive steps through it. The row readers use
 * the recordset unchecked, so a cursor must be open and on a row before they run.
 */
#include "navigation/dive_cursor.h"

#include "common/alarm_texts.h"
#include "common/dates_times.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/units.h"
#include "logstore/data_upgrades.h"
#include "navigation/current_dive.h"
#include "navigation/dive_tools.h"
#include "navigation/dive_units.h"
#include "navigation/nav_state.h"
#include "navigation/pass_over.h"
#include "navigation/sac_extremes.h"
#include "navigation/view_form.h"
#include "navigation/view_switching.h"
#include "platform/db.h"

#include <exception>
#include <memory>

namespace MDI_Module {
namespace {

// Returned by reference so that opening and closing can replace the recordset. Replacing it
// destroys the old one, so a pointer taken from DiveListRS() must not be kept across a reopen or
// close.
std::unique_ptr<db::Recordset>& CursorSlot() {
    static std::unique_ptr<db::Recordset> rs;
    return rs;
}

// Captures the flag when constructed and puts it back on scope exit, also when an exception leaves
// the scope. Declare it before changing the flag.
struct KeepUnitFlag {
    std::uint8_t kept = Globals::UnitFlag;
    ~KeepUnitFlag() { Globals::UnitFlag = kept; }
};

QVariant RowField(const char* column) { return DiveListRS()->Field(QString::fromLatin1(column)); }

void FollowCursorRow() { Nav().CurrentDiveID = RowField("DIVEID").toInt(); }

// The unit and clock flags of the cursor's row, chosen by that row's own DATATYPE and
// MODELID (not those of the dive loaded before).
void LoadUnitsOfRow() {
    CurrentDiveRecord& d = CurrentDive();
    const int type = RowField("DATATYPE").toInt();
    // A row can still hold 2 here, because a failure of the rewrite in OpenDivesCursor is passed
    // over; it is then treated as 3. Both fields are set before LoadDiveUnits so that it finds
    // this row's values.
    d.DataType = std::uint8_t(type == 2 ? 3 : type);
    d.ModelID = RowField("MODELID").toInt();
    LoadDiveUnits(RowField("DIVEID").toInt());
}

void ShowStatusOfRow() {
    UpdateDiveStatusBar(RowField("LIFETIMEDIVENO"), Global_Functions::ToDisplayDate(RowField("DIVEDATE").toString()),
                        Global_Functions::ToDisplayTime(RowField("DIVETIME").toString(), Globals::HourFlag),
                        RowField("DIVENO"), Global_Functions::GetModelNameOrText(RowField("MODELID")),
                        RowField("MODELSERNO"), Global_Functions::GetLocationName(RowField("LOCID")),
                        Global_Functions::GetDiveSiteName(RowField("SITEID")));
}

void SetLtdTool(const QString& text) {
    if (navigation::FrameHost* host = navigation::FrameHost::Current()) host->SetLtdText(text);
}

bool OpenCursor() {
    db::Database& log = Global_Functions::OpenLog();
    CursorSlot() = log.OpenRecordset(Nav().DiveListSQL.sql, db::RecordsetType::Dynaset, Nav().DiveListSQL.params);
    // Only an empty result touches CurrentDiveID. With rows present it keeps its old value, which
    // lets OpenDivesCursor find the same dive again after a reopen.
    if (CursorSlot()->IsEOF()) {
        CurrentDive().LifeTimeDiveNo = -1;
        Nav().CurrentDiveID = -1;
        return false;
    }
    return true;
}

bool MoveToFirstMatch(const QString& column, const QVariant& value) {
    db::Recordset* rs = DiveListRS();
    if (!rs || rs->RecordCount() == 0) return false;
    rs->MoveFirst();
    const bool found = rs->FindFirst(column, value);
    // A miss still moves the current dive: with DIVEIDs 4, 7, 9 in the list, looking for 8 returns
    // false and leaves CurrentDiveID at 4. Callers that need the exact dive must test the result.
    if (!found) rs->MoveFirst();
    FollowCursorRow();
    return found;
}

}  // namespace

db::Recordset* DiveListRS() { return CursorSlot().get(); }

bool CursorOnRow() {
    const db::Recordset* rs = DiveListRS();
    return rs && !rs->IsEOF() && !rs->IsBOF();
}

void OpenDivesCursor() {
    // Runs before the cursor is opened, as do the upgrades, so that the rows are read in their
    // updated form.
    PassOver([] { Global_Functions::OpenLog().Execute(QStringLiteral("UPDATE DIVEDATA SET DATATYPE = 3 WHERE DATATYPE = 2")); });
    PassOver([] { DataUpgrades::RunIfNeeded(Global_Functions::OpenLog()); });
    bool hasRows = false;
    try {
        hasRows = OpenCursor();
    } catch (const std::exception&) {
        // A statement that cannot be opened shows no dive rather than a stale one.
        CursorSlot().reset();
        CurrentDive().LifeTimeDiveNo = -1;
        Nav().CurrentDiveID = -1;
    }
    if (!hasRows) return;

    PassOver([] { LoadSacExtremes(); });
    PassOver([] {
        // Values below 1, such as the -1 left by an empty list, name no dive and lead to the first
        // row.
        if (Nav().CurrentDiveID >= 1)
            MoveToDiveID(Nav().CurrentDiveID);
        else {
            DiveListRS()->MoveFirst();
            FollowCursorRow();
        }
    });
    // The units are loaded before the position text and status bar, whose date and time are
    // formatted with the flags in force.
    PassOver([] { LoadUnitsOfRow(); });
    PassOver([] { Nav().DiveListKey = PositionTextOfRow(); });
    PassOver([] { ShowStatusOfRow(); });
    PassOver([] { SetLtdTool(Nav().DiveListKey); });
    PassOver([] { UpdateMDIInfo(true); });
    PassOver([] { LoadCurrentDive(); });
}

bool ReopenDiveList() {
    if (!OpenCursor()) return false;
    DiveListRS()->MoveFirst();
    FollowCursorRow();
    return true;
}

bool MoveToDiveID(std::int32_t diveId) { return MoveToFirstMatch(QStringLiteral("DIVEID"), diveId); }

bool MoveToLifetimeNo(const QVariant& lifetimeNo) {
    return MoveToFirstMatch(QStringLiteral("LIFETIMEDIVENO"), lifetimeNo);
}

bool MoveDive(DiveMove move) {
    db::Recordset* rs = DiveListRS();
    if (!rs || rs->RecordCount() == 0) return false;
    const int position = rs->AbsolutePosition();
    // Positions count from 0, so five dives give last = 4, and Next or Last at position 4 returns
    // false without refreshing anything.
    const int last = rs->RecordCount() - 1;
    switch (move) {
    case DiveMove::First:
        if (position == 0) return false;
        rs->MoveFirst();
        break;
    case DiveMove::Previous:
        if (position == 0) return false;
        try {
            rs->MovePrevious();
        } catch (const db::DbError&) {
        }
        // The exception is swallowed above because this test covers both outcomes: a step that
        // threw and one that ran off the start. A throw that leaves the cursor on a row counts as
        // a normal move.
        if (!CursorOnRow()) {
            // A failed step back ends on the first dive, and the current dive follows.
            rs->MoveFirst();
            FollowCursorRow();
            return false;
        }
        break;
    case DiveMove::Next:
        if (position == last || rs->IsEOF()) return false;
        rs->MoveNext();
        // Stepping past the final row would leave no current row to read, so the cursor goes back
        // onto it.
        if (rs->IsEOF()) rs->MovePrevious();
        break;
    case DiveMove::Last:
        if (position == last || rs->IsEOF()) return false;
        rs->MoveLast();
        break;
    }
    ShowDivePosition(true);
    UpdateMDIInfo(false);
    return true;
}

void ShowDivePosition(bool setListKey) {
    FollowCursorRow();
    PassOver([] { LoadUnitsOfRow(); });
    const QString text = PositionTextOfRow();
    SetLtdTool(text);
    ShowStatusOfRow();
    if (setListKey) Nav().DiveListKey = text;
}

QString PositionTextOfRow() {
    const QVariant lifetimeNo = RowField("LIFETIMEDIVENO");
    QString date;
    {
        // The date reads in the dive's own unit system; the flag in force is kept.
        KeepUnitFlag keep;
        // The changed flag holds only for the date. The block ends before the time is formatted,
        // so the caller's flag is back by then.
        Globals::UnitFlag = Global_Functions::InvertSettingFlag(GetDiveUnits(lifetimeNo.toInt()));
        date = Global_Functions::ToDisplayDate(RowField("DIVEDATE").toString());
    }
    return QStringLiteral("#") + lifetimeNo.toString() + u' ' + date + u' ' +
           Global_Functions::ToDisplayTime(RowField("DIVETIME").toString(), Globals::HourFlag);
}

void CloseDivesCursor() { CursorSlot().reset(); }

}  // namespace MDI_Module
