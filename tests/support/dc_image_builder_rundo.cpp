/*
 * Encodes a dive into 16-byte pages of a wrapping profile ring, and works out from those bytes the
 * rows a converter should store. AddDive packs header, profile and end pages, writes them, adds
 * the logbook entry and returns what Expect decodes. Expect reads memory afresh through the kept
 * entry, so pages changed after AddDive show up in its result. A second group does the same for
 * the device's settings pages: ExpectedWrittenPages turns a row into bytes, SetDeviceSettings
 * stores them and ExpectedDeviceSettings reads them back. Encoder and decoder must agree on each
 * bit position, so a layout change touches both sides.
 */
#include "support/dc_image_builder_rundo.h"
#include "support/builder_bytes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace testsupport {

using namespace builder_bytes;

namespace {

constexpr int kPageBytes = 16;
// Both ends belong to the ring, hence the + 1. The value is the modulus for page distances in
// Expect and the longest record AddDive accepts.
constexpr int kRingPages = RundoImageBuilder::kRingEnd - RundoImageBuilder::kRingStart + 1;
// Larger bar-graph values can be written; they are cut to this limit only when the bytes are
// decoded.
constexpr int kBarGraphLimit = 5;  // tissue bar-graph segments of the three models
constexpr int kHeaderPages = 3;

// A spec that does not fit its bytes stops the test with an exception instead of being silently
// truncated into a different dive.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("RundoImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

uint8_t Bcd(int v) { return DcImageBuilder::Bcd(v); }

// 12-bit value: the high nibble of the low byte and all of the high byte.
void Put12(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 4095, "12-bit value");
    // 130 is 0x082 and becomes the bytes 0x20, 0x08. The low nibble of the first byte is cleared
    // here, so a caller that keeps a fraction there must OR it in after this call.
    p[at] = char((v & 0x0F) << 4);
    p[at + 1] = char(v >> 4);
}

QString TwoDigits(int v) { return QString::asprintf("%02d", v); }

// The index is the bit number in the flags byte. Three decoders and encoders below loop over this
// table, while EncodeFirstPage shifts the bits by hand, so the order must match there too.
const char* const kFlagNames[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "NDL", "CONSERVE", "WATER"};

// Several fields share a byte and are joined with OR, so the ranges are checked first: a value too
// wide for its field would change its neighbour's bits.
QByteArray EncodeFirstPage(const RdSettings& s, int byte15) {
    for (int f : {s.hour, s.audibleAlarm, s.dates, s.units, s.fo2, s.ndl, s.conserve, s.water, s.deepStop,
                  s.safetyTimeBit, s.edtAlarm})
        CheckRange(f, 0, 1, "settings flag");
    CheckRange(s.maxNibg, 0, 15, "MAXNIBG nibble");
    CheckRange(s.backlight, 0, 15, "backlight nibble");
    CheckRange(s.dtr, 0, 255, "DTR");
    CheckRange(s.po2, 0, 255, "PO2");
    CheckRange(s.safetyMode, 0, 15, "safety-stop mode");
    CheckRange(s.safetyDepth, 0, 15, "safety-stop depth");
    CheckRange(s.edt, 0, 255, "EDT");
    QByteArray p(kPageBytes, '\0');
    Put12(p, 0, s.maxDepth);
    Put12(p, 2, s.depth1);
    Put12(p, 4, s.depth2);
    Put12(p, 6, s.depth3);
    p[8] = char(s.hour | s.audibleAlarm << 1 | s.dates << 2 | s.units << 3 | s.fo2 << 4 | s.ndl << 5 |
                s.conserve << 6 | s.water << 7);
    p[9] = char(s.maxNibg);
    p[10] = char(s.dtr);
    p[11] = char(s.po2);
    p[12] = char(s.edtAlarm << 6 | s.safetyTimeBit << 5 | s.deepStop << 4 | s.backlight);
    p[13] = char(s.safetyDepth << 4 | s.safetyMode);
    p[14] = char(s.edt);
    p[15] = char(byte15);
    return p;
}

}  // namespace

