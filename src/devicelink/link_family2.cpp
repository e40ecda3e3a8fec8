/*
 * Runs the commands of the family 2 dive computers: waking and identifying one, reading six pages
 * into the memory image, writing page 5, setting the clock, keeping it awake and putting it to
 * sleep. A command first takes in leftover bytes with DeliverPending, then Arm clears the reply
 * state and SendCmd sends cmdBuffer_. Where an answer is awaited, Expect notes what is owed and
 * Pass takes in blocks until a reply flag is set. ShowSornData frames by lastCommand_, so arming
 * must come before sending. The pointer page, once in the image, tells whether the device holds
 * any dives.
 */
#include "devicelink/link_family2.h"

#include "common/registry_files_shell.h"
#include "devicelink/link_helpers.h"
#include "common/vb_runtime.h"
#include "platform/clock.h"

#include <algorithm>

namespace devicelink {

namespace {

constexpr int kKeepAwakeSettleMs = 100;
constexpr int kWakeResendMs = 1000;
// One lead byte and the 16 identity characters, which the wake-up reads from positions 1 to 16.
constexpr int kWakeReplyLength = 17;
constexpr int kLogPages = 6;   // pages 0 to 5: settings and pointers

// Begins a page reply and, alone, acknowledges a page write.
constexpr quint8 kAccepted = 0x5A;

using namespace link_detail;

}  // namespace

// The first table entry found anywhere in the identity wins; without one the model ID is 0, which
// the wake-up takes as unknown.
Family2Model Family2ModelOf(const QString& identity) {
    const QString upper = identity.toUpper();
    struct Known {
        const char* text;
        const char* name;
        int id;
    };
    // The text searched for and the name returned can differ: TQO2 with a letter O yields TQ02
    // with a zero, and the expected model name is compared with the latter.
    static const Known kKnown[] = {
        {"RUNDO 150", "RUNDO 150", 6674},
        {"TQO2", "TQ02", 6782},
        {"RUNDO 200", "RUNDO 200", 6675},
        {"RUNDO 250", "RUNDO 250", 6676},
    };
    for (const Known& k : kKnown)
        if (upper.contains(QLatin1String(k.text))) return {QString::fromLatin1(k.name), k.id};
    return {};
}

// Takes two characters and skips the one directly before "256": in "XX2B 256" the match is at 5,
// so the result is "2B" from position 2. A missing "256" gives -1 and so falls under the same
// default as a match too near the start.
QString Family2FirmwareRev(const QString& identity) {
    const qsizetype at = identity.indexOf(QLatin1String("256"));   // 0-based
    // Two full characters must stand three and two places before it.
    if (at < 3) return QStringLiteral("1A");
    return identity.mid(at - 3, 2);
}

// The sum covers bytes 1 to 7 and leaves out the command byte. For "03/15/24" and "14:30" the
// bytes after 0x94 are 3, 15, 24, 14, 30, 0, 0 and the sum 86.
QByteArray BuildFamily2ClockCommand(const QString& dcClockDate, const QString& dcClockTime) {
    // With this suffix the last two characters are "00" whether or not the time came with seconds,
    // so the seconds byte is 0.
    const QString t = dcClockTime + QStringLiteral(":00");
    QByteArray c(9, '\0');
    c[0] = char(0x94);
    c[1] = char(NumberOf(QStringView(dcClockDate).left(2)) & 0xFF);
    c[2] = char(NumberOf(QStringView(dcClockDate).mid(3, 2)) & 0xFF);
    c[3] = char(NumberOf(QStringView(dcClockDate).right(2)) & 0xFF);
    c[4] = char(NumberOf(QStringView(t).left(2)) & 0xFF);
    c[5] = char(NumberOf(QStringView(t).mid(3, 2)) & 0xFF);
    c[6] = char(NumberOf(QStringView(t).right(2)) & 0xFF);
    c[7] = 0;
    c[8] = char(Sum(c, 1, 7));
    return c;
}

Family2Link::Family2Link(Line& line, LinkFlags& flags, LinkReporter* reporter)
    : Family12Link(line, flags, reporter) {}

// --- Framing -------------------------------------------------------------------------

void Family2Link::ShowSornData(const QByteArray& block) {
    if (block.isEmpty()) return;
    switch (lastCommand_) {
    case 0x20: {
        if (awaitLeadByte_) {
            // A page reply begins with its acknowledge: bytes before it answer nothing asked.
            if (bytesReceived_ == 0 && quint8(block[0]) != kAccepted) return line_.Timing().Surplus(block.size());
            awaitLeadByte_ = false;
        }
        for (char b : block) {
            if (bytesReceived_ >= kPageReplyLength) break;
            replyBuffer_[bytesReceived_++] = b;
        }
        // Bytes after the reply are not thrown away unseen: the next look at the line finds
        // them as bytes nobody asked for.
        if (bytesReceived_ >= kPageReplyLength) {
            // Once idle, further bytes fall to the default case and Pass counts them as surplus
            // instead of adding them to this reply.
            lastCommand_ = kIdle;
            replyComplete_ = true;
        }
        break;
    }
    // Any other first byte leaves both flags unset, so the page write goes on waiting and resends
    // when its time is up.
    case 0x40:
        replyBuffer_[0] = block[0];
        if (quint8(block[0]) == kAccepted) {
            writeAcked_ = true;
            replyComplete_ = true;
            // The acknowledge is one byte: what came with it answers nothing asked.
            line_.Timing().Surplus(block.size() - 1);
        }
        break;
    case 0x55:
        for (char b : block) {
            presence_ += QChar(quint8(b));
            ++bytesReceived_;
        }
        if (bytesReceived_ > 0) replyComplete_ = true;
        break;
    case 0x98:
        replyComplete_ = true;
        break;
    case 0x90:
    case 0x95:
        for (char b : block) {
            // Bytes beyond the buffer are counted but not stored.
            if (bytesReceived_ < replyBuffer_.size()) replyBuffer_[bytesReceived_] = b;
            ++bytesReceived_;
        }
        if (bytesReceived_ >= expectedReplyLength_) {
            lastCommand_ = kIdle;
            replyComplete_ = true;
        }
        break;
    case 0x91: {
        // The first byte of each block is not kept; the rest go from position 1 on.
        int stored = 0;
        for (int k = 1; k < block.size() && k < replyBuffer_.size(); ++k, ++stored) replyBuffer_[k] = block[k];
        bytesReceived_ += stored;
        // A block of three bytes completes the reply: its first byte is not counted, the other two
        // are.
        if (bytesReceived_ >= 2) {
            lastCommand_ = kIdle;
            replyComplete_ = true;
        }
        break;
    }
    default:
        break;   // idle, or a command the device does not answer
    }
}

// Puts the command into entry 0 as well, so a one-byte command needs no more before SendCmd(1).
// The other entries keep what the previous command left there.
void Family2Link::Arm(int command, int expected) {
    Family12Link::Arm(command, expected);
    cmdBuffer_[0] = command;
}

void Family2Link::SendCmd(int n) {
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n && i < int(cmdBuffer_.size()); ++i) bytes[i] = char(cmdBuffer_[i] & 0xFF);
    line_.Send(bytes);
}

