// The family-1 log index: walk cases with both pointers included, the entry layout
// (BCD fields written out by hand here), the year from the record's header page, and
// the profile read.
#include "common/globals.h"
#include "common/texts.h"
#include "devicelink/dive_list_family1.h"
#include "fake_device_line.h"
#include "link_fixture.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace devicelink;
using namespace linktest;

namespace {

int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

struct Entry1 {
    int minute = 30, hour = 9, diveNo = 2, day = 14, month = 6;
    bool pm = false;
    int sa = 300, ea = 320;
    QByteArray Encode() const {
        // sa and ea have 12 bits each and share byte 6: 300 (0x12C) and 320 (0x140) give 0x2C,
        // 0x01, 0x14, with the top of sa in the low nibble and the bottom of ea in the high one.
        // The entry has no year; LoadDivesList takes that from the pages handed in beside the
        // image.
        return Bytes({Bcd(minute), (pm ? 0x80 : 0) | (hour / 10) << 4 | (hour % 10), Bcd(diveNo),
                      (day / 10) << 4 | (day % 10), month << 4, sa & 0xFF, ((sa >> 8) & 0x0F) | (ea & 0x0F) << 4,
                      (ea >> 4) & 0xFF});
    }
};

class Family1ListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=list1-test"));
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        image.SetReadComplete(true);
    }
    void TearDown() override { Globals::LogDB = nullptr; }

    // Slot 29 is page 36 + 14 = 50, offset 8. The page is read, changed and stored whole, so the
    // neighbour entry and the byte after the 16 data bytes survive; e8 has to be 8 bytes long, or
    // what follows it would shift.
    void PutEntry(int slot, const QByteArray& e8) {
        const int page = 36 + slot / 2;
        QByteArray p = image.Page(page);
        p.replace(8 * (slot % 2), 8, e8);
        image.StorePage(page, p);
    }
    // A pointer is 16 * page + offset, low byte first: page 50, offset 8 is 808 (0x328), stored as
    // 0x28, 0x03. It counts 16 bytes to a page, while the walk positions below count 17.
    void SetPointers(int sp, int so, int ep, int eo) {
        QByteArray p = image.Page(4);
        const int s = 16 * sp + so, e = 16 * ep + eo;
        p[4] = char(s & 0xFF), p[5] = char(s >> 8), p[6] = char(e & 0xFF), p[7] = char(e >> 8);
        image.StorePage(4, p);
    }
    // A year page whose bytes 10 and 11 hold year 23 (10 x 2 + 3).
    static QByteArray YearPage(int year) {
        // The units digit goes to the high nibble of byte 10 and the tens digit to the top two
        // bits of byte 11, so 23 gives 0x30 and 0x80.
        QByteArray p(17, '\0');
        p[10] = char((year % 10) << 4);
        p[11] = char((year / 10) << 6);
        return p;
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    MemoryImage image{6669};
    DiveEntryTable entries;
    DiveListContext context{6669, 0, 1, 1};
};

}  // namespace

TEST_F(Family1ListTest, WalkIncludesBothPointers) {
    // Turns a walk position, 17 * page + offset, back into a slot: 850 is page 50, offset 0, so 2
    // * (50 - 36) + 0 = slot 28.
    auto walked = [&] {
        std::vector<int> v;
        for (int pos : Family1WalkPositions(image)) v.push_back(2 * (pos / 17 - 36) + (pos % 17) / 8);
        return v;
    };
    SetPointers(50, 8, 50, 0);   // full ring
    std::vector<int> s = walked();
    ASSERT_EQ(s.size(), 64u);
    EXPECT_EQ(s.front(), 29);
    EXPECT_EQ(Family1WalkPositions(image).back(), 850);
    // From slot 49 to 63 is 15 entries, and 0 to 8 is 9 more: the walk wraps from page 67 to page
    // 36 and counts the end slot.
    SetPointers(60, 8, 40, 0);
    s = walked();
    EXPECT_EQ(s.size(), 24u);
    EXPECT_EQ(s.front(), 49);
    EXPECT_EQ(s.back(), 8);
    SetPointers(50, 0, 50, 8);
    EXPECT_EQ(walked(), (std::vector<int>{28, 29}));
    SetPointers(50, 8, 50, 8);
    EXPECT_EQ(walked(), (std::vector<int>{29}));
    SetPointers(40, 8, 42, 0);
    EXPECT_EQ(walked(), (std::vector<int>{9, 10, 11, 12}));
    SetPointers(67, 8, 67, 8);   // empty device, though the pointers name one entry
    EXPECT_TRUE(Family1IsEmpty(image));
    EXPECT_TRUE(walked().empty());
    EXPECT_EQ(LoadDivesList(image, entries, context, {}).Outcome, DiveListOutcome::EmptyDevice);
    SetPointers(30, 0, 40, 0);   // off the index
    EXPECT_TRUE(walked().empty());
    SetPointers(40, 3, 41, 0);
    EXPECT_TRUE(walked().empty());
}

