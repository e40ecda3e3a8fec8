#pragma once
// Builds the memory of the wrist model 6778 with three tank transmitters (8192 pages, profile
// ring 164-2047), with dive records in its layout:
//   first page      settings in force and the sample interval code
//   first + 1       transmitter page: three transmitter IDs, the tank flag byte, two buddy IDs
//   first + 2       N1-N8
//   first + 3       N9, N10, oxygen toxicity, surface interval, start pressure, three gases,
//                   the header temperature byte
//   profile pages   one 16-byte record a page, each with its own clock time (samples, 0xAA
//                   gas switches, 0xBB pauses); four 4-byte samples a page in a free dive
//   last page       end record
// Each page number past 2047 continues at 164. Every dive also gets its logbook entry (the
// four-tank entry layout, through DcImageBuilder), and the entry the dive list makes of it
// comes with the dive.
//
// AddDive() writes a dive from known values; Expect() works out afresh, from the bytes as they
// now lie in memory, what a correct converter stores. Where the model's rules leave a choice
// or lose data, the builder takes these:
// - a row's BTIME is its record's clock time plus the lengths of the pauses met before it, so
//   the rows of a dive follow each other in time (tank times use the clock times alone);
// - interval codes 4 to 15 are taken as 60 s (they would give no interval, and a pause
//   would divide by it);
// - gas switches met before the first stored row are numbered 0, 1, 2, ... (two no longer
//   share ORDNO 0); none of them takes a start pressure;
// - AVGDEPTH divides the depth sum by the number of rows whose depth was summed (sample
//   rows), not by the row counter;
// - a record whose end page lies among its own header pages has no profile pages and gives
//   no rows;
// - a record whose first or last page lies outside the ring, or whose header byte 15 has a
//   non-zero high nibble in a normal or gauge dive, is refused: nothing of it is stored.
// The firmware build of the download is 0, so CUSTDATA2 holds 0 (a free dive: end byte 9).
#include "support/dc_image_builder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace testsupport {

// Settings in force (first page), as the bytes hold them.
struct KvSettings {
    int maxDepth = 130;            // normal and gauge: 12-bit alarm depth
    int maxDepth1 = 30, maxDepth2 = 0, maxDepth3 = 70;  // free: 12-bit alarm depths
    int hour = 0, audibleAlarm = 1, dates = 0, units = 0, fo2 = 0, bit5 = 0, conserve = 0, water = 0;
    int maxNibg = 4;               // low nibble of byte 9
    int dtr = 10;                  // byte 10, BCD 0..99
    int po2 = 14;                  // byte 11
    int backlight = 3;             // low nibble of byte 12
    int deepStopBit = 0;           // byte 12 bit 4, stored inverted
    int ndl = 0;                   // byte 12 bit 5
    int safetyTime = 2, safetyDepth = 1;  // nibbles of byte 13
    int edt = 130;                 // hours × 100 + minutes (0..1599, minutes 0..99)
    std::array<int, 3> depthAlarm{1, 0, 1};  // free: byte 14 bits 1-3
};

// One 16-byte sample of a normal or gauge dive.
struct KvSample {
    std::optional<int> clock;      // seconds from the start, 0..15 h 59:59; default the last + interval
    int depth = 40;                // feet, 0..1023
    int fraction = 0;              // 0..15
    int temp = 70;                 // 0..255
    int vari = 0;                  // 0..15
    int ntime = 0;                 // 0..4095
    int stopCode = 0;              // 0..7, SDEPTH = 10 × code
    bool lostLink = false;
    int atrm = 0;                  // 0..1023
    int tlbg = 0;                  // 0..7
    int o2bg = 0;                  // 0..15
    int pressure = 3000;           // psi, 0..8191
    int vstatus = 0;               // 0..255
};

// A 0xAA record: the tank in use from here on.
struct KvSwitch {
    std::optional<int> clock;      // default the last clock time
    int tank = 2;                  // 0..3, 0 keeps the tank
    bool lostLink = false;
    int oldPressure = 2000;        // psi, 0..8191
    int newPressure = 3000;        // psi, 0..8191
    int depth = 40;                // feet, 0..1023
    int o2 = 32;                   // 0..255
};

// A 0xBB record: a pause within the dive.
struct KvPause {
    int minutes = 1, seconds = 0;  // 0..99 each, BCD
    std::optional<uint8_t> minutesByte, secondsByte;  // raw bytes in place of the BCD
};

struct KvEmptyPage {};

using KvRecord = std::variant<KvSample, KvSwitch, KvPause, KvEmptyPage>;

