// The family-2 log index: every walk case of the pointers, the entry layout (bit
// fields written out by hand here), marks of dives already in the log; the index and
// profile reads against a scripted device on the fake clock.
#include "common/globals.h"
#include "common/texts.h"
#include "devicelink/dive_list_family2.h"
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

struct Entry2 {
    int diveNo = 3, day = 15, month = 7, year = 9, hour = 10, minute = 5;
    int first = 300, last = 320;
    // Year 21 (0x15) is split: its top three bits go above the day in byte 1 (15 | 1 << 5 = 0x2F),
    // its low nibble above the first page's top bits in byte 5 (0x51 with first page 300). The
    // month sits above the last page's top bits in byte 7, 0x71 for July and page 320. Time and
    // dive number are plain binary here, not BCD.
    QByteArray Encode() const {
        return Bytes({diveNo, (day & 0x1F) | ((year >> 4) & 7) << 5, minute, hour, first & 0xFF,
                      ((first >> 8) & 0x0F) | (year & 0x0F) << 4, last & 0xFF, ((last >> 8) & 0x0F) | month << 4});
    }
};

// The entry of index slot k (page 64 + k / 2, offset 8 for odd k) names first page 96 + k.
int SlotOfRow(const DiveEntryTable& entries, const DivesListRow& row) { return entries[row.Number - 1].FirstPage - 96; }

class Family2ListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=list2-test"));
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        image.SetReadComplete(true);
    }
    void TearDown() override { Globals::LogDB = nullptr; }

    void PutEntry(int slot, const QByteArray& e8) {
        const int page = 64 + slot / 2;
        QByteArray p = image.Page(page);
        p.replace(8 * (slot % 2), 8, e8);
        image.StorePage(page, p);
    }
    // Gives slot k the first page 96 + k, which lets SlotOfRow tell from a decoded entry which
    // slot it came from. 96 is the ring's first page, so the entries pass the page check.
    void FillIndex() {
        for (int k = 0; k < 64; ++k) {
            Entry2 e;
            e.first = 96 + k;
            e.last = 96 + k;
            e.diveNo = k + 1;
            PutEntry(k, e.Encode());
        }
    }
    // Page 70, offset 8 becomes 16 * 70 + 8 = 1128 (0x468), stored low byte first as 0x68, 0x04.
    // The start pointer names the oldest entry, the end pointer the slot after the newest.
    void SetPointers(int sp, int so, int ep, int eo) {
        QByteArray p = image.Page(4);
        const int s = 16 * sp + so, e = 16 * ep + eo;
        p[4] = char(s & 0xFF);
        p[5] = char(s >> 8);
        p[6] = char(e & 0xFF);
        p[7] = char(e >> 8);
        image.StorePage(4, p);
    }
    DiveListResult List() { return Sorn_LoadDivesList(image, entries, context); }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    MemoryImage image{6782};
    DiveEntryTable entries;
    DiveListContext context{6782, 0, 1, 1};
};

}  // namespace

TEST_F(Family2ListTest, PointerWalkCasesListOldestFirstUpToTheFreeSlot) {
    FillIndex();
    struct Case {
        int sp, so, ep, eo;
        DiveListOutcome outcome;
        std::vector<int> want;   // expected slots of rows 1, 2, ...
    };
    // Builds count consecutive slots on the 64-slot ring: range(52, 16) is 52 to 63 and then 0 to
    // 3.
    auto range = [](int from, int count) {
        std::vector<int> v;
        for (int k = 0; k < count; ++k) v.push_back((from + k) % 64);
        return v;
    };
    // The end slot is not listed: 70/8 to 72/0 is slots 13 to 15, with 16 left free. Equal
    // pointers therefore mean empty, and a full ring gives 63 rows, not 64. A pointer off the
    // index, or at an offset other than 0 or 8, still ends as Listed, with no rows.
    const Case cases[] = {
        {70, 8, 72, 0, DiveListOutcome::Listed, {13, 14, 15}},
        {70, 0, 70, 8, DiveListOutcome::Listed, {12}},
        {64, 0, 95, 8, DiveListOutcome::Listed, range(0, 63)},
        {90, 0, 66, 0, DiveListOutcome::Listed, range(52, 16)},    // wraps past page 95
        {90, 8, 66, 8, DiveListOutcome::Listed, range(53, 16)},
        {70, 8, 70, 0, DiveListOutcome::Listed, range(13, 63)},    // full ring, wraps within page 70
        {70, 8, 70, 8, DiveListOutcome::EmptyDevice, {}},
        {70, 0, 70, 0, DiveListOutcome::EmptyDevice, {}},
        {100, 0, 70, 0, DiveListOutcome::Listed, {}},   // pointers off the index: no rows
        {70, 0, 63, 0, DiveListOutcome::Listed, {}},
        {70, 4, 72, 0, DiveListOutcome::Listed, {}},
    };
    for (const Case& c : cases) {
        SetPointers(c.sp, c.so, c.ep, c.eo);
        const DiveListResult r = List();
        SCOPED_TRACE(testing::Message() << c.sp << "/" << c.so << " - " << c.ep << "/" << c.eo);
        EXPECT_EQ(r.Outcome, c.outcome);
        ASSERT_EQ(size_t(r.Rows.size()), c.want.size());
        for (int i = 0; i < r.Rows.size(); ++i) {
            EXPECT_EQ(r.Rows[i].Number, i + 1);
            EXPECT_EQ(SlotOfRow(entries, r.Rows[i]), c.want[size_t(i)]);
        }
    }
    // The pointers of the last case, 70/4 and 72/0, are still set here.
    EXPECT_TRUE(Sorn_IsNewPDC(image) == false);
    SetPointers(70, 0, 70, 0);
    EXPECT_TRUE(Sorn_IsNewPDC(image));
    SetPointers(70, 8, 70, 8);
    EXPECT_FALSE(Sorn_IsNewPDC(image));   // no dives listed, but not a new device
}

