// The simulated dive computer speaking link families 2 and 1, driven from the test side
// with plain termios and the command bytes written out by hand: these tests are the
// protocol's byte tables in executable form. The image builder's layouts are checked
// here too, byte by byte, against the record tables.
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_family12.h"
#include "support/dc_simulator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

// Adds count bytes from index from on, modulo 256. The start index lets a caller leave out a
// reply's lead byte, which is not part of the sum: Sum(ram, 1, 8) covers the eight data bytes of a
// ten-byte reply. The range must lie within the array.
uint8_t Sum(const QByteArray& b, int from, int count) {
    int s = 0;
    for (int i = from; i < from + count; ++i)
        s += uint8_t(b[i]);
    return uint8_t(s & 0xFF);
}

// The link's end of the terminal, opened raw.
class Port {
public:
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process, and
    // O_NONBLOCK leaves all waiting to poll. Without raw mode the terminal could echo bytes,
    // translate them or hold them back for a line end, and binary replies would not survive. A
    // failed open leaves fd_ negative, which IsOpen reports.
    explicit Port(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetispeed(&tio, B9600);
            cfsetospeed(&tio, B9600);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Port() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    // One write has to take the whole command. A failed ASSERT returns from this function only, so
    // the caller goes on and then sees a missing reply.
    void Write(const QByteArray& b) { ASSERT_EQ(::write(fd_, b.constData(), size_t(b.size())), b.size()); }
    // Collects up to n bytes and returns what has come by the deadline, so a short result is how a
    // caller notices a lost or cut reply. The deadline is set once for the whole read: a slow
    // trickle of bytes does not extend it.
    QByteArray Read(int n, int timeoutMs = 1000) {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            // After a hangup there may still be bytes to read. The loop ends here only when none
            // are announced, so that the first part of a cut reply is kept.
            if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN))
                break;
            char buf[512];
            // Takes no more than is still missing. Bytes beyond n stay in the terminal, where
            // Silence or the next Read finds them.
            const ssize_t got = ::read(fd_, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())));
            if (got > 0)
                out.append(buf, got);
            else if (got < 0 && errno == EIO)
                break;
        }
        return out;
    }
    // Old input is not drained first. Bytes left over from an earlier reply would come first in
    // this one and make the comparison fail.
    QByteArray Ask(const QByteArray& request, int n, int timeoutMs = 1000) {
        Write(request);
        return Read(n, timeoutMs);
    }
    // Returns whatever arrives within the time, so an empty result means silence. On a quiet line
    // it takes the full time, which also lets the simulator finish a command that has no reply.
    QByteArray Silence(int ms = 250) { return Read(1 << 16, ms); }
    // A closed far end shows either as a hangup or error from poll or as a read that fails with
    // EIO. If ordinary data is waiting instead, one byte of it is consumed and the result is
    // false.
    bool LineFails(int timeoutMs = 1000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        char c;
        return ::read(fd_, &c, 1) < 0 && errno == EIO;
    }

private:
    int fd_ = -1;
};

// Family 2 sends page numbers low byte first, family 1 high byte first, each twice.
F12Sample At(int depth, int temp = 70) {
    F12Sample s;
    s.depth = depth;
    s.temp = temp;
    return s;
}

// The number goes out twice so that the receiver can compare the copies. Page 2048 is 0x20 0x00
// 0x08 0x00 0x08 in family 2 and 0x34 0x08 0x00 0x08 0x00 in family 1.
QByteArray Read2(int page) { return Bytes({0x20, page % 256, page / 256, page % 256, page / 256}); }
QByteArray Read1(int page) { return Bytes({0x34, page / 256, page % 256, page / 256, page % 256}); }

