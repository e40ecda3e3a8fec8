/*
 * Reads the header pages and end record of one dive into its dive and settings columns, then hands
 * the profile to the shared tank walk. A TankHeader links the steps: each decoder leaves in it the
 * depth, times, pressures and tank states that the walk and its totals need, so the walk runs
 * last. Free dives and scuba dives take separate header decoders but share the tissue and gas
 * pages. Inside each decoder the model ID picks the byte layout, and some columns are read back
 * from the settings to interpret later bytes.
 */
#include "decoding/wrist_converter.h"

#include "decoding/tank_dive_steps.h"

#include "common/model_tables.h"

#include <algorithm>
#include <memory>

namespace decoding {

using namespace bytes;

namespace {

// DecodeWristDive indexes header[0] to header[3], so a smaller count would not cover its reads.
constexpr int kHeaderPages = 4;
constexpr int kTanks = 3;
constexpr int kIntervalRefusedText = 436;

// Bit 2 and bit 5 of the flag byte mean other settings on each model, and a free dive
// of model 6766 keeps no column of bit 5.
const FlagNames kFlagNames = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};
const FlagNames kCarriedScubaFlags = {"HOUR", "AUDIBLEALARM", "RECEIVER", "UNITS",
                                      "FO2",  "TMT23USE",     "CONSERVE", "WATER"};
// DecodeFlags skips the null name, so bit 5 sets nothing; a free dive's TMT23USE comes from byte
// 14 of its settings page instead.
const FlagNames kCarriedFreeFlags = {"HOUR", "AUDIBLEALARM", "RECEIVER", "UNITS", "FO2", nullptr, "CONSERVE", "WATER"};

// Caps the low nibble at the model's highest bar graph value, so a larger nibble is stored as that
// maximum.
int MaxNibg(quint8 b, int modelId) { return std::min<int>(Lo(b), Global_Functions::GetMaxTLBG(modelId)); }

// Minutes (BCD, with the hours in the low nibble of end byte 1) and seconds (BCD) of
// the end record; the seconds are written only when there are any.
void DecodeEndTime(TankHeader& h, ColumnValues& d, const PageBytes& e) {
    // Only the low nibble holds hours, since bit 7 of the same byte is a scuba dive's violation
    // mark: e[1] = 0x81 with e[0] = 0x25 gives 60 * 1 + 25 = 85 minutes.
    h.bTime = 60 * Lo(e[1]) + Bcd(e[0]);
    d.Set("BTIME", h.bTime);
    const int seconds = Bcd(e[2]);
    if (seconds > 0) {
        // Kept in the header as well because the walk's totals replace BTIME and CUSTDATA3 only
        // when the samples outlast 60 * bTime + custData3 seconds.
        h.custData3 = seconds % 60;
        d.Set("CUSTDATA3", h.custData3);
    }
}

void DecodeFreeDive(TankHeader& h, ConvertedDive& out, const PageBytes& p, const PageBytes& e, int modelId) {
    ColumnValues& s = *out.settings;
    ColumnValues& d = out.dive;
    const bool own = modelId == kWristModelId;
    // A free dive has no interval nibble to read; the walk derives its seconds per sample from
    // this fixed code, which a scuba dive's 0 to 15 cannot reach.
    h.sampleCode = 16;
    d.Set("SNAPSHOT", 16);
    DecodeFlags(s, p[8], own ? kFlagNames : kCarriedFreeFlags);
    // Read back from the flags just stored, so DecodeFlags has to come first.
    const int units = s.Value("UNITS").toInt();
    // The three alarm depths: 12-bit in feet, whole words in metres (which may pass
    // 32767: the columns hold them). The twin of the other unit reads 0.
    for (int n = 1; n <= 3; ++n) {
        const quint8 lo = p[2 * n - 2], hi = p[2 * n - 1];
        // With lo = 0x40 and hi = 0x06, imperial units give 16 * 6 + 4 = 100, while metric units
        // give 256 * 6 + 64 = 1600 in the twin column.
        s.Set(QStringLiteral("MAXDEPTH%1").arg(n), units == 0 ? 16 * hi + Hi(lo) : 0);
        s.Set(QStringLiteral("MAXDEPTH%1_M").arg(n), units == 0 ? 0 : 256 * hi + lo);
    }
    if (own) {
        s.Set("EDTALARM", Bit(p[12], 4));
        // An alarm is on when its depth is set.
        for (int n = 1; n <= 3; ++n) {
            const QString depth = QStringLiteral("MAXDEPTH%1").arg(n) + (units == 0 ? QString() : QStringLiteral("_M"));
            s.Set(QStringLiteral("DEPTH%1ALARM").arg(n), s.Value(depth).toInt() > 0 ? 1 : 0);
        }
    } else {
        s.Set("TMT23USE", Bit(p[14], 0));
        for (int n = 1; n <= 3; ++n) s.Set(QStringLiteral("DEPTH%1ALARM").arg(n), Bit(p[14], n));
        s.Set("EDTALARM", Bit(p[14], 4));
    }
    s.Set("MAXNIBG", MaxNibg(p[9], modelId));
    s.Set("DTR", p[10]);
    s.Set("PO2", p[11]);
    s.Set("BACKLIGHT", own ? Hi(p[9]) : p[12]);
    if (own) {
        const int code = std::min(Lo(p[13]), 2);
        // Code 1 needs a second bit to choose between 1 and 2; codes of 2 and above all become
        // 255, and 0 stays 0.
        s.Set("SAFETYTIME", code == 2 ? 255 : code == 1 ? (Bit(p[12], 1) ? 1 : 2) : 0);
        s.Set("NDL", Bit(p[12], 5));
        // Packs four separate bits into one number: with only bit 0 of byte 6 and bit 7 of byte 12
        // set, the value is 1 + 4 = 5.
        s.Set("RESERVED3", Bit(p[6], 0) + 2 * Bit(p[12], 6) + 4 * Bit(p[12], 7) + 8 * Bit(p[6], 4));
        s.Set("ALTTIME", p[7]);
    } else {
        s.Set("SAFETYTIME", Lo(p[13]));
    }

    // The end record holds no violation of a free dive: its samples decide it.
    DecodeEndTime(h, d, e);
    // Keeps nine bits, so the depth is at most 511. The walk limits each sample's depth to this
    // value and to 330.
    h.mDepth = (16 * e[5] + Hi(e[4])) & 511;
    d.Set("MDEPTH", h.mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.diveTemp = e[6];
    SetTemperatures(d, h.diveTemp);
    d.Set("CUSTDATA1", e[8]);
    d.Set("CUSTDATA2", e[9]);
}

void DecodeScubaSettings(TankHeader& h, ConvertedDive& out, const PageBytes& p, int modelId) {
    ColumnValues& s = *out.settings;
    const bool own = modelId == kWristModelId;
    // Tested before any setting of the page is decoded. Free dives never come here, so their
    // settings page is not held to this rule.
    if (Hi(p[15]) != 0) throw CorruptDive("the record is not a normal or gauge dive", kIntervalRefusedText);
    h.sampleCode = Lo(p[15]);
    out.dive.Set("SNAPSHOT", h.sampleCode);
    s.Set("DIVESAMPLE", h.sampleCode);
    DecodeFlags(s, p[8], own ? kFlagNames : kCarriedScubaFlags);
    const int units = s.Value("UNITS").toInt();
    s.Set(units == 0 ? "MAXDEPTH" : "MAXDEPTH_M", 16 * p[1] + Hi(p[0]));
    // The second form joins hours and minutes as decimal digits: p[3] = 0x01 and p[2] = 0x30 give
    // 130, not 90 minutes.
    s.Set("EDT", own ? int(p[14]) : 100 * Lo(p[3]) + Bcd(p[2]));
    // Whole words in imperial units, which may pass 32767: the columns hold them.
    DecodeReservePressures(s, units, p.data() + 4);
    s.Set("MAXNIBG", MaxNibg(p[9], modelId));
    s.Set("DTR", p[10]);
    s.Set("PO2", p[11]);
    s.Set("BACKLIGHT", own ? Hi(p[9]) : p[12]);
    int depthCode = 0;
    if (own) {
        const int mode = Lo(p[12]);
        // The option sits in the high nibble and the depth code in the low one; the other model
        // has its depth code in the high nibble.
        const int option = std::min(Hi(p[13]), 2);
        s.Set("SAFETYTIME", mode == 2 ? 255 : mode == 1 ? (option == 0 ? 1 : 2) : 0);
        s.Set("NDL", Bit(Hi(p[12]), 1));
        s.Set("RESERVED3", Bit(p[2], 0) + 2 * Bit(p[12], 6) + 4 * Bit(p[12], 7) + 8 * Bit(p[2], 4));
        s.Set("ALTTIME", p[3]);
        depthCode = Lo(p[13]);
    } else {
        s.Set("SAFETYTIME", Lo(p[13]));
        depthCode = Hi(p[13]);
    }
    // Only the column of the unit in force is written, and the metric one is offset by 3: code 2
    // is stored as 2 or as 5.
    if (units == 0)
        s.Set("SAFETYDEPTH", depthCode);
    else
        s.Set("SAFETYDEPTH_M", depthCode + 3);
}

void DecodeTransmitters(TankHeader& h, ConvertedDive& out, const PageBytes& t, int modelId) {
    ColumnValues& d = out.dive;
    ColumnValues& s = *out.settings;
    d.Set("TID1", SixBcd(t[0], t[1], t[2]));
    d.Set("TID2", SixBcd(t[3], t[4], t[5]));
    d.Set("TID3", SixBcd(t[6], t[7], t[8]));
    const quint8 flags = t[9];
    // Each tank's off bit decides it alone.
    bool anyOn = false;
    for (int n = 1; n <= kTanks; ++n) {
        // A set bit means off, and tank n uses bit n. The totals later zero both pressures of a
        // tank marked off here.
        const bool on = Bit(flags, n) == 0;
        h.tankOn[n] = on;
        anyOn = anyOn || on;
        d.Set(QStringLiteral("TANK%1ON").arg(n), YesNo(on));
    }
    // Model 6766 keeps the transmitter use of its header page.
    if (modelId == kWristModelId) s.Set("TMT23USE", Bit(flags, 4));
    d.Set("RECVON", YesNo(!anyOn));
    // A buddy's transmitter stands in the place of tank 2 or 3 while that tank is on.
    const bool buddies = s.Value("TMT23USE").toInt() == 1;
    // TMT23USE must already be in the settings, from the flags above or from the settings page.
    // The added million sits above the six ID digits as a marker, so 123456 becomes 1123456 and
    // the ID itself stays readable.
    s.Set("BUDTID1", SixBcd(t[10], t[11], t[12]) + (buddies && Bit(flags, 2) == 0 ? 1000000 : 0));
    s.Set("BUDTID2", SixBcd(t[13], t[14], t[15]) + (buddies && Bit(flags, 3) == 0 ? 1000000 : 0));
}

void DecodeScubaEnd(TankHeader& h, ColumnValues& d, const PageBytes& e, int modelId) {
    const bool own = modelId == kWristModelId;
    DecodeEndTime(h, d, e);
    // Picks its depth cap by h.gaugeDive, which must be set before this call.
    DecodeScubaDepth(h, d, e);
    if (own) {
        d.Set("VARI", std::min(e[9] >> 5, 5));
        // Byte 9 is shared: e[9] = 0x4B and e[8] = 0xB8 give VARI 2 from the top three bits and
        // 256 * 11 + 184 = 3000 from the rest. The totals use this as the end pressure of the tank
        // in use at the end.
        h.endPressure = 256 * (e[9] & 0x1F) + e[8];
        d.Set("MAXPO2", 256 * Lo(e[11]) + e[10]);
    } else {
        d.Set("VARI", std::min(Hi(e[7]), 5));
        h.endPressure = 256 * e[9] + e[8];
    }
    const quint8 battery = own ? e[13] : e[10];
    d.Set("XLOWBATT", Bit(battery, 0));
    d.Set("XLOWBATT2", Bit(battery, 1));
    d.Set("XLOWBATT3", Bit(battery, 2));
    d.Set("RLOWBATT", Bit(battery, 3));
    if (own) {
        d.Set("DECOMDIVE", Bit(e[12], 7));
        d.Set("O2END", e[14]);
    } else {
        d.Set("DECOMDIVE", Bit(e[14], 7));
    }
}

}  // namespace

ConvertedDive DecodeWristDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context) {
    // Every page read below is one of the record's, each checked against the ring.
    const RingRecord record = LocateRingRecord(image, entry, kHeaderPages);
    CheckRecordNotBlank(image, record);
    const PageBytes first = ReadRingPage(image, record.header[0]);
    const PageBytes end = ReadRingPage(image, record.end);

    TankHeader h;
    // Any mode other than 1 or 2 is decoded as a normal scuba dive.
    h.freeDive = entry.Mode == 2;
    h.gaugeDive = entry.Mode == 1;
    ConvertedDive out;
    out.dive = EntryColumns(entry, context);
    // The decoders below dereference out.settings, so it must hold a value before they run.
    out.settings = ColumnValues();
    if (h.freeDive) {
        DecodeFreeDive(h, out, first, end, context.ModelId);
    } else {
        DecodeScubaSettings(h, out, first, context.ModelId);
        // Follows the settings decoder because the buddy IDs depend on TMT23USE, which model 6766
        // takes from the first page.
        DecodeTransmitters(h, out, ReadRingPage(image, record.header[1]), context.ModelId);
        DecodeScubaEnd(h, out.dive, end, context.ModelId);
    }
    const PageBytes gas = ReadRingPage(image, record.header[3]);
    DecodeTissueAndGas(h, out.dive, ReadRingPage(image, record.header[2]), gas, kTanks);
    // Must precede the walk, which copies the starting temperature when it is constructed; byte 15
    // lies just past the three gas fractions in bytes 12 to 14.
    h.startTemp = gas[15];
    WalkTankProfile(out, h, context.ModelId == kWristModelId ? TankLayout::Wrist : TankLayout::WristCarried, image,
                    record, context.ModelId);
    return out;
}

ConvertResult Watch_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return ConvertRingDive(log, image, entry, context, &DecodeWristDive);
}

devicelink::ConvertResult WristConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &Watch_ConvertData);
}

void RegisterWristConverter(devicelink::ConverterTable& table) {
    // One instance serves both models, as WristConverter adds no fields; the decoders tell the
    // models apart by the context's ModelId.
    const auto converter = std::make_shared<WristConverter>();
    table.Register(kWristModelId, converter);
    table.Register(kWristCarriedModelId, converter);
}

}  // namespace decoding
