#include "support/dc_image_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

constexpr int kPageBytes = 16;
constexpr int kFirstLogPage = 36;
constexpr int kLogEntries = 256;
constexpr int kFirstRingPage = 164;

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("DcImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

// Depth (or other value) × 16 as a little-endian pair.
void PutTimes16(QByteArray& page, int at, int value) {
    const int v = value * 16;
    page[at] = char(v & 0xFF);
    page[at + 1] = char((v >> 8) & 0xFF);
}

void PutWord(QByteArray& page, int at, int value) {
    page[at] = char(value & 0xFF);
    page[at + 1] = char((value >> 8) & 0xFF);
}

void PutSixBcd(QByteArray& page, int at, int value) {
    CheckRange(value, 0, 999999, "transmitter ID out of range");
    page[at] = char(DcImageBuilder::Bcd(value / 10000));
    page[at + 1] = char(DcImageBuilder::Bcd((value / 100) % 100));
    page[at + 2] = char(DcImageBuilder::Bcd(value % 100));
}

QString TwoDigits(int v) { return QString::asprintf("%02d", v); }

int IntervalOf(int code, bool free) {
    if (free)
        return 1;
    switch (code) {
    case 0: return 2;
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    default: return 0;
    }
}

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
    const int p = s.pressure / 5;
    QByteArray r(8, '\0');
    r[0] = char((s.lostLink ? 0x80 : 0) | (s.o2bg << 4) | (s.tank << 2) | (p >> 8));
    r[1] = char(p & 0xFF);
    r[2] = char(((s.depth & 0x0F) << 4) | s.fraction);
    r[3] = char((s.vari << 5) | (s.depth >> 4));
    r[4] = char(s.ntime & 0xFF);
    r[5] = char(((s.vstatus & 1) ? 0x80 : 0) | ((s.stopDepth / 10) << 4) | ((s.vstatus & 64) ? 0x08 : 0) |
                (s.tempChange > 0 ? 0x04 : 0) | (s.ntime >> 8));
    r[6] = char(s.atrm & 0xFF);
    r[7] = char((s.tlbg << 4) | (std::abs(s.tempChange) << 2) | (s.atrm >> 8));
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
    const int o = s.oldPressure / 2, n = s.newPressure / 2;
    QByteArray r(8, '\0');
    r[0] = char(0xAA);
    r[1] = char((s.lostLink ? 0x08 : 0) | s.tank);
    r[3] = char(o & 0xFF);
    r[4] = char(((o >> 8) << 4) | (n >> 8));
    r[5] = char(n & 0xFF);
    r[6] = char(((s.depth >> 8) << 7) | s.o2);
    r[7] = char(s.depth & 0xFF);
    return r;
}

QByteArray EncodeGap(const DcGap& g) {
    CheckRange(g.minutes, 0, 99, "gap minutes");
    CheckRange(g.seconds, 0, 99, "gap seconds");
    QByteArray r(8, '\0');
    r[0] = char(0xBB);
    r[1] = char(DcImageBuilder::Bcd(g.minutes));
    r[2] = char(DcImageBuilder::Bcd(g.seconds));
    return r;
}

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

// The profile walk a converter makes over a dive's records, kept as running state.
struct ProfileWalk {
    int model = 6877;
    bool gauge = false;
    int interval = 0;
    int mDepth = 0;
    int diveTemp = 0;
    std::array<int, 3> tankOn{1, 1, 1};

    int elapsed = 0, rowCount = 0, cur = 1, prev = 1;
    bool lastLost = false;
    int lastTlbg = 0, lastO2bg = 0, lastVari = 0, lastNtime = 0, lastSdepth = 0;
    int runningTemp = 0;
    double maxFine = 0, keptFine = 0;
    bool inStop = false;
    int stopDepth = 0, stopNtime = 0;
    int depthSum = 0, keptSamples = 0;
    std::array<int, 4> tankTime{}, tankBase{}, tankDepth{}, tankCount{}, spsi{}, epsi{};
    int lastSwitch = 0, lastNewPressure = 0, violation = 0;
    std::vector<DcExpectedRow> rows;

    void Start(int startPressure, int startTemp) {
        spsi[1] = startPressure;
        lastNewPressure = startPressure;
        runningTemp = startTemp;
    }

