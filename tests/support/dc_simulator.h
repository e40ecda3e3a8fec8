#pragma once
// A simulated family-3 dive computer on a pseudo-terminal. It holds a memory of 16-byte
// pages and answers, on its own thread, the commands a download or settings transfer sends:
//
//   wake-up          0x84                 -> 0x5A, 16 identity characters, their sum
//   sleep            0xA8 0x99            -> 0x5A
//   clock command    0x97                 -> 0x5A, then awaits the 9-byte clock packet
//   clock packet     9 bytes, last = sum  -> 0x5A (0xA5 when the sum is wrong)
//   page write       0xB2 hi lo           -> 0x5A, then awaits 16 data bytes and their sum
//   page data        17 bytes             -> 0x5A, page stored (0xA5, not stored, when the sum is wrong)
//   page read        0xB1 hi lo           -> 0x5A, 16 data bytes, their sum
//   block read       0xB4 hi lo           -> 0x5A, 128 data bytes (8 pages), their sum
//   keep-awake       0x91 x y             -> 0x5A
//   display revision 0xBA                 -> 0x5A, revision byte
//
// A page outside the memory is refused with 0xA5. The device starts asleep: until a wake-up
// it takes commands in but answers none. Bytes that start no command are dropped. A command
// left unfinished, or an awaited packet or data block, is given up after dataTimeoutMs
// without a byte.
//
// Faults change the answers (see DcFault). With a baud rate set, every byte sent takes its
// wire time (10 bits a byte) and an answer starts no earlier than the request's own wire time
// after its first byte arrived. Replies leave in the order of their requests, and the device
// goes on taking requests in while a reply waits to be sent, as a slow device does: a late
// reply holds back the replies behind it, and a request resent meanwhile is answered too.
//
// A device slow on every answer (DcSimulatorOptions::latencyMs above 0) handles its requests
// one after another: it begins a request once the request has arrived and the answer before
// it has left in full, and the answer's first byte leaves latencyMs after that beginning.
// Nothing is dropped or merged: a request resent while its first answer is still being
// worked out is answered twice, the second answer latencyMs after the first one ended. A
// request that gets no answer (lost, or one the protocol does not answer) keeps the device
// no time. An awaited packet or data block is given up dataTimeoutMs after the answer that
// asked for it, not after the command, so a slow device still takes the data it asked for.
//
// A device whose answer time varies (DcSimulatorOptions::latencyPlan) is paced the same way,
// each request with the latency its plan gives it: one answer late and a later resend later
// still, a step up in the middle of a read, or a spread drawn from a fixed seed.
//
// Faults on the wire (DcFault::DuplicateReply, StrayByte, LostByte, ResetDevice) put on the
// line what a faulty device or cable does between the answers: an answer twice, a byte nobody
// asked for, an answer one byte short, a restart in mid-read. Each is chosen by request kind,
// page (OnPage) and count, or at random from a seed (AtRandom).
//
// Everything received is recorded, so tests can check the commands and page writes, and so
// is what the device holds afterwards (Memory, StoredPages, ChangedPages).
//
// With DcSimulatorOptions::family 2 or 1 the same device speaks the older link families
// instead (their commands: support/dc_sim_family12.h); pacing, faults and the terminal work
// the same way.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace testsupport {

enum class DcRequest {
    Wake,
    Sleep,
    ClockCommand,
    ClockPacket,
    PageWrite,
    PageData,
    PageRead,
    BlockRead,
    KeepAwake,
    DisplayRevision,
    // Families 1 and 2 (support/dc_sim_family12.h). Family 2 reuses PageWrite for its one
    // 20-byte settings packet and ClockPacket for its 9-byte clock set.
    Presence,     // the first byte after the port opens: 0x55 (family 2), 0xAA (family 1)
    RamRead,      // family 1: 0x72 0x03 a'
    Calibrate,    // family 1: 0x18
    NibbleWrite,  // family 1: 0x6A 0x02 (address × 16 + nibble)
    EepromStore,  // family 1: 0x6A 0x0A p'
    ClockLatch,   // family 1: 0x6A 0x0D 0x00
    Unknown,  // a byte that starts no command
};

