#pragma once
// The lowest and highest air consumption over tanks 1 to 3 of the dives that have a
// cylinder, a start and an end pressure and a consumption above 0 on that tank.
#include "navigation/nav_state.h"

#include <QVariant>

#include <vector>

namespace db {
class Database;
}

namespace MDI_Module {

// The lowest and highest consumption of each of tanks 1 to 3 (index 0 to 2) exactly as
// stored; null where no dive of the filter has one on that tank.
struct TankSacExtremes {
    QVariant lowest[3], highest[3];
};

// Reads the six values with one pass over the dives: filter as for LoadSacExtremes.
TankSacExtremes ReadTankSacExtremes(db::Database& log, const SqlStatement& filter = {});

// The same six values over the dives of the given DIVEDATA rowids (the rows a query
// listed), looked up by rowid rather than found again by the query's condition.
TankSacExtremes ReadTankSacExtremesOf(db::Database& log, const std::vector<qint64>& rowids);

// Sets Nav().SacMin and SacMax from values read by ReadTankSacExtremes.
void SetSacExtremes(const TankSacExtremes& tanks);

// Sets Nav().SacMin and SacMax over the whole log (an empty filter) or over the dives
// a filter selects: filter.sql is a condition on DIVEDATA columns such as
// "DIVEDATA.DIVEDATE >= ?" (no leading And), its values in filter.params. A database
// failure reaches the caller and leaves both values as they were.
void LoadSacExtremes(const SqlStatement& filter = {});

}  // namespace MDI_Module
