#include "firmwareloader/updater_link.h"

#include "platform/clock.h"

#include <algorithm>
#include <optional>

namespace firmwareloader {
namespace {

constexpr quint8 kAck = 0x5A;
constexpr quint8 kRefused = 0xA5;
constexpr int kPassMs = 20;
constexpr int kSlackMs = 50;   // added to every wait for an answer: scheduling and the passes
constexpr int kBaud = 38400;
constexpr int kAfterTimeOutMs = 1000;

int WireMs(int bytes) { return int((qint64(bytes) * 10000 + kBaud - 1) / kBaud); }

qint64 Now() { return platform::Clock::Current().MonotonicMs(); }

QByteArray Command(quint8 code, int value) {
    QByteArray b(3, 0);
    b[0] = char(code);
    b[1] = char((value >> 8) & 0xFF);
    b[2] = char(value & 0xFF);
    return b;
}

quint8 Sum(const QByteArray& b, int from, int count) {
    unsigned s = 0;
    for (int i = from; i < from + count && i < b.size(); ++i) s += quint8(b[i]);
    return quint8(s & 0xFF);
}

int Bcd(int x) { return (x / 10) * 16 + x % 10; }

}  // namespace

bool UpdaterLink::Aborted(const Exchange& x) const {
    return (x.testWait && AbortWait.load()) || (x.testTransfer && AbortTransfer.load());
}

int UpdaterLink::ReplyLength(Kind kind) {
    switch (kind) {
        case Kind::Wake: return 18;
        case Kind::Block: return 130;
        case Kind::Build: return 2;
        case Kind::Ack: break;
    }
    return 1;
}

void UpdaterLink::NoteLatency(qint64 ms) {
    latencies_[size_t(nextLatency_)] = std::clamp<qint64>(ms, 0, kLongestWaitMs);
    largestEver_ = std::max(largestEver_, latencies_[size_t(nextLatency_)]);
    nextLatency_ = (nextLatency_ + 1) % int(latencies_.size());
    latencyCount_ = std::min(latencyCount_ + 1, int(latencies_.size()));
}

qint64 UpdaterLink::LargestLatencyMs() const {
    qint64 most = 0;
    for (int i = 0; i < latencyCount_; ++i) most = std::max(most, latencies_[size_t(i)]);
    return most;
}

int UpdaterLink::AnswerWindowMs(const Exchange& x) const {
    const qint64 need = 2 * LargestLatencyMs() + WireMs(ReplyLength(x.kind)) + kSlackMs;
    return int(std::clamp<qint64>(need, x.timeoutMs, std::max(x.timeoutMs, kLongestWaitMs)));
}

void UpdaterLink::Answered() {
    if (!owed_.empty()) owed_.erase(owed_.begin());
}

bool UpdaterLink::Settle() {
    if (owed_.empty()) return true;
    Exchange owed;
    owed.kind = owedKind_;
    owed.timeoutMs = owedTimeoutMs_;
    const int length = ReplyLength(owedKind_);
    // An owed answer may come as late as any answer of this device ever did.
    const int window = int(std::max<qint64>(AnswerWindowMs(owed), largestEver_ + largestEver_ / 2 +
                                                                       WireMs(length) + kSlackMs));
    // Once an answer has begun, the rest of it needs only its wire time.
    const qint64 quiet = WireMs(length) + kSlackMs;
    qint64 deadline = std::max(owed_.back(), lastByteAt_) + window;
    const qint64 limit = Now() + window + kLongestWaitMs;
    int ofAnswer = 0;   // bytes of the answer now coming in
    while (!line_.Failed()) {
        const qint64 now = Now();
        if (now >= deadline) break;
        if (now >= limit) {
            // A line that never falls quiet: nothing sent on it could be told apart.
            owed_.clear();
            return false;
        }
        const QByteArray got = line_.Receive(512, int(std::min<qint64>(deadline - now, kPassMs)));
        if (got.isEmpty()) continue;
        const qint64 at = lastByteAt_ = Now();
        if (ofAnswer == 0 && !owed_.empty()) NoteLatency(at - owed_.front());
        ofAnswer += int(got.size());
        while (!owed_.empty() && ofAnswer >= length) {
            ofAnswer -= length;
            Answered();
        }
        // A refusal is one byte whatever the request: a short answer may be all there is.
        deadline = std::max(deadline, at + (owed_.empty() ? quiet : window));
    }
    owed_.clear();
    return true;
}

void UpdaterLink::Resync() {
    // A device that took part of a command as the start of its data gives the data up after
    // a while without bytes; the line is left quiet longer than that.
    qint64 until = Now() + kLongestWaitMs;
    while (!line_.Failed() && Now() < until) {
        if (!line_.Receive(512, int(std::min<qint64>(until - Now(), kPassMs))).isEmpty()) {
            lastByteAt_ = Now();
            until = std::max(until, lastByteAt_ + kLongestWaitMs / 2);
        }
    }
    owed_.clear();
}

bool UpdaterLink::Send(const Exchange& x) {
    if (line_.Failed()) return false;
    // A repeat of the same read may go out while its answer is owed: any answer serves it.
    const bool repeat = owedRepeatable_ && x.kind != Kind::Ack && x.bytes == owedBytes_;
    if (!owed_.empty() && !repeat && !Settle()) {
        OutOfStep = true;
        return false;
    }
    if (x.flush) line_.Purge();
    QByteArray out = x.bytes;
    out.append(char(0));
    bytesSent_ += out.size();
    // A line that takes no bytes (a port that never opened) loses the request: its wait
    // runs out as for a request lost on the way.
    line_.Send(out);
    lastSendAt_ = Now();
    owed_.push_back(lastSendAt_);
    owedBytes_ = x.bytes;
    owedKind_ = x.kind;
    owedTimeoutMs_ = x.timeoutMs;
    owedRepeatable_ = x.kind != Kind::Ack;
    return !line_.Failed();
}

UpdaterLink::Got UpdaterLink::Await(const Exchange& x, QByteArray& buffer, int atLeastMs) {
    buffer.clear();
    const qint64 start = owed_.empty() ? Now() : owed_.back();
    const int window = std::max(AnswerWindowMs(x), atLeastMs);
    for (;;) {
        if (line_.Failed()) return Got::LineLost;
        if (Aborted(x)) return Got::Aborted;
        if (!buffer.isEmpty()) {
            const quint8 first = quint8(buffer[0]);
            std::optional<Got> got;
            switch (x.kind) {
                case Kind::Ack:
                    if (first == kAck) got = Got::Complete;
                    else if (first == kRefused) got = Got::Refused;
                    break;
                case Kind::Wake:
                    if (buffer.size() >= 18) got = Got::Complete;
                    break;
                case Kind::Build:
                    if (buffer.size() >= 2) got = Got::Complete;
                    break;
                case Kind::Block:
                    if (first == kRefused) got = Got::Refused;
                    // The reply counts only with its sum byte, and only when the sum is right.
                    else if (first == kAck && buffer.size() >= 130)
                        got = Sum(buffer, 1, 128) == quint8(buffer[129]) ? Got::Complete : Got::Refused;
                    break;
            }
            if (got) {
                Answered();
                return *got;
            }
        }
        const qint64 left = window - (Now() - start);
        if (left < 0) {
            // A block read given up on stays owed: its answer may still come, later than this
            // command's own window, and is waited out (Settle) before anything else is sent;
            // a resend of the same read may take it meanwhile.
            if (x.kind == Kind::Block) return Got::TimedOut;
            // Quiet for as long as this device could take: nothing sent so far can still
            // be answered. Part of an answer may still be followed by the rest: it stays owed.
            if (buffer.isEmpty()) {
                if (unansweredSince_ < 0 && !owed_.empty()) unansweredSince_ = owed_.front();
                owed_.clear();
            }
            return Got::TimedOut;
        }
        const QByteArray got = line_.Receive(512, int(std::min<qint64>(left + 1, kPassMs)));
        if (got.isEmpty()) continue;
        lastByteAt_ = Now();
        // A command with data to follow, resent after a time-out, may be answering its
        // first send: its latency counts from there, the longest it can be. (Any answer of a
        // repeated read serves, and a device restarting answers none of the polls before.)
        if (buffer.isEmpty()) {
            answerAt_ = lastByteAt_;
            NoteLatency(lastByteAt_ - (x.stateful && unansweredSince_ >= 0 ? unansweredSince_
                                       : owed_.empty()                     ? start
                                                                           : owed_.front()));
            unansweredSince_ = -1;
        }
        buffer += got;
    }
}

UpdaterLink::Got UpdaterLink::Collect(const Exchange& x, QByteArray& buffer, int sends, qint64 latencyBefore) {
    // Every byte is one answer: an acknowledge or a refusal.
    const qint64 firstAnswerAt = answerAt_;
    const int window = std::max(AnswerWindowMs(x), kAfterTimeOutMs);
    qint64 deadline = std::max(lastByteAt_, owed_.empty() ? qint64(0) : owed_.back()) + window;
    while (int(buffer.size()) < sends && !line_.Failed()) {
        const qint64 now = Now();
        if (now >= deadline) break;
        const QByteArray got = line_.Receive(512, int(std::min<qint64>(deadline - now, kPassMs)));
        if (got.isEmpty()) continue;
        lastByteAt_ = Now();
        buffer += got;
        deadline = lastByteAt_ + window;
    }
    owed_.clear();
    if (line_.Failed()) return Got::LineLost;
    // The device is where its last answer left it. One answer to several sends: the others
    // were lost on the way in, as the wait before each resend was longer than this device had
    // ever taken to answer. More than one answer, but fewer than the sends: a send answered
    // late, and a later one may have been taken as the start of the data the acknowledge asked
    // for. That cannot be told apart: the device is left to give the data up, and the
    // command fails.
    // A lone acknowledge is the resend's when it came as soon after the resend as this
    // device answered before; one that came later may be the first send's, with the resend
    // taken as data.
    const quint8 last = quint8(buffer[buffer.size() - 1]);
    const bool soonAfterResend = firstAnswerAt - lastSendAt_ <= 2 * latencyBefore + kSlackMs;
    if (last == kAck && ((buffer.size() == 1 && soonAfterResend) || int(buffer.size()) >= sends))
        return Got::Complete;
    if (last == kRefused && int(buffer.size()) >= sends) return Got::Refused;
    if (last == kRefused && buffer.size() == 1) return Got::Refused;
    OutOfStep = true;
    Resync();
    return Got::OutOfStep;
}

UpdaterLink::Got UpdaterLink::Run(const Exchange& x, QByteArray* reply) {
    QByteArray buffer;
    int sends = 1;                    // sends since the last answer
    bool resentAfterTimeOut = false;  // one of them after a time-out
    unansweredSince_ = -1;
    const qint64 latencyBefore = LargestLatencyMs();
    if (!Send(x)) return line_.Failed() ? Got::LineLost : Got::OutOfStep;
    for (int resends = 0;;) {
        // After a time-out a command with data to follow waits longer for the answer to its
        // resend, so that a late answer to the first send comes before a second resend.
        Got got = Await(x, buffer, resentAfterTimeOut && x.stateful ? kAfterTimeOutMs : 0);
        if (got == Got::LineLost || got == Got::Aborted) return got;
        if (resentAfterTimeOut && x.stateful && (got == Got::Complete || got == Got::Refused))
            got = Collect(x, buffer, sends, latencyBefore);
        if (got == Got::LineLost || got == Got::OutOfStep) return got;
        if (got == Got::Complete) {
            if (reply) *reply = buffer;
            return got;
        }
        if (got == Got::Refused && x.refusal == OnRefusal::EndsWait) return got;
        // Sent once only: a second copy could reach a device that stored the first.
        if (x.resends == 0) return got;
        if (got == Got::TimedOut) {
            resentAfterTimeOut = true;
        } else {
            // Every send so far is answered: the resend starts afresh.
            resentAfterTimeOut = false;
            sends = 0;
        }
        ++resends;
        ++sends;
        if (!Send(x)) return line_.Failed() ? Got::LineLost : Got::OutOfStep;
        if (x.onResend) x.onResend(resends);
        // The answer to the last resend is not awaited; it stays owed, and nothing else is
        // sent before it has come or cannot come any more.
        if (resends >= x.resends) return Got::TimedOut;
    }
}

bool UpdaterLink::WakeAndIdentify() {
    Exchange x;
    x.bytes = QByteArray(1, char(0x84));
    x.kind = Kind::Wake;
    x.timeoutMs = 1000;
    x.resends = 4;
    x.testWait = true;
    x.flush = true;
    int identities = 0, failedAttempts = 0;
    bool complete = false;
    QByteArray reply;
    auto readIdentity = [&] {
        QString id;
        for (int i = 1; i <= 16; ++i) id += QChar(char16_t(quint8(reply[i])));
        DeviceIdentity = id;
    };
    for (;;) {
        const Got got = Run(x, &reply);
        complete = got == Got::Complete;
        if (complete && identities < 2) {
            readIdentity();
            ++identities;
            continue;
        }
        if (!complete && got != Got::Aborted && ++failedAttempts < 4) continue;
        break;
    }
    if (complete) readIdentity();
    return complete;
}

bool UpdaterLink::SendBlockCommand(int address, quint8 code) {
    Exchange x;
    x.bytes = Command(code, address);
    x.timeoutMs = 100;
    x.resends = 11;
    x.testWait = x.testTransfer = true;
    x.stateful = true;
    if (Run(x) == Got::Complete) return true;
    LinkFailed = true;
    return false;
}

void UpdaterLink::UploadBlock(int address, quint8 code, const QByteArray& packet) {
    if (LinkFailed) return;
    Exchange x;
    x.bytes = packet.left(129);
    x.timeoutMs = 1000;
    x.testWait = x.testTransfer = true;
    QByteArray buffer;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        AbortWait = false;
        const bool outOfStepBefore = OutOfStep;
        OutOfStep = false;
        const bool accepted = SendBlockCommand(address, code);
        const bool resynced = OutOfStep;
        OutOfStep = OutOfStep || outOfStepBefore;
        if (!accepted && resynced && attempt < 4) {
            // The line was left quiet until the device gave up what it took as data: the
            // block starts again.
            LinkFailed = false;
            continue;
        }
        if (!accepted || LinkFailed) return;
        unansweredSince_ = -1;
        if (!Send(x)) break;
        const Got got = Await(x, buffer);
        if (got == Got::Complete) {
            WaitSeconds(0.1);
            return;
        }
        if (got == Got::Aborted) return;
        if (got == Got::LineLost) break;
    }
    LinkFailed = true;
}

