// Logbook entries of the wrist models with tank transmitters, written byte by byte:
// dive numbers, reset and new-day marks, modes, the year rule of the early firmware,
// dates and clocks, entries that are no dive, dives already in the log, and the
// family-3 driver listing them.
#include "common/globals.h"
#include "common/texts.h"
#include "devicelink/dive_list_wrist.h"
#include "devicelink/link_family_driver.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using devicelink::DiveEntryTable;
using devicelink::DiveListContext;
using devicelink::EntryVerdict;
using devicelink::MemoryImage;
using Global_Functions::GetText;

namespace {

// Two decimal digits packed into one byte, tens in the high nibble: 41 gives 4 << 4 | 1 = 0x41. It
// holds for 0 to 99; a larger value would spill past the byte.
int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

// One entry in either wrist layout; byte 2 is given raw, as the device writes it.
struct WristEntry {
    // The defaults make a complete, listable dive: 17 May 2024, 09:41 AM, pages 300 to 320. A test
    // changes just the fields it is about, so a new field needs a default that keeps the entry
    // valid.
    int minute = 41, hour = 9;
    bool pm = false;
    int mode = 0;       // the two mode bits of byte 1
    int byte2 = 0x02;   // the dive number byte
    int day = 17, month = 5, year = 24;
    int first = 300, last = 320;

