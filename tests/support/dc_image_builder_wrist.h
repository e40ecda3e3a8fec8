#pragma once
// Builds the memory of the wrist models with tank transmitters, 6876 (8192 pages) and 6766
// (4096 pages), profile ring 164-2047, with dive records in their layout:
//   first page      settings in force and the sample interval code (a free dive: its
//                   settings block)
//   first + 1       transmitter page: three transmitter IDs, the tank flag byte, two buddy
//                   IDs (scuba)
//   first + 2       N page: N1-N8
//   first + 3       gas page: N9, N10, oxygen toxicity, surface interval, start pressure,
//                   three gases, the temperature at the start of the profile
//   profile pages   two 8-byte records a page (samples, 0xAA tank records, and on model 6876
//                   0xBB surface times), four 4-byte samples a page in a free dive
//   last page       end record
// Each page number past 2047 continues at 164. Every dive also gets its logbook entry in the
// model's entry layout (through DcImageBuilder), and the entry the dive list makes of it
// comes with the dive.
//
// AddDive() writes a dive from known values; Expect() works out afresh, from the bytes as they
// now lie in memory, what a correct converter stores. The rules followed are the models',
// with these mended where they lose or invent data:
// - event rows met before the first stored row are numbered 0, 1, 2, ... (one such row keeps
//   ORDNO 0 and the next row ORDNO 1, as before; two no longer share ORDNO 0);
// - AVGDEPTH divides the depth sum by the number of rows whose depth was summed (sample
//   rows), not by the row counter;
// - the dive time is raised as a whole: when the sample clock is longer than BTIME × 60 +
//   CUSTDATA3 of the end record, BTIME and CUSTDATA3 both come from the sample clock;
// - a record whose end page lies among its own header pages has no profile pages and gives
//   no rows;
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

// Settings in force (first page), as the bytes hold them. Fields that one model or one kind
// of dive does not keep are not written for it.
struct WrSettings {
    int maxDepth = 130;            // scuba: 12-bit, bytes 0-1
    int maxDepth1 = 30, maxDepth2 = 0, maxDepth3 = 70;  // free: 12-bit (UNITS 0) or 16-bit (UNITS 1)
    int hour = 0, audibleAlarm = 1, units = 0, fo2 = 0, conserve = 0, water = 0;
    int bit2 = 0;                  // byte 8 bit 2: DATES (6876) or RECEIVER (6766)
    int bit5 = 0;                  // byte 8 bit 5: DEEPSTOP (6876); TMT23USE (6766 scuba); not kept (6766 free)
    int maxNibg = 4;               // low nibble of byte 9
    int backlight = 3;             // 6876: high nibble of byte 9; 6766: byte 12, 0..255
    int dtr = 37;                  // byte 10, plain
    int po2 = 14;                  // byte 11
    int edt = 130;                 // scuba: 6876 byte 14 (0..255); 6766 BCD of bytes 2-3 (0..999)
    int reserved3 = 0;             // 6876: 0..15
    int altTime = 0;               // 6876: 0..255
    int ndl = 0;                   // 6876
    int safetyMode = 1;            // 6876 scuba: low nibble of byte 12; free: low nibble of byte 13
    int safetyTimeFlag = 0;        // 6876 scuba: high nibble of byte 13; free: bit 1 of byte 12 (0..1)
    int safetyDepthCode = 1;       // scuba: 6876 low nibble of byte 13, 6766 high nibble
    int safetyTime = 2;            // 6766: low nibble of byte 13
    int edtAlarm = 0;              // free: 6876 byte 12 bit 4, 6766 byte 14 bit 4
    int tmt23use = 0;              // free 6766: byte 14 bit 0
    std::array<int, 3> depthAlarm{};  // free 6766: byte 14 bits 1-3
};

// One 8-byte profile sample. Model 6876 keeps the pressure, model 6766 the drop since the
// previous sample and a step of its running temperature.
struct WrSample {
    int depth = 40;                // feet, 0..511
    int fraction = 0;              // 0..15
    bool lostLink = false;
    int tlbg = 0;                  // 6876: 0..7; 6766: 0..15
    int o2bg = 0;                  // 6766: 0..7
    int ascent = 0;                // 0..7
    int ntime = 0;                 // 6876: 0..1023; 6766: 0..4095
    int stopCode = 0;              // 0..7, SDEPTH = 10 × code
    int atrm = 0;                  // 0..1023
    // 6876
    int pressure = 3000;           // psi, a multiple of 5, 0..5115
    bool status0 = false, status6 = false;
    int temp = 70;                 // 0..127
    // 6766
    int drop = 10;                 // psi, 0..255
    int tempStep = 0;              // -3..3
    int vstatus = 0;               // 0..15
};

// A 0xAA record: the tank in use from here on and the pressures around the change.
struct WrTankRecord {
    int tank = 2;                  // 0..3, 0 keeps the tank
    bool lostLink = false;
    int oldPressure = 2000;        // psi, even, 0..8190
    int newPressure = 3000;        // psi, even, 0..8190
    int o2 = 21;                   // 0..127
    int depth = 0;                 // feet, 0..511
};

// A 0xBB record of model 6876: time at the surface within the dive. It ends its page.
struct WrSurface {
    int minutes = 1, seconds = 0;  // 0..99 each, BCD
};

