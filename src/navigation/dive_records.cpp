#include "navigation/dive_records.h"

#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "logstore/log_connection.h"
#include "logstore/log_store.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "navigation/pass_over.h"
#include "navigation/view_form.h"
#include "navigation/view_switching.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/long_work.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace MDI_Module {
namespace {

using Global_Functions::GetText;

void ShowError(const QString& text) { CustomMsg_Function::ShowMessage(text, 16, GetText(280)); }

// The failure tag of each per-dive table, in PerDiveTables() order: the settings row
// and the dive's own row share "#1.".
QString StepTag(int index) {
    return QStringLiteral("#%1.").arg(index <= 1 ? 1 : index + 1);
}

QString DeleteFailureText(int step) { return GetText(191) + (step >= 0 ? StepTag(step) : QString()); }

bool RowExists(const char* table, const char* key, const QString& text) {
    const double number = Runtime::Val(text);
    const QVariant n = Global_Functions::OpenLog().Scalar(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(QLatin1String(table), QLatin1String(key)),
        {number});
    return n.toInt() > 0;
}

// The remembered LOCID or SITEID, when it names a row that still exists.
std::optional<std::int32_t> RememberedId(const QString& text, bool (*valid)(const QString&)) {
    if (text == QLatin1String("0") || !valid(text)) return std::nullopt;
    return std::int32_t(Runtime::Val(text));
}

}  // namespace

void DeletePerDiveRows(db::Database& log, const std::optional<std::int32_t>& diveId, int& step) {
    db::Transaction transaction(log);
    const QStringList& tables = PerDiveTables();
    for (step = 0; step < tables.size(); ++step) {
        const QString& table = tables[step];
        // A table or column that an older log lacks holds no row of any dive.
        if (!log.TableExists(table) || !log.FieldExists(table, QStringLiteral("DIVEID"))) continue;
        if (diveId)
            log.Execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE DIVEID = ?"), {*diveId});
        else
            log.Execute(QStringLiteral("DELETE FROM ") + table);
    }
    step = -1;
    transaction.Commit();
}

DeleteAllOutcome DeleteEveryDive(db::Database& log, platform::LongWork* work) {
    DeleteAllOutcome out;
    const int dives = log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDATA")).toInt();
    // The window (when it is due) and its Cancel come before the first delete.
    if (work && !work->StepOrStop(dives, 0, GetText(6973))) {
        out.kind = DeleteAllOutcome::Stopped;
        return out;
    }
    // A Cancel stops the statement that runs (emptying a table is one step of SQLite's,
    // which only an interrupt stops), any that would follow it, and a wait for a lock.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable ended;
    sqlite3* running = nullptr;   // the worker's connection while it is open
    bool finished = false, deleted = false;
    int step = 0;
    // The worker's connection is opened, used and closed on the worker's thread alone.
    std::thread worker([&] {
        try {
            std::unique_ptr<db::Database> mine = logstore::OpenLogBeside(log);
            sqlite3_progress_handler(
                mine->handle(), 1000, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
                &stop);
            // A lock another connection holds is waited for as long as the log's own
            // connection would (5 s), or until the diver cancels.
            sqlite3_busy_handler(
                mine->handle(),
                [](void* flag, int waited) {
                    if (static_cast<std::atomic<bool>*>(flag)->load() || waited >= 250) return 0;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return 1;
                },
                &stop);
            {
                std::lock_guard<std::mutex> l(lock);
                running = mine->handle();
            }
            try {
                if (!stop) {
                    DeletePerDiveRows(*mine, std::nullopt, step);
                    deleted = true;
                }
            } catch (const std::exception&) {
            }
            {
                std::lock_guard<std::mutex> l(lock);
                running = nullptr;
            }
            mine->Close();
        } catch (const std::exception&) {
        }
        std::lock_guard<std::mutex> l(lock);
        finished = true;
        ended.notify_all();
    });
    bool stopped = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> l(lock);
            if (ended.wait_for(l, std::chrono::milliseconds(40), [&] { return finished; })) break;
        }
        if (work && !stopped && !work->StepOrStop(dives, 0, GetText(6973))) {
            // One transaction, interrupted: nothing of it is kept.
            stopped = true;
            stop = true;
            std::lock_guard<std::mutex> l(lock);
            if (running) sqlite3_interrupt(running);
        }
    }
    worker.join();
    // What counts is whether the deletes were committed, not when the Cancel came.
    out.kind = deleted ? DeleteAllOutcome::Deleted : stopped ? DeleteAllOutcome::Stopped : DeleteAllOutcome::Failed;
    out.step = step;
    return out;
}

