#pragma once
// A simulated dive computer with its firmware loader, on a pseudo-terminal, as the firmware
// updater meets it. It answers on its own thread:
//
//   wake-up              0x84               -> 0x5A, 16 identity characters, their sum
//   end of link / sleep  0xA8 0x99          -> 0x5A, and the device sleeps
//   clock command        0x97               -> 0x5A, then awaits the 9-byte clock packet
//   clock packet         9 bytes, last sum  -> 0x5A (0xA5 when the sum is wrong)
//   page write           0xB2 hi lo         -> 0x5A, then awaits 16 data bytes and their sum
//   page data            17 bytes           -> 0x5A, page stored (0xA5, not stored, on a wrong sum)
//   page read            0xB1 hi lo         -> 0x5A, 16 data bytes, their sum
//   block read           0xB4 hi lo         -> 0x5A, 128 data bytes (8 pages), their sum
//   keep-awake           0x91 x y           -> 0x5A
//   build query          0xBA               -> 0x5A, the build number
//   block, 1st segment   0xB5 hi lo         -> 0x5A, then awaits a 129-byte block packet
//   block, 2nd segment   0xB7 hi lo         -> 0x5A, then awaits a 129-byte block packet
//   block packet         129 bytes          -> 0x5A
//   end of 1st segment   0xB6 hi lo         -> 0x5A when hi lo is the 16-bit sum of the last
//                                              byte of every block of the segment, else 0xA5
//   2nd-segment value    0xB8 hi lo         -> 0x5A
//   end of 2nd segment   0xB9 hi lo         -> as 0xB6 for the second segment (0xA5 without
//                                              a 0xB8 before it)
//
// Framing. The updater puts one byte 0x00 behind every command and packet; the download link
// of the dive log does not. The device learns which from the byte after each wake-up: 0x00
// means every later command and packet is followed by a 0x00, which is taken off and not
// counted; any other byte starts a command. A missing trailer in that framing is counted in
// FramingErrors() and the byte is taken as the start of what follows.
//
// Blocks. A block packet is 128 bytes and one more byte. A first-segment block is written to
// memory at page (address + profile first page), where the profile restore puts it back, and
// is kept as code; a second-segment block is kept as code only. The loader keeps one block
// an address (a block sent again replaces the earlier one) until the segment's end command or
// the next wake-up. An accepted end command starts a restart: the acknowledge goes out, then
// the device answers nothing for restartDelayMs and comes back asleep, with the new revision
// in its identity (first segment) or the new build number (second segment). A first-segment
// update erases (0xFF) the profile area, from the profile first page to the last page less
// the profile end margin, and clears page 4 (the pointers), so the profile must be written
// back after it.
//
// A page or block outside the memory is refused with 0xA5, and so is an address of 0x8000 or
// more. The device starts asleep: until a wake-up it takes commands in but answers none.
// Bytes that start no command are dropped. A command or packet not complete dataTimeoutMs
// after it began (or after its command was answered) is given up.
//
// Faults change the answers (see LoaderFault). With a baud rate set, every byte sent takes its
// wire time (10 bits a byte) and an answer starts no earlier than the request's own wire time
// after its first byte arrived, so an upload takes what it takes on a real line.
//
// Everything received is recorded, so tests can check commands, blocks and page writes, and
// so is every byte that was not a whole command or its data (Anomalies): a byte that starts no
// command, a missing trailer, page data or a clock packet whose sum is wrong, a command or packet
// given up unfinished, one that began while the device still had a reply to send (the link did
// not wait for its answer), one whose bytes came in two sends (a command taken as the data
// of an earlier one: the link never pauses inside a command or packet), and a packet sent again
// after the device had taken it, whose bytes the device then took as commands.
//
// Faults on the wire (LoaderFault::DuplicateReply, StrayByte, LostByte, ResetDevice, and late
// replies at random from a seed, LateAtRandom) are chosen by request, value (OnValue) and
// count, or at random (AtRandom).
#include "support/dc_simulator.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace testsupport {

enum class LoaderRequest {
    Wake,
    EndLink,
    ClockCommand,
    ClockPacket,
    PageWrite,
    PageData,
    PageRead,
    BlockRead,
    KeepAwake,
    BuildQuery,
    BlockCommand1,  // 0xB5
    BlockCommand2,  // 0xB7
    BlockPacket,    // the 129 bytes after a block command
    EndSegment1,    // 0xB6
    Segment2Value,  // 0xB8
    EndSegment2,    // 0xB9
    Unknown,        // a byte that starts no command
};

