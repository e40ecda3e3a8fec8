#pragma once
// Builds the memory of the four-tank model 6871 (8192 pages, profile ring 164-2047) with dive
// records in its layout:
//   first page      settings in force and the sample interval code
//   first + 1       N page: N1-N8
//   first + 2       gas page: N9, N10, oxygen toxicity, surface interval, start pressure, gases
//   first + 3       transmitter page: four transmitter IDs and the tank flag byte (scuba)
//   first + 4       buddy page: three buddy IDs, turn and end pressure (scuba)
//   profile pages   two 8-byte records a page (samples, 0xAA tank records, 0xBB surface
//                   times), four 4-byte samples a page in a free dive
//   last page       end record
// Each page number past 2047 continues at 164. Every dive also gets its logbook entry in the
// model's own entry layout (through DcImageBuilder), and the entry the dive list makes of it
// comes with the dive. The settings pages of the device (pages 5-15) are built below.
//
// AddDive() writes a dive from known values; Expect() works out afresh, from the bytes as they
// now lie in memory, what a correct converter stores, so a test that damages a record asks
// for the rows again. The rules followed are the model's, with these mended where they lose
// or invent data:
// - interval codes 4 to 15 are taken as 60 s (they would give no interval at all);
// - event rows met before the first stored row are numbered 0, 1, 2, ... (one such row keeps
//   ORDNO 0 and the next row ORDNO 1, as before; two no longer share ORDNO 0);
// - an event row's TEMP is the TEMP of the latest profile sample row, or the dive's
//   temperature (end record byte 6) before the first sample;
// - tank numbers outside 1-4 are written on their rows as read, but credit no tank time,
//   depth or sample count to any tank and take no start or end pressure;
// - AVGDEPTH divides the depth sum by the number of rows whose depth was summed (sample
//   rows), not by the row counter;
// - the dive time is raised as a whole: when the sample clock is longer than BTIME × 60 +
//   CUSTDATA3 of the end record, BTIME and CUSTDATA3 both come from the sample clock;
// - a record whose end page lies among its own header pages (first page <= last page but
//   first + 5 past the ring end) has no profile pages and gives no rows;
// - a record whose first or last page lies outside the ring, or whose header byte 15 has a
//   non-zero high nibble in a scuba dive, is refused: nothing of it is stored.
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
struct FtSettings {
    int maxDepth = 130;            // 12-bit (scuba; free dive with UNITS 0); free with UNITS 1: 16-bit
    int maxDepth1 = 30, maxDepth2 = 50, maxDepth3 = 70;  // free dives: 16-bit (UNITS 0) or 12-bit (UNITS 1)
    int hour = 0, audibleAlarm = 1, dates = 0, units = 0, fo2 = 0, deepStop = 0, conserve = 0, water = 0;
    int maxNibg = 4;               // nibble
    int backlight = 3;             // nibble
    int dtr = 10;                  // 0..99, BCD
    int po2 = 14;                  // byte 11
    int safetyMode = 1;            // low nibble of byte 12
    int ndl = 0;                   // bit 5 of byte 12
    int safetyDepthCode = 1;       // low nibble of byte 13
    int safetyTimeFlag = 0;        // high nibble of byte 13
    int edt = 130;                 // byte 14
};

// One 8-byte profile sample.
struct FtSample {
    int depth = 40;                // feet, 0..511
    int fraction = 0;              // 0..15
    int pressure = 3000;           // psi, a multiple of 5, 0..5115
    bool lostLink = false;
    int tlbg = 0;                  // 0..7
    int ascent = 0;                // 0..7
    int ntime = 0;                 // 0..1023
    int stopCode = 0;              // 0..7, SDEPTH = 10 × code
    bool status0 = false, status6 = false;  // VSTATUS bits 0 and 6
    int temp = 70;                 // degrees F, 0..127
    int atrm = 0;                  // 0..1023
};

// A 0xAA record: the tank in use from here on and the pressures around the change.
struct FtTankRecord {
    int tank = 2;                  // 0..7
    bool lostLink = false;
    int oldPressure = 2000;        // psi, even, 0..8190
    int newPressure = 3000;        // psi, even, 0..8190
    int o2 = 21;                   // 0..127
    int depth = 0;                 // feet, 0..511
};

// A 0xBB record: time at the surface within the dive. It ends its page.
struct FtSurface {
    int minutes = 1, seconds = 0;  // 0..99 each, BCD
    std::optional<uint8_t> minutesByte{}, secondsByte{};  // raw bytes in place of the BCD
};

struct FtEmptySlot {};

using FtRecord = std::variant<FtSample, FtTankRecord, FtSurface, FtEmptySlot>;

// One 4-byte sample of a free dive; empty = an all-zero slot.
struct FtFreeSample {
    int depth = 20;                // feet, 0..4095
    int fraction = 0;
    int ntime = 0;                 // 0..1023
    int tlbg = 0;                  // 0..15
    bool empty = false;
};

