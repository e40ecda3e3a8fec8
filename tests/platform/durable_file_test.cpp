#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// A file reached through links (relative, absolute, a link to a link) is replaced
// where it lies; every link stays a link to it, and nothing is left beside either.
TEST(DurableFile, AReplaceThroughLinksWritesTheFileTheyLeadTo) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("share/logs"));
    QDir().mkpath(dir.filePath("home"));
    const QString real = dir.filePath("share/logs/diver.dlg");
    WriteAll(real, "old content, longer than the new one");
    QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString relative = dir.filePath("home/relative.dlg");
    const QString chained = dir.filePath("home/chained.dlg");
    ASSERT_TRUE(QFile::link("../share/logs/diver.dlg", relative));
    ASSERT_TRUE(QFile::link(relative, chained));

    struct Case {
        QString path;
        QByteArray content;
        bool copy;
    };
    const Case cases[] = {{relative, "through a relative link", false},
                          {chained, "through a link to a link", true},
                          {real, "the file itself", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        platform::FileResult r;
        if (c.copy) {
            const QString source = dir.filePath("source");
            WriteAll(source, c.content);
            r = platform::ReplaceFileWithCopy(source, c.path);
        } else {
            r = platform::ReplaceFileWith(c.path, c.content);
        }
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(ReadAll(real), c.content);
        EXPECT_TRUE(QFileInfo(relative).isSymLink());
        EXPECT_TRUE(QFileInfo(chained).isSymLink());
        EXPECT_EQ(QFileInfo(real).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup);
        EXPECT_TRUE(QDir(dir.filePath("home")).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(dir.filePath("share/logs")).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
    EXPECT_TRUE(platform::CanReplace(chained));
}

// A copy long enough to be read ahead on a thread of its own gives every piece to the
// transform once and in order, and the target holds exactly what the transform made;
// short files, read in turn, alike.
TEST(DurableFile, ACopyTransformsEveryPieceInOrder) {
    QTemporaryDir dir;
    for (const qsizetype length : {qsizetype(0), qsizetype(5), qsizetype(3 << 20) + 17, qsizetype(9 << 20)}) {
        QByteArray source(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i) source[i] = char((i * 131) >> 7);
        WriteAll(dir.filePath("source"), source);
        QByteArray seen;
        const auto r = platform::ReplaceFileWithCopy(
            dir.filePath("source"), dir.filePath("target"), std::nullopt, platform::WhenTargetExists::Replace,
            [&seen](char* data, qsizetype n) {
                seen.append(data, n);
                for (qsizetype i = 0; i < n; ++i) data[i] = char(~data[i]);
            });
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(seen, source) << length;
        QByteArray inverted = source;
        for (char& c : inverted) c = char(~c);
        EXPECT_EQ(ReadAll(dir.filePath("target")), inverted) << length;
    }
}

// A transform that fails midway, on a short or a long file, leaves the target as it
// was and nothing beside it, and its exception reaches the caller.
TEST(DurableFile, ATransformThatThrowsLeavesTheTargetAlone) {
    QTemporaryDir dir;
    WriteAll(dir.filePath("target"), "the old target");
    for (const qsizetype length : {qsizetype(1000), qsizetype(6 << 20)}) {
        WriteAll(dir.filePath("source"), QByteArray(length, 'x'));
        int pieces = 0;
        EXPECT_THROW(platform::ReplaceFileWithCopy(dir.filePath("source"), dir.filePath("target"), std::nullopt,
                                                   platform::WhenTargetExists::Replace,
                                                   [&pieces, length](char*, qsizetype) {
                                                       if (++pieces == 2 || length < (1 << 20))
                                                           throw std::runtime_error("no memory left");
                                                   }),
                     std::runtime_error);
        EXPECT_EQ(ReadAll(dir.filePath("target")), "the old target");
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A copy reports on the calling thread how far it got, piece by piece up to the whole
// source; a progress that throws (the diver stopped the copy) at any piece, on a short
// or a long file, leaves the target as it was and nothing beside it, and its exception
// reaches the caller.
TEST(DurableFile, ACopyReportsItsProgressAndAProgressThatThrowsLeavesTheTargetAlone) {
    QTemporaryDir dir;
    struct Stop {};
    for (const qsizetype length : {qsizetype(1000), qsizetype(6 << 20) + 3}) {
        SCOPED_TRACE(length);
        WriteAll(dir.filePath("source"), QByteArray(length, 'x'));
        const qint64 pieces = (length + (1 << 20) - 1) >> 20;
        for (qint64 stopAt = 1; stopAt <= pieces + 1; ++stopAt) {
            SCOPED_TRACE(stopAt);
            WriteAll(dir.filePath("target"), "the old target");
            std::vector<qint64> seen;
            const auto caller = std::this_thread::get_id();
            const auto copy = [&] {
                return platform::ReplaceFileWithCopy(
                    dir.filePath("source"), dir.filePath("target"), std::nullopt, platform::WhenTargetExists::Replace,
                    {}, [&](qint64 done, qint64 total) {
                        EXPECT_EQ(std::this_thread::get_id(), caller);
                        EXPECT_EQ(total, length);
                        seen.push_back(done);
                        if (qint64(seen.size()) == stopAt) throw Stop{};
                    });
            };
            if (stopAt <= pieces) {
                EXPECT_THROW(copy(), Stop);
                EXPECT_EQ(ReadAll(dir.filePath("target")), "the old target");
            } else {
                ASSERT_TRUE(copy().ok());
                EXPECT_EQ(ReadAll(dir.filePath("target")), QByteArray(length, 'x'));
                ASSERT_EQ(qint64(seen.size()), pieces);
                EXPECT_EQ(seen.back(), length);
                EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            }
            EXPECT_TRUE(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

// A new file put in place says where the file it replaced went, whatever the folder
// can do (exchange two names at once, take a link, or only rename), so that the caller
// can tell whether it replaced what it meant to; and a file that another copy is
// writing beside the same target (its own part name) is never removed or renamed.
TEST(DurableFile, PuttingInPlaceKeepsWhatItReplacedAndLeavesAnotherWritersFileAlone) {
    struct Case {
        const char* what;
        bool exchange, links;
    };
    for (const Case c : {Case{"exchange", true, true}, Case{"links only", false, true}, Case{"neither", false, false}}) {
        SCOPED_TRACE(c.what);
        platform::SetFolderAbilitiesForTests(c.exchange, c.links);
        QTemporaryDir dir;
        const QString target = dir.filePath("diver.dlg");
        WriteAll(target, "the old log");
        WriteAll(dir.filePath("source"), "the new log");
        const QString others = platform::UniquePartName(target);
        WriteAll(others, "another copy's file, half written");

        QString part;
        ASSERT_TRUE(platform::WriteCopyBeside(dir.filePath("source"), target, &part).ok());
        EXPECT_NE(part, others);
        EXPECT_EQ(ReadAll(part), "the new log");
        EXPECT_TRUE(platform::ReplaceFileWith(target + ".other", "x").ok());   // the one replace routine too
        QString replaced;
        ASSERT_TRUE(platform::PutInPlace(part, target, &replaced).ok());
        EXPECT_EQ(ReadAll(target), "the new log");
        EXPECT_EQ(ReadAll(replaced), "the old log");
        EXPECT_EQ(ReadAll(others), "another copy's file, half written");

        // Only a file is replaced.
        ASSERT_TRUE(QFile::remove(replaced));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.dlg")));
        ASSERT_TRUE(platform::WriteCopyBeside(dir.filePath("source"), dir.filePath("folder.dlg"), &part).ok());
        EXPECT_FALSE(platform::PutInPlace(part, dir.filePath("folder.dlg"), &replaced).ok());
        EXPECT_TRUE(QFileInfo(dir.filePath("folder.dlg")).isDir());
        QFile::remove(part);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(QSet<QString>(left.begin(), left.end()),
                  QSet<QString>({"diver.dlg", "diver.dlg.other", QFileInfo(others).fileName(), "source"}));
    }
    platform::SetFolderAbilitiesForTests(true, true);
}

// A file removed and held: its name is gone at once, while the file itself lives on,
// unlinked, until the descriptor is closed (then its blocks go back to the disk). A
// file that is not there is no failure and holds nothing; a link is removed, not what
// it leads to.
TEST(DurableFile, ARemovedFileHeldIsGoneByNameAndFreedWhenClosed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("working.dec");
    const QByteArray bytes(3 << 20, 'w');
    WriteAll(path, bytes);
    int held = -1;
    ASSERT_TRUE(platform::RemoveFileDurably(path, &held).ok());
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_GE(held, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(held, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_size, bytes.size());
    EXPECT_EQ(::close(held), 0);

    EXPECT_TRUE(platform::RemoveFileDurably(path, &held).ok());
    EXPECT_EQ(held, -1);

    const QString target = dir.filePath("target");
    WriteAll(target, "kept");
    ASSERT_TRUE(QFile::link(target, path));
    ASSERT_TRUE(platform::RemoveFileDurably(path, &held).ok());
    if (held >= 0) ::close(held);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadAll(target), "kept");
}
