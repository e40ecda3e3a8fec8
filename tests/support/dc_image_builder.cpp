/*
 * Builds the memory of a dive computer out of 16-byte pages and works out beside it what a
 * download of that memory should store. AddDive encodes a dive's records, lets Walker predict the
 * profile rows, writes the dive's pages into a ring, adds the logbook entry and then reads the
 * pages back to fill the expected columns. The settings, the entry count, the next ring page and
 * the pointers are shared between calls, so whatever a dive should start from has to be set before
 * it is added. Range checks throw std::invalid_argument. LinkImage finally turns the pages into
 * the byte stream with checksums.
 */
#include "support/dc_image_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

constexpr int kPageBytes = 16;
constexpr int kFirstLogPage = 36;
constexpr int kLogEntries = 256;
// Two entries fit on a page, so 256 entries take 128 pages, 36 to 163, and the profile ring begins
// right after them. The three constants have to change together.
constexpr int kFirstRingPage = 164;

// Throwing makes a test that asks for an impossible image stop at the call which asked for it,
// before a wrapped or cut value can reach the pages.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("DcImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

// Depth (or other value) × 16 as a little-endian pair.
void PutTimes16(QByteArray& page, int at, int value) {
    // The low nibble of the first byte stays zero, which is the place of the sixteenths in a
    // sample. For example 130 becomes 2080, written as 0x20 0x08, and reads back as 16 * 8 + 2.
    const int v = value * 16;
    page[at] = char(v & 0xFF);
    page[at + 1] = char((v >> 8) & 0xFF);
}

void PutWord(QByteArray& page, int at, int value) {
    page[at] = char(value & 0xFF);
    page[at + 1] = char((value >> 8) & 0xFF);
}

void PutSixBcd(QByteArray& page, int at, int value) {
    // Six digits fill three BCD bytes, the most significant first, unlike the words above: 123456
    // becomes 0x12 0x34 0x56. Bcd would throw for a larger number anyway, but with a less telling
    // message.
    CheckRange(value, 0, 999999, "transmitter ID out of range");
    page[at] = char(DcImageBuilder::Bcd(value / 10000));
    page[at + 1] = char(DcImageBuilder::Bcd((value / 100) % 100));
    page[at + 2] = char(DcImageBuilder::Bcd(value % 100));
}

QString TwoDigits(int v) { return QString::asprintf("%02d", v); }

int IntervalOf(int code, bool free) {
    // A free dive is sampled every second whatever its code says, so the code is not looked at.
    if (free)
        return 1;
    switch (code) {
    case 0: return 2;
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    default: return 60;  // codes 4 to 15 are taken as a minute
    }
}

// Packs one sample into eight bytes, where several values are split over two of them. The range
// checks come first because the shifts below do not mask: a value that is too large would spill
// into its neighbour's bits.
QByteArray EncodeSample(const DcSample& s) {
    CheckRange(s.depth, 0, 511, "sample depth");
    CheckRange(s.fraction, 0, 15, "sample depth fraction");
    CheckRange(s.pressure, 0, 5115, "sample pressure");
    Check(s.pressure % 5 == 0, "sample pressure must be a multiple of 5 psi");
    CheckRange(s.tank, 0, 3, "sample tank");
    CheckRange(s.o2bg, 0, 7, "sample O2 bar graph");
    CheckRange(s.vari, 0, 7, "sample ascent rate");
    CheckRange(s.ntime, 0, 1023, "sample NTIME");
    CheckRange(s.stopDepth, 0, 70, "sample stop depth");
    Check(s.stopDepth % 10 == 0, "sample stop depth must be a multiple of 10 ft");
    Check(s.vstatus == 0 || s.vstatus == 1 || s.vstatus == 64 || s.vstatus == 65, "sample VSTATUS");
    CheckRange(s.tempChange, -3, 3, "sample temperature change");
    CheckRange(s.atrm, 0, 1023, "sample ATRM");
    CheckRange(s.tlbg, 0, 15, "sample TLBG");
    // The record holds ten bits of pressure in steps of 5 psi, so 5115 is the most it can carry
    // (1023 steps). For example 3000 psi gives 600, or 0x258: 2 goes into the low bits of byte 0
    // and 0x58 into byte 1.
    const int p = s.pressure / 5;
    QByteArray r(8, '\0');
    r[0] = char((s.lostLink ? 0x80 : 0) | (s.o2bg << 4) | (s.tank << 2) | (p >> 8));
    r[1] = char(p & 0xFF);
    // The nine bits of depth are split, the low nibble here above the sixteenths and the upper
    // five bits in byte 3 below the ascent rate. For example 100 ft is 0x64, so this byte gets the
    // 4 and the next one the 6.
    r[2] = char(((s.depth & 0x0F) << 4) | s.fraction);
    r[3] = char((s.vari << 5) | (s.depth >> 4));
    r[4] = char(s.ntime & 0xFF);
    // The two status flags, 1 and 64, go to bits 7 and 3. The temperature change is split into a
    // sign here and a size in byte 7, so -2 leaves bit 2 clear and stores a 2 there.
    r[5] = char(((s.vstatus & 1) ? 0x80 : 0) | ((s.stopDepth / 10) << 4) | ((s.vstatus & 64) ? 0x08 : 0) |
                (s.tempChange > 0 ? 0x04 : 0) | (s.ntime >> 8));
    r[6] = char(s.atrm & 0xFF);
    r[7] = char((s.tlbg << 4) | (std::abs(s.tempChange) << 2) | (s.atrm >> 8));
    // A reader tells the record types apart by the first byte, so a sample must not start with
    // either mark. A lost link, bar graph 2, tank 2 and a pressure from 2560 to 3835 psi would
    // give 0xAA.
    Check(uint8_t(r[0]) != 0xAA && uint8_t(r[0]) != 0xBB,
          "sample whose first byte reads as a switch or gap record");
    return r;
}

QByteArray EncodeSwitch(const DcSwitch& s) {
    CheckRange(s.tank, 0, 3, "switch tank");
    CheckRange(s.oldPressure, 0, 8190, "switch old pressure");
    CheckRange(s.newPressure, 0, 8190, "switch new pressure");
    Check(s.oldPressure % 2 == 0 && s.newPressure % 2 == 0, "switch pressures must be even");
    CheckRange(s.depth, 0, 511, "switch depth");
    CheckRange(s.o2, 0, 127, "switch O2");
    // Pressures are kept in steps of 2 psi over twelve bits, so 8190 is the limit. Byte 4 holds
    // both high nibbles: 3000 and 2000 psi give 0x5DC and 0x3E8, written as 0xDC, 0x53, 0xE8.
    const int o = s.oldPressure / 2, n = s.newPressure / 2;
    QByteArray r(8, '\0');
    r[0] = char(0xAA);
    r[1] = char((s.lostLink ? 0x08 : 0) | s.tank);
    r[3] = char(o & 0xFF);
    r[4] = char(((o >> 8) << 4) | (n >> 8));
    r[5] = char(n & 0xFF);
    // The oxygen value needs seven bits, which leaves bit 7 free for the ninth bit of the depth.
    r[6] = char(((s.depth >> 8) << 7) | s.o2);
    r[7] = char(s.depth & 0xFF);
    return r;
}

QByteArray EncodeGap(const DcGap& g) {
    CheckRange(g.minutes, 0, 99, "gap minutes");
    CheckRange(g.seconds, 0, 99, "gap seconds");
    QByteArray r(8, '\0');
    r[0] = char(0xBB);
    // A raw byte given in the record replaces the encoded one unchecked. This is how a test writes
    // digits above 9, which Bcd could not produce and which Walker::OnGap has to refuse.
    r[1] = char(g.minutesByte.value_or(DcImageBuilder::Bcd(g.minutes)));
    r[2] = char(g.secondsByte.value_or(DcImageBuilder::Bcd(g.seconds)));
    return r;
}

// A free-dive sample takes four bytes, so four share a page, and its depth has twelve bits instead
// of nine. For example 35 ft and 8 sixteenths start with 0x38 0x02.
QByteArray EncodeFreeSample(const DcFreeSample& s) {
    CheckRange(s.depth, 0, 4095, "free-dive depth");
    CheckRange(s.fraction, 0, 15, "free-dive depth fraction");
    CheckRange(s.ntime, 0, 2047, "free-dive NTIME");
    CheckRange(s.tlbg, 0, 15, "free-dive TLBG");
    QByteArray r(4, '\0');
    r[0] = char(((s.depth & 0x0F) << 4) | s.fraction);
    r[1] = char(s.depth >> 4);
    r[2] = char(s.ntime & 0xFF);
    r[3] = char((s.tlbg << 4) | (s.ntime >> 8));
    return r;
}

bool AllZero(const QByteArray& b) {
    return std::all_of(b.begin(), b.end(), [](char c) { return c == 0; });
}

