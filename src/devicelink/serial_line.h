#pragma once
// The byte line to the dive computer: the interface cable's serial port, opened at the
// speed of the link family (8 data bits, no parity, one stop bit, no flow control).
// Everything here blocks the calling thread for at most the time it is given and never
// spins; a line is used only by the thread that created it (the transfer thread).
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

class QSerialPort;

namespace devicelink {

class Line;

// What the links have learned of the device at the other end of a line: how late it
// answers (from a request's send to the first byte of its answer) and which answers it
// still owes. A device slower than a command's resend interval answers the first request
// and every resend, one after the other, in order, and a page reply carries nothing that
// tells whose it is. So every request the device will answer is noted when it is sent,
// the first byte of an answer is matched to the oldest request still owed, and the answers
// that resends still owe are taken in and dropped before anything else is sent, each
// awaited as long as this device takes to answer (not a fixed quiet gap). Once the device
// has answered late, commands wait that long before they resend, so that a slow device is
// read without a resend for every page; on a device that answers in time every command
// keeps its own interval.
//
// An owed answer that does not come in its time leaves the line in doubt: it may still
// come, and would look like the next request's. It stays owed until the line has been
// quiet for longer than any answer of this device has taken (the largest latency seen on
// the line, never lowered), every byte that comes meanwhile dropped; only then is anything
// sent again. While in doubt, and for settings pages once the line has needed any resend,
// a page is read again until two reads agree before it is used; the doubt is cleared only
// when nothing is owed, the agreeing read was sent on a settled line without a resend, and
// the line then stays quiet that long again (nothing answered a request twice).
class AnswerTiming {
public:
    // The longest any command waits for an answer before it resends or gives up: the
    // longest wait of the link protocols (the wake-up's).
    static constexpr int kLongestWaitMs = 5000;

    // A new line (or one opened again): nothing learned, nothing owed.
    void Reset();

    // A request was sent now that the device answers with replyLength bytes; intervalMs
    // is the command's own resend interval, wireMs the answer's time on the line.
    // resend: it repeats a request still unanswered.
    void Sent(int replyLength, int intervalMs, int wireMs, bool resend);
    // The first byte of an answer came now: it answers the oldest request still owed.
    void FirstByte();
    // The bytes taken for the start of an answer by the last FirstByte were no answer to
    // it (they never made a whole reply, or a pause split them from what followed): the
    // request is owed again and the sample is forgotten.
    void Unmatch();

    // How long to wait for an answer before a request is sent again or given up: the
    // command's own interval, or, once this device has answered later than that, its
    // latency with a margin and the answer's wire time, at most kLongestWaitMs.
    int WaitMs(int intervalMs, int wireMs) const;
    // The device's latency: the largest of its recent answers (0 before any).
    qint64 LatencyMs() const;

    // The largest latency any answer on this line has shown since it was opened.
    qint64 LargestLatencyMs() const { return largestLatency_; }
    // How long the line must stay quiet before an answer of this wire time can no longer
    // come: the largest latency seen with a margin.
    int SettleMs(int wireMs) const;

    int Owed() const { return int(owed_.size()); }
    // A command gave up waiting: what has arrived is taken in and dropped. Answers still
    // owed leave the line in doubt and may still come: the line is waited on until it has
    // been quiet for SettleMs, all it brings dropped, before they are forgotten. Returns
    // the bytes dropped.
    qint64 GiveUp(Line& line, const std::atomic<bool>& cancelled);
    // Takes in and drops the answers still owed, oldest first; each is awaited until its
    // request's send (or the end of the answer before it, whichever is later) plus this
    // device's latency with a margin. An answer that does not come in that time leaves the
    // line in doubt, and the line is then waited on until it has been quiet for SettleMs,
    // all it brings dropped, before the owed answers are forgotten. Returns the bytes
    // dropped.
    qint64 DropOwed(Line& line, const std::atomic<bool>& cancelled);

