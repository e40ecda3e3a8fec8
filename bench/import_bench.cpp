// A DL7 file of 1,000 dives of 1,800 samples each (metric, so every depth, temperature
// and pressure is converted), about 55 MB on disk, and one of 1,820 such dives, about
// 100 MB, each read into a new log in one run: the file read twice as a stream
// (checked, then parsed on a thread of its own while the rows parsed before are
// written, in one transaction).
//   rows_per_s       sample rows a second (goal: 300,000)
//   peak_per_file    the import's peak memory beyond what the process held before,
//                    per byte of the file (goal: at most 2)
// BM_Dl7Import runs the import on the calling thread and the log's own connection.
// BM_Dl7ImportThroughDialog runs it as the diver does: the import dialog's own routine,
// with its worker thread and connection of its own, its progress bar and its Cancel,
// while the calling thread serves its events.
// BM_PlainInsertReference writes the same rows, already parsed, through one prepared
// SQLite statement and the same single commit, as plain code on SQLite's interface
// would: the import aims at 0.8 of its rate.
// BM_Dl7ImportAgainstPlainInsert measures both in the same run, the import through the
// dialog, and gives the ratio.
#include "common/globals.h"
#include "exchange/dl7_reader.h"
#include "exchange/import_data_frm.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include "plain_sqlite.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <time.h>

namespace {

constexpr int kSamplesPerDive = 1800;
// Rows of a dive: its samples and the gas line before them.
constexpr int kRowsPerDive = kSamplesPerDive + 1;
// Dives of the two files: about 55 MB and about 100 MB.
constexpr int kDives = 1000;
constexpr int kHundredMegabyteDives = 1820;

using Clock = std::chrono::steady_clock;

// The closing message is answered at once.
class Quiet : public platform::Dialogs {
public:
    int RunForm(QDialog&, const platform::DialogRequest&) override { return 0; }
    platform::DialogAnswer Ask(const platform::DialogRequest&) override { return {true, 1, {}}; }
};

QByteArray MakeFile(int dives) {
    QByteArray out;
    out.reserve(qsizetype(dives) * kSamplesPerDive * 32);
    out += "FSH|^~<>{}|Tydra102^^|ZXU|20240601120000|\r\n";
    out += "ZRH|^~<>{}|QVNDM|4711|MSWG|ThM|C|bar|L|\r\n";
    for (int d = 0; d < dives; ++d) {
        const QDate date = QDate(2000, 1, 1).addDays(d);
        out += "ZDH|1|1|I|Q2S|" + date.toString("yyyyMMdd").toLatin1() + "1000|20||\r\nZDP{\r\n|0|0|2.32|\r\n";
        for (int s = 1; s <= kSamplesPerDive; ++s) {
            const double depth = 30.0 * std::sin(std::numbers::pi * s / (kSamplesPerDive + 1));
            out += '|' + QByteArray::number(s * 2 / 60.0, 'f', 2) + '|' + QByteArray::number(depth, 'f', 1) +
                   "||1.21||||" + QByteArray::number(20 + s % 5) + "||" + QByteArray::number(200 - s / 15) + "|\r\n";
        }
        out += "ZDP}\r\nZDT|1|1|30.0|x|20|120|\r\n";
    }
    return out;
}

// The file of so many dives on disk, made once.
const QString& FilePath(int dives) {
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    QString& path = paths[dives];
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("bench-%1.zxu").arg(dives));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(MakeFile(dives));
    }
    return path;
}

// Kilobytes of /proc/self/status's line "name:".
qint64 StatusKb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
    return 0;
}

// The peak resident size starts again from the present one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::unique_ptr<db::Database> NewLog(const QTemporaryDir& dir) {
    // The password of every working copy: the import's own connection opens it so.
    auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=" + Globals::DBPassword);
    DBUpdate::CreateCurrentSchema(*log);
    log->Execute("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (2000, 'M', 'X', 'QVNDM')");
    return log;
}

