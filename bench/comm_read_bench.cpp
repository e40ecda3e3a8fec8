// A full read of a 4096-page family-3 memory at 38400 baud, the way the transfer window
// runs it: on the transfer thread, with the real serial line, against the simulated dive
// computer paced at the line's speed, each page's progress sent to the window thread.
// The read should take no more than 1.10 times the wire time of its bytes: each page is
// a 3-byte request and an 18-byte reply, ten bits a byte.
//
// "wire_s" is that wire time, "ratio" the read's time over it.
#include "devicelink/memory_image.h"
#include "devicelink/transfer_thread.h"
#include "support/dc_image_builder.h"
#include "support/dc_simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

constexpr int kBaud = 38400;
constexpr int kPages = 4096;
constexpr double kMaxRatio = 1.10;

// Hands every progress step to the window thread, as the window's own reporter does.
class PostingReporter : public devicelink::LinkReporter {
public:
    explicit PostingReporter(QObject* window) : window_(window) {}
    void ShowProgress(int n, int m) override {
        QMetaObject::invokeMethod(window_, [this, n] { shown_ = n; }, Qt::QueuedConnection);
    }
    int shown_ = 0;

private:
    QObject* window_;
};

void BM_FullPageRead(benchmark::State& state) {
    testsupport::DcImageBuilder builder(6877);
    builder.AddDive({});
    testsupport::DcPointers p = builder.Pointers();
    p.profileStartPage = 3000;   // a wrapped profile ring: every page is read
    p.profileEndPage = 500;
    builder.SetPointers(p);
    testsupport::DcSimulatorOptions options;
    options.baud = kBaud;
    testsupport::DcSimulator sim(builder.Memory(), options);
    QString why;
    if (!sim.Start(&why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }

    const double wireSeconds = double(kPages) * (3 + 18) * 10 / kBaud;
    double ratio = 0;
    for (auto _ : state) {
        QObject window;
        PostingReporter reporter(&window);
        devicelink::LinkFlags flags;
        devicelink::MemoryImage image(6877);
        devicelink::TransferThread transfer(flags, &reporter);
        bool woke = false;
        devicelink::MemoryReadResult read;
        double seconds = 0;
        QEventLoop loop;
        const QString port = sim.PortName();
        transfer.Run(
            [&](devicelink::TransferLink& t) {
                if (!t.Line.Open(port, kBaud) || !(woke = t.Link.U_WakeUpRead(6877))) return;
                const auto start = std::chrono::steady_clock::now();
                read = devicelink::ReadAllMemory(t.Link, image);
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                t.Link.U_Sleep();
            },
            &window, [&] { loop.quit(); });
        loop.exec();
        if (!woke || read.Outcome != devicelink::MemoryReadOutcome::Complete || image.Bytes() != builder.LinkImage()) {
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

BENCHMARK(BM_FullPageRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
