#pragma once
// Storing one converted dive: its DIVEDATA row, its DIVEDETAILS rows and, where the
// family records them, its DIVE_DC_SETTINGS row, with the owner's default cylinder and
// gear, all in one transaction. Every converter stores through StoreDive, so a dive
// is in the log whole or not at all, and it counts as stored only once committed.
#include "decoding/family3_profile.h"
#include "decoding/family3_record.h"

#include <QtGlobal>
#include <optional>
#include <vector>

namespace db {
class Database;
}

namespace decoding {

struct StoredDive {
    bool Stored = false;
    qint64 DiveId = 0;
    bool DiveRowWritten = false;   // the failure came after the DIVEDATA row was made
};

// In insert mode later dives first move up by one lifetime number. settings is written
// when given (an existing row of the DIVEID keeps the columns it does not name).
// Throws nothing: a failure rolls the whole dive back.
StoredDive StoreDive(db::Database& log, bool insertMode, qint32 lifetimeNo, const ColumnValues& dive,
                     const std::optional<ColumnValues>& settings, const std::vector<DetailRow>& details);

}  // namespace decoding