// A fault applies to the replies of the requests it matches, counted from 1 for each fault:
// replies number first to first + times - 1 (times 0: every reply from first on).
struct DcFault {
    enum class Kind {
        NoAnswer,       // nothing is sent; the request counts as lost on its way in and
                        // changes nothing, except a page's data block, which is stored
                        // (its acknowledge is what is lost)
        WrongChecksum,  // the sum byte of a wake, page or block reply is off by one
        Refuse,         // 0xA5 alone, and the request is not carried out
        ShortReply,     // only the first `length` bytes (half when 0)
        NoiseBefore,    // `noise` is sent before the reply
        NoiseAfter,     // `noise` is sent after the reply
        Late,           // the reply leaves `delayMs` after the request came in (replies
                        // behind it wait for it); the device meanwhile takes further requests
                        // in, so a request resent while it waits gets its own reply as well:
                        // two replies reach the link for one page. Each late reply is timed
                        // from its own request; DcSimulatorOptions::latencyMs is the device
                        // that is late on every answer, in turn
        LostAck,        // the request is carried out (page stored, page write or clock
                        // command taken so the device now awaits the data, sleep entered)
                        // but its reply never reaches the link; a read is answered by nothing
        PortDies,       // the replies already due are sent, then the terminal's master side
                        // is closed: the link's side sees a hang-up and read errors, not
                        // silence, and the device answers nothing more (see PortDiesAfter)
        CorruptByte,    // byte `length` of the reply (1 when 0: the first data byte) has
                        // its bits inverted; the sum byte is left as it was
        PortDiesAfterBytes,  // not matched per request: once `length` reply bytes in all
                        // have been written, the terminal closes, even in mid-reply
        Duplicate,      // the reply is sent a second time, `gapMs` after its first copy
                        // ended; replies behind it wait for the copy, so with a gap longer
                        // than the device's answer time the copy reaches the link where the
                        // answer to its next request belongs
        DropByte,       // byte `length` of the reply as sent (0: the lead byte, 1: the first
                        // data byte, the last: the sum) never arrives: the reply is one short
        Reset,          // the device restarts: the first `length` bytes of the reply leave
                        // (0: none), then it drops what it was doing and every reply still to
                        // be sent, hears nothing for `delayMs`, and then answers as after
                        // power-up: asleep until a wake-up (the request is not carried out)
    };
    Kind kind = Kind::NoAnswer;
    std::optional<DcRequest> request;  // empty: every request
    int first = 1;
    int times = 0;
    int length = 0;
    QByteArray noise = QByteArray("\x13\x00\xFF\x42", 4);
    int delayMs = 700;                 // Late: from the request's arrival to the reply
    // Set: only requests that name this page count (a block read names its first page).
    int page = -1;
    // Duplicate: from the end of the first copy to the start of the second. NoiseAfter: from
    // the end of the reply to the noise; NoiseBefore: from the end of the noise to the reply
    // (0: noise and reply in one write).
    int gapMs = 0;
    // Above 0: each request in the range [first, first + times) is hit with this chance in
    // percent, drawn from a generator of the fault's own seeded with `seed`.
    int percent = 0;
    uint32_t seed = 1;

    static DcFault Every(Kind kind, std::optional<DcRequest> request = std::nullopt);
    static DcFault Nth(Kind kind, std::optional<DcRequest> request, int n);
    // No answer to anything after the first k replies.
    static DcFault StopAfter(int k);
    static DcFault RefuseEveryWake();
    // The reply to the n-th matching request leaves delayMs after that request came in
    // (times 1; set `times` to 0 for every reply from the n-th on).
    static DcFault LateReply(std::optional<DcRequest> request, int n, int delayMs = 700);
    // The n-th matching request is carried out and its acknowledge is lost.
    static DcFault LostAcknowledge(DcRequest request, int n);
    // The port dies when the (k + 1)-th matching request comes in: the k replies before it
    // are delivered, then the terminal closes. DcSimulator::ClosePort() does the same at once.
    static DcFault PortDiesAfter(int k, std::optional<DcRequest> request = std::nullopt);
    // The terminal closes once n reply bytes have been sent in all (n may fall inside a reply).
    static DcFault PortDiesAfterBytes(int n);
    // Byte `index` of the n-th matching reply is inverted (index 0: the first data byte).
    static DcFault CorruptedByte(std::optional<DcRequest> request, int n, int index = 0);

