/*
 * Drives one firmware update over link_: identify the device, save its settings to a file, send
 * the firmware segments, wait for the restart, verify, put the settings back. UpdateFirmware runs
 * the steps in that order, and each step passes failure on through link_.LinkFailed, which the
 * next one tests. The state s_ carries the identity, the backup, its block range and the outcome
 * flags between steps. No firmware goes out before the backup is verified or the user's settings
 * need no keeping. RecoverProfile runs the restoring half alone, from the file a failed attempt
 * left behind.
 */
#include "firmwareloader/update_sequence.h"

#include "common/vb_runtime.h"
#include "firmwareloader/updater_texts.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <utility>
#include <vector>

namespace firmwareloader {
namespace {

// Texts of our own beside the numbered texts of the steps.
constexpr int kBackupMissing = 5953;     // no verified backup: nothing was sent
constexpr int kClockNotSet = 5955;       // the clock could not be set
constexpr int kReadBackDiffers = 5956;   // a restored block reads back different
constexpr int kNewerFirmware = 6432;     // the device runs newer firmware than the file's
constexpr int kSettingsNotBack = 6433;   // the firmware is current, the settings are not back
constexpr int kBackupKeptAt = 6440;       // where the saved copy of the settings is kept
constexpr int kConnectionLost = 6434;    // the port went away: the cable
constexpr int kOutOfStep = 6435;         // the device answered out of turn

// Adds the bytes modulo 256: 0xFF and 0x02 give 0x01. The loop ends at the end of the array, so a
// short block is summed over the bytes it has.
quint8 Sum8(const QByteArray& b, int from, int count) {
    unsigned s = 0;
    for (int i = from; i < from + count && i < b.size(); ++i) s += quint8(b[i]);
    return quint8(s & 0xFF);
}

// Low byte first: 0x80 0x10 reads as 0x1080. Both at and at + 1 must lie inside p.
int Pointer(const QByteArray& p, int at) { return quint8(p[at]) | quint8(p[at + 1]) << 8; }

}  // namespace

// Writes the fixed layout that Decode expects: 17 bytes of pointer page, 17 bytes of serial
// digits, then a table of 130 columns by kMaxProfileBlocks rows of 16-bit values, low byte first.
// Column 0 is the relative page, columns 1 to 128 are the data bytes and column 129 is their sum.
// Short fields and missing rows are filled with zeros, so the size does not depend on how much was
// saved.
QByteArray ProfileBackup::Encode() const {
    QByteArray out;
    out.reserve(kBackupFileSize);
    out += pointerPage.left(17).leftJustified(17, '\0', true);
    out += serialDigits.left(17).leftJustified(17, '\0', true);
    auto value = [&](int row, int col) -> qint16 {
        if (row >= int(blocks.size())) return 0;
        const ProfileBlock& b = blocks[size_t(row)];
        if (col == 0) return qint16(b.relativePage);
        if (col <= 128) return col - 1 < b.bytes.size() ? qint16(quint8(b.bytes[col - 1])) : qint16(0);
        return qint16(Sum8(b.bytes, 0, 128));
    };
    // The table goes out column by column: column 0 of every block, then column 1 of every block.
    // Decode computes its offsets from this order, so swapping the loops would make existing
    // backup files unreadable.
    for (int col = 0; col < 130; ++col)
        for (int row = 0; row < kMaxProfileBlocks; ++row) {
            const qint16 v = value(row, col);
            out += char(v & 0xFF);
            out += char((v >> 8) & 0xFF);
        }
    return out;
}

// Accepts only a file of exactly kBackupFileSize bytes and leaves the object unchanged when it
// returns false. On success blocks has kMaxProfileBlocks entries of 128 bytes, whatever number was
// saved; how many of them count comes from ProfileRangeOf.
bool ProfileBackup::Decode(const QByteArray& file) {
    if (file.size() != kBackupFileSize) return false;
    pointerPage = file.mid(0, 17);
    serialDigits = file.mid(17, 17);
    blocks.assign(kMaxProfileBlocks, ProfileBlock{0, QByteArray(128, 0)});
    auto at = [&](int row, int col) {
        // 34 skips the two 17-byte fields. Row 2 of column 1 lies kMaxProfileBlocks + 2 values
        // further on, two bytes each.
        const int off = 34 + 2 * (col * kMaxProfileBlocks + row);
        return qint16(quint8(file[off]) | quint8(file[off + 1]) << 8);
    };
    for (int row = 0; row < kMaxProfileBlocks; ++row) {
        ProfileBlock& b = blocks[size_t(row)];
        b.relativePage = at(row, 0);
        for (int c = 1; c <= 128; ++c) b.bytes[c - 1] = char(at(row, c) & 0xFF);
    }
    return true;
}

// Turns the two stored pointers into a page range and the number of 8-page blocks that cover it.
// With memoryBlocks 1024 the pointers are page numbers already; otherwise they are byte addresses
// and the shift drops to 16-byte pages, 0x1080 becoming page 264. Equal pages return the range as
// constructed. The pointers argument needs four bytes.
ProfileRange ProfileRangeOf(const QByteArray& pointers, int memoryBlocks, int firstPage, int endMargin) {
    ProfileRange r;
    auto asPage = [&](int v) { return memoryBlocks == 1024 ? v : v >> 4; };
    int start = asPage(Pointer(pointers, 0));
    int end = asPage(Pointer(pointers, 2));
    if (start == end) return r;
    // An end below the start means the data has run past the end of memory and gone on at the
    // beginning, so the whole area is taken. With 1024 memory blocks and a margin of 1 it ends at
    // page 8191.
    if (end < start) {
        start = firstPage;
        end = 8 * memoryBlocks - endMargin;
    }
    // With a first page below 256 the range begins there whatever the start pointer says;
    // otherwise both ends are only raised to the first page.
    if (firstPage < 256) {
        start = firstPage;
    } else {
        if (start < firstPage) start = firstPage;
        if (end < firstPage) end = firstPage;
    }
    // The end page is included and a partial block counts as one: pages 264 to 283 are 20 pages,
    // two full blocks and four pages over, so three blocks.
    const int n = end - start + 1;
    r.start = start;
    r.end = end;
    r.blockCount = n / 8 + (n % 8 != 0 ? 1 : 0);
    if (r.blockCount < 1) r.blockCount = 0;
    return r;
}

// Bytes 10 to 12 hold two decimal digits each, one per half byte: 0x12 0x34 0x56 gives 123456. A
// byte beyond the end of a short block counts as 0.
int SerialOfBlock0(const QByteArray& block0) {
    auto d = [&](int i) {
        const quint8 b = i < block0.size() ? quint8(block0[i]) : 0;
        return (b >> 4) * 10 + (b & 0x0F);
    };
    return (d(10) * 100 + d(11)) * 100 + d(12);
}

QString ProfileFolder() {
    const QString dir = platform::SystemDir() + QStringLiteral("/Profiles");
    platform::MakePrivateDir(dir);
    return dir;
}

// One file per model and serial number, so a later attempt on the same device finds what an
// earlier one saved. Model 3 with serial 4711 gives "3.004711.bin".
QString BackupPathFor(int modelId, int serial) {
    return ProfileFolder() + "/" + QString::number(modelId) + "." + QStringLiteral("%1").arg(serial, 6, 10, QChar(u'0')) +
           ".bin";
}

QString PercentText(int b, int n) {
    // "100%" only once the whole is done: a share just short of it is never rounded up to it.
    const qint64 percent = qint64(Runtime::RoundHalfEven(double(b) * 100.0 / double(n)));
    // 199 of 200 is 99.5, which rounds to 100 and is held at 99. n must be above zero; the callers
    // get here only with at least one block.
    return QString::number(b < n ? std::min<qint64>(percent, 99) : percent) + "%";
}

QDateTime UpdateSequence::Now() { return platform::Clock::Current().Now(); }

QString UpdateSequence::T(int n) const { return Functions::GetUpdaterText(n); }

// Picks the text for a failed step. A lost line comes before an answer out of turn, and both come
// before the step's own text n, because they name the cause rather than the place.
int UpdateSequence::LinkError(int n) const {
    if (link_.LineLost()) return kConnectionLost;
    if (link_.OutOfStep) return kOutOfStep;
    return n;
}

void UpdateSequence::FailedRow(int n) { Row(TaskIcon::Error, T(LinkError(n))); }

// Works on the identity the last WakeAndIdentify left in link_, so it must follow one. The
// revision and the profile pages in s_.id are used by the later steps; RecoverProfile does not
// call this and needs them filled in already.
bool UpdateSequence::Identify() { return IdentifyModel(link_.DeviceIdentity, fw_.modelCodes, s_.id); }

// Revisions are compared as text. For SecondSegmentOnly the answer is always false: a device with
// the same build is loaded again, and one with a newer build is turned away in UpdateFirmware.
bool UpdateSequence::AlreadyCurrent() const {
    const bool revisionCurrent = s_.id.deviceRevision.compare(fw_.newRevision) >= 0;
    if (fw_.layout == SegmentLayout::FirstSegmentOnly) return revisionCurrent;
    if (fw_.layout == SegmentLayout::BothSegments) return revisionCurrent && s_.deviceBuild >= fw_.firmwareBuild;
    return false;
}

// Tells "same as the file" from "newer than the file". With both segments one newer part is
// enough. The build is shown with two digits, so revision C with build 7 reads "C.07".
void UpdateSequence::CurrentRow() {
    const int byRevision = s_.id.deviceRevision.compare(fw_.newRevision);
    const bool newer = fw_.layout == SegmentLayout::FirstSegmentOnly    ? byRevision > 0
                       : fw_.layout == SegmentLayout::SecondSegmentOnly ? s_.deviceBuild > fw_.firmwareBuild
                                                                        : byRevision > 0 || s_.deviceBuild > fw_.firmwareBuild;
    if (!newer) {
        Row(TaskIcon::Note, T(785));
        return;
    }
    auto build = [&](int b) { return QStringLiteral("%1").arg(b, 2, 10, QChar(u'0')); };
    const bool withBuild = fw_.layout != SegmentLayout::FirstSegmentOnly;
    const QString device = s_.id.deviceRevision + (withBuild ? "." + build(s_.deviceBuild) : QString());
    const QString file = fw_.newRevision + (withBuild ? "." + build(fw_.firmwareBuild) : QString());
    Row(TaskIcon::Note, T(kNewerFirmware).arg(device, file));
}

// The whole update. The early returns leave before any firmware command was sent; past the upload,
// every path runs to the common end, which closes the link and shows either the success row or
// UnfinishedRows.
void UpdateSequence::UpdateFirmware() {
    // The flags start at the unfavourable value and change only when a step has proved otherwise,
    // so a return halfway never looks like a verified update.
    s_.updateUnverified = true;
    s_.backupVerified = false;
    s_.reportDue = false;
    s_.deviceCurrent = false;
    Row(TaskIcon::Busy, T(782), "...");
    // Cleared so that LinkError does not blame this run's failure on an earlier answer out of
    // turn.
    link_.OutOfStep = false;
    if (!link_.WakeAndIdentify()) {
        Status(280);
        FailedRow(150);
        link_.LinkFailed = true;
        sink_.ResetStage();
        return;
    }
    Status(777);
    if (!Identify()) {
        Row(TaskIcon::Error, T(783) + " " + fw_.firmwareName + "!");
        link_.LinkFailed = true;
        sink_.ResetStage();
        return;
    }
    s_.deviceBuild = fw_.BuildReadable() ? link_.ReadLCDRev() : 0;
    s_.oldRevisionText = s_.id.deviceRevision + "." + QStringLiteral("%1").arg(s_.deviceBuild, 2, 10, QChar(u'0'));

    bool restoreOnly = false;
    if (fw_.layout == SegmentLayout::FirstSegmentOnly && s_.id.deviceRevision.compare(fw_.lowestRevision) < 0) {
        Row(TaskIcon::Error, T(783) + " " + fw_.firmwareName + ", " + T(781) + " " + fw_.lowestRevision + " " + T(784));
        link_.LinkFailed = true;
        link_.EndLink();
        sink_.ResetStage();
        return;
    }
    if (AlreadyCurrent()) {
        CurrentRow();
        // The device runs this firmware: that is as good as a verified update here, but
        // what it runs is what it said, not what the file holds.
        s_.updateUnverified = false;
        s_.deviceCurrent = true;
        // With current firmware the one job left is settings still waiting in a file from an
        // earlier attempt. If there is such a file, GetBackupProfile has loaded it into s_.backup
        // and both backup and upload are skipped; if not, the run ends here.
        if (s_.keepProfile && GetBackupProfile() && !link_.LinkFailed) {
            restoreOnly = true;
        } else {
            s_.keepProfile = false;
            sink_.ResetStage();
            link_.EndLink();
            return;
        }
    }
    // AlreadyCurrent does not cover this layout, so a newer build is stopped here, before anything
    // is sent.
    if (!restoreOnly && fw_.layout == SegmentLayout::SecondSegmentOnly && s_.deviceBuild > fw_.firmwareBuild) {
        CurrentRow();
        link_.LinkFailed = true;
        link_.EndLink();
        sink_.ResetStage();
        return;
    }

    if (!restoreOnly) {
        Status(777);
        QString event = fw_.firmwareName + ", " + T(781) + ": " + s_.id.deviceRevision;
        if (fw_.BuildReadable()) event += "." + QStringLiteral("%1").arg(s_.deviceBuild, 2, 10, QChar(u'0'));
        Row(TaskIcon::Note, event);

        // BackupProfile may itself clear keepProfile when the device holds nothing to save; the
        // rest of the run then goes the way without settings. Without settings to keep, the backup
        // counts as verified.
        if (s_.keepProfile) BackupProfile();
        else s_.backupVerified = true;
        if (link_.LinkFailed || !s_.backupVerified) {
            // No firmware-loader command goes out without a saved profile; the device
            // still holds its own.
            Row(TaskIcon::Error, T(kBackupMissing));
            link_.LinkFailed = true;
            s_.keepProfile = false;
            s_.profileRestored = true;
            link_.EndLink();
            // Set again because the failure must still stand after the closing exchange, whatever
            // that leaves in the flag.
            link_.LinkFailed = true;
            UnfinishedRows();
            return;
        }
        // From here on the device holds firmware in the making; its profile is in the file.
        if (s_.keepProfile) s_.profileRestored = false;

        switch (fw_.layout) {
            case SegmentLayout::FirstSegmentOnly:
                UploadCode();
                if (!link_.LinkFailed) WaitForReset();
                if (!link_.LinkFailed) VerifyNewCode();
                break;
            case SegmentLayout::SecondSegmentOnly:
                UploadCode2();
                if (!link_.LinkFailed) WaitForReset();
                if (!link_.LinkFailed) VerifyNewCode();
                break;
            // Both segments: the device restarts after the first one and has to be woken again
            // before it can take the second. VerifyNewCode does its own waking after the last
            // restart.
            default:
                UploadCode();
                if (!link_.LinkFailed) WaitForReset();
                if (!link_.LinkFailed) {
                    if (!link_.WakeAndIdentify()) {
                        Status(280);
                        FailedRow(150);
                        link_.LinkFailed = true;
                        sink_.ResetStage();
                    } else {
                        UploadCode2();
                        if (!link_.LinkFailed) WaitForReset();
                        if (!link_.LinkFailed) VerifyNewCode();
                    }
                }
                break;
        }
    }

    // Also reached when the new version could not be confirmed: VerifyNewCode does not set
    // LinkFailed for that, so the settings still go back and the run then ends in UnfinishedRows.
    // A report falls due only for firmware loaded and verified in this run, which is why
    // restoreOnly rules it out.
    if (s_.keepProfile && !link_.LinkFailed) {
        RestoreProfile();
        if (s_.profileRestored) sink_.EnableBack();
        if (!s_.updateUnverified && !restoreOnly) s_.reportDue = true;
    } else if (s_.keepProfile) {
        // The upload or restart failed with the settings still only in the file, so they stay
        // marked as not restored.
        s_.profileRestored = false;
    } else {
        s_.profileRestored = true;
        sink_.EnableBack();
        if (!s_.updateUnverified) s_.reportDue = true;
    }
    const bool failedBefore = link_.LinkFailed;
    link_.EndLink();
    // The closing exchange alone does not undo a finished update.
    link_.LinkFailed = failedBefore;
    if (!link_.LinkFailed && s_.profileRestored && !s_.updateUnverified) {
        Row(TaskIcon::Note, T(786));
    } else {
        UnfinishedRows();
    }
}

void UpdateSequence::UnfinishedRows() {
    // A verified update, or a device already current, whose settings did not go back: the
    // firmware part is done, the settings part is not.
    Row(TaskIcon::Error, T(s_.updateUnverified ? 814 : kSettingsNotBack));
    // RestoreProfile removes the file once the settings are back, so the path is shown only while
    // there is a copy to point to.
    if (!s_.backupPath.isEmpty() && QFileInfo(s_.backupPath).isFile()) {
        Row(TaskIcon::Note, T(815));
        Row(TaskIcon::Note, T(kBackupKeptAt).arg(QDir::toNativeSeparators(s_.backupPath)));
    }
}

// Sends the blocks in order under the given command code and stops at the first failure, leaving
// LinkFailed for the caller. Four blocks show 0%, 25%, 50%, 75% and then 100%; an empty segment
// shows nothing.
void UpdateSequence::UploadSegment(const std::vector<CodeBlock>& blocks, quint8 code) {
    // The share of blocks the device has taken: 100% only once the last one has gone.
    const int n = int(blocks.size());
    for (int b = 1; b <= n; ++b) {
        sink_.SetTaskStatus(PercentText(b - 1, n));
        link_.UploadBlock(blocks[size_t(b - 1)].address, code, blocks[size_t(b - 1)].packet);
        if (link_.LinkFailed) return;
    }
    if (n > 0) sink_.SetTaskStatus(PercentText(n, n));
}

// The closing command 0xB6 with the segment's check value goes out only after every block was
// taken. The row text depends on whether this is the only segment or the first of two.
void UpdateSequence::UploadCode() {
    Row(TaskIcon::Busy, T(fw_.layout == SegmentLayout::FirstSegmentOnly ? 787 : 788));
    UploadSegment(fw_.segment1, 0xB5);
    if (!link_.LinkFailed) link_.EndCodeUpload(0xB6, fw_.segment1Check);
    if (link_.LinkFailed) {
        Status(280);
        FailedRow(790);
        sink_.ResetStage();
        return;
    }
    Status(777);
}

// The second segment needs one step more than the first: its parameter goes out between the last
// block and the closing command 0xB9. The three-second pause follows only a successful close and
// comes before WaitForReset starts.
void UpdateSequence::UploadCode2() {
    Row(TaskIcon::Busy, T(fw_.layout == SegmentLayout::SecondSegmentOnly ? 787 : 789));
    UploadSegment(fw_.segment2, 0xB7);
    if (!link_.LinkFailed) {
        link_.EndSecondUpload(fw_.segment2Parameter);
        if (!link_.LinkFailed) link_.EndCodeUpload(0xB9, fw_.segment2Check);
        if (!link_.LinkFailed) UpdaterLink::WaitSeconds(3.0);
    }
    if (link_.LinkFailed) {
        Status(280);
        FailedRow(790);
        sink_.ResetStage();
        return;
    }
    Status(777);
}

// AwaitRestart calls back while it waits, and each call adds a dot to the row. No answer is a
// failure, so nothing more is sent to the device in this run's upload steps.
void UpdateSequence::WaitForReset() {
    Row(TaskIcon::Busy, T(803), "...");
    QString progress;
    const bool answered = link_.AwaitRestart([&](int) {
        progress += ".";
        sink_.SetTaskStatus(progress);
    });
    if (answered) {
        Status(777);
        return;
    }
    // The device did not come back: the wait ends with the failure.
    Status(280);
    FailedRow(150);
    link_.LinkFailed = true;
    sink_.ResetStage();
}

// Confirms the update from what the device says after its restart, not from the upload having gone
// through. It wakes and identifies again because s_.id still holds the old revision. Falling short
// of the file's version leaves updateUnverified set but is no link failure.
void UpdateSequence::VerifyNewCode() {
    Row(TaskIcon::Busy, T(792), "...");
    if (!link_.WakeAndIdentify()) {
        Status(280);
        FailedRow(150);
        link_.LinkFailed = true;
        sink_.ResetStage();
        return;
    }
    Status(777);
    if (!Identify()) {
        Row(TaskIcon::Error, T(793));
        link_.LinkFailed = true;
        link_.EndLink();
        sink_.ResetStage();
        return;
    }
    bool confirmed = false;
    const bool revisionOk = s_.id.deviceRevision.compare(fw_.newRevision) >= 0;
    switch (fw_.layout) {
        case SegmentLayout::FirstSegmentOnly: confirmed = revisionOk; break;
        case SegmentLayout::SecondSegmentOnly:
            // The build in s_.deviceBuild was read before the upload, so it is read anew before it
            // is compared.
            s_.deviceBuild = link_.ReadLCDRev();
            confirmed = s_.deviceBuild >= fw_.firmwareBuild;
            break;
        default:
            s_.deviceBuild = link_.ReadLCDRev();
            confirmed = revisionOk && s_.deviceBuild >= fw_.firmwareBuild;
            break;
    }
    if (confirmed) {
        Row(TaskIcon::Note, T(794));
        s_.updateUnverified = false;
    }
    // With settings to keep, RestoreProfile sets the clock at its end.
    if (!s_.keepProfile) SetClock();
    sink_.ResetStage();
}

// LinkFailed is cleared first, so that a failure seen afterwards belongs to the clock, and then
// put back as it was. Callers can rely on the flag being the same before and after.
void UpdateSequence::SetClock() {
    const bool failedBefore = link_.LinkFailed;
    link_.LinkFailed = false;
    const QDateTime now = Now();
    link_.SetDeviceClock(now.toString(QStringLiteral("MM/dd/yy")), now.toString(QStringLiteral("hh:mm:ss")), 233);
    // A clock left unset is shown; it does not undo the firmware or the profile.
    if (link_.LinkFailed) Row(TaskIcon::Error, T(kClockNotSet));
    link_.LinkFailed = failedBefore;
}

// Looks for a usable saved file of the connected device and loads it with its range. False with
// LinkFailed set means block 0 could not be read; false without it means there is no file that
// fits. Block 0 is the only block read here, so link_.Block still holds it afterwards, and
// BackupProfile depends on that.
bool UpdateSequence::GetBackupProfile() {
    link_.ReadBlock(0);
    if (link_.LinkFailed) return false;   // no serial: no name and no match
    const QByteArray block0 = link_.Block;
    s_.backup.serialDigits = QByteArray(17, 0);
    s_.deviceSerialNo = SerialOfBlock0(block0);
    s_.backupPath = BackupPathFor(fw_.modelId, s_.deviceSerialNo);
    const QString digits = QStringLiteral("%1").arg(s_.deviceSerialNo, 6, 10, QChar(u'0'));
    if (!QFileInfo(s_.backupPath).isFile()) {
        // The digits are stored as values, not characters: serial 4711 becomes 0, 0, 4, 7, 1, 1.
        // Encode writes them into the new file, where the comparison below finds them next time.
        for (int i = 0; i < 6; ++i) s_.backup.serialDigits[i] = char(digits[i].digitValue());
        return false;
    }
    QFile f(s_.backupPath);
    ProfileBackup loaded;
    if (!f.open(QIODevice::ReadOnly) || !loaded.Decode(f.readAll())) {
        for (int i = 0; i < 6; ++i) s_.backup.serialDigits[i] = char(digits[i].digitValue());
        return false;
    }
    s_.backup = loaded;
    // The pointer page is bytes 64 to 79 of block 0, so offset 8 in it is byte 72, the same four
    // bytes BackupProfile takes from the block itself.
    s_.range = ProfileRangeOf(loaded.pointerPage.mid(8, 4), fw_.memoryBlocks, s_.id.profileFirstPage,
                              s_.id.profileEndMargin);
    // More blocks than the table has rows would send RestoreProfile beyond the end of blocks.
    if (s_.range.blockCount == 0 || s_.range.blockCount > kMaxProfileBlocks) return false;
    for (int i = 0; i < 6; ++i)
        if (quint8(loaded.serialDigits[i]) != digits[i].digitValue()) return false;
    return true;
}

namespace {
// Most readings of the settings before the backup gives up finding two alike.
constexpr int kBackupReadings = 4;

// Compares the first n entries, page and data; both lists must have at least n.
bool SameBlocks(const std::vector<ProfileBlock>& a, const std::vector<ProfileBlock>& b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[size_t(i)].relativePage != b[size_t(i)].relativePage || a[size_t(i)].bytes != b[size_t(i)].bytes)
            return false;
    return true;
}
}  // namespace

