#pragma once
// Builds the memory of a family-3 dive computer: settings pages, the pointer block of
// page 4, the logbook ring (pages 36-163, two 8-byte entries a page) and dive records in
// the profile ring (page 164 to the model's ring end, wrapping back to 164).
//
// The memory is kept as the device holds it: 16 data bytes a page, no sums. LinkImage()
// gives the 17-byte-a-page image that a download produces (each page followed by the sum
// of its bytes), for feeding the dive list and the converters directly.
//
// AddDive() writes one dive and returns what a correct decoder reads back from it:
// the logbook values, the record's columns and every profile row with its number and time.
// Values out of the range of their bits throw std::invalid_argument, so what is returned
// is always what the bytes hold.
#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVariant>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace testsupport {

// Memory size and geometry of a family-3 model.
struct DcGeometry {
    int pages = 4096;        // 2048, 4096 or 8192
    int lastPage = 4095;     // last page a download reads
    int ringEndPage = 4063;  // last page of the profile ring; the ring starts at page 164
    static DcGeometry For(int modelId);
};

// The device settings of settings pages 5, 7 and 9, one field per settings column, in the
// values those columns hold (flags 0 or 1). The same values fill a dive's opening pages.
struct DcSettings {
    int maxDepth = 130;  // feet
    int edt = 130;       // hours × 100 + minutes
    int page5Byte4 = 0;  // carries no column; kept as it is
    int po2 = 14, po2Gas2 = 14, po2Gas3 = 16;
    int hour = 0, audibleAlarm = 1, units = 0, fo2 = 0, deepStop = 0, conserve = 0, water = 0;
    int maxNibg = 4;
    int dtr = 10;
    int backlight = 5;
    int safetyTime = 16;  // 0, 16, 17 or 32
    int reserved3 = 0;
    int safetyDepth = 1, safetyDepthM = 1;
    int depth1Alarm = 0, depth2Alarm = 0, depth3Alarm = 0, edtAlarm = 0;
    int diveSample = 1;
    int tid1 = 100001, tid2 = 100002, tid3 = 0;
    int tank1On = 1, tank2On = 1, tank3On = 0;
    int maxDepthM = 40;
    int turnPsi = 1000, endPsi = 500;
    int maxDepth1 = 30, maxDepth2 = 50, maxDepth3 = 70;
    int maxDepth1M = 10, maxDepth2M = 15, maxDepth3M = 20;
    int turnPsiM = 70, endPsiM = 35;
};

enum class DcDiveMode { Normal = 0, Gauge = 1, Free = 2, Other = 3 };  // Other: model 6868's mode 3

// One sample record of a normal or gauge dive.
struct DcSample {
    int depth = 10;        // feet, 0..511
    int fraction = 0;      // sixteenths of a foot, 0..15
    int pressure = 0;      // psi, a multiple of 5, 0..5115
    int tank = 1;          // tank bits, 0..3
    bool lostLink = false;
    int o2bg = 0;          // 0..7
    int vari = 0;          // 0..7
    int ntime = 0;         // 0..1023
    int stopDepth = 0;     // feet, a multiple of 10, 0..70
    int vstatus = 0;       // 0, 1, 64 or 65
    int tempChange = 0;    // degrees F since the previous sample, -3..3
    int atrm = 0;          // 0..1023
    int tlbg = 0;          // 0..15
};

// A tank switch or change of the transmitter link.
struct DcSwitch {
    int tank = 2;          // new tank 1..3; 0 keeps the tank
    bool lostLink = false;
    int oldPressure = 0;   // psi, even, 0..8190
    int newPressure = 0;   // psi, even, 0..8190
    int depth = 0;         // feet, 0..511
    int o2 = 0;            // 0..127, the percentage slot beside the depth's high bit
};

// A pause inside the dive.
struct DcGap {
    DcGap(int m = 0, int s = 0) : minutes(m), seconds(s) {}
    // A record with these bytes in place of the BCD of minutes and seconds, for digits
    // that are not digits (a nibble above 9), which a correct converter refuses.
    static DcGap Raw(uint8_t minutesByte, uint8_t secondsByte) {
        DcGap g;
        g.minutesByte = minutesByte;
        g.secondsByte = secondsByte;
        return g;
    }
    int minutes = 0;       // 0..99
    int seconds = 0;       // 0..99
    std::optional<uint8_t> minutesByte, secondsByte;
};

using DcRecord = std::variant<DcSample, DcSwitch, DcGap>;

