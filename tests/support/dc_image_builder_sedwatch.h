#pragma once
// Builds the memory of the wrist model 6768 (4096 pages, profile ring 164-2047) with dive
// records in its layout:
//   first page      settings in force and the sample interval code (normal and gauge
//                   dives), or the free-dive alarms
//   first + 1       N1-N8
//   first + 2       N9, N10, oxygen toxicity, surface interval, the gas, the dive's
//                   temperature byte
//   profile pages   two 8-byte samples a page, four 4-byte samples a page in a free dive
//   last page       end record
// Each page number past 2047 continues at 164. Each dive also gets its logbook entry (pages
// 36-163, DcImageBuilder keeps the logbook and the pointers of page 4), and the entry the
// dive list makes of it (what the converter is given) comes with the dive.
//
// AddDive() writes a dive from known values; Expect() works out afresh, from the bytes as they
// now lie in memory, what a correct converter stores, so a test that damages a record asks
// for the rows again. The rules followed are the model's, with these mended where they lose
// or invent data:
// - 16-bit settings above 32767 (TURNPSI, ENDPSI, the metric free-dive alarm depths) are
//   stored as read and the dive is kept;
// - the dive time is raised as a whole: when the sample clock is longer than BTIME × 60 +
//   CUSTDATA3 of the end record, BTIME and CUSTDATA3 both come from the sample clock;
// - a record whose end page lies among its own header pages (fewer than three pages from
//   its first page to its last in ring order) has no profile pages and gives no rows;
// - a record whose first or last page lies outside the ring, or a normal or gauge dive
//   whose header byte 15 is 16 or more, is refused: nothing of it is stored.
#include "support/dc_image_builder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Settings in force (first page), as the bytes hold them.
struct SwSettings {
    // Normal and gauge dives.
    int maxDepth = 130;                // 12-bit, bytes 0-1
    int edt = 130;                     // 0..1599: hundreds in byte 3's low nibble, the rest BCD in byte 2
    int turnPsi = 1000, endPsi = 500;  // UNITS 0: 16-bit; UNITS 1: 12-bit
    int tmt23Use = 0;                  // byte 14 bit 0
    // Free dives: bytes 0-5, 12-bit with UNITS 0, 16-bit with UNITS 1; byte 14 bits 1-3.
    int maxDepth1 = 30, maxDepth2 = 50, maxDepth3 = 70;
    int depth1Alarm = 1, depth2Alarm = 0, depth3Alarm = 1;
    // Both.
    int hour = 0, audibleAlarm = 1, receiver = 0, units = 0, fo2 = 1, gauge = 0, conserve = 0, water = 0;
    int maxNibg = 4;                   // low nibble of byte 9
    int dtr = 25;                      // 0..99, BCD
    int po2 = 14;                      // byte 11
    int backlight = 3;                 // byte 12
    int safetyTime = 3;                // low nibble of byte 13
    int safetyDepth = 1;               // high nibble of byte 13
};

// One 8-byte sample of a normal or gauge dive.
struct SwSample {
    int depth = 40;            // feet, 0..511
    int fraction = 0;          // 0..15
    int tlbg = 0;              // 0..15
    int o2bg = 0;              // 0..7
    int vari = 0;              // 0..15
    int ntime = 0;             // 0..4095
    int stopCode = 0;          // 0..7, SDEPTH = 10 × code
    int temp = 70;             // 0..255
    int vstatus = 0;           // 0..255
    bool empty = false;        // an all-zero slot
};

// One 4-byte sample of a free dive.
struct SwFreeSample {
    int depth = 20;            // feet, 0..4095
    int fraction = 0;          // 0..15
    int ntime = 0;             // 0..1023
    int tlbg = 0;              // 0..15
    bool empty = false;
};

