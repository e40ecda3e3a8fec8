/*
 * Builds the 2048-page memory of a family-1 or family-2 dive computer and works out, from the same
 * input, the columns a correct download should store. The constructor leaves an empty log with
 * serial number, settings and pointers in place. AddDive then lays a record into the profile ring,
 * enters it in the 64-slot log, moves the pointers and returns what Expect derives from the spec.
 * The two families pack their bits differently and give the end pointer a different meaning, so
 * family_ decides most layouts. SetLogStart has to come before the first dive.
 */
#include "support/dc_image_builder_family12.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

constexpr int kPages = 2048;
constexpr int kPageBytes = 16;

// Range checks go through here because the casts to char further down would cut a wide value
// without notice, and the bytes would no longer match the expected columns.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("family-1/2 image: ") + what);
}

// Holds for 0..99 only: 59 becomes 0x59, while 100 would give a tens nibble of 10. Callers check
// or reduce the value first.
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }
// Inverse of Bcd. Nibbles above 9 are not refused: 0x1F reads as 25.
int BcdValue(uint8_t b) { return 10 * (b >> 4) + (b & 0x0F); }
QVariant YesNo(bool v) { return v ? -1 : 0; }
QString Two(int v) { return QString::number(v).rightJustified(2, '0'); }
// The fraction counts 256ths and is cut, not rounded, to hundredths by the integer division: 64
// gives 0.25, 255 gives 0.99 and 1 gives 0.00.
double Tissue(int whole, int fraction) { return whole + (fraction * 100 / 256) / 100.0; }

int FamilyOfModel(int model) {
    switch (model) {
    case 6782: case 6675: case 6676: return 2;
    case 6585: case 6590: case 6669: return 1;
    default: throw std::invalid_argument("family-1/2 image: model " + std::to_string(model) + " not built");
    }
}

// Bar-graph sizes by model (tissue, oxygen).
int MaxTlbg(int model) { return model == 6782 ? 8 : model == 6590 ? 12 : 0; }
int MaxO2bg(int model) { return model == 6590 ? 6 : 5; }
// Year zero of the family-2 log entry. 2024 is stored as 24 on model 6782 but as 21 on 6675 and
// 6676.
int YearBase(int model) { return model == 6675 || model == 6676 ? 2003 : 2000; }

// Seconds between samples. Codes 4 to 15 give 0, which means that time comes from the minute
// stamps alone; Expect treats those codes separately.
int SampleInterval(int code) {
    switch (code) {
    case 0: return 2;
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    default: return 0;
    }
}

}  // namespace

// An unknown model throws in the initialiser list. family_ must be set before the body runs, since
// the serial number, settings and pointers are all encoded by family.
Family12ImageBuilder::Family12ImageBuilder(int modelId)
    : model_(modelId), family_(FamilyOfModel(modelId)), mem_(kPages * kPageBytes, '\0') {
    nextPage_ = RingStartPage();
    // Unused log entries read as 0xFF bytes, unlike the rest of the memory, which starts as zeros.
    for (int p = FirstLogPage(); p <= LastLogPage(); ++p)
        WritePage(p, QByteArray(kPageBytes, char(0xFF)));
    SetSerialNumber(serial_);
    SetSettings(settings_);
    WritePointers();
}

void Family12ImageBuilder::WritePage(int page, const QByteArray& bytes) {
    Check(page >= 0 && page < kPages, "page outside the memory");
    // Cutting or padding to exactly 16 bytes keeps the memory size fixed; a replacement of another
    // length would shift the pages behind it.
    mem_.replace(page * kPageBytes, kPageBytes, bytes.left(kPageBytes).leftJustified(kPageBytes, '\0'));
}

void Family12ImageBuilder::SetByte(int page, int offset, uint8_t value) {
    Check(page >= 0 && page < kPages && offset >= 0 && offset < kPageBytes, "byte outside the memory");
    mem_[page * kPageBytes + offset] = char(value);
}

uint8_t Family12ImageBuilder::Byte(int page, int offset) const {
    return uint8_t(mem_[page * kPageBytes + offset]);
}

QByteArray Family12ImageBuilder::Page(int page) const { return mem_.mid(page * kPageBytes, kPageBytes); }

// The download form: 16 data bytes and the low byte of their sum for each page, then one closing
// zero, 2048 × 17 + 1 = 34817 bytes. A page of sixteen 0xFF bytes sums to 0xFF0, so its sum byte
// is 0xF0. Sums are worked out here, so bytes changed with SetByte still get a matching one.
QByteArray Family12ImageBuilder::LinkImage() const {
    QByteArray out;
    out.reserve(kPages * 17 + 1);
    for (int p = 0; p < kPages; ++p) {
        const QByteArray data = Page(p);
        int sum = 0;
        for (char c : data)
            sum += uint8_t(c);
        out += data + char(sum & 0xFF);
    }
    out += '\0';
    return out;
}

