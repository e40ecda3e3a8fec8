// The simulated dive computer that is slow on every answer, for each link family, driven
// over its real pseudo-terminal with the request bytes written out by hand. Times are
// measured at the first byte of each answer as it reaches this side of the terminal.
#include "support/dc_sim_late.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

QByteArray Summed(const QByteArray& data) {
    int s = 0;
    for (char c : data)
        s += uint8_t(c);
    return data + char(s & 0xFF);
}

// The page read of each family: family 3 high byte first once, family 2 low byte first
// twice, family 1 high byte first twice.
QByteArray PageRead(int family, int page) {
    const int hi = page / 256, lo = page % 256;
    switch (family) {
    case 3: return Bytes({0xB1, hi, lo});
    case 2: return Bytes({0x20, lo, hi, lo, hi});
    default: return Bytes({0x34, hi, lo, hi, lo});
    }
}

// The link's end of the terminal, opened raw; every byte read is kept with when it came.
class Port {
public:
    explicit Port(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Port() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    void Write(const QByteArray& b) { ASSERT_EQ(::write(fd_, b.constData(), size_t(b.size())), b.size()); }
    // Reads until `total` bytes have come in all, or until the deadline.
    void ReadUntil(int total, Clock::time_point deadline) {
        while (int(bytes.size()) < total) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[256];
            const ssize_t got = ::read(fd_, buf, sizeof buf);
            const auto now = Clock::now();
            for (ssize_t i = 0; i < got; ++i) {
                bytes += buf[i];
                at.push_back(now);
            }
        }
    }

    QByteArray bytes;
    std::vector<Clock::time_point> at;

private:
    int fd_ = -1;
};

milliseconds Between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from);
}

// How far a measured time may lag behind the device's own on a busy machine, and how much
// sooner a gap between two bytes may look when the terminal hands the first one over late.
constexpr milliseconds kSlack{300};
constexpr milliseconds kJitter{80};

struct LateCase {
    const char* name;
    int model;
    int latencyMs;
    int baud;  // 0: unpaced; slow enough that the pacing shows beside the terminal's jitter
};

class SlowOnEveryAnswer : public ::testing::TestWithParam<LateCase> {};

// Page 4 asked, asked again 0.5 s later (the link's resend) together with page 5: three
// answers in the order asked, the first latency after the request, each later one latency
// after the one before it ended; nothing dropped, nothing merged.
TEST_P(SlowOnEveryAnswer, AnswersEveryRequestInTurnLatencyAfterBeginningIt) {
    const LateCase c = GetParam();
    LateDevice device(c.model, c.latencyMs);
    ASSERT_GT(device.DiveCount(), 0);
    ASSERT_FALSE(device.StoredDiveData(0, 1, device.SerialNumber(), "1B").isEmpty());
    ASSERT_FALSE(device.ExpectedDeviceSettings("1B").isEmpty());
    DcSimulatorOptions base;
    base.baud = c.baud;
    QString why;
    ASSERT_TRUE(device.Start(&why, base)) << why.toStdString();
    Port port(device.PortName());
    ASSERT_TRUE(port.IsOpen());

    const int family = device.Family();
    const QByteArray memory = device.Memory();
    const QByteArray page4 = char(0x5A) + Summed(memory.mid(4 * 16, 16));
    const QByteArray page5 = char(0x5A) + Summed(memory.mid(5 * 16, 16));
    const milliseconds latency(c.latencyMs);

    const auto sent = Clock::now();
    port.Write(PageRead(family, 4));
    std::this_thread::sleep_for(milliseconds(500));
    port.Write(PageRead(family, 4) + PageRead(family, 5));
    port.ReadUntil(3 * 18, sent + 4 * latency + milliseconds(2000));

    ASSERT_EQ(port.bytes, page4 + page4 + page5);
    const auto first = Between(sent, port.at[0]);
    EXPECT_GE(first, latency - kJitter);
    EXPECT_LT(first, latency + kSlack);
    for (int answer : {1, 2}) {
        const auto gap = Between(port.at[size_t(18 * answer - 1)], port.at[size_t(18 * answer)]);
        EXPECT_GE(gap, latency - kJitter) << "answer " << answer;
        EXPECT_LT(gap, latency + kSlack) << "answer " << answer;
    }
    if (c.baud > 0) {
        // The bytes of one answer still take their wire time: 17 byte times after the first.
        const auto spread = Between(port.at[0], port.at[17]);
        EXPECT_GE(spread, milliseconds(17 * 10 * 1000 / c.baud) - kJitter);
    }
    EXPECT_EQ(device.sim->Count(DcRequest::PageRead), 3);
}

