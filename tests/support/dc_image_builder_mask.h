#pragma once
// Builds the memory of the mask-mounted model 6771: its logbook and pointers as the other
// family-3 models keep them (DcImageBuilder does those), and dive records in its own layout
// in the profile ring (pages 164 to 2047, wrapping back to 164):
//   first page      settings in force, sample interval code
//   first + 1       tissue values N1-N8
//   first + 2       N9, N10, oxygen toxicity, surface interval, transmitter, start temperature
//   profile pages   two 8-byte records a page (samples and tank records), four 4-byte records
//                   a page in a free dive
//   last page       duration, depth, end pressure, temperature, alarms
//
// AddDive() writes one dive from known values and returns what a correct converter stores
// of it. Expect() works the stored rows out again from the bytes as they now lie in memory,
// so a test that damages a record (SetByte, SetEntryPages) asks for the rows afresh.
//
// The expected rows follow the record layouts and conversion rules of the model, with these
// rules mended where they lose or invent data:
// - interval codes 4 to 15 are taken as 60 s (they would give every row time 0);
// - tank records met before the first sample are numbered 0, 1, 2, ... in memory order and
//   the first sample takes the number after the last of them (one such record keeps ORDNO 0
//   and the first sample ORDNO 1, as before; two no longer share ORDNO 0);
// - AVGDEPTH is the sum of the sample depths over the number of sample rows (tank records
//   do not count);
// - the dive time is raised as a whole: when the samples' time is longer than the end
//   page's BTIME × 60 + seconds, BTIME and CUSTDATA3 both come from the samples;
// - a record whose end page lies among its own header pages (first page <= last page but
//   first + 3 past the ring end) has no profile pages and gives no sample rows;
// - a record whose first or last page lies outside the ring, or whose mode byte does not fit
//   its dive mode, is refused: nothing of it is stored.
#include "support/dc_image_builder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace testsupport {

// Settings in force, header page 1. Values as the bytes hold them.
struct MaskSettings {
    int maxDepth = 130;      // UNITS 0: 12-bit feet; UNITS 1: 16-bit, metric column
    int edtHours = 1, edtMinutes = 30;  // EDT = hours × 100 + minutes; hours 0..15, minutes 0..99
    int turnPsi = 1000, endPsi = 500;   // 0..32767
    int maxDepth1 = 30, maxDepth2 = 50, maxDepth3 = 70;  // free dives, bytes 0-1, 4-5, 6-7
    // DiveSettingsByte, bit by bit. receiverBit is the raw bit 2 (RECEIVER is stored inverted).
    int hour = 0, audibleAlarm = 1, receiverBit = 0, units = 0, fo2 = 0, gauge = 0, conserve = 0, water = 0;
    int maxNibg = 4;         // low nibble of byte 9, 0..15
    int backlight = 3;       // high nibble of byte 9, 0..15
    int dtr = 10;            // 0..99, BCD
    int po2 = 14;            // byte 11
    int reserved1Byte = 2;   // byte 12
    int safetyTime = 3;      // low nibble of byte 13
    int safetyDepth = 1;     // high nibble of byte 13
    // AlarmByte of a free dive (byte 14).
    int depth1Alarm = 0, depth2Alarm = 0, depth3Alarm = 0, edtAlarm = 0;
};

// One 8-byte sample of a normal or gauge dive.
struct MaskSample {
    int depth = 40;          // feet, 0..511
    int fraction = 0;        // sixteenths, 0..15
    int drop = 0;            // psi dropped since the previous sample, 0..255
    int tlbg = 0;            // 0..15
    int o2bg = 0;            // 0..7
    int tempStep = 0;        // -3..3 degrees F
    int ascent = 0;          // ascent-rate code 0..7
    int ntime = 0;           // 0..4095
    int stopCode = 0;        // 0..7, SDEPTH = 10 × code
    bool lostLink = false;
    int atrm = 0;            // 0..1023
    int vstatus = 0;         // 0..15
};

// An 8-byte tank record (byte 0 = 0xAA).
struct MaskTankRecord {
    bool lostLink = false;
    int temp = 70;           // 0..255
    int depth = 0;           // feet, 0..4095
    int pressure = 3000;     // psi, 0..65535
};

// An all-zero slot.
struct MaskEmptySlot {};

using MaskSlot = std::variant<MaskSample, MaskTankRecord, MaskEmptySlot>;

// One 4-byte sample of a free dive; empty = an all-zero slot.
struct MaskFreeSample {
    int depth = 20;          // feet, 0..4095
    int fraction = 0;        // 0..15
    int ntime = 0;           // 0..2047
    int tlbg = 0;            // 0..15
    bool empty = false;
};

