#pragma once
// A line with a scripted device behind it, on the fake clock: what the link sends is
// recorded and handed to the script, and the script's answers arrive after the delay
// it chose, one block per chunk, as the fake clock moves on.
#include "devicelink/serial_line.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <functional>

namespace linktest {

class FakeDeviceLine : public devicelink::Line {
public:
    // Called with every send; it answers through Answer().
    std::function<void(const QByteArray& sent)> onSend;

    QList<QByteArray> sent;
    QList<qint64> sentAt;   // monotonic time of each send
    int purges = 0;

    // Schedules bytes to arrive delayMs after now, as one block.
    void Answer(const QByteArray& bytes, int delayMs = 2) {
        const qint64 at = Now() + delayMs;
        auto it = pending_.begin();
        while (it != pending_.end() && it->at <= at) ++it;
        pending_.insert(it, {at, bytes});
    }
    bool HasPending() const { return !pending_.empty(); }

    // A line in error (pulled cable): sends fail, nothing arrives, and a receive returns
    // at once, as a port in error does; the link must not spin on it.
    bool failed = false;
    int receivesWhileFailed = 0;
    bool Failed() const override { return failed; }

    bool IsOpen() const override { return true; }
    bool Send(const QByteArray& bytes) override {
        if (failed) return false;
        sent.append(bytes);
        sentAt.append(Now());
        if (onSend) onSend(bytes);
        return true;
    }
    QByteArray Receive(int maxBytes, int timeoutMs) override {
        if (failed) {
            ++receivesWhileFailed;
            return {};
        }
        if (QByteArray b = TakeReady(maxBytes); !b.isEmpty()) return b;
        if (timeoutMs <= 0) return {};
        const qint64 now = Now();
        qint64 until = now + timeoutMs;
        if (!pending_.empty()) until = std::min(until, std::max(pending_.front().at, now));
        platform::Clock::Current().SleepMs(int(std::max<qint64>(until - now, 1)));
        return TakeReady(maxBytes);
    }
    void Flush() override {}
    void Purge() override {
        ++purges;
        while (!pending_.empty() && pending_.front().at <= Now()) pending_.pop_front();
    }
    void SetModemLine(bool) override {}

    int SentCount(quint8 firstByte) const {
        int n = 0;
        for (const QByteArray& b : sent) n += !b.isEmpty() && quint8(b[0]) == firstByte;
        return n;
    }

private:
    struct Chunk {
        qint64 at;
        QByteArray bytes;
    };
    static qint64 Now() { return platform::Clock::Current().MonotonicMs(); }
    QByteArray TakeReady(int maxBytes) {
        if (pending_.empty() || pending_.front().at > Now()) return {};
        Chunk& c = pending_.front();
        QByteArray b = c.bytes.left(maxBytes);
        c.bytes.remove(0, b.size());
        if (c.bytes.isEmpty()) pending_.pop_front();
        return b;
    }
    std::deque<Chunk> pending_;
};

// 0x5A, the 16 bytes, their sum mod 256: a page as the device sends it.
inline QByteArray PageReply(const QByteArray& data16) {
    unsigned sum = 0;
    for (char c : data16) sum += quint8(c);
    return QByteArray(1, char(0x5A)) + data16 + QByteArray(1, char(sum & 0xFF));
}

}  // namespace linktest
