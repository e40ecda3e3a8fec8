// A save batch of 500 downloaded dives of 1,800 profile samples each, converted from a
// family-3 memory image into a log file (each dive in its own transaction, as the
// transfer window saves them), then the lifetime numbers renumbered once. The goal is
// at least 20,000 sample rows a second; "rows_per_s" is the figure.
//
// The profile ring of one image holds four such dives, so the batch converts them
// in turn, each time as a new dive with its own lifetime number.
#include "common/globals.h"
#include "decoding/family3_converter.h"
#include "logstore/schema.h"
#include "navigation/lifetime_numbering.h"
#include "platform/db.h"
#include "support/dc_image_builder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kDives = 500;
constexpr int kSamplesPerDive = 1800;
constexpr int kDivesInImage = 4;

using Clock = std::chrono::steady_clock;

struct Image {
    Image() : image(6877) {
        testsupport::DcImageBuilder b(6877);
        for (int d = 0; d < kDivesInImage; ++d) {
            testsupport::DcDiveSpec spec;
            spec.date = QDate(2024, 7, 1 + d);
            spec.sampleCode = 1;
            const int maxDepth = 60 + 20 * d;
            for (int s = 0; s < kSamplesPerDive; ++s) {
                const double phase = double(s + 1) / kSamplesPerDive;
                spec.records.push_back(testsupport::DcSample{
                    .depth = std::max(1, int(maxDepth * std::sin(std::numbers::pi * phase))),
                    .fraction = s % 16,
                    .pressure = 3000 - 5 * (s / 4),
                    .ntime = std::max(0, 99 - s / 20),
                    .tempChange = s % 97 == 0 ? -1 : 0,
                    .atrm = 300 - s / 10,
                    .tlbg = s / 300});
            }
            expect.push_back(b.AddDive(spec));
        }
        const QByteArray bytes = b.LinkImage();
        for (int p = 0; p < image.Pages(); ++p) image.StorePage(p, bytes.mid(p * 17, 17));
        image.SetReadComplete(true);
    }
    devicelink::MemoryImage image;
    std::vector<testsupport::DcDiveExpect> expect;
};

devicelink::DiveIndexEntry EntryOf(const testsupport::DcDiveExpect& x) {
    devicelink::DiveIndexEntry e;
    e.DiveDate = x.diveDate;
    e.DiveTime = x.diveTime;
    e.DiveNo = std::int16_t(x.diveNo);
    e.FirstPage = std::int16_t(x.firstPage);
    e.LastPage = std::int16_t(x.lastPage);
    e.Mode = std::uint8_t(x.mode);
    return e;
}

void BM_SaveBatch(benchmark::State& state) {
    static const Image source;
    double seconds = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=bench");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();

        const auto start = Clock::now();
        for (int n = 0; n < kDives; ++n) {
            decoding::ConvertContext c;
            c.DeviceSerialNo = 4711;
            c.FirmwareRev = "B7";
            c.NextLifetimeNo = n + 1;
            const auto r = decoding::U_ConvertData(*log, source.image, EntryOf(source.expect[n % kDivesInImage]), c);
            if (r.Outcome != decoding::ConvertOutcome::Stored) {
                state.SkipWithError("a dive was not stored");
                break;
            }
        }
        MDI_Module::RenumberLifetimeDives(*log, 1);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += s;
        state.SetIterationTime(s);
        rows += log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toLongLong();
        Globals::LogDB = nullptr;
    }
    state.counters["rows"] = benchmark::Counter(double(rows) / state.iterations());
    state.counters["rows_per_s"] = double(rows) / seconds;
}

}  // namespace

BENCHMARK(BM_SaveBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
