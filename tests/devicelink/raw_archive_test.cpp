/*
 * Checks the enciphered archive that SaveData makes from a device's memory image and its table of
 * dive entries. The fixture sets the key, the database password and a fixed time, empties the Data
 * folder and fills the image and the table; a test may then alter these before it calls SaveData.
 * Two layers have to come off to see the contents: Open deciphers the file first, then opens the
 * plain result as a database with the password. The fixed time is what lets the tests compare
 * whole file names.
 */
#include "common/file_cipher.h"
#include "common/globals.h"
#include "devicelink/raw_archive.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using devicelink::ArchiveSource;
using devicelink::DiveEntryTable;
using devicelink::MemoryImage;

namespace {

class RawArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        Globals::FileKeyText = "archive-test-key";
        Globals::OldDBPassword = "archive-test-password";
        clock.clock.SetNow(QDateTime(QDate(2011, 12, 31), QTime(14, 5, 30)));
        data = QDir(platform::ProgramSubDir("Data"));
        // Archives left by an earlier test would change the file listings and push new ones on to
        // names with a suffix.
        for (const QString& f : data.entryList(QDir::Files)) data.remove(f);
        for (int page = 0; page < image.Pages(); ++page) {
            QByteArray bytes(17, '\0');
            // The bytes count on from page to page, modulo 256: page 1 starts at 17, page 2 at 34.
            // A shifted byte or two neighbouring pages swapped would show in the comparison.
            for (int k = 0; k < 17; ++k) bytes[k] = char((page * 17 + k) & 0xFF);
            image.StorePage(page, bytes);
        }
        // Slot 1 stays unset between the two dives, so the index must skip it and still reach slot
        // 2.
        entries[0] = {"2011/12/30", "09:05", 1, 200, 300, 0, true, 0};
        entries[2] = {"2011/12/31", "00:05", 2, 301, 400, 2, false, 1};
        // The source holds pointers, so a test that edits entries after SetUp still changes what
        // SaveData reads.
        source = {"TQ03", 6877, 12345, "B7", &image, &entries};
    }

    // The archive deciphered and opened as the database it holds.
    std::unique_ptr<db::Database> Open(const QString& archive) {
        // The plain copy goes to the temporary folder, which keeps it out of the Data folder whose
        // listing the tests check.
        const QString plain = work.filePath(QFileInfo(archive).fileName() + ".plain");
        Global_Functions::CipherFile(archive, plain, Globals::FileKeyText);
        return db::Database::Open(plain, ";PWD=" + Globals::OldDBPassword, true);
    }

    testsupport::FakeClockScope clock;
    QTemporaryDir work;
    QDir data;
    MemoryImage image{6877};
    DiveEntryTable entries;
    ArchiveSource source;
};

