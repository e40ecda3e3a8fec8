#pragma once
// Builds the memory of the two-gas models without transmitters, 6789, 6790 and 6870 (4096
// pages, profile ring 164-2047), with dive records in their layout:
//   first page      settings in force and the sample interval code
//   first + 1       N1-N8
//   first + 2       N9, N10, oxygen toxicity, surface interval, the two gases, the sample
//                   temperature byte
//   profile pages   two 8-byte records a page (samples, 0xAA gas switches, 0xBB pauses), four
//                   4-byte samples a page in a free dive
//   last page       end record
// Each page number past 2047 continues at 164. Each dive also gets its logbook entry (pages
// 36-163, DcImageBuilder keeps the logbook and the pointers of page 4), and the entry the
// dive list makes of it (what the converter is given) comes with the dive. The device's
// settings pages (page 5, and two bytes of page 4 on model 6870) are built by
// SetDeviceSettings.
//
// AddDive() writes a dive from known values; Expect() works out afresh, from the bytes as they
// now lie in memory, what a correct converter stores, so a test that damages a record asks
// for the rows again. The rules followed are the models', with these mended where they lose
// or invent data:
// - gas switches met before the first stored row are numbered 0, 1, 2, ... (one such row
//   keeps ORDNO 0 and the next row ORDNO 1, as before; two no longer share ORDNO 0);
// - AVGDEPTH divides the depth sum by the number of rows whose depth was summed (sample
//   rows), not by the row counter, which also counts gas switches, pause fillers and the
//   number skipped before them;
// - the dive time is raised as a whole: when the sample clock is longer than BTIME × 60 +
//   CUSTDATA3 of the end record, BTIME and CUSTDATA3 both come from the sample clock;
// - a record whose end page lies among its own header pages (fewer than three pages from
//   its first page to its last in ring order) has no profile pages and gives no rows;
// - a record whose first or last page lies outside the ring is refused: nothing is stored.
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
struct RdSettings {
    int maxDepth = 130;                        // 12-bit, bytes 0-1
    int depth1 = 30, depth2 = 0, depth3 = 70;  // 12-bit alarm depths, bytes 2-7
    int hour = 0, audibleAlarm = 1, dates = 0, units = 0, fo2 = 1, ndl = 0, conserve = 0, water = 0;
    int maxNibg = 4;                           // low nibble of byte 9
    int dtr = 25;                              // byte 10, plain
    int po2 = 14;                              // byte 11
    int backlight = 3;                         // low nibble of byte 12
    int deepStop = 0, safetyTimeBit = 1, edtAlarm = 1;  // byte 12 bits 4, 5, 6
    int safetyMode = 1;                        // low nibble of byte 13
    int safetyDepth = 1;                       // high nibble of byte 13
    int edt = 130;                             // byte 14
};

// One 8-byte sample of a normal or gauge dive.
struct RdSample {
    int depth = 40;            // feet, 0..511
    int fraction = 0;          // 0..15
    int tlbg = 0;              // 0..7
    bool status1 = false;      // byte 1 bit 7: VSTATUS 1
    bool status2 = false;      // byte 7 bit 7: VSTATUS 2 (when status1 is clear)
    int o2bg = 0;              // byte 2, 0..255
    int temp = 70;             // 0..127
    int vari = 0;              // 0..7
    int ntime = 0;             // 0..4095
    int stopCode = 0;          // 0..7, SDEPTH = 10 × code
    uint8_t byte0 = 0x01;      // carries no value; never 0xAA or 0xBB
};

// A 0xAA record: the gas in use from here on.
struct RdGasSwitch {
    int tank = 2;              // bits 0-1 of byte 1, 0..3; 0 keeps the gas
    int o2 = 32;               // 0..127
    int depth = 60;            // feet, 0..511
};

// A 0xBB record: a pause at the surface. It ends its page.
struct RdPause {
    int minutes = 1, seconds = 0;  // 0..99 each, BCD
};

struct RdEmptySlot {};

using RdRecord = std::variant<RdSample, RdGasSwitch, RdPause, RdEmptySlot>;

// One 4-byte sample of a free dive; empty = an all-zero slot.
struct RdFreeSample {
    int depth = 20;            // feet, 0..4095
    int fraction = 0;          // 0..15
    int ntime = 0;             // 0..1023
    int tlbg = 0;              // 0..7
    bool status = false;       // byte 3 bit 7
    bool empty = false;
};

