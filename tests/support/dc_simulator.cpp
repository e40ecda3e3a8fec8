/*
 * Plays the device end of a serial link on a pseudo-terminal, so a program under test can open the
 * other end as if it were a port. One thread, started by Start(), loops in Run(): bytes read from
 * the master side go through Feed(), which gathers them into whole requests, then Handle(), which
 * applies the faults that match, changes the simulated memory and queues replies, and Flush(),
 * which writes them at their due times. Test threads share the memory, records, faults and queue
 * with that thread under mutex_. The parser state and descriptors belong to the device thread
 * while it runs. A pipe wakes it for Stop() and ClosePort().
 */
#include "support/dc_simulator.h"

#include "support/dc_sim_family12.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

constexpr uint8_t kAccept = 0x5A;
constexpr uint8_t kRefuse = 0xA5;

// The caller must see to it that from + count lies within the array, as no range is checked here.
// Only the low byte of the sum is kept: 0xFF and 0x02 add up to 0x101 and give 0x01.
uint8_t SumOf(const QByteArray& bytes, int from, int count) {
    int sum = 0;
    for (int i = from; i < from + count; ++i)
        sum += uint8_t(bytes[i]);
    return uint8_t(sum & 0xFF);
}

// Each half byte is one decimal digit, so 0x59 gives 59. Digits above 9 are not rejected: 0x1F
// gives 25, and it is left to the date and time checks in DecodeClock() to catch values out of
// range.
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

QDateTime DecodeClock(const QByteArray& p) {
    const int year = 2000 + FromBcd(uint8_t(p[0]));
    const int day = FromBcd(uint8_t(p[1]));
    const int month = FromBcd(uint8_t(p[2]));
    const int second = FromBcd(uint8_t(p[3]));
    const int minute = FromBcd(uint8_t(p[4]));
    const uint8_t h = uint8_t(p[5]);
    int hour = FromBcd(h & 0x7F);
    // Bit 7 marks the afternoon, with the hour itself in the low seven bits. 0x81 is 1 in the
    // afternoon and becomes 13, while 0x92 is noon and has to stay 12 instead of becoming 24.
    if (h & 0x80)
        hour = hour == 12 ? 12 : hour + 12;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // A packet that holds no real date or time yields a null QDateTime, so a test can tell it from
    // a decoded one. An hour byte of 0x93 becomes 25, for example, and ends here.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

}  // namespace

DcFault DcFault::Every(Kind kind, std::optional<DcRequest> request) {
    DcFault f;
    f.kind = kind;
    f.request = request;
    return f;
}

// Requests are counted from 1, so first = n with times = 1 covers the range from n up to but not
// including n + 1, which is request n alone.
DcFault DcFault::Nth(Kind kind, std::optional<DcRequest> request, int n) {
    DcFault f = Every(kind, request);
    f.first = n;
    f.times = 1;
    return f;
}

// The first k requests stay untouched and the fault begins with number k + 1: StopAfter(3) lets
// three through and hits the fourth.
DcFault DcFault::StopAfter(int k) {
    DcFault f = Every(Kind::NoAnswer);
    f.first = k + 1;
    return f;
}

DcFault DcFault::RefuseEveryWake() { return Every(Kind::Refuse, DcRequest::Wake); }

DcFault DcFault::LateReply(std::optional<DcRequest> request, int n, int delayMs) {
    DcFault f = Nth(Kind::Late, request, n);
    f.delayMs = delayMs;
    return f;
}

DcFault DcFault::LostAcknowledge(DcRequest request, int n) { return Nth(Kind::LostAck, request, n); }

DcFault DcFault::PortDiesAfter(int k, std::optional<DcRequest> request) {
    DcFault f = Every(Kind::PortDies, request);
    f.first = k + 1;
    return f;
}

// The length field carries the byte count here. AddFault() moves it to dieAfterBytes_, because
// this fault is measured over the bytes written to the line and not over requests.
DcFault DcFault::PortDiesAfterBytes(int n) {
    DcFault f = Every(Kind::PortDiesAfterBytes);
    f.length = n;
    return f;
}

// The length field carries the index of the byte. Handle() raises it to at least 1, so the lead
// byte of a reply cannot be chosen, and an index past the end of the reply changes nothing.
DcFault DcFault::CorruptedByte(std::optional<DcRequest> request, int n, int index) {
    DcFault f = Nth(Kind::CorruptByte, request, n);
    f.length = index;
    return f;
}

DcFault DcFault::DuplicateReply(std::optional<DcRequest> request, int n, int gapMs) {
    DcFault f = Nth(Kind::Duplicate, request, n);
    f.gapMs = std::max(0, gapMs);
    return f;
}

// With gapMs 0, Handle() joins the byte to the reply and both leave as one entry. Above 0 the byte
// becomes an entry of its own in the queue, with the pause between the two.
DcFault DcFault::StrayByte(uint8_t value, bool before, std::optional<DcRequest> request, int n, int gapMs) {
    DcFault f = Nth(before ? Kind::NoiseBefore : Kind::NoiseAfter, request, n);
    f.noise = QByteArray(1, char(value));
    f.gapMs = std::max(0, gapMs);
    return f;
}