// A fault applies to the replies of the requests it matches, counted from 1 for each fault:
// replies number first to first + times - 1 (times 0: every reply from first on).
struct LoaderFault {
    enum class Kind {
        NoAnswer,       // nothing is sent and nothing changes: the request was lost on its way
                        // in (an awaited page or clock packet is still awaited, since the
                        // updater resends only the packet; a lost block packet is not, since
                        // the updater starts again with the block command)
        Refuse,         // 0xA5 alone, and the request is not carried out
        WrongChecksum,  // the sum byte of a wake, page-read or block-read reply is off by one
        LostAck,        // the request is carried out but its reply never reaches the link
        Late,           // the reply leaves delayMs after the request came in
        LateRefusal,    // 0xA5 alone, delayMs after the request came in, and the request is not
                        // carried out
        PortDies,       // the replies already due are sent, then the terminal's master side
                        // is closed: the link sees a hang-up, and nothing more is answered
        NoRestart,      // an end command is accepted and acknowledged, and the device never
                        // comes back
        OldFirmware,    // an end command is accepted and the device restarts, but with the
                        // revision and build it had
        // Faults on the wire:
        Duplicate,      // the reply is sent a second time, gapMs after its first copy ended
        NoiseBefore,    // `noise` gapMs ahead of the reply
        NoiseAfter,     // `noise` gapMs after the reply
        DropByte,       // byte `length` of the reply as sent (0: the lead byte) never arrives
        Reset,          // the first `length` bytes of the reply leave (0: none), then the device
                        // drops what it was doing and every reply still to be sent, hears
                        // nothing for delayMs and comes back asleep, its framing unknown (the
                        // request is not carried out)
    };
    Kind kind = Kind::NoAnswer;
    std::optional<LoaderRequest> request;  // empty: every request
    int first = 1;
    int times = 0;
    int delayMs = 700;
    // The fault applies only once this many restarts have finished, and counts its requests
    // from then: 1 reaches the profile restore after a first-segment update, not the upload.
    int afterRestarts = 0;
    // Set: only requests naming this page, address or value count (page data: its page).
    int value = -1;
    int gapMs = 0;                     // Duplicate, NoiseBefore, NoiseAfter
    QByteArray noise;                  // NoiseBefore, NoiseAfter
    int length = 0;                    // DropByte, Reset
    // Above 0: each request in the range [first, first + times) is hit with this chance in
    // percent, from a generator of the fault's own seeded with `seed`; Late and LateRefusal
    // also add a draw of 0 to spreadMs to delayMs.
    int percent = 0;
    uint32_t seed = 1;
    int spreadMs = 0;

    static LoaderFault Every(Kind kind, std::optional<LoaderRequest> request = std::nullopt);
    static LoaderFault Nth(Kind kind, std::optional<LoaderRequest> request, int n);
    // No answer to anything after the first k replies.
    static LoaderFault StopAfter(int k);
    // The port dies when the (k + 1)-th matching request comes in.
    static LoaderFault PortDiesAfter(int k, std::optional<LoaderRequest> request = std::nullopt);
    // The n-th matching request refused delayMs late, after `afterRestarts` restarts.
    static LoaderFault RefusedLate(LoaderRequest request, int n, int delayMs, int afterRestarts = 0);
    // The n-th matching reply leaves delayMs after its request came in.
    static LoaderFault LateReply(LoaderRequest request, int n, int delayMs, int afterRestarts = 0);
    // Each matching reply from the first on, with a chance of percent in 100 drawn from seed,
    // leaves loMs to hiMs after its request came in: late block reads of the settings backup
    // (afterRestarts 0), or late acknowledges of the restore's page data (afterRestarts 1).
    static LoaderFault LateAtRandom(LoaderRequest request, int percent, uint32_t seed, int loMs, int hiMs,
                                    int afterRestarts = 0);
    // The n-th matching reply is sent twice, the copy gapMs after the first one ended.
    static LoaderFault DuplicateReply(LoaderRequest request, int n, int gapMs);
    // One byte `value` gapMs after (before: gapMs ahead of) the n-th matching reply.
    static LoaderFault StrayByte(uint8_t byte, bool before, LoaderRequest request, int n, int gapMs = 0);
    // Byte `index` of the n-th matching reply never arrives.
    static LoaderFault LostByte(LoaderRequest request, int n, int index = 1);
    // The device restarts on the n-th matching request after bytesSent bytes of its reply.
    static LoaderFault ResetDevice(LoaderRequest request, int n, int silentMs = 1500, int bytesSent = 0);
    // Only requests naming page, address or value v count.
    LoaderFault& OnValue(int v) { value = v; return *this; }
    // Every matching request from the first on is hit with a chance of percent in 100.
    LoaderFault& AtRandom(int chancePercent, uint32_t seedValue) {
        percent = chancePercent;
        seed = seedValue;
        times = 0;
        return *this;
    }
};

