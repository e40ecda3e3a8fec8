#include "devicelink/serial_line.h"

#include "common/registry_files_shell.h"
#include "platform/clock.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <utility>

namespace devicelink {

namespace {
constexpr int kSliceMs = 50;        // how often a long receive looks at its cancel flag
constexpr quint16 kCableVendor = 0x0403;
constexpr quint16 kCableProduct = 0xF460;
}  // namespace

QByteArray Line::ReceiveExactly(int n, int timeoutMs, const std::atomic<bool>* cancel) {
    QByteArray got;
    platform::Clock& clock = platform::Clock::Current();
    const qint64 deadline = clock.MonotonicMs() + std::max(timeoutMs, 0);
    while (got.size() < n && !(cancel && *cancel)) {
        const qint64 left = deadline - clock.MonotonicMs();
        if (left <= 0) break;
        got += Receive(n - int(got.size()), int(std::min<qint64>(left, kSliceMs)));
    }
    return got;
}

SerialLine::SerialLine() : port_(std::make_unique<QSerialPort>()) {
    // The port's errors are also reported while no command waits on it (the transfer thread
    // idle in its event loop): a port whose other end has gone keeps signalling itself
    // readable, and would keep that thread busy for nothing. CheckError tells such a port
    // from a passing error and lets it go.
    // A modem line the port cannot set (a pseudo-terminal has none) is no failure of the line.
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(), [this](QSerialPort::SerialPortError e) {
        if (!settingModemLine_ &&
            (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError))
            CheckError();
    });
}

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const QString& portName, qint32 baud) {
    Close();
    error_.clear();
    failed_ = false;
    Timing().Reset();
    port_->setPortName(portName);
    if (!port_->open(QIODevice::ReadWrite)) {
        error_ = port_->errorString();
        return false;
    }
    const bool set = port_->setBaudRate(baud) && port_->setDataBits(QSerialPort::Data8) &&
                     port_->setParity(QSerialPort::NoParity) && port_->setStopBits(QSerialPort::OneStop) &&
                     port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        error_ = port_->errorString();
        port_->close();
        return false;
    }
    port_->clear();
    return true;
}

void SerialLine::Close() {
    if (port_->isOpen()) port_->close();
}

QString SerialLine::PortName() const { return port_->portName(); }
QString SerialLine::ErrorText() const { return error_; }
bool SerialLine::IsOpen() const { return port_->isOpen(); }

