#pragma once
// What the converters of the models whose tanks carry pressure transmitters share:
// the four-tank model 6871 and the wrist models 6876 and 6766. Their records have one
// skeleton (header pages, a profile of 8-byte records with tank records 0xAA and
// surface times 0xBB, or 4-byte samples in a free dive, then the end record) and
// differ in a few byte layouts, which TankLayout names.
//
// Everything here only computes: the rows reach the log through StoreConverted.
#include "decoding/converter_frame.h"

#include <array>
#include <optional>

namespace decoding {

enum class TankLayout {
    FourTank,       // 6871: four tanks, tank 1 starts at the gas page's pressure
    Wrist,          // 6876: three tanks, the four-tank sample and tank-record bytes
    WristCarried,   // 6766: three tanks, samples that carry pressure and temperature
                    // from row to row, no surface-time records
};

// What the header pages and the end record hand to the walk and the totals.
struct TankHeader {
    bool freeDive = false;
    bool gaugeDive = false;
    int sampleCode = 0;
    int mDepth = 0;              // MDEPTH after the caps
    int diveTemp = 0;            // TEMP of the end record
    int endPressure = 0;         // end record of a scuba dive; 0 for a free dive
    int startPressure = 0;       // SPSI of the gas page
    int startTemp = 0;           // gas page byte 15 of the wrist models: the profile's first temperature
    int bTime = 0;               // minutes of the end record
    int custData3 = 0;           // seconds of the end record, 0 when not written
    // TANK1ON to TANK4ON as written; a free dive writes none (a tank without a value
    // counts as on).
    std::array<std::optional<bool>, 5> tankOn{};
    bool TankOff(int tank) const { return tank >= 1 && tank <= 4 && tankOn[tank] == false; }
};

QVariant YesNo(bool on);

// TEMP and its copies MINIMUM, AIR and SURFACE: the dive's one recorded temperature.
void SetTemperatures(ColumnValues& d, int temp);

// The eight setting flags of a header byte, bit 0 first; a null name keeps no column.
using FlagNames = std::array<const char*, 8>;
void DecodeFlags(ColumnValues& s, quint8 b, const FlagNames& names);

// Turn and end pressure settings from two little-endian words (turn, then end): the
// whole word in imperial units, its upper 12 bits in metric. A whole word may pass
// 32767; the columns hold it as recorded.
void DecodeReservePressures(ColumnValues& s, int units, const quint8* words);

// VIOLATION (bit 7 of end byte 1), MDEPTH of end bytes 4 and 5 with the caps of a
// scuba dive (a gauge dive deeper than 400 ft reads 401, any other deeper than 330
// reads 331), TDEPTH and TEMP with its copies.
void DecodeScubaDepth(TankHeader& h, ColumnValues& d, const PageBytes& e);

// The tissue page (N1 to N8) and the gas page: N9, N10, OTUD, OTUS, STIME, SPSI and the
// oxygen fractions of `gases` gases from gas byte 12 on.
void DecodeTissueAndGas(TankHeader& h, ColumnValues& d, const PageBytes& n, const PageBytes& g, int gases);

// Walks the profile pages of the record into out.rows and writes the dive's totals
// (averages, time and pressures per tank, the dive time, a free dive's violation) into
// out.dive. CorruptDive (5404) when the dive holds more rows than ORDNO can number.
void WalkTankProfile(ConvertedDive& out, const TankHeader& h, TankLayout layout,
                     const devicelink::MemoryImage& image, const RingRecord& record, int modelId);

}  // namespace decoding