    // Models 6778 and 6876.
    QByteArray FourTank() const {
        // Fields are split to fit: the day's fifth bit goes to byte 0 bit 7, which minutes up to
        // 0x59 leave free, and the year's low and high three bits go above the page bits of bytes
        // 5 and 7. The defaults give C1 09 02 15 2C 01 40 61. Pages have 13 bits here, so a number
        // past the ring, such as 5000, still reaches the decoder intact.
        const int b[8] = {Bcd(minute) | (day >> 4) << 7,
                          Bcd(hour) | mode << 5 | (pm ? 0x80 : 0),
                          byte2,
                          (day & 0x0F) << 4 | month,
                          first & 0xFF,
                          ((first >> 8) & 0x1F) | (year & 7) << 5,
                          last & 0xFF,
                          ((last >> 8) & 0x1F) | (year >> 3) << 5};
        return Encode(b);
    }
    // Models 6766 and 6768 (mode bits: 1 gauge, 2 free dive); year as two decimal digits.
    QByteArray Wrist() const {
        // Day in BCD needs six bits at most (0x31), which leaves two bits for the tens of the
        // year, so 39 is the highest year. Both pages have 12 bits and share byte 6. The defaults
        // give 41 09 02 97 54 2C 01 14.
        const int b[8] = {Bcd(minute),
                          Bcd(hour) | mode << 5 | (pm ? 0x80 : 0),
                          byte2,
                          Bcd(day) | (year / 10) << 6,
                          (year % 10) | month << 4,
                          first & 0xFF,
                          ((first >> 8) & 0x0F) | (last & 0x0F) << 4,
                          last >> 4};
        return Encode(b);
    }
    // Model 6776: plain day and year.
    QByteArray FreeDiver() const {
        // Day and year are binary here, not BCD: day 30 of year 40 (0x28) gives byte 3 = 30 | 2 <<
        // 6 = 0x9E, and with month 5 byte 4 = 0x58. The mode member is not written, so the decoder
        // has to supply the mode itself.
        const int b[8] = {Bcd(minute),      Bcd(hour) | (pm ? 0x80 : 0), byte2,
                          day | (year >> 4) << 6, (year & 0x0F) | month << 4, first & 0xFF,
                          ((first >> 8) & 0x0F) | (last & 0x0F) << 4, last >> 4};
        return Encode(b);
    }

private:
    // The array reference fixes the length at eight, so a layout with a missing or extra byte does
    // not pass unnoticed as a shorter or longer entry.
    static QByteArray Encode(const int (&b)[8]) {
        QByteArray out;
        for (int x : b) out.append(char(x));
        return out;
    }
};

// Each test gets its own empty log, entry table and context. Decode() checks a single entry
// without a driver; PutEntries() builds an image that a driver can walk.
class WristDiveList : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, because the expected row texts are looked up
    // with GetText rather than written out.
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works on a log that
        // was not created.
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=wrist-list"));
        DBUpdate::CreateCurrentSchema(*log);
        // The global only borrows the database; the fixture's log member owns it.
        Globals::LogDB = log.get();
    }
    // TearDown runs before the fixture's members are destroyed, so the global is cleared while the
    // database still exists.
    void TearDown() override { Globals::LogDB = nullptr; }

    // Decodes one entry at logbook page 40 for the model.
    devicelink::EntryDecoding Decode(int model, const QByteArray& entry, const QString& rev = QStringLiteral("2B")) {
        // The image is new for each call, but the entry table is not cleared: values of an earlier
        // call stay unless the caller resets it. The entry number passed is 1-based, so the result
        // is found in entries[0].
        image = std::make_unique<MemoryImage>(model);
        Put(*image, 17 * 40, entry);
        context.ModelId = model;
        context.FirmwareRev = rev;
        return devicelink::Watch_AddToDivesList(*image, 17 * 40, 1, entries, context);
    }
    static void Put(MemoryImage& image, int position, const QByteArray& entry) {
        // Positions count 17 bytes a page, though only the first 16 hold entries: 17 * 40 + 8 is
        // page 40, offset 8. The page is read, changed and stored whole so that its other entry
        // survives. An entry has to start at 0 or 8, and byte 16 is left as it was.
        const int page = position / 17, at = position % 17;
        QByteArray bytes = image.Page(page);
        bytes.replace(at, 8, entry);
        image.StorePage(page, bytes);
    }
    // Entries on consecutive logbook positions from page 40, the pointers around them.
    static void PutEntries(MemoryImage& image, const std::vector<QByteArray>& list) {
        int i = 0;
        for (const QByteArray& e : list) Put(image, 17 * (40 + i / 2) + 8 * (i % 2), e), ++i;
        // The end pointer names the last entry itself, not the place after it. Pointers are page *
        // 16 + offset, low byte first: three entries end at page 41 offset 0, so the bytes are 80
        // 02 90 02, while two would end at page 40 offset 8 with 88 02. The list must not be
        // empty.
        const int last = int(list.size()) - 1, ep = 40 + last / 2, eh = 8 * (last % 2);
        QByteArray page = image.Page(4);
        const int pointers[4] = {(40 & 0x0F) << 4, 40 >> 4, (ep & 0x0F) << 4 | eh, ep >> 4};
        for (int k = 0; k < 4; ++k) page[4 + k] = char(pointers[k]);
        image.StorePage(4, page);
        image.SetReadComplete(true);
    }

    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the database is closed before its folder is
    // removed.
    std::unique_ptr<db::Database> log;
    std::unique_ptr<MemoryImage> image;
    DiveEntryTable entries;
    // Model 6778 with serial number 12345, the pair the driver test writes into the log; both
    // flags at 1 give month-first dates and a 12-hour clock.
    DiveListContext context{6778, 12345, 1, 1};
};