// Depth and NTIME are split across bytes. Depth 40 (0x28) with fraction 3 gives byte 4 = 0x83 and
// 2 in the low five bits of byte 5, whose top three bits hold VARI; this is why depth stops at
// 511. NTIME 599 (0x257) gives byte 6 = 0x57 and 2 in the low nibble of byte 7.
QByteArray RundoImageBuilder::EncodeSample(const RdSample& s) {
    CheckRange(s.depth, 0, 511, "sample depth");
    CheckRange(s.fraction, 0, 15, "sample fraction");
    CheckRange(s.tlbg, 0, 7, "TLBG");
    CheckRange(s.o2bg, 0, 255, "O2BG");
    CheckRange(s.temp, 0, 127, "sample temperature");
    CheckRange(s.vari, 0, 7, "VARI");
    CheckRange(s.ntime, 0, 4095, "NTIME");
    CheckRange(s.stopCode, 0, 7, "stop code");
    // Expect tells the record types apart by byte 0 alone, so a sample starting with one of these
    // marks would be decoded as a gas switch or a pause.
    Check(s.byte0 != 0xAA && s.byte0 != 0xBB, "a sample's byte 0 reads as an event record");
    QByteArray r(8, '\0');
    r[0] = char(s.byte0);
    r[1] = char((s.status1 ? 0x80 : 0) | s.tlbg << 4);
    r[2] = char(s.o2bg);
    r[3] = char(s.temp);
    r[4] = char((s.depth & 0x0F) << 4 | s.fraction);
    r[5] = char(s.vari << 5 | s.depth >> 4);
    r[6] = char(s.ntime & 0xFF);
    r[7] = char((s.status2 ? 0x80 : 0) | s.stopCode << 4 | s.ntime >> 8);
    // Expect skips an all-zero slot without advancing the clock, so such a sample would vanish and
    // shift the times of the later rows.
    Check(!AllZero(r), "sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// Depth lies one byte pair further on than in a sample: depth 100 (0x64) gives byte 6 = 0x40 and
// byte 7 = 0x06. Gas number 0 can be written; Expect then keeps the gas in use.
QByteArray RundoImageBuilder::EncodeGasSwitch(const RdGasSwitch& g) {
    CheckRange(g.tank, 0, 3, "gas number");
    CheckRange(g.o2, 0, 127, "oxygen percentage");
    CheckRange(g.depth, 0, 511, "switch depth");
    QByteArray r(8, '\0');
    r[0] = char(0xAA);
    r[1] = char(g.tank);
    r[5] = char(g.o2);
    r[6] = char((g.depth & 0x0F) << 4);
    r[7] = char(g.depth >> 4);
    return r;
}

QByteArray RundoImageBuilder::EncodePause(const RdPause& p) {
    QByteArray r(8, '\0');
    r[0] = char(0xBB);
    r[1] = char(Bcd(p.minutes));
    r[2] = char(Bcd(p.seconds));
    return r;
}

QByteArray RundoImageBuilder::EncodeFreeSample(const RdFreeSample& s) {
    QByteArray r(4, '\0');
    // Returns before the range checks, so the other fields of an empty slot are ignored.
    if (s.empty)
        return r;
    CheckRange(s.fraction, 0, 15, "free-dive fraction");
    CheckRange(s.ntime, 0, 1023, "free-dive NTIME");
    CheckRange(s.tlbg, 0, 7, "free-dive TLBG");
    Put12(r, 0, s.depth);
    // The fraction goes in after Put12, which overwrites the whole byte.
    r[0] = char(uint8_t(r[0]) | s.fraction);
    r[2] = char(s.ntime & 0xFF);
    r[3] = char((s.status ? 0x80 : 0) | s.tlbg << 4 | s.ntime >> 8);
    Check(!AllZero(r), "free-dive sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// The page after kRingEnd is kRingStart. Only one wrap is undone, so k must not be negative or
// exceed the ring's length.
int RundoImageBuilder::RingPage(int first, int k) {
    const int p = first + k;
    return p > kRingEnd ? p - kRingEnd + kRingStart - 1 : p;
}

void RundoImageBuilder::WritePage(int page, const QByteArray& bytes) {
    // Bytes beyond the given content are set to 0, so a half-filled last profile page reads as
    // empty slots and keeps nothing of an earlier dive in the ring.
    for (int i = 0; i < kPageBytes; ++i) base_.SetByte(page, i, i < bytes.size() ? uint8_t(bytes[i]) : 0);
}

// The whole record is encoded and checked before the first page is written, so a spec rejected by
// these checks leaves the memory unchanged.
RdDiveExpect RundoImageBuilder::AddDive(const RdDiveSpec& d) {
    const bool free = d.mode == DcDiveMode::Free;
    Check(d.mode != DcDiveMode::Other, "these models have no dive mode 3");
    const int first = d.firstPage.value_or(next_);
    CheckRange(first, kRingStart, kRingEnd, "first page outside the ring");
    const int byte15 = d.byte15.value_or(free ? 0 : 1);
    CheckRange(byte15, 0, 255, "header byte 15");
    // In a free dive the bytes 0 and 16 both stand for code 16; otherwise the low nibble is the
    // code, so 0x12 gives 2. Expect derives the code by the same rule, and the two must stay
    // alike.
    const int code = free && (byte15 == 0 || byte15 == 16) ? 16 : Lo(byte15);

    std::vector<QByteArray> profile;
    int samples = 0, deepest = 0, pauseSeconds = 0;
    QByteArray page;
    if (free) {
        Check(d.records.empty(), "a free dive records 4-byte samples only");
        for (const RdFreeSample& s : d.freeRecords) {
            page += EncodeFreeSample(s);
            if (!s.empty) {
                ++samples;
                deepest = std::max(deepest, s.depth);
            }
            // The exchange stores the full page and leaves an empty one for the next records: four
            // free-dive samples or two 8-byte records fill it.
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    } else {
        Check(d.freeRecords.empty(), "a normal or gauge dive records 8-byte records only");
        for (const RdRecord& rec : d.records) {
            if (const auto* s = std::get_if<RdSample>(&rec)) {
                page += EncodeSample(*s);
                ++samples;
                deepest = std::max(deepest, s->depth);
            } else if (const auto* g = std::get_if<RdGasSwitch>(&rec)) {
                page += EncodeGasSwitch(*g);
                // Switch depths count towards the default maximum depth because Expect caps the
                // depth of switch rows, like that of samples, at the end record's maximum.
                deepest = std::max(deepest, g->depth);
            } else if (const auto* p = std::get_if<RdPause>(&rec)) {
                page += EncodePause(*p);
                // Expect leaves the page at a pause, so a record packed behind it in the same page
                // would never be read. A pause in the second slot already fills the page and gets
                // no padding.
                page = page.leftJustified(kPageBytes, '\0');  // a pause ends its page
                pauseSeconds += 60 * p->minutes + p->seconds;
            } else {
                page += QByteArray(8, '\0');
            }
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    }
    if (!page.isEmpty())
        profile.push_back(page);
    const int interval = IntervalOf(code);
    // Pauses count in whole intervals: with an interval of 15 s, 50 s of pause add 45 s. The sum
    // only supplies the default minutes of the end record.
    const int elapsed = samples * interval + pauseSeconds / interval * interval;

    // N and gas pages.
    QByteArray nPage(kPageBytes, '\0'), gas(kPageBytes, '\0');
    for (int k = 0; k < 10; ++k) {
        CheckRange(d.tissueWhole[k], 0, 255, "tissue value");
        CheckRange(d.tissueFraction[k], 0, 255, "tissue fraction");
        QByteArray& p = k < 8 ? nPage : gas;
        // The first eight value and fraction pairs fill the N page; the last two go to bytes 0 to
        // 3 of the gas page, so k = 9 lands at byte 2.
        const int at = (k < 8 ? k : k - 8) * 2;
        p[at] = char(d.tissueWhole[k]);
        p[at + 1] = char(d.tissueFraction[k]);
    }
    for (auto [v, at] : {std::pair{d.otud, 4}, std::pair{d.otus, 6}}) {
        CheckRange(v, 0, 255 * 16 + 255, "oxygen toxicity");
        // The value is high × 16 + low. 20 splits into 1 and 4. Above 4095 the high byte stays at
        // 255 and the low byte takes the rest: 4335 gives 255 and 255.
        const int high = std::min(v / 16, 255);
        gas[at + 1] = char(high);
        gas[at] = char(v - 16 * high);
    }
    gas[8] = char(Bcd(d.surfaceMinutes));
    gas[9] = char(Bcd(d.surfaceHours));
    CheckRange(d.fo2, 0, 255, "gas 1");
    CheckRange(d.fo2Gas2, 0, 255, "gas 2");
    gas[12] = char(d.fo2);
    gas[13] = char(d.fo2Gas2);
    CheckRange(d.sampleTemp, 0, 255, "sample temperature byte");
    gas[15] = char(d.sampleTemp);

    // End record.
    QByteArray e(kPageBytes, '\0');
    // The hours must fit the low nibble that Expect reads, which sets the limit of 15 h 59 min. 75
    // minutes are stored as BCD 15 and hour 1.
    const int minutes = d.bTimeMinutes.value_or(elapsed / 60);
    CheckRange(minutes, 0, 15 * 60 + 59, "minutes of the dive time");
    e[0] = char(Bcd(minutes % 60));
    e[1] = char(minutes / 60);
    // secondsByte bypasses the BCD conversion, so a test can place a raw byte here.
    e[2] = char(d.secondsByte.value_or(Bcd(d.seconds)));
    CheckRange(d.violation, 0, 1, "violation");
    e[3] = char(d.violation << 7);
    CheckRange(d.mDepthFraction, 0, 15, "depth fraction");
    Put12(e, 4, d.mDepth.value_or(deepest));
    e[4] = char(uint8_t(e[4]) | d.mDepthFraction);
    CheckRange(d.temp, 0, 255, "dive temperature");
    e[6] = char(d.temp);
    if (free) {
        CheckRange(d.custData1, 0, 255, "end byte 8");
        CheckRange(d.custData2, 0, 255, "end byte 9");
        e[8] = char(d.custData1);
        e[9] = char(d.custData2);
    } else {
        CheckRange(d.vari, 0, 15, "VARI");
        e[7] = char(d.vari << 4);
        CheckRange(d.custData4, 0, 255, "end byte 10");
        e[10] = char(d.custData4);
        CheckRange(d.decomDive, 0, 1, "decompression mark");
        CheckRange(d.violation2, 0, 1, "second violation mark");
        e[11] = char(d.decomDive << 7 | d.violation2);
    }

    // The order is fixed: Expect finds the three header pages by their distance from the first
    // page and takes the end record from the entry's last page.
    std::vector<QByteArray> record{EncodeFirstPage(d.settings, byte15), nPage, gas};
    record.insert(record.end(), profile.begin(), profile.end());
    record.push_back(e);
    // A longer record would wrap round and overwrite its own header pages.
    Check(int(record.size()) <= kRingPages, "dive longer than the profile ring");
    std::vector<int> pages;
    for (int k = 0; k < int(record.size()); ++k) {
        const int pg = RingPage(first, k);
        pages.push_back(pg);
        WritePage(pg, record[k]);
    }

    DcDiveSpec logSpec;
    logSpec.date = d.date;
    logSpec.time = d.time;
    logSpec.diveNo = d.diveNo;
    logSpec.mode = d.mode;
    RdEntry entry;
    entry.index = base_.AddLogEntry(logSpec, first, pages.back());
    entry.diveDate = d.date.toString("yyyy/MM/dd");
    entry.diveTime = d.time.toString("HH:mm");
    // Dive number rule of the logbook: in a normal or gauge dive 31 marks a new day and
    // numbers above 24 are read as 1.
    const bool numbered = !free;
    // The logbook keeps the raw number, while the entry holds it as read: 31 gives NEWDAY 1 and
    // dive number 1, 25 gives NEWDAY 0 and dive number 1. A free dive keeps its number as it is.
    entry.newDay = numbered && d.diveNo == 31 ? 1 : 0;
    entry.diveNo = numbered && d.diveNo > 24 ? 1 : d.diveNo;
    entry.firstPage = first;
    entry.lastPage = pages.back();
    entry.mode = int(d.mode);
    entries_.push_back(entry);
    next_ = RingPage(entry.lastPage, 1);

    // The expected rows are decoded from the bytes just written, not from the spec. The page list
    // is added afterwards because Expect does not fill it.
    RdDiveExpect x = Expect(int(entries_.size()) - 1);
    x.pages = pages;
    return x;
}

// The logbook bytes and the kept entry change together, since Expect takes its page numbers from
// the entry and not from the logbook. The profile pages stay where they are, and so does the place
// for the next dive.
void RundoImageBuilder::SetEntryPages(int diveIndex, int firstPage, int lastPage) {
    RdEntry& e = entries_.at(diveIndex);
    e.firstPage = firstPage;
    e.lastPage = lastPage;
    base_.SetEntryPages(e.index, firstPage, lastPage);
}

RdDiveExpect RundoImageBuilder::Expect(int diveIndex) const {
    RdDiveExpect x;
    x.entry = entries_.at(diveIndex);
    const RdEntry& en = x.entry;
    const bool free = en.mode == 2;
    const bool gauge = en.mode == 1;
    const auto inRing = [](int p) { return p >= kRingStart && p <= kRingEnd; };
    // A refused dive returns only its entry and the refused flag; no page is read and the columns
    // stay empty.
    if (!inRing(en.firstPage) || !inRing(en.lastPage)) {
        x.refused = true;
        return x;
    }
    const QByteArray H = base_.Page(en.firstPage);
    const QByteArray N = base_.Page(RingPage(en.firstPage, 1));
    const QByteArray G = base_.Page(RingPage(en.firstPage, 2));
    const QByteArray E = base_.Page(en.lastPage);

    DcColumns& d = x.diveData;
    DcColumns& st = x.diveSettings;
    d["DIVENO"] = en.diveNo;
    d["MODELID"] = model_;
    d["DIVEDATE"] = en.diveDate;
    d["DIVETIME"] = en.diveTime;
    d["DATATYPE"] = en.mode * 16 + 1;
    d["NEWDAY"] = en.newDay;
    d["CUSTDATA5"] = 10;
    d["GAUGEDIVE"] = YesNo(gauge);

    // Settings in force.
    const int code = free && (At(H, 15) == 0 || At(H, 15) == 16) ? 16 : Lo(At(H, 15));
    x.sampleRate = code;
    d["SNAPSHOT"] = code;
    st["DIVESAMPLE"] = code;
    const int flags = At(H, 8);
    const int units = Bit(flags, 3);
    for (int b = 0; b < 8; ++b) st[kFlagNames[b]] = Bit(flags, b);
    // Both unit columns get a default first, then the one matching UNITS is overwritten. With
    // UNITS 0, MAXDEPTH comes from the bytes and MAXDEPTH_M stays 100.
    st["MAXDEPTH"] = 330;
    st["MAXDEPTH_M"] = 100;
    const QString m = units == 0 ? QString() : QStringLiteral("_M");
    st["MAXDEPTH" + m] = Get12(H, 0);
    for (int k = 1; k <= 3; ++k) {
        const int v = Get12(H, 2 * k);
        st[QString("MAXDEPTH%1").arg(k) + m] = v;
        // The bytes hold no separate alarm flag: a depth of 0 means the alarm is off.
        st[QString("DEPTH%1ALARM").arg(k)] = v > 0 ? 1 : 0;
    }
    st["MAXNIBG"] = std::min(Lo(At(H, 9)), kBarGraphLimit);
    st["DTR"] = At(H, 10);
    st["PO2"] = At(H, 11);
    st["BACKLIGHT"] = Lo(At(H, 12));
    st["DEEPSTOP"] = Bit(At(H, 12), 4);
    st["EDTALARM"] = Bit(At(H, 12), 6);
    const int mode = std::min(Lo(At(H, 13)), 2);
    // The low nibble of byte 13 selects the mode, with values above 2 read as 2. In mode 1, bit 5
    // of byte 12 chooses between 1 and 2; mode 2 gives 255.
    st["SAFETYTIME"] = mode == 0 ? 0 : mode == 1 ? (Bit(At(H, 12), 5) ? 1 : 2) : 255;
    if (units == 0)
        st["SAFETYDEPTH"] = Hi(At(H, 13));
    else
        st["SAFETYDEPTH_M"] = Hi(At(H, 13)) + 3;
    st["EDT"] = At(H, 14);

    // End record.
    const int bTime = 60 * Lo(At(E, 1)) + BcdValue(At(E, 0));
    // Stays empty when the byte is 0, so that CUSTDATA3 is left out unless the samples' time
    // replaces it below. A value of 60 wraps to 0 but is still stored.
    std::optional<int> headerSeconds;
    if (BcdValue(At(E, 2)) > 0)
        headerSeconds = BcdValue(At(E, 2)) % 60;
    int mdepth = Get12(E, 4);
    if (free) {
        d["VIOLATION"] = Bit(At(E, 3), 7);
        mdepth &= 511;
        d["CUSTDATA1"] = At(E, 8);
        d["CUSTDATA2"] = At(E, 9);
    } else {
        // The limit must be applied before the walk, because capDepth uses mdepth as the ceiling
        // for each row. A gauge dive above 400 reads 401; a normal dive stops at 330.
        if (gauge && mdepth > 400)
            mdepth = 401;
        if (!gauge && mdepth > 330)
            mdepth = 330;
        d["VARI"] = std::min(Hi(At(E, 7)), 5);
        d["VIOLATION"] = Bit(At(E, 3), 7) | Bit(At(E, 11), 0);
        d["DECOMDIVE"] = Bit(At(E, 11), 7);
        d["CUSTDATA4"] = At(E, 10);
    }
    if (headerSeconds)
        d["CUSTDATA3"] = *headerSeconds;
    d["MDEPTH"] = mdepth;
    d["TDEPTH"] = Lo(At(E, 4));
    const int diveTemp = At(E, 6);
    d["TEMP"] = diveTemp;
    d["MINIMUM"] = diveTemp;
    d["AIR"] = diveTemp;
    d["SURFACE"] = diveTemp;

    for (int k = 0; k < 10; ++k) {
        const QByteArray& p = k < 8 ? N : G;
        const int at = (k < 8 ? k : k - 8) * 2;
        d[QString("N%1").arg(k + 1)] = TissueValue(At(p, at), At(p, at + 1));
    }
    d["OTUD"] = 16 * At(G, 5) + At(G, 4);
    d["OTUS"] = 16 * At(G, 7) + At(G, 6);
    d["STIME"] = TwoDigits(BcdValue(At(G, 9))) + ":" + TwoDigits(BcdValue(At(G, 8)));
    d["FO2"] = At(G, 12);
    d["FO2GAS2"] = At(G, 13);
    const int sampleTemp = At(G, 15);

    // The walk over the pages strictly between the header pages and the end page.
    const int interval = IntervalOf(code);
    // Adding the ring length before the modulo handles a dive that wraps, whose last page is
    // numbered below its first. Two profile pages give a distance of 5, three of it header pages.
    // An end page among the header pages would give a negative count, which the next line turns
    // into 0.
    const int distance = (en.lastPage - en.firstPage + kRingPages) % kRingPages;
    const int profilePages = std::max(0, distance - kHeaderPages);
    // The counter holds the number last given out, and a sample row takes counter + 1. The clock
    // is the elapsed time in seconds, raised by one interval for each sample or pause row.
    int clock = 0, counter = 0, sampleRows = 0;
    bool zeroUsed = false;  // a row already holds ORDNO 0
    double depthSum = 0, deepest = 0;
    int tank = 1, prevTank = 1, lastSwitch = 0;
    // banked keeps a gas's time from earlier periods. With gas 1 until 60 s, gas 2 until 120 s and
    // gas 1 again, a sample at 180 s gives gas 1 a time of 180 - 120 + 60 = 120 s.
    std::array<int, 4> tankTime{}, banked{}, tankDepthSum{}, tankCount{};
    // A gas-switch record lacks these values, so its row repeats those of the last sample, or 0
    // before the first one.
    struct { int tlbg = 0, ntime = 0, sdepth = 0, vari = 0; } prev;
    const auto put = [&](DcColumns r) {
        if (r["ORDNO"].toInt() == 0)
            zeroUsed = true;
        x.details.push_back(std::move(r));
    };
    const auto capDepth = [&](int depth) { return std::min(std::min(depth, 401), mdepth); };

    for (int k = 0; k < profilePages; ++k) {
        const QByteArray P = base_.Page(RingPage(en.firstPage, kHeaderPages + k));
        if (free) {
            for (int off = 0; off < kPageBytes; off += 4) {
                const QByteArray b = P.mid(off, 4);
                if (AllZero(b))
                    continue;
                clock += interval;
                DcColumns r;
                r["ORDNO"] = counter + 1;
                r["SWITCHED"] = 0;
                r["TANKNO"] = 0;
                r["BTIME"] = clock;
                r["TLBG"] = (At(b, 3) >> 4) & 7;
                r["O2BG"] = 0;
                if (Bit(At(b, 3), 7))
                    r["VSTATUS"] = 1;
                r["NEWSPSI"] = 0;
                r["VARI"] = 0;
                const int depth = capDepth(Get12(b, 0));
                r["DEPTH"] = depth;
                int f = Lo(At(b, 0));
                // The running maximum includes sixteenths and never falls, so once it passes the
                // dive's maximum, this row and those after it get fraction 0. With a maximum of
                // 20, a sample of 20 and 8/16 reaches 20.5 and triggers this.
                deepest = std::max(deepest, depth + f / 16.0);
                if (deepest > mdepth)
                    f = 0;
                r["FO2"] = f;
                r["NTIME"] = 256 * (At(b, 3) & 3) + At(b, 2);
                r["SDEPTH"] = 0;
                r["LOSTLINK"] = 0;
                r["ATRM"] = 0;
                r["TEMP"] = sampleTemp;
                depthSum += depth;
                ++sampleRows;
                ++counter;
                put(r);
            }
            continue;
        }
        for (int off = 0; off < kPageBytes; off += 8) {
            const QByteArray b = P.mid(off, 8);
            if (At(b, 0) == 0xBB) {
                // The newest stored row that no gas switch wrote is copied.
                const DcColumns* found = nullptr;
                // Rows made by an earlier pause also carry SWITCHED 0, so they can serve as the
                // source. With no such row the pause adds neither rows nor time.
                for (auto it = x.details.rbegin(); it != x.details.rend() && !found; ++it)
                    if ((*it)["SWITCHED"].toInt() == 0)
                        found = &*it;
                if (found) {
                    // A copy is needed because put() appends to the same vector and may move its
                    // elements, leaving the pointer dangling.
                    const DcColumns source = *found;
                    const int count = (60 * BcdValue(At(b, 1)) + BcdValue(At(b, 2))) / interval;
                    // This step comes on top of the one in the loop, so a number is skipped: after
                    // a sample numbered 5, the first pause row gets 7.
                    if (counter > 0)
                        ++counter;
                    for (int i = 0; i < count; ++i) {
                        DcColumns r = source;
                        clock += interval;
                        r["ORDNO"] = counter + 1;
                        r["BTIME"] = clock;
                        r["DEPTH"] = 0;
                        // Without a stop depth the pause rows show 599; with one they keep the
                        // source row's NTIME.
                        if (r["SDEPTH"].toInt() == 0)
                            r["NTIME"] = 599;
                        r["FO2"] = 0;
                        ++counter;
                        put(r);
                    }
                }
                break;  // a pause ends its page
            }
            if (At(b, 0) == 0xAA) {
                const int t = At(b, 1) & 3;
                if (t != 0)
                    tank = t;
                // A switch to the gas already in use leaves no row and no number. This includes a
                // first switch to gas 1, the gas assumed at the start.
                if (tank == prevTank)
                    continue;
                // After a sample numbered 5 the switch takes 6 and the next sample 7. Before any
                // sample the first switch takes 0 and leaves the counter at 0, so the first sample
                // still gets 1.
                if (counter > 0)
                    ++counter;
                else if (zeroUsed)
                    counter = 1;  // a second row before the first sample: its own number
                DcColumns r;
                r["ORDNO"] = counter;
                r["SWITCHED"] = -1;
                r["TANKNO"] = tank;
                r["LOSTLINK"] = 0;
                r["BTIME"] = clock;
                r["OLDEPSI"] = 0;
                r["NEWSPSI"] = 0;
                r["FO2"] = At(b, 5) & 0x7F;
                r["DEPTH"] = capDepth((At(b, 7) & 0x1F) * 16 + Hi(At(b, 6)));
                r["TLBG"] = prev.tlbg;
                r["NTIME"] = prev.ntime;
                r["SDEPTH"] = prev.sdepth;
                r["VARI"] = prev.vari;
                r["O2BG"] = 0;
                r["TEMP"] = sampleTemp;
                // The outgoing gas is closed before lastSwitch and prevTank move on; in another
                // order its last period would be lost or credited to the new gas.
                tankTime[prevTank] = clock - lastSwitch + banked[prevTank];
                banked[prevTank] = tankTime[prevTank];
                lastSwitch = clock;
                prevTank = tank;
                put(r);
                continue;
            }
            if (AllZero(b))
                continue;
            // The clock moves before the row is built, so the first sample is stamped with one
            // interval, not 0.
            clock += interval;
            DcColumns r;
            r["ORDNO"] = counter + 1;
            r["SWITCHED"] = 0;
            r["TANKNO"] = tank;
            r["BTIME"] = clock;
            const int tlbg = std::min((At(b, 1) >> 4) & 7, kBarGraphLimit);
            r["TLBG"] = tlbg;
            // The mark in byte 1 wins over the one in byte 7 when both are set.
            r["VSTATUS"] = Bit(At(b, 1), 7) ? 1 : Bit(At(b, 7), 7) ? 2 : 0;
            r["O2BG"] = model_ == 6790 ? 0 : At(b, 2);
            r["TEMP"] = At(b, 3) & 0x7F;
            const int depth = capDepth((At(b, 5) & 0x1F) * 16 + Hi(At(b, 4)));
            r["DEPTH"] = depth;
            r["FO2"] = Lo(At(b, 4));
            const int vari = std::min(At(b, 5) >> 5, 5);
            r["VARI"] = vari;
            const int ntime = Lo(At(b, 7)) * 256 + At(b, 6);
            r["NTIME"] = ntime;
            const int sdepth = ((At(b, 7) >> 4) & 7) * 10;
            r["SDEPTH"] = sdepth;
            // Recomputed from the last switch at each sample rather than added up, so pause time
            // on the same gas is included as soon as another sample follows.
            tankTime[tank] = clock - lastSwitch + banked[tank];
            depthSum += depth;
            tankDepthSum[tank] += depth;
            ++tankCount[tank];
            ++sampleRows;
            prev = {tlbg, ntime, sdepth, vari};
            ++counter;
            put(r);
        }
    }

    // Summary.
    if (clock > 0 && counter > 0) {
        // Pause and switch rows do not enter the average; only sample rows raise depthSum and
        // sampleRows.
        if (sampleRows > 0)
            d["AVGDEPTH"] = depthSum / sampleRows;
        for (int n = 1; n <= 3; ++n) {
            d[QString("BTIME%1").arg(n)] = tankTime[n];
            if (tankCount[n] > 0)
                d[QString("AVGDEPTH%1").arg(n)] = double(tankDepthSum[n]) / tankCount[n];
        }
    }
    for (const char* c : {"SPSI", "SPSI2", "SPSI3", "EPSI", "EPSI2", "EPSI3"}) d[c] = 0;
    // The samples win only when strictly longer, and then replace both parts together: 200 s
    // against 3 minutes gives BTIME 3 and CUSTDATA3 20.
    if (clock > bTime * 60 + headerSeconds.value_or(0)) {
        d["BTIME"] = clock / 60;
        d["CUSTDATA3"] = clock % 60;
    } else {
        d["BTIME"] = bTime;
    }
    return x;
}

// Adds the columns the dive's own pages do not supply, on a copy, so one expectation can be reused
// with other numbers.
DcColumns RdDiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

// ---------------------------------------------------------------------------------------
// The device's settings pages.

namespace {

int Col(const DcColumns& row, const QString& name) { return row.value(name).toInt(); }

// A depth pair: the value × 16 as a little-endian word.
void PutDepthPair(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 4095, "depth pair value");
    // 130 becomes 2080 (0x0820), the bytes 0x20 and 0x08, which is the same layout as Put12 and
    // can be read by Get12.
    PutWord(p, at, v * 16);
}

}  // namespace

RundoImageBuilder::RundoImageBuilder(int modelId) : model_(modelId), base_(modelId) {
    Check(modelId == 6789 || modelId == 6790 || modelId == 6870, "model is not one of 6789, 6790, 6870");
    // Bytes of page 4 that carry no setting and are not the pointers: a pattern the writer
    // must send back as read.
    for (int b : {0, 1, 2, 3, 12, 13}) base_.SetByte(4, b, uint8_t(0xC0 | b));
    SetDeviceSettings(DefaultDeviceSettings());
}

DcColumns RundoImageBuilder::DefaultDeviceSettings() {
    DcColumns c;
    c["HOUR"] = 1;
    c["AUDIBLEALARM"] = 1;
    c["DATES"] = 0;
    c["UNITS"] = 0;
    c["FO2"] = 1;
    c["NDL"] = 1;
    c["CONSERVE"] = 0;
    c["WATER"] = 1;
    c["MAXDEPTH"] = 130;
    c["MAXDEPTH1"] = 0;   // alarm 1 off
    c["MAXDEPTH2"] = 100;
    // The largest value 12 bits can hold; with 0 and 100 beside it, the defaults cover an alarm
    // that is off, an ordinary one and the upper limit.
    c["MAXDEPTH3"] = 4095;
    c["DEPTH1ALARM"] = 0;
    c["DEPTH2ALARM"] = 1;
    c["DEPTH3ALARM"] = 1;
    c["MAXNIBG"] = 4;
    c["DTR"] = 45;
    c["PO2"] = 16;
    c["BACKLIGHT"] = 7;
    c["DEEPSTOP"] = 1;
    c["EDTALARM"] = 1;
    c["SAFETYTIME"] = 2;
    c["SAFETYDEPTH"] = 2;
    c["EDT"] = 200;
    c["DIVESAMPLE"] = 2;
    c["RESERVED3"] = 1;
    c["ALTTIME"] = 3;
    return c;
}

// Starts from the pages as they now lie in memory, so on model 6870 the bytes of page 4 that no
// setting covers come back unchanged. The other two models get page 5 only.
std::vector<std::pair<int, QByteArray>> RundoImageBuilder::ExpectedWrittenPages(const DcColumns& row) const {
    std::vector<std::pair<int, QByteArray>> out;
    if (model_ == 6870) {
        QByteArray p4 = base_.Page(4);
        p4[14] = char(Col(row, "RESERVED3") & 1);
        p4[15] = char(Col(row, "ALTTIME") & 0xFF);
        out.emplace_back(4, p4);
    }
    QByteArray p5 = base_.Page(5);
    const int units = Col(row, "UNITS");
    const QString m = units == 0 ? QString() : QStringLiteral("_M");
    PutDepthPair(p5, 0, Col(row, "MAXDEPTH" + m));
    for (int k = 1; k <= 3; ++k) PutDepthPair(p5, 2 * k, Col(row, QString("MAXDEPTH%1").arg(k) + m));
    int flags = 0;
    for (int b = 0; b < 8; ++b) flags |= (Col(row, kFlagNames[b]) != 0 ? 1 : 0) << b;
    p5[8] = char(flags);
    p5[9] = char(Col(row, "MAXNIBG") & 0xFF);
    p5[10] = char(Col(row, "DTR") & 0xFF);
    p5[11] = char(Col(row, "PO2") & 0xFF);
    const int safety = Col(row, "SAFETYTIME");
    // Values 1 and 2 of SAFETYTIME share mode nibble 1 and differ only in bit 5 here, the reverse
    // of the decoding in ExpectedDeviceSettings.
    p5[12] = char((Col(row, "BACKLIGHT") % 16) | (Col(row, "DEEPSTOP") != 0 ? 0x10 : 0) | (safety == 1 ? 0x20 : 0) |
                  (Col(row, "EDTALARM") != 0 ? 0x40 : 0));
    const int modeNibble = safety == 1 || safety == 2 ? 1 : safety == 255 ? 2 : 0;
    // Undoes the + 3 of the metric reading: 5 is stored as 2.
    const int depthNibble = units == 0 ? Col(row, "SAFETYDEPTH") : Col(row, "SAFETYDEPTH_M") - 3;
    p5[13] = char((depthNibble & 0x0F) << 4 | modeNibble);
    p5[14] = char(Col(row, "EDT") & 0xFF);
    p5[15] = char(Col(row, "DIVESAMPLE") & 0xFF);
    out.emplace_back(5, p5);
    return out;
}

void RundoImageBuilder::SetDeviceSettings(const DcColumns& row) {
    // Memory is filled from the same bytes a writer is expected to send, so both follow one
    // encoding.
    for (const auto& [page, bytes] : ExpectedWrittenPages(row)) WritePage(page, bytes);
}

// Decodes the settings from memory, so bytes changed after SetDeviceSettings show in the row. The
// firmware revision is passed in and copied as given.
DcColumns RundoImageBuilder::ExpectedDeviceSettings(const QString& firmwareRev) const {
    const QByteArray p0 = base_.Page(0), p4 = base_.Page(4), p5 = base_.Page(5);
    DcColumns c;
    c["DCID"] = model_;
    c["DCSERIALNO"] = SixBcd(p0, 10);
    c["FIRMWAREREV"] = firmwareRev;
    if (model_ == 6870) {
        c["ALTTIME"] = At(p4, 15);
        c["RESERVED3"] = Bit(At(p4, 14), 0);
    } else {
        // Page 4 is not consulted for these settings on the other two models, and RESERVED3 is
        // left out of their row.
        c["ALTTIME"] = 0;
    }
    const int flags = At(p5, 8);
    const int units = Bit(flags, 3);
    for (int b = 0; b < 8; ++b) c[kFlagNames[b]] = Bit(flags, b);
    // As in a dive's settings, the column of the unit not in use keeps this fixed default.
    c["MAXDEPTH"] = 330;
    c["MAXDEPTH_M"] = 100;
    const QString m = units == 0 ? QString() : QStringLiteral("_M");
    c["MAXDEPTH" + m] = Get12(p5, 0);
    for (int k = 1; k <= 3; ++k) {
        const int v = Get12(p5, 2 * k);
        c[QString("MAXDEPTH%1").arg(k) + m] = v;
        c[QString("DEPTH%1ALARM").arg(k)] = v > 0 ? 1 : 0;
    }
    c["EDT"] = At(p5, 14);
    c["MAXNIBG"] = std::min(Lo(At(p5, 9)), kBarGraphLimit);
    c["BACKLIGHT"] = Lo(At(p5, 12));
    c["DEEPSTOP"] = Bit(At(p5, 12), 4);
    c["EDTALARM"] = Bit(At(p5, 12), 6);
    c["DTR"] = At(p5, 10);
    c["PO2"] = At(p5, 11);
    const int mode = std::min(Lo(At(p5, 13)), 2);
    c["SAFETYTIME"] = mode == 0 ? 0 : mode == 1 ? (Bit(At(p5, 12), 5) ? 1 : 2) : 255;
    if (units == 0)
        c["SAFETYDEPTH"] = Hi(At(p5, 13));
    else
        c["SAFETYDEPTH_M"] = Hi(At(p5, 13)) + 3;
    // The whole byte is taken here, whereas a dive's header uses only the low nibble or the
    // free-dive code 16.
    c["DIVESAMPLE"] = At(p5, 15);
    return c;
}

}  // namespace testsupport