// One 4-byte sample of a free dive.
struct DcFreeSample {
    int depth = 10;        // feet, 0..4095
    int fraction = 0;      // 0..15
    int ntime = 0;         // 0..2047
    int tlbg = 0;          // 0..15
};

struct DcDiveSpec {
    QDate date{2024, 6, 1};
    QTime time{10, 30};
    int diveNo = 1;
    DcDiveMode mode = DcDiveMode::Normal;
    // Opening page byte 15: the sample interval code (0 = 2 s, 1 = 15 s, 2 = 30 s,
    // 3 = 60 s) of a normal or gauge dive; a free dive's byte, 16 or more.
    std::optional<int> sampleCode;
    std::optional<DcSettings> settings;     // settings in force; default the image's
    std::vector<DcRecord> records;          // normal and gauge dives
    std::vector<DcFreeSample> freeSamples;  // free dives
    int startTemp = 75;                     // degrees F, gas page
    std::optional<int> temp;                // closing page temperature; default the lowest reached
    int startPressure = 3000;               // psi, tank 1, gas page
    int endPressure = 1000;                 // psi, closing page
    std::array<int, 3> fo2{21, 32, 50};
    std::array<int, 10> tissueWhole{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::array<int, 10> tissueFraction{128, 64, 255, 1, 0, 32, 16, 8, 200, 100};
    int otud = 20, otus = 30;               // 0..255 × 16 + 15
    int surfaceMinutes = 105;               // surface interval, 0..99 h 59 min
    int violation = 0, decoDive = 0, maxPo2 = 12, vari = 0, lowBatteries = 0;  // closing page
    int custData1 = 0, custData2 = 0;       // free dives, closing page bytes 8 and 9
    std::optional<int> maxDepth;            // closing page depth; default the deepest sample
    std::optional<int> maxDepthFraction;
    std::optional<int> durationSeconds;     // closing page bottom time; default the samples' time
    std::optional<int> firstPage;           // where the record starts; default after the last dive
};

// The columns of one stored row a correct download writes, by column name; a column that
// is not listed holds its default (NULL in every table here). Flags are -1 and 0 where the
// column is a Yes/No column, 0 and 1 where it mirrors a device flag.
using DcColumns = QMap<QString, QVariant>;

// One row a correct decoder writes for the dive's profile.
struct DcExpectedRow {
    enum class Kind { Sample, Switch, Filler, FreeSample };
    Kind kind = Kind::Sample;
    int ordNo = 0, bTime = 0, depth = 0, fo2 = 0, nTime = 0, sDepth = 0, atrm = 0;
    int tlbg = 0, o2bg = 0, vStatus = 0, newSpsi = 0;
    std::optional<int> oldEpsi;  // set on switch rows and their copies
    int tankNo = 0;
    bool switched = false, lostLink = false;
    int vari = 0, temp = 0;
};

struct DcDiveExpect {
    int entryIndex = 0;       // 0-based position of the entry in the logbook, oldest first
    int walkNo = 1;           // entryIndex + 1
    QString diveDate;         // "yyyy/mm/dd"
    QString diveTime;         // "hh:mm", 24-hour
    int diveNo = 0;           // after the model's dive number rule
    int newDay = 0;
    int mode = 0;             // as the logbook gives it
    int dataType = 1;         // mode × 16 + 1
    bool gaugeDive = false;
    int firstPage = 0, lastPage = 0;
    std::vector<int> pages;   // the record's pages in order, opening to closing
    // Closing page.
    int bTime = 0;            // minutes
    int custData3 = 0;        // seconds part; 0 is not written
    int mDepth = 0, tDepth = 0;
    int temp = 0;
    int endPressure = 0;
    int violation = 0;
    // Tissue and gas pages.
    std::array<double, 10> n{};
    int otud = 0, otus = 0;
    QString sTime;            // "hh:mm"
    int spsi = 0;
    std::array<int, 3> fo2{};
    int snapshot = 0;         // recorded sample code
    int sampleInterval = 0;   // seconds
    DcSettings settings;      // settings written into the opening pages
    // Profile.
    std::vector<DcExpectedRow> rows;
    int elapsedSeconds = 0;   // time of the last row
    int lastOrdNo = 0;        // highest ORDNO counter reached
    int keptSamples = 0;      // sample rows kept (event and filler rows not counted)
    int depthSum = 0;         // sum of DEPTH over the kept sample rows
    std::array<int, 3> tankSeconds{};
    std::array<int, 3> tankDepthSum{}, tankSamples{};
    int currentTank = 1;      // tank in use at the end
    std::array<int, 3> startPsi{}, endPsi{};  // tanks 1-3 after the summary rules
    int sampleViolation = 0;  // a free-dive sample reached TLBG 8
    int recordedSeconds = 0;  // the closing page's duration as stored: 60 × bTime + custData3

