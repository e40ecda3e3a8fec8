/*
 * Builds dive records as 16-byte pages in a ring of device memory and works out, from the bytes
 * then in memory, the rows a converter should store for them. AddDive packs a dive spec into four
 * header pages, profile pages and an end page, adds the logbook entry, writes the pages and
 * returns what Expect makes of them. Expect takes nothing from the spec: it reads the entry kept
 * in entries_ and the memory in base_, so a test can change either after AddDive and ask again.
 * Writing and reading hold the same layout separately, so a change to one side needs its match in
 * the other.
 */
#include "support/dc_image_builder_kavo1.h"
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
constexpr int kRingPages = Kavo1ImageBuilder::kRingEnd - Kavo1ImageBuilder::kRingStart + 1;
constexpr int kBarGraphLimit = 5;  // tissue bar-graph segments of model 6778
constexpr int kHeaderPages = 4;
// 15:59:59, the longest time whose hour still fits the four bits that samples and switches give
// it.
constexpr int kLastClock = 15 * 3600 + 59 * 60 + 59;

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("Kavo1ImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

uint8_t Bcd(int v) { return DcImageBuilder::Bcd(v); }

// Leaves the top three bits of the high byte clear, since 8191 is 0x1FFF; EncodeSample puts TLBG
// there afterwards.
void Put13(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 8191, "13-bit pressure");
    PutWord(p, at, v);
}
// The mask drops the top three bits of the high byte, which hold TLBG in a sample and are no part
// of the pressure.
int Get13(const QByteArray& p, int at) { return 256 * (At(p, at + 1) & 0x1F) + At(p, at); }
// Overwrites both bytes and leaves the low nibble of the first one 0, so a fraction must be ORed
// in afterwards. 130 (0x082) becomes 0x20, 0x08.
void Put12(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 4095, "12-bit value");
    p[at] = char((v & 0x0F) << 4);
    p[at + 1] = char(v >> 4);
}
// Ten-bit depth: six bits of the high byte and the high nibble of the low byte.
int Depth10(const QByteArray& p, int at) { return 16 * (At(p, at + 1) & 0x3F) + Hi(At(p, at)); }
// The low byte is overwritten but the high byte is ORed, so bits already set there survive and the
// page must start out zeroed. 45 feet with fraction 8 gives 0xD8, 0x02, read back as 16 × 2 + 13.
void PutDepth10(QByteArray& p, int at, int feet, int fraction) {
    CheckRange(feet, 0, 1023, "depth");
    CheckRange(fraction, 0, 15, "depth fraction");
    p[at] = char((feet & 0x0F) << 4 | fraction);
    p[at + 1] = char(uint8_t(p[at + 1]) | feet >> 4);
}

// Two decimal digits a byte, highest first: 123456 is stored as 0x12, 0x34, 0x56.
void PutSixBcd(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 999999, "transmitter ID");
    p[at] = char(Bcd(v / 10000));
    p[at + 1] = char(Bcd(v / 100 % 100));
    p[at + 2] = char(Bcd(v % 100));
}

QString TwoDigits(int v) { return QString::asprintf("%02d", v); }

// Stores minutes and seconds and leaves the hour to the caller, because samples and switches keep
// it in different nibbles. The range check here also covers that hour.
void PutClock(QByteArray& r, int minutesAt, int secondsAt, int clock) {
    CheckRange(clock, 0, kLastClock, "clock time");
    r[minutesAt] = char(Bcd(clock / 60 % 60));
    r[secondsAt] = char(Bcd(clock % 60));
}

}  // namespace

Kavo1ImageBuilder::Kavo1ImageBuilder() : base_(kModelId) {}

// The clock is passed in rather than taken from the sample, since AddDive has already resolved a
// missing one from the record before it. The minute byte is at most 0x59, so a sample cannot be
// taken for a 0xAA or 0xBB record.
QByteArray Kavo1ImageBuilder::EncodeSample(const KvSample& s, int clock) {
    CheckRange(s.temp, 0, 255, "sample temperature");
    CheckRange(s.vari, 0, 15, "VARI");
    CheckRange(s.ntime, 0, 4095, "NTIME");
    CheckRange(s.stopCode, 0, 7, "stop code");
    CheckRange(s.atrm, 0, 1023, "ATRM");
    CheckRange(s.tlbg, 0, 7, "TLBG");
    CheckRange(s.o2bg, 0, 15, "O2BG");
    CheckRange(s.vstatus, 0, 255, "VSTATUS");
    QByteArray r(kPageBytes, '\0');
    PutClock(r, 0, 2, clock);
    r[1] = char(s.vari << 4 | clock / 3600);
    r[3] = char(s.temp);
    PutDepth10(r, 4, s.depth, s.fraction);
    r[6] = char(s.ntime & 0xFF);
    r[7] = char(s.stopCode << 4 | s.ntime >> 8);
    r[8] = char(s.atrm & 0xFF);
    r[9] = char((s.lostLink ? 0x80 : 0) | s.atrm >> 8);
    Put13(r, 10, s.pressure);
    // TLBG shares this byte with the top five bits of the pressure, so it is ORed in once Put13
    // has written them.
    r[11] = char(uint8_t(r[11]) | s.tlbg << 5);
    r[12] = char(s.o2bg << 4);
    r[14] = char(s.vstatus);
    // Expect skips a page of zeros, so such a sample would vanish without a row; it takes a zero
    // clock together with zero in the other stored fields.
    Check(!AllZero(r), "a sample whose bytes are all 0 reads as an empty page");
    return r;
}