bool SerialLine::OtherEndGone() const {
    const int fd = int(port_->handle());
    if (fd < 0) return true;
    // The terminal itself says whether it has been hung up: a pulled USB cable and a
    // closed pseudo-terminal master both leave the descriptor in hang-up, for good. Asked
    // without waiting: it is a state, not an event.
    pollfd p{fd, short(POLLIN | POLLOUT), 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialLine::CheckError() {
    const QSerialPort::SerialPortError e = port_->error();
    if (e == QSerialPort::NoError) return;
    if (e == QSerialPort::TimeoutError) {
        port_->clearError();
        return;
    }
    // A read, write or resource error on a terminal that is still there passes: a read
    // notice that comes after its bytes were already taken in (the event loop's readiness
    // outlived by a wait that read them) finds nothing and is reported as a read error;
    // a full output buffer is reported as a resource error. The next wait looks again.
    if ((e == QSerialPort::ReadError || e == QSerialPort::WriteError || e == QSerialPort::ResourceError) &&
        port_->isOpen() && !OtherEndGone()) {
        port_->clearError();
        return;
    }
    if (!failed_) error_ = port_->errorString();
    failed_ = true;
    // Nothing more will come: the port is let go, and with it the notifier that would fire
    // on the dead descriptor again and again. The line stays failed until it is opened again.
    if (port_->isOpen()) port_->close();
}

QByteArray SerialLine::Idle(int timeoutMs) {
    if (timeoutMs > 0) platform::Clock::Current().SleepMs(timeoutMs);
    return {};
}

bool SerialLine::Send(const QByteArray& bytes) {
    if (!port_->isOpen() || failed_) return false;
    const bool queued = port_->write(bytes) == bytes.size();
    // Without an event loop on this thread the bytes leave only while we wait for them.
    const int ms = 100 + int(bytes.size() * 10000LL / std::max<qint32>(port_->baudRate(), 1200));
    if (queued) port_->waitForBytesWritten(ms);
    CheckError();
    return queued && !failed_;
}

QByteArray SerialLine::Receive(int maxBytes, int timeoutMs) {
    if (!port_->isOpen() || failed_) return Idle(timeoutMs);
    if (maxBytes <= 0) return {};
    platform::Clock& clock = platform::Clock::Current();
    const qint64 start = clock.MonotonicMs();
    if (port_->bytesAvailable() == 0) port_->waitForReadyRead(std::max(timeoutMs, 0));
    QByteArray got = port_->read(maxBytes);
    CheckError();
    // A port in error returns from its waits at once: no bytes now means none will come.
    if (got.isEmpty() && failed_) return Idle(timeoutMs);
    // A line whose other end has gone (the cable pulled, the terminal closed) reports
    // itself readable at once and gives nothing, often without any error: the rest of
    // the wait is slept, so that an idle wait on it never spins. A live line wakes the
    // wait only with bytes, so this costs it nothing.
    if (got.isEmpty() && timeoutMs > 0) {
        const qint64 left = start + timeoutMs - clock.MonotonicMs();
        if (left > 0) clock.SleepMs(int(std::min<qint64>(left, kSliceMs)));
    }
    return got;
}

void SerialLine::Flush() {
    if (port_->isOpen() && port_->bytesToWrite() > 0) port_->waitForBytesWritten(1000);
}

void SerialLine::Purge() {
    if (!port_->isOpen()) return;
    port_->waitForReadyRead(0);   // take in what the system holds, so that it goes too
    port_->clear(QSerialPort::AllDirections);
    port_->clearError();
}

void SerialLine::SetModemLine(bool on) {
    if (!port_->isOpen()) return;
    settingModemLine_ = true;
    if (!port_->setDataTerminalReady(on)) port_->clearError();
    settingModemLine_ = false;
}

qint32 FamilyBaudRate(int linkFamily) { return linkFamily == 1 || linkFamily == 2 ? 9600 : 38400; }

QString VerifyUSBPort() {
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports) {
        if (p.hasVendorIdentifier() && p.hasProductIdentifier() && p.vendorIdentifier() == kCableVendor &&
            p.productIdentifier() == kCableProduct)
            return p.portName();
    }
    const QString named = Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE,
                                                               Global_Functions::ProgramKey(), kComPortSetting)
                              .trimmed();
    if (named.isEmpty() || named == Global_Functions::NotFound()) return {};
    if (named.startsWith('/')) return QFileInfo::exists(named) ? named : QString();
    for (const QSerialPortInfo& p : ports)
        if (p.portName() == named || p.systemLocation() == named) return named;
    return QFileInfo::exists(QStringLiteral("/dev/") + named) ? named : QString();
}

// --- Answer timing -----------------------------------------------------------------------

namespace {
// Added to every wait for a late answer: the passes that take bytes in and scheduling.
constexpr int kSlackMs = 50;
// Longest a line is waited on to go quiet: a device that never stops talking cannot hold
// the link, and the reads that follow, in doubt, end in a clear failure.
constexpr int kMostSettleMs = 30000;
qint64 NowMs() { return platform::Clock::Current().MonotonicMs(); }
}  // namespace

void AnswerTiming::Reset() { *this = AnswerTiming(); }

void AnswerTiming::Sent(int replyLength, int intervalMs, int wireMs, bool resend) {
    unsolicited_ = false;
    sentSettled_ = !resend && owed_.empty();
    lastIntervalMs_ = intervalMs;
    lastWireMs_ = wireMs;
    owed_.push_back({NowMs(), std::max(replyLength, 1), intervalMs, wireMs});
    if (resend) ++resends_;
}

void AnswerTiming::FirstByte() {
    matched_ = false;
    if (owed_.empty()) return;
    lastAnswerAt_ = NowMs();
    ambiguousSample_ = owed_.size() > 1 ? nextSample_ : -1;
    largestBeforeAmbiguous_ = largestLatency_;
    matched_ = true;
    matchedRequest_ = owed_.front();
    matchedSampleIndex_ = nextSample_;
    matchedPreviousSample_ = samples_[size_t(nextSample_)];
    matchedPreviousCount_ = sampleCount_;
    NoteLatency(lastAnswerAt_ - owed_.front().sentAt);
    owed_.erase(owed_.begin());
}

