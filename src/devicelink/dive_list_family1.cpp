/*
 * Turns the memory of a family-1 device into rows of the dives list and fetches the profile pages
 * of a dive. ReadDivesIndex puts the index pages into the image; Family1YearPages works out from
 * them where the years stand, ReadYearPages asks the device for those pages, and LoadDivesList
 * then decodes without using the line. The pointers of page 4 must already be in the image, since
 * the index read covers pages 36 to 67 only. The entry table is shared with the caller: row n
 * describes entries[n - 1], whose page range has the form ReadProfile takes.
 */
#include "devicelink/dive_list_family1.h"
#include "devicelink/bcd.h"

#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "devicelink/link_helpers.h"

#include <QDate>
#include <set>

namespace devicelink {

namespace {

constexpr int kEntries = 64;

QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }
bool InRing(int page) { return page >= kFamily1FirstRingPage && page <= kFamily1LastRingPage; }
bool OnIndexEntry(int page, int offset) {
    return page >= kFamily1FirstIndexPage && page <= kFamily1LastIndexPage && (offset == 0 || offset == 8);
}
// Slot 0 is page 36 offset 0, slot 1 is page 36 offset 8 and slot 63 is page 67 offset 8.
// PositionOfSlot goes the other way, so the walk can wrap with a plain remainder.
int Slot(int page, int offset) { return 2 * (page - kFamily1FirstIndexPage) + offset / 8; }
int PositionOfSlot(int slot) { return kPageSize * (kFamily1FirstIndexPage + slot / 2) + 8 * (slot % 2); }
int YearPageOf(int firstPage) { return firstPage >= kFamily1LastRingPage ? kFamily1FirstRingPage : firstPage + 1; }

// The raw values of one index entry. Decode checks no ranges, so its callers must test the date,
// the time and the pages sa (first) and ea (last).
struct Fields {
    bool erased = true;
    int diveNo = 0, hour = 0, minute = 0, day = 0, month = 0, sa = 0, ea = 0;
    bool pm = false;
};

Fields Decode(const MemoryImage& image, int position) {
    Fields f;
    quint8 b[8];
    for (int k = 0; k < 8; ++k) {
        b[k] = image.At(position + k);
        f.erased = f.erased && b[k] == 0xFF;
    }
    f.minute = FromBcd(b[0]);
    f.pm = (b[1] & 0x80) != 0;
    // Bit 7 is the PM flag, so the tens of the hour are masked to three bits: 0x92 is 12 PM.
    f.hour = 10 * ((b[1] >> 4) & 7) + (b[1] & 0x0F);
    f.diveNo = FromBcd(b[2]);
    if (f.diveNo == 25 || f.diveNo == 31) f.diveNo = 1;
    f.day = 10 * ((b[3] >> 4) & 3) + (b[3] & 0x0F);
    f.month = b[4] >> 4;
    // Two 12-bit page numbers share three bytes, the middle one split between them: 44 50 04 (hex)
    // gives first page 68 and last page 5 + 64 = 69.
    f.sa = b[5] + 256 * (b[6] & 0x0F);
    f.ea = (b[6] >> 4) + 16 * b[7];
    return f;
}

}  // namespace

Family1Pointers Decoding(const MemoryImage& image, int modelId) {
    Family1Pointers p;
    const int at = modelId == 6585 ? 11 : 10;
    // Each byte gives two decimal digits: 12 34 56 (hex) becomes 123456.
    p.DeviceSerialNo = FromBcd(image.At(at)) * 10000 + FromBcd(image.At(at + 1)) * 100 + FromBcd(image.At(at + 2));
    // The page is split across two bytes and the offset takes the low half of the first: 0x48 and
    // 0x02 give page 32 + 4 = 36, offset 8.
    p.LogStartPage = 16 * (image.At(73) & 0x0F) + (image.At(72) >> 4);
    p.LogStartOffset = image.At(72) & 0x0F;
    p.LogEndPage = 16 * (image.At(75) & 0x0F) + (image.At(74) >> 4);
    p.LogEndOffset = image.At(74) & 0x0F;
    return p;
}

