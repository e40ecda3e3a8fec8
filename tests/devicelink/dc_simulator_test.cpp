// The simulated dive computer, driven from the test side with plain termios and the
// command bytes written out by hand.
#include "support/dc_image_builder.h"
#include "support/dc_simulator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Values come in as int so that bytes above 0x7F, such as 0xB1, can be written in a braced list;
// the cast to char keeps the low eight bits.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

// Adds count bytes as unsigned values and keeps the total modulo 256. The clock packet 24 31 12 00
// 05 81 00 00 (hex) adds up to 237, so its sum is 0xED. The caller keeps from + count within the
// array.
uint8_t Sum(const QByteArray& b, int from, int count) {
    int s = 0;
    for (int i = from; i < from + count; ++i)
        s += uint8_t(b[i]);
    return uint8_t(s & 0xFF);
}

// The link's end of the terminal, opened raw.
class Port {
public:
    // A failed open leaves fd_ negative and is reported through IsOpen(), since a constructor
    // cannot use ASSERT. O_NONBLOCK leaves all waiting to poll(), where the timeouts are kept.
    explicit Port(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            // Raw mode matters because the traffic is binary: a cooked terminal would echo
            // requests, hold input back until a newline, translate carriage returns and take bytes
            // such as 0x13 for flow control.
            cfmakeraw(&tio);
            cfsetispeed(&tio, B38400);
            cfsetospeed(&tio, B38400);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Port() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    // A short write counts as a failure too. ASSERT_EQ needs a void function and leaves only this
    // one, so Ask still goes on to its read after a failed write.
    void Write(const QByteArray& b) { ASSERT_EQ(::write(fd_, b.constData(), size_t(b.size())), b.size()); }
    // Reads until n bytes came or timeoutMs passed.
    QByteArray Read(int n, int timeoutMs = 1000) {
        QByteArray out;
        // One deadline covers the whole read, so bytes trickling in do not extend it. The steady
        // clock keeps it independent of changes to the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            // A timeout and an interrupted poll both go back to the loop head, where the deadline
            // decides whether to go on.
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[512];
            // Never takes more than is still wanted. Surplus bytes stay queued in the terminal for
            // the next Read, which is how the tests notice extra or late replies.
            const ssize_t got = ::read(fd_, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())));
            if (got > 0)
                out.append(buf, got);
        }
        return out;
    }
    // Input is not flushed before the request goes out, so the unread rest of an earlier reply
    // comes first in the result. Tests that expect a clean reply must have read the previous one
    // completely.
    QByteArray Ask(const QByteArray& request, int n, int timeoutMs = 1000) {
        Write(request);
        return Read(n, timeoutMs);
    }
    // What arrives within a short while when nothing, or nothing more, is expected.
    QByteArray Silence(int ms = 250) { return Read(1 << 16, ms); }
    // True when the line reports a hang-up or a read error within timeoutMs.
    bool LineFails(int timeoutMs = 1000) {
        // Only POLLIN is requested; poll() reports POLLHUP and POLLERR whether asked for or not.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        char c;
        // Covers a line that polls as readable but whose read fails with EIO. If a data byte is
        // waiting instead, it is consumed and the result is false, so replies should be read
        // before calling this.
        return ::read(fd_, &c, 1) < 0 && errno == EIO;
    }

private:
    int fd_ = -1;
};

const QByteArray kWake = Bytes({0x84});

// The page number goes out high byte first: page 4096 becomes B1 10 00.
QByteArray PageRead(int page) { return Bytes({0xB1, page / 256, page % 256}); }

// Appends the sum of the whole array, so 16 data bytes become the 17 that follow a page-write or
// precede the end of a page reply. The leading 0x5A of a reply is not part of the sum and is put
// in front afterwards.
QByteArray WithSum(QByteArray data) { return data + char(Sum(data, 0, int(data.size()))); }

