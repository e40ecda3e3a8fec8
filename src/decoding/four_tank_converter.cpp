#include "decoding/four_tank_converter.h"

#include "common/model_tables.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace decoding {

using namespace bytes;

namespace {

constexpr int kHeaderPages = 5;
constexpr int kTanks = 4;

QVariant YesNo(bool on) { return on ? -1 : 0; }

void SetTemperatures(ColumnValues& d, int temp) {
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) d.Set(c, temp);
}

bool IsTank(int tank) { return tank >= 1 && tank <= kTanks; }

// What the header pages hand to the walk and the totals.
struct Header {
    bool freeDive = false;
    bool gaugeDive = false;
    int sampleCode = 0;
    int mDepth = 0;              // MDEPTH after the caps
    int diveTemp = 0;            // TEMP of the end record
    int endPressure = 0;         // end record of a scuba dive; 0 for a free dive
    int startPressure = 0;       // SPSI of the gas page
    int bTime = 0;               // minutes of the end record
    int custData3 = 0;           // seconds of the end record, 0 when not written
    // TANK1ON to TANK4ON as written; a free dive writes none (a tank without a value
    // counts as on).
    std::array<std::optional<bool>, kTanks + 1> tankOn{};
    bool TankOff(int tank) const { return IsTank(tank) && tankOn[tank] == false; }
};

void DecodeFlags(ColumnValues& s, quint8 b) {
    const char* names[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};
    for (int bit = 0; bit < 8; ++bit) s.Set(names[bit], Bit(b, bit));
}

