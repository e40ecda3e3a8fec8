// How the diver's waits grow with the log: logs of 1,000 and 10,000 dives (and of
// 100,000 with TYDRA_BENCH_100K set: a log of about 2.3 GiB, minutes to build) of 400
// samples each, made by the benchmark log's own generator. At each size: the opening
// (against a plain synced copy of the log file), the dives listing, a query of five
// criteria with its grid, the History view (each against a plain read of the rows or
// aggregates it shows), the DL7 export of every dive (against a typed read of what it
// reads and a plain write of its files) and the printed dives list (against a plain read
// of its rows), a query listing every dive, Backup (against a plain synced copy),
// renumbering every dive, a new first lifetime number and deleting every dive (against
// plain statements), and the exit right after a change (against a plain synced copy).
// Each counter "ratio" is the work over its reference in the same iterations;
// "peak_MiB" is how far the process's resident memory rose above where it stood before
// the work, at the work's peak.
// After the runs a table gives, per job, the ratio at each size and the growth: the
// work's time per dive at a size over its time per dive at the smallest (1 is linear).
#include "common/builtin_texts.h"
#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/texts.h"
#include "exchange/export_files.h"
#include "exchange/export_state.h"
#include "logstore/install_data.h"
#include "logstore/log_connection.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "mainwindow/dives_listing_frm.h"
#include "mainwindow/log_file_copy.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_records.h"
#include "navigation/lifetime_numbering.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/command_bar.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/long_work.h"
#include "platform/printer_surface.h"
#include "printing/dives_list.h"
#include "printing/print_output.h"
#include "queries/history_frm.h"
#include "queries/queries_frm.h"
#include "queries/query_results.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include "bench_folders.h"
#include "dive_log_fixture.h"
#include "export_every_dive.h"
#include "plain_references.h"
#include "plain_sqlite.h"
#include "query_criteria.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class SilentDialogs : public platform::Dialogs {
public:
    int RunForm(QDialog&, const platform::DialogRequest&) override {
        ++asked;
        return 0;
    }
    platform::DialogAnswer Ask(const platform::DialogRequest& r) override {
        ++asked;
        last = r.text;
        return {true, 1, {}};
    }
    int asked = 0;
    QString last;
};

SilentDialogs& Answerer() {
    static SilentDialogs dialogs;
    return dialogs;
}

// The peak resident memory since the last reset, in MiB; the reset makes the next
// reading the peak of what follows it (Linux: clear_refs 5 resets VmHWM).
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double StatusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

// One log of n dives: the plain database the views read, and the same log enciphered
// as the program keeps it, for the opening.
struct SizedLog {
    explicit SizedLog(int n) : dives(n) {
        const QString plain = platform::SystemDir() + QStringLiteral("/scale-%1.db").arg(n);
        QFile::remove(plain);
        db = db::Database::Create(plain, ";PWD=" + Globals::DBPassword);
        DBUpdate::CreateCurrentSchema(*db);
        benchlog::AddModels(*db);
        benchlog::AddDives(*db, n);
        for (int i = 1; i <= 120; ++i) {
            db->Execute("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES (?)", {QStringLiteral("Location %1").arg(i)});
            db->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES (?)", {QStringLiteral("Dive site %1").arg(i)});
        }
        db->Execute("UPDATE DIVEDATA SET LOCID = 1 + DIVEID % 120, SITEID = 1 + DIVEID % 120");
        db->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) SELECT DIVEID, 1, 0, 0 FROM DIVEDATA");
        log = platform::ProgramSubDir("Logs") + QStringLiteral("/Scale %1.dlg").arg(n);
        copy = platform::ProgramSubDir("Logs") + QStringLiteral("/copy-%1.dlg").arg(n);
        Global_Functions::CipherFile(plain, log, Globals::FileKeyText);
        // Opened once: the model template's rows are merged in then, as on any log the
        // program has opened before.
        logstore::LogStore store;
        store.LogFilePath = log;
        logstore::OpeningHost host;
        store.LoadDatabase(host);
        if (!store.LogLoaded || !store.CloseLog()) qFatal("the log of %d dives does not open", n);
        bytes = QFileInfo(log).size();
        auto ids = db->OpenRecordset("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO", db::RecordsetType::Snapshot);
        for (; !ids->IsEOF(); ids->MoveNext()) diveIds.push_back(ids->Field(0).toLongLong());
    }
    ~SizedLog() {
        if (Globals::LogDB == db.get()) Globals::LogDB = nullptr;
    }
    int dives;
    std::unique_ptr<db::Database> db;
    QString log, copy;
    qint64 bytes = 0;
    std::vector<qint64> diveIds;
};