// What a correct converter makes of a dive's profile records. Written from the record
// layouts and the walk's rules, with these mended where they lose or invent data:
// - a sample is dropped for depth only when it lies more than 100 ft below the last kept
//   sample; the first sample is never dropped for it, and a dropped sample does not
//   raise the dive's running maximum;
// - a gap record copies the newest row stored so far that no switch record wrote, and its
//   filler rows never run past the dive's recorded duration;
// - a gap record with a digit above 9 refuses the whole dive.
struct Walker {
    int model = 6877;
    bool gauge = false;
    int interval = 0;       // seconds a sample
    int mDepth = 0;         // the dive's maximum depth, after its cap
    int diveTemp = 0;       // the dive's temperature; samples never read below it
    int recorded = -1;      // recorded duration in seconds; -1: no bound yet
    std::array<bool, 3> tankOn{true, true, true};

    // Running state.
    int seconds = 0;        // BTIME of the newest row
    int ordCounter = 0;     // ORDNO of the newest row (skips included)
    int tank = 1, lastTank = 1;
    bool linkLost = false;
    int runningTemp = 0;
    double deepestFine = 0;                 // over kept samples and switch depths
    std::optional<double> lastKeptFine;     // the last kept sample's depth
    // What the last kept sample showed. A switch record has none of these values itself, so its
    // row repeats them.
    struct { int tlbg = 0, o2bg = 0, vari = 0, ntime = 0, sdepth = 0; } carried;
    // State of the stop rule in OnSample: whether a stop is being held, and the depth and NTIME it
    // was last seen with.
    bool holding = false;
    int heldDepth = 0, heldNtime = 0;
    int summedDepth = 0, summedSamples = 0;
    // Indexed by the tank number, 1 to 3, so slot 0 stays unused. frozen holds the seconds a tank
    // had collected when it was last left, and onTank adds the time since switchedAt to them.
    std::array<int, 4> onTank{}, frozen{}, depthOnTank{}, samplesOnTank{}, firstPsi{}, lastPsi{};
    int switchedAt = 0, newPsiAtSwitch = 0, freeViolation = 0;
    bool refused = false;
    std::vector<DcExpectedRow> rows;
    std::vector<bool> fromSwitch;           // the row was written by a switch record

    void Begin(int startPressure, int startTemp) {
        firstPsi[1] = startPressure;
        newPsiAtSwitch = startPressure;
        runningTemp = startTemp;
    }

    // Rows are added only through here, which keeps rows and fromSwitch the same length; OnGap
    // looks up one by the index of the other.
    void Put(const DcExpectedRow& r, bool bySwitch) {
        rows.push_back(r);
        fromSwitch.push_back(bySwitch);
    }

    void OnSample(const DcSample& s) {
        // The new time is only set aside here and taken over once the sample is kept. A dropped
        // sample therefore takes no time and gets no ORDNO.
        const int at = seconds + interval;
        // The link state moves even when the sample is dropped below, and it decides whether the
        // next switch record gets a row.
        linkLost = s.lostLink;
        if (s.tank != tank || s.tlbg > 8 || s.o2bg > 5)
            return;
        const int psi = s.pressure;
        // The first pressure above zero becomes the tank's start pressure. This happens before the
        // depth tests, so a sample dropped at the surface can still supply it.
        if (psi > 0 && firstPsi[tank] == 0)
            firstPsi[tank] = psi;
        int depth = s.depth;
        if (!gauge && depth > 330)
            depth = 330;
        if (depth > mDepth)
            depth = mDepth;
        // The depth has been capped by now but the fraction has not, so a sample at the maximum
        // can come out slightly deeper than mDepth. The FO2 column below depends on that.
        const double fine = depth + s.fraction / 16.0;
        const double deepestIfKept = std::max(deepestFine, fine);
        if (depth == 0)
            return;
        // The limit itself still passes: after a kept sample at 20.0 ft, 120.0 is kept and
        // 120.0625 is dropped. The next sample is again measured against the 20.0.
        if (lastKeptFine && fine - *lastKeptFine > 100.0)
            return;
        // The stop rule runs before the ATRM test: a sample dropped for its ATRM still
        // moves the stop along.
        int sdepth = s.stopDepth;
        // Outside gauge mode a full bar graph without a stop depth counts as a stop at 10 ft.
        if (sdepth == 0 && s.tlbg == 8 && !gauge)
            sdepth = 10;
        // A stop outlives its samples while NTIME runs down. After a 10 ft stop with NTIME 3,
        // samples without a stop and with NTIME 2 and then 1 still show 10 ft. The next one ends
        // it, because the held NTIME is no longer above 1; a jump from 3 to 5 would end it as
        // well.
        if (sdepth > 0) {
            holding = true;
            heldDepth = sdepth;
            heldNtime = s.ntime;
        } else if (holding && heldNtime > 1 && s.ntime > 0 && s.ntime - heldNtime <= 1) {
            sdepth = heldDepth;
            heldNtime = s.ntime;
        } else {
            holding = false;
            heldDepth = heldNtime = 0;
        }
        if (s.atrm > 511)
            return;
        // Kept.
        deepestFine = deepestIfKept;
        lastKeptFine = fine;
        seconds = at;
        // The changes add up from sample to sample and stay between the dive's own temperature and
        // 255. With 60 so far, a change of -3 and a dive temperature of 58, the row shows 58.
        runningTemp = std::min(255, std::max(runningTemp + s.tempChange, std::min(diveTemp, 255)));
        DcExpectedRow r;
        r.kind = DcExpectedRow::Kind::Sample;
        r.ordNo = ++ordCounter;
        r.bTime = seconds;
        r.depth = depth;
        // deepestFine never falls, so once it passes mDepth the fraction is 0 for this sample and
        // the later ones. With a maximum of 60, a sample at 60 and 8 sixteenths counts as 60.5 and
        // sets this off.
        r.fo2 = deepestFine > mDepth ? 0 : s.fraction;
        r.nTime = s.ntime;
        r.sDepth = sdepth;
        r.atrm = s.atrm;
        r.tlbg = s.tlbg;
        r.o2bg = s.o2bg;
        r.vStatus = s.vstatus;
        r.newSpsi = s.lostLink ? 0 : psi;
        r.tankNo = tank;
        r.lostLink = s.lostLink;
        r.vari = std::min(s.vari, 5);
        r.temp = runningTemp;
        // This is the whole time on the tank worked out afresh, not an amount to add: the seconds
        // from earlier stays plus those since the last switch.
        onTank[tank] = frozen[tank] + seconds - switchedAt;
        summedDepth += depth;
        ++summedSamples;
        depthOnTank[tank] += depth;
        ++samplesOnTank[tank];
        carried = {r.tlbg, r.o2bg, r.vari, r.nTime, r.sDepth};
        Put(r, false);
    }

    void OnSwitch(const DcSwitch& s, const QByteArray& bytes) {
        const int before = lastTank;
        // Tank 0 in a switch record means no new tank, so the current one stays and tank keeps
        // within 1 to 3.
        if (s.tank > 0)
            tank = s.tank;
        onTank[before] = frozen[before] + seconds - switchedAt;
        // The seconds of the tank being left are set aside here and counting starts again. If tank
        // 1 is left after 120 s and breathed again from 300 s on, its total goes on from 120.
        frozen[before] = onTank[before];
        switchedAt = seconds;
        int newPsi = s.lostLink ? 0 : s.newPressure;
        lastPsi[before] = s.oldPressure;
        // A start pressure is taken from the switch only if the tank has none yet. A tank that is
        // turned off gets 0, which also goes into the row.
        if (!s.lostLink && firstPsi[tank] == 0) {
            if (!tankOn[tank - 1])
                newPsi = 0;
            firstPsi[tank] = newPsi;
        }
        newPsiAtSwitch = newPsi;
        // The tank times and pressures above are brought up to date even for a record without a
        // row, but it uses up no ORDNO.
        if (tank == before && s.lostLink == linkLost)
            return;  // nothing changed that a row would show
        // A switch takes the next number after the newest row, and before the first row it gets 0.
        // After a sample with ORDNO 5 the switch has 6 and the next sample 7.
        if (ordCounter > 0)
            ++ordCounter;
        // Deep switch depths are cut to 331, where a sample is cut to 330. The dive's maximum
        // applies after that in both.
        int depth = s.depth > 330 ? 331 : s.depth;
        if (depth > mDepth)
            depth = mDepth;
        deepestFine = std::max<double>(deepestFine, depth);
        DcExpectedRow r;
        r.kind = DcExpectedRow::Kind::Switch;
        r.ordNo = ordCounter;
        // A switch takes no time, so its row repeats the BTIME of the row before it.
        r.bTime = seconds;
        r.depth = depth;
        // Model 6876 keeps the new gas beside the depth's high bit, the others in the byte
        // that also holds the new pressure's low bits.
        r.fo2 = uint8_t(bytes[model == 6876 ? 6 : 5]) & 0x7F;
        r.tlbg = carried.tlbg;
        r.o2bg = carried.o2bg;
        r.vari = carried.vari;
        r.nTime = carried.ntime;
        r.sDepth = carried.sdepth;
        r.temp = runningTemp;
        r.newSpsi = newPsi;
        r.oldEpsi = s.oldPressure;
        r.tankNo = tank;
        r.switched = tank != before;
        r.lostLink = s.lostLink;
        lastTank = tank;
        Put(r, true);
    }

