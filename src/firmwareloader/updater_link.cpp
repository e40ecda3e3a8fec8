#include "firmwareloader/updater_link.h"

#include "platform/clock.h"

#include <algorithm>

namespace firmwareloader {
namespace {

constexpr quint8 kAck = 0x5A;
constexpr quint8 kRefused = 0xA5;
constexpr int kPassMs = 20;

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

void UpdaterLink::Send(const QByteArray& bytes, bool flush) {
    if (flush) line_.Purge();
    QByteArray out = bytes;
    out.append(char(0));
    bytesSent_ += out.size();
    line_.Send(out);
}

UpdaterLink::Got UpdaterLink::Await(const Exchange& x, QByteArray& buffer) {
    buffer.clear();
    const qint64 start = Now();
    for (;;) {
        if (Aborted(x)) return Got::Aborted;
        if (!buffer.isEmpty()) {
            const quint8 first = quint8(buffer[0]);
            switch (x.kind) {
                case Kind::Ack:
                    if (first == kAck) return Got::Complete;
                    if (first == kRefused) return Got::Refused;
                    break;
                case Kind::Wake:
                    if (buffer.size() >= 18) return Got::Complete;
                    break;
                case Kind::Build:
                    if (buffer.size() >= 2) return Got::Complete;
                    break;
                case Kind::Block:
                    if (first == kRefused) return Got::Refused;
                    // The reply counts only with its sum byte, and only when the sum is right.
                    if (first == kAck && buffer.size() >= 130)
                        return Sum(buffer, 1, 128) == quint8(buffer[129]) ? Got::Complete : Got::Refused;
                    break;
            }
        }
        const qint64 left = x.timeoutMs - (Now() - start);
        if (left < 0) return Got::TimedOut;
        buffer += line_.Receive(512, int(std::min<qint64>(left + 1, kPassMs)));
    }
}

UpdaterLink::Got UpdaterLink::Run(const Exchange& x, QByteArray* reply) {
    QByteArray buffer;
    Send(x.bytes, x.flush);
    for (int resends = 0;;) {
        const Got got = Await(x, buffer);
        if (got == Got::Complete) {
            if (reply) *reply = buffer;
            return got;
        }
        if (got == Got::Aborted) return got;
        if (got == Got::Refused && x.refusal == OnRefusal::EndsWait) return got;
        ++resends;
        Send(x.bytes, x.flush);
        if (x.onResend) x.onResend(resends);
        // The reply to the last resend is not awaited.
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
        if (!SendBlockCommand(address, code) || LinkFailed) return;
        Send(x.bytes, false);
        const Got got = Await(x, buffer);
        if (got == Got::Complete) {
            WaitSeconds(0.1);
            return;
        }
        if (got == Got::Aborted) return;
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
    return Run(x) == Got::Complete;
}

void UpdaterLink::WritePage(int page, const QByteArray& page17) {
    AbortWait = false;
    if (!SendWriteCommand(page)) {
        LinkFailed = true;
        return;
    }
    Exchange x;
    x.bytes = page17.left(17);
    x.timeoutMs = 200;
    x.resends = 11;
    x.testWait = true;
    if (Run(x) != Got::Complete) LinkFailed = true;
}

bool UpdaterLink::SendClockCommand() {
    Exchange x;
    x.bytes = QByteArray(1, char(0x97));
    x.timeoutMs = 100;
    x.resends = 4;
    x.testWait = true;
    x.flush = true;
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
    if (!SendClockCommand()) {
        LinkFailed = true;
        return;
    }
    Exchange x;
    x.bytes = ClockPacket(dateText, timeText, extraByte);
    x.timeoutMs = 1000;
    x.resends = 4;
    x.refusal = OnRefusal::EndsWait;
    x.testWait = true;
    x.flush = true;
    const Got got = Run(x);
    if (got == Got::TimedOut || got == Got::Refused) LinkFailed = true;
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
