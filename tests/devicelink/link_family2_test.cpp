// The family-2 link against a scripted device on the fake clock: framing, identity,
// resends and the log read of pages 0 to 5. The expected bytes are written out by hand
// from the device's protocol, not taken from the code under test.
#include "devicelink/link_family2.h"
#include "fake_device_line.h"
#include "link_fixture.h"

#include <gtest/gtest.h>

using namespace devicelink;
using namespace linktest;

namespace {

// Each test scripts its device through line.onSend, and an unset handler means a silent one. The
// link takes line, flags and reporter when it is built, so they must be declared before it. Resend
// intervals are measured on the fake clock by comparing Now() with the times in line.sentAt.
class Family2Fixture : public ::testing::Test {
protected:
    testsupport::FakeClockScope clock;
    FakeDeviceLine line;
    LinkFlags flags;
    RecordingReporter reporter;
    Family2Link link{line, flags, &reporter};

    qint64 Now() { return clock.clock.MonotonicMs(); }
};

// The wake answer: one leading byte, then the 16 identity characters.
QByteArray Identity(const QByteArray& text) { return QByteArray(1, char(0x5A)) + text.leftJustified(16, ' ', true); }

// Values run on from page to page: page 0 holds 1 to 16, page 3 holds 49 to 64. Pages 0 to 5
// therefore share no value, and none of them is blank.
QByteArray PageData(int page) {
    QByteArray d(16, '\0');
    for (int k = 0; k < 16; ++k) d[k] = char((page * 16 + k + 1) & 0xFF);
    return d;
}

}  // namespace

TEST(Family2Identity, TableOrderNamesAndRevision) {
    struct Case {
        const char* identity;
        const char* name;
        int id;
        const char* rev;
    };
    // The identity is spelled with the letter O, the model name with the digit 0. The revision is
    // the two characters starting three before "256": in the first row "256" is at index 8, so
    // "1B" is taken from index 5. Where "256" is absent, or has no room before it as in the last
    // row, the result is "1A".
    const Case cases[] = {
        {"TQO2 1B 256 XYZ", "TQ02", 6782, "1B"},
        {"TQO2 1B XYZ", "TQ02", 6782, "1A"},
        {"RUNDO 150 TQO2", "RUNDO 150", 6674, "1A"},
        {"tqo2", "TQ02", 6782, "1A"},
        {"RUNDO 250 7C 256", "RUNDO 250", 6676, "7C"},
        {"TQ02", "", 0, "1A"},   // digit zero is not the identity text
        {"256TQO2", "TQ02", 6782, "1A"},
    };
    for (const Case& c : cases) {
        const Family2Model m = Family2ModelOf(QString::fromLatin1(c.identity));
        EXPECT_EQ(m.Name, QString::fromLatin1(c.name)) << c.identity;
        EXPECT_EQ(m.ModelId, c.id) << c.identity;
        // The revision lookup is given upper-case text, while the model lookup above gets the raw
        // text and must ignore case itself.
        EXPECT_EQ(Family2FirmwareRev(QString::fromLatin1(c.identity).toUpper()), QString::fromLatin1(c.rev))
            << c.identity;
    }
}

TEST(Family2Clock, CommandBytesAndSum) {
    // The last byte sums the fields without the command byte: 12 + 31 + 9 + 23 + 59 = 134. The
    // time may come with or without seconds.
    EXPECT_EQ(BuildFamily2ClockCommand("12/31/09", "23:59"), Bytes({0x94, 12, 31, 9, 23, 59, 0, 0, 134}));
    EXPECT_EQ(BuildFamily2ClockCommand("01/02/26", "00:05:00"), Bytes({0x94, 1, 2, 26, 0, 5, 0, 0, 34}));
}

TEST_F(Family2Fixture, WakeAcceptsExpectedModelAndKeepsImageUntouched) {
    line.onSend = [&](const QByteArray& s) {
        if (s == Bytes({0x90})) line.Answer(Identity("TQO2 1B 256"), 30);
    };
    // The expected name is given in lower case and must still match.
    EXPECT_EQ(link.Sorn_WakeUpRead("tq02", 3), Family2Wake::Accepted);
    EXPECT_EQ(link.DeviceModelName(), "TQ02");
    EXPECT_EQ(link.DeviceModelID(), 6782);
    EXPECT_EQ(link.CurrentFirmwareRev(), "1B");
    EXPECT_EQ(reporter.statuses, (QList<int>{539, 338}));
    EXPECT_EQ(line.sent.size(), 1);
}

