#pragma once
// The samples of the dive shown in the profile view, loaded once each time a dive is
// opened, and the per-dive facts beside them. These are the one source of sample
// values for the sample table, the graph, the cursor read-out, the simulated display,
// the replay and the bookmark and photo marks.
//
// Index 0 of ProfileDive::Samples is the first kept sample; a sample keeps the ORDNO
// of its DIVEDETAILS row, so notes and photos are always found by DIVEID + ORDNO and
// never by a time. Depths are in the display unit (Globals::UnitFlag), every other
// value as stored (seconds, psi, minutes, degrees Fahrenheit, feet for stop depths).
//
// Shared state that the view reads and writes lives in Globals: GraphMode (graph kind
// 1, 2, 4 or 8), ShowBookmarks and ShowPhotos (mark switches), BarGraphZones (its
// VARISegments is the ascent-rate bar kind, VARIZones[0] + VARIZones[1] the too-fast
// threshold of an ascent-rate code).
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace db {
class Database;
}

namespace profileview {

inline constexpr int kColumnCount = 15;

// Columns of the sample table, numbered 1 to 15 as the table shows them.
enum Column : int {
    kColTime = 1,       // elapsed time "h:mm" (seconds for a free dive)
    kColDepth = 2,      // depth with unit, "---" when out of range
    kColTLBG = 3,
    kColO2BG = 4,
    kColTank = 5,       // tank number, or text 633
    kColPressure = 6,   // pressure in the display unit with " PSI"/" BAR"
    kColPO2 = 7,
    kColVARI = 8,
    kColATR = 9,
    kColDTR = 10,       // no-deco time "h:mm"
    kColDeco = 11,      // deco time "h:mm"
    kColStopDepth = 12, // stop depth with unit
    kColTemp = 13,
    kColLink = 14,
    kColStatus = 15
};

// The dive being opened, as the dive cursor's current row and the current-dive record
// give it. The loader and the graph read the dive only through this.
struct DiveFacts {
    std::int32_t DiveID = -1;
    std::int32_t ModelID = 0;          // MODELID
    std::uint8_t DataType = 0;         // 0 by hand, bit 0 dive computer, 8 imported (DL7)
    bool IsNormalDive = true, IsGaugeDive = false, IsFreeDive = false;
    std::uint8_t SampleRate = 0;       // SNAPSHOT: sample-interval code
    double MDepth = 0;                 // MDEPTH, whole feet
    double TDepth = 0;                 // TDEPTH, sixteenths of a foot
    std::int32_t BTimeMinutes = 0;     // BTIME of the dive, minutes
    std::int32_t CustData3 = 0;        // CUSTDATA3, seconds part of the duration
    QVariant PsiGroupIn, PsiGroupOut, N1;   // sample interval of a DL7 dive
    QString DiveDate;                  // "yyyy/mm/dd"
    QString DiveTime;                  // "hh:mm"
    std::array<double, 4> FO2{};       // oxygen percentage of the gas of tanks 1-4
    std::array<bool, 4> TankOn{};      // TANK1ON .. TANK4ON
    bool RecvOn = false;