// A test calls Serve before it touches builder, sim or port, which are null until then. Serve
// builds an image with one dive, starts the simulator on it and opens its terminal. The tests then
// compare the replies with the builder's own pages.
class Family12Sim : public ::testing::Test {
protected:
    void Serve(int model, DcSimulatorOptions options = {}) {
        builder = std::make_unique<Family12ImageBuilder>(model);
        F12DiveSpec dive;
        dive.samples = {At(30), At(40), At(20)};
        builder->AddDive(dive);
        options.family = LinkFamilyOf(model);
        options.modelId = model;
        sim = std::make_unique<DcSimulator>(builder->Memory(), options);
        QString error;
        ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
        port = std::make_unique<Port>(sim->PortName());
        ASSERT_TRUE(port->IsOpen());
    }
    // A page reply as the link must see it: lead byte, the page, its sum.
    QByteArray PageReply(int page) const {
        // The page comes from the builder, so this holds for pages that were not written over the
        // link. The tests that store pages look at sim->Page instead.
        const QByteArray data = builder->Page(page);
        return char(0x5A) + data + char(Sum(data, 0, 16));
    }

    // Members are destroyed in reverse order, so the port closes first, then the simulator goes,
    // and the builder last.
    std::unique_ptr<Family12ImageBuilder> builder;
    std::unique_ptr<DcSimulator> sim;
    std::unique_ptr<Port> port;
};

TEST_F(Family12Sim, Family2WakesWithItsIdentityAndServesPagesLowByteFirst) {
    Serve(6782);
    // Asleep: only the presence byte is answered.
    EXPECT_TRUE(port->Ask(Read2(4), 18, 250).isEmpty());
    EXPECT_EQ(port->Ask(Bytes({0x55}), 1), Bytes({0x5A}));

    for (int wake : {0x90, 0x95}) {
        const QByteArray reply = port->Ask(Bytes({wake}), 17);
        ASSERT_EQ(reply.size(), 17);
        EXPECT_EQ(uint8_t(reply[0]), 0x5A);
        EXPECT_EQ(reply.mid(1), QByteArray("TQO2 1B 256 V2.0"));  // letter O; revision 1B
        EXPECT_TRUE(port->Silence(100).isEmpty()) << "the wake-up reply carries no sum";
    }
    EXPECT_EQ(port->Ask(Read2(4), 18), PageReply(4));
    EXPECT_EQ(port->Ask(Read2(0x160), 18), PageReply(0x160));  // 0x20 0x60 0x01 0x60 0x01
    // The two copies of the page number disagree, or the page is past the memory: refused.
    EXPECT_EQ(port->Ask(Bytes({0x20, 0x04, 0x00, 0x05, 0x00}), 1), Bytes({0xA5}));
    EXPECT_EQ(port->Ask(Read2(2048), 1), Bytes({0xA5}));
    EXPECT_EQ(port->Ask(Bytes({0x91, 0x12, 0x34}), 3), Bytes({0x5A, 0x12, 0x34}));
    EXPECT_TRUE(port->Silence().isEmpty());

    EXPECT_EQ(port->Ask(Bytes({0x98}), 1), Bytes({0x5A}));
    EXPECT_FALSE(sim->IsAwake());
    EXPECT_TRUE(port->Ask(Read2(4), 18, 250).isEmpty());
    EXPECT_EQ(sim->Count(DcRequest::Wake), 2);
    // Commands that arrive while the device sleeps are logged too: entry 0 is the unanswered page
    // read, 1 the presence byte and 2 the first wake-up.
    EXPECT_EQ(uint8_t(sim->Received()[2].bytes[0]), 0x90);
}

