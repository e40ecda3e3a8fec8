#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
