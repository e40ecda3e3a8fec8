/*
 * Writes hand-encoded logbook entries and their start and end pointers into a memory image, has
 * U_LoadDivesList walk them, and compares the rows, the decoded entries and the counts. PutEntries
 * fills the image; List reads it together with context and refills entries, so both must be ready
 * before the call. Walk number n belongs to entries[n - 1] whether or not it got a row.
 * context.ModelId picks the entry layout and has to match the bytes in the image. A newly made
 * image needs SetReadComplete before it can be listed. The log behind Globals::LogDB decides which
 * rows come back disabled.
 */
#include "common/globals.h"
#include "common/texts.h"
#include "devicelink/dive_list_family3.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using devicelink::DiveEntryTable;
using devicelink::DiveListContext;
using devicelink::DiveListOutcome;
using devicelink::MemoryImage;

namespace {

QByteArray Bytes(std::initializer_list<int> v) {
    QByteArray b;
    for (int x : v) b.append(char(x));
    return b;
}

// 9 becomes 0x09 and 60 becomes 0x60; the range is not checked, so a test can also encode minute
// 99.
int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

// A layout-A logbook entry (models 6877, 6771).
struct EntryA {
    int minute = 5, hour = 9;
    bool pm = false;
    int mode = 0, diveNo = 1;
    int day = 7, month = 3, year = 11;
    int first = 200, last = 210;
    QByteArray Encode() const {
        // The mode shares byte 2 with the dive number: a free dive (2) sets the top bit, gauge (1)
        // the next, so 25 gives 0x99 and 31 gives 0x5F. Outside free dives the number has 6 bits,
        // hence the mask.
        const int b2 = mode == 2 ? 0x80 | diveNo : (mode == 1 ? 0x40 : 0) | (diveNo & 0x3F);
        // The default entry encodes to 05 09 01 07 3B C8 20 0D. Byte 3 has the day in its low five
        // bits and the year's upper bits above it; byte 4 is month 3 over year 11 (0x3B); bytes 5
        // to 7 are two 12-bit pages, 200 (0x0C8) and 210 (0x0D2), which share byte 6.
        return Bytes({Bcd(minute), (hour / 10) << 4 | (hour % 10) | (pm ? 0x80 : 0), b2,
                      (day & 0x0F) | ((day >> 4) & 1) << 4 | ((year >> 4) & 7) << 5, (year & 0x0F) | month << 4,
                      first & 0xFF, ((first >> 8) & 0x0F) | (last & 0x0F) << 4, last >> 4});
    }
};

class DiveListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=list-test"));
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        image.SetReadComplete(true);
    }
    void TearDown() override { Globals::LogDB = nullptr; }

    // Page 163 (0xA3) with offset 8 is stored as 0x38, 0x0A: the page's low nibble over the
    // offset, then the rest of the page number. Four bytes replace four, so the rest of page 4
    // keeps its place.
    void SetLog(int sp, int sh, int ep, int eh) {
        QByteArray page = image.Page(4);
        page.replace(4, 4, Bytes({(sp & 0x0F) << 4 | sh, sp >> 4, (ep & 0x0F) << 4 | eh, ep >> 4}));
        image.StorePage(4, page);
    }
    void Put(int position, const QByteArray& entry) {
        const int page = position / 17, at = position % 17;
        QByteArray bytes = image.Page(page);
        bytes.replace(at, 8, entry);
        image.StorePage(page, bytes);
    }
    // Entries on consecutive logbook positions from page 40, the pointers around them.
    void PutEntries(const std::vector<QByteArray>& entries) {
        // Entry i goes to page 40 + i / 2, offset 0 or 8, and both pointers are inclusive: five
        // entries end at page 42, offset 0. At least one entry is needed. Entries of an earlier,
        // longer call stay in the image but lie outside the pointers.
        int i = 0;
        for (const QByteArray& e : entries) Put(17 * (40 + i / 2) + 8 * (i % 2), e), ++i;
        const int last = int(entries.size()) - 1;
        SetLog(40, 0, 40 + last / 2, 8 * (last % 2));
    }
    devicelink::DiveListResult List() { return devicelink::U_LoadDivesList(image, entries, context); }
    QStringList Texts(const devicelink::DiveListResult& r) {
        QStringList t;
        for (const auto& row : r.Rows) t << row.Text;
        return t;
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    MemoryImage image{6877};
    DiveEntryTable entries;
    DiveListContext context{6877, 12345, 1, 1};
};

