#include "devicelink/link_family3.h"

#include "common/registry_files_shell.h"
#include "devicelink/link_helpers.h"
#include "common/vb_runtime.h"
#include "platform/clock.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace devicelink {

namespace {

// Longest a wait pass blocks on the line before it looks at its clocks and flags again.
constexpr int kPassMs = 10;
// Most reads one DeliverPending makes, so that a device that never stops talking
// cannot hold the link.
constexpr int kMaxPendingReads = 64;
// How long the keep-awake lets its acknowledge arrive.
constexpr int kKeepAwakeSettleMs = 100;
// Most reads of one page while its answers are in doubt, before the read gives up.
constexpr int kMaxConfirmReads = 5;
constexpr int kBaud = 38400;

constexpr quint8 kAccepted = 0x5A;
constexpr quint8 kRefused = 0xA5;

using namespace link_detail;

quint8 Bcd(int v) { return quint8((v / 10) * 16 + v % 10); }

}  // namespace

QByteArray BuildClockPacket(const ClockSettings& clock) {
    QString date = clock.DCClockDate;
    QString time = clock.DCClockTime;
    if (clock.SetDCClock) {
        const QDateTime now = platform::Clock::Current().Now();
        date = now.toString(QStringLiteral("MM/dd/yyyy"));
        time = now.toString(QStringLiteral("HH:mm:ss"));
    }
    const int hour = NumberOf(QStringView(time).left(2));
    quint8 hourByte = Bcd(hour);
    if (hour >= 13 && hour <= 23) hourByte = quint8(0x80 + Bcd(hour - 12));
    else if (hour == 12) hourByte = 0x92;

    QByteArray packet(9, '\0');
    packet[0] = char(Bcd(NumberOf(QStringView(date).right(2))));
    packet[1] = char(Bcd(NumberOf(QStringView(date).mid(3, 2))));
    packet[2] = char(Bcd(NumberOf(QStringView(date).left(2))));
    packet[3] = char(Bcd(NumberOf(QStringView(time).right(2))));
    packet[4] = char(Bcd(NumberOf(QStringView(time).mid(3, 2))));
    packet[5] = char(hourByte);
    packet[6] = char(clock.ClockAltTime);
    packet[7] = char(clock.ClockReserved3);
    packet[8] = char(Sum(packet, 0, 8));
    return packet;
}

Family3Link::Family3Link(Line& line, LinkFlags& flags, LinkReporter* reporter)
    : line_(line), flags_(flags), reporter_(reporter ? reporter : &NoReporter()),
      replyBuffer_(kReplyBufferSize, '\0') {}

quint8 Family3Link::Reply(int index) const {
    return index >= 0 && index < replyBuffer_.size() ? quint8(replyBuffer_[index]) : 0;
}

// --- Framing -------------------------------------------------------------------------

void Family3Link::UShowData(const QByteArray& block) {
    if (block.isEmpty()) return;
    auto append = [&] {
        for (char b : block) {
            if (bytesReceived_ >= 0 && bytesReceived_ < replyBuffer_.size()) replyBuffer_[bytesReceived_] = b;
            ++bytesReceived_;
        }
    };
    // Replies that are always taken from the start of the buffer, block by block.
    auto fromStart = [&] {
        for (int k = 0; k < block.size() && k < replyBuffer_.size(); ++k) replyBuffer_[k] = block[k];
        bytesReceived_ += qint32(block.size());
    };
    auto complete = [&] {
        replyComplete_ = true;
        lastCommand_ = kIdle;
    };
    switch (lastCommand_) {
    case 0x84:
        append();
        if (quint8(replyBuffer_[0]) == kRefused) replyRefused_ = true;
        if (bytesReceived_ >= expectedReplyLength_) complete();
        break;
    case 0xB1:
    case 0xB4:
        append();
        if (quint8(replyBuffer_[0]) == kRefused) replyRefused_ = true;
        if (quint8(replyBuffer_[0]) == kAccepted && bytesReceived_ >= expectedReplyLength_) complete();
        break;
    case 0xB2:
    case 0x97:
        // The acknowledge leaves the command armed: the page data or the clock packet
        // that follows is acknowledged under the same framing.
        append();
        if (quint8(replyBuffer_[0]) == kRefused) {
            replyRefused_ = true;
            replyComplete_ = true;
        }
        if (quint8(replyBuffer_[0]) == kAccepted && bytesReceived_ >= 1) replyComplete_ = true;
        break;
    case 0xA8:
        fromStart();
        if (quint8(replyBuffer_[0]) == kRefused) replyRefused_ = true;
        if (quint8(replyBuffer_[0]) == kAccepted && bytesReceived_ >= 1) complete();
        break;
    case 0x91:
        fromStart();
        if (quint8(replyBuffer_[0]) == kRefused) replyRefused_ = true;
        if (bytesReceived_ >= 1) complete();
        break;
    default:
        if (bytesReceived_ >= expectedReplyLength_) lastCommand_ = kIdle;
        break;
    }
}