void Family12ImageBuilder::SetSerialNumber(int serial) {
    Check(serial >= 0 && serial <= 999999, "serial number");
    serial_ = serial;
    // Three pairs of decimal digits, highest first. 123456 splits into 12, 34 and 56, stored as
    // 0x0C 0x22 0x38 in family 2 and as BCD 0x12 0x34 0x56 in family 1.
    const int d[3] = {serial / 10000, serial / 100 % 100, serial % 100};
    const int at = family_ == 2 || model_ == 6585 ? 11 : 10;
    for (int i = 0; i < 3; ++i)
        SetByte(0, at + i, family_ == 2 ? uint8_t(d[i]) : Bcd(d[i]));
}

QByteArray Family12ImageBuilder::EncodePage5(int modelId, const F12Settings& s) {
    const bool two = FamilyOfModel(modelId) == 2;
    Check(s.maxDepth >= 0 && s.maxDepth <= 4095, "MAXDEPTH");
    Check(s.edt >= 0 && s.edt <= 1599 && s.edt % 100 < 100, "EDT");
    Check(s.dtr >= 0 && s.dtr <= 99 && s.turnPsi >= 0 && s.turnPsi <= 65535 && s.endPsi >= 0 && s.endPsi <= 65535,
          "DTR or pressures");
    QByteArray p(kPageBytes, '\0');
    // Depth sits in the upper 12 bits of a little-endian word, so 4095 is the largest that fits. A
    // depth of 130 gives 2080 = 0x0820, stored as 0x20 0x08.
    const int depth16 = s.maxDepth * 16;
    p[0] = char(depth16 & 0xFF);
    p[1] = char(depth16 >> 8);
    // The last two decimal digits go in as BCD and the hundreds as a plain number: 130 becomes
    // 0x30 and 1. The hundreds stop at 15 because the reading side keeps only the low nibble.
    p[2] = char(Bcd(s.edt % 100));
    p[3] = char(s.edt / 100);
    p[4] = char(s.turnPsi & 0xFF);
    p[5] = char(s.turnPsi >> 8);
    p[6] = char(s.endPsi & 0xFF);
    p[7] = char(s.endPsi >> 8);
    // Byte 8 holds the flags in a different order for each family, and family 2 has no gauge,
    // conserve or receiver bit. Each flag has to be 0 or 1, as a larger value would spill into its
    // neighbours' bits. ExpectedDeviceSettings reads the same positions, so both must change
    // together.
    if (two)
        p[8] = char((s.lowBits8 & 3) | s.water << 2 | 0x08 | s.hour << 4 | s.audibleAlarm << 5 | s.fo2 << 6 |
                    s.units << 7);
    else
        p[8] = char(s.hour | s.audibleAlarm << 1 | s.receiver << 2 | s.units << 3 | s.fo2 << 4 | s.gauge << 5 |
                    s.conserve << 6 | s.water << 7);
    p[9] = char(s.maxNibg & 0x0F);
    p[10] = char(Bcd(s.dtr));
    p[11] = char(s.po2);
    // Model 6782 stores the backlight in steps of five; ExpectedDeviceSettings divides it out
    // again.
    p[12] = char(modelId == 6782 ? s.backlight * 5 : s.backlight);
    p[13] = char((s.safetyTime & 0x0F) | (s.safetyDepth & 0x0F) << 4);
    p[14] = char(s.page5Byte14);
    p[15] = char(s.diveSample);
    return p;
}

void Family12ImageBuilder::SetSettings(const F12Settings& s) {
    // Encoding comes first: if a range check throws, neither the page nor settings_ has changed.
    WritePage(5, EncodePage5(model_, s));
    settings_ = s;
}

