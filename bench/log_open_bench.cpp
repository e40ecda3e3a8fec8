// A diver's log of 5,000 dives with 400 profile samples each, opened the way the
// program starts on it and written back the way it ends, each against a plain copy
// of the same log file. The opening (lock, decipher into the working copy, open,
// integrity check, upgrade check, first lifetime number, renumbering) and the
// write-back at exit (check and encipher over the log file of a session with one
// edit, right after the edit and once the session was idle and checked ahead), at
// three log sizes, against a plain synced copy of the log, with the memory it takes.
//
// The write-back replaces the log through a file that is synced to disk (fsync) and
// renamed over the log, and the folder is synced; so are the deciphered working copy
// and the plain copy, so that all pay for the disk alike.
// Each iteration times its own copy beside the measured work ("copy_ms"), with the
// same files in the page cache; "ratio" is the work's time over the copy's.
#include "common/builtin_texts.h"
#include "common/file_cipher.h"
#include "common/globals.h"
#include "logstore/check_ahead.h"
#include "logstore/install_data.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "navigation/lifetime_numbering.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "dive_log_fixture.h"
#include "bench_folders.h"
#include "plain_references.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <numbers>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kIterations = 5;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answers every question with OK and counts them: an opening or a write-back that
// asks anything has gone wrong.
class SilentDialogs : public platform::Dialogs {
public:
    int RunForm(QDialog&, const platform::DialogRequest& r) override {
        Note(r);
        return 0;
    }
    platform::DialogAnswer Ask(const platform::DialogRequest& r) override {
        Note(r);
        return {true, 1, {}};
    }
    int asked = 0;
    QString lastText;

private:
    void Note(const platform::DialogRequest& r) {
        ++asked;
        lastText = r.text;
    }
};

SilentDialogs& Answerer() {
    static SilentDialogs dialogs;
    return dialogs;
}

// The log file, enciphered in the program's Logs folder, and the target of the copies.
struct Fixture {
    explicit Fixture(int dives = benchlog::kDives)
        : log(platform::ProgramSubDir("Logs") + QStringLiteral("/Bench Diver %1.dlg").arg(dives)) {
        const QString plain = platform::SystemDir() + "/fixture.db";
        QFile::remove(plain);
        QFile::remove(log);
        {
            auto d = db::Database::Create(plain, ";PWD=" + Globals::DBPassword);
            DBUpdate::CreateCurrentSchema(*d);
            benchlog::AddModels(*d);
            benchlog::AddDives(*d, dives);
            d->Close();
        }
        Global_Functions::CipherFile(plain, log, Globals::FileKeyText);
        QFile::remove(plain);
        // One start and exit first: the model template's rows are merged in then, as
        // on any log the program has opened before, so every timed opening finds the
        // log as a start-up usually does.
        logstore::LogStore store;
        store.LogFilePath = log;
        logstore::OpeningHost host;
        store.LoadDatabase(host);
        if (!store.LogLoaded || !store.CloseLog()) qFatal("the fixture log does not open");
        bytes = QFileInfo(log).size();
    }
    const QString log;
    const QString copy = platform::ProgramSubDir("Logs") + "/copy.dlg";
    qint64 bytes = 0;
};

Fixture& TheFixture(int dives = benchlog::kDives) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[dives];
    if (!f) f = std::make_unique<Fixture>(dives);
    return *f;
}

using plainref::PlainSyncedCopy;

// The process's resident memory now and at its peak since the last reset, in bytes.
qint64 StatusBytes(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}
void ResetPeak() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The plain copy: the log file streamed into a synced file beside the target and
// renamed over it, the way the opening streams its working copy out of the log (the
// same routine, pieces and sync, without the deciphering), so that the two are alike
// but for what the opening adds.
void PlainCopy(const QString& from, const QString& to) {
    if (!platform::ReplaceFileWithCopy(from, to).ok()) qFatal("cannot write the copy");
}

// The opening of a start-up; false (with the error set on state) when it failed.
bool Open(logstore::LogStore& store, const Fixture& f, benchmark::State& state) {
    store.LogFilePath = f.log;
    logstore::OpeningHost host;
    Answerer().asked = 0;
    store.LoadDatabase(host);
    if (!store.LogLoaded || Answerer().asked != 0) {
        state.SkipWithError(("the log did not open: " + Answerer().lastText).toUtf8().constData());
        return false;
    }
    MDI_Module::RenumberLifetimeDives(*store.database(), store.FirstLTDN);
    return true;
}

void Report(benchmark::State& state, const Fixture& f, double workSeconds, double copySeconds) {
    state.counters["copy_ms"] = benchmark::Counter(copySeconds * 1000 / state.iterations());
    state.counters["ratio"] = workSeconds / copySeconds;
    state.counters["log_MiB"] = double(f.bytes) / (1 << 20);
}