TEST_F(DiveListTest, WalkOrderFromTheOldestEntryToTheNewest) {
    struct Case {
        int sp, sh, ep, eh;
        std::vector<int> positions;
    } cases[] = {
        {100, 0, 100, 0, {1700}},
        {100, 0, 100, 8, {1700, 1708}},
        {100, 8, 102, 0, {1708, 1717, 1725, 1734}},
        {163, 8, 36, 0, {2779, 612}},
        {162, 0, 36, 8, {2754, 2762, 2771, 2779, 612, 620}},
        {20, 0, 40, 0, {}},    // not a logbook page
        {40, 5, 41, 0, {}},    // not an entry
        {36, 0, 200, 8, {}},
    };
    context.ModelId = 6766;   // a wrist model: its decoder is handed in
    for (const Case& c : cases) {
        SetLog(c.sp, c.sh, c.ep, c.eh);
        std::vector<int> seen, numbers;
        // The handed-in decoder writes down where it is called and returns an empty result, so the
        // order can be tested without encoded entries. Page 163 is followed by 36: 17 * 163 + 8 =
        // 2779, then 17 * 36 = 612.
        const auto r = devicelink::U_LoadDivesList(
            image, entries, context,
            [&](const MemoryImage&, int position, int number, DiveEntryTable&, const DiveListContext&) {
                seen.push_back(position);
                numbers.push_back(number);
                return devicelink::EntryDecoding();
            });
        EXPECT_EQ(r.Outcome, DiveListOutcome::Listed);
        EXPECT_EQ(seen, c.positions) << c.sp << "/" << c.sh << " " << c.ep << "/" << c.eh;
        EXPECT_EQ(r.Walked, int(c.positions.size()));
        for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], int(i + 1));
    }

    // The whole ring: 256 entries, never more.
    SetLog(36, 0, 163, 8);
    EXPECT_EQ(List().Walked, 256);
    // A model without a decoder: counted, no rows.
    context.ModelId = 1234;
    const auto none = List();
    EXPECT_EQ(none.Walked, 256);
    EXPECT_TRUE(none.Rows.isEmpty());
}

TEST_F(DiveListTest, EmptyDeviceAndUnreadImage) {
    // These pointers would otherwise mean the two entries of the ring's last page; this pair
    // stands for a device without dives.
    SetLog(163, 0, 163, 8);
    EXPECT_EQ(List().Outcome, DiveListOutcome::EmptyDevice);

    PutEntries({EntryA{}.Encode()});
    // An entry is in place, so the missing rows can come from this flag alone. The DiveNo of 4 set
    // below must be cleared too, or a caller would see an entry of an earlier list.
    image.SetReadComplete(false);
    entries[0].DiveNo = 4;
    const auto r = List();
    EXPECT_EQ(r.Outcome, DiveListOutcome::NoImage);
    EXPECT_TRUE(r.Rows.isEmpty());
    EXPECT_EQ(entries[0].DiveNo, 0);
}