void Family3Link::SendCmd(int n) {
    if (lastCommand_ == kIdle) return;
    replyRefused_ = false;
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n && i < int(cmdBuffer_.size()); ++i) bytes[i] = char(cmdBuffer_[i] & 0xFF);
    line_.Send(bytes);
}

void Family3Link::DeliverPending() {
    // Answers still owed to earlier requests are not any later command's.
    droppedBytes_ += line_.Timing().DropOwed(line_, flags_.Cancelled);
    for (int i = 0; i < kMaxPendingReads; ++i) {
        const QByteArray block = line_.Receive(kReplyBufferSize, 0);
        if (block.isEmpty()) return;
        // Nothing is owed now: these bytes answer nothing that was asked.
        line_.Timing().Surplus(block.size());
        UShowData(block);
    }
}

int Family3Link::AnswerLength() const {
    switch (lastCommand_) {
    case 0x84: return 18;
    case 0xB1:
    case 0xB4: return expectedReplyLength_;
    default: return 1;
    }
}

void Family3Link::Pass() {
    // Once a reply has begun, its rest cannot come faster than the line carries it
    // (38400 baud, 10 bits a byte): the pass sleeps that long and then takes it in one
    // go, instead of waking for every byte.
    const qint32 missing = expectedReplyLength_ - bytesReceived_;
    if (bytesReceived_ > 0 && missing > 4 && (lastCommand_ == 0xB1 || lastCommand_ == 0xB4 || lastCommand_ == 0x84))
        platform::Clock::Current().SleepMs(int(std::min<qint64>(qint64(missing - 1) * 10000 / 38400 / 1000, kPassMs)));
    // No more than the answer still missing is taken: bytes beyond it are no part of it, and
    // the next look at the line finds them as bytes nobody asked for.
    const int wanted = lastCommand_ == kIdle ? kReplyBufferSize : std::max(AnswerLength() - bytesReceived_, 1);
    const QByteArray block = line_.Receive(wanted, kPassMs);
    if (block.isEmpty()) return;
    const bool first = bytesReceived_ == 0 && lastCommand_ != kIdle;
    if (lastCommand_ == kIdle) line_.Timing().Surplus(block.size());
    UShowData(block);
    // A refusal is one byte: what came with it was no part of it.
    if (replyRefused_ && bytesReceived_ > 1) line_.Timing().Surplus(bytesReceived_ - 1);
    if (first && bytesReceived_ > 0) {
        line_.Timing().FirstByte();
        partialMatched_ = true;
    }
    if (replyComplete_ || replyRefused_) partialMatched_ = false;
}

void Family3Link::Expect(int replyLength, int intervalMs, bool resend) {
    // A reply begun and never finished before this send answered nothing: its request is
    // still owed an answer.
    if (partialMatched_) line_.Timing().Unmatch();
    partialMatched_ = false;
    line_.Timing().Sent(replyLength, intervalMs, WireMs(replyLength, kBaud), resend);
}

int Family3Link::WaitMs(int intervalMs, int replyLength) const {
    return line_.Timing().WaitMs(intervalMs, WireMs(replyLength, kBaud));
}

bool Family3Link::LineFailed() const { return line_.Failed(); }

void Family3Link::DropStaleAnswers() { droppedBytes_ += line_.Timing().DropOwed(line_, flags_.Cancelled); }

void Family3Link::GiveUp() { droppedBytes_ += line_.Timing().GiveUp(line_, flags_.Cancelled); }

qint64 Family3Link::Elapsed() const { return Now() - sentAt_; }

bool Family3Link::IsCheckSumError() {
    if (Sum(replyBuffer_, 1, 16) == Reply(17)) return false;
    Global_Functions::WaitSeconds(1);
    return true;
}

bool Family3Link::IsCheckSum128Error() {
    if (Sum(replyBuffer_, 1, 128) == Reply(129)) return false;
    Global_Functions::WaitSeconds(1);
    return true;
}

bool Family3Link::IsValidData() const {
    bool allZero = true, allFF = true;
    for (int i = 1; i <= 16; ++i) {
        allZero = allZero && Reply(i) == 0x00;
        allFF = allFF && Reply(i) == 0xFF;
    }
    return !(allZero || allFF);
}

