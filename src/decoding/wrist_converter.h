#pragma once
// The converter of the wrist models with tank transmitters, 6876 and 6766: one ticked
// dive of the memory image becomes one DIVEDATA row, its DIVE_DC_SETTINGS row and one
// DIVEDETAILS row per profile sample, stored event and (6876 only) filler sample.
//
// The record in the profile ring (164 to 2047, wrapping to 164), from the logbook
// entry's FirstPage to its LastPage:
//   FirstPage       settings in force (a free dive's own layout), turn and end
//                   pressure, sample interval
//   FirstPage + 1   transmitters of the three tanks, the tank flags, two buddies
//   FirstPage + 2   tissue values N1 to N8
//   FirstPage + 3   N9, N10, oxygen toxicity, surface interval, start pressure, three
//                   gases, the profile's first temperature
//   profile pages   8-byte records: samples, tank records (0xAA), surface times (0xBB,
//                   6876 only); 4-byte samples in a free dive
//   LastPage        the end record
//
// Model 6876 records the four-tank model's sample and tank-record bytes; model 6766
// has layouts of its own, whose samples carry the tank pressure and the temperature
// from row to row. Any model ID but 6876 takes the 6766 layouts.
//
// The dive is decoded whole and stored in one transaction (converter_frame.h). A
// record outside the ring, too short for its header, never read, blank, or whose
// interval byte marks no scuba dive (436) is refused before anything is written.
#include "decoding/converter_frame.h"
#include "devicelink/dive_converter.h"

namespace decoding {

inline constexpr int kWristModelId = 6876;
inline constexpr int kWristCarriedModelId = 6766;

// Decodes the dive of the entry (CorruptDive for a refused record).
ConvertedDive DecodeWristDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context);

// Converts the dive into the log. Sets Globals::DivesAdded when it is stored.
ConvertResult Watch_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class WristConverter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers WristConverter for models 6876 and 6766.
void RegisterWristConverter(devicelink::ConverterTable& table);

}  // namespace decoding