    void Sample(const DcSample& s) {
        elapsed += interval;
        DcExpectedRow r;
        r.kind = DcExpectedRow::Kind::Sample;
        r.ordNo = rowCount + 1;
        r.tankNo = cur;
        r.bTime = elapsed;
        r.lostLink = s.lostLink;
        lastLost = s.lostLink;
        auto drop = [&] { elapsed -= interval; };
        if (s.tank != cur || s.tlbg > 8 || s.o2bg > 5)
            return drop();
        r.tlbg = s.tlbg;
        r.o2bg = s.o2bg;
        r.newSpsi = lastLost ? 0 : s.pressure;
        if (s.pressure > 0 && spsi[cur] == 0)
            spsi[cur] = s.pressure;
        int depth = s.depth;
        if (depth > 330 && !gauge)
            depth = 330;
        depth = std::min(depth, mDepth);
        r.depth = depth;
        r.fo2 = s.fraction;
        maxFine = std::max(maxFine, depth + s.fraction / 16.0);
        if (maxFine > mDepth)
            r.fo2 = 0;
        if (depth == 0 || std::abs(keptFine - maxFine) > 100)
            return drop();
        keptFine = maxFine;
        r.vari = std::min(s.vari, 5);
        r.nTime = s.ntime;
        r.sDepth = s.stopDepth;
        if (r.tlbg == 8 && r.sDepth == 0 && !gauge)
            r.sDepth = 10;
        if (r.sDepth > 0) {
            inStop = true;
            stopDepth = r.sDepth;
            stopNtime = r.nTime;
        } else if (inStop && stopNtime > 1 && r.nTime > 0 && r.nTime - stopNtime <= 1) {
            r.sDepth = stopDepth;
            stopNtime = r.nTime;
        } else {
            inStop = false;
            stopDepth = 0;
            stopNtime = 0;
        }
        r.vStatus = s.vstatus;
        if (s.atrm > 511)
            return drop();
        r.atrm = s.atrm;
        runningTemp += s.tempChange;
        runningTemp = std::clamp(runningTemp, std::min(diveTemp, 255), 255);
        r.temp = runningTemp;
        tankTime[cur] = tankBase[cur] + elapsed - lastSwitch;
        depthSum += depth;
        tankDepth[cur] += depth;
        tankCount[cur] += 1;
        ++keptSamples;
        lastTlbg = r.tlbg;
        lastO2bg = r.o2bg;
        lastVari = r.vari;
        lastNtime = r.nTime;
        lastSdepth = r.sDepth;
        ++rowCount;
        rows.push_back(r);
    }

    void Switch(const DcSwitch& s, const QByteArray& bytes) {
        if (s.tank >= 1)
            cur = s.tank;
        DcExpectedRow r;
        r.kind = DcExpectedRow::Kind::Switch;
        r.tankNo = cur;
        r.lostLink = s.lostLink;
        r.switched = cur != prev;
        r.bTime = elapsed;
        tankTime[prev] = tankBase[prev] + elapsed - lastSwitch;
        tankBase[prev] = tankTime[prev];
        lastSwitch = elapsed;
        r.oldEpsi = s.oldPressure;
        r.newSpsi = s.lostLink ? 0 : s.newPressure;
        epsi[prev] = s.oldPressure;
        // Model 6876 keeps the new gas beside the depth's high bit; the others are read
        // from the byte that also carries the new pressure's low bits.
        r.fo2 = (model == 6876 ? uint8_t(bytes[6]) : uint8_t(bytes[5])) & 0x7F;
        for (int t = 1; t <= 3; ++t) {
            if (cur == t && spsi[t] == 0 && !s.lostLink) {
                if (!tankOn[t - 1])
                    r.newSpsi = 0;
                spsi[t] = r.newSpsi;
            }
        }
        lastNewPressure = r.newSpsi;
        if (cur == prev && s.lostLink == lastLost)
            return;
        if (rowCount > 0)
            ++rowCount;
        r.ordNo = rowCount;
        int depth = s.depth;
        if (depth > 330)
            depth = 331;
        depth = std::min(depth, mDepth);
        if (depth > maxFine)
            maxFine = depth;
        r.depth = depth;
        r.tlbg = lastTlbg;
        r.o2bg = lastO2bg;
        r.vari = lastVari;
        r.nTime = lastNtime;
        r.sDepth = lastSdepth;
        r.temp = runningTemp;
        prev = cur;
        rows.push_back(r);
    }