// Ends in one of four ways: an earlier file is reused, there is nothing to save, the settings are
// read and written to a file, or LinkFailed is set and backupVerified stays false. UpdateFirmware
// sends no firmware in the last case.
void UpdateSequence::BackupProfile() {
    s_.backupVerified = false;
    bool rowAdded = false;
    if (GetBackupProfile()) {
        // The profile saved before an earlier, failed attempt stays in use.
        s_.keepProfile = true;
        s_.backupVerified = true;
        Status(777);
        return;
    }
    if (!link_.LinkFailed) {
        // Still block 0, from the reading in GetBackupProfile.
        const QByteArray block0 = link_.Block;
        // 16 bytes and their sum make the 17-byte page that RestoreProfile later writes back as it
        // is.
        s_.backup.pointerPage = block0.mid(64, 16);
        s_.backup.pointerPage += char(Sum8(s_.backup.pointerPage, 0, 16));
        s_.range = ProfileRangeOf(block0.mid(72, 4), fw_.memoryBlocks, s_.id.profileFirstPage, s_.id.profileEndMargin);
        if (s_.range.blockCount == 0) {
            s_.keepProfile = false;
            s_.backupVerified = true;
            return;
        }
        s_.keepProfile = true;
        Row(TaskIcon::Busy, T(795));
        rowAdded = true;
        if (s_.range.blockCount > kMaxProfileBlocks) {
            // Pointers beyond the device's memory: nothing that could be saved whole.
            link_.LinkFailed = true;
        } else {
            // The settings are kept only as read twice alike, block 0 included: one reading
            // alone could hold an answer that was another block's. Nothing is sent to the
            // loader before that.
            const int n = s_.range.blockCount;
            std::vector<ProfileBlock> previous;
            bool proven = false;
            // Two successive readings must agree. Readings A, A settle it at the second, A, B, B
            // at the third; A, B, A, B uses up all four and fails. A changed block 0 also costs a
            // reading, and it is compared with the first one read, since the range came from
            // there.
            for (int reading = 1; reading <= kBackupReadings && !proven && !link_.LinkFailed; ++reading) {
                std::vector<ProfileBlock> blocks(kMaxProfileBlocks, ProfileBlock{0, QByteArray(128, 0)});
                if (reading > 1) {
                    link_.ReadBlock(0);
                    if (link_.LinkFailed) break;
                    if (link_.Block != block0) {
                        previous.clear();   // block 0 changed: the readings start again
                        continue;
                    }
                }
                int page = s_.range.start;
                for (int b = 1; b <= n; ++b) {
                    // The scale covers two readings: with 10 blocks the first runs from 0% to 45%
                    // and the second from 50% to 95%. Further readings repeat the second half.
                    sink_.SetTaskStatus(PercentText((reading > 1 ? n : 0) + b - 1, 2 * n));
                    link_.ReadBlock(page);
                    if (link_.LinkFailed) break;
                    // Pages are kept relative to the first profile page, and RestoreProfile adds
                    // it again where it needs absolute ones. A block of 128 bytes is eight 16-byte
                    // pages, hence the step of 8.
                    blocks[size_t(b - 1)] = ProfileBlock{page - s_.id.profileFirstPage, link_.Block};
                    page += 8;
                }
                if (link_.LinkFailed) break;
                // Must come before the move below, which empties blocks. The test for empty
                // matters too, as SameBlocks would otherwise index a list without entries.
                proven = !previous.empty() && SameBlocks(previous, blocks, n);
                previous = std::move(blocks);
            }
            if (proven) s_.backup.blocks = previous;
            else link_.LinkFailed = true;
        }
        if (!link_.LinkFailed) {
            const QByteArray data = s_.backup.Encode();
            const platform::FileResult written = platform::ReplaceFileWith(s_.backupPath, data);
            QFile check(s_.backupPath);
            // The file is read back and compared, since it will be the only copy once the firmware
            // is being replaced.
            if (!written.ok() || !check.open(QIODevice::ReadOnly) || check.readAll() != data) link_.LinkFailed = true;
        }
    }
    if (link_.LinkFailed) {
        // Block 0 that could not be read fails this step, not the wake-up before it.
        if (!rowAdded) Row(TaskIcon::Busy, T(795));
        Status(280);
        FailedRow(797);
        sink_.ResetStage();
        return;
    }
    s_.backupVerified = true;
    Status(777);
}

