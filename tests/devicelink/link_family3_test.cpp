#include "link_fixture.h"

#include <QDateTime>

using devicelink::ClockOutcome;
using devicelink::ClockSettings;
using devicelink::Family3Link;
using devicelink::WaitEnd;
using namespace linktest;

namespace {

class Family3LinkTest : public LinkFixture {};

TEST_F(Family3LinkTest, IdleLinkSendsNothingAndDropsWhatArrives) {
    line.Answer(Bytes({0x5A, 1, 2, 3}), 0);
    link.DeliverPending();
    link.SendPresenceByte();   // the interface test at window load
    EXPECT_TRUE(line.sent.isEmpty());
    EXPECT_EQ(link.LastCommand(), Family3Link::kIdle);
    EXPECT_EQ(link.Reply(0), 0);
    EXPECT_FALSE(link.ReplyComplete());
}

TEST_F(Family3LinkTest, InterfaceTestAfterATimedOutCommandSendsItsStaleByteOnce) {
    EXPECT_EQ(link.ReadPage(7), WaitEnd::GaveUp);
    const int before = int(line.sent.size());
    link.SendPresenceByte();
    ASSERT_EQ(line.sent.size(), before + 1);
    EXPECT_EQ(line.sent.last(), Bytes({0xB1}));
}

TEST_F(Family3LinkTest, WakeUpAcceptsModel6877AndTakesTheFirmwareRevision) {
    struct Case {
        QByteArray identity;
        QString rev;
    } cases[] = {{"qvnxtq03 R2B7 X", "B7"}, {"QVNXTQ03 7 X", "7 "}, {"AQVNXTQ03Z AB CD", "AB"}};
    for (const Case& c : cases) {
        line.sent.clear();
        line.onSend = [&](const QByteArray&) { line.Answer(WakeReply(c.identity), 20); };
        EXPECT_TRUE(link.U_WakeUpRead(6877)) << c.identity.constData();
        EXPECT_EQ(link.CurrentFirmwareRev(), c.rev);
        EXPECT_EQ(line.sent, QList<QByteArray>{Bytes({0x84})});
        EXPECT_FALSE(flags.Busy);
    }
    EXPECT_EQ(reporter.statuses.mid(0, 2), (QList<int>{539, 338}));
}

TEST_F(Family3LinkTest, WakeUpRejectsWrongIdentities) {
    // Too few words (16 characters with one blank): no further attempt, no text.
    line.onSend = [&](const QByteArray&) { line.Answer(WakeReply("QVNXTQ03 R2B7XYZ"), 5); };
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    EXPECT_EQ(line.sent.size(), 1);
    EXPECT_FALSE(reporter.statuses.contains(363));

    // The right identity with another model chosen: three attempts, then text 363.
    line.sent.clear();
    line.onSend = [&](const QByteArray&) { line.Answer(WakeReply("QVNXTQ03 R2B7 X"), 5); };
    EXPECT_FALSE(link.U_WakeUpRead(6868));
    EXPECT_EQ(line.sent.size(), 3);
    EXPECT_EQ(reporter.statuses.last(), 363);
    EXPECT_EQ(link.CurrentFirmwareRev(), "  ");
}

TEST_F(Family3LinkTest, SilentDeviceGetsSixResendsThenTheWaitEndsFiveSecondsLater) {
    const qint64 start = Now();
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    ASSERT_EQ(line.sent.size(), 7);
    for (int i = 1; i < 7; ++i) {
        const qint64 gap = line.sentAt[i] - line.sentAt[i - 1];
        EXPECT_GT(gap, 1000);
        EXPECT_LT(gap, 1100);
    }
    const qint64 tail = Now() - line.sentAt.last();
    EXPECT_GT(tail, 5000);
    EXPECT_LT(tail, 5100);
    EXPECT_LT(Now() - start, 12000);
    EXPECT_EQ(reporter.statuses.last(), 579);
    EXPECT_FALSE(flags.Busy);
}

TEST_F(Family3LinkTest, DeviceThatRefusesEveryWakeUpIsNotFloodedForEver) {
    line.onSend = [&](const QByteArray&) { line.Answer(Bytes({0xA5}), 3); };
    const qint64 start = Now();
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    EXPECT_EQ(line.sent.size(), 7);
    EXPECT_LT(Now() - start, 6000);
    EXPECT_EQ(reporter.statuses.last(), 579);
}

TEST_F(Family3LinkTest, WakeUpStopsWhenCancelled) {
    line.onSend = [&](const QByteArray&) { flags.Cancelled = true; };
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    EXPECT_EQ(line.sent.size(), 1);
    EXPECT_FALSE(reporter.statuses.contains(579));
    EXPECT_FALSE(flags.Busy);
}

TEST_F(Family3LinkTest, WaitsAcrossMidnightRunTheirFullTime) {
    // A reply 800 ms after a request sent just before midnight is still awaited.
    clock.clock.SetNow(QDateTime(QDate(2024, 6, 1), QTime(23, 59, 59, 700)));
    line.onSend = [&](const QByteArray&) { line.Answer(WakeReply("QVNXTQ03 R2B7 X"), 800); };
    EXPECT_TRUE(link.U_WakeUpRead(6877));
    EXPECT_EQ(line.sent.size(), 1);
    EXPECT_EQ(clock.clock.Now().date(), QDate(2024, 6, 2));
}

TEST_F(Family3LinkTest, KeepAwakeSendsThreeBytesAndSkipsWhileBusy) {
    const QByteArray data(16, '\x42');
    line.onSend = [&](const QByteArray& s) {
        switch (quint8(s[0])) {
        case 0xB2: line.Answer(Bytes({0x5A}), 2); break;
        case 0x91: line.Answer(Bytes({0x5A}), 30); break;
        case 0xB1: line.Answer(PageReply(data), 2); break;
        }
    };
    ASSERT_TRUE(link.SendWriteEEPROMCmd(0x0102));
    EXPECT_TRUE(link.U_KeepAwake());
    EXPECT_EQ(line.sent.last(), Bytes({0x91, 0x01, 0x02}));   // entries 1 and 2 as they stood

    // Its late acknowledge is not taken for the start of the next reply.
    ASSERT_EQ(link.ReadPage(3), WaitEnd::Complete);
    EXPECT_EQ(link.ReplyBuffer().mid(1, 16), data);
    EXPECT_FALSE(link.IsCheckSumError());

    flags.Busy = true;
    EXPECT_FALSE(link.U_KeepAwake());
    EXPECT_EQ(line.SentCount(0x91), 1);
}

TEST_F(Family3LinkTest, SleepIsSentUntilAcknowledgedAtMostFiveTimes) {
    flags.Cancelled = true;
    link.U_Sleep();
    EXPECT_FALSE(flags.Cancelled);
    EXPECT_EQ(line.sent.size(), 5);
    for (const QByteArray& s : line.sent) EXPECT_EQ(s, Bytes({0xA8, 0x99}));
    EXPECT_EQ(line.purges, 5);

    line.sent.clear();
    line.onSend = [&](const QByteArray&) { line.Answer(Bytes({0x5A}), 50); };
    link.U_Sleep();
    EXPECT_EQ(line.sent.size(), 1);
    EXPECT_TRUE(link.ReplyComplete());
    EXPECT_EQ(link.LastCommand(), Family3Link::kIdle);
}

TEST_F(Family3LinkTest, ClockPacketBytes) {
    ClockSettings c;
    c.DCClockDate = "12/31/24";
    c.DCClockTime = "13:05:00";
    EXPECT_EQ(devicelink::BuildClockPacket(c), Bytes({0x24, 0x31, 0x12, 0x00, 0x05, 0x81, 0, 0, 0xED}));

    struct Hour {
        const char* time;
        int byte;
    } hours[] = {{"12:30:00", 0x92}, {"00:05:00", 0x00}, {"23:59:00", 0x91}, {"09:15:00", 0x09}};
    for (const Hour& h : hours) {
        c.DCClockTime = h.time;
        EXPECT_EQ(quint8(devicelink::BuildClockPacket(c)[5]), h.byte) << h.time;
    }

    c.ClockAltTime = 3;
    c.ClockReserved3 = 1;
    c.SetDCClock = true;   // the computer's clock: 2024-06-01 12:00:00 on the fake clock
    EXPECT_EQ(devicelink::BuildClockPacket(c), Bytes({0x24, 0x01, 0x06, 0x00, 0x00, 0x92, 3, 1, 0xC1}));
}

TEST_F(Family3LinkTest, SettingTheClock) {
    ClockSettings c;
    c.DCClockDate = "12/31/24";
    c.DCClockTime = "13:05:00";
    struct Case {
        int commandAck;   // answer to 0x97 (-1 none)
        int packetAck;    // answer to the packet (-1 none)
        ClockOutcome outcome;
        int commandSends;
        int packetSends;
    } cases[] = {
        {0x5A, 0x5A, ClockOutcome::Set, 1, 1},
        {0x5A, 0xA5, ClockOutcome::Failed, 1, 1},   // refused packet: not set
        {0x5A, -1, ClockOutcome::Failed, 1, 5},
        {-1, -1, ClockOutcome::Failed, 5, 0},
        {0xA5, -1, ClockOutcome::Failed, 5, 0},
    };
    for (const Case& k : cases) {
        line.sent.clear();
        reporter.statuses.clear();
        line.onSend = [&](const QByteArray& s) {
            const int ack = s.size() == 1 ? k.commandAck : k.packetAck;
            if (ack >= 0) line.Answer(Bytes({ack}), 5);
        };
        EXPECT_EQ(link.U_SetDateTime(c), k.outcome);
        int commands = 0, packets = 0;
        for (const QByteArray& s : line.sent) {
            commands += s == Bytes({0x97});
            packets += s == devicelink::BuildClockPacket(c);
        }
        EXPECT_EQ(commands, k.commandSends);
        EXPECT_EQ(packets, k.packetSends);
        EXPECT_EQ(reporter.statuses.contains(527), k.outcome == ClockOutcome::Set);
        clock.clock.Advance(2000);
        link.DeliverPending();
    }
}

TEST_F(Family3LinkTest, PageWriteAndItsData) {
    QByteArray data(16, '\x11');
    line.onSend = [&](const QByteArray&) { line.Answer(Bytes({0x5A}), 5); };
    ASSERT_TRUE(link.SendWriteEEPROMCmd(0x0A0B));
    EXPECT_EQ(line.sent.last(), Bytes({0xB2, 0x0A, 0x0B}));
    EXPECT_EQ(link.LastCommand(), 0xB2);   // the data follow under the same framing
    ASSERT_TRUE(link.SendPageData(data));
    EXPECT_EQ(line.sent.last(), data + Bytes({0x10}));

    // A refusal completes the reply at once: false, no resend.
    line.sent.clear();
    line.onSend = [&](const QByteArray&) { line.Answer(Bytes({0xA5}), 5); };
    EXPECT_FALSE(link.SendWriteEEPROMCmd(9));
    EXPECT_TRUE(link.ReplyComplete());
    EXPECT_TRUE(link.ReplyRefused());
    EXPECT_EQ(line.sent.size(), 1);
}

TEST_F(Family3LinkTest, PageReadFraming) {
    QByteArray data;
    for (int i = 0; i < 16; ++i) data.append(char(i * 7));
    // The reply comes in three blocks; the lead byte decides.
    line.onSend = [&](const QByteArray&) {
        const QByteArray r = PageReply(data);
        line.Answer(r.left(1), 3);
        line.Answer(r.mid(1, 9), 4);
        line.Answer(r.mid(10), 5);
    };
    ASSERT_EQ(link.ReadPage(0x0123), WaitEnd::Complete);
    EXPECT_EQ(line.sent, QList<QByteArray>{Bytes({0xB1, 0x01, 0x23})});
    EXPECT_EQ(link.ReplyBuffer().mid(1, 16), data);
    EXPECT_FALSE(link.IsCheckSumError());
    EXPECT_TRUE(link.IsValidData());
    EXPECT_EQ(link.LastCommand(), Family3Link::kIdle);

    // Refusals are asked again once the line is quiet after each, and give up after the
    // fourth resend.
    line.sent.clear();
    line.onSend = [&](const QByteArray&) { line.Answer(Bytes({0xA5}), 3); };
    const qint64 start = Now();
    EXPECT_EQ(link.ReadPage(5), WaitEnd::GaveUp);
    EXPECT_EQ(line.sent.size(), 5);
    EXPECT_LT(Now() - start, 1000);
}

TEST_F(Family3LinkTest, ChecksumAndValidityTests) {
    struct Case {
        QByteArray data;
        int sum;
        bool sumError;
        bool valid;
    } cases[] = {
        {QByteArray(16, '\x10'), 0x00, false, true},   // 256 mod 256
        {QByteArray(16, '\x10'), 0x01, true, true},
        {QByteArray(16, '\0'), 0x00, false, false},
        {QByteArray(16, '\xFF'), 0xF0, false, false},
        {QByteArray(16, '\x33'), 0x30, false, true},
    };
    for (const Case& c : cases) {
        line.onSend = [&](const QByteArray&) {
            line.Answer(QByteArray(1, char(0x5A)) + c.data + QByteArray(1, char(c.sum)), 2);
        };
        ASSERT_EQ(link.ReadPage(1), WaitEnd::Complete);
        const qint64 before = Now();
        EXPECT_EQ(link.IsCheckSumError(), c.sumError);
        EXPECT_EQ(Now() - before >= 1000, c.sumError);   // a wrong sum pauses a second
        EXPECT_EQ(link.IsValidData(), c.valid);
    }
}

}  // namespace