void AnswerTiming::Unmatch() {
    if (!matched_) return;
    matched_ = false;
    // Bytes that never made a whole reply: whose they were cannot be told.
    ++doubts_;
    inDoubt_ = true;
    owed_.insert(owed_.begin(), matchedRequest_);
    samples_[size_t(matchedSampleIndex_)] = matchedPreviousSample_;
    sampleCount_ = matchedPreviousCount_;
    nextSample_ = matchedSampleIndex_;
    ambiguousSample_ = -1;
}

void AnswerTiming::NoteLatency(qint64 ms) {
    largestLatency_ = std::max(largestLatency_, ms);
    samples_[size_t(nextSample_)] = std::max<qint64>(ms, 0);
    nextSample_ = (nextSample_ + 1) % int(samples_.size());
    sampleCount_ = std::min(sampleCount_ + 1, int(samples_.size()));
}

qint64 AnswerTiming::LatencyMs() const {
    qint64 most = 0;
    for (int i = 0; i < sampleCount_; ++i) most = std::max(most, samples_[size_t(i)]);
    return most;
}

int AnswerTiming::WaitMs(int intervalMs, int wireMs) const {
    const qint64 latency = LatencyMs();
    const qint64 need = latency + latency / 4 + wireMs + kSlackMs;
    if (latency <= intervalMs / 2 || need <= intervalMs) return intervalMs;
    return int(std::clamp<qint64>(need, intervalMs, std::max(intervalMs, kLongestWaitMs)));
}

int AnswerTiming::SettleMs(int wireMs) const {
    const qint64 latency = largestLatency_;
    return int(std::min<qint64>(latency + latency / 2 + wireMs + kSlackMs, kMostSettleMs));
}

qint64 AnswerTiming::GiveUp(Line& line, const std::atomic<bool>& cancelled) {
    matched_ = false;
    qint64 dropped = 0;
    for (int i = 0; i < 64 && !line.Failed(); ++i) {
        const QByteArray block = line.Receive(256, 0);
        if (block.isEmpty()) break;
        dropped += block.size();
    }
    if (!dropped && owed_.empty()) return 0;
    // What is owed may still come, and bytes that came may be part of any owed answer:
    // nothing is sent again until the line has been quiet for longer than an answer of
    // this device has ever taken.
    if (dropped) lastAnswerAt_ = NowMs();
    inDoubt_ = true;
    qint64 lastSentAt = 0;
    int wire = lastWireMs_;
    for (const Request& r : owed_) {
        lastSentAt = std::max(lastSentAt, r.sentAt);
        wire = std::max(wire, r.wireMs);
    }
    bool quiet = false;
    dropped += WaitQuiet(line, cancelled, std::max(lastSentAt, lastAnswerAt_), SettleMs(wire), &quiet);
    // Bytes dropped here may have been any answer's, one nobody asked for included: what was
    // taken since the line was last proven is no longer proven.
    if (dropped) ++doubts_;
    // Cut short by a close, the answers stay owed: the next command waits for them first.
    if (quiet || !cancelled) owed_.clear();
    return dropped;
}

qint64 AnswerTiming::WaitQuiet(Line& line, const std::atomic<bool>& cancelled, qint64 quietFrom, int quietMs,
                               bool* quiet) {
    qint64 dropped = 0;
    const qint64 start = NowMs();
    *quiet = false;
    while (!cancelled && !line.Failed()) {
        const qint64 now = NowMs();
        if (now - quietFrom >= quietMs) {
            *quiet = true;
            break;
        }
        if (now - start >= kMostSettleMs) break;
        const QByteArray block = line.Receive(256, int(std::min<qint64>(quietFrom + quietMs - now, 50)));
        if (block.isEmpty()) continue;
        // An answer that came this late: how late this device can be, from the last
        // moment it could have begun it.
        const qint64 at = NowMs();
        largestLatency_ = std::max(largestLatency_, at - quietFrom);
        lastAnswerAt_ = at;
        quietFrom = at;
        dropped += block.size();
    }
    return dropped;
}