TEST_F(Family12Sim, Family2StoresASettingsPageAndTakesTheClock) {
    Serve(6782);
    ASSERT_EQ(port->Ask(Bytes({0x90}), 17).size(), 17);
    QByteArray data;
    for (int i = 0; i < 16; ++i)
        data += char(0x10 + i);
    const QByteArray packet = Bytes({0x40, 0x05, 0x00}) + data + char(Sum(data, 0, 16));
    EXPECT_EQ(port->Ask(packet, 1), Bytes({0x5A}));
    EXPECT_EQ(sim->Page(5), data);

    QByteArray bad = packet;
    // The sum is made wrong, and the first data byte is changed too, so that a page stored in
    // spite of the refusal would show in the later comparison with data.
    bad[19] = char(uint8_t(bad[19]) + 1);
    bad[3] = 0;
    EXPECT_EQ(port->Ask(bad, 1), Bytes({0xA5}));
    QByteArray outside = packet;
    // The sum covers the data and not the page number, so it is still right and the refusal can
    // come only from the page.
    outside[1] = 20;  // no settings page
    EXPECT_EQ(port->Ask(outside, 1), Bytes({0xA5}));
    EXPECT_EQ(sim->Page(5), data);
    ASSERT_EQ(sim->PageWrites().size(), 3u);
    EXPECT_TRUE(sim->PageWrites()[0].stored);
    EXPECT_FALSE(sim->PageWrites()[1].stored);

    // 12/31/09 23:59: 0x94, month, day, year, hour, minute, 0, 0, sum 134. No reply.
    port->Write(Bytes({0x94, 12, 31, 9, 23, 59, 0, 0, 134}));
    EXPECT_TRUE(port->Silence().isEmpty());
    ASSERT_EQ(sim->ClockSets().size(), 1u);
    EXPECT_TRUE(sim->ClockSets()[0].accepted);
    EXPECT_EQ(sim->ClockSets()[0].time, QDateTime(QDate(2009, 12, 31), QTime(23, 59)));
}

TEST_F(Family12Sim, Family1WakesReadsItsIdentityFromRamAndServesPagesHighByteFirst) {
    Serve(6590);
    const QByteArray presence = port->Ask(Bytes({0xAA}), 12);
    ASSERT_EQ(presence.size(), 12);
    EXPECT_EQ(uint8_t(presence[0]), 0x5A);
    EXPECT_TRUE(port->Ask(Bytes({0x72, 0x03, 0x00}), 10, 250).isEmpty()) << "asleep";

    const QByteArray wake = port->Ask(Bytes({0x88}), 10);
    ASSERT_EQ(wake.size(), 10);
    EXPECT_EQ(uint8_t(wake[0]), 0x5A);
    // RAM addresses 0 and 1 travel nibble-swapped (0x00, 0x10): the two halves of the identity.
    QByteArray identity;
    for (int a : {0x00, 0x10}) {
        const QByteArray ram = port->Ask(Bytes({0x72, 0x03, a}), 10);
        ASSERT_EQ(ram.size(), 10);
        EXPECT_EQ(uint8_t(ram[0]), 0x5A);
        EXPECT_EQ(uint8_t(ram[9]), Sum(ram, 1, 8));
        identity += ram.mid(1, 8);
    }
    EXPECT_EQ(identity, QByteArray("FENDRIX 3B 256 2"));
    EXPECT_EQ(port->Ask(Bytes({0x18}), 3), Bytes({0x5A, 0, 0}));
    EXPECT_EQ(port->Ask(Read1(4), 18), PageReply(4));
    EXPECT_EQ(port->Ask(Read1(0x123), 18), PageReply(0x123));  // 0x34 0x01 0x23 0x01 0x23
    EXPECT_EQ(port->Ask(Bytes({0x6A, 0x08, 0x00}), 1), Bytes({0x5A}));  // presence, keep-awake
    // The second byte of the 0x6A command selects the action. Besides these two, the tests use
    // 0x02 to write a nibble, 0x0D to latch the clock and 0x0A to store a page.
    EXPECT_EQ(port->Ask(Bytes({0x6A, 0x05, 0xA5}), 1), Bytes({0x5A}));  // sleep
    EXPECT_TRUE(port->Ask(Read1(4), 18, 250).isEmpty());
}