struct MaskDiveSpec {
    // The logbook's byte 3 gives bit 5 both to the day and to the year, so the years 2016 to
    // 2031 (year bit 4 set) cannot be written: AddDive refuses them.
    QDate date{2015, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;
    DcDiveMode mode = DcDiveMode::Normal;  // Normal, Gauge or Free
    // Header page 1 byte 15: the sample interval code in the low nibble of a normal or gauge
    // dive (default 1: 15 s), a non-zero high nibble in a free dive (default 0x10).
    std::optional<int> modeByte;
    MaskSettings settings;
    std::vector<MaskSlot> records;           // normal and gauge dives, in memory order
    std::vector<MaskFreeSample> freeRecords; // free dives
    std::array<int, 10> tissueWhole{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 255, 0, 1, 64, 32, 16, 8, 200, 100};
    int otud = 20, otus = 30;              // 0..4335 (high byte × 16 + low byte)
    int surfaceHours = 1, surfaceMinutes = 45;  // 0..99 each, BCD
    int tid1 = 123456;                     // six decimal digits
    int startTemp = 75;                    // header page 3 byte 15
    // End page.
    int bTimeHours = 0;                    // 0..15
    std::optional<int> bTimeMinutes;       // 0..99 (free dive: 0..15); default from the samples
    int seconds = 0;                       // 0..99 BCD; 0: CUSTDATA3 not written
    int violation = 0;
    std::optional<int> mDepth;             // 0..4095 feet; default the deepest slot
    int mDepthFraction = 0;
    int endPressure = 0;                   // normal: 0..65535
    int temp = 70;                         // normal: byte 11; free: byte 6
    int xLowBatt = 0, xLowBatt2 = 0, xLowBatt3 = 0, rLowBatt = 0;
    int vari = 0;                          // 0..7
    int decomDive = 0;
    int fo2 = 21;                          // byte 15
    int custData1 = 0, custData2 = 0;      // free dive bytes 8 and 9
    std::optional<int> firstPage;          // default: after the previous dive
};

// The dive's logbook entry as the dive list gives it to the converter.
struct MaskEntry {
    int index = 0;           // 0-based position in the logbook, oldest first
    QString diveDate;        // "yyyy/mm/dd"
    QString diveTime;        // "hh:mm"
    int diveNo = 0, firstPage = 0, lastPage = 0, mode = 0, newDay = 0;
};

struct MaskDiveExpect {
    MaskEntry entry;
    std::vector<int> pages;          // the record's pages in ring order as written
    bool refused = false;            // nothing of the dive is stored
    enum class Refusal { None, OutOfRing, ModeByte } refusal = Refusal::None;
    DcColumns diveData;              // DIVEDATA without DIVEID, LIFETIMEDIVENO, MODELSERNO, FIRMWAREREV
    DcColumns diveSettings;          // DIVE_DC_SETTINGS without DIVEID
    std::vector<DcColumns> details;  // DIVEDETAILS in memory order, without DIVEID
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

class MaskImageBuilder {
public:
    static constexpr int kModelId = 6771;
    static constexpr int kRingStart = 164;
    static constexpr int kRingEnd = 2047;

    MaskImageBuilder();

    // Serial number, logbook, pointers and raw access.
    DcImageBuilder& Base() { return base_; }
    const DcImageBuilder& Base() const { return base_; }

    MaskDiveExpect AddDive(const MaskDiveSpec& spec);
    // The rows a correct converter stores of entry i, from memory as it now is.
    MaskDiveExpect Expect(int entryIndex) const;
    int DiveCount() const { return int(entries_.size()); }
    const MaskEntry& Entry(int i) const { return entries_.at(i); }
    // Points entry i at other pages (logbook bytes and the entry given to the converter).
    void SetEntryPages(int entryIndex, int firstPage, int lastPage);
    void SetNextProfilePage(int page) { base_.SetNextProfilePage(page); next_ = page; }

    void SetByte(int page, int offset, uint8_t value) { base_.SetByte(page, offset, value); }
    uint8_t Byte(int page, int offset) const { return base_.Byte(page, offset); }
    QByteArray Memory() const { return base_.Memory(); }
    QByteArray LinkImage() const { return base_.LinkImage(); }
    static int RingPage(int first, int k);

    static QByteArray EncodeSample(const MaskSample& s);
    static QByteArray EncodeTankRecord(const MaskTankRecord& t);
    static QByteArray EncodeFreeSample(const MaskFreeSample& s);

private:
    void WritePage(int page, const QByteArray& bytes);

    DcImageBuilder base_;
    std::vector<MaskEntry> entries_;
    int next_ = kRingStart;
};

}  // namespace testsupport