DcColumns Family12ImageBuilder::ExpectedDeviceSettings(const QString& firmwareRev) const {
    // Reads the columns back from the stored bytes, not from settings_, so a byte altered with
    // SetByte shows up in the expected row.
    const QByteArray p = Page(5);
    auto at = [&](int i) { return int(uint8_t(p[i])); };
    auto bit = [&](int i, int b) { return (at(i) >> b) & 1; };
    DcColumns c;
    c["DCID"] = model_;
    c["DCSERIALNO"] = serial_;
    c["FIRMWAREREV"] = firmwareRev;
    c["ALTTIME"] = 0;
    // Undoes the shift of four bits and caps the result at 330 feet: bytes 0x20 0x08 give 2 + 8 ×
    // 16 = 130.
    c["MAXDEPTH"] = std::min(330, (at(0) >> 4) + at(1) * 16);
    c["EDT"] = BcdValue(uint8_t(at(2))) + (at(3) & 0x0F) * 100;
    const int turn = at(5) * 256 + at(4), end = at(7) * 256 + at(6);
    // Pressures out of range are replaced, not clamped. A turn pressure outside 1000..3000 becomes
    // 10000, so 900 reads as 10000; an end pressure above 3000 becomes 300.
    c["TURNPSI"] = turn > 3000 || turn < 1000 ? 10000 : turn;
    c["ENDPSI"] = end > 3000 ? 300 : end;
    if (family_ == 2) {
        c["WATER"] = bit(8, 2);
        c["HOUR"] = bit(8, 4);
        c["AUDIBLEALARM"] = bit(8, 5);
        c["FO2"] = bit(8, 6);
        c["UNITS"] = bit(8, 7);
        c["GAUGE"] = 0;
        c["CONSERVE"] = 0;
        c["RECEIVER"] = 0;
    } else {
        c["HOUR"] = bit(8, 0);
        c["AUDIBLEALARM"] = bit(8, 1);
        c["RECEIVER"] = bit(8, 2);
        c["UNITS"] = bit(8, 3);
        c["FO2"] = bit(8, 4);
        c["GAUGE"] = bit(8, 5);
        c["CONSERVE"] = bit(8, 6);
        c["WATER"] = bit(8, 7);
    }
    // Capped at the model's bar-graph size, which is 0 for models other than 6782 and 6590, so the
    // column is 0 there.
    c["MAXNIBG"] = std::min(at(9) & 0x0F, MaxTlbg(model_));
    // These two models take the column from the same low nibble as SAFETYTIME. For the others it
    // stays unlisted, which stands for its default.
    if (model_ == 6590 || model_ == 6669)
        c["MAXATRBG"] = at(13) & 0x0F;
    c["DTR"] = BcdValue(uint8_t(at(10)));
    c["PO2"] = at(11);
    c["BACKLIGHT"] = std::min(2, model_ == 6782 ? at(12) / 5 : at(12));
    c["SAFETYTIME"] = at(13) & 0x0F;
    c["SAFETYDEPTH"] = at(13) >> 4;
    c["DIVESAMPLE"] = at(15) <= 6 ? at(15) : 0;
    return c;
}

std::pair<int, int> Family12ImageBuilder::SlotAddress(int slot) const {
    // Wraps in both directions, so callers may pass logStart_ + entries_ unreduced: slot 65 is
    // slot 1, the second entry of the first log page, and -1 is slot 63.
    slot = ((slot % 64) + 64) % 64;
    return {FirstLogPage() + slot / 2, 8 * (slot % 2)};
}

void Family12ImageBuilder::SetLogStart(int slot) {
    // Entries already written would stay in their old slots while the start pointer moved away
    // from them.
    Check(entries_ == 0, "log start set after a dive");
    Check(slot >= 0 && slot < 64, "log slot");
    logStart_ = slot;
    WritePointers();
}

void Family12ImageBuilder::SetNextProfilePage(int page) {
    Check(page >= RingStartPage() && page <= kLastPage, "profile page outside the ring");
    nextPage_ = page;
    // Counting restarts at the new page, so the "profile ring full" check in AddDive covers only
    // records laid from here on.
    ringUsed_ = 0;
}

int Family12ImageBuilder::RingPage(int first, int k) const {
    const int start = RingStartPage(), size = kLastPage + 1 - start;
    // The offset is taken from the ring's start before the modulo, so the page after kLastPage is
    // RingStartPage() and not page 0. k must not be negative.
    return start + (first - start + k) % size;
}

// Writes both byte addresses (page × 16 + offset) little-endian into page 4. Twelve bits limit
// them to pages below 256. The builder's own state is untouched, and the next AddDive or
// SetLogStart overwrites these bytes, so set special pointers after the last dive.
void Family12ImageBuilder::SetPointers(int startPage, int startOffset, int endPage, int endOffset) {
    const int a = startPage * 16 + startOffset, b = endPage * 16 + endOffset;
    Check(a >= 0 && a < 4096 && b >= 0 && b < 4096, "pointer");
    SetByte(4, 4, uint8_t(a & 0xFF));
    SetByte(4, 5, uint8_t(a >> 8));
    SetByte(4, 6, uint8_t(b & 0xFF));
    SetByte(4, 7, uint8_t(b >> 8));
}