qint64 AnswerTiming::InStep(Line& line, const std::atomic<bool>& cancelled) {
    if (!inDoubt_ || !owed_.empty() || !sentSettled_) return 0;
    bool quiet = false;
    const qint64 dropped = WaitQuiet(line, cancelled, NowMs(), SettleMs(lastWireMs_), &quiet);
    Surplus(dropped);
    if (quiet && dropped == 0) {
        inDoubt_ = false;
        ++proofs_;
    }
    return dropped;
}

void AnswerTiming::Asleep(Line& line, const std::atomic<bool>& cancelled, bool answered) {
    if (answered || owed_.empty()) {
        owed_.clear();
        return;
    }
    owed_.resize(1);
    const bool doubt = inDoubt_;
    DropOwed(line, cancelled);
    inDoubt_ = doubt;
}

void AnswerTiming::Surplus(qint64 bytes) {
    if (bytes <= 0 || unsolicited_) return;
    ++doubts_;
    inDoubt_ = true;
}

bool AnswerTiming::Proven(Line& line, const std::atomic<bool>& cancelled, int mark, qint64* dropped) {
    qint64 got = DropOwed(line, cancelled);
    bool quiet = false;
    // Quiet from now: an answer that began before this moment has been taken in already.
    const qint64 late = WaitQuiet(line, cancelled, NowMs(), SettleMs(lastWireMs_), &quiet);
    Surplus(late);
    got += late;
    if (dropped) *dropped += got;
    const bool proven = quiet && late == 0 && doubts_ == mark && !line.Failed() && !cancelled;
    if (proven) ++proofs_;
    return proven;
}

qint64 AnswerTiming::AfterRefusal(Line& line, const std::atomic<bool>& cancelled) {
    qint64 got = DropOwed(line, cancelled);
    bool quiet = false;
    const qint64 late = WaitQuiet(line, cancelled, NowMs(), SettleMs(lastWireMs_), &quiet);
    Surplus(late);
    return got + late;
}

namespace {
// Most times a long read goes back to its last proof before it gives up.
constexpr int kMostRewinds = 8;
// A healthy read is proven after it has read this many times as long as a proof takes.
constexpr int kProofShare = 100;
}  // namespace

ProvenRead::ProvenRead(Line& line, const std::atomic<bool>& cancelled, int first)
    : line_(line), cancelled_(cancelled), from_(first), doubts_(line.Timing().Doubts()),
      proofs_(line.Timing().Proofs()), provedAt_(NowMs()) {}

int ProvenRead::Rewind() {
    doubts_ = line_.Timing().Doubts();
    proofs_ = line_.Timing().Proofs();
    if (++rewinds_ > kMostRewinds) return kGiveUp;
    return from_;
}

void ProvenRead::Proved(int next) {
    from_ = next;
    proofs_ = line_.Timing().Proofs();
    provedAt_ = NowMs();
}

int ProvenRead::Taken(int, int next) {
    AnswerTiming& t = line_.Timing();
    if (t.Doubts() != doubts_) return Rewind();
    // The link proved the line in step while it read this page (a confirmed read on a
    // quiet line): every page before is proven.
    if (t.Proofs() != proofs_) {
        Proved(next);
        return next;
    }
    const int settle = t.SettleMs(0);
    if (NowMs() - provedAt_ >= qint64(settle) * kProofShare) {
        if (t.Proven(line_, cancelled_, doubts_)) {
            Proved(next);
            return next;
        }
        if (cancelled_ || line_.Failed()) return kGiveUp;
        return Rewind();
    }
    return next;
}

int ProvenRead::Done() {
    AnswerTiming& t = line_.Timing();
    if (t.Doubts() == doubts_ && t.Proven(line_, cancelled_, doubts_)) return kProven;
    if (cancelled_ || line_.Failed()) return kGiveUp;
    return Rewind();
}

