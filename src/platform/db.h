#pragma once
// A small database layer over SQLite in the shape the rest of the program expects:
// a Database opened with a connect text, SQL run with bound parameters, and
// Recordsets that walk rows with MoveFirst/MoveNext/EOF and edit them in place.
//
// Conventions every caller relies on:
// - Failures throw DbError; nothing is reported through return codes.
// - A NULL column reads as a null QVariant (QVariant::isNull()).
// - Yes/No columns hold -1 (true) and 0 (false).
// - Text columns are declared with the TYDRA_NOCASE collation, which compares and
//   sorts without regard to case beyond ASCII; it is registered on every connection.
// - Counter columns are INTEGER PRIMARY KEY AUTOINCREMENT, so values are never reused.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace db {

namespace detail {
class Statement;
}

class DbError : public std::runtime_error {
public:
    DbError(int code, const QString& message);
    int code() const { return code_; }            // SQLite result code, or one of the codes below
    QString message() const { return message_; }

    // Codes of our own, outside SQLite's range.
    static constexpr int WrongPassword = 10001;   // the connect text's password does not match
    static constexpr int NotADatabase = 10002;    // the file is missing, truncated or not ours
    static constexpr int NoCurrentRecord = 10003; // a field read or edit with EOF or BOF
    static constexpr int NotUpdatable = 10004;    // Edit/AddNew/Delete on a snapshot
    static constexpr int NoSuchField = 10005;
    static constexpr int NoSuchIndex = 10006;

private:
    int code_;
    QString message_;
};

// Name of the collation that every text column is declared with.
inline constexpr const char* kNoCaseCollation = "TYDRA_NOCASE";

// The password part of a connect text such as ";PWD=secret" (case of PWD ignored);
// empty when the text names none.
QString PasswordOfConnect(const QString& connect);

enum class RecordsetType {
    Table,    // a whole table in its stored order; Seek on a named index; updatable
    Dynaset,  // rows of a SELECT; updatable when the SELECT reads one table
    Snapshot  // a copy of the rows of a SELECT, read only
};

enum class FieldType {
    Boolean,   // Yes/No: INTEGER holding -1/0
    Byte,      // INTEGER 0..255
    Integer,   // INTEGER, 16 bit in the original
    Long,      // INTEGER, 32 bit
    Counter,   // INTEGER PRIMARY KEY AUTOINCREMENT
    Single,    // REAL
    Double,    // REAL
    Currency,  // REAL
    Date,      // TEXT
    Text,      // TEXT COLLATE TYDRA_NOCASE, with a size
    Memo,      // TEXT COLLATE TYDRA_NOCASE
    Binary     // BLOB
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;              // characters of a Text field; 0 = unbounded
    QVariant defaultValue;     // null = no default
    bool required = false;     // NOT NULL
};

struct IndexDef {
    QString name;
    QStringList columns;
    bool unique = false;
    bool primary = false;      // the table's primary key (created with the table)
};

struct TableDef {
    QString name;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
};

// Column type text for a CREATE TABLE or ALTER TABLE ADD COLUMN.
QString ColumnSql(const FieldDef& f);

// For the tests of what a failed write leaves behind: the n-th write from now (every
// statement that changes a database, run through Execute or a recordset's Update, on
// any connection and thread) fails as on a full disk; 0 turns this off.
void FailWriteForTests(int n);

class Recordset;

class Database {
public:
    // Opens an existing database file. The connect text carries the password
    // (";PWD=..."); it is checked against the verifier stored in the file and a
    // mismatch throws DbError(WrongPassword). A missing file, or one that is not a
    // database of ours, throws DbError(NotADatabase).
    static std::unique_ptr<Database> Open(const QString& path, const QString& connect,
                                          bool readOnly = false);
    // Creates a new, empty database file protected by the connect text's password.
    // An existing file at the path is an error.
    static std::unique_ptr<Database> Create(const QString& path, const QString& connect);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString path() const { return path_; }
    void Close();
    // Triggers and views stored in the file neither fire nor read: for files that
    // come from elsewhere, whose statements the program never wrote. (Every
    // connection already refuses extensions and schema writes, and trusts nothing of
    // the schema.)
    void IgnoreStoredCode();
    bool IgnoresStoredCode() const { return storedCodeIgnored_; }
    // Takes no writes from here on (PRAGMA query_only): the connection of a log that
    // is shown read-only.
    void RefuseWrites();
    // True when the connection takes no writes: opened read-only, or RefuseWrites.
    bool RefusesWrites() const;
    // The connect text the connection was opened with, for a further connection of
    // the same file (logstore::OpenLogBeside).
    const QString& connect() const { return connect_; }
    bool isOpen() const { return handle_ != nullptr; }