void BM_Opening(benchmark::State& state) {
    Fixture& f = TheFixture();
    double work = 0, copy = 0, cipher = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        PlainCopy(f.log, f.copy);
        copy += SecondsSince(t);
        // The cipher alone (a synced decipher of the log), to show what the rest of
        // the opening adds to it.
        t = Clock::now();
        Global_Functions::CipherFile(f.log, f.copy, Globals::FileKeyText);
        cipher += SecondsSince(t);
        {
            logstore::LogStore store;
            t = Clock::now();
            if (!Open(store, f, state)) break;
            const double seconds = SecondsSince(t);
            work += seconds;
            state.SetIterationTime(seconds);
        }  // closed without writing back
        QFile::remove(logstore::LogStore::WorkingCopyFor(f.log));
    }
    Report(state, f, work, copy);
    state.counters["cipher_ms"] = benchmark::Counter(cipher * 1000 / state.iterations());
}

// The opening of a log this program did not write or check last (another computer's,
// a restored backup): the same, with SQLite's quick check of every page.
void BM_OpeningWithQuickCheck(benchmark::State& state) {
    Fixture& f = TheFixture();
    double work = 0, copy = 0;
    for (auto _ : state) {
        QSettings(platform::Registry::FilePath(), QSettings::IniFormat).remove(QStringLiteral("LogChecks"));
        auto t = Clock::now();
        PlainCopy(f.log, f.copy);
        copy += SecondsSince(t);
        {
            logstore::LogStore store;
            t = Clock::now();
            if (!Open(store, f, state)) break;
            const double seconds = SecondsSince(t);
            work += seconds;
            state.SetIterationTime(seconds);
        }
        QFile::remove(logstore::LogStore::WorkingCopyFor(f.log));
    }
    Report(state, f, work, copy);
}

// Counts the checks ahead that completed, for a wait for the next one.
class ChecksDone {
public:
    ChecksDone() {
        logstore::CheckAhead::SetObserverForTests([this](const char* what) {
            if (std::strcmp(what, "done") != 0) return;
            std::lock_guard<std::mutex> l(lock_);
            ++done_;
            changed_.notify_all();
        });
    }
    ~ChecksDone() { logstore::CheckAhead::SetObserverForTests({}); }
    int Count() {
        std::lock_guard<std::mutex> l(lock_);
        return done_;
    }
    bool WaitPast(int count) {
        std::unique_lock<std::mutex> l(lock_);
        return changed_.wait_for(l, std::chrono::minutes(5), [&] { return done_ > count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int done_ = 0;
};

// The exit's write-back at the log size of the argument (dives of 400 samples), against
// a plain synced copy of the same log file made in the same iteration, of a session
// that changed one dive: right after the change (the session's last save just before
// the exit), or once the session was left idle long enough for the check ahead to
// complete. "peak_MiB" is how far the process's resident memory rose above where it
// was while the exit ran (pages of the working copy mapped by the check count in it).
void WriteBack(benchmark::State& state, bool idle) {
    Fixture& f = TheFixture(int(state.range(0)));
    ChecksDone checks;
    double work = 0, copy = 0, peak = 0;
    // state.iterations() stays 0 inside the loop: a memo made from it would be the same
    // every time, and every close after the first would find nothing changed.
    int edit = 0;
    for (auto _ : state) {
        logstore::LogStore store;
        if (!Open(store, f, state)) break;
        const int done = checks.Count();
        // A session that changed one dive: an unchanged log is not written back.
        store.database()->Execute("UPDATE DIVEDATA SET MEMO = ?1 WHERE LIFETIMEDIVENO = 1",
                                  {QStringLiteral("edited %1").arg(++edit)});
        if (idle && !checks.WaitPast(done)) {
            state.SkipWithError("the session was never checked ahead");
            break;
        }
        auto t = Clock::now();
        PlainSyncedCopy(f.log, f.copy);
        copy += SecondsSince(t);
        ResetPeak();
        const qint64 before = StatusBytes("VmRSS:");
        t = Clock::now();
        const bool written = store.CloseLog();
        const double seconds = SecondsSince(t);
        peak = std::max(peak, double(StatusBytes("VmHWM:") - before));
        if (!written || QFileInfo::exists(store.WorkingCopyPath)) {
            state.SkipWithError("the log was not written back");
            break;
        }
        work += seconds;
        state.SetIterationTime(seconds);
    }
    Report(state, f, work, copy);
    state.counters["peak_MiB"] = peak / (1 << 20);
}

void BM_WriteBack(benchmark::State& state) { WriteBack(state, false); }
void BM_WriteBackIdle(benchmark::State& state) { WriteBack(state, true); }

}  // namespace

BENCHMARK(BM_Opening)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIterations);
BENCHMARK(BM_OpeningWithQuickCheck)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIterations);
// The write-back at three log sizes.
static void ThreeSizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIterations)->Arg(1000)->Arg(benchlog::kDives)->Arg(15000);
}
BENCHMARK(BM_WriteBack)->Apply(ThreeSizes);
BENCHMARK(BM_WriteBackIdle)->Apply(ThreeSizes);

int main(int argc, char** argv) {
    // Every folder the program reads or writes is a temporary one, set before anything
    // looks at it; the shipped data (model template, secrets) comes from the build.
    QTemporaryDir root;
    bench::UseFoldersIn(root);
    QApplication app(argc, argv);
    platform::Dialogs::Install(&Answerer());
    if (!Global_Functions::LoadBuiltInSecrets()) qFatal("no key settings in %s", TYDRA_STAGE_DIR);
    if (!logstore::InstallShippedFiles().isEmpty()) qFatal("the shipped templates are missing");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::Dialogs::Install(nullptr);
    return 0;
}
