#pragma once
// The updater's link to the dive computer at 38400 baud: wake and identification, the
// firmware loader's block upload commands, block read, page write, clock, build query
// and end of link. Every exchange sends its command bytes and one 0x00 behind them,
// then waits for the reply on the monotonic clock with the command's time-out, resends
// a fixed number of times and honours the two abort flags. The link runs on the
// transfer thread; the flags may be set from any thread.
//
// The link never sends while an answer to an earlier send may still come. A device answers
// its requests in turn, and a late answer would be taken for the answer to whatever was sent
// next: a refusal for a page write command, an acknowledge for page data. So every send whose
// answer has not come is owed, and before anything else goes out the owed answers are taken
// in and dropped, or the line is left quiet for longer than they could still take: the
// exchange's own time-out, or twice the largest latency this device has shown (with the
// answer's wire time and a margin), whichever is longer. A request is resent only after that
// same wait. A repeat of the same read (a wake, a block read, a build query) needs no such
// wait: any of their answers serves it.
//
// A command that the device follows with data (block, page write, clock), or that data,
// resent after a time-out waits longer for each further answer, and is judged by every
// answer its sends still owe, taken in before anything more goes out: a late refusal of the
// first send followed by the acknowledge of the resend leaves the device awaiting the data.
// A lone acknowledge counts as the resend's only when it came as soon after the resend as
// the device answered before. Where the answers cannot tell whether the device took a
// resend as the start of its data, the line is left quiet until the device has given such
// data up and the command fails (a block starts again from its command); OutOfStep tells the
// diver why when the step fails.
#include "devicelink/serial_line.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace firmwareloader {

class UpdaterLink {
public:
    explicit UpdaterLink(devicelink::Line& line) : line_(line) {}

    std::atomic<bool> AbortWait{false};       // UpdAbortWait
    std::atomic<bool> AbortTransfer{false};   // UpdAbortTransfer
    bool LinkFailed = false;                  // UpdLinkFailed
    QString DeviceIdentity;                   // UpdDeviceIdentity: 16 characters of the last wake reply
    QByteArray Block;                         // the 128 bytes of the last block read
    // The device answered out of turn in this run (see above); cleared by the sequence when
    // it starts again.
    bool OutOfStep = false;
    // The port is gone (the cable pulled, the device's side closed): every exchange fails
    // at once.
    bool LineLost() const { return line_.Failed(); }
    // The largest latency of the device's recent answers, in milliseconds.
    qint64 LargestLatencyMs() const;

    bool WakeAndIdentify();
    bool SendBlockCommand(int address, quint8 code);
    // Block command, then the 129-byte packet. Sends nothing while LinkFailed is set.
    void UploadBlock(int address, quint8 code, const QByteArray& packet);
    void EndCodeUpload(quint8 code, int value);
    void EndSecondUpload(int value);
    // Reads the 128-byte block whose first page is page; its sum is checked and a
    // block with a wrong sum is asked for again.
    void ReadBlock(int page);
    bool SendWriteCommand(int page);
    // Page write command, then the 17 bytes (16 data bytes and their sum). A refused
    // or unanswered command or page fails the write.
    void WritePage(int page, const QByteArray& page17);
    bool SendClockCommand();
    // dateText "mm/dd/yy", timeText "hh:mm:ss". A refused packet fails.
    void SetDeviceClock(const QString& dateText, const QString& timeText, quint8 extraByte);
    quint8 ReadLCDRev();
    void EndLink();
    // The restart poll: wakes every 5 s until the device answers, at most 61 resends;
    // onResend(n) is called after resend n.
    bool AwaitRestart(const std::function<void(int)>& onResend);

    // The 9-byte clock packet.
    static QByteArray ClockPacket(const QString& dateText, const QString& timeText, quint8 extraByte);
    // Waits more than the given seconds on the clock.
    static void WaitSeconds(double seconds);

    // Every send, as it went on the line (for tests and the benchmark).
    qint64 BytesSent() const { return bytesSent_; }

    // The longest the link waits for any answer before it resends.
    static constexpr int kLongestWaitMs = 5000;

private:
    enum class Kind { Ack, Wake, Block, Build };
    enum class Got { Complete, Refused, TimedOut, Aborted, LineLost, OutOfStep };
    enum class OnRefusal { Resend, EndsWait };
    struct Exchange {
        QByteArray bytes;
        Kind kind = Kind::Ack;
        int timeoutMs = 1000;
        int resends = 4;
        OnRefusal refusal = OnRefusal::Resend;
        bool testWait = false, testTransfer = false, flush = false;
        // A send the device takes out of turn changes what it holds: the commands it follows
        // with data (block, page write, clock) and that data.
        bool stateful = false;
        std::function<void(int)> onResend;
    };

    Got Run(const Exchange& x, QByteArray* reply = nullptr);
    // atLeastMs: the least time the answer is waited for.
    Got Await(const Exchange& x, QByteArray& buffer, int atLeastMs = 0);
    // After a command with data to follow was resent on a time-out: takes in every answer
    // its sends still owe and judges the command by the last (see the top of this file).
    // latencyBefore: the largest latency seen before the command was sent.
    Got Collect(const Exchange& x, QByteArray& buffer, int sends, qint64 latencyBefore);
    // Sends the exchange's bytes once the line is free for them; false when the line has
    // failed or never falls quiet.
    bool Send(const Exchange& x);
    bool Aborted(const Exchange& x) const;
    // How long an answer of the exchange may take before it is given up.
    int AnswerWindowMs(const Exchange& x) const;
    // Takes in and drops the answers still owed, until the line has been quiet for longer
    // than they could take. False when the line never fell quiet.
    bool Settle();
    // Leaves the line quiet until a device that took part of a command as its data has
    // given the data up.
    void Resync();
    void NoteLatency(qint64 ms);
    // The answer to the oldest owed send is in.
    void Answered();
    static int ReplyLength(Kind kind);

    devicelink::Line& line_;
    qint64 bytesSent_ = 0;
    // Sends whose answers may still come, oldest first: when each went out.
    std::vector<qint64> owed_;
    QByteArray owedBytes_;       // what the last owed send was
    Kind owedKind_ = Kind::Ack;
    int owedTimeoutMs_ = 0;
    bool owedRepeatable_ = false;
    qint64 lastByteAt_ = 0;
    qint64 lastSendAt_ = 0;
    qint64 answerAt_ = 0;          // when the first byte of the last awaited answer came
    // The first send of the running exchange left unanswered by a time-out (-1: none).
    qint64 unansweredSince_ = -1;
    std::array<qint64, 8> latencies_{};
    int latencyCount_ = 0, nextLatency_ = 0;
    // The largest latency any answer on this line has shown: never lowered, so that answers
    // still owed are waited out as long as this device has ever taken.
    qint64 largestEver_ = 0;
};

}  // namespace firmwareloader