    void Gap(const DcGap& g) {
        const DcExpectedRow* source = nullptr;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (!it->switched) {
                source = &*it;
                break;
            }
        }
        if (!source)
            return;
        const DcExpectedRow src = *source;
        const int count = (60 * g.minutes + g.seconds) / interval;
        if (rowCount > 0)
            ++rowCount;
        for (int i = 0; i < count; ++i) {
            DcExpectedRow r = src;
            r.kind = DcExpectedRow::Kind::Filler;
            elapsed += interval;
            r.ordNo = rowCount + 1;
            r.bTime = elapsed;
            r.depth = 0;
            if (src.sDepth == 0)
                r.nTime = 599;
            r.fo2 = 0;
            ++rowCount;
            rows.push_back(r);
        }
    }

    void Free(const DcFreeSample& s) {
        elapsed += interval;
        DcExpectedRow r;
        r.kind = DcExpectedRow::Kind::FreeSample;
        r.ordNo = rowCount + 1;
        r.bTime = elapsed;
        r.tlbg = std::min(s.tlbg, 8);
        if (r.tlbg == 8) {
            r.vStatus = 1;
            r.o2bg = 5;
            violation = 1;
        }
        int depth = s.depth > 400 ? 401 : s.depth;
        depth = std::min(depth, mDepth);
        r.depth = depth;
        r.fo2 = s.fraction;
        maxFine = std::max(maxFine, depth + s.fraction / 16.0);
        if (maxFine > mDepth)
            r.fo2 = 0;
        if (s.ntime > 1023) {
            elapsed -= interval;
            return;
        }
        r.nTime = s.ntime;
        depthSum += depth;
        ++keptSamples;
        r.temp = runningTemp;
        lastLost = false;
        ++rowCount;
        rows.push_back(r);
    }
};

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
    CheckRange(v, 0, 99, "BCD value");
    return uint8_t((v / 10) << 4 | (v % 10));
}

DcImageBuilder::DcImageBuilder(int modelId)
    : model_(modelId), geo_(DcGeometry::For(modelId)), mem_(geo_.pages * kPageBytes, '\0') {
    SetSerialNumber(123456);
    SetSettings(settings_);
    const int empty = geo_.lastPage == 2047 ? 67 : 163;
    pointers_.logStartPage = pointers_.logEndPage = empty;
    WritePointers();
}

void DcImageBuilder::SetSerialNumber(int serial) {
    QByteArray p = Page(0);
    PutSixBcd(p, 10, serial);
    WritePage(0, p);
}

QByteArray DcImageBuilder::EncodePage5(const DcSettings& s) {
    QByteArray p(kPageBytes, '\0');
    CheckRange(s.maxDepth, 0, 4095, "MAXDEPTH");
    CheckRange(s.edt, 0, 1599, "EDT");
    PutTimes16(p, 0, s.maxDepth);
    p[2] = char(Bcd(s.edt % 100));
    p[3] = char(s.edt / 100);
    p[4] = char(s.page5Byte4);
    p[5] = char(s.po2);
    p[6] = char(s.po2Gas2);
    p[7] = char(s.po2Gas3);
    p[8] = char(s.hour | s.audibleAlarm << 1 | s.units << 3 | s.fo2 << 4 | s.deepStop << 5 |
                s.conserve << 6 | s.water << 7);
    p[9] = char(s.maxNibg);
    p[10] = char(Bcd(s.dtr));
    p[11] = char(s.backlight);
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
    settings_ = s;
    WritePage(5, EncodePage5(s));
    WritePage(7, EncodePage7(s));
    WritePage(9, EncodePage9(s));
}

void DcImageBuilder::SetLogStart(int position) {
    Check(entries_ == 0, "SetLogStart after a dive was added");
    CheckRange(position, 0, kLogEntries - 1, "logbook position");
    logStart_ = position;
}

void DcImageBuilder::SetNextProfilePage(int page) {
    CheckRange(page, kFirstRingPage, geo_.ringEndPage, "profile page outside the ring");
    nextPage_ = page;
}

int DcImageBuilder::RingPage(int first, int k) const {
    const int p = first + k;
    return p > geo_.ringEndPage ? p - geo_.ringEndPage + kFirstRingPage - 1 : p;
}

std::pair<int, int> DcImageBuilder::EntryAddress(int entryIndex) const {
    const int pos = (logStart_ + entryIndex) % kLogEntries;
    return {kFirstLogPage + pos / 2, (pos % 2) * 8};
}