namespace {
Family1IndexRead ReadDivesIndexOnce(Family1Link& link, MemoryImage& image);
Family1ProfileRead ReadProfileOnce(Family1Link& link, MemoryImage& image, int firstPage, int lastPage,
                                   const std::function<void(int, int)>& progress);
}  // namespace

// Each read is kept only once the line was quiet after it with no answer nobody asked for.
Family1IndexRead ReadDivesIndex(Family1Link& link, MemoryImage& image) {
    BusyScope busy(link.flags());
    return link_detail::ReadProvenInto(
        link.line(), link.flags().Cancelled, image, [&] { return ReadDivesIndexOnce(link, image); },
        [](Family1IndexRead r) { return r == Family1IndexRead::Read; }, Family1IndexRead::NoAnswer);
}

Family1ProfileRead ReadProfile(Family1Link& link, MemoryImage& image, int firstPage, int lastPage,
                               const std::function<void(int, int)>& progress) {
    BusyScope busy(link.flags());
    // Needs no ReadProvenInto around it, because ReadProfileOnce tests the line itself while it
    // goes through the pages.
    return ReadProfileOnce(link, image, firstPage, lastPage, progress);
}

namespace {
Family1IndexRead ReadDivesIndexOnce(Family1Link& link, MemoryImage& image) {
    LinkReporter& r = link.reporter();
    r.ShowStatus(239);
    r.SetProgressVisible(true);
    r.ShowProgress(0, 32);
    for (int page = kFamily1FirstIndexPage; page <= kFamily1LastIndexPage; ++page) {
        const WaitEnd end = link.ReadPage(page);
        if (end == WaitEnd::Cancelled) return Family1IndexRead::Cancelled;
        if (end == WaitEnd::GaveUp) {
            r.SetProgressVisible(false);
            r.ShowStatus(0);
            return Family1IndexRead::NoAnswer;
        }
        // A page with a wrong sum is passed over and not asked for again, so the result can be
        // Read although some pages were not stored.
        if (!link.IsCheckSumError()) {
            bool zero = true, ff = true;
            for (int k = 1; k <= 16; ++k) {
                zero = zero && link.Reply(k) == 0x00;
                ff = ff && link.Reply(k) == 0xFF;
            }
            // The reply's data start at index 1; the 17 bytes stored are the 16 tested above and
            // the one after them.
            if (!zero && !ff) image.StorePage(page, link.ReplyBuffer().mid(1, 17));
        }
        if (page < kFamily1LastIndexPage) r.ShowProgress(page - kFamily1FirstIndexPage + 1, 32);
    }
    r.SetProgressVisible(false);
    r.ShowStatus(239);
    return Family1IndexRead::Read;
}
}  // namespace

bool Family1IsEmpty(const MemoryImage& image) {
    // The model ID only moves the serial number, not the pointers, so 0 will do here.
    const Family1Pointers p = Decoding(image, 0);
    return p.LogStartPage == kFamily1LastIndexPage && p.LogEndPage == kFamily1LastIndexPage &&
           p.LogStartOffset == p.LogEndOffset;
}

std::vector<int> Family1WalkPositions(const MemoryImage& image) {
    std::vector<int> at;
    const Family1Pointers p = Decoding(image, 0);
    // The empty device has to be ruled out first: elsewhere equal pointers mean one dive, and the
    // count below can never be 0.
    if (Family1IsEmpty(image) || !OnIndexEntry(p.LogStartPage, p.LogStartOffset) ||
        !OnIndexEntry(p.LogEndPage, p.LogEndOffset))
        return at;
    // Both pointers included: the start pointer just after the end one is a full ring.
    const int start = Slot(p.LogStartPage, p.LogStartOffset);
    // Start slot 62 and end slot 1 give (1 - 62 + 64) % 64 + 1 = 4 entries: 62, 63, 0 and 1.
    const int count = (Slot(p.LogEndPage, p.LogEndOffset) - start + kEntries) % kEntries + 1;
    for (int k = 0; k < count; ++k) at.push_back(PositionOfSlot((start + k) % kEntries));
    return at;
}