// One 4-byte sample of a free dive; empty = an all-zero slot.
struct KvFreeSample {
    int depth = 20;                // feet, 0..4095
    int fraction = 0;
    int ntime = 0;                 // 0..1023
    int tlbg = 0;                  // 0..15
    bool empty = false;
};

struct KvDiveSpec {
    QDate date{2024, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;
    DcDiveMode mode = DcDiveMode::Normal;  // Other: mode 3, read as a normal dive
    std::optional<int> byte15;             // normal and gauge: default the sample code 1 (15 s)
    KvSettings settings;
    std::vector<KvRecord> records;         // normal and gauge dives, in memory order
    std::vector<KvFreeSample> freeRecords; // free dives
    std::array<int, 10> tissueWhole{3, 0, 12, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 255, 1, 0, 64, 32, 16, 8, 200, 100};
    int otud = 48, otus = 30;              // 0..4335
    int surfaceHours = 1, surfaceMinutes = 5;  // 0..99, BCD
    int startPressure = 3000;              // 0..8191
    std::array<int, 3> fo2{21, 32, 50};
    int headerTemp = 74;                   // header page 3 byte 15
    std::array<int, 3> tid{100001, 100002, 100003};
    int tankFlags = 0;                     // bits 1-3 tank off, bits 6 and 7 buddy marks
    std::array<int, 2> buddyTid{200001, 200002};
    int turnPsi = 1000, endPsi = 500;      // UNITS 0: 16-bit; UNITS 1: 12-bit
    // End record.
    std::optional<int> bTimeMinutes;       // 0..99 BCD; default from the profile's time
    std::optional<int> bTimeHours;         // 0..15
    int seconds = 0;                       // 0..99 BCD
    int violation = 0;
    std::optional<int> mDepth;             // feet; default the deepest record
    int mDepthFraction = 0;
    int temp = 72;                         // end byte 6
    int vari = 0;                          // normal and gauge: 0..7 (bit 5 of byte 5 also counts in the depth)
    int endPressure = 1000;                // 0..8191
    std::array<int, 4> lowBatt{};          // XLOWBATT to XLOWBATT3, RLOWBATT
    int decomDive = 0;
    int custData1 = 0, custData2 = 0;      // free dives, end bytes 8 and 9
    std::optional<int> firstPage;
};

struct KvEntry {
    int index = 0;
    QString diveDate, diveTime;
    int diveNo = 0, firstPage = 0, lastPage = 0, mode = 0, newDay = 0;
};

struct KvDiveExpect {
    KvEntry entry;
    std::vector<int> pages;
    bool refused = false;
    enum class Refusal { None, OutOfRing, SampleByte } refusal = Refusal::None;
    DcColumns diveData;              // DIVEDATA without DIVEID, LIFETIMEDIVENO, MODELSERNO, FIRMWAREREV
    DcColumns diveSettings;          // DIVE_DC_SETTINGS without DIVEID
    std::vector<DcColumns> details;  // DIVEDETAILS in the order written, without DIVEID
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

class Kavo1ImageBuilder {
public:
    static constexpr int kModelId = 6778;
    static constexpr int kRingStart = 164;
    static constexpr int kRingEnd = 2047;

    Kavo1ImageBuilder();

    DcImageBuilder& Base() { return base_; }
    const DcImageBuilder& Base() const { return base_; }

    KvDiveExpect AddDive(const KvDiveSpec& spec);
    KvDiveExpect Expect(int diveIndex) const;
    int DiveCount() const { return int(entries_.size()); }
    const KvEntry& Entry(int i) const { return entries_.at(i); }
    void SetEntryPages(int diveIndex, int firstPage, int lastPage);

    void SetByte(int page, int offset, uint8_t value) { base_.SetByte(page, offset, value); }
    uint8_t Byte(int page, int offset) const { return base_.Byte(page, offset); }
    QByteArray Memory() const { return base_.Memory(); }
    QByteArray LinkImage() const { return base_.LinkImage(); }
    static int RingPage(int first, int k);

    static QByteArray EncodeSample(const KvSample& s, int clock);
    static QByteArray EncodeSwitch(const KvSwitch& s, int clock);
    static QByteArray EncodePause(const KvPause& p);
    static QByteArray EncodeFreeSample(const KvFreeSample& s);

    static KvDiveSpec DemoDive(int k);

private:
    void WritePage(int page, const QByteArray& bytes);

    DcImageBuilder base_;
    std::vector<KvEntry> entries_;
    int next_ = kRingStart;
};

}  // namespace testsupport