void UpdaterLink::EndCodeUpload(quint8 code, int value) {
    AbortTransfer = false;
    Exchange x;
    x.bytes = Command(code, value);
    x.timeoutMs = 1000;
    x.resends = 4;
    x.testTransfer = true;
    x.flush = true;
    if (Run(x) != Got::Complete) LinkFailed = true;
}

void UpdaterLink::EndSecondUpload(int value) { EndCodeUpload(0xB8, value); }

void UpdaterLink::ReadBlock(int page) {
    AbortWait = false;
    Exchange x;
    x.bytes = Command(0xB4, page);
    x.kind = Kind::Block;
    x.timeoutMs = 200;
    x.resends = 4;
    x.testWait = x.testTransfer = true;
    x.flush = true;
    QByteArray reply;
    if (Run(x, &reply) == Got::Complete) Block = reply.mid(1, 128);
    else LinkFailed = true;
}

bool UpdaterLink::SendWriteCommand(int page) {
    AbortWait = false;
    Exchange x;
    x.bytes = Command(0xB2, page);
    x.timeoutMs = 100;
    x.resends = 11;
    x.refusal = OnRefusal::EndsWait;
    x.testWait = x.testTransfer = true;
    x.flush = true;
    x.stateful = true;
    return Run(x) == Got::Complete;
}

