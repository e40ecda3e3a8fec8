// A DL7 file of 1,000 dives of 1,800 samples each (metric, so every depth, temperature
// and pressure is converted), read into a new log in one run: the whole file parsed,
// the dives and samples written in one transaction. The goal is at least 20,000
// sample rows a second; "rows_per_s" is the figure.
#include "exchange/dl7_reader.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace {

constexpr int kDives = 1000;
constexpr int kSamplesPerDive = 1800;

using Clock = std::chrono::steady_clock;

// The closing message is answered at once.
class Quiet : public platform::Dialogs {
public:
    int RunForm(QDialog&, const platform::DialogRequest&) override { return 0; }
    platform::DialogAnswer Ask(const platform::DialogRequest&) override { return {true, 1, {}}; }
};

QByteArray MakeFile() {
    QByteArray out;
    out.reserve(kDives * kSamplesPerDive * 32);
    out += "FSH|^~<>{}|Tydra102^^|ZXU|20240601120000|\r\n";
    out += "ZRH|^~<>{}|QVNDM|4711|MSWG|ThM|C|bar|L|\r\n";
    for (int d = 0; d < kDives; ++d) {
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

void BM_Dl7Import(benchmark::State& state) {
    static const QByteArray file = MakeFile();
    static Quiet quiet;
    platform::Dialogs::Install(&quiet);
    double seconds = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=bench");
        DBUpdate::CreateCurrentSchema(*log);
        log->Execute("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (2000, 'M', 'X', 'QVNDM')");
        const auto start = Clock::now();
        const auto out = exchange::ImportDl7Bytes(*log, file, {});
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (out.kind != exchange::Dl7Outcome::Imported || out.dives != kDives) {
            state.SkipWithError("the file was not imported");
            break;
        }
        seconds += s;
        state.SetIterationTime(s);
        rows += log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toLongLong();
    }
    state.counters["rows"] = benchmark::Counter(double(rows) / state.iterations());
    state.counters["rows_per_s"] = double(rows) / seconds;
}

}  // namespace

BENCHMARK(BM_Dl7Import)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