struct LoaderOptions {
    int modelId = 6877;
    QByteArray identity;              // 16 characters; empty: DcSimulator::DefaultIdentity(modelId)
    uint8_t build = 0x3C;             // answered to 0xBA
    // Revision after a first-segment update: two characters that replace the last two of the
    // identity's second word. Empty: the old revision with its last character advanced by one
    // (9 to A), so "B7" becomes "B8".
    QByteArray revisionAfterUpdate;
    int buildAfterUpdate = -1;        // after a second-segment update; -1: the old build + 1
    int restartDelayMs = 2000;        // silent time after an accepted end command
    int profileFirstPage = -1;        // -1: the model's own (LoaderSimulator::ProfileFirstPage)
    int profileEndMargin = -1;        // -1: the model's own (LoaderSimulator::ProfileEndMargin)
    bool eraseOnUpdate = true;
    int baud = 0;                     // 0: no pacing
    bool startAwake = false;
    int dataTimeoutMs = 2000;
    // A pause this long inside a command or packet means its bytes came in two sends.
    int splitGapMs = 20;
};

struct LoaderReceived {
    LoaderRequest request = LoaderRequest::Unknown;
    QByteArray bytes;                 // as received, without the trailer
    int value = -1;                   // page, address or 16-bit value of a 3-byte command
    bool answered = false;            // some reply byte was sent
};

// A request, or bytes, that the link should never have sent as it did.
struct LoaderAnomaly {
    enum class Kind {
        Stray,           // a byte that starts no command
        MissingTrailer,  // the byte after a command or packet was not the 0x00 trailer
        BadSum,          // page data or a clock packet whose last byte is not its sum
        Incomplete,      // a command or packet not finished within dataTimeoutMs
        Early,           // began while the reply to an earlier request was still to be sent
        Split,           // its bytes came in two sends, a pause of splitGapMs or more between
        DataAsCommand,   // a copy of the page data, clock or block packet just taken came again
                         // where a command belonged and was taken as commands (bytes: the
                         // copy, three bytes or more)
    };
    Kind kind = Kind::Stray;
    LoaderRequest request = LoaderRequest::Unknown;  // as the device took the bytes
    QByteArray bytes;
    int received = -1;               // index in Received() of the request; -1 for a lone byte
    QString Describe() const;
};

struct LoaderBlock {
    int segment = 1;
    int address = 0;
    QByteArray code;                  // the 128 bytes
    uint8_t last = 0;                 // the packet's 129th byte
};

// The bytes that mean something on the loader's wire: those of family 3
// (SignificantBytes(3)), the loader's own commands 0xB5 to 0xB9 and the trailer 0x00.
std::vector<DcWireByte> LoaderSignificantBytes();

class LoaderSimulator {
public:
    // memory: pages × 16 bytes.
    explicit LoaderSimulator(QByteArray memory, LoaderOptions options = {});
    ~LoaderSimulator();
    LoaderSimulator(const LoaderSimulator&) = delete;
    LoaderSimulator& operator=(const LoaderSimulator&) = delete;

    // Opens the pseudo-terminal and starts answering. False with the reason on failure.
    bool Start(QString* error = nullptr);
    // Stops answering and closes the terminal; safe to call twice.
    void Stop();
    QString PortName() const { return portName_; }

    void AddFault(const LoaderFault& fault);
    void ClearFaults();
    // Closes the terminal's master side now, as a pulled cable does.
    void ClosePort();
    bool PortClosed() const;

    std::vector<LoaderReceived> Received() const;
    QByteArray ReceivedBytes() const;             // every byte, trailers included
    int Count(LoaderRequest request) const;
    // Block packets accepted, in the order they came (a resent block appears twice).
    std::vector<LoaderBlock> Blocks() const;
    // The code of the last accepted update of a segment, one block an address.
    std::map<int, LoaderBlock> InstalledCode(int segment) const;
    std::vector<DcPageWrite> PageWrites() const;
    // The pages page data stored, in order (a refused write is not listed).
    std::vector<int> StoredPages() const;
    // The pages whose 16 bytes now differ from `before` (a memory of the same size).
    std::vector<int> ChangedPages(const QByteArray& before) const;
    // Resets done (LoaderFault::Kind::Reset).
    int Resets() const;
    std::vector<DcClockSet> ClockSets() const;
    int FramingErrors() const;
    std::vector<LoaderAnomaly> Anomalies() const;
    // Every anomaly, one a line; empty when there was none.
    QString DescribeAnomalies() const;
    // Restarts begun (accepted end commands) and restarts finished.
    int RestartsBegun() const;
    int RestartsDone() const;
    bool IsRestarting() const;
    bool IsAwake() const;
    QByteArray Identity() const;
    QByteArray Revision() const;                  // last two characters of the identity's 2nd word
    QByteArray RevisionAfterUpdate() const;       // what a first-segment update would bring
    uint8_t Build() const;
    bool WaitForRequests(int count, int timeoutMs) const;
    bool WaitForRestartsDone(int count, int timeoutMs) const;