// Tank 0 is allowed: Expect then keeps the tank already in use. The hour sits in the high nibble
// of byte 1 here, whereas a sample has it in the low nibble.
QByteArray Kavo1ImageBuilder::EncodeSwitch(const KvSwitch& s, int clock) {
    CheckRange(s.tank, 0, 3, "tank number");
    CheckRange(s.o2, 0, 255, "oxygen percentage");
    QByteArray r(kPageBytes, '\0');
    r[0] = char(0xAA);
    PutClock(r, 2, 3, clock);
    r[1] = char(clock / 3600 << 4 | (s.lostLink ? 0x08 : 0) | s.tank);
    Put13(r, 4, s.oldPressure);
    Put13(r, 6, s.newPressure);
    PutDepth10(r, 8, s.depth, 0);
    r[10] = char(s.o2);
    return r;
}

// The raw bytes, when given, replace the BCD ones in the page, which lets a test store values that
// are not valid BCD. The plain minutes and seconds are still range-checked.
QByteArray Kavo1ImageBuilder::EncodePause(const KvPause& p) {
    CheckRange(p.minutes, 0, 99, "pause minutes");
    CheckRange(p.seconds, 0, 99, "pause seconds");
    QByteArray r(kPageBytes, '\0');
    r[0] = char(0xBB);
    r[1] = char(p.minutesByte.value_or(Bcd(p.minutes)));
    r[2] = char(p.secondsByte.value_or(Bcd(p.seconds)));
    return r;
}