    void OnGap(const DcGap& g, const QByteArray& bytes) {
        const auto digitsOk = [](uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; };
        const uint8_t m = uint8_t(bytes[1]), sec = uint8_t(bytes[2]);
        // Each nibble has to be a decimal digit. The caller stops the walk when refused is set, so
        // later records add nothing.
        if (!digitsOk(m) || !digitsOk(sec)) {
            refused = true;
            return;
        }
        (void)g;
        int source = -1;
        // Filler rows count as sources too, so a second gap in a row copies the last filler of the
        // first.
        for (int k = int(rows.size()) - 1; k >= 0; --k) {
            if (!fromSwitch[k]) {
                source = k;
                break;
            }
        }
        // A gap before the first stored sample has nothing to copy and leaves the counters as they
        // are.
        if (source < 0)
            return;
        const DcExpectedRow copy = rows[source];
        // The bytes 0x01 and 0x30 mean 90 s, which makes six rows at 15 s each; a remainder
        // shorter than the interval is dropped.
        const int length = 60 * ((m >> 4) * 10 + (m & 0x0F)) + (sec >> 4) * 10 + (sec & 0x0F);
        int count = length / interval;
        // Only the time left in the dive is filled. With 300 s recorded and 240 s reached, the six
        // rows of the example above shrink to four, and a walk already past the end gets none.
        if (recorded >= 0)
            count = std::max(0, std::min(count, (recorded - seconds) / interval));
        // One number is left out ahead of the fillers, even when none follow. After a row with
        // ORDNO 5 the first filler has 7.
        if (ordCounter > 0)
            ++ordCounter;
        for (int k = 0; k < count; ++k) {
            DcExpectedRow r = copy;
            r.kind = DcExpectedRow::Kind::Filler;
            seconds += interval;
            r.ordNo = ++ordCounter;
            r.bTime = seconds;
            r.depth = 0;
            r.fo2 = 0;
            // A filler under a stop keeps the copied NTIME; without a stop it shows 599. Fillers
            // do not enter the depth sums, so they leave the averages alone.
            if (copy.sDepth == 0)
                r.nTime = 599;
            Put(r, false);
        }
    }

    void OnFree(const DcFreeSample& s) {
        const int tlbg = std::min(s.tlbg, 8);
        // The violation is noted before the NTIME test, so a sample that is dropped there still
        // marks the dive.
        if (tlbg == 8)
            freeViolation = 1;
        int depth = s.depth > 400 ? 401 : s.depth;
        if (depth > mDepth)
            depth = mDepth;
        if (s.ntime > 1023)
            return;
        linkLost = false;
        deepestFine = std::max(deepestFine, depth + s.fraction / 16.0);
        seconds += interval;
        DcExpectedRow r;
        r.kind = DcExpectedRow::Kind::FreeSample;
        r.ordNo = ++ordCounter;
        r.bTime = seconds;
        r.depth = depth;
        r.fo2 = deepestFine > mDepth ? 0 : s.fraction;
        r.nTime = s.ntime;
        r.tlbg = tlbg;
        // A free sample has no O2 bar graph or status of its own; both columns are derived from a
        // full tissue bar.
        r.o2bg = tlbg == 8 ? 5 : 0;
        r.vStatus = tlbg == 8 ? 1 : 0;
        r.temp = runningTemp;
        summedDepth += depth;
        ++summedSamples;
        Put(r, false);
    }
};

// Reading helpers for the expected rows: each decodes page bytes the way the record and
// settings layouts describe them.
int Lo(uint8_t b) { return b & 0x0F; }
int Hi(uint8_t b) { return b >> 4; }
int BcdValue(uint8_t b) { return 10 * Hi(b) + Lo(b); }
int Bit(uint8_t b, int n) { return (b >> n) & 1; }
uint8_t At(const QByteArray& page, int k) { return uint8_t(page[k]); }
int SixBcd(const QByteArray& page, int at) {
    return 10000 * BcdValue(At(page, at)) + 100 * BcdValue(At(page, at + 1)) + BcdValue(At(page, at + 2));
}
int WordAt(const QByteArray& page, int at) { return At(page, at) + 256 * At(page, at + 1); }
// The fraction is cut to whole hundredths, not rounded: 200 of 256 is 78.125 and gives 0.78.
double Loading(uint8_t whole, uint8_t fraction) { return whole + std::floor(fraction * 100 / 256) / 100.0; }
QVariant YesNo(bool v) { return v ? -1 : 0; }

// Segments of the tissue-loading bar graph by model.
int MaxTissueSegments(int model) {
    switch (model) {
    case 6683: case 6685: case 6766: case 6768: case 6769: case 6771: case 6772: case 6778:
    case 6789: case 6790: case 6870: case 6871: case 6876:
        return 5;
    case 6577: case 6578: case 6580: case 6581: case 6590: case 6868:
        return 12;
    case 6782: case 6877:
        return 8;
    default:
        // The result is used as an upper limit for MAXNIBG, so a model that is not listed gets 0
        // there whatever its page says.
        return 0;
    }
}

// Safety-stop code from the mode nibble and the stop-time nibble.
int SafetyCode(int modeNibble, int timeNibble) {
    // Mode 1 gives 16 or 17 depending on the time choice, mode 2 gives 32, and the rest give 0.
    // Both nibbles are limited first, so a time nibble of 9 counts as 1.
    const int mode = std::min(modeNibble, 3), choice = std::min(timeNibble, 1);
    return mode == 1 ? 16 + choice : mode == 2 ? 32 : 0;
}

DcColumns DetailsColumns(const DcExpectedRow& r) {
    DcColumns c;
    c["ORDNO"] = r.ordNo;
    c["BTIME"] = r.bTime;
    c["DEPTH"] = r.depth;
    c["FO2"] = r.fo2;
    c["NTIME"] = r.nTime;
    c["SDEPTH"] = r.sDepth;
    c["TLBG"] = r.tlbg;
    c["O2BG"] = r.o2bg;
    c["NEWSPSI"] = r.newSpsi;
    // Only switch rows have an old pressure. The key is left out of the others, which differs from
    // expecting a 0.
    if (r.oldEpsi)
        c["OLDEPSI"] = *r.oldEpsi;
    c["TANKNO"] = r.tankNo;
    c["SWITCHED"] = YesNo(r.switched);
    c["LOSTLINK"] = YesNo(r.lostLink);
    c["VARI"] = r.vari;
    c["TEMP"] = r.temp;
    // A switch row carries no sample columns of its own.
    if (r.kind != DcExpectedRow::Kind::Switch) {
        c["ATRM"] = r.atrm;
        c["VSTATUS"] = r.vStatus;
    }
    return c;
}

}  // namespace

DcGeometry DcGeometry::For(int modelId) {
    DcGeometry g;
    switch (modelId) {
    case 6585: case 6588: case 6590: case 6668: case 6669: case 6674: case 6675: case 6676:
    case 6679: case 6683: case 6782:
        g.pages = 2048;
        break;
    case 6778: case 6871: case 6876:
        g.pages = 8192;
        break;
    default:
        g.pages = 4096;
        break;
    }
    // The page count sets the size of the image and the ring end sets where profiles wrap,
    // independently of each other. On model 6877 the ring stops 32 pages before its last page.
    if (modelId == 6877) {
        g.lastPage = 4095;
        g.ringEndPage = 4063;
    } else {
        g.lastPage = 2047;
        g.ringEndPage = 2047;
    }
    return g;
}

uint8_t DcImageBuilder::Bcd(int v) {
    // The two digits go into one nibble each, so 47 becomes 0x47. Above 99 the tens would no
    // longer fit their nibble.
    CheckRange(v, 0, 99, "BCD value");
    return uint8_t((v / 10) << 4 | (v % 10));
}

DcImageBuilder::DcImageBuilder(int modelId)
    : model_(modelId), geo_(DcGeometry::For(modelId)), mem_(geo_.pages * kPageBytes, '\0') {
    // The image starts as zeros, and these calls write the pages a device has before its first
    // dive. mem_ takes its size from geo_, so geo_ has to stay declared ahead of it in the class.
    SetSerialNumber(123456);
    SetSettings(settings_);
    // With no dive stored, both log pointers name the same page: 163, the last page of the
    // logbook, on model 6877 and 67 on the others.
    const int empty = geo_.lastPage == 2047 ? 67 : 163;
    pointers_.logStartPage = pointers_.logEndPage = empty;
    WritePointers();
}

void DcImageBuilder::SetSerialNumber(int serial) {
    serial_ = serial;
    // The page is read, changed and written back, so its other bytes survive a new serial number.
    QByteArray p = Page(0);
    PutSixBcd(p, 10, serial);
    WritePage(0, p);
}

