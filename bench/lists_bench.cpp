// The two lists of every dive of a log of years (20,000 dives): the export dialog's
// list and the dives listing of the main window's drop-down, each opened and drawn once
// as the diver sees it. "ratio" compares each with a plain read of the rows it lists
// (its own columns of every dive, read straight from SQLite as plain code that knows
// their types would) in the same iterations; goal at most 2.
#include "common/globals.h"
#include "common/texts.h"
#include "exchange/delimiter_option.h"
#include "logstore/schema.h"
#include "mainwindow/dives_listing_frm.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/folders.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_folders.h"
#include "dive_log_fixture.h"
#include "plain_sqlite.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both the number of dives written by the fixture and the row count each list must report, so the
// check in Measure follows when this changes.
constexpr int kDives = 20000;

// Replies at once to each form and question, so no modal dialog can hold up an unattended run.
class SilentDialogs : public platform::Dialogs {
public:
    int RunForm(QDialog&, const platform::DialogRequest&) override { return 0; }
    platform::DialogAnswer Ask(const platform::DialogRequest&) override { return {true, 1, {}}; }
};

SilentDialogs& Answerer() {
    static SilentDialogs dialogs;
    return dialogs;
}

// Built once, on the first call of TheFixture. The log belongs to this object, and Globals::LogDB
// only borrows the pointer.
struct Fixture {
    Fixture() {
        log = db::Database::Create(platform::SystemDir() + "/lists-bench.db", ";PWD=bench");
        DBUpdate::CreateCurrentSchema(*log);
        benchlog::AddModels(*log);
        benchlog::AddDives(*log, kDives, 0);
        for (int i = 1; i <= 120; ++i) {
            log->Execute("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES (?)", {QStringLiteral("Location %1").arg(i)});
            log->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES (?)", {QStringLiteral("Dive site %1").arg(i)});
        }
        // Spreads the dives evenly over the numbers 1 to 120: DIVEID 119 gives 120, and DIVEID 120
        // wraps round to 1.
        log->Execute("UPDATE DIVEDATA SET LOCID = 1 + DIVEID % 120, SITEID = 1 + DIVEID % 120");
        Globals::LogDB = log.get();
    }
    std::unique_ptr<db::Database> log;
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

// Every row's values kept, as a list built by plain code would keep them.
struct PlainRow {
    // The array sizes cap what a caller may ask for: at most 6 integers and 3 texts, with no check
    // in the read loop.
    std::int64_t ids[6];
    std::string texts[3];
};

// The query must select its integer columns first and its texts straight after. With 6 and 3,
// columns 0 to 5 go to ids and 6 to 8 to texts. Preparing the statement counts in the time.
double PlainReadSeconds(const char* sql, int integers, int texts) {
    const auto start = Clock::now();
    plainsql::Stmt s(TheFixture().log->handle(), QString::fromLatin1(sql));
    std::vector<PlainRow> rows;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        PlainRow& r = rows.emplace_back();
        for (int c = 0; c < integers; ++c) r.ids[c] = sqlite3_column_int64(s.get(), c);
        for (int c = 0; c < texts; ++c) {
            // The text is fetched before its byte count, so that the count is that of the UTF-8
            // form. A NULL column leaves the string empty.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), integers + c));
            if (t) r.texts[c].assign(t, size_t(sqlite3_column_bytes(s.get(), integers + c)));
        }
    }
    // Keeps the optimizer from dropping rows that nothing reads afterwards.
    benchmark::DoNotOptimize(rows.data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Open>
void Measure(benchmark::State& state, const char* plainSql, int integers, int texts, Open open) {
    // Builds the fixture ahead of the loop; otherwise the first plain read would be charged for
    // creating 20,000 dives.
    TheFixture();
    double work = 0, plain = 0;
    for (auto _ : state) {
        plain += PlainReadSeconds(plainSql, integers, texts);
        const auto start = Clock::now();
        // The form is a local of the callable, so its destruction is timed along with opening and
        // drawing.
        if (open() != kDives) state.SkipWithError("not every dive is listed");
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        work += s;
        state.SetIterationTime(s);
    }
    // Mean per iteration: 0.5 s summed over 10 iterations shows as 50 ms.
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000 / state.iterations());
    state.counters["ratio"] = work / plain;
}

void BM_ExportDialogList(benchmark::State& state) {
    Measure(state,
            "SELECT LIFETIMEDIVENO, DIVENO, MODELID, DIVEID, MODELSERNO, 0, DIVEDATE, DIVETIME, "
            "(SELECT MODELNAME FROM DC_PROPERTIES P WHERE P.MODELID = D.MODELID) FROM DIVEDATA D "
            "ORDER BY LIFETIMEDIVENO ASC",
            5, 3, [] {
                exchange::DelimiterOption dialog;
                dialog.show();
                // repaint() draws before it returns, where update() would only queue the drawing
                // and leave it outside the timing.
                dialog.NewGrid->viewport()->repaint();
                return dialog.RowCount();
            });
}

void BM_DivesListing(benchmark::State& state) {
    // Set before any form is opened, with the same order as the plain query and no bound values.
    MDI_Module::Nav().DiveListSQL = {QStringLiteral("SELECT * FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC"), {}};
    Measure(state,
            "SELECT DIVEID, LIFETIMEDIVENO, DIVENO, MODELID, LOCID, SITEID, DIVEDATE, DIVETIME, MODELSERNO "
            "FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC",
            6, 3, [] {
                DivesListingFrm list;
                list.show();
                list.NewGrid->viewport()->repaint();
                return list.RowCount();
            });
}

}  // namespace

// Manual time reports only what Measure passes to SetIterationTime, which leaves the plain read
// out.
BENCHMARK(BM_ExportDialogList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_DivesListing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
    QTemporaryDir root;
    // Comes before anything asks for a folder, as the fixture's database path is taken from
    // SystemDir().
    bench::UseFoldersIn(root);
    QApplication app(argc, argv);
    platform::Dialogs::Install(&Answerer());
    Global_Functions::OpenLanguageDatabase();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fixture is a static that outlives main, so the borrowed pointer is cleared before its
    // owner is destroyed.
    Globals::LogDB = nullptr;
    platform::Dialogs::Install(nullptr);
    return 0;
}