DcFault DcFault::LostByte(std::optional<DcRequest> request, int n, int index) {
    DcFault f = Nth(Kind::DropByte, request, n);
    f.length = std::max(0, index);
    return f;
}

// Two general fields are reused: delayMs is how long the device stays deaf after the restart, and
// length is how many bytes of the reply still get out before it.
DcFault DcFault::ResetDevice(std::optional<DcRequest> request, int n, int silentMs, int bytesSent) {
    DcFault f = Nth(Kind::Reset, request, n);
    f.delayMs = std::max(0, silentMs);
    f.length = std::max(0, bytesSent);
    return f;
}

// Acknowledge and refusal come first since they are common to every family. A family that is
// neither 3 nor 2 gets the last list.
std::vector<DcWireByte> SignificantBytes(int family) {
    std::vector<DcWireByte> out = {{0x5A, "acknowledge, lead byte of an answer"}, {0xA5, "refusal"}};
    if (family == 3) {
        out.insert(out.end(), {{0x84, "wake-up"},
                               {0xA8, "sleep"},
                               {0x99, "second byte of sleep"},
                               {0x97, "clock command"},
                               {0xB1, "page read"},
                               {0xB2, "page write"},
                               {0xB4, "block read"},
                               {0x91, "keep-awake"},
                               {0xBA, "display revision"}});
    } else if (family == 2) {
        out.insert(out.end(), {{0x55, "presence"},
                               {0x90, "wake-up"},
                               {0x95, "wake-up to write"},
                               {0x91, "keep-awake"},
                               {0x20, "page read"},
                               {0x40, "page write"},
                               {0x94, "clock set"},
                               {0x98, "sleep"}});
    } else {
        out.insert(out.end(), {{0xAA, "presence"},
                               {0x88, "wake-up"},
                               {0x72, "RAM read"},
                               {0x18, "calibrate"},
                               {0x34, "page read"},
                               {0x6A, "write, sleep and keep-awake prefix"},
                               {0x08, "keep-awake's second byte"}});
    }
    return out;
}

DcLatencyPlan& DcLatencyPlan::Nth(std::optional<DcRequest> request, int page, int n, int ms) {
    rules.push_back({request, page, n, 1, ms, 0});
    return *this;
}

// Page -1 matches every page, and times 0 leaves the rule without an end, so it holds from the
// n-th matching request on.
DcLatencyPlan& DcLatencyPlan::From(std::optional<DcRequest> request, int n, int ms) {
    rules.push_back({request, -1, n, 0, ms, 0});
    return *this;
}

// The rule stores the low bound and the width, and LatencyOf() adds a draw from 0 up to the width:
// 100 to 150 ms is kept as 100 and 50. A high bound below the low one gives width 0, hence a
// constant loMs. The seed belongs to the whole plan, so a later call replaces it for the earlier
// rules too.
DcLatencyPlan& DcLatencyPlan::Spread(int loMs, int hiMs, uint32_t seedValue, int n) {
    seed = seedValue;
    rules.push_back({std::nullopt, -1, n, 0, loMs, std::max(0, hiMs - loMs)});
    return *this;
}

// Both rules count every matching request on their own, which is why the second one asks for
// number 2. The first request brings both counters to 1 and only the first rule applies; the
// resend brings both to 2 and only the second applies.
DcLatencyPlan DcLatencyPlan::LateThenLaterResend(DcRequest request, int page, int firstMs, int resendMs) {
    DcLatencyPlan plan;
    plan.Nth(request, page, 1, firstMs).Nth(request, page, 2, resendMs);
    return plan;
}

DcLatencyPlan DcLatencyPlan::StepUp(DcRequest request, int n, int ms) {
    DcLatencyPlan plan;
    plan.From(request, n, ms);
    return plan;
}

DcLatencyPlan DcLatencyPlan::RandomSpread(int loMs, int hiMs, uint32_t seed) {
    DcLatencyPlan plan;
    plan.Spread(loMs, hiMs, seed);
    return plan;
}

QByteArray DcSimulator::DefaultIdentity(int modelId) {
    if (const QByteArray older = Family12Identity(modelId); !older.isEmpty())
        return older;
    if (modelId == 6877)
        return "QVNXTQ03 R2B7 US";
    // The parts must add up to 16 characters: 4 letters, 4 digits and 8 more. Model 42 is padded
    // to 0042, and a number of five digits loses its last one.
    return "QVNX" + QByteArray::number(modelId).rightJustified(4, '0').left(4) + " R2B7 US";
}

namespace {

// A port of this terminal number is still locked by a line that is closing it: the
// system hands a freed number out again at once, and a line of another test program
// that closes its port lets go of the descriptor a moment before its lock file. A
// terminal taken then could not be opened by the line under test.
bool StillLocked(const char* terminal) {
    QString lockName = QString::fromLocal8Bit(terminal);
    if (lockName.startsWith("/dev/"))
        lockName = lockName.mid(5);
    lockName.replace('/', '_');
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"})
        if (::access((QString::fromLatin1(dir) + "/LCK.." + lockName).toLocal8Bit().constData(), F_OK) == 0)
            return true;
    return false;
}

}  // namespace