class DcSimulatorTest : public ::testing::Test {
protected:
    // The dive has to be added before Memory() is handed to the simulator, and the port name is
    // asked for only after Start(). An ASSERT in here ends Serve alone, not the test that called
    // it.
    void Serve(DcSimulatorOptions options = {}) {
        DcDiveSpec dive;
        dive.records = {DcSample{.depth = 20, .pressure = 3000}, DcSample{.depth = 25, .pressure = 2950}};
        builder.AddDive(dive);
        sim = std::make_unique<DcSimulator>(builder.Memory(), options);
        QString error;
        ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
        port = std::make_unique<Port>(sim->PortName());
        ASSERT_TRUE(port->IsOpen());
    }
    // Reads all 18 bytes of the identity reply, so that the next Ask starts on an empty line.
    void Wake() { ASSERT_EQ(port->Ask(kWake, 18).size(), 18); }

    // Members are destroyed in reverse order: the port closes its side first, then the simulator
    // goes, then the builder.
    DcImageBuilder builder{6877};
    std::unique_ptr<DcSimulator> sim;
    std::unique_ptr<Port> port;
};

TEST_F(DcSimulatorTest, WakesWithItsIdentityThenServesPagesAndBlocks) {
    Serve();
    // Asleep: a page read goes unanswered.
    EXPECT_TRUE(port->Ask(PageRead(4), 18, 250).isEmpty());

    const QByteArray wake = port->Ask(kWake, 18);
    ASSERT_EQ(wake.size(), 18);
    EXPECT_EQ(uint8_t(wake[0]), 0x5A);
    EXPECT_EQ(wake.mid(1, 16), QByteArray("QVNXTQ03 R2B7 US"));
    // The sum covers the 16 identity bytes only, not the 0x5A in front of them.
    EXPECT_EQ(uint8_t(wake[17]), Sum(wake, 1, 16));

    const QByteArray page = port->Ask(PageRead(4), 18);
    ASSERT_EQ(page.size(), 18);
    EXPECT_EQ(uint8_t(page[0]), 0x5A);
    EXPECT_EQ(page.mid(1, 16), builder.Page(4));
    EXPECT_EQ(uint8_t(page[17]), Sum(page, 1, 16));

    // A block is 8 pages of 16 bytes. With the leading 0x5A and the sum that makes 1 + 128 + 1 =
    // 130 bytes, and 0x00A8 is page 168, at offset 2688 of the memory.
    const QByteArray block = port->Ask(Bytes({0xB4, 0x00, 0xA8}), 130);  // pages 168-175
    ASSERT_EQ(block.size(), 130);
    EXPECT_EQ(uint8_t(block[0]), 0x5A);
    EXPECT_EQ(block.mid(1, 128), builder.Memory().mid(168 * 16, 128));
    EXPECT_EQ(uint8_t(block[129]), Sum(block, 1, 128));
    EXPECT_TRUE(port->Silence().isEmpty());

    // The log also holds the request sent while the device was asleep, marked as not answered;
    // hence four entries for three replies.
    const auto got = sim->Received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].request, DcRequest::PageRead);
    EXPECT_FALSE(got[0].answered);
    EXPECT_EQ(got[1].request, DcRequest::Wake);
    EXPECT_EQ(got[2].page, 4);
    EXPECT_EQ(got[3].request, DcRequest::BlockRead);
    EXPECT_EQ(got[3].page, 168);
    EXPECT_EQ(sim->ReceivedBytes(), PageRead(4) + kWake + PageRead(4) + Bytes({0xB4, 0x00, 0xA8}));
}

TEST_F(DcSimulatorTest, StoresAWrittenPageAndRefusesABadSum) {
    Serve();
    Wake();
    // The bytes add up to 360, so the sum wraps to 0x68 and the test also covers the modulo.
    const QByteArray data = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0});
    // A page write takes two exchanges: the command with the page number is acknowledged by
    // itself, then the 16 data bytes and their sum are sent and acknowledged.
    EXPECT_EQ(port->Ask(Bytes({0xB2, 0x00, 0x05}), 1), Bytes({0x5A}));
    EXPECT_EQ(port->Ask(WithSum(data), 1), Bytes({0x5A}));
    EXPECT_EQ(port->Ask(PageRead(5), 18), Bytes({0x5A}) + WithSum(data));

    QByteArray bad = WithSum(Bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    // Sixteen nines give 144, or 0x90; flipping the lowest bit sends 0x91 over otherwise intact
    // data.
    bad[16] = char(uint8_t(bad[16]) ^ 1);
    EXPECT_EQ(port->Ask(Bytes({0xB2, 0x00, 0x05}), 1), Bytes({0x5A}));
    EXPECT_EQ(port->Ask(bad, 1), Bytes({0xA5}));
    EXPECT_EQ(sim->Page(5), data);

    // A refused write is logged as well, told apart only by its stored flag.
    const auto writes = sim->PageWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].page, 5);
    EXPECT_EQ(writes[0].data, data);
    EXPECT_TRUE(writes[0].stored);
    EXPECT_FALSE(writes[1].stored);
}