TEST_F(DiveListTest, RowsAndEntriesOfLayoutA) {
    EntryA free;
    // A free dive keeps its number 25, while gauge 31 and normal 25 are both listed as 1: the
    // limit on the number is not applied in mode 2.
    free.mode = 2, free.diveNo = 25, free.pm = true, free.hour = 1;
    EntryA gauge;
    gauge.mode = 1, gauge.diveNo = 31, gauge.hour = 12, gauge.pm = true;
    EntryA midnight;
    midnight.hour = 12, midnight.diveNo = 25, midnight.day = 29, midnight.month = 2, midnight.year = 12;
    PutEntries({free.Encode(), gauge.Encode(), midnight.Encode()});

    const auto r = List();
    ASSERT_EQ(r.Outcome, DiveListOutcome::Listed);
    EXPECT_EQ(Texts(r), (QStringList{"03/07/11 - 01:05 PM - PDC Dive #: 25 - Dive Mode: Free Dive",
                                     "03/07/11 - 12:05 PM - PDC Dive #: 01 - Dive Mode: Gauge",
                                     "02/29/12 - 12:05 AM - PDC Dive #: 01 - Dive Mode: Normal"}));
    EXPECT_EQ(r.Rows[2].Key(), " 3");
    EXPECT_EQ(r.Rows[2].Position(), 5);

    struct Want {
        const char *date, *time;
        int diveNo, mode;
    } want[] = {{"2011/03/07", "13:05", 25, 2}, {"2011/03/07", "12:05", 1, 1}, {"2012/02/29", "00:05", 1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].DiveDate, want[i].date);
        EXPECT_EQ(entries[i].DiveTime, want[i].time);
        EXPECT_EQ(entries[i].DiveNo, want[i].diveNo);
        EXPECT_EQ(entries[i].Mode, want[i].mode);
        EXPECT_EQ(entries[i].FirstPage, 200);
        EXPECT_EQ(entries[i].LastPage, 210);
        EXPECT_EQ(entries[i].NewDay, 0);
    }

    // Metric dates and the 24-hour clock: the stored times stay the same.
    context.UnitFlag = 0;
    context.HourFlag = 0;
    const auto metric = List();
    EXPECT_EQ(metric.Rows[0].Text.left(16), "07/03/11 - 13:05");
    EXPECT_EQ(metric.Rows[2].Text.left(16), "29/02/12 - 00:05");
    EXPECT_EQ(entries[2].DiveTime, "00:05");
}

TEST_F(DiveListTest, EntriesThatAreNoDiveGetNoRowAndKeepTheirNumber) {
    EntryA month13, day0, noPage, good;
    month13.month = 13;
    day0.day = 0;
    noPage.first = 0;
    EntryA feb29;
    feb29.day = 29, feb29.month = 2, feb29.year = 11;   // 2011 is no leap year
    PutEntries({month13.Encode(), day0.Encode(), noPage.Encode(), feb29.Encode(), good.Encode()});
    const auto r = List();
    ASSERT_EQ(r.Rows.size(), 1);
    // The single row keeps number 5 from the walk, which leads to entries[4]; numbering the rows
    // from 1 would point it at another entry.
    EXPECT_EQ(r.Rows[0].Number, 5);
    EXPECT_EQ(r.Walked, 5);
    EXPECT_EQ(entries[2].FirstPage, 0);
    // An empty slot is no fault; the three impossible dates are, and the diver hears of them.
    EXPECT_EQ(r.LeftOut, 3);
    EXPECT_TRUE(devicelink::LeftOutNotice(r).contains("3")) << devicelink::LeftOutNotice(r).toStdString();
}

