/*
 * Drives the updater's serial link against a scripted device, and checks the pure functions around
 * it with literal inputs and results worked out by hand. The link tests set up in one order: the
 * fake clock, then the device that runs on it, then the link on that device, so waits pass in fake
 * time. Faults are planted in the device before a call, and the outcome is read from LinkFailed
 * and from what the device recorded. Within a test the device, the link and any result struct
 * carry over from step to step, so moving a step can change what a later one sees.
 */
#include "firmwareloader/model_table.h"
#include "firmwareloader/update_report.h"
#include "firmwareloader/update_sequence.h"
#include "firmwareloader/updater_link.h"
#include "firmwareloader/updater_window.h"
#include "scripted_device.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace firmwareloader;
using kestrovatest::ScriptedDevice;

// The date goes out in reverse field order and the time as seconds, minutes, hour, all in BCD. The
// hour is on a 12-hour dial with 0x80 added from noon: 14 gives 0x82, 12 gives 0x92 and 23 gives
// 0x91, but midnight is 0x00 and not 12. 233 follows low byte first (e9 00), and the last byte is
// the sum of the eight before it with the carry dropped: 0x1C7 leaves c7.
TEST(UpdaterLink, ClockPacketMatchesTheWorkedExample) {
    EXPECT_EQ(UpdaterLink::ClockPacket("06/05/13", "14:35:09", 233).toHex(' '), "13 05 06 09 35 82 e9 00 c7");
    EXPECT_EQ(quint8(UpdaterLink::ClockPacket("06/05/13", "12:00:00", 233)[5]), 0x92);
    EXPECT_EQ(quint8(UpdaterLink::ClockPacket("06/05/13", "00:00:00", 233)[5]), 0x00);
    EXPECT_EQ(quint8(UpdaterLink::ClockPacket("06/05/13", "23:00:00", 233)[5]), 0x91);
}

TEST(UpdaterLink, WakeReadsTheThirdIdentityAndASilentDeviceGetsFourAttemptsOfFiveSends) {
    testsupport::FakeClockScope scope;
    ScriptedDevice dev(scope.clock);
    UpdaterLink link(dev);
    ASSERT_TRUE(link.WakeAndIdentify());
    EXPECT_EQ(dev.Count(0x84), 3);
    EXPECT_EQ(link.DeviceIdentity, "QVNXTQ03 X1A ZZZ");
    EXPECT_EQ(dev.sent[0], QByteArray("\x84\x00", 2));

    dev.sent.clear();
    dev.silent = true;
    const qint64 t0 = scope.clock.MonotonicMs();
    EXPECT_FALSE(link.WakeAndIdentify());
    EXPECT_EQ(dev.Count(0x84), 20);
    // Twenty unanswered sends in 16 s come to 800 ms each; the margin of 400 ms is half of one
    // send.
    EXPECT_NEAR(double(scope.clock.MonotonicMs() - t0), 16000.0, 400.0);
}

TEST(UpdaterLink, RefusalsAndSumsCountAsTheyShould) {
    testsupport::FakeClockScope scope;
    ScriptedDevice dev(scope.clock);
    UpdaterLink link(dev);

    // A block command refused every time: sent once and resent eleven times, then a failure.
    dev.refuse[0xB5] = 100;
    link.UploadBlock(0x100, 0xB5, QByteArray(129, 1));
    EXPECT_TRUE(link.LinkFailed);
    EXPECT_EQ(dev.Count(0xB5), 12);

    // A read answered once with a wrong sum is asked again and the good block kept.
    link.LinkFailed = false;
    // ReadBlock takes a page number and pages are 16 bytes, so page 8 starts at byte 128 and its
    // byte 3 comes back as Block[3].
    dev.memory[16 * 8 + 3] = 0x77;
    dev.corruptReads = 1;
    link.ReadBlock(8);
    EXPECT_FALSE(link.LinkFailed);
    EXPECT_EQ(dev.Count(0xB4), 2);
    EXPECT_EQ(quint8(link.Block[3]), 0x77);

    // A refused page write command is a failed write, and no page data goes out.
    dev.sent.clear();
    // One refusal is enough here: unlike the block command, the page write command is not resent.
    // LinkFailed is still false from the read above, so a true afterwards belongs to this write.
    dev.refuse[0xB2] = 1;
    link.WritePage(4, QByteArray(17, 2));
    EXPECT_TRUE(link.LinkFailed);
    EXPECT_EQ(dev.sent.size(), 1);

    // A refused clock packet is a failure too.
    link.LinkFailed = false;
    // The key is larger than a byte, which keeps the packet's refusal apart from that of the clock
    // command 0x97.
    dev.refuse[0x197] = 1;
    link.SetDeviceClock("06/05/13", "14:35:09", 233);
    EXPECT_TRUE(link.LinkFailed);

    // The build reply gives byte 1.
    dev.build = 9;
    EXPECT_EQ(link.ReadLCDRev(), 9);
}

