#pragma once
// Pieces shared by the database and recordset implementations; not for callers.
#include "platform/db.h"

#include <sqlite3.h>

#include <unordered_map>
#include <vector>

namespace db {

struct Database::Cache {
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
        // The UTF-8 form of each text bound, kept until the statement is reset, so that
        // SQLite reads it in place instead of taking a copy of its own.
        std::vector<QByteArray> texts;
    };
    std::unordered_map<QString, std::unique_ptr<Entry>> statements;
    // The statement used last and its SQL: a caller that runs one statement row after
    // row finds it without hashing the text again.
    QString lastSql;
    Entry* last = nullptr;
    qint64 rollbacks = 0;   // recordsets read their rows again after a rollback
    ~Cache();
    void Clear(bool all);   // finalizes the statements not in use (or all of them)
};

namespace detail {

// The form a value is stored in: bool as -1/0, dates and times as text, every
// integer type as qlonglong; null and invalid values as a null QVariant.
QVariant ToStored(const QVariant& v);
// With scratch, a text of usual length is bound from it, which must then outlive the
// statement's next reset (SQLite reads it in place).
void Bind(sqlite3_stmt* s, int pos, const QVariant& v, QByteArray* scratch = nullptr);
// Text bound as Bind binds a QString.
void BindText(sqlite3_stmt* s, int pos, const QString& text, QByteArray* scratch);
QVariant ColumnValue(sqlite3_stmt* s, int col);
QString QuoteName(const QString& name);
// Throws the connection's last error; the message quotes the start of the SQL only.
[[noreturn]] void Fail(sqlite3* h, int code, const QString& sql);
[[noreturn]] void Throw(int code, const QString& message);

// A statement borrowed from the database's cache for one use: reset and given back
// when it goes out of scope, so no statement stays pending between calls.
class Statement {
public:
    Statement(Database& db, Database::Cache::Entry* entry, sqlite3_stmt* s, const QString& sql)
        : db_(&db), entry_(entry), s_(s), sql_(sql) {}
    Statement(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool Step();                        // true while rows come; throws on error
    void Run();                         // steps to the end
    QVariant Value(int col) const { return ColumnValue(s_, col); }
    qint64 Int(int col) const { return sqlite3_column_int64(s_, col); }
    int ColumnCount() const { return sqlite3_column_count(s_); }
    sqlite3_stmt* get() const { return s_; }
    const QString& sql() const { return sql_; }
    // Where the text of parameter pos may be kept while the statement runs; null for a
    // statement made for one use only.
    QByteArray* Scratch(int pos) {
        if (!entry_) return nullptr;
        if (entry_->texts.size() <= size_t(pos)) entry_->texts.resize(size_t(pos) + 1);
        return &entry_->texts[size_t(pos)];
    }

private:
    Database* db_;
    Database::Cache::Entry* entry_;     // null for a statement made for this use only
    sqlite3_stmt* s_;
    QString sql_;
};

}  // namespace detail
}  // namespace db