TEST_F(Family12Sim, Family1StoresNibblesInEepromAndLatchesTheClock) {
    Serve(6585);
    ASSERT_EQ(port->Ask(Bytes({0x88}), 10).size(), 10);

    // Clock 07/04/09 13:45:00: digits 9 0 4 0 7 0 0 0 5 4 1 8 0 0 0 0 at RAM nibbles 0-15.
    const int digits[16] = {9, 0, 4, 0, 7, 0, 0, 0, 5, 4, 1, 8, 0, 0, 0, 0};
    // The last byte carries the address in its high nibble and the digit in its low one: the
    // minute's unit, 5 at address 8, goes out as 0x85.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(port->Ask(Bytes({0x6A, 0x02, i * 16 + digits[i]}), 1), Bytes({0x5A}));
    EXPECT_EQ(port->Ask(Bytes({0x6A, 0x0D, 0x00}), 1), Bytes({0x5A}));
    ASSERT_EQ(sim->ClockSets().size(), 1u);
    EXPECT_EQ(sim->ClockSets()[0].time, QDateTime(QDate(2009, 7, 4), QTime(13, 45)));

    // Page 5 as 32 nibbles, low nibble of each byte first, then the store of page 5 (0x50).
    QByteArray page;
    // In these bytes, 0x21 to 0x87, the high nibble is one more than the low one, so a page stored
    // with its nibbles swapped would not compare equal.
    for (int i = 0; i < 16; ++i)
        page += char(0x21 + 0x11 * (i % 7));
    for (int n = 0; n < 32; ++n) {
        const int nibble = n % 2 == 0 ? uint8_t(page[n / 2]) & 0x0F : uint8_t(page[n / 2]) >> 4;
        // The address field has four bits and cannot count to 31, so all sixteen nibbles of the
        // second half carry address 1. The page comes out right only if they are taken in the
        // order of arrival; placed by address, they would overwrite one another.
        const int address = n < 16 ? n : 1;  // the second half goes with address field 1
        ASSERT_EQ(port->Ask(Bytes({0x6A, 0x02, address * 16 + nibble}), 1), Bytes({0x5A}));
    }
    EXPECT_EQ(port->Ask(Bytes({0x6A, 0x0A, 0x50}), 1), Bytes({0x5A}));
    EXPECT_EQ(sim->Page(5), page);
    ASSERT_EQ(sim->EepromStores().size(), 1u);
    EXPECT_EQ(sim->EepromStores()[0].page, 5);
    EXPECT_EQ(sim->EepromStores()[0].nibbles, 32);
    EXPECT_EQ(sim->NibbleWrites().size(), 48u);
    EXPECT_EQ(sim->NibbleWrites()[40].address, 1);

    // A store with no nibbles since the last one, or of no settings page, is refused.
    EXPECT_EQ(port->Ask(Bytes({0x6A, 0x0A, 0x50}), 1), Bytes({0xA5}));
    EXPECT_EQ(sim->Page(5), page);
}

TEST(Family12Clock, TwelveHourDigitsWithThePmFlag) {
    struct Case { int tens, units; QTime time; };
    // The tens digit carries 8 for PM on top of the hour's own tens. 9 and 2 is 8 + 1 and 2, so 12
    // PM, 12:00; 8 and 1 is 1 PM, 13:00. Hour 0 without the flag is midnight.
    for (const Case& c : {Case{9, 2, QTime(12, 0)}, Case{0, 0, QTime(0, 0)}, Case{1, 1, QTime(11, 0)},
                          Case{9, 1, QTime(23, 0)}, Case{8, 1, QTime(13, 0)}}) {
        QByteArray n(16, '\0');
        n[0] = 9;  // 2009
        n[2] = 1;  // day 1
        n[4] = 1;  // January
        n[10] = char(c.units);
        n[11] = char(c.tens);
        EXPECT_EQ(Family1ClockOf(n), QDateTime(QDate(2009, 1, 1), c.time)) << c.tens << " " << c.units;
    }
}

