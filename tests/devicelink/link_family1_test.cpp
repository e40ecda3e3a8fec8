// The family-1 link against a scripted device on the fake clock: identity from the RAM
// reads, framing of the 16-byte read, the log read, the clock digits and latch.
#include "devicelink/link_family1.h"
#include "fake_device_line.h"
#include "link_fixture.h"

#include <gtest/gtest.h>

using namespace devicelink;
using namespace linktest;

namespace {

// Each test drives the link against a device scripted through line.onSend. Attach() installs a
// handler that picks its answer by the command byte, and the switches below change that answer.
// Without Attach() or a handler of its own, a test has a silent device. The link is built from
// line, flags and reporter, so those members must stay declared before it. Waits run on the fake
// clock.
class Family1Fixture : public ::testing::Test {
protected:
    testsupport::FakeClockScope clock;
    FakeDeviceLine line;
    LinkFlags flags;
    RecordingReporter reporter;
    Family1Link link{line, flags, &reporter};
    QByteArray identity = "GAROPRO 7C 256  ";   // 16 characters, over two RAM reads
    bool silentRam = false;
    bool ackWrites = true;
    int latchAcks = 1;   // latch sends acknowledged (0: never)
    QList<QByteArray> writes;

    qint64 Now() { return clock.clock.MonotonicMs(); }

    // Byte k is page * 3 + k, so page 2 holds 6 to 21. Each page starts with a different value,
    // which exposes a page stored in the wrong place.
    static QByteArray Data(int page) {
        QByteArray d(16, '\0');
        for (int k = 0; k < 16; ++k) d[k] = char(page * 3 + k);
        return d;
    }

    // The handler captures this, not copies, so a test may change identity, silentRam, ackWrites
    // or latchAcks after attaching and the next send sees it. It replaces any handler set before.
    void Attach() {
        line.onSend = [this](const QByteArray& s) {
            const quint8 c = quint8(s[0]);
            if (c == 0x88) line.Answer(QByteArray(10, char(0x5A)), 20);
            if (c == 0x72 && !silentRam) {
                // The address arrives with its nibbles swapped: 0x10 becomes 1, which selects
                // characters 8 to 15 of the identity.
                const int address = SwappedNibbles(quint8(s[2]));
                line.Answer(QByteArray(1, char(0x5A)) + identity.mid(8 * address, 8) + QByteArray(1, '\0'), 20);
            }
            if (c == 0x34) {
                const int page = quint8(s[1]) * 256 + quint8(s[2]);
                line.Answer(PageReply(Data(page)), 25);
            }
            // The write is recorded before the acknowledge is decided, so unanswered repeats are
            // counted too.
            if (c == 0x6A && (s[1] == 0x02 || s[1] == 0x0A)) {
                writes.append(s);
                if (ackWrites) line.Answer(Bytes({0x5A}), 10);
            }
            // The count goes down only on a latch command, because && tests the bytes first. With
            // 1, the first latch is answered and later ones are not.
            if (c == 0x6A && s[1] == 0x0D && latchAcks-- > 0) line.Answer(Bytes({0x5A}), 10);
        };
    }
};

}  // namespace

TEST(Family1Identity, ModelsRevisionsAndClockDigits) {
    EXPECT_EQ(Family1ModelOf("xx fendrix garopro").ModelId, 6590);
    EXPECT_EQ(Family1ModelOf("FENDRIX").Name, "FENDRIX 2");
    EXPECT_EQ(Family1ModelOf("MALVO").Name, "MALVO PRO");
    // The identity text has no blank, unlike the model name; a text that matches nothing gives id
    // 0.
    EXPECT_EQ(Family1ModelOf("GARO PRO").ModelId, 0);
    // "256" begins at character 10 (1-based).
    const QString id = "ABCDEFGHI256XYZ";
    // "256" stands at index 9 here. The two characters start three before it for 6585 (index 6,
    // "GH") and four before it for 6669 (index 5, "FG").
    EXPECT_EQ(Family1FirmwareRev(id, 6585), "GH");
    EXPECT_EQ(Family1FirmwareRev(id, 6669), "FG");
    // Without "256" in the text the revision falls back to "1A".
    EXPECT_EQ(Family1FirmwareRev("NOREVISION", 6585), "1A");
    EXPECT_EQ(SwappedNibbles(0x21), 0x12);

    const auto d = Family1ClockDigits("07/04/09", "13:45:00");
    // Units come before tens, from the last date field back to the first, then up to the hour.
    // Hour 13 becomes 1 with tens digit 8, the 8 marking the afternoon.
    EXPECT_EQ(std::vector<int>(d.begin(), d.begin() + 12), (std::vector<int>{9, 0, 4, 0, 7, 0, 0, 0, 5, 4, 1, 8}));
    const auto noon = Family1ClockDigits("07/04/09", "12:00:00");
    // Noon stays 12 and counts as afternoon: units 2, tens 8 + 1 = 9. Midnight below is plain 0,
    // not 12.
    EXPECT_EQ(noon[10], 2);
    EXPECT_EQ(noon[11], 9);
    const auto midnight = Family1ClockDigits("07/04/09", "00:00:00");
    EXPECT_EQ(midnight[10], 0);
    EXPECT_EQ(midnight[11], 0);
    const auto late = Family1ClockDigits("07/04/09", "23:10:00");
    EXPECT_EQ(late[10], 1);
    EXPECT_EQ(late[11], 9);   // 8 + (11 div 10)
}

