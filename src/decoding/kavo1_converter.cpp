#include "decoding/kavo1_converter.h"

#include "common/model_tables.h"
#include "common/units.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace decoding {

using namespace bytes;

namespace {

constexpr int kHeaderPages = 4;
constexpr int kNormalCeiling = 330;   // normal and free dives
constexpr int kGaugeCeiling = 660;
constexpr int kGasSwitch = 0xAA;
constexpr int kPause = 0xBB;
constexpr int kPauseNoStopNTime = 599;
constexpr int kNoTemperature = 1000;
// The transfer window holds the firmware build at 0: no step of a download reads one.
// It makes the high part of CUSTDATA2 (build × 256), whose low byte a free dive fills.
constexpr int kFirmwareBuild = 0;

// Upper 12 bits of the word hi:lo (the low nibble of lo dropped).
int Upper12(quint8 lo, quint8 hi) { return 16 * hi + Hi(lo); }
int Word(quint8 lo, quint8 hi) { return 256 * hi + lo; }
// A 13-bit pressure: the low five bits of hi above lo.
int Pressure(quint8 lo, quint8 hi) { return 256 * (hi & 0x1F) + lo; }
// A 10-bit depth in whole feet: the low six bits of hi above the high nibble of lo.
int Depth10(quint8 lo, quint8 hi) { return 16 * (hi & 0x3F) + Hi(lo); }
// Hours, minutes and seconds as the profile records them.
int ClockTime(int hours, quint8 minutes, quint8 seconds) { return 3600 * hours + 60 * Bcd(minutes) + Bcd(seconds); }

QVariant YesNo(bool on) { return on ? -1 : 0; }

void SetTemperatures(ColumnValues& d, int temp) {
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) d.Set(c, temp);
}

// What the header steps hand to the profile pass and the summary.
struct Header {
    bool freeDive = false;
    bool gaugeDive = false;
    int sampleCode = 0;
    int mDepth = 0;             // MDEPTH after its caps
    int temp = 0;               // TEMP of the end page
    int recordedSeconds = 0;    // the dive's duration as its end page records it
    int startPressure = 0;      // header page 3
    int endPressure = 0;        // end page; 0 for a free dive
    int headerTemp = 0;         // header page 3 byte 15
    std::array<std::optional<bool>, 3> tankOn{};   // a free dive decides none
};

void DecodeFlags(ColumnValues& s, quint8 b) {
    const char* flags[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "TMT23USE", "CONSERVE", "WATER"};
    for (int bit = 0; bit < 8; ++bit) s.Set(QLatin1String(flags[bit]), Bit(b, bit));
}