// One log at a time: a larger one replaces the one before, so that the disk holds two
// logs at most.
SizedLog& LogOf(int n) {
    static std::unique_ptr<SizedLog> current;
    if (!current || current->dives != n) {
        if (current) {
            QFile::remove(current->log);
            QFile::remove(current->copy);
            const QString path = current->db->path();
            current.reset();
            QFile::remove(path);
        }
        current = std::make_unique<SizedLog>(n);
    }
    Globals::LogDB = current->db.get();
    return *current;
}

// What a job measured at one size, for the table at the end.
struct Figures {
    double work = 0, ratio = 0, peak = 0;
};
std::map<std::string, std::map<int, Figures>>& Table() {
    static std::map<std::string, std::map<int, Figures>> table;
    return table;
}

// Runs work and reference beside each other in every iteration; each returns seconds.
template <typename Work, typename Reference>
void Measure(benchmark::State& state, const char* job, Work work, Reference reference) {
    const int n = int(state.range(0));
    double w = 0, r = 0, peak = 0;
    for (auto _ : state) {
        r += reference();
        ResetPeak();
        const double before = StatusMiB("VmRSS:");
        const double s = work();
        peak = std::max(peak, StatusMiB("VmHWM:") - before);
        w += s;
        state.SetIterationTime(s);
    }
    const double iterations = double(state.iterations());
    state.counters["ref_ms"] = r * 1000 / iterations;
    state.counters["ratio"] = w / r;
    state.counters["peak_MiB"] = peak;
    state.counters["dives"] = n;
    Figures& f = Table()[job][n];
    // Repetitions: the table keeps the last; the counters give each.
    f = {w / iterations, w / r, peak};
}

// --- the jobs ---

void BM_Opening(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    Measure(
        state, "opening",
        [&] {
            double s = 0;
            {
                logstore::LogStore store;
                store.LogFilePath = l.log;
                logstore::OpeningHost host;
                Answerer().asked = 0;
                const auto t = Clock::now();
                store.LoadDatabase(host);
                if (store.LogLoaded) MDI_Module::RenumberLifetimeDives(*store.database(), store.FirstLTDN);
                s = SecondsSince(t);
                if (!store.LogLoaded || Answerer().asked != 0)
                    state.SkipWithError(("the log did not open: " + Answerer().last).toUtf8().constData());
            }  // closed without writing back
            QFile::remove(logstore::LogStore::WorkingCopyFor(l.log));
            Globals::LogDB = l.db.get();
            return s;
        },
        [&] {
            const auto t = Clock::now();
            if (!platform::ReplaceFileWithCopy(l.log, l.copy).ok()) qFatal("cannot write the copy");
            return SecondsSince(t);
        });
    state.counters["log_MiB"] = double(l.bytes) / (1 << 20);
}

struct PlainListRow {
    std::int64_t ids[6];
    std::string texts[3];
};

void BM_Listing(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    MDI_Module::Nav().DiveListSQL = {QStringLiteral("SELECT * FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC"), {}};
    Measure(
        state, "listing",
        [&] {
            const auto t = Clock::now();
            DivesListingFrm list;
            list.show();
            list.NewGrid->viewport()->repaint();
            if (list.RowCount() != l.dives) state.SkipWithError("not every dive is listed");
            return SecondsSince(t);
        },
        [&] {
            const auto t = Clock::now();
            plainsql::Stmt s(l.db->handle(),
                             "SELECT DIVEID, LIFETIMEDIVENO, DIVENO, MODELID, LOCID, SITEID, DIVEDATE, DIVETIME, "
                             "MODELSERNO FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC");
            std::vector<PlainListRow> rows;
            while (sqlite3_step(s.get()) == SQLITE_ROW) {
                PlainListRow& r = rows.emplace_back();
                for (int c = 0; c < 6; ++c) r.ids[c] = sqlite3_column_int64(s.get(), c);
                for (int c = 0; c < 3; ++c) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 6 + c));
                    if (text) r.texts[c].assign(text, size_t(sqlite3_column_bytes(s.get(), 6 + c)));
                }
            }
            benchmark::DoNotOptimize(rows.data());
            return SecondsSince(t);
        });
}

