#pragma once
// The family-3 dive list: the device's logbook (a ring of 256 eight-byte entries on
// pages 36 to 163 of the memory image) walked from the oldest entry to the newest,
// each entry decoded into the dive table and into one row of the dives list. Rows of
// old dives whose profile pages have since been overwritten are dropped.
//
// Produces data only (no widgets). Reads texts (GetText) and the open log
// (Globals::LogDB), so it runs on the thread that owns them (the window thread).
#include "devicelink/bcd.h"
#include "devicelink/memory_image.h"

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace devicelink {

// One entry of the device's log index.
struct DiveIndexEntry {
    QString DiveDate = QStringLiteral("01/01/2011");  // "yyyy/mm/dd", as DIVEDATA.DIVEDATE
    QString DiveTime = QStringLiteral("00:00");       // "hh:mm", 24-hour
    std::int16_t DiveNo = 0;                          // number of the dive within its day
    std::int16_t FirstPage = 0;                       // first and last page of the dive's
    std::int16_t LastPage = 0;                        // profile record; 0 = none
    std::uint8_t Mode = 0;                            // 0 normal, 1 gauge, 2 free dive (3 passes through)
    bool IsSaved = false;
    std::uint8_t NewDay = 0;                          // 1 when the entry marks a new day
};

inline constexpr int kDiveEntryCount = 256;
// The window's dive table: entry n - 1 belongs to dive row n.
using DiveEntryTable = std::array<DiveIndexEntry, kDiveEntryCount>;

// One dive row of the dives list. Its status row (key Number + 1000) is the window's.
struct DivesListRow {
    int Number = 0;          // walk number n (1, 2, ...); the row's entry is n - 1
    QString Text;            // "date - time - <452>: nn - <212>: mode[(Reset)]"
    bool Disabled = false;   // the dive is already in the log

    // " n": the decimal text of n with one leading blank.
    QString Key() const { return QStringLiteral(" %1").arg(Number); }
    int Position() const { return 2 * Number - 1; }
};

// What the decoders need of the window and the current dive.
struct DiveListContext {
    int ModelId = 0;              // DCModelID
    qint32 DeviceSerialNo = 0;
    int UnitFlag = 1;             // 1: dates month first; else day first
    int HourFlag = 1;             // 1: 12-hour display times with AM/PM; else 24-hour
    QString FirmwareRev = QString();   // CurrentFirmwareRev (the year rule of model 6766)
};

// Why an entry gets a row or none.
enum class EntryVerdict {
    Row,          // a dive
    NoDive,       // a slot without a dive (first or last page 0)
    Impossible,   // values no dive can have: a date or time that does not exist, a
                  // dive number above 99, pages outside the profile ring
};

struct EntryDecoding {
    EntryVerdict verdict = EntryVerdict::NoDive;
    std::optional<DivesListRow> row;   // set for EntryVerdict::Row
};

// An entry decoder: fills entries[number - 1] from the entry at the image position
// (17 * page + 0 or 8) and gives the dive row, or why there is none.
using EntryDecoder = std::function<EntryDecoding(const MemoryImage& image, int position, int number,
                                                 DiveEntryTable& entries, const DiveListContext& context)>;

// --- What the entry decoders of every layout share ----------------------------------

namespace logbook {

// One logbook entry, decoded.
struct DecodedEntry {
    int minute = 0;
    int hour = 0;     // 1 to 12 in a sound entry
    bool pm = false;
    int day = 0;
    int month = 0;
    int year = 0;     // from 2000
    int firstPage = 0;
    int lastPage = 0;
    int mode = 0;
    int diveNo = 0;
    bool newDay = false;
    bool reset = false;
    // A decimal digit of the time or the date above 9: no device writes one.
    bool badDigit = false;
};

// The eight bytes of the entry at an image position.
struct EntryBytes {
    int b[8];
    EntryBytes(const MemoryImage& image, int position);
    int operator[](int k) const { return b[k]; }
};

// Tens and units of a decimal field; a digit above 9 marks the entry as impossible.
int Digits(int tens, int units, bool& bad);
// Pages kept in 12 bits each over bytes 5 to 7 (layouts A, B and D, and the wrist
// models 6766, 6768 and 6776).
void PagesOf12Bits(const EntryBytes& b, DecodedEntry& d);
// Layout C: the four-tank model 6871, and the wrist models 6778 and 6876.
DecodedEntry LayoutC(const EntryBytes& b);
// The day, month and year 2000 + offset form a date of the calendar.
bool IsCalendarDate(const DecodedEntry& d);
// The checks every layout shares once the entry is decoded.
EntryVerdict CheckEntry(const DecodedEntry& d, const MemoryImage& image);
// Dates, times and the row of an entry that passed its checks, with its pages and
// new-day flag stored into e. The stored time is the 24-hour time of the entry
// whatever clock the display uses: 12 AM is hour 0. Asks the open log whether it
// already holds the dive.
DivesListRow FinishRow(const DecodedEntry& d, int number, DiveIndexEntry& e, const DiveListContext& context);

}  // namespace logbook

enum class DiveListOutcome {
    Listed,        // Rows hold the dives (possibly none)
    EmptyDevice,   // both logbook pointers on page 163: caller shows message 429 (title 663, style 64)
    NoImage,       // the memory read did not finish: nothing to list
};

struct DiveListResult {
    DiveListOutcome Outcome = DiveListOutcome::NoImage;
    QList<DivesListRow> Rows;   // in walk order, oldest dive first
    int Walked = 0;             // entries walked (the last walk number)
    // Entries left out because they hold values no dive can have: a date or a time of
    // day that does not exist, a dive number above 99, or profile pages outside the
    // profile ring. The window tells the diver (LeftOutNotice).
    int LeftOut = 0;
    // Family 1: dives left out because the page holding their year could not be read.
    // The window tells the diver (kYearUnreadText).
    int YearUnread = 0;
};

// Text of the message about dives whose year could not be read.
inline constexpr int kYearUnreadText = 5405;

// Text of the notice about entries left out ("%1" is their number).
inline constexpr int kLeftOutText = 5400;

// Walks the logbook and fills entries (all 256 reset first; IsSaved kept) and the
// rows. Logbook pointers that do not lie on logbook entries give no entries. An entry
// gets a row only when its date and its stored 24-hour time exist (hour 0 to 23,
// minute 0 to 59, no decimal digit above 9), its dive number is at most 99 and both
// its profile pages lie in the profile ring (164 to RingEndPage). Models
// 6771, 6868, 6871 and 6877 use U_AddToDivesList, 6789, 6790 and 6870
// Rundo_AddToDivesList, the wrist models 6766, 6768, 6778 and 6876 wristDecoder
// when given; entries of other models (6776 among them) are counted without rows.
DiveListResult U_LoadDivesList(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& context,
                               const EntryDecoder& wristDecoder = {});

// The entry decoders of layouts A (6877, 6771 and others), B (6868), C (6871) and
// D (6789, 6790, 6870).
std::optional<DivesListRow> U_AddToDivesList(const MemoryImage& image, int position, int number,
                                             DiveEntryTable& entries, const DiveListContext& context);
std::optional<DivesListRow> Rundo_AddToDivesList(const MemoryImage& image, int position, int number,
                                                 DiveEntryTable& entries, const DiveListContext& context);

// The notice for the entries a walk left out, for the window to show beside the
// list; empty when none was left out.
QString LeftOutNotice(const DiveListResult& result);

// Display text of a dive mode: texts 435 (normal), 332 (gauge), 323 (free), else 590.
QString To_DiveMode(int mode);

// True when the open log holds a dive with the entry's dive number, date and time,
// of this model and device serial number. Throws db::DbError when no log is open.
bool IsDiveExisted(const DiveIndexEntry& entry, int modelId, qint32 deviceSerialNo);

// The save instructions beside the list (texts 583, 661, 662, 582).
QString SaveInstructions();

}  // namespace devicelink