// Returns null on success, else the name of the step that failed, with errno still telling why.
// Descriptors already opened are left in master and slave on failure, so the caller has to close
// them; Start() does so through Stop().
const char* OpenDevicePseudoTerminal(int& master, int& slave, QString& portName) {
    // Terminals whose number is still locked are held aside, so that the next one has
    // another number, and let go once one is found.
    std::vector<int> aside;
    for (;;) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0)
            break;
        char probe[128] = {};
        // At most 16 terminals are held aside, and the next one is then taken even if its number
        // is locked, so the search ends. A failing ptsname_r also ends it, and the call further
        // down reports that error.
        if (aside.size() >= 16 || ptsname_r(master, probe, sizeof probe) != 0 || !StillLocked(probe))
            break;
        aside.push_back(master);
    }
    // Closing these only after the search matters: a terminal closed inside the loop would free
    // its number, and the next posix_openpt could hand out the same one again.
    for (int fd : aside)
        ::close(fd);
    if (master < 0)
        return "posix_openpt";
    if (grantpt(master) != 0 || unlockpt(master) != 0)
        return "grantpt/unlockpt";
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0)
        return "ptsname";
    portName = QString::fromLocal8Bit(name);
    // DcSimulator keeps this end open until Stop(). As long as one slave descriptor is open, the
    // master sees no hang-up when the program under test closes and reopens the port.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0)
        return "open terminal";
    termios tio{};
    if (tcgetattr(slave, &tio) != 0)
        return "tcgetattr";
    // The protocol is binary. Without raw mode the terminal would echo the replies back, translate
    // carriage returns and line feeds, and treat some byte values as control characters.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    if (tcsetattr(slave, TCSANOW, &tio) != 0)
        return "tcsetattr";
    // A blocking master could hold the device thread inside write() when the terminal's buffer is
    // full, and then it would no longer notice Stop(). Flush() relies on getting EAGAIN and tries
    // again later.
    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
        return "fcntl";
    return nullptr;
}

DcSimulator::DcSimulator(QByteArray memory, DcSimulatorOptions options)
    : options_(std::move(options)), memory_(std::move(memory)), awake_(options_.startAwake) {
    identity_ = options_.identity.isEmpty() ? DefaultIdentity(options_.modelId) : options_.identity;
    // Pads or cuts to exactly 16 characters, which the wake-up reply depends on: it sums bytes 0
    // to 15 without checking the length.
    identity_ = identity_.leftJustified(16, ' ', true);
    if (options_.latencyPlan) {
        // One counter for each rule, matched by index in LatencyOf(), so the rules of the plan
        // must not grow or change order after this.
        latencySeen_.assign(options_.latencyPlan->rules.size(), 0);
        latencyDraw_.seed(options_.latencyPlan->seed);
    }
    // Memory is addressed in whole pages, so an incomplete last page is filled with zeros: 100
    // bytes become 112, which is 7 pages.
    if (memory_.size() % 16 != 0)
        memory_ = memory_.leftJustified((memory_.size() / 16 + 1) * 16, '\0');
}

DcSimulator::~DcSimulator() { Stop(); }