struct SwDiveSpec {
    QDate date{2024, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;                // as the logbook holds it; in a normal dive 31 marks a new day
    DcDiveMode mode = DcDiveMode::Normal;  // Normal, Gauge or Free
    std::optional<int> byte15;     // default: code 1 (15 s); a free dive 0 (not read)
    SwSettings settings;
    std::vector<SwSample> samples;         // normal and gauge dives, in memory order
    std::vector<SwFreeSample> freeSamples; // free dives
    std::array<int, 10> tissueWhole{10, 0, 3, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 255, 1, 0, 64, 32, 16, 8, 200, 100};
    int otud = 48, otus = 30;              // 0..4335 (byte hi × 16 + byte lo)
    int surfaceHours = 12, surfaceMinutes = 5;  // 0..99, BCD
    int fo2 = 32;
    int diveTempByte = 66;                 // gas page byte 15
    // End record.
    std::optional<int> bTimeMinutes;       // 0..15 × 60 + 99; default the samples'
    int seconds = 0;                       // 0..99, BCD; 0: CUSTDATA3 not written
    std::optional<uint8_t> secondsByte;    // raw byte in place of the BCD
    int violation = 0;                     // byte 1 bit 7
    std::optional<int> mDepthWord;         // bytes 5:4 raw; default the deepest sample × 16
    int temp = 72;                         // byte 6
    int vari = 0;                          // 0..15, normal and gauge dives
    int decomDive = 0;                     // byte 10 bit 7, normal and gauge dives
    int custData1 = 0, custData2 = 0;      // free dives, bytes 8 and 9
    std::optional<int> firstPage;          // default: after the previous dive
};

// The dive's entry as the dive list makes it of the logbook entry.
struct SwEntry {
    int index = 0;           // 0-based position in the logbook, oldest first
    QString diveDate;        // "yyyy/mm/dd"
    QString diveTime;        // "hh:mm"
    int diveNo = 0;          // after the logbook's dive number rule
    int firstPage = 0, lastPage = 0, mode = 0, newDay = 0;
};

struct SwDiveExpect {
    SwEntry entry;
    std::vector<int> pages;          // the record's pages in ring order as written
    bool refused = false;            // nothing of the dive is stored
    enum class Refusal { None, OutOfRing, SampleByte } refusal = Refusal::None;
    int sampleRate = 0;              // the sample interval code (CurrentDive.SampleRate)
    DcColumns diveData;              // DIVEDATA without DIVEID, LIFETIMEDIVENO, MODELSERNO, FIRMWAREREV
    DcColumns diveSettings;          // DIVE_DC_SETTINGS without DIVEID
    std::vector<DcColumns> details;  // DIVEDETAILS in the order written, without DIVEID
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

class SedwatchImageBuilder {
public:
    static constexpr int kModelId = 6768;
    static constexpr int kRingStart = 164;
    static constexpr int kRingEnd = 2047;

    SedwatchImageBuilder();

    DcImageBuilder& Base() { return base_; }
    const DcImageBuilder& Base() const { return base_; }

    SwDiveExpect AddDive(const SwDiveSpec& spec);
    SwDiveExpect Expect(int diveIndex) const;
    int DiveCount() const { return int(entries_.size()); }
    const SwEntry& Entry(int i) const { return entries_.at(i); }
    // Points dive i at other pages (its logbook entry and the entry given to the converter).
    void SetEntryPages(int diveIndex, int firstPage, int lastPage);
    void SetNextProfilePage(int page) { next_ = page; }

    void SetByte(int page, int offset, uint8_t value) { base_.SetByte(page, offset, value); }
    uint8_t Byte(int page, int offset) const { return base_.Byte(page, offset); }
    QByteArray Memory() const { return base_.Memory(); }
    QByteArray LinkImage() const { return base_.LinkImage(); }
    static int RingPage(int first, int k);

    static QByteArray EncodeSample(const SwSample& s);
    static QByteArray EncodeFreeSample(const SwFreeSample& s);

private:
    void WritePage(int page, const QByteArray& bytes);

    DcImageBuilder base_;
    std::vector<SwEntry> entries_;
    int next_ = kRingStart;
};

}  // namespace testsupport
