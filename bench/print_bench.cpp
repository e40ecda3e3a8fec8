// The dive sheet of a three-hour dive sampled every second (10,800 samples) printed to
// a PDF file: loading the samples, the graph with its fill and curves, the text blocks
// and the file written into place. Aim: under 0.3 s. The dives list of the 5,000-dive
// benchmark log to a PDF file. Aim: under 1.5 s. And one A5 log book page of a dive
// whose location, site, buddy and surface interval hold 10,000 characters each, as
// the job prints it to a PDF file. Target: under 0.1 s.
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "platform/db.h"
#include "printing/dive_sheet.h"
#include "printing/dives_list.h"
#include "printing/log_book.h"
#include "printing/print_option.h"
#include "dive_log_fixture.h"
#include "printing/print_output.h"
#include "bench_folders.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

// At one sample a second this gives 10,800 rows. The same constant sets how many samples are
// inserted and how many the printed sheet must report.
constexpr int kSamples = 3 * 3600;
using Clock = std::chrono::steady_clock;

// Members are destroyed in reverse order, so the database closes before its temporary folder is
// removed. Keep dir ahead of log.
struct BenchLog {
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    int diveId = 0;
};

// One dive of model 6877 on tank 1: down to 130 ft, a long bottom, a slow ascent with
// stops, a tank pressure falling from 3000 psi, and long notes.
BenchLog& Log() {
    // Built on the first call only, and outside the timed part of a run; later calls return the
    // same log.
    static BenchLog b = [] {
        BenchLog l;
        l.log = db::Database::Create(l.dir.filePath("bench.db"), QStringLiteral(";PWD=bench"));
        DBUpdate::CreateCurrentSchema(*l.log);
        l.log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (6877, 'TQ03')");
        QString memo;
        for (int i = 0; i < 200; ++i) memo += QStringLiteral("A long drift along the wall, turtle number %1. ").arg(i);
        l.log->Execute(
            "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, MODELID, DATATYPE, SNAPSHOT, MDEPTH, "
            "TDEPTH, BTIME, TANK1ON, SPSI, EPSI, MEMO) VALUES (1, '2012/03/15', '10:32', 6877, 1, 2, 130, 0, 180, -1, "
            "3000, 500, ?)",
            {memo});
        // Read before the samples go in, since each further insert replaces the last insert id.
        l.diveId = static_cast<int>(l.log->LastInsertId());
        // One transaction around all the inserts spares SQLite a commit for each of the 10,800
        // rows.
        db::Transaction t(*l.log);
        for (int i = 0; i < kSamples; ++i) {
            const double phase = double(i) / kSamples;
            // The sine rises until phase 1/6 and then stays at 1, while the last factor shrinks
            // the depth steadily. At i = 1800 that is 130 * 1 * 0.85 = 110.5, stored as 110; the
            // last sample is stored as 13.
            const double depth = 130 * std::sin(std::min(1.0, phase * 6) * M_PI / 2) * (1 - 0.9 * phase);
            // ORDNO and BTIME both count from 1. The pressure falls from 3000 to 500, SDEPTH turns
            // from 0 to 10 after i = 8640, and LOSTLINK is -1 in two blocks of 600 samples,
            // starting at i = 2400 and i = 7800.
            l.log->Execute(
                "INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH, FO2, TLBG, O2BG, VARI, ATRM, TEMP, NTIME, "
                "NEWSPSI, SDEPTH, TANKNO, VSTATUS, SWITCHED, LOSTLINK) "
                "VALUES (?, ?, ?, ?, 0, 2, 1, ?, 40, 68, 12, ?, ?, 1, 0, 0, ?)",
                {l.diveId, i + 1, i + 1, int(depth), i % 7, int(3000 - 2500 * phase), phase > 0.8 ? 10 : 0,
                 (i / 600) % 9 == 4 ? -1 : 0});
        }
        t.Commit();
        // The navigation calls below are given no log, so the global is set before them. The raw
        // pointer outlives the return of l, because moving a unique_ptr leaves the database where
        // it is.
        Globals::LogDB = l.log.get();
        MDI_Module::ReopenDiveList();
        MDI_Module::MoveToDiveID(l.diveId);
        MDI_Module::LoadCurrentDive();
        Globals::UnitFlag = 1;
        Globals::GraphMode = 2;
        return l;
    }();
    return b;
}