    // Faults on the wire. n counts the matching requests (of the kind, and of the page when
    // OnPage() names one), resends included.
    // The n-th matching reply is sent twice, the copy gapMs after the first one ended.
    static DcFault DuplicateReply(std::optional<DcRequest> request, int n, int gapMs);
    // One byte `value` gapMs after (before: gapMs ahead of) the n-th matching reply.
    static DcFault StrayByte(uint8_t value, bool before, std::optional<DcRequest> request, int n, int gapMs = 0);
    // Byte `index` of the n-th matching reply is lost on the way (see Kind::DropByte).
    static DcFault LostByte(std::optional<DcRequest> request, int n, int index = 1);
    // The device restarts on the n-th matching request, after sending `bytesSent` bytes of
    // its reply, and is deaf for silentMs.
    static DcFault ResetDevice(std::optional<DcRequest> request, int n, int silentMs = 1500, int bytesSent = 0);
    // Only requests that name `page` count.
    DcFault& OnPage(int p) { page = p; return *this; }
    // Every matching request from the first on is hit with a chance of `percent` in 100,
    // drawn from `seed` (times and first still bound the range).
    DcFault& AtRandom(int chancePercent, uint32_t seedValue) {
        percent = chancePercent;
        seed = seedValue;
        times = 0;
        return *this;
    }
};

// The pages (16 bytes each) in which two memories differ; a page missing from one differs.
std::vector<int> ChangedPagesBetween(const QByteArray& before, const QByteArray& after);

// A byte that means something on a family's wire, for tests that send each one stray.
struct DcWireByte {
    uint8_t value = 0;
    const char* meaning = "";
};
// Family 3, 2 or 1: the acknowledge and lead byte 0x5A, the refusal 0xA5 and the bytes that
// begin each command of that family (family 1 and 2 also their presence bytes).
std::vector<DcWireByte> SignificantBytes(int family);

// One rule of a latency plan: the latency of the requests it matches, counted from 1 among
// the requests of its kind (and page) that the awake device handles, resends included.
struct DcLatencyRule {
    std::optional<DcRequest> request;  // empty: every request
    int page = -1;                     // -1: any page; else the page the request names (a
                                       // block read names its first page)
    int first = 1;
    int times = 0;                     // 0: every matching request from `first` on
    int latencyMs = 0;
    int spreadMs = 0;                  // above 0: latencyMs + a draw from 0 to spreadMs
};

// How late each answer is, request by request. The last rule that matches a request gives
// its latency; a request no rule matches keeps DcSimulatorOptions::latencyMs. Draws come from
// one generator seeded with `seed`, taken in the order the requests are handled, so a run
// that sends the same requests sees the same latencies.
struct DcLatencyPlan {
    std::vector<DcLatencyRule> rules;
    uint32_t seed = 1;

    // The n-th request of the kind for `page` (page -1: any) is answered ms after its
    // handling began.
    DcLatencyPlan& Nth(std::optional<DcRequest> request, int page, int n, int ms);
    // Every matching request from the n-th on: a device that slows down in mid-read.
    DcLatencyPlan& From(std::optional<DcRequest> request, int n, int ms);
    // Every request from the n-th on (counted among all requests) gets loMs to hiMs.
    DcLatencyPlan& Spread(int loMs, int hiMs, uint32_t seed, int n = 1);

    // A device answering `page` late the first time and its resend later still: the first
    // request for the page in firstMs, the second in resendMs after the first answer left.
    static DcLatencyPlan LateThenLaterResend(DcRequest request, int page, int firstMs, int resendMs);
    static DcLatencyPlan StepUp(DcRequest request, int n, int ms);
    static DcLatencyPlan RandomSpread(int loMs, int hiMs, uint32_t seed);
};