    // What a correct download stores of the dive, worked out from the record layouts and
    // the conversion rules (not from any converter):
    bool refused = false;           // nothing: the record cannot be a dive (bad gap digits)
    DcColumns diveData;             // DIVEDATA, without DIVEID, LIFETIMEDIVENO, MODELSERNO
                                    // and FIRMWAREREV, which the download supplies
    DcColumns diveSettings;         // DIVE_DC_SETTINGS, without DIVEID
    std::vector<DcColumns> details; // DIVEDETAILS in ORDNO order, without DIVEID
    // diveData with the columns of the download added.
    DcColumns StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const;
};

// Logbook and profile pointers of page 4.
struct DcPointers {
    int logStartPage = 163, logStartOffset = 0;
    int logEndPage = 163, logEndOffset = 8;
    int profileStartPage = 164, profileEndPage = 164;
};

class DcImageBuilder {
public:
    // Models 6877 and 6771 take logbook layout A, 6868 layout B, 6871, 6876 and 6778 the
    // four-tank layout, 6766 the layout of 6768, 6776 a free-dive layout of its own (these
    // through AddLogEntry only: their records are laid out by the builders of their models).
    explicit DcImageBuilder(int modelId = 6877);

    int ModelId() const { return model_; }
    const DcGeometry& Geometry() const { return geo_; }

    void SetSerialNumber(int serial);   // page 0, bytes 10-12, six BCD digits
    int SerialNumber() const { return serial_; }
    // The device's DC_SETTINGS row that a download or settings read stores from the
    // settings pages (DCID, DCSERIALNO, FIRMWAREREV included).
    DcColumns ExpectedDeviceSettings(const QString& firmwareRev) const;
    void SetSettings(const DcSettings& s);
    const DcSettings& Settings() const { return settings_; }
    // Ring position (0..255) of the first logbook entry; call before the first AddDive.
    void SetLogStart(int position);
    // Page where the next record starts (164..ring end).
    void SetNextProfilePage(int page);

    DcDiveExpect AddDive(const DcDiveSpec& spec);
    // Writes the logbook entry of a record that the caller has laid out on pages first to
    // last (ring order), moves the pointers of page 4 and the next record's page, and gives
    // the entry's index. For builders of other record layouts that share this logbook.
    int AddLogEntry(const DcDiveSpec& spec, int first, int last);
    int DiveCount() const { return entries_; }

    QByteArray Memory() const { return mem_; }  // pages × 16 bytes
    QByteArray LinkImage() const;               // pages × 17 + 1 bytes, each page with its sum

    // Raw access for damaged images.
    void SetByte(int page, int offset, uint8_t value);
    uint8_t Byte(int page, int offset) const;
    QByteArray Page(int page) const;
    // Page and byte offset (0 or 8) of logbook entry i (0 = the first added).
    std::pair<int, int> EntryAddress(int entryIndex) const;
    void SetEntryByte(int entryIndex, int b, uint8_t value);
    void SetEntryPages(int entryIndex, int firstPage, int lastPage);  // low 12 bits of each
    void SetPointers(const DcPointers& p);
    DcPointers Pointers() const { return pointers_; }
    // Page k of a record that starts at first, wrapped into the ring.
    int RingPage(int first, int k) const;

    // Settings pages as the device lays them out from the columns.
    static QByteArray EncodePage5(const DcSettings& s);
    static QByteArray EncodePage7(const DcSettings& s);
    static QByteArray EncodePage9(const DcSettings& s);
    // BCD byte of 0..99.
    static uint8_t Bcd(int v);

private:
    QByteArray EncodeEntry(const DcDiveSpec& spec, int first, int last) const;
    void WritePage(int page, const QByteArray& bytes);
    void WritePointers();

    int model_;
    int serial_ = 0;
    DcGeometry geo_;
    DcSettings settings_;
    QByteArray mem_;
    int logStart_ = 0;
    int entries_ = 0;
    int nextPage_ = 164;
    int oldestFirst_ = -1;
    DcPointers pointers_;
};

}  // namespace testsupport
