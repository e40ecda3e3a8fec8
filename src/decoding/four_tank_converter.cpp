/*
 * Converts a dive of the four-tank model from its ring pages into dive columns, settings columns
 * and a profile. DecodeFourTankDive locates the record, then decodes either the free-dive pages or
 * the scuba settings, transmitter and end pages, with a TankHeader carrying the raw numbers from
 * step to step. The tissue and gas pages and the sample walk follow for both kinds. UNITS has to
 * be decoded before the depths and reserve pressures, whose columns depend on it. The remaining
 * functions plug this decoder into the shared conversion and the converter table.
 */
#include "decoding/four_tank_converter.h"

#include "decoding/tank_dive_steps.h"

#include "common/model_tables.h"

#include <algorithm>
#include <memory>

namespace decoding {

using namespace bytes;

namespace {

// Free dives have the same five header pages, although the last two are not decoded for them.
constexpr int kHeaderPages = 5;
constexpr int kTanks = 4;

// UNITS must stay among these names: both settings decoders read it back right after DecodeFlags.
const FlagNames kFlagNames = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};

// Byte 9 holds two settings: 0x35 gives BACKLIGHT 3 and MAXNIBG 5, the latter lowered to the
// model's limit if that is smaller.
void DecodeCommonSettings(ColumnValues& s, const PageBytes& p, int modelId) {
    s.Set("EDT", p[14]);
    s.Set("MAXNIBG", std::min<int>(Lo(p[9]), Global_Functions::GetMaxTLBG(modelId)));
    s.Set("BACKLIGHT", Hi(p[9]));
    s.Set("DTR", Bcd(p[10]));
    s.Set("PO2", p[11]);
}

// The metric code is shifted by 3 after the cap, so it yields 3 to 6: a nibble of 5 becomes 3,
// then 6. The imperial code stays 0 to 2.
void DecodeSafetyDepth(ColumnValues& s, int units, quint8 b13) {
    if (units == 0)
        s.Set("SAFETYDEPTH", std::min(Lo(b13), 2));
    else
        s.Set("SAFETYDEPTH_M", std::min(Lo(b13), 3) + 3);
}

void DecodeFreeDive(TankHeader& h, ConvertedDive& out, const PageBytes& p, const PageBytes& e, int modelId) {
    ColumnValues& s = *out.settings;
    ColumnValues& d = out.dive;
    h.sampleCode = 16;
    d.Set("SNAPSHOT", 16);
    // The three alarms are set to on without reading a bit of the page.
    s.Set("DEPTH1ALARM", 1);
    s.Set("DEPTH2ALARM", 1);
    s.Set("DEPTH3ALARM", 1);
    DecodeFlags(s, p[8], kFlagNames);
    const int units = s.Value("UNITS").toInt();
    // The maximum depth is 12-bit in feet and 16-bit in metres; the three free-dive
    // alarms the other way round.
    if (units == 0) {
        s.Set("MAXDEPTH", 16 * p[1] + Hi(p[0]));
        // Low byte first: 0x2C, 0x01 gives 256 + 44 = 300.
        s.Set("MAXDEPTH1", 256 * p[3] + p[2]);
        s.Set("MAXDEPTH2", 256 * p[5] + p[4]);
        s.Set("MAXDEPTH3", 256 * p[7] + p[6]);
    } else {
        s.Set("MAXDEPTH_M", 256 * p[1] + p[0]);
        s.Set("MAXDEPTH1_M", 16 * p[3] + Hi(p[2]));
        s.Set("MAXDEPTH2_M", 16 * p[5] + Hi(p[4]));
        s.Set("MAXDEPTH3_M", 16 * p[7] + Hi(p[6]));
    }
    DecodeCommonSettings(s, p, modelId);
    const int mode = std::min(Lo(p[12]), 3);
    const int option = std::min(Hi(p[13]), 1);
    // The option bit counts in modes 2 and 3 but not in mode 1: mode 2 with option 1 gives 33,
    // mode 3 gives 48 or 49.
    s.Set("SAFETYTIME", mode == 0 ? 0 : mode == 1 ? 16 : mode == 2 ? 0x20 + option : 0x30 + option);
    DecodeSafetyDepth(s, units, p[13]);
    s.Set("NDL", Bit(p[12], 5));

    // Hours and minutes are plain binary here, not decimal digits: 1 and 20 give 80.
    h.bTime = 60 * Lo(e[1]) + e[0];
    d.Set("BTIME", h.bTime);
    if (e[2] > 0) {
        h.custData3 = e[2] % 60;
        d.Set("CUSTDATA3", h.custData3);
    }
    d.Set("VIOLATION", Bit(e[3], 7));
    h.mDepth = 16 * e[5] + Hi(e[4]);
    d.Set("MDEPTH", h.mDepth);
    d.Set("TDEPTH", Lo(e[4]));
    h.diveTemp = e[6];
    SetTemperatures(d, h.diveTemp);
    d.Set("CUSTDATA1", e[8]);
    d.Set("CUSTDATA2", e[9]);
}

void DecodeScubaSettings(TankHeader& h, ConvertedDive& out, const PageBytes& p, int modelId) {
    ColumnValues& s = *out.settings;
    // Checked before any column is set, because a record marked as a free dive would be misread by
    // this layout.
    if (Hi(p[15]) != 0) throw CorruptDive("the record is not a normal or gauge dive", 436);
    h.sampleCode = Lo(p[15]);
    out.dive.Set("SNAPSHOT", h.sampleCode);
    s.Set("DIVESAMPLE", h.sampleCode);
    DecodeFlags(s, p[8], kFlagNames);
    const int units = s.Value("UNITS").toInt();
    s.Set(units == 0 ? "MAXDEPTH" : "MAXDEPTH_M", 16 * p[1] + Hi(p[0]));
    DecodeCommonSettings(s, p, modelId);
    const int mode = std::min(Lo(p[12]), 3);
    const int option = std::min(Hi(p[13]), 1);
    // Unlike on a free dive, mode 2 gives 0 here, just as mode 0 does.
    s.Set("SAFETYTIME", mode == 1 ? 16 : mode == 3 ? 48 + option : 0);
    DecodeSafetyDepth(s, units, p[13]);
    // Bit 1 of the high nibble is bit 5 of the byte, the same bit the free-dive decoder reads.
    s.Set("NDL", Bit(Hi(p[12]), 1));
}

void DecodeTransmitters(TankHeader& h, ConvertedDive& out, const PageBytes& t, const PageBytes& b) {
    ColumnValues& d = out.dive;
    ColumnValues& s = *out.settings;
    d.Set("TID1", SixBcd(t[0], t[1], t[2]));
    d.Set("TID2", SixBcd(t[3], t[4], t[5]));
    d.Set("TID3", SixBcd(t[6], t[7], t[8]));
    // Byte 9 holds the flags, so the fourth number starts at byte 10 instead of following the
    // third directly.
    d.Set("TID4", SixBcd(t[10], t[11], t[12]));
    const quint8 flags = t[9];
    // A tank is on only when it and every lower tank have their off bit clear.
    bool on = true;
    for (int n = 1; n <= kTanks; ++n) {
        // Once a tank is off, the higher ones stay off whatever their bits say: flags 0x04 leave
        // tank 1 on and turn 2, 3 and 4 off. tankOn is indexed from 1.
        on = on && Bit(flags, n) == 0;
        h.tankOn[n] = on;
        d.Set(QStringLiteral("TANK%1ON").arg(n), YesNo(on));
    }
    d.Set("RECVON", YesNo(!*h.tankOn[1]));
    for (int n = 1; n <= 3; ++n) {
        const int k = 3 * (n - 1);
        // Six decimal digits reach at most 999999, so the flag fits in a seventh: 123456 with its
        // bit set becomes 1123456. Bits 5 to 7 belong to the three numbers.
        s.Set(QStringLiteral("BUDTID%1").arg(n), SixBcd(b[k], b[k + 1], b[k + 2]) + (Bit(flags, 4 + n) ? 1000000 : 0));
    }
    // Needs UNITS, so DecodeScubaSettings must have run before. The pressures begin at byte 10 of
    // the page.
    DecodeReservePressures(s, s.Value("UNITS").toInt(), b.data() + 10);
}

void DecodeScubaEnd(TankHeader& h, ColumnValues& d, const PageBytes& e) {
    // A single 12-bit count, not hours and minutes as on a free dive: 0x2C, 0x01 gives 300.
    h.bTime = 256 * Lo(e[1]) + e[0];
    d.Set("BTIME", h.bTime);
    if (e[2] > 0) {
        h.custData3 = e[2] % 60;
        d.Set("CUSTDATA3", h.custData3);
    }
    DecodeScubaDepth(h, d, e);
    // Byte 9 is shared: its top three bits are VARI, capped at 5, and the lower five are the high
    // part of the pressure. 0x4B with 0xB8 in byte 8 gives VARI 2 and pressure 11 * 256 + 184 =
    // 3000.
    d.Set("VARI", std::min(e[9] >> 5, 5));
    h.endPressure = 256 * (e[9] & 0x1F) + e[8];
    d.Set("XLOWBATT", Bit(e[13], 0));
    d.Set("XLOWBATT2", Bit(e[13], 1));
    d.Set("XLOWBATT3", Bit(e[13], 2));
    d.Set("XLOWBATT4", Bit(e[13], 3));
    d.Set("MAXPO2", 256 * Lo(e[11]) + e[10]);
    d.Set("DECOMDIVE", Bit(e[12], 7));
}

}  // namespace