    // Runs one statement with its parameters bound by position (?1, ?2 or ?).
    // Returns the number of rows the statement changed.
    int Execute(const QString& sql, const QVariantList& params = {});
    // Runs several statements separated by ';' (schema scripts only, no parameters).
    void ExecuteScript(const QString& sql);
    // First column of the first row, null when there is no row.
    QVariant Scalar(const QString& sql, const QVariantList& params = {});
    int RecordsAffected() const { return recordsAffected_; }
    qint64 LastInsertId() const;

    // sqlOrTable: a table name for RecordsetType::Table, or a SELECT for the others.
    std::unique_ptr<Recordset> OpenRecordset(const QString& sqlOrTable,
                                             RecordsetType type = RecordsetType::Dynaset,
                                             const QVariantList& params = {});

    // Transactions nest: an inner Begin becomes a savepoint.
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    int transactionDepth() const { return transDepth_; }

    // Writes a compacted copy of this database to target, protected by the password
    // of newConnect (VACUUM INTO, then the verifier is rewritten). target must not exist.
    void CompactTo(const QString& target, const QString& newConnect);
    // Changes the password of this open database.
    void ChangePassword(const QString& newConnect);

    // Schema.
    bool TableExists(const QString& table);
    QStringList TableNames();                       // user tables, in creation order
    std::vector<FieldDef> Fields(const QString& table);
    bool FieldExists(const QString& table, const QString& field);
    bool IndexExists(const QString& index);
    void CreateTable(const TableDef& def);
    void AddField(const QString& table, const FieldDef& field);
    void CreateIndex(const QString& table, const IndexDef& index);
    void DropTable(const QString& table);

    sqlite3* handle() const { return handle_; }
    // A statement of the database's own cache (prepared once, found again by its text)
    // with its parameters bound, for a reader that steps it row by row itself
    // (db_internal.h); reset and given back when it goes out of scope.
    detail::Statement CachedStatement(const QString& sql, const QVariantList& params = {});

private:
    Database() = default;
    friend class Recordset;
    friend class detail::Statement;
    struct Cache;
    // A prepared statement from the cache (reused by SQL text), parameters bound.
    detail::Statement Prepare(const QString& sql, const QVariantList& params = {});
    // The cached statement of the SQL text, nothing bound; then its parameters bound.
    detail::Statement Lookup(const QString& sql);
    detail::Statement BindAll(detail::Statement st, const QVariantList& params);
    // Runs a prepared write to its end and notes the rows it changed.
    int Run(detail::Statement& s);
    void CheckOpen() const;

    sqlite3* handle_ = nullptr;
    QString path_;
    QString connect_;
    bool storedCodeIgnored_ = false;
    int recordsAffected_ = 0;
    int transDepth_ = 0;
    std::shared_ptr<Cache> cache_;   // recordsets hold a weak reference to notice Close()
};

// RAII transaction: rolls back unless Commit() was called.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void Commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Database& db_;
    int depth_;          // the depth this transaction opened
    bool done_ = false;
};

class Recordset {
public:
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    RecordsetType type() const { return type_; }
    bool updatable() const;

    // Position. An empty recordset has EOF and BOF both true.
    bool IsEOF() const;   // the original EOF (a macro name in C)
    bool IsBOF() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    void Move(int rows);                // relative to the current row
    int RecordCount() const;            // rows in the recordset (all of them, as after MoveLast)
    // For a reader that wants every field of the rows it visits (a grid showing them):
    // a dynaset then reads each block of rows whole at once, not a field at a time first.
    void ReadWholeRows();
    // The rowids of the rows, in order, of a dynaset over one table (which keeps only
    // them); nullptr for every other recordset.
    const std::vector<qint64>* Rowids() const;
    int AbsolutePosition() const;       // 0-based, -1 at EOF/BOF
    void SetAbsolutePosition(int pos);