TEST_F(DcSimulatorTest, TakesTheClockPacketAfterTheClockCommand) {
    Serve();
    Wake();
    // The date and time bytes are binary-coded decimal in the order year, day, month, seconds,
    // minutes, hour. The hour is on a 12-hour scale with the top bit for the afternoon: 0x81 is 1
    // pm, so 13, and 0x91 is 11 pm, so 23. 0x92 is 12 pm and must stay 12, while 0x00 is midnight.
    struct Case {
        QByteArray packet;  // without its sum
        QDateTime time;
    };
    const Case cases[] = {
        {Bytes({0x24, 0x31, 0x12, 0x00, 0x05, 0x81, 0, 0}), QDateTime(QDate(2024, 12, 31), QTime(13, 5, 0))},
        {Bytes({0x25, 0x01, 0x02, 0x30, 0x30, 0x92, 3, 1}), QDateTime(QDate(2025, 2, 1), QTime(12, 30, 30))},
        {Bytes({0x25, 0x01, 0x02, 0x00, 0x05, 0x00, 0, 0}), QDateTime(QDate(2025, 2, 1), QTime(0, 5, 0))},
        {Bytes({0x25, 0x01, 0x02, 0x00, 0x59, 0x91, 0, 0}), QDateTime(QDate(2025, 2, 1), QTime(23, 59, 0))},
    };
    // The clock command has to be sent again before each packet, because a packet ends the
    // exchange.
    for (const auto& c : cases) {
        EXPECT_EQ(port->Ask(Bytes({0x97}), 1), Bytes({0x5A}));
        EXPECT_EQ(port->Ask(WithSum(c.packet), 1), Bytes({0x5A}));
    }
    EXPECT_EQ(uint8_t(WithSum(cases[0].packet)[8]), 0xED);

    QByteArray bad = WithSum(cases[0].packet);
    // The right sum is 0xED, as checked above, so zero is certain to be wrong.
    bad[8] = 0;
    EXPECT_EQ(port->Ask(Bytes({0x97}), 1), Bytes({0x5A}));
    EXPECT_EQ(port->Ask(bad, 1), Bytes({0xA5}));

    const auto sets = sim->ClockSets();
    // Four accepted packets and the refused one, in the order sent.
    ASSERT_EQ(sets.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sets[i].time, cases[i].time) << i;
        EXPECT_TRUE(sets[i].accepted);
    }
    // The last two bytes of the packet are not part of the time and are reported separately; only
    // the second case sets them to something other than zero.
    EXPECT_EQ(sets[1].altTime, 3);
    EXPECT_EQ(sets[1].reserved3, 1);
    EXPECT_FALSE(sets[4].accepted);
}

TEST_F(DcSimulatorTest, AnswersTheSmallCommandsAndSleeps) {
    DcSimulatorOptions options;
    options.displayRevision = 0x3C;
    Serve(options);
    Wake();
    EXPECT_EQ(port->Ask(Bytes({0x91, 0x00, 0x00}), 1), Bytes({0x5A}));
    // The second reply byte is the displayRevision set in the options.
    EXPECT_EQ(port->Ask(Bytes({0xBA}), 2), Bytes({0x5A, 0x3C}));
    // Page 4096 is the first one beyond the memory. The block on the next line starts at 0x0FFC,
    // page 4092, which exists, but its eight pages would run to 4099.
    EXPECT_EQ(port->Ask(PageRead(4096), 1), Bytes({0xA5}));               // past the memory
    EXPECT_EQ(port->Ask(Bytes({0xB4, 0x0F, 0xFC}), 1), Bytes({0xA5}));    // block runs past it
    // The page number is checked at the command already, so no data block follows the refusal.
    EXPECT_EQ(port->Ask(Bytes({0xB2, 0x10, 0x00}), 1), Bytes({0xA5}));
    EXPECT_TRUE(port->Ask(Bytes({0x6A, 0x05, 0xA5}), 1, 250).isEmpty());  // no command of its own
    // Each of the three bytes counts as an unknown request of its own. The total also shows that
    // the earlier commands in this test were all recognised.
    EXPECT_EQ(sim->Count(DcRequest::Unknown), 3);

    EXPECT_EQ(port->Ask(Bytes({0xA8, 0x99}), 1), Bytes({0x5A}));
    EXPECT_FALSE(sim->IsAwake());
    EXPECT_TRUE(port->Ask(PageRead(4), 18, 250).isEmpty());
    Wake();
    EXPECT_TRUE(sim->IsAwake());
}

