/*
 * Simulates, on a pseudo-terminal, a device that takes clock settings, memory pages and new
 * firmware. One thread does the work: Run reads bytes, Feed and Take turn them into requests,
 * Handle carries each out and queues its reply, and Flush sends the queue at the line's pace.
 * Faults added by a test alter replies inside Handle, and departures from the protocol are noted
 * as anomalies. State that tests read is guarded by mutex_, while the framing and parsing state
 * belongs to the thread. An accepted end of segment begins a restart, which Run finishes when its
 * time has come.
 */
#include "support/dc_sim_loader.h"

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace testsupport {

namespace {

constexpr uint8_t kAccept = 0x5A;
constexpr uint8_t kRefuse = 0xA5;

// There is no bounds check, so from + count must lie within bytes. Callers pass complete packets,
// the padded identity or data cut from pages known to exist.
uint8_t SumOf(const QByteArray& bytes, int from, int count) {
    int sum = 0;
    for (int i = from; i < from + count; ++i)
        sum += uint8_t(bytes[i]);
    return uint8_t(sum & 0xFF);
}

// Adds the last byte of each block mod 65536, for comparison with the number in the end-of-segment
// command. The map holds one block per address, so a block sent twice counts once. Last bytes 0xF0
// and 0x20 give 0x0110.
int SegmentSum(const std::map<int, LoaderBlock>& blocks) {
    int sum = 0;
    for (const auto& [address, block] : blocks)
        sum = (sum + block.last) & 0xFFFF;
    return sum;
}

// 0x24 gives 24. Digits above 9 are not rejected here; DecodeClock relies on the date and time
// checks for values out of range.
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// The order is year, day, month, second, minute, hour in BCD, with bit 7 of the hour for PM. 24 15
// 06 00 30 82 reads as 2024-06-15 14:30:00, since 0x82 is 2 PM. An impossible date or time gives
// an invalid result.
QDateTime DecodeClock(const QByteArray& p) {
    const QDate date(2000 + FromBcd(uint8_t(p[0])), FromBcd(uint8_t(p[2])), FromBcd(uint8_t(p[1])));
    const uint8_t h = uint8_t(p[5]);
    int hour = FromBcd(h & 0x7F);
    if (h & 0x80)
        hour = hour == 12 ? 12 : hour + 12;
    const QTime time(hour, FromBcd(uint8_t(p[4])), FromBcd(uint8_t(p[3])));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

// Index of the two revision characters: the last two of the identity's second word; -1 when
// the identity has no second word of two characters or more.
int RevisionAt(const QByteArray& identity) {
    // Walks over leading spaces, the first word, the gap and the second word, which leaves i just
    // past that word. In "ABCD 1B 256" it stops at 7, so the revision is at 5.
    int i = 0;
    const int n = int(identity.size());
    while (i < n && identity[i] == ' ')
        ++i;
    while (i < n && identity[i] != ' ')
        ++i;
    while (i < n && identity[i] == ' ')
        ++i;
    const int start = i;
    while (i < n && identity[i] != ' ')
        ++i;
    return i - start >= 2 ? i - 2 : -1;
}

// Counts the last character through 0-9 and then the letters, with a carry into the first: 19
// becomes 1A, 1B becomes 1C, 1Z becomes 20. Text that is not two characters long comes back
// unchanged.
QByteArray NextRevision(QByteArray rev) {
    if (rev.size() != 2)
        return rev;
    char& last = rev[1];
    if (last == '9')
        last = 'A';
    else if (last == 'Z' || last == 'z')
        rev[0] = char(rev[0] + 1), last = '0';
    else
        last = char(last + 1);
    return rev;
}

}  // namespace

LoaderFault LoaderFault::Every(Kind kind, std::optional<LoaderRequest> request) {
    LoaderFault f;
    f.kind = kind;
    f.request = request;
    return f;
}

// A first of n with a single repeat makes Handle's window match the nth fitting request and no
// other. Counting starts when the fault is added and takes in just the requests that pass the
// fault's filters.
LoaderFault LoaderFault::Nth(Kind kind, std::optional<LoaderRequest> request, int n) {
    LoaderFault f = Every(kind, request);
    f.first = n;
    f.times = 1;
    return f;
}

// With no request named, each request that reaches the fault list counts, so k of them are
// answered and silence begins at number k + 1. Requests sent to a sleeping device are not counted,
// except a wake-up.
LoaderFault LoaderFault::StopAfter(int k) {
    LoaderFault f = Every(Kind::NoAnswer);
    f.first = k + 1;
    return f;
}

LoaderFault LoaderFault::PortDiesAfter(int k, std::optional<LoaderRequest> request) {
    LoaderFault f = Every(Kind::PortDies, request);
    f.first = k + 1;
    return f;
}

// Until afterRestarts restarts are done the fault neither acts nor counts, so n is counted from
// that point on.
LoaderFault LoaderFault::RefusedLate(LoaderRequest request, int n, int delayMs, int afterRestarts) {
    LoaderFault f = Nth(Kind::LateRefusal, request, n);
    f.delayMs = delayMs;
    f.afterRestarts = afterRestarts;
    return f;
}

LoaderFault LoaderFault::LateReply(LoaderRequest request, int n, int delayMs, int afterRestarts) {
    LoaderFault f = Nth(Kind::Late, request, n);
    f.delayMs = delayMs;
    f.afterRestarts = afterRestarts;
    return f;
}

// The delay is drawn from loMs to hiMs inclusive: 200 and 500 give a spread of 300, and Handle
// adds a draw of 0 to 300 to 200. The fault has its own generator, so a seed repeats the same
// choices for the same requests. A range given backwards shrinks to loMs.
LoaderFault LoaderFault::LateAtRandom(LoaderRequest request, int percent, uint32_t seed, int loMs, int hiMs,
                                      int afterRestarts) {
    LoaderFault f = Every(Kind::Late, request);
    f.AtRandom(percent, seed);
    f.delayMs = loMs;
    f.spreadMs = std::max(0, hiMs - loMs);
    f.afterRestarts = afterRestarts;
    return f;
}

LoaderFault LoaderFault::DuplicateReply(LoaderRequest request, int n, int gapMs) {
    LoaderFault f = Nth(Kind::Duplicate, request, n);
    f.gapMs = std::max(0, gapMs);
    return f;
}

// The gap lies between the stray byte and the reply, whichever of them goes first.
LoaderFault LoaderFault::StrayByte(uint8_t byte, bool before, LoaderRequest request, int n, int gapMs) {
    LoaderFault f = Nth(before ? Kind::NoiseBefore : Kind::NoiseAfter, request, n);
    f.noise = QByteArray(1, char(byte));
    f.gapMs = std::max(0, gapMs);
    return f;
}

// An index past the end of the reply leaves the reply whole.
LoaderFault LoaderFault::LostByte(LoaderRequest request, int n, int index) {
    LoaderFault f = Nth(Kind::DropByte, request, n);
    f.length = std::max(0, index);
    return f;
}

// Two fields are reused here: length is the number of reply bytes that still go out, and delayMs
// is how long the device then hears nothing. The request itself is not carried out.
LoaderFault LoaderFault::ResetDevice(LoaderRequest request, int n, int silentMs, int bytesSent) {
    LoaderFault f = Nth(Kind::Reset, request, n);
    f.delayMs = std::max(0, silentMs);
    f.length = std::max(0, bytesSent);
    return f;
}

// Extends the family-3 list with the bytes of the firmware transfer and the 0x00 trailer.
std::vector<DcWireByte> LoaderSignificantBytes() {
    std::vector<DcWireByte> out = SignificantBytes(3);
    out.insert(out.end(), {{0xB5, "block command, first segment"},
                           {0xB6, "end of first segment"},
                           {0xB7, "block command, second segment"},
                           {0xB8, "second-segment value"},
                           {0xB9, "end of second segment"},
                           {0x00, "trailer"}});
    return out;
}

namespace {

const char* RequestName(LoaderRequest r) {
    switch (r) {
    case LoaderRequest::Wake: return "wake-up";
    case LoaderRequest::EndLink: return "end of link";
    case LoaderRequest::ClockCommand: return "clock command";
    case LoaderRequest::ClockPacket: return "clock packet";
    case LoaderRequest::PageWrite: return "page write";
    case LoaderRequest::PageData: return "page data";
    case LoaderRequest::PageRead: return "page read";
    case LoaderRequest::BlockRead: return "block read";
    case LoaderRequest::KeepAwake: return "keep-awake";
    case LoaderRequest::BuildQuery: return "build query";
    case LoaderRequest::BlockCommand1: return "block command 0xB5";
    case LoaderRequest::BlockCommand2: return "block command 0xB7";
    case LoaderRequest::BlockPacket: return "block packet";
    case LoaderRequest::EndSegment1: return "end of 1st segment";
    case LoaderRequest::Segment2Value: return "2nd-segment value";
    case LoaderRequest::EndSegment2: return "end of 2nd segment";
    case LoaderRequest::Unknown: return "byte";
    }
    return "?";
}

}  // namespace

QString LoaderAnomaly::Describe() const {
    const char* what = "";
    switch (kind) {
    case Kind::Stray: what = "starts no command"; break;
    case Kind::MissingTrailer: what = "came where the trailer 0x00 belonged"; break;
    case Kind::BadSum: what = "does not match its sum"; break;
    case Kind::Incomplete: what = "was given up unfinished"; break;
    case Kind::Early: what = "began before the reply to the request before it had been sent"; break;
    case Kind::Split: what = "came in two sends"; break;
    case Kind::DataAsCommand: what = "came again after it was taken and was taken as commands"; break;
    }
    // The bytes are shown in hex, and the number after them is an index into Received(). It is
    // left out when it is negative, as for a command that was never finished.
    QString text = QString("%1 %2 [%3]").arg(RequestName(request), what, QString::fromLatin1(bytes.toHex(' ')));
    if (received >= 0)
        text += QString(" (request %1)").arg(received);
    return text;
}

// Block addresses of the first segment count from this page, and the erase after an update starts
// here. A first page of 16 is byte 256 of the memory, 256 is byte 4096.
int LoaderSimulator::ProfileFirstPage(int modelId) {
    switch (modelId) {
    case 6866: case 6870: case 6877: case 6890: case 6891: case 6894: case 6972: case 6973:
        return 16;
    default:
        return 256;
    }
}

// The erase ends at page Pages() minus this margin: of 2048 pages, a margin of 51 makes 1997 the
// last erased page, and 1 makes it 2047.
int LoaderSimulator::ProfileEndMargin(int modelId) {
    return modelId == 6777 || modelId == 6973 || modelId == 6974 ? 1 : 51;
}

LoaderSimulator::LoaderSimulator(QByteArray memory, LoaderOptions options)
    : options_(std::move(options)), build_(options_.build), memory_(std::move(memory)),
      awake_(options_.startAwake) {
    // The identity is padded or cut to 16 characters because the wake-up reply sums exactly 16. A
    // negative page or margin option stands for the model's own value.
    identity_ = options_.identity.isEmpty() ? DcSimulator::DefaultIdentity(options_.modelId) : options_.identity;
    identity_ = identity_.leftJustified(16, ' ', true);
    profileFirstPage_ = options_.profileFirstPage >= 0 ? options_.profileFirstPage : ProfileFirstPage(options_.modelId);
    profileEndMargin_ = options_.profileEndMargin >= 0 ? options_.profileEndMargin : ProfileEndMargin(options_.modelId);
    // Memory is filled up to whole pages, 100 bytes to 112, so that each page below Pages() can be
    // read in full.
    if (memory_.size() % 16 != 0)
        memory_ = memory_.leftJustified((memory_.size() / 16 + 1) * 16, '\0');
}

// The thread has to be joined before its std::thread member is destroyed, or the program
// terminates.
LoaderSimulator::~LoaderSimulator() { Stop(); }

bool LoaderSimulator::Start(QString* error) {
    // The message is made before Stop, whose close calls may change errno. Stop also releases
    // whatever had been opened by the time of the failure.
    auto fail = [&](const char* what) {
        if (error)
            *error = QString("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
        Stop();
        return false;
    };
    if (thread_.joinable())
        return true;
    if (const char* step = OpenDevicePseudoTerminal(master_, slave_, portName_))
        return fail(step);
    // The pipe wakes the thread out of ppoll when Stop or ClosePort has something for it.
    if (pipe(stopPipe_) != 0)
        return fail("pipe");
    // This has to be cleared before the thread starts, or after an earlier Stop Run would return
    // at once.
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LoaderSimulator::Stop() {
    if (thread_.joinable()) {
        // The flag is set before the pipe is written, so the thread sees it on waking. The
        // descriptors are closed after the join, since the thread may be using them until then. A
        // second Stop finds no thread and descriptors of -1, and does nothing more.
        stopping_ = true;
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(stopPipe_[1], &c, 1);
        thread_.join();
    }
    outbox_.clear();
    frontStarted_ = false;
    for (int* fd : {&master_, &slave_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void LoaderSimulator::AddFault(const LoaderFault& fault) {
    std::lock_guard lock(mutex_);
    // Each fault keeps its own count and its own generator, so faults do not disturb each other's
    // numbering or draws.
    faults_.push_back({fault, 0, std::mt19937(fault.seed)});
}

void LoaderSimulator::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// While the thread runs it alone closes the master side, since it may be polling or writing there.
// The call asks for that through the pipe and waits up to two seconds; without a thread it closes
// the port itself.
void LoaderSimulator::ClosePort() {
    if (!thread_.joinable()) {
        CloseMaster();
        return;
    }
    closeRequested_ = true;
    const char c = 'c';
    [[maybe_unused]] auto n = ::write(stopPipe_[1], &c, 1);
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return portClosed_.load(); });
}

bool LoaderSimulator::PortClosed() const { return portClosed_; }

// Locks mutex_ itself, so callers must not hold it. Queued replies are dropped, as they can no
// longer go out. The -1 left in master_ makes Run watch the pipe alone and Flush return at once.
void LoaderSimulator::CloseMaster() {
    {
        std::lock_guard lock(mutex_);
        outbox_.clear();
        portClosed_ = true;
    }
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    changed_.notify_all();
}

std::vector<LoaderReceived> LoaderSimulator::Received() const {
    // Readers get a copy made under the lock, so a test can go through it while the thread adds
    // more.
    std::lock_guard lock(mutex_);
    return received_;
}

QByteArray LoaderSimulator::ReceivedBytes() const {
    std::lock_guard lock(mutex_);
    return receivedBytes_;
}

int LoaderSimulator::Count(LoaderRequest request) const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(received_.begin(), received_.end(),
                             [&](const LoaderReceived& r) { return r.request == request; }));
}

std::vector<LoaderBlock> LoaderSimulator::Blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

std::map<int, LoaderBlock> LoaderSimulator::InstalledCode(int segment) const {
    std::lock_guard lock(mutex_);
    // Any segment other than 2 gives the first. Blocks appear here once their end command has been
    // accepted, not while they are still staged.
    return segment == 2 ? installed_[1] : installed_[0];
}

std::vector<DcPageWrite> LoaderSimulator::PageWrites() const {
    std::lock_guard lock(mutex_);
    return pageWrites_;
}

std::vector<DcClockSet> LoaderSimulator::ClockSets() const {
    std::lock_guard lock(mutex_);
    return clockSets_;
}

// Pages come in the order they were written, and a page stored twice appears twice.
std::vector<int> LoaderSimulator::StoredPages() const {
    std::lock_guard lock(mutex_);
    std::vector<int> pages;
    for (const auto& w : pageWrites_)
        if (w.stored)
            pages.push_back(w.page);
    return pages;
}

std::vector<int> LoaderSimulator::ChangedPages(const QByteArray& before) const {
    // No lock is held here, because Memory() takes it.
    return ChangedPagesBetween(before, Memory());
}

int LoaderSimulator::Resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

// Models a sudden restart: replies, staged blocks and the half-read command are lost, while
// memory, installed code and identity stay. Feed ignores bytes until deafUntil_, and afterwards
// the device waits for a wake-up. It runs on the thread without the lock, which it takes itself.
void LoaderSimulator::ResetNow(int deafMs) {
    {
        std::lock_guard lock(mutex_);
        outbox_.clear();
        awake_ = false;
        staged_[0].clear();
        staged_[1].clear();
        segment2Value_.reset();
        ++resets_;
    }
    frontStarted_ = false;
    framing_ = Framing::Unknown;
    afterWake_ = false;
    expectTrailer_ = false;
    state_ = State::Idle;
    pending_.clear();
    echoPos_ = -1;
    deafUntil_ = Clock::now() + std::chrono::milliseconds(deafMs);
    changed_.notify_all();
}

// Closes the comparison with the last packet and sets echoPos_ to -1, meaning that none is under
// way. It takes the lock to note the copy, so it must be called without it.
void LoaderSimulator::EndEcho() {
    // Three bytes in a row that repeat the packet from its start are its copy, not a chance.
    if (echoPos_ >= 3) {
        std::lock_guard lock(mutex_);
        Note(LoaderAnomaly::Kind::DataAsCommand, echoKind_, echoOf_.left(echoPos_), -1);
    }
    echoPos_ = -1;
}

int LoaderSimulator::FramingErrors() const {
    std::lock_guard lock(mutex_);
    return framingErrors_;
}

std::vector<LoaderAnomaly> LoaderSimulator::Anomalies() const {
    std::lock_guard lock(mutex_);
    return anomalies_;
}

QString LoaderSimulator::DescribeAnomalies() const {
    QStringList lines;
    for (const auto& a : Anomalies())
        lines << a.Describe();
    return lines.join('\n');
}

// The caller must hold mutex_.
void LoaderSimulator::Note(LoaderAnomaly::Kind kind, LoaderRequest request, const QByteArray& bytes, int received) {
    anomalies_.push_back({kind, request, bytes, received});
}

// Names the packet the state is waiting for, so that an unfinished one can be reported by its
// kind.
LoaderRequest LoaderSimulator::AwaitedPacket() const {
    switch (state_) {
    case State::ClockPacket: return LoaderRequest::ClockPacket;
    case State::PageData: return LoaderRequest::PageData;
    case State::BlockPacket: return LoaderRequest::BlockPacket;
    case State::Command:
    case State::Idle: break;
    }
    return LoaderRequest::Unknown;
}

int LoaderSimulator::RestartsBegun() const {
    std::lock_guard lock(mutex_);
    return restartsBegun_;
}

int LoaderSimulator::RestartsDone() const {
    std::lock_guard lock(mutex_);
    return restartsDone_;
}

bool LoaderSimulator::IsRestarting() const {
    std::lock_guard lock(mutex_);
    return restarting_;
}

bool LoaderSimulator::IsAwake() const {
    std::lock_guard lock(mutex_);
    return awake_;
}

QByteArray LoaderSimulator::Identity() const {
    std::lock_guard lock(mutex_);
    return identity_;
}

QByteArray LoaderSimulator::Revision() const {
    std::lock_guard lock(mutex_);
    const int at = RevisionAt(identity_);
    return at < 0 ? QByteArray() : identity_.mid(at, 2);
}

// Makes the same choice as FinishRestart, from the identity as it stands. It is therefore to be
// asked before the update; afterwards it gives the revision that would follow the new one.
QByteArray LoaderSimulator::RevisionAfterUpdate() const {
    std::lock_guard lock(mutex_);
    const int at = RevisionAt(identity_);
    if (options_.revisionAfterUpdate.size() == 2)
        return options_.revisionAfterUpdate;
    return at < 0 ? QByteArray() : NextRevision(identity_.mid(at, 2));
}

uint8_t LoaderSimulator::Build() const {
    std::lock_guard lock(mutex_);
    return build_;
}

// The count is a total since the simulator was made, and it includes requests left unanswered and
// bytes that start no command. The result is false when the time runs out first.
bool LoaderSimulator::WaitForRequests(int count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return int(received_.size()) >= count; });
}

bool LoaderSimulator::WaitForRestartsDone(int count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return restartsDone_ >= count; });
}