void UpdaterLink::WritePage(int page, const QByteArray& page17) {
    AbortWait = false;
    Exchange x;
    x.bytes = page17.left(17);
    x.timeoutMs = 200;
    // The page data is never sent twice: a device that stored it and whose acknowledge was
    // lost or late would read a second copy as commands. An unacknowledged packet fails
    // the command; once the line has been left quiet (the device gives up any data it
    // waits for), the page starts again from its write command. Writing the same bytes to
    // the same page again changes nothing.
    x.resends = 0;
    x.testWait = true;
    x.stateful = true;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (!SendWriteCommand(page)) break;
        const Got got = Run(x);
        if (got == Got::Complete) return;
        if (got == Got::Aborted || got == Got::LineLost || got == Got::Refused) break;
        Resync();
    }
    LinkFailed = true;
}

bool UpdaterLink::SendClockCommand() {
    Exchange x;
    x.bytes = QByteArray(1, char(0x97));
    x.timeoutMs = 100;
    x.resends = 4;
    x.testWait = true;
    x.flush = true;
    x.stateful = true;
    return Run(x) == Got::Complete;
}

QByteArray UpdaterLink::ClockPacket(const QString& d, const QString& t, quint8 extraByte) {
    auto two = [](const QString& s, int from) { return s.mid(from, 2).toInt(); };
    QByteArray p(9, 0);
    p[0] = char(Bcd(two(d, 6)));
    p[1] = char(Bcd(two(d, 3)));
    p[2] = char(Bcd(two(d, 0)));
    p[3] = char(Bcd(two(t, 6)));
    p[4] = char(Bcd(two(t, 3)));
    const int h = two(t, 0);
    p[5] = char(h < 12 ? Bcd(h) : h == 12 ? 0x92 : 0x80 + Bcd(h - 12));
    p[6] = char(extraByte);
    p[7] = 0;
    p[8] = char(Sum(p, 0, 8));
    return p;
}