INSTANTIATE_TEST_SUITE_P(EachFamily, SlowOnEveryAnswer,
                         ::testing::Values(LateCase{"Family3", 6877, 800, 0},
                                           LateCase{"Family2Paced", 6782, 600, 1200},
                                           LateCase{"Family1", 6669, 700, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page write to a device slower than its own wait for the data: the wait starts with the
// acknowledge that asks for the data, so the page is stored.
TEST(SlowOnEveryAnswerWrite, TakesTheDataItAskedForAfterItsLateAcknowledge) {
    DcImageBuilder image(6877);
    DcSimulatorOptions base;
    base.dataTimeoutMs = 150;
    QString why;
    auto sim = StartLateDevice(image, 400, &why, base);
    ASSERT_TRUE(sim) << why.toStdString();
    Port port(sim->PortName());
    const auto sent = Clock::now();
    port.Write(Bytes({0xB2, 0x00, 0x09}));
    port.ReadUntil(1, sent + milliseconds(2000));
    ASSERT_EQ(port.bytes, Bytes({0x5A}));
    EXPECT_GE(Between(sent, port.at[0]), milliseconds(395));
    const QByteArray data = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    port.Write(Summed(data));
    port.ReadUntil(2, Clock::now() + milliseconds(2000));
    EXPECT_EQ(port.bytes, Bytes({0x5A, 0x5A}));
    ASSERT_EQ(sim->PageWrites().size(), 1u);
    EXPECT_TRUE(sim->PageWrites()[0].stored);
    EXPECT_EQ(sim->Page(9), data);
}

}  // namespace

namespace {

// A latency plan as the device lives it, each request asked only after the answer before it
// came in full: the time from each request to its answer's first byte is the latency the
// device recorded for it, and that latency is the plan's.
struct PlanCase {
    const char* name;
    int model;
    int latencyMs;
    DcLatencyPlan plan;
    std::vector<int> pages;       // read one after another
    std::vector<int> expectedMs;  // each read's latency; empty: the plan's draw, checked apart
};

class LatencyPlanInTurn : public ::testing::TestWithParam<PlanCase> {};

TEST_P(LatencyPlanInTurn, AnswersEachRequestAfterItsOwnLatency) {
    const PlanCase c = GetParam();
    LateDevice device(c.model, c.latencyMs);
    device.latencyPlan = c.plan;
    QString why;
    ASSERT_TRUE(device.Start(&why)) << why.toStdString();
    Port port(device.PortName());
    ASSERT_TRUE(port.IsOpen());
    const QByteArray memory = device.Memory();
    QByteArray expected;
    std::vector<milliseconds> measured;
    for (int page : c.pages) {
        const auto sent = Clock::now();
        const size_t before = port.bytes.size();
        port.Write(PageRead(device.Family(), page));
        expected += char(0x5A) + Summed(memory.mid(page * 16, 16));
        port.ReadUntil(int(expected.size()), sent + milliseconds(4000));
        ASSERT_GT(port.bytes.size(), before) << "page " << page;
        measured.push_back(Between(sent, port.at[before]));
    }
    ASSERT_EQ(port.bytes, expected);
    const auto received = device.sim->Received();
    ASSERT_EQ(received.size(), c.pages.size());
    for (size_t i = 0; i < received.size(); ++i) {
        if (!c.expectedMs.empty())
            EXPECT_EQ(received[i].latencyMs, c.expectedMs[i]) << "read " << i;
        EXPECT_GE(measured[i], milliseconds(received[i].latencyMs) - kJitter) << "read " << i;
        EXPECT_LT(measured[i], milliseconds(received[i].latencyMs) + kSlack) << "read " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, LatencyPlanInTurn,
    ::testing::Values(
        PlanCase{"OneLatePageFamily3", 6877, 300, DcLatencyPlan::LateThenLaterResend(DcRequest::PageRead, 38, 600, 1000),
                 {37, 38, 39, 38}, {300, 600, 300, 1000}},
        PlanCase{"StepUpMidReadFamily2", 6782, 150, DcLatencyPlan::StepUp(DcRequest::PageRead, 3, 700),
                 {1, 2, 3, 4}, {150, 150, 700, 700}},
        PlanCase{"RandomSpreadFamily1", 6669, 200, DcLatencyPlan::RandomSpread(100, 900, 42),
                 {1, 2, 3, 4, 5}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The device: 0.3 s on every answer, page 38 in 0.6 s and its resend (sent at 0.5 s,
// before the first answer) 1.0 s after the first answer left; a read sent meanwhile waits for
// both. Three answers, in the order asked.
TEST(LatencyPlan, LateAnswerThenLaterResendBothComeInTurn) {
    LateDevice device(6877, 300);
    device.latencyPlan = DcLatencyPlan::LateThenLaterResend(DcRequest::PageRead, 38, 600, 1000);
    QString why;
    ASSERT_TRUE(device.Start(&why)) << why.toStdString();
    Port port(device.PortName());
    const QByteArray memory = device.Memory();
    const QByteArray page38 = char(0x5A) + Summed(memory.mid(38 * 16, 16));
    const QByteArray page39 = char(0x5A) + Summed(memory.mid(39 * 16, 16));
    const auto sent = Clock::now();
    // Reading while waiting to send, so that each byte is timed as it comes.
    port.Write(PageRead(3, 38));
    port.ReadUntil(3 * 18, sent + milliseconds(500));
    port.Write(PageRead(3, 38));
    port.ReadUntil(3 * 18, sent + milliseconds(700));
    port.Write(PageRead(3, 39));
    port.ReadUntil(3 * 18, sent + milliseconds(5000));
    ASSERT_EQ(port.bytes, page38 + page38 + page39);
    EXPECT_GE(Between(sent, port.at[0]), milliseconds(600) - kJitter);
    EXPECT_LT(Between(sent, port.at[0]), milliseconds(600) + kSlack);
    const auto resendGap = Between(port.at[17], port.at[18]);
    EXPECT_GE(resendGap, milliseconds(1000) - kJitter);
    EXPECT_LT(resendGap, milliseconds(1000) + kSlack);
    const auto nextGap = Between(port.at[35], port.at[36]);
    EXPECT_GE(nextGap, milliseconds(300) - kJitter);
    EXPECT_LT(nextGap, milliseconds(300) + kSlack);
}

// A spread drawn from a fixed seed is the same on every run, stays inside its bounds and
// varies; another seed draws other latencies.
TEST(LatencyPlan, RandomSpreadIsFixedBySeed) {
    auto draws = [](uint32_t seed) {
        DcImageBuilder image(6877);
        DcSimulatorOptions base;
        base.latencyPlan = DcLatencyPlan::RandomSpread(0, 40, seed);
        auto sim = StartLateDevice(image, 0, nullptr, base);
        EXPECT_TRUE(sim);
        std::vector<int> out;
        if (!sim)
            return out;
        Port port(sim->PortName());
        for (int page = 0; page < 12; ++page)
            port.Write(PageRead(3, page));
        port.ReadUntil(12 * 18, Clock::now() + milliseconds(4000));
        for (const auto& r : sim->Received())
            out.push_back(r.latencyMs);
        return out;
    };
    const auto first = draws(7), again = draws(7), other = draws(8);
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](int ms) { return ms >= 0 && ms <= 40; }));
    EXPECT_NE(*std::min_element(first.begin(), first.end()), *std::max_element(first.begin(), first.end()));
}

}  // namespace
