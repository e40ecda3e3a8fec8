#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Files of a batch are in place, whole, as soon as they are written; the batch's end
// syncs them; a file that cannot be written is a failure of its own and stays out of
// the batch.
TEST(DurableBatchTest, FilesLandWholeAndTheBatchEndsWithOneSync) {
    QTemporaryDir dir;
    const QString old = dir.filePath("dive_1.ZXU");
    ASSERT_TRUE(platform::ReplaceFileWith(old, "old content").ok());
    platform::DurableBatch batch;
    EXPECT_TRUE(batch.empty());
    for (int i = 1; i <= 3; ++i) {
        const platform::FileResult r = platform::ReplaceFileWith(dir.filePath(QStringLiteral("dive_%1.ZXU").arg(i)),
                                                                 QByteArray(1000 * i, char('a' + i)), std::nullopt,
                                                                 platform::WhenTargetExists::Replace, &batch);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
    }
    EXPECT_FALSE(batch.empty());
    EXPECT_EQ(Read(old), QByteArray(1000, 'b'));
    EXPECT_EQ(Read(dir.filePath("dive_3.ZXU")), QByteArray(3000, 'd'));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files), QStringList());

    const platform::FileResult missing = platform::ReplaceFileWith(
        dir.filePath("no such folder/dive_4.ZXU"), "x", std::nullopt, platform::WhenTargetExists::Replace, &batch);
    EXPECT_FALSE(missing.ok());

    const platform::FileResult synced = batch.Finish();
    EXPECT_TRUE(synced.ok()) << synced.error.toStdString();
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(batch.Finish().ok());   // nothing left to sync
}

int OpenDescriptors() { return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size()); }

// A batch that replaces more existing files than it lets go of at once: every file
// holds its new content, every old one is let go by the batch's end, and a batch
// dropped unfinished lets go of them too.
TEST(DurableBatchTest, OldFilesReplacedInABatchAreAllLetGo) {
    QTemporaryDir dir;
    const int kFiles = 150;
    const auto name = [&](int i) { return dir.filePath(QStringLiteral("dive_%1.ZXU").arg(i)); };
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(platform::ReplaceFileWith(name(i), QByteArray(5000, 'o')).ok());
    const int before = OpenDescriptors();
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "dropped");
        const char fill = finish ? 'n' : 'm';
        {
            platform::DurableBatch batch;
            for (int i = 0; i < kFiles; ++i)
                ASSERT_TRUE(platform::ReplaceFileWith(name(i), QByteArray(100 + i, fill), std::nullopt,
                                                      platform::WhenTargetExists::Replace, &batch)
                                .ok());
            if (finish) {
                EXPECT_TRUE(batch.Finish().ok());
                EXPECT_EQ(OpenDescriptors(), before);
            }
        }
        EXPECT_EQ(OpenDescriptors(), before);
        for (int i = 0; i < kFiles; i += 37) EXPECT_EQ(Read(name(i)), QByteArray(100 + i, fill));
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files), QStringList());
}

}  // namespace
