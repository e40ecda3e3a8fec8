/*
 * Decodes one dive record of the profile ring into dive columns, settings columns and detail rows.
 * DecodeSedwatchDive picks the settings layout by whether the dive is a free dive, then reads the
 * end page and tissue pages into the dive columns and a Header. SedwatchWalk uses that Header to
 * turn each non-blank sample into a row, capping depths and summing them as it goes. Its Summarize
 * completes the dive columns and has to run before TakeRows, because it divides by the number of
 * rows still held.
 */
#include "decoding/sedwatch_converter.h"

#include "common/model_tables.h"

#include <algorithm>
#include <memory>

namespace decoding {

using namespace bytes;

namespace {

constexpr int kHeaderPages = 3;
// Limits both MDEPTH and the depth of each row.
constexpr int kDepthCeiling = 330;

// Drops the low nibble of lo: bytes 0x50 and 0x03 give 16 * 3 + 5 = 53.
int Upper12(quint8 lo, quint8 hi) { return 16 * hi + Hi(lo); }
// The full 16 bits, 0 to 65535, low byte first.
int Word(quint8 lo, quint8 hi) { return 256 * hi + lo; }

void SetTemperatures(ColumnValues& d, int temp) {
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) d.Set(c, temp);
}

struct Header {
    bool freeDive = false;
    int sampleCode = 0;
    int mDepth = 0;          // MDEPTH after its cap
    int diveTemp = 0;        // header page 2 byte 15, TEMP of every free-dive row
    int recordedSeconds = 0;
};

// Bit n goes to the nth name, so the list must keep its order. Bit 3 is UNITS, the bit both
// settings decoders test to choose between imperial and metric columns.
void DecodeFlags(ColumnValues& s, quint8 b) {
    const char* flags[] = {"HOUR", "AUDIBLEALARM", "RECEIVER", "UNITS", "FO2", "GAUGE", "CONSERVE", "WATER"};
    for (int bit = 0; bit < 8; ++bit) s.Set(QLatin1String(flags[bit]), Bit(b, bit));
}

// Of each imperial and metric pair only the column of the dive's units is written; the other is
// left unset.
void DecodeNormalSettings(ColumnValues& s, const PageBytes& h, int modelId, int sampleCode) {
    s.Set("DIVESAMPLE", sampleCode);
    DecodeFlags(s, h[8]);
    const bool metric = Bit(h[8], 3) == 1;
    s.Set(metric ? "MAXDEPTH_M" : "MAXDEPTH", Upper12(h[0], h[1]));
    // The low nibble of byte 3 supplies the hundreds and byte 2 two decimal digits: 0x30 and 0x05
    // give 530.
    s.Set("EDT", 100 * Lo(h[3]) + Bcd(h[2]));
    // The imperial pressures are whole words and may pass 32767: the columns hold them.
    s.Set(metric ? "TURNPSI_M" : "TURNPSI", metric ? Upper12(h[4], h[5]) : Word(h[4], h[5]));
    // Metric pressures use the upper 12 bits and imperial ones the whole word: bytes 0x40 and 0x0B
    // are 180 in metric and 2880 in imperial.
    s.Set(metric ? "ENDPSI_M" : "ENDPSI", metric ? Upper12(h[6], h[7]) : Word(h[6], h[7]));
    s.Set("MAXNIBG", std::min<int>(Lo(h[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("DTR", Bcd(h[10]));
    s.Set("PO2", h[11]);
    s.Set("BACKLIGHT", h[12]);
    s.Set("SAFETYTIME", Lo(h[13]));
    if (metric)
        s.Set("SAFETYDEPTH_M", Hi(h[13]) + 3);
    else
        s.Set("SAFETYDEPTH", Hi(h[13]));
    s.Set("TMT23USE", Bit(h[14], 0));
}

// The free-dive layout of header page 0: bytes 0 to 5 hold three alarm depths where a normal dive
// has its maximum depth, EDT and turn pressure.
void DecodeFreeSettings(ColumnValues& s, const PageBytes& h, int modelId) {
    DecodeFlags(s, h[8]);
    const bool metric = Bit(h[8], 3) == 1;
    // Alarm n is switched by bit n of byte 14; bit 0 is not read here.
    for (int n = 1; n <= 3; ++n) s.Set(QStringLiteral("DEPTH%1ALARM").arg(n), Bit(h[14], n));
    for (int n = 1; n <= 3; ++n) {
        const quint8 lo = h[2 * n - 2], hi = h[2 * n - 1];
        // The metric alarm depths are whole words and may pass 32767: the columns hold them.
        s.Set(QStringLiteral("MAXDEPTH%1").arg(n) + (metric ? QStringLiteral("_M") : QString()),
              metric ? Word(lo, hi) : Upper12(lo, hi));
    }
    s.Set("MAXNIBG", std::min<int>(Lo(h[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("DTR", Bcd(h[10]));
    s.Set("PO2", h[11]);
    s.Set("BACKLIGHT", h[12]);
    s.Set("SAFETYTIME", Lo(h[13]));
    s.Set("SAFETYDEPTH", Hi(h[13]));
}

// Needs h.freeDive, and leaves in the header the depth limit and the duration that the walk relies
// on.
void DecodeEndPage(Header& h, ColumnValues& d, const PageBytes& e) {
    const int minutes = 60 * Lo(e[1]) + Bcd(e[0]);
    d.Set("BTIME", minutes);
    int seconds = 0;
    // CUSTDATA3 is written only for nonzero seconds, and a reading above 59 is reduced modulo 60.
    if (Bcd(e[2]) > 0) {
        seconds = Bcd(e[2]) % 60;
        d.Set("CUSTDATA3", seconds);
    }
    h.recordedSeconds = 60 * minutes + seconds;
    // Byte 1 is shared: the low nibble is the hours and bit 7 the violation mark.
    d.Set("VIOLATION", Bit(e[1], 7));
    // Shifting by 4 drops the nibble stored in TDEPTH, and the mask keeps 9 bits. A value of 400
    // passes the mask but is then capped to 330.
    h.mDepth = std::min((Word(e[4], e[5]) >> 4) & 511, kDepthCeiling);
    d.Set("MDEPTH", h.mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    SetTemperatures(d, e[6]);
    if (h.freeDive) {
        d.Set("CUSTDATA1", e[8]);
        d.Set("CUSTDATA2", e[9]);
    } else {
        d.Set("VARI", std::min(Hi(e[7]), 5));
        d.Set("DECOMDIVE", Bit(e[10], 7));
    }
}

void DecodeTissuePages(ColumnValues& d, const PageBytes& p1, const PageBytes& p2) {
    for (int k = 0; k < 8; ++k) d.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(p1[2 * k], p1[2 * k + 1]));
    d.Set("N9", TissueValue(p2[0], p2[1]));
    d.Set("N10", TissueValue(p2[2], p2[3]));
    d.Set("OTUD", 16 * p2[5] + p2[4]);
    d.Set("OTUS", 16 * p2[7] + p2[6]);
    // Byte 9 comes first: 0x30 in byte 8 and 0x01 in byte 9 read "01:30".
    d.Set("STIME", QString::asprintf("%02d:%02d", Bcd(p2[9]), Bcd(p2[8])));
    d.Set("FO2", p2[12]);
}

// Holds the header by reference, so the header must outlive the walk and have its depth limit and
// temperature set before the first page.
class SedwatchWalk {
public:
    SedwatchWalk(const Header& h, int modelId)
        : h_(h), interval_(SampleIntervalOf(h.sampleCode)), maxTlbg_(Global_Functions::GetMaxTLBG(modelId)) {}

    // A sample of zeros is skipped without advancing the time, so padding does not lengthen the
    // dive.
    void Page(const PageBytes& page) {
        const int size = h_.freeDive ? 4 : 8;
        for (int k = 0; k < 16; k += size) {
            const quint8* b = page.data() + k;
            if (!std::any_of(b, b + size, [](quint8 x) { return x != 0; })) continue;
            if (h_.freeDive)
                FreeSample(b);
            else
                NormalSample(b);
        }
    }

    void Summarize(ColumnValues& d) const {
        // Every row adds its depth to the sum, so the row count is the right divisor; the test
        // keeps an empty profile from dividing by zero.
        if (elapsed_ > 0 && !rows_.empty()) d.Set("AVGDEPTH", depthSum_ / double(rows_.size()));
        for (const char* c : {"SPSI", "SPSI2", "SPSI3", "EPSI", "EPSI2", "EPSI3"}) d.Set(c, 0);
        // The bottom time is one duration: the profile replaces it only when it lasts longer.
        if (elapsed_ > h_.recordedSeconds) {
            d.Set("BTIME", elapsed_ / 60);
            d.Set("CUSTDATA3", elapsed_ % 60);
        }
        // Only ever raises the mark: a violation from the end page stays when the samples show
        // none.
        if (violation_) d.Set("VIOLATION", 1);
    }

    std::vector<DetailRow> TakeRows() { return std::move(rows_); }

private:
    int Cap(int depth) const { return std::min(std::min(depth, kDepthCeiling), h_.mDepth); }

    // Starts a row for both sample kinds: it advances the time, then numbers the row from the rows
    // already stored. The caller must therefore append the row before calling this again, or two
    // rows would share a number.
    DetailRow Begin() {
        elapsed_ += interval_;
        DetailRow row;
        row.ordNo = int(rows_.size()) + 1;
        if (row.ordNo > kMaxOrdNo) throw CorruptDive("the dive holds more rows than it can number", kValuesDoNotFitText);
        row.bTime = elapsed_;
        return row;
    }

    void FreeSample(const quint8* b) {
        DetailRow row = Begin();
        row.tankNo = 0;
        // A high nibble of 5 or more becomes 5, which also sets o2bg to 5 and vStatus to 1 and
        // marks the whole dive as a violation.
        row.tlbg = std::min(Hi(b[3]), 5);
        row.o2bg = row.tlbg == 5 ? 5 : 0;
        row.vStatus = row.tlbg == 5 ? 1 : 0;
        if (row.tlbg == 5) violation_ = true;
        row.newSpsi = 0;
        row.vari = 0;
        row.depth = Cap(b[1] * 16 + Hi(b[0]));
        row.fo2 = Lo(b[0]);
        // Ten bits: 0x10 in byte 2 and 2 in the low bits of byte 3 give 2 * 256 + 16 = 528.
        row.nTime = (b[3] & 3) * 256 + b[2];
        row.sDepth = 0;
        row.lostLink = false;
        row.atrm = 0;
        row.temp = h_.diveTemp;
        depthSum_ += row.depth;
        rows_.push_back(row);
    }

    void NormalSample(const quint8* b) {
        DetailRow row = Begin();
        // Byte 0 holds two bars: the low nibble, capped by the model's maximum, and bits 4 to 6,
        // capped at 5. Its top bit is not used.
        row.tlbg = std::min<int>(Lo(b[0]), maxTlbg_);
        row.o2bg = std::min((b[0] >> 4) & 7, 5);
        row.vari = std::min(Lo(b[1]), 5);
        row.depth = Cap((b[3] & 0x1F) * 16 + Hi(b[2]));
        row.fo2 = Lo(b[2]);
        // fo2 counts as sixteenths of a depth unit here: depth 50 with 8 gives 50.5. Against an
        // MDEPTH of 50 that clears fo2, and as deepest_ never falls, later rows are cleared too.
        deepest_ = std::max(deepest_, row.depth + row.fo2 / 16.0);
        if (deepest_ > h_.mDepth) row.fo2 = 0;
        row.nTime = Lo(b[5]) * 256 + b[4];
        // Three bits in steps of 10, so 0 to 70.
        row.sDepth = 10 * ((b[5] >> 4) & 7);
        row.temp = b[6];
        row.vStatus = b[7];
        row.unset = DetailRow::kUnsetTankNo | DetailRow::kUnsetNewSpsi | DetailRow::kUnsetLostLink;
        depthSum_ += row.depth;
        rows_.push_back(row);
    }

    const Header& h_;
    const int interval_;
    const int maxTlbg_;
    std::vector<DetailRow> rows_;
    int elapsed_ = 0;
    double depthSum_ = 0;
    double deepest_ = 0;
    // Set by free-dive samples only.
    bool violation_ = false;
};

}  // namespace

ConvertedDive DecodeSedwatchDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                                 const ConvertContext& context) {
    const RingRecord record = LocateRingRecord(image, entry, kHeaderPages);
    CheckRecordNotBlank(image, record);
    const PageBytes p0 = ReadRingPage(image, record.header[0]);
    const PageBytes p1 = ReadRingPage(image, record.header[1]);
    const PageBytes p2 = ReadRingPage(image, record.header[2]);
    const PageBytes end = ReadRingPage(image, record.end);

    Header h;
    h.freeDive = entry.Mode == 2;
    // Must precede the walk, whose constructor derives the interval from this code.
    h.sampleCode = RecordedSampleCode(h.freeDive, p0[15]);

    ConvertedDive out;
    out.dive = EntryColumns(entry, context);
    out.dive.Set("SNAPSHOT", h.sampleCode);
    out.settings = ColumnValues();
    if (h.freeDive)
        DecodeFreeSettings(*out.settings, p0, context.ModelId);
    else
        DecodeNormalSettings(*out.settings, p0, context.ModelId, h.sampleCode);
    DecodeEndPage(h, out.dive, end);
    DecodeTissuePages(out.dive, p1, p2);
    h.diveTemp = p2[15];

    SedwatchWalk walk(h, context.ModelId);
    // With endAmongHeader set there is no profile to walk, so the dive gets no rows and keeps its
    // recorded bottom time.
    if (!record.endAmongHeader)
        for (int page : record.profile) walk.Page(ReadRingPage(image, page));
    walk.Summarize(out.dive);
    out.rows = walk.TakeRows();
    return out;
}

ConvertResult Sedwatch_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                   const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    // The decoder is passed as a function; ConvertRingDive also receives the log.
    return ConvertRingDive(log, image, entry, context, &DecodeSedwatchDive);
}

devicelink::ConvertResult SedwatchConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &Sedwatch_ConvertData);
}

void RegisterSedwatchConverter(devicelink::ConverterTable& table) {
    table.Register(kSedwatchModelId, std::make_shared<SedwatchConverter>());
}

}  // namespace decoding