struct DcSimulatorOptions {
    int family = 3;                  // link family spoken: 3, 2 or 1
    int modelId = 6877;
    QByteArray identity;             // 16 characters; empty: DcSimulator::DefaultIdentity(modelId)
    uint8_t displayRevision = 0x3C;
    int baud = 0;                    // 0: no pacing
    bool startAwake = false;
    int dataTimeoutMs = 2000;
    // Above 0: every answer's first byte leaves this long after the device began handling
    // its request, requests handled in turn (see the top of this file). 0: at once.
    int latencyMs = 0;
    // Set: each request's latency as the plan gives it (latencyMs where no rule matches).
    std::optional<DcLatencyPlan> latencyPlan;
};

struct DcReceived {
    DcRequest request = DcRequest::Unknown;
    QByteArray bytes;                // as received
    int page = -1;                   // page reads, block reads, page writes and their data
    bool answered = false;           // some reply byte was sent
    int latencyMs = 0;               // the latency its answer was given (slow devices)
};

struct DcPageWrite {
    int page = 0;
    QByteArray data;                 // the 16 data bytes received
    bool stored = false;
};

// Family 1: one RAM nibble write as received.
struct DcNibbleWrite {
    int address = 0;                 // high four bits of the command's third byte
    int nibble = 0;                  // its low four bits
};

// Family 1: an EEPROM store of the nibbles written since the last store or clock latch.
struct DcEepromStore {
    int page = -1;                   // the page named by the command (nibbles swapped back)
    int nibbles = 0;                 // how many nibbles it took
    QByteArray data;                 // the page's 16 bytes afterwards (empty: not stored)
    bool stored = false;
};

struct DcClockSet {
    QByteArray packet;               // the 9 bytes received (family 1: the 16 clock nibbles)
    QDateTime time;                  // decoded; invalid when the BCD makes no date
    int altTime = 0;                 // packet byte 6
    int reserved3 = 0;               // packet byte 7
    bool accepted = false;
};

// Opens a pseudo-terminal as a simulated device's line: raw at 38400 baud, the device's
// (master) side non-blocking, the terminal side held open so that a link may close and
// reopen it. Null when it worked, else the step that failed (errno tells why).
const char* OpenDevicePseudoTerminal(int& master, int& slave, QString& portName);

class DcSimulator {
public:
    // memory: pages × 16 bytes.
    explicit DcSimulator(QByteArray memory, DcSimulatorOptions options = {});
    ~DcSimulator();
    DcSimulator(const DcSimulator&) = delete;
    DcSimulator& operator=(const DcSimulator&) = delete;

    // Opens the pseudo-terminal and starts answering. False with the reason on failure.
    bool Start(QString* error = nullptr);
    // Stops answering and closes the terminal; safe to call twice.
    void Stop();
    // Path of the terminal the link opens, such as /dev/pts/7.
    QString PortName() const { return portName_; }

    void AddFault(const DcFault& fault);
    void ClearFaults();
    // Closes the terminal's master side now, as a pulled cable does; nothing more is sent.
    void ClosePort();
    // True once a PortDies fault or ClosePort() has closed the terminal.
    bool PortClosed() const;

    std::vector<DcReceived> Received() const;
    QByteArray ReceivedBytes() const;
    int Count(DcRequest request) const;
    std::vector<DcPageWrite> PageWrites() const;
    std::vector<DcClockSet> ClockSets() const;  // packets taken in; a lost one is not listed
    std::vector<DcNibbleWrite> NibbleWrites() const;  // family 1, every nibble taken in
    std::vector<DcEepromStore> EepromStores() const;  // family 1
    bool IsAwake() const;
    // From the next request on, answers latencyMs late (DcSimulatorOptions::latencyMs):
    // a device that turns slow, or a test that brings it to a state on time first.
    void SetLatencyMs(int latencyMs);
    // Waits until at least count requests (of any kind) were received.
    bool WaitForRequests(int count, int timeoutMs) const;

