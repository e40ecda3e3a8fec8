#pragma once
// The dive computer model of a dive typed by hand, named by the diver: the name becomes
// a model ID through the log's model table DC_PROPERTIES, and a name the table does not
// know becomes a model of its own below ID 6001.
#include <QString>
#include <cstdint>

namespace DiveEditor {

enum class ModelLookup {
    Found,     // the table holds the name: CurrentDive().ModelID is its MODELID
    Added,     // a row was added: CurrentDive().ModelID is its new MODELID
    Empty,     // an empty name is no model: nothing changed
    Failed     // no free ID is left, or the log failed: the message was shown and
               // CurrentDive().ModelID is unchanged
};

// Looks the name up in DC_PROPERTIES by MODELNAME (the name as given, compared without
// regard to case) and sets CurrentDive().ModelID (UpdateDCTable). A new name gets the
// lowest free ID above the highest MODELID below 6001, or the lowest free ID from 1 up
// when that one is taken (1 in an empty table); with every ID from 1 to 6000 taken it
// is refused with text 299.
ModelLookup UpdateDCTable(const QString& modelName);

}  // namespace DiveEditor