struct FaultCase {
    const char* name;
    DcFault fault;
    int expectBytes;  // bytes of the page-4 reply that arrive
};

TEST_F(Family12Sim, FaultsChangeTheReplies) {
    const std::vector<FaultCase> cases = {
        {"no answer", DcFault::Nth(DcFault::Kind::NoAnswer, DcRequest::PageRead, 1), 0},
        {"wrong sum", DcFault::Nth(DcFault::Kind::WrongChecksum, DcRequest::PageRead, 1), 18},
        {"corrupted byte", DcFault::CorruptedByte(DcRequest::PageRead, 1, 3), 18},
        {"lost acknowledge", DcFault::LostAcknowledge(DcRequest::PageRead, 1), 0},
        {"short", DcFault::Nth(DcFault::Kind::ShortReply, DcRequest::PageRead, 1), 9},
    };
    Serve(6782);
    ASSERT_EQ(port->Ask(Bytes({0x90}), 17).size(), 17);
    for (const auto& c : cases) {
        // One simulator serves all the cases, so the last fault has to go first. The 1 in each
        // case counts from when the fault is added, not from the first page read of the test.
        sim->ClearFaults();
        sim->AddFault(c.fault);
        const QByteArray got = port->Ask(Read2(4), 18, 300);
        EXPECT_EQ(got.size(), c.expectBytes) << c.name;
        if (got.size() == 18) {
            EXPECT_NE(got, PageReply(4)) << c.name;
        }
        // The fault was for the first read only: the next one is whole.
        EXPECT_EQ(port->Ask(Read2(4), 18), PageReply(4)) << c.name;
    }
}