TEST(DcSimulatorFaults, ChangeTheReplyAsAsked) {
    DcImageBuilder builder;
    const QByteArray page4 = builder.Page(4);
    const QByteArray good = Bytes({0x5A}) + WithSum(page4);
    QByteArray badSum = good;
    // Adding one always gives a different byte, even where it wraps from 0xFF to 0.
    badSum[17] = char(uint8_t(badSum[17]) + 1);
    // The length is given because the second byte is zero; without it the array would end after
    // 0x13.
    const QByteArray noise("\x13\x00\xFF\x42", 4);
    using K = DcFault::Kind;
    DcFault shortReply = DcFault::Every(K::ShortReply, DcRequest::PageRead);
    // Five bytes are the leading 0x5A and the first four data bytes, so the link sees a valid
    // start and then silence.
    shortReply.length = 5;
    struct Case {
        const char* name;
        DcFault fault;
        QByteArray first, second;  // replies to two page reads of page 4
    };
    // Every hits both reads, while Nth hits just the numbered one, so the other read must come
    // back intact. std::nullopt leaves the request type open, and the fault on block reads must
    // not touch page reads at all.
    const Case cases[] = {
        {"no answer once", DcFault::Nth(K::NoAnswer, DcRequest::PageRead, 1), {}, good},
        {"wrong checksum", DcFault::Every(K::WrongChecksum, DcRequest::PageRead), badSum, badSum},
        {"refusal on the second", DcFault::Nth(K::Refuse, DcRequest::PageRead, 2), good, Bytes({0xA5})},
        {"short reply", shortReply, good.left(5), good.left(5)},
        {"noise before", DcFault::Every(K::NoiseBefore, DcRequest::PageRead), noise + good, noise + good},
        {"noise after the first reply", DcFault::Nth(K::NoiseAfter, std::nullopt, 1), good + noise, good},
        {"other command only", DcFault::Every(K::Refuse, DcRequest::BlockRead), good, good},
        {"stop after one reply", DcFault::StopAfter(1), good, {}},
    };
    // Each case gets its own simulator, so the counting behind Nth and StopAfter starts afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DcSimulatorOptions options;
        // Starting awake saves the wake exchange, which would otherwise count towards faults not
        // tied to a request type.
        options.startAwake = true;
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(c.fault);
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        // One byte more than expected is asked for, so that anything extra shows.
        EXPECT_EQ(port.Ask(PageRead(4), int(c.first.size()) + 1, 400), c.first);
        EXPECT_EQ(port.Ask(PageRead(4), int(c.second.size()) + 1, 400), c.second);
    }
}

TEST(DcSimulatorFaults, ADeviceThatRefusesEveryWakeStaysAsleep) {
    DcImageBuilder builder;
    DcSimulator sim(builder.Memory());
    sim.AddFault(DcFault::RefuseEveryWake());
    ASSERT_TRUE(sim.Start());
    Port port(sim.PortName());
    // Two bytes are asked for where one is expected, so an identity sent after the refusal would
    // show.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port.Ask(kWake, 2, 300), Bytes({0xA5}));
    EXPECT_FALSE(sim.IsAwake());
    EXPECT_TRUE(port.Ask(PageRead(4), 18, 250).isEmpty());
    EXPECT_EQ(sim.Count(DcRequest::Wake), 3);
}