TEST_F(Family1Fixture, WakeReadsTheIdentityFromRamAndChecksTheModel) {
    Attach();
    EXPECT_EQ(link.WakeUpRead("GARO PRO", 6669), Family1Wake::Accepted);
    // Entry 0 is the wake command, so the two RAM reads start at entry 1.
    EXPECT_EQ(line.sent.mid(1, 2), (QList<QByteArray>{Bytes({0x72, 0x03, 0x00}), Bytes({0x72, 0x03, 0x10})}));
    EXPECT_EQ(link.DeviceModelID(), 6669);
    EXPECT_EQ(link.CurrentFirmwareRev(), " 7");   // four characters before "256" for 6669
    EXPECT_EQ(reporter.statuses.last(), 338);

    line.sent.clear();
    // The device still identifies itself as before; only the expected model has changed.
    EXPECT_EQ(link.WakeUpRead("MALVO PRO", 6585), Family1Wake::OtherModel);
    EXPECT_EQ(line.SentCount(0x6A), 2);   // put to sleep

    identity = "SOMETHING ELSE  ";
    EXPECT_EQ(link.WakeUpRead("GARO PRO", 6669), Family1Wake::Unknown);

    // The wake itself is still answered. Missing RAM replies alone must end in NoAnswer.
    silentRam = true;
    EXPECT_EQ(link.WakeUpRead("GARO PRO", 6669), Family1Wake::NoAnswer);
    EXPECT_EQ(reporter.statuses.last(), 579);
}

TEST_F(Family1Fixture, SilentDeviceGetsSevenWakes) {
    // No handler is attached, so the wake is sent once and repeated six times.
    EXPECT_EQ(link.WakeUpRead("GARO PRO", 6669), Family1Wake::NoAnswer);
    EXPECT_EQ(line.SentCount(0x88), 7);
}

TEST_F(Family1Fixture, PageReadFramingAndTheLogRead) {
    line.onSend = [&](const QByteArray& s) {
        // A failed ASSERT leaves only this handler. The read then gets no answer, and the
        // assertion on its result ends the test.
        ASSERT_EQ(s, Bytes({0x34, 0x01, 0x02, 0x01, 0x02}));   // address 0x102, high byte first, twice
        const QByteArray r = PageReply(Data(2));
        // The block holds a 0x5A further in, but its first byte decides. Keeping any of it would
        // shift the real reply that follows.
        line.Answer(Bytes({0x00}) + r.left(3), 5);   // not starting with 0x5A: dropped
        line.Answer(r + Bytes({0x99}), 15);
    };
    ASSERT_EQ(link.ReadPage(0x102), WaitEnd::Complete);
    EXPECT_EQ(link.ReplyBuffer().left(18), PageReply(Data(2)));

    Attach();
    MemoryImage image(6669);
    EXPECT_EQ(link.ReadLog(image, 1), Family1LogRead::Read);
    // A stored page is 17 bytes, the 16 data bytes and their sum; mid(1) removes the lead byte.
    for (int p = 0; p <= 6; ++p) EXPECT_EQ(image.Page(p), PageReply(Data(p)).mid(1)) << p;
    EXPECT_EQ(image.Page(7), QByteArray(17, '\0'));
    EXPECT_EQ(reporter.statuses.last(), 500);
    EXPECT_TRUE(image.ReadComplete());

    // A page with a wrong sum is not stored, and the read says so.
    line.onSend = [&](const QByteArray& s) {
        const int page = quint8(s[2]);
        QByteArray r = PageReply(Data(page));
        // Index 17 is the sum, after the lead byte and 16 data bytes. Every read of page 5 is
        // spoiled, so repeating cannot cure it.
        if (page == 5) r[17] = char(r[17] + 1);
        line.Answer(r, 25);
    };
    MemoryImage gaps(6669);
    EXPECT_EQ(link.ReadLog(gaps, 3), Family1LogRead::ReadWithGaps);
    EXPECT_EQ(gaps.Page(5), QByteArray(17, '\0'));
    EXPECT_FALSE(gaps.ReadComplete());

    line.onSend = nullptr;
    MemoryImage silent(6669);
    EXPECT_EQ(link.ReadLog(silent, 3), Family1LogRead::Stopped);
    EXPECT_EQ(reporter.statuses.last(), 504);
    // Busy must be released on the failing path as well, or later commands would find the link
    // occupied.
    EXPECT_FALSE(flags.Busy);
}

