// A three-hour dive sampled every second (10,800 samples) in the profile view: loading
// its samples from the log, and one full drawing of its graph at the view's size into
// an image. Targets: loading under 100 ms, one full drawing under 16 ms (a frame), so
// that opening a dive or choosing another graph kind never stalls the window.
//
// Beside them, in the same iterations: the loading against a plain read of the same
// rows that knows their columns' types ("ratio", goal at most 1.2), and the Details view opened on the dive (samples,
// table, graph, display, drawn once) against that loading ("ratio", goal at most 2),
// the first time and reopened ("reopen_ratio": reopening over the first opening).
#include "common/globals.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "profileview/graph_scale.h"
#include "profileview/graph_widget.h"
#include "profileview/profile_samples.h"
#include "profileview/details_frm.h"
#include "profileview/profile_marks.h"
#include "common/texts.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/dialogs.h"

#include "plain_sqlite.h"
#include "bench_folders.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr int kSamples = 3 * 3600;
const QSize kGraphSize(457, 289);   // the graph's place on the view, in pixels

using Clock = std::chrono::steady_clock;

struct BenchLog {
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    profileview::DiveFacts facts;
    // The same dive again with a bookmark note on 1 % and on every one of its samples.
    int diveWithNotesOnOnePercent = 0, diveWithNotesOnEvery = 0;
};

// Inserts the bench dive with a note on every notesEvery-th sample (0: none); its id.
int InsertBenchDive(db::Database& log, int lifetimeNo, int notesEvery) {
    log.Execute(
        "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, MODELID, DATATYPE, SNAPSHOT, MDEPTH, "
        "TDEPTH, BTIME, TANK1ON) VALUES (?, '2012/03/15', '10:32', 6877, 1, 2, 130, 0, 180, -1)",
        {lifetimeNo});
    const int diveId = static_cast<int>(log.LastInsertId());
    db::Transaction t(log);
    for (int i = 0; i < kSamples; ++i) {
        const double phase = double(i) / kSamples;
        const double depth = 130 * std::sin(std::min(1.0, phase * 6) * M_PI / 2) * (1 - 0.9 * phase);
        const QVariant note = notesEvery > 0 && i % notesEvery == 0
                                  ? QVariant(QStringLiteral("Note at sample %1: a turtle under the ledge").arg(i + 1))
                                  : QVariant();
        log.Execute(
            "INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH, FO2, TLBG, O2BG, VARI, ATRM, TEMP, NTIME, "
            "NEWSPSI, SDEPTH, TANKNO, VSTATUS, SWITCHED, LOSTLINK, NOTES) "
            "VALUES (?, ?, ?, ?, 0, 2, 1, ?, 40, 68, 12, ?, ?, 1, 0, 0, ?, ?)",
            {diveId, i + 1, i + 1, int(depth), i % 7, int(3000 - 2500 * phase), phase > 0.8 ? 10 : 0,
             (i / 600) % 9 == 4 ? -1 : 0, note});
    }
    t.Commit();
    return diveId;
}

// A log holding one dive of model 6877 on tank 1: down to 130 ft, a long bottom, a
// slow ascent with stops, a tank pressure falling from 3000 psi.
BenchLog& Log() {
    static BenchLog b = [] {
        BenchLog l;
        l.log = db::Database::Create(l.dir.filePath("bench.db"), QStringLiteral(";PWD=bench"));
        DBUpdate::CreateCurrentSchema(*l.log);
        l.log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (6877, 'TQ03')");
        const int diveId = InsertBenchDive(*l.log, 1, 0);
        l.diveWithNotesOnOnePercent = InsertBenchDive(*l.log, 2, 100);
        l.diveWithNotesOnEvery = InsertBenchDive(*l.log, 3, 1);
        l.facts.DiveID = diveId;
        l.facts.ModelID = 6877;
        l.facts.DataType = 1;
        l.facts.SampleRate = 2;
        l.facts.MDepth = 130;
        l.facts.BTimeMinutes = 180;
        l.facts.TankOn = {true, false, false, false};
        l.facts.FO2 = {32, 0, 0, 0};
        Globals::LogDB = l.log.get();
        return l;
    }();
    return b;
}

void BM_LoadSamples(benchmark::State& state) {
    BenchLog& b = Log();
    for (auto _ : state) {
        const auto start = Clock::now();
        profileview::ProfileDive dive = profileview::LoadProfileSamples(*b.log, b.facts);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (dive.SampleCount() != kSamples) state.SkipWithError("not every sample was loaded");
        benchmark::DoNotOptimize(dive);
    }
    state.counters["target_ms"] = 100;
}

