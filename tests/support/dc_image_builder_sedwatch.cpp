/*
 * Packs a dive given as plain values into 16-byte pages of a page ring and predicts the rows a
 * reader should get back from them. AddDive range-checks and encodes the values, builds the whole
 * record in memory, writes it through base_, adds an SwEntry to entries_ and then calls Expect for
 * that entry. Expect takes its input from base_ and entries_ and not from the spec, so its answer
 * follows later calls of SetByte or SetEntryPages. The encoding and decoding halves must agree bit
 * for bit, so a change to one layout has to be made in both.
 */
#include "support/dc_image_builder_sedwatch.h"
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
// Both end pages belong to the ring, hence the + 1: 2047 - 164 + 1 = 1884 pages.
constexpr int kRingPages = SedwatchImageBuilder::kRingEnd - SedwatchImageBuilder::kRingStart + 1;
constexpr int kBarGraphLimit = 5;  // tissue bar-graph segments of model 6768
// Settings, tissue and gas pages precede the profile. Expect begins its walk at this offset, so it
// must match the order in which AddDive fills the record.
constexpr int kHeaderPages = 3;
// Upper bound that Expect puts on depths. The encoders accept more, so a sample written at 400 is
// expected back as 330 at most.
constexpr int kDepthCap = 330;

// Throws instead of clamping, because a value too wide for its field would spill into the bits of
// its neighbour.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("SedwatchImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

uint8_t Bcd(int v) { return DcImageBuilder::Bcd(v); }

void PutCheckedWord(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 65535, "16-bit value");
    PutWord(p, at, v);
}

// 12-bit value: the high nibble of the low byte and all of the high byte.
void Put12(QByteArray& p, int at, int v) {
    // Example: 130 is 0x082, so the first byte becomes 0x20 and the second 0x08. The low nibble of
    // the first byte is overwritten with 0, so anything that shares it must be added after this
    // call.
    CheckRange(v, 0, 4095, "12-bit value");
    p[at] = char((v & 0x0F) << 4);
    p[at + 1] = char(v >> 4);
}

QString TwoDigits(int v) { return QString::asprintf("%02d", v); }

// The index is the bit number in header byte 8. The order must match the shifts in
// EncodeFirstPage, since Expect names the bits through this table.
const char* const kFlagNames[] = {"HOUR", "AUDIBLEALARM", "RECEIVER", "UNITS", "FO2", "GAUGE", "CONSERVE", "WATER"};

// Bytes 8 to 13 and 15 are filled alike for all modes, while bytes 0 to 7 and 14 depend on the
// mode. The flags of both layouts are checked either way, so a bad free-dive alarm flag also
// throws for a normal dive.
QByteArray EncodeFirstPage(const SwSettings& s, bool free, int byte15) {
    for (int f : {s.hour, s.audibleAlarm, s.receiver, s.units, s.fo2, s.gauge, s.conserve, s.water, s.tmt23Use,
                  s.depth1Alarm, s.depth2Alarm, s.depth3Alarm})
        CheckRange(f, 0, 1, "settings flag");
    // The full nibble is accepted although Expect caps the result at kBarGraphLimit, which lets a
    // spec store values above the cap.
    CheckRange(s.maxNibg, 0, 15, "MAXNIBG nibble");
    CheckRange(s.dtr, 0, 99, "DTR");
    CheckRange(s.po2, 0, 255, "PO2");
    CheckRange(s.backlight, 0, 255, "backlight");
    CheckRange(s.safetyTime, 0, 15, "safety-stop time");
    CheckRange(s.safetyDepth, 0, 15, "safety-stop depth");
    QByteArray p(kPageBytes, '\0');
    if (free) {
        int at = 0;
        for (int v : {s.maxDepth1, s.maxDepth2, s.maxDepth3}) {
            // Alarm depths are 12-bit with units 0 and 16-bit otherwise. The pressures of the
            // other branch are the other way round.
            if (s.units == 0)
                Put12(p, at, v);
            else
                PutCheckedWord(p, at, v);
            at += 2;
        }
        // Bit 0 stays clear here; it carries tmt23Use in the other modes. The default alarms 1, 0,
        // 1 give 0x0A.
        p[14] = char(s.depth1Alarm << 1 | s.depth2Alarm << 2 | s.depth3Alarm << 3);
    } else {
        Put12(p, 0, s.maxDepth);
        // 1599 is the limit because the hundreds, at most 15, have to fit the low nibble that
        // Expect reads. An edt of 130 is split into 30 for byte 2 and 1 for byte 3.
        CheckRange(s.edt, 0, 1599, "EDT");
        p[2] = char(Bcd(s.edt % 100));
        p[3] = char(s.edt / 100);
        for (auto [v, at] : {std::pair{s.turnPsi, 4}, std::pair{s.endPsi, 6}}) {
            if (s.units == 0)
                PutCheckedWord(p, at, v);
            else
                Put12(p, at, v);
        }
        p[14] = char(s.tmt23Use);
    }
    p[8] = char(s.hour | s.audibleAlarm << 1 | s.receiver << 2 | s.units << 3 | s.fo2 << 4 | s.gauge << 5 |
                s.conserve << 6 | s.water << 7);
    p[9] = char(s.maxNibg);
    p[10] = char(Bcd(s.dtr));
    p[11] = char(s.po2);
    p[12] = char(s.backlight);
    p[13] = char(s.safetyDepth << 4 | s.safetyTime);
    p[15] = char(byte15);
    return p;
}

}  // namespace