TEST_F(Family12Sim, WrongModelNoAnswerAndLateReplies) {
    DcSimulatorOptions other;
    other.identity = "RUNDO 200 1C 256";
    Serve(6782, other);
    EXPECT_EQ(port->Ask(Bytes({0x90}), 17).mid(1), QByteArray("RUNDO 200 1C 256"));

    sim->AddFault(DcFault::Nth(DcFault::Kind::NoAnswer, DcRequest::Wake, 1));
    EXPECT_TRUE(port->Ask(Bytes({0x90}), 17, 300).isEmpty());

    sim->AddFault(DcFault::LateReply(DcRequest::PageRead, 1, 600));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->Ask(Read2(5), 18, 2000), PageReply(5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
}

TEST_F(Family12Sim, LostNibbleAcknowledgeStillStoresTheNibble) {
    Serve(6669);
    ASSERT_EQ(port->Ask(Bytes({0x88}), 10).size(), 10);
    // The fault takes away the reply and not the effect: the nibble is logged and reaches page 5
    // with the store that follows. Only the low nibble of the byte was sent, hence the mask in the
    // last check.
    sim->AddFault(DcFault::LostAcknowledge(DcRequest::NibbleWrite, 1));
    EXPECT_TRUE(port->Ask(Bytes({0x6A, 0x02, 0x07}), 1, 300).isEmpty());
    ASSERT_EQ(sim->NibbleWrites().size(), 1u);
    EXPECT_EQ(sim->NibbleWrites()[0].nibble, 7);
    EXPECT_EQ(port->Ask(Bytes({0x6A, 0x0A, 0x50}), 1), Bytes({0x5A}));
    EXPECT_EQ(sim->Page(5)[0] & 0x0F, 7);
}

TEST_F(Family12Sim, PortDiesInTheMiddleOfAReply) {
    Serve(6782);
    sim->AddFault(DcFault::PortDiesAfterBytes(17 + 7));  // the wake-up, then 7 bytes of a page
    ASSERT_EQ(port->Ask(Bytes({0x90}), 17).size(), 17);
    EXPECT_EQ(port->Ask(Read2(4), 18, 500), PageReply(4).left(7));
    EXPECT_TRUE(sim->PortClosed());
    EXPECT_TRUE(port->LineFails());
}

TEST_F(Family12Sim, AnUnfinishedCommandIsGivenUp) {
    DcSimulatorOptions quick;
    quick.dataTimeoutMs = 150;
    Serve(6782, quick);
    ASSERT_EQ(port->Ask(Bytes({0x90}), 17).size(), 17);
    // These are two of the five bytes of a page read. If they were kept, the next command would
    // complete them to 0x20 0x04 0x20 0x04 0x00, whose two page numbers differ, and the answer
    // would be 0xA5. The sleep is twice the 150 ms timeout.
    port->Write(Bytes({0x20, 0x04}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(port->Ask(Read2(4), 18), PageReply(4));
}

TEST_F(Family12Sim, PacedRepliesTakeTheirWireTime) {
    DcSimulatorOptions paced;
    paced.baud = 9600;
    Serve(6782, paced);
    ASSERT_EQ(port->Ask(Bytes({0x90}), 17).size(), 17);
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < 10; ++p)
        ASSERT_EQ(port->Ask(Read2(p), 18), PageReply(p));
    // 10 × (5 + 18) bytes of 10 bits at 9600 baud: 240 ms on the wire.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(235));
}

// --- The image builder, read back by the record tables -------------------------------

TEST(Family12Builder, Family2EntryPointersAndRecord) {
    Family12ImageBuilder b(6782);
    b.SetSerialNumber(123456);
    // Two entries share a page and this family's log begins at page 64, so entry 13 is the second
    // half of page 64 + 6.
    b.SetLogStart(13);  // page 70, offset 8
    // Only three pages are left up to 2047, so the six-page record has to wrap to page 96.
    b.SetNextProfilePage(2045);
    F12DiveSpec d;
    d.date = QDate(2053, 7, 15);
    d.time = QTime(0, 7);
    d.diveNo = 3;
    d.sampleCode = 1;
    for (int i = 0; i < 5; ++i)
        d.samples.push_back(At(40 + i, 60 + i));
    const F12DiveExpect x = b.AddDive(d);

    // The serial number is stored as three plain binary values, 12, 34 and 56, and not as packed
    // decimal digits.
    EXPECT_EQ(b.Byte(0, 11), 12);
    EXPECT_EQ(b.Byte(0, 12), 34);
    EXPECT_EQ(b.Byte(0, 13), 56);
    // Start at page 70 offset 8; the end names the free entry after it, page 71 offset 0.
    EXPECT_EQ(b.Byte(4, 4) + 256 * (b.Byte(4, 5) & 0x0F), 70 * 16 + 8);
    EXPECT_EQ(b.Byte(4, 6) + 256 * (b.Byte(4, 7) & 0x0F), 71 * 16);
    EXPECT_EQ(b.Page(71).left(8), QByteArray(8, char(0xFF)));

    // Record: tissue 2045, header 2046, samples 2047, 96, 97 (wrapped), summary 98.
    EXPECT_EQ(x.pages, (std::vector<int>{2045, 2046, 2047, 96, 97, 98}));
    const QByteArray e = b.Page(70).mid(8, 8);
    auto u = [&](int i) { return int(uint8_t(e[i])); };
    EXPECT_EQ(u(0), 3);
    EXPECT_EQ(u(1) & 0x1F, 15);
    // The year is split over two bytes: 53 is 16 × 3 + 5, with the 3 above the day and the 5 above
    // the top of the first page number. For page 2045, 0x7FD, byte 5 is therefore 0x57.
    EXPECT_EQ(16 * (u(1) >> 5) + (u(5) >> 4), 53);
    EXPECT_EQ(u(7) >> 4, 7);
    EXPECT_EQ(u(3), 0);
    EXPECT_EQ(u(2), 7);
    EXPECT_EQ(u(4) + 256 * (u(5) & 0x0F), 2045);
    EXPECT_EQ(u(6) + 256 * (u(7) & 0x0F), 98);
    EXPECT_EQ(x.diveDate, "2053/07/15");
    EXPECT_EQ(x.diveTime, "00:07");
    EXPECT_EQ(b.Byte(98, 12), 0xAB);
    EXPECT_EQ(b.Byte(98, 13), 0xCD);
    EXPECT_EQ(b.Byte(98, 14), 0xEF);
    // Samples at 15 s: 15, 30, 45, 60, 75 s; the fifth in page 97 offset 0, its half-page empty.
    ASSERT_EQ(x.details.size(), 5u);
    EXPECT_EQ(x.details[4]["BTIME"].toInt(), 75);
    EXPECT_EQ(b.Byte(97, 0), 1);  // minute 1
    EXPECT_EQ(b.Page(97).mid(8, 8), QByteArray(8, '\0'));
    EXPECT_EQ(x.diveData["MDEPTH"].toInt(), 44);
    EXPECT_EQ(16 * b.Byte(98, 1) + (b.Byte(98, 0) >> 4), 44);
    EXPECT_DOUBLE_EQ(x.diveData["AVGDEPTH"].toDouble(), 42.0);
    EXPECT_EQ(x.diveData["BTIME"].toInt(), 1);
    EXPECT_EQ(x.diveData["CUSTDATA3"].toInt(), 15);
}

TEST(Family12Builder, Family1EntryIsTwelveHourBcdAndPointersAreInclusive) {
    Family12ImageBuilder b(6590);
    F12DiveSpec d;
    d.date = QDate(2009, 2, 28);
    d.time = QTime(0, 5);  // 12:05 AM
    d.diveNo = 12;
    d.samples = {At(50), At(60)};
    d.samples[0].stopDepth = 10;
    d.samples[0].tlbg = 12;
    d.samples[1].tlbg = 3;
    const F12DiveExpect first = b.AddDive(d);
    d.time = QTime(21, 30);
    const F12DiveExpect second = b.AddDive(d);

    const QByteArray e = b.Page(36).left(8);
    EXPECT_EQ(uint8_t(e[0]), 0x05);
    EXPECT_EQ(uint8_t(e[1]), 0x12);         // 12, PM clear
    EXPECT_EQ(uint8_t(b.Byte(36, 9)), 0x89);  // 9, PM set
    EXPECT_EQ(uint8_t(e[2]), 0x12);         // BCD dive number
    EXPECT_EQ(uint8_t(e[3]), 0x28);
    EXPECT_EQ(uint8_t(e[4]) >> 4, 2);
    EXPECT_EQ(first.diveTime, "00:05");
    EXPECT_EQ(second.diveTime, "21:30");
    // Both ends inclusive: page 36 offset 0 to page 36 offset 8.
    EXPECT_EQ(b.Byte(4, 4) + 256 * (b.Byte(4, 5) & 0x0F), 36 * 16);
    // The end pointer names the newest entry itself, where family 2 names the free entry after it.
    EXPECT_EQ(b.Byte(4, 6) + 256 * (b.Byte(4, 7) & 0x0F), 36 * 16 + 8);
    // Year in the second header page: 10 × (K11 >> 6) + (K10 >> 4).
    const int k = first.firstPage + 1;
    EXPECT_EQ(10 * (b.Byte(k, 11) >> 6) + (b.Byte(k, 10) >> 4), 9);
    EXPECT_EQ(b.Byte(first.lastPage, 8), 0xBA);
    // 6590: TLBG 12 reads the stop depth; TLBG 3 does not.
    ASSERT_EQ(first.details.size(), 2u);
    EXPECT_EQ(first.details[0]["SDEPTH"].toInt(), 10);
    EXPECT_EQ(first.details[1]["SDEPTH"].toInt(), 0);
    EXPECT_EQ(first.diveData["DATATYPE"].toInt(), 1);
}

TEST(Family12Builder, FullLogRings) {
    // Family 1 holds 64 dives: from an odd slot the newest sits in the oldest's own page.
    Family12ImageBuilder one(6590);
    one.SetLogStart(21);  // page 46, offset 8
    F12DiveSpec d;
    d.samples = {At(20)};
    // Pages 36 to 67 hold 64 entries. Counted from entry 21, the last dive is entry (21 + 63) mod
    // 64 = 20, page 46 offset 0, right before the oldest. One more is refused instead of
    // overwriting it.
    for (int k = 0; k < 64; ++k)
        one.AddDive(d);
    EXPECT_EQ(one.Byte(4, 4) + 256 * one.Byte(4, 5), 46 * 16 + 8);
    EXPECT_EQ(one.Byte(4, 6) + 256 * one.Byte(4, 7), 46 * 16);
    EXPECT_THROW(one.AddDive(d), std::invalid_argument);
    // Family 2 keeps one entry free, erased, before the oldest.
    Family12ImageBuilder two(6782);
    // Here entry 21 is page 74 offset 8. After 63 dives the newest is entry 19 and the end pointer
    // names entry 20, page 74 offset 0. Another dive would move the end onto the start, and equal
    // pointers are what an empty log has.
    two.SetLogStart(21);
    for (int k = 0; k < 63; ++k)
        two.AddDive(d);
    EXPECT_EQ(two.Byte(4, 6) + 256 * two.Byte(4, 7), 74 * 16);
    EXPECT_EQ(two.Page(74).left(8), QByteArray(8, char(0xFF)));
    EXPECT_THROW(two.AddDive(d), std::invalid_argument);
}

TEST(Family12Builder, EmptyLogsAndSettingsPage) {
    Family12ImageBuilder two(6782), one(6585);
    // Family 2 empty: both pointers on the same entry; family 1 empty: both on page 67.
    EXPECT_EQ(two.Byte(4, 4) + 256 * two.Byte(4, 5), two.Byte(4, 6) + 256 * two.Byte(4, 7));
    EXPECT_EQ((one.Byte(4, 4) >> 4) + 16 * (one.Byte(4, 5) & 0x0F), 67);
    EXPECT_EQ((one.Byte(4, 6) >> 4) + 16 * (one.Byte(4, 7) & 0x0F), 67);

    F12Settings s;
    s.maxDepth = 100;
    s.edt = 130;
    s.water = s.hour = s.units = 1;
    s.audibleAlarm = s.fo2 = 0;
    s.lowBits8 = 3;
    s.backlight = 2;
    // 100 ft is 1600 sixteenths, 0x640, low byte first. An EDT of 130 means 1:30, stored as packed
    // decimal with the minutes first.
    const QByteArray p = Family12ImageBuilder::EncodePage5(6782, s);
    EXPECT_EQ(p.left(4), Bytes({0x40, 0x06, 0x30, 0x01}));
    EXPECT_EQ(uint8_t(p[8]), 0x9F);
    EXPECT_EQ(uint8_t(p[12]), 10);
    two.SetSettings(s);
    const DcColumns c = two.ExpectedDeviceSettings("1B");
    EXPECT_EQ(c["MAXDEPTH"].toInt(), 100);
    EXPECT_EQ(c["EDT"].toInt(), 130);
    EXPECT_EQ(c["UNITS"].toInt(), 1);
    EXPECT_EQ(c["BACKLIGHT"].toInt(), 2);
}

TEST(Family12Builder, OutOfRangeValuesThrow) {
    Family12ImageBuilder b(6782);
    F12DiveSpec d;
    d.samples = {At(600)};
    EXPECT_THROW(b.AddDive(d), std::invalid_argument);
    d.samples = {At(0, 0)};  // would read as an empty sample
    EXPECT_THROW(b.AddDive(d), std::invalid_argument);
    // The constructor itself refuses a model outside families 1 and 2; 6877 belongs to the
    // family-3 image builder.
    EXPECT_THROW(Family12ImageBuilder(6877), std::invalid_argument);
}

}  // namespace