bool DcSimulator::Start(QString* error) {
    auto fail = [&](const char* what) {
        // The message is built before Stop() runs, because the calls made there may overwrite
        // errno. Stop() then releases whatever had been opened before the step that failed.
        if (error)
            *error = QString("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
        Stop();
        return false;
    };
    // A second call while the device is running changes nothing and reports success.
    if (thread_.joinable())
        return true;
    if (const char* step = OpenDevicePseudoTerminal(master_, slave_, portName_))
        return fail(step);
    if (pipe(stopPipe_) != 0)
        return fail("pipe");
    // Has to be reset before the thread starts: an earlier Stop() leaves it true, and Run() would
    // return at once.
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The order matters. The flag is set first, then a byte in the pipe wakes a ppoll that may have no
// timeout, and the descriptors are closed only after the join, when the thread can no longer use
// them. Setting each to -1 makes a second call harmless.
void DcSimulator::Stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(stopPipe_[1], &c, 1);
        thread_.join();
    }
    {
        std::lock_guard lock(mutex_);
        outbox_.clear();
    }
    frontStarted_ = false;
    for (int* fd : {&master_, &slave_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void DcSimulator::AddFault(const DcFault& fault) {
    // Kept apart from the list because Flush() checks it against the running total of bytes sent.
    // A later fault of this kind replaces the earlier limit, and 0 closes the port before anything
    // is sent.
    if (fault.kind == DcFault::Kind::PortDiesAfterBytes) {
        dieAfterBytes_ = std::max(0, fault.length);
        return;
    }
    std::lock_guard lock(mutex_);
    // Each fault has its own request counter and its own seeded generator, so adding one fault
    // does not shift the random choices of another.
    faults_.push_back({fault, 0, std::mt19937(fault.seed)});
}

void DcSimulator::ClearFaults() {
    dieAfterBytes_ = -1;
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Without a running thread nobody else uses the descriptor and it is closed right here. Otherwise
// the call waits for the device thread, but for 2 seconds at most, and returns even if the port is
// not closed by then.
void DcSimulator::ClosePort() {
    if (!thread_.joinable()) {
        CloseMaster();
        return;
    }
    // The device thread owns the master side; it closes it when it sees the request.
    closeRequested_ = true;
    const char c = 'c';
    [[maybe_unused]] auto n = ::write(stopPipe_[1], &c, 1);
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return portClosed_.load(); });
}

bool DcSimulator::PortClosed() const { return portClosed_; }

void DcSimulator::CloseMaster() {
    // Marked first, so that whoever sees the line fail also sees PortClosed().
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

std::vector<DcReceived> DcSimulator::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

QByteArray DcSimulator::ReceivedBytes() const {
    std::lock_guard lock(mutex_);
    return receivedBytes_;
}

int DcSimulator::Count(DcRequest request) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : received_)
        n += r.request == request;
    return n;
}

std::vector<DcPageWrite> DcSimulator::PageWrites() const {
    std::lock_guard lock(mutex_);
    return pageWrites_;
}

std::vector<DcClockSet> DcSimulator::ClockSets() const {
    std::lock_guard lock(mutex_);
    return clockSets_;
}

std::vector<DcNibbleWrite> DcSimulator::NibbleWrites() const {
    std::lock_guard lock(mutex_);
    return nibbleWrites_;
}

std::vector<DcEepromStore> DcSimulator::EepromStores() const {
    std::lock_guard lock(mutex_);
    return eepromStores_;
}

// Applies to requests handled from now on; replies already queued keep the latency they were
// given. A rule of the latency plan that matches takes precedence over this value.
void DcSimulator::SetLatencyMs(int latencyMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.latencyMs = latencyMs;
}

bool DcSimulator::IsAwake() const {
    std::lock_guard lock(mutex_);
    return awake_;
}

// The count is the total of requests recorded so far, not of new ones, and includes those left
// unanswered. A request is recorded when it is handled, so its reply may still be waiting to be
// sent when this returns true. False means the time ran out.
bool DcSimulator::WaitForRequests(int count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return int(received_.size()) >= count; });
}

QByteArray DcSimulator::Memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

// A page past the end of the memory gives an empty array.
QByteArray DcSimulator::Page(int page) const {
    std::lock_guard lock(mutex_);
    return memory_.mid(page * 16, 16);
}

void DcSimulator::SetPage(int page, const QByteArray& data16) {
    std::lock_guard lock(mutex_);
    // Pages outside the memory are ignored. The data is cut or filled with zeros to 16 bytes,
    // since replacing with another length would shift all later pages.
    if (page >= 0 && page < Pages())
        memory_.replace(page * 16, 16, data16.left(16).leftJustified(16, '\0'));
}

// The two records are listed one after the other, so the result is not in time order when both
// kinds of write occurred. A page stored twice appears twice.
std::vector<int> DcSimulator::StoredPages() const {
    std::lock_guard lock(mutex_);
    std::vector<int> pages;
    for (const auto& w : pageWrites_)
        if (w.stored)
            pages.push_back(w.page);
    for (const auto& e : eepromStores_)
        if (e.stored)
            pages.push_back(e.page);
    return pages;
}

std::vector<int> ChangedPagesBetween(const QByteArray& before, const QByteArray& after) {
    std::vector<int> pages;
    // Rounded up so that an incomplete last page is compared too: 33 bytes count as 3 pages. Where
    // one memory is shorter, its missing pages read as empty and are reported as changed.
    const int count = int((std::max(before.size(), after.size()) + 15) / 16);
    for (int p = 0; p < count; ++p)
        if (after.mid(p * 16, 16) != before.mid(p * 16, 16))
            pages.push_back(p);
    return pages;
}

std::vector<int> DcSimulator::ChangedPages(const QByteArray& before) const {
    return ChangedPagesBetween(before, Memory());
}

int DcSimulator::Resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

int DcSimulator::BytesIgnoredWhileReset() const {
    std::lock_guard lock(mutex_);
    return ignoredWhileReset_;
}

std::vector<QByteArray> DcSimulator::SentReplies() const {
    std::lock_guard lock(mutex_);
    return sentReplies_;
}

// Acts as a power cut for everything volatile: queued replies, the wake state, RAM and a
// half-received request are gone, while memory_ keeps its contents. Clearing frontStarted_ belongs
// with emptying the queue, since the next reply must get a start time of its own. Run() drops
// incoming bytes until deafUntil_.
void DcSimulator::ResetNow(int deafMs) {
    {
        std::lock_guard lock(mutex_);
        outbox_.clear();
        awake_ = false;
        ramNibbles_ = {};
        nibbleQueue_.clear();
        ++resets_;
    }
    frontStarted_ = false;
    state_ = State::Idle;
    pending_.clear();
    deafUntil_ = Clock::now() + std::chrono::milliseconds(deafMs);
    changed_.notify_all();
}

// Takes mutex_ itself and the mutex is not recursive, so code that already holds it, as Handle()
// does, has to append to received_ directly.
void DcSimulator::Record(DcReceived r) {
    {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(r));
    }
    changed_.notify_all();
}

