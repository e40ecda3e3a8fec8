// The DL7 export of 1,000 dives with 1,800 samples each (half from each dive computer
// model), every file written whole into the Export folder, one dive after the other
// (the dialog reads and writes side by side: BM_Dl7ExportAgainstPlainWrite). Goal: at least 50,000 sample lines a second ("lines/s").
//
// BM_Dl7ExportAgainstPlainWrite measures the export as the dialog runs it (one durable
// batch) against what no export can do without, in the same run: the same dive rows
// and samples read plainly from SQLite, as plain code that knows its columns' types
// reads them ("read_s"), and the same bytes (the files of the export, read back)
// written the plainest durable way, each file beside its name and renamed over it, the
// batch synced once at its end ("plain_s"). "ratio" is the export's time over the two
// together (goal: at most 1.3). With the argument 1 both replace files of the same
// names in every iteration (an export made again); with 0 both make new files in every
// iteration (the folders are emptied, untimed, before it).
#include "common/globals.h"
#include "common/texts.h"
#include "exchange/export_files.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "dive_log_fixture.h"
#include "export_every_dive.h"
#include "plain_sqlite.h"
#include "plain_references.h"
#include "bench_folders.h"

namespace {

constexpr int kExportDives = 1000;
constexpr int kExportSamples = 1800;

struct Fixture {
    Fixture() {
        log = db::Database::Create(platform::SystemDir() + "/export-bench.db", ";PWD=bench");
        DBUpdate::CreateCurrentSchema(*log);
        benchlog::AddModels(*log);
        benchlog::AddDives(*log, kExportDives, kExportSamples);
        Globals::LogDB = log.get();
        auto rs = log->OpenRecordset("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO", db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) ids.push_back(rs->Field(0).toLongLong());
        exchange::MakeExportFolder(exchange::ExportFormat::DL7);
    }
    std::unique_ptr<db::Database> log;
    std::vector<qint64> ids;
};

Fixture& Log() {
    static Fixture f;
    return f;
}

void BM_Dl7ExportOfThousandDives(benchmark::State& state) {
    Fixture& f = Log();
    const QString folder = exchange::ExportFolderPath(exchange::ExportFormat::DL7);
    const QDateTime now = QDateTime::currentDateTime();
    exchange::ExportDiveValues dive;
    std::int64_t lines = 0;
    for (auto _ : state) {
        for (qint64 id : f.ids) {
            const auto outcome = exchange::ExportOneDive(*f.log, exchange::ExportFormat::DL7, id,
                                                         folder + "/" + QString::number(id) + ".ZXU", {}, now, dive);
            if (!outcome.written) state.SkipWithError("a dive was not exported");
        }
        lines += static_cast<std::int64_t>(f.ids.size()) * kExportSamples;
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The export as the dialog runs it: every file through the durable replace of one
// batch, synced once at the end, each dive read while the file of the one before is
// made and written. This and the two references are functions of their
// own (never inlined or merged), so that each can be counted alone by instructions.
[[gnu::noipa]] double ExportBatch(Fixture& f, const QString& folder, benchmark::State& state) {
    const auto start = Clock::now();
    ExportEveryDive(*f.log, f.ids, folder, state);
    return SecondsSince(start);
}

// The same bytes written whole, renamed into place, one sync of the file system at the end.
[[gnu::noipa]] double PlainWrite(const std::vector<std::pair<QString, QByteArray>>& files, const QString& folder) {
    return plainref::PlainWriteFiles(files, folder);
}

// The rows the export reads, read plainly: each dive's row and its samples in order,
// through statements prepared once, each column read in its declared type.
[[gnu::noipa]] double PlainRead(Fixture& f) {
    const auto start = Clock::now();
    plainsql::TypedReader dive(f.log->handle(), "SELECT * FROM DIVEDATA WHERE DIVEID = ?1");
    plainsql::TypedReader samples(f.log->handle(),
                                  "SELECT BTIME, DEPTH, FO2, SWITCHED, TANKNO, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI "
                                  "FROM DIVEDETAILS WHERE DIVEID = ?1 ORDER BY ORDNO ASC, DIVEDETAILS.rowid");
    std::int64_t sum = 0;
    for (qint64 id : f.ids) {
        sum += dive.Read(id);
        sum += samples.Read(id);
    }
    benchmark::DoNotOptimize(sum);
    return SecondsSince(start);
}

// Removes the files of a folder, so that the next writing makes them anew.
void Empty(const QString& folder) {
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files)) QFile::remove(fi.filePath());
}

void BM_Dl7ExportAgainstPlainWrite(benchmark::State& state) {
    const bool replace = state.range(0) == 1;
    Fixture& f = Log();
    const QString folder = exchange::ExportFolderPath(exchange::ExportFormat::DL7);
    const QString plainFolder = platform::SystemDir() + "/plain-export";
    QDir().mkpath(plainFolder);
    // The reference's bytes: the export's own files. Both folders then hold the files.
    std::vector<std::pair<QString, QByteArray>> files;
    Empty(folder);
    ExportBatch(f, folder, state);
    for (const QFileInfo& fi : QDir(folder).entryInfoList({"*.ZXU"}, QDir::Files, QDir::Name)) {
        QFile in(fi.filePath());
        if (!in.open(QIODevice::ReadOnly)) qFatal("cannot read an exported file");
        files.emplace_back(fi.fileName(), in.readAll());
    }
    Empty(plainFolder);
    PlainWrite(files, plainFolder);
    double job = 0, reference = 0, read = 0;
    std::int64_t lines = 0;
    bool jobFirst = true;
    for (auto _ : state) {
        if (!replace) {
            state.PauseTiming();
            Empty(folder);
            Empty(plainFolder);
            const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) ::syncfs(dir), ::close(dir);
            state.ResumeTiming();
        }
        if (jobFirst) {
            job += ExportBatch(f, folder, state);
            reference += PlainWrite(files, plainFolder);
        } else {
            reference += PlainWrite(files, plainFolder);
            job += ExportBatch(f, folder, state);
        }
        jobFirst = !jobFirst;
        read += PlainRead(f);
        lines += static_cast<std::int64_t>(f.ids.size()) * kExportSamples;
    }
    state.counters["lines_per_s"] = double(lines) / job;
    state.counters["plain_s"] = reference / state.iterations();
    state.counters["read_s"] = read / state.iterations();
    state.counters["job_s"] = job / state.iterations();
    state.counters["ratio"] = job / (reference + read);
}

}  // namespace

BENCHMARK(BM_Dl7ExportOfThousandDives)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_Dl7ExportAgainstPlainWrite)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char** argv) {
    QTemporaryDir root;
    bench::UseFoldersIn(root);
    QApplication app(argc, argv);
    Log();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Globals::LogDB = nullptr;
    return 0;
}