void UpdaterLink::SetDeviceClock(const QString& dateText, const QString& timeText, quint8 extraByte) {
    AbortWait = false;
    Exchange x;
    x.bytes = ClockPacket(dateText, timeText, extraByte);
    x.timeoutMs = 1000;
    // As page data: the packet is sent once; an unacknowledged one fails the command, and
    // after a quiet line the clock starts again from its command.
    x.resends = 0;
    x.refusal = OnRefusal::EndsWait;
    x.testWait = true;
    x.flush = true;
    x.stateful = true;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (!SendClockCommand()) break;
        const Got got = Run(x);
        if (got == Got::Complete || got == Got::Aborted) return;
        if (got == Got::LineLost || got == Got::Refused) break;
        Resync();
    }
    LinkFailed = true;
}

quint8 UpdaterLink::ReadLCDRev() {
    Exchange x;
    x.bytes = QByteArray(1, char(0xBA));
    x.kind = Kind::Build;
    x.timeoutMs = 1000;
    x.resends = 11;
    x.testWait = true;
    QByteArray reply;
    return Run(x, &reply) == Got::Complete ? quint8(reply[1]) : 0;
}

void UpdaterLink::EndLink() {
    AbortTransfer = false;
    Exchange x;
    x.bytes = QByteArray("\xA8\x99", 2);
    x.timeoutMs = 1000;
    x.resends = 4;
    x.testTransfer = true;
    if (Run(x) != Got::Complete) LinkFailed = true;
}

bool UpdaterLink::AwaitRestart(const std::function<void(int)>& onResend) {
    AbortWait = false;
    Exchange x;
    x.bytes = QByteArray(1, char(0x84));
    x.kind = Kind::Wake;
    x.timeoutMs = 5000;
    x.resends = 61;
    x.testWait = true;
    x.onResend = onResend;
    return Run(x) == Got::Complete;
}

void UpdaterLink::WaitSeconds(double seconds) {
    platform::Clock& clock = platform::Clock::Current();
    const qint64 start = clock.MonotonicMs();
    const qint64 ms = qint64(seconds * 1000.0);
    while (clock.MonotonicMs() - start <= ms) clock.SleepMs(int(ms - (clock.MonotonicMs() - start)) + 1);
}

}  // namespace firmwareloader