QByteArray DcImageBuilder::EncodePage5(const DcSettings& s) {
    QByteArray p(kPageBytes, '\0');
    CheckRange(s.maxDepth, 0, 4095, "MAXDEPTH");
    CheckRange(s.edt, 0, 1599, "EDT");
    PutTimes16(p, 0, s.maxDepth);
    // Only the lower two digits are BCD, the hundreds are a plain number: 745 becomes 0x45 and 7.
    // Readers take the low nibble of the second byte, hence the limit of 1599.
    p[2] = char(Bcd(s.edt % 100));
    p[3] = char(s.edt / 100);
    p[4] = char(s.page5Byte4);
    p[5] = char(s.po2);
    p[6] = char(s.po2Gas2);
    p[7] = char(s.po2Gas3);
    // The flags are shifted without a mask, so each has to be 0 or 1; a 2 would set the bit of the
    // next flag.
    p[8] = char(s.hour | s.audibleAlarm << 1 | s.units << 3 | s.fo2 << 4 | s.deepStop << 5 |
                s.conserve << 6 | s.water << 7);
    p[9] = char(s.maxNibg);
    p[10] = char(Bcd(s.dtr));
    p[11] = char(s.backlight);
    // The stop time is a code split over two bytes: 17 puts 1 here and 1 into the upper nibble of
    // byte 13, and SafetyCode puts them together again. The stop depth beside it is the metric or
    // the imperial one, depending on the units.
    p[12] = char(s.safetyTime / 16 + s.reserved3 * 64);
    p[13] = char((s.safetyTime % 16) * 16 + (s.units == 0 ? s.safetyDepth : s.safetyDepthM));
    p[14] = char(s.depth1Alarm << 1 | s.depth2Alarm << 2 | s.depth3Alarm << 3 | s.edtAlarm << 4);
    p[15] = char(s.diveSample);
    return p;
}

QByteArray DcImageBuilder::EncodePage7(const DcSettings& s) {
    QByteArray p(kPageBytes, '\0');
    PutSixBcd(p, 0, s.tid1);
    PutSixBcd(p, 3, s.tid2);
    PutSixBcd(p, 6, s.tid3);
    // On this page a set bit means the tank is on. AddDive writes the opposite sense into a dive's
    // own copy.
    p[9] = char(s.tank1On << 1 | s.tank2On << 2 | s.tank3On << 3);
    PutTimes16(p, 10, s.maxDepthM);
    PutWord(p, 12, s.turnPsi);
    PutWord(p, 14, s.endPsi);
    return p;
}

QByteArray DcImageBuilder::EncodePage9(const DcSettings& s) {
    QByteArray p(kPageBytes, '\0');
    PutTimes16(p, 0, s.maxDepth1);
    PutTimes16(p, 2, s.maxDepth2);
    PutTimes16(p, 4, s.maxDepth3);
    PutTimes16(p, 6, s.maxDepth1M);
    PutTimes16(p, 8, s.maxDepth2M);
    PutTimes16(p, 10, s.maxDepth3M);
    PutWord(p, 12, s.turnPsiM);
    PutWord(p, 14, s.endPsiM);
    return p;
}

void DcImageBuilder::SetSettings(const DcSettings& s) {
    // The copy serves as the default for dives added later. Dives already in the ring have their
    // settings in their own pages and do not change.
    settings_ = s;
    WritePage(5, EncodePage5(s));
    WritePage(7, EncodePage7(s));
    WritePage(9, EncodePage9(s));
}

void DcImageBuilder::SetLogStart(int position) {
    // Entry addresses are worked out from logStart_ each time, so moving it later would separate
    // the stored entries from their index.
    Check(entries_ == 0, "SetLogStart after a dive was added");
    CheckRange(position, 0, kLogEntries - 1, "logbook position");
    logStart_ = position;
}

void DcImageBuilder::SetNextProfilePage(int page) {
    CheckRange(page, kFirstRingPage, geo_.ringEndPage, "profile page outside the ring");
    nextPage_ = page;
}

int DcImageBuilder::RingPage(int first, int k) const {
    // Past the end the count goes on at the ring's first page. On model 6877, starting at 4060,
    // the sixth page (k = 5) is 4065 and becomes 165. This wraps once only, so a record must not
    // be longer than the ring.
    const int p = first + k;
    return p > geo_.ringEndPage ? p - geo_.ringEndPage + kFirstRingPage - 1 : p;
}

std::pair<int, int> DcImageBuilder::EntryAddress(int entryIndex) const {
    // Positions wrap after 255. With the log starting there, entry 0 lies on page 163 at offset 8
    // and entry 1 on page 36 at offset 0.
    const int pos = (logStart_ + entryIndex) % kLogEntries;
    return {kFirstLogPage + pos / 2, (pos % 2) * 8};
}

QByteArray DcImageBuilder::EncodeEntry(const DcDiveSpec& spec, int first, int last) const {
    Check(spec.date.isValid() && spec.time.isValid(), "dive date and time must be valid");
    const int h24 = spec.time.hour();
    const bool pm = h24 >= 12;
    // The clock is stored with twelve hours and a separate afternoon bit: 00:30 has hour 12 with
    // the bit clear, 12:30 has hour 12 with it set, and 13:05 has hour 1.
    const int h12 = h24 % 12 == 0 ? 12 : h24 % 12;
    const int minute = spec.time.minute();
    const int day = spec.date.day(), month = spec.date.month();
    const int year = spec.date.year() - 2000;
    QByteArray e(8, '\0');
    // Two page numbers of twelve bits share three bytes: 0x123 and 0x456 become 0x23, 0x61, 0x45.
    // The layouts below keep these bytes, except the one with 13-bit pages, which writes its own.
    e[5] = char(first & 0xFF);
    e[6] = char(((first >> 8) & 0x0F) | ((last & 0x0F) << 4));
    e[7] = char((last >> 4) & 0xFF);
    if (model_ == 6868) {
        Check(spec.mode != DcDiveMode::Free, "model 6868's logbook has no free-dive mode");
        CheckRange(year, 0, 39, "year");
        CheckRange(spec.diveNo, 0, 99, "dive number");
        const int modeField = spec.mode == DcDiveMode::Gauge ? 1 : spec.mode == DcDiveMode::Other ? 3 : 0;
        e[0] = char(Bcd(minute));
        e[1] = char((pm ? 0x80 : 0) | modeField << 5 | (h12 / 10) << 4 | h12 % 10);
        e[2] = char(Bcd(spec.diveNo));
        // The tens of the day need two bits, so the tens of the year fit above them. The 17th in a
        // year ending in 24 gives 0x97, and a year offset of 39 is the last that fits.
        e[3] = char(day % 10 | (day / 10) << 4 | (year / 10) << 6);
        e[4] = char(year % 10 | month << 4);
        return e;
    }
    if (model_ == 6871 || model_ == 6876 || model_ == 6778) {
        // Four-tank layout, shared by the wrist models 6876 and 6778: pages of 13 bits, the
        // year split over bytes 5 and 7.
        CheckRange(year, 0, 63, "year");
        // Bit 7 of the BCD byte is the reset mark of a normal or gauge dive; the four-tank
        // model's free dives keep the same limit, the wrist models' read all eight bits.
        const bool wristFree = model_ != 6871 && spec.mode == DcDiveMode::Free;
        CheckRange(spec.diveNo, 0, wristFree ? 99 : 79, "dive number");
        const int modeField = spec.mode == DcDiveMode::Gauge ? 1 : spec.mode == DcDiveMode::Free ? 2
                              : spec.mode == DcDiveMode::Other ? 3 : 0;
        CheckRange(first, 0, 8191, "first page");
        CheckRange(last, 0, 8191, "last page");
        // BCD minutes reach 0x59 at most, so bit 7 is free for the fifth bit of the day; the other
        // four are in byte 3.
        e[0] = char((day >> 4) << 7 | Bcd(minute));
        e[1] = char((pm ? 0x80 : 0) | modeField << 5 | (h12 / 10) << 4 | h12 % 10);
        e[2] = char(Bcd(spec.diveNo));
        e[3] = char((day & 0x0F) << 4 | month);
        e[4] = char(first & 0xFF);
        // The page needs five bits beyond this byte. They share byte 5 with the lower three bits
        // of the year, and the last page shares byte 7 with the upper three. The offset 25 is
        // split into 1 and 3.
        e[5] = char((year & 7) << 5 | first >> 8);
        e[6] = char(last & 0xFF);
        e[7] = char((year >> 3) << 5 | last >> 8);
        return e;
    }
    if (model_ == 6776) {
        // Free dives only: no mode bits, a BCD dive number, day and year as plain numbers.
        Check(spec.mode == DcDiveMode::Free, "model 6776 records free dives only");
        CheckRange(year, 0, 63, "year");
        CheckRange(spec.diveNo, 0, 99, "dive number");
        e[0] = char(Bcd(minute));
        e[1] = char((pm ? 0x80 : 0) | (h12 / 10) << 4 | h12 % 10);
        e[2] = char(Bcd(spec.diveNo));
        // The day takes five bits at most, and the upper two of the year's six sit in bits 6 and
        // 7. The lower four share the next byte with the month.
        e[3] = char(day | (year >> 4) << 6);
        e[4] = char((year & 0x0F) | month << 4);
        return e;
    }
    if (model_ == 6789 || model_ == 6790 || model_ == 6870 || model_ == 6768 || model_ == 6766) {
        // The two-gas models and the wrist models 6768 and 6766: mode bits in b1, a BCD dive
        // number (seven bits outside a free dive), the pages as in the layout above.
        Check(spec.mode != DcDiveMode::Other, "this logbook has no dive mode 3");
        const bool free = spec.mode == DcDiveMode::Free;
        CheckRange(spec.diveNo, 0, free ? 99 : 79, "dive number");
        e[0] = char(Bcd(minute));
        e[1] = char((pm ? 0x80 : 0) | (free ? 0x40 : 0) | (spec.mode == DcDiveMode::Gauge ? 0x20 : 0) |
                    (h12 / 10) << 4 | h12 % 10);
        e[2] = char(Bcd(spec.diveNo));
        if (model_ == 6768 || model_ == 6766) {
            // Year offsets 0 to 5 stand for 2010 to 2015 (on model 6766 with older firmware),
            // so 2000 to 2005 cannot be written.
            CheckRange(year, 6, 39, "year");
            e[3] = char(Bcd(day) | (year / 10) << 6);
            e[4] = char(year % 10 | month << 4);
        } else {
            CheckRange(year, 0, 99, "year");
            e[3] = char(day | ((year >> 4) & 7) << 5);
            e[4] = char((year & 0x0F) | month << 4);
        }
        return e;
    }
    Check(spec.mode != DcDiveMode::Other, "this logbook has no dive mode 3");
    CheckRange(year, 0, 127, "year");
    e[0] = char(Bcd(minute));
    e[1] = char((pm ? 0x80 : 0) | (h12 / 10) << 4 | h12 % 10);
    if (spec.mode == DcDiveMode::Free) {
        CheckRange(spec.diveNo, 0, 127, "dive number");
        // Bit 7 marks a free dive and leaves seven bits for the number. In the other branch bit 6
        // marks a gauge dive, so the number is limited to 63.
        e[2] = char(0x80 | spec.diveNo);
    } else {
        CheckRange(spec.diveNo, 0, 63, "dive number");
        e[2] = char((spec.mode == DcDiveMode::Gauge ? 0x40 : 0) | spec.diveNo);
    }
    const int dayHigh = model_ == 6877 ? (day >> 4) & 1 : (day >> 4) & 3;
    e[3] = char((day & 0x0F) | dayHigh << 4 | ((year >> 4) & 7) << 5);
    e[4] = char((year & 0x0F) | month << 4);
    return e;
}