TEST_F(Family2ListTest, EntryDecodingDatesTimesAndRejects) {
    SetPointers(64, 0, 66, 0);   // slots 0 to 3
    Entry2 noon;
    noon.hour = 12;
    Entry2 midnight;
    midnight.hour = 0;
    midnight.minute = 30;
    midnight.year = 21;   // year bits spread over both bytes
    Entry2 late;
    late.hour = 13;
    PutEntry(0, noon.Encode());
    PutEntry(1, midnight.Encode());
    PutEntry(2, late.Encode());
    PutEntry(3, QByteArray(8, char(0xFF)));   // erased: no row, not counted
    DiveListResult r = List();
    ASSERT_EQ(r.Rows.size(), 3);
    const QString dn = Global_Functions::GetText(452);
    EXPECT_EQ(r.Rows[0].Text, "07/15/09 - 12:05 PM - " + dn + ": 03");
    // Unlike in the family-1 rows, hour 0 on the 12-hour display stays 00 with AM and does not
    // become 12.
    EXPECT_EQ(r.Rows[1].Text, "07/15/21 - 00:30 AM - " + dn + ": 03");
    EXPECT_EQ(r.Rows[2].Text, "07/15/09 - 01:05 PM - " + dn + ": 03");
    EXPECT_EQ(entries[0].DiveDate, "2009/07/15");
    EXPECT_EQ(entries[1].DiveDate, "2021/07/15");
    EXPECT_EQ(entries[1].DiveTime, "00:30");   // never the display clock
    EXPECT_EQ(entries[2].DiveTime, "13:05");
    EXPECT_EQ(entries[0].FirstPage, 300);
    EXPECT_EQ(entries[0].LastPage, 320);
    EXPECT_EQ(r.LeftOut, 0);

    context.HourFlag = 0;
    context.UnitFlag = 0;
    r = List();
    EXPECT_EQ(r.Rows[2].Text, "15/07/09 - 13:05 - " + dn + ": 03");

    // Model 6674 counts its years from 2002.
    context.ModelId = 6674;
    r = List();
    EXPECT_EQ(entries[0].DiveDate, "2011/07/15");
    EXPECT_TRUE(r.Rows[0].Text.startsWith("15/07/11"));
}

TEST_F(Family2ListTest, EntriesNoDiveCanHaveGetNoRow) {
    SetPointers(64, 0, 67, 0);
    // b1 = 0x6F, b5 = 0x53, b7 = 0x7A, b4 = 0x20, b6 = 0x40: last page 2624, past the ring.
    PutEntry(0, Bytes({1, 0x6F, 0, 9, 0x20, 0x53, 0x40, 0x7A}));
    Entry2 feb30;
    feb30.month = 2;
    feb30.day = 30;
    PutEntry(1, feb30.Encode());
    Entry2 inIndex;   // first page inside the index pages, not the ring
    inIndex.first = 70;
    PutEntry(2, inIndex.Encode());
    Entry2 badTime;
    badTime.hour = 24;
    PutEntry(3, badTime.Encode());
    Entry2 good;
    PutEntry(4, good.Encode());
    Entry2 wraps;   // a record that wraps the ring is a dive
    wraps.first = 2040;
    wraps.last = 100;
    PutEntry(5, wraps.Encode());
    const DiveListResult r = List();
    ASSERT_EQ(r.Rows.size(), 2);
    // Numbers count walked entries, not rows: the first good one is slot 4, so it has number 5 and
    // is entries[4].
    EXPECT_EQ(r.Rows[0].Number, 5);
    EXPECT_EQ(r.Rows[1].Number, 6);
    EXPECT_EQ(r.LeftOut, 4);
    EXPECT_EQ(entries[0].LastPage, 2624);   // the entry keeps what it was given
    // Slots 0 to 5 were walked, so entries[6] holds the default date, which is written in another
    // form than decoded dates.
    EXPECT_EQ(entries[6].DiveDate, "01/01/2004");
}

