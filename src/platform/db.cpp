/*
 * Wraps a SQLite connection for files that carry this program's application id and a salted
 * password verifier in a private table, both checked by Open. A query goes through Prepare: Lookup
 * finds or compiles the statement, BindAll binds the values in their stored form, Step or Run
 * executes it, and the Statement's destructor gives it back to the cache. Transactions nest by
 * depth, BEGIN for the first level and savepoints for the inner ones. The schema methods turn
 * field definitions into SQL and read them back from the declared type names.
 */
#include "platform/db.h"

#include <atomic>

#include "platform/db_internal.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTime>

namespace db {
namespace {

// Marks a file as one of ours (PRAGMA application_id): "TYDR".
constexpr int kApplicationId = 0x54594452;
// The private table: the password verifier and the names of primary keys.
constexpr const char* kMetaTable = "tydra_meta";
// Written into the file along with the verifier; Open uses the count it finds there, so a new
// value here leaves existing files openable.
constexpr int kVerifierRounds = 10000;
// Has to be a multiple of 4, as WriteVerifier fills the salt in 32-bit words.
constexpr int kSaltBytes = 16;
constexpr size_t kMaxCachedStatements = 300;

// Text compared as QString::compare(a, b, Qt::CaseInsensitive), with a fast path
// while both sides are ASCII (where folding is plain lower-casing).
int CompareNoCase(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    const int n = std::min(n1, n2);
    // Indexes on the text columns made by ColumnSql are stored in this order, so a change of the
    // comparison makes those in existing files wrong until a REINDEX.
    for (int i = 0; i < n; ++i) {
        unsigned char ca = a[i], cb = b[i];
        // From here the whole strings are compared, not the rest, since folding beyond ASCII works
        // on characters of several bytes.
        if ((ca | cb) & 0x80) {
            const int c = QString::compare(QString::fromUtf8(reinterpret_cast<const char*>(a), n1),
                                           QString::fromUtf8(reinterpret_cast<const char*>(b), n2),
                                           Qt::CaseInsensitive);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

// The first hash is of salt and password, each later one of the previous hash, salt and password;
// rounds 10000 makes 10000 hashes. Stored verifiers depend on this order of the parts.
QByteArray Verifier(const QByteArray& salt, const QString& password, int rounds) {
    const QByteArray pw = password.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(pw);
    QByteArray h = hash.result();
    for (int i = 1; i < rounds; ++i) {
        hash.reset();
        hash.addData(h);
        hash.addData(salt);
        hash.addData(pw);
        h = hash.result();
    }
    return h;
}

// Goes on to the end after a difference, so the time taken does not show how many leading bytes
// agree.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Writes a value as SQL text in the stored form that Bind uses: true becomes -1 and O'Hara becomes
// 'O''Hara'. A null would come out as an empty string, so ColumnSql tests for it first.
QString SqlLiteral(const QVariant& v) {
    const QVariant s = detail::ToStored(v);
    switch (s.metaType().id()) {
    case QMetaType::LongLong: return QString::number(s.toLongLong());
    case QMetaType::Double: return QString::number(s.toDouble(), 'g', 17);
    case QMetaType::QByteArray: return "X'" + QString::fromLatin1(s.toByteArray().toHex()) + "'";
    default: return "'" + s.toString().replace('\'', "''") + "'";
    }
}

// Declared type names: each carries the SQLite affinity it needs (INT, REAL, TEXT,
// BLOB within the name) and names the field type exactly, so Fields() maps back.
struct TypeName {
    FieldType type;
    const char* decl;
};
// Read in both directions, by ColumnSql and TypeOfDecl. The names stand in existing files, so
// renaming an entry would lose the field type there.
constexpr TypeName kTypeNames[] = {
    {FieldType::Boolean, "YESNO_INT"},      {FieldType::Byte, "BYTE_INT"},
    {FieldType::Integer, "SHORT_INT"},      {FieldType::Long, "LONG_INT"},
    {FieldType::Single, "SINGLE_REAL"},     {FieldType::Double, "DOUBLE_REAL"},
    {FieldType::Currency, "CURRENCY_REAL"}, {FieldType::Date, "DATE_TEXT"},
    {FieldType::Memo, "MEMO_TEXT"},         {FieldType::Binary, "BLOB"},
};

// Maps a declared type back; types written by hand fall back on SQLite's affinity rules.
FieldType TypeOfDecl(const QString& declared, bool autoIncrementKey, int* size) {
    const QString d = declared.trimmed().toUpper();
    *size = 0;
    if (autoIncrementKey) return FieldType::Counter;
    // Exact names come first, as the tests below would take DATE_TEXT for Text and YESNO_INT for
    // Long.
    for (const TypeName& t : kTypeNames)
        if (d == QLatin1String(t.decl)) return t.type;
    const qsizetype open = d.indexOf('(');
    // For TEXT(50) open is 4 and the closing bracket is at 7, so the two characters from 5 on give
    // 50. DECIMAL(10,2) holds no plain number and leaves the size 0.
    if (open > 0) *size = d.mid(open + 1, d.indexOf(')') - open - 1).trimmed().toInt();
    if (d.contains("INT")) return FieldType::Long;
    if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT")) return FieldType::Text;
    if (d.isEmpty() || d.contains("BLOB")) return FieldType::Binary;
    return FieldType::Double;
}

// raw is the SQL text of the default. It is first unquoted or read as a number, then turned into
// the field's type: 'O''Hara' in a Text field gives O'Hara, -1 in a Boolean field gives true. A
// date that does not parse is returned as it stands.
QVariant DefaultOf(const QVariant& raw, FieldType type) {
    if (raw.isNull()) return {};
    QString text = raw.toString().trimmed();
    QVariant v;
    if (text.startsWith('\'') && text.endsWith('\'') && text.size() >= 2) {
        v = text.mid(1, text.size() - 2).replace("''", "'");
    } else if (text.compare("NULL", Qt::CaseInsensitive) == 0) {
        return {};
    } else {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (ok) v = n;
        else {
            const double x = text.toDouble(&ok);
            v = ok ? QVariant(x) : QVariant(text);
        }
    }
    switch (type) {
    case FieldType::Boolean: return v.toLongLong() != 0;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Counter: return v.toLongLong();
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Currency: return v.toDouble();
    case FieldType::Date: {
        const QDate date = QDate::fromString(v.toString(), "yyyy/MM/dd");
        return date.isValid() ? QVariant(date) : v;
    }
    case FieldType::Text:
    case FieldType::Memo: return v.toString();
    case FieldType::Binary: return v;
    }
    return v;
}

}  // namespace

// ---- shared pieces --------------------------------------------------------

namespace detail {

// Reduces a value to integer, double, text, blob or an invalid QVariant for NULL. Dates are
// written year first with leading zeros, so that text order is date order; times lose their
// seconds. An invalid date or time becomes NULL.
QVariant ToStored(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    switch (v.metaType().id()) {
    case QMetaType::Bool: return qlonglong(v.toBool() ? -1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QString:
    case QMetaType::QByteArray: return v;
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return d.isValid() ? QVariant(d.toString("yyyy/MM/dd")) : QVariant();
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return t.isValid() ? QVariant(t.toString("HH:mm")) : QVariant();
    }
    default: return v.toString();
    }
}

namespace {

// Binds text without a UTF-8 copy of its own where it can: text of a usual length is
// converted into the entry's buffer of its position and read from there by SQLite;
// ASCII text without a buffer is narrowed on the stack; anything else converted once.
int BindTextOnce(sqlite3_stmt* s, int pos, const QString& text, CachedStatement* keep) {
    constexpr qsizetype kStackChars = 512;
    constexpr qsizetype kScratchChars = 4096;
    const qsizetype n = text.size();
    // Null when there is no cache entry. Positions count from 1, and Lookup sizes texts one larger
    // than the parameter count to match.
    std::string* scratch = keep && size_t(pos) < keep->texts.size() ? &keep->texts[size_t(pos)] : nullptr;
    if (scratch && n <= kScratchChars) {
        const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
        scratch->resize(size_t(n));
        char* out = scratch->data();
        qsizetype i = 0;
        while (i < n && u[i] < 0x80) {
            out[i] = char(u[i]);
            ++i;
        }
        if (i < n) {
            const QByteArray utf8 = text.toUtf8();
            scratch->assign(utf8.constData(), size_t(utf8.size()));
        }
        // SQLITE_STATIC makes SQLite read the buffer in place, so it must not change while the
        // statement runs. It belongs to the entry, which one Statement holds at a time.
        return sqlite3_bind_text64(s, pos, scratch->data(), sqlite3_uint64(scratch->size()), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    // Tells ~Statement to clear the bindings, or an idle cached statement would keep SQLite's
    // copies in memory.
    if (keep) keep->copies = true;
    if (n <= kStackChars) {
        char buf[kStackChars];
        const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
        bool ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            if (u[i] >= 0x80) {
                ascii = false;
                break;
            }
            buf[i] = char(u[i]);
        }
        if (ascii) return sqlite3_bind_text64(s, pos, buf, sqlite3_uint64(n), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    const QByteArray t = text.toUtf8();
    return sqlite3_bind_text64(s, pos, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

[[noreturn]] void BindFailed(sqlite3_stmt* s, int rc) {
    Fail(sqlite3_db_handle(s), rc, QString::fromUtf8(sqlite3_sql(s)));
}

}  // namespace

void BindText(sqlite3_stmt* s, int pos, const QString& text, CachedStatement* keep) {
    const int rc = BindTextOnce(s, pos, text, keep);
    if (rc != SQLITE_OK) BindFailed(s, rc);
}

void BindBlob(sqlite3_stmt* s, int pos, const QByteArray& blob, CachedStatement* keep) {
    if (keep) keep->copies = true;
    const int rc = sqlite3_bind_blob64(s, pos, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) BindFailed(s, rc);
}

void Bind(sqlite3_stmt* s, int pos, const QVariant& v, CachedStatement* keep) {
    int rc;
    switch (v.metaType().id()) {   // the stored forms directly, anything else once converted
    case QMetaType::UnknownType: rc = sqlite3_bind_null(s, pos); break;
    // The value read in place: the type is known, no conversion is needed.
    case QMetaType::LongLong: rc = sqlite3_bind_int64(s, pos, *static_cast<const qlonglong*>(v.constData())); break;
    case QMetaType::Int: rc = sqlite3_bind_int64(s, pos, *static_cast<const int*>(v.constData())); break;
    case QMetaType::Bool: rc = sqlite3_bind_int64(s, pos, *static_cast<const bool*>(v.constData()) ? -1 : 0); break;
    case QMetaType::Double: rc = sqlite3_bind_double(s, pos, *static_cast<const double*>(v.constData())); break;
    case QMetaType::QByteArray: return BindBlob(s, pos, *static_cast<const QByteArray*>(v.constData()), keep);
    case QMetaType::QString:
        rc = BindTextOnce(s, pos, *static_cast<const QString*>(v.constData()), keep);
        break;
    default: {
        // ToStored returns one of the types handled above or an invalid value, so the call back
        // into Bind goes one level deep.
        const QVariant x = ToStored(v);
        if (x.isValid()) return Bind(s, pos, x, keep);
        rc = sqlite3_bind_null(s, pos);
    }
    }
    if (rc != SQLITE_OK) BindFailed(s, rc);
}

QVariant ColumnValue(sqlite3_stmt* s, int col) {
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: return qlonglong(sqlite3_column_int64(s, col));
    case SQLITE_FLOAT: return sqlite3_column_double(s, col);
    case SQLITE_TEXT: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        // The order is needed: sqlite3_column_bytes gives the length of the form that
        // sqlite3_column_text has just produced. The data are copied, as SQLite's pointer is lost
        // at the next step.
        return QString::fromUtf8(t, sqlite3_column_bytes(s, col));
    }
    case SQLITE_BLOB: {
        const auto* b = static_cast<const char*>(sqlite3_column_blob(s, col));
        return QByteArray(b, sqlite3_column_bytes(s, col));
    }
    default: return {};
    }
}

QString QuoteName(const QString& name) {
    return '"' + QString(name).replace('"', "\"\"") + '"';
}

void Throw(int code, const QString& message) { throw DbError(code, message); }

// Has to be called right after the failing call, because sqlite3_errmsg tells of the latest one on
// the connection. The message holds up to 200 characters of the SQL, without the bound values.
void Fail(sqlite3* h, int code, const QString& sql) {
    QString msg = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString::fromUtf8(sqlite3_errstr(code));
    if (!sql.isEmpty()) msg += " (in: " + sql.left(200).simplified() + ")";
    throw DbError(code, msg);
}

// The source gives up the statement, or both destructors would release it. BindAll relies on this
// when it returns its argument.
Statement::Statement(Statement&& o) noexcept
    : db_(o.db_), entry_(o.entry_), s_(o.s_), sql_(std::move(o.sql_)) {
    o.s_ = nullptr;
    o.entry_ = nullptr;
}

// A statement from the cache is reset, which ends its read, and marked free; one without an entry
// was compiled for this use alone and is finalized.
Statement::~Statement() {
    if (!s_) return;
    if (entry_) {
        sqlite3_reset(s_);
        // Every use binds each parameter again, so only copies SQLite keeps need clearing.
        if (entry_->copies) {
            sqlite3_clear_bindings(s_);
            entry_->copies = false;
            entry_->boundKnown = false;
        }
        entry_->inUse = false;
    } else {
        sqlite3_finalize(s_);
    }
}

// After false the statement must not be stepped again without a reset: SQLite would run it from
// the start, and a write would happen twice.
bool Statement::Step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_->handle_, rc, sql_);
}

void Statement::Run() {
    while (Step()) {
    }
}

}  // namespace detail

Database::Cache::~Cache() { Clear(true); }

void Database::Cache::Clear(bool all) {
    last = nullptr;
    lastSql.clear();
    for (auto it = statements.begin(); it != statements.end();) {
        // A Statement in use holds a pointer to its entry, so such an entry stays unless the whole
        // cache goes.
        if (all || !it->second->inUse) {
            sqlite3_finalize(it->second->stmt);
            it = statements.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- free functions ------------------------------------------------------

DbError::DbError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code), message_(message) {}

QString PasswordOfConnect(const QString& connect) {
    // Everything after "PWD=" is the password, ';' included: the program always
    // builds the text as ";PWD=" followed by the password.
    const qsizetype at = connect.indexOf("PWD=", 0, Qt::CaseInsensitive);
    // For ";PWD=a;b" at is 1, so the text from index 5 on, "a;b", is the password. Without "PWD="
    // the password is empty.
    return at < 0 ? QString() : connect.mid(at + 4);
}

QString ColumnSql(const FieldDef& f) {
    // SQLite allows AUTOINCREMENT just on a column typed exactly INTEGER, and Fields looks for
    // both words to recognize a Counter. The column is then the primary key of its table.
    if (f.type == FieldType::Counter) return "INTEGER PRIMARY KEY AUTOINCREMENT";
    QString sql;
    if (f.type == FieldType::Text) {
        sql = f.size > 0 ? QString("TEXT(%1)").arg(f.size) : QString("TEXT");
    } else {
        for (const TypeName& t : kTypeNames)
            if (t.type == f.type) sql = QLatin1String(t.decl);
    }
    if (f.type == FieldType::Text || f.type == FieldType::Memo)
        sql += QString(" COLLATE ") + kNoCaseCollation;
    if (f.required) sql += " NOT NULL";
    if (!detail::ToStored(f.defaultValue).isNull()) {
        // Makes a default given as 1 a bool first, so that it is written as -1 like other true
        // values.
        const QVariant d = f.type == FieldType::Boolean ? QVariant(f.defaultValue.toBool()) : f.defaultValue;
        sql += " DEFAULT " + SqlLiteral(d);
    }
    return sql;
}

// ---- Database -------------------------------------------------------------

namespace {

sqlite3* OpenHandle(const QString& path, int flags) {
    sqlite3* h = nullptr;
    // A connection is used by one thread only, so it needs no mutex of its own.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
        sqlite3_close_v2(h);
        throw DbError(rc, msg + ": " + path);
    }
    // Files come from elsewhere too (imported logs, restored backups, a log mailed by a
    // friend): nothing stored in one may load code or bend the schema. No extensions,
    // no schema writes, and no functions with side effects called from the schema.
    int unused = 0;
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &unused);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused);
    // Registered on each connection before its first query: SQLite does not store collations in
    // the file, and a statement that needs this one fails without it.
    sqlite3_create_collation_v2(h, kNoCaseCollation, SQLITE_UTF8, nullptr, &CompareNoCase, nullptr);
    sqlite3_busy_timeout(h, 5000);
    sqlite3_exec(h, "PRAGMA cache_size = -16000; PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
    return h;
}

void WriteVerifier(Database& db, const QString& password) {
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    Transaction t(db);
    // One statement replaces the salt, the count and the verifier, because Open can check a
    // password just when the three belong together.
    db.Execute(QString("INSERT OR REPLACE INTO %1 (name, value) VALUES ('salt', ?), ('rounds', ?), "
                       "('verifier', ?)").arg(kMetaTable),
               {salt, kVerifierRounds, Verifier(salt, password, kVerifierRounds)});
    t.Commit();
}

}  // namespace

std::unique_ptr<Database> Database::Open(const QString& path, const QString& connect, bool readOnly) {
    if (!QFileInfo(path).isFile()) throw DbError(DbError::NotADatabase, "No such database file: " + path);
    std::unique_ptr<Database> db(new Database);
    db->handle_ = OpenHandle(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    db->path_ = path;
    db->connect_ = connect;
    db->cache_ = std::make_shared<Cache>();
    const auto notOurs = [&](const QString& why) {
        db->Close();
        return DbError(DbError::NotADatabase, "Not a database of this program (" + why + "): " + path);
    };
    QByteArray salt, stored;
    int rounds = 0;
    // SQLite reads the file at the first query, not at opening, so a file of another kind shows up
    // here as an error code.
    try {
        if (db->Scalar("PRAGMA application_id").toInt() != kApplicationId) throw notOurs("no mark");
        auto s = db->Prepare(QString("SELECT name, value FROM %1 WHERE name IN ('salt', 'rounds', 'verifier')")
                                 .arg(kMetaTable));
        while (s.Step()) {
            const QString name = s.Value(0).toString();
            if (name == "salt") salt = s.Value(1).toByteArray();
            else if (name == "rounds") rounds = s.Value(1).toInt();
            else stored = s.Value(1).toByteArray();
        }
    } catch (const DbError& e) {
        if (e.code() == DbError::NotADatabase) throw;
        // SQLITE_ERROR is what a missing private table gives. Other codes, such as SQLITE_BUSY,
        // say nothing about the kind of file and are passed on unchanged.
        if (e.code() != SQLITE_NOTADB && e.code() != SQLITE_CORRUPT && e.code() != SQLITE_ERROR) {
            db->Close();
            throw;
        }
        throw notOurs(e.message());
    }
    // The upper limit bounds the work that a count read from a file can ask of Verifier.
    if (salt.isEmpty() || rounds <= 0 || rounds > 1000000 || stored.isEmpty()) throw notOurs("no verifier");
    if (!SameBytes(Verifier(salt, PasswordOfConnect(connect), rounds), stored)) {
        db->Close();
        throw DbError(DbError::WrongPassword, "Wrong password for " + path);
    }
    return db;
}

std::unique_ptr<Database> Database::Create(const QString& path, const QString& connect) {
    if (QFileInfo::exists(path)) throw DbError(SQLITE_CANTOPEN, "The file exists already: " + path);
    std::unique_ptr<Database> db(new Database);
    db->handle_ = OpenHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db->path_ = path;
    db->connect_ = connect;
    db->cache_ = std::make_shared<Cache>();
    try {
        db->ExecuteScript(QString("PRAGMA application_id = %1; CREATE TABLE %2 (name TEXT PRIMARY KEY, value)")
                              .arg(kApplicationId)
                              .arg(kMetaTable));
        WriteVerifier(*db, PasswordOfConnect(connect));
    } catch (...) {
        db->Close();
        // Removed after Close, so that a new attempt is not stopped by the test for an existing
        // file.
        QFile::remove(path);
        throw;
    }
    return db;
}

Database::~Database() { Close(); }

// Switches triggers and views off for this connection until it is closed; the file is not changed.
void Database::IgnoreStoredCode() {
    CheckOpen();
    int unused = 0;
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &unused);
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &unused);
    storedCodeIgnored_ = true;
}

void Database::RefuseWrites() {
    CheckOpen();
    const int rc = sqlite3_exec(handle_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) detail::Fail(handle_, rc, QStringLiteral("PRAGMA query_only = 1"));
}

bool Database::RefusesWrites() const {
    CheckOpen();
    if (sqlite3_db_readonly(handle_, "main") == 1) return true;
    sqlite3_stmt* s = nullptr;
    bool refused = false;
    if (sqlite3_prepare_v2(handle_, "PRAGMA query_only", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        refused = sqlite3_column_int(s, 0) != 0;
    sqlite3_finalize(s);
    return refused;
}

// The order counts: roll back, finalize the cached statements with the cache, then close the
// handle. A second call does nothing.
void Database::Close() {
    if (!handle_) return;
    // sqlite3_get_autocommit is non-zero when SQLite has already ended the transaction.
    // sqlite3_exec is used because it does not throw and the destructor comes through here.
    if (transDepth_ > 0 && !sqlite3_get_autocommit(handle_))
        sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    transDepth_ = 0;
    cache_.reset();
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

void Database::CheckOpen() const {
    if (!handle_) throw DbError(SQLITE_MISUSE, "The database is closed");
}

detail::Statement Database::CachedStatement(const QString& sql, const QVariantList& params) {
    return Prepare(sql, params);
}

detail::Statement Database::Prepare(const QString& sql, const QVariantList& params) {
    return BindAll(Lookup(sql), params);
}

// Tries the statement used last, then the map, then compiles a new one. A statement still in use
// is not shared, so nested queries with the same text do not disturb each other.
detail::Statement Database::Lookup(const QString& sql) {
    CheckOpen();
    const auto prepare = [&](unsigned flags) {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* s = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v3(handle_, utf8.constData(), int(utf8.size()), flags, &s, &tail);
        if (rc != SQLITE_OK) detail::Fail(handle_, rc, sql);
        const QByteArray rest = QByteArray(tail).trimmed();
        // Empty text or a second statement is refused, as SQLite compiles just the first and
        // leaves the rest. tail points into utf8, which has to live until here.
        if (!s || !(rest.isEmpty() || rest == ";")) {
            sqlite3_finalize(s);
            throw DbError(SQLITE_MISUSE, "Expected exactly one statement (in: " + sql.left(200) + ")");
        }
        return s;
    };
    auto& map = cache_->statements;
    Cache::Entry* entry = nullptr;
    sqlite3_stmt* s;
    Cache::Entry* const last = cache_->last;
    if (last && !last->inUse && (sql.isSharedWith(cache_->lastSql) || sql == cache_->lastSql)) {
        entry = last;
        s = entry->stmt;
        entry->inUse = true;
        entry->boundKnown = false;   // whoever takes it binds it
        return detail::Statement(*this, entry, s, sql);
    }
    auto it = map.find(sql);
    if (it != map.end() && !it->second->inUse) {
        entry = it->second.get();
        s = entry->stmt;
    } else if (it == map.end()) {
        // Drops the idle statements at once rather than one by one; those in use stay, so the map
        // can go above the limit.
        if (map.size() >= kMaxCachedStatements) cache_->Clear(false);
        s = prepare(SQLITE_PREPARE_PERSISTENT);
        auto e = std::make_unique<Cache::Entry>();
        e->stmt = s;
        // One more than the parameters, since they count from 1: three parameters give four
        // buffers, of which 0 is unused.
        e->texts.resize(size_t(sqlite3_bind_parameter_count(s)) + 1);
        e->bound.resize(e->texts.size());
        entry = e.get();
        map.emplace(sql, std::move(e));
    } else {
        s = prepare(0);   // the cached one is busy further up the stack
    }
    if (entry) {
        entry->inUse = true;
        entry->boundKnown = false;
        cache_->last = entry;
        cache_->lastSql = sql;
    }
    return detail::Statement(*this, entry, s, sql);
}

detail::Statement Database::BindAll(detail::Statement st, const QVariantList& params) {
    const int expected = sqlite3_bind_parameter_count(st.get());
    // SQLite would accept too few values: a missing one would be NULL or, in a cached statement,
    // whatever was bound before.
    if (expected != params.size())
        throw DbError(SQLITE_RANGE, QString("The statement takes %1 parameters, %2 given (in: %3)")
                                        .arg(expected)
                                        .arg(params.size())
                                        .arg(st.sql().left(200)));
    for (int i = 0; i < expected; ++i) detail::Bind(st.get(), i + 1, params[i], st.entry());
    return st;
}

int Database::Execute(const QString& sql, const QVariantList& params) {
    auto s = Prepare(sql, params);
    return Run(s);
}

namespace detail {
std::atomic<int> writesBeforeFault{0};

// With the count at 3, fetch_sub returns 3, 2 and 1 for the next writing statements, so the third
// one hits; after that the values are 0 and below. Reading statements are not counted.
bool CountFaultedWrite(sqlite3_stmt* s) {
    return !sqlite3_stmt_readonly(s) && writesBeforeFault.fetch_sub(1) == 1;
}
}  // namespace detail

void FailWriteForTests(int n) { detail::writesBeforeFault.store(n); }

int Database::Run(detail::Statement& s) {
    if (detail::WriteFaultDue(s.get())) throw DbError(SQLITE_FULL, QStringLiteral("database or disk is full"));
    // sqlite3_changes keeps the figure of the last INSERT, UPDATE or DELETE. Without the
    // comparison a BEGIN after an update of 5 rows would report 5.
    const qint64 before = sqlite3_total_changes64(handle_);
    s.Run();
    recordsAffected_ = sqlite3_total_changes64(handle_) != before ? sqlite3_changes(handle_) : 0;
    return recordsAffected_;
}

void Database::ExecuteScript(const QString& sql) {
    CheckOpen();
    const int rc = sqlite3_exec(handle_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) detail::Fail(handle_, rc, sql);
}

// No row and a NULL in the first column both give an invalid QVariant, so the look-ups below that
// ask whether something exists select the constant 1.
QVariant Database::Scalar(const QString& sql, const QVariantList& params) {
    auto s = Prepare(sql, params);
    return s.Step() && s.ColumnCount() > 0 ? s.Value(0) : QVariant();
}

qint64 Database::LastInsertId() const {
    CheckOpen();
    return sqlite3_last_insert_rowid(handle_);
}

// ---- transactions ---------------------------------------------------------

void Database::BeginTrans() {
    CheckOpen();
    if (transDepth_ > 0 && sqlite3_get_autocommit(handle_)) transDepth_ = 0;  // rolled back by an error
    // Savepoints are named by the depth before the call: the second level is tydra_sp1, and the
    // depth is then 2. This is why commit and rollback use the depth minus 1.
    Execute(transDepth_ == 0 ? QString("BEGIN") : QString("SAVEPOINT tydra_sp%1").arg(transDepth_));
    ++transDepth_;
}

void Database::CommitTrans() {
    CheckOpen();
    if (transDepth_ == 0) throw DbError(SQLITE_MISUSE, "Commit without a transaction");
    // SQLite may end a transaction by itself after an error such as a full disk. The caller is
    // told by an exception, because its changes are gone.
    if (sqlite3_get_autocommit(handle_)) {
        transDepth_ = 0;
        ++cache_->rollbacks;
        throw DbError(SQLITE_ABORT, "The transaction was already rolled back after an error");
    }
    try {
        Execute(transDepth_ == 1 ? QString("COMMIT") : QString("RELEASE tydra_sp%1").arg(transDepth_ - 1));
    } catch (const DbError&) {
        // A COMMIT refused for a busy file leaves the transaction open, so the depth is kept and
        // the caller can try again or roll back.
        if (sqlite3_get_autocommit(handle_)) {
            transDepth_ = 0;
            ++cache_->rollbacks;
        }
        throw;
    }
    --transDepth_;
}

void Database::Rollback() {
    CheckOpen();
    if (transDepth_ == 0) throw DbError(SQLITE_MISUSE, "Rollback without a transaction");
    ++cache_->rollbacks;
    if (sqlite3_get_autocommit(handle_)) {
        transDepth_ = 0;
        return;
    }
    if (transDepth_ == 1) Execute("ROLLBACK");
    else {
        const QString sp = QString("tydra_sp%1").arg(transDepth_ - 1);
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        Execute("ROLLBACK TO " + sp);
        Execute("RELEASE " + sp);
    }
    --transDepth_;
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.BeginTrans();
    depth_ = db_.transactionDepth();
}

Transaction::~Transaction() {
    // Nothing is left to undo once the depth has fallen below this level. Otherwise levels opened
    // inside and left open go too: with depth_ 1 and a current depth of 3 it rolls back three
    // times.
    if (done_ || !db_.isOpen() || db_.transactionDepth() < depth_) return;
    try {
        while (db_.transactionDepth() >= depth_) db_.Rollback();
    } catch (const DbError&) {
    }
}

// Commits the innermost level, so inner transactions have to be finished first. done_ is set after
// success, and a commit that throws is thus rolled back by the destructor.
void Transaction::Commit() {
    if (done_) return;
    db_.CommitTrans();
    done_ = true;
}

// ---- copies and passwords -------------------------------------------------

void Database::CompactTo(const QString& target, const QString& newConnect) {
    CheckOpen();
    if (QFileInfo::exists(target)) throw DbError(SQLITE_CANTOPEN, "The file exists already: " + target);
    try {
        // SQLite refuses VACUUM inside a transaction, so none may be open here.
        Execute("VACUUM INTO ?", {target});
        std::unique_ptr<Database> copy(new Database);
        copy->handle_ = OpenHandle(target, SQLITE_OPEN_READWRITE);
        copy->path_ = target;
        copy->cache_ = std::make_shared<Cache>();
        copy->Execute(QString("PRAGMA application_id = %1").arg(kApplicationId));
        // The copy came with the verifier of the source; it gets a new salt and the new password,
        // and the source keeps its own.
        WriteVerifier(*copy, PasswordOfConnect(newConnect));
        copy->Close();
    } catch (...) {
        QFile::remove(target);
        throw;
    }
}

void Database::ChangePassword(const QString& newConnect) {
    CheckOpen();
    WriteVerifier(*this, PasswordOfConnect(newConnect));
    connect_ = newConnect;
}

// ---- schema ---------------------------------------------------------------

bool Database::TableExists(const QString& table) {
    return !Scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {table})
                .isNull();
}

// The underscore is escaped because LIKE takes a bare one for any character, which would leave out
// a table named sqlitedata too.
QStringList Database::TableNames() {
    QStringList names;
    auto s = Prepare(QString("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                             "ESCAPE '\\' AND name <> '%1' ORDER BY rowid")
                         .arg(kMetaTable));
    while (s.Step()) names << s.Value(0).toString();
    return names;
}

std::vector<FieldDef> Database::Fields(const QString& table) {
    const bool autoIncrement =
        Scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {table})
            .toString()
            .contains("AUTOINCREMENT", Qt::CaseInsensitive);
    std::vector<FieldDef> fields;
    auto s = Prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid",
                     {table});
    while (s.Step()) {
        FieldDef f;
        f.name = s.Value(0).toString();
        const bool key = s.Int(4) == 1 && s.Value(1).toString().compare("INTEGER", Qt::CaseInsensitive) == 0;
        f.type = TypeOfDecl(s.Value(1).toString(), key && autoIncrement, &f.size);
        f.required = s.Int(2) != 0;
        f.defaultValue = DefaultOf(s.Value(3), f.type);
        fields.push_back(f);
    }
    if (fields.empty()) throw DbError(SQLITE_ERROR, "No such table: " + table);
    return fields;
}

bool Database::FieldExists(const QString& table, const QString& field) {
    return !Scalar("SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE", {table, field}).isNull();
}

// Index names are global in SQLite and shared with tables; an index whose name is
// taken is stored as "<table>_<name>", and every look-up by name tries both.
bool Database::IndexExists(const QString& index) {
    // The second half finds names of primary keys, which CreateTable keeps in the private table as
    // SQLite has no index under that name. An index CALL stored as LOG_CALL matches through
    // tbl_name.
    return !Scalar(QString("SELECT 1 FROM sqlite_master WHERE type = 'index' AND (name = ?1 COLLATE NOCASE "
                           "OR name = (tbl_name || '_' || ?1) COLLATE NOCASE) "
                           "UNION ALL SELECT 1 FROM %1 WHERE name LIKE 'pk:%' AND value = ?1 COLLATE NOCASE")
                       .arg(kMetaTable),
                   {index})
                .isNull();
}

// Table, primary key name and indexes are made in one transaction, so a failure leaves none of
// them. A Counter column brings its own PRIMARY KEY, so a definition with one cannot have a
// primary index on other columns.
void Database::CreateTable(const TableDef& def) {
    QStringList parts;
    QString counter;
    for (const FieldDef& f : def.fields) {
        parts << detail::QuoteName(f.name) + " " + ColumnSql(f);
        if (f.type == FieldType::Counter) counter = f.name;
    }
    const IndexDef* primary = nullptr;
    for (const IndexDef& i : def.indexes)
        if (i.primary && !i.columns.isEmpty()) primary = &i;
    // A primary index on just the Counter column adds no clause here, since ColumnSql has written
    // PRIMARY KEY already and SQLite takes it once.
    if (primary && !(primary->columns.size() == 1 &&
                     primary->columns.first().compare(counter, Qt::CaseInsensitive) == 0)) {
        QStringList cols;
        for (const QString& c : primary->columns) cols << detail::QuoteName(c);
        parts << "PRIMARY KEY (" + cols.join(", ") + ")";
    }
    Transaction t(*this);
    Execute("CREATE TABLE " + detail::QuoteName(def.name) + " (" + parts.join(", ") + ")");
    if (primary && !primary->name.isEmpty())
        Execute(QString("INSERT OR REPLACE INTO %1 (name, value) VALUES (?, ?)").arg(kMetaTable),
                {"pk:" + def.name.toUpper(), primary->name});
    for (const IndexDef& i : def.indexes)
        if (&i != primary) CreateIndex(def.name, i);
    t.Commit();
}

// SQLite adds no PRIMARY KEY column to an existing table, so a Counter is refused here, and a
// required field needs a default when the table has rows.
void Database::AddField(const QString& table, const FieldDef& field) {
    Execute("ALTER TABLE " + detail::QuoteName(table) + " ADD COLUMN " + detail::QuoteName(field.name) + " " +
            ColumnSql(field));
}

void Database::CreateIndex(const QString& table, const IndexDef& index) {
    QStringList cols;
    for (const QString& c : index.columns) cols << detail::QuoteName(c);
    QString name = index.name.isEmpty() ? table + "_" + index.columns.join("_") : index.name;
    // Tried once: for table LOG a name CALL that is taken becomes LOG_CALL; if that is taken too,
    // the CREATE fails.
    if (!Scalar("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE", {name}).isNull())
        name = table + "_" + name;
    // A primary key cannot be added to an existing SQLite table; a unique index does its work.
    Execute(QString("CREATE %1INDEX %2 ON %3 (%4)")
                .arg(index.unique || index.primary ? "UNIQUE " : "", detail::QuoteName(name),
                     detail::QuoteName(table), cols.join(", ")));
}

void Database::DropTable(const QString& table) {
    Transaction t(*this);
    Execute("DROP TABLE " + detail::QuoteName(table));
    // SQLite drops the table's indexes itself, but not this row; left behind, it would make
    // IndexExists find the key of a table that is gone.
    Execute(QString("DELETE FROM %1 WHERE name = ?").arg(kMetaTable), {"pk:" + table.toUpper()});
    t.Commit();
}

}  // namespace db