// Judges the 16 data bytes of the last page reply, without lead byte and sum. Only a uniform 0x00
// or 0xFF fill is refused; fifteen 0xFF and one 0x00 pass.
bool Family2Link::IsValidData() const {
    bool allZero = true, allFF = true;
    for (int i = 1; i <= 16; ++i) {
        allZero = allZero && Reply(i) == 0x00;
        allFF = allFF && Reply(i) == 0xFF;
    }
    return !(allZero || allFF);
}

// --- Commands ------------------------------------------------------------------------

void Family2Link::SendPresenceByte() {
    DeliverPending();
    Arm(0x55, 0);
    // Cleared after DeliverPending, which may still append characters if the last command was also
    // a presence byte.
    presence_.clear();
    line_.Timing().Unsolicited();
    SendCmd(1);
}

Family2Wake Family2Link::Sorn_WakeUpRead(const QString& expectedModelName, int transferMode) {
    DeliverPending();
    reporter().ShowStatus(539);
    const int command = transferMode == 2 ? 0x95 : 0x90;
    Arm(command, kWakeReplyLength);
    SendCmd(1);
    Expect(kWakeReplyLength, kWakeResendMs, false);
    const int resendAfter = WaitMs(kWakeResendMs, kWakeReplyLength);
    int resends = 0;
    for (;;) {
        Pass();
        if (Elapsed() > resendAfter && !replyComplete_ && !flags_.Cancelled && resends < 6) {
            Arm(command, kWakeReplyLength);
            ++resends;
            SendCmd(1);
            Expect(kWakeReplyLength, kWakeResendMs, true);
        }
        if (replyComplete_ || flags_.Cancelled || resends > 5 || line_.Failed()) break;
    }
    if (flags_.Cancelled) return Family2Wake::Cancelled;
    if (!replyComplete_ || line_.Failed()) {
        GiveUp();
        reporter().ShowStatus(579);
        return Family2Wake::NoAnswer;
    }
    // Resent wake-ups may each bring an answer; one left on the line could be taken for the reply
    // to the next command.
    DropStaleAnswers();

    QString identity;
    for (int i = 1; i <= 16; ++i) identity += QChar(Reply(i));
    identity_ = identity.toUpper();
    const Family2Model model = Family2ModelOf(identity_);
    if (model.ModelId == 0) {
        FamilyOneSleep();
        reporter().ShowStatus(0);
        return Family2Wake::Unknown;
    }
    // Stored before the comparison, so after OtherModel they name the device that was found. After
    // Unknown they keep their earlier values, and the revision changes only on acceptance.
    modelName_ = model.Name;
    modelId_ = model.ModelId;
    if (modelName_.toUpper() != expectedModelName.toUpper()) {
        FamilyOneSleep();
        reporter().ShowStatus(0);
        return Family2Wake::OtherModel;
    }
    reporter().ShowStatus(338);
    firmwareRev_ = Family2FirmwareRev(identity_).leftJustified(2, QLatin1Char(' '), true);
    return Family2Wake::Accepted;
}

