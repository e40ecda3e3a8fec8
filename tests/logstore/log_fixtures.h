#pragma once
// Logs for the schema tests: a log of the current schema, and logs of older schemas
// made from it by taking away what an upgrade adds.
#include "platform/db.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace logfixtures {

inline const QString kConnect = ";PWD=log-test";

// What one upgrade adds: columns of a table, or (no columns) the whole table.
struct Footprint {
    QString table;
    QStringList columns;
};

struct Upgrade {
    QString name;
    std::function<void(db::Database&)> run;
    std::vector<Footprint> adds;
};

// Every upgrade with what it adds, in the order the opening of a log runs them.
const std::vector<Upgrade>& Upgrades();
const Upgrade& UpgradeNamed(const QString& name);

// A new database at path holding the current schema.
std::unique_ptr<db::Database> MakeCurrentLog(const QString& path);
// Takes away what the footprints name (indexes over a dropped column go first).
void TakeAway(db::Database& d, const std::vector<Footprint>& what);
// Runs every upgrade once, unconditionally, in the opening's order, in one transaction.
void RunEveryUpgrade(db::Database& d);

// The whole schema as text: tables in order, each column's name, type, required,
// default and key position in order, and every index.
QString SchemaText(db::Database& d);
// The columns as a sorted set, "TABLE.COLUMN type notnull default pk" each.
QStringList ColumnSet(db::Database& d);
// The rows of a query, each row's values joined by "|".
QStringList Rows(db::Database& d, const QString& sql);

}  // namespace logfixtures
