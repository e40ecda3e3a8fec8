// The file cipher against a plain copy of the same 64 MiB file: the cipher reads the
// whole file, combines each byte with one draw of the generator and writes it whole,
// so its time should stay within three times that of reading and writing the file.
#include "common/file_cipher.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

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

// The plain copy: the whole file read into memory and written to a new file.
void PlainCopy(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) qFatal("cannot read");
    const QByteArray bytes = in.readAll();
    QFile::remove(to);
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) qFatal("cannot write");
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

// Both in turn on every iteration; "ratio" is cipher time over copy time.
void BM_CipherOverCopy(benchmark::State& state) {
    Files& f = TheFiles();
    using Clock = std::chrono::steady_clock;
    double copySeconds = 0, cipherSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PlainCopy(f.source, f.target);
        const auto t1 = Clock::now();
        Global_Functions::CipherFile(f.source, f.target, kKey);
        const auto t2 = Clock::now();
        copySeconds += std::chrono::duration<double>(t1 - t0).count();
        cipherSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = cipherSeconds / copySeconds;
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CipherFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CipherOverCopy)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