// A lost request leaves the device where the link's next step expects it: a page-write
// command and a clock packet are sent again, a data block is not.
TEST(DcSimulatorFaults, LostRequestsLeaveTheDeviceWhereTheLinkGoesOn) {
    DcImageBuilder builder;
    const QByteArray data = Bytes({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    const QByteArray packet = WithSum(Bytes({0x24, 0x31, 0x12, 0x00, 0x05, 0x81, 0, 0}));
    DcSimulatorOptions options;
    options.startAwake = true;
    using K = DcFault::Kind;
    {
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::Nth(K::NoAnswer, DcRequest::PageWrite, 1));
        sim.AddFault(DcFault::Nth(K::NoAnswer, DcRequest::ClockPacket, 1));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        // The first command is lost entirely: the device does not begin to wait for data. The
        // resent command is therefore read as a command and acknowledged.
        EXPECT_TRUE(port.Ask(Bytes({0xB2, 0x00, 0x06}), 1, 300).isEmpty());
        EXPECT_EQ(port.Ask(Bytes({0xB2, 0x00, 0x06}), 1), Bytes({0x5A}));
        EXPECT_EQ(port.Ask(WithSum(data), 1), Bytes({0x5A}));
        EXPECT_EQ(port.Ask(Bytes({0x97}), 1), Bytes({0x5A}));
        // The lost packet leaves the device still waiting for one, so the packet alone is resent,
        // without another 0x97.
        EXPECT_TRUE(port.Ask(packet, 1, 300).isEmpty());
        EXPECT_EQ(port.Ask(packet, 1), Bytes({0x5A}));
        EXPECT_EQ(sim.Page(6), data);
        // The lost packet leaves no entry; only the resent one is recorded.
        ASSERT_EQ(sim.ClockSets().size(), 1u);
        EXPECT_TRUE(sim.ClockSets()[0].accepted);
    }
    {
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::Nth(K::NoAnswer, DcRequest::PageData, 1));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_EQ(port.Ask(Bytes({0xB2, 0x00, 0x06}), 1), Bytes({0x5A}));
        EXPECT_TRUE(port.Ask(WithSum(data), 1, 300).isEmpty());
        // Although the data block got no answer, the page holds the new bytes, and the device is
        // back to taking commands. A resent block would be read as commands here.
        EXPECT_EQ(port.Ask(PageRead(6), 18), Bytes({0x5A}) + WithSum(data));
    }
}

TEST(DcSimulatorFaults, AnAbandonedDataBlockIsGivenUp) {
    DcImageBuilder builder;
    DcSimulatorOptions options;
    options.startAwake = true;
    options.dataTimeoutMs = 100;
    DcSimulator sim(builder.Memory(), options);
    ASSERT_TRUE(sim.Start());
    Port port(sim.PortName());
    EXPECT_EQ(port.Ask(Bytes({0xB2, 0x00, 0x05}), 1), Bytes({0x5A}));
    // Well past the 100 ms data timeout. Were the device still waiting, the three bytes of the
    // page read would be swallowed as data and go unanswered.
    usleep(250 * 1000);
    EXPECT_EQ(port.Ask(PageRead(5), 18), Bytes({0x5A}) + WithSum(builder.Page(5)));
    // An abandoned write never gets as far as the log, unlike one refused for its sum.
    EXPECT_TRUE(sim.PageWrites().empty());
}

// A slow device: the reply comes after the link has resent the request, and the resent
// request is answered as well, so the second reply of page 4 lands where the link would
// expect page 5's.
TEST(DcSimulatorFaults, ALateReplyIsFollowedByTheReplyToTheResend) {
    DcImageBuilder builder;
    const QByteArray page4 = Bytes({0x5A}) + WithSum(builder.Page(4));
    const QByteArray page5 = Bytes({0x5A}) + WithSum(builder.Page(5));
    DcSimulatorOptions options;
    options.startAwake = true;
    DcSimulator sim(builder.Memory(), options);
    sim.AddFault(DcFault::LateReply(DcRequest::PageRead, 1, 700));
    ASSERT_TRUE(sim.Start());
    Port port(sim.PortName());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.Ask(PageRead(4), 1, 500).isEmpty());  // the link's resend interval
    // Sent at about 500 ms, while the first reply is due at 700 ms. The 18 bytes read here answer
    // the first request, not this one.
    EXPECT_EQ(port.Ask(PageRead(4), 18, 1500), page4);
    // The bound sits 10 ms below the 700 ms delay to leave room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(690));
    // The 36 bytes are two replies: the one to the resent page 4 request, then page 5's.
    EXPECT_EQ(port.Ask(PageRead(5), 36, 1000), page4 + page5);
    EXPECT_TRUE(port.Silence(150).isEmpty());
    EXPECT_EQ(sim.Count(DcRequest::PageRead), 3);
}