TEST(UpdaterLink, WaitsUseTheMonotonicClockAcrossMidnight) {
    testsupport::FakeClockScope scope;
    // Starting 50 ms before midnight makes the 0.1 s wait run into the next day, where a wait
    // measured by time of day would see the clock jump back.
    scope.clock.SetNow(QDateTime(QDate(2024, 6, 1), QTime(23, 59, 59, 950)));
    ScriptedDevice dev(scope.clock);
    dev.drop[0x97] = 1;   // the first clock command is lost; its resend after 0.1 s is answered
    UpdaterLink link(dev);
    EXPECT_TRUE(link.SendClockCommand());
    EXPECT_EQ(dev.Count(0x97), 2);
}

// The identity is passed by reference and comes back with its double spaces collapsed. The
// revision is the last two characters of the second token when there are three (AB1A gives 1A),
// and of the third when there are four (Y2B gives 2B).
TEST(ModelTable, IdentificationFollowsTheTokenRules) {
    Identification id;
    QString identity = "QVNXTQ03  AB1A  Z";
    ASSERT_TRUE(IdentifyModel(identity, "QVNXTQ03", id));
    EXPECT_EQ(identity, "QVNXTQ03 AB1A Z");
    EXPECT_EQ(id.deviceRevision, "1A");
    EXPECT_EQ(id.profileFirstPage, 16);
    EXPECT_EQ(id.profileEndMargin, 51);

    QString four = "QVNXTQ03 X Y2B Z";
    ASSERT_TRUE(IdentifyModel(four, "qvnxtq03", id));   // case does not matter
    EXPECT_EQ(id.deviceRevision, "2B");
    // Five tokens still identify the model but leave deviceRevision alone. The check relies on id
    // being reused from the four-token case, which left 2B in it.
    QString five = "QVNXTQ03 A B C3C D";
    ASSERT_TRUE(IdentifyModel(five, "QVNXTQ03", id));
    EXPECT_EQ(id.deviceRevision, "2B");   // kept
    QString two = "QVNXTQ03 1A";
    EXPECT_FALSE(IdentifyModel(two, "QVNXTQ03", id));
    QString other = "ZZZZZZZZ X1A Y";
    EXPECT_FALSE(IdentifyModel(other, "ZZZZZZZZ", id));   // in no row
    EXPECT_EQ(ModelIdOfRow(6), 6783);
    EXPECT_EQ(ModelIdOfRow(14), 6877);
}

TEST(Profile, RangesSerialsAndTheBackupFile) {
    struct Case { int start, end, memory, p1, p2, wantStart, wantBlocks; };
    auto ptr = [](int s, int e) {
        QByteArray b(4, 0);
        b[0] = char(s & 0xFF); b[1] = char(s >> 8); b[2] = char(e & 0xFF); b[3] = char(e >> 8);
        return b;
    };
    // With memory 512 the pointers are byte addresses, divided by 16 to give pages; with 1024 they
    // are page numbers already. Both end pages count and blocks of 8 pages are rounded up: pages
    // 16 to 24 are 9 pages, (9 + 7) / 8 = 2. A start beyond the end takes the whole ring, from P1
    // to 8 * 512 - 51 = 4045, which is 504 blocks.
    const Case cases[] = {
        {16 * 16, 24 * 16, 512, 0x100, 0x33, 256, 1},  // raised to P1 >= 256: start 256, end 256
        {300 * 16, 300 * 16, 512, 16, 51, 0, 0},      // equal pointers: empty
        {16 * 16, 24 * 16, 512, 16, 51, 16, 2},       // 9 pages
        {16 * 16, 23 * 16, 512, 16, 51, 16, 1},       // 8 pages
        {400 * 16, 100 * 16, 512, 16, 51, 16, (8 * 512 - 51 - 16 + 1 + 7) / 8},   // wrapped ring
        {0x1000, 0x1100, 1024, 0x100, 0x33, 0x1000, (0x1100 - 0x1000 + 1 + 7) / 8},  // page pointers
    };
    for (const Case& c : cases) {
        const ProfileRange r = ProfileRangeOf(ptr(c.start, c.end), c.memory, c.p1, c.p2);
        EXPECT_EQ(r.blockCount, c.wantBlocks) << c.start << " " << c.end;
        if (c.wantBlocks) EXPECT_EQ(r.start, c.wantStart) << c.start;
    }
    QByteArray block0(128, 0);
    block0[10] = 0x01; block0[11] = 0x23; block0[12] = 0x45;
    EXPECT_EQ(SerialOfBlock0(block0), 12345);
    EXPECT_TRUE(BackupPathFor(6877, 12345).endsWith("/6877.012345.bin"));
    // 12.5 goes down to 12, while 66.7 goes to the nearest, 67.
    EXPECT_EQ(PercentText(1, 8), "12%");
    EXPECT_EQ(PercentText(2, 3), "67%");
    // Never "100%" before the last block: 399 of 400 would round up to it.
    EXPECT_EQ(PercentText(399, 400), "99%");
    EXPECT_EQ(PercentText(400, 400), "100%");

    ProfileBackup b;
    b.pointerPage = QByteArray(17, 3);
    b.serialDigits = QByteArray(17, 0);
    b.blocks.assign(kMaxProfileBlocks, ProfileBlock{0, QByteArray(128, 0)});
    b.blocks[1] = ProfileBlock{8, QByteArray(128, char(0xF0))};
    const QByteArray file = b.Encode();
    ASSERT_EQ(file.size(), kBackupFileSize);
    // The two 17-byte pages fill the first 34 bytes. The blocks follow column by column, so the
    // second block's relativePage comes straight after the first's, at byte 36, and not after the
    // first block's data.
    EXPECT_EQ(quint8(file[34 + 2 * 1]), 8);   // column 0 of row 2, little-endian
    ProfileBackup back;
    ASSERT_TRUE(back.Decode(file));
    EXPECT_EQ(back.blocks[1].relativePage, 8);
    EXPECT_EQ(back.blocks[1].bytes, b.blocks[1].bytes);
}

