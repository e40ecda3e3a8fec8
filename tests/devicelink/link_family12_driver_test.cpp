// The transfer steps of link families 1 and 2 as the transfer window's one download
// and settings flow runs them (LinkFamilyDriver), against a scripted device on the fake
// clock: what a read brings into the image, when settings may be saved from it, and
// how a record read ends. The device's memory and answers are written out here from
// the protocol, not taken from the code under test.
#include "devicelink/link_family1.h"
#include "devicelink/link_family2.h"
#include "devicelink/link_family_driver.h"
#include "fake_device_line.h"
#include "link_fixture.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace devicelink;
using namespace linktest;

namespace {

// A device of family 1 or 2 serving 2048 pages of 16 bytes. Pages in `silent` are never
// answered; pages in `badSum` always come with a wrong sum.
struct ScriptedDevice {
    FakeDeviceLine& line;
    int family = 2;
    QByteArray identity;
    QByteArray memory = QByteArray(2048 * 16, '\0');
    QSet<int> silent;
    QSet<int> badSum;
    QList<int> asked;

    void Reset() {
        family = 2;
        identity.clear();
        memory.fill('\0');
        silent.clear();
        badSum.clear();
        asked.clear();
    }
    void SetPage(int page, const QByteArray& data16) { memory.replace(page * 16, 16, data16.leftJustified(16, '\0')); }
    QByteArray Page(int page) const { return memory.mid(page * 16, 16); }

    void Attach() {
        line.onSend = [this](const QByteArray& s) {
            const int cmd = s.isEmpty() ? -1 : quint8(s[0]);
            if (family == 2 && (cmd == 0x90 || cmd == 0x95)) {
                line.Answer(QByteArray(1, char(0x5A)) + identity.leftJustified(16, ' ', true), 20);
            } else if (family == 1 && cmd == 0x88) {
                line.Answer(QByteArray(10, char(0x5A)), 20);
            } else if (family == 1 && cmd == 0x72 && s.size() == 3) {
                const int address = SwappedNibbles(quint8(s[2]));
                line.Answer(QByteArray(1, char(0x5A)) + identity.mid(address * 8, 8).leftJustified(8, ' ') +
                                QByteArray(1, '\0'),
                            20);
            } else if (family == 1 && cmd == 0x18) {
                line.Answer(Bytes({0x5A, 0x00, 0x00}), 20);
            } else if (family == 1 && cmd == 0x6A && s.size() == 3 && quint8(s[1]) == 0x08) {
                line.Answer(QByteArray(1, char(0x5A)), 5);
            } else if ((family == 2 && cmd == 0x20) || (family == 1 && cmd == 0x34)) {
                if (s.size() != 5) return;
                const int page = family == 2 ? quint8(s[1]) + 256 * quint8(s[2]) : 256 * quint8(s[1]) + quint8(s[2]);
                asked.append(page);
                if (silent.contains(page) || page >= 2048) return;
                QByteArray r = PageReply(Page(page));
                if (badSum.contains(page)) r[17] = char(r[17] ^ 0x01);
                line.Answer(r, 25);
            }
        };
    }
};

class DriverFixture : public ::testing::Test {
protected:
    testsupport::FakeClockScope clock;
    FakeDeviceLine line;
    LinkFlags flags;
    RecordingReporter reporter;
    Family3Link link3{line, flags, &reporter};
    Family2Link link2{line, flags, &reporter};
    Family1Link link1{line, flags, &reporter};
    FamilyLinks links{line, link3, link2, link1};
    ScriptedDevice dev{line};
};

// Family-2 pointers of page 4 (data bytes 4 to 7): 12-bit byte addresses, low byte first.
QByteArray PointerPage(int startPage, int startOffset, int endPage, int endOffset) {
    QByteArray p(16, '\0');
    const int a = startPage * 16 + startOffset, b = endPage * 16 + endOffset;
    p[4] = char(a & 0xFF);
    p[5] = char(a >> 8);
    p[6] = char(b & 0xFF);
    p[7] = char(b >> 8);
    return p;
}

// A family-2 device, model TQ02, serial 12-34-56, holding one dive listed at page 64
// offset 0 (the end pointer at offset 8 of the same page).
void FillFamily2(ScriptedDevice& dev) {
    dev.family = 2;
    dev.identity = "TQO2 1B 256";
    QByteArray p0(16, '\0');
    p0[11] = 12;
    p0[12] = 34;
    p0[13] = 56;
    dev.SetPage(0, p0);
    dev.SetPage(4, PointerPage(64, 0, 64, 8));
    dev.SetPage(5, Bytes({0x96, 0, 0x0A, 0, 0xB8, 0x0B, 0x2C, 0x01, 0x11, 0x05, 0x10, 0x14, 0x0A, 0x35, 0, 2}));
    QByteArray index(16, char(0xFF));
    index.replace(0, 8, Bytes({1, 0x0F, 30, 10, 0x00, 0x91, 0x02, 0x71}));   // 2009/07/15 10:30, pages 256..258
    dev.SetPage(64, index);
    for (int p = 65; p <= 95; ++p) dev.SetPage(p, QByteArray(16, char(0xFF)));
    for (int p = 256; p <= 258; ++p) dev.SetPage(p, QByteArray(16, char(p & 0xFF)));
    QByteArray summary(16, '\0');
    summary[12] = char(0xAB);
    dev.SetPage(258, summary);
}

}  // namespace