    // Resends made on this line since it was opened.
    int Resends() const { return resends_; }
    bool InDoubt() const { return inDoubt_; }
    // Two reads of one page agreed, the second answered without a resend. When nothing is
    // owed and that read was sent on a settled line, the line is watched for SettleMs more:
    // when it stays quiet, no answer is on its way that nothing asked for, and the answers
    // are in step with the requests again. Bytes that come meanwhile are dropped and the
    // doubt stays. Returns the bytes dropped.
    qint64 InStep(Line& line, const std::atomic<bool>& cancelled);
    // Whether the page just read must be read again until two reads agree: while answers
    // are in doubt, and in a read of settings pages once a resend was needed in it
    // (SettingsPagesScope).
    bool MustConfirm() const {
        return inDoubt_ || (settingsPages_ > 0 && (confirmAll_ || resends_ > settingsResends_));
    }
    // The device went to sleep: it answers no resent request any more, and the answer to
    // the first may still come; it is awaited and dropped without leaving any doubt.
    void Asleep(Line& line, const std::atomic<bool>& cancelled, bool answered);

    // Bytes came that no request is owed (a second answer to one request, a stray byte, an
    // answer after its request was given up, bytes beyond an answer's length): the line is
    // in doubt, and every reply taken since the last proof may have been another's. No
    // bytes: nothing happened.
    void Surplus(qint64 bytes);
    // How many times the line has come into doubt since it was opened: bytes nobody asked
    // for came, or bytes came that a wait for late answers dropped without knowing whose
    // they were. A read is proven when this has not changed from before its first request
    // to after the quiet that follows its last answer (Proven).
    int Doubts() const { return doubts_; }
    // How many times the line has been proven in step (a quiet line with nothing owed
    // after an answer, no doubt in between): every answer before was its request's.
    int Proofs() const { return proofs_; }
    // The bytes that come before the next request are no surplus: a request whose answer
    // nothing waits for (the interface's presence byte) went out.
    void Unsolicited() { unsolicited_ = true; }
    // Takes in what is owed, then waits until the line has been quiet for SettleMs with
    // nothing owed (bytes that come are surplus). True when the line went quiet, is not in
    // error and no doubt came since mark (Doubts() before the read): every answer taken
    // since then was the one answer to the one request in flight. Adds the bytes dropped
    // to *dropped.
    bool Proven(Line& line, const std::atomic<bool>& cancelled, int mark, qint64* dropped = nullptr);
    // A reply was refused: the refusal is the answer, and the line must then be quiet. A
    // byte that looked like a refusal and was followed by more was no refusal alone (a
    // stray byte before the real answer): what follows is dropped as surplus. Returns the
    // bytes dropped.
    qint64 AfterRefusal(Line& line, const std::atomic<bool>& cancelled);

private:
    struct Request {
        qint64 sentAt = 0;
        int length = 1;
        int intervalMs = 0;
        int wireMs = 0;
    };
    void NoteLatency(qint64 ms);
    // Waits until the line has been quiet for quietMs since quietFrom (bytes that come are
    // dropped and start the quiet again), at most kMostSettleMs. Returns the bytes dropped;
    // *quiet tells whether the line went quiet.
    qint64 WaitQuiet(Line& line, const std::atomic<bool>& cancelled, qint64 quietFrom, int quietMs, bool* quiet);

    std::vector<Request> owed_;
    qint64 lastAnswerAt_ = 0;   // when the last answer's first byte came
    qint64 largestLatency_ = 0;
    qint64 largestBeforeAmbiguous_ = 0;
    // The last request sent was no resend, and nothing was owed when it went.
    bool sentSettled_ = false;
    int lastIntervalMs_ = 0;
    int lastWireMs_ = 0;
    // The latency sample of the last answer that came while resends were owed: taken from
    // the first send, as a device that answers in order gives it. When the resends' answers
    // then never come, the answer was the last resend's (the first request was lost), and
    // the sample is taken from that resend instead.
    int ambiguousSample_ = -1;
    // What the last FirstByte took, for Unmatch.
    bool matched_ = false;
    Request matchedRequest_;
    qint64 matchedPreviousSample_ = 0;
    int matchedPreviousCount_ = 0;
    int matchedSampleIndex_ = 0;
    std::array<qint64, 8> samples_{};
    int sampleCount_ = 0;
    int nextSample_ = 0;
    int resends_ = 0;
    bool inDoubt_ = false;
    int settingsPages_ = 0;
    int settingsResends_ = 0;
    bool confirmAll_ = false;
    int doubts_ = 0;
    int proofs_ = 0;
    bool unsolicited_ = false;