TEST(Report, CodeAddressesAndTheUpdateLog) {
    EXPECT_EQ(ReportCode(6877, 12345, "1A.05", "1B", 5), "4528455A694C0548450F410165");
    const QUrl url = ReportUrl("https://update.example", "ABC", "a&code=1#x+y@z");
    EXPECT_EQ(url.scheme(), "https");
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("code"), "ABC");
    // The address carries &, =, # and + on purpose: left unescaped, it would add a second code
    // parameter and cut the query at the #.
    EXPECT_EQ(q.queryItemValue("email", QUrl::FullyDecoded), "a&code=1#x+y@z");
    EXPECT_EQ(q.allQueryItemValues("code").size(), 1);
    EXPECT_FALSE(ReportSettings::IsAllowedAddress(QUrl("http://update.example/x")));
    EXPECT_TRUE(ReportSettings::IsAllowedAddress(QUrl("http://127.0.0.1:8080/x")));

    EXPECT_EQ(RegisteredAddress("x=diver@example.org"), "");
    // The address is what stands between two equals signs, trimmed but with its case kept; without
    // the second sign there is no address.
    EXPECT_EQ(RegisteredAddress("a= Diver@Example.org =b"), "Diver@Example.org");
    EXPECT_EQ(RegisteredAddress(""), "");
    EXPECT_EQ(ReplyText("a\rb\nc"), "a\r\nb\r\nc");   // the last byte stays
}

TEST(CommandLine, FieldsTokenLanguageAndHandBack) {
    const QString token = "q7Vw2kR9xT4mZp8Lc3Ns6Hb1J";
    EXPECT_FALSE(ParseCommandLine("file.fwr", token).valid);
    EXPECT_FALSE(ParseCommandLine("file.fwr|" + token.toLower(), token).valid);
    // An empty expected token must not match an empty field, or a command line without a token
    // would pass.
    EXPECT_FALSE(ParseCommandLine("file.fwr|", "").valid);
    const UpdaterCommandLine c = ParseCommandLine("f.fwr|" + token + "|Quarvel Computer Interface|12000|  d@x.org ", token);
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(c.languageColumn, 8);
    EXPECT_EQ(c.email, "d@x.org");
    EXPECT_EQ(ParseCommandLine("f|" + token, token).languageColumn, 1);
    EXPECT_EQ(ParseCommandLine("f|" + token + "|t|5000", token).languageColumn, 1);
    EXPECT_EQ(EditionProgram("QUARVEL computer interface"), "Tydra2");
    EXPECT_EQ(EditionProgram("Other"), "");
    EXPECT_EQ(HandBackArgument(6877, 123, "1B", 7), "6877|123|1B|7");
    // A negative serial leaves its field empty but keeps the separator, so the later fields stay
    // in position.
    EXPECT_EQ(HandBackArgument(6877, -1, "1B", 7), "6877||1B|7");
}
