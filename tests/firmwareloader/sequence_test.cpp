#include "firmwareloader/firmware_file.h"
#include "firmwareloader/update_sequence.h"
#include "fwr_fixture.h"
#include "scripted_device.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace firmwareloader;
using kestrovatest::ScriptedDevice;

namespace {

struct Rows : TaskSink {
    QList<TaskIcon> icons;
    int resets = 0;
    void InsertTaskList(TaskIcon icon, const QString&, const QString&) override { icons << icon; }
    void SetTaskStatus(const QString&) override {}
    void ResetStage() override { ++resets; }
    void EnableBack() override {}
    int Errors() const { return int(icons.count(TaskIcon::Error)); }
};

class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TYDRA_SYSTEM_DIR", dir.path().toUtf8());
        const FirmwareReadResult r = ReadFirmwareFile(kestrovatest::MakeFwr(kestrovatest::FwrSpec{}));
        ASSERT_TRUE(r.ok());
        fw = r.image;
        dev.newRevisionIdentity = "QVNXTQ03 X1B ZZZ";
        // serial 012345; profile pointers as byte addresses: pages 16 to 40 (4 blocks)
        kestrovatest::SetSerialAndPointers(dev.memory, 12345, 16 * 16, 40 * 16);
        for (int i = 16 * 16; i < 48 * 16; ++i) dev.memory[i] = char(i * 7);
        profile = dev.memory.mid(16 * 16, 32 * 16);
        state.keepProfile = true;
    }
    void Run() {
        UpdateSequence seq(link, fw, state, rows);
        seq.UpdateFirmware();
    }
    QString Backup() const { return BackupPathFor(6877, 12345); }

    QTemporaryDir dir;
    testsupport::FakeClockScope scope;
    ScriptedDevice dev{scope.clock};
    UpdaterLink link{dev};
    FirmwareImage fw;
    UpdateState state;
    Rows rows;
    QByteArray profile;
};

}  // namespace

TEST_F(SequenceTest, AWholeUpdateSavesUploadsVerifiesAndWritesTheProfileBack) {
    Run();
    EXPECT_FALSE(link.LinkFailed);
    EXPECT_FALSE(state.updateUnverified);
    EXPECT_TRUE(state.profileRestored);
    EXPECT_TRUE(state.reportDue);
    EXPECT_EQ(state.deviceSerialNo, 12345);
    EXPECT_EQ(state.oldRevisionText, "1A.00");
    EXPECT_EQ(rows.Errors(), 0);
    EXPECT_EQ(dev.Count(0xB6), 1);
    EXPECT_EQ(dev.memory.mid(16 * 16, 32 * 16), profile);
    EXPECT_FALSE(QFileInfo::exists(Backup()));   // removed after the read-back matched
    EXPECT_GE(dev.Count(0x97), 1);               // the clock was set
}

TEST_F(SequenceTest, NoLoaderCommandGoesOutWithoutASavedProfile) {
    dev.drop[0xB4] = 1000;   // the device answers no block read
    Run();
    EXPECT_TRUE(link.LinkFailed);
    EXPECT_EQ(dev.Count(0xB5), 0);
    EXPECT_EQ(dev.Count(0xB7), 0);
    EXPECT_TRUE(state.profileRestored);   // nothing was changed in the device
    EXPECT_FALSE(QFileInfo::exists(Backup()));
}

TEST_F(SequenceTest, RefusedBlockAndPageWritesDuringTheRestoreNeverDeleteTheBackup) {
    // Firmware blocks pass; afterwards every block packet and every page is refused.
    dev.refuseAllPageData = true;
    state.id.profileFirstPage = 16;
    state.id.profileEndMargin = 51;
    UpdateSequence seq(link, fw, state, rows);
    // Save the profile first, as the update does.
    seq.BackupProfile();
    ASSERT_TRUE(state.backupVerified);
    ASSERT_TRUE(QFileInfo::exists(Backup()));
    // Wipe the device's profile, then refuse the restore's block packets.
    for (int i = 16 * 16; i < 48 * 16; ++i) dev.memory[i] = 0;
    dev.refuse[0x1B5] = 1000;
    seq.RestoreProfile();
    EXPECT_TRUE(link.LinkFailed);
    EXPECT_FALSE(state.profileRestored);
    EXPECT_TRUE(QFileInfo::exists(Backup()));

    // A later run: the device now takes the writes; the saved file is found and written back.
    dev.refuse.clear();
    dev.refuseAllPageData = false;
    UpdateState later;
    later.keepProfile = true;
    later.id = state.id;
    UpdaterLink link2(dev);
    UpdateSequence again(link2, fw, later, rows);
    ASSERT_TRUE(again.GetBackupProfile());
    again.RestoreProfile();
    EXPECT_TRUE(later.profileRestored);
    EXPECT_FALSE(QFileInfo::exists(Backup()));
}

TEST_F(SequenceTest, AnUnconfirmedRevisionIsNoVerifiedUpdate) {
    dev.newRevisionIdentity = "QVNXTQ03 X1A ZZZ";   // the device comes back with its old revision
    Run();
    EXPECT_TRUE(state.updateUnverified);
    EXPECT_FALSE(state.reportDue);
    EXPECT_GE(rows.Errors(), 1);          // the final rows say the update did not finish
    EXPECT_TRUE(state.profileRestored);   // the profile went back all the same
}

TEST_F(SequenceTest, ADeviceThatDoesNotRestartKeepsItsProfileInTheFile) {
    dev.newRevisionIdentity = "QVNXTQ03 X1B ZZZ";
    dev.drop[0x84] = 0;
    UpdateSequence seq(link, fw, state, rows);
    // Silent from the end of the upload on: the restart poll gives up after its resends.
    dev.drop[0xB6] = 0;
    seq.BackupProfile();
    ASSERT_TRUE(QFileInfo::exists(Backup()));
    dev.silent = true;
    EXPECT_FALSE(link.AwaitRestart({}));
    EXPECT_EQ(dev.Count(0x84), 62);
    EXPECT_TRUE(QFileInfo::exists(Backup()));
}