TEST_F(Family1ListTest, EntriesDatesTimesAndYears) {
    SetPointers(36, 0, 38, 0);   // slots 0 to 4
    // Hour 12 without the PM bit is midnight, stored as 00:05; with the bit it stays 12:05. Number
    // 25 is listed as 1.
    Entry1 noonAm{.minute = 5, .hour = 12, .diveNo = 25};
    Entry1 noonPm{.minute = 5, .hour = 12, .pm = true};
    Entry1 evening{.minute = 30, .hour = 9, .pm = true, .sa = 2047, .ea = 80};
    Entry1 badDate{.day = 31, .month = 6};
    Entry1 outside{.sa = 50};
    PutEntry(0, noonAm.Encode());
    PutEntry(1, noonPm.Encode());
    PutEntry(2, evening.Encode());
    PutEntry(3, badDate.Encode());
    PutEntry(4, outside.Encode());
    // The year page is the one after an entry's first page: 300 gives 301. Slots 0, 1 and 3 share
    // it and it is named once; slot 4 starts at page 50, outside the record pages, and adds none.
    EXPECT_EQ(Family1YearPages(image), (std::vector<int>{68, 301}));
    const YearPages years{{301, YearPage(23)}, {68, YearPage(9)}};
    DiveListResult r = LoadDivesList(image, entries, context, years);
    ASSERT_EQ(r.Rows.size(), 3);
    const QString dn = Global_Functions::GetText(452);
    EXPECT_EQ(r.Rows[0].Text, "06/14/23 - 12:05 AM - " + dn + ": 01");
    EXPECT_EQ(entries[0].DiveTime, "00:05");
    EXPECT_EQ(entries[0].DiveDate, "2023/06/14");
    EXPECT_EQ(entries[0].DiveNo, 1);
    EXPECT_EQ(r.Rows[1].Text, "06/14/23 - 12:05 PM - " + dn + ": 02");
    EXPECT_EQ(entries[1].DiveTime, "12:05");
    EXPECT_EQ(entries[2].DiveTime, "21:30");
    EXPECT_EQ(entries[2].DiveDate, "2009/06/14");   // year page after 2047 is 68
    EXPECT_EQ(r.LeftOut, 2);

    // A 24-hour display: the stored time is the same (never 12:05 for 12 AM).
    context.HourFlag = 0;
    context.UnitFlag = 0;
    r = LoadDivesList(image, entries, context, years);
    EXPECT_EQ(r.Rows[0].Text, "14/06/23 - 00:05 - " + dn + ": 01");
    EXPECT_EQ(entries[0].DiveTime, "00:05");
    EXPECT_EQ(r.YearUnread, 0);

    // A year page that could not be read: its dives are not listed (never in the year
    // 2000), and the window is told how it stands.
    r = LoadDivesList(image, entries, context, {{68, YearPage(9)}, {301, QByteArray()}});
    ASSERT_EQ(r.Rows.size(), 1);
    EXPECT_EQ(entries[2].DiveDate, "2009/06/14");
    EXPECT_EQ(r.YearUnread, 3);   // both dives of page 301 and the one with the impossible date
    // The impossible date now counts under YearUnread, so just the entry with first page 50
    // remains here.
    EXPECT_EQ(r.LeftOut, 1);
}