// The processor seconds of every thread of the process: the import's work is spread
// over threads of its own.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Work>
plainsql::Times TimedProcess(Work&& work) {
    const auto start = Clock::now();
    const double cpu = ProcessSeconds();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), ProcessSeconds() - cpu};
}

// The import as the dialog runs it: its own routine for a DL7 file, with the worker
// thread, the progress bar and the Cancel wired, on the log open in the program.
bool ImportThroughDialog(db::Database& log, const QString& path) {
    Globals::LogDB = &log;
    exchange::ImportDataFrm form(exchange::ImportHooks{});
    form.ImportZXUtoDLG(path);
    Globals::LogDB = nullptr;
    return true;
}

// The import on the calling thread and the log's own connection.
bool ImportDirect(db::Database& log, const QString& path) {
    return exchange::ImportDl7File(log, path, {}).kind == exchange::Dl7Outcome::Imported;
}

using Importer = bool (*)(db::Database&, const QString&);

void RunImport(benchmark::State& state, Importer import) {
    const int dives = int(state.range(0));
    const QString& path = FilePath(dives);
    const double fileBytes = double(QFile(path).size());
    static Quiet quiet;
    platform::Dialogs::Install(&quiet);
    double seconds = 0, peak = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto log = NewLog(dir);
        const qint64 before = StatusKb("VmRSS");
        ResetPeak();
        const auto start = Clock::now();
        const bool ok = import(*log, path);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        const qint64 high = StatusKb("VmHWM");
        const qint64 stored = log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toLongLong();
        if (!ok || log->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt() != dives ||
            stored != qint64(dives) * kRowsPerDive) {
            state.SkipWithError("the file was not imported");
            break;
        }
        seconds += s;
        peak = std::max(peak, double(high - before) * 1024.0);
        state.SetIterationTime(s);
        rows += stored;
    }
    state.counters["rows"] = benchmark::Counter(double(rows) / state.iterations());
    state.counters["rows_per_s"] = double(rows) / seconds;
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_file"] = peak / fileBytes;
}

void BM_Dl7Import(benchmark::State& state) { RunImport(state, ImportDirect); }
void BM_Dl7ImportThroughDialog(benchmark::State& state) { RunImport(state, ImportThroughDialog); }

