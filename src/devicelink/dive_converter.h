#pragma once
// The dive converters as the transfer window sees them: one converter per model group
// turns one dive of the memory image into its log rows (DIVEDATA, DIVEDETAILS and, for
// family 3, DIVE_DC_SETTINGS). The converters live above this folder; Tydra2's main()
// registers them in the program's converter table by model ID, and the save driver of
// the transfer window calls the one registered for the device's model.
#include "devicelink/dive_list_family3.h"
#include "devicelink/memory_image.h"

#include <QString>
#include <map>
#include <memory>

namespace devicelink {

// One dive to convert, with what the window knows of the device.
struct ConvertRequest {
    const MemoryImage* Image = nullptr;       // the whole memory as read
    const DiveEntryTable* Entries = nullptr;  // the device's dive index
    int EntryIndex = 0;                       // 0-based: the dive of row EntryIndex + 1
    int ModelId = 0;                          // DCModelID
    qint32 DeviceSerialNo = 0;
    QString FirmwareRev;                      // CurrentFirmwareRev, 2 characters
    qint32 LifetimeNo = 0;                    // LIFETIMEDIVENO of the new dive (NextLifetimeNo)
};

struct ConvertResult {
    // True when the dive's rows are stored (the window shows text 542 and sets
    // DivesAdded); false when the converter gave the dive up and removed what it had
    // written of it (text 543).
    bool Stored = false;
    qint32 DiveId = -1;   // DIVEID of the stored dive
    // A message for the diver about this dive (title 280, style 16), 0 for none. The
    // window shows it: a converter shows nothing itself.
    int MessageText = 0;
};

class DiveConverter {
public:
    virtual ~DiveConverter() = default;
    // Converts one dive into the open log (Global_Functions::OpenLog(): on the transfer
    // thread, the batch's own connection to it, which nothing else uses); it may not touch widgets. Handles its own
    // failures: it reports them in its result and throws nothing.
    virtual ConvertResult Convert(const ConvertRequest& request) = 0;
};

// The converters by model ID.
class ConverterTable {
public:
    // Makes converter the one for modelId (replacing an earlier one); null removes it.
    void Register(int modelId, std::shared_ptr<DiveConverter> converter);
    // The converter of the model, or null when none is registered.
    DiveConverter* Find(int modelId) const;

private:
    std::map<int, std::shared_ptr<DiveConverter>> converters_;
};

// The program's table, filled by main() before the first transfer.
ConverterTable& Converters();

}  // namespace devicelink
