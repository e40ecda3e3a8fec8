#pragma once
// The family-1 dive list: the log index (64 eight-byte entries, two to a page, on
// device pages 36 to 67) walked from the start pointer to the end pointer, both
// included; each entry decoded into the dive table and a row of the dives list. The
// year of a dive stands in the second header page of its profile record, which is read
// from the device for each entry (ReadYear) before the list is built. The profile
// ring holds pages 68 to 2047 and wraps from 2047 to 68.
#include "devicelink/dive_list_family3.h"
#include "devicelink/link_family1.h"
#include "devicelink/memory_image.h"

#include <map>
#include <vector>

namespace devicelink {

inline constexpr int kFamily1FirstIndexPage = 36;
inline constexpr int kFamily1LastIndexPage = 67;
inline constexpr int kFamily1FirstRingPage = 68;
inline constexpr int kFamily1LastRingPage = 2047;

struct Family1Pointers {
    qint32 DeviceSerialNo = 0;
    int LogStartPage = 0;
    int LogStartOffset = 0;
    int LogEndPage = 0;
    int LogEndOffset = 0;
};
// The serial number (three BCD bytes at image offsets 10 to 12; 11 to 13 for model
// 6585) and the index pointers of page 4.
Family1Pointers Decoding(const MemoryImage& image, int modelId);

// Reads pages 36 to 67 (status 239, progress of 32); a page with a wrong sum or no
// data is skipped. NoAnswer: a page went unanswered; the later pages were not read
// (the status is cleared, no message).
enum class Family1IndexRead { Read, NoAnswer, Cancelled };
Family1IndexRead ReadDivesIndex(Family1Link& link, MemoryImage& image);

// Image positions of the entries of the walk, oldest first; empty for pointers that do
// not lie on index entries and for an empty device (both pointers on page 67, same half).
std::vector<int> Family1WalkPositions(const MemoryImage& image);
// True when both pointers name the same entry of page 67: the device holds no dives.
bool Family1IsEmpty(const MemoryImage& image);

// The pages whose data hold the year of the walked dives (the second header page of
// each record, SA + 1, 68 after 2047), each once.
std::vector<int> Family1YearPages(const MemoryImage& image);
// The year pages as ReadYear gave them (17 bytes; empty for a read that failed).
using YearPages = std::map<int, QByteArray>;
YearPages ReadYearPages(Family1Link& link, const std::vector<int>& pages);

// Decodes the entry at the position into entries[number - 1] and gives its row; none
// for an erased entry, one with first or last page 0, pages outside 68 to 2047 or a
// date or time of day that does not exist (the last two counted in *leftOut), and none
// for a dive whose year page was not read (counted in *yearUnread): its year is not
// known, and it is not listed in a year it may not have.
std::optional<DivesListRow> AddToDivesList(const MemoryImage& image, int position, int number,
                                           DiveEntryTable& entries, const DiveListContext& context,
                                           const YearPages& years, int* leftOut = nullptr,
                                           int* yearUnread = nullptr);
// Resets entries 0 to 63 and lists the walk. EmptyDevice: message 429 (title 663, style 64).
DiveListResult LoadDivesList(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& context,
                             const YearPages& years);

enum class Family1ProfileRead {
    Read,         // status row text 542, the dive row disabled
    Incomplete,   // pages missing or outside the ring: status row text 543
    NoAnswer,     // a page unanswered: the device fell silent; message 498, the rest not read
    Cancelled,
};
// Reads pages firstPage to lastPage (wrapping from 2047 to 68) into the image.
Family1ProfileRead ReadProfile(Family1Link& link, MemoryImage& image, int firstPage, int lastPage,
                               const std::function<void(int done, int count)>& progress = {});
std::vector<int> Family1RecordPages(int firstPage, int lastPage);

}  // namespace devicelink