// Every reply late: they leave one after another in request order, none overtakes.
TEST(DcSimulatorFaults, LateRepliesKeepTheirOrder) {
    DcImageBuilder builder;
    DcSimulatorOptions options;
    options.startAwake = true;
    DcSimulator sim(builder.Memory(), options);
    DcFault late = DcFault::LateReply(DcRequest::PageRead, 1, 300);
    // LateReply sets up a fault for one reply; zero here stands for no limit, so all three reads
    // below are delayed.
    late.times = 0;
    sim.AddFault(late);
    ASSERT_TRUE(sim.Start());
    Port port(sim.PortName());
    // One write puts all three requests on the line together, so the later ones arrive while the
    // first reply is still held back.
    port.Write(PageRead(6) + PageRead(7) + PageRead(8));
    QByteArray expected;
    for (int p : {6, 7, 8})
        expected += Bytes({0x5A}) + WithSum(builder.Page(p));
    // 250 ms is short of the 300 ms delay, so not a single byte may have arrived yet.
    EXPECT_TRUE(port.Read(1, 250).isEmpty());
    EXPECT_EQ(port.Read(int(expected.size()), 1000), expected);
}

// The request is carried out, only its acknowledge is lost.
TEST(DcSimulatorFaults, ALostAcknowledgeLeavesTheCommandTaken) {
    DcImageBuilder builder;
    const QByteArray data = Bytes({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6});
    const QByteArray packet = WithSum(Bytes({0x24, 0x31, 0x12, 0x00, 0x05, 0x81, 0, 0}));
    DcSimulatorOptions options;
    options.startAwake = true;
    {
        SCOPED_TRACE("page write command");
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::LostAcknowledge(DcRequest::PageWrite, 1));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_TRUE(port.Ask(Bytes({0xB2, 0x00, 0x06}), 1, 300).isEmpty());
        // The device awaits the data block: it takes it and stores the page.
        EXPECT_EQ(port.Ask(WithSum(data), 1), Bytes({0x5A}));
        EXPECT_EQ(sim.Page(6), data);
    }
    {
        SCOPED_TRACE("page write command, then the link resends it");
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::LostAcknowledge(DcRequest::PageWrite, 1));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_TRUE(port.Ask(Bytes({0xB2, 0x00, 0x06}), 1, 300).isEmpty());
        // The resent command is taken as the first three bytes of the data block, so the
        // block that follows overruns it: 17 bytes make a block with a wrong sum.
        EXPECT_TRUE(port.Ask(Bytes({0xB2, 0x00, 0x06}), 1, 300).isEmpty());
        // The device has 3 bytes and takes 14 more: B2 00 06 and the first 13 data bytes add up to
        // 0xEB, but the 17th byte, taken as the sum, is 4.
        EXPECT_EQ(port.Ask(WithSum(data), 1), Bytes({0xA5}));
        EXPECT_EQ(sim.Page(6), builder.Page(6));
    }
    {
        SCOPED_TRACE("page data");
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::LostAcknowledge(DcRequest::PageData, 1));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_EQ(port.Ask(Bytes({0xB2, 0x00, 0x06}), 1), Bytes({0x5A}));
        EXPECT_TRUE(port.Ask(WithSum(data), 1, 300).isEmpty());
        // Here the log and the page both show the write as done, though the link saw no answer and
        // cannot tell this from a lost block.
        EXPECT_EQ(sim.Page(6), data);
        ASSERT_EQ(sim.PageWrites().size(), 1u);
        EXPECT_TRUE(sim.PageWrites()[0].stored);
    }
    {
        SCOPED_TRACE("clock command and packet");
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::LostAcknowledge(DcRequest::ClockCommand, 1));
        sim.AddFault(DcFault::LostAcknowledge(DcRequest::ClockPacket, 1));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_TRUE(port.Ask(Bytes({0x97}), 1, 300).isEmpty());
        // The packet is sent although 0x97 got no answer; that it is accepted shows the device had
        // taken the command and was waiting.
        EXPECT_TRUE(port.Ask(packet, 1, 300).isEmpty());
        ASSERT_EQ(sim.ClockSets().size(), 1u);
        EXPECT_TRUE(sim.ClockSets()[0].accepted);
        EXPECT_EQ(sim.ClockSets()[0].time, QDateTime(QDate(2024, 12, 31), QTime(13, 5)));
    }
    {
        SCOPED_TRACE("sleep");
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::LostAcknowledge(DcRequest::Sleep, 1));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_TRUE(port.Ask(Bytes({0xA8, 0x99}), 1, 300).isEmpty());
        // The device has gone to sleep without a word, so a link that resends the sleep command or
        // anything but a wake gets silence.
        EXPECT_FALSE(sim.IsAwake());
        EXPECT_TRUE(port.Ask(PageRead(4), 18, 250).isEmpty());
    }
}