QByteArray Kavo1ImageBuilder::EncodeFreeSample(const KvFreeSample& s) {
    QByteArray r(4, '\0');
    // Four zero bytes mark an unused slot, which takes up room in the page but no time in the
    // dive.
    if (s.empty)
        return r;
    CheckRange(s.fraction, 0, 15, "free-dive fraction");
    CheckRange(s.ntime, 0, 1023, "free-dive NTIME");
    CheckRange(s.tlbg, 0, 15, "free-dive TLBG");
    Put12(r, 0, s.depth);
    // Put12 has just overwritten this byte, so the fraction can go into its free low nibble only
    // now.
    r[0] = char(uint8_t(r[0]) | s.fraction);
    r[2] = char(s.ntime & 0xFF);
    r[3] = char(s.tlbg << 4 | s.ntime >> 8);
    Check(!AllZero(r), "free-dive sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// The page after kRingEnd is kRingStart. It wraps once, so k must not exceed the ring's length.
int Kavo1ImageBuilder::RingPage(int first, int k) {
    const int p = first + k;
    return p > kRingEnd ? p - kRingEnd + kRingStart - 1 : p;
}

// Bytes past the end of a short array are written as 0, so nothing of an older record stays in the
// page.
void Kavo1ImageBuilder::WritePage(int page, const QByteArray& bytes) {
    for (int i = 0; i < kPageBytes; ++i) base_.SetByte(page, i, i < bytes.size() ? uint8_t(bytes[i]) : 0);
}

// Encodes the whole dive before touching memory, so a spec refused by a range check leaves the
// builder as it was. The order is profile first, because the end record's default depth and time
// come from it.
KvDiveExpect Kavo1ImageBuilder::AddDive(const KvDiveSpec& d) {
    const bool free = d.mode == DcDiveMode::Free;
    const int first = d.firstPage.value_or(next_);
    CheckRange(first, kRingStart, kRingEnd, "first page outside the ring");
    const int byte15 = d.byte15.value_or(free ? 0 : 1);
    CheckRange(byte15, 0, 255, "header byte 15");
    const KvSettings& s = d.settings;

    std::vector<QByteArray> profile;
    int deepest = 0, elapsed = 0;
    if (free) {
        Check(d.records.empty(), "a free dive records 4-byte samples only");
        QByteArray page;
        for (const KvFreeSample& f : d.freeRecords) {
            page += EncodeFreeSample(f);
            if (!f.empty) {
                // A free dive has one sample a second, so counting the filled slots gives its
                // length in seconds.
                ++elapsed;
                deepest = std::max(deepest, f.depth);
            }
            // Four samples fill a page; the exchange hands the full page over and leaves an empty
            // one for the next sample.
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
        // The zero padding of a last, partly filled page reads as empty slots and so adds no rows.
        if (!page.isEmpty())
            profile.push_back(page.leftJustified(kPageBytes, '\0'));
    } else {
        Check(d.freeRecords.empty(), "a normal or gauge dive records 16-byte records only");
        const int interval = IntervalOf(Lo(byte15));
        int clock = 0;
        for (const KvRecord& rec : d.records) {
            if (const auto* m = std::get_if<KvSample>(&rec)) {
                // A sample without its own clock comes one interval after the latest clock, so the
                // first one lies at one interval, not at 0. A clock given here also shifts the
                // samples that follow it.
                clock = m->clock.value_or(clock + interval);
                profile.push_back(EncodeSample(*m, clock));
                deepest = std::max(deepest, m->depth);
            } else if (const auto* w = std::get_if<KvSwitch>(&rec)) {
                // A switch without its own clock happens at the time of the record before it and
                // does not use up an interval.
                clock = w->clock.value_or(clock);
                profile.push_back(EncodeSwitch(*w, clock));
                deepest = std::max(deepest, w->depth);
            } else if (const auto* p = std::get_if<KvPause>(&rec)) {
                profile.push_back(EncodePause(*p));
                // The sample clock stands still during a pause, so pause time is summed apart from
                // it. A last clock of 90 s and a pause of 1:05 make a dive of 155 s.
                elapsed += 60 * p->minutes + p->seconds;
            } else {
                profile.push_back(QByteArray(kPageBytes, '\0'));
            }
        }
        elapsed += clock;
    }

    // Header page 0.
    QByteArray h(kPageBytes, '\0');
    for (int f : {s.hour, s.audibleAlarm, s.dates, s.units, s.fo2, s.bit5, s.conserve, s.water, s.deepStopBit, s.ndl,
                  s.depthAlarm[0], s.depthAlarm[1], s.depthAlarm[2]})
        CheckRange(f, 0, 1, "settings flag");
    CheckRange(s.maxNibg, 0, 15, "MAXNIBG nibble");
    CheckRange(s.dtr, 0, 99, "DTR");
    CheckRange(s.po2, 0, 255, "PO2");
    CheckRange(s.backlight, 0, 15, "backlight");
    CheckRange(s.safetyTime, 0, 15, "safety-stop time");
    CheckRange(s.safetyDepth, 0, 15, "safety-stop depth");
    h[8] = char(s.hour | s.audibleAlarm << 1 | s.dates << 2 | s.units << 3 | s.fo2 << 4 | s.bit5 << 5 |
                s.conserve << 6 | s.water << 7);
    h[9] = char(s.maxNibg);
    h[10] = char(Bcd(s.dtr));
    h[11] = char(s.po2);
    // The deep-stop bit is stored as given, but Expect reads it inverted: a set bit means DEEPSTOP
    // 0.
    h[12] = char(s.backlight | s.deepStopBit << 4 | s.ndl << 5);
    h[13] = char(s.safetyDepth << 4 | s.safetyTime);
    if (free) {
        Put12(h, 0, s.maxDepth1);
        Put12(h, 2, s.maxDepth2);
        Put12(h, 4, s.maxDepth3);
        h[14] = char(s.depthAlarm[0] << 1 | s.depthAlarm[1] << 2 | s.depthAlarm[2] << 3);
    } else {
        Put12(h, 0, s.maxDepth);
        // The EDT is hours × 100 + minutes: 130 is stored as minute byte 0x30 and hour byte 1.
        CheckRange(s.edt % 100, 0, 99, "EDT minutes");
        CheckRange(s.edt / 100, 0, 15, "EDT hours");
        h[2] = char(Bcd(s.edt % 100));
        h[3] = char(s.edt / 100);
        // The unit setting also chooses the encoding: plain 16-bit words with UNITS 0, 12-bit
        // values with UNITS 1. Expect makes the same choice from the stored flag, so changing that
        // bit in memory changes how these bytes are read.
        for (auto [v, at] : {std::pair{d.turnPsi, 4}, std::pair{d.endPsi, 6}}) {
            if (s.units == 0) {
                CheckRange(v, 0, 65535, "pressure setting");
                PutWord(h, at, v);
            } else {
                Put12(h, at, v);
            }
        }
    }
    h[15] = char(byte15);

    // Header pages 1 to 3.
    QByteArray tx(kPageBytes, '\0'), nPage(kPageBytes, '\0'), gas(kPageBytes, '\0');
    // In a free dive this page stays zero but still takes its place, so the later header pages
    // keep their offsets.
    if (!free) {
        for (int k = 0; k < 3; ++k) PutSixBcd(tx, 3 * k, d.tid[k]);
        CheckRange(d.tankFlags, 0, 255, "tank flag byte");
        tx[9] = char(d.tankFlags);
        PutSixBcd(tx, 10, d.buddyTid[0]);
        PutSixBcd(tx, 13, d.buddyTid[1]);
    }
    for (int k = 0; k < 10; ++k) {
        CheckRange(d.tissueWhole[k], 0, 255, "tissue value");
        CheckRange(d.tissueFraction[k], 0, 255, "tissue fraction");
        // The first eight tissues fill the N page; the last two go to bytes 0-3 of the gas page.
        QByteArray& p = k < 8 ? nPage : gas;
        const int at = (k < 8 ? k : k - 8) * 2;
        p[at] = char(d.tissueWhole[k]);
        p[at + 1] = char(d.tissueFraction[k]);
    }
    for (auto [v, at] : {std::pair{d.otud, 4}, std::pair{d.otus, 6}}) {
        CheckRange(v, 0, 255 * 16 + 255, "oxygen toxicity");
        // The value is split as 16 × high + low with high capped at 255, and low may then exceed
        // 15. 48 gives 3 and 0; the largest, 4335, gives 255 and 255.
        const int high = std::min(v / 16, 255);
        gas[at + 1] = char(high);
        gas[at] = char(v - 16 * high);
    }
    gas[8] = char(Bcd(d.surfaceMinutes));
    gas[9] = char(Bcd(d.surfaceHours));
    Put13(gas, 10, d.startPressure);
    for (int k = 0; k < 3; ++k) {
        CheckRange(d.fo2[k], 0, 255, "gas");
        gas[12 + k] = char(d.fo2[k]);
    }
    CheckRange(d.headerTemp, 0, 255, "header temperature");
    gas[15] = char(d.headerTemp);

    // End record.
    QByteArray e(kPageBytes, '\0');
    // Without a given time, minutes and hours come from the profile: 4000 s gives 1 h 6 min. The
    // odd 40 s are not stored unless the spec names them, and Expect then takes the whole time
    // from the sample clock.
    const int minutes = d.bTimeMinutes.value_or(elapsed / 60 % 60);
    // When the minutes are given without hours, the hours are 0 and not those of the profile, so
    // the two never mix sources.
    const int hours = d.bTimeHours.value_or(d.bTimeMinutes ? 0 : std::min(elapsed / 3600, 15));
    CheckRange(minutes, 0, 99, "minutes of the dive time");
    CheckRange(hours, 0, 15, "hours of the dive time");
    CheckRange(d.seconds, 0, 99, "seconds of the dive time");
    CheckRange(d.violation, 0, 1, "violation");
    e[0] = char(Bcd(minutes));
    e[1] = char(d.violation << 7 | hours);
    e[2] = char(Bcd(d.seconds));
    const int depth = d.mDepth.value_or(deepest);
    CheckRange(d.mDepthFraction, 0, 15, "depth fraction");
    CheckRange(depth, 0, free ? 1023 : 511, "maximum depth");  // bit 5 of byte 5 is VARI's too
    // Depth and fraction form one number in sixteenths of a foot: 45 feet and 8/16 is 728, stored
    // as 0xD8, 0x02.
    const int sixteenths = depth * 16 + d.mDepthFraction;
    e[4] = char(sixteenths & 0xFF);
    e[5] = char(sixteenths >> 8);
    CheckRange(d.temp, 0, 255, "dive temperature");
    e[6] = char(d.temp);
    if (free) {
        CheckRange(d.custData1, 0, 255, "end byte 8");
        CheckRange(d.custData2, 0, 255, "end byte 9");
        e[8] = char(d.custData1);
        e[9] = char(d.custData2);
    } else {
        CheckRange(d.vari, 0, 7, "VARI");
        // The limit of 511 feet keeps a scuba depth within the low five bits of this byte, which
        // leaves the top three for VARI.
        e[5] = char(uint8_t(e[5]) | d.vari << 5);
        Put13(e, 8, d.endPressure);
        int batt = 0;
        for (int k = 0; k < 4; ++k) {
            CheckRange(d.lowBatt[k], 0, 1, "low-battery mark");
            batt |= d.lowBatt[k] << k;
        }
        e[10] = char(batt);
        CheckRange(d.decomDive, 0, 1, "decompression mark");
        e[12] = char(d.decomDive << 7);
    }

    // The order is fixed: Expect looks for these pages at first, first + 1, first + 2 and first +
    // 3, and for the end record on the entry's last page.
    std::vector<QByteArray> record{h, tx, nPage, gas};
    record.insert(record.end(), profile.begin(), profile.end());
    record.push_back(e);
    // A longer record would wrap round and overwrite its own header pages.
    Check(int(record.size()) <= kRingPages, "dive longer than the profile ring");
    DcDiveSpec entrySpec;
    entrySpec.date = d.date;
    entrySpec.time = d.time;
    entrySpec.diveNo = d.diveNo;
    entrySpec.mode = d.mode;
    std::vector<int> pages;
    for (int k = 0; k < int(record.size()); ++k) pages.push_back(RingPage(first, k));
    KvEntry entry;
    entry.index = base_.AddLogEntry(entrySpec, first, pages.back());  // refuses before a page is written
    for (int k = 0; k < int(record.size()); ++k) WritePage(pages[k], record[k]);
    entry.diveDate = d.date.toString("yyyy/MM/dd");
    entry.diveTime = d.time.toString("HH:mm");
    entry.diveNo = d.diveNo;
    // Outside free dives a number above 24 is read as dive 1, and 31 also marks a new day: 31
    // gives number 1 with NEWDAY 1, 27 gives number 1 with NEWDAY 0.
    if (d.mode == DcDiveMode::Normal || d.mode == DcDiveMode::Gauge) {
        entry.newDay = d.diveNo == 31 ? 1 : 0;
        if (d.diveNo > 24)
            entry.diveNo = 1;
    }
    entry.firstPage = first;
    entry.lastPage = pages.back();
    entry.mode = int(d.mode);
    entries_.push_back(entry);
    // The next dive follows directly on this one's end page, across the ring end if need be.
    next_ = RingPage(entry.lastPage, 1);

    KvDiveExpect x = Expect(int(entries_.size()) - 1);
    // Set here because Expect does not fill in the pages; they stay those first written even if
    // the entry is changed later.
    x.pages = pages;
    return x;
}

// Changes the entry in both places, so that the logbook in memory and Expect agree. The record's
// pages are not moved, and the numbers are not checked against the ring here, so a test can
// produce a refused dive.
void Kavo1ImageBuilder::SetEntryPages(int diveIndex, int firstPage, int lastPage) {
    KvEntry& e = entries_.at(diveIndex);
    e.firstPage = firstPage;
    e.lastPage = lastPage;
    base_.SetEntryPages(e.index, firstPage, lastPage);
}

// Replays the record as a converter would: header and end record first, then one pass over the
// profile pages that builds the rows and gathers tank totals, then the summary columns that depend
// on those totals. A refused dive returns early with its entry and the reason, but no columns or
// rows.
KvDiveExpect Kavo1ImageBuilder::Expect(int diveIndex) const {
    KvDiveExpect x;
    x.entry = entries_.at(diveIndex);
    const KvEntry& en = x.entry;
    const bool free = en.mode == 2;
    const bool gauge = en.mode == 1;
    const auto inRing = [](int p) { return p >= kRingStart && p <= kRingEnd; };
    if (!inRing(en.firstPage) || !inRing(en.lastPage)) {
        x.refused = true;
        x.refusal = KvDiveExpect::Refusal::OutOfRing;
        return x;
    }
    const QByteArray H = base_.Page(en.firstPage);
    const QByteArray T = base_.Page(RingPage(en.firstPage, 1));
    const QByteArray N = base_.Page(RingPage(en.firstPage, 2));
    const QByteArray G = base_.Page(RingPage(en.firstPage, 3));
    const QByteArray E = base_.Page(en.lastPage);
    // The high nibble is tested in scuba dives alone; in a free dive byte 15 is not read.
    if (!free && Hi(At(H, 15)) != 0) {
        x.refused = true;
        x.refusal = KvDiveExpect::Refusal::SampleByte;
        return x;
    }

    DcColumns& d = x.diveData;
    DcColumns& st = x.diveSettings;
    d["DIVENO"] = en.diveNo;
    d["MODELID"] = kModelId;
    d["CUSTDATA2"] = 0;  // the firmware build × 256
    d["DIVEDATE"] = en.diveDate;
    d["DIVETIME"] = en.diveTime;
    d["DATATYPE"] = en.mode * 16 + 1;
    d["NEWDAY"] = en.newDay;
    d["CUSTDATA5"] = 10;
    d["GAUGEDIVE"] = YesNo(gauge);

    const int flags = At(H, 8);
    const int units = Bit(flags, 3);
    const char* const flagNames[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "TMT23USE", "CONSERVE", "WATER"};
    for (int b = 0; b < 8; ++b)
        if (free || b != 5)
            st[flagNames[b]] = Bit(flags, b);
    st["MAXNIBG"] = std::min(Lo(At(H, 9)), kBarGraphLimit);
    st["DTR"] = BcdValue(At(H, 10));
    st["PO2"] = At(H, 11);
    st["BACKLIGHT"] = Lo(At(H, 12));
    st["DEEPSTOP"] = Bit(At(H, 12), 4) ? 0 : 1;
    st["NDL"] = Bit(At(H, 12), 5);
    st["SAFETYTIME"] = Lo(At(H, 13));
    if (units == 0)
        st["SAFETYDEPTH"] = Hi(At(H, 13));
    else
        st["SAFETYDEPTH_M"] = Hi(At(H, 13)) + 3;

    d["BTIME"] = 60 * Lo(At(E, 1)) + BcdValue(At(E, 0));
    // Stays empty when the end record has no seconds, so that CUSTDATA3 is then left out rather
    // than stored as 0. A byte of 75 counts as 15.
    std::optional<int> seconds;
    if (BcdValue(At(E, 2)) > 0)
        seconds = BcdValue(At(E, 2)) % 60;
    d["VIOLATION"] = Bit(At(E, 1), 7);
    // Final only after the caps below; the rows are limited by it, so the profile pass must come
    // later.
    int mdepth = Depth10(E, 4);
    d["TDEPTH"] = Lo(At(E, 4));
    const int diveTemp = At(E, 6);
    d["TEMP"] = diveTemp;
    d["MINIMUM"] = diveTemp;
    d["AIR"] = diveTemp;
    d["SURFACE"] = diveTemp;
    int endPressure = 0, interval = 1;
    std::array<bool, 4> tankOn{true, true, true, true};
    if (free) {
        d["SNAPSHOT"] = 16;
        st["DEPTH1ALARM"] = Bit(At(H, 14), 1);
        st["DEPTH2ALARM"] = Bit(At(H, 14), 2);
        st["DEPTH3ALARM"] = Bit(At(H, 14), 3);
        const char* const names[2][3] = {{"MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3"},
                                         {"MAXDEPTH1_M", "MAXDEPTH2_M", "MAXDEPTH3_M"}};
        for (int k = 0; k < 3; ++k) st[names[units][k]] = Get12(H, 2 * k);
        d["CUSTDATA1"] = At(E, 8);
        d["CUSTDATA2"] = At(E, 9);
    } else {
        const int code = Lo(At(H, 15));
        interval = IntervalOf(code);
        d["SNAPSHOT"] = code;
        st["DIVESAMPLE"] = code;
        st[units == 0 ? "MAXDEPTH" : "MAXDEPTH_M"] = Get12(H, 0);
        st["EDT"] = Lo(At(H, 3)) * 100 + BcdValue(At(H, 2));
        if (units == 0) {
            st["TURNPSI"] = 256 * At(H, 5) + At(H, 4);
            st["ENDPSI"] = 256 * At(H, 7) + At(H, 6);
        } else {
            st["TURNPSI_M"] = Get12(H, 4);
            st["ENDPSI_M"] = Get12(H, 6);
        }
        d["TID1"] = SixBcd(T, 0);
        d["TID2"] = SixBcd(T, 3);
        d["TID3"] = SixBcd(T, 6);
        const int tf = At(T, 9);
        tankOn[1] = !Bit(tf, 1);
        // The tanks form a chain: one that is off or marked as a buddy's also turns off those
        // after it. Flag byte 0x40 leaves tank 1 on and turns tanks 2 and 3 off.
        tankOn[2] = tankOn[1] && !Bit(tf, 6) && !Bit(tf, 2);
        tankOn[3] = tankOn[2] && !Bit(tf, 7) && !Bit(tf, 3);
        for (int n = 1; n <= 3; ++n) d[QString("TANK%1ON").arg(n)] = YesNo(tankOn[n]);
        d["RECVON"] = YesNo(!(tankOn[1] || tankOn[2] || tankOn[3]));
        // A buddy mark adds 1000000 to the six-digit ID unless the matching off bit is set: 200001
        // becomes 1200001. TMT23USE then tests for more than 1000000, so a marked ID of 0 does not
        // count.
        const int bud1 = SixBcd(T, 10) + (Bit(tf, 6) && !Bit(tf, 2) ? 1000000 : 0);
        const int bud2 = SixBcd(T, 13) + (Bit(tf, 7) && !Bit(tf, 3) ? 1000000 : 0);
        st["BUDTID1"] = bud1;
        st["BUDTID2"] = bud2;
        st["TMT23USE"] = bud1 > 1000000 || bud2 > 1000000 ? 1 : 0;
        d["VARI"] = std::min(At(E, 5) >> 5, 5);
        if (!gauge && mdepth > 330)
            mdepth = 330;
        mdepth = std::min(mdepth, 660);
        endPressure = Get13(E, 8);
        d["XLOWBATT"] = Bit(At(E, 10), 0);
        d["XLOWBATT2"] = Bit(At(E, 10), 1);
        d["XLOWBATT3"] = Bit(At(E, 10), 2);
        d["RLOWBATT"] = Bit(At(E, 10), 3);
        d["DECOMDIVE"] = Bit(At(E, 12), 7);
    }
    d["MDEPTH"] = mdepth;

    for (int k = 0; k < 10; ++k) {
        const QByteArray& p = k < 8 ? N : G;
        const int at = (k < 8 ? k : k - 8) * 2;
        d[QString("N%1").arg(k + 1)] = TissueValue(At(p, at), At(p, at + 1));
    }
    d["OTUD"] = 16 * At(G, 5) + At(G, 4);
    d["OTUS"] = 16 * At(G, 7) + At(G, 6);
    d["STIME"] = TwoDigits(BcdValue(At(G, 9))) + ":" + TwoDigits(BcdValue(At(G, 8)));
    const int recordedStart = Get13(G, 10);
    d["SPSI"] = recordedStart;
    d["FO2"] = At(G, 12);
    d["FO2GAS2"] = At(G, 13);
    d["FO2GAS3"] = At(G, 14);
    const int headerTemp = At(G, 15);

    // The profile pass.
    const int distance = (en.lastPage - en.firstPage + kRingPages) % kRingPages;
    // With five profile pages the end page is nine pages on, and 9 - 4 gives 5. An end page among
    // the header pages would give a negative count, hence the floor of 0.
    const int profilePages = std::max(0, distance - kHeaderPages);
    // count holds the latest row number, and pending the pause seconds that must be added to later
    // record clocks because those clocks leave pauses out.
    int elapsed = 0, count = 0, pending = 0, sampleRows = 0;
    bool zeroUsed = false, sampleWritten = false;
    int tank = 1, prevTank = 1, lastSwitch = 0;
    // These are indexed by tank number, so slot 0 is unused. atSwitch keeps the time a tank had
    // gathered when it was last switched away from.
    std::array<int, 4> tankTime{}, atSwitch{}, tankDepthSum{}, tankCount{};
    std::array<int, 4> startP{}, endP{};
    double depthSum = 0, deepest = 0;
    int lowest = 1000;
    struct { int tlbg = 0, o2bg = 0, ntime = 0, sdepth = 0, vari = 0; } last;
    const auto capDepth = [&](int depth) {
        if (depth > 330 && !gauge)
            depth = 330;
        return std::min(std::min(depth, 660), mdepth);
    };
    const auto clockOf = [](int hours, int minutesByte, int secondsByte) {
        return hours * 3600 + BcdValue(minutesByte) * 60 + BcdValue(secondsByte);
    };
    for (int k = 0; k < profilePages; ++k) {
        const QByteArray P = base_.Page(RingPage(en.firstPage, kHeaderPages + k));
        if (free) {
            for (int off = 0; off < kPageBytes; off += 4) {
                const QByteArray b = P.mid(off, 4);
                if (AllZero(b))
                    continue;
                elapsed += interval;
                DcColumns r;
                r["ORDNO"] = count + 1;
                r["SWITCHED"] = 0;
                r["TANKNO"] = 0;
                r["BTIME"] = elapsed;
                const int tlbg = std::min(Hi(At(b, 3)), 5);
                r["TLBG"] = tlbg;
                r["O2BG"] = tlbg == 5 ? 5 : 0;
                r["VSTATUS"] = tlbg == 5 ? 1 : 0;
                r["NEWSPSI"] = 0;
                r["VARI"] = 0;
                r["SDEPTH"] = 0;
                r["ATRM"] = 0;
                r["LOSTLINK"] = 0;
                const int depth = std::min(std::min(Get12(b, 0), 330), mdepth);
                r["DEPTH"] = depth;
                int f = Lo(At(b, 0));
                deepest = std::max(deepest, depth + f / 16.0);
                // deepest never falls, so once a depth with its fraction passes the dive's
                // maximum, this row and those after it store fraction 0. With a maximum of 60, a
                // sample at 60 8/16 is enough.
                if (deepest > mdepth)
                    f = 0;
                r["FO2"] = f;
                const int ntime = 256 * (At(b, 3) & 3) + At(b, 2);
                r["NTIME"] = ntime;
                r["TEMP"] = headerTemp;
                depthSum += depth;
                ++sampleRows;
                last = {tlbg, tlbg == 5 ? 5 : 0, ntime, 0, 0};
                ++count;
                sampleWritten = true;
                x.details.push_back(r);
            }
            continue;
        }
        if (At(P, 0) == 0xBB) {
            const DcColumns* found = nullptr;
            // Searches backwards for the latest row that is not a tank change; the pause rows are
            // copies of it. With no such row the pause is dropped and adds nothing to later times.
            for (auto it = x.details.rbegin(); it != x.details.rend() && !found; ++it)
                if ((*it)["SWITCHED"].toInt() == 0)
                    found = &*it;
            if (!found)
                continue;
            // A copy is needed, because adding rows may move the vector's storage and leave found
            // dangling.
            const DcColumns source = *found;
            const int length = 60 * BcdValue(At(P, 1)) + BcdValue(At(P, 2));
            // Leaves a gap of one in the row numbers: after row 3 the first pause row is 5.
            if (count > 0)
                ++count;
            // The rows cover whole intervals, but pending takes the full length: at 15 s a pause
            // of 65 s gives 4 rows, and later clocks move on by 65 s.
            for (int i = 0; i < length / interval; ++i) {
                DcColumns r = source;
                elapsed += interval;
                r["ORDNO"] = count + 1;
                r["BTIME"] = elapsed;
                r["DEPTH"] = 0;
                if (r["SDEPTH"].toInt() == 0)
                    r["NTIME"] = 599;
                r["FO2"] = 0;
                ++count;
                x.details.push_back(r);
            }
            pending += length;
            continue;
        }
        if (At(P, 0) == 0xAA) {
            DcColumns r;
            if (count > 0)
                ++count;
            else if (zeroUsed)
                count = 1;  // a second switch before the first row: its own number
            // The first switch before any other row gets number 0 and leaves count at 0, so a
            // sample straight after it is number 1.
            r["ORDNO"] = count;
            if (count == 0)
                zeroUsed = true;
            if ((At(P, 1) & 3) != 0)
                tank = At(P, 1) & 3;
            r["TANKNO"] = tank;
            const bool lost = Bit(At(P, 1), 3);
            r["LOSTLINK"] = YesNo(lost);
            r["SWITCHED"] = YesNo(tank != prevTank);
            const int clock = clockOf(Hi(At(P, 1)), At(P, 2), At(P, 3));
            // Tank time is what the tank had before plus the time since the last change. Tank 1
            // used to 60 s and again from 100 s has 130 + 60 - 100 = 90 s at a clock of 130.
            // Pauses are not included, since this uses the record's clock.
            tankTime[prevTank] = clock + atSwitch[prevTank] - lastSwitch;
            atSwitch[prevTank] = tankTime[prevTank];
            lastSwitch = clock;
            elapsed = clock + pending;
            r["BTIME"] = elapsed;
            const int oldP = Get13(P, 4);
            int newP = lost ? 0 : Get13(P, 6);
            r["OLDEPSI"] = oldP;
            // The old pressure belongs to the tank being left, so this needs prevTank before it is
            // updated at the end of the branch.
            endP[prevTank] = oldP;
            const int depth = capDepth(Depth10(P, 8));
            deepest = std::max(deepest, double(depth));
            r["DEPTH"] = depth;
            r["FO2"] = At(P, 10);
            // A tank's start pressure is its first non-zero new pressure, taken from switches that
            // follow at least one sample and have their link. For a tank that is off, the row's
            // pressure becomes 0 too.
            if (sampleWritten && !lost && startP[tank] == 0) {
                if (!tankOn[tank])
                    newP = 0;
                startP[tank] = newP;
            }
            r["NEWSPSI"] = newP;
            // A switch record has none of these values, so the row repeats those of the latest
            // sample, or 0 before the first one.
            r["TLBG"] = last.tlbg;
            r["O2BG"] = last.o2bg;
            r["VARI"] = last.vari;
            r["NTIME"] = last.ntime;
            r["SDEPTH"] = last.sdepth;
            r["TEMP"] = headerTemp;
            lowest = std::min(lowest, headerTemp);
            prevTank = tank;
            x.details.push_back(r);
            continue;
        }
        if (AllZero(P))
            continue;
        DcColumns r;
        const int clock = clockOf(Lo(At(P, 1)), At(P, 0), At(P, 2));
        tankTime[tank] = clock + atSwitch[tank] - lastSwitch;
        // The record's clock sets the time outright, so it replaces whatever the pause rows had
        // counted up to.
        elapsed = clock + pending;
        const int temp = At(P, 3);
        r["TEMP"] = temp;
        lowest = std::min(lowest, temp);
        const int vari = std::min(Hi(At(P, 1)), 5);
        r["VARI"] = vari;
        const int depth = capDepth(Depth10(P, 4));
        r["DEPTH"] = depth;
        int f = Lo(At(P, 4));
        deepest = std::max(deepest, depth + f / 16.0);
        if (deepest > mdepth)
            f = 0;
        r["FO2"] = f;
        // The average takes in sample rows; switch and pause rows add neither depth nor count.
        depthSum += depth;
        ++sampleRows;
        tankDepthSum[tank] += depth;
        ++tankCount[tank];
        const int ntime = Lo(At(P, 7)) * 256 + At(P, 6);
        const int sdepth = ((At(P, 7) >> 4) & 7) * 10;
        r["NTIME"] = ntime;
        r["SDEPTH"] = sdepth;
        const bool lost = Bit(At(P, 9), 7);
        r["LOSTLINK"] = YesNo(lost);
        r["ATRM"] = (At(P, 9) & 3) * 256 + At(P, 8);
        const int tlbg = std::min(At(P, 11) >> 5, 5);
        const int o2bg = std::min(Hi(At(P, 12)), 5);
        r["TLBG"] = tlbg;
        r["O2BG"] = o2bg;
        r["NEWSPSI"] = lost ? 0 : Get13(P, 10);
        r["VSTATUS"] = At(P, 14);
        r["ORDNO"] = count + 1;
        r["SWITCHED"] = 0;
        r["TANKNO"] = tank;
        r["BTIME"] = elapsed;
        last = {tlbg, o2bg, ntime, sdepth, vari};
        ++count;
        sampleWritten = true;
        x.details.push_back(r);
    }

    // Summary.
    if (diveTemp == 0 && lowest < 1000)
        d["TEMP"] = lowest;
    if (elapsed > 0 && count > 0) {
        if (sampleRows > 0)
            d["AVGDEPTH"] = depthSum / sampleRows;
        for (int n = 1; n <= 3; ++n) {
            d[QString("BTIME%1").arg(n)] = tankTime[n];
            if (tankCount[n] > 0)
                d[QString("AVGDEPTH%1").arg(n)] = double(tankDepthSum[n]) / tankCount[n];
        }
    }
    // Tank 1 has a start pressure in the gas page as well, and the higher of the two is kept.
    d["SPSI"] = std::max(recordedStart, startP[1]);
    d["SPSI2"] = startP[2];
    d["SPSI3"] = startP[3];
    // The end record's pressure belongs to the tank in use last, and replaces what an earlier
    // switch away from that tank had left. It must be set before the EPSI columns are filled.
    endP[tank] = endPressure;
    d["EPSI"] = endP[1];
    d["EPSI2"] = endP[2];
    d["EPSI3"] = endP[3];
    // Comes after the pressures are set, so that a tank that is off ends with 0 whatever the
    // records held.
    for (int n = 1; n <= 3; ++n) {
        if (!tankOn[n]) {
            d[n == 1 ? QString("SPSI") : QString("SPSI%1").arg(n)] = 0;
            d[n == 1 ? QString("EPSI") : QString("EPSI%1").arg(n)] = 0;
        }
    }
    const int bTime = d["BTIME"].toInt();
    // Minutes and seconds are replaced together: an end record of 5 min 10 s with a sample clock
    // of 330 s gives BTIME 5 and CUSTDATA3 30. If the end record is as long or longer, its own
    // values stay.
    if (elapsed > bTime * 60 + seconds.value_or(0)) {
        d["BTIME"] = elapsed / 60;
        d["CUSTDATA3"] = elapsed % 60;
    } else if (seconds) {
        d["CUSTDATA3"] = *seconds;
    }
    return x;
}

// Adds the columns that Expect cannot know from the dive's bytes, on a copy, so one expectation
// can serve several serial numbers or revisions.
DcColumns KvDiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

// Gives a repeatable series of three dives a day at 9:15, 12:15 and 15:15, cycling through a dive
// with a tank change, a gauge dive and a free dive. k = 4 is the gauge dive of 2 June at 12:15,
// number 2.
KvDiveSpec Kavo1ImageBuilder::DemoDive(int k) {
    KvDiveSpec d;
    d.date = QDate(2024, 6, 1).addDays(k / 3);
    d.time = QTime(9 + k % 3 * 3, 15);
    d.diveNo = k % 3 + 1;
    switch (k % 3) {
    case 0:
        d.records = {KvSample{.depth = 20, .temp = 72, .pressure = 2950}, KvSample{.depth = 45, .temp = 70, .pressure = 2800},
                     KvSwitch{.tank = 2, .oldPressure = 2700, .newPressure = 3000, .depth = 45},
                     KvSample{.depth = 60, .temp = 68, .pressure = 2900}, KvSample{.depth = 30, .temp = 69, .pressure = 2700},
                     KvSample{.depth = 10, .temp = 70, .pressure = 2600}};
        break;
    case 1:
        d.mode = DcDiveMode::Gauge;
        d.records = {KvSample{.depth = 15}, KvSample{.depth = 25}, KvSample{.depth = 12}};
        break;
    default:
        d.mode = DcDiveMode::Free;
        // Depths rise from 5 to 25 feet in steps of 4 and fall back the same way; the twelve
        // samples fill exactly three pages.
        for (int i = 0; i < 12; ++i) d.freeRecords.push_back({.depth = 5 + (i < 6 ? 4 * i : 4 * (11 - i))});
        break;
    }
    return d;
}

}  // namespace testsupport
