/*
 * Builds the memory of dive-computer model 6771 for tests and works out the columns a converter
 * should store for each dive in it. AddDive() checks a spec, encodes three header pages, the
 * profile pages and an end page, writes them around the page ring, adds a logbook entry and
 * remembers it in entries_. It then calls Expect(), which reads the pages back from base_ rather
 * than trusting the spec, so later byte or entry changes show up in a fresh Expect(). The encoders
 * and Expect() hold the same byte layout twice, so a layout change has to be made on both sides.
 */
#include "support/dc_image_builder_mask.h"
#include "support/builder_bytes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace testsupport {

using namespace builder_bytes;

namespace {

constexpr int kPageBytes = 16;
// Both ends belong to the ring, hence the + 1. This is the longest record that can be written
// without overlapping itself, and the modulus for page distances in Expect().
constexpr int kRingPages = MaskImageBuilder::kRingEnd - MaskImageBuilder::kRingStart + 1;
constexpr int kBarGraphLimit = 5;  // tissue bar-graph segments of model 6771

// Throws instead of clipping, so a spec value that does not fit its field stops the test rather
// than spilling into neighbouring bits.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("MaskImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

// A depth of the settings page: 12-bit feet (low nibble of the first byte unused) or a
// 16-bit metric value.
void PutSettingsDepth(QByteArray& p, int at, int v, int units) {
    // Imperial 130 is 0x082: the low nibble 2 goes to the high half of the first byte (0x20) and
    // the rest to the second (0x08). SettingsDepth() reads 8 * 16 + 2 = 130.
    if (units == 0) {
        CheckRange(v, 0, 4095, "imperial settings depth");
        p[at] = char((v & 0x0F) << 4);
        p[at + 1] = char(v >> 4);
    } else {
        CheckRange(v, 0, 32767, "metric settings depth");
        PutWord(p, at, v);
    }
}

// Inverse of PutSettingsDepth(). It needs the units bit of the same page, because the same two
// bytes give different depths in the two layouts.
int SettingsDepth(const QByteArray& p, int at, int units) {
    return units == 0 ? At(p, at + 1) * 16 + Hi(At(p, at)) : At(p, at + 1) * 256 + At(p, at);
}

// Whole feet in the high nibble of one byte and the 8 bits of the next.
void PutDepth12(QByteArray& p, int at, int feet, int low) {
    // The low argument shares the first byte with the feet and is not checked here, so callers
    // must pass 0 to 15. 40 feet with fraction 5 becomes 0x85, 0x02.
    CheckRange(feet, 0, 4095, "depth");
    p[at] = char(((feet & 0x0F) << 4) | low);
    p[at + 1] = char(feet >> 4);
}

// Bytes 8 to 13 and 15 have one layout for all modes, but bytes 0 to 7 depend on the mode: a free
// dive keeps two more alarm depths in bytes 4 to 7, where the other modes keep the turn and end
// pressures. Byte 14 carries alarm bits in a free dive only.
QByteArray EncodeHeader1(const MaskDiveSpec& d, int modeByte) {
    const MaskSettings& s = d.settings;
    const bool free = d.mode == DcDiveMode::Free;
    // Each flag is shifted into a shared byte, so a value above 1 would set the bit of the next
    // flag.
    for (int f : {s.hour, s.audibleAlarm, s.receiverBit, s.units, s.fo2, s.gauge, s.conserve, s.water,
                  s.depth1Alarm, s.depth2Alarm, s.depth3Alarm, s.edtAlarm})
        CheckRange(f, 0, 1, "settings flag");
    CheckRange(s.maxNibg, 0, 15, "MAXNIBG nibble");
    CheckRange(s.backlight, 0, 15, "backlight nibble");
    CheckRange(s.dtr, 0, 99, "DTR");
    CheckRange(s.po2, 0, 255, "PO2");
    CheckRange(s.reserved1Byte, 0, 255, "byte 12");
    CheckRange(s.safetyTime, 0, 15, "safety time nibble");
    CheckRange(s.safetyDepth, 0, 15, "safety depth nibble");
    QByteArray p(kPageBytes, '\0');
    if (free) {
        PutSettingsDepth(p, 0, s.maxDepth1, s.units);
        PutSettingsDepth(p, 4, s.maxDepth2, s.units);
        PutSettingsDepth(p, 6, s.maxDepth3, s.units);
        p[14] = char(s.depth1Alarm << 1 | s.depth2Alarm << 2 | s.depth3Alarm << 3 | s.edtAlarm << 4);
    } else {
        PutSettingsDepth(p, 0, s.maxDepth, s.units);
        CheckRange(s.edtHours, 0, 15, "EDT hours");
        CheckRange(s.edtMinutes, 0, 99, "EDT minutes");
        // Minutes are BCD and hours plain binary: 1 h 30 min gives 0x30 and 0x01, which Expect()
        // joins to EDT 130.
        p[2] = char(DcImageBuilder::Bcd(s.edtMinutes));
        p[3] = char(s.edtHours);
        CheckRange(s.turnPsi, 0, 32767, "turn pressure");
        CheckRange(s.endPsi, 0, 32767, "end pressure alarm");
        PutWord(p, 4, s.turnPsi);
        PutWord(p, 6, s.endPsi);
    }
    // Bit 3 (units) also decides how the depths of this page are read back, and bit 2 is inverted
    // on reading: 0 means the receiver is on.
    p[8] = char(s.hour | s.audibleAlarm << 1 | s.receiverBit << 2 | s.units << 3 | s.fo2 << 4 | s.gauge << 5 |
                s.conserve << 6 | s.water << 7);
    p[9] = char(s.backlight << 4 | s.maxNibg);
    p[10] = char(DcImageBuilder::Bcd(s.dtr));
    p[11] = char(s.po2);
    p[12] = char(s.reserved1Byte);
    p[13] = char(s.safetyDepth << 4 | s.safetyTime);
    p[15] = char(modeByte);
    return p;
}

}  // namespace