void Family12ImageBuilder::WritePointers() {
    const auto [sp, so] = SlotAddress(logStart_);
    if (family_ == 2) {
        // The end names the free entry after the newest dive.
        const auto [ep, eo] = SlotAddress(logStart_ + entries_);
        SetPointers(sp, so, ep, eo);
    } else if (entries_ == 0) {
        SetPointers(LastLogPage(), 0, LastLogPage(), 0);  // how an empty family-1 log reads
    } else {
        // Family 1 points at the newest entry itself, hence the - 1, where family 2 points one
        // past it.
        const auto [ep, eo] = SlotAddress(logStart_ + entries_ - 1);
        SetPointers(sp, so, ep, eo);
    }
}

void Family12ImageBuilder::WriteEntry(int slot, const QByteArray& entry) {
    const auto [page, offset] = SlotAddress(slot);
    for (int i = 0; i < 8; ++i)
        SetByte(page, offset + i, uint8_t(entry[i]));
}

F12DiveExpect Family12ImageBuilder::AddDive(const F12DiveSpec& d) {
    const bool two = family_ == 2;
    // In family 2 a full ring of 64 would bring the end pointer back to the start, which is how an
    // empty log looks, so one slot stays free. Family 1 points at the last entry and can use all
    // 64.
    Check(entries_ < (two ? 63 : 64), "log full");
    Check(d.date.isValid() && d.time.isValid(), "date or time");
    const int year = d.date.year() - (two ? YearBase(model_) : 2000);
    // Family 2 has seven bits for the year. Family 1 keeps the tens digit in two bits, so 39 is
    // its last year.
    Check(year >= 0 && year <= (two ? 127 : 39), "year");
    Check(d.diveNo >= 0 && d.diveNo <= (two ? 255 : 99), "dive number");
    Check(d.sampleCode >= 0 && d.sampleCode <= 15, "sample code");
    Check(d.fo2 >= 0 && d.fo2 <= 255 && d.temp >= 0 && d.temp <= 255, "FO2 or temperature");
    Check(d.otud >= 0 && d.otud <= 255 + 16 * 255 && d.otus >= 0 && d.otus <= 255 + 16 * 255, "OTU");
    Check(d.surfaceHours >= 0 && d.surfaceHours <= 99 && d.surfaceMinutes >= 0 && d.surfaceMinutes <= 99,
          "surface interval");
    int deepest = 0;
    for (const auto& s : d.samples)
        if (!s.empty)
            deepest = std::max(deepest, s.depth);
    const int mdepth = d.maxDepth.value_or(deepest);
    Check(mdepth >= 0 && mdepth <= (two ? 4095 : 511), "maximum depth");

    // Rounds up, two samples to a page: five samples take three pages, none takes no page.
    const int samplePages = int(d.samples.size() + 1) / 2;
    const int first = d.firstPage.value_or(nextPage_);
    Check(first >= RingStartPage() && first <= kLastPage, "first page outside the ring");
    // The three extra pages are the tissue page, the header page and the closing summary page, so
    // five samples make a record of six pages.
    const int count = 3 + samplePages;
    Check(count <= kLastPage + 1 - RingStartPage(), "record longer than the ring");
    // Records laid one after the other must not run over the oldest.
    if (!d.firstPage)
        Check(ringUsed_ + count <= kLastPage + 1 - RingStartPage(), "profile ring full");
    std::vector<int> pages;
    for (int k = 0; k < count; ++k)
        pages.push_back(RingPage(first, k));
    const int last = pages.back();

    // Tissue (first) page and header page.
    QByteArray h(kPageBytes, '\0'), k(kPageBytes, '\0');
    for (int i = 0; i < 10; ++i) {
        Check(d.tissueWhole[size_t(i)] >= 0 && d.tissueWhole[size_t(i)] <= 255 && d.tissueFraction[size_t(i)] >= 0 &&
                  d.tissueFraction[size_t(i)] <= 255,
              "tissue loading");
        // Eight tissues fill the first page with pairs of whole and fraction; the last two open
        // the header page at bytes 0 to 3.
        QByteArray& page = i < 8 ? h : k;
        const int at = i < 8 ? 2 * i : 2 * (i - 8);
        page[at] = char(d.tissueWhole[size_t(i)]);
        page[at + 1] = char(d.tissueFraction[size_t(i)]);
    }
    k[4] = char(d.otud % 16);
    k[5] = char(d.otud / 16);
    k[6] = char(d.otus % 16);
    k[7] = char(d.otus / 16);
    if (two) {
        k[12] = char(d.surfaceMinutes);
        k[13] = char(d.surfaceHours);
        k[15] = char(d.sampleCode);
    } else {
        Check(d.startPsi % 2 == 0 && d.startPsi >= 0 && d.startPsi <= 8190, "start pressure");
        // The family-1 log entry has no room for the year, so its digits go here: for 2024 the 4
        // gives 0x40 and the 2 gives 0x80.
        k[10] = char((year % 10) << 4);
        k[11] = char((year / 10) << 6);
        k[12] = char(Bcd(d.surfaceMinutes));
        k[13] = char(Bcd(d.surfaceHours));
        // Pressure is kept in steps of 2 psi, so 8190 fills 12 bits and the sample code takes the
        // nibble left over. 3000 psi with code 1 is 1500 = 0x5DC, stored as 0xDC 0x15.
        k[14] = char((d.startPsi / 2) & 0xFF);
        k[15] = char(((d.startPsi / 2) >> 8) | d.sampleCode << 4);
    }
    WritePage(pages[0], h);
    WritePage(pages[1], k);

    // Samples, two a page.
    const int interval = SampleInterval(d.sampleCode);
    // Runs to the end of the last sample page, so an odd count leaves a zeroed slot and bytes of
    // an earlier record do not show through.
    for (size_t i = 0; i < size_t(samplePages) * 2; ++i) {
        QByteArray b(8, '\0');
        if (i < d.samples.size() && !d.samples[i].empty) {
            const F12Sample& s = d.samples[i];
            // Without a stamp of its own a sample gets the whole minute of its end: at 15 s the
            // first three get 0 and the fourth gets 1. Empty slots still count in i, so time
            // passes over them. Expect repeats this formula and must stay in step with it.
            const int minute = s.minuteStamp.value_or(int(i + 1) * interval / 60);
            Check(minute >= 0 && minute <= 15 * 60 + 59, "sample minute");
            Check(s.vstatus >= 0 && s.vstatus <= 15 && s.temp >= 0 && s.temp <= 255 && s.stopDepth % 10 == 0,
                  "sample values");
            if (two) {
                Check(s.depth >= 0 && s.depth <= 511 && s.vari >= 0 && s.vari <= 7 && s.ntime >= 0 &&
                          s.ntime <= 4095 && s.stopDepth >= 0 && s.stopDepth <= 150 && s.tlbg >= 0 &&
                          s.tlbg <= 15 && s.o2bg >= 0 && s.o2bg <= 7,
                      "family-2 sample");
                b[0] = char(minute % 60);
                b[1] = char(minute / 60);
                b[2] = char(s.depth & 0xFF);
                // Depth's ninth bit shares the byte with vari and vstatus. Depth 300 (0x12C), vari
                // 2 and vstatus 1 give 0x2C here and then 0x01 | 0x04 | 0x10 = 0x15.
                b[3] = char((s.depth >> 8) | s.vari << 1 | s.vstatus << 4);
                b[4] = char(s.ntime & 0xFF);
                b[5] = char((s.ntime >> 8) | (s.stopDepth / 10) << 4);
                b[6] = char(s.tlbg | s.o2bg << 4);
                b[7] = char(s.temp);
            } else {
                Check(s.depth >= 0 && s.depth <= 255 && s.vari >= 0 && s.vari <= 15 && s.ntime >= 0 &&
                          s.ntime <= 2047 && s.stopDepth >= 0 && s.stopDepth <= 70 && s.tlbg >= 0 &&
                          s.tlbg <= 15 && s.o2bg >= 0 && s.o2bg <= 15 && s.atrm >= 0 && s.atrm <= 15,
                      "family-1 sample");
                b[0] = char(Bcd(minute % 60));
                b[1] = char(minute / 60 | s.tlbg << 4);
                b[2] = char(s.o2bg | s.vari << 4);
                b[3] = char(s.depth);
                b[4] = char(s.ntime & 0xFF);
                b[5] = char((s.ntime >> 8) | (s.stopDepth / 10) << 4);
                b[6] = char(s.temp);
                b[7] = char(s.vstatus | s.atrm << 4);
            }
            // Eight zero bytes mark an empty slot, so a real sample that encodes to zeros would be
            // skipped by a reader while Expect still listed its row.
            Check(b != QByteArray(8, '\0'), "a sample that reads as empty");
        }
        const int page = pages[2 + i / 2];
        for (int j = 0; j < 8; ++j)
            SetByte(page, int(i % 2) * 8 + j, uint8_t(b[j]));
    }
    // Summary page.
    QByteArray e(kPageBytes, '\0');
    if (two) {
        e[0] = char((mdepth & 0x0F) << 4);
        e[1] = char(mdepth >> 4);
        e[6] = char(d.fo2);
        e[7] = char(d.temp);
        // Leaving the marker out makes Expect report the dive as refused. In family 2 its third
        // byte also carries the gauge flag.
        if (d.endMarker) {
            e[12] = char(0xAB);
            e[13] = char(0xCD);
            e[14] = char(d.gauge ? 0xEE : 0xEF);
        }
        e[15] = char(d.violation ? 1 : 0);
    } else {
        Check(d.endPsi % 2 == 0 && d.endPsi >= 0 && d.endPsi <= 8190, "end pressure");
        Check(d.summaryVari >= 0 && d.summaryVari <= 5 && d.airConsumption >= 0 && d.airConsumption <= 255,
              "summary values");
        e[0] = char(mdepth & 0xFF);
        // The high bit of the depth, the violation flag in bit 3 and vari from bit 4 share this
        // byte.
        e[1] = char((mdepth >> 8) | (d.violation ? 8 : 0) | d.summaryVari << 4);
        e[3] = char(d.fo2);
        e[4] = char(d.temp);
        e[5] = char((d.endPsi / 2) & 0xFF);
        e[6] = char((d.endPsi / 2) >> 8);
        e[7] = char(d.airConsumption);
        if (d.endMarker) {
            e[8] = char(0xBA);
            e[9] = char(0xDC);
            e[10] = char(0xFE);
        }
    }
    WritePage(last, e);

    // Log entry.
    QByteArray entry(8, '\0');
    const int month = d.date.month(), day = d.date.day(), hour = d.time.hour(), minute = d.time.minute();
    if (two) {
        entry[0] = char(d.diveNo);
        // The year is split: its upper three bits stand above the day and its low nibble above the
        // first page's high bits. 1 June 2024 on model 6782 (year 24) gives 0x21 here and an 8 in
        // the upper nibble of byte 5.
        entry[1] = char(day | (year >> 4) << 5);
        entry[2] = char(minute);
        entry[3] = char(hour);
        entry[4] = char(first & 0xFF);
        entry[5] = char((first >> 8) | (year & 0x0F) << 4);
        entry[6] = char(last & 0xFF);
        entry[7] = char((last >> 8) | month << 4);
    } else {
        // A 12-hour clock with a PM bit: 00:xx is 12 AM.
        const bool pm = hour >= 12;
        // 00:30 is stored as hour 0x12 without the PM bit, 12:30 as 0x92 and 13:30 as 0x81.
        const int h12 = hour % 12 == 0 ? 12 : hour % 12;
        entry[0] = char(Bcd(minute));
        entry[1] = char((pm ? 0x80 : 0) | (h12 / 10) << 4 | h12 % 10);
        entry[2] = char(Bcd(d.diveNo));
        entry[3] = char((day / 10) << 4 | day % 10);
        entry[4] = char(month << 4);
        entry[5] = char(first & 0xFF);
        // Two 12-bit page numbers in three bytes; the middle one holds the high bits of first and
        // the low nibble of last. A last page of 0x1A3 leaves 3 in its upper nibble and 0x1A in
        // byte 7.
        entry[6] = char((first >> 8) | (last & 0x0F) << 4);
        entry[7] = char(last >> 4);
    }
    // The entry is written after the record, so a check that throws in the samples or summary
    // leaves the log, pointers and counters as they were, though some profile pages may already be
    // overwritten.
    WriteEntry(logStart_ + entries_, entry);
    ++entries_;
    WritePointers();
    nextPage_ = RingPage(last, 1);
    if (!d.firstPage)
        ringUsed_ += count;

    F12DiveExpect x = Expect(d, pages);
    x.walkNo = entries_;
    return x;
}