DcDiveExpect DcImageBuilder::AddDive(const DcDiveSpec& spec) {
    // The logbook entries of these models can still be encoded through AddLogEntry, which has no
    // such bar; only the record pages here do not fit them.
    for (int own : {6789, 6790, 6870, 6768, 6766, 6876, 6778, 6776})
        Check(model_ != own, "dive records of this model are laid out by its own builder");
    Check(entries_ < kLogEntries, "the logbook holds 256 entries");
    const bool free = spec.mode == DcDiveMode::Free;
    const bool gauge = spec.mode == DcDiveMode::Gauge;
    // A dive may bring settings of its own. They go into its pages and its expectations but do not
    // replace the device's settings.
    const DcSettings set = spec.settings.value_or(settings_);
    const int first = spec.firstPage.value_or(nextPage_);
    CheckRange(first, kFirstRingPage, geo_.ringEndPage, "first page outside the ring");
    EncodeEntry(spec, first, first);  // refuses what the logbook cannot hold before anything is written
    const int code = spec.sampleCode.value_or(free ? 0x10 : set.diveSample);
    CheckRange(code, 0, 255, "sample code");
    CheckRange(spec.startTemp, 0, 255, "start temperature");
    CheckRange(spec.startPressure, 0, 65535, "start pressure");
    CheckRange(spec.endPressure, 0, 65535, "end pressure");

    DcDiveExpect x;
    x.entryIndex = entries_;
    x.walkNo = entries_ + 1;
    x.diveDate = spec.date.toString("yyyy/MM/dd");
    x.diveTime = spec.time.toString("HH:mm");
    x.mode = int(spec.mode);
    x.dataType = x.mode * 16 + 1;
    x.gaugeDive = gauge;
    x.settings = set;
    // A free dive reports its whole code byte, the others only the low nibble, which also selects
    // the interval.
    x.snapshot = free ? code : code & 0x0F;
    x.sampleInterval = IntervalOf(code & 0x0F, free);
    x.fo2 = spec.fo2;
    x.spsi = spec.startPressure;
    x.otud = spec.otud;
    x.otus = spec.otus;
    CheckRange(spec.surfaceMinutes, 0, 99 * 60 + 59, "surface interval");
    x.sTime = TwoDigits(spec.surfaceMinutes / 60) + ":" + TwoDigits(spec.surfaceMinutes % 60);
    for (int k = 0; k < 10; ++k) {
        CheckRange(spec.tissueWhole[k], 0, 255, "tissue value");
        CheckRange(spec.tissueFraction[k], 0, 255, "tissue fraction");
        x.n[k] = spec.tissueWhole[k] + std::floor(spec.tissueFraction[k] * 100.0 / 256.0) / 100.0;
    }
    // Dive number rule of the logbook layout.
    x.diveNo = spec.diveNo;
    // Certain numbers stand for something else. On model 6868 the number 31 is kept and marks a
    // new day, while one above 50 becomes 1. On the others 25 and 31 become 1, except in free
    // dives.
    if (model_ == 6868) {
        if (spec.diveNo == 31)
            x.newDay = 1;
        else if (spec.diveNo > 50)
            x.diveNo = 1;
    } else if (!free && (spec.diveNo == 25 || spec.diveNo == 31)) {
        x.diveNo = 1;
    }

    // Records as they lie in the sample pages.
    std::vector<QByteArray> pagesData;
    if (free) {
        QByteArray page;
        for (const auto& s : spec.freeSamples) {
            page += EncodeFreeSample(s);
            if (page.size() == kPageBytes) {
                pagesData.push_back(page);
                page.clear();
            }
        }
        if (!page.isEmpty())
            pagesData.push_back(page.leftJustified(kPageBytes, '\0'));
    } else {
        QByteArray page;
        for (const auto& rec : spec.records) {
            QByteArray bytes;
            if (auto* s = std::get_if<DcSample>(&rec))
                bytes = EncodeSample(*s);
            else if (auto* w = std::get_if<DcSwitch>(&rec))
                bytes = EncodeSwitch(*w);
            else
                bytes = EncodeGap(std::get<DcGap>(rec));
            page += bytes;
            // A gap record in the first half ends its page.
            if (page.size() == 8 && std::holds_alternative<DcGap>(rec))
                page += QByteArray(8, '\0');
            if (page.size() == kPageBytes) {
                pagesData.push_back(page);
                page.clear();
            }
        }
        // A last page that is not full is padded with zeros. The reader sees them as empty
        // records, which is why the walk below passes over samples whose bytes are all zero.
        if (!page.isEmpty())
            pagesData.push_back(page.leftJustified(kPageBytes, '\0'));
    }

    // Maximum depth of the closing page: the deepest sample unless given.
    int deepest = 0;
    if (free) {
        for (const auto& s : spec.freeSamples)
            deepest = std::max(deepest, s.depth * 16 + s.fraction);
    } else {
        for (const auto& rec : spec.records)
            if (auto* s = std::get_if<DcSample>(&rec))
                deepest = std::max(deepest, s->depth * 16 + s->fraction);
    }
    const int rawDepth = spec.maxDepth.value_or(deepest / 16);
    // If a test gives a depth without a fraction, the fraction is 0. Taking it from the samples
    // would mix two different maxima.
    const int rawFraction = spec.maxDepthFraction.value_or(spec.maxDepth ? 0 : deepest % 16);
    CheckRange(rawDepth, 0, 4095, "maximum depth");
    CheckRange(rawFraction, 0, 15, "maximum depth fraction");
    // The limits below apply to the expected value only. The closing page gets the raw depth, so
    // that the program under test has to apply them itself.
    x.mDepth = rawDepth;
    if (!free && gauge && x.mDepth > 400)
        x.mDepth = 401;
    else if (!free && !gauge && x.mDepth > 330)
        x.mDepth = 330;
    x.tDepth = rawFraction;

    // The profile as a correct converter reads it. The closing page's temperature and
    // duration default to what the samples show, so the walk runs first without them.
    auto walk = [&](int diveTemp, int recorded) {
        // Each call starts a new Walker, so the trial walks for temperature and duration leave no
        // trace in the final one.
        Walker w;
        w.model = model_;
        w.gauge = gauge;
        w.interval = x.sampleInterval;
        w.mDepth = x.mDepth;
        w.diveTemp = diveTemp;
        w.recorded = recorded;
        w.tankOn = {set.tank1On != 0, set.tank2On != 0, set.tank3On != 0};
        w.Begin(spec.startPressure, spec.startTemp);
        if (free) {
            for (const auto& s : spec.freeSamples)
                if (!AllZero(EncodeFreeSample(s)))
                    w.OnFree(s);
            return w;
        }
        for (const auto& rec : spec.records) {
            if (auto* s = std::get_if<DcSample>(&rec)) {
                if (!AllZero(EncodeSample(*s)))
                    w.OnSample(*s);
            } else if (auto* sw = std::get_if<DcSwitch>(&rec)) {
                w.OnSwitch(*sw, EncodeSwitch(*sw));
            } else {
                const auto& g = std::get<DcGap>(rec);
                w.OnGap(g, EncodeGap(g));
                // The rows stored before the bad record stay in the walker; x.refused tells the
                // test that the dive counts as refused.
                if (w.refused)
                    break;
            }
        }
        return w;
    };
    int diveTemp = spec.temp.value_or(0);
    if (free) {
        diveTemp = spec.temp.value_or(spec.startTemp);
    } else if (!spec.temp) {
        // The floor is set so low that it never applies, so this walk shows the temperatures as
        // the changes alone give them. A start at 70 with changes of -2 and -3 makes the dive's
        // temperature 65.
        const Walker probe = walk(std::numeric_limits<int>::min() / 2, -1);
        diveTemp = spec.startTemp;
        for (const auto& r : probe.rows)
            diveTemp = std::min(diveTemp, r.temp);
    }
    CheckRange(diveTemp, 0, 255, "temperature");
    x.temp = diveTemp;
    // The default duration comes from a walk without a time limit, so gaps count here in full.
    // Only the final walk below is held to the recorded time.
    const int duration = spec.durationSeconds.value_or(walk(diveTemp, -1).seconds);
    CheckRange(duration, 0, 15 * 3600 + 59 * 60 + 59, "duration");
    const int hours = duration / 3600, minutes = (duration / 60) % 60, seconds = duration % 60;
    // For a free dive only the last digit of the minutes counts, matching the read-back below,
    // which takes the low nibble of the minute byte: 12 minutes give 2.
    x.bTime = free ? 60 * hours + minutes % 10 : 60 * hours + minutes;
    x.custData3 = seconds;
    x.recordedSeconds = 60 * x.bTime + x.custData3;
    x.violation = spec.violation;

    Walker w = walk(diveTemp, x.recordedSeconds);
    x.refused = w.refused;
    x.rows = w.rows;
    x.elapsedSeconds = w.seconds;
    x.lastOrdNo = w.ordCounter;
    x.keptSamples = w.summedSamples;
    x.depthSum = w.summedDepth;
    x.currentTank = w.tank;
    x.sampleViolation = w.freeViolation;
    // The walker counts tanks from 1 and the result arrays start at 0, hence the shift by one.
    for (int t = 0; t < 3; ++t) {
        x.tankSeconds[t] = w.onTank[t + 1];
        x.tankDepthSum[t] = w.depthOnTank[t + 1];
        x.tankSamples[t] = w.samplesOnTank[t + 1];
        x.startPsi[t] = w.firstPsi[t + 1];
        x.endPsi[t] = w.lastPsi[t + 1];
    }
    // Tank 1 starts at the gas page's pressure unless a sample shows more.
    x.startPsi[0] = std::max(x.startPsi[0], spec.startPressure);
    x.endPressure = free ? 0 : spec.endPressure;
    // The tank in use at the end has no closing switch record, so its end pressure is set here,
    // after the copy above. Model 6868 takes the pressure noted at the last switch, the others
    // that of the closing page.
    x.endPsi[x.currentTank - 1] = model_ == 6868 ? w.newPsiAtSwitch : x.endPressure;
    // This has to come last: a tank that is off shows no pressures, whatever the steps above found
    // for it.
    if (!free) {
        const std::array<int, 3> on{set.tank1On, set.tank2On, set.tank3On};
        for (int t = 0; t < 3; ++t)
            if (!on[t])
                x.startPsi[t] = x.endPsi[t] = 0;
    }

    // Pages of the record.

    QByteArray opening(kPageBytes, '\0');
    if (free) {
        // The opening page of a free dive starts with the three depth alarms, taken from the
        // imperial or the metric half of page 9. The flag bytes keep the offsets they have on page
        // 5.
        const QByteArray p5 = EncodePage5(set), p9 = EncodePage9(set);
        opening.replace(0, 6, set.units == 0 ? p9.mid(0, 6) : p9.mid(6, 6));
        opening[8] = p5[8];
        opening[9] = p5[9];
        opening[11] = p5[11];
        opening[14] = p5[14];
    } else {
        opening = EncodePage5(set);
        // The metric limit is stored as digits instead of sixteenths: 125 m gives 0x12 in byte 1
        // and 0x50 in byte 0. The read-back below has a separate formula for it.
        if (set.units == 1) {
            CheckRange(set.maxDepthM, 0, 999, "MAXDEPTH_M");
            opening[1] = char((set.maxDepthM / 100) << 4 | (set.maxDepthM / 10) % 10);
            opening[0] = char((set.maxDepthM % 10) << 4);
        }
    }
    // Set after the copy from page 5, because a dive may have been sampled with another code than
    // the settings name.
    opening[15] = char(code);

    QByteArray second = EncodePage7(set);
    // In a dive record a set bit means the tank was off, so the bits copied from page 7 are
    // replaced with their opposites.
    second[9] = char((set.tank1On ? 0 : 0x02) | (set.tank2On ? 0 : 0x04) | (set.tank3On ? 0 : 0x08));
    // The record has room for one pair of pressures, so the units decide which goes in; the device
    // pages hold both pairs.
    PutWord(second, 12, set.units == 0 ? set.turnPsi : set.turnPsiM);
    PutWord(second, 14, set.units == 0 ? set.endPsi : set.endPsiM);

    QByteArray tissue(kPageBytes, '\0');
    for (int k = 0; k < 8; ++k) {
        tissue[2 * k] = char(spec.tissueWhole[k]);
        tissue[2 * k + 1] = char(spec.tissueFraction[k]);
    }
    QByteArray gas(kPageBytes, '\0');
    CheckRange(spec.otud, 0, 255 * 16 + 15, "OTUD");
    CheckRange(spec.otus, 0, 255 * 16 + 15, "OTUS");
    // The tissue page is full after eight values, so the last two open the gas page.
    gas[0] = char(spec.tissueWhole[8]);
    gas[1] = char(spec.tissueFraction[8]);
    gas[2] = char(spec.tissueWhole[9]);
    gas[3] = char(spec.tissueFraction[9]);
    // The dose is split into a low nibble and the rest: 300 gives 12 and 18, read back as 12 + 16
    // * 18.
    gas[4] = char(spec.otud % 16);
    gas[5] = char(spec.otud / 16);
    gas[6] = char(spec.otus % 16);
    gas[7] = char(spec.otus / 16);
    gas[8] = char(Bcd(spec.surfaceMinutes % 60));
    gas[9] = char(Bcd(spec.surfaceMinutes / 60));
    PutWord(gas, 10, spec.startPressure);
    for (int k = 0; k < 3; ++k) {
        CheckRange(spec.fo2[k], 0, 255, "FO2");
        gas[12 + k] = char(spec.fo2[k]);
    }
    gas[15] = char(spec.startTemp);

    QByteArray closing(kPageBytes, '\0');
    closing[0] = char(Bcd(minutes));
    closing[1] = char(hours);
    closing[2] = char(Bcd(seconds));
    closing[3] = char(spec.violation ? 0x80 : 0);
    closing[4] = char((rawDepth & 0x0F) << 4 | rawFraction);
    closing[5] = char(rawDepth >> 4);
    if (free) {
        closing[6] = char(diveTemp);
        closing[8] = char(spec.custData1);
        closing[9] = char(spec.custData2);
    } else {
        PutWord(closing, 6, spec.endPressure);
        closing[8] = char(spec.lowBatteries & 0x0F);
        closing[9] = char((spec.vari & 7) << 4);
        closing[11] = char(diveTemp);
        closing[12] = char(spec.maxPo2);
        closing[14] = char(spec.decoDive ? 1 : 0);
    }

    // The read-back further down finds the pages by their place in this order. A free dive has no
    // second page, so its later pages move up by one.
    std::vector<QByteArray> record{opening};
    if (!free)
        record.push_back(second);
    record.push_back(tissue);
    record.push_back(gas);
    record.insert(record.end(), pagesData.begin(), pagesData.end());
    record.push_back(closing);
    const int span = geo_.ringEndPage - kFirstRingPage + 1;
    // A longer record would wrap onto its own first pages. For a ring from 164 to 2047 the limit
    // is 1884 pages.
    Check(int(record.size()) <= span, "dive longer than the profile ring");
    for (int k = 0; k < int(record.size()); ++k) {
        const int page = RingPage(first, k);
        x.pages.push_back(page);
        WritePage(page, record[k]);
    }
    x.firstPage = first;
    x.lastPage = x.pages.back();

    AddLogEntry(spec, first, x.lastPage);

    // The rows a correct download stores, read back from the pages just written.
    const QByteArray O = Page(x.pages[0]);
    const QByteArray S = free ? QByteArray(kPageBytes, '\0') : Page(x.pages[1]);
    const QByteArray T = Page(x.pages[free ? 1 : 2]);
    const QByteArray G = Page(x.pages[free ? 2 : 3]);
    const QByteArray C = Page(x.lastPage);
    DcColumns& d = x.diveData;
    d["DIVENO"] = x.diveNo;
    d["MODELID"] = model_;
    d["DIVEDATE"] = x.diveDate;
    d["DIVETIME"] = x.diveTime;
    d["DATATYPE"] = x.dataType;
    d["NEWDAY"] = x.newDay;
    d["CUSTDATA5"] = 10;
    d["GAUGEDIVE"] = YesNo(gauge);
    d["SNAPSHOT"] = free ? int(At(O, 15)) : Lo(At(O, 15));
    int recordedMinutes = 0;
    std::optional<int> recordedSeconds;
    // Zero seconds leave the value unset, and CUSTDATA3 is then missing from the expected row
    // unless the elapsed time supplies it below.
    if (BcdValue(At(C, 2)) > 0)
        recordedSeconds = BcdValue(At(C, 2)) % 60;
    int mdepth = 16 * At(C, 5) + Hi(At(C, 4));
    d["VIOLATION"] = Bit(At(C, 3), 7);
    d["TDEPTH"] = Lo(At(C, 4));
    int diveTempByte = 0;
    if (free) {
        recordedMinutes = 60 * Lo(At(C, 1)) + Lo(At(C, 0));
        diveTempByte = At(C, 6);
        d["CUSTDATA1"] = int(At(C, 8));
        d["CUSTDATA2"] = int(At(C, 9));
    } else {
        recordedMinutes = 60 * Lo(At(C, 1)) + BcdValue(At(C, 0));
        if (gauge && mdepth > 400)
            mdepth = 401;
        else if (!gauge && mdepth > 330)
            mdepth = 330;
        diveTempByte = At(C, 11);
        for (int t = 0; t < 3; ++t) {
            d[QString("TID%1").arg(t + 1)] = SixBcd(S, 3 * t);
            d[QString("TANK%1ON").arg(t + 1)] = YesNo(Bit(At(S, 9), t + 1) == 0);
        }
        d["XLOWBATT"] = Bit(At(C, 8), 0);
        d["XLOWBATT2"] = Bit(At(C, 8), 1);
        d["XLOWBATT3"] = Bit(At(C, 8), 2);
        d["RLOWBATT"] = Bit(At(C, 8), 3);
        d["VARI"] = Hi(At(C, 9)) % 8;
        d["MAXPO2"] = int(At(C, 12));
        d["DECOMDIVE"] = Bit(At(C, 14), 0);
    }
    d["MDEPTH"] = mdepth;
    for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"})
        d[c] = diveTempByte;
    for (int k = 0; k < 8; ++k)
        d[QString("N%1").arg(k + 1)] = Loading(At(T, 2 * k), At(T, 2 * k + 1));
    d["N9"] = Loading(At(G, 0), At(G, 1));
    d["N10"] = Loading(At(G, 2), At(G, 3));
    d["OTUD"] = At(G, 4) + 16 * At(G, 5);
    d["OTUS"] = At(G, 6) + 16 * At(G, 7);
    d["STIME"] = TwoDigits(BcdValue(At(G, 9))) + ":" + TwoDigits(BcdValue(At(G, 8)));
    const int startPressure = WordAt(G, 10);
    d["FO2"] = int(At(G, 12));
    d["FO2GAS2"] = int(At(G, 13));
    d["FO2GAS3"] = int(At(G, 14));
    // Summary. Averages over the rows that were summed; bottom time as one duration.
    if (x.elapsedSeconds > 0 && x.lastOrdNo > 0) {
        if (x.keptSamples > 0)
            d["AVGDEPTH"] = double(x.depthSum) / x.keptSamples;
        // The seconds on a tank are expected even when they are 0, but an average only for a tank
        // with samples, which also avoids a division by zero.
        for (int t = 0; t < 3; ++t) {
            d[QString("BTIME%1").arg(t + 1)] = x.tankSeconds[t];
            if (x.tankSamples[t] > 0)
                d[QString("AVGDEPTH%1").arg(t + 1)] = double(x.tankDepthSum[t]) / x.tankSamples[t];
        }
    }
    (void)startPressure;  // tank 1 starts at it unless a sample shows more (x.startPsi)
    d["SPSI"] = x.startPsi[0];
    d["SPSI2"] = x.startPsi[1];
    d["SPSI3"] = x.startPsi[2];
    d["EPSI"] = x.endPsi[0];
    d["EPSI2"] = x.endPsi[1];
    d["EPSI3"] = x.endPsi[2];
    // The longer of the two times wins. With 305 s walked and 5 minutes recorded, the row shows
    // BTIME 5 and CUSTDATA3 5.
    if (x.elapsedSeconds > 60 * recordedMinutes + recordedSeconds.value_or(0)) {
        d["BTIME"] = x.elapsedSeconds / 60;
        d["CUSTDATA3"] = x.elapsedSeconds % 60;
    } else {
        d["BTIME"] = recordedMinutes;
        if (recordedSeconds)
            d["CUSTDATA3"] = *recordedSeconds;
    }
    if (x.sampleViolation)
        d["VIOLATION"] = 1;

    DcColumns& st = x.diveSettings;
    const uint8_t flags = At(O, 8);
    const int units = Bit(flags, 3);
    st["HOUR"] = Bit(flags, 0);
    st["AUDIBLEALARM"] = Bit(flags, 1);
    st["UNITS"] = units;
    st["FO2"] = Bit(flags, 4);
    st["CONSERVE"] = Bit(flags, 6);
    st["WATER"] = Bit(flags, 7);
    st["MAXNIBG"] = std::min(Lo(At(O, 9)), MaxTissueSegments(model_));
    st["BACKLIGHT"] = int(At(O, 11));
    st["EDTALARM"] = Bit(At(O, 14), 4);
    st["DEPTH1ALARM"] = Bit(At(O, 14), 1);
    st["DEPTH2ALARM"] = Bit(At(O, 14), 2);
    st["DEPTH3ALARM"] = Bit(At(O, 14), 3);
    // Bit 5 means GAUGE in a free dive and DEEPSTOP in the others. In both branches the column
    // names follow the units, so the row has the imperial or the metric column but not both.
    if (free) {
        st["GAUGE"] = Bit(flags, 5);
        for (int k = 0; k < 3; ++k) {
            const uint8_t lo = At(O, 2 * k), hi = At(O, 2 * k + 1);
            if (units == 0)
                st[QString("MAXDEPTH%1").arg(k + 1)] = 16 * hi + Hi(lo);
            else
                st[QString("MAXDEPTH%1_M").arg(k + 1)] = 16 * Lo(hi) + Hi(lo);
        }
    } else {
        st["DEEPSTOP"] = Bit(flags, 5);
        if (units == 0)
            st["MAXDEPTH"] = 16 * At(O, 1) + Hi(At(O, 0));
        else
            st["MAXDEPTH_M"] = 100 * Hi(At(O, 1)) + 10 * Lo(At(O, 1)) + Hi(At(O, 0));
        st["EDT"] = 100 * Lo(At(O, 3)) + BcdValue(At(O, 2));
        st["PO2"] = int(At(O, 5));
        st["PO2GAS2"] = int(At(O, 6));
        st["PO2GAS3"] = int(At(O, 7));
        st["DTR"] = BcdValue(At(O, 10));
        st["RESERVED3"] = Bit(At(O, 12), 6);
        st["SAFETYTIME"] = SafetyCode(Lo(At(O, 12)), Hi(At(O, 13)));
        if (units == 0)
            st["SAFETYDEPTH"] = std::min(Lo(At(O, 13)), 2);
        else
            st["SAFETYDEPTH_M"] = std::min(Lo(At(O, 13)), 3);
        st["NDL"] = 0;
        st["DIVESAMPLE"] = int(At(O, 15));
        st[units == 0 ? "TURNPSI" : "TURNPSI_M"] = WordAt(S, 12);
        st[units == 0 ? "ENDPSI" : "ENDPSI_M"] = WordAt(S, 14);
        st["TMT23USE"] = 0;
        st["BUDTID1"] = 0;
        st["BUDTID2"] = 0;
        st["BUDTID3"] = 0;
    }
    for (const auto& r : x.rows)
        x.details.push_back(DetailsColumns(r));
    return x;
}