// The page number goes out low byte first, twice: page 5 is sent as 20 05 00 05 00. The lambda
// runs again for every resend and confirming read, so each starts with a cleared reply state.
WaitEnd Family2Link::ReadPage(int page, int resendAfterMs) {
    return AwaitPage(
        [this, page] {
            Arm(0x20, kPageReplyLength);
            cmdBuffer_[1] = page & 0xFF;
            cmdBuffer_[2] = (page >> 8) & 0xFF;
            cmdBuffer_[3] = page & 0xFF;
            cmdBuffer_[4] = (page >> 8) & 0xFF;
            SendCmd(5);
        },
        resendAfterMs);
}

Family2LogRead Family2Link::Sorn_ReadLog(MemoryImage& image, int transferMode) {
    // An empty device has been put to sleep already, and nothing of it is kept.
    auto whole = [](Family2LogRead r) { return r == Family2LogRead::Read; };
    const Family2LogRead read = ReadProvenInto(
        line_, flags_.Cancelled, image,
        [&] {
            SettingsPagesScope settings(line_.Timing());
            Family2LogRead once = ReadLogOnce(image, transferMode);
            if (once == Family2LogRead::Read && settings.MustReadAgain()) {
                // Pages read once before the line needed a resend: all again, each until two reads agree.
                settings.ConfirmAll();
                // The second pass replaces the first one's result, so a cancel or failure here
                // counts for the whole read.
                once = ReadLogOnce(image, transferMode);
            }
            return once;
        },
        whole, Family2LogRead::NoAnswer, &droppedBytes_);
    if (!whole(read) && read != Family2LogRead::Empty) image.SetReadComplete(false);
    return read;
}

Family2LogRead Family2Link::ReadLogOnce(MemoryImage& image, int transferMode) {
    BusyScope busy(flags_);
    const bool download = transferMode == 3;
    // What is already there answers nothing asked: taken in as such, not thrown away unseen.
    DeliverPending();
    // A cancel requested before this point is forgotten; one set later ends the page wait.
    flags_.Cancelled = false;
    image.SetReadComplete(false);
    reporter().ShowStatus(download ? 503 : 499);
    reporter().SetProgressVisible(true);
    reporter().ShowProgress(0, kLogPages - 1);

    int failures = 0;
    for (int page = 0; page < kLogPages;) {
        const WaitEnd end = ReadPage(page, kLogPageResendMs);
        if (end == WaitEnd::Cancelled) return Family2LogRead::Cancelled;
        if (end == WaitEnd::GaveUp) {
            reporter().SetProgressVisible(false);
            reporter().ShowStatus(download ? 504 : 501);
            return Family2LogRead::NoAnswer;
        }
        if (IsCheckSumError()) {
            // Three wrong sums in a row are read again, the fourth gives up; a good page resets
            // the count.
            if (++failures > 3) {
                Sorn_Sleep();
                return Family2LogRead::ChecksumGaveUp;
            }
            continue;   // the same page again
        }
        // Drops the lead byte and keeps 16 data bytes and the sum, the 17-byte spacing by which
        // Sorn_Decoding finds the pointer page.
        image.StorePage(page, replyBuffer_.mid(1, 17));
        // The test reads the pointers from the image, so it must follow StorePage.
        if (page == kPointerPage && download && Sorn_IsNewPDC(image)) {
            image.SetReadComplete(true);
            Sorn_Sleep();
            return Family2LogRead::Empty;
        }
        if (++page < kLogPages) reporter().ShowProgress(page, kLogPages - 1);
        failures = 0;
    }
    reporter().SetProgressVisible(false);
    reporter().ShowStatus(download ? 502 : 500);
    image.SetReadComplete(true);
    return Family2LogRead::Read;
}