std::vector<int> Family1YearPages(const MemoryImage& image) {
    std::set<int> pages;
    for (int position : Family1WalkPositions(image)) {
        const Fields f = Decode(image, position);
        // Entries that AddToDivesList would refuse for their pages cost no read. The set drops
        // repeated pages and puts the rest in ascending order.
        if (!f.erased && InRing(f.sa) && InRing(f.ea)) pages.insert(YearPageOf(f.sa));
    }
    return {pages.begin(), pages.end()};
}

YearPages ReadYearPages(Family1Link& link, const std::vector<int>& pages) {
    YearPages years;
    for (int page : pages) {
        // After a cancel the map holds just the pages read so far; dives whose page is missing
        // from it are later counted as yearUnread.
        if (link.flags().Cancelled) break;
        years[page] = link.ReadYear(page);
    }
    return years;
}

std::optional<DivesListRow> AddToDivesList(const MemoryImage& image, int position, int number,
                                           DiveEntryTable& entries, const DiveListContext& c, const YearPages& years,
                                           int* leftOut, int* yearUnread) {
    if (number < 1 || number > kDiveEntryCount) return std::nullopt;
    const Fields f = Decode(image, position);
    if (f.erased) return std::nullopt;
    DiveIndexEntry& e = entries[number - 1];
    e.DiveNo = std::int16_t(f.diveNo);
    // An entry without pages gives no row and is not counted as left out, but its dive number is
    // already in the table.
    if (f.sa == 0 || f.ea == 0) return std::nullopt;
    auto impossible = [&] {
        if (leftOut) ++*leftOut;
        return std::nullopt;
    };
    // Tested before the year lookup, because YearPageOf gives a meaningful page only for a first
    // page inside the ring.
    if (!InRing(f.sa) || !InRing(f.ea)) {
        e.FirstPage = std::int16_t(f.sa);
        e.LastPage = std::int16_t(f.ea);
        return impossible();
    }
    const auto y = years.find(YearPageOf(f.sa));
    // A failed read leaves an empty array in the map, so finding the key is not enough.
    if (y == years.end() || y->second.size() < 17) {
        if (yearUnread) ++*yearUnread;
        return std::nullopt;
    }
    const QByteArray& page = y->second;
    auto byteOf = [&](int k) { return k < page.size() ? quint8(page[k]) : quint8(0); };
    // The tens of the year are the top two bits of byte 11, the units the top half of byte 10:
    // 0x40 and 0x70 give 17, so 2017.
    const int year = 10 * (byteOf(11) >> 6) + (byteOf(10) >> 4);
    e.DiveDate = QStringLiteral("%1/%2/%3").arg(2000 + year, 4, 10, QLatin1Char('0')).arg(Two(f.month), Two(f.day));
    const QString shownDate = c.UnitFlag == 1 ? Two(f.month) + '/' + Two(f.day) + '/' + Two(year)
                                              : Two(f.day) + '/' + Two(f.month) + '/' + Two(year);
    // The stored time is the 24-hour time whatever clock the display uses: 12 AM is 00.
    int h24 = f.hour;
    // 1 PM becomes 13, while 12 PM stays 12 and so needs the test for less than 12.
    if (f.pm && f.hour < 12) h24 = f.hour + 12;
    if (!f.pm && f.hour == 12) h24 = 0;
    QString shownTime;
    if (c.HourFlag == 1) {
        shownTime = Two(f.hour) + ':' + Two(f.minute) + (f.pm ? QStringLiteral(" PM") : QStringLiteral(" AM"));
    } else {
        shownTime = Two(h24) + ':' + Two(f.minute);
    }
    e.DiveTime = Two(h24) + ':' + Two(f.minute);
    e.FirstPage = std::int16_t(f.sa);
    e.LastPage = std::int16_t(f.ea);
    // The entry is filled by now, so a dive refused here still leaves its date, time and pages in
    // the table.
    if (!QDate(2000 + year, f.month, f.day).isValid() || h24 > 23 || f.minute > 59) return impossible();

    DivesListRow row;
    row.Number = number;
    row.Text = shownDate + QStringLiteral(" - ") + shownTime + QStringLiteral(" - ") + Global_Functions::GetText(452) +
               QStringLiteral(": ") + Two(f.diveNo);
    // The lookup is given the table entry, so date, time, number and pages must be set before this
    // call.
    row.Disabled = IsDiveExisted(e, c.ModelId, c.DeviceSerialNo);
    return row;
}