namespace {

QByteArray PageData(int page) {
    QByteArray d(16, '\0');
    for (int k = 0; k < 16; ++k) d[k] = char((page * 16 + k * 7 + 3) & 0xFF);
    return d;
}

// A device that answers every page read it receives, lateMs after it: later than the
// resend interval, so a request and its resend are both answered.
void AnswerPageReadsAfter(FakeDeviceLine& line, int lateMs) {
    line.onSend = [&line, lateMs](const QByteArray& sent) {
        if (sent.size() == 3 && quint8(sent[0]) == 0xB1)
            line.Answer(PageReply(PageData(quint8(sent[1]) * 256 + quint8(sent[2]))), lateMs);
    };
}

}  // namespace

TEST_F(Family3LinkTest, LateRepliesAreNeverTakenForTheNextPage) {
    // 600 ms: the 0.5 s resend goes out, the device answers both; 1300 ms: two resends.
    for (int late : {600, 1300}) {
        SCOPED_TRACE(late);
        line.sent.clear();
        AnswerPageReadsAfter(line, late);
        for (int page = 10; page < 14; ++page) {
            ASSERT_EQ(link.ReadPage(page), WaitEnd::Complete);
            EXPECT_FALSE(link.IsCheckSumError());
            EXPECT_EQ(link.ReplyBuffer().mid(1, 16), PageData(page)) << "page " << page;
        }
        EXPECT_FALSE(line.HasPending());
    }
    EXPECT_GT(link.DroppedBytes(), 0);
}