TEST_F(DriverFixture, Family2DownloadReadBringsLogAndIndexButNoReplyIntoTheImage) {
    FillFamily2(dev);
    dev.Attach();
    auto driver = LinkFamilyDriver::For(2);
    const WakeResult wake = driver->WakeUp(links, 6782, QStringLiteral("TQ02"), 3);
    ASSERT_TRUE(wake.Woke);
    EXPECT_EQ(wake.DeviceModelName, "TQ02");
    EXPECT_EQ(wake.FirmwareRev, "1B");

    MemoryImage image(6782);
    const DeviceRead read = driver->ReadForDownload(links, image);
    ASSERT_EQ(read.Outcome, DeviceReadOutcome::Complete);
    EXPECT_TRUE(read.SettingsRead);
    EXPECT_FALSE(read.ArchiveAfterRead);
    EXPECT_FALSE(read.CloseWhenNoDives);
    EXPECT_TRUE(read.Messages.isEmpty());
    // Pages 0 to 5 and the index 64 to 95, nothing else; page 0 holds what the device
    // holds, not the wake answer.
    QList<int> expected{0, 1, 2, 3, 4, 5};
    for (int p = 64; p <= 95; ++p) expected.append(p);
    EXPECT_EQ(dev.asked, expected);
    EXPECT_EQ(image.Page(0), PageReply(dev.Page(0)).mid(1));
    EXPECT_EQ(image.Page(64), PageReply(dev.Page(64)).mid(1));
    EXPECT_EQ(image.Page(6), QByteArray(17, '\0'));

    // The keep-awake answer between the read and the save stays out of the image.
    line.onSend = [this](const QByteArray& s) {
        if (quint8(s[0]) == 0x91) line.Answer(Bytes({0x5A, 0x77, 0x77}), 5);
    };
    driver->KeepAwake(links);
    EXPECT_EQ(image.Page(0), PageReply(dev.Page(0)).mid(1));

    // The record of the listed dive, then its end marker.
    dev.Attach();
    DiveIndexEntry entry;
    entry.FirstPage = 256;
    entry.LastPage = 258;
    QList<QPair<int, int>> progress;
    EXPECT_EQ(driver->ReadProfile(links, image, entry, [&](int d, int c) { progress.append({d, c}); }),
              ProfileOutcome::Read);
    for (int p = 256; p <= 258; ++p) EXPECT_EQ(image.Page(p), PageReply(dev.Page(p)).mid(1)) << p;
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front(), qMakePair(0, 3));
    EXPECT_TRUE(driver->IsValidDive(image, 6782, entry));
    entry.LastPage = 257;
    EXPECT_FALSE(driver->IsValidDive(image, 6782, entry));
}

