#pragma once
// The converter of the four-tank model 6871: one ticked dive of the memory image
// becomes one DIVEDATA row, its DIVE_DC_SETTINGS row and one DIVEDETAILS row per
// profile sample, stored event and filler sample.
//
// The record in the profile ring (164 to 2047, wrapping to 164), from the logbook
// entry's FirstPage to its LastPage:
//   FirstPage       settings in force (a free dive's own layout), sample interval
//   FirstPage + 1   tissue values N1 to N8
//   FirstPage + 2   N9, N10, oxygen toxicity, surface interval, start pressure, gases
//   FirstPage + 3   transmitters of the four tanks and the tank flags
//   FirstPage + 4   buddy transmitters, turn and end pressure
//   profile pages   8-byte records: samples, tank records (0xAA), surface times (0xBB);
//                   4-byte samples in a free dive
//   LastPage        the end record
//
// The dive is decoded whole and stored in one transaction (converter_frame.h). A
// record outside the ring, too short for its header, never read, blank, with values
// its columns cannot hold, or whose interval byte marks no scuba dive (436) is refused
// before anything is written.
#include "decoding/converter_frame.h"
#include "devicelink/dive_converter.h"

namespace decoding {

inline constexpr int kFourTankModelId = 6871;

// Decodes the dive of the entry (CorruptDive for a refused record).
ConvertedDive DecodeFourTankDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                                 const ConvertContext& context);

// Converts the dive into the log. Sets Globals::DivesAdded when it is stored.
ConvertResult U_ConvertData_4T(db::Database& log, const devicelink::MemoryImage& image,
                               const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class FourTankConverter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers FourTankConverter for model 6871.
void RegisterFourTankConverter(devicelink::ConverterTable& table);

}  // namespace decoding
