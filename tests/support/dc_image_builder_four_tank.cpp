/*
 * Builds the memory image of one dive computer model and works out the rows a correct download
 * should store from it. AddDive turns a dive description into 16-byte pages, lays them in the
 * profile ring, adds a logbook entry and then calls Expect. Expect does not look at the
 * description: it decodes the bytes in base_ and the logged page range, so it can be called again
 * after either has changed. Device settings work the same way: SetDeviceSettings writes the pages
 * that ExpectedWrittenPages composes, and ExpectedDeviceSettings decodes them. base_, entries_ and
 * next_ carry the state between calls, and the bit layouts of the writing and reading halves must
 * be changed together.
 */
#include "support/dc_image_builder_four_tank.h"
#include "support/builder_bytes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace testsupport {

using namespace builder_bytes;

namespace {

constexpr int kPageBytes = 16;
// Both kRingStart and kRingEnd belong to the ring, hence the + 1.
constexpr int kRingPages = FourTankImageBuilder::kRingEnd - FourTankImageBuilder::kRingStart + 1;
constexpr int kBarGraphLimit = 5;  // tissue bar-graph segments of model 6871
// Settings, tissue, gas, transmitter and buddy pages, in the order AddDive puts them in the
// record. Expect finds the first profile page by skipping this many, so a page added to that list
// must be counted here too.
constexpr int kHeaderPages = 5;

// Throws on a bad description. AddDive makes all its own checks before its first WritePage, so a
// dive they reject leaves the profile pages as they were.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("FourTankImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

uint8_t Bcd(int v) { return DcImageBuilder::Bcd(v); }

// 12-bit value: the high nibble of the low byte and all of the high byte.
void Put12(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 4095, "12-bit value");
    // 130 is 0x082 and becomes the bytes 0x20 and 0x08. The low nibble of the first byte is left
    // clear for a fraction, which callers must OR in after this call, because both bytes are
    // overwritten here.
    p[at] = char((v & 0x0F) << 4);
    p[at + 1] = char(v >> 4);
}

void PutSixBcd(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 999999, "transmitter ID");
    // Highest pair first, the reverse of the words in these pages: 123456 is stored as the pairs
    // 12, 34 and 56.
    p[at] = char(Bcd(v / 10000));
    p[at + 1] = char(Bcd(v / 100 % 100));
    p[at + 2] = char(Bcd(v % 100));
}

QString TwoDigits(int v) { return QString::asprintf("%02d", v); }

// Encodes the settings in force during the dive, the first page of its record. Bytes 0-7 depend on
// the dive mode and units, bytes 8-15 have one form for every mode. Expect decodes the same layout
// from the page it finds at the entry's first page.
QByteArray EncodeFirstPage(const FtDiveSpec& d, int byte15) {
    const FtSettings& s = d.settings;
    const bool free = d.mode == DcDiveMode::Free;
    for (int f : {s.hour, s.audibleAlarm, s.dates, s.units, s.fo2, s.deepStop, s.conserve, s.water, s.ndl})
        CheckRange(f, 0, 1, "settings flag");
    CheckRange(s.maxNibg, 0, 15, "MAXNIBG nibble");
    CheckRange(s.backlight, 0, 15, "backlight nibble");
    CheckRange(s.dtr, 0, 99, "DTR");
    CheckRange(s.po2, 0, 255, "PO2");
    // The three safety-stop fields accept a whole nibble, although Expect caps the mode at 3 and
    // the time flag at 1, so a dive can carry values that a reader has to cap.
    CheckRange(s.safetyMode, 0, 15, "safety-stop mode");
    CheckRange(s.safetyDepthCode, 0, 15, "safety-stop depth code");
    CheckRange(s.safetyTimeFlag, 0, 15, "safety-stop time flag");
    CheckRange(s.edt, 0, 255, "EDT");
    QByteArray p(kPageBytes, '\0');
    // In a free dive the maximum depth and the three depth alarms use opposite forms. With metric
    // units the maximum is a plain word and the alarms are 12-bit values; with imperial units it
    // is the other way round. Other modes store a 12-bit maximum and leave bytes 2-7 zero.
    if (free && s.units == 1) {
        CheckRange(s.maxDepth, 0, 65535, "metric maximum depth");
        PutWord(p, 0, s.maxDepth);
    } else {
        Put12(p, 0, s.maxDepth);
    }
    if (free) {
        for (auto [v, at] : {std::pair{s.maxDepth1, 2}, std::pair{s.maxDepth2, 4}, std::pair{s.maxDepth3, 6}}) {
            if (s.units == 0) {
                CheckRange(v, 0, 65535, "free-dive depth alarm");
                PutWord(p, at, v);
            } else {
                Put12(p, at, v);
            }
        }
    }
    // The bit order must match flagNames in Expect, which reads bit b into the b-th column. The
    // checks above hold each flag to 0 or 1, so none spills into its neighbour: hour and units
    // alone give 1 + 8 = 9.
    p[8] = char(s.hour | s.audibleAlarm << 1 | s.dates << 2 | s.units << 3 | s.fo2 << 4 | s.deepStop << 5 |
                s.conserve << 6 | s.water << 7);
    p[9] = char(s.backlight << 4 | s.maxNibg);
    p[10] = char(Bcd(s.dtr));
    p[11] = char(s.po2);
    p[12] = char(s.ndl << 5 | s.safetyMode);
    p[13] = char(s.safetyTimeFlag << 4 | s.safetyDepthCode);
    p[14] = char(s.edt);
    p[15] = char(byte15);
    return p;
}

}  // namespace