// Called with mutex_ held. A rule counts each request it matches, even outside its range, and when
// several rules apply the last one in the plan wins. Values are not added together: a base latency
// of 20 ms and a rule of 300 ms give 300.
int DcSimulator::LatencyOf(DcRequest request, int page) {
    int latency = std::max(0, options_.latencyMs);
    if (!options_.latencyPlan)
        return latency;
    const auto& rules = options_.latencyPlan->rules;
    for (size_t i = 0; i < rules.size(); ++i) {
        const DcLatencyRule& r = rules[i];
        if ((r.request && *r.request != request) || (r.page >= 0 && r.page != page))
            continue;
        const int n = ++latencySeen_[i];
        if (n < r.first || (r.times > 0 && n >= r.first + r.times))
            continue;
        int ms = r.latencyMs;
        // The + 1 makes the upper bound reachable: a spread of 50 draws from 0 to 50. Only rules
        // that apply use up a draw, so the same seed and the same requests give the same
        // latencies.
        if (r.spreadMs > 0)
            ms += int(latencyDraw_() % uint32_t(r.spreadMs + 1));
        latency = std::max(0, ms);
    }
    return latency;
}

void DcSimulator::Run() {
    char buf[4096];
    while (!stopping_) {
        const auto next = Flush();
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        // Once the master is closed only the pipe is watched, so the thread stays idle yet can
        // still be stopped.
        const nfds_t count = master_ >= 0 ? 2 : 1;
        timespec wait{};
        timespec* timeout = nullptr;
        // With nothing due the timeout stays null and ppoll sleeps until a byte or a wake-up
        // comes. Otherwise it is given in nanoseconds, because at 38400 baud a byte lasts only
        // about 0.26 ms. The time left is held at zero or more, as ppoll rejects a negative
        // timeout and the thread would end.
        if (next != Clock::time_point::max()) {
            const auto left = std::max(Clock::duration::zero(), next - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = time_t(ns / 1'000'000'000);
            wait.tv_nsec = long(ns % 1'000'000'000);
            timeout = &wait;
        }
        if (ppoll(fds, count, timeout, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents) {
            char c = 0;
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
            // All bytes of one read share a single arrival time. A pseudo-terminal delivers a
            // command at once, so its time on a real wire is added later, in Handle().
            const auto now = Clock::now();
            for (ssize_t i = 0; i < n && !stopping_ && master_ >= 0; ++i) {
                if (now < deafUntil_) {
                    // Restarting: the bytes reach the line but nobody takes them in.
                    std::lock_guard lock(mutex_);
                    receivedBytes_ += buf[i];
                    ++ignoredWhileReset_;
                    continue;
                }
                Feed(uint8_t(buf[i]), now);
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // The link has closed its side for now; wait for it to come back.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void DcSimulator::Feed(uint8_t byte, Clock::time_point at) {
    if (options_.family != 3)
        return FeedFamily12(byte, at);
    {
        std::lock_guard lock(mutex_);
        receivedBytes_ += char(byte);
    }
    // The wait for the rest of a command or for awaited data starts with its last byte or
    // with the answer that asked for the data, whichever came later.
    if (state_ != State::Idle &&
        at - std::max(lastByte_, answerEnded_) > std::chrono::milliseconds(options_.dataTimeoutMs)) {
        state_ = State::Idle;
        pending_.clear();
    }
    lastByte_ = at;
    // The time of a request's first byte. It stays valid after pending_ is emptied, and Handle()
    // measures both the arrival time and the delay of late replies from it.
    if (pending_.isEmpty())
        pendingStart_ = at;
    pending_ += char(byte);
    switch (state_) {
    case State::Idle:
        switch (byte) {
        case 0x84: pending_.clear(); return Handle(DcRequest::Wake, QByteArray(1, char(byte)), -1);
        case 0x97: pending_.clear(); return Handle(DcRequest::ClockCommand, QByteArray(1, char(byte)), -1);
        case 0xBA: pending_.clear(); return Handle(DcRequest::DisplayRevision, QByteArray(1, char(byte)), -1);
        case 0xA8: state_ = State::Command; pendingLength_ = 2; return;
        case 0xB1: case 0xB2: case 0xB4: case 0x91: state_ = State::Command; pendingLength_ = 3; return;
        default:
            pending_.clear();
            return Record({DcRequest::Unknown, QByteArray(1, char(byte)), -1, false});
        }
    case State::Command: {
        if (pending_.size() < pendingLength_)
            return;
        const QByteArray bytes = pending_;
        pending_.clear();
        // Must come before Handle(), which may set state_ to await a packet. Resetting it
        // afterwards would undo that, and the packet's bytes would be taken for commands.
        state_ = State::Idle;
        // The high byte comes first: 0x01 0x20 is page 288. Whether the page exists is decided in
        // Handle().
        const int page = bytes.size() == 3 ? uint8_t(bytes[1]) * 256 + uint8_t(bytes[2]) : -1;
        switch (uint8_t(bytes[0])) {
        case 0xA8: return Handle(DcRequest::Sleep, bytes, -1);
        case 0xB1: return Handle(DcRequest::PageRead, bytes, page);
        case 0xB2: return Handle(DcRequest::PageWrite, bytes, page);
        case 0xB4: return Handle(DcRequest::BlockRead, bytes, page);
        default: return Handle(DcRequest::KeepAwake, bytes, -1);
        }
    }
    case State::ClockPacket:
        if (pending_.size() < 9)
            return;
        state_ = State::Idle;
        return Handle(DcRequest::ClockPacket, std::exchange(pending_, {}), -1);
    case State::PageData:
        if (pending_.size() < 17)
            return;
        state_ = State::Idle;
        return Handle(DcRequest::PageData, std::exchange(pending_, {}), pendingPage_);
    }
}

// Runs on the device thread. Faults are first collected into local flags, then the request is
// carried out or not, and last the reply is altered and queued. Several faults can therefore hit
// one request, and their effects are applied in the fixed order below, whatever order they were
// added in.
void DcSimulator::Handle(DcRequest request, const QByteArray& bytes, int page) {
    QByteArray reply;
    {
        std::lock_guard lock(mutex_);
        // While asleep the device records a request and does nothing else. The return comes before
        // the fault loop, so such requests do not advance any fault's counter.
        if (!awake_ && request != DcRequest::Wake && request != DcRequest::Presence) {
            received_.push_back({request, bytes, page, false});
            changed_.notify_all();
            return;
        }
        bool noAnswer = false, refuse = false, wrongSum = false, lostAck = false, dies = false;
        int delayMs = 0;
        std::optional<int> shortLength, corruptAt, dropAt, resetAfter;
        int duplicateGap = -1, deafMs = 0, beforeGap = 0, afterGap = 0;
        QByteArray before, after;
        for (auto& f : faults_) {
            if (f.fault.request && *f.fault.request != request)
                continue;
            if (f.fault.page >= 0 && f.fault.page != page)
                continue;
            // Counted before the range and the chance are tested, so first and times refer to all
            // matching requests and not only to those hit.
            const int n = ++f.seen;
            if (n < f.fault.first || (f.fault.times > 0 && n >= f.fault.first + f.fault.times))
                continue;
            // The draw lies between 0 and 99, so a chance of 30 is met by the values 0 to 29.
            if (f.fault.percent > 0 && int(f.draw() % 100u) >= f.fault.percent)
                continue;
            switch (f.fault.kind) {
            case DcFault::Kind::NoAnswer: noAnswer = true; break;
            case DcFault::Kind::Refuse: refuse = true; break;
            case DcFault::Kind::WrongChecksum: wrongSum = true; break;
            case DcFault::Kind::ShortReply: shortLength = f.fault.length; break;
            case DcFault::Kind::NoiseBefore:
                before += f.fault.noise;
                beforeGap = std::max(beforeGap, f.fault.gapMs);
                break;
            case DcFault::Kind::NoiseAfter:
                after += f.fault.noise;
                afterGap = std::max(afterGap, f.fault.gapMs);
                break;
            case DcFault::Kind::Duplicate: duplicateGap = f.fault.gapMs; break;
            case DcFault::Kind::DropByte: dropAt = f.fault.length; break;
            case DcFault::Kind::Reset:
                resetAfter = f.fault.length;
                deafMs = f.fault.delayMs;
                break;
            case DcFault::Kind::Late: delayMs = std::max(delayMs, f.fault.delayMs); break;
            case DcFault::Kind::LostAck: lostAck = true; break;
            case DcFault::Kind::PortDies: dies = true; break;
            case DcFault::Kind::CorruptByte: corruptAt = std::max(1, f.fault.length); break;
            case DcFault::Kind::PortDiesAfterBytes: break;
            }
        }
        if (dies) {
            // The request never gets through: the line is gone.
            received_.push_back({request, bytes, page, false});
            // An empty entry that closes the port goes to the back of the queue, so replies queued
            // earlier are still sent first.
            outbox_.push_back({{}, Clock::now(), true});
            changed_.notify_all();
            return;
        }
        // A lost acknowledge is left out on purpose: there the device does carry out the request
        // and only its reply disappears, as with a late reply.
        const bool act = !noAnswer && !refuse && !resetAfter;
        const bool inMemory = page >= 0 && page < Pages();
        if (options_.family != 3)
            reply = AnswerFamily12(request, bytes, page, act);
        else switch (request) {
        case DcRequest::Wake:
            // 18 bytes: the lead byte, 16 characters of identity and their sum. The lead byte is
            // not part of the sum.
            reply = char(kAccept) + identity_ + char(SumOf(identity_, 0, 16));
            if (act)
                awake_ = true;
            break;
        case DcRequest::Sleep:
            reply = QByteArray(1, char(kAccept));
            if (act)
                awake_ = false;
            break;
        case DcRequest::ClockCommand:
            reply = QByteArray(1, char(kAccept));
            if (act)
                state_ = State::ClockPacket;
            break;
        case DcRequest::ClockPacket: {
            // The ninth byte is the sum of the first eight. After a wrong sum Feed() has already
            // gone back to idle, so the clock command is needed again before another packet.
            const bool sumOk = SumOf(bytes, 0, 8) == uint8_t(bytes[8]);
            reply = QByteArray(1, char(sumOk ? kAccept : kRefuse));
            if (noAnswer && !lostAck) {
                state_ = State::ClockPacket;  // lost: still awaited
            } else {
                clockSets_.push_back({bytes, DecodeClock(bytes), uint8_t(bytes[6]), uint8_t(bytes[7]),
                                      sumOk && !refuse});
            }
            break;
        }
        case DcRequest::PageWrite:
            reply = QByteArray(1, char(inMemory ? kAccept : kRefuse));
            // Only an accepted page number makes the device await data. After a refusal it stays
            // idle, and data sent anyway would be read as commands.
            if (act && inMemory) {
                state_ = State::PageData;
                pendingPage_ = page;
            }
            break;
        case DcRequest::PageData: {
            const bool sumOk = SumOf(bytes, 0, 16) == uint8_t(bytes[16]);
            reply = QByteArray(1, char(sumOk ? kAccept : kRefuse));
            const bool store = sumOk && !refuse && inMemory;
            if (store)
                memory_.replace(page * 16, 16, bytes.left(16));
            pageWrites_.push_back({page, bytes.left(16), store});
            break;
        }
        case DcRequest::PageRead:
            if (inMemory) {
                const QByteArray data = memory_.mid(page * 16, 16);
                reply = char(kAccept) + data + char(SumOf(data, 0, 16));
            } else {
                reply = QByteArray(1, char(kRefuse));
            }
            break;
        case DcRequest::BlockRead:
            // All 8 pages must exist: in a memory of 1536 pages the last block that can be read
            // starts at page 1528.
            if (inMemory && page + 8 <= Pages()) {
                const QByteArray data = memory_.mid(page * 16, 128);
                reply = char(kAccept) + data + char(SumOf(data, 0, 128));
            } else {
                reply = QByteArray(1, char(kRefuse));
            }
            break;
        case DcRequest::KeepAwake:
            reply = QByteArray(1, char(kAccept));
            break;
        case DcRequest::DisplayRevision:
            reply = QByteArray(1, char(kAccept)) + char(options_.displayRevision);
            break;
        default:
            break;
        }
        // Silence takes precedence over a refusal. Stray bytes vanish too, since nothing is queued
        // for an empty reply unless a reset is due.
        if (noAnswer || lostAck) {
            reply.clear();
        } else if (refuse) {
            reply = QByteArray(1, char(kRefuse));
            before.clear();
            after.clear();
        } else {
            // A family-2 wake-up carries no sum; a family-1 RAM read does.
            const bool summed = (request == DcRequest::Wake && options_.family == 3) ||
                                request == DcRequest::PageRead || request == DcRequest::BlockRead ||
                                request == DcRequest::RamRead;
            // The size test spares one-byte refusals, which carry no sum. Adding 1 always gives a
            // wrong value, as 0xFF wraps to 0x00.
            if (wrongSum && summed && reply.size() > 2)
                reply[reply.size() - 1] = char(uint8_t(reply[reply.size() - 1]) + 1);
            if (corruptAt && *corruptAt < reply.size())
                reply[*corruptAt] = char(~uint8_t(reply[*corruptAt]));
            // A length of 0 stands for half the reply, so 18 bytes become 9. Dropping a byte comes
            // after this and counts within what is left.
            if (shortLength)
                reply = reply.left(*shortLength > 0 ? *shortLength : int(reply.size() / 2));
            if (dropAt && *dropAt < reply.size())
                reply.remove(*dropAt, 1);
            // Stray bytes are joined only after the faults that address a byte by its index, so
            // those indices count from the start of the reply proper. A duplicate made later
            // repeats the joined bytes as well.
            if (beforeGap == 0)
                reply = before + reply, before.clear();
            if (afterGap == 0)
                reply += after, after.clear();
        }
        if (resetAfter) {
            // Whatever the device had ready goes only as far as it got before the restart.
            reply = (before + reply).left(*resetAfter);
            before.clear();
            after.clear();
            duplicateGap = -1;
        }
        // Asked even when no reply will be sent, so that the rules of the latency plan count
        // unanswered requests too and a resend is number 2.
        const int latencyMs = LatencyOf(request, page);
        received_.push_back({request, bytes, page, !reply.isEmpty(), latencyMs});
        const auto byteTime = options_.baud > 0 ? std::chrono::nanoseconds(10'000'000'000LL / options_.baud)
                                                : std::chrono::nanoseconds(0);
        // Ten bits a byte: at 9600 baud a byte takes about 1.04 ms, so a 3-byte command has fully
        // arrived some 3.1 ms after its first byte. Without a baud rate this is simply the time of
        // the first byte.
        const Clock::time_point arrived =
            pendingStart_ + std::chrono::duration_cast<Clock::duration>(byteTime * bytes.size());
        Clock::time_point notBefore = arrived;
        if (delayMs > 0)
            notBefore = std::max<Clock::time_point>(notBefore, pendingStart_ + std::chrono::milliseconds(delayMs));
        const auto latency = std::chrono::milliseconds(latencyMs);
        if (resetAfter) {
            // Queued even when no byte is to be sent, because Flush() performs the restart when it
            // reaches this entry.
            outbox_.push_back({reply, notBefore, false, arrived, latency, false, {}, true, deafMs});
        } else if (!reply.isEmpty()) {
            // A stray byte ahead of the reply leaves when the reply would have, the reply
            // beforeGap after it.
            if (!before.isEmpty())
                outbox_.push_back({before, notBefore, false, arrived, latency});
            if (before.isEmpty())
                outbox_.push_back({reply, notBefore, false, arrived, latency});
            else
                outbox_.push_back({reply, {}, false, {}, {}, true, std::chrono::milliseconds(beforeGap)});
            if (!after.isEmpty())
                outbox_.push_back({after, {}, false, {}, {}, true, std::chrono::milliseconds(afterGap)});
            if (duplicateGap >= 0)
                outbox_.push_back({reply, {}, false, {}, {}, true, std::chrono::milliseconds(duplicateGap)});
        }
    }
    changed_.notify_all();
}

// Sends what is due and returns when it wants to be called again, or the maximum time point when
// nothing is waiting. Run() uses the result as its timeout. A reply may need several calls;
// frontStarted_, sentOfFront_ and nextWrite_ carry its progress from one to the next.
DcSimulator::Clock::time_point DcSimulator::Flush() {
    const bool paced = options_.baud > 0;
    const auto byteTime = paced ? std::chrono::nanoseconds(10'000'000'000LL / options_.baud)
                                : std::chrono::nanoseconds(0);
    while (!stopping_ && master_ >= 0) {
        // Read once in each pass, so the test here and the cap on the chunk below use the same
        // limit even if a test changes it meanwhile.
        const long long limit = dieAfterBytes_;
        if (limit >= 0 && bytesSent_ >= limit) {
            // The line dies a moment after its last byte, so that byte still reaches the link.
            const auto now = Clock::now();
            if (!dieAt_)
                dieAt_ = now + std::chrono::milliseconds(100);
            if (now < *dieAt_)
                return *dieAt_;
            frontStarted_ = false;
            CloseMaster();
            return Clock::time_point::max();
        }
        Outgoing front;
        {
            std::lock_guard lock(mutex_);
            if (outbox_.empty())
                return Clock::time_point::max();
            // Works on a copy so that the mutex is not held during the write.
            front = outbox_.front();
        }
        const auto now = Clock::now();
        if (!frontStarted_) {
            // A byte is there once its own wire time has passed; a reply never overtakes
            // the one before it. A slow device begins the request when it has arrived and
            // the answer before has left (nextWrite_ is then where that answer ended).
            const auto begun = std::max(front.arrived, nextWrite_);
            // A duplicate or a stray byte follows the reply before it by its own gap.
            const auto afterPrevious = front.follows ? std::max(nextWrite_, answerEnded_) + front.gap
                                                     : Clock::time_point{};
            // The latest of these conditions decides; they do not add up. If a request arrived at
            // 3 ms, the answer before it ended at 40 ms and the latency is 20 ms, the reply starts
            // at 60 ms, but a notBefore of 700 ms would override that. One byte time is added
            // because a byte is complete only at the end of its time on the wire.
            nextWrite_ = std::max<Clock::time_point>(
                             {now, front.notBefore, nextWrite_, begun + front.latency, afterPrevious}) +
                         byteTime;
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
        if (front.reset && sentOfFront_ >= front.bytes.size()) {
            ResetNow(front.deafMs);
            return Clock::time_point::max();
        }
        // With a baud rate bytes go out one by one, each at its own time; without one the rest of
        // the reply is written in a single call.
        int chunk = paced ? 1 : int(front.bytes.size()) - sentOfFront_;
        // The limit may fall inside a reply, and then only the bytes up to it are sent. At least
        // one is left here, since a limit already reached was handled above.
        if (limit >= 0)
            chunk = int(std::min<long long>(chunk, limit - bytesSent_));
        const ssize_t n = ::write(master_, front.bytes.constData() + sentOfFront_, size_t(chunk));
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            CloseMaster();
            return Clock::time_point::max();
        }
        if (n <= 0)
            return now + std::chrono::milliseconds(5);  // terminal full: try again shortly
        sentOfFront_ += int(n);
        bytesSent_ += n;
        nextWrite_ += byteTime * n;
        if (sentOfFront_ >= front.bytes.size()) {
            if (front.reset)
                continue;  // the restart, on the next pass
            std::lock_guard lock(mutex_);
            // Entries are recorded once completely written, stray bytes and duplicates included. A
            // reply cut off by a closing port or by a reset is not listed.
            sentReplies_.push_back(front.bytes);
            if (!outbox_.empty())
                outbox_.pop_front();
            frontStarted_ = false;
            // The next reply starts where this one ended on the wire.
            nextWrite_ -= byteTime;
            // Feed() measures the wait for awaited data from here, and duplicates and stray bytes
            // place their gap after it.
            answerEnded_ = now;
        }
    }
    return Clock::time_point::max();
}

}  // namespace testsupport
