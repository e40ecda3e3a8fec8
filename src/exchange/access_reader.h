#pragma once
// Reading the tables of an older Access log (.mdb). The import works on the small
// interface AccessTables; OpenAccessFile reads a real file through mdbtools' library,
// and MemoryAccessTables holds tables built in memory.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>
#include <vector>

namespace exchange {

class AccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One table read whole: its column names and rows. Column names compare without
// regard to case, as the older database engine compared them.
struct AccessTable {
    QStringList columns;
    std::vector<QVariantList> rows;

    int Column(const QString& name) const;   // -1 when absent
    bool Has(const QString& name) const { return Column(name) >= 0; }
    // The value of a column of a row; null when the column is absent.
    QVariant Value(size_t row, const QString& name) const;
};

class AccessTables {
public:
    virtual ~AccessTables() = default;
    // User tables (the engine's own MSys tables are left out).
    virtual QStringList TableNames() = 0;
    bool HasTable(const QString& name);
    // Throws AccessError when the table is missing or cannot be read.
    virtual AccessTable ReadTable(const QString& name) = 0;
};

class MemoryAccessTables : public AccessTables {
public:
    void Add(const QString& name, AccessTable table);
    QStringList TableNames() override;
    AccessTable ReadTable(const QString& name) override;

private:
    std::vector<std::pair<QString, AccessTable>> tables_;
};

// Values come as numbers for the numeric column kinds, as true/false for Yes/No, as
// text "mm/dd/yyyy" for dates (the older program's short date) and as text otherwise.
// Throws AccessError when the file is not an Access database that can be read.
std::unique_ptr<AccessTables> OpenAccessFile(const QString& path);
// The same on bytes in memory (the fuzz target reads through this).
std::unique_ptr<AccessTables> OpenAccessBytes(const QByteArray& bytes);

}  // namespace exchange