TEST_F(Family2ListTest, DivesAlreadyInTheLogAreDisabled) {
    SetPointers(64, 0, 65, 0);
    Entry2 a, b;
    b.diveNo = 4;
    PutEntry(0, a.Encode());
    PutEntry(1, b.Encode());
    context.DeviceSerialNo = 51314;
    // The second logged dive matches b in number, date, time and model but has serial number 7, so
    // b must not be disabled.
    log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO) "
                 "VALUES (1, 3, '2009/07/15', '10:05', 6782, 51314), (2, 4, '2009/07/15', '10:05', 6782, 7)");
    const DiveListResult r = List();
    ASSERT_EQ(r.Rows.size(), 2);
    EXPECT_TRUE(r.Rows[0].Disabled);
    EXPECT_FALSE(r.Rows[1].Disabled);
}

TEST(Family2EndMarker, ByFamilyAndModel) {
    MemoryImage image(6782);
    auto withBytes = [&](std::initializer_list<std::pair<int, int>> bytes) {
        QByteArray p(17, '\0');
        for (auto [k, v] : bytes) p[k] = char(v);
        image.StorePage(500, p);
    };
    // Byte 14 = 0xEF marks the page for family 2 model 6782 and family 3 model 6877; model 6674
    // looks for 0xEE at byte 11, family 1 for 0xDC at byte 9. The marker of one layout must not
    // count for another.
    withBytes({{14, 0xEF}});
    EXPECT_TRUE(IsValidDive(image, 2, 6782, 500));
    EXPECT_FALSE(IsValidDive(image, 2, 6674, 500));
    EXPECT_FALSE(IsValidDive(image, 1, 6782, 500));
    EXPECT_TRUE(IsValidDive(image, 3, 6877, 500));
    withBytes({{11, 0xEE}});
    EXPECT_TRUE(IsValidDive(image, 2, 6674, 500));
    EXPECT_FALSE(IsValidDive(image, 2, 6782, 500));
    withBytes({{9, 0xDC}});
    EXPECT_TRUE(IsValidDive(image, 1, 0, 500));
    EXPECT_FALSE(IsValidDive(image, 2, 6782, 99999));
}

namespace {

class Family2ReadTest : public ::testing::Test {
protected:
    testsupport::FakeClockScope clock;
    FakeDeviceLine line;
    LinkFlags flags;
    RecordingReporter reporter;
    Family2Link link{line, flags, &reporter};
    MemoryImage image{6782};
    QList<int> asked;
    QMap<int, int> badSums;   // page: answers with a wrong sum before a good one
    // A silent page is noted in asked but gets no reply; an empty one is answered with 16 bytes of
    // 0xFF and the sum that PageReply adds.
    QSet<int> silent, empty;

    static QByteArray Data(int page) {
        QByteArray d(16, '\0');
        for (int k = 0; k < 16; ++k) d[k] = char((page + k) & 0xFF);
        return d;
    }
    void Attach() {
        line.onSend = [this](const QByteArray& s) {
            if (s.size() != 5 || quint8(s[0]) != 0x20) return;
            // Five bytes ask for a page: 0x20, then the page number low byte first, twice. Page
            // 2040 is 0x20, 0xF8, 0x07, 0xF8, 0x07. A failed ASSERT leaves just this handler, so
            // such a request gets no answer.
            const int page = quint8(s[1]) + 256 * quint8(s[2]);
            ASSERT_EQ(s.mid(3), s.mid(1, 2));
            asked.append(page);
            if (silent.contains(page)) return;
            QByteArray r = PageReply(empty.contains(page) ? QByteArray(16, char(0xFF)) : Data(page));
            if (badSums.value(page) > 0) {
                badSums[page]--;
                r[17] = char(r[17] + 1);
            }
            line.Answer(r, 25);
        };
    }
};

}  // namespace

