#include "decoding/tank_dive_steps.h"

#include "common/model_tables.h"

#include <algorithm>
#include <array>
#include <optional>

namespace decoding {

using namespace bytes;

QVariant YesNo(bool on) { return on ? -1 : 0; }

void SetTemperatures(ColumnValues& d, int temp) {
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) d.Set(c, temp);
}

void DecodeFlags(ColumnValues& s, quint8 b, const FlagNames& names) {
    for (int bit = 0; bit < 8; ++bit)
        if (names[bit]) s.Set(QLatin1String(names[bit]), Bit(b, bit));
}

void DecodeReservePressures(ColumnValues& s, int units, const quint8* w) {
    if (units == 0) {
        s.Set("TURNPSI", w[0] + 256 * w[1]);
        s.Set("ENDPSI", w[2] + 256 * w[3]);
    } else {
        s.Set("TURNPSI_M", 16 * w[1] + Hi(w[0]));
        s.Set("ENDPSI_M", 16 * w[3] + Hi(w[2]));
    }
}

void DecodeScubaDepth(TankHeader& h, ColumnValues& d, const PageBytes& e) {
    d.Set("VIOLATION", Bit(e[1], 7));
    int mDepth = 16 * e[5] + Hi(e[4]);
    if (h.gaugeDive && mDepth > 400) mDepth = 401;
    if (!h.gaugeDive && mDepth > 330) mDepth = 331;
    h.mDepth = mDepth;
    d.Set("MDEPTH", mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.diveTemp = e[6];
    SetTemperatures(d, h.diveTemp);
}

void DecodeTissueAndGas(TankHeader& h, ColumnValues& d, const PageBytes& n, const PageBytes& g, int gases) {
    for (int k = 0; k < 8; ++k) d.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(n[2 * k], n[2 * k + 1]));
    d.Set("N9", TissueValue(g[0], g[1]));
    d.Set("N10", TissueValue(g[2], g[3]));
    d.Set("OTUD", 16 * g[5] + g[4]);
    d.Set("OTUS", 16 * g[7] + g[6]);
    d.Set("STIME", QString::asprintf("%02d:%02d", Bcd(g[9]), Bcd(g[8])));
    h.startPressure = 256 * g[11] + g[10];
    d.Set("SPSI", h.startPressure);
    d.Set("FO2", g[12]);
    for (int k = 2; k <= gases; ++k) d.Set(QStringLiteral("FO2GAS%1").arg(k), g[11 + k]);
}

namespace {

bool Nonzero(const quint8* b, int size) {
    return std::any_of(b, b + size, [](quint8 x) { return x != 0; });
}

// The profile walk with its three kinds of 8-byte record (or the 4-byte samples of a
// free dive), and the totals made from its running values.
class TankWalk {
public:
    TankWalk(const TankHeader& h, TankLayout layout, int modelId)
        : h_(h),
          layout_(layout),
          tanks_(layout == TankLayout::FourTank ? 4 : 3),
          interval_(SampleIntervalOf(h.sampleCode)),
          maxTlbg_(Global_Functions::GetMaxTLBG(modelId)),
          runningTemp_(h.startTemp) {
        // The four-tank model starts tank 1 at the gas page's pressure; the wrist models
        // take every tank's start from the profile.
        if (layout == TankLayout::FourTank) spsi_[1] = h.startPressure;
        carriedStart_ = h.startPressure;
    }

    void FreePage(const PageBytes& page) {
        for (int k = 0; k < 4; ++k) {
            const quint8* b = page.data() + 4 * k;
            if (Nonzero(b, 4)) FreeSample(b);
        }
    }

    void ScubaPage(const PageBytes& page) {
        for (int half = 0; half < 2; ++half) {
            const quint8* b = page.data() + 8 * half;
            if (b[0] == 0xBB && layout_ != TankLayout::WristCarried) {
                SurfaceTime(b);
                return;   // a surface-time record ends its page
            }
            if (b[0] == 0xAA)
                TankRecord(b);
            else if (Nonzero(b, 8) && layout_ == TankLayout::WristCarried)
                CarriedSample(b);
            else if (Nonzero(b, 8))
                Sample(b);
        }
    }