TEST_F(Family1Fixture, ClockDigitsThenTheLatch) {
    Attach();
    EXPECT_EQ(link.SetDateTime("07/04/09", "13:45:00"), Family1Clock::Set);
    ASSERT_EQ(writes.size(), 16);
    // The high nibble is the digit's position and the low nibble its value: position 0 holds 9,
    // and position 11 below holds 8, giving 0xB8.
    EXPECT_EQ(writes[0], Bytes({0x6A, 0x02, 0x09}));
    EXPECT_EQ(writes[11], Bytes({0x6A, 0x02, 0xB8}));
    EXPECT_EQ(line.sent.last(), Bytes({0x6A, 0x0D, 0x00}));
    EXPECT_EQ(reporter.statuses.last(), 527);
}

TEST_F(Family1Fixture, ClockThatIsNeverLatchedOrNeverAnsweredIsAFailure) {
    Attach();
    latchAcks = 0;
    EXPECT_EQ(link.SetDateTime("07/04/09", "13:45:00"), Family1Clock::Failed);
    // Digits and latch share the first byte 0x6A, so the recorded digit writes are subtracted to
    // leave the latches.
    EXPECT_EQ(line.SentCount(0x6A) - writes.size(), 5);   // the latch, sent five times
    EXPECT_NE(reporter.statuses.last(), 527);

    writes.clear();
    ackWrites = false;
    const qint64 t0 = Now();
    EXPECT_EQ(link.SetDateTime("07/04/09", "13:45:00"), Family1Clock::Failed);
    // The link stops at the first unanswered digit and does not go on to the other fifteen.
    EXPECT_EQ(writes.size(), 5);   // the first digit and four repeats
    EXPECT_LT(Now() - t0, 7000);
}

TEST_F(Family1Fixture, PresenceAndCalibrate) {
    line.onSend = [&](const QByteArray& s) {
        if (s == Bytes({0x6A, 0x08, 0x00})) line.Answer(Bytes({0x5A}), 10);
        // The answer comes after 30 s, inside the 60 s wait measured below, and counts although it
        // does not start with 0x5A.
        if (s == Bytes({0x18})) line.Answer(Bytes({1, 2, 3}), 30000);
    };
    EXPECT_TRUE(link.RUThere());
    EXPECT_TRUE(link.AutoCalibrate());
    line.onSend = nullptr;
    line.sent.clear();
    EXPECT_FALSE(link.RUThere());
    EXPECT_EQ(line.sent.size(), 4);
    const qint64 t0 = Now();
    EXPECT_FALSE(link.AutoCalibrate());
    EXPECT_NEAR(double(Now() - t0), 60000.0, 100.0);
}

TEST_F(Family1Fixture, SettingsNibblesThenTheEepromStore) {
    Attach();
    std::array<quint8, 32> n{};
    for (int k = 0; k < 32; ++k) n[size_t(k)] = quint8(k % 16);
    EXPECT_EQ(link.WriteSettingsNibbles(n), Family1Link::SettingsWrite::Stored);
    // 32 nibbles and one store command, which must come last.
    ASSERT_EQ(writes.size(), 33);
    EXPECT_EQ(writes[3], Bytes({0x6A, 0x02, 0x33}));
    EXPECT_EQ(writes[20], Bytes({0x6A, 0x02, 0x14}));   // second half: address field 1
    EXPECT_EQ(writes.last(), Bytes({0x6A, 0x0A, 0x50}));
    EXPECT_EQ(reporter.statuses.last(), 613);

    // A device that stops answering after nibble 20: no store command.
    writes.clear();
    int answered = 0;
    line.onSend = [&](const QByteArray& s) {
        writes.append(s);
        // The counter passes 0 to 20, so 21 writes are acknowledged and the 22nd is not.
        if (answered++ <= 20) line.Answer(Bytes({0x5A}), 10);
    };
    EXPECT_EQ(link.WriteSettingsNibbles(n), Family1Link::SettingsWrite::NotStored);
    // 21 answered writes and one unanswered: unlike a clock digit, the nibble is not repeated.
    EXPECT_EQ(writes.size(), 22);
    EXPECT_NE(quint8(writes.last()[1]), 0x0A);
}