QByteArray DcImageBuilder::EncodeEntry(const DcDiveSpec& spec, int first, int last) const {
    Check(spec.date.isValid() && spec.time.isValid(), "dive date and time must be valid");
    const int h24 = spec.time.hour();
    const bool pm = h24 >= 12;
    const int h12 = h24 % 12 == 0 ? 12 : h24 % 12;
    const int minute = spec.time.minute();
    const int day = spec.date.day(), month = spec.date.month();
    const int year = spec.date.year() - 2000;
    QByteArray e(8, '\0');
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
        e[3] = char(day % 10 | (day / 10) << 4 | (year / 10) << 6);
        e[4] = char(year % 10 | month << 4);
        return e;
    }
    switch (model_) {
    case 6871: case 6789: case 6790: case 6870: case 6766: case 6768: case 6778: case 6876:
        Check(false, "logbook layout of this model is not built");
    }
    Check(spec.mode != DcDiveMode::Other, "this logbook has no dive mode 3");
    CheckRange(year, 0, 127, "year");
    e[0] = char(Bcd(minute));
    e[1] = char((pm ? 0x80 : 0) | (h12 / 10) << 4 | h12 % 10);
    if (spec.mode == DcDiveMode::Free) {
        CheckRange(spec.diveNo, 0, 127, "dive number");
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
    Check(entries_ < kLogEntries, "the logbook holds 256 entries");
    const bool free = spec.mode == DcDiveMode::Free;
    const bool gauge = spec.mode == DcDiveMode::Gauge;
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
    const int rawFraction = spec.maxDepthFraction.value_or(spec.maxDepth ? 0 : deepest % 16);
    CheckRange(rawDepth, 0, 4095, "maximum depth");
    CheckRange(rawFraction, 0, 15, "maximum depth fraction");
    x.mDepth = rawDepth;
    if (!free && gauge && x.mDepth > 400)
        x.mDepth = 401;
    else if (!free && !gauge && x.mDepth > 330)
        x.mDepth = 330;
    x.tDepth = rawFraction;

    // The profile walk, twice when the dive's temperature is the lowest one reached.
    auto walk = [&](int diveTemp) {
        ProfileWalk w;
        w.model = model_;
        w.gauge = gauge;
        w.interval = x.sampleInterval;
        w.mDepth = x.mDepth;
        w.diveTemp = diveTemp;
        w.tankOn = {set.tank1On, set.tank2On, set.tank3On};
        w.Start(spec.startPressure, spec.startTemp);
        if (free) {
            for (const auto& s : spec.freeSamples)
                if (!AllZero(EncodeFreeSample(s)))
                    w.Free(s);
            return w;
        }
        for (const auto& rec : spec.records) {
            if (auto* s = std::get_if<DcSample>(&rec)) {
                if (!AllZero(EncodeSample(*s)))
                    w.Sample(*s);
            } else if (auto* sw = std::get_if<DcSwitch>(&rec)) {
                w.Switch(*sw, EncodeSwitch(*sw));
            } else {
                Check(w.interval > 0, "a gap needs a sample interval code of 0 to 3");
                w.Gap(std::get<DcGap>(rec));
            }
        }
        return w;
    };
    int diveTemp = spec.temp.value_or(0);
    if (free) {
        diveTemp = spec.temp.value_or(spec.startTemp);
    } else if (!spec.temp) {
        const ProfileWalk probe = walk(std::numeric_limits<int>::min() / 2);
        diveTemp = spec.startTemp;
        for (const auto& r : probe.rows)
            diveTemp = std::min(diveTemp, r.temp);
    }
    CheckRange(diveTemp, 0, 255, "temperature");
    x.temp = diveTemp;
    ProfileWalk w = walk(diveTemp);
    x.rows = w.rows;
    x.elapsedSeconds = w.elapsed;
    x.lastOrdNo = w.rowCount;
    x.keptSamples = w.keptSamples;
    x.depthSum = w.depthSum;
    x.currentTank = w.cur;
    x.sampleViolation = w.violation;
    for (int t = 0; t < 3; ++t) {
        x.tankSeconds[t] = w.tankTime[t + 1];
        x.tankDepthSum[t] = w.tankDepth[t + 1];
        x.tankSamples[t] = w.tankCount[t + 1];
        x.startPsi[t] = w.spsi[t + 1];
        x.endPsi[t] = w.epsi[t + 1];
    }
    x.startPsi[0] = std::max(x.startPsi[0], spec.startPressure);
    x.endPressure = free ? 0 : spec.endPressure;
    x.endPsi[x.currentTank - 1] = model_ == 6868 ? w.lastNewPressure : x.endPressure;
    if (!free) {
        const std::array<int, 3> on{set.tank1On, set.tank2On, set.tank3On};
        for (int t = 0; t < 3; ++t)
            if (!on[t])
                x.startPsi[t] = x.endPsi[t] = 0;
    }

    // Pages of the record.
    const int duration = spec.durationSeconds.value_or(x.elapsedSeconds);
    CheckRange(duration, 0, 15 * 3600 + 59 * 60 + 59, "duration");
    const int hours = duration / 3600, minutes = (duration / 60) % 60, seconds = duration % 60;
    x.bTime = free ? 60 * hours + minutes % 10 : 60 * hours + minutes;
    x.custData3 = seconds;
    x.violation = spec.violation;

    QByteArray opening(kPageBytes, '\0');
    if (free) {
        const QByteArray p5 = EncodePage5(set), p9 = EncodePage9(set);
        opening.replace(0, 6, set.units == 0 ? p9.mid(0, 6) : p9.mid(6, 6));
        opening[8] = p5[8];
        opening[9] = p5[9];
        opening[11] = p5[11];
        opening[14] = p5[14];
    } else {
        opening = EncodePage5(set);
        if (set.units == 1) {
            CheckRange(set.maxDepthM, 0, 999, "MAXDEPTH_M");
            opening[1] = char((set.maxDepthM / 100) << 4 | (set.maxDepthM / 10) % 10);
            opening[0] = char((set.maxDepthM % 10) << 4);
        }
    }
    opening[15] = char(code);

    QByteArray second = EncodePage7(set);
    second[9] = char((set.tank1On ? 0 : 0x02) | (set.tank2On ? 0 : 0x04) | (set.tank3On ? 0 : 0x08));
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
    gas[0] = char(spec.tissueWhole[8]);
    gas[1] = char(spec.tissueFraction[8]);
    gas[2] = char(spec.tissueWhole[9]);
    gas[3] = char(spec.tissueFraction[9]);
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

    std::vector<QByteArray> record{opening};
    if (!free)
        record.push_back(second);
    record.push_back(tissue);
    record.push_back(gas);
    record.insert(record.end(), pagesData.begin(), pagesData.end());
    record.push_back(closing);
    const int span = geo_.ringEndPage - kFirstRingPage + 1;
    Check(int(record.size()) <= span, "dive longer than the profile ring");
    for (int k = 0; k < int(record.size()); ++k) {
        const int page = RingPage(first, k);
        x.pages.push_back(page);
        WritePage(page, record[k]);
    }
    x.firstPage = first;
    x.lastPage = x.pages.back();

    // Logbook entry and pointers.
    const auto [entryPage, half] = EntryAddress(entries_);
    QByteArray p = Page(entryPage);
    p.replace(half, 8, EncodeEntry(spec, first, x.lastPage));
    WritePage(entryPage, p);
    if (entries_ == 0)
        oldestFirst_ = first;
    ++entries_;
    nextPage_ = RingPage(x.lastPage, 1);
    pointers_.logStartPage = EntryAddress(0).first;
    pointers_.logStartOffset = EntryAddress(0).second;
    pointers_.logEndPage = entryPage;
    pointers_.logEndOffset = half;
    pointers_.profileStartPage = oldestFirst_;
    pointers_.profileEndPage = x.lastPage;
    WritePointers();
    return x;
}