    QByteArray Memory() const;
    QByteArray Page(int page) const;
    void SetPage(int page, const QByteArray& data16);
    // The pages a write stored, in the order they were stored (family 3 page data, family 2
    // page writes, family 1 EEPROM stores); a write that was refused is not listed.
    std::vector<int> StoredPages() const;
    // The pages whose 16 bytes now differ from `before` (a memory of the same size).
    std::vector<int> ChangedPages(const QByteArray& before) const;
    // Resets done (DcFault::Kind::Reset), and the bytes that arrived while the device was deaf.
    int Resets() const;
    int BytesIgnoredWhileReset() const;
    // Replies (and stray bytes) written whole to the line, in the order they left.
    std::vector<QByteArray> SentReplies() const;

    // "QVNXTQ03 R2B7 US" for model 6877 (firmware revision B7); for other models, whose
    // identity words the program does not know, "QVNX" and the model ID in its place.
    // Family-1 and family-2 models get their own (support/dc_sim_family12.h).
    static QByteArray DefaultIdentity(int modelId);

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Idle, Command, ClockPacket, PageData };
    struct ActiveFault {
        DcFault fault;
        int seen = 0;
        std::mt19937 draw{};
    };

    // A reply waiting to be sent, or (closePort) the point where the port dies.
    struct Outgoing {
        QByteArray bytes;
        Clock::time_point notBefore{};
        bool closePort = false;
        Clock::time_point arrived{};     // the request is in (its own wire time passed)
        Clock::duration latency{};       // from the beginning of its handling to the first byte
        bool follows = false;            // starts `gap` after the one before it ended
        Clock::duration gap{};
        bool reset = false;              // the device restarts once these bytes are out
        int deafMs = 0;
    };

    void Run();
    void Feed(uint8_t byte, Clock::time_point at);
    void FeedFamily12(uint8_t byte, Clock::time_point at);
    // The answer of a family-1/2 device (mutex_ held); act: carry the request out.
    QByteArray AnswerFamily12(DcRequest request, const QByteArray& bytes, int page, bool act);
    void Handle(DcRequest request, const QByteArray& bytes, int page);
    void Queue(Outgoing out);
    // Writes what is due; returns when the next write is due (max() when nothing waits).
    Clock::time_point Flush();
    void CloseMaster();
    void ResetNow(int deafMs);  // device thread
    void Record(DcReceived r);
    // The latency of a request the device begins to handle (mutex_ held).
    int LatencyOf(DcRequest request, int page);
    int Pages() const { return int(memory_.size() / 16); }

    DcSimulatorOptions options_;
    QByteArray identity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QByteArray memory_;
    std::vector<ActiveFault> faults_;
    std::vector<int> latencySeen_;          // per plan rule: matching requests so far
    std::mt19937 latencyDraw_;
    std::vector<DcReceived> received_;
    QByteArray receivedBytes_;
    std::vector<DcPageWrite> pageWrites_;
    std::vector<DcClockSet> clockSets_;
    std::vector<DcNibbleWrite> nibbleWrites_;
    std::vector<DcEepromStore> eepromStores_;
    std::array<uint8_t, 16> ramNibbles_{};  // family 1: the RAM nibbles by address
    std::vector<uint8_t> nibbleQueue_;      // family 1: nibbles since the last store or latch
    bool awake_ = false;

    // Owned by the device thread.
    State state_ = State::Idle;
    QByteArray pending_;
    int pendingLength_ = 0;
    int pendingPage_ = -1;
    Clock::time_point pendingStart_{};
    Clock::time_point lastByte_{};
    std::deque<Outgoing> outbox_;
    int sentOfFront_ = 0;               // bytes of the front reply already written
    Clock::time_point nextWrite_{};     // when the next byte may be written
    bool frontStarted_ = false;
    Clock::time_point answerEnded_{};   // when the last answer's last byte left
    std::atomic<bool> portClosed_{false};
    std::atomic<long long> dieAfterBytes_{-1};
    long long bytesSent_ = 0;
    std::optional<Clock::time_point> dieAt_;
    std::atomic<bool> closeRequested_{false};
    Clock::time_point deafUntil_{};     // a reset device hears nothing before this
    int resets_ = 0;
    int ignoredWhileReset_ = 0;
    std::vector<QByteArray> sentReplies_;

    int master_ = -1;
    int slave_ = -1;  // held open so that the link may close and reopen its side
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    QString portName_;
};

}  // namespace testsupport
