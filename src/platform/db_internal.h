#pragma once
// Pieces shared by the database and recordset implementations; not for callers.
#include "platform/db.h"

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {

namespace detail {
// A prepared statement of the database's cache.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
    // The UTF-8 form of each text bound, by parameter position, kept until the
    // statement is bound again, so that SQLite reads it in place instead of taking a
    // copy of its own. Sized once when prepared: a buffer never moves while bound.
    std::vector<std::string> texts;
    // SQLite holds a copy of a value bound (a blob, a long text): the bindings are
    // cleared when the statement is given back, so the copy is not kept.
    bool copies = false;
    // What each parameter holds, by position, for a writer that runs the statement row
    // after row and need not bind again a value that is bound already (a recordset's
    // Update). `bound` is to be trusted only while `boundKnown` holds: the writer makes it
    // false before it binds and true once every parameter is bound and noted, so a bind
    // that failed halfway leaves it false. Every other use of the statement (each one it
    // is handed out for, through Database::Lookup) and every clearing of its bindings
    // makes it false too, so whoever used the statement in between, the next writer binds
    // it whole. Sized once when prepared, as texts.
    struct Bound {
        enum Kind : unsigned char {
            Unknown,
            Null,
            Integer,   // bits: the value
            Real,      // bits: the value's bits, so that 0.0 and -0.0 differ and a NaN matches itself
            Ascii      // the text of texts[position], bound from there (SQLITE_STATIC)
        } kind = Unknown;
        qint64 bits = 0;
    };
    std::vector<Bound> bound;
    bool boundKnown = false;
};

// A write made to fail by FailWriteForTests is due: counts one write, true when it is the
// one to fail. Kept in line for writers that run one statement row after row.
extern std::atomic<int> writesBeforeFault;
bool CountFaultedWrite(sqlite3_stmt* s);
inline bool WriteFaultDue(sqlite3_stmt* s) {
    return writesBeforeFault.load(std::memory_order_relaxed) > 0 && CountFaultedWrite(s);
}
}  // namespace detail

struct Database::Cache {
    using Entry = detail::CachedStatement;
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
// With the statement's cache entry, a text of usual length is bound from the entry's
// buffer of that position (SQLite reads it in place), and the entry notes a value that
// SQLite copied.
void Bind(sqlite3_stmt* s, int pos, const QVariant& v, CachedStatement* keep = nullptr);
// Text bound as Bind binds a QString.
void BindText(sqlite3_stmt* s, int pos, const QString& text, CachedStatement* keep);
// BindText's most common case, for callers that bind many short texts: an ASCII text of
// up to kShortText characters is copied into the entry's buffer of its position and bound
// from there, as BindText would bind it. Returns false, having bound nothing, for any
// other text (BindText binds it then).
inline constexpr qsizetype kShortText = 64;
inline bool BindShortAscii(sqlite3_stmt* s, int pos, const QString& text, CachedStatement* keep, int& rc) {
    const qsizetype n = text.size();
    if (!keep || n > kShortText || size_t(pos) >= keep->texts.size()) return false;
    std::string& scratch = keep->texts[size_t(pos)];
    if (scratch.size() != size_t(n)) scratch.resize(size_t(n));
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    char* out = scratch.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (u[i] >= 0x80) return false;   // the buffer is written again by BindText
        out[i] = char(u[i]);
    }
    rc = sqlite3_bind_text64(s, pos, scratch.data(), sqlite3_uint64(n), SQLITE_STATIC, SQLITE_UTF8);
    return true;
}
// Whether text is the ASCII text that BindShortAscii left in scratch: then the parameter
// bound from scratch holds it already.
inline bool SameShortAscii(const QString& text, const std::string& scratch) {
    const qsizetype n = text.size();
    if (size_t(n) != scratch.size()) return false;
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(scratch.data());
    for (qsizetype i = 0; i < n; ++i)
        if (u[i] != b[i]) return false;
    return true;
}
// A blob bound as Bind binds a QByteArray.
void BindBlob(sqlite3_stmt* s, int pos, const QByteArray& blob, CachedStatement* keep);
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
    // The cache entry that keeps bound texts; null for a statement made for one use only.
    CachedStatement* entry() const { return entry_; }

private:
    Database* db_;
    Database::Cache::Entry* entry_;     // null for a statement made for this use only
    sqlite3_stmt* s_;
    QString sql_;
};

}  // namespace detail
}  // namespace db