// Needs s_.backup and s_.range from GetBackupProfile or BackupProfile. Blocks are sent whole
// first, then page by page if that fails; the pointer page follows, and then everything is read
// back. Success removes the saved file, failure keeps it for another attempt.
void UpdateSequence::RestoreProfile() {
    Row(TaskIcon::Busy, T(796));
    link_.LinkFailed = false;
    const int n = s_.range.blockCount;
    const int p1 = s_.id.profileFirstPage;
    auto packetOf = [&](int j) {
        QByteArray p = s_.backup.blocks[size_t(j - 1)].bytes.left(128);
        p += char(Sum8(p, 0, 128));
        return p;
    };
    int stoppedAt = 0;
    for (int j = 1; j <= n; ++j) {
        sink_.SetTaskStatus(PercentText(j - 1, n));
        link_.UploadBlock(s_.backup.blocks[size_t(j - 1)].relativePage, 0xB5, packetOf(j));
        if (link_.LinkFailed) {
            stoppedAt = j;
            break;
        }
    }
    if (!stoppedAt && n > 0) sink_.SetTaskStatus(PercentText(n, n));
    // Blocks before stoppedAt were accepted, so the slower way begins with the one that failed. A
    // page that fails does not stop the others, but one failure is enough to fail the restore.
    if (stoppedAt) {
        link_.LinkFailed = false;
        bool anyFailed = false;
        for (int i = stoppedAt; i <= n; ++i) {
            sink_.SetTaskStatus(PercentText(i, n));
            const ProfileBlock& b = s_.backup.blocks[size_t(i - 1)];
            for (int k = 0; k < 8; ++k) {
                QByteArray page = b.bytes.mid(16 * k, 16);
                page += char(Sum8(page, 0, 16));
                link_.LinkFailed = false;
                // WritePage takes an absolute page, unlike UploadBlock above, which gets the
                // relative one.
                link_.WritePage(p1 + b.relativePage + k, page);
                anyFailed = anyFailed || link_.LinkFailed;
            }
        }
        link_.LinkFailed = anyFailed;
    }
    int failure = link_.LinkFailed ? 790 : 0;
    if (!failure) {
        // Page 4 is bytes 64 to 79 of block 0, which is where the check below looks for it. It is
        // written after the blocks, so the pointers are not set while settings are still missing.
        link_.WritePage(4, s_.backup.pointerPage);
        UpdaterLink::WaitSeconds(2.0);
        link_.ReadBlock(0);
        UpdaterLink::WaitSeconds(1.0);
        if (link_.LinkFailed || link_.Block.mid(64, 16) != s_.backup.pointerPage.left(16)) failure = 816;
    }
    // The saved copy goes only when every block reads back as it was saved.
    for (int j = 1; !failure && j <= n; ++j) {
        const ProfileBlock& b = s_.backup.blocks[size_t(j - 1)];
        link_.ReadBlock(p1 + b.relativePage);
        if (link_.LinkFailed || link_.Block != b.bytes.left(128)) failure = kReadBackDiffers;
    }
    if (!failure) {
        Status(777);
        s_.profileRestored = true;
        // The last step on purpose: until here, any failure leaves the file for RecoverProfile.
        platform::RemoveFileDurably(s_.backupPath);
    } else {
        s_.profileRestored = false;
        link_.LinkFailed = true;
        Status(280);
        FailedRow(failure);
        sink_.ResetStage();
    }
    // Runs after success and failure alike; SetClock leaves LinkFailed as it finds it, so the
    // result above stands.
    SetClock();
}

// Writes back settings left over from a failed update, without touching the firmware.
// profileRestored is false from the start and turns true only when the settings are back or there
// is nothing to write, so NoAnswer and Failed leave the recovery open.
UpdateSequence::Recovery UpdateSequence::RecoverProfile() {
    // Stop requests and a failure from the earlier run are cleared before the device is addressed
    // again.
    link_.AbortWait = false;
    link_.AbortTransfer = false;
    link_.LinkFailed = false;
    s_.profileRestored = false;
    link_.OutOfStep = false;
    if (!link_.WakeAndIdentify()) return Recovery::NoAnswer;
    if (!GetBackupProfile()) {
        // Block 0 unread: which device this is stays unknown, and the recovery is offered again.
        if (link_.LinkFailed) return Recovery::Failed;
        // Nothing of this device to write back; a saved file of another stays.
        s_.profileRestored = true;
        return Recovery::NothingSaved;
    }
    RestoreProfile();
    const bool restored = s_.profileRestored;
    link_.EndLink();
    return restored ? Recovery::WrittenBack : Recovery::Failed;
}

}  // namespace firmwareloader