QByteArray DcImageBuilder::LinkImage() const {
    QByteArray image;
    image.reserve(geo_.pages * 17 + 1);
    for (int p = 0; p < geo_.pages; ++p) {
        const QByteArray page = mem_.mid(p * kPageBytes, kPageBytes);
        int sum = 0;
        for (char c : page)
            sum += uint8_t(c);
        image += page;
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
    mem_.replace(page * kPageBytes, kPageBytes, bytes.left(kPageBytes).leftJustified(kPageBytes, '\0'));
}

void DcImageBuilder::SetEntryByte(int entryIndex, int b, uint8_t value) {
    CheckRange(entryIndex, 0, kLogEntries - 1, "entry");
    CheckRange(b, 0, 7, "entry byte");
    const auto [page, half] = EntryAddress(entryIndex);
    SetByte(page, half + b, value);
}

void DcImageBuilder::SetEntryPages(int entryIndex, int firstPage, int lastPage) {
    SetEntryByte(entryIndex, 5, uint8_t(firstPage & 0xFF));
    SetEntryByte(entryIndex, 6, uint8_t(((firstPage >> 8) & 0x0F) | ((lastPage & 0x0F) << 4)));
    SetEntryByte(entryIndex, 7, uint8_t((lastPage >> 4) & 0xFF));
}

void DcImageBuilder::SetPointers(const DcPointers& p) {
    pointers_ = p;
    WritePointers();
}

void DcImageBuilder::WritePointers() {
    const auto& p = pointers_;
    QByteArray page = Page(4);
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