// Settings are saved only from a log read that brought every page in; a read that
// stopped, or found the device empty after page 4, leaves page 5 unread.
TEST_F(DriverFixture, Family2SettingsOnlyFromACompleteLogRead) {
    struct Case {
        const char* name;
        int mode;
        std::function<void(ScriptedDevice&)> fault;
        DeviceReadOutcome outcome;
        QList<int> messages;
    } cases[] = {
        {"page 5 unanswered, download", 3, [](ScriptedDevice& d) { d.silent.insert(5); }, DeviceReadOutcome::GaveUp,
         {579}},
        {"page 5 unanswered, settings read", 1, [](ScriptedDevice& d) { d.silent.insert(5); },
         DeviceReadOutcome::GaveUp, {579}},
        {"page 3 with a wrong sum every time", 3, [](ScriptedDevice& d) { d.badSum.insert(3); },
         DeviceReadOutcome::GaveUp, {504}},
        {"page 3 with a wrong sum every time, settings write", 2, [](ScriptedDevice& d) { d.badSum.insert(3); },
         DeviceReadOutcome::GaveUp, {501}},
        {"empty device", 3, [](ScriptedDevice& d) { d.SetPage(4, PointerPage(70, 0, 70, 0)); },
         DeviceReadOutcome::Empty, {430}},
    };
    auto driver = LinkFamilyDriver::For(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev.Reset();
        FillFamily2(dev);
        c.fault(dev);
        dev.Attach();
        flags.Cancelled = false;
        MemoryImage image(6782);
        const DeviceRead read =
            c.mode == 3 ? driver->ReadForDownload(links, image) : driver->ReadSettings(links, image, c.mode);
        EXPECT_EQ(read.Outcome, c.outcome);
        EXPECT_FALSE(read.SettingsRead);
        QList<int> texts;
        for (const LinkMessage& m : read.Messages) texts.append(m.Text);
        EXPECT_EQ(texts, c.messages);
        EXPECT_FALSE(dev.asked.contains(64)) << "no index read after a failed log read";
    }
}

TEST_F(DriverFixture, Family2ProfileReadEnds) {
    FillFamily2(dev);
    auto driver = LinkFamilyDriver::For(2);
    DiveIndexEntry entry;
    entry.FirstPage = 256;
    entry.LastPage = 258;
    {
        dev.silent.insert(257);
        dev.Attach();
        MemoryImage image(6782);
        EXPECT_EQ(driver->ReadProfile(links, image, entry, {}), ProfileOutcome::NoAnswer);
    }
    {
        dev.silent.clear();
        dev.badSum.insert(257);
        dev.Attach();
        MemoryImage image(6782);
        EXPECT_EQ(driver->ReadProfile(links, image, entry, {}), ProfileOutcome::Incomplete);
        EXPECT_EQ(image.Page(258), QByteArray(17, '\0'));
    }
    {
        // Pages outside the ring are refused before anything is asked.
        dev.badSum.clear();
        dev.asked.clear();
        dev.Attach();
        MemoryImage image(6782);
        entry.FirstPage = 40;
        EXPECT_EQ(driver->ReadProfile(links, image, entry, {}), ProfileOutcome::Incomplete);
        EXPECT_TRUE(dev.asked.isEmpty());
    }
}

TEST_F(DriverFixture, WakeUpOfAnotherOrUnknownModelTellsWhyAndNamesTheModel) {
    auto driver = LinkFamilyDriver::For(2);
    dev.family = 2;
    dev.identity = "RUNDO 200 256";
    dev.Attach();
    WakeResult wake = driver->WakeUp(links, 6782, QStringLiteral("TQ02"), 3);
    EXPECT_FALSE(wake.Woke);
    EXPECT_EQ(wake.DeviceModelName, "RUNDO 200");
    ASSERT_EQ(wake.Messages.size(), 1);
    EXPECT_EQ(wake.Messages[0].Text, 573);
    EXPECT_EQ(wake.Messages[0].Title, 605);

    dev.identity = "SOMETHING ELSE";
    Family2Link fresh{line, flags, &reporter};
    FamilyLinks other{line, link3, fresh, link1};
    wake = driver->WakeUp(other, 6782, QStringLiteral("TQ02"), 3);
    EXPECT_FALSE(wake.Woke);
    EXPECT_TRUE(wake.DeviceModelName.isEmpty());
    ASSERT_EQ(wake.Messages.size(), 1);
    EXPECT_EQ(wake.Messages[0].Text, 362);
}