TEST_F(WristDiveList, DiveNumbersModesAndMarksOfTheFourTankLayout) {
    const QString normal = GetText(435), gauge = GetText(332), freeDive = GetText(323), other = GetText(590);
    // The number byte reads as tens and units with bit 7 still in the tens: 0x31 is 31, 0x83 is 83
    // and 0xA0 is 100.
    struct Case {
        int model, mode, byte2;
        bool listed;
        int diveNo, newDay;
        QString modeText;
    } cases[] = {
        {6778, 0, 0x83, true, 1, 0, normal + "(Reset)"},   // the reset bit counts in the tens
        {6876, 0, 0x31, true, 1, 1, normal},
        {6876, 1, 0x31, true, 1, 1, gauge},
        {6876, 2, 0x31, true, 31, 0, freeDive},             // free dives keep their number
        {6876, 3, 0x31, true, 31, 0, other},                // mode 3 passes through
        {6778, 2, 0x30, true, 30, 0, freeDive},
        {6778, 2, 0xA0, false, 0, 0, {}},                   // 100: no dive number
        {6778, 1, 0x12, true, 12, 0, gauge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " mode " << c.mode << " byte " << c.byte2);
        // Without the reset, a number or mark left by the case before could satisfy the checks of
        // this one.
        entries = {};
        WristEntry e;
        e.mode = c.mode, e.byte2 = c.byte2;
        const auto d = Decode(c.model, e.FourTank());
        // Checked before the verdict because the mode is stored even for an entry that is refused,
        // as in the 0xA0 case.
        EXPECT_EQ(entries[0].Mode, c.mode);
        EXPECT_EQ(entries[0].DiveNo, c.diveNo);
        EXPECT_EQ(entries[0].NewDay, c.newDay);
        ASSERT_EQ(d.row.has_value(), c.listed);
        if (!c.listed) {
            EXPECT_EQ(d.verdict, EntryVerdict::Impossible);
            continue;
        }
        EXPECT_EQ(d.row->Text, QStringLiteral("05/17/24 - 09:41 AM - %1: %2 - %3: %4")
                                   .arg(GetText(452), QString::asprintf("%02d", c.diveNo), GetText(212), c.modeText));
        // The table keeps year-first dates and 24-hour times whatever the row text shows, the same
        // form as DIVEDATE and DIVETIME in the log.
        EXPECT_EQ(entries[0].DiveDate, "2024/05/17");
        EXPECT_EQ(entries[0].DiveTime, "09:41");
        EXPECT_EQ(entries[0].FirstPage, 300);
        EXPECT_EQ(entries[0].LastPage, 320);
        EXPECT_FALSE(d.row->Disabled);
    }

    // Day 31 needs byte 0 bit 7; pages above 255 take byte 5 and 7 bits 0-4; year 2031.
    WristEntry far;
    // Byte 0 becomes 0xC1 and byte 3 0xFC; year 31 sets all its bits, so bytes 5 and 7 are 0xE7
    // and 0x67, page and year bits side by side.
    far.day = 31, far.month = 12, far.year = 31, far.first = 1800, far.last = 2047;
    ASSERT_TRUE(Decode(6778, far.FourTank()).row);
    EXPECT_EQ(entries[0].DiveDate, "2031/12/31");
    EXPECT_EQ(entries[0].FirstPage, 1800);
    EXPECT_EQ(entries[0].LastPage, 2047);
}

