// A three-hour dive sampled every second (10,800 samples) in the profile view: loading
// its samples from the log, and one full drawing of its graph at the view's size into
// an image. Targets: loading under 100 ms, one full drawing under 16 ms (a frame), so
// that opening a dive or choosing another graph kind never stalls the window.
#include "common/globals.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "profileview/graph_scale.h"
#include "profileview/graph_widget.h"
#include "profileview/profile_samples.h"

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
};

// A log holding one dive of model 6877 on tank 1: down to 130 ft, a long bottom, a
// slow ascent with stops, a tank pressure falling from 3000 psi.
BenchLog& Log() {
    static BenchLog b = [] {
        BenchLog l;
        l.log = db::Database::Create(l.dir.filePath("bench.db"), QStringLiteral(";PWD=bench"));
        DBUpdate::CreateCurrentSchema(*l.log);
        l.log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (6877, 'TQ03')");
        l.log->Execute(
            "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, MODELID, DATATYPE, SNAPSHOT, MDEPTH, "
            "TDEPTH, BTIME, TANK1ON) VALUES (1, '2012/03/15', '10:32', 6877, 1, 2, 130, 0, 180, -1)");
        const int diveId = static_cast<int>(l.log->LastInsertId());
        db::Transaction t(*l.log);
        for (int i = 0; i < kSamples; ++i) {
            const double phase = double(i) / kSamples;
            const double depth = 130 * std::sin(std::min(1.0, phase * 6) * M_PI / 2) * (1 - 0.9 * phase);
            l.log->Execute(
                "INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH, FO2, TLBG, O2BG, VARI, ATRM, TEMP, NTIME, "
                "NEWSPSI, SDEPTH, TANKNO, VSTATUS, SWITCHED, LOSTLINK) "
                "VALUES (?, ?, ?, ?, 0, 2, 1, ?, 40, 68, 12, ?, ?, 1, 0, 0, ?)",
                {diveId, i + 1, i + 1, int(depth), i % 7, int(3000 - 2500 * phase), phase > 0.8 ? 10 : 0,
                 (i / 600) % 9 == 4 ? -1 : 0});
        }
        t.Commit();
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

int main(int argc, char** argv) {
    QTemporaryDir root;
    for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"}) {
        const QByteArray var = QByteArray("TYDRA_") + name + "_DIR";
        qputenv(var.constData(), (root.path() + "/" + name).toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Globals::LogDB = nullptr;
    return 0;
}
