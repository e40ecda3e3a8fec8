#pragma once
// Builds the 2048-page memory of a family-2 or family-1 dive computer (16 data bytes a
// page, no sums; DcSimulator with family 2 or 1 serves it):
//
//   family 2 (6782, 6674, 6675, 6676)          family 1 (6585, 6590, 6669)
//   page 0   serial, bytes 11-13 binary         serial, bytes 10-12 BCD (6585: 11-13)
//   page 4   log pointers, bytes 4-7            log pointers, bytes 4-7
//   page 5   settings                           settings
//   log      pages 64-95, 64 entries            pages 36-67, 64 entries
//   profiles pages 96-2047, wrapping to 96      pages 68-2047, wrapping to 68
//
// A pointer is a byte address (page × 16 + 0 or 8) in two bytes, low byte first. The
// family-2 end pointer names the free entry after the newest dive; the family-1 end pointer
// names the newest dive. The builder leaves the entry at a family-2 end pointer erased
// (0xFF), so the newest dive is the one before it whether or not a reader lists that slot.
//
// AddDive() writes one dive and returns what a correct download stores of it, worked out
// from the dive given here and the record layouts (never from the code under test): the
// dive-list values and the DIVEDATA and DIVEDETAILS columns. Values outside the bits that
// hold them throw std::invalid_argument.
#include "support/dc_image_builder.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// One 8-byte profile sample.
struct F12Sample {
    int depth = 20;       // feet: family 2 0..511, family 1 0..255
    int vari = 0;         // family 2 0..3, family 1 0..5
    int vstatus = 0;      // 0..15
    int ntime = 0;        // family 2 0..4095, family 1 0..2047
    int stopDepth = 0;    // feet, a multiple of 10: family 2 0..150, family 1 0..70
    int tlbg = 0;         // 0..the model's bar-graph size (6782: 8, 6590: 12, others 0)
    int o2bg = 0;         // family 2 0..5, family 1 0..the model's size (6590: 6, others 5)
    int temp = 70;        // 0..255
    int atrm = 0;         // family 1, 0..15
    bool empty = false;   // eight zero bytes: a correct converter stores no row
    // The minute written in the sample in place of the one its time gives (a stamp that
    // jumps, which a correct converter drops).
    std::optional<int> minuteStamp;
};

struct F12DiveSpec {
    QDate date{2024, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;                        // 1..99 (family 1: 25 and 31 read back as 1)
    int sampleCode = 1;                    // 0 = 2 s, 1 = 15 s, 2 = 30 s, 3 = 60 s
    std::vector<F12Sample> samples;
    std::optional<int> maxDepth;           // summary; default the deepest sample
    int fo2 = 21;
    int temp = 68;                         // summary temperature
    bool gauge = false;                    // family 2: summary byte 14 0xEE (else 0xEF)
    bool violation = false;
    std::array<int, 10> tissueWhole{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 64, 255, 1, 0, 32, 16, 8, 200, 100};
    int otud = 20, otus = 30;              // 0..255 + 16 × 255
    int surfaceHours = 1, surfaceMinutes = 45;
    int startPsi = 3000, endPsi = 1000;    // family 1, even, 0..8190
    int airConsumption = 0;                // family 1
    int summaryVari = 0;                   // family 1, 0..5
    bool endMarker = true;                 // false: a corrupted record no download may store
    std::optional<int> firstPage;          // where the record starts; default after the last one
};

struct F12DiveExpect {
    int walkNo = 1;            // dive-list row (the reader's number n, from the oldest entry)
    QString diveDate;          // "yyyy/mm/dd"
    QString diveTime;          // "hh:mm", 24-hour
    int diveNo = 0;
    int firstPage = 0, lastPage = 0;
    std::vector<int> pages;    // the record's pages in order, wrapped into the ring
    bool refused = false;      // no end marker: nothing may be stored
    DcColumns diveData;        // DIVEDATA without DIVEID, LIFETIMEDIVENO, MODELSERNO, FIRMWAREREV
    std::vector<DcColumns> details;  // DIVEDETAILS in ORDNO order, without DIVEID
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

// Settings page 5 as columns of DC_SETTINGS (the layout of the model's family).
struct F12Settings {
    int maxDepth = 130;        // 0..330
    int edt = 130;             // hours × 100 + minutes
    int turnPsi = 1500, endPsi = 500;
    int water = 0, hour = 0, audibleAlarm = 1, fo2 = 0, units = 0;
    int gauge = 0, conserve = 0, receiver = 0;  // family 1
    int maxNibg = 4;
    int dtr = 10;              // 0..20
    int po2 = 14;
    int backlight = 1;         // 0..2
    int safetyTime = 3, safetyDepth = 1;  // byte 13 nibbles
    int page5Byte14 = 0;
    int diveSample = 2;        // 0..6
    int lowBits8 = 0;          // family 2: bits 0-1 of byte 8, kept by a writer
};

class Family12ImageBuilder {
public:
    explicit Family12ImageBuilder(int modelId = 6782);

    int ModelId() const { return model_; }
    int Family() const { return family_; }
    int FirstLogPage() const { return family_ == 2 ? 64 : 36; }
    int LastLogPage() const { return family_ == 2 ? 95 : 67; }
    int RingStartPage() const { return family_ == 2 ? 96 : 68; }
    static constexpr int kLastPage = 2047;

    void SetSerialNumber(int serial);  // 0..999999
    int SerialNumber() const { return serial_; }
    void SetSettings(const F12Settings& s);
    const F12Settings& Settings() const { return settings_; }
    static QByteArray EncodePage5(int modelId, const F12Settings& s);
    // The DC_SETTINGS columns a correct settings read stores from page 5 and page 0.
    DcColumns ExpectedDeviceSettings(const QString& firmwareRev) const;

    // Ring slot (0..63) of the oldest entry; call before the first AddDive.
    void SetLogStart(int slot);
    // Page where the next record starts.
    void SetNextProfilePage(int page);

    F12DiveExpect AddDive(const F12DiveSpec& dive);
    // The k-th of the dives tydra_dcsim serves (k from 0): normal dives at the four sample
    // rates, a gauge dive in family 2, now and then a decompression stop.
    static F12DiveSpec DemoDive(int k, int family);
    int DiveCount() const { return entries_; }

    QByteArray Memory() const { return mem_; }
    QByteArray LinkImage() const;  // 17 bytes a page (with its sum), plus one

    // Raw access for damaged images.
    void SetByte(int page, int offset, uint8_t value);
    uint8_t Byte(int page, int offset) const;
    QByteArray Page(int page) const;
    std::pair<int, int> SlotAddress(int slot) const;  // page and offset (0 or 8)
    // Sets the log pointers by hand (page, offset 0 or 8 each).
    void SetPointers(int startPage, int startOffset, int endPage, int endOffset);
    // Page k of a record that starts at first, wrapped into the ring.
    int RingPage(int first, int k) const;

private:
    void WritePage(int page, const QByteArray& bytes);
    void WriteEntry(int slot, const QByteArray& entry);
    void WritePointers();
    F12DiveExpect Expect(const F12DiveSpec& dive, const std::vector<int>& pages) const;

    int model_;
    int family_;
    int serial_ = 123456;
    F12Settings settings_;
    QByteArray mem_;
    int logStart_ = 0;
    int entries_ = 0;
    int nextPage_ = 0;
    int ringUsed_ = 0;  // pages of the records laid since the last SetNextProfilePage
};

}  // namespace testsupport
