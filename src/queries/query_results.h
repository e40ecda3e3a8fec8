#pragma once
// The rows of the Queries view's result grid: 16 shown fields and the DIVEID as the
// row key, each computed from one DIVEDATA row in the unit system and clock in force.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {
class Recordset;
}

namespace queries {

inline constexpr int kResultColumns = 16;
inline constexpr int kRowKeyField = 16;   // 0-based index of the DIVEID field

// Text numbers of the 16 column heads (the four consumption heads add " 1" to " 4").
extern const int kResultHeads[kResultColumns];
QString ResultHead(int column);

// Model, location and site names of one listing, read once per ID.
struct NameCache {
    QHash<QString, QString> models, locations, sites;
    QHash<int, QString> texts;   // texts by number
};

// The columns the grid reads, as a select list.
QString ResultColumnList();

// The statement of a listing: the query's own, reading only the columns of the grid.
QString ListingSql(const QString& querySql);

// The 17 fields of the grid row of the recordset's current row.
QStringList ResultFields(const db::Recordset& rs, NameCache& names);

}  // namespace queries
