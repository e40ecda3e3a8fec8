#pragma once
// What the links of families 1 and 2 share: the request/reply state of one command at a
// time, the passes that take the line's blocks in and frame them (each family frames by
// its own command table), the page reply's sum check and the page read's resend loop.
// The commands themselves are the families' own (link_family1.h, link_family2.h).
//
// Used by one thread, the transfer thread that owns the line.
#include "devicelink/link_family3.h"
#include "devicelink/serial_line.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace devicelink {

class Family12Link {
public:
    static constexpr int kIdle = -1;
    static constexpr int kPageReplyLength = 18;

    virtual ~Family12Link() = default;
    Family12Link(const Family12Link&) = delete;
    Family12Link& operator=(const Family12Link&) = delete;

    Line& line() { return line_; }
    LinkFlags& flags() { return flags_; }
    LinkReporter& reporter() { return *reporter_; }

    int LastCommand() const { return lastCommand_; }
    bool ReplyComplete() const { return replyComplete_; }
    bool WriteAcked() const { return writeAcked_; }
    const QByteArray& ReplyBuffer() const { return replyBuffer_; }
    // Byte of the reply buffer; 0 outside it.
    quint8 Reply(int index) const;
    // Of the last wake-up: the identity text (upper-cased) and what it named.
    QString DeviceIdentity() const { return identity_; }
    QString DeviceModelName() const { return modelName_; }
    int DeviceModelID() const { return modelId_; }
    QString CurrentFirmwareRev() const { return firmwareRev_; }
    // Characters the presence byte brought back.
    QString PresenceReply() const { return presence_; }

    // Frames what has already arrived (at most a bounded number of blocks).
    void DeliverPending();
    // The page reply's sum is wrong (after a pause of 1 second, as the device wants).
    bool IsCheckSumError();

    bool LineFailed() const { return line_.Failed(); }
    // Late answers to resent requests that were taken in and dropped.
    qint64 DroppedBytes() const { return droppedBytes_; }

protected:
    Family12Link(Line& line, LinkFlags& flags, LinkReporter* reporter);

    // The family's receive handler for one block.
    virtual void Frame(const QByteArray& block) = 0;
    // One pass of a wait: the line's next block (waiting briefly for it), framed.
    void Pass();
    qint64 Elapsed() const;
    // Clears the reply state for a command awaiting expected bytes, and starts its clock.
    void Arm(int command, int expected);
    // The page read's wait: arm sends the request; it is sent again after resendAfterMs
    // without a complete reply, at most four times. Late answers to the resends are
    // dropped before the caller goes on.
    // While the line's answers are in doubt (AnswerTiming::MustConfirm) the page is read
    // again until two reads agree.
    WaitEnd AwaitPage(const std::function<void()>& arm, int resendAfterMs);
    WaitEnd AwaitPageOnce(const std::function<void()>& arm, int resendAfterMs);
    // Notes a request just sent whose answer is replyLength bytes (AnswerTiming::Sent).
    void Expect(int replyLength, int intervalMs, bool resend);
    // The wait before a resend or the end of a wait, adapted to how late this device answers.
    int WaitMs(int intervalMs, int replyLength) const;
    // Takes in and drops the answers that resends still owe.
    void DropStaleAnswers();
    // The wait gave up: what has arrived is dropped, nothing more awaited (AnswerTiming::GiveUp).
    void GiveUp();

    Line& line_;
    LinkFlags& flags_;
    LinkReporter* reporter_;

    int lastCommand_ = kIdle;
    qint32 expectedReplyLength_ = 0;
    qint32 bytesReceived_ = 0;
    bool awaitLeadByte_ = false;
    bool answerStarted_ = false;   // the first byte of the armed command's answer came
    bool partialStarted_ = false;  // the current reply's first byte was matched, the reply is not whole
    QByteArray replyBuffer_;
    bool replyComplete_ = false;
    bool writeAcked_ = false;
    qint64 sentAt_ = 0;
    qint64 droppedBytes_ = 0;
    QString presence_;
    QString identity_;
    QString modelName_;
    int modelId_ = 0;
    QString firmwareRev_ = QStringLiteral("  ");
};

}  // namespace devicelink
