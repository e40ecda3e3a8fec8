#pragma once
// Link family 3: the request/reply exchange with the dive computer at 38400 baud.
// Every command arms the link (the command byte, the reply length awaited, the reply
// state cleared), sends, and then waits in passes: each pass takes what the line has
// delivered and frames it (UShowData), then tests the command's resend and end
// conditions on the monotonic clock. Time-outs, resend counts and byte orders are the
// device's own and are kept exactly.
//
// A Family3Link is used by one thread, the transfer thread that owns the line. The
// window reaches it through LinkFlags (from any thread) and hears from it through a
// LinkReporter (called on the transfer thread).
//
// Replies of every command, wake identity and acknowledges included, go into the
// reply buffer; the memory image is written only by the memory reads.
#include "devicelink/serial_line.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>

namespace devicelink {

// Shared with the transfer window; safe to read and write from any thread.
struct LinkFlags {
    // An exchange is running: the keep-awake tick skips and the close tick waits.
    std::atomic<bool> Busy{false};
    // The window is closing: every wait and flow stops at its next test.
    std::atomic<bool> Cancelled{false};
};

// What the link shows while it works. Calls come on the transfer thread; texts are
// text numbers (Global_Functions::GetText) for the window's status line.
class LinkReporter {
public:
    virtual ~LinkReporter() = default;
    virtual void ShowStatus(int textNumber) {}
    // Percentage (n * 100) / m, shown with text 544 (Progress item).
    virtual void ShowProgress(int n, int m) {}
    virtual void SetProgressVisible(bool visible) {}
};

// What the clock packet is built from (the settings form leaves these values).
struct ClockSettings {
    bool SetDCClock = false;   // take the computer's date and time at packet time
    QString DCClockDate;       // "mm/dd/yy", used when SetDCClock is false
    QString DCClockTime;       // "hh:mm:00", 24-hour, used when SetDCClock is false
    quint8 ClockAltTime = 0;   // the device row's ALTTIME (0 when no writer stored it)
    quint8 ClockReserved3 = 0; // bit 0 of the device row's RESERVED3
};

// The 9-byte clock packet: BCD year, day, month, seconds, minutes; the hour in
// 12-hour form with 0x80 as PM flag (midnight 0x00, noon 0x92); ClockAltTime;
// ClockReserved3; the sum of bytes 0 to 7 mod 256.
QByteArray BuildClockPacket(const ClockSettings& clock);

// How a command's wait ended.
enum class WaitEnd { Complete, Cancelled, GaveUp };

// Outcome of U_SetDateTime. Failed: the caller shows text 526 (title 280, style 16).
enum class ClockOutcome { Set, Failed, Cancelled };

class Family3Link {
public:
    static constexpr int kIdle = -1;
    static constexpr int kReplyBufferSize = 256;

    // The line, flags and reporter must outlive the link; reporter may be null.
    Family3Link(Line& line, LinkFlags& flags, LinkReporter* reporter = nullptr);

    Line& line() { return line_; }
    LinkFlags& flags() { return flags_; }
    LinkReporter& reporter() { return *reporter_; }

    // --- Link state ---------------------------------------------------------------
    // Byte of the last command sent; kIdle once its reply completed.
    int LastCommand() const { return lastCommand_; }
    qint32 ExpectedReplyLength() const { return expectedReplyLength_; }
    qint32 BytesReceived() const { return bytesReceived_; }
    bool ReplyComplete() const { return replyComplete_; }
    bool ReplyRefused() const { return replyRefused_; }
    // The current reply: index 0 is the lead byte (0x5A accepted, 0xA5 refused).
    const QByteArray& ReplyBuffer() const { return replyBuffer_; }
    quint8 Reply(int index) const;
    // Firmware revision (2 characters) of the last accepted identity;
    // two blanks until a wake-up succeeds.
    QString CurrentFirmwareRev() const { return firmwareRev_; }

    // --- Framing --------------------------------------------------------------------
    // The receive handler: frames one block of received bytes by LastCommand. Bytes
    // of no command (the link idle) are dropped. Also called by every wait pass.
    void UShowData(const QByteArray& block);
    // Sends CmdBuffer entries 0..n-1 (their low bytes) and clears ReplyRefused; sends
    // nothing while the link is idle.
    void SendCmd(int n);
    // Frames what the line has already delivered (bytes that arrived between
    // commands belong to the command that was last armed).
    void DeliverPending();

    // The 16-byte page reply (data 1..16, sum 17) / the 128-byte block reply (data
    // 1..128, sum 129): true on a wrong sum, after a pause of 1 second.
    bool IsCheckSumError();
    bool IsCheckSum128Error();
    // False when the 16 data bytes of the page reply are all 0x00 or all 0xFF.
    bool IsValidData() const;

    // --- Commands (each blocks the calling thread until its wait ends) --------------
    // The family-3 part of the interface test: sends CmdBuffer[0] under the current
    // LastCommand, which sends nothing while the link is idle (as at window load) and
    // the stale command byte once after a command that timed out.
    void SendPresenceByte();