const QStringList& PerDiveTables() { return logstore::PerDiveTables(); }

bool InitialNewDive() {
    NavState& nav = Nav();
    try {
        db::Database& log = Global_Functions::OpenLog();
        const QDateTime now = platform::Clock::Current().Now();
        const QString today = now.date().toString(QStringLiteral("yyyy/MM/dd"));
        const QVariant lastNo = log.Scalar(QStringLiteral("SELECT MAX(DIVENO) FROM DIVEDATA WHERE DIVEDATE = ?"), {today});
        const int diveNo = lastNo.isNull() ? 1 : lastNo.toInt() + 1;

        // A dive entered by hand breathes from its first tank, as every hand-entered dive
        // of the log does: the tank panel shows that tank On and its values in use.
        QStringList columns = {"LIFETIMEDIVENO", "DIVEDATE", "DIVETIME", "STIME",   "MODELID", "MODELSERNO",
                               "DATATYPE",       "DIVENO",   "TANK1ON",  "TANK2ON", "TANK3ON", "TANK4ON",
                               "RECVON"};
        QVariantList values = {nav.DiveLTDRange[1], today, now.time().toString(QStringLiteral("HH:mm")),
                               QStringLiteral("00:00"), Global_Functions::GetModelId(nav.SelectedModelName),
                               1, 0, diveNo, -1, 0, 0, 0, 0};
        if (auto loc = RememberedId(nav.RegLastLocation, ValidLocation)) {
            columns << QStringLiteral("LOCID");
            values << *loc;
        }
        if (auto site = RememberedId(nav.RegLastDiveSite, ValidDiveSite)) {
            columns << QStringLiteral("SITEID");
            values << *site;
        }
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
        // The row and the note that it is not saved yet are stored together, so a crash
        // never leaves a blank dive that the next opening would take for a real one.
        db::Transaction tx(log);
        log.Execute(QStringLiteral("INSERT INTO DIVEDATA (") + columns.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                    values);
        nav.NewDiveID = std::int32_t(log.LastInsertId());
        logstore::RememberUnsavedNewDive(log, nav.NewDiveID);
        tx.Commit();
    } catch (const std::exception&) {
        ShowError(GetText(623));
        return false;
    }
    nav.NewDiveUnsaved = true;
    nav.DiveEditState = kEditsPending;
    return true;
}

bool PositionOnNewDive() {
    NavState& nav = Nav();
    bool found = false;
    try {
        found = ReopenDiveList() && MoveToDiveID(nav.NewDiveID);
        if (!found && IsQueryApplied()) {
            // The query's dives do not include the dive being entered: show all dives.
            nav.DiveListSQL = FullDiveListSQL();
            found = ReopenDiveList() && MoveToDiveID(nav.NewDiveID);
        }
    } catch (const std::exception&) {
        found = false;
    }
    if (!found) DropNewDive();
    return found;
}

void DropNewDive() {
    NavState& nav = Nav();
    if (!nav.NewDiveUnsaved && nav.NewDiveID == -1) return;
    const std::int32_t id = nav.NewDiveID;
    nav.NewDiveUnsaved = false;
    nav.NewDiveID = -1;
    // The Dive view's entries belong to the dropped dive: never offer them for saving
    // into the dive that becomes current next.
    nav.DiveEditState = kNoEdits;
    if (id > 0) {
        PassOver([id] {
            int step = 0;
            DeletePerDiveRows(Global_Functions::OpenLog(), id, step);
        });
    }
    OpenDivesCursor();
}

bool DeleteDiveInfo(const QVariant& diveId) {
    int step = 0;
    try {
        DeletePerDiveRows(Global_Functions::OpenLog(), Runtime::CLng(Runtime::ToNumber(diveId)), step);
    } catch (const std::exception&) {
        ShowError(DeleteFailureText(step));
        return false;
    }
    return true;
}