// The reference: the loader's statement read as plain code that knows its columns
// hold integers would read it, every value kept.
[[gnu::noipa]] double PlainReadSeconds(const BenchLog& b) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(plainsql::ReadIntegers(
        b.log->handle(),
        QStringLiteral("SELECT ORDNO, BTIME, DEPTH, FO2, SWITCHED, TLBG, O2BG, VARI, ATRM, TEMP, NTIME, "
                       "NEWSPSI, SDEPTH, TANKNO, VSTATUS, LOSTLINK, rowid FROM DIVEDETAILS WHERE DIVEID = ? "
                       "ORDER BY ORDNO ASC, rowid ASC"),
        {b.facts.DiveID}));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[gnu::noipa]] double LoadSeconds(const BenchLog& b, benchmark::State& state) {
    const auto start = Clock::now();
    profileview::ProfileDive dive = profileview::LoadProfileSamples(*b.log, b.facts);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (dive.SampleCount() != kSamples) state.SkipWithError("not every sample was loaded");
    benchmark::DoNotOptimize(dive);
    return s;
}

void BM_LoadSamplesAgainstPlainRead(benchmark::State& state) {
    BenchLog& b = Log();
    double load = 0, plain = 0;
    for (auto _ : state) {
        plain += PlainReadSeconds(b);
        const double s = LoadSeconds(b, state);
        load += s;
        state.SetIterationTime(s);
    }
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000 / state.iterations());
    state.counters["ratio"] = load / plain;
}

// The dive cursor of the main window on the bench dive, as when the diver picks it.
void MakeBenchDiveCurrent(int diveId) {
    MDI_Module::InstallCurrentDiveFacts();
    if (!MDI_Module::ReopenDiveList() || !MDI_Module::MoveToDiveID(diveId)) qFatal("no bench dive");
    MDI_Module::LoadCurrentDive();
    Globals::UnitFlag = 1;
    MDI_Module::Nav().RateUnitFlag = 1;
}

// An opening lasts until the window has painted what it asked to paint: the paints it
// posts count to it, not to the next opening. Each kind of opening is a function of its
// own, so that an instruction count can be taken of it alone (valgrind's callgrind
// with --collect-atstart=no --toggle-collect='*OpeningSeconds*', and so for LoadSeconds).
[[gnu::noinline]] double OpenAndPaintSeconds(profileview::DetailsFrm& view) {
    const auto start = Clock::now();
    view.InitInfo();
    view.repaint();
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(Clock::now() - start).count();
}
[[gnu::noipa]] double OpeningSeconds(profileview::DetailsFrm& view) { return OpenAndPaintSeconds(view); }
[[gnu::noipa]] double ReopeningSeconds(profileview::DetailsFrm& view) { return OpenAndPaintSeconds(view); }

// Argument: the share of the dive's samples that carry a bookmark note, in percent (0,
// 1 or 100); "ratio" is always over the loading of the dive without notes, so that the
// notes' own cost shows in it.
void BM_DetailsViewOpen(benchmark::State& state) {
    BenchLog& b = Log();
    const int percent = int(state.range(0));
    const int diveId = percent == 0 ? b.facts.DiveID : percent == 1 ? b.diveWithNotesOnOnePercent : b.diveWithNotesOnEvery;
    MakeBenchDiveCurrent(diveId);
    double first = 0, reopen = 0, load = 0;
    int notes = 0;
    for (auto _ : state) {
        load += LoadSeconds(b, state);
        profileview::DetailsFrm view;
        view.resize(1000, 700);
        view.show();
        const double s = OpeningSeconds(view);   // the first opening
        first += s;
        reopen += ReopeningSeconds(view);         // opened again on the same dive
        if (view.Dive().SampleCount() != kSamples) state.SkipWithError("the view did not load the dive");
        notes = view.Marks().BookmarkIconCount();
        if ((notes > 0) != (percent > 0)) state.SkipWithError("the view did not show the dive's notes");
        state.SetIterationTime(s);
    }
    state.counters["load_ms"] = benchmark::Counter(load * 1000 / state.iterations());
    state.counters["reopen_ms"] = benchmark::Counter(reopen * 1000 / state.iterations());
    state.counters["ratio"] = first / load;
    state.counters["reopen_ratio"] = reopen / first;
    state.counters["notes"] = notes;
}

void BM_FullRepaint(benchmark::State& state) {
    BenchLog& b = Log();
    const profileview::ProfileDive dive = profileview::LoadProfileSamples(*b.log, b.facts);
    QImage image(kGraphSize, QImage::Format_RGB32);
    for (auto _ : state) {
        const auto start = Clock::now();
        const profileview::GraphScale scale =
            profileview::ComputeGraphScale(profileview::ScaleInputsOf(dive, profileview::kDepthPressure));
        profileview::RenderProfileGraph(image, dive, scale, profileview::kTankColours);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["target_ms"] = 16;
}

}  // namespace

BENCHMARK(BM_LoadSamples)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_LoadSamplesAgainstPlainRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_DetailsViewOpen)->Arg(0)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
    QTemporaryDir root;
    bench::UseFoldersIn(root);
    QApplication app(argc, argv);
    Global_Functions::OpenLanguageDatabase();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Globals::LogDB = nullptr;
    return 0;
}