// --- Commands ------------------------------------------------------------------------

void Family3Link::SendPresenceByte() {
    DeliverPending();
    expectedReplyLength_ = 12;
    bytesReceived_ = 0;
    replyComplete_ = false;
    cmdBuffer_[0] = lastCommand_;
    line_.Timing().Unsolicited();
    SendCmd(1);
}

bool Family3Link::U_WakeUpRead(int modelId) {
    BusyScope busy(flags_);
    DeliverPending();
    reporter().ShowStatus(539);
    auto arm = [this](bool resend) {
        lastCommand_ = 0x84;
        expectedReplyLength_ = 18;
        bytesReceived_ = 0;
        replyComplete_ = false;
        cmdBuffer_[0] = 0x84;
        sentAt_ = Now();
        SendCmd(1);
        Expect(18, 1000, resend);
    };
    for (int attempts = 0;;) {
        arm(false);
        // A refusal is asked again at once, but counts against the resends, so that a
        // device that refuses every wake-up cannot keep the link busy for ever.
        const int resendAfter = WaitMs(1000, 18);
        for (int resends = 0;;) {
            Pass();
            if (resends < 6 && (replyRefused_ || (!replyComplete_ && Elapsed() > resendAfter))) {
                arm(true);
                ++resends;
            }
            if (Elapsed() > std::max(5000, resendAfter) || replyComplete_ || flags_.Cancelled || line_.Failed())
                break;
        }
        if (flags_.Cancelled) return false;
        if (replyComplete_) DropStaleAnswers();
        else GiveUp();
        if (!replyComplete_ || line_.Failed()) {
            reporter().ShowStatus(579);
            return false;
        }
        QString identity;
        for (int i = 1; i <= 16; ++i) identity += QChar(Reply(i));
        reporter().ShowStatus(338);
        const QStringList words = identity.toUpper().split(QLatin1Char(' '));
        if (words.size() < 3) return false;
        if (words[0].contains(QLatin1String("QVNXTQ03")) && modelId == 6877) {
            const QString& second = words[1];
            firmwareRev_ = second.size() >= 2 ? second.right(2) : second.leftJustified(2, QLatin1Char(' '));
            return true;
        }
        if (++attempts >= 3) {
            reporter().ShowStatus(363);
            return false;
        }
    }
}

bool Family3Link::U_KeepAwake() {
    bool idle = false;
    if (!flags_.Busy.compare_exchange_strong(idle, true)) return false;
    DeliverPending();
    lastCommand_ = 0x91;
    cmdBuffer_[0] = 0x91;   // entries 1 and 2 keep the bytes of the previous command
    expectedReplyLength_ = 0;
    bytesReceived_ = 0;
    replyComplete_ = false;
    sentAt_ = Now();
    SendCmd(3);
    Expect(1, kKeepAwakeSettleMs, false);
    // Nothing waits for the acknowledge, but it is given a moment to arrive under its own
    // command: a command that followed at once would take it for the start of its reply.
    // An acknowledge later than that stays owed, and the next command takes it in first.
    while (!replyComplete_ && !line_.Failed() && Elapsed() <= kKeepAwakeSettleMs) Pass();
    flags_.Busy = false;
    return true;
}

void Family3Link::U_Sleep() {
    flags_.Cancelled = false;
    DeliverPending();
    lastCommand_ = 0xA8;
    expectedReplyLength_ = 1;
    bytesReceived_ = 0;
    replyComplete_ = false;
    auto send = [this](bool resend) {
        line_.Purge();
        cmdBuffer_[0] = lastCommand_;
        cmdBuffer_[1] = 0x99;
        sentAt_ = Now();
        SendCmd(2);
        Expect(1, 500, resend);
    };
    send(false);
    const int resendAfter = WaitMs(500, 1);
    Global_Functions::WaitSeconds(0.5);
    for (int resends = 0;;) {
        Pass();
        if (replyRefused_ || (!flags_.Cancelled && resends < 4 && Elapsed() > resendAfter)) {
            ++resends;
            send(true);
        }
        if (replyComplete_ || flags_.Cancelled || resends > 3 || line_.Failed()) break;
    }
    // Asleep, the device answers none of the resends; the first one's answer may still come.
    line_.Timing().Asleep(line_, flags_.Cancelled, replyComplete_);
}