struct RdDiveSpec {
    QDate date{2024, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;                // as the logbook holds it; in a normal or gauge dive 31 marks a new day
    DcDiveMode mode = DcDiveMode::Normal;  // Normal, Gauge or Free
    std::optional<int> byte15;     // default: code 1 (15 s), a free dive 0 (1 s)
    RdSettings settings;
    std::vector<RdRecord> records;         // normal and gauge dives, in memory order
    std::vector<RdFreeSample> freeRecords; // free dives
    std::array<int, 10> tissueWhole{3, 0, 12, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 255, 1, 0, 64, 32, 16, 8, 200, 100};
    int otud = 18, otus = 30;              // 0..4335 (byte hi × 16 + byte lo)
    int surfaceHours = 2, surfaceMinutes = 45;  // 0..99, BCD
    int fo2 = 21, fo2Gas2 = 50;
    int sampleTemp = 68;                   // gas page byte 15
    // End record.
    std::optional<int> bTimeMinutes;       // minutes of the dive, 0..15 × 60 + 99; default the samples'
    int seconds = 0;                       // 0..99, BCD; 0: CUSTDATA3 not written
    std::optional<uint8_t> secondsByte;    // raw byte in place of the BCD
    int violation = 0;                     // byte 3 bit 7
    int violation2 = 0;                    // byte 11 bit 0 (normal and gauge dives)
    std::optional<int> mDepth;             // 0..4095; default the deepest record
    int mDepthFraction = 0;
    int temp = 72;                         // byte 6
    int vari = 0;                          // 0..15
    int custData4 = 0;                     // byte 10 (normal and gauge dives)
    int decomDive = 0;
    int custData1 = 0, custData2 = 0;      // free dives, bytes 8 and 9
    std::optional<int> firstPage;          // default: after the previous dive
};

// The dive's entry as the dive list makes it of the logbook entry.
struct RdEntry {
    int index = 0;           // 0-based position in the logbook, oldest first
    QString diveDate;        // "yyyy/mm/dd"
    QString diveTime;        // "hh:mm"
    int diveNo = 0;          // after the logbook's dive number rule
    int firstPage = 0, lastPage = 0, mode = 0, newDay = 0;
};

struct RdDiveExpect {
    RdEntry entry;
    std::vector<int> pages;          // the record's pages in ring order as written
    bool refused = false;            // nothing of the dive is stored
    int sampleRate = 0;              // the sample interval code (CurrentDive.SampleRate)
    DcColumns diveData;              // DIVEDATA without DIVEID, LIFETIMEDIVENO, MODELSERNO, FIRMWAREREV
    DcColumns diveSettings;          // DIVE_DC_SETTINGS without DIVEID
    std::vector<DcColumns> details;  // DIVEDETAILS in the order written, without DIVEID
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

class RundoImageBuilder {
public:
    static constexpr int kRingStart = 164;
    static constexpr int kRingEnd = 2047;

    // 6789, 6790 or 6870.
    explicit RundoImageBuilder(int modelId = 6789);
    int ModelId() const { return model_; }

    DcImageBuilder& Base() { return base_; }
    const DcImageBuilder& Base() const { return base_; }

    RdDiveExpect AddDive(const RdDiveSpec& spec);
    RdDiveExpect Expect(int diveIndex) const;
    int DiveCount() const { return int(entries_.size()); }
    const RdEntry& Entry(int i) const { return entries_.at(i); }
    // Points dive i at other pages (its logbook entry and the entry given to the converter).
    void SetEntryPages(int diveIndex, int firstPage, int lastPage);
    void SetNextProfilePage(int page) { next_ = page; }

    void SetByte(int page, int offset, uint8_t value) { base_.SetByte(page, offset, value); }
    uint8_t Byte(int page, int offset) const { return base_.Byte(page, offset); }
    QByteArray Memory() const { return base_.Memory(); }
    QByteArray LinkImage() const { return base_.LinkImage(); }
    static int RingPage(int first, int k);

    // The device's settings page 5 (and page 4 bytes 14-15 on model 6870). A new builder
    // holds DefaultDeviceSettings() there, and page 4 bytes 0-3 and 12-13, which the device
    // keeps to itself, hold a non-zero pattern, so a writer that does not send page 4 back as
    // read is caught. Depths are depth pairs (value × 16, low byte first) in the unit system
    // that UNITS picks.
    static DcColumns DefaultDeviceSettings();
    // Packs the row (DC_SETTINGS columns) into the settings pages as a correct writer does.
    void SetDeviceSettings(const DcColumns& row);
    // The pages a correct writer sends for the row, in the order sent: 4 then 5 on model
    // 6870, 5 alone on 6789 and 6790; 16 data bytes each.
    std::vector<std::pair<int, QByteArray>> ExpectedWrittenPages(const DcColumns& row) const;
    // The device's DC_SETTINGS row a correct saver stores into a new row from the pages in
    // memory (DCID, DCSERIALNO and FIRMWAREREV included).
    DcColumns ExpectedDeviceSettings(const QString& firmwareRev) const;

    static QByteArray EncodeSample(const RdSample& s);
    static QByteArray EncodeGasSwitch(const RdGasSwitch& g);
    static QByteArray EncodePause(const RdPause& p);
    static QByteArray EncodeFreeSample(const RdFreeSample& s);

private:
    void WritePage(int page, const QByteArray& bytes);

    int model_;
    DcImageBuilder base_;
    std::vector<RdEntry> entries_;
    int next_ = kRingStart;
};

}  // namespace testsupport