TEST_F(Family2Fixture, WakeInWriteModeUsesItsOwnByteAndAnswerInBlocks) {
    line.onSend = [&](const QByteArray& s) {
        // Mode 2 wakes with 0x95, whereas the mode 3 tests see 0x90.
        if (s == Bytes({0x95})) {
            const QByteArray a = Identity("TQO2");
            // The 17-byte answer arrives as 5 and then 12 bytes, so the link must not judge the
            // identity from the first block.
            line.Answer(a.left(5), 20);
            line.Answer(a.mid(5), 40);
        }
    };
    EXPECT_EQ(link.Sorn_WakeUpRead("TQ02", 2), Family2Wake::Accepted);
}

TEST_F(Family2Fixture, SilentDeviceGetsSevenWakeSendsThenNoAnswer) {
    const qint64 t0 = Now();
    EXPECT_EQ(link.Sorn_WakeUpRead("TQ02", 3), Family2Wake::NoAnswer);
    EXPECT_EQ(line.SentCount(0x90), 7);
    // Seven sends have six gaps between them, so 6000 ms means one wake a second.
    EXPECT_NEAR(double(line.sentAt.last() - t0), 6000.0, 100.0);
    EXPECT_EQ(reporter.statuses.last(), 579);
}

TEST_F(Family2Fixture, UnknownAndOtherModelsArePutToSleepWithTheFamilyOneCommand) {
    for (const char* id : {"SOMETHING", "RUNDO 200"}) {
        line.sent.clear();
        // id is captured by value and the rest by reference; the handler is replaced on each pass
        // of the loop.
        line.onSend = [&, id](const QByteArray& s) {
            if (s == Bytes({0x90})) line.Answer(Identity(id), 10);
        };
        const Family2Wake w = link.Sorn_WakeUpRead("TQ02", 3);
        EXPECT_EQ(w, QByteArray(id) == "SOMETHING" ? Family2Wake::Unknown : Family2Wake::OtherModel) << id;
        // Entry 0 is the wake. After it the sleep command must go out exactly twice, with nothing
        // else.
        EXPECT_EQ(line.sent.mid(1), (QList<QByteArray>{Bytes({0x6A, 0x05, 0xA5}), Bytes({0x6A, 0x05, 0xA5})})) << id;
    }
    // A rejected model is still remembered: the name and id are those of the last device found,
    // not of the expected one.
    EXPECT_EQ(link.DeviceModelName(), "RUNDO 200");
    EXPECT_EQ(link.DeviceModelID(), 6675);
}

TEST_F(Family2Fixture, PageReadFramingLowByteFirstLeadByteAndSurplus) {
    // Noise before the lead byte is dropped while nothing is stored; a reply split over
    // two blocks is joined; bytes beyond 18 are ignored.
    line.onSend = [&](const QByteArray& s) {
        // Page 300 is 0x012C, sent as 0x2C, 0x01 and then repeated. Family 1 sends the high byte
        // first.
        ASSERT_EQ(s, Bytes({0x20, 0x2C, 0x01, 0x2C, 0x01}));   // page 300
        // A reply carries no page number, so the contents of page 3 serve for a request for page
        // 300.
        const QByteArray r = PageReply(PageData(3));
        line.Answer(Bytes({0x11, 0x22}), 5);
        line.Answer(r.left(7), 10);
        // The first 7 bytes are followed by the other 11 and two surplus ones.
        line.Answer(r.mid(7) + Bytes({0x77, 0x88}), 20);
    };
    ASSERT_EQ(link.ReadPage(300, Family2Link::kLogPageResendMs), WaitEnd::Complete);
    EXPECT_EQ(link.ReplyBuffer().left(18), PageReply(PageData(3)));
    EXPECT_FALSE(link.IsCheckSumError());
}

TEST_F(Family2Fixture, PageReadGivesUpAfterFourResendsAtItsInterval) {
    const qint64 t0 = Now();
    EXPECT_EQ(link.ReadPage(7, Family2Link::kLogPageResendMs), WaitEnd::GaveUp);
    EXPECT_EQ(line.SentCount(0x20), 5);
    // Five sends have four gaps, so 8000 ms means a resend every 2 s. The profile interval below
    // gives 4000 ms, or 1 s.
    EXPECT_NEAR(double(line.sentAt.last() - t0), 8000.0, 150.0);
    line.sent.clear();
    line.sentAt.clear();
    const qint64 t1 = Now();
    EXPECT_EQ(link.ReadPage(7, Family2Link::kProfilePageResendMs), WaitEnd::GaveUp);
    EXPECT_NEAR(double(line.sentAt.last() - t1), 4000.0, 150.0);
}