    // Fields of the current row, by name (case ignored) or by 0-based position.
    int FieldCount() const;
    QString FieldName(int pos) const;
    int FieldIndex(const QString& name) const;    // -1 when absent
    QVariant Field(const QString& name) const;
    QVariant Field(int pos) const;
    QVariant operator[](const QString& name) const { return Field(name); }

    // Editing: Edit or AddNew, SetField..., then Update (or CancelUpdate).
    // After Update of an AddNew the recordset stays on the row it was on before
    // AddNew, as the original did; LastModified() gives the new row's rowid.
    void Edit();
    void AddNew();
    void SetField(const QString& name, const QVariant& value);
    void SetField(int pos, const QVariant& value);
    // A variant handed over (a temporary, or one moved): stored exactly as the const
    // form stores it, its value taken out of it where that saves a copy. What is left in
    // the variant is unspecified, as in any variant moved from.
    void SetField(const QString& name, QVariant&& value);
    void SetField(int pos, QVariant&& value);
    // The same for a number or a text in its own type, stored exactly as the QVariant
    // of it would be (bool as -1/0, every integer as INTEGER, floating point as REAL),
    // without wrapping each value on its way into the row.
    template <typename T>
        requires std::is_arithmetic_v<T>
    void SetField(int pos, T value) {
        if constexpr (std::is_same_v<T, bool>) SetInteger(pos, value ? -1 : 0);
        else if constexpr (std::is_integral_v<T>) SetInteger(pos, qlonglong(value));
        else SetReal(pos, double(value));
    }
    template <typename T>
        requires std::is_arithmetic_v<T>
    void SetField(const QString& name, T value) {
        SetField(Position(name), value);
    }
    // A QString itself; other text types (QLatin1String...) go through QVariant as before.
    template <typename T>
        requires std::is_same_v<T, QString>
    void SetField(int pos, const T& text) {
        SetText(pos, text);
    }
    template <typename T>
        requires std::is_same_v<T, QString>
    void SetField(const QString& name, const T& text) {
        SetText(Position(name), text);
    }
    void SetField(int pos, const char* text) { SetText(pos, QString::fromUtf8(text)); }
    void SetField(const QString& name, const char* text) { SetText(Position(name), QString::fromUtf8(text)); }
    void Update();
    void CancelUpdate();
    void Delete();                      // deletes the current row; the position then lies on no row
    qint64 LastModified() const { return lastModified_; }

    // Finds the first row, from the start, whose column equals value (text compared
    // without regard to case); NoMatch() tells whether one was found. The position
    // is unchanged when none is.
    bool FindFirst(const QString& column, const QVariant& value);
    bool FindNext(const QString& column, const QVariant& value);
    bool NoMatch() const { return noMatch_; }

    // Table-type only: choose the index by name, then Seek("=", keys...) positions
    // on the first row whose index columns equal the keys; also ">=" and ">" (the first
    // row at or above the keys) and "<=" and "<" (the last row at or below them, found
    // searching back from the end of the index). Fewer keys than index columns match
    // on the leading columns. A failed Seek leaves the position as it was.
    // SetIndex("") returns to stored (rowid) order; "PrimaryKey" names the primary key.
    void SetIndex(const QString& indexName);
    bool Seek(const QString& op, const QVariantList& keys);

    // Re-reads the rows (after other statements changed the table).
    void Requery();

private:
    friend class Database;
    Recordset(Database& db, RecordsetType type);
    int Position(const QString& name) const;   // FieldIndex, throwing NoSuchField when absent
    void SetInteger(int pos, qlonglong value);
    void SetReal(int pos, double value);
    void SetText(int pos, const QString& text);
    struct Impl;
    std::unique_ptr<Impl> d;
    RecordsetType type_;
    bool noMatch_ = true;
    qint64 lastModified_ = 0;
};

}  // namespace db