// Runs the query chosen on view, its grid shown, against a plain read of the grid's rows.
void MeasureQuery(benchmark::State& state, const char* job, SizedLog& l, QueriesFrm& view) {
    view.resize(1000, 700);
    view.show();
    Measure(
        state, job,
        [&] {
            const auto t = Clock::now();
            view.Cmd->Select("Run");
            view.NewGrid->viewport()->repaint();
            return SecondsSince(t);
        },
        [&] {
            const MDI_Module::SqlStatement& q = MDI_Module::Nav().QuerySQL;
            const auto t = Clock::now();
            if (!q.sql.isEmpty())
                benchmark::DoNotOptimize(plainsql::ReadAll(l.db->handle(), queries::ListingSql(q.sql), q.params));
            return SecondsSince(t);
        });
    state.counters["rows"] = view.NewGrid->model()->rowCount();
}

void BM_Queries(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    QueriesFrm view;
    view.InitInfo();
    benchquery::ChooseFiveCriteria(view, QDate(2009, 1, 1), QDate(2200, 12, 31));
    MeasureQuery(state, "queries", l, view);
    if (view.NewGrid->model()->rowCount() == 0) state.SkipWithError("the query listed no dive");
}

// A query that lists every dive (a date range around the whole log), its grid shown:
// Queries over many dives.
void BM_QueriesAll(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    QueriesFrm view;
    view.InitInfo();
    view.Date_Check->click();
    view.fromDatelst->setDate(QDate(1990, 1, 1));
    view.toDatelst->setDate(QDate(2200, 12, 31));
    MeasureQuery(state, "queries_all", l, view);
    if (view.NewGrid->model()->rowCount() != l.dives) state.SkipWithError("the query did not list every dive");
}

void BM_History(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    const QString sql = plainref::HistorySql();
    Measure(
        state, "history",
        [&] {
            const auto t = Clock::now();
            HistoryFrm view;
            view.InitInfo();
            benchmark::DoNotOptimize(view.NewREcordTxt[8]->text());
            return SecondsSince(t);
        },
        [&] {
            const auto t = Clock::now();
            benchmark::DoNotOptimize(plainsql::ReadAll(l.db->handle(), sql, {2026, 12}));
            return SecondsSince(t);
        });
}

// The export's files written again as plain code would write them.
double PlainWrite(const QString& folder) {
    std::vector<std::pair<QString, QByteArray>> files;
    for (const QFileInfo& fi : QDir(folder).entryInfoList({"*.ZXU"}, QDir::Files, QDir::Name)) {
        QFile in(fi.filePath());
        if (!in.open(QIODevice::ReadOnly)) qFatal("cannot read an exported file");
        files.emplace_back(fi.fileName(), in.readAll());
    }
    const QString plainFolder = platform::SystemDir() + "/plain-export";
    QDir().mkpath(plainFolder);
    return plainref::PlainWriteFiles(files, plainFolder);
}

void BM_Export(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    const QString folder = exchange::ExportFolderPath(exchange::ExportFormat::DL7);
    exchange::MakeExportFolder(exchange::ExportFormat::DL7);
    auto exportAll = [&] {
        const auto t = Clock::now();
        ExportEveryDive(*l.db, l.diveIds, folder, state);
        return SecondsSince(t);
    };
    exportAll();   // the files the reference writes, and both write over files of their names
    Measure(state, "export", exportAll, [&] {
        const auto t = Clock::now();
        plainsql::TypedReader dive(l.db->handle(), "SELECT * FROM DIVEDATA WHERE DIVEID = ?1");
        plainsql::TypedReader samples(l.db->handle(),
                                      "SELECT BTIME, DEPTH, FO2, SWITCHED, TANKNO, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI "
                                      "FROM DIVEDETAILS WHERE DIVEID = ?1 ORDER BY ORDNO ASC, DIVEDETAILS.rowid");
        std::int64_t sum = 0;
        for (qint64 id : l.diveIds) sum += dive.Read(id) + samples.Read(id);
        benchmark::DoNotOptimize(sum);
        return SecondsSince(t) + PlainWrite(folder);
    });
}

