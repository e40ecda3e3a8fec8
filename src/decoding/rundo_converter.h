#pragma once
// The converter of the models 6789, 6790 and 6870 (no tank transmitters, up to three
// gases): one ticked dive of the memory image becomes one DIVEDATA row, its
// DIVE_DC_SETTINGS row and the DIVEDETAILS rows of its profile.
//
// The record in the profile ring (164 to 2047, wrapping to 164), from the logbook
// entry's FirstPage to its LastPage:
//   header page 0  the settings in force and the sample interval
//   header page 1  tissue values N1 to N8
//   header page 2  N9, N10, oxygen toxicity, surface interval, gases 1 and 2, temperature
//   profile pages  8-byte samples, gas switches (0xAA) and pauses (0xBB); 4-byte samples
//                  in a free dive
//   LastPage       duration, depth, temperature, ascent rate, violation and deco marks
//
// The dive is decoded whole and stored in one transaction (converter_frame.h). The
// average depth counts only the rows whose depth entered the sum, and the bottom time
// is raised to the profile's length as one duration, never minutes and seconds apart.
#include "decoding/converter_frame.h"
#include "devicelink/dive_converter.h"

namespace decoding {

bool IsRundoModel(int modelId);

// Decodes the dive of the entry (CorruptDive for a refused record).
ConvertedDive DecodeRundoDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context);

// Converts the dive into the log. Sets Globals::DivesAdded when it is stored.
ConvertResult Rundo_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class RundoConverter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers RundoConverter for models 6789, 6790 and 6870.
void RegisterRundoConverter(devicelink::ConverterTable& table);

}  // namespace decoding
