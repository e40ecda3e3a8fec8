#pragma once
// Merging another log of this program into the open log: the other log's dives of
// the brand's own models, with the people, dive types, sites, locations and gear sets
// they name. Registers are matched by name, every id a copied row carries is pointed
// at the open log's row of that name, and the whole merge is one transaction: a
// failure leaves the open log exactly as it was.
#include <QString>
#include <functional>

namespace db {
class Database;
}

namespace exchange {

struct MergeOutcome {
    bool ok = false;
    int divesAdded = 0;
    int divesSkipped = 0;   // already in the open log
    QString error;          // why it failed, in words
};

// Progress of the dive loop: (dives handled, dives taken). Called once per dive.
using MergeProgress = std::function<void(int, int)>;

// The other log is only read. Columns are copied by name where both logs have them;
// a column the other log lacks gets the open log's default.
MergeOutcome MergeLog(db::Database& log, db::Database& other, const MergeProgress& progress = {});

// True when the other log was written by a newer edition than this program's.
bool IsNewerLog(db::Database& other);

}  // namespace exchange