DcColumns DcDiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    // Works on a copy, so one expectation can be completed for several serial numbers or firmware
    // revisions.
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

DcColumns DcImageBuilder::ExpectedDeviceSettings(const QString& firmwareRev) const {
    // The pages are read as they are now, so bytes changed with SetByte count here. The
    // expectations AddDive has returned are fixed when it returns.
    const QByteArray p0 = Page(0), p5 = Page(5), p7 = Page(7), p9 = Page(9);
    DcColumns c;
    c["DCID"] = model_;
    c["DCSERIALNO"] = SixBcd(p0, 10);
    c["FIRMWAREREV"] = firmwareRev;
    c["ALTTIME"] = 0;
    const uint8_t flags = At(p5, 8);
    const int units = Bit(flags, 3);
    c["HOUR"] = Bit(flags, 0);
    c["AUDIBLEALARM"] = Bit(flags, 1);
    c["UNITS"] = units;
    c["FO2"] = Bit(flags, 4);
    c["DEEPSTOP"] = Bit(flags, 5);
    c["CONSERVE"] = Bit(flags, 6);
    c["WATER"] = Bit(flags, 7);
    const auto imperialDepth = [](const QByteArray& p, int at) { return (At(p, at) >> 4) + 16 * At(p, at + 1); };
    // A metric depth takes only the low nibble of the second byte, so it reads back up to 255. For
    // example 40 m is stored as 0x80 0x02 and gives 8 + 32.
    const auto metricDepth = [](const QByteArray& p, int at) { return (At(p, at) >> 4) + 16 * Lo(At(p, at + 1)); };
    c["MAXDEPTH"] = imperialDepth(p5, 0);
    c["EDT"] = BcdValue(At(p5, 2)) + 100 * Lo(At(p5, 3));
    c["PO2"] = int(At(p5, 5));
    c["PO2GAS2"] = int(At(p5, 6));
    c["PO2GAS3"] = int(At(p5, 7));
    c["MAXNIBG"] = std::min(Lo(At(p5, 9)), MaxTissueSegments(model_));
    c["DTR"] = BcdValue(At(p5, 10));
    c["BACKLIGHT"] = int(At(p5, 11));
    c["RESERVED3"] = Bit(At(p5, 12), 6);
    c["SAFETYTIME"] = SafetyCode(Lo(At(p5, 12)), Hi(At(p5, 13)));
    if (units == 0)
        c["SAFETYDEPTH"] = std::min(Lo(At(p5, 13)), 2);
    else
        c["SAFETYDEPTH_M"] = std::min(Lo(At(p5, 13)), 3);
    c["EDTALARM"] = Bit(At(p5, 14), 4);
    c["NDL"] = 0;
    const int a1 = Bit(At(p5, 14), 1);
    // An alarm counts only if the one before it is on, so with the first off all three are
    // expected as 0. The settings of a dive take the bits one by one.
    const int a2 = a1 ? Bit(At(p5, 14), 2) : 0;
    const int a3 = a2 ? Bit(At(p5, 14), 3) : 0;
    c["DEPTH1ALARM"] = a1;
    c["DEPTH2ALARM"] = a2;
    c["DEPTH3ALARM"] = a3;
    c["DIVESAMPLE"] = int(At(p5, 15));
    c["TID1"] = SixBcd(p7, 0);
    c["TID2"] = SixBcd(p7, 3);
    c["TID3"] = SixBcd(p7, 6);
    c["TANK1ON"] = Bit(At(p7, 9), 1);
    c["TANK2ON"] = Bit(At(p7, 9), 2);
    c["TANK3ON"] = Bit(At(p7, 9), 3);
    c["TMT23USE"] = 0;
    c["BUDTID1"] = 0;
    c["BUDTID2"] = 0;
    c["BUDTID3"] = 0;
    c["MAXDEPTH_M"] = metricDepth(p7, 10);
    c["TURNPSI"] = WordAt(p7, 12);
    c["ENDPSI"] = WordAt(p7, 14);
    c["MAXDEPTH1"] = imperialDepth(p9, 0);
    c["MAXDEPTH2"] = imperialDepth(p9, 2);
    c["MAXDEPTH3"] = imperialDepth(p9, 4);
    c["MAXDEPTH1_M"] = metricDepth(p9, 6);
    c["MAXDEPTH2_M"] = metricDepth(p9, 8);
    c["MAXDEPTH3_M"] = metricDepth(p9, 10);
    c["TURNPSI_M"] = WordAt(p9, 12);
    c["ENDPSI_M"] = WordAt(p9, 14);
    return c;
}

