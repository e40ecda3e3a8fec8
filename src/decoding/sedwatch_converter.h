#pragma once
// The converter of the wrist model 6768 (no tank transmitters, one gas): one ticked
// dive of the memory image becomes one DIVEDATA row, its DIVE_DC_SETTINGS row and one
// DIVEDETAILS row per profile sample.
//
// The record in the profile ring, from the logbook entry's FirstPage to its LastPage:
//   header page 0  the settings in force (free dives: the three depth alarms) and the
//                  sample interval
//   header page 1  tissue values N1 to N8
//   header page 2  N9, N10, oxygen toxicity, surface interval, gas, temperature
//   profile pages  8-byte samples (4-byte samples in a free dive)
//   LastPage       duration, depth, temperature, ascent rate, violation and deco marks
//
// A normal or gauge dive whose sample-interval byte has its high nibble set is refused
// with message 436 before anything is written. Settings are stored as the device
// recorded them, also the 16-bit pressures and metric alarm depths above 32767 (the
// columns are wide integers): one setting never costs the dive.
#include "decoding/converter_frame.h"
#include "devicelink/dive_converter.h"

namespace decoding {

inline constexpr int kSedwatchModelId = 6768;

ConvertedDive DecodeSedwatchDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                                 const ConvertContext& context);

ConvertResult Sedwatch_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                   const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class SedwatchConverter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers SedwatchConverter for model 6768.
void RegisterSedwatchConverter(devicelink::ConverterTable& table);

}  // namespace decoding
