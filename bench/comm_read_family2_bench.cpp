// A full read of a family-2 memory at 9600 baud, the way a TQ02 download runs it: on
// the transfer thread, with the real serial line, against the simulated dive computer
// paced at the line's speed: the log pages 0 to 5, the log index 64 to 95 (with the
// device's 0.1 s pause between index pages) and the whole profile ring 96 to 2047 as
// one wrapping record. The read should take no more than 1.10 times the wire time of
// its bytes: each page is a 5-byte request and an 18-byte reply, ten bits a byte.
//
// "wire_s" is that wire time, "ratio" the read's time over it.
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
#include <string>

namespace {

constexpr int kBaud = 9600;
constexpr int kPagesRead = 6 + 32 + (2047 - 96 + 1);
constexpr double kMaxRatio = 1.10;

void BM_Family2FullRead(benchmark::State& state) {
    testsupport::Family12ImageBuilder builder(6782);
    builder.AddDive({});
    testsupport::DcSimulatorOptions options;
    options.family = 2;
    options.modelId = 6782;
    options.baud = kBaud;
    testsupport::DcSimulator sim(builder.Memory(), options);
    QString why;
    if (!sim.Start(&why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }

    const double wireSeconds = double(kPagesRead) * (5 + 18) * 10 / kBaud;
    double ratio = 0;
    for (auto _ : state) {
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
                complete = t.Sorn.Sorn_ReadLog(image, 1) == devicelink::Family2LogRead::Read &&
                           devicelink::Sorn_ReadDivesIndex(t.Sorn, image) == devicelink::IndexReadOutcome::Read &&
                           devicelink::Sorn_ReadProfile(t.Sorn, image, 96, 2047) ==
                               devicelink::ProfileReadOutcome::Read;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                t.Sorn.Sorn_Sleep();
            },
            &window, [&] { loop.quit(); });
        loop.exec();
        const QByteArray want = builder.LinkImage();
        bool same = complete;
        for (int p = 0; same && p < 2048; ++p) {
            const QByteArray data = want.mid(17 * p, 16);
            // An index page with no data is skipped by the reader, as the device's are.
            const bool blank = p >= 64 && p <= 95 &&
                               (data == QByteArray(16, char(0xFF)) || data == QByteArray(16, '\0'));
            if ((p <= 5 || p >= 64) && !blank && image.Page(p) != want.mid(17 * p, 17)) same = false;
        }
        if (!same) {
            state.SkipWithError("the read did not bring in the whole memory");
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

}  // namespace

BENCHMARK(BM_Family2FullRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