bool Family3Link::SendSetClockCmd() {
    DeliverPending();
    lastCommand_ = 0x97;
    replyComplete_ = false;
    bytesReceived_ = 0;
    cmdBuffer_[0] = 0x97;
    SendCmd(1);
    Expect(1, 100, false);
    sentAt_ = Now();
    const int resendAfter = WaitMs(100, 1);
    for (int resends = 0;;) {
        Pass();
        if (replyRefused_ || (!flags_.Cancelled && !replyComplete_ && resends < 4 && Elapsed() > resendAfter)) {
            replyComplete_ = false;
            bytesReceived_ = 0;
            ++resends;
            SendCmd(1);
            Expect(1, 100, true);
            sentAt_ = Now();
        }
        if (replyComplete_ || flags_.Cancelled || resends > 3 || line_.Failed()) break;
    }
    if (replyComplete_ && !replyRefused_) DropStaleAnswers();
    else GiveUp();
    return replyComplete_ && !replyRefused_ && !line_.Failed();
}

int Family3Link::ResendUntilAck(int n, int intervalMs) {
    replyComplete_ = false;
    bytesReceived_ = 0;
    SendCmd(n);
    Expect(1, intervalMs, false);
    sentAt_ = Now();
    const int resendAfter = WaitMs(intervalMs, 1);
    int resends = 0;
    for (;;) {
        Pass();
        if (!flags_.Cancelled && !replyComplete_ && resends < 4 && Elapsed() > resendAfter) {
            replyComplete_ = false;
            bytesReceived_ = 0;
            ++resends;
            SendCmd(n);
            Expect(1, intervalMs, true);
            sentAt_ = Now();
        }
        if (flags_.Cancelled || replyComplete_ || resends > 3 || line_.Failed()) return resends;
    }
}

ClockOutcome Family3Link::U_SetDateTime(const ClockSettings& clock) {
    reporter().ShowStatus(528);
    const QByteArray packet = BuildClockPacket(clock);
    if (!SendSetClockCmd()) return ClockOutcome::Failed;
    DeliverPending();
    for (int i = 0; i < packet.size(); ++i) cmdBuffer_[i] = quint8(packet[i]);
    const int resends = ResendUntilAck(int(packet.size()), 1000);   // still under 0x97
    if (flags_.Cancelled) return ClockOutcome::Cancelled;
    // A refused packet set no clock: it is a failure, not a success.
    if (resends > 3 || replyRefused_ || !replyComplete_) {
        GiveUp();
        return ClockOutcome::Failed;
    }
    DropStaleAnswers();
    reporter().ShowStatus(527);
    return ClockOutcome::Set;
}

bool Family3Link::SendWriteEEPROMCmd(int page) {
    DeliverPending();
    auto arm = [this, page](bool resend) {
        cmdBuffer_[0] = 0xB2;
        cmdBuffer_[1] = (page >> 8) & 0xFF;
        cmdBuffer_[2] = page & 0xFF;
        lastCommand_ = 0xB2;
        replyComplete_ = false;
        bytesReceived_ = 0;
        sentAt_ = Now();
        SendCmd(3);
        Expect(1, 500, resend);
    };
    arm(false);
    const int resendAfter = WaitMs(500, 1);
    int resends = 0;
    for (;;) {
        Pass();
        if (!flags_.Cancelled && !replyComplete_ && resends < 4 && Elapsed() > resendAfter) {
            arm(true);
            ++resends;
        }
        if (replyComplete_ || flags_.Cancelled || resends > 3 || line_.Failed()) break;
    }
    if (!replyComplete_ && !flags_.Cancelled) {
        // Given up: the device may still answer what it was sent (a refusal of the
        // bytes it took as page data, a late acknowledge); that answer must not be taken
        // for the next command's.
        GiveUp();
        return false;
    }
    if (!replyComplete_ || replyRefused_ || line_.Failed()) return false;
    if (resends == 0) return true;
    // Acknowledged only after a resend: either the earlier command was lost on its way,
    // or the device took it and its acknowledge came late or was lost; then it has taken
    // the resent command bytes as the first bytes of the page's data. The data block is
    // not sent into that doubt, nor any byte of our own making: the acknowledge is
    // dropped and the write command counts as failed. The next write command (three
    // bytes again) fills up the device's partial block, whose sum is then wrong for any
    // settings page, so the device drops it; the caller writes the page again once the
    // line is back in step.
    GiveUp();
    lastCommand_ = kIdle;   // not armed for page data
    return false;
}

