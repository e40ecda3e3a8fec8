#include "common/file_cipher.h"

#include "platform/durable_file.h"
#include "platform/random.h"

#include <QFile>
#include <cerrno>

namespace Global_Functions {
namespace {

// A source that cannot be read, with the system's error number for the diver's words.
[[noreturn]] void Raise(const QString& what, const QString& path, const QString& reason) {
    platform::FileResult failed;
    failed.errorNumber = errno;
    failed.error = QStringLiteral("%1 %2: %3").arg(what, path, reason);
    failed.step = platform::FileResult::Step::Read;
    failed.path = path;
    throw CipherError(failed, false);
}

// The seed of the byte stream, from the key text alone.
qint32 SeedOfKey(const QString& key, platform::Random& rng) {
    const auto length = static_cast<qint32>(key.size());
    rng.Reset();
    rng.Reseed(length);
    qint32 sum = 0;
    for (qint32 i = 1; i <= length; ++i) {
        const auto keyByte = static_cast<qint32>(key[i - 1].unicode() & 0xFF);
        const auto r = static_cast<qint32>(rng.Next() * 256.0f);
        sum += r ^ keyByte ^ (i % 256);
    }
    return sum;
}

}  // namespace

QByteArray CipherFileBytes(const QString& source, const QString& key) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) Raise(QStringLiteral("Cannot read"), source, in.errorString());
    const qint64 length = in.size();
    QByteArray buffer = in.readAll();
    if (buffer.size() != length || in.error() != QFileDevice::NoError)
        Raise(QStringLiteral("Cannot read"), source, in.errorString());
    in.close();

    platform::Random rng;
    const qint32 seed = SeedOfKey(key, rng);
    rng.Reset();
    rng.Reseed(seed);
    rng.XorBytes(buffer.data(), buffer.size());
    return buffer;
}

qint16 CipherFile(const QString& source, const QString& target, const QString& key) {
    return CipherFile(source, target, key, {});
}

namespace {

// The key's stream, started for the whole of source.
void StartStream(const QString& source, const QString& key, platform::Random& rng) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) Raise(QStringLiteral("Cannot read"), source, in.errorString());
    const qint64 length = in.size();
    in.close();
    const qint32 seed = SeedOfKey(key, rng);
    rng.Reset();
    rng.Reseed(seed);
    rng.ExpectBytes(length);
}

// A failed copy names the file that failed: a read of the source, else the target.
void RaiseIfFailed(const platform::FileResult& written, const QString& source) {
    if (written.ok()) return;
    const bool reading = written.error.startsWith(QStringLiteral("Cannot read ") + source);
    throw CipherError(written, !reading);
}

}  // namespace

qint16 CipherFile(const QString& source, const QString& target, const QString& key,
                  const std::function<void(const char*, qsizetype)>& sourcePieces) {
    platform::Random rng;
    StartStream(source, key, rng);
    // Read, combined and written a piece at a time while the piece is fresh in the
    // processor's cache, into a file beside the target that is synced and renamed over
    // it: the target is its old self or the whole result, whatever happens meanwhile.
    const platform::FileResult written = platform::ReplaceFileWithCopy(
        source, target, std::nullopt, platform::WhenTargetExists::Replace, [&](char* data, qsizetype n) {
            if (sourcePieces) sourcePieces(data, n);
            rng.XorBytes(data, n);
        });
    RaiseIfFailed(written, source);
    return 1;
}

void CipherFileBeside(const QString& source, const QString& target, const QString& key, QString* part,
                      const std::function<void(const char*, qsizetype)>& targetPieces) {
    platform::Random rng;
    StartStream(source, key, rng);
    RaiseIfFailed(platform::WriteCopyBeside(source, target, part, std::nullopt,
                                            [&](char* data, qsizetype n) {
                                                rng.XorBytes(data, n);
                                                if (targetPieces) targetPieces(data, n);
                                            }),
                  source);
}

}  // namespace Global_Functions