TEST_F(Family3LinkTest, HealthyLineGoesStraightOnAfterEachReply) {
    AnswerPageReadsAfter(line, 20);
    for (int page = 0; page < 5; ++page) ASSERT_EQ(link.ReadPage(page), WaitEnd::Complete);
    ASSERT_EQ(line.sentAt.size(), 5);
    // The next request leaves as soon as the reply is in: the guard costs nothing.
    for (int i = 1; i < 5; ++i) EXPECT_LE(line.sentAt[i] - line.sentAt[i - 1], 20 + 10);
    EXPECT_EQ(link.DroppedBytes(), 0);
}

TEST_F(Family3LinkTest, LateWakeReplyIsNotTakenForTheFirstPage) {
    line.onSend = [&](const QByteArray& sent) {
        if (sent == Bytes({0x84})) line.Answer(WakeReply("QVNXTQ03 R2B7 X"), 1200);
    };
    ASSERT_TRUE(link.U_WakeUpRead(6877));
    // A page reply slower than the second identity: only the guard keeps the identity
    // from being taken for page 0.
    AnswerPageReadsAfter(line, 1100);
    ASSERT_EQ(link.ReadPage(0), WaitEnd::Complete);
    EXPECT_EQ(link.ReplyBuffer().mid(1, 16), PageData(0));
}

