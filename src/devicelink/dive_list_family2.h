#pragma once
// The family-2 dive list: the log index (64 eight-byte entries, two to a page, on
// device pages 64 to 95) read into the memory image, walked from the oldest entry to
// the one before the end pointer, each entry decoded into the dive table and into a
// row of the dives list; and the profile read of one ticked dive (pages 96 to 2047,
// wrapping at the end of the ring).
//
// The decoders produce data only (no widgets); they read texts and the open log, so
// they run on the window's thread. The reads run on the transfer thread.
#include "devicelink/dive_list_family3.h"
#include "devicelink/link_family2.h"
#include "devicelink/memory_image.h"

#include <vector>

namespace devicelink {

inline constexpr int kFamily2FirstIndexPage = 64;
inline constexpr int kFamily2LastIndexPage = 95;
inline constexpr int kFamily2IndexEntries = 64;
inline constexpr int kFamily2FirstRingPage = 96;
inline constexpr int kFamily2LastRingPage = 2047;

// Calendar year of a decoded year: 2000 + year, 2002 + year for model 6674, 2003 + year
// for models 6675 and 6676.
int Family2YearBase(int modelId);

enum class IndexReadOutcome {
    Read,       // every index page asked for (a page with a wrong sum or no data is skipped)
    NoAnswer,   // an index page unanswered after four resends: message 504 (title 280,
                // style 16); the pages after it keep what the image held
    Cancelled,
};
// Reads pages 64 to 95 (status 239, progress of 32), 0.1 s apart.
IndexReadOutcome Sorn_ReadDivesIndex(Family2Link& link, MemoryImage& image);

// Decodes the entry at the image position into entries[number - 1] and gives its row;
// nothing for an erased entry (all 0xFF) and for one with values no dive can have (a
// date or time of day that does not exist, profile pages outside 96 to 2047), the
// latter counted in *leftOut when given.
std::optional<DivesListRow> Sorn_AddToDivesList(const MemoryImage& image, int position, int number,
                                                DiveEntryTable& entries, const DiveListContext& context,
                                                int* leftOut = nullptr);

// Resets entries 0 to 63 ("01/01/2004", "00:00", numbers 0) and walks the index from the
// start pointer forward, around the ring, up to the entry before the end pointer: that
// entry is the free slot the device writes next, in every case. Equal pointers: the
// index is empty (EmptyDevice: message 429, title 663, style 64). Pointers that do not
// lie on index entries give no rows.
DiveListResult Sorn_LoadDivesList(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& context);

enum class ProfileReadOutcome {
    Read,         // every page read: status row text 542, the dive row disabled
    Incomplete,   // pages missing (a page's sum wrong four times in a row, or pages
                  // outside the ring): status row text 543; the dive is not converted
    NoAnswer,     // a page unanswered after four resends: message 498 (title 280,
                  // style 16); the save of the remaining dives stops
    Cancelled,
};
// Reads pages firstPage to lastPage (wrapping from 2047 to 96 when lastPage < firstPage)
// into the image, with the dive's progress (pages done, page count).
ProfileReadOutcome Sorn_ReadProfile(Family2Link& link, MemoryImage& image, int firstPage, int lastPage,
                                    const std::function<void(int done, int count)>& progress = {});

// Pages of a record from firstPage to lastPage in the family-2 ring, in reading order;
// empty when either page lies outside the ring.
std::vector<int> Family2RecordPages(int firstPage, int lastPage);

// True when page lastPage of the image carries the end marker of the family (family 1:
// 0xBA, 0xDC or 0xFE at bytes 8 to 10; family 2, model 6674: 0xAB, 0xCD, 0xEF or 0xEE
// at bytes 8 to 11; family 2, other models: 0xAB or 0xCD at bytes 12, 13, or 0xEE or
// 0xEF at byte 14); always true for other families.
bool IsValidDive(const MemoryImage& image, int linkFamily, int modelId, int lastPage);

}  // namespace devicelink