QByteArray LoaderSimulator::Memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

QByteArray LoaderSimulator::Page(int page) const {
    std::lock_guard lock(mutex_);
    return memory_.mid(page * 16, 16);
}

void LoaderSimulator::SetPage(int page, const QByteArray& data16) {
    std::lock_guard lock(mutex_);
    // Data is cut or zero-filled to 16 bytes, so the replacement cannot change the size of the
    // memory. A page outside it is ignored.
    if (page >= 0 && page < Pages())
        memory_.replace(page * 16, 16, data16.left(16).leftJustified(16, '\0'));
}

void LoaderSimulator::Run() {
    // Paced, a reply byte is due every 260 µs: wake on time, and spin the last stretch rather
    // than oversleep it, so that the line is no slower than its baud rate.
    const bool paced = options_.baud > 0;
    constexpr auto kSpin = std::chrono::microseconds(300);
    // Linux may add slack to a thread's timed waits, 50 µs by default. One nanosecond keeps the
    // wake-ups close to the byte times.
    if (paced)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    char buf[4096];
    while (!stopping_) {
        // Flush sends what is due and tells when it wants to be called again; the maximum time
        // point means that nothing waits to be sent.
        Clock::time_point next = Flush();
        {
            std::unique_lock lock(mutex_);
            if (restarting_ && Clock::now() >= restartUntil_) {
                // FinishRestart takes the lock itself, so it is released first.
                lock.unlock();
                FinishRestart();
                continue;
            }
            if (restarting_)
                next = std::min(next, restartUntil_);
        }
        // Within 300 µs of the next byte the thread yields in a loop instead of sleeping.
        if (paced && next != Clock::time_point::max() && next - Clock::now() < kSpin) {
            while (Clock::now() < next && !stopping_)
                std::this_thread::yield();
            continue;
        }
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        // With the port closed the second entry is left out, and the thread goes on serving the
        // pipe and the restart timer.
        const nfds_t count = master_ >= 0 ? 2 : 1;
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != Clock::time_point::max()) {
            auto left = std::max(Clock::duration::zero(), next - Clock::now());
            // Waking 150 µs ahead leaves the rest to the loop above. With a byte due in 1000 µs,
            // the thread sleeps 850.
            if (paced)
                left = std::max(Clock::duration::zero(), left - kSpin / 2);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = time_t(ns / 1'000'000'000);
            wait.tv_nsec = long(ns % 1'000'000'000);
            timeout = &wait;
        }
        // A null timeout waits until a descriptor has something, which is right when neither a
        // reply nor a restart is due.
        if (ppoll(fds, count, timeout, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents) {
            char c = 0;
            // The byte's value does not matter; the flags set before it was written tell a stop
            // from a request to close.
            [[maybe_unused]] auto n = ::read(stopPipe_[0], &c, 1);
            if (stopping_)
                return;
            if (closeRequested_.exchange(false))
                CloseMaster();
            continue;
        }
        if (count < 2)
            continue;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            // Bytes from one read share one arrival time, so a gap inside a command shows up just
            // between reads.
            const auto now = Clock::now();
            for (ssize_t i = 0; i < n && !stopping_ && master_ >= 0; ++i)
                Feed(uint8_t(buf[i]), now);
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // The link has closed its side for now; wait for it to come back.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Decides what a byte means before Take sees it: ignored, part of a repeated packet, a trailer, or
// command data. Each byte is recorded first, even one that arrives during a restart.
void LoaderSimulator::Feed(uint8_t byte, Clock::time_point at) {
    const bool gap = at - lastByteAt_ >= std::chrono::milliseconds(options_.splitGapMs);
    lastByteAt_ = at;
    {
        std::lock_guard lock(mutex_);
        receivedBytes_ += char(byte);
        if (restarting_ || at < deafUntil_)
            return;  // busy with the new firmware, or restarting after a reset: hears nothing
    }
    // A copy of the packet just taken, arriving where a command belongs: the device takes it
    // as commands; the copy is noted once it ends.
    if (echoPos_ >= 0 && !(echoPos_ == 0 && expectTrailer_ && byte == 0x00)) {
        // A copy can begin just where a command could. The condition above lets the packet's own
        // 0x00 trailer pass without ending the comparison, and from the second byte on a match is
        // enough. The first byte that differs, or the packet's full length, ends it.
        const bool startsCommand = state_ == State::Idle && pending_.isEmpty() && !expectTrailer_ && !afterWake_;
        if (echoPos_ < echoOf_.size() && uint8_t(echoOf_[echoPos_]) == byte && (echoPos_ > 0 || startsCommand))
            ++echoPos_;
        else
            EndEcho();
        if (echoPos_ >= echoOf_.size())
            EndEcho();
    }
    // A command or packet not complete dataTimeoutMs after it began is given up, even while
    // bytes keep coming: a link started afresh after one that died mid-packet is heard again.
    if (state_ != State::Idle && at - stateSince_ > std::chrono::milliseconds(options_.dataTimeoutMs)) {
        // A packet that was awaited but never begun has no bytes to report, so the wait ends
        // without a note.
        if (!pending_.isEmpty()) {
            std::lock_guard lock(mutex_);
            Note(LoaderAnomaly::Kind::Incomplete,
                 state_ == State::Command ? LoaderRequest::Unknown : AwaitedPacket(), pending_, -1);
        }
        state_ = State::Idle;
        pending_.clear();
    }
    if (afterWake_) {
        afterWake_ = false;
        // The byte after a wake-up settles the framing until the next one. 0x00 means that further
        // commands are each followed by such a trailer. Any other byte means plain framing and
        // goes on to Take as the start of a command.
        if (byte == 0x00) {
            framing_ = Framing::Trailer;
            return;
        }
        framing_ = Framing::Plain;
    } else if (expectTrailer_) {
        expectTrailer_ = false;
        if (byte == 0x00)
            return;
        // The missing trailer is counted and noted, but the byte is not lost: it goes on as the
        // start of the next command.
        std::lock_guard lock(mutex_);
        ++framingErrors_;
        Note(LoaderAnomaly::Kind::MissingTrailer, LoaderRequest::Unknown, QByteArray(1, char(byte)), -1);
    }
    Take(byte, at, gap);
}

// Collects bytes until a command or awaited packet is complete, then hands it to Handle through
// unit. In the idle state the first byte decides the length; in a packet state the size is fixed.
void LoaderSimulator::Take(uint8_t byte, Clock::time_point at, bool gap) {
    if (pending_.isEmpty()) {
        pendingStart_ = at;
        // The link should send nothing before it has the answer to what it sent last.
        std::lock_guard lock(mutex_);
        // Entries marked extra, such as duplicates and stray bytes, do not count, because the link
        // cannot know that they are still to come.
        unitEarly_ = std::any_of(outbox_.begin(), outbox_.end(),
                                 [](const Outgoing& o) { return !o.bytes.isEmpty() && !o.extra; });
        unitSplit_ = false;
    } else if (gap) {
        unitSplit_ = true;
    }
    if (state_ == State::Idle)
        stateSince_ = at;
    pending_ += char(byte);
    // State and buffer are reset before Handle runs, because Handle may set a packet state for
    // what comes next. Resetting afterwards would wipe that out.
    auto unit = [&](LoaderRequest request, int value) {
        const QByteArray bytes = std::exchange(pending_, {});
        state_ = State::Idle;
        Handle(request, bytes, value);
        if (unitEarly_ || unitSplit_) {
            std::lock_guard lock(mutex_);
            // Handle adds one entry to received_ on each of its paths, so the last entry is this
            // request.
            const int index = int(received_.size()) - 1;
            if (unitEarly_)
                Note(LoaderAnomaly::Kind::Early, request, bytes, index);
            if (unitSplit_)
                Note(LoaderAnomaly::Kind::Split, request, bytes, index);
        }
        if (request == LoaderRequest::ClockPacket || request == LoaderRequest::PageData ||
            request == LoaderRequest::BlockPacket) {
            // A copy of the earlier packet is closed before the new one is remembered. From here
            // Feed compares incoming bytes with this packet.
            EndEcho();
            echoOf_ = bytes;
            echoKind_ = request;
            echoPos_ = 0;
        }
        if (state_ != State::Idle)
            stateSince_ = at;  // a packet is awaited from now
        // The framing is learned anew after each wake-up, so no trailer is expected then; Feed
        // looks at the next byte instead.
        if (request == LoaderRequest::Wake)
            afterWake_ = true;
        else if (framing_ == Framing::Trailer)
            expectTrailer_ = true;
    };
    switch (state_) {
    case State::Idle:
        switch (byte) {
        case 0x84: return unit(LoaderRequest::Wake, -1);
        case 0x97: return unit(LoaderRequest::ClockCommand, -1);
        case 0xBA: return unit(LoaderRequest::BuildQuery, -1);
        case 0xA8: state_ = State::Command; pendingLength_ = 2; return;
        case 0xB1: case 0xB2: case 0xB4: case 0x91:
        case 0xB5: case 0xB6: case 0xB7: case 0xB8: case 0xB9:
            state_ = State::Command;
            pendingLength_ = 3;
            return;
        // A byte that starts no command gets no reply, but it is listed as received, so
        // WaitForRequests counts it.
        default: {
            pending_.clear();
            {
                std::lock_guard lock(mutex_);
                received_.push_back({LoaderRequest::Unknown, QByteArray(1, char(byte)), -1, false});
                Note(LoaderAnomaly::Kind::Stray, LoaderRequest::Unknown, QByteArray(1, char(byte)),
                     int(received_.size()) - 1);
            }
            changed_.notify_all();
            return;
        }
        }
    case State::Command: {
        if (pending_.size() < pendingLength_)
            return;
        // The number is sent high byte first: B1 01 2C asks for page 300.
        const int value = pendingLength_ == 3 ? uint8_t(pending_[1]) * 256 + uint8_t(pending_[2]) : -1;
        switch (uint8_t(pending_[0])) {
        case 0xA8: return unit(LoaderRequest::EndLink, -1);
        case 0xB1: return unit(LoaderRequest::PageRead, value);
        case 0xB2: return unit(LoaderRequest::PageWrite, value);
        case 0xB4: return unit(LoaderRequest::BlockRead, value);
        case 0xB5: return unit(LoaderRequest::BlockCommand1, value);
        case 0xB6: return unit(LoaderRequest::EndSegment1, value);
        case 0xB7: return unit(LoaderRequest::BlockCommand2, value);
        case 0xB8: return unit(LoaderRequest::Segment2Value, value);
        case 0xB9: return unit(LoaderRequest::EndSegment2, value);
        // The one command left for this branch is 0x91, whose two operand bytes are not decoded.
        default: return unit(LoaderRequest::KeepAwake, -1);
        }
    }
    case State::ClockPacket:
        // Each packet is its data and one closing byte: 8 + 1 here, 16 + 1 for a page, 128 + 1 for
        // a block. The page or address comes from pendingValue_, kept from the command that
        // announced the packet.
        if (pending_.size() >= 9)
            unit(LoaderRequest::ClockPacket, -1);
        return;
    case State::PageData:
        if (pending_.size() >= 17)
            unit(LoaderRequest::PageData, pendingValue_);
        return;
    case State::BlockPacket:
        if (pending_.size() >= 129)
            unit(LoaderRequest::BlockPacket, pendingValue_);
        return;
    }
}

// Works in four steps under one lock: collect the faults that apply, carry out the request, alter
// the reply, and queue it with its timing. It may leave state_ waiting for a packet, which Take
// checks on return.
void LoaderSimulator::Handle(LoaderRequest request, const QByteArray& bytes, int value) {
    QByteArray reply;
    {
        std::lock_guard lock(mutex_);
        // Asleep, the device answers a wake-up and nothing else. The request is listed as
        // unanswered, and the faults below do not count it.
        if (!awake_ && request != LoaderRequest::Wake) {
            received_.push_back({request, bytes, value, false});
            changed_.notify_all();
            return;
        }
        bool noAnswer = false, refuse = false, wrongSum = false, lostAck = false, dies = false;
        bool noRestart = false, oldFirmware = false;
        int delayMs = 0, duplicateGap = -1, beforeGap = 0, afterGap = 0, deafMs = 0;
        std::optional<int> dropAt, resetAfter;
        QByteArray before, after;
        for (auto& f : faults_) {
            if (f.fault.request && *f.fault.request != request)
                continue;
            if (restartsDone_ < f.fault.afterRestarts)
                continue;
            if (f.fault.value >= 0 && f.fault.value != value)
                continue;
            // Requests stopped by the filters above are not counted. With first 3 and times 1 the
            // fault acts at n = 3; with times 0 it acts from 3 on without end.
            const int n = ++f.seen;
            if (n < f.fault.first || (f.fault.times > 0 && n >= f.fault.first + f.fault.times))
                continue;
            // A draw is made just inside the window, so the generator advances by fitting requests
            // alone.
            if (f.fault.percent > 0 && int(f.draw() % 100u) >= f.fault.percent)
                continue;
            const int late = f.fault.delayMs +
                             (f.fault.spreadMs > 0 ? int(f.draw() % uint32_t(f.fault.spreadMs + 1)) : 0);
            // Several faults can act on one request: delays and gaps take the longest and stray
            // bytes are joined, while a later duplicate or dropped byte replaces an earlier one.
            switch (f.fault.kind) {
            case LoaderFault::Kind::NoAnswer: noAnswer = true; break;
            case LoaderFault::Kind::Refuse: refuse = true; break;
            case LoaderFault::Kind::WrongChecksum: wrongSum = true; break;
            case LoaderFault::Kind::LostAck: lostAck = true; break;
            case LoaderFault::Kind::Late: delayMs = std::max(delayMs, late); break;
            case LoaderFault::Kind::LateRefusal:
                refuse = true;
                delayMs = std::max(delayMs, late);
                break;
            case LoaderFault::Kind::Duplicate: duplicateGap = f.fault.gapMs; break;
            case LoaderFault::Kind::NoiseBefore:
                before += f.fault.noise;
                beforeGap = std::max(beforeGap, f.fault.gapMs);
                break;
            case LoaderFault::Kind::NoiseAfter:
                after += f.fault.noise;
                afterGap = std::max(afterGap, f.fault.gapMs);
                break;
            case LoaderFault::Kind::DropByte: dropAt = f.fault.length; break;
            case LoaderFault::Kind::Reset:
                resetAfter = f.fault.length;
                deafMs = f.fault.delayMs;
                break;
            case LoaderFault::Kind::PortDies: dies = true; break;
            case LoaderFault::Kind::NoRestart: noRestart = true; break;
            case LoaderFault::Kind::OldFirmware: oldFirmware = true; break;
            }
        }
        // The closing is queued behind replies already waiting, so those still go out. The request
        // is not carried out.
        if (dies) {
            received_.push_back({request, bytes, value, false});
            outbox_.push_back({{}, Clock::now(), true});
            changed_.notify_all();
            return;
        }
        // A lost acknowledgement is the opposite case: the request takes effect and the reply
        // alone is missing, also when both faults meet.
        const bool lost = (noAnswer && !lostAck) || resetAfter.has_value();  // never carried out
        const bool act = !lost && !refuse;
        const bool inMemory = value >= 0 && value < Pages();
        const bool trailer = framing_ == Framing::Trailer;
        switch (request) {
        case LoaderRequest::Wake:
            reply = char(kAccept) + identity_ + char(SumOf(identity_, 0, 16));
            if (act) {
                awake_ = true;
                // A new link starts with empty stages, so blocks from a broken transfer cannot
                // count towards the next end-of-segment sum.
                staged_[0].clear();
                staged_[1].clear();
                segment2Value_.reset();
            }
            break;
        case LoaderRequest::EndLink:
            reply = QByteArray(1, char(kAccept));
            if (act)
                awake_ = false;
            break;
        case LoaderRequest::ClockCommand:
            reply = QByteArray(1, char(kAccept));
            if (act)
                state_ = State::ClockPacket;
            break;
        case LoaderRequest::ClockPacket: {
            const bool sumOk = SumOf(bytes, 0, 8) == uint8_t(bytes[8]);
            if (!sumOk)
                Note(LoaderAnomaly::Kind::BadSum, request, bytes, int(received_.size()));
            reply = QByteArray(1, char(sumOk ? kAccept : kRefuse));
            // A lost packet leaves the device waiting, so the link can send the packet again
            // without its command. A packet with a wrong sum is refused, yet still listed with its
            // flag false.
            if (lost)
                state_ = State::ClockPacket;  // still awaited
            else
                clockSets_.push_back({bytes, DecodeClock(bytes), uint8_t(bytes[6]), uint8_t(bytes[7]),
                                      sumOk && !refuse});
            break;
        }
        case LoaderRequest::PageWrite:
            reply = QByteArray(1, char(inMemory ? kAccept : kRefuse));
            if (act && inMemory) {
                state_ = State::PageData;
                pendingValue_ = value;
            }
            break;
        case LoaderRequest::PageData: {
            const bool sumOk = SumOf(bytes, 0, 16) == uint8_t(bytes[16]);
            if (!sumOk)
                Note(LoaderAnomaly::Kind::BadSum, request, bytes, int(received_.size()));
            reply = QByteArray(1, char(sumOk ? kAccept : kRefuse));
            // As with the clock, the packet is still awaited after a loss, and pendingValue_ still
            // holds its page.
            if (lost) {
                state_ = State::PageData;
                break;
            }
            // A refused write is listed with its data too, so PageWrites() shows attempts and
            // StoredPages() just what reached the memory.
            const bool store = sumOk && !refuse && inMemory;
            if (store)
                memory_.replace(value * 16, 16, bytes.left(16));
            pageWrites_.push_back({value, bytes.left(16), store});
            // The updater resends only the page's 17 bytes after a refusal.
            if (!store && trailer)
                state_ = State::PageData;
            break;
        }
        case LoaderRequest::PageRead:
            if (inMemory) {
                const QByteArray data = memory_.mid(value * 16, 16);
                reply = char(kAccept) + data + char(SumOf(data, 0, 16));
            } else {
                reply = QByteArray(1, char(kRefuse));
            }
            break;
        case LoaderRequest::BlockRead:
            // The value is the first of 8 pages, so with 2048 pages the last start accepted is
            // 2040.
            if (inMemory && value + 8 <= Pages()) {
                const QByteArray data = memory_.mid(value * 16, 128);
                reply = char(kAccept) + data + char(SumOf(data, 0, 128));
            } else {
                reply = QByteArray(1, char(kRefuse));
            }
            break;
        case LoaderRequest::KeepAwake:
            reply = QByteArray(1, char(kAccept));
            break;
        case LoaderRequest::BuildQuery:
            reply = QByteArray(1, char(kAccept)) + char(build_);
            break;
        case LoaderRequest::BlockCommand1:
        case LoaderRequest::BlockCommand2: {
            // Addresses from 0x8000 up are refused, and no packet is then awaited.
            const bool ok = value < 0x8000;
            reply = QByteArray(1, char(ok ? kAccept : kRefuse));
            if (act && ok) {
                state_ = State::BlockPacket;
                pendingValue_ = value;
                pendingSegment_ = request == LoaderRequest::BlockCommand1 ? 1 : 2;
            }
            break;
        }
        case LoaderRequest::BlockPacket:
            reply = QByteArray(1, char(kAccept));
            if (act) {
                // The block is accepted whatever its last byte is; those bytes are put to use in
                // the sum at the end of the segment. A resent block replaces the staged one at its
                // address, while blocks_ lists both.
                const LoaderBlock block{pendingSegment_, value, bytes.left(128), uint8_t(bytes[128])};
                blocks_.push_back(block);
                staged_[pendingSegment_ - 1][value] = block;
                // First-segment code also lands in the memory: address 8 with first page 16 goes
                // to pages 24 to 31. A block that would run past the end is staged but not copied.
                const int page = value + profileFirstPage_;
                if (pendingSegment_ == 1 && page + 8 <= Pages())
                    memory_.replace(page * 16, 128, block.code);
            }
            break;
        case LoaderRequest::EndSegment1:
        case LoaderRequest::EndSegment2: {
            const int s = request == LoaderRequest::EndSegment1 ? 0 : 1;
            // An end command needs at least one staged block and the matching sum, and the second
            // segment also needs its value sent beforehand. After a refusal the blocks stay
            // staged, so the link can send what was missing and end again.
            const bool ok = !staged_[s].empty() && SegmentSum(staged_[s]) == value &&
                            (s == 0 || segment2Value_.has_value());
            reply = QByteArray(1, char(ok ? kAccept : kRefuse));
            if (act && ok) {
                installed_[s] = std::exchange(staged_[s], {});
                BeginRestart(s + 1, oldFirmware, noRestart);
            }
            break;
        }
        case LoaderRequest::Segment2Value:
            reply = QByteArray(1, char(kAccept));
            if (act)
                segment2Value_ = value;
            break;
        case LoaderRequest::Unknown:
            break;
        }
        // Silence wins over a refusal, and a refusal over a wrong sum. The sum is raised by one,
        // so it cannot match, and just on replies that carry a sum.
        if (noAnswer || lostAck) {
            reply.clear();
        } else if (refuse) {
            reply = QByteArray(1, char(kRefuse));
        } else if (wrongSum && reply.size() > 2 &&
                   (request == LoaderRequest::Wake || request == LoaderRequest::PageRead ||
                    request == LoaderRequest::BlockRead)) {
            reply[reply.size() - 1] = char(uint8_t(reply[reply.size() - 1]) + 1);
        }
        // Stray bytes accompany a normal reply and are dropped when there is silence or a refusal.
        if (noAnswer || lostAck || refuse) {
            before.clear();
            after.clear();
        }
        if (dropAt && *dropAt < reply.size())
            reply.remove(*dropAt, 1);
        if (resetAfter) {
            // The cut counts stray bytes ahead of the reply too. With a length of 5, an 18-byte
            // wake-up reply breaks off after its fifth byte.
            reply = (before + reply).left(*resetAfter);
            before.clear();
            after.clear();
            duplicateGap = -1;
        }
        // The answered flag is set after all the changes, so it tells whether any byte of the
        // reply is to go out.
        received_.push_back({request, bytes, value, !reply.isEmpty()});
        // A byte takes ten bit times on the line, with start and stop bit. At 38400 baud that is
        // 260,416 ns.
        const auto byteTime = options_.baud > 0 ? std::chrono::nanoseconds(10'000'000'000LL / options_.baud)
                                                : std::chrono::nanoseconds(0);
        // A pseudo-terminal delivers a request at once, so the time it would have spent on a real
        // line is added before the reply may leave. A fault's delay counts from the request's
        // first byte, and the later of the two times holds.
        Clock::time_point notBefore =
            pendingStart_ + std::chrono::duration_cast<Clock::duration>(byteTime * bytes.size());
        if (delayMs > 0)
            notBefore = std::max<Clock::time_point>(notBefore, pendingStart_ + std::chrono::milliseconds(delayMs));
        using std::chrono::milliseconds;
        if (resetAfter) {
            // Queued even when no reply byte is left, because Flush carries out the reset on
            // reaching this entry.
            outbox_.push_back({reply, notBefore, false, false, {}, false, true, deafMs});
        } else if (!reply.isEmpty()) {
            // A stray byte ahead of the reply leaves when the reply would have.
            if (!before.isEmpty()) {
                outbox_.push_back({before, notBefore, false, false, {}, true});
                outbox_.push_back({reply, {}, false, true, milliseconds(beforeGap)});
            } else {
                outbox_.push_back({reply, notBefore, false});
            }
            // Entries that follow have no start time of their own; their gap counts from the last
            // byte of the entry before.
            if (!after.isEmpty())
                outbox_.push_back({after, {}, false, true, milliseconds(afterGap), true});
            if (duplicateGap >= 0)
                outbox_.push_back({reply, {}, false, true, milliseconds(duplicateGap), true});
        }
    }
    changed_.notify_all();
}

// Handle calls this with the lock held. The reply to the end command is queued afterwards and
// still goes out, while Feed drops what arrives. With never set the end time is the maximum, so
// Run does not finish the restart.
void LoaderSimulator::BeginRestart(int segment, bool keepOld, bool never) {
    restarting_ = true;
    ++restartsBegun_;
    restartSegment_ = segment;
    restartKeepsOld_ = keepOld;
    restartUntil_ = never ? Clock::time_point::max()
                          : Clock::now() + std::chrono::milliseconds(options_.restartDelayMs);
    awake_ = false;
    if (segment == 1 && options_.eraseOnUpdate) {
        // The erase fills the profile pages with 0xFF, including first-segment code copied there;
        // InstalledCode() keeps that code. The upper limit is held to the last page for a margin
        // of 0, and page 4 is cleared to zeros separately.
        const int first = std::max(0, profileFirstPage_);
        const int last = std::min(Pages() - 1, Pages() - profileEndMargin_);
        if (first <= last)
            memory_.replace(first * 16, (last - first + 1) * 16, QByteArray((last - first + 1) * 16, char(0xFF)));
        if (Pages() > 4)
            memory_.replace(4 * 16, 16, QByteArray(16, '\0'));
    }
    state_ = State::Idle;
    pending_.clear();
}

// The first segment changes the revision in the identity, the second the build number, which wraps
// from 255 to 0; with the old firmware kept, neither changes. The device comes back asleep, and
// its framing is unknown until the next wake-up.
void LoaderSimulator::FinishRestart() {
    {
        std::lock_guard lock(mutex_);
        restarting_ = false;
        restartUntil_ = Clock::time_point::max();
        ++restartsDone_;
        if (!restartKeepsOld_ && restartSegment_ == 1) {
            const int at = RevisionAt(identity_);
            if (at >= 0)
                identity_.replace(at, 2, options_.revisionAfterUpdate.size() == 2
                                             ? options_.revisionAfterUpdate
                                             : NextRevision(identity_.mid(at, 2)));
        } else if (!restartKeepsOld_ && restartSegment_ == 2) {
            build_ = options_.buildAfterUpdate >= 0 ? uint8_t(options_.buildAfterUpdate) : uint8_t(build_ + 1);
        }
        awake_ = false;
    }
    framing_ = Framing::Unknown;
    afterWake_ = false;
    expectTrailer_ = false;
    state_ = State::Idle;
    pending_.clear();
    changed_.notify_all();
}

// Sends queued entries in order and returns the time of the next step. When paced it writes one
// byte per byte time, otherwise all that is left of an entry at once.
LoaderSimulator::Clock::time_point LoaderSimulator::Flush() {
    const bool paced = options_.baud > 0;
    const auto byteTime = paced ? std::chrono::nanoseconds(10'000'000'000LL / options_.baud)
                                : std::chrono::nanoseconds(0);
    while (!stopping_ && master_ >= 0) {
        Outgoing front;
        {
            std::lock_guard lock(mutex_);
            if (outbox_.empty())
                return Clock::time_point::max();
            // The entry is copied so that the write below runs without the lock.
            front = outbox_.front();
        }
        const auto now = Clock::now();
        if (!frontStarted_) {
            const auto afterPrevious = front.follows ? nextWrite_ + front.gap : Clock::time_point{};
            // nextWrite_ is when the next byte has fully crossed the line, hence the added byte
            // time. An entry starts no sooner than its own time, the end of the previous one and,
            // if it follows, the gap after that.
            nextWrite_ = std::max<Clock::time_point>({now, front.notBefore, nextWrite_, afterPrevious}) + byteTime;
            frontStarted_ = true;
            sentOfFront_ = 0;
        }
        if (now < nextWrite_)
            return nextWrite_;
        if (front.closePort) {
            frontStarted_ = false;
            CloseMaster();
            return Clock::time_point::max();
        }
        // The reset comes after the reply's last byte. ResetNow empties the queue, this entry
        // included.
        if (front.reset && sentOfFront_ >= front.bytes.size()) {
            ResetNow(front.deafMs);
            return Clock::time_point::max();
        }
        const int chunk = paced ? 1 : int(front.bytes.size()) - sentOfFront_;
        const ssize_t n = ::write(master_, front.bytes.constData() + sentOfFront_, size_t(chunk));
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            CloseMaster();
            return Clock::time_point::max();
        }
        // Nothing was taken, because the buffer is full or a signal came, so the same bytes are
        // tried again in 5 ms.
        if (n <= 0)
            return now + std::chrono::milliseconds(5);
        sentOfFront_ += int(n);
        nextWrite_ += byteTime * n;
        if (sentOfFront_ >= front.bytes.size()) {
            if (front.reset)
                continue;  // the restart, on the next pass
            std::lock_guard lock(mutex_);
            if (!outbox_.empty())
                outbox_.pop_front();
            frontStarted_ = false;
            // Takes back the step added for a further byte, so that nextWrite_ is when the last
            // byte left and a following gap is measured from there.
            nextWrite_ -= byteTime;
        }
    }
    return Clock::time_point::max();
}

}  // namespace testsupport