void BM_PrintDivesList(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    const QString pdf = platform::SystemDir() + "/list.pdf";
    Measure(
        state, "print",
        [&] {
            int lines = 0;
            platform::PrinterTarget target;
            target.pdfPath = pdf;
            target.landscape = true;
            const auto t = Clock::now();
            const bool ok = printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
                printing::PrintDivesListModule job(s);
                job.PrintDivesList();
                lines = job.LinesPrinted;
            });
            const double seconds = SecondsSince(t);
            if (!ok || lines != l.dives) state.SkipWithError("the list was not printed");
            return seconds;
        },
        [&] {
            const auto t = Clock::now();
            benchmark::DoNotOptimize(plainsql::ReadAll(l.db->handle(), QString::fromLatin1(plainref::kDivesListRowsSql)));
            return SecondsSince(t);
        });
}

// The exit right after a change: the log opened (not timed), one dive changed, then
// the write-back (against a plain synced copy of the log file).
void BM_Exit(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    // Counted over every repetition: a memo written again unchanged leaves the session
    // unchanged, and an unchanged session is not written back.
    static int edit = 0;
    std::unique_ptr<logstore::LogStore> store;
    Measure(
        state, "exit",
        [&] {
            store = std::make_unique<logstore::LogStore>();
            store->LogFilePath = l.log;
            logstore::OpeningHost host;
            store->LoadDatabase(host);
            if (!store->LogLoaded) state.SkipWithError("the log did not open");
            store->database()->Execute("UPDATE DIVEDATA SET MEMO = ?1 WHERE LIFETIMEDIVENO = 1",
                                       {QStringLiteral("edited %1").arg(++edit)});
            const auto t = Clock::now();
            const bool written = store->CloseLog();
            const double s = SecondsSince(t);
            if (!written || QFileInfo::exists(store->WorkingCopyPath)) state.SkipWithError("not written back");
            store.reset();
            Globals::LogDB = l.db.get();
            return s;
        },
        [&] { return plainref::PlainSyncedCopy(l.log, l.copy); });
}

// Backup (and Restore, the same copy): the whole log file copied with its progress.
void BM_Backup(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    const QString target = platform::ProgramSubDir("Backup") + "/scale.bak";
    Measure(
        state, "backup",
        [&] {
            const auto t = Clock::now();
            const mainwindow::LogFileCopied copied = mainwindow::CopyLogFile(l.log, target, QStringLiteral("Backup"));
            if (copied.stopped || !copied.failed.isEmpty()) state.SkipWithError("the backup was not written");
            return SecondsSince(t);
        },
        [&] { return plainref::PlainSyncedCopy(l.log, l.copy); });
}

// Renumbering every dive (as after deleting the first): each run moves every number
// by one, the work from 1, the reference (plain code: the dives in order, one
// prepared update each, one transaction) from 2.
void BM_Renumber(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    Measure(
        state, "renumber",
        [&] {
            const auto t = Clock::now();
            MDI_Module::RenumberLifetimeDives(*l.db, 1);
            return SecondsSince(t);
        },
        [&] {
            const auto t = Clock::now();
            plainsql::Exec(l.db->handle(), "BEGIN");
            {
                plainsql::Stmt read(l.db->handle(), "SELECT DIVEID FROM DIVEDATA ORDER BY DIVEDATE, DIVETIME, DIVENO, "
                                                    "MODELID, MODELSERNO");
                plainsql::Stmt write(l.db->handle(), "UPDATE DIVEDATA SET LIFETIMEDIVENO = ?1 WHERE DIVEID = ?2");
                std::int64_t number = 2;
                while (sqlite3_step(read.get()) == SQLITE_ROW) {
                    sqlite3_bind_int64(write.get(), 1, number++);
                    sqlite3_bind_int64(write.get(), 2, sqlite3_column_int64(read.get(), 0));
                    if (sqlite3_step(write.get()) != SQLITE_DONE) qFatal("cannot renumber");
                    sqlite3_reset(write.get());
                }
            }
            plainsql::Exec(l.db->handle(), "COMMIT");
            return SecondsSince(t);
        });
}

