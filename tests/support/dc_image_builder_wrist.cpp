/*
 * Encodes dives for two related models into 16-byte pages of a page ring and predicts the rows a
 * converter should produce from those bytes. AddDive assembles header pages, profile pages and an
 * end record, enters the dive in the logbook of base_, writes the pages and returns the result of
 * Expect. Expect decodes the memory again by walking the profile with a running clock, tank,
 * pressure and temperature, so record order matters. model_ selects the byte layout on both sides,
 * and each encoder must stay the mirror image of its decoding step in Expect.
 */
#include "support/dc_image_builder_wrist.h"
#include "support/builder_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace testsupport {

using namespace builder_bytes;

namespace {

constexpr int kPageBytes = 16;
// Both end pages belong to the ring, hence the + 1. Expect also uses this length to make a page
// distance positive when a record wraps.
constexpr int kRingPages = WristImageBuilder::kRingEnd - WristImageBuilder::kRingStart + 1;
constexpr int kBarGraphLimit = 5;  // tissue bar-graph segments of both models
// Settings, transmitter, tissue and gas pages come before the profile, in the order AddDive puts
// them into the record.
constexpr int kHeaderPages = 4;

// Throws rather than clamps: the packed fields share bytes, and a value that is too wide would
// change its neighbour.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(std::string("WristImageBuilder: ") + what);
}

void CheckRange(int v, int lo, int hi, const char* what) { Check(v >= lo && v <= hi, what); }

uint8_t Bcd(int v) { return DcImageBuilder::Bcd(v); }

// 12-bit value: the high nibble of the low byte and all of the high byte.
void Put12(QByteArray& p, int at, int v) {
    // Example: 45 is 0x02D, so the bytes become 0xD0 and 0x02. The low nibble of the first byte is
    // cleared, so a fraction that shares it has to be OR-ed in after this call.
    CheckRange(v, 0, 4095, "12-bit value");
    p[at] = char((v & 0x0F) << 4);
    p[at + 1] = char(v >> 4);
}

// Two decimal digits go into each byte, the most significant pair first: 123456 is split into 12,
// 34 and 56.
void PutSixBcd(QByteArray& p, int at, int v) {
    CheckRange(v, 0, 999999, "transmitter ID");
    p[at] = char(Bcd(v / 10000));
    p[at + 1] = char(Bcd(v / 100 % 100));
    p[at + 2] = char(Bcd(v % 100));
}

QString TwoDigits(int v) { return QString::asprintf("%02d", v); }

void CheckFlag(int v, const char* what) { CheckRange(v, 0, 1, what); }

}  // namespace

// model_ is fixed for the life of the builder, because dives already in memory can be decoded only
// with the layout they were written in.
WristImageBuilder::WristImageBuilder(int modelId) : model_(modelId), base_(modelId) {
    Check(modelId == 6876 || modelId == 6766, "models 6876 and 6766 only");
}

// Bytes 8, 10 and 11 hold the same fields in each layout; the others depend on the model, the mode
// or both. The flags are checked even where the chosen layout has no place for them.
QByteArray WristImageBuilder::EncodeFirstPage(const WrDiveSpec& d, int byte15) const {
    const WrSettings& s = d.settings;
    const bool free = d.mode == DcDiveMode::Free;
    const bool m6876 = model_ == 6876;
    for (int f : {s.hour, s.audibleAlarm, s.units, s.fo2, s.conserve, s.water, s.bit2, s.bit5, s.ndl, s.edtAlarm,
                  s.tmt23use, s.depthAlarm[0], s.depthAlarm[1], s.depthAlarm[2]})
        CheckFlag(f, "settings flag");
    CheckRange(s.maxNibg, 0, 15, "MAXNIBG nibble");
    // Model 6876 keeps the backlight in the high nibble of byte 9, so it may not exceed 15; model
    // 6766 gives it the whole of byte 12.
    CheckRange(s.backlight, 0, m6876 ? 15 : 255, "backlight");
    CheckRange(s.dtr, 0, 255, "DTR");
    CheckRange(s.po2, 0, 255, "PO2");
    CheckRange(s.reserved3, 0, 15, "RESERVED3");
    CheckRange(s.altTime, 0, 255, "ALTTIME");
    CheckRange(s.safetyMode, 0, 15, "safety-stop mode");
    CheckRange(s.safetyDepthCode, 0, 15, "safety-stop depth code");
    CheckRange(s.safetyTime, 0, 15, "safety-stop time");
    QByteArray p(kPageBytes, '\0');
    p[8] = char(s.hour | s.audibleAlarm << 1 | s.bit2 << 2 | s.units << 3 | s.fo2 << 4 | s.bit5 << 5 |
                s.conserve << 6 | s.water << 7);
    // With backlight 3 and maxNibg 4, model 6876 stores 0x34 and model 6766 stores 0x04.
    p[9] = char((m6876 ? s.backlight << 4 : 0) | s.maxNibg);
    p[10] = char(s.dtr);
    p[11] = char(s.po2);
    // Model 6876 scatters these four bits: bits 0 and 3 go to bits 0 and 4 of byte 6 in a free
    // dive or byte 2 otherwise, and bits 1 and 2 go to bits 6 and 7 of byte 12. A value of 5
    // therefore sets bit 0 of the first byte and bit 7 of byte 12.
    const int r3 = s.reserved3;
    if (free) {
        int at = 0;
        for (int v : {s.maxDepth1, s.maxDepth2, s.maxDepth3}) {
            // Units 0 uses the 12-bit form and units 1 the 16-bit form. For the pressures of the
            // other modes it is the reverse.
            if (s.units == 0) {
                Put12(p, at, v);
            } else {
                CheckRange(v, 0, 65535, "metric free-dive depth alarm");
                PutWord(p, at, v);
            }
            at += 2;
        }
        // This layout has no place for the depthAlarm flags. Expect derives them from the alarm
        // depths, so an alarm is switched off by a depth of 0.
        if (m6876) {
            // A single bit in a free dive, but a nibble in the other modes, so the permitted range
            // depends on the mode.
            CheckFlag(s.safetyTimeFlag, "safety-time choice");
            p[6] = char(Bit(r3, 0) | Bit(r3, 3) << 4);
            p[7] = char(s.altTime);
            p[12] = char(s.safetyTimeFlag << 1 | s.edtAlarm << 4 | s.ndl << 5 | Bit(r3, 1) << 6 | Bit(r3, 2) << 7);
            p[13] = char(s.safetyMode);
        } else {
            p[12] = char(s.backlight);
            p[13] = char(s.safetyTime);
            p[14] = char(s.tmt23use | s.depthAlarm[0] << 1 | s.depthAlarm[1] << 2 | s.depthAlarm[2] << 3 |
                         s.edtAlarm << 4);
        }
    } else {
        // The maximum depth is 12-bit for both units, unlike the pressures that follow, which
        // change their width. The pressures also come from the dive spec and not from its
        // settings.
        Put12(p, 0, s.maxDepth);
        for (auto [v, at] : {std::pair{d.turnPsi, 4}, std::pair{d.endPsi, 6}}) {
            if (s.units == 0) {
                CheckRange(v, 0, 65535, "pressure setting");
                PutWord(p, at, v);
            } else {
                Put12(p, at, v);
            }
        }
        if (m6876) {
            CheckRange(s.safetyTimeFlag, 0, 15, "safety-stop time flag");
            // Model 6876 stores this as one binary byte. Model 6766 splits it into hundreds and a
            // BCD pair, so its limit is 999.
            CheckRange(s.edt, 0, 255, "EDT");
            p[2] = char(Bit(r3, 0) | Bit(r3, 3) << 4);
            p[3] = char(s.altTime);
            p[12] = char(s.safetyMode | s.ndl << 5 | Bit(r3, 1) << 6 | Bit(r3, 2) << 7);
            p[13] = char(s.safetyTimeFlag << 4 | s.safetyDepthCode);
            p[14] = char(s.edt);
        } else {
            CheckRange(s.edt, 0, 999, "EDT");
            p[2] = char(Bcd(s.edt % 100));
            p[3] = char(s.edt / 100);
            p[12] = char(s.backlight);
            // Here the depth code is the high nibble and the time the low one; the byte of model
            // 6876 has its depth code in the low nibble.
            p[13] = char(s.safetyDepthCode << 4 | s.safetyTime);
        }
        // Written for normal and gauge dives only. In a free dive the byte stays 0 even if the
        // spec gives a value.
        p[15] = char(byte15);
    }
    return p;
}