    bool IsDL7() const { return DataType == 8; }
    bool IsTankOn(int tank) const { return tank >= 1 && tank <= 4 && TankOn[tank - 1]; }
};

// The current dive: CurrentDive() and the dive cursor's current row (no row: DiveID -1).
DiveFacts CurrentDiveFacts();

// One kept sample.
struct ProfileSample {
    std::int32_t OrdNo = 0;        // ORDNO of the DIVEDETAILS row (key with DIVEID)
    // The row itself: ORDNO 0 can be shared by a leading tank-switch row that is not
    // shown, so a note is written into this row and no other.
    qint64 RowId = 0;
    std::int32_t StoredTime = 0;   // BTIME as stored, seconds
    std::int32_t Time = 0;         // TimeArr: seconds, after repair and spreading; never decreasing
    float Depth = 0;               // DepthArr: display unit, never deeper than MaxDiveDepth in that unit
    std::uint8_t Vari = 0;         // VARIArr: ascent-rate code 0-15
    std::uint8_t TLBG = 0;         // TLBGArr
    std::uint8_t O2BG = 0;         // O2BGArr
    std::int16_t ATR = 0;          // ATRArr: air time remaining, minutes
    std::uint8_t Temp = 0;         // TempArr: degrees Fahrenheit
    float NTime = 0;               // NTimeArr: minutes
    float PSI = 0;                 // PSIArr: psi (0 on a tank that is not switched on)
    bool LostLink = false;         // LostLinkArr
    std::uint8_t SDepth = 0;       // SDepthArr: stop depth, feet
    std::uint8_t Tank = 0;         // TankArr: TANKNO
    std::uint8_t StatusCode = 0;   // StatusCodeArr: VSTATUS
};

// The 15 cells of a sample's table row, column c at index c - 1.
using SampleCells = std::array<QString, kColumnCount>;

// Makes the table texts of a dive's samples when a row is shown or read, not for every
// sample at load: a three-hour dive has ten thousand rows of fifteen texts, and only a
// screenful is ever looked at. The texts are those of the moment the dive was loaded
// (its units, rate unit, bar kind and words), whenever they are asked for.
struct ProfileDive;
class SampleTexts {
public:
    virtual ~SampleTexts() = default;
    // The cells of sample index of dive (0 <= index < its sample count), the dive these
    // texts were loaded with.
    virtual SampleCells Row(const ProfileDive& dive, int index) const = 0;
};

struct ProfileDive {
    DiveFacts Facts;
    std::vector<ProfileSample> Samples;   // SampleCount = Samples.size()
    std::int32_t RowCount = 0;            // DIVEDETAILS rows of the dive
    bool NoProfile = true;                // fewer than 3 rows
    double MaxDiveDepth = 0;              // MDEPTH + TDEPTH / 16, feet
    std::int32_t DeepestTime = -1;        // time of the first sample reaching the deepest DEPTH
    bool HasPressureData = false;         // a second curve of tank pressure can be drawn
    bool HasTempData = false;             // a second curve of temperature can be drawn
    bool ShowTankPressure = false;        // table and display show tank, pressure, air time, link
    bool ShowTankNumber = false;          // the display shows the gas number without pressure
    bool IsGroupEModel = false;
    std::uint8_t MaxTLBG = 0;             // segments of the model's bar graphs
    std::int16_t MaxO2BG = 0;
    // Table columns 1-15 at index c - 1: caption and whether the column is shown.
    std::array<QString, kColumnCount> Captions;
    std::array<bool, kColumnCount> Shown{};
    // The sample times of this model-6766 dive repeat and were replaced, for viewing
    // only, by one sample a minute (the log keeps its times).
    bool TimesRepaired = false;
    // The table texts of the samples (none for a dive built in memory: empty cells).
    std::shared_ptr<const SampleTexts> Texts;
    // Whether a row of the dive held anything in NOTES when its samples were read, and
    // the connection and its count of changes then (a dive built in memory knows nothing).
    bool NotesSeen = true;
    const void* NotesConnection = nullptr;
    qint64 NotesChanges = -1;

    int SampleCount() const { return static_cast<int>(Samples.size()); }
    // Index of the kept sample with that ORDNO (or DIVEDETAILS row); -1 when no kept
    // sample has it.
    int IndexOfOrdNo(std::int32_t ordNo) const;
    int IndexOfRowId(qint64 rowId) const;
    // No row of the dive holds a note: none did when the samples were read from log, and
    // nothing was written on log since (a note written since, by this view or any other
    // code, makes the dive ask the log again).
    bool KnownWithoutNotes(db::Database& log) const;
    // The table row of sample index, made now; empty cells outside the samples.
    SampleCells Cells(int index) const;
    // One cell of it (column 1 to 15).
    QString Cell(int index, int column) const;
};

// The longest time a sample can have (100 hours, in seconds). A stored time beyond it,
// or below 0, is corrupt: that row is not a sample, and nothing is sized by it.
inline constexpr std::int32_t kMaxSampleSeconds = 100 * 3600;

// Reads the samples of facts.DiveID from the log, ready to show. Reads only: the log is
// never written. Texts by number come from Global_Functions::GetText; units follow
// Globals::UnitFlag and the view's rate unit. A database failure reaches the caller.
ProfileDive LoadProfileSamples(db::Database& log, const DiveFacts& facts);

// Spreads runs of equal times over the gap to the next different time (k / r of the gap
// for the k-th of r repeats, the first repeat keeping its time); a run at the end stays.
void ResamplingTime(std::vector<std::int32_t>& times);

// The caption each column gets when the view opens (texts by number; column 7 keeps
// "PO2 (ATA)").
std::array<QString, kColumnCount> OpeningCaptions();
// The designer width of each column, in pixels.
const std::array<int, kColumnCount>& DesignerColumnWidths();

}  // namespace profileview