TEST_F(Family2Fixture, LateAnswerToAResendIsNotTakenForTheNextPage) {
    int reads = 0;
    line.onSend = [&](const QByteArray& s) {
        if (quint8(s[0]) != 0x20) return;
        const int page = quint8(s[1]);
        // Page 1 answers 2.5 s late, so it answers the first request and the resend.
        if (page == 1 && reads++ < 2) line.Answer(PageReply(PageData(1)), 2500);
        if (page == 2) line.Answer(PageReply(PageData(2)), 20);
    };
    ASSERT_EQ(link.ReadPage(1, Family2Link::kLogPageResendMs), WaitEnd::Complete);
    ASSERT_EQ(link.ReadPage(2, Family2Link::kLogPageResendMs), WaitEnd::Complete);
    EXPECT_EQ(link.ReplyBuffer().mid(1, 16), PageData(2));
    // One whole reply, lead byte, 16 data bytes and sum, was discarded before page 2 was accepted.
    EXPECT_EQ(link.DroppedBytes(), 18);
}

namespace {

// A device with pages 0 to 5; page 4 holds the pointer block given.
struct LogDevice {
    // The handler keeps a pointer to this object, so the LogDevice must outlive every send made
    // while it is attached.
    FakeDeviceLine& line;
    // Each pointer is a byte address, low byte first: 0x0408 is 1032 = 64 * 16 + 8, and 0x0500 is
    // 1280 = 80 * 16.
    QByteArray pointers = Bytes({0, 0, 0, 0, 0x08, 0x04, 0x00, 0x05});   // start 64/8, end 80/0
    int badSums = 0;   // pages answered with a wrong sum before the good one
    QList<int> asked;

    void Attach() {
        line.onSend = [this](const QByteArray& s) {
            if (s.size() != 5 || quint8(s[0]) != 0x20) return;
            const int page = quint8(s[1]) + 256 * quint8(s[2]);
            asked.append(page);
            QByteArray d = PageData(page);
            // The pointers go in before PageReply adds the sum, so the sum covers them.
            if (page == 4) d.replace(0, 8, pointers);
            QByteArray r = PageReply(d);
            if (badSums > 0) {
                --badSums;
                // Only the sum changes and the length stays 18, so the reply completes normally
                // and fails just the checksum test.
                r[17] = char(r[17] ^ 0x01);
            }
            line.Answer(r, 25);
        };
    }
};

}  // namespace

TEST_F(Family2Fixture, LogReadCopiesPagesZeroToFiveAndNothingElse) {
    LogDevice dev{line};
    dev.Attach();
    MemoryImage image(6782);
    EXPECT_EQ(link.Sorn_ReadLog(image, 3), Family2LogRead::Read);
    // The list holds each request in order, repeats included, so this also proves that no page was
    // asked twice.
    EXPECT_EQ(dev.asked, (QList<int>{0, 1, 2, 3, 4, 5}));
    for (int p = 0; p <= 5; ++p) {
        QByteArray d = PageData(p);
        if (p == 4) d.replace(0, 8, dev.pointers);
        EXPECT_EQ(image.Page(p), PageReply(d).mid(1)) << p;
    }
    EXPECT_EQ(image.Page(6), QByteArray(17, '\0'));
    EXPECT_TRUE(image.ReadComplete());
    EXPECT_FALSE(flags.Busy);
    EXPECT_EQ(reporter.statuses, (QList<int>{503, 502}));
    const Family2Pointers p = Sorn_Decoding(image);
    EXPECT_EQ(p.LogStartPage, 64);
    EXPECT_EQ(p.LogStartOffset, 8);
    EXPECT_EQ(p.LogEndPage, 80);
    EXPECT_EQ(p.LogEndOffset, 0);
    // The values 12, 13 and 14 stand at indexes 11 to 13 of page 0, which makes the serial number
    // 121314.
    EXPECT_EQ(p.DeviceSerialNo, 10000 * 12 + 100 * 13 + 14);
}

TEST_F(Family2Fixture, LogReadStopsAtAnEmptyDeviceOnlyInADownload) {
    LogDevice dev{line};
    // Start and end are both 0x0400 = 64 * 16, and equal pointers mean an empty log.
    dev.pointers = Bytes({0, 0, 0, 0, 0x00, 0x04, 0x00, 0x04});   // both at page 64, offsets 0
    dev.Attach();
    MemoryImage image(6782);
    EXPECT_EQ(link.Sorn_ReadLog(image, 3), Family2LogRead::Empty);
    // The pointers are in page 4, so the read can stop there without asking for page 5.
    EXPECT_EQ(dev.asked.last(), 4);
    EXPECT_EQ(line.SentCount(0x98), 2);

    dev.asked.clear();
    MemoryImage settings(6782);
    // In mode 1 the same pointers do not end the read, and all six pages are fetched.
    EXPECT_EQ(link.Sorn_ReadLog(settings, 1), Family2LogRead::Read);
    EXPECT_EQ(dev.asked.size(), 6);
    EXPECT_EQ(reporter.statuses.last(), 500);
}

