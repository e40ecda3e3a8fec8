// The DL7 export of 1,000 dives with 1,800 samples each (half from each dive computer
// model), every file written whole into the Export folder as the dialog writes it.
// Goal: at least 50,000 sample lines a second ("lines/s").
#include "common/globals.h"
#include "common/texts.h"
#include "exchange/export_files.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dive_log_fixture.h"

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

}  // namespace

BENCHMARK(BM_Dl7ExportOfThousandDives)->Unit(benchmark::kSecond)->Iterations(2);

int main(int argc, char** argv) {
    QTemporaryDir root;
    for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"}) {
        const QByteArray var = QByteArray("TYDRA_") + name + "_DIR";
        qputenv(var.constData(), (root.path() + "/" + name).toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("TYDRA_DATA_DIR")) qputenv("TYDRA_DATA_DIR", TYDRA_STAGE_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Globals::LogDB = nullptr;
    return 0;
}
