/*
 * Finds a dive's record in the profile ring, has a model's function decode it, and stores the
 * outcome. ConvertRingDive drives this: it refuses an incomplete image, calls decode, turns an
 * exception from either step into a refused result, and only then lets StoreConverted write to the
 * log. The helpers for locating and checking a record report a bad one by throwing CorruptDive, so
 * a decode function can call them without testing results.
 */
#include "decoding/converter_frame.h"

#include "decoding/dive_store.h"

#include <algorithm>
#include <string>

namespace decoding {

namespace {

// True is written as -1, not 1; code that reads these columns must not compare them with 1.
QVariant YesNo(bool on) { return on ? -1 : 0; }

// While the profile ring has not wrapped (both profile pointers in the ring, start at
// or before end) the memory read stops at the newest profile page; past it nothing was
// read. Any other pointers make the read take every page.
bool PagesWereRead(const devicelink::MemoryImage& image, int first, int last) {
    const devicelink::PointerBlock p = image.Pointers();
    const bool readToEnd = !(image.IsRingPage(p.ProfileStartPage) && image.IsRingPage(p.ProfileEndPage) &&
                             p.ProfileStartPage <= p.ProfileEndPage);
    if (readToEnd) return true;
    // Without a wrap a record cannot run backwards over the ring's end. If the newest page is 500,
    // a record on 490 to 495 passes, while 490 to 510 and 495 to 490 do not.
    return first <= last && last <= p.ProfileEndPage;
}

}  // namespace

int RingDistance(const devicelink::MemoryImage& image, int first, int last) {
    const int d = last - first;
    // The + 1 counts the step from the ring's last page to its first. In a ring of pages 100 to
    // 199, going from 198 to 101 gives -97 + 199 - 100 + 1 = 3.
    return d >= 0 ? d : d + image.RingEndPage() - devicelink::kFirstRingPage + 1;
}

RingRecord LocateRingRecord(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                            int headerPages) {
    const int first = entry.FirstPage, last = entry.LastPage;
    // This comes before the distance is taken, because RingDistance gives a meaningful count only
    // for two pages inside the ring.
    if (!image.IsRingPage(first) || !image.IsRingPage(last) || !image.HasPage(image.RingEndPage()))
        throw CorruptDive("the record's pages lie outside the profile ring", kRecordOutsideRingText);
    const int distance = RingDistance(image, first, last);
    if (!PagesWereRead(image, first, last))
        throw CorruptDive("the record's pages were not read from the device", kPagesNotReadText);
    RingRecord r;
    // With 3 header pages and a distance of 10, offsets 0 to 2 are header, 3 to 9 profile and 10
    // the end page. With a distance of 2 the header still gets all 3 pages and the profile stays
    // empty.
    for (int k = 0; k < headerPages; ++k) r.header.push_back(RingPage(image, first, k));
    for (int k = headerPages; k < distance; ++k) r.profile.push_back(RingPage(image, first, k));
    r.end = last;
    r.endAmongHeader = distance < headerPages;
    return r;
}

void CheckRecordNotBlank(const devicelink::MemoryImage& image, const RingRecord& record) {
    std::vector<int> all = record.header;
    all.push_back(record.end);
    all.insert(all.end(), record.profile.begin(), record.profile.end());
    for (int page : all) {
        const PageBytes b = ReadRingPage(image, page);
        // One nonzero byte on any page, the end page included, is enough to accept the record.
        if (std::any_of(b.begin(), b.end(), [](quint8 x) { return x != 0; })) return;
    }
    throw CorruptDive("every page of the record is blank", kPagesNotReadText);
}

ColumnValues EntryColumns(const devicelink::DiveIndexEntry& entry, const ConvertContext& c) {
    ColumnValues d;
    // StoreConverted passes this same number to StoreDive, which makes room for it and finds the
    // new row by it; the two must agree.
    d.Set("LIFETIMEDIVENO", c.NextLifetimeNo);
    d.Set("DIVENO", int(entry.DiveNo));
    d.Set("MODELID", c.ModelId);
    d.Set("MODELSERNO", c.DeviceSerialNo);
    d.Set("FIRMWAREREV", c.FirmwareRev.left(2));
    d.Set("DIVEDATE", entry.DiveDate);
    d.Set("DIVETIME", entry.DiveTime);
    // The mode sits above the low four bits, which hold 1: mode 1 gives 17, mode 2 gives 33.
    d.Set("DATATYPE", entry.Mode * 16 + 1);
    d.Set("NEWDAY", int(entry.NewDay));
    d.Set("CUSTDATA5", 10);   // data revision of the row
    d.Set("GAUGEDIVE", YesNo(entry.Mode == 1));
    return d;
}

int RecordedSampleCode(bool freeDive, quint8 byte) {
    // The byte is ignored for a free dive. Other dives return at most 15, so 16 cannot be mistaken
    // for one of their codes.
    if (freeDive) return 16;
    if (byte >= 16) throw CorruptDive("the sample interval of a normal or gauge dive is out of range", 436);
    return byte;
}

ConvertResult StoreConverted(db::Database& log, const ConvertContext& context, const ConvertedDive& dive) {
    ConvertResult result;
    const bool insertMode = context.AddDiveMode == 9 || context.AddDiveMode == 11;
    const StoredDive stored = StoreDive(log, insertMode, context.NextLifetimeNo, dive.dive, dive.settings, dive.rows);
    if (stored.Stored) {
        result.Outcome = ConvertOutcome::Stored;
        result.DiveId = stored.DiveId;
        result.DetailRows = int(dive.rows.size());
        result.StatusText = kDiveStoredText;
    } else {
        result.Outcome = ConvertOutcome::Failed;
        result.StatusText = kDiveNotStoredText;
        // A failure while the dive's row is made is shown; a later one rolls the dive back
        // quietly, as its status row tells.
        if (!stored.DiveRowWritten) result.MessageText = insertMode ? 302 : 281;
    }
    return result;
}

ConvertResult ConvertRingDive(db::Database& log, const devicelink::MemoryImage& image,
                              const devicelink::DiveIndexEntry& entry, const ConvertContext& context,
                              RingDecodeFunction decode) {
    ConvertResult result;
    ConvertedDive dive;
    try {
        if (!image.ReadComplete()) throw CorruptDive("the memory image was not read to the end", kPagesNotReadText);
        dive = decode(image, entry, context);
    } catch (const CorruptDive& e) {
        result.Outcome = ConvertOutcome::Refused;
        result.MessageText = e.MessageText();
        return result;
    } catch (...) {
        // An exception other than CorruptDive brings no message number of its own, so the general
        // one for the add mode is used.
        result.Outcome = ConvertOutcome::Refused;
        result.MessageText = context.AddDiveMode == 9 || context.AddDiveMode == 11 ? 302 : 281;
        return result;
    }
    // Storing stays outside the try block: a dive that decodes but cannot be stored is reported as
    // Failed, not Refused.
    return StoreConverted(log, context, dive);
}

}  // namespace decoding