// An empty sample returns eight zero bytes before the range checks, so its other fields are
// ignored.
QByteArray SedwatchImageBuilder::EncodeSample(const SwSample& s) {
    QByteArray r(8, '\0');
    if (s.empty)
        return r;
    CheckRange(s.depth, 0, 511, "sample depth");
    CheckRange(s.fraction, 0, 15, "sample fraction");
    CheckRange(s.tlbg, 0, 15, "TLBG");
    CheckRange(s.o2bg, 0, 7, "O2BG");
    CheckRange(s.vari, 0, 15, "VARI");
    CheckRange(s.ntime, 0, 4095, "NTIME");
    CheckRange(s.stopCode, 0, 7, "stop code");
    CheckRange(s.temp, 0, 255, "sample temperature");
    CheckRange(s.vstatus, 0, 255, "VSTATUS");
    r[0] = char(s.o2bg << 4 | s.tlbg);
    r[1] = char(s.vari);
    // The depth is split over two bytes: 40 is 0x28, which with fraction 0 gives 0x80 here and
    // 0x02 in the next byte. At the limit of 511 the upper part is 31, the five bits that Expect
    // masks out.
    r[2] = char((s.depth & 0x0F) << 4 | s.fraction);
    r[3] = char(s.depth >> 4);
    r[4] = char(s.ntime & 0xFF);
    r[5] = char(s.stopCode << 4 | s.ntime >> 8);
    r[6] = char(s.temp);
    r[7] = char(s.vstatus);
    // Expect skips all-zero slots, whereas AddDive has counted this sample in the dive time.
    // Without the check the two would disagree.
    Check(!AllZero(r), "sample whose bytes are all 0 reads as an empty slot");
    return r;
}