// Packs one 8-byte slot. The 9-bit depth is split over bytes 2 and 3: 300 feet (0x12C) with
// fraction 5 and ascent code 2 gives 0xC5 and 0x52. The temperature step is split too, with its
// sign in bit 7 of byte 0 and its size in bits 2 and 3 of byte 7.
QByteArray MaskImageBuilder::EncodeSample(const MaskSample& s) {
    CheckRange(s.depth, 0, 511, "sample depth");
    CheckRange(s.fraction, 0, 15, "sample fraction");
    CheckRange(s.drop, 0, 255, "pressure drop");
    CheckRange(s.tlbg, 0, 15, "TLBG");
    CheckRange(s.o2bg, 0, 7, "O2BG");
    CheckRange(s.tempStep, -3, 3, "temperature step");
    CheckRange(s.ascent, 0, 7, "ascent code");
    CheckRange(s.ntime, 0, 4095, "NTIME");
    CheckRange(s.stopCode, 0, 7, "stop code");
    CheckRange(s.atrm, 0, 1023, "ATRM");
    CheckRange(s.vstatus, 0, 15, "VSTATUS");
    QByteArray r(8, '\0');
    r[0] = char((s.tempStep > 0 ? 0x80 : 0) | s.o2bg << 4 | s.tlbg);
    r[1] = char(s.drop);
    r[2] = char((s.depth & 0x0F) << 4 | s.fraction);
    r[3] = char(s.ascent << 5 | s.depth >> 4);
    r[4] = char(s.ntime & 0xFF);
    r[5] = char((s.lostLink ? 0x80 : 0) | s.stopCode << 4 | s.ntime >> 8);
    r[6] = char(s.atrm & 0xFF);
    r[7] = char(s.vstatus << 4 | std::abs(s.tempStep) << 2 | s.atrm >> 8);
    // Readers tell slots apart by the first byte alone. A rising temperature with O2BG 2 and TLBG
    // 10 gives 0x80 | 0x20 | 0x0A = 0xAA, so that combination cannot be stored as a sample.
    Check(uint8_t(r[0]) != 0xAA, "sample whose first byte reads as a tank record");
    // An all-zero slot is skipped on reading and adds no time, so such a sample would vanish and
    // shorten the dive.
    Check(!AllZero(r), "sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// Holds an absolute pressure, while samples hold only drops. Expect() restarts its running
// pressure from each of these records.
QByteArray MaskImageBuilder::EncodeTankRecord(const MaskTankRecord& t) {
    CheckRange(t.temp, 0, 255, "tank record temperature");
    CheckRange(t.pressure, 0, 65535, "tank record pressure");
    QByteArray r(8, '\0');
    r[0] = char(0xAA);
    r[1] = char(t.lostLink ? 0x08 : 0);
    r[3] = char(t.temp);
    PutDepth12(r, 4, t.depth, 0);
    PutWord(r, 6, t.pressure);
    return r;
}

QByteArray MaskImageBuilder::EncodeFreeSample(const MaskFreeSample& s) {
    QByteArray r(4, '\0');
    // Returns the zero bytes before the all-zero check below, which would otherwise reject the
    // deliberately empty slot.
    if (s.empty)
        return r;
    CheckRange(s.fraction, 0, 15, "free-dive fraction");
    CheckRange(s.ntime, 0, 2047, "free-dive NTIME");
    CheckRange(s.tlbg, 0, 15, "free-dive TLBG");
    PutDepth12(r, 0, s.depth, s.fraction);
    r[2] = char(s.ntime & 0xFF);
    // NTIME has 11 bits: its upper three go into bits 0 to 2 of this byte, below the TLBG nibble,
    // and bit 3 stays 0.
    r[3] = char(s.tlbg << 4 | s.ntime >> 8);
    Check(!AllZero(r), "free-dive sample whose bytes are all 0 reads as an empty slot");
    return r;
}

MaskImageBuilder::MaskImageBuilder() : base_(kModelId) {}

// Page kRingEnd + 1 becomes kRingStart. It wraps once only, which is enough while first lies in
// the ring and k does not exceed the ring's length.
int MaskImageBuilder::RingPage(int first, int k) {
    const int p = first + k;
    return p > kRingEnd ? p - kRingEnd + kRingStart - 1 : p;
}

// Writes all 16 bytes and pads short data with zeros. A half-filled last profile page therefore
// ends in empty slots, and no bytes of an earlier dive remain on the page.
void MaskImageBuilder::WritePage(int page, const QByteArray& bytes) {
    for (int i = 0; i < kPageBytes; ++i) base_.SetByte(page, i, i < bytes.size() ? uint8_t(bytes[i]) : 0);
}

// Encodes the whole record before writing any page, so a value refused by the checks here leaves
// the memory as it was. Without a given first page the dive starts right after the one added
// before it.
MaskDiveExpect MaskImageBuilder::AddDive(const MaskDiveSpec& d) {
    const bool free = d.mode == DcDiveMode::Free;
    Check(d.mode != DcDiveMode::Other, "model 6771 has no dive mode 3");
    // Tests bit 4 of the years since 2000: 2015 gives 0, 2016 gives 1, and 2032 gives 2, whose
    // lowest bit is 0 again.
    Check(((d.date.year() - 2000) >> 4 & 1) == 0, "the logbook cannot hold the years 2016 to 2031");
    const int first = d.firstPage.value_or(next_);
    CheckRange(first, kRingStart, kRingEnd, "first page outside the ring");
    // The defaults satisfy the mode test in Expect(): a free dive needs a non-zero high nibble,
    // the others a zero one with the sample code below it. A given byte is checked for range only,
    // so a test can write a dive that is refused.
    const int modeByte = d.modeByte.value_or(free ? 0x10 : 0x01);
    CheckRange(modeByte, 0, 255, "mode byte");

    // Profile pages.
    std::vector<QByteArray> profile;
    int samples = 0, deepest = 0;
    if (free) {
        Check(d.records.empty(), "a free dive records 4-byte samples only");
        QByteArray page;
        for (const MaskFreeSample& s : d.freeRecords) {
            page += EncodeFreeSample(s);
            if (!s.empty) {
                ++samples;
                deepest = std::max(deepest, s.depth);
            }
            // Four free-dive samples fill a page. The exchange hands the full page over and leaves
            // an empty one for the next sample.
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
        if (!page.isEmpty()) profile.push_back(page);
    } else {
        Check(d.freeRecords.empty(), "a normal or gauge dive records 8-byte slots only");
        QByteArray page;
        for (const MaskSlot& slot : d.records) {
            if (const auto* s = std::get_if<MaskSample>(&slot)) {
                page += EncodeSample(*s);
                // Only samples count towards the elapsed time. Tank records add to the deepest
                // depth but not to the time, and empty slots to neither.
                ++samples;
                deepest = std::max(deepest, s->depth);
            } else if (const auto* t = std::get_if<MaskTankRecord>(&slot)) {
                page += EncodeTankRecord(*t);
                deepest = std::max(deepest, t->depth);
            } else {
                page += QByteArray(8, '\0');
            }
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
        if (!page.isEmpty()) profile.push_back(page);
    }
    const int interval = free ? 1 : IntervalOf(Lo(modeByte));
    const int elapsed = samples * interval;

    // Header pages 2 and 3.
    QByteArray h2(kPageBytes, '\0'), h3(kPageBytes, '\0');
    for (int k = 0; k < 10; ++k) {
        CheckRange(d.tissueWhole[k], 0, 255, "tissue value");
        CheckRange(d.tissueFraction[k], 0, 255, "tissue fraction");
        // The first eight tissues fill header page 2; N9 and N10 take bytes 0 to 3 of header page
        // 3, ahead of the oxygen toxicity values.
        QByteArray& p = k < 8 ? h2 : h3;
        const int at = (k < 8 ? k : k - 8) * 2;
        p[at] = char(d.tissueWhole[k]);
        p[at + 1] = char(d.tissueFraction[k]);
    }
    for (auto [v, at] : {std::pair{d.otud, 4}, std::pair{d.otus, 6}}) {
        CheckRange(v, 0, 255 * 16 + 255, "oxygen toxicity");
        // The value is read back as high * 16 + low, where low may use its full byte. 48 gives 3
        // and 0; 4100 would need a high byte of 256, so it becomes 255 and 20.
        const int high = std::min(v / 16, 255);
        h3[at + 1] = char(high);
        h3[at] = char(v - 16 * high);
    }
    h3[8] = char(DcImageBuilder::Bcd(d.surfaceMinutes));
    h3[9] = char(DcImageBuilder::Bcd(d.surfaceHours));
    CheckRange(d.tid1, 0, 999999, "transmitter ID");
    // Two decimal digits a byte, highest first: ID 123456 is stored as 0x12, 0x34, 0x56.
    h3[12] = char(DcImageBuilder::Bcd(d.tid1 / 10000));
    h3[13] = char(DcImageBuilder::Bcd(d.tid1 / 100 % 100));
    h3[14] = char(DcImageBuilder::Bcd(d.tid1 % 100));
    CheckRange(d.startTemp, 0, 255, "start temperature");
    h3[15] = char(d.startTemp);

    // End page.
    QByteArray e(kPageBytes, '\0');
    CheckRange(d.bTimeHours, 0, 15, "hours of the dive time");
    // A free dive has one plain binary nibble for the minutes, hence the cap at 15; other modes
    // use BCD. A 20-minute free profile thus writes 15, and Expect() still gives 20 because it
    // prefers the longer profile time.
    const int minutes = d.bTimeMinutes.value_or(free ? std::min(elapsed / 60 % 60, 15) : elapsed / 60 % 60);
    CheckRange(minutes, 0, free ? 15 : 99, "minutes of the dive time");
    CheckRange(d.seconds, 0, 99, "seconds of the dive time");
    e[0] = char(free ? minutes : DcImageBuilder::Bcd(minutes));
    e[1] = char(d.bTimeHours);
    e[2] = char(DcImageBuilder::Bcd(d.seconds));
    CheckRange(d.violation, 0, 1, "violation");
    e[3] = char(d.violation << 7);
    CheckRange(d.mDepthFraction, 0, 15, "depth fraction");
    PutDepth12(e, 4, d.mDepth.value_or(deepest), d.mDepthFraction);
    CheckRange(d.temp, 0, 255, "dive temperature");
    if (free) {
        e[6] = char(d.temp);
        CheckRange(d.custData1, 0, 255, "byte 8");
        CheckRange(d.custData2, 0, 255, "byte 9");
        e[8] = char(d.custData1);
        e[9] = char(d.custData2);
    } else {
        CheckRange(d.endPressure, 0, 65535, "end pressure");
        PutWord(e, 6, d.endPressure);
        for (int f : {d.xLowBatt, d.xLowBatt2, d.xLowBatt3, d.rLowBatt, d.decomDive}) CheckRange(f, 0, 1, "flag");
        e[8] = char(d.xLowBatt | d.xLowBatt2 << 1 | d.xLowBatt3 << 2 | d.rLowBatt << 3);
        CheckRange(d.vari, 0, 7, "VARI");
        e[9] = char(d.vari << 4);
        e[11] = char(d.temp);
        e[14] = char(d.decomDive);
        CheckRange(d.fo2, 0, 255, "FO2");
        e[15] = char(d.fo2);
    }

    std::vector<QByteArray> record{EncodeHeader1(d, modeByte), h2, h3};
    record.insert(record.end(), profile.begin(), profile.end());
    record.push_back(e);
    // A longer record would run over its own header pages, and RingPage() would be asked for more
    // than one wrap.
    Check(int(record.size()) <= kRingPages, "dive longer than the profile ring");

    MaskDiveExpect x;
    for (int k = 0; k < int(record.size()); ++k) {
        const int page = RingPage(first, k);
        x.pages.push_back(page);
        WritePage(page, record[k]);
    }
    const int last = x.pages.back();

    // The logbook entry, through the family's logbook.
    DcDiveSpec entrySpec;
    entrySpec.date = d.date;
    entrySpec.time = d.time;
    entrySpec.diveNo = d.diveNo;
    entrySpec.mode = d.mode;
    MaskEntry entry;
    // Expect() looks entries_ up by this index, so the list here and the logbook in base_ must
    // grow together.
    entry.index = base_.AddLogEntry(entrySpec, first, last);
    entry.diveDate = d.date.toString("yyyy/MM/dd");
    entry.diveTime = d.time.toString("HH:mm");
    // The logbook's dive number rule: numbers 25 and 31 of a scuba dive read as 1.
    entry.diveNo = !free && (d.diveNo == 25 || d.diveNo == 31) ? 1 : d.diveNo;
    entry.firstPage = first;
    entry.lastPage = last;
    entry.mode = int(d.mode);
    entries_.push_back(entry);
    // Goes on from the last page written, even if the spec chose the first page. Once the ring has
    // been filled, new dives overwrite older ones.
    next_ = RingPage(last, 1);

    // Expect() does not fill in the page list, so it is copied over from the write loop, also for
    // a refused dive.
    MaskDiveExpect worked = Expect(entry.index);
    worked.pages = x.pages;
    return worked;
}

// Changes the entry here and in the logbook together, so Expect() and the image agree. No page is
// moved and next_ stays, so the new range may point at any bytes, or outside the ring to get a
// refusal.
void MaskImageBuilder::SetEntryPages(int entryIndex, int firstPage, int lastPage) {
    MaskEntry& e = entries_.at(entryIndex);
    e.firstPage = firstPage;
    e.lastPage = lastPage;
    base_.SetEntryPages(entryIndex, firstPage, lastPage);
}

// Works from the stored entry and the bytes as they are now. A refused dive returns early with
// only its entry and the reason set, leaving the columns and rows empty.
MaskDiveExpect MaskImageBuilder::Expect(int entryIndex) const {
    MaskDiveExpect x;
    x.entry = entries_.at(entryIndex);
    const MaskEntry& en = x.entry;
    const bool free = en.mode == 2;
    const bool gauge = en.mode == 1;
    const auto inRing = [](int p) { return p >= kRingStart && p <= kRingEnd; };
    if (!inRing(en.firstPage) || !inRing(en.lastPage)) {
        x.refused = true;
        x.refusal = MaskDiveExpect::Refusal::OutOfRing;
        return x;
    }
    const QByteArray H1 = base_.Page(RingPage(en.firstPage, 0));
    const QByteArray H2 = base_.Page(RingPage(en.firstPage, 1));
    const QByteArray H3 = base_.Page(RingPage(en.firstPage, 2));
    const QByteArray E = base_.Page(en.lastPage);
    const int modeByte = At(H1, 15);
    if (free ? Hi(modeByte) == 0 : Hi(modeByte) != 0) {
        x.refused = true;
        x.refusal = MaskDiveExpect::Refusal::ModeByte;
        return x;
    }

    DcColumns& d = x.diveData;
    DcColumns& st = x.diveSettings;
    d["DIVENO"] = en.diveNo;
    d["MODELID"] = kModelId;
    d["DIVEDATE"] = en.diveDate;
    d["DIVETIME"] = en.diveTime;
    // The mode sits in the high nibble above a fixed 1: normal 1, gauge 17, free 33.
    d["DATATYPE"] = en.mode * 16 + 1;
    d["NEWDAY"] = en.newDay;
    d["CUSTDATA5"] = 10;
    d["GAUGEDIVE"] = YesNo(gauge);

    // Header page 1: the settings in force.
    const int flags = At(H1, 8);
    const int units = Bit(flags, 3);
    st["HOUR"] = Bit(flags, 0);
    st["AUDIBLEALARM"] = Bit(flags, 1);
    const int receiver = 1 - Bit(flags, 2);
    st["RECEIVER"] = receiver;
    st["UNITS"] = units;
    st["FO2"] = Bit(flags, 4);
    st["GAUGE"] = Bit(flags, 5);
    st["CONSERVE"] = Bit(flags, 6);
    st["WATER"] = Bit(flags, 7);
    st["MAXNIBG"] = std::min(Lo(At(H1, 9)), kBarGraphLimit);
    st["BACKLIGHT"] = Hi(At(H1, 9));
    st["DTR"] = BcdValue(At(H1, 10));
    st["PO2"] = At(H1, 11);
    const int b12 = At(H1, 12);
    // Codes 1 to 4 stand for 25 to 100 in steps of 25; other values, 0 included, give 5.
    st["RESERVED1"] = b12 >= 1 && b12 <= 4 ? b12 * 25 : 5;
    st["SAFETYTIME"] = Lo(At(H1, 13));

    int endPressure = 0, diveTemp = 0, interval = 1;
    std::optional<int> headerSeconds;
    const int s = BcdValue(At(E, 2));
    // Zero seconds leave CUSTDATA3 unset at this point, while a BCD 60 sets it to 0 and 75 to 15.
    if (s > 0)
        headerSeconds = s % 60;
    if (headerSeconds)
        d["CUSTDATA3"] = *headerSeconds;
    d["VIOLATION"] = Bit(At(E, 3), 7);
    int mdepth = At(E, 5) * 16 + Hi(At(E, 4));
    d["TDEPTH"] = Lo(At(E, 4));
    int bTime = 0;
    bool recvOn = false;
    if (free) {
        d["SNAPSHOT"] = modeByte;
        st["DEPTH1ALARM"] = Bit(At(H1, 14), 1);
        st["DEPTH2ALARM"] = Bit(At(H1, 14), 2);
        st["DEPTH3ALARM"] = Bit(At(H1, 14), 3);
        st["EDTALARM"] = Bit(At(H1, 14), 4);
        const char* const m = units == 0 ? "" : "_M";
        st[QString("MAXDEPTH1") + m] = SettingsDepth(H1, 0, units);
        st[QString("MAXDEPTH2") + m] = SettingsDepth(H1, 4, units);
        st[QString("MAXDEPTH3") + m] = SettingsDepth(H1, 6, units);
        st["SAFETYDEPTH"] = Hi(At(H1, 13));
        bTime = Lo(At(E, 1)) * 60 + Lo(At(E, 0));
        diveTemp = At(E, 6);
        d["CUSTDATA1"] = At(E, 8);
        d["CUSTDATA2"] = At(E, 9);
    } else {
        const int code = Lo(modeByte);
        interval = IntervalOf(code);
        d["SNAPSHOT"] = code;
        st["DIVESAMPLE"] = code;
        st[units == 0 ? "MAXDEPTH" : "MAXDEPTH_M"] = SettingsDepth(H1, 0, units);
        st["EDT"] = Lo(At(H1, 3)) * 100 + BcdValue(At(H1, 2));
        st[units == 0 ? "TURNPSI" : "TURNPSI_M"] = At(H1, 5) * 256 + At(H1, 4);
        st[units == 0 ? "ENDPSI" : "ENDPSI_M"] = At(H1, 7) * 256 + At(H1, 6);
        st[units == 0 ? "SAFETYDEPTH" : "SAFETYDEPTH_M"] = Hi(At(H1, 13));
        st["TMT23USE"] = 0;
        recvOn = receiver == 1;
        bTime = Lo(At(E, 1)) * 60 + BcdValue(At(E, 0));
        // The limits differ by mode: a gauge dive at 450 feet stores 401, a normal dive at 350
        // stores 330. This has to happen before the profile walk, since cap() also holds rows to
        // this value.
        if (gauge && mdepth > 400)
            mdepth = 401;
        if (!gauge && mdepth > 330)
            mdepth = 330;
        endPressure = At(E, 7) * 256 + At(E, 6);
        d["XLOWBATT"] = Bit(At(E, 8), 0);
        d["XLOWBATT2"] = Bit(At(E, 8), 1);
        d["XLOWBATT3"] = Bit(At(E, 8), 2);
        d["RLOWBATT"] = Bit(At(E, 8), 3);
        d["VARI"] = Hi(At(E, 9)) & 7;
        diveTemp = At(E, 11);
        d["DECOMDIVE"] = Bit(At(E, 14), 0);
        d["FO2"] = At(E, 15);
    }
    d["MDEPTH"] = mdepth;
    d["TEMP"] = diveTemp;
    d["MINIMUM"] = diveTemp;
    d["AIR"] = diveTemp;
    d["SURFACE"] = diveTemp;

    // Header pages 2 and 3.
    for (int k = 0; k < 10; ++k) {
        const QByteArray& p = k < 8 ? H2 : H3;
        const int at = (k < 8 ? k : k - 8) * 2;
        d[QString("N%1").arg(k + 1)] = TissueValue(At(p, at), At(p, at + 1));
    }
    d["OTUD"] = At(H3, 5) * 16 + At(H3, 4);
    d["OTUS"] = At(H3, 7) * 16 + At(H3, 6);
    d["STIME"] = QString::asprintf("%02d:%02d", BcdValue(At(H3, 9)), BcdValue(At(H3, 8)));
    d["FO2GAS2"] = 0;
    d["FO2GAS3"] = 0;
    d["TID1"] = BcdValue(At(H3, 12)) * 10000 + BcdValue(At(H3, 13)) * 100 + BcdValue(At(H3, 14));
    d["TID2"] = 0;
    d["TID3"] = 0;
    const bool tank1On = recvOn;  // a free dive's new row reads RECVON false
    d["TANK1ON"] = YesNo(tank1On);
    d["TANK2ON"] = 0;
    d["TANK3ON"] = 0;
    d["RECVON"] = YesNo(!tank1On);

    // Profile walk: the pages strictly between the header pages and the end page, in ring
    // order. A record whose end page lies among its header pages has none.
    const int distance = (en.lastPage - en.firstPage + kRingPages) % kRingPages;
    const int profilePages = std::max(0, distance - 3);
    // These values carry over from slot to slot: samples hold only temperature steps and pressure
    // drops, so each row depends on the ones before it and the slots must be read in order.
    int elapsed = 0, counter = 0, sampleRows = 0, preSampleRows = 0;
    int runTemp = At(H3, 15), runPressure = 0, startRecordPressure = 0, spsi = 0;
    bool lastLost = false, freeViolation = false, sampleSeen = false;
    double depthSum = 0;
    // Applies the same mode limits as MDEPTH and then MDEPTH itself, so no row of a normal or
    // gauge dive is deeper than the dive's stored maximum. Free-dive rows do not pass through it.
    const auto cap = [&](int depth) {
        if (gauge && depth > 400)
            depth = 401;
        if (!gauge && depth > 330)
            depth = 330;
        return std::min(depth, mdepth);
    };
    for (int k = 0; k < profilePages; ++k) {
        const QByteArray P = base_.Page(RingPage(en.firstPage, 3 + k));
        const int slotBytes = free ? 4 : 8;
        for (int off = 0; off < kPageBytes; off += slotBytes) {
            const QByteArray b = P.mid(off, slotBytes);
            DcColumns r;
            r["SWITCHED"] = 0;
            if (free) {
                if (AllZero(b))
                    continue;
                // Time advances before the row is made, so the first sample is stamped one
                // interval into the dive, not 0.
                elapsed += interval;
                r["ORDNO"] = counter + 1;
                r["TANKNO"] = 0;
                r["BTIME"] = elapsed;
                // Values above 5 count as 5, and reaching 5 marks the row in O2BG and VSTATUS as
                // well and sets the dive's violation after the walk.
                const int tlbg = std::min(Hi(At(b, 3)), 5);
                r["TLBG"] = tlbg;
                r["O2BG"] = tlbg == 5 ? 5 : 0;
                r["VSTATUS"] = tlbg == 5 ? 1 : 0;
                if (tlbg == 5)
                    freeViolation = true;
                r["NEWSPSI"] = 0;
                r["VARI"] = 0;
                const int depth = At(b, 1) * 16 + Hi(At(b, 0));
                r["DEPTH"] = depth;
                r["FO2"] = Lo(At(b, 0));
                depthSum += depth;
                r["NTIME"] = (At(b, 3) & 7) * 256 + At(b, 2);
                r["SDEPTH"] = 0;
                r["LOSTLINK"] = 0;
                lastLost = false;
                r["ATRM"] = 0;
                r["TEMP"] = runTemp;
                ++counter;
                ++sampleRows;
                sampleSeen = true;
            } else if (At(b, 0) == 0xAA) {
                const int pressure = At(b, 7) * 256 + At(b, 6);
                // Tank records ahead of the first sample are numbered from 0. Two of them get
                // ORDNO 0 and 1, the first sample then gets 2 and a later tank record 3. Without
                // any, the first sample gets 1.
                if (!sampleSeen) {
                    startRecordPressure = pressure;
                    counter = preSampleRows++;
                } else {
                    ++counter;
                }
                r["ORDNO"] = counter;
                r["TANKNO"] = 1;
                r["LOSTLINK"] = YesNo(Bit(At(b, 1), 3));
                r["BTIME"] = elapsed;
                r["DEPTH"] = cap(At(b, 5) * 16 + Hi(At(b, 4)));
                r["NEWSPSI"] = pressure;
                runPressure = pressure;
                // Keeps the first non-zero tank pressure, whereas startRecordPressure ends up with
                // the last one before the first sample. The two are compared in the summary.
                if (spsi == 0)
                    spsi = pressure;
                r["TEMP"] = At(b, 3);
            } else if (AllZero(b)) {
                continue;
            } else {
                elapsed += interval;
                r["ORDNO"] = counter + 1;
                r["TANKNO"] = 1;
                r["BTIME"] = elapsed;
                r["TLBG"] = std::min(Lo(At(b, 0)), 5);
                r["O2BG"] = std::min((At(b, 0) >> 4) & 7, 5);
                const bool lost = Bit(At(b, 5), 7);
                r["LOSTLINK"] = YesNo(lost);
                lastLost = lost;
                // From 3000, drops of 10 and 12 give 2990 and 2978. A row with a lost link shows 0
                // but keeps the running pressure, and its drop is not subtracted, so the next
                // linked row goes on from the old value.
                if (!lost) {
                    runPressure = std::max(0, runPressure - At(b, 1));
                    r["NEWSPSI"] = runPressure;
                } else {
                    r["NEWSPSI"] = 0;
                }
                // The two low bits of byte 7, which EncodeSample() fills with the top of atrm,
                // count here and not in ATRM: ascent code 2 with atrm 300 gives VARI 2 + 16 = 18
                // and ATRM 44.
                r["VARI"] = std::min(At(b, 3) >> 5, 5) + 16 * (At(b, 7) & 3);
                const int depth = cap((At(b, 3) & 0x1F) * 16 + Hi(At(b, 2)));
                r["DEPTH"] = depth;
                r["FO2"] = Lo(At(b, 2));
                depthSum += depth;
                r["NTIME"] = Lo(At(b, 5)) * 256 + At(b, 4);
                r["SDEPTH"] = 10 * ((At(b, 5) >> 4) & 7);
                r["VSTATUS"] = Hi(At(b, 7));
                r["ATRM"] = At(b, 6);
                const int step = (At(b, 7) >> 2) & 3;
                runTemp += Bit(At(b, 0), 7) ? step : -step;
                // The running value itself is held between the dive temperature and 255, so later
                // steps start from the limited value. With 74 at the start and a dive temperature
                // of 72, a step of -3 gives 72, and +1 after it gives 73.
                runTemp = std::min(std::max(runTemp, diveTemp), 255);
                r["TEMP"] = runTemp;
                ++counter;
                ++sampleRows;
                sampleSeen = true;
            }
            x.details.push_back(r);
        }
    }

    // Summary.
    if (elapsed > 0 && sampleRows > 0) {
        const double avg = depthSum / sampleRows;
        d["AVGDEPTH"] = avg;
        d["BTIME1"] = elapsed;
        d["BTIME2"] = 0;
        d["BTIME3"] = 0;
        d["AVGDEPTH1"] = avg;
        d["AVGDEPTH2"] = 0;
        d["AVGDEPTH3"] = 0;
    }
    // Tank records of 3000 and then 2500 before the first sample store 3000. In the order 2500,
    // 3000 the first is lower than the last, and SPSI is not set here.
    if (spsi >= startRecordPressure)
        d["SPSI"] = spsi;
    d["SPSI2"] = 0;
    d["SPSI3"] = 0;
    // The end page's own pressure wins. Only when it is 0 does the last running pressure stand in,
    // and not if the last sample had lost its link.
    if (endPressure == 0 && runPressure > 0 && !lastLost)
        endPressure = runPressure;
    d["EPSI"] = endPressure;
    d["EPSI2"] = 0;
    d["EPSI3"] = 0;
    // Must follow the pressure steps above, because it overrides whatever they found when the
    // receiver is off or the dive is a free dive.
    if (!tank1On) {
        d["SPSI"] = 0;
        d["EPSI"] = 0;
    }
    // The longer of the two times wins. With 1 min 30 s on the end page and 105 s of profile, 105
    // > 90 stores BTIME 1 and CUSTDATA3 45; otherwise the end page's minutes stay, along with any
    // seconds set earlier.
    if (elapsed > bTime * 60 + headerSeconds.value_or(0)) {
        d["BTIME"] = elapsed / 60;
        d["CUSTDATA3"] = elapsed % 60;
    } else {
        d["BTIME"] = bTime;
    }
    // Only raises the flag: a violation bit already read from the end page is never cleared.
    if (freeViolation)
        d["VIOLATION"] = 1;
    return x;
}

// Adds the columns that do not come from the dive's pages. It works on a copy, so one expectation
// can be combined with several numbers or serials.
DcColumns MaskDiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

}  // namespace testsupport