    void Totals(ColumnValues& d) const {
        if (clock_ > 0 && counter_ > 0) {
            // Only rows that carry a sample's depth are averaged: event and filler rows
            // and skipped numbers do not count.
            if (sampleRows_ > 0) d.Set("AVGDEPTH", depthSum_ / sampleRows_);
            for (int n = 1; n <= tanks_; ++n) d.Set(QStringLiteral("BTIME%1").arg(n), tankTime_[n]);
            for (int n = 1; n <= tanks_; ++n)
                if (tankCount_[n] > 0)
                    d.Set(QStringLiteral("AVGDEPTH%1").arg(n), double(tankDepthSum_[n]) / tankCount_[n]);
        }
        std::array<int, 5> spsi = spsi_, epsi = epsi_;
        spsi[1] = std::max(spsi[1], h_.startPressure);
        if (IsTank(cur_)) epsi[cur_] = h_.endPressure;
        for (int n = 1; n <= tanks_; ++n)
            if (h_.TankOff(n)) spsi[n] = epsi[n] = 0;
        d.Set("SPSI", spsi[1]);
        for (int n = 2; n <= tanks_; ++n) d.Set(QStringLiteral("SPSI%1").arg(n), spsi[n]);
        d.Set("EPSI", epsi[1]);
        for (int n = 2; n <= tanks_; ++n) d.Set(QStringLiteral("EPSI%1").arg(n), epsi[n]);
        // The bottom time is one duration: the samples replace it only when they last longer.
        if (clock_ > 60 * h_.bTime + h_.custData3) {
            d.Set("BTIME", clock_ / 60);
            d.Set("CUSTDATA3", clock_ % 60);
        }
        // The wrist models record no violation for a free dive: its samples decide it.
        // The four-tank end record has one, which a sample at the limit only raises.
        if (h_.freeDive && layout_ != TankLayout::FourTank)
            d.Set("VIOLATION", freeViolation_ ? 1 : 0);
        else if (freeViolation_)
            d.Set("VIOLATION", 1);
    }

    std::vector<DetailRow> TakeRows() { return std::move(rows_); }

private:
    bool IsTank(int tank) const { return tank >= 1 && tank <= tanks_; }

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

    // The running totals of a sample row on the current tank; a tank number outside
    // the model's tanks has no time of its own to credit.
    void CountSample(const DetailRow& row) {
        if (IsTank(cur_)) {
            tankTime_[cur_] = clock_ - stintStart_ + banked_[cur_];
            tankDepthSum_[cur_] += row.depth;
            ++tankCount_[cur_];
        }
        depthSum_ += row.depth;
        ++sampleRows_;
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
        // The wrist models give a free dive's rows the profile's first temperature.
        row.temp = layout_ == TankLayout::FourTank ? 0 : runningTemp_;
        KeepAsPrevious(row);
        ++counter_;
        Store(row);
    }

    // The sample of the four-tank model, which model 6876 records byte for byte.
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
        CountSample(row);
        KeepAsPrevious(row);
        Store(row);
        ++counter_;
    }

    // The sample of model 6766: the pressure drop since the last sample and a step of
    // the temperature, both carried from row to row.
    void CarriedSample(const quint8* b) {
        numbered_ = true;
        clock_ += interval_;
        DetailRow row;
        row.ordNo = counter_ + 1;
        row.tankNo = cur_;
        row.bTime = clock_;
        row.tlbg = std::min(Lo(b[0]), maxTlbg_);
        row.o2bg = std::min((b[0] >> 4) & 7, 5);
        row.lostLink = Bit(b[5], 7) == 1;
        if (!row.lostLink) carriedStart_ = std::max(carriedStart_ - b[1], 0);
        row.newSpsi = row.lostLink ? 0 : carriedStart_;
        row.vari = std::min(b[3] >> 5, 5);
        const int depth = std::min((b[3] & 0x1F) * 16 + Hi(b[2]), 330);
        row.depth = std::min(depth, h_.mDepth);
        row.fo2 = Lo(b[2]);
        row.nTime = Lo(b[5]) * 256 + b[4];
        row.sDepth = ((b[5] >> 4) & 7) * 10;
        row.vStatus = Hi(b[7]);
        row.atrm = (b[7] & 3) * 256 + b[6];
        const int step = (b[7] >> 2) & 3;
        runningTemp_ += Bit(b[0], 7) ? -step : step;
        // Never below the dive's lowest temperature, which its end record holds.
        runningTemp_ = std::min(std::max(runningTemp_, h_.diveTemp), 255);
        row.temp = runningTemp_;
        CountSample(row);
        maxFine_ = std::max(maxFine_, row.depth + row.fo2 / 16.0);
        KeepAsPrevious(row);
        Store(row);
        ++counter_;
    }

