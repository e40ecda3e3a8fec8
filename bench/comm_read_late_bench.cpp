// The family-3 memory read from a dive computer that answers every request late, in
// order (a tired battery, a long USB extension): on the transfer thread, with the real
// serial line, against the simulated device paced at 38400 baud. A slow device cannot be
// read faster than one latency a page, so the goal is that cost and no more: no resend
// storm, no page read twice. "ratio" is the time a page took over (latency + wire time of
// its request and reply).
//
// BM_LateRead/<latency ms> reads the first pages of the memory page by page as the whole
// read does (each page asked for and its sum checked, the pages compared with the
// device's), TYDRA_LATE_PAGES of them (40 when unset); "page_s" is the measured cost of a
// page, "est_4096_s" what a read of all 4096 pages costs at that rate (4096 x page_s: the
// read is one page after the other, so its cost grows with the pages and nothing else).
// BM_LateFullRead/800 is the whole read (ReadAllMemory) of a 4096-page memory, about an
// hour; it runs only when TYDRA_LATE_FULL is set.
#include "devicelink/memory_image.h"
#include "devicelink/transfer_thread.h"
#include "support/dc_image_builder.h"
#include "support/dc_simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr int kBaud = 38400;
constexpr int kModel = 6877;
constexpr int kAllPages = 4096;

double PageWireSeconds() { return double(3 + 18) * 10 / kBaud; }

int PagesToRead() {
    const char* v = std::getenv("TYDRA_LATE_PAGES");
    const int n = v ? std::atoi(v) : 40;
    return n > 0 && n <= kAllPages ? n : 40;
}

// A device holding one dive, with its profile ring wrapped so that a whole read reads
// every page.
testsupport::DcImageBuilder Device() {
    testsupport::DcImageBuilder builder(kModel);
    builder.AddDive({});
    testsupport::DcPointers p = builder.Pointers();
    p.profileStartPage = 3000;
    p.profileEndPage = 500;
    builder.SetPointers(p);
    return builder;
}

// Runs job on a transfer thread whose line is open on the simulator and whose device is
// awake; false when the device did not wake.
template <class Job>
bool OnTransferThread(testsupport::DcSimulator& sim, Job job) {
    QObject window;
    devicelink::LinkFlags flags;
    devicelink::TransferThread transfer(flags, nullptr);
    bool woke = false;
    QEventLoop loop;
    const QString port = sim.PortName();
    transfer.Run(
        [&](devicelink::TransferLink& t) {
            if (!t.Line.Open(port, kBaud) || !(woke = t.Link.U_WakeUpRead(kModel))) return;
            job(t);
            t.Link.U_Sleep();
        },
        &window, [&] { loop.quit(); });
    loop.exec();
    return woke;
}

void BM_LateRead(benchmark::State& state) {
    const int latency = int(state.range(0));
    const testsupport::DcImageBuilder builder = Device();
    testsupport::DcSimulatorOptions options;
    options.baud = kBaud;
    options.latencyMs = latency;
    testsupport::DcSimulator sim(builder.Memory(), options);
    QString why;
    if (!sim.Start(&why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    const int pages = PagesToRead();
    const QByteArray want = builder.LinkImage();
    double pageSeconds = 0;
    int pageReads = 0;
    for (auto _ : state) {
        bool whole = true;
        double seconds = 0;
        const int readsBefore = sim.Count(testsupport::DcRequest::PageRead);
        const bool woke = OnTransferThread(sim, [&](devicelink::TransferLink& t) {
            const auto start = std::chrono::steady_clock::now();
            for (int page = 0; page < pages && whole; ++page) {
                whole = t.Link.ReadPage(page) == devicelink::WaitEnd::Complete && !t.Link.IsCheckSumError() &&
                        t.Link.ReplyBuffer().mid(1, 17) == want.mid(page * 17, 17);
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        if (!woke || !whole) {
            state.SkipWithError("a page did not come as the device holds it");
            return;
        }
        state.SetIterationTime(seconds);
        pageSeconds = seconds / pages;
        pageReads = sim.Count(testsupport::DcRequest::PageRead) - readsBefore;
    }
    state.counters["pages"] = pages;
    state.counters["page_reads"] = pageReads;
    state.counters["page_s"] = pageSeconds;
    state.counters["ratio"] = pageSeconds / (latency / 1000.0 + PageWireSeconds());
    state.counters["est_4096_s"] = pageSeconds * kAllPages;
}

void BM_LateFullRead(benchmark::State& state) {
    if (!std::getenv("TYDRA_LATE_FULL")) {
        state.SkipWithError("set TYDRA_LATE_FULL to read the whole memory (about an hour)");
        return;
    }
    const int latency = int(state.range(0));
    const testsupport::DcImageBuilder builder = Device();
    testsupport::DcSimulatorOptions options;
    options.baud = kBaud;
    options.latencyMs = latency;
    testsupport::DcSimulator sim(builder.Memory(), options);
    QString why;
    if (!sim.Start(&why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    double ratio = 0;
    for (auto _ : state) {
        devicelink::MemoryImage image(kModel);
        devicelink::MemoryReadResult read;
        double seconds = 0;
        const bool woke = OnTransferThread(sim, [&](devicelink::TransferLink& t) {
            const auto start = std::chrono::steady_clock::now();
            read = devicelink::ReadAllMemory(t.Link, image);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        if (!woke || read.Outcome != devicelink::MemoryReadOutcome::Complete || image.Bytes() != builder.LinkImage()) {
            state.SkipWithError("the read did not bring in the whole memory as the device holds it");
            return;
        }
        state.SetIterationTime(seconds);
        ratio = seconds / (kAllPages * (latency / 1000.0 + PageWireSeconds()));
    }
    state.counters["ratio"] = ratio;
}

}  // namespace

BENCHMARK(BM_LateRead)->Arg(600)->Arg(800)->Arg(1200)->Arg(2500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LateFullRead)->Arg(800)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
