#pragma once
// The converter of link family 2 (the TQ02, model 6782, and the older models 6674,
// 6675 and 6676): one dive whose record the profile read has copied into the memory
// image becomes one DIVEDATA row and one DIVEDETAILS row per kept sample.
//
// The record in the profile ring (pages 96 to 2047, wrapping to 96): the tissue page at
// the first page, the header page after it, sample pages (two 8-byte samples each) up
// to the page before the last, and the summary page at the last page. Values are
// stored as the device gives them; no units are converted.
//
// The dive is stored whole or not at all (one transaction); a record whose pages lie
// outside the ring is refused before anything is written.
#include "decoding/family3_converter.h"
#include "decoding/family3_profile.h"
#include "decoding/family3_record.h"
#include "devicelink/dive_converter.h"
#include "devicelink/memory_image.h"

#include <vector>

namespace decoding {

// The dive's rows as decoded, before they are stored.
struct DecodedDive {
    ColumnValues dive;              // DIVEDATA columns (LIFETIMEDIVENO included)
    std::vector<DetailRow> rows;    // DIVEDETAILS rows, ORDNO 1, 2, ...
    int elapsedSeconds = 0;         // BTIME of the last kept sample
};

// Decodes the record of the entry. CorruptDive (text 281) for pages outside the ring
// or a record that is not in the image.
DecodedDive DecodeDecodedDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& context);

// Stores what decode makes of the entry, in one transaction: message 281 (302 in insert
// mode) for a dive that was refused or not stored.
using DecodeFunction = DecodedDive (*)(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                                       const ConvertContext& context);
ConvertResult StoreDecodedDive(db::Database& log, const devicelink::MemoryImage& image,
                               const devicelink::DiveIndexEntry& entry, const ConvertContext& context,
                               DecodeFunction decode);

// Converts the dive into the log: message 281 (302 in insert mode) for a dive that was
// not stored. Sets Globals::DivesAdded when the dive is stored.
ConvertResult Sorn_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                               const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

class Family2Converter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers Family2Converter for models 6782, 6674, 6675 and 6676.
void RegisterFamily2Converters(devicelink::ConverterTable& table);

}  // namespace decoding
