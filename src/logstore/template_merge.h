#pragma once
// Brings the model template's dive computers into a log.
namespace db {
class Database;
}

namespace DBUpdate {

// Adds to log every factory settings row (DC_SETTINGS, serial 0), model row
// (DC_PROPERTIES) and, unless skipDl7Devices, DL7 device row (DL7_TABLE8) of the
// model template whose key the log lacks. Rows the log holds are never changed and
// nothing is deleted. skipDl7Devices: DL7_TABLE8 was created and filled from the
// template during this same opening.
// Errors never reach the caller. Until the first row is about to be added the merge
// ends silently; from then on an error shows the failure message (text 300 with the
// stage 0015 factory settings, 0016 models or 0217 DL7 devices and the error number)
// and ends the merge, keeping the rows added before it.
void MergeDcTemplate(db::Database& log, bool skipDl7Devices);

}  // namespace DBUpdate
