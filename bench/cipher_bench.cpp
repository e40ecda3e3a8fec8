// The file cipher against a plain copy of the same 64 MiB file: the cipher reads the
// file a piece at a time, combines each with the generator's stream and writes it, so
// its time should stay within 1.05 times that of reading and writing the file the
// same way.
// Only the cipher touches its buffer itself; on virtual machines where the first touch
// of freshly read memory is slow, that alone can weigh more than the combining. Running
// with GLIBC_TUNABLES=glibc.malloc.hugetlb=1 gives both sides huge pages and takes it out.
#include "common/file_cipher.h"
#include "platform/durable_file.h"
#include "platform/random.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr qsizetype kFileBytes = 64 * 1024 * 1024;
const QString kKey = QStringLiteral("bench-key-of-thirty-one-chars!!");

struct Files {
    Files() {
        QByteArray bytes(kFileBytes, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write the bench file");
    }
    QTemporaryDir dir;
    const QString source = dir.filePath("plain.db");
    const QString target = dir.filePath("out.dlg");
};

Files& TheFiles() {
    static Files files;
    return files;
}

// The plain copy: the file copied the way CipherFile writes it (by the same routine:
// pieces read ahead while the ones before them are written into a synced file beside
// the target, renamed over it, the folder synced), so that the two differ only by the
// combining with the stream. Keep it in step with CipherFile's output path.
void PlainCopy(const QString& from, const QString& to) {
    if (!platform::ReplaceFileWithCopy(from, to).ok()) qFatal("cannot write");
}

void BM_PlainCopy(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) PlainCopy(f.source, f.target);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_CipherFile(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) Global_Functions::CipherFile(f.source, f.target, kKey);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// The combining alone, in memory: one generator's stream over 64 MiB.
void BM_StreamXor(benchmark::State& state) {
    QByteArray bytes(kFileBytes, '\x5a');
    platform::Random rng;
    for (auto _ : state) {
        rng.XorBytes(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// Both on every iteration, in alternate order so that neither always follows the
// other's sync; "ratio" is cipher time over copy time.
void BM_CipherOverCopy(benchmark::State& state) {
    Files& f = TheFiles();
    using Clock = std::chrono::steady_clock;
    const auto timed = [](auto&& run) {
        const auto t0 = Clock::now();
        run();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double copySeconds = 0, cipherSeconds = 0;
    std::vector<double> pairs;  // cipher over copy, iteration by iteration
    bool copyFirst = true;
    for (auto _ : state) {
        double copyTime = 0, cipherTime = 0;
        const auto copy = [&] { copyTime = timed([&] { PlainCopy(f.source, f.target); }); };
        const auto cipher = [&] { cipherTime = timed([&] { Global_Functions::CipherFile(f.source, f.target, kKey); }); };
        if (copyFirst) {
            copy();
            cipher();
        } else {
            cipher();
            copy();
        }
        copyFirst = !copyFirst;
        copySeconds += copyTime;
        cipherSeconds += cipherTime;
        pairs.push_back(cipherTime / copyTime);
    }
    state.counters["ratio"] = cipherSeconds / copySeconds;
    // The disk's sync swings from one iteration to the next; the median of the pairs
    // is not moved by a few slow ones.
    std::sort(pairs.begin(), pairs.end());
    if (!pairs.empty()) state.counters["ratio_median"] = pairs[pairs.size() / 2];
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CipherFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamXor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CipherOverCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