    // Wake-up 0x84 and identity check (status 539, then 338; 579 when the device does
    // not answer, 363 after three rejected identities). True when the identity is
    // model 6877's ("QVNXTQ03" in its first word) and modelId is 6877; then
    // CurrentFirmwareRev holds the last two characters of the second word. Holds
    // Busy for its whole duration. A device that refuses each wake-up is asked again
    // at most 6 times and the wait still ends 5 seconds after the last request.
    bool U_WakeUpRead(int modelId);

    // Keep-awake 0x91 (three bytes: 0x91 and CmdBuffer 1 and 2 as they stand). Its
    // acknowledge is not awaited, only given up to 0.1 s to arrive, so that a command
    // sent right after never takes it for its own reply. Does nothing and returns false
    // while Busy is set.
    bool U_KeepAwake();

    // Sleep 0xA8 0x99. Clears Cancelled first (the close path calls it after setting
    // it). Whether the device acknowledged is not reported.
    void U_Sleep();

    // Clock command 0x97: true when acknowledged and not refused.
    bool SendSetClockCmd();
    // Sets the device clock: status 528, clock command, then the packet; status 527
    // when the packet is acknowledged. A refused packet is a failure.
    ClockOutcome U_SetDateTime(const ClockSettings& clock);

    // Page write 0xB2 with the page high byte first: true when acknowledged and not
    // refused. The caller then sends the page with SendPageData.
    bool SendWriteEEPROMCmd(int page);
    // The 16 data bytes of the page being written and their sum, under the framing of
    // the page write just acknowledged. Sent once; the answer is awaited for 1 second
    // at most (less when Cancelled is set). True when acknowledged and not refused.
    bool SendPageData(const QByteArray& data16);

    // Page read 0xB1 (18-byte reply) and block read 0xB4 of the 8 pages from page
    // (130-byte reply), page number high byte first. On Complete the reply is in
    // ReplyBuffer; checking its sum is the caller's.
    WaitEnd ReadPage(int page);
    WaitEnd ReadBlock(int page);

    // The line is in error (pulled cable): every wait has ended at once and every
    // command since has failed.
    bool LineFailed() const;
    // Bytes dropped as surplus answers to resent commands since the link was made.
    qint64 DroppedBytes() const { return droppedBytes_; }

private:
    // A read whose answers are in doubt (AnswerTiming::MustConfirm) is made again until
    // two reads agree.
    WaitEnd ReadPages(std::uint8_t command, int page, int replyLength, int resendAfterMs,
                      bool clearLeadOnResend);
    WaitEnd ReadPagesOnce(std::uint8_t command, int page, int replyLength, int resendAfterMs,
                          bool clearLeadOnResend);
    void Pass();
    // The length of the armed command's answer (a refusal or acknowledge is one byte).
    int AnswerLength() const;
    qint64 Elapsed() const;
    int ResendUntilAck(int n, int intervalMs);
    // Notes a request just sent whose answer is replyLength bytes (AnswerTiming::Sent).
    void Expect(int replyLength, int intervalMs, bool resend);
    // The wait before a resend, adapted to how late this device answers.
    int WaitMs(int intervalMs, int replyLength) const;
    // Takes in and drops the answers that resends still owe.
    void DropStaleAnswers();
    // The wait gave up: what has arrived is dropped, nothing more awaited (AnswerTiming::GiveUp).
    void GiveUp();

    Line& line_;
    LinkFlags& flags_;
    LinkReporter* reporter_;

    std::array<int, 32> cmdBuffer_{};
    int lastCommand_ = kIdle;
    qint32 expectedReplyLength_ = 0;
    qint32 bytesReceived_ = 0;
    QByteArray replyBuffer_;
    bool replyComplete_ = false;
    bool replyRefused_ = false;
    qint64 sentAt_ = 0;
    bool partialMatched_ = false;   // the current reply's first byte was matched, the reply is not whole
    qint64 droppedBytes_ = 0;
    QString firmwareRev_ = QStringLiteral("  ");
};

// RAII: marks an exchange as running (LinkFlags::Busy) for the scope.
class BusyScope {
public:
    explicit BusyScope(LinkFlags& flags) : flags_(flags) { flags_.Busy = true; }
    ~BusyScope() { flags_.Busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    LinkFlags& flags_;
};

// Raises the calling thread's scheduling priority for the scope, best effort (a
// failure, as without the right to raise it, is ignored), and puts it back at the end;
// construct and destroy it on the same thread. Only the transfer thread is raised: the
// rest of the program and the machine keep their share.
class TransferThreadPriority {
public:
    TransferThreadPriority();
    ~TransferThreadPriority();
    TransferThreadPriority(const TransferThreadPriority&) = delete;
    TransferThreadPriority& operator=(const TransferThreadPriority&) = delete;
    bool raised() const { return raised_; }

private:
    int thread_;
    int previous_ = 0;
    bool raised_ = false;
};

}  // namespace devicelink