    friend class SettingsPagesScope;
};

// The reads of a scope are reads of settings pages: a settings page is used only when no
// resend was needed while the pages were read, or when every page was read until two
// reads agreed. The surplus answers of a wake-up before the scope have all been taken in
// by then (else the line is in doubt and every page is confirmed anyway).
class SettingsPagesScope {
public:
    explicit SettingsPagesScope(AnswerTiming& t);
    ~SettingsPagesScope();
    SettingsPagesScope(const SettingsPagesScope&) = delete;
    SettingsPagesScope& operator=(const SettingsPagesScope&) = delete;

    // Pages were read once before a resend in the scope made the line's answers doubtful:
    // they must all be read again (Confirming() from then on).
    bool MustReadAgain() const;
    // Every page read from here on is confirmed.
    void ConfirmAll() { t_.confirmAll_ = true; }

private:
    AnswerTiming& t_;
    int resendsAtStart_;
    bool confirmedAtStart_;
    int outerResends_;
    bool outerConfirm_;
};

// Runs read, a sequence of page reads that keeps what it reads, until one run of it is
// proven (AnswerTiming::Proven): no byte nobody asked for came from its first request to the
// quiet after its last answer. A run that was not proven is read again whole (its pages
// then each read until two reads agree, the line being in doubt); after kProvenRuns runs
// without proof, GaveUp. Result is the read's own outcome type; ok tells a read that
// ended with its pages, gaveUp is returned when no run was proven.
inline constexpr int kProvenRuns = 3;
template <class Result, class Read, class Ok>
Result ReadProven(Line& line, const std::atomic<bool>& cancelled, Read read, Ok ok, Result gaveUp,
                  qint64* dropped = nullptr);

// A long read of pages in a fixed order (by index), kept only as far as the line has been
// proven in step: when the line comes into doubt, every page taken since the last proof is
// read again (the line then in doubt, each until two reads agree), and at the end the line
// must be quiet after the last answer. A healthy read is proven now and then on the way
// (a quiet wait of a small share of the time read since), so that a doubt costs a re-read
// of the pages since then, not of the whole read.
class ProvenRead {
public:
    static constexpr int kProven = -1;
    static constexpr int kGiveUp = -2;

    ProvenRead(Line& line, const std::atomic<bool>& cancelled, int first);
    // The page at index was taken, the read would go on at next. Returns where it goes on:
    // next, or the first index taken since the last proof when the line came into doubt
    // since then; kGiveUp when it had to go back too often.
    int Taken(int index, int next);
    // The read took its last page. kProven when the line was quiet after it and no doubt
    // came since the last proof; else the index to go on from, or kGiveUp.
    int Done();
    // Pages read again because of a doubt.
    int Rewinds() const { return rewinds_; }

private:
    int Rewind();
    void Proved(int next);

    Line& line_;
    const std::atomic<bool>& cancelled_;
    int from_;
    int doubts_;
    int proofs_;
    qint64 provedAt_;
    int rewinds_ = 0;
};

// Time of n bytes on a line of the given speed (10 bits a byte), in whole milliseconds,
// rounded up.
inline int WireMs(int bytes, int baud) { return int((qint64(bytes) * 10000 + baud - 1) / baud); }

// What the link protocols need of a line. SerialLine is the real one; tests put a
// scripted device behind the same interface.
class Line {
public:
    virtual ~Line() = default;