ConvertedDive DecodeFourTankDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                                 const ConvertContext& context) {
    const RingRecord record = LocateRingRecord(image, entry, kHeaderPages);
    // Done before decoding, so that erased memory is refused and not turned into a dive of zeros.
    CheckRecordNotBlank(image, record);
    const PageBytes first = ReadRingPage(image, record.header[0]);
    const PageBytes end = ReadRingPage(image, record.end);

    TankHeader h;
    h.freeDive = entry.Mode == 2;
    h.gaugeDive = entry.Mode == 1;
    ConvertedDive out;
    out.dive = EntryColumns(entry, context);
    // The decoders dereference settings, so it must hold a value before they are called.
    out.settings = ColumnValues();
    if (h.freeDive) {
        DecodeFreeDive(h, out, first, end, context.ModelId);
    } else {
        DecodeScubaSettings(h, out, first, context.ModelId);
        DecodeTransmitters(h, out, ReadRingPage(image, record.header[3]), ReadRingPage(image, record.header[4]));
        DecodeScubaEnd(h, out.dive, end);
    }
    // Placed after both branches, when the settings are complete, and ahead of the walk, which
    // then does not run if this check throws.
    CheckSettingsFit(*out.settings);
    DecodeTissueAndGas(h, out.dive, ReadRingPage(image, record.header[1]), ReadRingPage(image, record.header[2]),
                       kTanks);
    // Comes last because it takes the header the earlier steps filled, such as the sample code and
    // the tanks in use.
    WalkTankProfile(out, h, TankLayout::FourTank, image, record, context.ModelId);
    return out;
}

// Passes the decoder as a function pointer, so what this model adds to the shared conversion is
// its page layout.
ConvertResult U_ConvertData_4T(db::Database& log, const devicelink::MemoryImage& image,
                               const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return ConvertRingDive(log, image, entry, context, &DecodeFourTankDive);
}

devicelink::ConvertResult FourTankConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &U_ConvertData_4T);
}

// The table shares ownership of the converter, which keeps no state of its own in the code here.
void RegisterFourTankConverter(devicelink::ConverterTable& table) {
    table.Register(kFourTankModelId, std::make_shared<FourTankConverter>());
}

}  // namespace decoding
