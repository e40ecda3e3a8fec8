// The upload of the largest firmware file the format allows (both segments of 1024
// blocks) over a pseudo-terminal to the simulated dive computer paced at 38400 baud.
// Reported: the time of the two segments' loader exchanges, the bytes' own time on the
// wire, the fixed waits (0.1 s after each block, 3 s after the second segment) and the
// ratio of the time to wire time plus waits (the goal is 1.15 at most). The restart
// between the segments is the device's and is not timed.
#include "firmwareloader/firmware_file.h"
#include "firmwareloader/updater_link.h"
#include "support/dc_sim_loader.h"
#include "support/firmware_file_builder.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QThread>

using namespace firmwareloader;

static void BM_LargestFirmwareUpload(benchmark::State& state) {
    const FirmwareReadResult file = ReadFirmwareFile(testsupport::FirmwareFileBuilder::Largest(6877).Build());
    if (!file.ok()) {
        state.SkipWithError("the largest firmware file does not read");
        return;
    }
    const FirmwareImage& f = file.image;
    for (auto _ : state) {
        testsupport::LoaderOptions o;
        o.baud = 38400;
        o.restartDelayMs = 200;
        testsupport::LoaderSimulator sim(QByteArray(512 * 128, '\0'), o);
        QString error;
        if (!sim.Start(&error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        devicelink::SerialLine line;
        line.Open(sim.PortName(), 38400);
        UpdaterLink link(line);
        if (!link.WakeAndIdentify()) {
            state.SkipWithError("the simulated device did not wake");
            return;
        }
        QElapsedTimer t;
        qint64 ms = 0;
        const qint64 sentBefore = link.BytesSent();
        t.start();
        for (const CodeBlock& b : f.segment1) link.UploadBlock(b.address, 0xB5, b.packet);
        link.EndCodeUpload(0xB6, f.segment1Check);
        ms += t.elapsed();
        link.AwaitRestart({});
        link.WakeAndIdentify();
        t.restart();
        const qint64 sentMiddle = link.BytesSent();
        for (const CodeBlock& b : f.segment2) link.UploadBlock(b.address, 0xB7, b.packet);
        link.EndSecondUpload(f.segment2Parameter);
        link.EndCodeUpload(0xB9, f.segment2Check);
        UpdaterLink::WaitSeconds(3.0);
        ms += t.elapsed();
        if (link.LinkFailed) {
            state.SkipWithError("the upload failed");
            return;
        }
        // Bytes on the wire during the timed parts: what was sent, and one acknowledge
        // for each block command, packet and end command.
        const qint64 sent = (sentMiddle - sentBefore) + (link.BytesSent() - sentMiddle);
        const int blocks = f.TotalBlocks();
        const qint64 wireBytes = sent + 2 * blocks + 3;
        const double wireMs = wireBytes * 10.0 * 1000.0 / 38400.0;
        const double waitsMs = blocks * 100.0 + 3000.0;
        state.SetIterationTime(double(ms) / 1000.0);
        state.counters["blocks"] = blocks;
        state.counters["wire_s"] = wireMs / 1000.0;
        state.counters["waits_s"] = waitsMs / 1000.0;
        state.counters["ratio"] = double(ms) / (wireMs + waitsMs);
    }
}
BENCHMARK(BM_LargestFirmwareUpload)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