struct FtDiveSpec {
    QDate date{2024, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;                        // 0..79; scuba: above 24 reads as 1, 31 marks a new day
    DcDiveMode mode = DcDiveMode::Normal;  // Normal, Gauge or Free
    std::optional<int> byte15;     // scuba: default the sample code 1 (15 s)
    FtSettings settings;
    std::vector<FtRecord> records;         // scuba dives, in memory order
    std::vector<FtFreeSample> freeRecords; // free dives
    // N and gas pages.
    std::array<int, 10> tissueWhole{3, 0, 12, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 255, 1, 0, 64, 32, 16, 8, 200, 100};
    int otud = 48, otus = 30;              // 0..4335
    int surfaceHours = 1, surfaceMinutes = 5;  // 0..99, BCD
    int startPressure = 3000;              // 0..65535
    std::array<int, 4> fo2{21, 32, 50, 100};
    // Transmitter and buddy pages (scuba).
    std::array<int, 4> tid{100001, 100002, 100003, 100004};
    int tankFlags = 0;                     // byte 9: bits 1-4 tank off, bits 5-7 buddy marks
    std::array<int, 3> buddyTid{200001, 200002, 200003};
    int turnPsi = 1000, endPsi = 500;      // UNITS 0: 16-bit; UNITS 1: 12-bit
    // End record.
    std::optional<int> bTimeMinutes;       // scuba: 0..4095; free: 0..255 with bTimeHours
    int bTimeHours = 0;                    // free dives, 0..15
    int seconds = 0;                       // 0..255, plain; 0: CUSTDATA3 not written
    int violation = 0;
    std::optional<int> mDepth;             // 0..4095; default the deepest record
    int mDepthFraction = 0;
    int temp = 72;                         // end byte 6
    int vari = 0;                          // 0..7
    int endPressure = 1000;                // 0..8191
    int maxPo2 = 140;                      // 0..4095
    int decomDive = 0;
    std::array<int, 4> lowBatt{};          // XLOWBATT to XLOWBATT4
    int custData1 = 0, custData2 = 0;      // free dives
    std::optional<int> firstPage;          // default: after the previous dive
};

// The dive's entry as the dive list gives it to the converter.
struct FtEntry {
    int index = 0;           // 0-based position in the logbook, oldest first
    QString diveDate;        // "yyyy/mm/dd"
    QString diveTime;        // "hh:mm"
    int diveNo = 0, firstPage = 0, lastPage = 0, mode = 0, newDay = 0;
};

struct FtDiveExpect {
    FtEntry entry;
    std::vector<int> pages;          // the record's pages in ring order as written
    bool refused = false;
    enum class Refusal { None, OutOfRing, SampleByte } refusal = Refusal::None;
    DcColumns diveData;              // DIVEDATA without DIVEID, LIFETIMEDIVENO, MODELSERNO, FIRMWAREREV
    DcColumns diveSettings;          // DIVE_DC_SETTINGS without DIVEID
    std::vector<DcColumns> details;  // DIVEDETAILS in ORDNO order, without DIVEID
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

class FourTankImageBuilder {
public:
    static constexpr int kModelId = 6871;
    static constexpr int kRingStart = 164;
    static constexpr int kRingEnd = 2047;

    FourTankImageBuilder();

    DcImageBuilder& Base() { return base_; }
    const DcImageBuilder& Base() const { return base_; }

    FtDiveExpect AddDive(const FtDiveSpec& spec);
    FtDiveExpect Expect(int diveIndex) const;
    int DiveCount() const { return int(entries_.size()); }
    const FtEntry& Entry(int i) const { return entries_.at(i); }
    void SetEntryPages(int diveIndex, int firstPage, int lastPage);
    void SetNextProfilePage(int page) { next_ = page; }

    void SetByte(int page, int offset, uint8_t value) { base_.SetByte(page, offset, value); }
    uint8_t Byte(int page, int offset) const { return base_.Byte(page, offset); }
    QByteArray Memory() const { return base_.Memory(); }
    QByteArray LinkImage() const { return base_.LinkImage(); }
    static int RingPage(int first, int k);

    // Settings pages 5-15 of the device. A new builder holds DefaultDeviceSettings() on them,
    // and every byte the device keeps to itself (pages 9 and 11, the unused bytes of pages 6,
    // 7, 8 and 10) holds a non-zero pattern, so a writer that does not send such a byte back
    // as read is caught. The depths and pressures take one encoding both ways: the alarm
    // depths of page 5 are depth pairs in both unit systems (read and written alike), and
    // SAFETYTIME is 16 × the stop mode (at most 3) + the time choice (at most 1), 0 for mode 0,
    // so that a read followed by a write keeps the device's safety stop.
    static DcColumns DefaultDeviceSettings();
    // Packs the row (DC_SETTINGS columns) into pages 5-8, 10 and 12-15 as a correct writer
    // does, over the bytes memory now holds.
    void SetDeviceSettings(const DcColumns& row);
    // Pages 5 to 15, 16 data bytes each, that a correct writer sends for the row when memory
    // holds the pages as read from the device.
    std::vector<QByteArray> ExpectedWrittenPages(const DcColumns& row) const;
    // The device's DC_SETTINGS row a correct saver stores from the pages in memory (DCID and
    // DCSERIALNO included).
    DcColumns ExpectedDeviceSettings(const QString& firmwareRev, int firmwareBuild) const;

    static QByteArray EncodeSample(const FtSample& s);
    static QByteArray EncodeTankRecord(const FtTankRecord& t);
    static QByteArray EncodeSurface(const FtSurface& s);
    static QByteArray EncodeFreeSample(const FtFreeSample& s);

private:
    void WritePage(int page, const QByteArray& bytes);

    DcImageBuilder base_;
    std::vector<FtEntry> entries_;
    int next_ = kRingStart;
};

}  // namespace testsupport