TEST_F(RawArchiveTest, ArchiveDeciphersToTheImageAndIndexThatWereRead) {
    const devicelink::ArchiveResult r = devicelink::SaveData(source);
    ASSERT_TRUE(r.Written);
    EXPECT_EQ(r.MessageText, 0);
    // Model name, serial number padded to six digits, then year, month, day, hour and minute:
    // TQ03, 012345, 1112311405. The seconds are left out.
    EXPECT_EQ(QFileInfo(r.Path).fileName(), "TQ030123451112311405.dat");
    EXPECT_EQ(QFileInfo(r.Path).absolutePath(), data.absolutePath());
    EXPECT_EQ(QFile::permissions(r.Path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    // Only the enciphered archive is left: no plain copy anywhere in the folder.
    EXPECT_EQ(data.entryList(QDir::Files | QDir::Hidden), QStringList{"TQ030123451112311405.dat"});
    QFile f(r.Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A plain SQLite file starts with this text, so finding it here would mean the content was not
    // enciphered.
    EXPECT_FALSE(f.read(16).startsWith("SQLite format"));

    auto d = Open(r.Path);
    auto info = d->OpenRecordset("SELECT DCName, DCCode, DCSerialNo, DCFirmwareVersion FROM DCInfo", db::RecordsetType::Snapshot);
    ASSERT_EQ(info->RecordCount(), 1);
    EXPECT_EQ(info->Field(0).toString(), "TQ03");
    EXPECT_EQ(info->Field(1).toInt(), 6877);
    EXPECT_EQ(info->Field(2).toInt(), 12345);
    EXPECT_EQ(info->Field(3).toString(), "B7");

    auto pages = d->OpenRecordset("SELECT * FROM DATA ORDER BY 1", db::RecordsetType::Snapshot);
    ASSERT_EQ(pages->RecordCount(), 4096);   // pages 0 to LastPage
    QByteArray archived;
    for (pages->MoveFirst(); !pages->IsEOF(); pages->MoveNext()) {
        // The size divided by 17 is the number of pages taken so far: after two pages it is 34 /
        // 17 = 2, the next number due. A gap or a repeated page stops the test here.
        ASSERT_EQ(pages->Field(0).toInt(), archived.size() / 17);
        for (int k = 1; k <= 17; ++k) archived.append(char(pages->Field(k).toInt()));
    }
    EXPECT_EQ(archived, image.Bytes().left(4096 * 17));

    auto dives = d->OpenRecordset("SELECT DiveNo, DiveDate, DiveTime, SA, EA, DiveMode, IsSaved FROM DivesIndex",
                                  db::RecordsetType::Snapshot);
    ASSERT_EQ(dives->RecordCount(), 2);
    dives->MoveFirst();
    EXPECT_EQ(dives->Field(1).toString(), "2011/12/30");
    EXPECT_EQ(dives->Field(3).toInt(), 200);
    // A true IsSaved is stored as -1, a false one as 0.
    EXPECT_EQ(dives->Field(6).toInt(), -1);
    dives->MoveNext();
    EXPECT_EQ(dives->Field(2).toString(), "00:05");
    EXPECT_EQ(dives->Field(4).toInt(), 400);
    EXPECT_EQ(dives->Field(5).toInt(), 2);
    EXPECT_EQ(dives->Field(6).toInt(), 0);
}

TEST_F(RawArchiveTest, ArchivesOfOneMinuteGetTheirOwnNames) {
    const auto first = devicelink::SaveData(source);
    const auto second = devicelink::SaveData(source);
    const auto third = devicelink::SaveData(source);
    ASSERT_TRUE(first.Written && second.Written && third.Written);
    EXPECT_EQ(QFileInfo(second.Path).fileName(), "TQ030123451112311405_2.dat");
    EXPECT_EQ(QFileInfo(third.Path).fileName(), "TQ030123451112311405_3.dat");
    EXPECT_EQ(data.entryList(QDir::Files).size(), 3);
}

TEST_F(RawArchiveTest, OnlyEntriesWithADiveNumberUpToTheModelsLastEntry) {
    MemoryImage small(6782);   // LastPage 2047, MaxDiveEntry 63
    entries[63] = {"2011/01/01", "10:00", 3, 1, 2, 0, false, 0};
    entries[64] = {"2011/01/02", "10:00", 4, 1, 2, 0, false, 0};
    // Only the image is exchanged and the source keeps model code 6877, so the limits checked
    // below follow the image.
    source.Image = &small;
    const auto r = devicelink::SaveData(source);
    ASSERT_TRUE(r.Written);
    auto d = Open(r.Path);
    EXPECT_EQ(d->Scalar("SELECT COUNT(*) FROM DATA").toInt(), 2048);
    // Slots 0, 2 and 63 count; slot 64 has a dive number but lies past the last entry.
    EXPECT_EQ(d->Scalar("SELECT COUNT(*) FROM DivesIndex").toInt(), 3);
    EXPECT_TRUE(d->Scalar("SELECT 1 FROM DivesIndex WHERE DiveNo = 4").isNull());
}

TEST_F(RawArchiveTest, ModelNameCannotLeadOutOfTheDataFolder) {
    source.ModelName = "../x/TQ03";
    const auto r = devicelink::SaveData(source);
    ASSERT_TRUE(r.Written);
    EXPECT_EQ(QFileInfo(r.Path).absolutePath(), data.absolutePath());
    // Each dot and slash of "../x/" turns into one underscore, giving "___x_".
    EXPECT_EQ(QFileInfo(r.Path).fileName(), "___x_TQ030123451112311405.dat");
}

TEST_F(RawArchiveTest, FolderThatTakesNoFilesFailsWithItsMessage) {
    // A file where the Data folder should be: no archive can be made there.
    const QString folder = data.absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const auto r = devicelink::SaveData(source);
    // Removed before the checks, so the path is free again for the next test's SetUp.
    QFile::remove(folder);
    EXPECT_FALSE(r.Written);
    EXPECT_EQ(r.MessageText, 163);
    EXPECT_TRUE(r.Path.isEmpty());
}

}  // namespace