// A pulled cable: the replies already given arrive, then the line fails instead of going quiet.
TEST(DcSimulatorFaults, APortThatDiesMidReadFailsTheLine) {
    DcImageBuilder builder;
    DcSimulatorOptions options;
    options.startAwake = true;
    {
        DcSimulator sim(builder.Memory(), options);
        sim.AddFault(DcFault::PortDiesAfter(2, DcRequest::PageRead));
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_EQ(port.Ask(Bytes({0x91, 0, 0}), 1), Bytes({0x5A}));  // not counted
        EXPECT_EQ(port.Ask(PageRead(0), 18).mid(1, 16), builder.Page(0));
        EXPECT_EQ(port.Ask(PageRead(1), 18).mid(1, 16), builder.Page(1));
        EXPECT_FALSE(sim.PortClosed());
        // Write is used instead of Ask because Read would only run into its timeout; LineFails is
        // what looks at the hang-up.
        port.Write(PageRead(2));
        EXPECT_TRUE(port.LineFails());
        EXPECT_TRUE(sim.PortClosed());
        // The request that brought the port down is still counted, though it was never answered.
        EXPECT_EQ(sim.Count(DcRequest::PageRead), 3);
    }
    {
        DcSimulator sim(builder.Memory(), options);
        ASSERT_TRUE(sim.Start());
        Port port(sim.PortName());
        EXPECT_EQ(port.Ask(PageRead(0), 18).size(), 18);
        sim.ClosePort();
        EXPECT_TRUE(sim.PortClosed());
        EXPECT_TRUE(port.LineFails());
        // Stopping must also work once the port has already been closed.
        sim.Stop();
    }
}

// Pacing is checked from below only: the reply cannot come sooner than its wire time.
TEST(DcSimulatorPacing, AReplyTakesItsWireTime) {
    DcImageBuilder builder;
    DcSimulatorOptions options;
    options.startAwake = true;
    options.baud = 1200;  // 8.33 ms a byte
    DcSimulator sim(builder.Memory(), options);
    ASSERT_TRUE(sim.Start());
    Port port(sim.PortName());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Ask(PageRead(4), 18, 3000).size(), 18);
    const auto took = std::chrono::steady_clock::now() - start;
    // The wire time covers the request as well: 3 + 18 = 21 bytes of 10 bits each (start, eight
    // data, stop) at 1200 baud give 175 ms. The speed set by Port does not slow a pseudo-terminal,
    // so the delay comes from the simulator.
    EXPECT_GE(took, std::chrono::milliseconds(21 * 10 * 1000 / 1200));
}

TEST(DcSimulatorPort, TheLinkMayCloseAndReopenItsSide) {
    DcImageBuilder builder;
    DcSimulator sim(builder.Memory());
    ASSERT_TRUE(sim.Start());
    {
        Port port(sim.PortName());
        EXPECT_EQ(port.Ask(kWake, 18).size(), 18);
    }
    Port again(sim.PortName());
    // No wake is sent on the new port: the device stays awake while the link's side is closed and
    // opened again.
    EXPECT_EQ(again.Ask(PageRead(0), 18).mid(1, 16), builder.Page(0));
    sim.Stop();
    // A second Stop must do no harm.
    sim.Stop();
}

}  // namespace