bool Family2Link::Sorn_KeepAwake() {
    bool idle = false;
    // Tests and claims Busy in one step, so the tick cannot re-arm the reply state in the middle
    // of a transfer that holds it.
    if (!flags_.Busy.compare_exchange_strong(idle, true)) return false;
    DeliverPending();
    Arm(0x91, 2);
    SendCmd(3);   // entries 1 and 2 keep the bytes of the previous command
    Expect(3, kKeepAwakeSettleMs, false);   // a later answer is taken in by the next command
    while (!replyComplete_ && !line_.Failed() && Elapsed() <= kKeepAwakeSettleMs) Pass();
    flags_.Busy = false;
    return true;
}

// Sends without awaiting an answer, with half a second between the two sends. The bytes must fit
// into cmdBuffer_, as the copy does not check its size.
void Family2Link::SendTwice(const QByteArray& bytes, int command) {
    for (int i = 0; i < 2; ++i) {
        DeliverPending();
        Arm(command, 0);
        writeAcked_ = false;
        for (int k = 0; k < bytes.size(); ++k) cmdBuffer_[k] = quint8(bytes[k]);
        SendCmd(int(bytes.size()));
        if (i == 0) Global_Functions::WaitSeconds(0.5);
    }
}

void Family2Link::Sorn_Sleep() { SendTwice(QByteArray(1, char(0x98)), 0x98); }

void Family2Link::FamilyOneSleep() {
    SendTwice(QByteArray::fromRawData("\x6A\x05\xA5", 3), 0x6A);
}

// The packet is 40 05 00, the 16 data bytes and their sum, 20 bytes in all. A wrong size returns
// false before anything is sent; false after a send does not prove the page unchanged, since the
// acknowledge alone may have been lost.
bool Family2Link::Sorn_WritePage5(const QByteArray& page16) {
    if (page16.size() != 16) return false;
    BusyScope busy(flags_);
    DeliverPending();
    reporter().ShowStatus(615);
    QByteArray packet = QByteArray::fromRawData("\x40\x05\x00", 3) + page16;
    packet.append(char(Sum(page16, 0, 16)));
    auto send = [&](bool resend) {
        Arm(0x40, 1);
        // Arm does not clear this flag; left over from an earlier write it would end the wait at
        // once as a success.
        writeAcked_ = false;
        line_.Send(packet);
        Expect(1, 2000, resend);
    };
    send(false);
    const int resendAfter = WaitMs(2000, 1);
    for (int resends = 0;;) {
        Pass();
        if (writeAcked_) {
            DropStaleAnswers();
            return true;
        }
        if (flags_.Cancelled || line_.Failed()) return false;
        // Each send restarts the clock through Arm, so the first send and all four resends get a
        // full wait before giving up.
        if (Elapsed() > resendAfter) {
            if (resends >= 4) {
                GiveUp();
                return false;
            }
            send(true);
            ++resends;
        }
    }
}

// Sent once with nothing awaited; ShowSornData has no case for 0x94, so an answer would not be
// framed.
void Family2Link::Sorn_SetDateTime(const QString& dcClockDate, const QString& dcClockTime) {
    DeliverPending();
    const QByteArray c = BuildFamily2ClockCommand(dcClockDate, dcClockTime);
    Arm(0x94, 0);
    for (int k = 0; k < c.size(); ++k) cmdBuffer_[k] = quint8(c[k]);
    SendCmd(int(c.size()));
}

// --- Pointer block ---------------------------------------------------------------------

Family2Pointers Sorn_Decoding(const MemoryImage& image) {
    Family2Pointers p;
    // Each byte holds two decimal digits as a plain number: 12, 34 and 56 give 123456.
    p.DeviceSerialNo = 10000 * qint32(image.At(11)) + 100 * qint32(image.At(12)) + qint32(image.At(13));
    const int base = 17 * kPointerPage;
    // The page number is split over two bytes and shares the first with the offset: 0x3A and 0x02
    // give page 16 * 2 + 3 = 35, offset 10.
    p.LogStartPage = 16 * (image.At(base + 5) & 0x0F) + (image.At(base + 4) >> 4);
    p.LogStartOffset = image.At(base + 4) & 0x0F;
    p.LogEndPage = 16 * (image.At(base + 7) & 0x0F) + (image.At(base + 6) >> 4);
    p.LogEndOffset = image.At(base + 6) & 0x0F;
    return p;
}

// Equal pages alone do not mean empty: a log that starts and ends within one page has a nonzero
// offset.
bool Sorn_IsNewPDC(const MemoryImage& image) {
    const Family2Pointers p = Sorn_Decoding(image);
    return p.LogStartPage == p.LogEndPage && p.LogStartOffset == 0 && p.LogEndOffset == 0;
}

}  // namespace devicelink