TEST_F(Family2Fixture, LogReadRepeatsABadSumAndGivesUpOnTheFourth) {
    LogDevice dev{line};
    dev.badSums = 3;
    dev.Attach();
    MemoryImage image(6782);
    EXPECT_EQ(link.Sorn_ReadLog(image, 3), Family2LogRead::Read);
    // Three bad replies and the good one make four requests for page 0 before page 1 is asked.
    EXPECT_EQ(dev.asked.mid(0, 5), (QList<int>{0, 0, 0, 0, 1}));

    dev.asked.clear();
    // With four bad replies the fourth request fails as well, and the read ends without a fifth.
    dev.badSums = 4;
    MemoryImage second(6782);
    EXPECT_EQ(link.Sorn_ReadLog(second, 1), Family2LogRead::ChecksumGaveUp);
    EXPECT_EQ(dev.asked, (QList<int>{0, 0, 0, 0}));
    EXPECT_FALSE(second.ReadComplete());
    EXPECT_EQ(line.SentCount(0x98), 2);
}

TEST_F(Family2Fixture, LogReadOfASilentDeviceAndACancelledOne) {
    MemoryImage image(6782);
    EXPECT_EQ(link.Sorn_ReadLog(image, 3), Family2LogRead::NoAnswer);
    // The read ends at page 0, after the first request and four resends.
    EXPECT_EQ(line.SentCount(0x20), 5);
    EXPECT_EQ(reporter.statuses.last(), 504);
    EXPECT_FALSE(image.ReadComplete());

    LogDevice dev{line};
    dev.Attach();
    // The handler is copied first because the next assignment replaces it; the new one calls the
    // copy and then adds the cancel.
    auto answer = line.onSend;
    line.onSend = [&](const QByteArray& s) {
        answer(s);
        // The cancel falls while the second page is being requested, with its answer already
        // queued, so the read must stop although the device keeps answering.
        if (dev.asked.size() == 2) flags.Cancelled = true;
    };
    EXPECT_EQ(link.Sorn_ReadLog(image, 1), Family2LogRead::Cancelled);
    EXPECT_FALSE(image.ReadComplete());
}

TEST_F(Family2Fixture, KeepAwakeAnswerStaysOutOfTheImageAndSleepSendsTwice) {
    line.onSend = [&](const QByteArray& s) {
        if (quint8(s[0]) == 0x91) line.Answer(Bytes({0x5A, 0x01, 0x02}), 20);
    };
    EXPECT_TRUE(link.Sorn_KeepAwake());
    EXPECT_TRUE(link.ReplyComplete());
    EXPECT_EQ(line.sent.last().size(), 3);
    const qint64 t0 = Now();
    link.Sorn_Sleep();
    EXPECT_EQ(line.SentCount(0x98), 2);
    // The second sleep command follows the first after half a second.
    EXPECT_NEAR(double(line.sentAt.last() - t0), 500.0, 20.0);
    flags.Busy = true;
    // While Busy is set, keep-awake must refuse, so as not to disturb a command in progress.
    EXPECT_FALSE(link.Sorn_KeepAwake());
}

TEST_F(Family2Fixture, SettingsPageWriteIsResentUntilAcknowledged) {
    QByteArray page(16, '\0');
    for (int k = 0; k < 16; ++k) page[k] = char(k + 1);
    int sends = 0;
    line.onSend = [&](const QByteArray& s) {
        // Three header bytes, 16 data bytes and the sum. The sum covers the data only, not the
        // header.
        ASSERT_EQ(s.size(), 20);
        EXPECT_EQ(s.left(3), Bytes({0x40, 0x05, 0x00}));
        EXPECT_EQ(quint8(s[19]), 136);   // 1 + 2 + ... + 16
        if (++sends == 2) line.Answer(Bytes({0x5A}), 30);
    };
    EXPECT_TRUE(link.Sorn_WritePage5(page));
    EXPECT_EQ(sends, 2);

    sends = 0;
    line.onSend = [&](const QByteArray&) { ++sends; };
    const qint64 t0 = Now();
    EXPECT_FALSE(link.Sorn_WritePage5(page));
    EXPECT_EQ(sends, 5);
    // Five sends with 2 s of waiting after each. The wait after the last one counts here, because
    // the time is taken when the call returns.
    EXPECT_NEAR(double(Now() - t0), 10000.0, 200.0);
}
