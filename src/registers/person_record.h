#pragma once
// The record of a person as the owner's record view and the people view show it in
// their property grids: the items, their captions and kinds, the USERINFO column each
// one shows, and how each column is written back.
#include "platform/property_grid.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace db {
class Database;
class Recordset;
}

namespace People {

struct RecordItem {
    const char* key;       // the item's key ("ZipCode" is addressed as "ZIPCODE")
    int caption;           // text number; 0 for a blank row
    platform::PropertyGrid::Kind kind;
    const char* column;    // the USERINFO column shown and written; nullptr for none
    bool cut;              // written trimmed and cut to 20 characters
    bool ownerOnly;        // only in the owner's grid
};

// Every item of the owner's record, in display order.
const std::vector<RecordItem>& RecordItems();

enum class RecordLayout {
    Owner,   // captions "text:" and a tab; the certification line and the first lifetime number
    Person   // captions "text" and a tab; blank rows without a key
};

// Leading and trailing spaces removed, then at most the first 20 characters.
QString TrimmedTo20(const QString& value);

// Empties the grid and adds the layout's items with their captions; fillCountries runs
// right after the COUNTRY item is added. Every item then shows dark text on white.
void BuildRecordGrid(platform::PropertyGrid& grid, RecordLayout layout, const std::function<void()>& fillCountries);
// Sets every caption again in the current language.
void SetRecordCaptions(platform::PropertyGrid& grid, RecordLayout layout);
// Sets the COUNTRY item's list entries to the names.
void SetCountryEntries(platform::PropertyGrid& grid, const QStringList& names);
// Sets each value item from its column of the row (a null column gives an empty item),
// with leading and trailing spaces removed when trimmed. A column that cannot be read
// leaves its item as it was.
void ShowRecord(platform::PropertyGrid& grid, const db::Recordset& row, bool trimmed);
// The seventeen columns and the values the grid writes into them.
std::vector<std::pair<QString, QVariant>> RecordColumns(const platform::PropertyGrid& grid);

// Writes the grid into the USERINFO row of that USERID; the number of rows changed
// (0 when the row is gone). Throws db::DbError.
int WriteRecord(db::Database& log, std::int32_t userId, const platform::PropertyGrid& grid);
// Adds a USERINFO row of that type from the grid; its USERID. Throws db::DbError.
std::int32_t AddRecord(db::Database& log, std::uint8_t userType, const platform::PropertyGrid& grid);

// Tells the diver that what was to be stored did not reach the log (text 299).
void ReportWriteFailure();

}  // namespace People