SettingsPagesScope::SettingsPagesScope(AnswerTiming& t)
    : t_(t), resendsAtStart_(t.resends_), confirmedAtStart_(t.inDoubt_ || t.confirmAll_),
      outerResends_(t.settingsResends_), outerConfirm_(t.confirmAll_) {
    if (t_.settingsPages_++ == 0) t_.settingsResends_ = t_.resends_;
    if (t_.inDoubt_) t_.confirmAll_ = true;
}

SettingsPagesScope::~SettingsPagesScope() {
    if (--t_.settingsPages_ == 0) t_.settingsResends_ = outerResends_;
    t_.confirmAll_ = outerConfirm_;
}

bool SettingsPagesScope::MustReadAgain() const { return !confirmedAtStart_ && !t_.confirmAll_ && t_.resends_ > resendsAtStart_; }

qint64 AnswerTiming::DropOwed(Line& line, const std::atomic<bool>& cancelled) {
    qint64 dropped = 0;
    matched_ = false;
    const int ambiguous = ambiguousSample_;
    const qint64 answeredAt = lastAnswerAt_;
    ambiguousSample_ = -1;
    qint64 lastLostSentAt = -1;
    bool missing = false;
    qint64 shownHere = 0;   // the largest latency of the answers taken in here
    qint64 lastSentAt = 0;
    int settleWire = lastWireMs_;
    for (const Request& r : owed_) {
        lastSentAt = std::max(lastSentAt, r.sentAt);
        settleWire = std::max(settleWire, r.wireMs);
    }
    // A device answers one request after the other: an answer cannot begin before the one
    // before it has come.
    qint64 previousEnd = lastAnswerAt_;
    while (!owed_.empty() && !missing && !cancelled && !line.Failed()) {
        const Request r = owed_.front();
        const qint64 latency = std::max<qint64>(LatencyMs(), r.intervalMs);
        const qint64 deadline = std::max(r.sentAt, previousEnd) + latency + latency / 2 + r.wireMs + kSlackMs;
        qint64 got = 0;
        qint64 firstAt = -1;
        while (got < r.length && !cancelled && !line.Failed()) {
            const qint64 now = NowMs();
            // Once its first byte is in, the rest of an answer needs only its wire time.
            const qint64 until = firstAt < 0 ? deadline : std::max(deadline, firstAt + r.wireMs + kSlackMs);
            if (now >= until) break;
            const QByteArray block = line.Receive(r.length - int(got), int(std::min<qint64>(until - now, 50)));
            if (block.isEmpty()) continue;
            if (firstAt < 0) {
                firstAt = lastAnswerAt_ = NowMs();
                const qint64 latency = firstAt - std::max(r.sentAt, previousEnd);
                shownHere = std::max(shownHere, latency);
                NoteLatency(latency);
            }
            got += block.size();
        }
        dropped += got;
        if (got < r.length) {
            // Lost, or later than this device has been: it may still come, and so may
            // the answers owed after it.
            missing = true;
            if (got == 0) lastLostSentAt = r.sentAt;
            break;
        }
        owed_.erase(owed_.begin());
        previousEnd = NowMs();
    }
    if (missing && !line.Failed()) {
        // Nothing is sent until no answer can come any more: the line is watched until it
        // has been quiet for longer than any answer of this device has taken.
        inDoubt_ = true;
        bool quiet = false;
        const qint64 late = WaitQuiet(line, cancelled, std::max(lastSentAt, lastAnswerAt_),
                                      SettleMs(settleWire), &quiet);
        dropped += late;
        if (late) ++doubts_;
        // The answer awaited never came at all: the one taken before it was the last
        // resend's (its first request lost), and its latency is taken from that resend.
        if (late == 0 && ambiguous >= 0 && lastLostSentAt >= 0 && lastLostSentAt <= answeredAt) {
            samples_[size_t(ambiguous)] = answeredAt - lastLostSentAt;
            // Never seen, then: the largest latency is what the answers have shown besides.
            largestLatency_ = std::max({largestBeforeAmbiguous_, samples_[size_t(ambiguous)], shownHere});
        }
    }
    // Cut short by a close, what is owed stays owed: the next command waits for it first.
    if (!owed_.empty() && !cancelled) {
        owed_.clear();
        inDoubt_ = true;
    }
    return dropped;
}

}  // namespace devicelink
