// The Queries and History views on the benchmark log of 5,000 dives with 400 samples
// each: a query of five criteria with its result grid, all dives with their grid, and
// the History view's statistics and extremes, each from its view as the diver opens
// it. Each should stay under 100 ms; "ratio" compares with a bare SELECT COUNT(*)
// over DIVEDATA on the same log.
//
// The references measured beside them in the same iterations: for a query, a plain
// read of the grid's rows (the listing's own statement and values, every column of
// every row read straight from SQLite; "plain_ratio", goal at most 2); for the History
// view, the same aggregates as one plain query ("plain_ratio", goal at most 2). Beside a
// query, "sac_ratio" gives the shared air-consumption extremes over the query's dives,
// read alone, against the same plain read.
//
// The benchmark log has no cylinder chosen on any dive; with TYDRA_BENCH_CYLINDERS set,
// every dive has one on tank 1, as in a log kept with the cylinders filled in, and the
// air-consumption extremes then join every dive.
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/command_bar.h"
#include "platform/folders.h"
#include "queries/history_frm.h"
#include "queries/queries_frm.h"
#include "queries/query_results.h"
#include "navigation/nav_state.h"
#include "navigation/sac_extremes.h"
#include "queries/query_builder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QAbstractItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "dive_log_fixture.h"
#include "plain_sqlite.h"
#include "query_criteria.h"
#include "plain_references.h"
#include "bench_folders.h"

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
        if (qEnvironmentVariableIsSet("TYDRA_BENCH_CYLINDERS"))
            log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) SELECT DIVEID, 1, 0, 0 FROM DIVEDATA");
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

// The plain read of the grid's rows of the query last run.
[[gnu::noipa]] double PlainGridReadSeconds() {
    const MDI_Module::SqlStatement& q = MDI_Module::Nav().QuerySQL;
    const auto t = Clock::now();
    benchmark::DoNotOptimize(plainsql::ReadAll(TheFixture().log->handle(), queries::ListingSql(q.sql), q.params));
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Runs the query of the view as the diver does and lets the grid draw the rows it shows.
// Never inlined, so that it can be counted alone by instructions.
template <typename View>
[[gnu::noipa]] void RunAndShow(View& view) {
    view.Cmd->Select("Run");
    view.NewGrid->viewport()->repaint();
}

// The part of a Run that is not the grid: the shared air-consumption extremes over the
// dives of the query, a pass of their own over the same rows.
double SacExtremesSeconds(const QueriesFrm& view) {
    db::Database& log = *TheFixture().log;
    const queries::QueryChoices choices = view.Choices();
    const queries::Condition condition = queries::BuildCondition(choices, queries::ResolveNames(log, choices));
    const auto t = Clock::now();
    benchmark::DoNotOptimize(MDI_Module::ReadTankSacExtremes(log, condition.Filter()));
    return std::chrono::duration<double>(Clock::now() - t).count();
}

template <typename View>
void MeasureQuery(benchmark::State& state, View& view) {
    double work = 0, count = 0, plain = 0, sac = 0;
    for (auto _ : state) {
        count += CountStarSeconds();
        const auto t = Clock::now();
        RunAndShow(view);
        const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
        work += seconds;
        plain += PlainGridReadSeconds();
        sac += SacExtremesSeconds(view);
        state.SetIterationTime(seconds);
    }
    Report(state, work, count);
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000 / state.iterations());
    state.counters["plain_ratio"] = work / plain;
    // The same pass alone, against the plain read of the grid's rows.
    state.counters["sac_ratio"] = sac / plain;
}

// Dives of 2012 to 2014, 60 to 120 ft, 90 to 110 minutes, 70 to 80 F, with one operator.
void BM_QueryFiveCriteria(benchmark::State& state) {
    TheFixture();
    QueriesFrm view;
    view.InitInfo();
    benchquery::ChooseFiveCriteria(view, QDate(2012, 1, 1), QDate(2014, 12, 31));
    view.resize(1000, 700);
    view.show();
    MeasureQuery(state, view);
    state.counters["rows"] = view.NewGrid->model()->rowCount();
    if (view.NewGrid->model()->rowCount() == 0) state.SkipWithError("the query listed no dive");
}

void BM_QueryAllDives(benchmark::State& state) {
    TheFixture();
    QueriesFrm view;
    view.InitInfo();
    view.resize(1000, 700);
    view.show();
    MeasureQuery(state, view);
    state.counters["rows"] = view.NewGrid->model()->rowCount();
}

// Every aggregate the History view shows as one plain query.
double PlainHistorySeconds() {
    static const QString sql = plainref::HistorySql();
    const auto t = Clock::now();
    benchmark::DoNotOptimize(plainsql::ReadAll(TheFixture().log->handle(), sql, {2026, 12}));
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void BM_HistoryFigures(benchmark::State& state) {
    TheFixture();
    double work = 0, count = 0, plain = 0;
    for (auto _ : state) {
        count += CountStarSeconds();
        const auto t = Clock::now();
        {
            HistoryFrm view;
            view.InitInfo();
            benchmark::DoNotOptimize(view.NewREcordTxt[8]->text());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
        work += seconds;
        plain += PlainHistorySeconds();
        state.SetIterationTime(seconds);
    }
    Report(state, work, count);
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000 / state.iterations());
    state.counters["plain_ratio"] = work / plain;
}

}  // namespace

BENCHMARK(BM_CountStar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_QueryFiveCriteria)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_QueryAllDives)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_HistoryFigures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
    QTemporaryDir root;
    bench::UseFoldersIn(root);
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