// Works from the spec, not from the bytes, apart from page 6 on model 6669. Damage done to the
// image afterwards does not change an expectation already returned.
F12DiveExpect Family12ImageBuilder::Expect(const F12DiveSpec& d, const std::vector<int>& pages) const {
    const bool two = family_ == 2;
    F12DiveExpect x;
    x.pages = pages;
    x.firstPage = pages.front();
    x.lastPage = pages.back();
    x.diveDate = d.date.toString("yyyy/MM/dd");
    x.diveTime = d.time.toString("hh:mm");
    // Family 1 reads dive numbers 25 and 31 as 1; the log entry still holds the number as given.
    x.diveNo = !two && (d.diveNo == 25 || d.diveNo == 31) ? 1 : d.diveNo;
    x.refused = !d.endMarker;

    int deepest = 0;
    for (const auto& s : d.samples)
        if (!s.empty)
            deepest = std::max(deepest, s.depth);
    const int mdepth = d.maxDepth.value_or(deepest);
    const int interval = SampleInterval(d.sampleCode);
    const int maxTlbg = MaxTlbg(model_), maxO2bg = MaxO2bg(model_);

    // The profile rows, by the conversion rules of the family.
    int elapsed = 0, lastMinute = 0, rows = 0, depthSum = 0, lastTlbg = 0, lastVari = 0;
    bool deco = false, anyNTime = false, anyAtrm = false;
    for (size_t i = 0; i < d.samples.size(); ++i) {
        const F12Sample& s = d.samples[i];
        if (s.empty)
            continue;
        const int m = s.minuteStamp.value_or(int(i + 1) * interval / 60);
        // Family 2 drops a sample whose stamp is more than a minute away from the latest one:
        // after minute 5, a stamp of 7 yields no row and leaves the clock alone.
        if (two && d.sampleCode < 4 && (m > lastMinute + 1 || m < lastMinute - 1))
            continue;
        // Time must not run backwards: with 125 s elapsed, a stamp of 1 is behind minute 2 and the
        // sample is dropped.
        if (elapsed / 60 > m)
            continue;
        // With a known interval the clock adds it within a minute and snaps to the full minute
        // when the stamp changes: at 15 s the rows read 15, 30, 45, 60, 75. Otherwise, including
        // family 2 from minute 91 on, only the stamp counts, so samples of minute 91 all read
        // 5460.
        if (two ? (d.sampleCode < 4 && m < 91) : d.sampleCode < 4) {
            if (m != lastMinute) {
                if (m > 0 && 60 * m != elapsed)
                    elapsed = 60 * m;
            } else {
                elapsed += interval;
            }
        } else {
            elapsed = 60 * m;
        }
        lastMinute = std::max(lastMinute, m);
        // A spec's maxDepth below the deepest sample caps the rows, and the average is taken from
        // the capped depths.
        const int depth = std::min(s.depth, mdepth);
        depthSum += depth;
        DcColumns r;
        // Numbered by rows kept, so dropped samples leave no gap.
        r["ORDNO"] = rows + 1;
        r["SWITCHED"] = YesNo(false);
        r["TANKNO"] = 0;
        r["LOSTLINK"] = YesNo(false);
        r["DEPTH"] = depth;
        r["BTIME"] = elapsed;
        int tlbg, o2bg, vari, sdepth;
        if (two) {
            // The caps are narrower than the stored bits: vari has three bits in family 2, but 7
            // is expected as 3.
            vari = std::min(s.vari, 3);
            sdepth = s.stopDepth;
            tlbg = std::min(s.tlbg, maxTlbg);
            o2bg = std::min(std::min(s.o2bg, 5), maxO2bg);
            r["ATRM"] = 0;
        } else {
            tlbg = std::min(s.tlbg, maxTlbg);
            o2bg = std::min(s.o2bg, maxO2bg);
            vari = std::min(s.vari, 5);
            // A stop counts in family 1 only with the tissue bar at its maximum, 12 on model 6590.
            // Where the maximum is 0 the condition always holds and the stop depth passes through.
            sdepth = tlbg >= maxTlbg ? s.stopDepth : 0;
            r["ATRM"] = s.atrm;
            anyNTime |= s.ntime > 0;
            anyAtrm |= s.atrm > 0;
        }
        deco |= sdepth > 0;
        r["TLBG"] = tlbg;
        r["O2BG"] = o2bg;
        r["VARI"] = vari;
        r["NTIME"] = s.ntime;
        r["SDEPTH"] = sdepth;
        r["TEMP"] = s.temp;
        r["VSTATUS"] = s.vstatus;
        x.details.push_back(r);
        lastTlbg = tlbg;
        lastVari = vari;
        ++rows;
    }

    DcColumns& c = x.diveData;
    c["DIVENO"] = x.diveNo;
    c["MODELID"] = model_;
    c["DIVEDATE"] = x.diveDate;
    c["DIVETIME"] = x.diveTime;
    c["CUSTDATA5"] = 10;
    for (int i = 0; i < 10; ++i)
        c[QString("N%1").arg(i + 1)] = Tissue(d.tissueWhole[size_t(i)], d.tissueFraction[size_t(i)]);
    c["OTUD"] = d.otud;
    c["OTUS"] = d.otus;
    c["STIME"] = Two(d.surfaceHours) + ":" + Two(d.surfaceMinutes);
    c["SNAPSHOT"] = d.sampleCode;
    c["MDEPTH"] = mdepth;
    c["FO2"] = d.fo2;
    c["FO2GAS2"] = 0;
    c["FO2GAS3"] = 0;
    for (const char* col : {"MINIMUM", "TEMP", "AIR", "SURFACE"})
        c[col] = d.temp;
    c["VIOLATION"] = d.violation ? 1 : 0;
    c["EPSI2"] = 0;
    c["EPSI3"] = 0;
    c["XLOWBATT"] = 0;
    c["XLOWBATT2"] = 0;
    c["XLOWBATT3"] = 0;
    c["RLOWBATT"] = 0;
    c["DECOMDIVE"] = deco ? 1 : 0;
    // Bottom time is that of the last kept row, split into minutes and leftover seconds: 1875 s
    // gives 31 and 15.
    c["BTIME"] = elapsed / 60;
    c["CUSTDATA3"] = elapsed % 60;
    if (rows > 0)
        c["AVGDEPTH"] = double(depthSum) / rows;
    if (two) {
        c["DATATYPE"] = 1;
        c["GAUGEDIVE"] = YesNo(d.gauge);
        c["VARI"] = lastVari;
        c["EPSI"] = 0;
        c["AIRCONSUMP"] = 0;
        c["RECVON"] = YesNo(false);
    } else {
        // The family-1 record has no gauge flag, so the mode is inferred: the last kept row has no
        // tissue bar and no kept row has NTIME or ATRM. A dive without kept rows therefore counts
        // as gauge too.
        const bool gauge = lastTlbg == 0 && !anyNTime && !anyAtrm;
        c["DATATYPE"] = gauge ? 17 : 1;
        c["GAUGEDIVE"] = YesNo(gauge);
        c["TID1"] = 0;
        c["TID2"] = 0;
        c["TID3"] = 0;
        if (model_ == 6669) {
            // Six BCD digits read from the image at this moment, so they have to be set before
            // AddDive.
            const QByteArray p6 = Page(6);
            c["TID1"] = 10000 * BcdValue(uint8_t(p6[13])) + 100 * BcdValue(uint8_t(p6[14])) +
                        BcdValue(uint8_t(p6[15]));
        }
        c["SPSI"] = d.startPsi;
        c["SPSI2"] = 0;
        c["SPSI3"] = 0;
        c["EPSI"] = d.endPsi;
        c["AIRCONSUMP"] = d.airConsumption;
        c["VARI"] = std::min(d.summaryVari, 5);
        // Rows can exist with no time elapsed, for example with code 4 and no stamps; the average
        // depth is then left out as well.
        if (elapsed > 0 && rows > 0)
            c["BTIME1"] = elapsed;
        else
            c.remove("AVGDEPTH");
    }
    return x;
}

