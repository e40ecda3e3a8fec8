/*
 * Turns one dive record of the profile ring into a ConvertedDive: the dive columns, the settings
 * columns and the numbered detail rows. DecodeRundoDive reads the header pages and the end page
 * first, because the profile pass depends on them: the maximum depth caps the row depths, and the
 * recorded duration is what the profile's length is later compared with. Header carries these
 * values into RundoWalk, which takes the profile page by page and keeps the running time, tank and
 * sums. Summarize then adds averages and times to the dive columns, and TakeRows hands over the
 * rows. Decoding writes nothing to the log; ConvertRingDive is given the decoder as a function.
 */
#include "decoding/rundo_converter.h"

#include "common/model_tables.h"

#include <algorithm>
#include <array>
#include <memory>

namespace decoding {

using namespace bytes;

namespace {

constexpr int kHeaderPages = 3;
constexpr int kDepthCeiling = 401;
// Markers in byte 0 of an 8-byte record. NormalSample takes no value from byte 0, so the byte is
// free to tell the record kinds apart.
constexpr int kGasSwitch = 0xAA;
constexpr int kPause = 0xBB;
// NTIME of a pause filler whose copied row has no stop depth.
constexpr int kPauseNoStopNTime = 599;

// Upper 12 bits of the word hi:lo (the low nibble of lo dropped).
int Upper12(quint8 lo, quint8 hi) { return 16 * hi + Hi(lo); }

// The record gives a single temperature for the dive, so all four columns receive the same byte.
void SetTemperatures(ColumnValues& d, int temp) {
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) d.Set(c, temp);
}

// What the header step hands to the profile pass and the summary.
struct Header {
    bool freeDive = false;
    int sampleCode = 0;
    int mDepth = 0;       // MDEPTH after its caps
    int sampleTemp = 0;   // header page 2 byte 15
    // The end page's duration in seconds; Summarize weighs the profile's length against it.
    int recordedSeconds = 0;
};

// Fills the settings from header page 0. Bit n of byte 8 goes to the nth name in flags, so the
// order of that list is part of the format.
void DecodeSettings(ColumnValues& s, const PageBytes& h, int modelId, int sampleCode) {
    s.Set("DIVESAMPLE", sampleCode);
    const char* flags[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "NDL", "CONSERVE", "WATER"};
    for (int bit = 0; bit < 8; ++bit) s.Set(QLatin1String(flags[bit]), Bit(h[8], bit));
    const int units = Bit(h[8], 3);
    // Defaults come first and are overwritten below. Only the column of the dive's units gets the
    // recorded depth, so an imperial dive keeps 100 in MAXDEPTH_M and a metric one keeps 330 in
    // MAXDEPTH.
    s.Set("MAXDEPTH", 330);
    s.Set("MAXDEPTH_M", 100);
    for (int n = 1; n <= 3; ++n) s.Set(QStringLiteral("DEPTH%1ALARM").arg(n), 0);
    s.Set(units == 0 ? "MAXDEPTH" : "MAXDEPTH_M", Upper12(h[0], h[1]));
    // Alarm n takes bytes 2n and 2n+1, so alarm 3 reads bytes 6 and 7. A depth of 0 leaves its
    // alarm flag at the 0 set above.
    for (int n = 1; n <= 3; ++n) {
        const int depth = Upper12(h[2 * n], h[2 * n + 1]);
        s.Set(QStringLiteral("MAXDEPTH%1").arg(n) + (units == 0 ? QString() : QStringLiteral("_M")), depth);
        if (depth > 0) s.Set(QStringLiteral("DEPTH%1ALARM").arg(n), 1);
    }
    s.Set("MAXNIBG", std::min<int>(Lo(h[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("DTR", h[10]);
    s.Set("PO2", h[11]);
    s.Set("BACKLIGHT", Lo(h[12]));
    s.Set("DEEPSTOP", Bit(h[12], 4));
    s.Set("EDTALARM", Bit(h[12], 6));
    // Nibble values above 2 count as 2. Mode 0 gives 0, mode 1 gives 1 or 2 by bit 5 of byte 12,
    // and mode 2 gives 255.
    const int mode = std::min(Lo(h[13]), 2);
    s.Set("SAFETYTIME", mode == 0 ? 0 : mode == 1 ? (Bit(h[12], 5) ? 1 : 2) : 255);
    // The high nibble goes in unchanged for imperial units and is raised by 3 for metric: a nibble
    // of 2 becomes 2 or 5.
    if (units == 0)
        s.Set("SAFETYDEPTH", Hi(h[13]));
    else
        s.Set("SAFETYDEPTH_M", Hi(h[13]) + 3);
    s.Set("EDT", h[14]);
}

// Duration of the end page: hours in the low nibble of byte 1, minutes in byte 0 and
// seconds in byte 2 as two decimal digits each.
void DecodeDuration(Header& h, ColumnValues& d, const PageBytes& e) {
    // Bytes 0x23, 0x01, 0x45 give 60 * 1 + 23 = 83 minutes and 45 seconds, so recordedSeconds
    // becomes 5025.
    const int minutes = 60 * Lo(e[1]) + Bcd(e[0]);
    d.Set("BTIME", minutes);
    int seconds = 0;
    // With zero seconds CUSTDATA3 is not written here.
    if (Bcd(e[2]) > 0) {
        seconds = Bcd(e[2]) % 60;
        d.Set("CUSTDATA3", seconds);
    }
    h.recordedSeconds = 60 * minutes + seconds;
}

// Needs h.freeDive set beforehand, since the two kinds of dive read different bytes. It leaves
// mDepth in the header as the upper limit for every row's depth.
void DecodeEndPage(Header& h, ColumnValues& d, const PageBytes& e, bool gaugeDive) {
    DecodeDuration(h, d, e);
    if (h.freeDive) {
        d.Set("VIOLATION", Bit(e[3], 7));
        // A free dive keeps the low 9 bits of the depth, 0 to 511, with no further cap here; Cap
        // still holds its rows to 401.
        h.mDepth = Upper12(e[4], e[5]) & 511;
        d.Set("MDEPTH", h.mDepth);
        d.Set("TDEPTH", Lo(e[4]));
        SetTemperatures(d, e[6]);
        d.Set("CUSTDATA1", e[8]);
        d.Set("CUSTDATA2", e[9]);
        return;
    }
    int mDepth = Upper12(e[4], e[5]);
    // A reading of 450 becomes 401 in a gauge dive, the same limit as kDepthCeiling, and 330 in
    // any other dive of this branch.
    if (gaugeDive && mDepth > 400) mDepth = 401;
    if (!gaugeDive && mDepth > 330) mDepth = 330;
    h.mDepth = mDepth;
    d.Set("MDEPTH", mDepth);
    // The nibble that Upper12 drops from the depth is kept in its own column.
    d.Set("TDEPTH", Lo(e[4]));
    SetTemperatures(d, e[6]);
    d.Set("VARI", std::min(Hi(e[7]), 5));
    // Either of two marks is enough here; a free dive looks at byte 3 alone.
    d.Set("VIOLATION", (Bit(e[3], 7) || Bit(e[11], 0)) ? 1 : 0);
    d.Set("DECOMDIVE", Bit(e[11], 7));
    d.Set("CUSTDATA4", e[10]);
}

void DecodeTissuePages(ColumnValues& d, const PageBytes& p1, const PageBytes& p2) {
    for (int k = 0; k < 8; ++k) d.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(p1[2 * k], p1[2 * k + 1]));
    d.Set("N9", TissueValue(p2[0], p2[1]));
    d.Set("N10", TissueValue(p2[2], p2[3]));
    d.Set("OTUD", 16 * p2[5] + p2[4]);
    d.Set("OTUS", 16 * p2[7] + p2[6]);
    d.Set("STIME", QString::asprintf("%02d:%02d", Bcd(p2[9]), Bcd(p2[8])));
    d.Set("FO2", p2[12]);
    d.Set("FO2GAS2", p2[13]);
}

// The profile pass: sample rows, gas-switch rows and the filler rows of pauses, with
// the running values the summary is made from.
class RundoWalk {
public:
    // The walk keeps a reference to the header, so the header must outlive it. sampleCode has to
    // be final before construction because the interval is computed here; mDepth and sampleTemp
    // must be set before the first page.
    RundoWalk(const Header& h, int modelId)
        : h_(h), modelId_(modelId), interval_(SampleIntervalOf(h.sampleCode)),
          maxTlbg_(Global_Functions::GetMaxTLBG(modelId)) {}

    // Takes pages in the order of the dive, as time and row numbers run on from one to the next. A
    // free-dive page holds four 4-byte samples, any other page two 8-byte records. A record of
    // zeros makes no row and adds no time.
    void Page(const PageBytes& page) {
        if (h_.freeDive) {
            for (int k = 0; k < 4; ++k) {
                const quint8* b = page.data() + 4 * k;
                if (std::any_of(b, b + 4, [](quint8 x) { return x != 0; })) FreeSample(b);
            }
            return;
        }
        for (int half = 0; half < 2; ++half) {
            const quint8* b = page.data() + 8 * half;
            if (b[0] == kPause) {
                Pause(b);
                return;   // a pause closes its page
            }
            if (b[0] == kGasSwitch)
                GasSwitch(b);
            else if (std::any_of(b, b + 8, [](quint8 x) { return x != 0; }))
                NormalSample(b);
        }
    }

    // Call it after the last page. It overwrites columns that the end page has already filled, so
    // it must also follow DecodeEndPage.
    void Summarize(ColumnValues& d) const {
        if (elapsed_ > 0 && depthRows_ > 0) {
            // Only the rows whose depth entered the sum divide it: switch rows, skipped
            // numbers and pause fillers would make the average too shallow.
            d.Set("AVGDEPTH", depthSum_ / depthRows_);
            // All three tank times are written, 0 for a tank never used, but an average only for a
            // tank with samples, which avoids dividing by zero.
            for (int t = 0; t < 3; ++t) {
                d.Set(QStringLiteral("BTIME%1").arg(t + 1), tankTime_[t]);
                if (tankSamples_[t] > 0)
                    d.Set(QStringLiteral("AVGDEPTH%1").arg(t + 1), double(tankDepthSum_[t]) / tankSamples_[t]);
            }
        }
        for (const char* c : {"SPSI", "SPSI2", "SPSI3", "EPSI", "EPSI2", "EPSI3"}) d.Set(c, 0);
        // The bottom time is one duration: the profile replaces it only when it lasts longer.
        if (elapsed_ > h_.recordedSeconds) {
            d.Set("BTIME", elapsed_ / 60);
            d.Set("CUSTDATA3", elapsed_ % 60);
        }
    }

    // Moves the rows out, so it is called once, at the end.
    std::vector<DetailRow> TakeRows() { return std::move(rows_); }

private:
    // No row may be deeper than the ceiling or than the dive's own MDEPTH.
    int Cap(int depth) const { return std::min(std::min(depth, kDepthCeiling), h_.mDepth); }

    // Each row passes through here, so a number past kMaxOrdNo refuses the whole dive instead of
    // storing part of it.
    void Store(const DetailRow& row) {
        if (row.ordNo > kMaxOrdNo) throw CorruptDive("the dive holds more rows than it can number", kValuesDoNotFitText);
        rows_.push_back(row);
    }

    // Time advances before the row is made, so the first sample stands at one interval, not at 0.
    void NormalSample(const quint8* b) {
        elapsed_ += interval_;
        DetailRow row;
        row.ordNo = count_ + 1;
        row.tankNo = tank_;
        row.bTime = elapsed_;
        row.tlbg = std::min<int>((b[1] >> 4) & 7, maxTlbg_);
        // Bit 7 of byte 1 wins over bit 7 of byte 7 when both are set.
        row.vStatus = Bit(b[1], 7) ? 1 : Bit(b[7], 7) ? 2 : 0;
        row.o2bg = modelId_ == 6790 ? 0 : b[2];
        row.temp = b[3] & 0x7F;
        // Byte 5 is shared: its low five bits belong to the depth and its top three to VARI. Bytes
        // 0x52 and 0x43 give depth 3 * 16 + 5 = 53 before the cap, 2 in fo2 and VARI 2.
        row.depth = Cap((b[5] & 0x1F) * 16 + Hi(b[4]));
        row.fo2 = Lo(b[4]);
        row.vari = std::min(b[5] >> 5, 5);
        row.nTime = Lo(b[7]) * 256 + b[6];
        row.sDepth = 10 * ((b[7] >> 4) & 7);
        row.unset = DetailRow::kUnsetNewSpsi | DetailRow::kUnsetLostLink;
        const int t = tank_ - 1;
        // Time on the current tank is the time since the last switch plus what earlier spells on
        // it have banked.
        tankTime_[t] = elapsed_ - lastSwitch_ + banked_[t];
        depthSum_ += row.depth;
        ++depthRows_;
        tankDepthSum_[t] += row.depth;
        ++tankSamples_[t];
        // A switch record lacks these values, so the next switch row borrows them from here.
        prevTlbg_ = row.tlbg;
        prevNTime_ = row.nTime;
        prevSDepth_ = row.sDepth;
        prevVari_ = row.vari;
        ++count_;
        Store(row);
    }

    // Tank bits of 0 keep the current tank, and a switch to the tank already in use makes no row.
    // As the walk starts on tank 1, an opening switch to tank 1 is dropped.
    void GasSwitch(const quint8* b) {
        if ((b[1] & 3) != 0) tank_ = b[1] & 3;
        if (tank_ == prevTank_) return;
        // A switch before any sample takes number 0 and leaves the first sample number 1; a later
        // switch takes the next free number.
        if (count_ > 0) ++count_;
        DetailRow row;
        row.ordNo = count_;
        row.switched = true;
        row.tankNo = tank_;
        row.lostLink = false;
        // A switch takes no time: its row shares the time reached by the record before it.
        row.bTime = elapsed_;
        row.oldEpsi = 0;
        row.newSpsi = 0;
        row.fo2 = b[5] & 0x7F;
        row.depth = Cap((b[7] & 0x1F) * 16 + Hi(b[6]));
        row.tlbg = prevTlbg_;
        row.nTime = prevNTime_;
        row.sDepth = prevSDepth_;
        row.vari = prevVari_;
        row.o2bg = 0;
        row.temp = h_.sampleTemp;
        // Closes the old tank's spell before prevTank_ moves on. Tank 1 used to 600 s banks 600;
        // after tank 2 until 900 s, a tank 1 sample at 930 s gives 930 - 900 + 600 = 630.
        const int p = prevTank_ - 1;
        tankTime_[p] = elapsed_ - lastSwitch_ + banked_[p];
        banked_[p] = tankTime_[p];
        lastSwitch_ = elapsed_;
        prevTank_ = tank_;
        Store(row);
    }

    void Pause(const quint8* b) {
        // The fillers copy the latest row that records a sample.
        auto it = std::find_if(rows_.rbegin(), rows_.rend(), [](const DetailRow& r) { return !r.switched; });
        // With no sample to copy, the pause is ignored and adds no time.
        if (it == rows_.rend()) return;
        // A copy, not a reference: Store appends to rows_, which may reallocate and leave the
        // iterator dangling.
        const DetailRow model = *it;
        // Only whole intervals are filled. A pause of 2 minutes 15 seconds at 30 seconds gives 4
        // rows, and the last 15 seconds are dropped.
        const int fillers = (60 * Bcd(b[1]) + Bcd(b[2])) / interval_;
        // Leaves one number unused ahead of the fillers: after row 10 the first filler is row 12.
        if (count_ > 0) ++count_;
        for (int k = 0; k < fillers; ++k) {
            DetailRow row = model;
            elapsed_ += interval_;
            row.ordNo = count_ + 1;
            row.bTime = elapsed_;
            // Fillers stand at depth 0 and stay out of depthSum_ and depthRows_.
            row.depth = 0;
            row.fo2 = 0;
            if (row.sDepth == 0) row.nTime = kPauseNoStopNTime;
            ++count_;
            Store(row);
        }
    }

    void FreeSample(const quint8* b) {
        elapsed_ += interval_;
        DetailRow row;
        row.ordNo = count_ + 1;
        row.tankNo = 0;
        row.bTime = elapsed_;
        row.tlbg = (b[3] >> 4) & 7;
        row.o2bg = 0;
        if (Bit(b[3], 7)) row.vStatus = 1;
        row.newSpsi = 0;
        row.vari = 0;
        // The low nibble left over from the depth goes to fo2 and counts as sixteenths in the
        // comparison with MDEPTH below.
        row.depth = Cap(b[1] * 16 + Hi(b[0]));
        row.fo2 = Lo(b[0]);
        row.nTime = (b[3] & 3) * 256 + b[2];
        row.sDepth = 0;
        row.lostLink = false;
        row.atrm = 0;
        row.temp = h_.sampleTemp;
        deepest_ = std::max(deepest_, row.depth + row.fo2 / 16.0);
        if (deepest_ > h_.mDepth) row.fo2 = 0;
        depthSum_ += row.depth;
        ++depthRows_;
        ++count_;
        Store(row);
    }

    const Header& h_;
    const int modelId_;
    const int interval_;
    const int maxTlbg_;
    std::vector<DetailRow> rows_;
    int elapsed_ = 0;
    int count_ = 0;        // the sample count: ORDNO of the latest row
    int depthRows_ = 0;    // rows whose DEPTH entered depthSum_
    double depthSum_ = 0;
    double deepest_ = 0;
    int tank_ = 1, prevTank_ = 1;
    int lastSwitch_ = 0;
    // Indexed by tank number minus 1. banked_ holds the time of finished spells, tankTime_ that
    // time plus the current spell.
    std::array<int, 3> tankTime_{}, banked_{}, tankDepthSum_{}, tankSamples_{};
    int prevTlbg_ = 0, prevNTime_ = 0, prevSDepth_ = 0, prevVari_ = 0;
};

}  // namespace

// RegisterRundoConverter lists the same three models; a change to one list belongs in the other.
bool IsRundoModel(int modelId) { return modelId == 6789 || modelId == 6790 || modelId == 6870; }

ConvertedDive DecodeRundoDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context) {
    const RingRecord record = LocateRingRecord(image, entry, kHeaderPages);
    CheckRecordNotBlank(image, record);
    const PageBytes p0 = ReadRingPage(image, record.header[0]);
    const PageBytes p1 = ReadRingPage(image, record.header[1]);
    const PageBytes p2 = ReadRingPage(image, record.header[2]);
    const PageBytes end = ReadRingPage(image, record.end);

    Header h;
    h.freeDive = entry.Mode == 2;
    // A free dive with byte 0 or 16 gets code 16, where the low nibble alone would give 0. In
    // other cases the low nibble is the code.
    h.sampleCode = h.freeDive && (p0[15] == 0 || p0[15] == 16) ? 16 : Lo(p0[15]);

    ConvertedDive out;
    out.dive = EntryColumns(entry, context);
    out.dive.Set("SNAPSHOT", h.sampleCode);
    out.settings = ColumnValues();
    DecodeSettings(*out.settings, p0, context.ModelId, h.sampleCode);
    DecodeEndPage(h, out.dive, end, entry.Mode == 1);
    DecodeTissuePages(out.dive, p1, p2);
    h.sampleTemp = p2[15];

    RundoWalk walk(h, context.ModelId);
    // With endAmongHeader set no profile page is walked: there are no rows and no average, and the
    // bottom time stays as recorded.
    if (!record.endAmongHeader)
        for (int page : record.profile) walk.Page(ReadRingPage(image, page));
    walk.Summarize(out.dive);
    out.rows = walk.TakeRows();
    return out;
}

ConvertResult Rundo_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return ConvertRingDive(log, image, entry, context, &DecodeRundoDive);
}

devicelink::ConvertResult RundoConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &Rundo_ConvertData);
}

void RegisterRundoConverter(devicelink::ConverterTable& table) {
    // One converter object serves all three models; the decoder learns the model from the context.
    auto converter = std::make_shared<RundoConverter>();
    for (int model : {6789, 6790, 6870}) table.Register(model, converter);
}

}  // namespace decoding