    // The tank record's pressures (2 psi a step), gas and depth.
    struct TankBytes {
        int oldPressure, newPressure, fo2, depth;
    };
    TankBytes DecodeTankBytes(const quint8* b) const {
        if (layout_ == TankLayout::WristCarried)
            return {2 * (256 * Hi(b[3]) + b[7]), 2 * (256 * Lo(b[3]) + b[4]), b[5] & 0x7F, 256 * (b[5] >> 7) + b[6]};
        return {2 * (256 * Hi(b[4]) + b[3]), 2 * (256 * Lo(b[4]) + b[5]), b[6] & 0x7F, 256 * (b[6] >> 7) + b[7]};
    }

    void TankRecord(const quint8* b) {
        if (layout_ == TankLayout::FourTank) {
            cur_ = b[1] & 7;
        } else if ((b[1] & 3) != 0) {
            cur_ = b[1] & 3;   // no tank number keeps the tank in use
        }
        const TankBytes v = DecodeTankBytes(b);
        DetailRow row;
        row.tankNo = cur_;
        row.lostLink = (b[1] & 8) == 8;
        row.switched = cur_ != prevTank_;
        row.bTime = clock_;
        // The stint on the tank left ends here; a tank number outside the model's tanks
        // has no time of its own to credit.
        if (IsTank(prevTank_)) {
            tankTime_[prevTank_] = clock_ - stintStart_ + banked_[prevTank_];
            banked_[prevTank_] = tankTime_[prevTank_];
        }
        stintStart_ = clock_;
        row.oldEpsi = v.oldPressure;
        row.newSpsi = v.newPressure;
        if (prevTank_ == 0 && spsi_[1] == 0) spsi_[1] = carriedStart_;
        if (IsTank(prevTank_)) epsi_[prevTank_] = *row.oldEpsi;
        row.fo2 = v.fo2;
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
        int depth = v.depth;
        if (depth > 330) depth = 331;
        depth = std::min(depth, h_.mDepth);
        maxFine_ = std::max(maxFine_, double(depth));
        row.depth = depth;
        row.tlbg = prev_.tlbg;
        row.o2bg = prev_.o2bg;
        row.vari = prev_.vari;
        row.nTime = prev_.nTime;
        row.sDepth = prev_.sDepth;
        if (layout_ == TankLayout::FourTank)
            row.temp = lastSampleTemp_.value_or(h_.diveTemp);   // the latest sample's, or the dive's
        else
            row.temp = runningTemp_;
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

    const TankHeader& h_;
    const TankLayout layout_;
    const int tanks_;
    const int interval_;
    const int maxTlbg_;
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
    std::array<int, 5> tankTime_{}, banked_{}, tankDepthSum_{}, tankCount_{};
    std::array<int, 5> spsi_{}, epsi_{};
    int carriedStart_ = 0;
    DetailRow prev_;                     // the latest sample row (zeros before the first)
    bool lostLink_ = false;
    std::optional<int> lastSampleTemp_;
    int runningTemp_ = 0;
    bool freeViolation_ = false;
};

}  // namespace

void WalkTankProfile(ConvertedDive& out, const TankHeader& h, TankLayout layout,
                     const devicelink::MemoryImage& image, const RingRecord& record, int modelId) {
    TankWalk walk(h, layout, modelId);
    for (int page : record.profile) {
        const PageBytes bytesOfPage = ReadRingPage(image, page);
        if (h.freeDive)
            walk.FreePage(bytesOfPage);
        else
            walk.ScubaPage(bytesOfPage);
    }
    walk.Totals(out.dive);
    out.rows = walk.TakeRows();
}

}  // namespace decoding