// The same rows, parsed beforehand, through one prepared statement and one commit, into
// the log given, every value bound in its own type as the import stores it; the wall
// and processor seconds it took.
plainsql::Times PlainInsert(db::Database& log, const exchange::Dl7File& parsed) {
    sqlite3* h = log.handle();
    return TimedProcess([&] {
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* dive = nullptr;
        sqlite3_stmt* sample = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, MODELID, MODELSERNO, DIVEDATE, DIVETIME, "
                              "DATATYPE) VALUES (1, ?, 2000, ?, ?, ?, 8)", -1, &dive, nullptr);
        sqlite3_prepare_v2(h, "INSERT INTO DIVEDETAILS (ORDNO, DIVEID, SWITCHED, TANKNO, BTIME, DEPTH, VARI, VSTATUS, "
                              "SDEPTH, TEMP, NEWSPSI) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &sample, nullptr);
        for (const exchange::Dl7Dive& d : parsed.dives) {
            const QByteArray date = d.date.toLatin1(), time = d.time.toLatin1();
            sqlite3_bind_int(dive, 1, d.diveNo);
            sqlite3_bind_int(dive, 2, d.serial);
            sqlite3_bind_text(dive, 3, date.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(dive, 4, time.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(dive);
            sqlite3_reset(dive);
            const sqlite3_int64 id = sqlite3_last_insert_rowid(h);
            for (const exchange::Dl7Sample& s : d.samples) {
                sqlite3_bind_int(sample, 1, s.ordno);
                sqlite3_bind_int64(sample, 2, id);
                sqlite3_bind_int(sample, 3, s.switched ? -1 : 0);
                sqlite3_bind_int(sample, 4, s.tankNo);
                sqlite3_bind_double(sample, 5, s.btime);
                sqlite3_bind_double(sample, 6, s.depth);
                if (s.vari) sqlite3_bind_int(sample, 7, *s.vari);
                else sqlite3_bind_null(sample, 7);
                if (s.vstatus) sqlite3_bind_int(sample, 8, *s.vstatus);
                else sqlite3_bind_null(sample, 8);
                if (s.sdepth) sqlite3_bind_double(sample, 9, *s.sdepth);
                else sqlite3_bind_null(sample, 9);
                if (s.temp) sqlite3_bind_int(sample, 10, *s.temp);
                else sqlite3_bind_null(sample, 10);
                sqlite3_bind_int(sample, 11, s.newSpsi);
                sqlite3_step(sample);
                sqlite3_reset(sample);
            }
        }
        sqlite3_finalize(dive);
        sqlite3_finalize(sample);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    });
}

// The file of so many dives parsed, once.
const exchange::Dl7File& Parsed(int dives) {
    static std::map<int, exchange::Dl7File> parsed;
    auto it = parsed.find(dives);
    if (it == parsed.end()) {
        QFile f(FilePath(dives));
        f.open(QIODevice::ReadOnly);
        it = parsed.emplace(dives, exchange::ParseDl7(f.readAll())).first;
    }
    return it->second;
}

void BM_PlainInsertReference(benchmark::State& state) {
    const exchange::Dl7File& parsed = Parsed(int(state.range(0)));
    double seconds = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto log = NewLog(dir);
        const double s = PlainInsert(*log, parsed).wall;
        seconds += s;
        state.SetIterationTime(s);
        rows += log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toLongLong();
    }
    state.counters["rows_per_s"] = double(rows) / seconds;
}

// The import through the dialog and the plain insert of its rows in the same
// iteration, in alternate order, each into a new log: "ratio" is the import's rows a
// second over the plain insert's (goal: at least 0.8), "cpu_ratio" the same in the
// processor time of all the process's threads (the import's work on every thread it
// uses, against the plain insert's one).
void BM_Dl7ImportAgainstPlainInsert(benchmark::State& state) {
    const int dives = int(state.range(0));
    const exchange::Dl7File& parsed = Parsed(dives);
    const QString& path = FilePath(dives);
    static Quiet quiet;
    platform::Dialogs::Install(&quiet);
    plainsql::Times job, reference;
    qint64 rows = 0, plainRows = 0;
    bool jobFirst = true;
    const auto import = [&] {
        QTemporaryDir dir;
        auto log = NewLog(dir);
        const plainsql::Times t = TimedProcess([&] { ImportThroughDialog(*log, path); });
        const qint64 stored = log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toLongLong();
        if (stored != qint64(dives) * kRowsPerDive) state.SkipWithError("the file was not imported");
        rows += stored;
        return t;
    };
    const auto plain = [&] {
        QTemporaryDir dir;
        auto log = NewLog(dir);
        const plainsql::Times t = PlainInsert(*log, parsed);
        plainRows += log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toLongLong();
        return t;
    };
    for (auto _ : state) {
        if (jobFirst) {
            job += import();
            reference += plain();
        } else {
            reference += plain();
            job += import();
        }
        jobFirst = !jobFirst;
    }
    state.counters["rows_per_s"] = double(rows) / job.wall;
    state.counters["plain_rows_per_s"] = double(plainRows) / reference.wall;
    state.counters["ratio"] = (double(rows) / job.wall) / (double(plainRows) / reference.wall);
    state.counters["cpu_ratio"] = (double(rows) / job.cpu) / (double(plainRows) / reference.cpu);
}

}  // namespace

BENCHMARK(BM_Dl7Import)->Arg(kDives)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Dl7ImportThroughDialog)
    ->Arg(kDives)
    ->Arg(kHundredMegabyteDives)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_PlainInsertReference)
    ->Arg(kDives)
    ->Arg(kHundredMegabyteDives)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_Dl7ImportAgainstPlainInsert)
    ->Arg(kDives)
    ->Arg(kHundredMegabyteDives)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv) {
    // The dialog needs a screen: the one of no window system will do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