// Bytes 2, 3 and 6 are the same for both models; the rest is packed by model. Fields that the
// current model does not store are neither checked nor written.
QByteArray WristImageBuilder::EncodeSample(const WrSample& s) const {
    CheckRange(s.depth, 0, 511, "sample depth");
    CheckRange(s.fraction, 0, 15, "sample fraction");
    CheckRange(s.ascent, 0, 7, "ascent code");
    CheckRange(s.stopCode, 0, 7, "stop code");
    CheckRange(s.atrm, 0, 1023, "ATRM");
    QByteArray r(8, '\0');
    r[2] = char((s.depth & 0x0F) << 4 | s.fraction);
    // The ascent code takes the top three bits and the upper part of the depth the lower five.
    // Depth 45 with ascent 2 gives 0x42 here and 0xD0 in byte 2 for fraction 0.
    r[3] = char(s.ascent << 5 | s.depth >> 4);
    r[6] = char(s.atrm & 0xFF);
    if (model_ == 6876) {
        CheckRange(s.pressure, 0, 5115, "sample pressure");
        // The pressure is stored in steps of 5 within ten bits, hence the limit 5 × 1023 = 5115.
        // 2950 becomes 590, or 0x24E: 2 in the low bits of byte 0 and 0x4E in byte 1.
        Check(s.pressure % 5 == 0, "sample pressure must be a multiple of 5 psi");
        CheckRange(s.tlbg, 0, 7, "TLBG");
        CheckRange(s.ntime, 0, 1023, "NTIME");
        CheckRange(s.temp, 0, 127, "sample temperature");
        const int p = s.pressure / 5;
        r[0] = char((s.lostLink ? 0x80 : 0) | s.tlbg << 4 | p >> 8);
        r[1] = char(p & 0xFF);
        r[4] = char(s.ntime & 0xFF);
        // The 7-bit temperature is spread over two bytes: bit 6 goes here, bits 0 to 3 and then 4
        // to 5 into byte 7. For 72 this byte gets 0x04 and byte 7 gets 0x80.
        r[5] = char((s.status0 ? 0x80 : 0) | s.stopCode << 4 | (s.status6 ? 0x08 : 0) | ((s.temp >> 6) & 1) << 2 |
                    s.ntime >> 8);
        r[7] = char((s.temp & 0x0F) << 4 | ((s.temp >> 4) & 3) << 2 | s.atrm >> 8);
    } else {
        CheckRange(s.tlbg, 0, 15, "TLBG");
        CheckRange(s.o2bg, 0, 7, "O2BG");
        CheckRange(s.drop, 0, 255, "pressure drop");
        CheckRange(s.ntime, 0, 4095, "NTIME");
        CheckRange(s.tempStep, -3, 3, "temperature step");
        CheckRange(s.vstatus, 0, 15, "VSTATUS");
        // Model 6766 stores a change of temperature: the sign is this top bit and the size is in
        // bits 2 and 3 of byte 7. A step of -2 sets 0x80 here and 0x08 there.
        r[0] = char((s.tempStep < 0 ? 0x80 : 0) | s.o2bg << 4 | s.tlbg);
        r[1] = char(s.drop);
        r[4] = char(s.ntime & 0xFF);
        r[5] = char((s.lostLink ? 0x80 : 0) | s.stopCode << 4 | s.ntime >> 8);
        r[7] = char(s.vstatus << 4 | std::abs(s.tempStep) << 2 | s.atrm >> 8);
        // A falling temperature with o2bg 2 and tlbg 10 gives 0x80 | 0x20 | 0x0A = 0xAA. Model
        // 6876 needs no such check, because bits 2 and 3 of its first sample byte stay clear.
        Check(uint8_t(r[0]) != 0xAA, "a sample whose first byte is 0xAA reads as a tank record");
    }
    Check(!AllZero(r), "sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// Takes the model as an argument because it is static. Both layouts start with the tag 0xAA and
// the tank byte and differ in the order of the remaining bytes.
QByteArray WristImageBuilder::EncodeTankRecord(int modelId, const WrTankRecord& t) {
    CheckRange(t.tank, 0, 3, "tank number");
    CheckRange(t.oldPressure, 0, 8190, "old-tank pressure");
    CheckRange(t.newPressure, 0, 8190, "new-tank pressure");
    Check(t.oldPressure % 2 == 0 && t.newPressure % 2 == 0, "tank record pressures must be even");
    CheckRange(t.o2, 0, 127, "oxygen percentage");
    CheckRange(t.depth, 0, 511, "tank record depth");
    // Halving lets pressures up to 8190 fit twelve bits, which is why odd values are refused:
    // Expect could not give them back.
    const int o = t.oldPressure / 2, n = t.newPressure / 2;
    QByteArray r(8, '\0');
    r[0] = char(0xAA);
    r[1] = char((t.lostLink ? 0x08 : 0) | t.tank);
    if (modelId == 6876) {
        r[3] = char(o & 0xFF);
        // The shared byte holds the upper four bits of both pressures. For 2700 and 3000 the
        // halves are 0x546 and 0x5DC, so bytes 3 to 5 are 0x46, 0x55 and 0xDC.
        r[4] = char((o >> 8) << 4 | n >> 8);
        r[5] = char(n & 0xFF);
        // The depth needs nine bits, so its top bit shares the byte with the oxygen percentage.
        // Depth 300 sets 0x80 here and puts 44 into the next byte.
        r[6] = char((t.depth >> 8) << 7 | t.o2);
        r[7] = char(t.depth & 0xFF);
    } else {
        r[3] = char((o >> 8) << 4 | n >> 8);
        r[4] = char(n & 0xFF);
        r[5] = char((t.depth >> 8) << 7 | t.o2);
        r[6] = char(t.depth & 0xFF);
        // In this layout the low byte of the old pressure comes last, apart from its upper bits in
        // byte 3.
        r[7] = char(o & 0xFF);
    }
    return r;
}

// The seconds may run to 99, since Expect adds 60 × minutes + seconds without treating 60 as a
// limit. The record fills half a page, and AddDive pads the other half.
QByteArray WristImageBuilder::EncodeSurface(const WrSurface& s) {
    CheckRange(s.minutes, 0, 99, "surface minutes");
    CheckRange(s.seconds, 0, 99, "surface seconds");
    QByteArray r(8, '\0');
    r[0] = char(0xBB);
    r[1] = char(Bcd(s.minutes));
    r[2] = char(Bcd(s.seconds));
    return r;
}

QByteArray WristImageBuilder::EncodeFreeSample(const WrFreeSample& s) {
    QByteArray r(4, '\0');
    if (s.empty)
        return r;
    CheckRange(s.fraction, 0, 15, "free-dive fraction");
    CheckRange(s.ntime, 0, 1023, "free-dive NTIME");
    CheckRange(s.tlbg, 0, 15, "free-dive TLBG");
    Put12(r, 0, s.depth);
    // Comes after Put12, which has cleared the low nibble that the fraction shares with the depth.
    r[0] = char(uint8_t(r[0]) | s.fraction);
    r[2] = char(s.ntime & 0xFF);
    r[3] = char(s.tlbg << 4 | s.ntime >> 8);
    // Expect passes over four zero bytes without advancing its clock, so a real sample must leave
    // at least one bit set.
    Check(!AllZero(r), "free-dive sample whose bytes are all 0 reads as an empty slot");
    return r;
}

// Adds k and wraps at most once: the page after kRingEnd is kRingStart. It therefore relies on k
// being smaller than the ring length.
int WristImageBuilder::RingPage(int first, int k) {
    const int p = first + k;
    return p > kRingEnd ? p - kRingEnd + kRingStart - 1 : p;
}

// Fills the rest of the page with zeros, so the unused slots of a short page read as empty and old
// contents disappear.
void WristImageBuilder::WritePage(int page, const QByteArray& bytes) {
    for (int i = 0; i < kPageBytes; ++i) base_.SetByte(page, i, i < bytes.size() ? uint8_t(bytes[i]) : 0);
}

// Encodes the complete record before it touches memory, so a value refused by an encoder leaves
// the ring, the logbook and entries_ as they were.
WrDiveExpect WristImageBuilder::AddDive(const WrDiveSpec& d) {
    const bool free = d.mode == DcDiveMode::Free;
    const bool m6876 = model_ == 6876;
    Check(d.mode != DcDiveMode::Other, "the builder writes no dive mode 3");
    const int first = d.firstPage.value_or(next_);
    CheckRange(first, kRingStart, kRingEnd, "first page outside the ring");
    const int byte15 = d.byte15.value_or(1);
    CheckRange(byte15, 0, 255, "header byte 15");

    std::vector<QByteArray> profile;
    int samples = 0, deepest = 0, surfaceSeconds = 0;
    QByteArray page;
    if (free) {
        Check(d.records.empty(), "a free dive records 4-byte samples only");
        for (const WrFreeSample& s : d.freeRecords) {
            page += EncodeFreeSample(s);
            if (!s.empty) {
                ++samples;
                deepest = std::max(deepest, s.depth);
            }
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    } else {
        Check(d.freeRecords.empty(), "a scuba dive records 8-byte records only");
        for (const WrRecord& rec : d.records) {
            if (const auto* s = std::get_if<WrSample>(&rec)) {
                page += EncodeSample(*s);
                ++samples;
                deepest = std::max(deepest, s->depth);
            } else if (const auto* t = std::get_if<WrTankRecord>(&rec)) {
                page += EncodeTankRecord(model_, *t);
                // A tank record can set the default maximum depth but adds no time, since it marks
                // an event between two samples.
                deepest = std::max(deepest, t->depth);
            } else if (const auto* g = std::get_if<WrSurface>(&rec)) {
                // Expect recognises the 0xBB tag only for model 6876. In the other model those
                // bytes would be decoded as an ordinary sample.
                Check(m6876, "model 6766 keeps no surface-time records");
                page += EncodeSurface(*g);
                page = page.leftJustified(kPageBytes, '\0');  // a surface time ends its page
                surfaceSeconds += 60 * g->minutes + g->seconds;
            } else {
                // The remaining alternative is an empty slot. It takes up eight bytes but counts
                // neither as a sample nor as time.
                page += QByteArray(8, '\0');
            }
            if (page.size() == kPageBytes) profile.push_back(std::exchange(page, {}));
        }
    }
    if (!page.isEmpty())
        profile.push_back(page);
    // Surface time is added to the second here, whereas Expect turns it into whole sample
    // intervals, so its clock can come out slightly shorter than this total.
    const int elapsed = samples * (free ? 1 : IntervalOf(Lo(byte15))) + surfaceSeconds;

    // Transmitter, N and gas pages.
    QByteArray tx(kPageBytes, '\0'), nPage(kPageBytes, '\0'), gas(kPageBytes, '\0');
    for (int k = 0; k < 10; ++k) {
        CheckRange(d.tissueWhole[k], 0, 255, "tissue value");
        CheckRange(d.tissueFraction[k], 0, 255, "tissue fraction");
        QByteArray& p = k < 8 ? nPage : gas;
        // Values nine and ten restart at offset 0 of the gas page, where they fill bytes 0 to 3.
        const int at = (k < 8 ? k : k - 8) * 2;
        p[at] = char(d.tissueWhole[k]);
        p[at + 1] = char(d.tissueFraction[k]);
    }
    for (auto [v, at] : {std::pair{d.otud, 4}, std::pair{d.otus, 6}}) {
        CheckRange(v, 0, 255 * 16 + 255, "oxygen toxicity");
        // high stops at 255 so that totals from 4096 up can leave more than 15 in the low byte. 30
        // is stored as 1 and 14, and 4335 as 255 and 255.
        const int high = std::min(v / 16, 255);
        gas[at + 1] = char(high);
        gas[at] = char(v - 16 * high);
    }
    gas[8] = char(Bcd(d.surfaceMinutes));
    gas[9] = char(Bcd(d.surfaceHours));
    CheckRange(d.startPressure, 0, 65535, "start pressure");
    PutWord(gas, 10, d.startPressure);
    for (int k = 0; k < 3; ++k) {
        CheckRange(d.fo2[k], 0, 255, "gas");
        gas[12 + k] = char(d.fo2[k]);
    }
    CheckRange(d.startTemp, 0, 255, "start temperature");
    gas[15] = char(d.startTemp);
    // In a free dive the transmitter page is still part of the record but stays zero, so the
    // offsets of the later header pages do not shift.
    if (!free) {
        for (int k = 0; k < 3; ++k) PutSixBcd(tx, 3 * k, d.tid[k]);
        CheckRange(d.tankFlags, 0, 255, "tank flag byte");
        tx[9] = char(d.tankFlags);
        PutSixBcd(tx, 10, d.buddyTid[0]);
        PutSixBcd(tx, 13, d.buddyTid[1]);
    }

    // End record.
    QByteArray e(kPageBytes, '\0');
    const int minutes = d.bTimeMinutes.value_or(elapsed / 60 % 60);
    // When only the minutes are given, the hours default to 0 and do not come from the samples, so
    // the given minutes stand alone. With neither given, 3900 s become 1 hour and 5 minutes.
    const int hours = d.bTimeHours.value_or(d.bTimeMinutes ? 0 : std::min(elapsed / 3600, 15));
    CheckRange(minutes, 0, 99, "minutes of the dive time");
    CheckRange(hours, 0, 15, "hours of the dive time");
    CheckRange(d.seconds, 0, 99, "seconds of the dive time");
    CheckFlag(d.violation, "violation");
    e[0] = char(Bcd(minutes));
    // A free dive leaves the violation bit clear whatever the spec says; Expect derives it from
    // the samples.
    e[1] = char(hours | (free ? 0 : d.violation << 7));
    e[2] = char(d.secondsByte.value_or(Bcd(d.seconds)));
    CheckRange(d.mDepthFraction, 0, 15, "depth fraction");
    Put12(e, 4, d.mDepth.value_or(deepest));
    // Has to follow Put12, which would otherwise wipe the fraction out of the shared byte.
    e[4] = char(uint8_t(e[4]) | d.mDepthFraction);
    CheckRange(d.temp, 0, 255, "dive temperature");
    e[6] = char(d.temp);
    if (free) {
        CheckRange(d.custData1, 0, 255, "end byte 8");
        CheckRange(d.custData2, 0, 255, "end byte 9");
        e[8] = char(d.custData1);
        e[9] = char(d.custData2);
    } else {
        CheckRange(d.vari, 0, 7, "VARI");
        CheckFlag(d.decomDive, "decompression mark");
        int batt = 0;
        for (int k = 0; k < 4; ++k) {
            CheckFlag(d.lowBatt[k], "low-battery mark");
            // One bit for each mark. Expect reads bits 0 to 2 as the three transmitters and bit 3
            // as the receiver.
            batt |= d.lowBatt[k] << k;
        }
        if (m6876) {
            CheckRange(d.endPressure, 0, 8191, "end pressure");
            CheckRange(d.maxPo2, 0, 4095, "highest PO2");
            CheckRange(d.o2End, 0, 255, "O2END");
            e[8] = char(d.endPressure & 0xFF);
            // A 3-bit vari shares this byte with the upper five bits of a 13-bit pressure. For
            // vari 2 and pressure 2600 (0x0A28), byte 8 is 0x28 and this one 0x4A.
            e[9] = char(d.vari << 5 | d.endPressure >> 8);
            e[10] = char(d.maxPo2 & 0xFF);
            e[11] = char(d.maxPo2 >> 8);
            e[12] = char(d.decomDive << 7);
            e[13] = char(batt);
            e[14] = char(d.o2End);
        } else {
            CheckRange(d.endPressure, 0, 65535, "end pressure");
            e[7] = char(d.vari << 4);
            PutWord(e, 8, d.endPressure);
            e[10] = char(batt);
            e[14] = char(d.decomDive << 7);
        }
    }

    // Expect reads the pages at offsets 1, 2 and 3 as transmitter, tissue and gas, and the last
    // page as the end record, so the order here is part of the layout.
    std::vector<QByteArray> record{EncodeFirstPage(d, byte15), tx, nPage, gas};
    record.insert(record.end(), profile.begin(), profile.end());
    record.push_back(e);
    // A longer record would wrap round and overwrite its own header pages.
    Check(int(record.size()) <= kRingPages, "dive longer than the profile ring");
    std::vector<int> pages;
    for (int k = 0; k < int(record.size()); ++k) pages.push_back(RingPage(first, k));

    // The logbook entry, in the model's layout; it refuses what the logbook cannot hold
    // before a page of the record is written.
    DcDiveSpec entrySpec;
    entrySpec.date = d.date;
    entrySpec.time = d.time;
    entrySpec.diveNo = d.diveNo;
    entrySpec.mode = d.mode;
    WrEntry entry;
    entry.index = base_.AddLogEntry(entrySpec, first, pages.back());
    for (int k = 0; k < int(record.size()); ++k) WritePage(pages[k], record[k]);
    entry.diveDate = d.date.toString("yyyy/MM/dd");
    entry.diveTime = d.time.toString("HH:mm");
    // The dive number rule: model 6876 for normal and gauge dives, 6766 for normal dives.
    entry.diveNo = d.diveNo;
    // A gauge dive numbered 31 shows the difference: model 6876 gives newDay 1 and number 1, while
    // model 6766 keeps 31 with newDay 0.
    if (m6876 ? !free : d.mode == DcDiveMode::Normal) {
        entry.newDay = d.diveNo == 31 ? 1 : 0;
        if (d.diveNo > 24)
            entry.diveNo = 1;
    }
    entry.firstPage = first;
    entry.lastPage = pages.back();
    entry.mode = int(d.mode);
    entries_.push_back(entry);
    // The next dive follows directly, wrapping if needed. A firstPage given in a spec therefore
    // also moves the dives added after it.
    next_ = RingPage(entry.lastPage, 1);

    // The entry must already be in entries_, where Expect looks it up. Only this first result
    // carries the page list.
    WrDiveExpect x = Expect(int(entries_.size()) - 1);
    x.pages = pages;
    return x;
}

// Keeps entries_ and the logbook in step. The page contents stay where they are, so Expect then
// decodes whatever lies at the new pages.
void WristImageBuilder::SetEntryPages(int diveIndex, int firstPage, int lastPage) {
    WrEntry& e = entries_.at(diveIndex);
    e.firstPage = firstPage;
    e.lastPage = lastPage;
    base_.SetEntryPages(e.index, firstPage, lastPage);
}

// Decodes the header pages and end record, walks the profile in memory order and then forms the
// totals. The end record comes before the walk because its depth limits each row and its
// temperature bounds the running temperature of model 6766.
WrDiveExpect WristImageBuilder::Expect(int diveIndex) const {
    WrDiveExpect x;
    x.entry = entries_.at(diveIndex);
    const WrEntry& en = x.entry;
    const bool m6876 = model_ == 6876;
    const bool free = en.mode == 2;
    const bool gauge = en.mode == 1;
    const auto inRing = [](int p) { return p >= kRingStart && p <= kRingEnd; };
    // Must precede the page reads. The result of a refused dive holds the entry and the reason but
    // no columns or rows.
    if (!inRing(en.firstPage) || !inRing(en.lastPage)) {
        x.refused = true;
        x.refusal = WrDiveExpect::Refusal::OutOfRing;
        return x;
    }
    const QByteArray H = base_.Page(en.firstPage);
    const QByteArray T = base_.Page(RingPage(en.firstPage, 1));
    const QByteArray N = base_.Page(RingPage(en.firstPage, 2));
    const QByteArray G = base_.Page(RingPage(en.firstPage, 3));
    const QByteArray E = base_.Page(en.lastPage);
    // Only the low nibble is an interval code, so a set bit in the high nibble refuses the dive.
    // Free dives do not use this byte.
    if (!free && Hi(At(H, 15)) != 0) {
        x.refused = true;
        x.refusal = WrDiveExpect::Refusal::SampleByte;
        return x;
    }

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

    // Settings in force, the flags of byte 8 first.
    const int flags = At(H, 8);
    const int units = Bit(flags, 3);
    st["HOUR"] = Bit(flags, 0);
    st["AUDIBLEALARM"] = Bit(flags, 1);
    st[m6876 ? "DATES" : "RECEIVER"] = Bit(flags, 2);
    st["UNITS"] = units;
    st["FO2"] = Bit(flags, 4);
    // Bit 5 changes its meaning with the model. In a free dive of model 6766 it is ignored, and
    // TMT23USE comes from byte 14 further down.
    if (m6876)
        st["DEEPSTOP"] = Bit(flags, 5);
    else if (!free)
        st["TMT23USE"] = Bit(flags, 5);
    st["CONSERVE"] = Bit(flags, 6);
    st["WATER"] = Bit(flags, 7);
    st["MAXNIBG"] = std::min(Lo(At(H, 9)), kBarGraphLimit);
    st["DTR"] = At(H, 10);
    st["PO2"] = At(H, 11);
    st["BACKLIGHT"] = m6876 ? Hi(At(H, 9)) : At(H, 12);

    int interval = 1, endPressure = 0;
    const int diveTemp = At(E, 6);
    int bTime = 60 * Lo(At(E, 1)) + BcdValue(At(E, 0));
    std::optional<int> headerSeconds;
    // Zero seconds leave the value unset. Seconds above 59 keep only their remainder, so 75
    // becomes 15 without adding a minute.
    if (BcdValue(At(E, 2)) > 0)
        headerSeconds = BcdValue(At(E, 2)) % 60;
    int mdepth = Get12(E, 4);
    std::array<bool, 4> tankOn{true, true, true, true};  // index 1-3; free dives write none
    if (free) {
        d["SNAPSHOT"] = 16;
        const char* const imperial[] = {"MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3"};
        const char* const metric[] = {"MAXDEPTH1_M", "MAXDEPTH2_M", "MAXDEPTH3_M"};
        std::array<int, 3> alarm{};
        for (int k = 0; k < 3; ++k) {
            alarm[k] = units == 0 ? Get12(H, 2 * k) : Get16(H, 2 * k);
            // Both columns are always written, with 0 for the unit not in use. With units 0 and an
            // alarm at 30, MAXDEPTH1 is 30 and MAXDEPTH1_M is 0.
            st[imperial[k]] = units == 0 ? alarm[k] : 0;
            st[metric[k]] = units == 1 ? alarm[k] : 0;
        }
        const int b12 = At(H, 12);
        if (m6876) {
            st["EDTALARM"] = Bit(b12, 4);
            st["DEPTH1ALARM"] = alarm[0] > 0 ? 1 : 0;
            st["DEPTH2ALARM"] = alarm[1] > 0 ? 1 : 0;
            st["DEPTH3ALARM"] = alarm[2] > 0 ? 1 : 0;
            const int c = std::min(Lo(At(H, 13)), 2);
            // Mode 0 gives 0 and mode 2 or more gives 255. For mode 1 the flag decides: 1 when it
            // is set, otherwise 2.
            st["SAFETYTIME"] = c == 2 ? 255 : c == 1 ? (Bit(b12, 1) ? 1 : 2) : 0;
            st["NDL"] = Bit(b12, 5);
            // Collects the scattered bits again with weights 1, 2, 4 and 8, the reverse of what
            // EncodeFirstPage does.
            st["RESERVED3"] = Bit(At(H, 6), 0) + 2 * Bit(b12, 6) + 4 * Bit(b12, 7) + 8 * Bit(At(H, 6), 4);
            st["ALTTIME"] = At(H, 7);
        } else {
            const int b14 = At(H, 14);
            st["TMT23USE"] = Bit(b14, 0);
            st["DEPTH1ALARM"] = Bit(b14, 1);
            st["DEPTH2ALARM"] = Bit(b14, 2);
            st["DEPTH3ALARM"] = Bit(b14, 3);
            st["EDTALARM"] = Bit(b14, 4);
            st["SAFETYTIME"] = Lo(At(H, 13));
        }
        // A free dive keeps nine bits of the depth and is not capped at 330 here; that limit is
        // applied to its rows.
        mdepth &= 511;
        d["CUSTDATA1"] = At(E, 8);
        d["CUSTDATA2"] = At(E, 9);
    } else {
        const int code = Lo(At(H, 15));
        interval = IntervalOf(code);
        d["SNAPSHOT"] = code;
        st["DIVESAMPLE"] = code;
        st[units == 0 ? "MAXDEPTH" : "MAXDEPTH_M"] = Get12(H, 0);
        st["EDT"] = m6876 ? At(H, 14) : Lo(At(H, 3)) * 100 + Hi(At(H, 2)) * 10 + Lo(At(H, 2));
        if (units == 0) {
            st["TURNPSI"] = Get16(H, 4);
            st["ENDPSI"] = Get16(H, 6);
        } else {
            st["TURNPSI_M"] = Get12(H, 4);
            st["ENDPSI_M"] = Get12(H, 6);
        }
        const int b12 = At(H, 12), b13 = At(H, 13);
        int depthCode = 0;
        if (m6876) {
            const int s = Lo(b12);
            const int f = std::min(Hi(b13), 2);
            // Mode 1 gives 1 for flag 0 and 2 for a higher flag, the opposite sense of the
            // free-dive branch.
            st["SAFETYTIME"] = s == 2 ? 255 : s == 1 ? (f == 0 ? 1 : 2) : 0;
            st["NDL"] = Bit(Hi(b12), 1);
            st["RESERVED3"] = Bit(At(H, 2), 0) + 2 * Bit(b12, 6) + 4 * Bit(b12, 7) + 8 * Bit(At(H, 2), 4);
            st["ALTTIME"] = At(H, 3);
            depthCode = Lo(b13);
        } else {
            st["SAFETYTIME"] = Lo(b13);
            depthCode = Hi(b13);
        }
        if (units == 0)
            st["SAFETYDEPTH"] = depthCode;
        else
            st["SAFETYDEPTH_M"] = depthCode + 3;

        // Transmitters and tanks.
        d["TID1"] = SixBcd(T, 0);
        d["TID2"] = SixBcd(T, 3);
        d["TID3"] = SixBcd(T, 6);
        const int tf = At(T, 9);
        for (int n = 1; n <= 3; ++n) {
            // A set bit means that the tank is off. tankOn later forces the start pressure of such
            // a tank to 0 and clears its totals.
            tankOn[n] = !Bit(tf, n);
            d[QString("TANK%1ON").arg(n)] = YesNo(tankOn[n]);
        }
        d["RECVON"] = YesNo(!(tankOn[1] || tankOn[2] || tankOn[3]));
        const int tmt = m6876 ? Bit(tf, 4) : Bit(flags, 5);
        if (m6876)
            st["TMT23USE"] = tmt;
        // Adding 1000000 marks the ID without changing its six digits: 123456 becomes 1123456.
        // This needs tmt to be 1 and the tank flag of the matching bit to be clear.
        st["BUDTID1"] = SixBcd(T, 10) + (tmt == 1 && !Bit(tf, 2) ? 1000000 : 0);
        st["BUDTID2"] = SixBcd(T, 13) + (tmt == 1 && !Bit(tf, 3) ? 1000000 : 0);

        // End record.
        d["VIOLATION"] = Bit(At(E, 1), 7);
        // A depth over the limit becomes one more than the limit, so it remains recognisable as
        // out of range: 450 gives 401 in a gauge dive and 331 in a normal one.
        if (gauge && mdepth > 400)
            mdepth = 401;
        if (!gauge && mdepth > 330)
            mdepth = 331;
        const int battery = m6876 ? At(E, 13) : At(E, 10);
        if (m6876) {
            d["VARI"] = std::min(At(E, 9) >> 5, 5);
            endPressure = 256 * (At(E, 9) & 0x1F) + At(E, 8);
            d["MAXPO2"] = 256 * Lo(At(E, 11)) + At(E, 10);
            d["O2END"] = At(E, 14);
        } else {
            d["VARI"] = std::min(At(E, 7) >> 4, 5);
            endPressure = Get16(E, 8);
        }
        d["XLOWBATT"] = Bit(battery, 0);
        d["XLOWBATT2"] = Bit(battery, 1);
        d["XLOWBATT3"] = Bit(battery, 2);
        d["RLOWBATT"] = Bit(battery, 3);
        d["DECOMDIVE"] = Bit(At(E, m6876 ? 12 : 14), 7);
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
    // Samples of model 6766 change this step by step. For model 6876 it stays at the start
    // temperature, which tank rows and free-dive rows then show.
    int runningTemp = At(G, 15);

    // The walk over the pages strictly between the header block and the end page.
    const int distance = (en.lastPage - en.firstPage + kRingPages) % kRingPages;
    const int profilePages = std::max(0, distance - kHeaderPages);
    int clock = 0, counter = 0, sampleRows = 0;
    bool zeroUsed = false;  // a row already holds ORDNO 0
    double depthSum = 0, deepest = 0;
    // tank is the tank in use, prevTank the one before the latest tank record that gave a row, and
    // stintStart the clock at the most recent tank record.
    int tank = 1, prevTank = 1, stintStart = 0;
    // banked holds the time of a tank's finished stints, so a tank that is used again continues
    // from its earlier total.
    std::array<int, 4> tankTime{}, banked{}, tankDepthSum{}, tankCount{};
    std::array<int, 4> startP{}, endP{};
    int carried = headerStart;  // unset (0) when the header gives none
    struct { int tlbg = 0, o2bg = 0, vari = 0, sdepth = 0, ntime = 0; } prev;
    bool lostFlag = false, freeViolation = false;
    // Gives an event row its number. After two samples an event gets 3 and the next sample 4.
    // Before the first sample the first event gets 0 and a second one 1.
    const auto nextEventOrd = [&] {
        if (counter > 0)
            ++counter;
        else if (zeroUsed)
            counter = 1;  // a second row before the first sample: its own number
        return counter;
    };
    const auto put = [&](DcColumns r) {
        // Rows must go through this helper, as it notes whether number 0 is taken; nextEventOrd
        // relies on that.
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
                if (tlbg == 5)
                    freeViolation = true;
                r["O2BG"] = tlbg == 5 ? 5 : 0;
                // Stays 1 for the rest of the dive once a sample has reached tlbg 5, while O2BG
                // follows each sample on its own.
                r["VSTATUS"] = freeViolation ? 1 : 0;
                r["NEWSPSI"] = 0;
                r["VARI"] = 0;
                const int depth = std::min(std::min(Get12(b, 0), 330), mdepth);
                r["DEPTH"] = depth;
                int f = Lo(At(b, 0));
                deepest = std::max(deepest, depth + f / 16.0);
                // deepest only grows, so after the first excess over mdepth the fractions of the
                // remaining samples are dropped as well.
                if (deepest > mdepth)
                    f = 0;
                r["FO2"] = f;
                depthSum += depth;
                r["NTIME"] = 256 * (At(b, 3) & 3) + At(b, 2);
                r["SDEPTH"] = 0;
                r["LOSTLINK"] = 0;
                r["ATRM"] = 0;
                r["TEMP"] = runningTemp;
                ++counter;
                ++sampleRows;
                put(r);
            }
            continue;
        }
        for (int off = 0; off < kPageBytes; off += 8) {
            const QByteArray b = P.mid(off, 8);
            if (m6876 && At(b, 0) == 0xBB) {
                // Copy the newest stored row that no tank change wrote.
                const DcColumns* found = nullptr;
                for (auto it = x.details.rbegin(); it != x.details.rend() && !found; ++it)
                    if ((*it)["SWITCHED"].toInt() == 0)
                        found = &*it;
                if (found) {
                    // The row is copied because put() appends to the same vector, which may move
                    // its elements and leave the pointer dangling.
                    const DcColumns source = *found;
                    // Counts whole intervals only: 2 minutes 10 seconds at 15 s give 130 / 15 = 8
                    // rows, and the remaining 10 s are lost. Without an earlier row to copy, the
                    // clock does not advance at all.
                    const int count = (60 * BcdValue(At(b, 1)) + BcdValue(At(b, 2))) / interval;
                    // Leaves one number unused before the surface rows: after row 5, the first of
                    // them is 7.
                    if (counter > 0)
                        ++counter;
                    for (int i = 0; i < count; ++i) {
                        DcColumns r = source;
                        clock += interval;
                        r["ORDNO"] = counter + 1;
                        r["BTIME"] = clock;
                        // These rows advance the clock but are not added to depthSum or
                        // sampleRows, so surface time does not pull down the average depth.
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
                // Tank number 0 names no tank, so the current one stays in use.
                if ((At(b, 1) & 3) != 0)
                    tank = At(b, 1) & 3;
                r["TANKNO"] = tank;
                const bool lost = Bit(At(b, 1), 3);
                r["LOSTLINK"] = YesNo(lost);
                r["SWITCHED"] = YesNo(tank != prevTank);
                r["BTIME"] = clock;
                // Closes the stint of the previous tank. With two 15 s samples before the record,
                // tank 1 gets 30 s; three more samples then give tank 2 75 - 30 = 45 s.
                tankTime[prevTank] = clock - stintStart + banked[prevTank];
                banked[prevTank] = tankTime[prevTank];
                stintStart = clock;
                int oldP, newP, o2, depth;
                if (m6876) {
                    oldP = 2 * (256 * Hi(At(b, 4)) + At(b, 3));
                    newP = 2 * (256 * Lo(At(b, 4)) + At(b, 5));
                    o2 = At(b, 6) & 0x7F;
                    depth = 256 * (At(b, 6) >> 7) + At(b, 7);
                } else {
                    oldP = 2 * (256 * Hi(At(b, 3)) + At(b, 7));
                    newP = 2 * (256 * Lo(At(b, 3)) + At(b, 4));
                    o2 = At(b, 5) & 0x7F;
                    depth = 256 * (At(b, 5) >> 7) + At(b, 6);
                }
                r["OLDEPSI"] = oldP;
                endP[prevTank] = oldP;
                r["FO2"] = o2;
                // Only the first pressure reported with a working link becomes the start pressure;
                // later records for the same tank do not replace it.
                if (!lost && startP[tank] == 0) {
                    if (!tankOn[tank])
                        newP = 0;
                    startP[tank] = newP;
                }
                r["NEWSPSI"] = newP;
                // Set before the early exit below, because the samples of model 6766 subtract
                // their drops from it even when this record gives no row.
                carried = newP;
                // A row is written only for a change of tank or of link state. lostFlag comes from
                // the latest sample, not from an earlier tank record.
                if (lost == lostFlag && tank == prevTank)
                    continue;  // nothing changed: no row
                r["ORDNO"] = nextEventOrd();
                if (depth > 330)
                    depth = 331;
                depth = std::min(depth, mdepth);
                deepest = std::max(deepest, double(depth));
                r["DEPTH"] = depth;
                // A tank record carries none of these values, so the row repeats those of the
                // latest sample, or zeros before the first one.
                r["TLBG"] = prev.tlbg;
                r["O2BG"] = prev.o2bg;
                r["VARI"] = prev.vari;
                r["NTIME"] = prev.ntime;
                r["SDEPTH"] = prev.sdepth;
                r["TEMP"] = runningTemp;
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
            int depth = (At(b, 3) & 0x1F) * 16 + Hi(At(b, 2));
            int f = Lo(At(b, 2));
            const int vari = std::min(At(b, 3) >> 5, 5);
            int tlbg, o2bg, ntime, sdepth, lostBit;
            if (m6876) {
                lostBit = Bit(At(b, 0), 7);
                tlbg = std::min((At(b, 0) >> 4) & 7, 5);
                o2bg = 0;
                // Ten bits in steps of 5: 2 and 0x4E give (512 + 78) × 5 = 2950.
                const int psi = ((At(b, 0) & 3) * 256 + At(b, 1)) * 5;
                r["NEWSPSI"] = lostBit ? 0 : psi;
                if (psi > 0 && startP[tank] == 0)
                    startP[tank] = psi;
                // Gauge dives of model 6876 may go beyond 330, limited only by mdepth. Model 6766
                // caps its samples in both modes.
                if (depth > 330 && !gauge)
                    depth = 330;
                depth = std::min(depth, mdepth);
                deepest = std::max(deepest, depth + f / 16.0);
                if (deepest > mdepth)
                    f = 0;
                ntime = (At(b, 5) & 3) * 256 + At(b, 4);
                sdepth = ((At(b, 5) >> 4) & 7) * 10;
                // The two status bits move to bits 0 and 6, so both together give 65.
                r["VSTATUS"] = Bit(At(b, 5), 7) | Bit(At(b, 5), 3) << 6;
                r["TEMP"] = Bit(At(b, 5), 2) * 64 + ((At(b, 7) >> 2) & 3) * 16 + Hi(At(b, 7));
            } else {
                lostBit = Bit(At(b, 5), 7);
                tlbg = std::min(Lo(At(b, 0)), kBarGraphLimit);
                o2bg = std::min((At(b, 0) >> 4) & 7, 5);
                const int drop = lostBit ? 0 : At(b, 1);
                // Samples of model 6766 hold a drop and not a pressure, so 3000 with a drop of 12
                // becomes 2988. While the link is lost the row shows 0, but the carried value is
                // kept for the next sample.
                carried = std::max(0, carried - drop);
                r["NEWSPSI"] = lostBit ? 0 : carried;
                depth = std::min(std::min(depth, 330), mdepth);
                ntime = Lo(At(b, 5)) * 256 + At(b, 4);
                sdepth = ((At(b, 5) >> 4) & 7) * 10;
                r["VSTATUS"] = Hi(At(b, 7));
                const int step = (At(b, 7) >> 2) & 3;
                runningTemp += Bit(At(b, 0), 7) ? -step : step;
                // The end record's temperature is the lower bound. Starting at 72, a step of -2
                // gives 70, which a dive temperature of 71 raises to 71, and later steps continue
                // from there.
                runningTemp = std::min(std::max(runningTemp, diveTemp), 255);
                r["TEMP"] = runningTemp;
                deepest = std::max(deepest, depth + f / 16.0);
            }
            r["LOSTLINK"] = YesNo(lostBit);
            r["TLBG"] = tlbg;
            r["O2BG"] = o2bg;
            r["VARI"] = vari;
            r["DEPTH"] = depth;
            r["FO2"] = f;
            r["NTIME"] = ntime;
            r["SDEPTH"] = sdepth;
            r["ATRM"] = (At(b, 7) & 3) * 256 + At(b, 6);
            depthSum += depth;
            ++sampleRows;
            // Recomputed from the clock and not summed by sample, so surface time within a stint
            // counts towards the tank in use.
            tankTime[tank] = clock - stintStart + banked[tank];
            tankDepthSum[tank] += depth;
            ++tankCount[tank];
            prev = {tlbg, o2bg, vari, sdepth, ntime};
            lostFlag = lostBit;
            ++counter;
            put(r);
        }
    }

    // Totals.
    if (free)
        d["VIOLATION"] = freeViolation ? 1 : 0;
    if (clock > 0 && counter > 0) {
        if (sampleRows > 0)
            d["AVGDEPTH"] = depthSum / sampleRows;
        for (int n = 1; n <= 3; ++n) {
            d[QString("BTIME%1").arg(n)] = tankTime[n];
            // Averages over this tank's own samples; the column is absent for a tank without any.
            if (tankCount[n] > 0)
                d[QString("AVGDEPTH%1").arg(n)] = double(tankDepthSum[n]) / tankCount[n];
        }
    }
    // Tank 1 has two sources, the gas page and the walk, and the larger one is used. The other
    // tanks have only the walk.
    d["SPSI"] = std::max(headerStart, startP[1]);
    d["SPSI2"] = startP[2];
    d["SPSI3"] = startP[3];
    // The end record's pressure belongs to the tank in use when the dive ended, so this has to
    // wait until the walk is done. The other tanks keep the old pressure noted when they were
    // left.
    endP[tank] = endPressure;
    d["EPSI"] = endP[1];
    d["EPSI2"] = endP[2];
    d["EPSI3"] = endP[3];
    for (int n = 1; n <= 3; ++n) {
        // Comes last so that it overrides pressures that the walk or the gas page gave to a tank
        // marked as off.
        if (!tankOn[n]) {
            d[n == 1 ? QString("SPSI") : QString("SPSI%1").arg(n)] = 0;
            d[n == 1 ? QString("EPSI") : QString("EPSI%1").arg(n)] = 0;
        }
    }
    // Replaces minutes and seconds together, and only if the sample clock is strictly longer. With
    // 1 minute 10 seconds stored, a clock of 75 s gives 1 and 15.
    if (clock > bTime * 60 + headerSeconds.value_or(0)) {
        d["BTIME"] = clock / 60;
        d["CUSTDATA3"] = clock % 60;
    } else {
        d["BTIME"] = bTime;
    }
    return x;
}

// Adds the device columns to a copy, leaving the expectation free for use with other numbers.
DcColumns WrDiveExpect::StoredDiveData(int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    DcColumns d = diveData;
    d["LIFETIMEDIVENO"] = lifetimeNo;
    d["MODELSERNO"] = serialNo;
    d["FIRMWAREREV"] = firmwareRev;
    return d;
}

// Cycles through a normal, a gauge and a free dive, three a day at 9:15, 12:15 and 15:15. k = 4
// gives the gauge dive of the second day at 12:15, with dive number 2.
WrDiveSpec WristImageBuilder::DemoDive(int k) {
    WrDiveSpec d;
    d.date = QDate(2024, 6, 1).addDays(k / 3);
    d.time = QTime(9 + k % 3 * 3, 15);
    d.diveNo = k % 3 + 1;
    switch (k % 3) {
    case 0:
        // The tank change after two samples gives both tanks time and pressures. The pressures
        // inside the samples reach memory only for model 6876, since model 6766 stores drops.
        d.records = {WrSample{.depth = 20, .pressure = 2950, .temp = 72}, WrSample{.depth = 45, .pressure = 2800, .temp = 70},
                     WrTankRecord{.tank = 2, .oldPressure = 2700, .newPressure = 3000, .o2 = 32, .depth = 45},
                     WrSample{.depth = 60, .pressure = 2900, .temp = 68}, WrSample{.depth = 30, .pressure = 2700, .temp = 69},
                     WrSample{.depth = 10, .pressure = 2600, .temp = 70}};
        break;
    case 1:
        d.mode = DcDiveMode::Gauge;
        d.records = {WrSample{.depth = 15, .pressure = 2900}, WrSample{.depth = 25, .pressure = 2850},
                     WrSample{.depth = 12, .pressure = 2800}};
        break;
    default:
        d.mode = DcDiveMode::Free;
        // Depths rise from 5 to 25 in steps of 4, stay there for a second sample and fall back to
        // 5. Twelve samples fill exactly three pages.
        for (int i = 0; i < 12; ++i) d.freeRecords.push_back({.depth = 5 + (i < 6 ? 4 * i : 4 * (11 - i))});
        break;
    }
    return d;
}

}  // namespace testsupport