TEST_F(Family2ReadTest, IndexReadSkipsBadPagesWithoutAskingAgain) {
    Attach();
    // One wrong sum is enough: the index read passes on and asks for 32 pages in all. Neither this
    // page nor the empty 71 is stored, so both keep the zeros they had before.
    badSums[70] = 1;
    empty.insert(71);
    EXPECT_EQ(Sorn_ReadDivesIndex(link, image), IndexReadOutcome::Read);
    EXPECT_EQ(asked.size(), 32);
    EXPECT_EQ(asked.first(), 64);
    EXPECT_EQ(asked.last(), 95);
    EXPECT_EQ(image.Page(69), PageReply(Data(69)).mid(1));
    EXPECT_EQ(image.Page(70), QByteArray(17, '\0'));
    EXPECT_EQ(image.Page(71), QByteArray(17, '\0'));
    EXPECT_EQ(image.Page(96), QByteArray(17, '\0'));
    EXPECT_FALSE(flags.Busy);

    asked.clear();
    silent.insert(66);
    EXPECT_EQ(Sorn_ReadDivesIndex(link, image), IndexReadOutcome::NoAnswer);
    // Silence is treated differently from a wrong sum: the page is asked five times, then the read
    // ends without reaching 67.
    EXPECT_EQ(asked.count(66), 5);
    EXPECT_EQ(asked.last(), 66);
}

TEST_F(Family2ReadTest, ProfileReadWrapsTheRingAndStoresEveryPage) {
    Attach();
    QList<QPair<int, int>> shown;
    const auto outcome = Sorn_ReadProfile(link, image, 2040, 100, [&](int d, int n) { shown.append({d, n}); });
    EXPECT_EQ(outcome, ProfileReadOutcome::Read);
    QList<int> expected;
    for (int p = 2040; p <= 2047; ++p) expected.append(p);
    for (int p = 96; p <= 100; ++p) expected.append(p);
    EXPECT_EQ(asked, expected);
    // The callback gets pages done and pages in all: 8 from 2040 to 2047 and 5 from 96 to 100 make
    // 13.
    EXPECT_EQ(shown.last(), (QPair<int, int>{13, 13}));
    for (int p : expected) EXPECT_EQ(image.Page(p), PageReply(Data(p)).mid(1)) << p;
}

TEST_F(Family2ReadTest, ProfileReadFailures) {
    Attach();
    badSums[200] = 3;   // three bad sums are survived
    EXPECT_EQ(Sorn_ReadProfile(link, image, 199, 201), ProfileReadOutcome::Read);
    EXPECT_EQ(asked, (QList<int>{199, 200, 200, 200, 200, 201}));

    asked.clear();
    // The first read has used up the count, so it is set anew; after the fourth bad answer page
    // 201 is not asked for.
    badSums[200] = 4;   // the fourth in a row gives the dive up
    EXPECT_EQ(Sorn_ReadProfile(link, image, 199, 201), ProfileReadOutcome::Incomplete);
    EXPECT_EQ(asked.last(), 200);

    asked.clear();   // pages outside the ring are not asked for
    EXPECT_EQ(Sorn_ReadProfile(link, image, 90, 100), ProfileReadOutcome::Incomplete);
    EXPECT_EQ(Sorn_ReadProfile(link, image, 2000, 2600), ProfileReadOutcome::Incomplete);
    EXPECT_TRUE(asked.isEmpty());

    silent.insert(300);
    const qint64 t0 = clock.clock.MonotonicMs();
    EXPECT_EQ(Sorn_ReadProfile(link, image, 300, 301), ProfileReadOutcome::NoAnswer);
    EXPECT_EQ(asked.count(300), 5);
    // Five requests have four gaps, so the last one goes out about 4000 ms after the start, on
    // average one second after the one before, measured on the fake clock.
    EXPECT_NEAR(double(line.sentAt.last() - t0), 4000.0, 150.0);

    asked.clear();
    // The old handler is copied into answer before onSend is replaced; calling line.onSend from
    // inside would run this handler again without end. The cancel comes during the second request,
    // and asked was cleared so that the count starts at this read.
    line.onSend = [&, answer = line.onSend](const QByteArray& s) {
        answer(s);
        if (asked.size() == 2) flags.Cancelled = true;
    };
    EXPECT_EQ(Sorn_ReadProfile(link, image, 400, 410), ProfileReadOutcome::Cancelled);
}