    virtual bool IsOpen() const = 0;
    // Queues the bytes for sending; false when the line is closed or refuses them.
    virtual bool Send(const QByteArray& bytes) = 0;
    // Blocks until at least one byte has arrived or timeoutMs has passed, then returns
    // the bytes that are there (at most maxBytes); empty on time-out or a closed line.
    // A timeout of 0 only collects what has already arrived.
    virtual QByteArray Receive(int maxBytes, int timeoutMs) = 0;
    // Blocks until the bytes sent so far have left (at most a second).
    virtual void Flush() = 0;
    // Discards bytes received and not yet read, and bytes not yet sent.
    virtual void Purge() = 0;
    // The one modem-control line (DTR). Best effort: a pseudo-terminal has none.
    virtual void SetModemLine(bool on) = 0;
    // The line is in error (a pulled cable, a port that went away): nothing more will
    // arrive, and every wait on it ends at once. A closed line has not failed.
    virtual bool Failed() const { return false; }

    // Collects exactly n bytes, waiting at most timeoutMs in all (monotonic clock);
    // stops early when *cancel becomes true. Returns what arrived (fewer than n on
    // time-out or cancel).
    QByteArray ReceiveExactly(int n, int timeoutMs, const std::atomic<bool>* cancel = nullptr);

    // What the links over this line have learned of its device.
    AnswerTiming& Timing() { return timing_; }

private:
    AnswerTiming timing_;
};

class SerialLine : public Line {
public:
    SerialLine();
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the port (a name as the system lists it, "ttyUSB0", or a device path such
    // as "/dev/pts/3") at baud (9600 or 38400), 8N1. Closes a port already open first.
    // False on failure, with ErrorText() telling why.
    bool Open(const QString& portName, qint32 baud);
    void Close();
    QString PortName() const;
    QString ErrorText() const;

    bool IsOpen() const override;
    bool Send(const QByteArray& bytes) override;
    QByteArray Receive(int maxBytes, int timeoutMs) override;
    void Flush() override;
    void Purge() override;
    void SetModemLine(bool on) override;
    bool Failed() const override { return failed_; }

private:
    // Notes a port error other than a time-out. A read, write or resource error fails the
    // line only when the terminal's other end has gone (OtherEndGone); any other error
    // fails it at once. A failed line stays failed, its port closed, until it is opened again.
    void CheckError();
    // The terminal has been hung up: its other end has gone and nothing will come again.
    bool OtherEndGone() const;
    // A receive on a closed or failed line sleeps out its time-out on the clock, so that
    // no caller's loop can spin on it.
    QByteArray Idle(int timeoutMs);

    std::unique_ptr<QSerialPort> port_;
    QString error_;
    bool failed_ = false;
    bool settingModemLine_ = false;
};

// Line speed of a link family: 9600 baud for families 1 and 2, 38400 for any other.
qint32 FamilyBaudRate(int linkFamily);

// Name of the setting (under the program's key, HKEY_LOCAL_MACHINE) that names the
// interface's port when the cable is not found by its USB identity.
inline constexpr const char* kComPortSetting = "ComPort";

// The interface cable's port: the serial port whose USB identity is vendor 0x0403,
// product 0xF460; else the port named by the ComPort setting when it exists (a port
// the system lists, or a device path, a pseudo-terminal included); else "".
QString VerifyUSBPort();

template <class Result, class Read, class Ok>
Result ReadProven(Line& line, const std::atomic<bool>& cancelled, Read read, Ok ok, Result gaveUp, qint64* dropped) {
    for (int run = 0; run < kProvenRuns; ++run) {
        const int mark = line.Timing().Doubts();
        const Result r = read();
        if (!ok(r)) return r;
        if (line.Timing().Proven(line, cancelled, mark, dropped)) return r;
        if (cancelled || line.Failed()) return gaveUp;
    }
    return gaveUp;
}

}  // namespace devicelink