    QByteArray Memory() const;
    QByteArray Page(int page) const;
    void SetPage(int page, const QByteArray& data16);
    int ProfileFirstPage() const { return profileFirstPage_; }

    // The lowest page of the profile area of a model, and the pages kept clear below the end
    // of the memory, as the updater's model table gives them (16 or 256, and 51 or 1; 256 and
    // 51 for a model it does not list).
    static int ProfileFirstPage(int modelId);
    static int ProfileEndMargin(int modelId);

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Idle, Command, ClockPacket, PageData, BlockPacket };
    struct ActiveFault {
        LoaderFault fault;
        int seen = 0;
        std::mt19937 draw{};
    };
    struct Outgoing {
        QByteArray bytes;
        Clock::time_point notBefore{};
        bool closePort = false;
        bool follows = false;            // starts `gap` after the one before it ended
        Clock::duration gap{};
        bool extra = false;              // a copy or a stray byte: no answer the link owes
        bool reset = false;              // the device restarts once these bytes are out
        int deafMs = 0;
    };

    void Run();
    void Feed(uint8_t byte, Clock::time_point at);
    void Take(uint8_t byte, Clock::time_point at, bool gap);
    void Handle(LoaderRequest request, const QByteArray& bytes, int value);
    void Note(LoaderAnomaly::Kind kind, LoaderRequest request, const QByteArray& bytes, int received);
    LoaderRequest AwaitedPacket() const;
    void BeginRestart(int segment, bool keepOld, bool never);  // mutex held
    void FinishRestart();
    Clock::time_point Flush();
    void CloseMaster();
    void ResetNow(int deafMs);  // device thread
    void EndEcho();
    int Pages() const { return int(memory_.size() / 16); }

    LoaderOptions options_;
    int profileFirstPage_ = 256;
    int profileEndMargin_ = 51;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QByteArray identity_;
    uint8_t build_ = 0;
    QByteArray memory_;
    std::vector<ActiveFault> faults_;
    std::vector<LoaderReceived> received_;
    QByteArray receivedBytes_;
    std::vector<LoaderBlock> blocks_;
    std::map<int, LoaderBlock> staged_[2];
    std::map<int, LoaderBlock> installed_[2];
    std::optional<int> segment2Value_;
    std::vector<DcPageWrite> pageWrites_;
    std::vector<DcClockSet> clockSets_;
    int framingErrors_ = 0;
    std::vector<LoaderAnomaly> anomalies_;
    int restartsBegun_ = 0;
    int restartsDone_ = 0;
    bool awake_ = false;
    bool restarting_ = false;
    Clock::time_point restartUntil_ = Clock::time_point::max();
    int restartSegment_ = 0;
    bool restartKeepsOld_ = false;

    // Owned by the device thread.
    enum class Framing { Unknown, Trailer, Plain };
    Framing framing_ = Framing::Unknown;
    bool afterWake_ = false;
    bool expectTrailer_ = false;
    State state_ = State::Idle;
    QByteArray pending_;
    int pendingLength_ = 0;
    int pendingValue_ = -1;
    int pendingSegment_ = 1;
    Clock::time_point pendingStart_{};
    Clock::time_point stateSince_{};
    Clock::time_point lastByteAt_{};
    bool unitEarly_ = false;
    bool unitSplit_ = false;
    std::deque<Outgoing> outbox_;
    int sentOfFront_ = 0;
    Clock::time_point nextWrite_{};
    bool frontStarted_ = false;
    std::atomic<bool> portClosed_{false};
    std::atomic<bool> closeRequested_{false};
    Clock::time_point deafUntil_{};
    int resets_ = 0;
    // The packet last taken, while the bytes after it repeat it from its start.
    QByteArray echoOf_;
    LoaderRequest echoKind_ = LoaderRequest::Unknown;
    int echoPos_ = -1;

    int master_ = -1;
    int slave_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    QString portName_;
};

}  // namespace testsupport