TEST_F(Family3LinkTest, WriteAcknowledgedOnlyAfterAResendSendsNoData) {
    // The acknowledge of the first write command comes late: the device has taken the
    // resent command bytes as page data, so no data block may follow.
    line.onSend = [&](const QByteArray& sent) {
        if (sent.size() == 3 && quint8(sent[0]) == 0xB2 && line.SentCount(0xB2) == 1) line.Answer(Bytes({0x5A}), 700);
    };
    EXPECT_FALSE(link.SendWriteEEPROMCmd(5));
    EXPECT_FALSE(link.SendPageData(QByteArray(16, '\x01')));
    EXPECT_EQ(line.SentCount(0xB2), 2);
    EXPECT_EQ(line.sent.size(), 2);   // two write commands, nothing else
    EXPECT_FALSE(line.HasPending());

    // Acknowledged at once: the data block follows.
    line.onSend = [&](const QByteArray&) { line.Answer(Bytes({0x5A}), 5); };
    EXPECT_TRUE(link.SendWriteEEPROMCmd(5));
    EXPECT_TRUE(link.SendPageData(QByteArray(16, '\x01')));
}

TEST_F(Family3LinkTest, LineInErrorEndsEveryCommandAtOnce) {
    line.failed = true;
    const qint64 start = Now();
    EXPECT_EQ(link.ReadPage(3), WaitEnd::GaveUp);
    EXPECT_EQ(link.ReadBlock(8), WaitEnd::GaveUp);
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    EXPECT_EQ(reporter.statuses.last(), 579);
    EXPECT_FALSE(link.SendWriteEEPROMCmd(5));
    EXPECT_FALSE(link.SendSetClockCmd());
    link.U_Sleep();
    EXPECT_TRUE(link.LineFailed());
    // On the fake clock a spinning wait would never end; these ended after a handful of
    // passes, with no time spent waiting on a line that cannot answer.
    EXPECT_LT(Now() - start, 600);   // the sleep's fixed 0.5 s pause is the only wait
    EXPECT_LT(line.receivesWhileFailed, 50);
}