struct WrEmptySlot {};

using WrRecord = std::variant<WrSample, WrTankRecord, WrSurface, WrEmptySlot>;

// One 4-byte sample of a free dive; empty = an all-zero slot.
struct WrFreeSample {
    int depth = 20;                // feet, 0..4095
    int fraction = 0;
    int ntime = 0;                 // 0..1023
    int tlbg = 0;                  // 0..15
    bool empty = false;
};

struct WrDiveSpec {
    QDate date{2024, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;
    DcDiveMode mode = DcDiveMode::Normal;  // Normal, Gauge or Free
    std::optional<int> byte15;             // scuba: default the sample code 1 (15 s)
    WrSettings settings;
    std::vector<WrRecord> records;         // scuba dives, in memory order
    std::vector<WrFreeSample> freeRecords; // free dives
    // N and gas pages.
    std::array<int, 10> tissueWhole{3, 0, 12, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 255, 1, 0, 64, 32, 16, 8, 200, 100};
    int otud = 48, otus = 30;              // 0..4335
    int surfaceHours = 1, surfaceMinutes = 5;  // 0..99, BCD
    int startPressure = 3000;              // 0..65535
    std::array<int, 3> fo2{21, 32, 50};
    int startTemp = 74;                    // gas byte 15
    // Transmitter page (scuba).
    std::array<int, 3> tid{100001, 100002, 100003};
    int tankFlags = 0;                     // byte 9: bits 1-3 tank off, bit 4 TMT23USE (6876)
    std::array<int, 2> buddyTid{200001, 200002};
    int turnPsi = 1000, endPsi = 500;      // UNITS 0: 16-bit; UNITS 1: 12-bit
    // End record.
    std::optional<int> bTimeMinutes;       // 0..99 (BCD); default from the samples' time
    std::optional<int> bTimeHours;         // 0..15
    int seconds = 0;                       // 0..99, BCD; 0: CUSTDATA3 not written
    std::optional<uint8_t> secondsByte;    // a raw byte in place of the BCD seconds
    int violation = 0;                     // scuba
    std::optional<int> mDepth;             // 0..4095; default the deepest record
    int mDepthFraction = 0;
    int temp = 72;                         // end byte 6
    int vari = 0;                          // 0..7
    int endPressure = 1000;                // 6876: 0..8191; 6766: 0..65535
    int maxPo2 = 140;                      // 6876: 0..4095
    int o2End = 0;                         // 6876: 0..255
    int decomDive = 0;
    std::array<int, 4> lowBatt{};          // XLOWBATT to XLOWBATT3, RLOWBATT
    int custData1 = 0, custData2 = 0;      // free dives
    std::optional<int> firstPage;          // default: after the previous dive
};

// The dive's entry as the dive list gives it to the converter.
struct WrEntry {
    int index = 0;           // 0-based position in the logbook, oldest first
    QString diveDate;        // "yyyy/mm/dd"
    QString diveTime;        // "hh:mm"
    int diveNo = 0, firstPage = 0, lastPage = 0, mode = 0, newDay = 0;
};

struct WrDiveExpect {
    WrEntry entry;
    std::vector<int> pages;          // the record's pages in ring order as written
    bool refused = false;
    enum class Refusal { None, OutOfRing, SampleByte } refusal = Refusal::None;
    DcColumns diveData;              // DIVEDATA without DIVEID, LIFETIMEDIVENO, MODELSERNO, FIRMWAREREV
    DcColumns diveSettings;          // DIVE_DC_SETTINGS without DIVEID
    std::vector<DcColumns> details;  // DIVEDETAILS in ORDNO order, without DIVEID
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

class WristImageBuilder {
public:
    static constexpr int kRingStart = 164;
    static constexpr int kRingEnd = 2047;

    explicit WristImageBuilder(int modelId = 6876);  // 6876 or 6766

    int ModelId() const { return model_; }
    DcImageBuilder& Base() { return base_; }
    const DcImageBuilder& Base() const { return base_; }

    WrDiveExpect AddDive(const WrDiveSpec& spec);
    WrDiveExpect Expect(int diveIndex) const;
    int DiveCount() const { return int(entries_.size()); }
    const WrEntry& Entry(int i) const { return entries_.at(i); }
    void SetEntryPages(int diveIndex, int firstPage, int lastPage);

    void SetByte(int page, int offset, uint8_t value) { base_.SetByte(page, offset, value); }
    uint8_t Byte(int page, int offset) const { return base_.Byte(page, offset); }
    QByteArray Memory() const { return base_.Memory(); }
    QByteArray LinkImage() const { return base_.LinkImage(); }
    static int RingPage(int first, int k);

    QByteArray EncodeSample(const WrSample& s) const;
    static QByteArray EncodeTankRecord(int modelId, const WrTankRecord& t);
    static QByteArray EncodeSurface(const WrSurface& s);
    static QByteArray EncodeFreeSample(const WrFreeSample& s);

    // A few dives of every kind for the simulator.
    static WrDiveSpec DemoDive(int k);

private:
    QByteArray EncodeFirstPage(const WrDiveSpec& d, int byte15) const;
    void WritePage(int page, const QByteArray& bytes);

    int model_;
    DcImageBuilder base_;
    std::vector<WrEntry> entries_;
    int next_ = kRingStart;
};

}  // namespace testsupport