TEST_F(DiveListTest, ImpossibleTimesAndPagesOutsideTheRingGetNoRow) {
    // Each case: one corrupt entry between two good ones; the corrupt one gets no row, is
    // counted as left out, and the good ones keep walk numbers 1 and 3.
    struct Case {
        const char* what;
        int model;
        QByteArray entry;
    };
    // Starts from a good entry and changes just what the case is about, so nothing else can be the
    // cause of the rejection.
    auto a = [](auto change) {
        EntryA e;
        change(e);
        return e.Encode();
    };
    QByteArray minuteDigit = EntryA{}.Encode();
    minuteDigit[0] = char(0x5A);   // minute units 10
    QByteArray hourDigit = EntryA{}.Encode();
    // 0 * 10 + 11 would pass as 11 o'clock, so the digit itself has to be checked, not just the
    // hour that results.
    hourDigit[1] = char(0x0B);     // hour units 11
    // The layouts cut the page numbers differently. The last page in the B case, from 0x00 and
    // 0x05, is 5 * 16 + 0 = 80, among the logbook pages 36 to 163. In C the first page is 0x88
    // plus 256 * (0x73 & 0x1F), which is 136 + 4864 = 5000.
    const Case cases[] = {
        {"A: hour 75", 6877, a([](EntryA& e) { e.hour = 75; })},
        {"A: hour 24", 6877, a([](EntryA& e) { e.hour = 24; })},
        {"A: hour 24 with the PM bit", 6877, a([](EntryA& e) { e.hour = 24, e.pm = true; })},
        {"A: minute 99", 6877, a([](EntryA& e) { e.minute = 99; })},
        {"A: minute 60", 6877, a([](EntryA& e) { e.minute = 60; })},
        {"A: minute digit above 9", 6877, minuteDigit},
        {"A: hour digit above 9", 6877, hourDigit},
        {"A: first page in the logbook", 6877, a([](EntryA& e) { e.first = 100; })},
        {"A: last page past the ring end", 6877, a([](EntryA& e) { e.last = 4064; })},
        {"A: first page in the settings", 6771, a([](EntryA& e) { e.first = 5; })},
        // 6868 (B): an hour units digit of 10 and a day units digit of 12.
        {"B: hour digit above 9", 6868, Bytes({0x05, 0x1A, 0x12, 0x47, 0x31, 0xC8, 0x20, 0x0D})},
        {"B: day digit above 9", 6868, Bytes({0x05, 0x09, 0x12, 0x4C, 0x31, 0xC8, 0x20, 0x0D})},
        {"B: last page in the logbook", 6868, Bytes({0x05, 0x09, 0x12, 0x47, 0x31, 0xC8, 0x00, 0x05})},
        // 6871 (C): minute 75, and a 13-bit first page beyond the ring.
        {"C: minute 75", 6871, Bytes({0x75, 0x09, 0x12, 0x73, 0xC8, 0x60, 0xD2, 0x20})},
        {"C: first page 5000", 6871, Bytes({0x05, 0x09, 0x12, 0x73, 0x88, 0x73, 0xD2, 0x20})},
        // 6789 (D): minute 61.
        {"D: minute 61", 6789, Bytes({0x61, 0x09, 0x12, 0x07, 0x3B, 0xC8, 0x20, 0x0D})},
    };
    const QByteArray goodA = EntryA{}.Encode();
    const QByteArray goodB = Bytes({0x05, 0x09, 0x12, 0x47, 0x31, 0xC8, 0x20, 0x0D});
    const QByteArray goodC = Bytes({0x05, 0x09, 0x12, 0x73, 0xC8, 0x60, 0xD2, 0x20});
    const QByteArray goodD = Bytes({0x05, 0x09, 0x12, 0x07, 0x3B, 0xC8, 0x20, 0x0D});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryImage other(c.model);
        other.SetReadComplete(true);
        image = other;
        context.ModelId = c.model;
        const QByteArray good = c.model == 6868 ? goodB : c.model == 6871 ? goodC : c.model == 6789 ? goodD : goodA;
        PutEntries({good, c.entry, good});
        const auto r = List();
        ASSERT_EQ(r.Rows.size(), 2);
        EXPECT_EQ(r.Rows[0].Number, 1);
        EXPECT_EQ(r.Rows[1].Number, 3);
        EXPECT_EQ(r.LeftOut, 1);
        // A rejected entry shows first page 0 and the default date, so the pages and date of the
        // corrupt bytes are not left behind for later steps.
        EXPECT_EQ(entries[1].FirstPage, 0);
        EXPECT_EQ(entries[1].DiveDate, "01/01/2011");
        for (int i : {0, 2}) {
            EXPECT_EQ(entries[i].DiveTime, "09:05");
            EXPECT_EQ(entries[i].DiveDate, "2011/03/07");
        }
    }

    // Hour 0 is a time of day: 00:mm, or 12:mm with the PM bit.
    image = MemoryImage(6877);
    image.SetReadComplete(true);
    context.ModelId = 6877;
    PutEntries({a([](EntryA& e) { e.hour = 0; }), a([](EntryA& e) { e.hour = 0, e.pm = true; })});
    const auto r = List();
    ASSERT_EQ(r.Rows.size(), 2);
    EXPECT_EQ(r.LeftOut, 0);
    EXPECT_EQ(entries[0].DiveTime, "00:05");
    EXPECT_EQ(entries[1].DiveTime, "12:05");
    EXPECT_TRUE(devicelink::LeftOutNotice(r).isEmpty());
}