// A new first lifetime number (Personal): every dive's number moved by one statement,
// inside a transaction rolled back untimed; against the same statement, plain.
void BM_FirstNumber(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    Measure(
        state, "first_number",
        [&] {
            db::Transaction keep(*l.db);
            const auto t = Clock::now();
            l.db->Execute(QStringLiteral("UPDATE DIVEDATA SET LIFETIMEDIVENO = LIFETIMEDIVENO + ?"), {5});
            return SecondsSince(t);
        },
        [&] {
            plainsql::Exec(l.db->handle(), "BEGIN");
            const auto t = Clock::now();
            plainsql::Exec(l.db->handle(), "UPDATE DIVEDATA SET LIFETIMEDIVENO = LIFETIMEDIVENO + 5");
            const double s = SecondsSince(t);
            plainsql::Exec(l.db->handle(), "ROLLBACK");
            return s;
        });
}

// Delete All Dives (its connection and thread of its own, the progress window kept up
// to date), on a copy of the log made untimed before each run; against the same
// deletes as plain statements in one transaction, on a copy too.
void BM_DeleteAll(benchmark::State& state) {
    SizedLog& l = LogOf(int(state.range(0)));
    const QString copy = platform::SystemDir() + "/delete-all.db";
    const auto fresh = [&] {
        QFile::remove(copy);
        if (!QFile::copy(l.db->path(), copy)) qFatal("cannot copy the log");
        return logstore::OpenLogConnection(copy, Globals::DBPassword);
    };
    Measure(
        state, "delete_all",
        [&] {
            auto log = fresh();
            platform::LongWork work(QStringLiteral("Delete"), QStringLiteral("Cancel"));
            const auto t = Clock::now();
            const auto outcome = MDI_Module::DeleteEveryDive(*log, &work);
            const double s = SecondsSince(t);
            if (outcome.kind != MDI_Module::DeleteAllOutcome::Deleted ||
                log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toInt() != 0)
                state.SkipWithError("the dives were not deleted");
            return s;
        },
        [&] {
            auto log = fresh();
            const auto t = Clock::now();
            plainsql::Exec(log->handle(), "BEGIN");
            for (const QString& table : MDI_Module::PerDiveTables())
                if (log->TableExists(table) && log->FieldExists(table, QStringLiteral("DIVEID")))
                    plainsql::Exec(log->handle(), ("DELETE FROM " + table).toUtf8().constData());
            plainsql::Exec(log->handle(), "COMMIT");
            return SecondsSince(t);
        });
    QFile::remove(copy);
}

void PrintTable() {
    std::printf("\n%-9s %8s %10s %8s %9s\n", "job", "dives", "ratio", "growth", "peak_MiB");
    for (const auto& [job, sizes] : Table()) {
        const auto& [n0, f0] = *sizes.begin();
        for (const auto& [n, f] : sizes) {
            const double growth = (f.work / n) / (f0.work / n0);
            std::printf("%-9s %8d %10.2f %8.2f %9.0f\n", job.c_str(), n, f.ratio, growth, f.peak);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    bench::UseFoldersIn(root);
    QApplication app(argc, argv);
    platform::Dialogs::Install(&Answerer());
    if (!Global_Functions::LoadBuiltInSecrets()) qFatal("no key settings in %s", TYDRA_STAGE_DIR);
    if (!logstore::InstallShippedFiles().isEmpty()) qFatal("the shipped templates are missing");
    Global_Functions::OpenLanguageDatabase();

    std::vector<int> sizes = {1000, 10000};
    if (qEnvironmentVariableIsSet("TYDRA_BENCH_100K")) sizes.push_back(100000);
    // Size by size, every job on a log before the next log is made.
    for (int n : sizes) {
        const auto add = [n](const char* name, void (*fn)(benchmark::State&), int iterations) {
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(n)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(iterations);
        };
        const bool big = n >= 10000;
        add("Opening", BM_Opening, 3);
        add("Listing", BM_Listing, 5);
        add("Queries", BM_Queries, 5);
        add("QueriesAll", BM_QueriesAll, big ? 3 : 5);
        add("History", BM_History, 5);
        add("PrintDivesList", BM_PrintDivesList, big ? 1 : 3);
        add("Export", BM_Export, big ? 1 : 3);
        add("Backup", BM_Backup, big ? 1 : 3);
        add("Renumber", BM_Renumber, big ? 1 : 3);
        add("FirstNumber", BM_FirstNumber, 3);
        add("DeleteAll", BM_DeleteAll, big ? 1 : 3);
        add("Exit", BM_Exit, big ? 1 : 3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    MDI_Module::CloseDivesCursor();
    Globals::LogDB = nullptr;
    platform::Dialogs::Install(nullptr);
    return 0;
}