bool DeleteAllDives() {
    if (!CustomMsg_Function::ConfirmLoss(GetText(119), 20, GetText(184))) return false;
    // No view may go on showing, or later save, a dive that is about to go.
    const int shown = Nav().OpenViewNo;
    if (!LeaveShownView(Leave::DeleteAll)) return false;
    DeleteAllOutcome outcome;
    try {
        platform::LongWork work(GetText(184), GetText(135));
        outcome = DeleteEveryDive(Global_Functions::OpenLog(), &work);
    } catch (const std::exception&) {
        outcome = {};
    }
    if (outcome.kind != DeleteAllOutcome::Deleted) {
        if (outcome.kind == DeleteAllOutcome::Stopped) CustomMsg_Function::ShowMessage(GetText(6974), 48, GetText(184));
        else ShowError(DeleteFailureText(outcome.step));
        // The dives are all still there: so is the view that showed one of them.
        if (navigation::FrameHost* host = navigation::FrameHost::Current(); host && shown > 0 && Nav().OpenViewNo == 0)
            PassOver([host, shown] { host->ShowViewForm(shown); });
        return false;
    }
    NavState& nav = Nav();
    nav.CurrentDiveID = -1;
    CurrentDive().LifeTimeDiveNo = -1;
    nav.NewDiveUnsaved = false;
    nav.NewDiveID = -1;
    nav.DiveEditState = kNoEdits;
    // The cursor must not keep rows that are gone: it is reopened, empty.
    PassOver([] { ReopenDiveList(); });
    if (navigation::FrameHost* host = navigation::FrameHost::Current()) {
        PassOver([host] { host->SetLtdText(QString()); });
        PassOver([host] { host->SetViewBarItemSelected(QStringLiteral("Personal"), true); });
    }
    PassOver([] { ResetViewsAfterDeleteAll(navigation::kPersonal); });
    return true;
}

bool ValidLocation(const QString& text) { return RowExists("LOCATIONS", "LOCID", text); }
bool ValidDiveSite(const QString& text) { return RowExists("DIVESITES", "SITEID", text); }

void GetFirstLastDiveNo() {
    NavState& nav = Nav();
    nav.LastLTDN = 0;
    nav.DiveLTDRange[0] = 0;
    auto rs = Global_Functions::OpenLog().OpenRecordset(
        QStringLiteral("SELECT MAX(LIFETIMEDIVENO), MIN(LIFETIMEDIVENO) FROM DIVEDATA WHERE LIFETIMEDIVENO > 0"),
        db::RecordsetType::Snapshot);
    if (rs->IsEOF() || rs->Field(0).isNull()) return;
    nav.LastLTDN = rs->Field(0).toInt();
    nav.DiveLTDRange[0] = rs->Field(1).toInt();
}

void ReIndexLTD(const QVariant& ltdn) {
    GetFirstLastDiveNo();
    const std::int32_t first = Nav().DiveLTDRange[0];
    const std::int32_t last = Nav().LastLTDN;
    const std::int32_t gap = std::int32_t(Runtime::Val(ltdn.toString()));
    if (first == 0 || last == 0 || gap >= last) return;

    db::Database& log = Global_Functions::OpenLog();
    const bool fromStart = gap <= first;
    std::vector<QVariant> ids;
    {
        auto rs = fromStart ? log.OpenRecordset(QStringLiteral("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC"),
                                                db::RecordsetType::Snapshot)
                            : log.OpenRecordset(QStringLiteral("SELECT DIVEID FROM DIVEDATA WHERE LIFETIMEDIVENO > ? "
                                                               "ORDER BY LIFETIMEDIVENO ASC"),
                                                db::RecordsetType::Snapshot, {gap});
        for (; !rs->IsEOF(); rs->MoveNext()) ids.push_back(rs->Field(0));
    }
    db::Transaction transaction(log);
    std::int32_t number = fromStart ? 1 : gap;
    for (const QVariant& id : ids)
        log.Execute(QStringLiteral("UPDATE DIVEDATA SET LIFETIMEDIVENO = ? WHERE DIVEID = ?"), {number++, id});
    transaction.Commit();
}

}  // namespace MDI_Module
