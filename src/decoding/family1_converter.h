#pragma once
// The converter of link family 1 (model IDs 6585, 6590 and 6669): one dive whose
// record the profile read has copied into the memory image becomes one DIVEDATA row
// and one DIVEDETAILS row per kept sample. The record lies in the profile ring (pages
// 68 to 2047, wrapping to 68): two header pages, the sample pages (two 8-byte samples
// each), the summary page at the last page.
//
// The dive is stored whole or not at all (one transaction); a record whose pages lie
// outside the ring is refused before anything is written.
#include "decoding/family2_converter.h"

namespace decoding {

// Decodes the record of the entry. CorruptDive (text 281) for pages outside the ring.
DecodedDive DecodeFamily1Dive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context);

ConvertResult ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                          const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class Family1Converter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers Family1Converter for models 6585, 6590 and 6669.
void RegisterFamily1Converters(devicelink::ConverterTable& table);

}  // namespace decoding
