/*
 * Lists the dives of a family-2 device and reads the profile pages of one of them.
 * Sorn_ReadDivesIndex has to run first, because Sorn_LoadDivesList works from the image alone: it
 * follows the index ring between two pointers, has each eight-byte entry decoded into the caller's
 * table and collects the rows. An entry carries its whole date, so no other page is needed for the
 * year. The page range kept in the table is what Sorn_ReadProfile takes, and IsValidDive looks for
 * end marks in the last page of a record, for family 1 as well.
 */
#include "devicelink/dive_list_family2.h"

#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "devicelink/link_helpers.h"

#include <QDate>

namespace devicelink {

namespace {

// Pads with zeros but never shortens: 7 becomes 07, 123 stays 123.
QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

bool OnIndexEntry(int page, int offset) {
    return page >= kFamily2FirstIndexPage && page <= kFamily2LastIndexPage && (offset == 0 || offset == 8);
}

bool InRing(int page) { return page >= kFamily2FirstRingPage && page <= kFamily2LastRingPage; }

// Slot k of the index ring (0 to 63): page 64 + k / 2, offset 8 for odd k.
int Slot(int page, int offset) { return 2 * (page - kFamily2FirstIndexPage) + offset / 8; }
// The inverse of Slot: slot 3 is the second entry of the second index page.
int PositionOfSlot(int slot) { return kPageSize * (kFamily2FirstIndexPage + slot / 2) + 8 * (slot % 2); }

}  // namespace

// Entries store the year as an offset from a base that depends on the model: offset 19 means 2021
// for 6674, 2022 for 6675 and 6676, and 2019 for the others.
int Family2YearBase(int modelId) {
    if (modelId == 6674) return 2002;
    if (modelId == 6675 || modelId == 6676) return 2003;
    return 2000;
}

namespace {
IndexReadOutcome ReadDivesIndexOnce(Family2Link& link, MemoryImage& image);
ProfileReadOutcome ReadProfileOnce(Family2Link& link, MemoryImage& image, int firstPage, int lastPage,
                                   const std::function<void(int, int)>& progress);
}  // namespace

// Each read is kept only once the line was quiet after it with no answer nobody asked for.
IndexReadOutcome Sorn_ReadDivesIndex(Family2Link& link, MemoryImage& image) {
    BusyScope busy(link.flags());
    return link_detail::ReadProvenInto(
        link.line(), link.flags().Cancelled, image, [&] { return ReadDivesIndexOnce(link, image); },
        [](IndexReadOutcome r) { return r == IndexReadOutcome::Read; }, IndexReadOutcome::NoAnswer);
}

ProfileReadOutcome Sorn_ReadProfile(Family2Link& link, MemoryImage& image, int firstPage, int lastPage,
                                    const std::function<void(int, int)>& progress) {
    BusyScope busy(link.flags());
    // The proof that the line is in step is made inside ReadProfileOnce, so the pages go straight
    // into the caller's image.
    return ReadProfileOnce(link, image, firstPage, lastPage, progress);
}

namespace {
IndexReadOutcome ReadDivesIndexOnce(Family2Link& link, MemoryImage& image) {
    LinkReporter& r = link.reporter();
    r.ShowStatus(239);
    r.SetProgressVisible(true);
    r.ShowProgress(0, 32);
    for (int page = kFamily2FirstIndexPage; page <= kFamily2LastIndexPage; ++page) {
        const WaitEnd end = link.ReadPage(page, Family2Link::kLogPageResendMs);
        if (end == WaitEnd::Cancelled) return IndexReadOutcome::Cancelled;
        if (end == WaitEnd::GaveUp) return IndexReadOutcome::NoAnswer;
        // A page with a wrong sum or without data is skipped, not asked for again.
        if (!link.IsCheckSumError() && link.IsValidData()) image.StorePage(page, link.ReplyBuffer().mid(1, 17));
        Global_Functions::WaitSeconds(0.1);
        // The last page is not reported: the bar reaches 31 of 32 and is then hidden.
        if (page < kFamily2LastIndexPage) r.ShowProgress(page + 1 - kFamily2FirstIndexPage, 32);
    }
    r.SetProgressVisible(false);
    r.ShowStatus(239);
    return IndexReadOutcome::Read;
}
}  // namespace

std::optional<DivesListRow> Sorn_AddToDivesList(const MemoryImage& image, int position, int number,
                                                DiveEntryTable& entries, const DiveListContext& c, int* leftOut) {
    // Guards the table access below, since number is 1-based and the table is not.
    if (number < 1 || number > kDiveEntryCount) return std::nullopt;
    quint8 b[8];
    bool erased = true;
    for (int k = 0; k < 8; ++k) {
        b[k] = image.At(position + k);
        erased = erased && b[k] == 0xFF;
    }
    // Leaves before the table is touched, so an erased slot keeps the values it was reset to.
    if (erased) return std::nullopt;

    DiveIndexEntry& e = entries[number - 1];
    // Seven bits of year lie in two bytes, above the day and above the first page. With b[1] =
    // 0x2F, b[4] = 0x10 and b[5] = 0x31 the year offset is 16 + 3 = 19, the day 15 and the first
    // page 16 + 256 = 272.
    const int year = 16 * (b[1] >> 5) + (b[5] >> 4);
    const int day = b[1] & 0x1F;
    const int month = b[7] >> 4;
    // Plain binary on a 24-hour clock, not BCD with a PM flag as in family 1.
    const int hour = b[3], minute = b[2];
    const int firstPage = b[4] + 256 * (b[5] & 0x0F);
    const int lastPage = b[6] + 256 * (b[7] & 0x0F);
    const int calendarYear = Family2YearBase(c.ModelId) + year;

    e.DiveNo = std::int16_t(b[0]);
    e.DiveDate = QStringLiteral("%1/%2/%3").arg(calendarYear, 4, 10, QLatin1Char('0')).arg(Two(month), Two(day));
    // The stored time is the 24-hour time whatever clock the display uses.
    e.DiveTime = Two(hour) + ':' + Two(minute);
    // Both pages have at most 12 bits, so 4095 is the largest value and the narrowing loses
    // nothing.
    e.FirstPage = std::int16_t(firstPage);
    e.LastPage = std::int16_t(lastPage);

    // Pages outside the family's own ring, or a date or time of day that does not exist.
    if (!InRing(firstPage) || !InRing(lastPage) || !QDate(calendarYear, month, day).isValid() || hour > 23 ||
        minute > 59) {
        // The table entry stays filled for a dive left out here; only the row is withheld.
        if (leftOut) ++*leftOut;
        return std::nullopt;
    }

    // Two digits are shown even past 2099: 2130 appears as 30.
    const int shownYear = (calendarYear - 2000) % 100;
    const QString shownDate = c.UnitFlag == 1 ? Two(month) + '/' + Two(day) + '/' + Two(shownYear)
                                              : Two(day) + '/' + Two(month) + '/' + Two(shownYear);
    QString shownTime;
    if (c.HourFlag == 1) {
        // 15:20 is shown as 03:20 PM, and 12:20 keeps its hour but counts as PM.
        if (hour > 12) shownTime = Two(hour - 12) + ':' + Two(minute) + QStringLiteral(" PM");
        else shownTime = Two(hour) + ':' + Two(minute) + (hour == 12 ? QStringLiteral(" PM") : QStringLiteral(" AM"));
    } else {
        shownTime = e.DiveTime;
    }

    DivesListRow row;
    row.Number = number;
    row.Text = shownDate + QStringLiteral(" - ") + shownTime + QStringLiteral(" - ") + Global_Functions::GetText(452) +
               QStringLiteral(": ") + Two(b[0]);
    // Needs the entry complete, because the lookup works on it and not on the raw bytes.
    row.Disabled = IsDiveExisted(e, c.ModelId, c.DeviceSerialNo);
    return row;
}

DiveListResult Sorn_LoadDivesList(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& c) {
    DiveListResult result;
    // Done before the image is checked, so even an incomplete read leaves no dives of an earlier
    // list in the table.
    for (int k = 0; k < kFamily2IndexEntries; ++k) {
        DiveIndexEntry& e = entries[k];
        e.DiveDate = QStringLiteral("01/01/2004");
        e.DiveTime = QStringLiteral("00:00");
        e.DiveNo = e.FirstPage = e.LastPage = 0;
    }
    if (!image.ReadComplete()) return result;
    const Family2Pointers p = Sorn_Decoding(image);
    result.Outcome = DiveListOutcome::Listed;
    // Pointers that fall between entries give a list without rows, not an empty device: the
    // outcome is already Listed.
    if (!OnIndexEntry(p.LogStartPage, p.LogStartOffset) || !OnIndexEntry(p.LogEndPage, p.LogEndOffset))
        return result;
    const int start = Slot(p.LogStartPage, p.LogStartOffset);
    const int end = Slot(p.LogEndPage, p.LogEndOffset);
    // The entry at the end pointer is not part of the walk, unlike in family 1. Start 62 and end 1
    // give 3 entries (62, 63, 0), equal pointers mean no dives, and 63 is the most that can be
    // listed.
    const int count = (end - start + kFamily2IndexEntries) % kFamily2IndexEntries;
    if (count == 0) {
        result.Outcome = DiveListOutcome::EmptyDevice;
        return result;
    }
    for (int k = 0; k < count; ++k) {
        // The number follows the position in the walk and not the rows added, so a refused entry
        // leaves a gap and later rows still match their table entries.
        const int n = k + 1;
        if (auto row = Sorn_AddToDivesList(image, PositionOfSlot((start + k) % kFamily2IndexEntries), n, entries, c,
                                           &result.LeftOut))
            result.Rows.append(*row);
    }
    result.Walked = count;
    return result;
}

std::vector<int> Family2RecordPages(int firstPage, int lastPage) {
    std::vector<int> pages;
    // An empty list stands for an impossible range; ReadProfileOnce turns it into Incomplete
    // without asking the device for anything.
    if (!InRing(firstPage) || !InRing(lastPage)) return pages;
    if (lastPage >= firstPage) {
        for (int q = firstPage; q <= lastPage; ++q) pages.push_back(q);
    } else {
        // A last page below the first means the record wraps: it runs to the end of the ring and
        // goes on from its first page.
        for (int q = firstPage; q <= kFamily2LastRingPage; ++q) pages.push_back(q);
        for (int q = kFamily2FirstRingPage; q <= lastPage; ++q) pages.push_back(q);
    }
    return pages;
}

namespace {
ProfileReadOutcome ReadProfileOnce(Family2Link& link, MemoryImage& image, int firstPage, int lastPage,
                                   const std::function<void(int, int)>& progress) {
    const std::vector<int> pages = Family2RecordPages(firstPage, lastPage);
    const int count = int(pages.size());
    if (progress) progress(0, count);
    if (pages.empty()) return ProfileReadOutcome::Incomplete;
    // Pages are kept only as far as the line is proven in step after them.
    ProvenRead proven(link.line(), link.flags().Cancelled, 0);
    for (int done = 0;;) {
        // Checked at the top because the last page can bring done to count while the line is still
        // unproven; Done may then send the loop back to an earlier index.
        if (done >= count) {
            const int again = proven.Done();
            if (again == ProvenRead::kProven) break;
            if (again == ProvenRead::kGiveUp) return ProfileReadOutcome::NoAnswer;
            done = again;
        }
        const int page = pages[size_t(done)];
        int failures = 0;
        for (;;) {
            const WaitEnd end = link.ReadPage(page, Family2Link::kProfilePageResendMs);
            if (end == WaitEnd::Cancelled) return ProfileReadOutcome::Cancelled;
            if (end == WaitEnd::GaveUp) return ProfileReadOutcome::NoAnswer;
            if (!link.IsCheckSumError()) break;
            // A page gets four tries. Running out of them is Incomplete, while a line that cannot
            // be proven is reported as NoAnswer, like a silent device.
            if (++failures > 3) return ProfileReadOutcome::Incomplete;
        }
        // Only a reply with a right sum gets here; if the image refuses it, the read stops, since
        // the record would have a hole.
        if (!image.StorePage(page, link.ReplyBuffer().mid(1, 17))) return ProfileReadOutcome::Incomplete;
        done = proven.Taken(done, done + 1);
        if (done == ProvenRead::kGiveUp) return ProfileReadOutcome::NoAnswer;
        if (progress) progress(done, count);
    }
    return ProfileReadOutcome::Read;
}
}  // namespace

bool IsValidDive(const MemoryImage& image, int linkFamily, int modelId, int lastPage) {
    // Other families have no marks to test here and pass without a look at the image.
    if (linkFamily != 1 && linkFamily != 2) return true;
    // A page that was not read cannot show its marks, so the dive counts as not valid.
    if (!image.HasPage(lastPage)) return false;
    auto q = [&](int k) { return image.At(qsizetype(kPageSize) * lastPage + k); };
    // One matching byte is enough, here and below: BA 00 00 at offsets 8 to 10 passes, 00 00 00
    // does not. Changing the tests to need all bytes would refuse records with a damaged mark.
    if (linkFamily == 1) return q(8) == 0xBA || q(9) == 0xDC || q(10) == 0xFE;
    if (modelId == 6674) return q(8) == 0xAB || q(9) == 0xCD || q(10) == 0xEF || q(11) == 0xEE;
    // Models other than 6674 have their marks four bytes further on, and the third may take either
    // of two values.
    return q(12) == 0xAB || q(13) == 0xCD || q(14) == 0xEE || q(14) == 0xEF;
}

}  // namespace devicelink