// A family-1 device: calibration, log pages 0 to 6, the index 36 to 67 and one year page
// per listed dive. A log page with a wrong sum is skipped: the dives may be listed but
// no settings are saved from the gap, and a settings read with a gap is no read.
TEST_F(DriverFixture, Family1ReadsAndTheirGaps) {
    auto fill = [this] {
        dev.Reset();
        dev.family = 1;
        dev.identity = "FENDRIX         256 1C";
        QByteArray p4(16, '\0');
        p4[4] = char(0x0A * 16 + 0);   // start page 42 (0x2A), offset 0
        p4[5] = 0x02;
        p4[6] = char(0x0A * 16 + 0);   // end page 42, offset 0: one entry
        p4[7] = 0x02;
        dev.SetPage(4, p4);
        QByteArray entry(16, char(0xFF));
        entry.replace(0, 8, Bytes({0x30, 0x10, 0x01, 0x15, 0x70, 0x00, 0x21, 0x10}));   // SA 256, EA 258
        dev.SetPage(42, entry);
        for (int p = 256; p <= 258; ++p) dev.SetPage(p, QByteArray(16, char(p & 0xFF)));
    };
    auto driver = LinkFamilyDriver::For(1);
    fill();
    dev.Attach();
    ASSERT_TRUE(driver->WakeUp(links, 6590, QStringLiteral("FENDRIX 2"), 3).Woke);
    MemoryImage image(6590);
    DeviceRead read = driver->ReadForDownload(links, image);
    ASSERT_EQ(read.Outcome, DeviceReadOutcome::Complete);
    EXPECT_TRUE(read.SettingsRead);
    EXPECT_EQ(line.SentCount(0x18), 1);
    EXPECT_TRUE(reporter.statuses.contains(134));
    EXPECT_TRUE(dev.asked.contains(67));
    EXPECT_TRUE(read.Years.count(257) == 1) << "the year page of the dive (SA + 1)";
    EXPECT_EQ(read.Years.at(257), PageReply(dev.Page(257)).mid(1));

    fill();
    dev.badSum.insert(5);
    dev.Attach();
    MemoryImage gaps(6590);
    read = driver->ReadForDownload(links, gaps);
    EXPECT_EQ(read.Outcome, DeviceReadOutcome::Complete);
    EXPECT_FALSE(read.SettingsRead);

    dev.asked.clear();
    MemoryImage settings(6590);
    read = driver->ReadSettings(links, settings, 1);
    EXPECT_EQ(read.Outcome, DeviceReadOutcome::GaveUp);
    EXPECT_FALSE(read.SettingsRead);
    EXPECT_FALSE(dev.asked.contains(36)) << "a settings read reads no index";

    fill();
    dev.silent.insert(2);
    dev.Attach();
    MemoryImage stopped(6590);
    read = driver->ReadForDownload(links, stopped);
    EXPECT_EQ(read.Outcome, DeviceReadOutcome::GaveUp);
    EXPECT_FALSE(read.SettingsRead);
    EXPECT_FALSE(dev.asked.contains(36)) << "no list from a log read that stopped";
}

TEST_F(DriverFixture, Family1KeepAwakeIsOnePresenceCommandAndWaitsForNoExchange) {
    auto driver = LinkFamilyDriver::For(1);
    driver->KeepAwake(links);
    ASSERT_EQ(line.sent.size(), 1);
    EXPECT_EQ(line.sent[0], Bytes({0x6A, 0x08, 0x00}));
    flags.Busy = true;
    driver->KeepAwake(links);
    EXPECT_EQ(line.sent.size(), 1);
    flags.Busy = false;

    // The interface test pulses the modem line (a line without one ignores it), then
    // sends the first byte.
    line.sent.clear();
    driver->SendPresence(links);
    ASSERT_EQ(line.sent.size(), 1);
    EXPECT_EQ(line.sent[0], Bytes({0xAA}));
}

TEST(LinkFamilyDriver, ByFamily) {
    EXPECT_EQ(LinkFamilyDriver::For(1)->Family(), 1);
    EXPECT_EQ(LinkFamilyDriver::For(2)->Family(), 2);
    EXPECT_EQ(LinkFamilyDriver::For(3)->Family(), 3);
    EXPECT_EQ(LinkFamilyDriver::For(7)->Family(), 3);
}