TEST_F(DiveListTest, LayoutsOfTheOtherModels) {
    // row says whether the entry is listed, reset whether its text ends in "(Reset)"; diveNo,
    // newDay and mode are expected for unlisted entries too. In these bytes the mode is bits 5 and
    // 6 of the hour byte (0x69 is 3, 0x49 is 2), and 0x80 in the number byte is the reset mark:
    // 0x85 reads as dive 5 on 6789 but as 1 on 6871.
    struct Case {
        int model;
        QByteArray entry;
        int diveNo, newDay, mode;
        bool row, reset;
    } cases[] = {
        // 6868: BCD dive number; 31 marks a new day, above 50 reads as 1.
        {6868, Bytes({0x05, 0x09, 0x31, 0x47, 0x31, 0xC8, 0x20, 0x0D}), 31, 1, 0, true, false},
        {6868, Bytes({0x05, 0x09, 0x51, 0x47, 0x31, 0xC8, 0x20, 0x0D}), 1, 0, 0, true, false},
        {6868, Bytes({0x05, 0x69, 0x12, 0x47, 0x31, 0xC8, 0x20, 0x0D}), 12, 0, 3, true, false},
        // 6871: 13-bit pages, the reset mark in modes 0 and 1.
        {6871, Bytes({0x05, 0x09, 0x31, 0x73, 0xC8, 0x60, 0xD2, 0x20}), 1, 1, 0, true, false},
        {6871, Bytes({0x05, 0x29, 0x85, 0x73, 0xC8, 0x60, 0xD2, 0x20}), 1, 0, 1, true, true},
        {6871, Bytes({0x05, 0x49, 0x31, 0x73, 0xC8, 0x60, 0xD2, 0x20}), 31, 0, 2, true, false},
        // 6789: gauge bit, reset mark of a normal dive, pages inside the ring only.
        {6789, Bytes({0x05, 0x29, 0x12, 0x07, 0x3B, 0xC8, 0x20, 0x0D}), 12, 0, 1, true, false},
        {6789, Bytes({0x05, 0x09, 0x85, 0x07, 0x3B, 0xC8, 0x20, 0x0D}), 5, 0, 0, true, true},
        {6789, Bytes({0x05, 0x09, 0x31, 0x07, 0x3B, 0x64, 0x20, 0x0D}), 1, 1, 0, false, false},   // page 100
        {6789, Bytes({0x05, 0x09, 0x12, 0x87, 0x3B, 0xC8, 0x20, 0x0D}), 12, 0, 0, false, false},  // year 75
    };
    for (const Case& c : cases) {
        MemoryImage other(c.model);
        other.SetReadComplete(true);
        image = other;
        context.ModelId = c.model;
        PutEntries({c.entry});
        const auto r = List();
        const std::string what = std::to_string(c.model) + " " + c.entry.toHex().toStdString();
        ASSERT_EQ(r.Rows.size(), c.row ? 1 : 0) << what;
        EXPECT_EQ(entries[0].DiveNo, c.diveNo) << what;
        EXPECT_EQ(entries[0].NewDay, c.newDay) << what;
        EXPECT_EQ(entries[0].Mode, c.mode) << what;
        if (!c.row) continue;
        EXPECT_EQ(r.Rows[0].Text.endsWith("(Reset)"), c.reset) << what;
        EXPECT_EQ(entries[0].DiveDate, "2011/03/07") << what;
        EXPECT_EQ(entries[0].DiveTime, "09:05") << what;
        EXPECT_EQ(entries[0].FirstPage, 200) << what;
        EXPECT_EQ(entries[0].LastPage, 210) << what;
    }
}

