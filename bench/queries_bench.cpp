// The Queries and History views on the benchmark log of 5,000 dives with 400 samples
// each: a query of five criteria with its result grid, all dives with their grid, and
// the History view's statistics and extremes, each from its view as the diver opens
// it. Each should stay under 100 ms; "ratio" compares with a bare SELECT COUNT(*)
// over DIVEDATA on the same log.
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/command_bar.h"
#include "platform/folders.h"
#include "queries/history_frm.h"
#include "queries/queries_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "dive_log_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentDialogs : public platform::Dialogs {
public:
    int RunForm(QDialog&, const platform::DialogRequest&) override {
        ++asked;
        return 0;
    }
    platform::DialogAnswer Ask(const platform::DialogRequest&) override {
        ++asked;
        return {true, 1, {}};
    }
    int asked = 0;
};

SilentDialogs& Answerer() {
    static SilentDialogs dialogs;
    return dialogs;
}

struct Fixture {
    Fixture() {
        const QString path = platform::SystemDir() + "/queries-bench.db";
        log = db::Database::Create(path, ";PWD=bench");
        DBUpdate::CreateCurrentSchema(*log);
        benchlog::AddModels(*log);
        benchlog::AddDives(*log);
        Globals::LogDB = log.get();
    }
    std::unique_ptr<db::Database> log;
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

double CountStarSeconds() {
    const auto t = Clock::now();
    benchmark::DoNotOptimize(TheFixture().log->Scalar("SELECT COUNT(*) FROM DIVEDATA"));
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void Report(benchmark::State& state, double work, double count) {
    state.counters["count_ms"] = benchmark::Counter(count * 1000 / state.iterations());
    state.counters["ratio"] = work / count;
}

template <typename Step>
void Measure(benchmark::State& state, Step step) {
    double work = 0, count = 0;
    for (auto _ : state) {
        count += CountStarSeconds();
        const auto t = Clock::now();
        step(state);
        const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
        work += seconds;
        state.SetIterationTime(seconds);
    }
    Report(state, work, count);
}

void BM_CountStar(benchmark::State& state) {
    TheFixture();
    for (auto _ : state) state.SetIterationTime(CountStarSeconds());
}

// Dives of 2012 to 2014, 60 to 120 ft, 90 to 110 minutes, 70 to 80 F, with one operator.
void BM_QueryFiveCriteria(benchmark::State& state) {
    TheFixture();
    QueriesFrm view;
    view.InitInfo();
    view.Date_Check->click();
    view.fromDatelst->setDate(QDate(2012, 1, 1));
    view.toDatelst->setDate(QDate(2014, 12, 31));
    view.MaxDepth_Check->click();
    view.fromDepthTxt->setText("60");
    view.toDepthTxt->setText("120");
    view.Time_Check->click();
    view.fromTimeTxt->setText("90");
    view.toTimeTxt->setText("110");
    view.Temp_Check->click();
    view.fromTempTxt->setText("70");
    view.toTempTxt->setText("80");
    view.Operator_Check->click();
    view.OperatorList->setCurrentIndex(view.OperatorList->findText("Operator 3"));
    Measure(state, [&view](benchmark::State&) { view.Cmd->Select("Run"); });
    state.counters["rows"] = view.NewGrid->topLevelItemCount();
    if (view.NewGrid->topLevelItemCount() == 0) state.SkipWithError("the query listed no dive");
}

void BM_QueryAllDives(benchmark::State& state) {
    TheFixture();
    QueriesFrm view;
    view.InitInfo();
    Measure(state, [&view](benchmark::State&) { view.Cmd->Select("Run"); });
    state.counters["rows"] = view.NewGrid->topLevelItemCount();
}

void BM_HistoryFigures(benchmark::State& state) {
    TheFixture();
    Measure(state, [](benchmark::State&) {
        HistoryFrm view;
        view.InitInfo();
        benchmark::DoNotOptimize(view.NewREcordTxt[8]->text());
    });
}

}  // namespace

BENCHMARK(BM_CountStar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_QueryFiveCriteria)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_QueryAllDives)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_HistoryFigures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
    QTemporaryDir root;
    for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"}) {
        const QByteArray var = QByteArray("TYDRA_") + name + "_DIR";
        qputenv(var.constData(), (root.path() + "/" + name).toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("TYDRA_DATA_DIR")) qputenv("TYDRA_DATA_DIR", TYDRA_STAGE_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Dialogs::Install(&Answerer());
    Global_Functions::OpenLanguageDatabase();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Globals::LogDB = nullptr;
    platform::Dialogs::Install(nullptr);
    return 0;
}