// Dives of a family-1 or family-2 device: normal dives at the four sample rates, a gauge
// dive where the family records one, a deco stop now and then.
F12DiveSpec Family12ImageBuilder::DemoDive(int k, int family) {
    F12DiveSpec d;
    d.date = QDate(2024, 5, 1).addDays(k / 2);
    d.time = QTime(9 + 4 * (k % 2), 15 + k % 40);
    d.diveNo = k % 2 + 1;
    // k % 3 cannot reach the 60 s code, so each fourth dive is given it.
    d.sampleCode = k % 4 == 3 ? 3 : k % 3;
    const int samples = d.sampleCode == 0 ? 200 : d.sampleCode == 3 ? 35 : 80;
    const int depth = 40 + 15 * (k % 4);
    for (int i = 0; i < samples; ++i) {
        F12Sample s;
        // Distance to the nearer end of the dive, which gives 6 feet a sample down and up with a
        // flat bottom: a 40-foot dive reaches its depth at the seventh sample.
        const int down = std::min(i + 1, samples - i);
        s.depth = std::max(3, std::min(depth, down * 6));
        s.temp = 72 - std::min(8, i / 10);
        s.ntime = std::max(0, 60 - i / 2);
        s.tlbg = family == 2 ? std::min(6, i / 12) : 0;
        s.o2bg = std::min(3, i / 30);
        s.vari = i > samples - 4 ? 2 : 0;
        // The last five samples carry a 10-foot stop. On model 6590 it is stored but expected as
        // 0, since family 1 has no tissue bar here.
        s.stopDepth = k % 4 == 1 && i > samples - 6 ? 10 : 0;
        d.samples.push_back(s);
    }
    d.temp = 64;
    d.fo2 = k % 2 ? 32 : 21;
    d.gauge = family == 2 && k % 4 == 2;
    return d;
}

DcColumns F12DiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    // Works on a copy, so one expectation can be combined with several downloads.
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

}  // namespace testsupport