TEST_F(DiveListTest, RowsOfOverwrittenDivesAreDropped) {
    auto dive = [](int first, int last) {
        EntryA e;
        e.first = first, e.last = last;
        return e.Encode();
    };
    // The third dive starts again at page 164, the ring's first, and with the fourth covers 164 to
    // 3500. The first dive lies wholly inside that and the second from 1001 on, so both have lost
    // pages.
    PutEntries({dive(164, 1000), dive(1001, 4063), dive(164, 3000), dive(3001, 3500)});
    auto r = List();
    ASSERT_EQ(r.Rows.size(), 2);
    EXPECT_EQ(r.Rows[0].Number, 3);
    EXPECT_EQ(r.Rows[1].Number, 4);

    PutEntries({dive(164, 1000), dive(1001, 2000), dive(2001, 2500)});
    EXPECT_EQ(List().Rows.size(), 3);

    // An entry without a row holds no pages: it neither hides the older dives behind a
    // newer dive that wrapped round the ring, nor stands for the newest dive.
    EntryA broken;
    broken.month = 13, broken.first = 2015, broken.last = 2029;
    // The newest dive runs from 4057 to 4063 and on from 164 to 171. It touches none of the pages
    // 2000 to 2044, so dives 1 and 3 stay; the broken entry between them is number 2.
    PutEntries({dive(2000, 2014), broken.Encode(), dive(2030, 2044), dive(4057, 171)});
    r = List();
    ASSERT_EQ(r.Rows.size(), 3);
    EXPECT_EQ(r.Rows[0].Number, 1);
    EXPECT_EQ(r.Rows[2].Number, 4);
    PutEntries({dive(164, 1000), dive(1001, 4063), dive(164, 3000), dive(3001, 3500), broken.Encode()});
    r = List();
    ASSERT_EQ(r.Rows.size(), 2);
    EXPECT_EQ(r.Rows[0].Number, 3);
}

TEST_F(DiveListTest, DivesAlreadyInTheLogAreDisabled) {
    EntryA a, b;
    b.diveNo = 2;
    PutEntries({a.Encode(), b.Encode()});
    log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO) "
                 "VALUES (1, 1, '2011/03/07', '09:05', 6877, 12345), (2, 2, '2011/03/07', '09:05', 6877, 999)");
    const auto r = List();
    ASSERT_EQ(r.Rows.size(), 2);
    EXPECT_TRUE(r.Rows[0].Disabled);
    EXPECT_FALSE(r.Rows[1].Disabled);   // same dive, another device
    EXPECT_TRUE(devicelink::IsDiveExisted(entries[0], 6877, 12345));
    // The model is part of the match: the same dive and serial number under 6782 is another
    // device.
    EXPECT_FALSE(devicelink::IsDiveExisted(entries[0], 6782, 12345));
}

TEST_F(DiveListTest, IsSavedSurvivesANewWalk) {
    PutEntries({EntryA{}.Encode()});
    // The walk refills the table but has to carry this mark over. entries[7] lies past the single
    // walked entry and shows that the rest goes back to its defaults.
    entries[0].IsSaved = true;
    entries[7].DiveNo = 9;
    List();
    EXPECT_TRUE(entries[0].IsSaved);
    EXPECT_EQ(entries[7].DiveNo, 0);
    EXPECT_EQ(entries[7].DiveDate, "01/01/2011");
}

}  // namespace