TEST_F(Family1ListTest, SerialNumberPerModel) {
    QByteArray p0(17, '\0');
    p0[10] = char(0x12), p0[11] = char(0x34), p0[12] = char(0x56), p0[13] = char(0x78);
    image.StorePage(0, p0);
    // The serial number is three BCD bytes read as decimal digits. Model 6669 has them at bytes 10
    // to 12, model 6585 one byte later.
    EXPECT_EQ(Decoding(image, 6669).DeviceSerialNo, 123456);
    EXPECT_EQ(Decoding(image, 6585).DeviceSerialNo, 345678);
}

namespace {

class Family1ReadTest : public ::testing::Test {
protected:
    testsupport::FakeClockScope clock;
    FakeDeviceLine line;
    LinkFlags flags;
    RecordingReporter reporter;
    Family1Link link{line, flags, &reporter};
    MemoryImage image{6669};
    QList<int> asked;
    int badSumsOf = -1, badSums = 0;

    static QByteArray Data(int page) {
        QByteArray d(16, '\0');
        for (int k = 0; k < 16; ++k) d[k] = char(page + 7 * k + 1);
        return d;
    }
    void Attach() {
        line.onSend = [this](const QByteArray& s) {
            if (quint8(s[0]) != 0x34) return;
            const int page = quint8(s[1]) * 256 + quint8(s[2]);
            asked.append(page);
            QByteArray r = PageReply(Data(page));
            // A reply is one leading byte, 16 data bytes and the sum at index 17. Raising that
            // last byte by one spoils the sum but leaves the data as they were.
            if (page == badSumsOf && badSums-- > 0) r[17] = char(r[17] + 1);
            line.Answer(r, 20);
        };
    }
};

}  // namespace

TEST_F(Family1ReadTest, ProfileReadWrapsToPage68) {
    Attach();
    // Pages 2040 to 2047 are 8 and pages 68 to 80 are 13, together the 21 requests below.
    EXPECT_EQ(ReadProfile(link, image, 2040, 80), Family1ProfileRead::Read);
    EXPECT_EQ(asked.size(), 21);
    EXPECT_EQ(asked[7], 2047);
    EXPECT_EQ(asked[8], 68);
    EXPECT_EQ(image.Page(80), PageReply(Data(80)).mid(1));
    asked.clear();
    EXPECT_EQ(ReadProfile(link, image, 500, 500), Family1ProfileRead::Read);
    EXPECT_EQ(asked, (QList<int>{500}));

    asked.clear();
    badSumsOf = 501;
    badSums = 4;
    EXPECT_EQ(ReadProfile(link, image, 500, 510), Family1ProfileRead::Incomplete);
    EXPECT_EQ(asked, (QList<int>{500, 501, 501, 501, 501}));
    // Page 40 belongs to the index, below the ring's first page 68, so the range is refused.
    EXPECT_EQ(ReadProfile(link, image, 40, 80), Family1ProfileRead::Incomplete);
}

TEST_F(Family1ReadTest, IndexReadAndYearPages) {
    Attach();
    EXPECT_EQ(ReadDivesIndex(link, image), Family1IndexRead::Read);
    EXPECT_EQ(asked.size(), 32);
    EXPECT_EQ(image.Page(36), PageReply(Data(36)).mid(1));
    EXPECT_EQ(image.Page(67), PageReply(Data(67)).mid(1));

    // A wrong sum is asked again, as a profile page is; four in a row leave the year unread.
    badSumsOf = 301;
    badSums = 1;
    YearPages y = ReadYearPages(link, {300, 301});
    EXPECT_EQ(y.at(300), PageReply(Data(300)).mid(1));
    EXPECT_EQ(y.at(301), PageReply(Data(301)).mid(1));
    badSums = 4;
    y = ReadYearPages(link, {301});
    // The page keeps its key with an empty value, the form in which LoadDivesList counts its dives
    // as YearUnread.
    EXPECT_TRUE(y.at(301).isEmpty());

    line.onSend = nullptr;
    asked.clear();
    EXPECT_EQ(ReadDivesIndex(link, image), Family1IndexRead::NoAnswer);
    EXPECT_EQ(reporter.statuses.last(), 0);
}