void BM_DiveSheetToPdf(benchmark::State& state) {
    BenchLog& b = Log();
    const QString path = b.dir.filePath("sheet.pdf");
    int samples = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        platform::PrinterTarget target;
        target.pdfPath = path;
        const bool ok = printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
            printing::PrintFrm form(s);
            form.PrintNORM();
            // Copied out while the form still exists; it is gone once the callback returns.
            samples = form.SampleCount;
        });
        // The time is taken before the checks below, so they don't count towards the result.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok || samples != kSamples || !QFileInfo::exists(path)) state.SkipWithError("the sheet was not printed");
    }
    state.counters["target_ms"] = 300;
    state.counters["pdf_kb"] = double(QFileInfo(path).size()) / 1024;
}

void BM_DivesListToPdf(benchmark::State& state) {
    // Declared before the log, so it is destroyed after it and the database file is closed by
    // then.
    static QTemporaryDir dir;
    static std::unique_ptr<db::Database> list = [] {
        auto l = db::Database::Create(dir.filePath("list.db"), QStringLiteral(";PWD=bench"));
        DBUpdate::CreateCurrentSchema(*l);
        benchlog::AddModels(*l);
        benchlog::AddDives(*l);
        return l;
    }();
    // The other benchmarks share this global, so the log found here is put back after the loop.
    db::Database* before = Globals::LogDB;
    Globals::LogDB = list.get();
    const QString path = dir.filePath("list.pdf");
    int pages = 0, lines = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        platform::PrinterTarget target;
        target.pdfPath = path;
        target.landscape = true;
        const bool ok = printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
            printing::PrintDivesListModule job(s);
            job.PrintDivesList();
            pages = job.ListPageNo;
            lines = job.LinesPrinted;
        });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Every dive of the fixture must have given one line, or the time would be that of a
        // shorter list.
        if (!ok || lines != benchlog::kDives) state.SkipWithError("the list was not printed");
    }
    Globals::LogDB = before;
    // Only reported beside the measured time; a slower run doesn't fail.
    state.counters["target_ms"] = 1500;
    state.counters["pages"] = pages;
}

void BM_LogBookPageOfLongFieldsToPdf(benchmark::State& state) {
    static QTemporaryDir dir;
    static std::unique_ptr<db::Database> book = [] {
        auto l = db::Database::Create(dir.filePath("book.db"), QStringLiteral(";PWD=bench"));
        DBUpdate::CreateCurrentSchema(*l);
        QString huge;
        while (huge.size() < 10000) huge += QStringLiteral("Unterwasserwelt Rotes Meer Nordküste ");
        // The phrase has 37 characters, so the loop stops at 271 copies, or 10,027 characters, and
        // the surplus is cut.
        huge.truncate(10000);
        l->Execute("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES (?)", {huge});
        const auto loc = l->LastInsertId();
        l->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES (?)", {huge});
        const auto site = l->LastInsertId();
        l->Execute("INSERT INTO USERINFO (USERTYPE, NAME) VALUES (4, ?)", {huge});
        const auto buddy = l->LastInsertId();
        l->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, MODELID, DATATYPE, MDEPTH, TDEPTH, "
                   "BTIME, LOCID, SITEID, STIME) VALUES (1, '2012/03/15', '10:32', 6782, 1, 100, 0, 45, ?, ?, ?)",
                   {loc, site, huge});
        // The argument is evaluated before this insert runs, so it is still the id of the dive
        // just added. The buddy's id had to be kept earlier.
        l->Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {l->LastInsertId(), buddy});
        return l;
    }();
    db::Database* before = Globals::LogDB;
    Globals::LogDB = book.get();
    printing::LogBookFrom = printing::LogBookTo = 0;
    const QString path = dir.filePath("book.pdf");
    int pages = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        platform::PrinterTarget target;
        target.pdfPath = path;
        const bool ok = printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
            printing::A5_Form form(s);
            form.PrintLogBook();
            pages = form.PagesPrinted;
        });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The long fields must stay within a single page; a second page, or none, counts as an
        // error.
        if (!ok || pages != 1) state.SkipWithError("the page was not printed");
    }
    Globals::LogDB = before;
    state.counters["target_ms"] = 100;
}

}  // namespace

// UseManualTime makes the library report the times given to SetIterationTime, and the fixed count
// keeps it from choosing its own number of runs.
BENCHMARK(BM_DiveSheetToPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DivesListToPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LogBookPageOfLongFieldsToPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
    // Declared first so that the folders placed in it last until everything else in main is gone.
    QTemporaryDir root;
    bench::UseFoldersIn(root);
    QApplication app(argc, argv);
    Global_Functions::OpenLanguageDatabase();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The logs are function statics that live until after main returns, so the cursor is closed
    // while its database is still open, and the global is cleared after it.
    MDI_Module::CloseDivesCursor();
    Globals::LogDB = nullptr;
    return 0;
}
