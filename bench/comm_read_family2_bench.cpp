// A full read of a family-2 memory at 9600 baud on the transfer thread, with the real
// serial line, against the simulated dive computer paced at the line's speed.
//
// BM_Family2FullRead reads every page, 0 to 2047, with the family's page read (the
// exchange all its readers use: request, reply, sum check, store). It should take no
// more than 1.10 times the wire time of its bytes: each page is a 5-byte request and
// an 18-byte reply, ten bits a byte.
//
// BM_Family2DownloadRead reads what a download reads, the way it reads it: the log
// pages 0 to 5, the log index 64 to 95 with the device's prescribed 0.1 s pause after
// each index page, and the whole profile ring 96 to 2047 as one wrapping record. Its
// "ratio" is over the bytes' wire time alone, "ratio_paused" over the wire time and
// the prescribed pauses.
#include "devicelink/dive_list_family2.h"
#include "devicelink/link_family2.h"
#include "devicelink/memory_image.h"
#include "devicelink/transfer_thread.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

constexpr int kBaud = 9600;
constexpr double kMaxRatio = 1.10;
constexpr double kByteSeconds = 10.0 / kBaud;
constexpr double kPageSeconds = (5 + 18) * kByteSeconds;

// Runs read on the transfer thread against a paced TQ02 and gives its time in seconds;
// negative when the read failed or the image differs from the device's memory.
double TimedRead(const std::function<bool(devicelink::Family2Link&, devicelink::MemoryImage&)>& read,
                 const std::function<bool(int page)>& compared, QString* why) {
    testsupport::Family12ImageBuilder builder(6782);
    builder.AddDive({});
    testsupport::DcSimulatorOptions options;
    options.family = 2;
    options.modelId = 6782;
    options.baud = kBaud;
    testsupport::DcSimulator sim(builder.Memory(), options);
    if (!sim.Start(why)) return -1;
    QObject window;
    devicelink::LinkFlags flags;
    devicelink::MemoryImage image(6782);
    devicelink::TransferThread transfer(flags, nullptr);
    bool complete = false;
    double seconds = 0;
    QEventLoop loop;
    const QString port = sim.PortName();
    transfer.Run(
        [&](devicelink::TransferLink& t) {
            if (!t.Line.Open(port, kBaud) ||
                t.Sorn.Sorn_WakeUpRead(QStringLiteral("TQ02"), 3) != devicelink::Family2Wake::Accepted)
                return;
            const auto start = std::chrono::steady_clock::now();
            complete = read(t.Sorn, image);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            t.Sorn.Sorn_Sleep();
        },
        &window, [&] { loop.quit(); });
    loop.exec();
    const QByteArray want = builder.LinkImage();
    for (int p = 0; complete && p < 2048; ++p)
        if (compared(p) && image.Page(p) != want.mid(17 * p, 17)) complete = false;
    if (!complete) {
        *why = QStringLiteral("the read did not bring in the whole memory");
        return -1;
    }
    return seconds;
}

void BM_Family2FullRead(benchmark::State& state) {
    constexpr int kPages = 2048;
    const double wireSeconds = kPages * kPageSeconds;
    double ratio = 0;
    for (auto _ : state) {
        QString why;
        const double seconds = TimedRead(
            [](devicelink::Family2Link& link, devicelink::MemoryImage& image) {
                for (int p = 0; p < kPages; ++p) {
                    if (link.ReadPage(p, devicelink::Family2Link::kProfilePageResendMs) !=
                            devicelink::WaitEnd::Complete ||
                        link.IsCheckSumError())
                        return false;
                    image.StorePage(p, link.ReplyBuffer().mid(1, 17));
                }
                return true;
            },
            [](int) { return true; }, &why);
        if (seconds < 0) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        ratio = seconds / wireSeconds;
    }
    state.counters["wire_s"] = wireSeconds;
    state.counters["ratio"] = ratio;
    if (ratio > kMaxRatio) {
        const std::string why = "the read took " + std::to_string(ratio) + " times its wire time, more than 1.10";
        state.SkipWithError(why.c_str());
    }
}

void BM_Family2DownloadRead(benchmark::State& state) {
    constexpr int kPages = 6 + 32 + (2047 - 96 + 1);
    const double wireSeconds = kPages * kPageSeconds;
    const double pausedSeconds = wireSeconds + 32 * 0.1;
    double seconds = 0;
    for (auto _ : state) {
        QString why;
        seconds = TimedRead(
            [](devicelink::Family2Link& link, devicelink::MemoryImage& image) {
                return link.Sorn_ReadLog(image, 1) == devicelink::Family2LogRead::Read &&
                       devicelink::Sorn_ReadDivesIndex(link, image) == devicelink::IndexReadOutcome::Read &&
                       devicelink::Sorn_ReadProfile(link, image, 96, 2047) == devicelink::ProfileReadOutcome::Read;
            },
            // An index page with no data is skipped by the reader, as the device's are.
            [](int p) { return p <= 5 || p >= 96; }, &why);
        if (seconds < 0) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["wire_s"] = wireSeconds;
    state.counters["ratio"] = seconds / wireSeconds;
    state.counters["ratio_paused"] = seconds / pausedSeconds;
}

}  // namespace

BENCHMARK(BM_Family2FullRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Family2DownloadRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
