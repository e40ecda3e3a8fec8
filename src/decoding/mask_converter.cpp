#include "decoding/mask_converter.h"

#include "common/model_tables.h"

#include <algorithm>
#include <memory>

namespace decoding {

using namespace bytes;

namespace {

constexpr int kHeaderPages = 3;

QVariant YesNo(bool on) { return on ? -1 : 0; }

void SetTemperatures(ColumnValues& d, int temp) {
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) d.Set(c, temp);
}

// What the header step hands to the samples and the summary.
struct Header {
    bool freeDive = false;
    bool gaugeDive = false;
    int sampleCode = 0;
    int mDepth = 0;          // MDEPTH after the caps
    int diveTemp = 0;        // the dive's TEMP, the floor of the sample temperatures
    int startTemp = 0;       // header page 3 byte 15
    int endPressure = 0;     // end page (0 for a free dive)
    int bTime = 0;           // minutes of the end page
    int custData3 = 0;       // seconds of the end page, 0 when not written
    bool tank1On = false;
};

// Bytes 0 and 1 of header page 1 (and the free dive's depth alarms): a 12-bit count of
// feet (the low nibble of the first byte dropped) or a 16-bit metric value.
int DepthSetting(int units, quint8 low, quint8 high) { return units == 0 ? 16 * high + Hi(low) : 256 * high + low; }

void DecodeSettingsByte(ColumnValues& s, quint8 b) {
    s.Set("HOUR", Bit(b, 0));
    s.Set("AUDIBLEALARM", Bit(b, 1));
    s.Set("RECEIVER", Bit(b, 2) == 0 ? 1 : 0);   // stored inverted
    s.Set("UNITS", Bit(b, 3));
    s.Set("FO2", Bit(b, 4));
    s.Set("GAUGE", Bit(b, 5));
    s.Set("CONSERVE", Bit(b, 6));
    s.Set("WATER", Bit(b, 7));
}

void DecodeCommonSettings(ColumnValues& s, const PageBytes& h, int modelId) {
    s.Set("MAXNIBG", std::min<int>(Lo(h[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("BACKLIGHT", Hi(h[9]));
    s.Set("DTR", Bcd(h[10]));
    s.Set("PO2", h[11]);
    s.Set("RESERVED1", h[12] >= 1 && h[12] <= 4 ? h[12] * 25 : 5);
}

// The end page's duration: hours in the low nibble of byte 1, minutes in byte 0 (two
// decimal digits in a normal dive, the low nibble alone in a free dive), seconds in
// byte 2 as two decimal digits.
void DecodeDuration(Header& h, ColumnValues& d, const PageBytes& e) {
    h.bTime = 60 * Lo(e[1]) + (h.freeDive ? Lo(e[0]) : Bcd(e[0]));
    d.Set("BTIME", h.bTime);
    if (Bcd(e[2]) > 0) {
        h.custData3 = Bcd(e[2]) % 60;
        d.Set("CUSTDATA3", h.custData3);
    }
    d.Set("VIOLATION", Bit(e[3], 7));
}

void DecodeNormal(Header& h, ConvertedDive& out, const PageBytes& p1, const PageBytes& e, int modelId) {
    ColumnValues& s = *out.settings;
    ColumnValues& d = out.dive;
    h.sampleCode = Lo(p1[15]);
    d.Set("SNAPSHOT", h.sampleCode);
    s.Set("DIVESAMPLE", h.sampleCode);
    DecodeSettingsByte(s, p1[8]);
    const int units = s.Value("UNITS").toInt();
    s.Set(units == 0 ? "MAXDEPTH" : "MAXDEPTH_M", DepthSetting(units, p1[0], p1[1]));
    s.Set("EDT", 100 * Lo(p1[3]) + Bcd(p1[2]));
    s.Set(units == 0 ? "TURNPSI" : "TURNPSI_M", 256 * p1[5] + p1[4]);
    s.Set(units == 0 ? "ENDPSI" : "ENDPSI_M", 256 * p1[7] + p1[6]);
    DecodeCommonSettings(s, p1, modelId);
    s.Set("SAFETYTIME", Lo(p1[13]));
    s.Set(units == 0 ? "SAFETYDEPTH" : "SAFETYDEPTH_M", Hi(p1[13]));
    s.Set("TMT23USE", 0);
    const bool receiver = s.Value("RECEIVER").toInt() == 1;
    d.Set("RECVON", YesNo(receiver));

    DecodeDuration(h, d, e);
    int mDepth = 16 * e[5] + Hi(e[4]);
    if (h.gaugeDive && mDepth > 400) mDepth = 401;
    if (!h.gaugeDive && mDepth > 330) mDepth = 330;
    h.mDepth = mDepth;
    d.Set("MDEPTH", mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.endPressure = 256 * e[7] + e[6];
    d.Set("XLOWBATT", Bit(e[8], 0));
    d.Set("XLOWBATT2", Bit(e[8], 1));
    d.Set("XLOWBATT3", Bit(e[8], 2));
    d.Set("RLOWBATT", Bit(e[8], 3));
    d.Set("VARI", Hi(e[9]) & 7);
    h.diveTemp = e[11];
    SetTemperatures(d, h.diveTemp);
    d.Set("DECOMDIVE", Bit(e[14], 0));
    d.Set("FO2", e[15]);
    // The tank of the dive is in use when the receiver was on.
    h.tank1On = receiver;
}

void DecodeFree(Header& h, ConvertedDive& out, const PageBytes& p1, const PageBytes& e, int modelId) {
    ColumnValues& s = *out.settings;
    ColumnValues& d = out.dive;
    h.sampleCode = 16;
    d.Set("SNAPSHOT", p1[15]);
    DecodeSettingsByte(s, p1[8]);
    s.Set("DEPTH1ALARM", Bit(p1[14], 1));
    s.Set("DEPTH2ALARM", Bit(p1[14], 2));
    s.Set("DEPTH3ALARM", Bit(p1[14], 3));
    s.Set("EDTALARM", Bit(p1[14], 4));
    const int units = s.Value("UNITS").toInt();
    const char* plain[] = {"MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3"};
    const char* metric[] = {"MAXDEPTH1_M", "MAXDEPTH2_M", "MAXDEPTH3_M"};
    const int lowByte[] = {0, 4, 6};
    for (int k = 0; k < 3; ++k)
        s.Set(units == 0 ? plain[k] : metric[k], DepthSetting(units, p1[lowByte[k]], p1[lowByte[k] + 1]));
    DecodeCommonSettings(s, p1, modelId);
    s.Set("SAFETYTIME", Lo(p1[13]));
    s.Set("SAFETYDEPTH", Hi(p1[13]));

    DecodeDuration(h, d, e);
    h.mDepth = 16 * e[5] + Hi(e[4]);
    d.Set("MDEPTH", h.mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.diveTemp = e[6];
    SetTemperatures(d, h.diveTemp);
    d.Set("CUSTDATA1", e[8]);
    d.Set("CUSTDATA2", e[9]);
    // A free dive records no receiver: its tank is not in use (the new row's RECVON
    // has no default, so it reads false).
    h.tank1On = false;
}

void DecodeTissueAndTransmitter(Header& h, ColumnValues& d, const PageBytes& p2, const PageBytes& p3) {
    for (int k = 0; k < 8; ++k) d.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(p2[2 * k], p2[2 * k + 1]));
    d.Set("N9", TissueValue(p3[0], p3[1]));
    d.Set("N10", TissueValue(p3[2], p3[3]));
    d.Set("OTUD", 16 * p3[5] + p3[4]);
    d.Set("OTUS", 16 * p3[7] + p3[6]);
    d.Set("STIME", QString::asprintf("%02d:%02d", Bcd(p3[9]), Bcd(p3[8])));
    d.Set("FO2GAS2", 0);
    d.Set("FO2GAS3", 0);
    d.Set("TID1", SixBcd(p3[12], p3[13], p3[14]));
    d.Set("TID2", 0);
    d.Set("TID3", 0);
    d.Set("TANK1ON", YesNo(h.tank1On));
    d.Set("TANK2ON", 0);
    d.Set("TANK3ON", 0);
    d.Set("RECVON", YesNo(!h.tank1On));
    h.startTemp = p3[15];
}

// The profile pass: one row per sample and tank record, and the running values the
// summary is made from.
class MaskWalk {
public:
    explicit MaskWalk(const Header& h) : h_(h), interval_(SampleIntervalOf(h.sampleCode)), runningTemp_(h.startTemp) {}

    void NormalPage(const PageBytes& page) {
        for (int half = 0; half < 2; ++half) {
            const quint8* b = page.data() + 8 * half;
            if (b[0] == 0xAA)
                TankRecord(b);
            else if (std::any_of(b, b + 8, [](quint8 x) { return x != 0; }))
                NormalSample(b);
        }
    }

    void FreePage(const PageBytes& page) {
        for (int k = 0; k < 4; ++k) {
            const quint8* b = page.data() + 4 * k;
            if (std::any_of(b, b + 4, [](quint8 x) { return x != 0; })) FreeSample(b);
        }
    }

    void Summarize(ColumnValues& d) const {
        if (elapsed_ > 0 && counter_ > 0 && sampleRows_ > 0) {
            // Only sample rows carry a depth: tank records are not averaged in.
            const double average = depthSum_ / sampleRows_;
            d.Set("AVGDEPTH", average);
            d.Set("BTIME1", elapsed_);
            d.Set("BTIME2", 0);
            d.Set("BTIME3", 0);
            d.Set("AVGDEPTH1", average);
            d.Set("AVGDEPTH2", 0);
            d.Set("AVGDEPTH3", 0);
        }
        if (firstPressure_ >= startRecordPressure_) d.Set("SPSI", firstPressure_);
        d.Set("SPSI2", 0);
        d.Set("SPSI3", 0);
        int end = h_.endPressure;
        if (end == 0 && runningPressure_ > 0 && !lastLostLink_) end = runningPressure_;
        d.Set("EPSI", end);
        d.Set("EPSI2", 0);
        d.Set("EPSI3", 0);
        if (!h_.tank1On) {
            d.Set("SPSI", 0);
            d.Set("EPSI", 0);
        }
        // The bottom time is one duration: the samples replace it only when they last longer.
        if (elapsed_ > 60 * h_.bTime + h_.custData3) {
            d.Set("BTIME", elapsed_ / 60);
            d.Set("CUSTDATA3", elapsed_ % 60);
        }
        if (violation_) d.Set("VIOLATION", 1);
    }

    std::vector<DetailRow> TakeRows() { return std::move(rows_); }

private:
    int Cap(int depth) const {
        if (h_.gaugeDive && depth > 400) depth = 401;
        if (!h_.gaugeDive && depth > 330) depth = 330;
        return std::min(depth, h_.mDepth);
    }

    void Store(const DetailRow& row) {
        if (row.ordNo > kMaxOrdNo) throw CorruptDive("the dive holds more rows than it can number", kValuesDoNotFitText);
        rows_.push_back(row);
    }

    void TankRecord(const quint8* b) {
        const int pressure = 256 * b[7] + b[6];
        DetailRow row;
        row.sampleValues = false;
        if (!sampleSeen_) {
            // Tank records before the first sample stand at the dive's start: each keeps a
            // number of its own from 0 on, and the first sample takes the next one.
            startRecordPressure_ = pressure;
            row.ordNo = leading_++;
            counter_ = row.ordNo;
        } else {
            row.ordNo = ++counter_;
        }
        row.tankNo = 1;
        row.lostLink = Bit(b[1], 3) == 1;
        row.bTime = elapsed_;
        row.depth = Cap(16 * b[5] + Hi(b[4]));
        row.newSpsi = pressure;
        runningPressure_ = pressure;
        if (firstPressure_ == 0) firstPressure_ = pressure;
        row.temp = b[3];
        Store(row);
    }

    void NormalSample(const quint8* b) {
        sampleSeen_ = true;
        elapsed_ += interval_;
        DetailRow row;
        row.ordNo = counter_ + 1;
        row.tankNo = 1;
        row.bTime = elapsed_;
        row.tlbg = std::min(Lo(b[0]), 5);
        row.o2bg = std::min(Hi(b[0]) & 7, 5);
        row.lostLink = Bit(b[5], 7) == 1;
        lastLostLink_ = row.lostLink;
        if (!row.lostLink) {
            runningPressure_ = std::max(0, runningPressure_ - b[1]);
            row.newSpsi = runningPressure_;
        } else {
            row.newSpsi = 0;
        }
        const int ascent = std::min(b[3] >> 5, 5);
        row.depth = Cap((b[3] & 0x1F) * 16 + Hi(b[2]));
        row.fo2 = Lo(b[2]);
        depthSum_ += row.depth;
        row.nTime = Lo(b[5]) * 256 + b[4];
        row.sDepth = 10 * ((b[5] >> 4) & 7);
        row.vStatus = Hi(b[7]);
        // A 10-bit air time: its low byte in ATRM, bits 8 and 9 in bits 4 and 5 of VARI.
        row.atrm = b[6];
        row.vari = ascent + 16 * (b[7] & 3);
        const int step = (b[7] >> 2) & 3;
        runningTemp_ += Bit(b[0], 7) ? step : -step;
        runningTemp_ = std::min(255, std::max(runningTemp_, h_.diveTemp));
        row.temp = runningTemp_;
        ++counter_;
        ++sampleRows_;
        Store(row);
    }

    void FreeSample(const quint8* b) {
        sampleSeen_ = true;
        elapsed_ += interval_;
        DetailRow row;
        row.ordNo = counter_ + 1;
        row.tankNo = 0;
        row.bTime = elapsed_;
        row.tlbg = std::min(Hi(b[3]), 5);
        row.o2bg = 0;
        row.vStatus = 0;
        if (row.tlbg == 5) {
            row.vStatus = 1;
            row.o2bg = 5;
            violation_ = true;
        }
        row.depth = b[1] * 16 + Hi(b[0]);
        row.fo2 = Lo(b[0]);
        depthSum_ += row.depth;
        row.nTime = (b[3] & 7) * 256 + b[2];
        row.atrm = 0;
        row.temp = runningTemp_;
        lastLostLink_ = false;
        ++counter_;
        ++sampleRows_;
        Store(row);
    }

    const Header& h_;
    const int interval_;
    std::vector<DetailRow> rows_;
    int elapsed_ = 0;
    int counter_ = 0;        // the latest ORDNO given
    bool sampleSeen_ = false;
    int leading_ = 0;        // tank records before the first sample
    int sampleRows_ = 0;
    double depthSum_ = 0;
    int runningTemp_ = 0;
    int runningPressure_ = 0;
    int startRecordPressure_ = 0;
    int firstPressure_ = 0;    // the first non-zero tank-record pressure
    bool lastLostLink_ = false;
    bool violation_ = false;
};

}  // namespace

ConvertedDive DecodeMaskDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                             const ConvertContext& context) {
    const RingRecord record = LocateRingRecord(image, entry, kHeaderPages);
    CheckRecordNotBlank(image, record);
    const PageBytes p1 = ReadRingPage(image, record.header[0]);
    const PageBytes p2 = ReadRingPage(image, record.header[1]);
    const PageBytes p3 = ReadRingPage(image, record.header[2]);
    const PageBytes end = ReadRingPage(image, record.end);

    Header h;
    h.freeDive = entry.Mode == 2;
    h.gaugeDive = entry.Mode == 1;
    if (h.freeDive && Hi(p1[15]) == 0) throw CorruptDive("the record is not a free dive", 324);
    if (!h.freeDive && Hi(p1[15]) != 0) throw CorruptDive("the record is not a normal or gauge dive", 436);

    ConvertedDive out;
    out.dive = EntryColumns(entry, context);
    out.settings = ColumnValues();
    if (h.freeDive)
        DecodeFree(h, out, p1, end, context.ModelId);
    else
        DecodeNormal(h, out, p1, end, context.ModelId);
    DecodeTissueAndTransmitter(h, out.dive, p2, p3);

    MaskWalk walk(h);
    for (int page : record.profile) {
        const PageBytes bytesOfPage = ReadRingPage(image, page);
        if (h.freeDive)
            walk.FreePage(bytesOfPage);
        else
            walk.NormalPage(bytesOfPage);
    }
    walk.Summarize(out.dive);
    out.rows = walk.TakeRows();
    return out;
}

ConvertResult Tarnel_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                 const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return ConvertRingDive(log, image, entry, context, &DecodeMaskDive);
}

devicelink::ConvertResult MaskConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &Tarnel_ConvertData);
}

void RegisterMaskConverter(devicelink::ConverterTable& table) {
    table.Register(kMaskModelId, std::make_shared<MaskConverter>());
}

}  // namespace decoding