void DecodeCommonSettings(ColumnValues& s, const PageBytes& p, int modelId) {
    s.Set("EDT", p[14]);
    s.Set("MAXNIBG", std::min<int>(Lo(p[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("BACKLIGHT", Hi(p[9]));
    s.Set("DTR", Bcd(p[10]));
    s.Set("PO2", p[11]);
}

void DecodeSafetyDepth(ColumnValues& s, int units, quint8 b13) {
    if (units == 0)
        s.Set("SAFETYDEPTH", std::min(Lo(b13), 2));
    else
        s.Set("SAFETYDEPTH_M", std::min(Lo(b13), 3) + 3);
}

void DecodeFreeDive(Header& h, ConvertedDive& out, const PageBytes& p, const PageBytes& e, int modelId) {
    ColumnValues& s = *out.settings;
    ColumnValues& d = out.dive;
    h.sampleCode = 16;
    d.Set("SNAPSHOT", 16);
    s.Set("DEPTH1ALARM", 1);
    s.Set("DEPTH2ALARM", 1);
    s.Set("DEPTH3ALARM", 1);
    DecodeFlags(s, p[8]);
    const int units = s.Value("UNITS").toInt();
    // The maximum depth is 12-bit in feet and 16-bit in metres; the three free-dive
    // alarms the other way round.
    if (units == 0) {
        s.Set("MAXDEPTH", 16 * p[1] + Hi(p[0]));
        s.Set("MAXDEPTH1", 256 * p[3] + p[2]);
        s.Set("MAXDEPTH2", 256 * p[5] + p[4]);
        s.Set("MAXDEPTH3", 256 * p[7] + p[6]);
    } else {
        s.Set("MAXDEPTH_M", 256 * p[1] + p[0]);
        s.Set("MAXDEPTH1_M", 16 * p[3] + Hi(p[2]));
        s.Set("MAXDEPTH2_M", 16 * p[5] + Hi(p[4]));
        s.Set("MAXDEPTH3_M", 16 * p[7] + Hi(p[6]));
    }
    DecodeCommonSettings(s, p, modelId);
    const int mode = std::min(Lo(p[12]), 3);
    const int option = std::min(Hi(p[13]), 1);
    s.Set("SAFETYTIME", mode == 0 ? 0 : mode == 1 ? 16 : mode == 2 ? 0x20 + option : 0x30 + option);
    DecodeSafetyDepth(s, units, p[13]);
    s.Set("NDL", Bit(p[12], 5));

    h.bTime = 60 * Lo(e[1]) + e[0];
    d.Set("BTIME", h.bTime);
    if (e[2] > 0) {
        h.custData3 = e[2] % 60;
        d.Set("CUSTDATA3", h.custData3);
    }
    d.Set("VIOLATION", Bit(e[3], 7));
    h.mDepth = 16 * e[5] + Hi(e[4]);
    d.Set("MDEPTH", h.mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.diveTemp = e[6];
    SetTemperatures(d, h.diveTemp);
    d.Set("CUSTDATA1", e[8]);
    d.Set("CUSTDATA2", e[9]);
}

void DecodeScubaSettings(Header& h, ConvertedDive& out, const PageBytes& p, int modelId) {
    ColumnValues& s = *out.settings;
    if (Hi(p[15]) != 0) throw CorruptDive("the record is not a normal or gauge dive", 436);
    h.sampleCode = Lo(p[15]);
    out.dive.Set("SNAPSHOT", h.sampleCode);
    s.Set("DIVESAMPLE", h.sampleCode);
    DecodeFlags(s, p[8]);
    const int units = s.Value("UNITS").toInt();
    s.Set(units == 0 ? "MAXDEPTH" : "MAXDEPTH_M", 16 * p[1] + Hi(p[0]));
    DecodeCommonSettings(s, p, modelId);
    const int mode = std::min(Lo(p[12]), 3);
    const int option = std::min(Hi(p[13]), 1);
    s.Set("SAFETYTIME", mode == 1 ? 16 : mode == 3 ? 48 + option : 0);
    DecodeSafetyDepth(s, units, p[13]);
    s.Set("NDL", Bit(Hi(p[12]), 1));
}

void DecodeTransmitters(Header& h, ConvertedDive& out, const PageBytes& t, const PageBytes& b) {
    ColumnValues& d = out.dive;
    ColumnValues& s = *out.settings;
    d.Set("TID1", SixBcd(t[0], t[1], t[2]));
    d.Set("TID2", SixBcd(t[3], t[4], t[5]));
    d.Set("TID3", SixBcd(t[6], t[7], t[8]));
    d.Set("TID4", SixBcd(t[10], t[11], t[12]));
    const quint8 flags = t[9];
    // A tank is on only when it and every lower tank have their off bit clear.
    bool on = true;
    for (int n = 1; n <= kTanks; ++n) {
        on = on && Bit(flags, n) == 0;
        h.tankOn[n] = on;
        d.Set(QStringLiteral("TANK%1ON").arg(n), YesNo(on));
    }
    d.Set("RECVON", YesNo(!*h.tankOn[1]));
    for (int n = 1; n <= 3; ++n) {
        const int k = 3 * (n - 1);
        s.Set(QStringLiteral("BUDTID%1").arg(n), SixBcd(b[k], b[k + 1], b[k + 2]) + (Bit(flags, 4 + n) ? 1000000 : 0));
    }
    const int units = s.Value("UNITS").toInt();
    if (units == 0) {
        s.Set("TURNPSI", b[10] + 256 * b[11]);
        s.Set("ENDPSI", b[12] + 256 * b[13]);
    } else {
        s.Set("TURNPSI_M", 16 * b[11] + Hi(b[10]));
        s.Set("ENDPSI_M", 16 * b[13] + Hi(b[12]));
    }
}

void DecodeScubaEnd(Header& h, ColumnValues& d, const PageBytes& e) {
    h.bTime = 256 * Lo(e[1]) + e[0];
    d.Set("BTIME", h.bTime);
    if (e[2] > 0) {
        h.custData3 = e[2] % 60;
        d.Set("CUSTDATA3", h.custData3);
    }
    d.Set("VIOLATION", Bit(e[1], 7));
    int mDepth = 16 * e[5] + Hi(e[4]);
    if (h.gaugeDive && mDepth > 400) mDepth = 401;
    if (!h.gaugeDive && mDepth > 330) mDepth = 331;
    h.mDepth = mDepth;
    d.Set("MDEPTH", mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.diveTemp = e[6];
    d.Set("VARI", std::min(e[9] >> 5, 5));
    h.endPressure = 256 * (e[9] & 0x1F) + e[8];
    d.Set("XLOWBATT", Bit(e[13], 0));
    d.Set("XLOWBATT2", Bit(e[13], 1));
    d.Set("XLOWBATT3", Bit(e[13], 2));
    d.Set("XLOWBATT4", Bit(e[13], 3));
    SetTemperatures(d, h.diveTemp);
    d.Set("MAXPO2", 256 * Lo(e[11]) + e[10]);
    d.Set("DECOMDIVE", Bit(e[12], 7));
}

void DecodeTissueAndGas(Header& h, ColumnValues& d, const PageBytes& n, const PageBytes& g) {
    for (int k = 0; k < 8; ++k) d.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(n[2 * k], n[2 * k + 1]));
    d.Set("N9", TissueValue(g[0], g[1]));
    d.Set("N10", TissueValue(g[2], g[3]));
    d.Set("OTUD", 16 * g[5] + g[4]);
    d.Set("OTUS", 16 * g[7] + g[6]);
    d.Set("STIME", QString::asprintf("%02d:%02d", Bcd(g[9]), Bcd(g[8])));
    h.startPressure = 256 * g[11] + g[10];
    d.Set("SPSI", h.startPressure);
    d.Set("FO2", g[12]);
    d.Set("FO2GAS2", g[13]);
    d.Set("FO2GAS3", g[14]);
    d.Set("FO2GAS4", g[15]);
}

// The profile walk with its three kinds of 8-byte record (or the 4-byte samples of a
// free dive), and the totals made from its running values.
class FourTankWalk {
public:
    explicit FourTankWalk(const Header& h) : h_(h), interval_(SampleIntervalOf(h.sampleCode)) {
        spsi_[1] = h.startPressure;
        carriedStart_ = h.startPressure;
    }

    void FreePage(const PageBytes& page) {
        for (int k = 0; k < 4; ++k) {
            const quint8* b = page.data() + 4 * k;
            if (std::any_of(b, b + 4, [](quint8 x) { return x != 0; })) FreeSample(b);
        }
    }

    void ScubaPage(const PageBytes& page) {
        for (int half = 0; half < 2; ++half) {
            const quint8* b = page.data() + 8 * half;
            if (b[0] == 0xBB) {
                SurfaceTime(b);
                return;   // a surface-time record ends its page
            }
            if (b[0] == 0xAA)
                TankRecord(b);
            else if (std::any_of(b, b + 8, [](quint8 x) { return x != 0; }))
                Sample(b);
        }
    }

    void Totals(ColumnValues& d) const {
        if (clock_ > 0 && counter_ > 0) {
            // Only rows that carry a sample's depth are averaged: event and filler rows
            // and skipped numbers do not count.
            if (sampleRows_ > 0) d.Set("AVGDEPTH", depthSum_ / sampleRows_);
            for (int n = 1; n <= kTanks; ++n) d.Set(QStringLiteral("BTIME%1").arg(n), tankTime_[n]);
            for (int n = 1; n <= kTanks; ++n)
                if (tankCount_[n] > 0)
                    d.Set(QStringLiteral("AVGDEPTH%1").arg(n), double(tankDepthSum_[n]) / tankCount_[n]);
        }
        std::array<int, kTanks + 1> spsi = spsi_, epsi = epsi_;
        spsi[1] = std::max(spsi[1], h_.startPressure);
        if (IsTank(cur_)) epsi[cur_] = h_.endPressure;
        for (int n = 1; n <= kTanks; ++n)
            if (h_.TankOff(n)) spsi[n] = epsi[n] = 0;
        d.Set("SPSI", spsi[1]);
        for (int n = 2; n <= kTanks; ++n) d.Set(QStringLiteral("SPSI%1").arg(n), spsi[n]);
        d.Set("EPSI", epsi[1]);
        for (int n = 2; n <= kTanks; ++n) d.Set(QStringLiteral("EPSI%1").arg(n), epsi[n]);
        // The bottom time is one duration: the samples replace it only when they last longer.
        if (clock_ > 60 * h_.bTime + h_.custData3) {
            d.Set("BTIME", clock_ / 60);
            d.Set("CUSTDATA3", clock_ % 60);
        }
        if (freeViolation_) d.Set("VIOLATION", 1);
    }

    std::vector<DetailRow> TakeRows() { return std::move(rows_); }

private:
    void Store(const DetailRow& row) {
        if (row.ordNo > kMaxOrdNo) throw CorruptDive("the dive holds more rows than it can number", kValuesDoNotFitText);
        rows_.push_back(row);
    }

    // Sixteenths of a foot, kept only while no row of the dive lay deeper than MDEPTH.
    int Sixteenths(int depth, int fraction) {
        maxFine_ = std::max(maxFine_, depth + fraction / 16.0);
        return maxFine_ > h_.mDepth ? 0 : fraction;
    }

    void KeepAsPrevious(const DetailRow& row) {
        prev_ = row;
        lostLink_ = row.lostLink;
    }

    void FreeSample(const quint8* b) {
        numbered_ = true;
        clock_ += interval_;
        DetailRow row;
        row.ordNo = counter_ + 1;
        row.tankNo = 0;
        row.bTime = clock_;
        row.tlbg = std::min(Hi(b[3]), 5);
        row.o2bg = 0;
        if (row.tlbg == 5) {
            freeViolation_ = true;
            row.o2bg = 5;
        }
        row.vStatus = freeViolation_ ? 1 : 0;
        row.depth = std::min(std::min(16 * b[1] + Hi(b[0]), 330), h_.mDepth);
        row.fo2 = Sixteenths(row.depth, Lo(b[0]));
        depthSum_ += row.depth;
        ++sampleRows_;
        row.nTime = 256 * (b[3] & 3) + b[2];
        row.atrm = 0;
        row.temp = 0;
        KeepAsPrevious(row);
        ++counter_;
        Store(row);
    }

    void Sample(const quint8* b) {
        numbered_ = true;
        clock_ += interval_;
        DetailRow row;
        row.ordNo = counter_ + 1;
        row.tankNo = cur_;
        row.bTime = clock_;
        row.lostLink = Bit(b[0], 7) == 1;
        row.tlbg = std::min((b[0] >> 4) & 7, 5);
        row.o2bg = 0;
        const int pressure = ((b[0] & 3) * 256 + b[1]) * 5;
        row.newSpsi = row.lostLink ? 0 : pressure;
        if (pressure > 0 && IsTank(cur_) && spsi_[cur_] == 0) spsi_[cur_] = pressure;
        int depth = (b[3] & 0x1F) * 16 + Hi(b[2]);
        if (depth > 330 && !h_.gaugeDive) depth = 330;
        row.depth = std::min(depth, h_.mDepth);
        row.fo2 = Sixteenths(row.depth, Lo(b[2]));
        row.vari = std::min(b[3] >> 5, 5);
        row.nTime = (b[5] & 3) * 256 + b[4];
        row.sDepth = ((b[5] >> 4) & 7) * 10;
        row.vStatus = Bit(b[5], 7) | (Bit(b[5], 3) << 6);
        row.atrm = (b[7] & 3) * 256 + b[6];
        row.temp = Bit(b[5], 2) * 64 + ((b[7] >> 2) & 3) * 16 + Hi(b[7]);
        lastSampleTemp_ = row.temp;
        if (IsTank(cur_)) {
            tankTime_[cur_] = clock_ - stintStart_ + banked_[cur_];
            tankDepthSum_[cur_] += row.depth;
            ++tankCount_[cur_];
        }
        depthSum_ += row.depth;
        ++sampleRows_;
        KeepAsPrevious(row);
        Store(row);
        ++counter_;
    }

    void TankRecord(const quint8* b) {
        cur_ = b[1] & 7;
        DetailRow row;
        row.tankNo = cur_;
        row.lostLink = (b[1] & 8) == 8;
        row.switched = cur_ != prevTank_;
        row.bTime = clock_;
        // The stint on the tank left ends here; a tank number outside 1 to 4 has no
        // time of its own to credit.
        if (IsTank(prevTank_)) {
            tankTime_[prevTank_] = clock_ - stintStart_ + banked_[prevTank_];
            banked_[prevTank_] = tankTime_[prevTank_];
        }
        stintStart_ = clock_;
        row.oldEpsi = 2 * (256 * Hi(b[4]) + b[3]);
        row.newSpsi = 2 * (256 * Lo(b[4]) + b[5]);
        if (prevTank_ == 0 && spsi_[1] == 0) spsi_[1] = carriedStart_;
        if (IsTank(prevTank_)) epsi_[prevTank_] = *row.oldEpsi;
        row.fo2 = b[6] & 0x7F;
        if (IsTank(cur_) && !row.lostLink && spsi_[cur_] == 0) {
            if (h_.TankOff(cur_)) row.newSpsi = 0;
            spsi_[cur_] = row.newSpsi;
        }
        carriedStart_ = row.newSpsi;
        if (row.lostLink == lostLink_ && cur_ == prevTank_) return;

        if (!numbered_) {
            // Events before the first sample or filler row stand at the dive's start: each
            // keeps a number of its own from 0 on, and the first sample takes the next one.
            row.ordNo = leading_++;
            counter_ = row.ordNo;
        } else {
            row.ordNo = ++counter_;
        }
        int depth = 256 * (b[6] >> 7) + b[7];
        if (depth > 330) depth = 331;
        depth = std::min(depth, h_.mDepth);
        maxFine_ = std::max(maxFine_, double(depth));
        row.depth = depth;
        row.tlbg = prev_.tlbg;
        row.o2bg = prev_.o2bg;
        row.vari = prev_.vari;
        row.nTime = prev_.nTime;
        row.sDepth = prev_.sDepth;
        // The water temperature of the latest sample, or the dive's before any sample.
        row.temp = lastSampleTemp_.value_or(h_.diveTemp);
        prevTank_ = cur_;
        Store(row);
    }

    void SurfaceTime(const quint8* b) {
        // The latest row that marks no change of tank is copied into each filler row.
        auto found = std::find_if(rows_.rbegin(), rows_.rend(), [](const DetailRow& r) { return !r.switched; });
        if (found == rows_.rend()) return;
        const DetailRow source = *found;
        const int seconds = 60 * Bcd(b[1]) + Bcd(b[2]);
        const int count = seconds / interval_;
        if (numbered_) ++counter_;   // one number is skipped before the fillers
        if (counter_ + count > kMaxOrdNo)
            throw CorruptDive("the dive holds more rows than it can number", kValuesDoNotFitText);
        for (int i = 0; i < count; ++i) {
            numbered_ = true;
            DetailRow row = source;
            clock_ += interval_;
            row.ordNo = counter_ + 1;
            row.bTime = clock_;
            row.depth = 0;
            if (source.sDepth == 0) row.nTime = 599;
            row.fo2 = 0;
            ++counter_;
            Store(row);
        }
    }

    const Header& h_;
    const int interval_;
    std::vector<DetailRow> rows_;
    int clock_ = 0;
    int counter_ = 0;          // the latest ORDNO given
    bool numbered_ = false;    // a sample or filler row has been numbered
    int leading_ = 0;          // events stored before it
    int sampleRows_ = 0;
    double depthSum_ = 0;
    double maxFine_ = 0;
    int cur_ = 1, prevTank_ = 1;
    int stintStart_ = 0;
    std::array<int, kTanks + 1> tankTime_{}, banked_{}, tankDepthSum_{}, tankCount_{};
    std::array<int, kTanks + 1> spsi_{}, epsi_{};
    int carriedStart_ = 0;
    DetailRow prev_;                     // the latest sample row (zeros before the first)
    bool lostLink_ = false;
    std::optional<int> lastSampleTemp_;
    bool freeViolation_ = false;
};

}  // namespace

ConvertedDive DecodeFourTankDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                                 const ConvertContext& context) {
    const RingRecord record = LocateRingRecord(image, entry, kHeaderPages);
    CheckRecordNotBlank(image, record);
    const PageBytes first = ReadRingPage(image, record.header[0]);
    const PageBytes end = ReadRingPage(image, record.end);

    Header h;
    h.freeDive = entry.Mode == 2;
    h.gaugeDive = entry.Mode == 1;
    ConvertedDive out;
    out.dive = EntryColumns(entry, context);
    out.settings = ColumnValues();
    if (h.freeDive) {
        DecodeFreeDive(h, out, first, end, context.ModelId);
    } else {
        DecodeScubaSettings(h, out, first, context.ModelId);
        DecodeTransmitters(h, out, ReadRingPage(image, record.header[3]), ReadRingPage(image, record.header[4]));
        DecodeScubaEnd(h, out.dive, end);
    }
    CheckSettingsFit(*out.settings);
    DecodeTissueAndGas(h, out.dive, ReadRingPage(image, record.header[1]), ReadRingPage(image, record.header[2]));

    FourTankWalk walk(h);
    for (int page : record.profile) {
        const PageBytes bytesOfPage = ReadRingPage(image, page);
        if (h.freeDive)
            walk.FreePage(bytesOfPage);
        else
            walk.ScubaPage(bytesOfPage);
    }
    walk.Totals(out.dive);
    out.rows = walk.TakeRows();
    return out;
}

ConvertResult U_ConvertData_4T(db::Database& log, const devicelink::MemoryImage& image,
                               const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return ConvertRingDive(log, image, entry, context, &DecodeFourTankDive);
}

devicelink::ConvertResult FourTankConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &U_ConvertData_4T);
}

void RegisterFourTankConverter(devicelink::ConverterTable& table) {
    table.Register(kFourTankModelId, std::make_shared<FourTankConverter>());
}

}  // namespace decoding
