#pragma once
// What every converter of a family-3 profile ring shares (the base models 6877 and
// 6868, the four-tank, mask-mounted, wrist and two-gas models): where a dive's record
// lies in the ring and whether its pages may be read at all, the DIVEDATA columns of
// the logbook entry, and the one way a decoded dive reaches the log. Recorded settings
// are stored as the device gave them, whole words above 32767 included: the columns
// hold them, and a dive is never refused for a setting.
//
// A converter decodes the whole dive from the image first (nothing touches the log
// while it does), then hands the rows to StoreConverted, which writes them in one
// transaction through StoreDive: the dive is in the log whole or not at all, its
// DIVEID is the one its insert made, and it counts as stored only once committed.
#include "decoding/family3_converter.h"
#include "decoding/family3_profile.h"
#include "decoding/family3_record.h"
#include "devicelink/dive_list_family3.h"
#include "devicelink/memory_image.h"

#include <QtGlobal>
#include <optional>
#include <vector>

namespace db {
class Database;
}

namespace decoding {

// A record whose decoded rows the log cannot hold (more rows than a dive can number).
inline constexpr int kValuesDoNotFitText = 5404;

// Nibbles, bits and decimal digits of the device's bytes.
namespace bytes {
inline int Hi(quint8 b) { return b >> 4; }
inline int Lo(quint8 b) { return b & 0x0F; }
inline int Bit(quint8 b, int n) { return (b >> n) & 1; }
// Two decimal digits; a nibble above 9 simply enters the sum (0x1F gives 25).
inline int Bcd(quint8 b) { return 10 * Hi(b) + Lo(b); }
// Six decimal digits in three bytes, the most significant first.
inline int SixBcd(quint8 a, quint8 b, quint8 c) { return 10000 * Bcd(a) + 100 * Bcd(b) + Bcd(c); }
}  // namespace bytes

// The pages of one dive's record in the profile ring.
struct RingRecord {
    std::vector<int> header;    // FirstPage and the fixed pages after it, each wrapped into the ring
    std::vector<int> profile;   // the pages between the header and the end page, in ring order
    int end = 0;                // LastPage, the end record
    // The end page lies among the header pages: the record has no profile pages (and a
    // walk from past the header would read almost the whole ring).
    bool endAmongHeader = false;
};

// Ring distance from page first forward to page last (0 when they are the same page).
int RingDistance(const devicelink::MemoryImage& image, int first, int last);

// The record of the entry, with headerPages fixed pages before its profile (none when
// the end page lies among them). CorruptDive when FirstPage or LastPage lies outside the
// ring (5402), or when its pages were never read from the device (5401): while the ring
// has not wrapped, the memory read stops at the newest profile page of the pointer block.
RingRecord LocateRingRecord(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                            int headerPages);

// CorruptDive (5401) when every page of the record is blank: erased memory is no dive.
void CheckRecordNotBlank(const devicelink::MemoryImage& image, const RingRecord& record);

// The DIVEDATA columns that come from the logbook entry and the device: lifetime
// number, dive number, model, serial, firmware, date, time, DATATYPE, NEWDAY, the data
// revision CUSTDATA5 and GAUGEDIVE.
ColumnValues EntryColumns(const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

// The sample-interval code of a wrist or two-gas record's first header page: a free dive
// samples every second (code 16); a normal or gauge dive whose byte is 16 or more is
// refused (436), as no interval can be told from it.
int RecordedSampleCode(bool freeDive, quint8 byte);

// Largest ORDNO a dive's row can have (the column is a 16-bit integer).
inline constexpr int kMaxOrdNo = 32767;

// Everything of one dive, decoded and not yet stored.
struct ConvertedDive {
    ColumnValues dive;                     // DIVEDATA, EntryColumns included
    std::optional<ColumnValues> settings;  // DIVE_DC_SETTINGS
    std::vector<DetailRow> rows;           // DIVEDETAILS, in memory order
};

// Stores the dive in one transaction. A dive that is not stored is reported with
// status 543, and with message 281 (302 in insert mode) when its row could not be
// made; a failure after that takes the dive back without a message.
ConvertResult StoreConverted(db::Database& log, const ConvertContext& context, const ConvertedDive& dive);

// Decodes a dive from the image; CorruptDive refuses it with its message.
using RingDecodeFunction = ConvertedDive (*)(const devicelink::MemoryImage& image,
                                             const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

// The whole conversion of one dive: an image not read to the end is refused (5401),
// then decode, then StoreConverted. A refused dive leaves nothing in the log.
ConvertResult ConvertRingDive(db::Database& log, const devicelink::MemoryImage& image,
                              const devicelink::DiveIndexEntry& entry, const ConvertContext& context,
                              RingDecodeFunction decode);

}  // namespace decoding
