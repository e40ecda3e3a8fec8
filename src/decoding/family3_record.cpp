/*
 * Decodes a dive record apart from its samples into named column values plus the raw numbers later
 * steps need. LocateRecord turns a logbook entry into page numbers, ReadRingPage fetches their
 * bytes, and DecodeDiveRecord follows the free or the normal path by the entry's Mode, its helpers
 * filling one shared DiveRecord. The order of the helpers matters: the first opening page sets
 * UNITS, which the second opening reads back to choose its columns. Bad pages or an impossible
 * surface interval throw CorruptDive, while a record of the wrong kind comes back with refusalText
 * set.
 */
#include "decoding/family3_record.h"

#include "common/model_tables.h"
#include "decoding/converter_frame.h"

#include <algorithm>
#include <string>

namespace decoding {

namespace {

int Hi(quint8 b) { return b >> 4; }
int Lo(quint8 b) { return b & 0x0F; }
int Bit(quint8 b, int n) { return (b >> n) & 1; }
// Two decimal digits in one byte: 0x47 gives 47. Digits are not checked, so 0xFF gives 165; a
// caller that needs a real time must test the nibbles itself, as DecodeTissueAndGas does.
int Bcd(quint8 b) { return 10 * Hi(b) + Lo(b); }
// True is stored as -1, not 1, so a test against 1 would miss it.
QVariant YesNo(bool on) { return on ? -1 : 0; }

// UNITS comes from this page and decides which of two columns gets a depth, so the feet and metre
// columns are never both set here. For depth bytes 0x20, 0x08 the imperial alarm is 16 * 8 + 2 =
// 130; for 0x00, 0x04 the metric one is 40.
void DecodeNormalOpening(DiveRecord& r, const PageBytes& o, int modelId) {
    ColumnValues& s = r.settings;
    const int units = Bit(o[8], 3);
    s.Set("HOUR", Bit(o[8], 0));
    s.Set("AUDIBLEALARM", Bit(o[8], 1));
    s.Set("UNITS", units);
    s.Set("FO2", Bit(o[8], 4));
    s.Set("DEEPSTOP", Bit(o[8], 5));
    s.Set("CONSERVE", Bit(o[8], 6));
    s.Set("WATER", Bit(o[8], 7));
    // The metric maximum-depth alarm is kept as three decimal digits, the imperial one
    // as a plain number of feet.
    if (units == 0)
        s.Set("MAXDEPTH", 16 * o[1] + Hi(o[0]));
    else
        s.Set("MAXDEPTH_M", 100 * Hi(o[1]) + 10 * Lo(o[1]) + Hi(o[0]));
    // Three decimal digits over two bytes: 0x20 then 0x01 gives 120. The upper nibble of the
    // second byte is ignored.
    s.Set("EDT", 100 * Lo(o[3]) + Bcd(o[2]));
    s.Set("PO2", o[5]);
    s.Set("PO2GAS2", o[6]);
    s.Set("PO2GAS3", o[7]);
    // The stored nibble can reach 15, so it is cut to the highest value the model has.
    s.Set("MAXNIBG", std::min<int>(Lo(o[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("DTR", Bcd(o[10]));
    s.Set("BACKLIGHT", o[11]);
    s.Set("RESERVED3", Bit(o[12], 6));
    // Safety stop: bit 4 on with the stop-time code below it, bit 5 the third mode.
    const int m = std::min(Lo(o[12]), 3);
    const int t = std::min(Hi(o[13]), 1);
    // Mode 1 gives 16 or 17 depending on t, mode 2 gives 32 whatever t is, and modes 0 and 3 give
    // 0. Nibbles above 3 were already folded into mode 3.
    s.Set("SAFETYTIME", m == 1 ? 16 + t : m == 2 ? 32 : 0);
    if (units == 0)
        s.Set("SAFETYDEPTH", std::min(Lo(o[13]), 2));
    else
        s.Set("SAFETYDEPTH_M", std::min(Lo(o[13]), 3));
    s.Set("EDTALARM", Bit(o[14], 4));
    s.Set("NDL", 0);
    s.Set("DEPTH1ALARM", Bit(o[14], 1));
    s.Set("DEPTH2ALARM", Bit(o[14], 2));
    s.Set("DEPTH3ALARM", Bit(o[14], 3));
    s.Set("DIVESAMPLE", o[15]);
}

// Each byte holds two digits, the highest pair first: 0x12, 0x34, 0x56 gives 123456.
int SixBcd(quint8 a, quint8 b, quint8 c) { return 10000 * Bcd(a) + 100 * Bcd(b) + Bcd(c); }

void DecodeSecondOpening(DiveRecord& r, const PageBytes& p) {
    r.dive.Set("TID1", SixBcd(p[0], p[1], p[2]));
    r.dive.Set("TID2", SixBcd(p[3], p[4], p[5]));
    r.dive.Set("TID3", SixBcd(p[6], p[7], p[8]));
    // The tank bits are stored inverted: a clear bit means the tank is in use.
    for (int t = 0; t < 3; ++t) {
        // Tanks 1 to 3 use bits 1 to 3; bit 0 is not read. With 0x0C tank 1 is on and tanks 2 and
        // 3 are off, each judged by its own bit.
        r.tankOn[t] = Bit(p[9], t + 1) == 0;
        r.dive.Set(QStringLiteral("TANK%1ON").arg(t + 1), YesNo(*r.tankOn[t]));
    }
    // Needs DecodeNormalOpening to have run on the same record. Without UNITS the value would be
    // null, toInt would give 0, and metric pressures would land in the imperial columns.
    const bool metric = r.settings.Value("UNITS").toInt() == 1;
    // Low byte first: 0xF4, 0x01 gives 244 + 256 = 500.
    r.settings.Set(metric ? "TURNPSI_M" : "TURNPSI", p[12] + 256 * p[13]);
    r.settings.Set(metric ? "ENDPSI_M" : "ENDPSI", p[14] + 256 * p[15]);
    r.settings.Set("TMT23USE", 0);
    r.settings.Set("BUDTID1", 0);
    r.settings.Set("BUDTID2", 0);
    r.settings.Set("BUDTID3", 0);
}

// The page holds one temperature, so all four columns start out equal.
void SetTemperatures(DiveRecord& r, int temp) {
    r.temp = temp;
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) r.dive.Set(c, temp);
}

// The columns both kinds of closing page share, up to the depths.
void DecodeClosingStart(DiveRecord& r, const PageBytes& c, int minutesPart) {
    // The hours are one nibble, at most 15. The caller passes the minutes already decoded because
    // the two kinds of closing page store them differently.
    r.bTime = 60 * Lo(c[1]) + minutesPart;
    r.dive.Set("BTIME", r.bTime);
    // A zero leaves the column unset and custData3 at 0. Larger values wrap at a minute without
    // carrying into bTime: 0x75 gives 15.
    if (Bcd(c[2]) > 0) {
        r.custData3 = Bcd(c[2]) % 60;
        r.dive.Set("CUSTDATA3", r.custData3);
    }
    r.dive.Set("VIOLATION", Bit(c[3], 7));
}

void DecodeNormalClosing(DiveRecord& r, const PageBytes& c) {
    DecodeClosingStart(r, c, Bcd(c[0]));
    // Twelve bits, with the low nibble of byte 4 left for TDEPTH. The caps depend on the dive
    // kind: 450 becomes 401 on a gauge dive, where 401 stands for anything beyond 400, while 350
    // becomes 330 on a normal dive.
    int mDepth = 16 * c[5] + Hi(c[4]);
    if (r.gaugeDive && mDepth > 400)
        mDepth = 401;
    else if (!r.gaugeDive && mDepth > 330)
        mDepth = 330;
    r.mDepth = mDepth;
    r.dive.Set("MDEPTH", mDepth);
    r.dive.Set("TDEPTH", Lo(c[4]));
    // Kept in the record without setting a column here.
    r.endPressure = c[6] + 256 * c[7];
    r.dive.Set("XLOWBATT", Bit(c[8], 0));
    r.dive.Set("XLOWBATT2", Bit(c[8], 1));
    r.dive.Set("XLOWBATT3", Bit(c[8], 2));
    r.dive.Set("RLOWBATT", Bit(c[8], 3));
    // The remainder drops the top bit of the nibble and leaves 0 to 7.
    r.dive.Set("VARI", Hi(c[9]) % 8);
    SetTemperatures(r, c[11]);
    r.dive.Set("MAXPO2", c[12]);
    r.dive.Set("DECOMDIVE", Bit(c[14], 0));
}

// Differs from the normal opening in that bit 5 of the flags is GAUGE here, and the leading bytes
// hold three depths instead of one.
void DecodeFreeOpening(DiveRecord& r, const PageBytes& o, int modelId) {
    ColumnValues& s = r.settings;
    const int units = Bit(o[8], 3);
    s.Set("HOUR", Bit(o[8], 0));
    s.Set("AUDIBLEALARM", Bit(o[8], 1));
    s.Set("UNITS", units);
    s.Set("FO2", Bit(o[8], 4));
    s.Set("GAUGE", Bit(o[8], 5));
    s.Set("CONSERVE", Bit(o[8], 6));
    s.Set("WATER", Bit(o[8], 7));
    s.Set("EDTALARM", Bit(o[14], 4));
    s.Set("DEPTH1ALARM", Bit(o[14], 1));
    s.Set("DEPTH2ALARM", Bit(o[14], 2));
    s.Set("DEPTH3ALARM", Bit(o[14], 3));
    for (int k = 0; k < 3; ++k) {
        // Each depth takes two bytes, low one first, so k = 1 reads bytes 2 and 3. The metric form
        // ignores the upper nibble of the high byte and so cannot exceed 255.
        const quint8 low = o[2 * k], high = o[2 * k + 1];
        if (units == 0)
            s.Set(QStringLiteral("MAXDEPTH%1").arg(k + 1), 16 * high + Hi(low));
        else
            s.Set(QStringLiteral("MAXDEPTH%1_M").arg(k + 1), 16 * Lo(high) + Hi(low));
    }
    s.Set("MAXNIBG", std::min<int>(Lo(o[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("BACKLIGHT", o[11]);
}

// The temperature sits in byte 6, not 11 as on a normal closing page, the depth is not capped, and
// endPressure keeps its 0.
void DecodeFreeClosing(DiveRecord& r, const PageBytes& c) {
    DecodeClosingStart(r, c, Lo(c[0]));
    r.mDepth = 16 * c[5] + Hi(c[4]);
    r.dive.Set("MDEPTH", r.mDepth);
    r.dive.Set("TDEPTH", Lo(c[4]));
    SetTemperatures(r, c[6]);
    r.dive.Set("CUSTDATA1", c[8]);
    r.dive.Set("CUSTDATA2", c[9]);
}

// Ten tissue values span two pages: eight byte pairs fill the tissue page, and the last two open
// the gas page.
void DecodeTissueAndGas(DiveRecord& r, const PageBytes& tissue, const PageBytes& gas) {
    for (int k = 0; k < 8; ++k)
        r.dive.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(tissue[2 * k], tissue[2 * k + 1]));
    r.dive.Set("N9", TissueValue(gas[0], gas[1]));
    r.dive.Set("N10", TissueValue(gas[2], gas[3]));
    r.dive.Set("OTUD", gas[4] + 16 * gas[5]);
    r.dive.Set("OTUS", gas[6] + 16 * gas[7]);
    // Surface interval: hours and minutes, two decimal digits each.
    if (Hi(gas[8]) > 5 || Lo(gas[8]) > 9 || Hi(gas[9]) > 9 || Lo(gas[9]) > 9)
        throw CorruptDive("the surface interval is no time", kImpossibleValuesText);
    // Byte 9 holds the hours and byte 8 the minutes: 0x12 and 0x05 give "12:05". The digit check
    // above keeps minutes within 59, while hours may run to 99.
    r.dive.Set("STIME", QString::asprintf("%02d:%02d", Bcd(gas[9]), Bcd(gas[8])));
    r.startPressure = gas[10] + 256 * gas[11];
    r.dive.Set("SPSI", r.startPressure);
    r.dive.Set("FO2", gas[12]);
    r.dive.Set("FO2GAS2", gas[13]);
    r.dive.Set("FO2GAS3", gas[14]);
    r.startTemp = gas[15];
}

}  // namespace

// Names are matched exactly by a linear search, which keeps each column in the list once.
void ColumnValues::Set(const QString& name, const QVariant& value) {
    for (Item& i : items_) {
        if (i.name == name) {
            i.value = value;
            return;
        }
    }
    items_.push_back({name, value});
}

// Tells a column that was set to null from one that was never set, which Value cannot.
bool ColumnValues::Has(const QString& name) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.name == name; });
}

QVariant ColumnValues::Value(const QString& name) const {
    for (const Item& i : items_)
        if (i.name == name) return i.value;
    return {};
}

// The page after the ring end is the first ring page. With an end of 1000, first 998 and k 5, p is
// 1003 and the result 166. It wraps once, so k must stay below the length of the ring.
int RingPage(const devicelink::MemoryImage& image, int first, int k) {
    const int p = first + k;
    return p > image.RingEndPage() ? p - image.RingEndPage() + devicelink::kFirstRingPage - 1 : p;
}

// The page is checked before its address is formed, since the copy itself has no bounds check.
PageBytes ReadRingPage(const devicelink::MemoryImage& image, int page) {
    if (!image.IsRingPage(page) || !image.HasPage(page))
        throw CorruptDive("page " + std::to_string(page) + " lies outside the profile ring", kRecordOutsideRingText);
    PageBytes b;
    const char* at = image.Bytes().constData() + qsizetype(page) * devicelink::kPageSize;
    std::copy(at, at + 16, b.begin());
    return b;
}

RecordPages LocateRecord(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry) {
    const bool free = entry.Mode == 2;
    const int fixedPages = free ? 3 : 4;   // pages before the samples, the opening included
    const RingRecord ring = LocateRingRecord(image, entry, fixedPages);
    if (ring.endAmongHeader) throw CorruptDive("the record is too short for a dive", kRecordOutsideRingText);
    RecordPages p;
    p.opening = ring.header[0];
    // Stays empty for a free dive, which also shifts tissue and gas one header page forward.
    // DecodeDiveRecord dereferences it on the other path, so both functions must be given the same
    // entry.
    if (!free) p.secondOpening = ring.header[1];
    p.tissue = ring.header[free ? 1 : 2];
    p.gas = ring.header[free ? 2 : 3];
    p.samples = ring.profile;
    p.closing = ring.end;
    return p;
}

// One nonzero byte anywhere is enough to pass, so a partly blank record is accepted. Reading the
// pages can itself throw CorruptDive.
void CheckNotBlank(const devicelink::MemoryImage& image, const RecordPages& pages) {
    std::vector<int> all = {pages.opening, pages.tissue, pages.gas, pages.closing};
    if (pages.secondOpening) all.push_back(*pages.secondOpening);
    all.insert(all.end(), pages.samples.begin(), pages.samples.end());
    for (int page : all) {
        const PageBytes b = ReadRingPage(image, page);
        if (std::any_of(b.begin(), b.end(), [](quint8 x) { return x != 0; })) return;
    }
    throw CorruptDive("every page of the record is blank", kPagesNotReadText);
}

// Codes read from a normal opening page are one nibble, 0 to 15, so 16 cannot collide with them;
// DecodeDiveRecord assigns it to free dives.
int SampleIntervalOf(int code) {
    switch (code) {
    case 0: return 2;
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    case 16: return 1;
    default: return 60;
    }
}

// The fraction in hundredths, cut (integer division), not rounded.
double TissueValue(quint8 whole, quint8 fraction) { return whole + (fraction * 100 / 256) / 100.0; }

// Callers must look at refusalText before using the result: a refused record returns with its
// columns still empty.
DiveRecord DecodeDiveRecord(const devicelink::MemoryImage& image, const RecordPages& pages,
                            const devicelink::DiveIndexEntry& entry, int modelId) {
    DiveRecord r;
    r.freeDive = entry.Mode == 2;
    r.gaugeDive = entry.Mode == 1;
    const PageBytes opening = ReadRingPage(image, pages.opening);
    const PageBytes closing = ReadRingPage(image, pages.closing);
    if (r.freeDive) {
        // A nonzero high nibble in byte 15 marks a free-dive record. The entry's Mode must agree
        // with it, because the two layouts give the same bytes different meanings.
        if (Hi(opening[15]) == 0) {
            r.refusalText = 324;
            return r;
        }
        r.dive.Set("SNAPSHOT", opening[15]);
        r.sampleCode = 16;
        DecodeFreeOpening(r, opening, modelId);
        DecodeFreeClosing(r, closing);
    } else {
        if (Hi(opening[15]) != 0) {
            r.refusalText = 436;
            return r;
        }
        r.sampleCode = Lo(opening[15]);
        r.dive.Set("SNAPSHOT", r.sampleCode);
        DecodeNormalOpening(r, opening, modelId);
        // Must follow DecodeNormalOpening, which supplies UNITS.
        DecodeSecondOpening(r, ReadRingPage(image, *pages.secondOpening));
        DecodeNormalClosing(r, closing);
    }
    DecodeTissueAndGas(r, ReadRingPage(image, pages.tissue), ReadRingPage(image, pages.gas));
    return r;
}

}  // namespace decoding