int DcImageBuilder::AddLogEntry(const DcDiveSpec& spec, int first, int last) {
    Check(entries_ < kLogEntries, "the logbook holds 256 entries");
    const int index = entries_;
    const auto [entryPage, half] = EntryAddress(index);
    QByteArray p = Page(entryPage);
    // Only this half of the page is replaced, because the other may hold a neighbouring entry.
    // EncodeEntry can still throw here, and nothing has been changed by then.
    p.replace(half, 8, EncodeEntry(spec, first, last));
    WritePage(entryPage, p);
    if (entries_ == 0)
        oldestFirst_ = first;
    ++entries_;
    // The next dive follows directly after this one, wrapping at the ring's end, unless
    // SetNextProfilePage or the dive itself names another page.
    nextPage_ = RingPage(last, 1);
    pointers_.logStartPage = EntryAddress(0).first;
    pointers_.logStartOffset = EntryAddress(0).second;
    pointers_.logEndPage = entryPage;
    pointers_.logEndOffset = half;
    pointers_.profileStartPage = oldestFirst_;
    pointers_.profileEndPage = last;
    WritePointers();
    return index;
}

QByteArray DcImageBuilder::LinkImage() const {
    QByteArray image;
    // Each page goes out as 16 bytes and a checksum, and one zero byte ends the stream, so 4096
    // pages make 69633 bytes.
    image.reserve(geo_.pages * 17 + 1);
    for (int p = 0; p < geo_.pages; ++p) {
        const QByteArray page = mem_.mid(p * kPageBytes, kPageBytes);
        int sum = 0;
        for (char c : page)
            sum += uint8_t(c);
        image += page;
        // The checksum is the low byte of the sum. It is worked out on each call, so bytes changed
        // by a test still travel with a matching one.
        image += char(sum & 0xFF);
    }
    image += '\0';
    return image;
}

