// The paced firmware-loader simulator's own cost: the block exchanges of an upload, driven
// with raw bytes, against the time their bytes take on a 38400-baud line. An updater's
// upload can be no faster than this.
#include "support/dc_image_builder.h"
#include "support/dc_sim_loader.h"
#include "support/firmware_file_builder.h"
#include "support/raw_port.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace testsupport;

namespace {

void BM_PacedBlockUpload(benchmark::State& state) {
    const int count = int(state.range(0));
    FirmwareFileBuilder file = FirmwareFileBuilder::Largest();
    std::vector<FwrBlock> blocks = file.segment1;
    blocks.insert(blocks.end(), file.segment2.begin(), file.segment2.end());
    blocks.resize(size_t(count));

    LoaderOptions options;
    options.baud = 38400;
    options.startAwake = true;
    LoaderSimulator device(DcImageBuilder(6877).Memory(), options);
    if (!device.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    RawPort port(device.PortName());
    port.Ask(Bytes({0x84, 0x00}), 18);

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& b : blocks) {
            const int code = &b - blocks.data() < 1024 ? 0xB5 : 0xB7;
            if (port.Ask(Bytes({code, b.address >> 8, b.address & 0xFF, 0x00}), 1) != QByteArray(1, char(0x5A)) ||
                port.Ask(b.Packet() + '\0', 1) != QByteArray(1, char(0x5A))) {
                state.SkipWithError("block refused");
                return;
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A block: 4 command bytes, the acknowledge, 130 packet bytes, the acknowledge; 10 bits each.
    const double wire = count * (4 + 1 + 130 + 1) * 10.0 / 38400;
    state.counters["wire_s"] = wire;
    state.counters["ratio"] = seconds / double(state.iterations()) / wire;
}

BENCHMARK(BM_PacedBlockUpload)->Arg(256)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