bool Family3Link::SendPageData(const QByteArray& data16) {
    if (data16.size() != 16 || lastCommand_ != 0xB2) return false;
    DeliverPending();
    for (int i = 0; i < 16; ++i) cmdBuffer_[i] = quint8(data16[i]);
    cmdBuffer_[16] = Sum(data16, 0, 16);
    replyComplete_ = false;
    bytesReceived_ = 0;
    SendCmd(17);
    Expect(1, 1000, false);
    sentAt_ = Now();
    // Sent once: a device that stored the block but whose acknowledge was lost would
    // take a second copy for commands (a data byte can be any command byte).
    const int waitMs = WaitMs(1000, 1);
    while (!replyComplete_ && !flags_.Cancelled && !line_.Failed() && Elapsed() <= waitMs) Pass();
    if (!replyComplete_ && !flags_.Cancelled) GiveUp();
    return replyComplete_ && !replyRefused_;
}

// One page (0xB1, 18-byte reply) or one block of eight pages (0xB4, 130 bytes): sent,
// then resent after its time-out or a refusal, at most four times.
WaitEnd Family3Link::ReadPages(std::uint8_t command, int page, int replyLength, int resendAfterMs,
                               bool clearLeadOnResend) {
    WaitEnd end = ReadPagesOnce(command, page, replyLength, resendAfterMs, clearLeadOnResend);
    AnswerTiming& timing = line_.Timing();
    if (end != WaitEnd::Complete || !timing.MustConfirm()) return end;
    // The answer may not be this request's: the page is used once two reads agree.
    for (int reads = 1; reads < kMaxConfirmReads; ++reads) {
        const QByteArray previous = replyBuffer_.left(replyLength);
        const int resendsBefore = timing.Resends();
        end = ReadPagesOnce(command, page, replyLength, resendAfterMs, clearLeadOnResend);
        if (end != WaitEnd::Complete) return end;
        if (replyBuffer_.left(replyLength) == previous) {
            if (timing.Resends() == resendsBefore) droppedBytes_ += timing.InStep(line_, flags_.Cancelled);
            return WaitEnd::Complete;
        }
    }
    return WaitEnd::GaveUp;
}

WaitEnd Family3Link::ReadPagesOnce(std::uint8_t command, int page, int replyLength, int resendAfterMs,
                                   bool clearLeadOnResend) {
    DeliverPending();
    auto arm = [this, command, page, replyLength, resendAfterMs](bool resend) {
        cmdBuffer_[0] = command;
        cmdBuffer_[1] = (page >> 8) & 0xFF;
        cmdBuffer_[2] = page & 0xFF;
        lastCommand_ = command;
        expectedReplyLength_ = replyLength;
        bytesReceived_ = 0;
        replyComplete_ = false;
        sentAt_ = Now();
        SendCmd(3);
        Expect(replyLength, resendAfterMs, resend);
    };
    arm(false);
    const int resendAfter = WaitMs(resendAfterMs, replyLength);
    for (int resends = 0;;) {
        Pass();
        // A refusal is taken as the answer only on a line quiet after it: a stray refusal
        // byte followed by the real answer would otherwise have the device answer twice.
        if (replyRefused_ && !flags_.Cancelled && resends < 4)
            droppedBytes_ += line_.Timing().AfterRefusal(line_, flags_.Cancelled);
        if (replyRefused_ ||
            (!flags_.Cancelled && !replyComplete_ && resends < 4 && Elapsed() > resendAfter)) {
            if (clearLeadOnResend) replyBuffer_[0] = 0;
            arm(true);
            ++resends;
        }
        if (replyComplete_) {
            DropStaleAnswers();
            return line_.Failed() ? WaitEnd::GaveUp : WaitEnd::Complete;
        }
        if (flags_.Cancelled) return WaitEnd::Cancelled;
        if (line_.Failed()) return WaitEnd::GaveUp;
        if (resends > 3) {
            // Late answers to the requests given up on are not taken for the next one's: the
            // line is in doubt, and its next pages are read until two reads agree.
            GiveUp();
            return WaitEnd::GaveUp;
        }
    }
}

WaitEnd Family3Link::ReadPage(int page) { return ReadPages(0xB1, page, 18, 500, true); }

WaitEnd Family3Link::ReadBlock(int page) { return ReadPages(0xB4, page, 130, 2000, false); }

// --- Priority of the transfer thread --------------------------------------------------

TransferThreadPriority::TransferThreadPriority() : thread_(gettid()) {
    const id_t self = id_t(thread_);
    errno = 0;
    previous_ = getpriority(PRIO_PROCESS, self);
    if (previous_ == -1 && errno != 0) return;
    // A nice value 10 below the one it had; without the right to go below the
    // starting value this fails, and the thread simply keeps its priority.
    raised_ = setpriority(PRIO_PROCESS, self, std::max(previous_ - 10, -20)) == 0;
}

TransferThreadPriority::~TransferThreadPriority() {
    if (raised_) setpriority(PRIO_PROCESS, id_t(thread_), previous_);
}

}  // namespace devicelink
