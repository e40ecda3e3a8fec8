// The page reads of families 3 and 2 against a device, on the fake clock, that answers every
// request in turn (each begun once the request has come and the answer before it has left)
// with a latency that changes from request to request. Whatever the latencies, a read either
// gives the page asked for or gives up: no answer is ever taken for another request's.
#include "devicelink/link_family2.h"
#include "link_fixture.h"

#include <functional>
#include <random>

using namespace devicelink;
using namespace linktest;

namespace {

// Page data that differs from page to page.
QByteArray Data(int page) { return linktest::PagePattern(page); }

// The device: request k (counted from 0, resends included) is answered latency(k) ms after
// it could begin; the answer takes its wire time.
struct SerialDevice {
    FakeDeviceLine& line;
    std::function<int(int)> latency;
    int wireMs;
    int requests = 0;
    qint64 freeAt = 0;
    void Answer(const QByteArray& reply) {
        const qint64 now = platform::Clock::Current().MonotonicMs();
        const qint64 at = std::max(now, freeAt) + latency(requests++);
        freeAt = at + wireMs;
        line.Answer(reply, int(at - now));
    }
};

struct Plan {
    const char* name;
    std::function<int(int)> latency;
};

std::vector<Plan> Plans(int base, int lateFirst, int lateResend, int stepTo, int spreadLo, int spreadHi) {
    auto spread = std::make_shared<std::vector<int>>();
    std::mt19937 draw(7);
    for (int k = 0; k < 2000; ++k) spread->push_back(spreadLo + int(draw() % uint32_t(spreadHi - spreadLo + 1)));
    return {
        // One answer late, and the answer to its resend later still.
        {"late then later resend", [=](int k) { return k == 38 ? lateFirst : k == 39 ? lateResend : base; }},
        // The device slows down in mid-read.
        {"step up", [=](int k) { return k < 30 ? base : stepTo; }},
        {"random spread", [spread](int k) { return (*spread)[size_t(k % 2000)]; }},
    };
}

TEST(VaryingLatencyLink, Family3PageReadsGiveTheirOwnPageOrGiveUp) {
    for (const Plan& plan : Plans(300, 600, 1600, 1200, 100, 1100)) {
        SCOPED_TRACE(plan.name);
        testsupport::FakeClockScope clock;
        FakeDeviceLine line;
        LinkFlags flags;
        RecordingReporter reporter;
        Family3Link link{line, flags, &reporter};
        SerialDevice device{line, plan.latency, WireMs(18, 38400)};
        line.onSend = [&](const QByteArray& s) {
            if (s.size() == 3 && quint8(s[0]) == 0xB1) device.Answer(PageReply(Data(quint8(s[1]) * 256 + quint8(s[2]))));
        };
        int read = 0;
        for (int page = 0; page < 80; ++page) {
            const WaitEnd end = link.ReadPage(page);
            if (end == WaitEnd::GaveUp) break;
            ASSERT_EQ(end, WaitEnd::Complete);
            ASSERT_EQ(link.ReplyBuffer().mid(1, 16).toHex().toStdString(), Data(page).toHex().toStdString())
                << "page " << page << " took another request's answer";
            ++read;
        }
        // A slow device is read, not given up on.
        EXPECT_EQ(read, 80);
    }
}

TEST(VaryingLatencyLink, Family2PageReadsGiveTheirOwnPageOrGiveUp) {
    for (const Plan& plan : Plans(300, 1200, 2000, 2500, 200, 2600)) {
        SCOPED_TRACE(plan.name);
        testsupport::FakeClockScope clock;
        FakeDeviceLine line;
        LinkFlags flags;
        RecordingReporter reporter;
        Family2Link link{line, flags, &reporter};
        SerialDevice device{line, plan.latency, WireMs(18, 9600)};
        line.onSend = [&](const QByteArray& s) {
            if (s.size() == 5 && quint8(s[0]) == 0x20) device.Answer(PageReply(Data(quint8(s[1]) + 256 * quint8(s[2]))));
        };
        int read = 0;
        for (int page = 0; page < 60; ++page) {
            const WaitEnd end = link.ReadPage(page, Family2Link::kProfilePageResendMs);
            if (end == WaitEnd::GaveUp) break;
            ASSERT_EQ(end, WaitEnd::Complete);
            ASSERT_EQ(link.ReplyBuffer().mid(1, 16).toHex().toStdString(), Data(page).toHex().toStdString())
                << "page " << page << " took another request's answer";
            ++read;
        }
        EXPECT_EQ(read, 60);
    }
}

}  // namespace
