#pragma once
// The converter of the wrist model 6778 (three tank transmitters, three gases): one
// ticked dive of the memory image becomes one DIVEDATA row, its DIVE_DC_SETTINGS row
// and the DIVEDETAILS rows of its profile.
//
// The record in the profile ring (164 to 2047, wrapping to 164), from the logbook
// entry's FirstPage to its LastPage:
//   header page 0  the settings in force and the sample interval (free dives: the
//                  three depth alarms)
//   header page 1  transmitter IDs, tanks switched off, buddy transmitters
//   header page 2  tissue values N1 to N8
//   header page 3  N9, N10, oxygen toxicity, surface interval, start pressure, three
//                  gases, the temperature of switch and free-dive rows
//   profile pages  16-byte samples with their own clock time, gas switches (0xAA) and
//                  pauses (0xBB); four 4-byte samples a page in a free dive
//   LastPage       duration, depth, temperature, end pressure, battery and deco marks
//
// The dive is decoded whole and stored in one transaction (converter_frame.h); a
// record whose pages lie outside the ring is refused before any page is read, and a
// normal or gauge dive whose sample-interval byte has its high nibble set is refused
// with message 436. Settings are stored as the device recorded them, also turn and end
// pressures above 32767 (the columns are wide integers). An interval code the device
// does not define is taken as 60 s, so a pause never divides by zero. The average depth
// counts only the rows whose depth entered the sum, and the bottom time is raised to
// the profile's length as one duration.
#include "decoding/converter_frame.h"
#include "devicelink/dive_converter.h"

namespace decoding {

inline constexpr int kKavo1ModelId = 6778;

// Decodes the dive of the entry (CorruptDive for a refused record).
ConvertedDive DecodeKavo1Dive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context);

// Converts the dive into the log. Sets Globals::DivesAdded when it is stored.
ConvertResult Kavo1_Watch_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                                      const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class Kavo1Converter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers Kavo1Converter for model 6778.
void RegisterKavo1Converter(devicelink::ConverterTable& table);

}  // namespace decoding