// Bytes 9 to 13 of header page 0, the same in every mode.
void DecodeCommonSettings(ColumnValues& s, const PageBytes& h, int modelId, bool metric) {
    s.Set("MAXNIBG", std::min<int>(Lo(h[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("DTR", Bcd(h[10]));
    s.Set("PO2", h[11]);
    s.Set("BACKLIGHT", Lo(h[12]));
    s.Set("DEEPSTOP", Global_Functions::InvertSettingFlag(Bit(h[12], 4)));
    s.Set("NDL", Bit(h[12], 5));
    s.Set("SAFETYTIME", Lo(h[13]));
    if (metric)
        s.Set("SAFETYDEPTH_M", Hi(h[13]) + 3);
    else
        s.Set("SAFETYDEPTH", Hi(h[13]));
}

void DecodeFreeSettings(ColumnValues& s, const PageBytes& h, int modelId) {
    DecodeFlags(s, h[8]);
    const bool metric = Bit(h[8], 3) == 1;
    DecodeCommonSettings(s, h, modelId, metric);
    for (int n = 1; n <= 3; ++n) s.Set(QStringLiteral("DEPTH%1ALARM").arg(n), Bit(h[14], n));
    for (int n = 1; n <= 3; ++n)
        s.Set(QStringLiteral("MAXDEPTH%1").arg(n) + (metric ? QStringLiteral("_M") : QString()),
              Upper12(h[2 * n - 2], h[2 * n - 1]));
}

void DecodeNormalSettings(ColumnValues& s, const PageBytes& h, const PageBytes& tx, int modelId, int sampleCode) {
    s.Set("DIVESAMPLE", sampleCode);
    DecodeFlags(s, h[8]);
    const bool metric = Bit(h[8], 3) == 1;
    s.Set(metric ? "MAXDEPTH_M" : "MAXDEPTH", Upper12(h[0], h[1]));
    s.Set("EDT", 100 * Lo(h[3]) + Bcd(h[2]));
    // The imperial pressures are whole words and may pass 32767: the columns hold them.
    s.Set(metric ? "TURNPSI_M" : "TURNPSI", metric ? Upper12(h[4], h[5]) : Word(h[4], h[5]));
    s.Set(metric ? "ENDPSI_M" : "ENDPSI", metric ? Upper12(h[6], h[7]) : Word(h[6], h[7]));
    DecodeCommonSettings(s, h, modelId, metric);
    // A buddy's transmitter is marked by 1000000 unless its tank is switched off.
    const int budTid1 = SixBcd(tx[10], tx[11], tx[12]) + (Bit(tx[9], 6) && !Bit(tx[9], 2) ? 1000000 : 0);
    const int budTid2 = SixBcd(tx[13], tx[14], tx[15]) + (Bit(tx[9], 7) && !Bit(tx[9], 3) ? 1000000 : 0);
    s.Set("BUDTID1", budTid1);
    s.Set("BUDTID2", budTid2);
    s.Set("TMT23USE", budTid1 > 1000000 || budTid2 > 1000000 ? 1 : 0);
}

// Transmitters and tanks of header page 1 (normal and gauge dives).
void DecodeTanks(Header& h, ColumnValues& d, const PageBytes& tx) {
    d.Set("TID1", SixBcd(tx[0], tx[1], tx[2]));
    d.Set("TID2", SixBcd(tx[3], tx[4], tx[5]));
    d.Set("TID3", SixBcd(tx[6], tx[7], tx[8]));
    const bool tank1 = !Bit(tx[9], 1);
    const bool tank2 = tank1 && !Bit(tx[9], 6) && !Bit(tx[9], 2);
    const bool tank3 = tank2 && !Bit(tx[9], 7) && !Bit(tx[9], 3);
    h.tankOn = {tank1, tank2, tank3};
    d.Set("TANK1ON", YesNo(tank1));
    d.Set("TANK2ON", YesNo(tank2));
    d.Set("TANK3ON", YesNo(tank3));
    d.Set("RECVON", YesNo(!tank1 && !tank2 && !tank3));
}

void DecodeDuration(Header& h, ColumnValues& d, const PageBytes& e) {
    const int minutes = 60 * Lo(e[1]) + Bcd(e[0]);
    d.Set("BTIME", minutes);
    int seconds = 0;
    if (Bcd(e[2]) > 0) {
        seconds = Bcd(e[2]) % 60;
        d.Set("CUSTDATA3", seconds);
    }
    h.recordedSeconds = 60 * minutes + seconds;
    d.Set("VIOLATION", Bit(e[1], 7));
}

void DecodeFreeEnd(Header& h, ColumnValues& d, const PageBytes& e) {
    DecodeDuration(h, d, e);
    h.mDepth = Depth10(e[4], e[5]);   // not capped: the samples are
    d.Set("MDEPTH", h.mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.temp = e[6];
    SetTemperatures(d, h.temp);
    d.Set("CUSTDATA1", e[8]);
    d.Set("CUSTDATA2", 256 * kFirmwareBuild + e[9]);
}

void DecodeNormalEnd(Header& h, ColumnValues& d, const PageBytes& e) {
    DecodeDuration(h, d, e);
    d.Set("VARI", std::min(e[5] >> 5, 5));
    int mDepth = Depth10(e[4], e[5]);
    if (!h.gaugeDive) mDepth = std::min(mDepth, kNormalCeiling);
    h.mDepth = std::min(mDepth, kGaugeCeiling);
    d.Set("MDEPTH", h.mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.temp = e[6];
    SetTemperatures(d, h.temp);
    h.endPressure = Pressure(e[8], e[9]);
    d.Set("XLOWBATT", Bit(e[10], 0));
    d.Set("XLOWBATT2", Bit(e[10], 1));
    d.Set("XLOWBATT3", Bit(e[10], 2));
    d.Set("RLOWBATT", Bit(e[10], 3));
    d.Set("DECOMDIVE", Bit(e[12], 7));
}

// Header pages 2 and 3, every mode.
void DecodeTissuePages(Header& h, ColumnValues& d, const PageBytes& p2, const PageBytes& p3) {
    for (int k = 0; k < 8; ++k) d.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(p2[2 * k], p2[2 * k + 1]));
    d.Set("N9", TissueValue(p3[0], p3[1]));
    d.Set("N10", TissueValue(p3[2], p3[3]));
    d.Set("OTUD", 16 * p3[5] + p3[4]);
    d.Set("OTUS", 16 * p3[7] + p3[6]);
    d.Set("STIME", QString::asprintf("%02d:%02d", Bcd(p3[9]), Bcd(p3[8])));
    h.startPressure = Pressure(p3[10], p3[11]);
    d.Set("SPSI", h.startPressure);
    d.Set("FO2", p3[12]);
    d.Set("FO2GAS2", p3[13]);
    d.Set("FO2GAS3", p3[14]);
    h.headerTemp = p3[15];
}

// The profile pass: sample rows, gas-switch rows and the filler rows of pauses, with
// the running values the summary is made from.
//
// Normal and gauge records carry the clock time of the dive computer. That clock
// stands still through a pause, whose length the pause record gives instead, so a
// row's BTIME is its clock time plus the pauses met before it: the rows after a pause
// follow its filler rows in time. Tank times use the clock alone.
class Kavo1Walk {
public:
    explicit Kavo1Walk(const Header& h) : h_(h), interval_(SampleIntervalOf(h.sampleCode)) {}

    void Page(const PageBytes& page) {
        if (h_.freeDive) {
            // Every non-blank record is a sample, whatever its first byte.
            for (int k = 0; k < 4; ++k) {
                const quint8* b = page.data() + 4 * k;
                if (std::any_of(b, b + 4, [](quint8 x) { return x != 0; })) FreeSample(b);
            }
            return;
        }
        const quint8* b = page.data();
        if (b[0] == kPause)
            Pause(b);
        else if (b[0] == kGasSwitch)
            GasSwitch(b);
        else if (std::any_of(b, b + 16, [](quint8 x) { return x != 0; }))
            NormalSample(b);
    }

    void Summarize(ColumnValues& d) const {
        if (h_.temp == 0 && lowestTemp_ < kNoTemperature) d.Set("TEMP", lowestTemp_);
        if (elapsed_ > 0 && begun_) {
            // Only the rows whose depth entered the sum divide it: switch rows, skipped
            // numbers and pause fillers would make the average too shallow.
            if (depthRows_ > 0) d.Set("AVGDEPTH", depthSum_ / depthRows_);
            for (int t = 0; t < 3; ++t) {
                d.Set(QStringLiteral("BTIME%1").arg(t + 1), tankTime_[t]);
                if (tankSamples_[t] > 0)
                    d.Set(QStringLiteral("AVGDEPTH%1").arg(t + 1), double(tankDepthSum_[t]) / tankSamples_[t]);
            }
        }
        std::array<int, 3> start = startPsi_, end = endPsi_;
        start[0] = std::max(h_.startPressure, start[0]);
        end[size_t(tank_ - 1)] = h_.endPressure;
        for (int t = 0; t < 3; ++t) {
            if (h_.tankOn[t] == false) start[t] = end[t] = 0;
            const QString n = t == 0 ? QString() : QString::number(t + 1);
            d.Set("SPSI" + n, start[t]);
            d.Set("EPSI" + n, end[t]);
        }
        // The bottom time is one duration: the profile replaces it only when it lasts longer.
        if (elapsed_ > h_.recordedSeconds) {
            d.Set("BTIME", elapsed_ / 60);
            d.Set("CUSTDATA3", elapsed_ % 60);
        }
    }

    std::vector<DetailRow> TakeRows() { return std::move(rows_); }

private:
    // Depths of normal and gauge samples and of switch rows.
    int CapNormal(int depth) const {
        if (!h_.gaugeDive) depth = std::min(depth, kNormalCeiling);
        return std::min(std::min(depth, kGaugeCeiling), h_.mDepth);
    }
    int CapFree(int depth) const { return std::min(std::min(depth, kNormalCeiling), h_.mDepth); }

    // Past the dive's deepest point no sample row keeps its sixteenths.
    void DeepestPoint(DetailRow& row) {
        deepest_ = std::max(deepest_, row.depth + row.fo2 / 16.0);
        if (deepest_ > h_.mDepth) row.fo2 = 0;
    }

    void Keep(const DetailRow& row) {
        if (row.ordNo > kMaxOrdNo) throw CorruptDive("the dive holds more rows than it can number", kValuesDoNotFitText);
        rows_.push_back(row);
    }
    // A sample or pause filler row: the profile has begun.
    void Store(const DetailRow& row) {
        Keep(row);
        begun_ = true;
    }

    void KeepSampleValues(const DetailRow& row) {
        lastTlbg_ = row.tlbg;
        lastO2bg_ = row.o2bg;
        lastNTime_ = row.nTime;
        lastSDepth_ = row.sDepth;
        lastVari_ = row.vari;
    }

    void FreeSample(const quint8* b) {
        elapsed_ += interval_;
        DetailRow row;
        row.ordNo = count_ + 1;
        row.tankNo = 0;
        row.bTime = elapsed_;
        row.tlbg = std::min(Hi(b[3]), 5);
        row.o2bg = row.tlbg == 5 ? 5 : 0;
        row.vStatus = row.tlbg == 5 ? 1 : 0;
        row.newSpsi = 0;
        row.vari = 0;
        row.sDepth = 0;
        row.atrm = 0;
        row.lostLink = false;
        row.depth = CapFree(16 * b[1] + Hi(b[0]));
        row.fo2 = Lo(b[0]);
        DeepestPoint(row);
        row.nTime = 256 * (b[3] & 3) + b[2];
        row.temp = h_.headerTemp;
        depthSum_ += row.depth;
        ++depthRows_;
        KeepSampleValues(row);
        ++count_;
        Store(row);
    }

    void NormalSample(const quint8* b) {
        const int clock = ClockTime(Lo(b[1]), b[0], b[2]);
        const int t = tank_ - 1;
        tankTime_[t] = clock + tankTimeAtSwitch_[t] - lastSwitchTime_;
        elapsed_ = clock + pauseSeconds_;
        DetailRow row;
        row.temp = b[3];
        lowestTemp_ = std::min(lowestTemp_, row.temp);
        row.vari = std::min(Hi(b[1]), 5);
        row.depth = CapNormal(Depth10(b[4], b[5]));
        row.fo2 = Lo(b[4]);
        DeepestPoint(row);
        depthSum_ += row.depth;
        ++depthRows_;
        tankDepthSum_[t] += row.depth;
        ++tankSamples_[t];
        row.nTime = 256 * Lo(b[7]) + b[6];
        row.sDepth = 10 * ((b[7] >> 4) & 7);
        row.lostLink = Bit(b[9], 7);
        row.atrm = 256 * (b[9] & 3) + b[8];
        row.tlbg = std::min(b[11] >> 5, 5);
        row.o2bg = std::min(Hi(b[12]), 5);
        row.newSpsi = row.lostLink ? 0 : Pressure(b[10], b[11]);
        row.vStatus = b[14];
        row.ordNo = count_ + 1;
        row.switched = false;
        row.tankNo = tank_;
        row.bTime = elapsed_;
        KeepSampleValues(row);
        ++count_;
        Store(row);
    }

    void GasSwitch(const quint8* b) {
        DetailRow row;
        // Switches before the first row stand at the dive's start: each keeps a number of
        // its own from 0 on, and the first row takes the next one.
        if (begun_) {
            row.ordNo = ++count_;
        } else {
            row.ordNo = leadingSwitches_++;
            count_ = row.ordNo;
        }
        if ((b[1] & 3) != 0) tank_ = b[1] & 3;
        row.tankNo = tank_;
        row.lostLink = Bit(b[1], 3);
        // A record naming the tank already in use switches nothing.
        row.switched = tank_ != prevTank_;
        const int clock = ClockTime(Hi(b[1]), b[2], b[3]);
        const int p = prevTank_ - 1;
        tankTime_[p] = clock + tankTimeAtSwitch_[p] - lastSwitchTime_;
        tankTimeAtSwitch_[p] = tankTime_[p];
        lastSwitchTime_ = clock;
        elapsed_ = clock + pauseSeconds_;
        row.bTime = elapsed_;
        row.oldEpsi = Pressure(b[4], b[5]);
        row.newSpsi = row.lostLink ? 0 : Pressure(b[6], b[7]);
        endPsi_[size_t(p)] = *row.oldEpsi;
        row.depth = CapNormal(Depth10(b[8], b[9]));
        deepest_ = std::max<double>(deepest_, row.depth);
        row.fo2 = b[10];
        // The first pressure read on a tank is its start pressure, unless the dive
        // marks the tank as off; a tank still without one is taken at its next switch.
        const int k = tank_ - 1;
        if (begun_ && !row.lostLink && startPsi_[size_t(k)] == 0) {
            if (h_.tankOn[size_t(k)] == false) row.newSpsi = 0;
            startPsi_[size_t(k)] = row.newSpsi;
        }
        row.tlbg = lastTlbg_;
        row.o2bg = lastO2bg_;
        row.vari = lastVari_;
        row.nTime = lastNTime_;
        row.sDepth = lastSDepth_;
        row.temp = h_.headerTemp;
        lowestTemp_ = std::min(lowestTemp_, row.temp);
        prevTank_ = tank_;
        Keep(row);
    }

    void Pause(const quint8* b) {
        // The fillers copy the latest row that is not a gas switch.
        auto it = std::find_if(rows_.rbegin(), rows_.rend(), [](const DetailRow& r) { return !r.switched; });
        if (it == rows_.rend()) return;
        const DetailRow model = *it;
        const int length = 60 * Bcd(b[1]) + Bcd(b[2]);
        const int fillers = length / interval_;
        if (begun_) ++count_;
        for (int k = 0; k < fillers; ++k) {
            DetailRow row = model;
            elapsed_ += interval_;
            row.ordNo = count_ + 1;
            row.bTime = elapsed_;
            row.depth = 0;
            row.fo2 = 0;
            if (row.sDepth == 0) row.nTime = kPauseNoStopNTime;
            ++count_;
            Store(row);
        }
        pauseSeconds_ += length;
    }

    const Header& h_;
    const int interval_;
    std::vector<DetailRow> rows_;
    int elapsed_ = 0;
    int count_ = 0;          // the sample count: ORDNO of the latest row
    bool begun_ = false;     // a sample or filler row is stored
    int leadingSwitches_ = 0;  // gas switches met before it
    int pauseSeconds_ = 0;   // the pauses met so far
    int depthRows_ = 0;      // rows whose DEPTH entered depthSum_
    double depthSum_ = 0;
    double deepest_ = 0;
    int lowestTemp_ = kNoTemperature;
    int tank_ = 1, prevTank_ = 1;
    int lastSwitchTime_ = 0;
    std::array<int, 3> tankTime_{}, tankTimeAtSwitch_{}, tankDepthSum_{}, tankSamples_{};
    std::array<int, 3> startPsi_{}, endPsi_{};
    int lastTlbg_ = 0, lastO2bg_ = 0, lastNTime_ = 0, lastSDepth_ = 0, lastVari_ = 0;
};

}  // namespace

ConvertedDive DecodeKavo1Dive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context) {
    const RingRecord record = LocateRingRecord(image, entry, kHeaderPages);
    CheckRecordNotBlank(image, record);
    const PageBytes p0 = ReadRingPage(image, record.header[0]);
    const PageBytes p1 = ReadRingPage(image, record.header[1]);
    const PageBytes p2 = ReadRingPage(image, record.header[2]);
    const PageBytes p3 = ReadRingPage(image, record.header[3]);
    const PageBytes end = ReadRingPage(image, record.end);

    Header h;
    h.freeDive = entry.Mode == 2;
    h.gaugeDive = entry.Mode == 1;
    h.sampleCode = RecordedSampleCode(h.freeDive, p0[15]);

    ConvertedDive out;
    out.dive = EntryColumns(entry, context);
    out.dive.Set("CUSTDATA2", 256 * kFirmwareBuild);
    out.dive.Set("SNAPSHOT", h.sampleCode);
    out.settings = ColumnValues();
    if (h.freeDive) {
        DecodeFreeSettings(*out.settings, p0, context.ModelId);
        DecodeFreeEnd(h, out.dive, end);
    } else {
        DecodeNormalSettings(*out.settings, p0, p1, context.ModelId, h.sampleCode);
        DecodeTanks(h, out.dive, p1);
        DecodeNormalEnd(h, out.dive, end);
    }
    DecodeTissuePages(h, out.dive, p2, p3);

    Kavo1Walk walk(h);
    if (!record.endAmongHeader)
        for (int page : record.profile) walk.Page(ReadRingPage(image, page));
    walk.Summarize(out.dive);
    out.rows = walk.TakeRows();
    return out;
}

ConvertResult Kavo1_Watch_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                      const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return ConvertRingDive(log, image, entry, context, &DecodeKavo1Dive);
}

devicelink::ConvertResult Kavo1Converter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &Kavo1_Watch_ConvertData);
}

void RegisterKavo1Converter(devicelink::ConverterTable& table) {
    table.Register(kKavo1ModelId, std::make_shared<Kavo1Converter>());
}

}  // namespace decoding