QByteArray SedwatchImageBuilder::EncodeFreeSample(const SwFreeSample& s) {
    QByteArray r(4, '\0');
    if (s.empty)
        return r;
    CheckRange(s.fraction, 0, 15, "free-dive fraction");
    CheckRange(s.ntime, 0, 1023, "free-dive NTIME");
    CheckRange(s.tlbg, 0, 15, "free-dive TLBG");
    Put12(r, 0, s.depth);
    // Must follow Put12, which clears this nibble. Depth 20 with fraction 5 gives 0x45, and the
    // next byte is 0x01.
    r[0] = char(uint8_t(r[0]) | s.fraction);
    r[2] = char(s.ntime & 0xFF);
    r[3] = char(s.tlbg << 4 | s.ntime >> 8);
    Check(!AllZero(r), "free-dive sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// Wraps once at most, so k has to stay below the ring length, which AddDive ensures by limiting
// the record size. Page 2047 with k = 1 gives 2048 - 2047 + 164 - 1 = 164.
int SedwatchImageBuilder::RingPage(int first, int k) {
    const int p = first + k;
    return p > kRingEnd ? p - kRingEnd + kRingStart - 1 : p;
}

// Bytes beyond the end of the input are written as 0, so a partly filled profile page keeps
// nothing of what the page held before.
void SedwatchImageBuilder::WritePage(int page, const QByteArray& bytes) {
    for (int i = 0; i < kPageBytes; ++i) base_.SetByte(page, i, i < bytes.size() ? uint8_t(bytes[i]) : 0);
}

SedwatchImageBuilder::SedwatchImageBuilder() : base_(kModelId) {}

SwDiveExpect SedwatchImageBuilder::AddDive(const SwDiveSpec& d) {
    const bool free = d.mode == DcDiveMode::Free;
    Check(d.mode != DcDiveMode::Other, "model 6768 has no dive mode 3");
    // Without a given page the dive follows the previous one. Pages of an older dive may be
    // overwritten, and Expect for that dive then reads the new bytes.
    const int first = d.firstPage.value_or(next_);
    CheckRange(first, kRingStart, kRingEnd, "first page outside the ring");
    const int byte15 = d.byte15.value_or(free ? 0 : 1);
    CheckRange(byte15, 0, 255, "header byte 15");
    const int interval = free ? 1 : IntervalOf(byte15);

    std::vector<QByteArray> profile;
    int samples = 0, deepest = 0;
    QByteArray page;
    if (free) {
        Check(d.samples.empty(), "a free dive records 4-byte samples only");
        for (const SwFreeSample& s : d.freeSamples) {
            page += EncodeFreeSample(s);
            if (!s.empty) {
                ++samples;
                deepest = std::max(deepest, s.depth);
            }
            // The exchange hands over the full page and leaves an empty one for the next samples.
            // The test for equality works because the page length is a multiple of both sample
            // sizes.
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    } else {
        Check(d.freeSamples.empty(), "a normal or gauge dive records 8-byte samples only");
        for (const SwSample& s : d.samples) {
            page += EncodeSample(s);
            if (!s.empty) {
                ++samples;
                deepest = std::max(deepest, s.depth);
            }
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    }
    if (!page.isEmpty())
        profile.push_back(page);
    // Empty slots take up room in a page but add no time, so only real samples count: eight of
    // them at 15 s give 120 s.
    const int elapsed = samples * interval;

    QByteArray nPage(kPageBytes, '\0'), gas(kPageBytes, '\0');
    for (int k = 0; k < 10; ++k) {
        CheckRange(d.tissueWhole[k], 0, 255, "tissue value");
        CheckRange(d.tissueFraction[k], 0, 255, "tissue fraction");
        QByteArray& p = k < 8 ? nPage : gas;
        // The first eight values fill the tissue page; the last two go to bytes 0 to 3 of the gas
        // page, so k = 9 lands at offset 2.
        const int at = (k < 8 ? k : k - 8) * 2;
        p[at] = char(d.tissueWhole[k]);
        p[at + 1] = char(d.tissueFraction[k]);
    }
    for (auto [v, at] : {std::pair{d.otud, 4}, std::pair{d.otus, 6}}) {
        CheckRange(v, 0, 255 * 16 + 255, "oxygen toxicity");
        // The value is read back as 16 × high + low. 48 is stored as 3 and 0. At the top, 4335 /
        // 16 is 270, so high stops at 255 and low takes the remaining 4335 - 4080 = 255.
        const int high = std::min(v / 16, 255);
        gas[at + 1] = char(high);
        gas[at] = char(v - 16 * high);
    }
    gas[8] = char(Bcd(d.surfaceMinutes));
    gas[9] = char(Bcd(d.surfaceHours));
    CheckRange(d.fo2, 0, 255, "gas");
    gas[12] = char(d.fo2);
    CheckRange(d.diveTempByte, 0, 255, "dive temperature byte");
    gas[15] = char(d.diveTempByte);

    QByteArray e(kPageBytes, '\0');
    // Unless given, the time comes from the samples, rounded down to whole minutes. The limit of
    // 959 is what an hour nibble and 59 minutes can hold; 125 minutes are stored as 2 and 5.
    const int minutes = d.bTimeMinutes.value_or(elapsed / 60);
    CheckRange(minutes, 0, 15 * 60 + 59, "minutes of the dive time");
    CheckRange(d.violation, 0, 1, "violation");
    e[0] = char(Bcd(minutes % 60));
    e[1] = char(d.violation << 7 | minutes / 60);
    e[2] = char(d.secondsByte.value_or(Bcd(d.seconds)));
    // The depth sits above a 4-bit fraction: a deepest sample of 40 gives 640, which Expect shifts
    // back to 40. A raw word may contradict the samples, and Expect then limits their depths by
    // it.
    PutCheckedWord(e, 4, d.mDepthWord.value_or(deepest * 16));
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
        CheckRange(d.decomDive, 0, 1, "decompression mark");
        e[10] = char(d.decomDive << 7);
    }

    // Expect finds the tissue and gas pages at offsets 1 and 2 and the end record on the last
    // page, so this order is fixed. Building the record before writing also means that a failed
    // range check leaves the ring untouched.
    std::vector<QByteArray> record{EncodeFirstPage(d.settings, free, byte15), nPage, gas};
    record.insert(record.end(), profile.begin(), profile.end());
    record.push_back(e);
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
    SwEntry entry;
    entry.index = base_.AddLogEntry(logSpec, first, pages.back());
    entry.diveDate = d.date.toString("yyyy/MM/dd");
    entry.diveTime = d.time.toString("HH:mm");
    // Dive number rule of the logbook: in a normal dive 31 marks a new day and numbers above
    // 24 are read as 1; gauge and free dives keep their number.
    const bool numbered = d.mode == DcDiveMode::Normal;
    // Number 31 gives newDay 1 and dive number 1; number 25 gives newDay 0 and dive number 1.
    entry.newDay = numbered && d.diveNo == 31 ? 1 : 0;
    entry.diveNo = numbered && d.diveNo > 24 ? 1 : d.diveNo;
    entry.firstPage = first;
    entry.lastPage = pages.back();
    entry.mode = int(d.mode);
    entries_.push_back(entry);
    next_ = RingPage(entry.lastPage, 1);

    // Expect looks the dive up in entries_, so the entry has to be stored first. The page list is
    // filled in only here; a later call of Expect returns it empty.
    SwDiveExpect x = Expect(int(entries_.size()) - 1);
    x.pages = pages;
    return x;
}

// Changes the copy in entries_, which Expect reads, together with the logbook entry in base_. No
// page contents move, and an unknown index throws through at().
void SedwatchImageBuilder::SetEntryPages(int diveIndex, int firstPage, int lastPage) {
    SwEntry& e = entries_.at(diveIndex);
    e.firstPage = firstPage;
    e.lastPage = lastPage;
    base_.SetEntryPages(e.index, firstPage, lastPage);
}

SwDiveExpect SedwatchImageBuilder::Expect(int diveIndex) const {
    SwDiveExpect x;
    x.entry = entries_.at(diveIndex);
    const SwEntry& en = x.entry;
    const bool free = en.mode == 2;
    const bool gauge = en.mode == 1;
    const auto inRing = [](int p) { return p >= kRingStart && p <= kRingEnd; };
    // Has to come before the page reads below, which assume page numbers within the ring. A
    // refused dive returns with its entry but without columns or rows.
    if (!inRing(en.firstPage) || !inRing(en.lastPage)) {
        x.refused = true;
        x.refusal = SwDiveExpect::Refusal::OutOfRing;
        return x;
    }
    const QByteArray H = base_.Page(en.firstPage);
    const QByteArray N = base_.Page(RingPage(en.firstPage, 1));
    const QByteArray G = base_.Page(RingPage(en.firstPage, 2));
    const QByteArray E = base_.Page(en.lastPage);
    if (!free && At(H, 15) >= 16) {
        x.refused = true;
        x.refusal = SwDiveExpect::Refusal::SampleByte;
        return x;
    }

    DcColumns& d = x.diveData;
    DcColumns& st = x.diveSettings;
    d["DIVENO"] = en.diveNo;
    d["MODELID"] = kModelId;
    d["DIVEDATE"] = en.diveDate;
    d["DIVETIME"] = en.diveTime;
    d["DATATYPE"] = en.mode * 16 + 1;
    d["NEWDAY"] = en.newDay;
    d["CUSTDATA5"] = 10;
    d["GAUGEDIVE"] = YesNo(gauge);

    // Settings in force.
    const int code = free ? 16 : At(H, 15);
    x.sampleRate = code;
    d["SNAPSHOT"] = code;
    const int flags = At(H, 8);
    const int units = Bit(flags, 3);
    for (int b = 0; b < 8; ++b) st[kFlagNames[b]] = Bit(flags, b);
    st["MAXNIBG"] = std::min(Lo(At(H, 9)), kBarGraphLimit);
    st["DTR"] = BcdValue(At(H, 10));
    st["PO2"] = At(H, 11);
    st["BACKLIGHT"] = At(H, 12);
    st["SAFETYTIME"] = Lo(At(H, 13));
    if (free) {
        for (int k = 1; k <= 3; ++k) {
            st[QString("DEPTH%1ALARM").arg(k)] = Bit(At(H, 14), k);
            if (units == 0)
                st[QString("MAXDEPTH%1").arg(k)] = Get12(H, 2 * (k - 1));
            else
                st[QString("MAXDEPTH%1_M").arg(k)] = Get16(H, 2 * (k - 1));
        }
        st["SAFETYDEPTH"] = Hi(At(H, 13));
    } else {
        st["DIVESAMPLE"] = code;
        st[units == 0 ? "MAXDEPTH" : "MAXDEPTH_M"] = Get12(H, 0);
        st["EDT"] = Lo(At(H, 3)) * 100 + BcdValue(At(H, 2));
        if (units == 0) {
            st["TURNPSI"] = Get16(H, 4);
            st["ENDPSI"] = Get16(H, 6);
            st["SAFETYDEPTH"] = Hi(At(H, 13));
        } else {
            st["TURNPSI_M"] = Get12(H, 4);
            st["ENDPSI_M"] = Get12(H, 6);
            st["SAFETYDEPTH_M"] = Hi(At(H, 13)) + 3;
        }
        st["TMT23USE"] = Bit(At(H, 14), 0);
    }

    // End record.
    const int bTime = 60 * Lo(At(E, 1)) + BcdValue(At(E, 0));
    std::optional<int> headerSeconds;
    // Zero seconds leave the value unset, so CUSTDATA3 is then absent unless the sample clock
    // supplies it. Stored seconds above 59 are reduced: 75 becomes 15, with no carry into the
    // minutes.
    if (BcdValue(At(E, 2)) > 0)
        headerSeconds = BcdValue(At(E, 2)) % 60;
    d["VIOLATION"] = Bit(At(E, 1), 7);
    const int mdepth = std::min((Get16(E, 4) >> 4) & 511, kDepthCap);
    d["MDEPTH"] = mdepth;
    d["TDEPTH"] = Lo(At(E, 4));
    const int diveTemp = At(E, 6);
    d["TEMP"] = diveTemp;
    d["MINIMUM"] = diveTemp;
    d["AIR"] = diveTemp;
    d["SURFACE"] = diveTemp;
    if (free) {
        d["CUSTDATA1"] = At(E, 8);
        d["CUSTDATA2"] = At(E, 9);
    } else {
        d["VARI"] = std::min(Hi(At(E, 7)), 5);
        d["DECOMDIVE"] = Bit(At(E, 10), 7);
    }
    if (headerSeconds)
        d["CUSTDATA3"] = *headerSeconds;

    for (int k = 0; k < 10; ++k) {
        const QByteArray& p = k < 8 ? N : G;
        const int at = (k < 8 ? k : k - 8) * 2;
        d[QString("N%1").arg(k + 1)] = TissueValue(At(p, at), At(p, at + 1));
    }
    d["OTUD"] = 16 * At(G, 5) + At(G, 4);
    d["OTUS"] = 16 * At(G, 7) + At(G, 6);
    d["STIME"] = TwoDigits(BcdValue(At(G, 9))) + ":" + TwoDigits(BcdValue(At(G, 8)));
    d["FO2"] = At(G, 12);
    const int tempByte = At(G, 15);

    // The walk over the pages strictly between the header pages and the end page.
    const int interval = IntervalOf(code);
    // Adding the ring length before the remainder keeps the distance positive across the wrap.
    // From page 2045 to 166 it is 5: three header pages, then pages 164 and 165 as profile, with
    // the end page left out.
    const int distance = (en.lastPage - en.firstPage + kRingPages) % kRingPages;
    const int profilePages = std::max(0, distance - kHeaderPages);
    const int size = free ? 4 : 8;
    int clock = 0, count = 0;
    double depthSum = 0, deepest = 0;
    bool violation = false;
    for (int k = 0; k < profilePages; ++k) {
        const QByteArray P = base_.Page(RingPage(en.firstPage, kHeaderPages + k));
        for (int off = 0; off < kPageBytes; off += size) {
            const QByteArray b = P.mid(off, size);
            // An empty slot advances neither the clock nor the row number, so rows stay
            // consecutive across gaps.
            if (AllZero(b))
                continue;
            clock += interval;
            DcColumns r;
            r["ORDNO"] = count + 1;
            r["SWITCHED"] = 0;
            r["BTIME"] = clock;
            int depth = 0;
            if (free) {
                r["TANKNO"] = 0;
                const int tlbg = std::min(Hi(At(b, 3)), 5);
                r["TLBG"] = tlbg;
                r["O2BG"] = tlbg == 5 ? 5 : 0;
                r["VSTATUS"] = tlbg == 5 ? 1 : 0;
                // Remembered past the loop, because one such sample is enough to raise VIOLATION
                // for the whole dive.
                if (tlbg == 5)
                    violation = true;
                r["NEWSPSI"] = 0;
                r["VARI"] = 0;
                // No row may be deeper than the maximum in the end record, even when the sample
                // bytes say otherwise.
                depth = std::min(std::min(Get12(b, 0), kDepthCap), mdepth);
                const int f = Lo(At(b, 0));
                deepest = std::max(deepest, depth + f / 16.0);
                r["FO2"] = f;
                r["NTIME"] = 256 * (At(b, 3) & 3) + At(b, 2);
                r["SDEPTH"] = 0;
                r["LOSTLINK"] = 0;
                r["ATRM"] = 0;
                r["TEMP"] = tempByte;
            } else {
                r["TLBG"] = std::min(Lo(At(b, 0)), kBarGraphLimit);
                r["O2BG"] = std::min((At(b, 0) >> 4) & 7, 5);
                r["VARI"] = std::min(Lo(At(b, 1)), 5);
                depth = std::min(std::min((At(b, 3) & 0x1F) * 16 + Hi(At(b, 2)), kDepthCap), mdepth);
                int f = Lo(At(b, 2));
                deepest = std::max(deepest, depth + f / 16.0);
                // deepest never falls, so once a depth with its fraction exceeds mdepth, the
                // fractions of this and later samples become 0. With mdepth 40, a sample at 40 and
                // 8/16 reaches 40.5 and triggers it.
                if (deepest > mdepth)
                    f = 0;
                r["FO2"] = f;
                r["NTIME"] = Lo(At(b, 5)) * 256 + At(b, 4);
                r["SDEPTH"] = ((At(b, 5) >> 4) & 7) * 10;
                r["TEMP"] = At(b, 6);
                r["VSTATUS"] = At(b, 7);
            }
            r["DEPTH"] = depth;
            depthSum += depth;
            ++count;
            x.details.push_back(std::move(r));
        }
    }

    // Summary.
    if (clock > 0 && count > 0)
        d["AVGDEPTH"] = depthSum / count;
    for (const char* c : {"SPSI", "SPSI2", "SPSI3", "EPSI", "EPSI2", "EPSI3"}) d[c] = 0;
    // Only a strictly longer sample clock wins. With 2 minutes and 10 seconds in the end record, a
    // clock of 135 s replaces both parts by 2 and 15.
    if (clock > bTime * 60 + headerSeconds.value_or(0)) {
        d["BTIME"] = clock / 60;
        d["CUSTDATA3"] = clock % 60;
    } else {
        d["BTIME"] = bTime;
    }
    // The samples can raise the mark taken from the end record but never clear it.
    if (violation)
        d["VIOLATION"] = 1;
    return x;
}

// Works on a copy, so one expectation can be completed for several devices or dive numbers.
DcColumns SwDiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

}  // namespace testsupport