TEST_F(WristDiveList, DiveNumbersAndTheYearRuleOfTheOtherLayout) {
    // The year rule adds ten: offset 3 becomes 2013, while 24 is untouched. Gauge dives differ
    // from model 6876, where 0x31 turns into dive 1 of a new day.
    struct Case {
        int model;
        const char* rev;
        int mode, byte2, year;
        bool listed;
        int diveNo, newDay;
        const char* date;
    } cases[] = {
        {6766, "2C", 0, 0x02, 3, true, 2, 0, "2013/05/17"},   // before 3G: offsets below 6 are 2010s
        {6768, "4A", 0, 0x02, 3, true, 2, 0, "2013/05/17"},   // 6768 always
        {6766, "3G", 0, 0x02, 3, true, 2, 0, "2003/05/17"},
        {6766, "4A", 0, 0x02, 3, true, 2, 0, "2003/05/17"},
        {6766, "2C", 0, 0x02, 5, true, 2, 0, "2015/05/17"},
        {6766, "  ", 0, 0x02, 6, true, 2, 0, "2006/05/17"},   // no revision read: 6 stays
        {6766, "4A", 0, 0x31, 24, true, 1, 1, "2024/05/17"},  // 31: first dive of a new day
        {6766, "4A", 0, 0xA5, 24, true, 1, 0, "2024/05/17"},  // reset bit, 25 becomes 1
        {6766, "4A", 1, 0x31, 24, true, 31, 0, "2024/05/17"}, // gauge: no dive-number rule
        {6766, "4A", 2, 0xA5, 24, false, 0, 0, nullptr},      // free dive 105: skipped
        {6768, "4A", 2, 0x45, 24, true, 45, 0, "2024/05/17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.rev << " mode " << c.mode << " byte " << c.byte2);
        entries = {};
        WristEntry e;
        e.mode = c.mode, e.byte2 = c.byte2, e.year = c.year;
        const auto d = Decode(c.model, e.Wrist(), QLatin1String(c.rev));
        ASSERT_EQ(d.row.has_value(), c.listed);
        EXPECT_EQ(entries[0].Mode, c.mode);
        EXPECT_EQ(entries[0].DiveNo, c.diveNo);
        // A skipped entry has no row to read and its expected date is a null pointer, so the
        // checks below must not run.
        if (!c.listed) continue;
        EXPECT_EQ(entries[0].NewDay, c.newDay);
        EXPECT_EQ(entries[0].DiveDate, c.date);
        EXPECT_EQ(entries[0].FirstPage, 300);
        EXPECT_EQ(entries[0].LastPage, 320);
        EXPECT_EQ(d.row->Text.endsWith("(Reset)"), c.mode == 0 && (c.byte2 & 0x80));
    }

    // Model 6776: every entry a free dive, its number kept; plain day and year.
    WristEntry f;
    // In the other layouts 0x31 can mean the first dive of a new day; here it has to stay 31 with
    // no mark.
    f.byte2 = 0x31, f.day = 30, f.year = 40;
    const auto d = Decode(6776, f.FreeDiver());
    ASSERT_TRUE(d.row);
    EXPECT_EQ(entries[0].Mode, 2);
    EXPECT_EQ(entries[0].DiveNo, 31);
    EXPECT_EQ(entries[0].NewDay, 0);
    EXPECT_EQ(entries[0].DiveDate, "2040/05/30");
    EXPECT_TRUE(d.row->Text.endsWith(GetText(323)));
}

TEST_F(WristDiveList, ClockAndDateAsShownAndAsStored) {
    // Midnight and noon are the edge cases: 12 AM is stored as 00:41 and 12 PM stays 12:41, while
    // 3 PM becomes 15:41. The stored time does not depend on the flags.
    struct Case {
        int hour;
        bool pm;
        int unitFlag, hourFlag;
        const char *shown, *stored;
    } cases[] = {
        {12, false, 1, 1, "05/17/24 - 12:41 AM", "00:41"},
        {12, true, 1, 1, "05/17/24 - 12:41 PM", "12:41"},
        {3, true, 1, 1, "05/17/24 - 03:41 PM", "15:41"},
        {12, false, 0, 0, "17/05/24 - 00:41", "00:41"},
        {7, true, 0, 0, "17/05/24 - 19:41", "19:41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        WristEntry e;
        e.hour = c.hour, e.pm = c.pm;
        context.UnitFlag = c.unitFlag, context.HourFlag = c.hourFlag;
        // Both layouts keep the BCD hour and the PM bit in byte 1, so the same table must hold for
        // each.
        for (int model : {6778, 6768}) {
            const auto d = Decode(model, model == 6778 ? e.FourTank() : e.Wrist(), QStringLiteral("4A"));
            ASSERT_TRUE(d.row) << model;
            EXPECT_TRUE(d.row->Text.startsWith(QLatin1String(c.shown))) << d.row->Text.toStdString();
            EXPECT_EQ(entries[0].DiveTime, c.stored);
        }
    }
}

TEST_F(WristDiveList, EntriesThatAreNoDive) {
    // A zero page means an unused entry, NoDive; a date or page that cannot exist is Impossible.
    // Day 31 fits its field, so only a calendar check can refuse 31 April.
    struct Case {
        const char* what;
        int day, month, first, last;
        EntryVerdict verdict;
        bool keepsNumber;   // only when the date could be a dive's
    } cases[] = {
        {"first page 0", 17, 5, 0, 320, EntryVerdict::NoDive, true},
        {"last page 0", 17, 5, 300, 0, EntryVerdict::NoDive, true},
        {"31 April", 31, 4, 300, 320, EntryVerdict::Impossible, false},
        {"month 0", 17, 0, 300, 320, EntryVerdict::Impossible, false},
        {"month 13", 17, 13, 300, 320, EntryVerdict::Impossible, false},
        {"page past the ring", 17, 5, 300, 5000, EntryVerdict::Impossible, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WristEntry e;
        e.day = c.day, e.month = c.month, e.first = c.first, e.last = c.last, e.byte2 = 0x31;
        entries = {};
        const auto d = Decode(6778, e.FourTank());
        EXPECT_FALSE(d.row);
        EXPECT_EQ(d.verdict, c.verdict);
        EXPECT_EQ(entries[0].DiveNo, c.keepsNumber ? 1 : 0);
        EXPECT_EQ(entries[0].NewDay, 1);   // stored at once for this layout
        // No part of the decoded date may remain, not even where only a page was wrong.
        EXPECT_EQ(entries[0].DiveDate, "01/01/2011");
    }
    // The other layout keeps the new-day mark only with the dive number.
    WristEntry april;
    april.day = 31, april.month = 4, april.byte2 = 0x31;
    entries = {};
    EXPECT_FALSE(Decode(6768, april.Wrist()).row);
    EXPECT_EQ(entries[0].NewDay, 0);
    EXPECT_EQ(entries[0].Mode, 0);
}

TEST_F(WristDiveList, TheDriverListsWristDivesAndDisablesThoseInTheLog) {
    WristEntry older, newer, gone;
    // The page ranges follow each other without overlap, and the different hours keep the two
    // dives apart when they are looked up by date and time.
    older.byte2 = 0x01, older.first = 300, older.last = 320;
    newer.byte2 = 0x02, newer.first = 321, newer.last = 340, newer.hour = 11;
    gone.first = 0;
    // Date, time, model and serial number equal what the older entry decodes to, so exactly that
    // dive counts as already logged.
    log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO) "
                 "VALUES (1, 1, '2024/05/17', '09:41', 6778, 12345)");
    auto driver = devicelink::LinkFamilyDriver::For(3);

    MemoryImage kavo(6778);
    // The entry that is no dive sits between the two others, to show that it neither ends the walk
    // nor shifts the numbers after it.
    PutEntries(kavo, {older.FourTank(), gone.FourTank(), newer.FourTank()});
    context.ModelId = 6778;
    auto r = driver->ListDives(kavo, entries, context, devicelink::DeviceRead{});
    ASSERT_EQ(r.Rows.size(), 2);
    EXPECT_EQ(r.Rows[0].Number, 1);
    EXPECT_TRUE(r.Rows[0].Disabled);   // already in the log
    // Number is the position in the logbook, not the row index, and it leads back to the table:
    // number 3 is entries[2].
    EXPECT_EQ(r.Rows[1].Number, 3);
    EXPECT_FALSE(r.Rows[1].Disabled);
    EXPECT_EQ(entries[2].DiveTime, "11:41");
    EXPECT_EQ(r.LeftOut, 0);

    // The same entries on another serial number are new dives.
    context.DeviceSerialNo = 999;
    // Image and table are unchanged; the serial number alone decides that the older dive is no
    // longer found in the log.
    r = driver->ListDives(kavo, entries, context, devicelink::DeviceRead{});
    ASSERT_EQ(r.Rows.size(), 2);
    EXPECT_FALSE(r.Rows[0].Disabled);

    // Model 6776 gets no list: its entries are walked, none listed.
    MemoryImage freeDiver(6776);
    PutEntries(freeDiver, {older.FreeDiver(), newer.FreeDiver()});
    context.ModelId = 6776;
    // Decoding a 6776 entry by itself does give a row, so the empty list is the work of ListDives.
    // Walked shows that both entries were still visited.
    r = driver->ListDives(freeDiver, entries, context, devicelink::DeviceRead{});
    EXPECT_EQ(r.Walked, 2);
    EXPECT_TRUE(r.Rows.isEmpty());
}

}  // namespace