void DcImageBuilder::SetByte(int page, int offset, uint8_t value) {
    CheckRange(page, 0, geo_.pages - 1, "page");
    CheckRange(offset, 0, kPageBytes - 1, "offset");
    mem_[page * kPageBytes + offset] = char(value);
}

uint8_t DcImageBuilder::Byte(int page, int offset) const {
    CheckRange(page, 0, geo_.pages - 1, "page");
    CheckRange(offset, 0, kPageBytes - 1, "offset");
    return uint8_t(mem_[page * kPageBytes + offset]);
}

QByteArray DcImageBuilder::Page(int page) const {
    CheckRange(page, 0, geo_.pages - 1, "page");
    return mem_.mid(page * kPageBytes, kPageBytes);
}

void DcImageBuilder::WritePage(int page, const QByteArray& bytes) {
    CheckRange(page, 0, geo_.pages - 1, "page");
    // The bytes are cut or padded to exactly one page. Replacing them with another length would
    // shift the pages that follow.
    mem_.replace(page * kPageBytes, kPageBytes, bytes.left(kPageBytes).leftJustified(kPageBytes, '\0'));
}

void DcImageBuilder::SetEntryByte(int entryIndex, int b, uint8_t value) {
    CheckRange(entryIndex, 0, kLogEntries - 1, "entry");
    CheckRange(b, 0, 7, "entry byte");
    const auto [page, half] = EntryAddress(entryIndex);
    SetByte(page, half + b, value);
}

void DcImageBuilder::SetEntryPages(int entryIndex, int firstPage, int lastPage) {
    if (model_ == 6871) {
        const auto [page, half] = EntryAddress(entryIndex);
        SetEntryByte(entryIndex, 4, uint8_t(firstPage & 0xFF));
        // Bytes 5 and 7 also hold parts of the year in their upper three bits, so those are read
        // and put back. The other layouts below give all three bytes to the page numbers and
        // simply overwrite them.
        SetEntryByte(entryIndex, 5, uint8_t((Byte(page, half + 5) & 0xE0) | ((firstPage >> 8) & 0x1F)));
        SetEntryByte(entryIndex, 6, uint8_t(lastPage & 0xFF));
        SetEntryByte(entryIndex, 7, uint8_t((Byte(page, half + 7) & 0xE0) | ((lastPage >> 8) & 0x1F)));
        return;
    }
    SetEntryByte(entryIndex, 5, uint8_t(firstPage & 0xFF));
    SetEntryByte(entryIndex, 6, uint8_t(((firstPage >> 8) & 0x0F) | ((lastPage & 0x0F) << 4)));
    SetEntryByte(entryIndex, 7, uint8_t((lastPage >> 4) & 0xFF));
}

void DcImageBuilder::SetPointers(const DcPointers& p) {
    // These values stay until the next AddLogEntry, which sets the pointers again from its own
    // entries.
    pointers_ = p;
    WritePointers();
}

void DcImageBuilder::WritePointers() {
    const auto& p = pointers_;
    QByteArray page = Page(4);
    // The log pointers are byte addresses, not page numbers: page 163 at offset 8 is 2616, or
    // 0x0A38, written as 0x38 0x0A.
    const int logStart = p.logStartPage * 16 + p.logStartOffset;
    const int logEnd = p.logEndPage * 16 + p.logEndOffset;
    page[4] = char(logStart & 0xFF);
    page[5] = char((logStart >> 8) & 0x0F);
    page[6] = char(logEnd & 0xFF);
    page[7] = char((logEnd >> 8) & 0x0F);
    if (geo_.lastPage > 4095) {
        PutWord(page, 8, p.profileStartPage);
        PutWord(page, 10, p.profileEndPage);
    } else {
        PutWord(page, 8, (p.profileStartPage & 0x0FFF) * 16);
        PutWord(page, 10, (p.profileEndPage & 0x0FFF) * 16);
    }
    WritePage(4, page);
}

}  // namespace testsupport