// Packs one scuba or gauge sample into eight bytes. Several values are split over two or three
// bytes, and the range checks match the bits available, so no value can run into the field beside
// it.
QByteArray FourTankImageBuilder::EncodeSample(const FtSample& s) {
    CheckRange(s.depth, 0, 511, "sample depth");
    CheckRange(s.fraction, 0, 15, "sample fraction");
    CheckRange(s.pressure, 0, 5115, "sample pressure");
    Check(s.pressure % 5 == 0, "sample pressure must be a multiple of 5 psi");
    CheckRange(s.tlbg, 0, 7, "TLBG");
    CheckRange(s.ascent, 0, 7, "ascent code");
    CheckRange(s.ntime, 0, 1023, "NTIME");
    CheckRange(s.stopCode, 0, 7, "stop code");
    CheckRange(s.temp, 0, 127, "sample temperature");
    CheckRange(s.atrm, 0, 1023, "ATRM");
    // The record has ten bits for pressure, in steps of 5 psi, so 5115 / 5 = 1023 is the most it
    // can hold. 3000 psi becomes 600 = 0x258: 2 in the low bits of byte 0 and 0x58 in byte 1.
    const int p = s.pressure / 5;
    QByteArray r(8, '\0');
    r[0] = char((s.lostLink ? 0x80 : 0) | s.tlbg << 4 | p >> 8);
    r[1] = char(p & 0xFF);
    // Depth is split after its low nibble: 100 is 0x64, so 4 goes in the high nibble of byte 2 and
    // 6 in the low five bits of byte 3, below the ascent code.
    r[2] = char((s.depth & 0x0F) << 4 | s.fraction);
    r[3] = char(s.ascent << 5 | s.depth >> 4);
    r[4] = char(s.ntime & 0xFF);
    // The seven temperature bits lie in three places: bit 6 here, bits 4-5 in bits 2-3 of byte 7,
    // and the low nibble on top of byte 7. 70 = 64 + 6 sets bit 2 here and puts 6 in the top
    // nibble of byte 7.
    r[5] = char((s.status0 ? 0x80 : 0) | s.stopCode << 4 | (s.status6 ? 0x08 : 0) | ((s.temp >> 6) & 1) << 2 |
                s.ntime >> 8);
    r[6] = char(s.atrm & 0xFF);
    r[7] = char((s.temp & 0x0F) << 4 | ((s.temp >> 4) & 3) << 2 | s.atrm >> 8);
    // Bits 2 and 3 of byte 0 stay clear, so byte 0 never reads 0xAA or 0xBB.
    Check(!AllZero(r), "sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// Packs a tank record, which Expect tells from a sample by the 0xAA in byte 0. Byte 2 stays zero.
QByteArray FourTankImageBuilder::EncodeTankRecord(const FtTankRecord& t) {
    CheckRange(t.tank, 0, 7, "tank number");
    CheckRange(t.oldPressure, 0, 8190, "old-tank pressure");
    CheckRange(t.newPressure, 0, 8190, "new-tank pressure");
    Check(t.oldPressure % 2 == 0 && t.newPressure % 2 == 0, "tank record pressures must be even");
    CheckRange(t.o2, 0, 127, "oxygen percentage");
    CheckRange(t.depth, 0, 511, "tank record depth");
    // Halving makes 8190 psi fit in 12 bits. The two high nibbles share byte 4, old pressure on
    // top: 3000 psi is 1500 = 0x5DC, giving 5 in its nibble and 0xDC in the low byte.
    const int o = t.oldPressure / 2, n = t.newPressure / 2;
    QByteArray r(8, '\0');
    r[0] = char(0xAA);
    r[1] = char((t.lostLink ? 0x08 : 0) | t.tank);
    r[3] = char(o & 0xFF);
    r[4] = char((o >> 8) << 4 | n >> 8);
    r[5] = char(n & 0xFF);
    // The ninth depth bit sits above the seven-bit oxygen percentage. Depth 300 = 256 + 44 sets
    // bit 7 here and leaves 44 for byte 7.
    r[6] = char((t.depth >> 8) << 7 | t.o2);
    r[7] = char(t.depth & 0xFF);
    return r;
}

QByteArray FourTankImageBuilder::EncodeSurface(const FtSurface& s) {
    CheckRange(s.minutes, 0, 99, "surface minutes");
    CheckRange(s.seconds, 0, 99, "surface seconds");
    QByteArray r(8, '\0');
    r[0] = char(0xBB);
    // minutesByte and secondsByte, when set, are stored as they are in place of the BCD form, so a
    // test can place any byte here. The plain values are still range-checked.
    r[1] = char(s.minutesByte.value_or(Bcd(s.minutes)));
    r[2] = char(s.secondsByte.value_or(Bcd(s.seconds)));
    return r;
}

QByteArray FourTankImageBuilder::EncodeFreeSample(const FtFreeSample& s) {
    QByteArray r(4, '\0');
    // An empty slot is four zero bytes, and the other fields of the sample are then neither
    // checked nor used. A sample that is not marked empty but encodes to four zeros is rejected at
    // the end, since Expect would skip it.
    if (s.empty)
        return r;
    CheckRange(s.fraction, 0, 15, "free-dive fraction");
    CheckRange(s.ntime, 0, 1023, "free-dive NTIME");
    CheckRange(s.tlbg, 0, 15, "free-dive TLBG");
    Put12(r, 0, s.depth);
    r[0] = char(uint8_t(r[0]) | s.fraction);
    r[2] = char(s.ntime & 0xFF);
    r[3] = char(s.tlbg << 4 | s.ntime >> 8);
    Check(!AllZero(r), "free-dive sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// Page k of a record that starts at first. It wraps once, so k must not exceed the number of pages
// in the ring. The page after kRingEnd is kRingStart.
int FourTankImageBuilder::RingPage(int first, int k) {
    const int p = first + k;
    return p > kRingEnd ? p - kRingEnd + kRingStart - 1 : p;
}

void FourTankImageBuilder::WritePage(int page, const QByteArray& bytes) {
    // Short input is filled up with zeros and bytes past the sixteenth are ignored. A half-filled
    // last profile page therefore ends in zero slots, which Expect skips as empty.
    for (int i = 0; i < kPageBytes; ++i) base_.SetByte(page, i, i < bytes.size() ? uint8_t(bytes[i]) : 0);
}

// Lays one dive in the ring and logs it. The steps run from profile to header pages to end record,
// because the default dive time and maximum depth in the end record come from the samples encoded
// first.
FtDiveExpect FourTankImageBuilder::AddDive(const FtDiveSpec& d) {
    const bool free = d.mode == DcDiveMode::Free;
    Check(d.mode != DcDiveMode::Other, "model 6871 has no dive mode 3");
    const int first = d.firstPage.value_or(next_);
    CheckRange(first, kRingStart, kRingEnd, "first page outside the ring");
    // The low nibble selects the sample interval. A high nibble other than 0 makes Expect refuse
    // the dive unless it is a free dive, so 0x11 is a way to build a refused one.
    const int byte15 = d.byte15.value_or(free ? 0 : 1);
    CheckRange(byte15, 0, 255, "header byte 15");

    std::vector<QByteArray> profile;
    int samples = 0, deepest = 0;
    QByteArray page;
    if (free) {
        Check(d.records.empty(), "a free dive records 4-byte samples only");
        for (const FtFreeSample& s : d.freeRecords) {
            page += EncodeFreeSample(s);
            // An empty slot takes its four bytes in the page but no time and no depth, just as
            // Expect does not advance its clock for it.
            if (!s.empty) {
                ++samples;
                deepest = std::max(deepest, s.depth);
            }
            // Four samples fill a page here, two records in the scuba branch. std::exchange hands
            // over the full page and leaves an empty one to collect the next.
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    } else {
        Check(d.freeRecords.empty(), "a scuba dive records 8-byte records only");
        for (const FtRecord& rec : d.records) {
            if (const auto* s = std::get_if<FtSample>(&rec)) {
                page += EncodeSample(*s);
                ++samples;
                deepest = std::max(deepest, s->depth);
            } else if (const auto* t = std::get_if<FtTankRecord>(&rec)) {
                page += EncodeTankRecord(*t);
                // A tank record adds no sample time, but its depth counts towards the default
                // maximum. Expect limits each row to that maximum, so without this a deep tank
                // change would come back shallower.
                deepest = std::max(deepest, t->depth);
            } else if (const auto* g = std::get_if<FtSurface>(&rec)) {
                page += EncodeSurface(*g);
                // Expect stops reading a page at a surface time. The padding moves the next record
                // to a fresh page, where it will be read.
                page = page.leftJustified(kPageBytes, '\0');  // a surface time ends its page
            } else {
                page += QByteArray(8, '\0');
            }
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    }
    if (!page.isEmpty())
        profile.push_back(page);
    // Samples alone count here, not the surface time Expect adds as extra rows. Its clock can then
    // run past the time written in the end record, and in that case it stores the clock.
    const int elapsed = samples * (free ? 1 : IntervalOf(Lo(byte15)));

    // N, gas, transmitter and buddy pages.
    QByteArray nPage(kPageBytes, '\0'), gas(kPageBytes, '\0'), tx(kPageBytes, '\0'), buddy(kPageBytes, '\0');
    for (int k = 0; k < 10; ++k) {
        CheckRange(d.tissueWhole[k], 0, 255, "tissue value");
        CheckRange(d.tissueFraction[k], 0, 255, "tissue fraction");
        // Ten pairs do not fit in one page: the first eight fill the tissue page and the last two
        // take bytes 0-3 of the gas page.
        QByteArray& p = k < 8 ? nPage : gas;
        const int at = (k < 8 ? k : k - 8) * 2;
        p[at] = char(d.tissueWhole[k]);
        p[at + 1] = char(d.tissueFraction[k]);
    }
    for (auto [v, at] : {std::pair{d.otud, 4}, std::pair{d.otus, 6}}) {
        CheckRange(v, 0, 255 * 16 + 255, "oxygen toxicity");
        // The value is 16 × high + low. The high byte stops at 255 and the low byte takes what
        // remains, so it may exceed 15: 30 gives 1 and 14, 4200 gives 255 and 120, and 4335 fills
        // both bytes.
        const int high = std::min(v / 16, 255);
        gas[at + 1] = char(high);
        gas[at] = char(v - 16 * high);
    }
    gas[8] = char(Bcd(d.surfaceMinutes));
    gas[9] = char(Bcd(d.surfaceHours));
    CheckRange(d.startPressure, 0, 65535, "start pressure");
    PutWord(gas, 10, d.startPressure);
    for (int k = 0; k < 4; ++k) {
        CheckRange(d.fo2[k], 0, 255, "gas");
        gas[12 + k] = char(d.fo2[k]);
    }
    // The transmitter and buddy pages of a free dive stay zero but are still written, so that the
    // profile starts at the same offset in every mode.
    if (!free) {
        PutSixBcd(tx, 0, d.tid[0]);
        PutSixBcd(tx, 3, d.tid[1]);
        PutSixBcd(tx, 6, d.tid[2]);
        CheckRange(d.tankFlags, 0, 255, "tank flag byte");
        // Expect reads bits 1-4 as tanks switched off and bits 5-7 as marks that add 1000000 to
        // the three buddy IDs.
        tx[9] = char(d.tankFlags);
        PutSixBcd(tx, 10, d.tid[3]);
        for (int k = 0; k < 3; ++k) PutSixBcd(buddy, 3 * k, d.buddyTid[k]);
        for (auto [v, at] : {std::pair{d.turnPsi, 10}, std::pair{d.endPsi, 12}}) {
            if (d.settings.units == 0) {
                CheckRange(v, 0, 65535, "pressure setting");
                PutWord(buddy, at, v);
            } else {
                Put12(buddy, at, v);
            }
        }
    }

    // End record.
    QByteArray e(kPageBytes, '\0');
    CheckRange(d.seconds, 0, 255, "seconds of the dive time");
    // Zero means that the record gives no seconds. Expect reduces other values modulo 60, so 75
    // reads back as 15.
    e[2] = char(d.seconds);
    CheckRange(d.violation, 0, 1, "violation");
    CheckRange(d.mDepthFraction, 0, 15, "depth fraction");
    Put12(e, 4, d.mDepth.value_or(deepest));
    e[4] = char(uint8_t(e[4]) | d.mDepthFraction);
    CheckRange(d.temp, 0, 255, "dive temperature");
    e[6] = char(d.temp);
    if (free) {
        // The default drops whole hours, and bTimeHours is not worked out from the samples. 3700
        // samples of one second give minute 1, and the hour must be set by the caller if the end
        // record is to show it.
        const int minutes = d.bTimeMinutes.value_or(elapsed / 60 % 60);
        CheckRange(minutes, 0, 255, "minutes of the dive time");
        CheckRange(d.bTimeHours, 0, 15, "hours of the dive time");
        e[0] = char(minutes);
        e[1] = char(d.bTimeHours);
        e[3] = char(d.violation << 7);
        CheckRange(d.custData1, 0, 255, "end byte 8");
        CheckRange(d.custData2, 0, 255, "end byte 9");
        e[8] = char(d.custData1);
        e[9] = char(d.custData2);
    } else {
        const int minutes = d.bTimeMinutes.value_or(elapsed / 60);
        CheckRange(minutes, 0, 4095, "minutes of the dive time");
        e[0] = char(minutes & 0xFF);
        // The upper four minute bits share this byte with the violation mark in bit 7: 300 minutes
        // is 0x12C, so byte 0 is 0x2C and the low nibble here is 1.
        e[1] = char(d.violation << 7 | minutes >> 8);
        CheckRange(d.endPressure, 0, 8191, "end pressure");
        CheckRange(d.vari, 0, 7, "VARI");
        e[8] = char(d.endPressure & 0xFF);
        // Pressure has 13 bits and VARI the three above them: 3000 psi is 0xBB8, giving 0xB8 in
        // byte 8 and 0x0B in the low bits here.
        e[9] = char(d.vari << 5 | d.endPressure >> 8);
        CheckRange(d.maxPo2, 0, 4095, "highest PO2");
        e[10] = char(d.maxPo2 & 0xFF);
        e[11] = char(d.maxPo2 >> 8);
        CheckRange(d.decomDive, 0, 1, "decompression mark");
        e[12] = char(d.decomDive << 7);
        int batt = 0;
        for (int k = 0; k < 4; ++k) {
            CheckRange(d.lowBatt[k], 0, 1, "low-battery mark");
            batt |= d.lowBatt[k] << k;
        }
        e[13] = char(batt);
    }

    // Expect relies on this order: header pages at offsets 0-4, then the profile, and the end
    // record on the last page named in the log.
    std::vector<QByteArray> record{EncodeFirstPage(d, byte15), nPage, gas, tx, buddy};
    record.insert(record.end(), profile.begin(), profile.end());
    record.push_back(e);
    // A longer record would wrap onto its own first pages.
    Check(int(record.size()) <= kRingPages, "dive longer than the profile ring");
    std::vector<int> pages;
    for (int k = 0; k < int(record.size()); ++k) {
        const int pg = RingPage(first, k);
        pages.push_back(pg);
        WritePage(pg, record[k]);
    }

    // The logbook entry, in the model's layout.
    DcDiveSpec entrySpec;
    entrySpec.date = d.date;
    entrySpec.time = d.time;
    entrySpec.diveNo = d.diveNo;
    entrySpec.mode = d.mode;
    FtEntry entry;
    // The index returned by the base builder is kept, because SetEntryPages needs it to find the
    // same log entry again.
    entry.index = base_.AddLogEntry(entrySpec, first, pages.back());
    entry.diveDate = d.date.toString("yyyy/MM/dd");
    entry.diveTime = d.time.toString("HH:mm");
    // The layout's dive number rule, for normal and gauge dives only.
    entry.diveNo = d.diveNo;
    // Numbers above 24 read back as 1, and 31 also marks a new day: 25 gives dive 1 with newDay 0,
    // 31 gives dive 1 with newDay 1. Free dives keep their number.
    if (!free) {
        entry.newDay = d.diveNo == 31 ? 1 : 0;
        if (d.diveNo > 24)
            entry.diveNo = 1;
    }
    entry.firstPage = first;
    entry.lastPage = pages.back();
    entry.mode = int(d.mode);
    entries_.push_back(entry);
    // The next record follows this one even when firstPage was given, and wraps to the ring start
    // over whatever pages lie there.
    next_ = RingPage(entry.lastPage, 1);

    // The entry must be in entries_ and its pages in memory before this call, as Expect works from
    // those two. The page list is filled in here, so a direct call of Expect returns it without
    // these pages.
    FtDiveExpect x = Expect(int(entries_.size()) - 1);
    x.pages = pages;
    return x;
}

// Repoints the log entry and the local copy Expect uses, and leaves the record itself where it is.
// The pages are not range-checked, so an entry can be aimed outside the ring to get a refused
// dive. An unknown index throws std::out_of_range from at().
void FourTankImageBuilder::SetEntryPages(int diveIndex, int firstPage, int lastPage) {
    FtEntry& e = entries_.at(diveIndex);
    e.firstPage = firstPage;
    e.lastPage = lastPage;
    base_.SetEntryPages(e.index, firstPage, lastPage);
}

// Decodes a logged dive from memory into the dive, settings and detail columns. Header and end
// record come first, as their maximum depth, interval and tank flags steer the walk over the
// profile; the totals follow and may replace values set earlier. A refused dive returns early,
// with its reason and no columns.
FtDiveExpect FourTankImageBuilder::Expect(int diveIndex) const {
    FtDiveExpect x;
    x.entry = entries_.at(diveIndex);
    const FtEntry& en = x.entry;
    const bool free = en.mode == 2;
    const bool gauge = en.mode == 1;
    const auto inRing = [](int p) { return p >= kRingStart && p <= kRingEnd; };
    // Tested before any page is read, since RingPage assumes a first page within the ring.
    if (!inRing(en.firstPage) || !inRing(en.lastPage)) {
        x.refused = true;
        x.refusal = FtDiveExpect::Refusal::OutOfRing;
        return x;
    }
    const QByteArray H = base_.Page(en.firstPage);
    const QByteArray N = base_.Page(RingPage(en.firstPage, 1));
    const QByteArray G = base_.Page(RingPage(en.firstPage, 2));
    const QByteArray T = base_.Page(RingPage(en.firstPage, 3));
    const QByteArray B = base_.Page(RingPage(en.firstPage, 4));
    const QByteArray E = base_.Page(en.lastPage);
    if (!free && Hi(At(H, 15)) != 0) {
        x.refused = true;
        x.refusal = FtDiveExpect::Refusal::SampleByte;
        return x;
    }

    DcColumns& d = x.diveData;
    DcColumns& st = x.diveSettings;
    d["DIVENO"] = en.diveNo;
    d["MODELID"] = kModelId;
    d["DIVEDATE"] = en.diveDate;
    d["DIVETIME"] = en.diveTime;
    // Normal dives give 1, gauge dives 17 and free dives 33.
    d["DATATYPE"] = en.mode * 16 + 1;
    d["NEWDAY"] = en.newDay;
    d["CUSTDATA5"] = 10;
    d["GAUGEDIVE"] = YesNo(gauge);

    // Settings in force.
    const int flags = At(H, 8);
    const int units = Bit(flags, 3);
    const char* const flagNames[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};
    for (int b = 0; b < 8; ++b) st[flagNames[b]] = Bit(flags, b);
    st["EDT"] = At(H, 14);
    st["MAXNIBG"] = std::min(Lo(At(H, 9)), kBarGraphLimit);
    st["BACKLIGHT"] = Hi(At(H, 9));
    st["DTR"] = BcdValue(At(H, 10));
    st["PO2"] = At(H, 11);
    st["NDL"] = Bit(At(H, 12), 5);
    const int mode = std::min(Lo(At(H, 12)), 3);
    const int timeFlag = std::min(Hi(At(H, 13)), 1);
    const int depthCode = Lo(At(H, 13));
    // The imperial code is stored as it is, at most 2. The metric code 0-3 stands for 3-6, so the
    // column is the code plus 3.
    if (units == 0)
        st["SAFETYDEPTH"] = std::min(depthCode, 2);
    else
        st["SAFETYDEPTH_M"] = std::min(depthCode, 3) + 3;

    int interval = 1, endPressure = 0, diveTemp = At(E, 6), bTime = 0;
    std::optional<int> headerSeconds;
    // With zero in the byte the value stays unset, which differs from 0: CUSTDATA3 is then left
    // out unless the totals supply it. A byte of 60 does count and gives 0.
    if (At(E, 2) > 0)
        headerSeconds = At(E, 2) % 60;
    int mdepth = Get12(E, 4);
    std::array<bool, 5> tankOn{true, true, true, true, true};  // index 1-4; free dives write none
    if (free) {
        d["SNAPSHOT"] = 16;
        st["DEPTH1ALARM"] = 1;
        st["DEPTH2ALARM"] = 1;
        st["DEPTH3ALARM"] = 1;
        if (units == 0) {
            st["MAXDEPTH"] = Get12(H, 0);
            st["MAXDEPTH1"] = Get16(H, 2);
            st["MAXDEPTH2"] = Get16(H, 4);
            st["MAXDEPTH3"] = Get16(H, 6);
        } else {
            st["MAXDEPTH_M"] = Get16(H, 0);
            st["MAXDEPTH1_M"] = Get12(H, 2);
            st["MAXDEPTH2_M"] = Get12(H, 4);
            st["MAXDEPTH3_M"] = Get12(H, 6);
        }
        st["SAFETYTIME"] = mode == 0 ? 0 : mode == 1 ? 16 : mode == 2 ? 0x20 + timeFlag : 0x30 + timeFlag;
        bTime = 60 * Lo(At(E, 1)) + At(E, 0);
        d["VIOLATION"] = Bit(At(E, 3), 7);
        d["CUSTDATA1"] = At(E, 8);
        d["CUSTDATA2"] = At(E, 9);
    } else {
        const int code = Lo(At(H, 15));
        interval = IntervalOf(code);
        d["SNAPSHOT"] = code;
        st["DIVESAMPLE"] = code;
        st[units == 0 ? "MAXDEPTH" : "MAXDEPTH_M"] = Get12(H, 0);
        // Mode 2 gives 0 here but 32 plus the flag in a free dive. Mode 1 gives 16 without the
        // flag in both, and mode 3 with the flag set gives 49 in both.
        st["SAFETYTIME"] = mode == 1 ? 16 : mode == 3 ? 48 + timeFlag : 0;
        // Transmitters and tanks.
        d["TID1"] = SixBcd(T, 0);
        d["TID2"] = SixBcd(T, 3);
        d["TID3"] = SixBcd(T, 6);
        d["TID4"] = SixBcd(T, 10);
        const int tf = At(T, 9);
        bool on = true;
        // Once a tank is off, every higher one is off too: a flag byte with just bit 2 set leaves
        // tank 1 on and tanks 2-4 off. A set bit means off here, whereas on settings page 7 a set
        // bit means on.
        for (int n = 1; n <= 4; ++n) {
            on = on && !Bit(tf, n);
            tankOn[n] = on;
            d[QString("TANK%1ON").arg(n)] = YesNo(on);
        }
        d["RECVON"] = YesNo(!tankOn[1]);
        for (int k = 0; k < 3; ++k) st[QString("BUDTID%1").arg(k + 1)] = SixBcd(B, 3 * k) + (Bit(tf, 5 + k) ? 1000000 : 0);
        if (units == 0) {
            st["TURNPSI"] = Get16(B, 10);
            st["ENDPSI"] = Get16(B, 12);
        } else {
            st["TURNPSI_M"] = Get12(B, 10);
            st["ENDPSI_M"] = Get12(B, 12);
        }
        // End record.
        bTime = 256 * Lo(At(E, 1)) + At(E, 0);
        d["VIOLATION"] = Bit(At(E, 1), 7);
        // Depths past the limit collapse to one value, 401 for gauge and 331 for normal dives. The
        // capped maximum then limits the depth of every profile row, so this has to come before
        // the walk.
        if (gauge && mdepth > 400)
            mdepth = 401;
        if (!gauge && mdepth > 330)
            mdepth = 331;
        d["VARI"] = std::min(At(E, 9) >> 5, 5);
        endPressure = 256 * (At(E, 9) & 0x1F) + At(E, 8);
        d["XLOWBATT"] = Bit(At(E, 13), 0);
        d["XLOWBATT2"] = Bit(At(E, 13), 1);
        d["XLOWBATT3"] = Bit(At(E, 13), 2);
        d["XLOWBATT4"] = Bit(At(E, 13), 3);
        d["MAXPO2"] = 256 * Lo(At(E, 11)) + At(E, 10);
        d["DECOMDIVE"] = Bit(At(E, 12), 7);
    }
    if (headerSeconds)
        d["CUSTDATA3"] = *headerSeconds;
    d["MDEPTH"] = mdepth;
    d["TDEPTH"] = Lo(At(E, 4));
    d["TEMP"] = diveTemp;
    d["MINIMUM"] = diveTemp;
    d["AIR"] = diveTemp;
    d["SURFACE"] = diveTemp;

    // N and gas pages.
    for (int k = 0; k < 10; ++k) {
        const QByteArray& p = k < 8 ? N : G;
        const int at = (k < 8 ? k : k - 8) * 2;
        d[QString("N%1").arg(k + 1)] = TissueValue(At(p, at), At(p, at + 1));
    }
    d["OTUD"] = 16 * At(G, 5) + At(G, 4);
    d["OTUS"] = 16 * At(G, 7) + At(G, 6);
    d["STIME"] = TwoDigits(BcdValue(At(G, 9))) + ":" + TwoDigits(BcdValue(At(G, 8)));
    const int headerStart = Get16(G, 10);
    d["SPSI"] = headerStart;
    d["FO2"] = At(G, 12);
    d["FO2GAS2"] = At(G, 13);
    d["FO2GAS3"] = At(G, 14);
    d["FO2GAS4"] = At(G, 15);

    // The walk over the pages strictly between the header block and the end page.
    const int distance = (en.lastPage - en.firstPage + kRingPages) % kRingPages;
    const int profilePages = std::max(0, distance - kHeaderPages);
    const auto isTank = [](int t) { return t >= 1 && t <= 4; };
    // State of the walk: clock is the dive time in seconds at the newest sample or surface row,
    // counter the last row number used, and sampleRows the divisor for the average depth, which
    // leaves out tank changes and surface rows.
    int clock = 0, counter = 0, sampleRows = 0;
    bool zeroUsed = false;  // a row already holds ORDNO 0
    double depthSum = 0, deepest = 0;
    int tank = 1, prevTank = 1, stintStart = 0;
    std::array<int, 5> tankTime{}, banked{}, tankDepthSum{}, tankCount{};
    // Indexed by tank number, with slot 0 as a spill place. A start pressure of 0 means none is
    // known yet. Tank 1 begins with the pressure from the gas page.
    std::array<int, 5> startP{0, headerStart, 0, 0, 0}, endP{}, gasOf{};
    int carried = headerStart;
    struct { int tlbg = 0, o2bg = 0, vari = 0, sdepth = 0, ntime = 0; } prev;
    std::optional<int> lastSampleTemp;
    bool lostFlag = false, freeViolation = false;
    // Row number for a tank change. Before the first sample the first such row gets 0 and leaves
    // counter alone, while a second one gets 1. Two tank changes followed by a sample are thus
    // numbered 0, 1 and 2.
    const auto nextEventOrd = [&] {
        if (counter > 0)
            ++counter;
        else if (zeroUsed)
            counter = 1;  // a second row before the first sample: its own number
        return counter;
    };
    const auto put = [&](DcColumns r) {
        if (r["ORDNO"].toInt() == 0)
            zeroUsed = true;
        x.details.push_back(std::move(r));
    };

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
                const int tlbg = std::min(Hi(At(b, 3)), 5);
                r["TLBG"] = tlbg;
                // This mark stays set. From this row on VSTATUS is 1, and the totals set VIOLATION
                // whatever the end record says.
                if (tlbg == 5)
                    freeViolation = true;
                r["O2BG"] = tlbg == 5 ? 5 : 0;
                r["VSTATUS"] = freeViolation ? 1 : 0;
                r["NEWSPSI"] = 0;
                r["VARI"] = 0;
                const int depth = std::min(std::min(Get12(b, 0), 330), mdepth);
                r["DEPTH"] = depth;
                int f = Lo(At(b, 0));
                // The fraction is in sixteenths, and deepest never falls. With a maximum of 30, a
                // sample at 30 with fraction 8 makes deepest 30.5, so this row and all later ones
                // store fraction 0.
                deepest = std::max(deepest, depth + f / 16.0);
                if (deepest > mdepth)
                    f = 0;
                r["FO2"] = f;
                depthSum += depth;
                r["NTIME"] = 256 * (At(b, 3) & 3) + At(b, 2);
                r["SDEPTH"] = 0;
                r["LOSTLINK"] = 0;
                r["ATRM"] = 0;
                r["TEMP"] = 0;
                ++counter;
                ++sampleRows;
                put(r);
            }
            continue;
        }
        for (int off = 0; off < kPageBytes; off += 8) {
            const QByteArray b = P.mid(off, 8);
            if (At(b, 0) == 0xBB) {
                // Copy the newest stored row that no tank change wrote.
                const DcColumns* found = nullptr;
                for (auto it = x.details.rbegin(); it != x.details.rend() && !found; ++it)
                    if ((*it)["SWITCHED"].toInt() == 0)
                        found = &*it;
                if (found) {
                    // A copy is needed because put() appends to x.details, which may move its
                    // elements and leave the found pointer dangling.
                    const DcColumns source = *found;
                    // Whole intervals only: 2 min 30 s at a 30-second interval gives 5 rows, and a
                    // remainder is dropped.
                    const int count = (60 * BcdValue(At(b, 1)) + BcdValue(At(b, 2))) / interval;
                    // One number is skipped before the surface rows: after row 10 the first of
                    // them is row 12. The number is used up even when count is 0.
                    if (counter > 0)
                        ++counter;
                    for (int i = 0; i < count; ++i) {
                        DcColumns r = source;
                        // Surface rows advance the dive time but not depthSum or sampleRows, so
                        // they do not lower the average depth. The tank in use is charged for this
                        // time at its next sample or tank record.
                        clock += interval;
                        r["ORDNO"] = counter + 1;
                        r["BTIME"] = clock;
                        r["DEPTH"] = 0;
                        if (r["SDEPTH"].toInt() == 0)
                            r["NTIME"] = 599;
                        r["FO2"] = 0;
                        ++counter;
                        put(r);
                    }
                }
                break;  // a surface time ends its page
            }
            if (At(b, 0) == 0xAA) {
                DcColumns r;
                tank = At(b, 1) & 7;
                r["TANKNO"] = tank;
                const bool lost = Bit(At(b, 1), 3);
                r["LOSTLINK"] = YesNo(lost);
                r["SWITCHED"] = YesNo(tank != prevTank);
                r["BTIME"] = clock;
                // Closes the time on the previous tank before stintStart moves. With tank 1 in use
                // to 300 s, tank 2 to 600 s and tank 1 again to 700 s, the banked 300 plus 700 -
                // 600 gives tank 1 400 s.
                if (isTank(prevTank)) {
                    tankTime[prevTank] = clock - stintStart + banked[prevTank];
                    banked[prevTank] = tankTime[prevTank];
                }
                stintStart = clock;
                const int oldP = 2 * (256 * Hi(At(b, 4)) + At(b, 3));
                int newP = 2 * (256 * Lo(At(b, 4)) + At(b, 5));
                r["OLDEPSI"] = oldP;
                // Old pressure is the end pressure of the tank just left, if that was 1-4. After
                // tank 0, a tank 1 without a start pressure takes the last new pressure seen
                // instead.
                if (prevTank == 0 && startP[1] == 0)
                    startP[1] = carried;
                else if (isTank(prevTank))
                    endP[prevTank] = oldP;
                const int o2 = At(b, 6) & 0x7F;
                r["FO2"] = o2;
                // A start pressure is taken once, so returning to a tank does not replace it. For
                // a tank that is switched off the new pressure becomes 0, both here and in the
                // row.
                if (isTank(tank) && !lost && startP[tank] == 0) {
                    if (!tankOn[tank])
                        newP = 0;
                    startP[tank] = newP;
                    gasOf[tank] = o2;
                }
                r["NEWSPSI"] = newP;
                carried = newP;
                // lostFlag comes from the last sample, not from the last tank record. Times, end
                // pressure and carried pressure have been updated by now and stay so even though
                // no row is stored.
                if (lost == lostFlag && tank == prevTank)
                    continue;  // nothing changed: no row
                // Called after the skip above, so that a record without a row uses up no number.
                r["ORDNO"] = nextEventOrd();
                int depth = 256 * (At(b, 6) >> 7) + At(b, 7);
                // Tank records cap at 331 in gauge dives as well, while samples cap at 330 and
                // only outside gauge dives. The dive maximum then limits both.
                if (depth > 330)
                    depth = 331;
                depth = std::min(depth, mdepth);
                deepest = std::max(deepest, double(depth));
                r["DEPTH"] = depth;
                // A tank record holds none of these values, so the row repeats those of the last
                // sample. Before the first sample they are 0, and the temperature is that of the
                // end record.
                r["TLBG"] = prev.tlbg;
                r["O2BG"] = prev.o2bg;
                r["VARI"] = prev.vari;
                r["NTIME"] = prev.ntime;
                r["SDEPTH"] = prev.sdepth;
                r["TEMP"] = lastSampleTemp.value_or(diveTemp);
                prevTank = tank;
                put(r);
                continue;
            }
            if (AllZero(b))
                continue;
            clock += interval;
            DcColumns r;
            r["ORDNO"] = counter + 1;
            r["SWITCHED"] = 0;
            r["TANKNO"] = tank;
            r["BTIME"] = clock;
            const bool lost = Bit(At(b, 0), 7);
            r["LOSTLINK"] = YesNo(lost);
            const int tlbg = std::min((At(b, 0) >> 4) & 7, 5);
            r["TLBG"] = tlbg;
            r["O2BG"] = 0;
            const int psi = ((At(b, 0) & 3) * 256 + At(b, 1)) * 5;
            // A lost link stores 0 in the row, but the pressure in the record can still serve as
            // the tank's start pressure below.
            r["NEWSPSI"] = lost ? 0 : psi;
            if (psi > 0 && isTank(tank) && startP[tank] == 0)
                startP[tank] = psi;
            int depth = (At(b, 3) & 0x1F) * 16 + Hi(At(b, 2));
            if (depth > 330 && !gauge)
                depth = 330;
            depth = std::min(depth, mdepth);
            r["DEPTH"] = depth;
            int f = Lo(At(b, 2));
            deepest = std::max(deepest, depth + f / 16.0);
            if (deepest > mdepth)
                f = 0;
            r["FO2"] = f;
            const int vari = std::min(At(b, 3) >> 5, 5);
            r["VARI"] = vari;
            const int ntime = (At(b, 5) & 3) * 256 + At(b, 4);
            r["NTIME"] = ntime;
            const int sdepth = ((At(b, 5) >> 4) & 7) * 10;
            r["SDEPTH"] = sdepth;
            // Two separate marks go into bits 0 and 6, so the value is 0, 1, 64 or 65.
            r["VSTATUS"] = Bit(At(b, 5), 7) | Bit(At(b, 5), 3) << 6;
            r["ATRM"] = (At(b, 7) & 3) * 256 + At(b, 6);
            const int temp = Bit(At(b, 5), 2) * 64 + ((At(b, 7) >> 2) & 3) * 16 + Hi(At(b, 7));
            r["TEMP"] = temp;
            depthSum += depth;
            ++sampleRows;
            // Samples on tank numbers 0 and 5-7 count in the dive's totals but for no tank. The
            // time is worked out afresh at each sample from the stint start plus the banked time,
            // so it includes surface rows in between.
            if (isTank(tank)) {
                tankTime[tank] = clock - stintStart + banked[tank];
                tankDepthSum[tank] += depth;
                ++tankCount[tank];
            }
            prev = {tlbg, 0, vari, sdepth, ntime};
            lastSampleTemp = temp;
            lostFlag = lost;
            ++counter;
            put(r);
        }
    }

    // Totals.
    if (clock > 0 && counter > 0) {
        if (sampleRows > 0)
            d["AVGDEPTH"] = depthSum / sampleRows;
        for (int n = 1; n <= 4; ++n) {
            d[QString("BTIME%1").arg(n)] = tankTime[n];
            if (tankCount[n] > 0)
                d[QString("AVGDEPTH%1").arg(n)] = double(tankDepthSum[n]) / tankCount[n];
        }
    }
    // The start pressure of tank 1 is replaced during the walk only while it is 0, so this takes
    // effect when the gas page held 0 and the profile supplied a pressure.
    if (startP[1] > headerStart)
        d["SPSI"] = startP[1];
    d["SPSI2"] = startP[2];
    d["SPSI3"] = startP[3];
    d["SPSI4"] = startP[4];
    // The end record gives the pressure of the tank in use when the dive ended. With a tank number
    // outside 1-4 it goes to slot 0, which is not stored.
    endP[tank >= 1 && tank <= 4 ? tank : 0] = endPressure;
    d["EPSI"] = endP[1];
    d["EPSI2"] = endP[2];
    d["EPSI3"] = endP[3];
    d["EPSI4"] = endP[4];
    // Runs after all pressures are set, so a tank that is off shows 0 even if the profile or the
    // end record had values for it. Tank 1 has column names without a number.
    for (int n = 1; n <= 4; ++n) {
        if (!tankOn[n]) {
            d[n == 1 ? QString("SPSI") : QString("SPSI%1").arg(n)] = 0;
            d[n == 1 ? QString("EPSI") : QString("EPSI%1").arg(n)] = 0;
        }
    }
    // The longer time wins. Samples worth 130 s against a written 2 min 0 s give BTIME 2 and
    // CUSTDATA3 10; otherwise the written minutes stand, and so do the seconds set above, if any.
    if (clock > bTime * 60 + headerSeconds.value_or(0)) {
        d["BTIME"] = clock / 60;
        d["CUSTDATA3"] = clock % 60;
    } else {
        d["BTIME"] = bTime;
    }
    if (freeViolation)
        d["VIOLATION"] = 1;
    return x;
}

// Adds the three columns that depend on the download rather than on the dive's bytes. It works on
// a copy, so one expectation can be used for several downloads.
DcColumns FtDiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

}  // namespace testsupport

namespace testsupport {

namespace {

constexpr int kFirstSettingsPage = 5, kLastSettingsPage = 15;

int Col(const DcColumns& row, const QString& name) { return row.value(name).toInt(); }

// A depth pair: the value × 16 as a little-endian word.
void PutDepthPair(QByteArray& p, int at, int v) {
    // Multiplying by 16 gives the same bytes as Put12: 130 × 16 = 0x0820, stored as 0x20 and 0x08.
    // Get12 therefore reads both.
    CheckRange(v, 0, 4095, "depth pair value");
    PutWord(p, at, v * 16);
}

// Tells which bytes of the settings pages belong to no setting, so a write must leave them alone.
// It has to agree with ExpectedWrittenPages: a byte assigned there must not be listed here.
bool IsKept(int page, int b) {
    switch (page) {
    case 6: return b <= 11;
    case 7: return b == 13;
    case 8: return b == 9 || b >= 14;
    case 9: case 11: return true;
    case 10: return b <= 3 || b >= 8;
    default: return false;
    }
}

}  // namespace

FourTankImageBuilder::FourTankImageBuilder() : base_(kModelId) {
    // Kept bytes get a pattern that depends on their address and always has the top bit set, so a
    // writer that clears or shifts them shows up. Byte 3 of page 6, for example, is 0xE3.
    for (int p = kFirstSettingsPage; p <= kLastSettingsPage; ++p)
        for (int b = 0; b < kPageBytes; ++b)
            base_.SetByte(p, b, IsKept(p, b) ? uint8_t(0x80 | ((p * 16 + b) & 0x7F)) : 0);
    // Must follow the loop, because the settings are laid over the pages as they stand and the
    // pattern has to be there to be carried along.
    SetDeviceSettings(DefaultDeviceSettings());
}

DcColumns FourTankImageBuilder::DefaultDeviceSettings() {
    DcColumns c;
    c["HOUR"] = 1;
    c["AUDIBLEALARM"] = 1;
    c["DATES"] = 0;
    c["UNITS"] = 0;
    c["FO2"] = 1;
    c["DEEPSTOP"] = 0;
    c["CONSERVE"] = 1;
    c["WATER"] = 0;
    c["MAXDEPTH"] = 130;
    c["MAXDEPTH1"] = 30;
    c["MAXDEPTH2"] = 60;
    c["MAXDEPTH3"] = 90;
    c["MAXNIBG"] = 4;
    c["BACKLIGHT"] = 3;
    c["DTR"] = 25;
    c["PO2"] = 14;
    // 16 × mode + time choice: mode 3 with choice 1.
    c["SAFETYTIME"] = 49;
    c["SAFETYDEPTH"] = 1;
    c["EDTALARM"] = 1;
    c["NDL"] = 1;
    c["EDT"] = 130;
    c["DIVESAMPLE"] = 1;
    c["NORMALSETS"] = 12;
    c["NORMALSETD"] = 34;
    c["NORMALSETP"] = 70000;  // above 65535: bit 16 on page 5
    c["TID1"] = 123456;
    c["TID2"] = 234567;
    c["TID3"] = 345678;
    c["TID4"] = 456789;
    c["TANK1ON"] = 1;
    c["TANK2ON"] = 1;
    c["TANK3ON"] = 1;
    c["TANK4ON"] = 0;
    c["FREESETS"] = 5;
    c["FREESETD"] = 6;
    c["BUDTID1"] = 111111;
    c["BUDTID2"] = 1000123;   // a buddy's transmitter
    c["BUDTID3"] = 0;
    c["TURNPSI"] = 1000;
    c["ENDPSI"] = 500;
    c["GAUGESETS"] = 7;
    c["GAUGESETD"] = 8;
    c["GAUGESETP"] = 1234;
    c["MYINFO"] = QStringLiteral("Ann Diver#Reef Street 1#+1 555 0100#");
    return c;
}

// The settings pages as they should look after a correct write of row. It starts from the present
// memory and replaces only the bytes that settings occupy, so the rest is compared too. Memory
// itself is not changed.
std::vector<QByteArray> FourTankImageBuilder::ExpectedWrittenPages(const DcColumns& row) const {
    std::vector<QByteArray> pages;
    for (int p = kFirstSettingsPage; p <= kLastSettingsPage; ++p) pages.push_back(base_.Page(p));
    const auto page = [&](int p) -> QByteArray& { return pages[p - kFirstSettingsPage]; };
    const int units = Col(row, "UNITS");
    const auto pick = [&](const char* imperial, const char* metric) { return Col(row, units == 0 ? imperial : metric); };

    QByteArray& p5 = page(5);
    PutDepthPair(p5, 0, pick("MAXDEPTH", "MAXDEPTH_M"));
    PutDepthPair(p5, 2, pick("MAXDEPTH1", "MAXDEPTH1_M"));
    PutDepthPair(p5, 4, pick("MAXDEPTH2", "MAXDEPTH2_M"));
    PutDepthPair(p5, 6, pick("MAXDEPTH3", "MAXDEPTH3_M"));
    const char* const flagNames[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};
    int flags = 0;
    for (int b = 0; b < 8; ++b) flags |= (Col(row, flagNames[b]) != 0 ? 1 : 0) << b;
    p5[8] = char(flags);
    p5[9] = char((Col(row, "MAXNIBG") + 16 * Col(row, "BACKLIGHT")) & 0xFF);
    p5[10] = char(Bcd(Col(row, "DTR")));
    p5[11] = char(Col(row, "PO2") & 0xFF);
    const int safety = Col(row, "SAFETYTIME");
    // The low nibble takes the safety-stop mode, bit 4 EDTALARM and bit 5 NDL. The two set
    // pressures need 17 bits, and their top bits go to bits 6 and 7. The defaults give 0x33, and
    // 70000 adds 64 to make 0x73.
    int b12 = (((2 * Col(row, "NDL")) | (Col(row, "EDTALARM") & 1)) * 16 + (safety / 16 & 0x0F)) & 0xFF;
    if (Col(row, "NORMALSETP") & 65536)
        b12 |= 64;
    if (Col(row, "GAUGESETP") & 65536)
        b12 |= 128;
    p5[12] = char(b12);
    // The metric column runs from 3, so 3 is taken off again to get the stored code.
    const int depthNibble = units == 0 ? Col(row, "SAFETYDEPTH") : Col(row, "SAFETYDEPTH_M") - 3;
    p5[13] = char((safety % 16) << 4 | (depthNibble & 0x0F));
    p5[14] = char(Col(row, "EDT") & 0xFF);
    p5[15] = char(Col(row, "DIVESAMPLE") & 0xFF);

    QByteArray& p6 = page(6);
    p6[12] = char(Col(row, "NORMALSETS"));
    p6[13] = char(Col(row, "NORMALSETD"));
    // The low 16 bits: 70000 leaves 4464, and the 65536 taken away is bit 6 of page 5, byte 12.
    PutWord(p6, 14, Col(row, "NORMALSETP") & 65535);

    QByteArray& p7 = page(7);
    PutSixBcd(p7, 0, Col(row, "TID1"));
    PutSixBcd(p7, 3, Col(row, "TID2"));
    PutSixBcd(p7, 6, Col(row, "TID3"));
    int tanks = 0;
    for (int n = 1; n <= 4; ++n) tanks |= (Col(row, QString("TANK%1ON").arg(n)) != 0 ? 1 : 0) << n;
    // Buddy IDs of 1000000 and more set bits 5-7, and the six digits go to page 8. With the
    // defaults, tanks 1-3 give 14 and the second buddy adds 64, so the byte is 78.
    for (int k = 0; k < 3; ++k) tanks += (32 << k) * (Col(row, QString("BUDTID%1").arg(k + 1)) / 1000000);
    p7[9] = char(tanks & 0xFF);
    PutSixBcd(p7, 10, Col(row, "TID4"));
    p7[14] = char(Col(row, "FREESETS"));
    p7[15] = char(Col(row, "FREESETD"));

    QByteArray& p8 = page(8);
    for (int k = 0; k < 3; ++k) PutSixBcd(p8, 3 * k, Col(row, QString("BUDTID%1").arg(k + 1)) % 1000000);
    if (units == 0) {
        PutWord(p8, 10, Col(row, "TURNPSI"));
        PutWord(p8, 12, Col(row, "ENDPSI"));
    } else {
        PutDepthPair(p8, 10, Col(row, "TURNPSI_M"));
        PutDepthPair(p8, 12, Col(row, "ENDPSI_M"));
    }

    QByteArray& p10 = page(10);
    p10[4] = char(Col(row, "GAUGESETS"));
    p10[5] = char(Col(row, "GAUGESETD"));
    PutWord(p10, 6, Col(row, "GAUGESETP") & 65535);

    const QString info = row.value("MYINFO").toString();
    const QStringList parts = info.split('#');
    for (int k = 0; k < 4; ++k) {
        QByteArray& p = page(12 + k);
        // Each page is cleared first, so a shorter text leaves no old characters. Lines are
        // trimmed and cut to 16 characters, parts after the fourth are ignored, and a text without
        // any # leaves all four pages blank.
        p.fill('\0');
        if (info.contains('#') && k < parts.size())
            p.replace(0, 16, parts[k].trimmed().left(16).toLatin1().leftJustified(16, '\0'));
    }
    return pages;
}

// Puts the settings into memory using the same pages a correct writer should produce, so both have
// one definition. Bytes without a setting are written back unchanged.
void FourTankImageBuilder::SetDeviceSettings(const DcColumns& row) {
    const std::vector<QByteArray> pages = ExpectedWrittenPages(row);
    for (int p = kFirstSettingsPage; p <= kLastSettingsPage; ++p) WritePage(p, pages[p - kFirstSettingsPage]);
}

// The columns a correct settings read should store, decoded from the bytes now in memory. Changes
// made to single bytes after SetDeviceSettings are therefore included.
DcColumns FourTankImageBuilder::ExpectedDeviceSettings(const QString& firmwareRev, int firmwareBuild) const {
    const QByteArray p0 = base_.Page(0), p5 = base_.Page(5), p6 = base_.Page(6), p7 = base_.Page(7),
                     p8 = base_.Page(8), p10 = base_.Page(10);
    DcColumns c;
    c["DCID"] = kModelId;
    c["DCSERIALNO"] = SixBcd(p0, 10);
    c["FIRMWAREREV"] = firmwareRev;
    // Build numbers outside 1-99 are stored as 0.
    c["RESERVED2"] = firmwareBuild >= 1 && firmwareBuild <= 99 ? firmwareBuild : 0;
    c["ALTTIME"] = 0;
    const int flags = At(p5, 8);
    const int units = Bit(flags, 3);
    const char* const flagNames[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};
    for (int b = 0; b < 8; ++b) c[flagNames[b]] = Bit(flags, b);
    // Metric values go to columns of their own, and the columns of the other unit are not set at
    // all.
    const char* const m = units == 0 ? "" : "_M";
    c[QString("MAXDEPTH") + m] = Get12(p5, 0);
    c[QString("MAXDEPTH1") + m] = Get12(p5, 2);
    c[QString("MAXDEPTH2") + m] = Get12(p5, 4);
    c[QString("MAXDEPTH3") + m] = Get12(p5, 6);
    c["EDT"] = At(p5, 14);
    c["MAXNIBG"] = std::min(Lo(At(p5, 9)), kBarGraphLimit);
    c["BACKLIGHT"] = Hi(At(p5, 9));
    c["DTR"] = BcdValue(At(p5, 10));
    c["PO2"] = At(p5, 11);
    const int mode = std::min(Lo(At(p5, 12)), 3), choice = std::min(Hi(At(p5, 13)), 1);
    // Mode 0 gives 0 whatever the choice. Mode 1 with choice 1 gives 17 here, while the settings
    // of a dive store 16 for it.
    c["SAFETYTIME"] = mode == 0 ? 0 : 16 * mode + choice;
    if (units == 0)
        c["SAFETYDEPTH"] = std::min(Lo(At(p5, 13)), 2);
    else
        c["SAFETYDEPTH_M"] = std::min(Lo(At(p5, 13)), 3) + 3;
    c["EDTALARM"] = Bit(At(p5, 12), 4);
    c["NDL"] = Bit(At(p5, 12), 5);
    c["DEPTH1ALARM"] = 1;
    c["DEPTH2ALARM"] = 1;
    c["DEPTH3ALARM"] = 1;
    c["DIVESAMPLE"] = At(p5, 15);
    c["NORMALSETS"] = At(p6, 12);
    c["NORMALSETD"] = At(p6, 13);
    // Joins the 17th bit from page 5 to the word: 4464 + 65536 = 70000.
    c["NORMALSETP"] = Get16(p6, 14) + (Bit(At(p5, 12), 6) ? 65536 : 0);
    c["TID1"] = SixBcd(p7, 0);
    c["TID2"] = SixBcd(p7, 3);
    c["TID3"] = SixBcd(p7, 6);
    c["TID4"] = SixBcd(p7, 10);
    for (int n = 1; n <= 4; ++n) c[QString("TANK%1ON").arg(n)] = Bit(At(p7, 9), n);
    c["FREESETS"] = At(p7, 14);
    c["FREESETD"] = At(p7, 15);
    for (int k = 0; k < 3; ++k)
        c[QString("BUDTID%1").arg(k + 1)] = SixBcd(p8, 3 * k) + (Bit(At(p7, 9), 5 + k) ? 1000000 : 0);
    if (units == 0) {
        c["TURNPSI"] = Get16(p8, 10);
        c["ENDPSI"] = Get16(p8, 12);
    } else {
        c["TURNPSI_M"] = Get12(p8, 10);
        c["ENDPSI_M"] = Get12(p8, 12);
    }
    c["GAUGESETS"] = At(p10, 4);
    c["GAUGESETD"] = At(p10, 5);
    c["GAUGESETP"] = Get16(p10, 6) + (Bit(At(p5, 12), 7) ? 65536 : 0);
    QString info;
    for (int k = 0; k < 4; ++k) {
        const QByteArray line = base_.Page(12 + k);
        // Zero bytes are dropped wherever they stand, which removes the padding. The first three
        // lines are each followed by #, even when blank, so four blank pages read as three #
        // signs.
        for (char ch : line)
            if (ch != 0)
                info += QChar(uint8_t(ch));
        if (k < 3)
            info += '#';
    }
    c["MYINFO"] = info;
    return c;
}

}  // namespace testsupport
