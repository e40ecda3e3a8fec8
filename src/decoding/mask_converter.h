#pragma once
// The converter of the mask-mounted model 6771: one ticked dive of the memory image
// becomes one DIVEDATA row, its DIVE_DC_SETTINGS row and one DIVEDETAILS row per
// profile sample and tank record.
//
// The record in the profile ring (164 to 2047, wrapping to 164), from the logbook
// entry's FirstPage to its LastPage:
//   header page 1  the settings in force, the mode byte and the sample interval
//   header page 2  tissue values N1 to N8
//   header page 3  N9, N10, oxygen toxicity, surface interval, transmitter, start temperature
//   profile pages  8-byte samples and tank records (4-byte samples in a free dive)
//   LastPage       duration, depth, temperature, end pressure, alarms
// Values are stored as the device reports them; a setting with an imperial and a
// metric column goes into the one the dive's UNITS names.
//
// The dive is decoded whole and stored in one transaction (converter_frame.h): it is in
// the log whole or not at all. A record outside the ring, too short for its header,
// never read, blank, with values its columns cannot hold, or whose mode byte does not
// match its logbook mode (324, 436) is refused before anything is written.
#include "decoding/converter_frame.h"
#include "devicelink/dive_converter.h"

namespace decoding {

// The model of this converter.
inline constexpr int kMaskModelId = 6771;

// Decodes the dive of the entry (CorruptDive for a refused record).
ConvertedDive DecodeMaskDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                             const ConvertContext& context);

// Converts the dive into the log. Sets Globals::DivesAdded when it is stored.
ConvertResult Tarnel_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                 const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class MaskConverter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers MaskConverter for model 6771.
void RegisterMaskConverter(devicelink::ConverterTable& table);

}  // namespace decoding