DiveListResult LoadDivesList(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& c,
                             const YearPages& years) {
    DiveListResult result;
    // Resetting first keeps dives of an earlier list out of slots that this walk does not reach or
    // finds erased.
    for (int k = 0; k < kEntries; ++k) entries[k] = DiveIndexEntry{QStringLiteral("01/01/2004"), QStringLiteral("00:00")};
    if (!image.ReadComplete()) return result;
    result.Outcome = DiveListOutcome::Listed;
    if (Family1IsEmpty(image)) {
        result.Outcome = DiveListOutcome::EmptyDevice;
        return result;
    }
    int n = 0;
    for (int position : Family1WalkPositions(image)) {
        // Counts refused entries too, so row numbers may have gaps but still match the table: if
        // the second entry is erased, the third is still row 3.
        ++n;
        if (auto row = AddToDivesList(image, position, n, entries, c, years, &result.LeftOut, &result.YearUnread))
            result.Rows.append(*row);
    }
    result.Walked = n;
    return result;
}

std::vector<int> Family1RecordPages(int firstPage, int lastPage) {
    std::vector<int> pages;
    if (!InRing(firstPage) || !InRing(lastPage)) return pages;
    if (lastPage >= firstPage) {
        for (int q = firstPage; q <= lastPage; ++q) pages.push_back(q);
    } else {
        // A record that runs over the end of the ring is read in two parts: 2046 to 69 gives 2046,
        // 2047, 68, 69.
        for (int q = firstPage; q <= kFamily1LastRingPage; ++q) pages.push_back(q);
        for (int q = kFamily1FirstRingPage; q <= lastPage; ++q) pages.push_back(q);
    }
    return pages;
}

namespace {
Family1ProfileRead ReadProfileOnce(Family1Link& link, MemoryImage& image, int firstPage, int lastPage,
                                   const std::function<void(int, int)>& progress) {
    const std::vector<int> pages = Family1RecordPages(firstPage, lastPage);
    const int count = int(pages.size());
    if (progress) progress(0, count);
    if (pages.empty()) return Family1ProfileRead::Incomplete;
    // Pages are kept only as far as the line is proven in step after them.
    ProvenRead proven(link.line(), link.flags().Cancelled, 0);
    for (int done = 0;;) {
        if (done >= count) {
            // Having all pages is not yet success. Any answer other than the two constants is an
            // index to read again from, and it must be below count because pages[done] follows at
            // once.
            const int again = proven.Done();
            if (again == ProvenRead::kProven) break;
            if (again == ProvenRead::kGiveUp) return Family1ProfileRead::Incomplete;
            done = again;
        }
        const int page = pages[size_t(done)];
        int failures = 0;
        for (;;) {
            const WaitEnd end = link.ReadPage(page);
            if (end == WaitEnd::Cancelled) return Family1ProfileRead::Cancelled;
            if (end == WaitEnd::GaveUp) return Family1ProfileRead::NoAnswer;
            if (!link.IsCheckSumError()) break;
            // The fourth wrong sum in a row for one page ends the read; the count starts afresh
            // with the next page.
            if (++failures > 3) return Family1ProfileRead::Incomplete;
        }
        if (!image.StorePage(page, link.ReplyBuffer().mid(1, 17))) return Family1ProfileRead::Incomplete;
        // The position comes from Taken and not from a plain increment, so the loop and the
        // progress follow wherever it points.
        done = proven.Taken(done, done + 1);
        if (done == ProvenRead::kGiveUp) return Family1ProfileRead::Incomplete;
        if (progress) progress(done, count);
    }
    return Family1ProfileRead::Read;
}
}  // namespace

}  // namespace devicelink
