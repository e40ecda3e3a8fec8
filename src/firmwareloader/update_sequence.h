#pragma once
// The update itself and the device profile kept safe around it. Runs on the transfer
// thread over an UpdaterLink; every step writes a task-list row through a TaskSink.
// The profile is saved to a backup file in the per-user data folder before the first
// firmware-loader command, and the file is removed only after the profile has been
// written back and read back equal.
#include "firmwareloader/firmware_file.h"
#include "firmwareloader/model_table.h"
#include "firmwareloader/updater_link.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <vector>

namespace firmwareloader {

enum class TaskIcon { Busy = 0, Note = 1, Error = 2 };

// What the steps show; the window implements it. Calls come on the transfer thread.
class TaskSink {
public:
    virtual ~TaskSink() = default;
    virtual void InsertTaskList(TaskIcon icon, const QString& event, const QString& status) = 0;
    // Writes the status of the row added last.
    virtual void SetTaskStatus(const QString& status) = 0;
    // After a failed step (and after the verification): Back may be used.
    virtual void ResetStage() = 0;
    virtual void EnableBack() = 0;
};

// One saved block: its first page less the profile's first page, its 128 bytes.
struct ProfileBlock {
    int relativePage = 0;
    QByteArray bytes;
};

inline constexpr int kMaxProfileBlocks = 1024;
inline constexpr int kBackupFileSize = 266274;

// The backup file of a device's profile.
struct ProfileBackup {
    QByteArray pointerPage;    // 17 bytes: page 4 and its sum
    QByteArray serialDigits;   // 17 bytes: the six serial digits 0-9, then zeros
    std::vector<ProfileBlock> blocks;   // kMaxProfileBlocks rows

    QByteArray Encode() const;
    // False for a file of another size.
    bool Decode(const QByteArray& file);
};

// The pages of a profile: start and end page and the number of blocks.
struct ProfileRange {
    int start = 0, end = 0, blockCount = 0;
};
// The range from the start and end pointers (little-endian words at 0 and 2 of p).
ProfileRange ProfileRangeOf(const QByteArray& pointers, int memoryBlocks, int firstPage, int endMargin);
// Serial number of block 0's BCD bytes 10 to 12.
int SerialOfBlock0(const QByteArray& block0);
// The folder of the backup files (per-user, private) and a device's file in it.
QString ProfileFolder();
QString BackupPathFor(int modelId, int serial);
// Whole number nearest to b * 100 / n, halves to even, and "%"; below 100 until b reaches n.
QString PercentText(int b, int n);

// The state of one run of the updater (the window's and the sequence's flags).
struct UpdateState {
    bool keepProfile = false;        // UpdKeepProfile
    bool profileRestored = true;     // ProfileRestored
    bool updateUnverified = false;   // UpdateUnverified
    int deviceSerialNo = -1;         // DeviceSerialNo, -1 while none was read
    QString oldRevisionText;         // OldRevisionText
    quint8 deviceBuild = 0;          // UpdDeviceBuild
    Identification id;               // what IdentifyModel keeps
    bool backupVerified = false;     // a profile backup of this attempt is on disk (or none is needed)
    bool reportDue = false;          // a verified update waits to be reported
    bool deviceCurrent = false;      // the device already ran this firmware (or newer): nothing was sent
    // the profile
    QString backupPath;
    ProfileBackup backup;
    ProfileRange range;
};

class UpdateSequence {
public:
    UpdateSequence(UpdaterLink& link, const FirmwareImage& firmware, UpdateState& state, TaskSink& sink)
        : link_(link), fw_(firmware), s_(state), sink_(sink) {}

    // UpdateFirmware: the whole sequence of one Next.
    void UpdateFirmware();
    // The device part of the recovery at close: wake, find the saved profile, write it back.
    enum class Recovery { NoAnswer, NothingSaved, WrittenBack, Failed };
    Recovery RecoverProfile();

    bool GetBackupProfile();
    void BackupProfile();
    void RestoreProfile();

    // The date and time for the clock; the computer's by default.
    static QDateTime Now();

private:
    QString T(int n) const;
    void Row(TaskIcon icon, const QString& event, const QString& status = {}) { sink_.InsertTaskList(icon, event, status); }
    void Status(int n) { sink_.SetTaskStatus(T(n)); }
    void UploadCode();
    void UploadCode2();
    void UploadSegment(const std::vector<CodeBlock>& blocks, quint8 code);
    void WaitForReset();
    void VerifyNewCode();
    void SetClock();
    bool Identify();
    bool AlreadyCurrent() const;
    // The row of a device that needs no update: it runs this firmware, or a newer one.
    void CurrentRow();
    // The text of a failed step: n, or what the link knows better (the cable, answers out
    // of turn).
    int LinkError(int n) const;
    void FailedRow(int n);
    // The closing rows of an unfinished update: 814, and 815 only while a saved copy of
    // the profile is on this computer.
    void UnfinishedRows();

    UpdaterLink& link_;
    const FirmwareImage& fw_;
    UpdateState& s_;
    TaskSink& sink_;
};

}  // namespace firmwareloader
