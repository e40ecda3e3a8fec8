#pragma once
// The converter of the family-3 models 6877 and 6868: one ticked dive of the memory
// image becomes one DIVEDATA row, its DIVE_DC_SETTINGS row and one DIVEDETAILS row per
// kept profile sample or event.
//
// A dive is stored whole or not at all: every row of it is written in one transaction,
// together with the owner's default cylinder and gear, and only a committed dive is
// reported as stored. A record that cannot be a dive (pages outside the profile ring,
// too short, never read or blank, an image not read to the end, values no dive can
// have) or whose opening page does not match its mode is refused with a message
// before anything is written.
#include "devicelink/dive_converter.h"
#include "devicelink/dive_list_family3.h"
#include "devicelink/memory_image.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace db {
class Database;
}

namespace decoding {

// Texts of the dive's status row and of the converter's messages.
inline constexpr int kDiveStoredText = 542;
inline constexpr int kDiveNotStoredText = 543;
inline constexpr int kConvertErrorTitleText = 280;   // title of every converter message (style 16)

// What the transfer window holds for the conversion of one dive.
struct ConvertContext {
    int ModelId = 6877;              // DCModelID
    qint32 DeviceSerialNo = 0;
    QString FirmwareRev;             // CurrentFirmwareRev, 2 characters
    qint32 NextLifetimeNo = 1;       // the lifetime number the dive gets
    std::uint8_t AddDiveMode = 0;    // 9 or 11 first move later dives up by one
};

enum class ConvertOutcome {
    Stored,    // every row of the dive is in the log
    Refused,   // the record is not a dive of its mode: nothing written
    Failed,    // a database failure: nothing of the dive is left
};

struct ConvertResult {
    ConvertOutcome Outcome = ConvertOutcome::Failed;
    qint64 DiveId = 0;                   // the stored dive's DIVEID
    int DetailRows = 0;                  // DIVEDETAILS rows stored for it
    int StatusText = kDiveNotStoredText; // caption of the dive's status row
    int MessageText = 0;                 // error message for the caller to show (title 280,
                                         // style 16); 0 for none
};

// Converts the dive of the logbook entry into the log. log must be the open log
// (Global_Functions::OpenLog()): the owner's defaults are applied to it. Sets Globals::DivesAdded
// when the dive is stored. Reports every failure in its result; nothing is thrown.
ConvertResult U_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                            const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

// What every family's converter routine looks like.
using ConvertFunction = ConvertResult (*)(db::Database& log, const devicelink::MemoryImage& image,
                                          const devicelink::DiveIndexEntry& entry, const ConvertContext& context);

// A converter routine as the transfer window calls it, on the open log, with the
// new-dive mode of the navigation state; its error message goes back in the result for
// the window. A request without a log, an image or a valid entry stores nothing.
devicelink::ConvertResult RunConversion(const devicelink::ConvertRequest& request, ConvertFunction convert);

// U_ConvertData through RunConversion.
class Family3BaseConverter : public devicelink::DiveConverter {
public:
    devicelink::ConvertResult Convert(const devicelink::ConvertRequest& request) override;
};

// Registers Family3BaseConverter for models 6877 and 6868.
void RegisterFamily3Converters(devicelink::ConverterTable& table);

}  // namespace decoding
