/*
 * Turns the logbook ring of a memory image into dive table entries and list rows. U_LoadDivesList
 * resets the table, chooses an entry decoder by model and hands it each position from
 * WalkPositions, oldest first. A decoder unpacks eight bytes into a DecodedEntry, puts mode and
 * dive number into the table, and lets CheckEntry judge the values; FinishRow then stores date,
 * time and pages and asks the open log whether the dive is known. DropOverwritten compares the
 * pages of the walked entries, so it has to run after the last one is decoded.
 */
#include "devicelink/dive_list_family3.h"

#include "common/model_tables.h"
#include "common/texts.h"
#include "platform/db.h"

#include <QDate>
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace devicelink {

using namespace logbook;

namespace {

bool OneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// At least two digits, leading zero (the pattern "00").
QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Layout A: 6877, 6771 and the other models of the group.
DecodedEntry LayoutA(const EntryBytes& b, int modelId) {
    DecodedEntry d;
    // Bit 7 of byte 2 means mode 2 and leaves seven bits for a binary dive number; without it bit
    // 6 chooses mode 1 or 0 and six bits remain. Byte 0x59 gives mode 1 and number 25, which
    // becomes 1.
    if (b[2] & 0x80) {
        d.mode = 2;
        d.diveNo = b[2] & 0x7F;
    } else {
        d.mode = (b[2] & 0x40) ? 1 : 0;
        d.diveNo = b[2] & 0x3F;
        if (d.diveNo == 25 || d.diveNo == 31) d.diveNo = 1;
    }
    d.minute = Digits(b[0] >> 4, b[0] & 0x0F, d.badDigit);
    d.hour = Digits((b[1] >> 4) & 0x07, b[1] & 0x0F, d.badDigit);
    d.pm = (b[1] & 0x80) != 0;
    d.day = (b[3] & 0x0F) + 16 * ((b[3] >> 4) & (modelId == 6877 ? 1 : 3));
    // The upper three bits of byte 3 carry the sixteens of the year. On model 6877 the bytes 0x2F
    // 0x94 read as day 15, month 9, year 20.
    d.year = (b[4] & 0x0F) + 16 * (b[3] >> 5);
    d.month = b[4] >> 4;
    PagesOf12Bits(b, d);
    return d;
}

// Layout B: 6868.
DecodedEntry LayoutB(const EntryBytes& b) {
    DecodedEntry d;
    const int field = (b[1] >> 5) & 0x03;
    d.mode = field == 2 ? 0 : field;
    d.diveNo = FromBcd(b[2]);
    // Number 31 marks a new day and stays 31 in this layout, while anything above 50 becomes 1;
    // layouts C and D turn a new-day 31 into 1 as well.
    if (d.diveNo == 31) d.newDay = true;
    else if (d.diveNo > 50) d.diveNo = 1;
    d.minute = Digits((b[0] >> 4) & 0x07, b[0] & 0x0F, d.badDigit);
    d.hour = Digits((b[1] >> 4) & 0x01, b[1] & 0x0F, d.badDigit);
    d.pm = (b[1] & 0x80) != 0;
    d.day = Digits((b[3] >> 4) & 0x03, b[3] & 0x0F, d.badDigit);
    d.year = Digits(b[3] >> 6, b[4] & 0x0F, d.badDigit);
    d.month = b[4] >> 4;
    PagesOf12Bits(b, d);
    return d;
}

}  // namespace

namespace logbook {

int FromBcd(int b) { return (b >> 4) * 10 + (b & 0x0F); }

int Digits(int tens, int units, bool& bad) {
    // The flag is set and never cleared, so one flag gathers the verdict over all decimal fields
    // of an entry; the value is returned even when a digit is bad.
    if (tens > 9 || units > 9) bad = true;
    return tens * 10 + units;
}

EntryBytes::EntryBytes(const MemoryImage& image, int position) {
    for (int k = 0; k < 8; ++k) b[k] = image.At(position + k);
}

void PagesOf12Bits(const EntryBytes& b, DecodedEntry& d) {
    // Byte 6 is shared: its low nibble tops the first page, its high nibble is the bottom of the
    // last page. Bytes 0xA4 0x10 0x0B give pages 164 and 177.
    d.firstPage = b[5] + 256 * (b[6] & 0x0F);
    d.lastPage = (b[6] >> 4) + 16 * b[7];
}

DecodedEntry LayoutC(const EntryBytes& b) {
    DecodedEntry d;
    d.mode = (b[1] >> 5) & 0x03;
    d.diveNo = FromBcd(b[2]);
    // Modes 2 and 3 keep their number as read. For the others the test for 31 must come before the
    // cap, which would turn 31 into 1 and lose the new day.
    if (d.mode <= 1) {
        d.reset = (b[2] & 0x80) != 0;
        if (d.diveNo == 31) d.newDay = true;
        if (d.diveNo > 24) d.diveNo = 1;
    }
    d.minute = Digits((b[0] >> 4) & 0x07, b[0] & 0x0F, d.badDigit);
    d.hour = Digits((b[1] >> 4) & 0x01, b[1] & 0x0F, d.badDigit);
    d.pm = (b[1] & 0x80) != 0;
    d.day = 16 * (b[0] >> 7) + (b[3] >> 4);
    d.month = b[3] & 0x0F;
    // The year is split over the top three bits of bytes 5 and 7, leaving 13 bits for each page
    // number: 0x80 and 0x40 there give 4 + 8 * 2 = year 20.
    d.year = (b[5] >> 5) + 8 * (b[7] >> 5);
    d.firstPage = b[4] + 256 * (b[5] & 0x1F);
    d.lastPage = b[6] + 256 * (b[7] & 0x1F);
    return d;
}

}  // namespace logbook

namespace {

// Layout D: 6789, 6790, 6870.
DecodedEntry LayoutD(const EntryBytes& b) {
    DecodedEntry d;
    if (b[1] & 0x40) {
        d.mode = 2;
        d.diveNo = FromBcd(b[2]);
    } else {
        d.mode = (b[1] & 0x20) ? 1 : 0;
        d.reset = d.mode == 0 && (b[2] & 0x80) != 0;
        d.diveNo = ((b[2] >> 4) & 0x07) * 10 + (b[2] & 0x0F);
        if (d.diveNo == 31) d.newDay = true;
        if (d.diveNo > 24) d.diveNo = 1;
    }
    d.minute = Digits(b[0] >> 4, b[0] & 0x0F, d.badDigit);
    d.hour = Digits((b[1] >> 4) & 0x01, b[1] & 0x0F, d.badDigit);
    d.pm = (b[1] & 0x80) != 0;
    d.day = b[3] & 0x1F;
    d.year = (b[4] & 0x0F) + 16 * (b[3] >> 5);
    d.month = b[4] >> 4;
    PagesOf12Bits(b, d);
    return d;
}

QString DisplayDate(const DecodedEntry& d, int unitFlag) {
    return unitFlag == 1 ? Two(d.month) + '/' + Two(d.day) + '/' + Two(d.year)
                         : Two(d.day) + '/' + Two(d.month) + '/' + Two(d.year);
}

// The stored 24-hour time of an entry: the hour in 12-hour form with the PM bit,
// 12 AM being hour 0.
int Hour24(const DecodedEntry& d) { return d.pm ? (d.hour < 12 ? d.hour + 12 : d.hour) : (d.hour == 12 ? 0 : d.hour); }

// Checked like a date: the stored time must be a time of day (hour 0 to 23, minute
// 0 to 59).
bool IsClockTime(const DecodedEntry& d) { return Hour24(d) <= 23 && d.minute <= 59; }

}  // namespace

namespace logbook {

bool IsCalendarDate(const DecodedEntry& d) { return QDate(2000 + d.year, d.month, d.day).isValid(); }

EntryVerdict CheckEntry(const DecodedEntry& d, const MemoryImage& image) {
    // Has to come first: a slot without pages is then NoDive whatever its other bytes hold, and is
    // not counted among the entries left out.
    if (d.firstPage == 0 || d.lastPage == 0) return EntryVerdict::NoDive;
    if (d.badDigit || !IsCalendarDate(d) || !IsClockTime(d) || d.diveNo > 99) return EntryVerdict::Impossible;
    if (!image.IsRingPage(d.firstPage) || !image.IsRingPage(d.lastPage)) return EntryVerdict::Impossible;
    return EntryVerdict::Row;
}

// Expects e.DiveNo to be set by the caller, since the log query at the end looks the dive up by
// the number, date and time in e.
DivesListRow FinishRow(const DecodedEntry& d, int number, DiveIndexEntry& e, const DiveListContext& c) {
    e.DiveDate = QStringLiteral("%1/%2/%3").arg(2000 + d.year, 4, 10, QLatin1Char('0')).arg(Two(d.month), Two(d.day));
    e.DiveTime = Two(Hour24(d)) + ':' + Two(d.minute);
    // The 12-hour text uses the hour as the device stored it: half past midnight is shown as
    // "12:30 AM" but kept in the table as "00:30".
    const QString shownTime = c.HourFlag == 1
                                  ? Two(d.hour) + ':' + Two(d.minute) + (d.pm ? QStringLiteral(" PM") : QStringLiteral(" AM"))
                                  : e.DiveTime;
    e.FirstPage = std::int16_t(d.firstPage);
    e.LastPage = std::int16_t(d.lastPage);
    e.NewDay = d.newDay ? 1 : 0;

    DivesListRow row;
    row.Number = number;
    row.Text = DisplayDate(d, c.UnitFlag) + QStringLiteral(" - ") + shownTime + QStringLiteral(" - ") +
               Global_Functions::GetText(452) + QStringLiteral(": ") + Two(d.diveNo) + QStringLiteral(" - ") +
               Global_Functions::GetText(212) + QStringLiteral(": ") + To_DiveMode(d.mode) +
               (d.reset ? QStringLiteral("(Reset)") : QString());
    row.Disabled = IsDiveExisted(e, c.ModelId, c.DeviceSerialNo);
    return row;
}

}  // namespace logbook

namespace {

// Image positions of the logbook entries from the start pointer to the end pointer,
// oldest first (pointers already checked to lie on logbook entries).
std::vector<int> WalkPositions(const PointerBlock& p) {
    std::vector<int> at;
    const int sp = p.LogStartPage, sh = p.LogStartOffset, ep = p.LogEndPage, eh = p.LogEndOffset;
    auto pos = [](int page, int half) { return kPageSize * page + half; };
    if (sp == ep) {
        at.push_back(pos(sp, sh));
        if (sh != eh) at.push_back(pos(sp, eh));
    } else if (sp < ep) {
        // Both ends are included. Start page 40 offset 8 and end page 42 offset 0 give positions
        // 688, 697, 705 and 714.
        for (int q = sp; q <= ep; ++q) {
            if (q == sp && sh == 8) {
                at.push_back(pos(q, 8));
                continue;
            }
            at.push_back(pos(q, 0));
            if (q < ep || eh == 8) at.push_back(pos(q, 8));
        }
    } else {
        for (int q = sp; q <= kLastLogPage; ++q) {
            if (q != sp || sh != 8) at.push_back(pos(q, 0));
            at.push_back(pos(q, 8));
        }
        for (int q = kFirstLogPage; q <= ep; ++q) {
            at.push_back(pos(q, 0));
            if (q < ep || eh == 8) at.push_back(pos(q, 8));
        }
    }
    if (at.size() > size_t(kDiveEntryCount)) at.resize(kDiveEntryCount);
    return at;
}

// Rows of old dives whose profile pages the newest dives have overwritten in the ring.
// Entries that got no row (pages 0) hold no pages and take no part: counted with
// their pages of 0 they would mark every older dive as overwritten.
void DropOverwritten(const DiveEntryTable& entries, int walked, QList<DivesListRow>& rows) {
    const auto hasPages = [&](int k) { return entries[k].LastPage != 0; };
    int newest = walked - 1;
    while (newest >= 0 && !hasPages(newest)) --newest;
    if (newest < 1) return;
    const int last = entries[newest].LastPage;
    bool wrapped = false, stop = false;
    int k = newest - 1;
    for (; k >= 0; --k) {
        if (!hasPages(k)) continue;
        // Going back in time, last pages first fall, then jump to or above the newest one where
        // the ring wrapped, then fall again. The first one below it after the wrap has been
        // written over. With last pages 300, 500, 900, 200, 400 (oldest first), 900 sets wrapped
        // and 300 stops the search at k = 0.
        if (wrapped && entries[k].LastPage < last) stop = true;
        if (entries[k].LastPage >= last) wrapped = true;
        if (stop) break;
    }
    if (!stop) return;
    int next = k + 1;   // the oldest dive after the stop
    while (next < newest && !hasPages(next)) ++next;
    // The dive after the stop may be overwritten in part: if it begins at or before the newest
    // last page, it goes too. Row numbers are index + 1, so in that example a second dive starting
    // at page 301 drops rows 1 and 2, one starting at 450 only row 1.
    const int lastDropped = entries[next].FirstPage <= last ? next + 1 : k + 1;
    rows.removeIf([&](const DivesListRow& r) { return r.Number <= lastDropped; });
}

}  // namespace

QString To_DiveMode(int mode) {
    switch (mode) {
    case 0: return Global_Functions::GetText(435);
    case 1: return Global_Functions::GetText(332);
    case 2: return Global_Functions::GetText(323);
    default: return Global_Functions::GetText(590);
    }
}

bool IsDiveExisted(const DiveIndexEntry& entry, int modelId, qint32 deviceSerialNo) {
    db::Database& log = Global_Functions::OpenLog();
    return !log
                .Scalar(QStringLiteral("SELECT 1 FROM DIVEDATA WHERE DIVENO = ? AND DIVEDATE = ? AND DIVETIME = ? "
                                       "AND MODELID = ? AND MODELSERNO = ? LIMIT 1"),
                        {int(entry.DiveNo), entry.DiveDate, entry.DiveTime, modelId, deviceSerialNo})
                .isNull();
}

QString SaveInstructions() {
    using Global_Functions::GetText;
    const QString br = QStringLiteral("\n");
    return QStringLiteral("1. ") + GetText(583) + br + QStringLiteral("- ") + GetText(661) + br + QStringLiteral("- ") +
           GetText(662) + br + br + QStringLiteral("2. ") + GetText(582);
}

namespace {

EntryDecoding DecodeLayoutsAToC(const MemoryImage& image, int position, int number, DiveEntryTable& entries,
                               const DiveListContext& context) {
    if (number < 1 || number > kDiveEntryCount) return {};
    const EntryBytes b(image, position);
    const DecodedEntry d = context.ModelId == 6871   ? LayoutC(b)
                           : context.ModelId == 6868 ? LayoutB(b)
                                                     : LayoutA(b, context.ModelId);
    DiveIndexEntry& e = entries[number - 1];
    // Written ahead of the verdict, so a rejected entry keeps its mode and number while its pages
    // stay 0 from the reset; DropOverwritten relies on those zeros.
    e.Mode = std::uint8_t(d.mode);
    e.DiveNo = std::int16_t(d.diveNo);
    const EntryVerdict v = CheckEntry(d, image);
    if (v != EntryVerdict::Row) return {v, std::nullopt};
    return {v, FinishRow(d, number, e, context)};
}

EntryDecoding DecodeLayoutD(const MemoryImage& image, int position, int number, DiveEntryTable& entries,
                           const DiveListContext& context) {
    if (number < 1 || number > kDiveEntryCount) return {};
    const DecodedEntry d = LayoutD(EntryBytes(image, position));
    DiveIndexEntry& e = entries[number - 1];
    e.Mode = std::uint8_t(d.mode);
    e.DiveNo = std::int16_t(d.diveNo);
    e.NewDay = d.newDay ? 1 : 0;
    EntryVerdict v = CheckEntry(d, image);
    // This layout has room for years up to 127; those past 2050 are refused. Only a Row verdict is
    // changed, so empty slots stay NoDive.
    if (v == EntryVerdict::Row && d.year > 50) v = EntryVerdict::Impossible;
    if (v != EntryVerdict::Row) return {v, std::nullopt};
    return {v, FinishRow(d, number, e, context)};
}

}  // namespace

std::optional<DivesListRow> U_AddToDivesList(const MemoryImage& image, int position, int number,
                                             DiveEntryTable& entries, const DiveListContext& context) {
    return DecodeLayoutsAToC(image, position, number, entries, context).row;
}

std::optional<DivesListRow> Rundo_AddToDivesList(const MemoryImage& image, int position, int number,
                                                 DiveEntryTable& entries, const DiveListContext& context) {
    return DecodeLayoutD(image, position, number, entries, context).row;
}

QString LeftOutNotice(const DiveListResult& result) {
    if (result.LeftOut == 0) return {};
    return Global_Functions::GetText(kLeftOutText).replace(QStringLiteral("%1"), QString::number(result.LeftOut));
}

DiveListResult U_LoadDivesList(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& context,
                               const EntryDecoder& wristDecoder) {
    // The table is cleared before the image is looked at, so an unfinished read also leaves no old
    // dives behind; the saved marks survive.
    for (DiveIndexEntry& e : entries) {
        const bool saved = e.IsSaved;
        e = DiveIndexEntry();
        e.IsSaved = saved;
    }
    DiveListResult result;
    if (!image.ReadComplete()) return result;
    const PointerBlock p = image.Pointers();
    if (p.LogStartPage == kLastLogPage && p.LogEndPage == kLastLogPage) {
        result.Outcome = DiveListOutcome::EmptyDevice;
        return result;
    }
    // Set before the pointer check, so unusable pointers give an empty list and not the outcome
    // for an unfinished read.
    result.Outcome = DiveListOutcome::Listed;
    if (!p.LogValid()) return result;

    EntryDecoder decoder;
    const int id = context.ModelId;
    if (OneOf(id, {6771, 6868, 6871, 6877})) decoder = DecodeLayoutsAToC;
    else if (OneOf(id, {6789, 6790, 6870})) decoder = DecodeLayoutD;
    else if (OneOf(id, {6766, 6768, 6778, 6876})) decoder = wristDecoder;

    int n = 0;
    for (int position : WalkPositions(p)) {
        // Counted even without a decoder and for entries without a row, so that number n keeps
        // matching table entry n - 1.
        ++n;
        if (!decoder) continue;
        EntryDecoding d = decoder(image, position, n, entries, context);
        if (d.row) result.Rows.append(*d.row);
        if (d.verdict == EntryVerdict::Impossible) ++result.LeftOut;
    }
    result.Walked = n;
    if (n > 0) DropOverwritten(entries, n, result.Rows);
    return result;
}

}  // namespace devicelink
