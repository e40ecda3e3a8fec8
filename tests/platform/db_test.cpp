/*
 * Exercises the SQLite layer from the outside: opening with a password, statements and bound
 * values, transactions, the three kinds of recordset, copies and the schema. The tests write
 * through one path, such as a recordset, and read back through another, such as Scalar, so that a
 * value kept only in memory would be noticed. Errors arrive as DbError and are compared by code,
 * either one of DbError's own or a plain SQLite result code. Each test works on files in its own
 * temporary folder, and many start from the same six sample rows.
 */
#include "platform/db.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <limits>
#include <utility>

using namespace db;

namespace {

// Builds a field definition in one expression, so that the table definitions below read as lists.
// A size of 0 and an empty default stand for "not given".
FieldDef F(const QString& name, FieldType type, int size = 0, const QVariant& defaultValue = {}, bool required = false) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.defaultValue = defaultValue;
    f.required = required;
    return f;
}

class DbTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name = "log.db") const { return dir.filePath(name); }

    // Create refuses a file that exists, so a test can call this once per name and must use
    // Database::Open to get back to the file.
    std::unique_ptr<Database> Make(const QString& name = "log.db", const QString& connect = ";PWD=secret") {
        return Database::Create(Path(name), connect);
    }

    // SAMPLES: composite index (DIVEID, SAMPLE); NAMES: a text column.
    std::unique_ptr<Database> WithSamples() {
        // The rows go in out of key order, so the counter order (IDs 1 to 6) differs from the
        // index order (DIVEID, SAMPLE). A seek that followed the counter instead of the index
        // would show at once: ID 1 is 2/2, while the index starts with 1/1. The names mix cases
        // and hold an Ä for the collation tests.
        auto db = Make();
        db->ExecuteScript(
            "CREATE TABLE SAMPLES (ID INTEGER PRIMARY KEY AUTOINCREMENT, DIVEID LONG_INT, SAMPLE LONG_INT, "
            "DEPTH DOUBLE_REAL DEFAULT 1.5, NAME TEXT(20) COLLATE TYDRA_NOCASE);"
            "CREATE INDEX SAMPLEKEY ON SAMPLES (DIVEID, SAMPLE);");
        const QList<QVariantList> rows{{2, 2, 5.0, "b"}, {1, 1, 1.0, "ÄBC"}, {2, 1, 4.0, "a"},
                                       {3, 1, 6.0, "c"}, {1, 2, 2.0, "x"},   {2, 3, 3.5, "B2"}};
        // One transaction for the six inserts; without the Commit the destructor would roll them
        // back and the table would be empty.
        Transaction t(*db);
        for (const QVariantList& r : rows)
            db->Execute("INSERT INTO SAMPLES (DIVEID, SAMPLE, DEPTH, NAME) VALUES (?, ?, ?, ?)", r);
        t.Commit();
        return db;
    }

    // Collects one field over all rows from the first on and leaves the recordset at EOF, so
    // callers move again before they read.
    static std::vector<QVariant> Walk(Recordset& rs, const QString& field) {
        std::vector<QVariant> out;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) out.push_back(rs.Field(field));
        return out;
    }
};

// Runs the call and turns its outcome into a number: 0 when it returns, the code when it throws a
// DbError. Another kind of exception passes through and fails the test.
template <typename F>
int CodeOf(F&& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.code();
    }
    return 0;
}

// A file that can't be opened gives a marker instead of an empty array, so that a missing file and
// an empty one compare as different.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE leaves the function with a bare return.
void WriteBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

// ---- opening, passwords, foreign files --------------------------------------

TEST_F(DbTest, PasswordIsCheckedAndNeverStored) {
    Make()->Close();
    // The keyword PWD is read without regard to case, the password itself is not: "pwd=secret"
    // opens the file and "PWD=Secret" does not.
    EXPECT_EQ(Database::Open(Path(), ";pwd=secret")->TableNames(), QStringList());
    EXPECT_EQ(CodeOf([&] { Database::Open(Path(), ";PWD=Secret"); }), DbError::WrongPassword);
    EXPECT_EQ(CodeOf([&] { Database::Open(Path(), ""); }), DbError::WrongPassword);
    EXPECT_FALSE(Bytes(Path()).contains("secret"));
    EXPECT_NE(CodeOf([&] { Make(); }), 0) << "Create refuses an existing file";
    // The password runs to the end of the string, so a semicolon or an equals sign in it belongs
    // to it: ";PWD=a;b=c" gives "a;b=c".
    EXPECT_EQ(PasswordOfConnect(";PWD=a;b=c"), "a;b=c");
    EXPECT_EQ(PasswordOfConnect(""), "");
}

TEST_F(DbTest, ForeignFilesAreNotADatabaseAndStayUntouched) {
    {
        // The block closes the database before its bytes are read. The 200 blobs of 1000 bytes
        // make a file of many pages, so that half of it is still a database with its beginning
        // intact and its later pages gone.
        auto db = Make("real.db");
        db->ExecuteScript("CREATE TABLE T (X BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 200) INSERT INTO T SELECT randomblob(1000) FROM n");
    }
    const QByteArray real = Bytes(Path("real.db"));
    WriteBytes(Path("truncated.db"), real.left(real.size() / 2));
    // The header of an SQLite file is 100 bytes long, so this file has a header and not one page.
    WriteBytes(Path("header-only.db"), real.left(100));
    QByteArray noise(8192, '\0');
    // The bytes come from a formula rather than a random source, so the file is the same in each
    // run. The product stays below 65 million for 8192 bytes and fits an int.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    WriteBytes(Path("random.db"), noise);
    WriteBytes(Path("empty.db"), {});
    sqlite3* plain = nullptr;
    // A valid SQLite file, but made by the library directly and not by Database::Create. It too
    // must be reported as no database of this program.
    sqlite3_open(Path("plain.db").toUtf8().constData(), &plain);
    sqlite3_exec(plain, "CREATE TABLE T (X)", nullptr, nullptr, nullptr);
    sqlite3_close(plain);

    for (const char* name : {"missing.db", "truncated.db", "header-only.db", "random.db", "empty.db", "plain.db"}) {
        // For missing.db this is the marker from Bytes, and the comparison after the failed open
        // then says that the attempt created no file.
        const QByteArray before = Bytes(Path(name));
        EXPECT_EQ(CodeOf([&] { Database::Open(Path(name), ";PWD=secret"); }), DbError::NotADatabase) << name;
        EXPECT_EQ(Bytes(Path(name)), before) << name;
    }
    EXPECT_FALSE(QFile::exists(Path("missing.db")));
}

// ---- statements and values ------------------------------------------------

TEST_F(DbTest, ParametersAreBoundAndValuesRoundTrip) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, V, N TEXT(10) COLLATE TYDRA_NOCASE)");
    // The text would end the literal and drop the table if it were pasted into the SQL. Bound as a
    // parameter it is stored letter for letter, and T still exists after the loop.
    const QString evil = "it's'); DROP TABLE T; --";
    const struct {
        QVariant in;
        QVariant out;
    } cases[] = {
        {evil, evil},
        {QVariant(), QVariant()},
        {true, qlonglong(-1)},
        {false, qlonglong(0)},
        {42, qlonglong(42)},
        {2.5f, 2.5},
        {QByteArray("\x00\x01", 2), QByteArray("\x00\x01", 2)},
        {QDate(2021, 3, 7), "2021/03/07"},
        {QTime(9, 5, 30), "09:05"},
    };
    int id = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(db->Execute("INSERT INTO T (ID, V) VALUES (?, ?)", {++id, c.in}), 1);
        const QVariant back = db->Scalar("SELECT V FROM T WHERE ID = ?", {id});
        EXPECT_EQ(back.isNull(), c.out.isNull()) << id;
        // QVariant compares numbers by value across types, so an int 42 would equal a qlonglong
        // 42. The type is checked on its own to pin what the layer hands out: integers and
        // booleans as qlonglong with true as -1, a float as double, dates and times as text, the
        // time without its seconds.
        EXPECT_EQ(back.metaType(), c.out.metaType()) << id;
        EXPECT_EQ(back, c.out) << id;
    }
    EXPECT_TRUE(db->TableExists("t"));
    // Nine rows were stored and those above ID 3 are updated, so both counts are 6. A statement
    // that changes no rows by its nature, like the CREATE TABLE below, returns 0.
    EXPECT_EQ(db->Execute("UPDATE T SET N = 'x' WHERE ID > ?", {3}), id - 3);
    EXPECT_EQ(db->RecordsAffected(), id - 3);
    EXPECT_EQ(db->Execute("CREATE TABLE U (A)"), 0);
    // A query without a row and a row holding NULL look alike to the caller of Scalar.
    EXPECT_TRUE(db->Scalar("SELECT V FROM T WHERE ID = -5").isNull());
    db->Execute("INSERT INTO T (V) VALUES (1)");
    EXPECT_EQ(db->LastInsertId(), id + 1);
}

// Texts bound from the statement's own buffers: many in one statement, short, long,
// beyond ASCII and blobs between them, each row reading back exactly what was bound,
// through Execute and through a recordset alike, with the statement reused row after row.
TEST_F(DbTest, ManyTextsInOneStatementKeepTheirOwnValues) {
    auto db = Make();
    constexpr int kColumns = 24;
    QStringList cols, marks;
    for (int c = 0; c < kColumns; ++c) {
        cols << QString("C%1").arg(c);
        marks << "?";
    }
    db->ExecuteScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, WAY LONG_INT, " + cols.join(", ") + ")");
    // The value depends only on row and column, so the check at the end can build it again instead
    // of keeping a copy. The remainder c % 6 mixes the kinds within a row: short text, text beyond
    // ASCII, very long text, blob, null string, and a text of é, which takes two bytes a letter in
    // UTF-8. With 24 columns each kind occurs four times in one statement.
    const auto value = [](int row, int c) -> QVariant {
        switch (c % 6) {
        case 0: return QString("r%1c%2").arg(row).arg(c);
        case 1: return QString::fromUtf8("Wrack „Thistle“ %1 · 沈没船 %2").arg(row).arg(c);
        case 2: return QString(4096 + row + c, QChar('a' + c % 26));   // beyond the buffers
        case 3: return QByteArray(100 + c, char(row + c));
        case 4: return QString();
        default: return QString(600 + c, QChar(0x00e9));
        }
    };
    const QString insert = "INSERT INTO T (WAY, " + cols.join(", ") + ") VALUES (0, " + marks.join(", ") + ")";
    auto rs = db->OpenRecordset("T", RecordsetType::Table);
    Transaction t(*db);
    for (int row = 0; row < 6; ++row) {
        QVariantList values;
        for (int c = 0; c < kColumns; ++c) values << value(row, c);
        db->Execute(insert, values);
        // The same row is added a second time through the recordset, marked WAY 1. The + 2 below
        // skips ID and WAY.
        rs->AddNew();
        rs->SetField("WAY", 1);
        for (int c = 0; c < kColumns; ++c) {
            // Texts go through the QString form of SetField and blobs through the QVariant form,
            // so both take part in the same row.
            const QVariant v = value(row, c);
            if (v.typeId() == QMetaType::QString) rs->SetField(c + 2, v.toString());
            else rs->SetField(c + 2, v);
        }
        rs->Update();
    }
    t.Commit();
    auto back = db->OpenRecordset("SELECT * FROM T ORDER BY ID", RecordsetType::Snapshot);
    ASSERT_EQ(back->RecordCount(), 12);
    for (int n = 0; !back->IsEOF(); back->MoveNext(), ++n)
        for (int c = 0; c < kColumns; ++c) {
            // Rows come in pairs, first the one from Execute, then the one from the recordset, so
            // n / 2 is the row both were made from: n = 4 and 5 give row 2.
            const QVariant want = value(n / 2, c);
            ASSERT_EQ(back->Field(c + 2).metaType(), want.metaType()) << n << " " << c;
            ASSERT_EQ(back->Field(c + 2), want) << n << " " << c;
        }
}

TEST_F(DbTest, ErrorsNameTheStatementButNotItsValues) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (A TEXT UNIQUE)");
    db->Execute("INSERT INTO T VALUES (?)", {"hunter2"});
    try {
        db->Execute("INSERT INTO T VALUES (?)", {"hunter2"});
        FAIL();
    } catch (const DbError& e) {
        // The code is the basic SQLite result, not the extended one that would tell a UNIQUE
        // violation from other constraints. Callers can compare with SQLITE_CONSTRAINT directly.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
        EXPECT_TRUE(e.message().contains("INSERT INTO T")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("hunter2"));
    }
    EXPECT_EQ(CodeOf([&] { db->Execute("SELEC 1"); }), SQLITE_ERROR);
    // A missing parameter is an error here, where SQLite on its own would bind NULL without a
    // word.
    EXPECT_EQ(CodeOf([&] { db->Execute("INSERT INTO T VALUES (?)", {}); }), SQLITE_RANGE);
    // Execute takes one statement. Text after it is refused, and the table is still there
    // afterwards; scripts go through ExecuteScript.
    EXPECT_EQ(CodeOf([&] { db->Execute("DELETE FROM T; DROP TABLE T"); }), SQLITE_MISUSE);
    EXPECT_TRUE(db->TableExists("T"));
}

TEST_F(DbTest, TextComparesAndSortsWithoutCaseBeyondAscii) {
    auto db = Make();
    db->CreateTable({"NAMES", {F("NAME", FieldType::Text, 20)}, {}});
    for (const char* n : {"b", "ÄBC", "A", "c", "äbd", "B"}) db->Execute("INSERT INTO NAMES VALUES (?)", {QString(n)});
    EXPECT_EQ(db->Scalar("SELECT NAME FROM NAMES WHERE NAME = 'äbc'").toString(), "ÄBC");
    // Six names, but b and B are one under the column's collation, which leaves five.
    EXPECT_EQ(db->Scalar("SELECT count(DISTINCT NAME) FROM NAMES").toInt(), 5);
    QStringList order;
    // The rowid settles ties: b and B are equal to the collation, and b was inserted first.
    // Letters beyond ASCII have their case folded but are not sorted as in a dictionary, so both Ä
    // names come after c.
    auto rs = db->OpenRecordset("SELECT NAME FROM NAMES ORDER BY NAME, rowid", RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) order << rs->Field(0).toString();
    EXPECT_EQ(order, QStringList({"A", "b", "B", "c", "ÄBC", "äbd"}));
}

TEST_F(DbTest, CountersAreNeverReused) {
    auto db = Make();
    db->CreateTable({"DIVES", {F("DIVEID", FieldType::Counter), F("N", FieldType::Long)}, {}});
    for (int i = 0; i < 3; ++i) db->Execute("INSERT INTO DIVES (N) VALUES (?)", {i});
    // The highest row is deleted on purpose. A plain rowid would hand out 3 again, whereas a
    // Counter field goes on with 4, so an old number never comes to mean a new dive.
    db->Execute("DELETE FROM DIVES WHERE DIVEID = 3");
    db->Execute("INSERT INTO DIVES (N) VALUES (9)");
    EXPECT_EQ(db->LastInsertId(), 4);
}

TEST_F(DbTest, TransactionsNestAndRollBack) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (A)");
    const auto count = [&] { return db->Scalar("SELECT count(*) FROM T").toInt(); };
    db->BeginTrans();
    db->Execute("INSERT INTO T VALUES (1)");
    db->BeginTrans();
    db->Execute("INSERT INTO T VALUES (2)");
    EXPECT_EQ(db->transactionDepth(), 2);
    // Undoes the inner level only: row 2 goes, row 1 stays and is made permanent by the outer
    // commit.
    db->Rollback();
    EXPECT_EQ(count(), 1);
    db->CommitTrans();
    EXPECT_EQ(db->transactionDepth(), 0);
    {
        Transaction outer(*db);
        db->Execute("INSERT INTO T VALUES (3)");
        {
            Transaction inner(*db);
            db->Execute("INSERT INTO T VALUES (4)");
            inner.Commit();
        }
        // Rows 1, 3 and 4 are visible inside. The outer Transaction is never committed, so its
        // destructor takes back row 3 and also row 4, although the inner one had committed it. An
        // inner commit is final only once the outermost level commits.
        EXPECT_EQ(count(), 3);
    }
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(db->transactionDepth(), 0);
    EXPECT_EQ(CodeOf([&] { db->CommitTrans(); }), SQLITE_MISUSE);

    db->BeginTrans();
    db->Execute("INSERT INTO T VALUES (5)");
    // Closing with a transaction open rolls it back, so row 5 is missing when the file is opened
    // again.
    db->Close();
    EXPECT_EQ(Database::Open(Path(), ";PWD=secret")->Scalar("SELECT count(*) FROM T").toInt(), 1);
}

// ---- recordsets -----------------------------------------------------------

class RecordsetKinds : public DbTest, public ::testing::WithParamInterface<RecordsetType> {
protected:
    std::unique_ptr<Recordset> Open(Database& db, const QString& table) {
        // A table recordset is opened by the table's bare name, the two others by a SELECT. Tests
        // that go through this helper run unchanged for each kind.
        return db.OpenRecordset(GetParam() == RecordsetType::Table ? table : "SELECT * FROM " + table, GetParam());
    }
};

TEST_P(RecordsetKinds, NavigatesEmptyOneAndManyRows) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (A LONG_INT)");
    auto rs = Open(*db, "T");
    EXPECT_TRUE(rs->IsEOF());
    EXPECT_TRUE(rs->IsBOF());
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(CodeOf([&] { rs->Field("A"); }), DbError::NoCurrentRecord);
    // Moves on an empty recordset do nothing and raise no error, while reading a field does. Code
    // that walks a recordset may therefore move first and check IsEOF afterwards.
    rs->MoveNext();
    rs->MoveLast();
    EXPECT_TRUE(rs->IsEOF() && rs->IsBOF());

    db->Execute("INSERT INTO T VALUES (7)");
    rs = Open(*db, "T");
    EXPECT_FALSE(rs->IsEOF() || rs->IsBOF());
    EXPECT_EQ(rs->Field("a"), qlonglong(7));
    rs->MoveNext();
    EXPECT_TRUE(rs->IsEOF());
    EXPECT_FALSE(rs->IsBOF());
    // One step past the last row is a position of its own: it is EOF but not BOF, and a step back
    // lands on the last row again. The same holds before the first row, where the position reads
    // -1.
    rs->MovePrevious();
    EXPECT_EQ(rs->Field(0), qlonglong(7));
    rs->MovePrevious();
    EXPECT_TRUE(rs->IsBOF());
    EXPECT_EQ(rs->AbsolutePosition(), -1);

    for (int i = 8; i <= 12; ++i) db->Execute("INSERT INTO T VALUES (?)", {i});
    // Opened anew because a snapshot keeps the rows it was opened with. The table now holds 7 to
    // 12 at positions 0 to 5.
    rs = Open(*db, "T");
    EXPECT_EQ(rs->RecordCount(), 6);
    EXPECT_EQ(Walk(*rs, "A").size(), 6u);
    rs->MoveLast();
    EXPECT_EQ(rs->Field("A"), qlonglong(12));
    EXPECT_EQ(rs->AbsolutePosition(), 5);
    // From position 5 to position 3, which holds 10. Positions count from 0, so
    // SetAbsolutePosition(1) below is the second row, 8.
    rs->Move(-2);
    EXPECT_EQ(rs->Field("A"), qlonglong(10));
    rs->SetAbsolutePosition(1);
    EXPECT_EQ(rs->Field("A"), qlonglong(8));
    EXPECT_EQ(rs->FieldCount(), 1);
    EXPECT_EQ(rs->FieldName(0), "A");
    EXPECT_EQ(rs->FieldIndex("nope"), -1);
    EXPECT_EQ(CodeOf([&] { rs->Field("nope"); }), DbError::NoSuchField);
}

TEST_P(RecordsetKinds, FindFirstAndNext) {
    auto db = WithSamples();
    auto rs = Open(*db, "SAMPLES");
    // Starting at the end shows that FindFirst searches from the beginning and not from the
    // current row.
    rs->MoveLast();
    const qlonglong last = rs->Field("ID").toLongLong();
    EXPECT_TRUE(rs->FindFirst("NAME", "äbc"));
    EXPECT_EQ(rs->Field("NAME"), "ÄBC");
    EXPECT_TRUE(rs->FindFirst("DEPTH", 5));
    EXPECT_EQ(rs->Field("NAME"), "b");
    // The value is compared as a number, so 2.0 finds the integer 2, as the int 5 above finds the
    // real 5.0.
    EXPECT_TRUE(rs->FindFirst("DIVEID", 2.0));
    const qlonglong first = rs->Field("ID").toLongLong();
    // Dive 2 has three rows, so after FindFirst two more calls succeed and the next one misses.
    // The recordset then still stands on the third, "B2".
    EXPECT_TRUE(rs->FindNext("DIVEID", 2));
    EXPECT_GT(rs->Field("ID").toLongLong(), first);
    EXPECT_TRUE(rs->FindNext("DIVEID", 2));
    EXPECT_FALSE(rs->FindNext("DIVEID", 2));
    EXPECT_TRUE(rs->NoMatch());
    EXPECT_EQ(rs->Field("NAME"), "B2") << "a miss keeps the position";
    EXPECT_FALSE(rs->FindFirst("NAME", "zzz"));
    // The miss leaves the recordset on the row it stood on, which is the last of the table, since
    // FindNext had ended there.
    EXPECT_EQ(rs->Field("ID"), last);
    EXPECT_EQ(CodeOf([&] { rs->FindFirst("NOPE", 1); }), DbError::NoSuchField);
}

// Gives the test instances readable names. GoogleTest accepts only letters, digits and underscores
// here, and each name may occur once.
std::string KindName(const ::testing::TestParamInfo<RecordsetType>& info) {
    switch (info.param) {
    case RecordsetType::Table: return "Table";
    case RecordsetType::Dynaset: return "Dynaset";
    case RecordsetType::Snapshot: return "Snapshot";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(All, RecordsetKinds,
                         ::testing::Values(RecordsetType::Table, RecordsetType::Dynaset, RecordsetType::Snapshot),
                         KindName);

// An empty class gives the tests for writing a suite name of their own, so they can be run for two
// kinds only; a snapshot takes no changes.
class UpdatableKinds : public RecordsetKinds {};

TEST_P(UpdatableKinds, EditAddNewDeleteAndCancel) {
    auto db = WithSamples();
    auto rs = Open(*db, "SAMPLES");
    ASSERT_TRUE(rs->updatable());
    rs->MoveFirst();
    rs->MoveNext();
    const qlonglong second = rs->Field("ID").toLongLong();

    // AddNew fills a row apart from the current one. After Update the recordset is still on the
    // second row, and LastModified gives the ID of the new row so that callers can find it.
    rs->AddNew();
    rs->SetField("DIVEID", 9);
    rs->SetField("name", "new");
    rs->Update();
    EXPECT_EQ(rs->Field("ID"), second) << "the position stays";
    const qint64 added = rs->LastModified();
    // DEPTH was never set, so the column's own default applies. An unset field is not the same as
    // a field set to NULL.
    EXPECT_EQ(db->Scalar("SELECT DEPTH FROM SAMPLES WHERE ID = ?", {added}), 1.5) << "default for unset fields";
    EXPECT_EQ(rs->RecordCount(), 7);
    rs->MoveLast();
    EXPECT_EQ(rs->Field("NAME"), "new");

    rs->MoveFirst();
    rs->Edit();
    rs->SetField("NAME", "edited");
    // Between Edit and Update a field reads back the new value, although the table still holds the
    // old one.
    EXPECT_EQ(rs->Field("NAME"), "edited");
    rs->Update();
    EXPECT_EQ(rs->Field("NAME"), "edited");
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM SAMPLES WHERE NAME = 'EDITED'"), qlonglong(1));

    rs->Edit();
    rs->SetField("NAME", "dropped");
    rs->CancelUpdate();
    EXPECT_EQ(rs->Field("NAME"), "edited");
    rs->AddNew();
    rs->CancelUpdate();
    EXPECT_EQ(rs->RecordCount(), 7);
    // Update needs a row begun with Edit or AddNew, and CancelUpdate has ended it.
    EXPECT_EQ(CodeOf([&] { rs->Update(); }), SQLITE_MISUSE);

    rs->MoveNext();
    const qlonglong victim = rs->Field("ID").toLongLong();
    rs->MoveNext();
    const qlonglong after = rs->Field("ID").toLongLong();
    rs->MovePrevious();
    // Deleting leaves the position on the gap: fields can't be read there, but MoveNext goes to
    // the row that followed, so a loop that deletes as it walks skips nothing. The count drops
    // from 7 to 6.
    rs->Delete();
    EXPECT_EQ(CodeOf([&] { rs->Field("ID"); }), DbError::NoCurrentRecord);
    EXPECT_TRUE(db->Scalar("SELECT 1 FROM SAMPLES WHERE ID = ?", {victim}).isNull());
    rs->MoveNext();
    EXPECT_EQ(rs->Field("ID"), after);
    EXPECT_EQ(rs->RecordCount(), 6);

    rs->MoveLast();
    rs->MoveNext();
    EXPECT_EQ(CodeOf([&] { rs->Edit(); }), DbError::NoCurrentRecord);
    // Adding needs no current row, unlike Edit, so it works past the end.
    rs->AddNew();
    rs->SetField("DIVEID", 10);
    rs->Update();
    EXPECT_TRUE(rs->IsEOF()) << "AddNew at the end stays at the end";
}

INSTANTIATE_TEST_SUITE_P(All, UpdatableKinds, ::testing::Values(RecordsetType::Table, RecordsetType::Dynaset),
                         KindName);

// A field set from a number or a text in its own type is stored, and reads back while
// the row is being added, exactly as the QVariant of the same value: the same SQLite
// type and the same value, into untyped, INTEGER, REAL and TEXT columns alike.
// A variant made of a type without a value is null whatever its type; a value of any other
// type is stored in its stored form.
TEST_F(DbTest, SetFieldStoresAVariantWithoutValueAsNull) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, V)");
    auto rs = db->OpenRecordset("T", RecordsetType::Table);
    const struct {
        QVariant value;
        const char* storedAs;
        QVariant stored;
    } cases[] = {
        {QVariant(), "null", {}},
        {QVariant(QMetaType::fromType<int>()), "null", {}},
        {QVariant(QMetaType::fromType<qlonglong>()), "null", {}},
        {QVariant(QMetaType::fromType<bool>()), "null", {}},
        {QVariant(QMetaType::fromType<double>()), "null", {}},
        {QVariant(QMetaType::fromType<QString>()), "null", {}},
        {QVariant(QMetaType::fromType<QByteArray>()), "null", {}},
        {QVariant(QMetaType::fromType<QDate>()), "null", {}},
        {QVariant(QString()), "text", QString("")},
        {QVariant(QDate(2012, 3, 15)), "text", QString("2012/03/15")},
        {QVariant(uint(7)), "integer", qlonglong(7)},
        {QVariant(QByteArray("\x01\x02", 2)), "blob", QByteArray("\x01\x02", 2)},
    };
    int id = 0;
    for (const auto& c : cases) {
        rs->AddNew();
        rs->SetField("ID", ++id);
        rs->SetField("V", QString("before"));   // the slot held something else first
        rs->SetField("V", c.value);
        rs->Update();
        EXPECT_EQ(db->Scalar("SELECT typeof(V) FROM T WHERE ID = ?", {id}).toString(), c.storedAs) << id;
        // The null QString is the case to watch: a variant built from it does hold a value, so it
        // is stored as an empty text. Only a variant that has a type and no value, or no type at
        // all, becomes NULL.
        EXPECT_EQ(db->Scalar("SELECT V FROM T WHERE ID = ?", {id}), c.stored) << id;
    }
}

TEST_F(DbTest, TypedSetFieldStoresWhatTheVariantStores) {
    auto db = Make();
    db->ExecuteScript(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, HOW LONG_INT, CASENO LONG_INT, V, I LONG_INT, "
        "R DOUBLE_REAL, S TEXT COLLATE TYDRA_NOCASE)");
    auto rs = db->OpenRecordset("T", RecordsetType::Table);
    int caseNo = 0;
    // Adds two rows for one value, first through the QVariant form (HOW 0), then through the
    // overload its own type selects (HOW 1), into four columns of different types. The lambda is
    // generic so that the static type reaches SetField. The first pass notes what each field reads
    // back while the row is in the making, and the second must show the same type and value.
    const auto both = [&](auto value) {
        ++caseNo;
        QVariant viaVariant[4];
        for (int how = 0; how < 2; ++how) {
            rs->AddNew();
            rs->SetField("HOW", how);
            rs->SetField("CASENO", caseNo);
            int k = 0;
            for (const char* column : {"V", "I", "R", "S"}) {
                if (how == 0) {
                    rs->SetField(column, QVariant(value));
                    viaVariant[k] = rs->Field(column);
                } else {
                    rs->SetField(column, value);
                    const QVariant seen = rs->Field(column);
                    EXPECT_EQ(seen.metaType(), viaVariant[k].metaType()) << caseNo << column;
                    EXPECT_EQ(seen, viaVariant[k]) << caseNo << column;
                }
                ++k;
            }
            rs->Update();
        }
    };
    both(true);
    both(false);
    both(0);
    both(-7);
    both(std::numeric_limits<qint64>::min());
    both(std::numeric_limits<quint64>::max());
    both(short(-300));
    both(static_cast<unsigned char>(200));
    both(char('A'));
    both(0.1f);
    both(2.5);
    both(-0.0);
    both(1e300);
    both(QString());
    both(QString(""));
    both(QString("Tauchgang über 40 m"));
    both(QString::fromUtf8("八丈島の沖"));
    both(QString("42"));
    both(QString("3.25"));
    both(QString(5000, QChar('x')));
    both("plain text");
    both("Grüße");
    // Pairs the two rows of a case and compares them inside SQLite, where the column's stored type
    // can be seen with typeof. IS is used instead of = because it counts two NULLs as equal and so
    // yields 1 or 0, never NULL.
    const QString sql =
        "SELECT a.CASENO, typeof(a.%1), typeof(b.%1), a.%1 IS b.%1 FROM T a JOIN T b ON a.CASENO = b.CASENO "
        "AND a.HOW = 0 AND b.HOW = 1 ORDER BY a.CASENO";
    for (const char* column : {"V", "I", "R", "S"}) {
        auto rows = db->OpenRecordset(QString(sql).arg(column), RecordsetType::Snapshot);
        EXPECT_EQ(rows->RecordCount(), caseNo);
        for (; !rows->IsEOF(); rows->MoveNext()) {
            // The types are compared apart from the values, because SQLite takes 1 and 1.0 as
            // equal.
            EXPECT_EQ(rows->Field(1), rows->Field(2)) << column << " case " << rows->Field(0).toInt();
            EXPECT_EQ(rows->Field(3), qlonglong(1)) << column << " case " << rows->Field(0).toInt();
        }
    }
    // The checks of the QVariant form hold for the typed ones, in the same order.
    EXPECT_EQ(CodeOf([&] { rs->SetField(0, 1.5); }), SQLITE_MISUSE);
    rs->AddNew();
    EXPECT_EQ(CodeOf([&] { rs->SetField(99, 1); }), DbError::NoSuchField);
    EXPECT_EQ(CodeOf([&] { rs->SetField("NOPE", QString("x")); }), DbError::NoSuchField);
    EXPECT_EQ(CodeOf([&] { rs->SetField(-1, "x"); }), DbError::NoSuchField);
    rs->CancelUpdate();
    // A dynaset may hold a computed column next to real ones. The row can be edited, but that
    // column has no place in the table to write to, whether it is addressed by name or by
    // position.
    auto computed = db->OpenRecordset("SELECT ID, I * 2 AS TWICE FROM T", RecordsetType::Dynaset);
    computed->Edit();
    EXPECT_EQ(CodeOf([&] { computed->SetField("TWICE", 3); }), DbError::NotUpdatable);
    EXPECT_EQ(CodeOf([&] { computed->SetField(1, QString("3")); }), DbError::NotUpdatable);
}

// A recordset binds again only what changed since its statement was last bound, and
// whoever used the statement in between, whatever failed, every row holds what was set:
// two recordsets and a plain statement share one cached INSERT on one connection, a
// dynaset edits rows between them, and each row is read back exactly.
TEST_F(DbTest, RowsWrittenOneAfterAnotherHoldWhatWasSetWhoeverSharedTheStatement) {
    auto db = Make();
    db->ExecuteScript(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, N LONG_INT, R DOUBLE_REAL, S TEXT COLLATE TYDRA_NOCASE, "
        "B BLOB, U LONG_INT UNIQUE)");
    // The recordsets' own INSERT, word for word, so that the plain statement is the same one.
    const QString insert = R"(INSERT INTO "T" ("N", "R", "S", "B", "U") VALUES (?, ?, ?, ?, ?))";
    // Both recordsets write to the same table with the same text of SQL, so they share one
    // prepared statement in the cache. What one of them left bound there must not be taken by the
    // other for its own.
    auto a = db->OpenRecordset("T", RecordsetType::Table);
    auto b = db->OpenRecordset("T", RecordsetType::Table);
    std::unique_ptr<Recordset> edits;
    const QVariant none;
    const QByteArray blob("\x00\x01\xff", 3);
    const QString long100(100, QChar('l')), long5000(5000, QChar('m'));
    // The three forms of SetField a step can use: a const QVariant, a QVariant moved in, or the
    // overload for the value's own type. Each may hold its text differently, so the steps switch
    // between them.
    enum How { Variant, Moved, Typed };
    const struct Step {
        char who;   // a, b: a recordset adds; p: the plain statement; e: the dynaset edits row `row`
        QVariant n, r, s, blob;
        int u;
        How how = Variant;
        int fails = 0;       // the error the Update ends in; the next step sets only U and updates again
        int row = -1;
    } steps[] = {
        {'a', 7, 1.5, "dive", none, 1},
        {'a', 7, 1.5, "dive", none, 2},          // the same values again
        {'b', 7, 1.5, "dive", none, 3},          // another recordset, the same statement
        {'a', 7, 1.5, "dive", none, 4},
        {'p', 9, 9.5, "plain", blob, 5},         // the plain statement, the same one again
        {'a', 7, 1.5, "dive", none, 6},
        {'a', 7, 1.5, none, none, 7},            // NULL after a value
        {'a', 7, 1.5, "dive", none, 8},
        {'a', 7, 2.5, "diver", none, 9},
        {'a', 7, 2.5, "div", none, 10},          // a shorter text
        {'a', 7, 2.5, "dix", none, 11},          // as long, another text
        {'a', 8, 0.0, QString::fromUtf8("Wrack ü 沈没船"), none, 12},
        {'a', 8, 0.0, "div", none, 13},
        {'a', 8, 0.0, "div", blob, 14},          // a blob, which SQLite copies
        {'a', 8, 0.0, "div", blob, 15},
        {'a', 8, 0.0, "div", none, 16},
        {'e', 7, 1.5, "edited", none, 101, Variant, 0, 0},
        {'a', 8, 0.0, "div", none, 17},
        {'e', 7, 1.5, "edited", none, 102, Variant, 0, 1},   // the same values on another row
        {'e', 7, 1.5, "edited", none, 103, Typed, 0, 2},
        {'a', 8, 0.0, long100, none, 18},
        {'a', 8, 0.0, long100, none, 19},
        {'a', 8, 0.0, long5000, none, 20},
        {'a', 8, 0.0, "div", none, 21, Typed},
        {'a', 8, 0.0, "div", none, 5, Typed, SQLITE_CONSTRAINT},   // U taken: the INSERT fails
        {'a', 8, 0.0, "div", none, 22},
        {'b', 8, 0.0, "div", none, 23, Moved},
        {'a', 8, 0.0, "div", none, 24, Moved},
        {'a', 8, 0.0, "too long", none, 25, Variant, SQLITE_TOOBIG},  // the text fails as it is bound
        {'a', 8, 0.0, "too long", none, 26},
        {'b', 8, 0.0, "div", none, 27},
        {'a', 8, 0.0, "div", none, 28, Typed},
        {'p', 9, 9.5, "plain", none, 29},        // bound by the plain statement, nothing copied
        {'a', 8, 0.0, "div", none, 30, Moved},
    };
    // Each row as stored: id order of the rows added, and the rows the dynaset edits.
    std::vector<std::array<QVariant, 5>> want;
    // Set after a step that failed. The row is then still in the making, so the next step skips
    // AddNew and the four fields and only gives U a new value. For that reason the step after a
    // failing one has to repeat its N, R, S and B in the table above; otherwise the wanted row
    // would not match.
    bool retry = false;
    // Holds SQLite's former length limit while it is lowered, and 0 at other times.
    int tooBigLimit = 0;
    for (const Step& step : steps) {
        const std::array<QVariant, 5> row{step.n, step.r, step.s, step.blob, step.u};
        if (step.who == 'p') {
            // Rows from the plain statement count as added rows like the others, since the final
            // comparison goes by ID.
            db->Execute(insert, QVariantList(row.begin(), row.end()));
            want.push_back(row);
            continue;
        }
        Recordset* rs = step.who == 'a' ? a.get() : step.who == 'b' ? b.get() : nullptr;
        if (step.who == 'e') {
            // Opened at the first editing step, not at the start, because its rows are fixed when
            // it is opened and the positions 0 to 2 have to exist by then.
            if (!edits) edits = db->OpenRecordset("SELECT * FROM T ORDER BY ID", RecordsetType::Dynaset);
            rs = edits.get();
            rs->SetAbsolutePosition(step.row);
        }
        if (!retry) {
            if (step.who == 'e') rs->Edit();
            else rs->AddNew();
            const char* names[] = {"N", "R", "S", "B"};
            for (int f = 0; f < 4; ++f) {
                const QVariant& v = row[size_t(f)];
                if (step.how == Moved) {
                    // A copy is moved, since the row itself is still needed for the list of wanted
                    // rows.
                    QVariant copy = v;
                    rs->SetField(names[f], std::move(copy));
                } else if (step.how == Typed && v.typeId() == QMetaType::Int) {
                    rs->SetField(names[f], v.toInt());
                } else if (step.how == Typed && v.typeId() == QMetaType::Double) {
                    rs->SetField(names[f], v.toDouble());
                } else if (step.how == Typed && v.typeId() == QMetaType::QString) {
                    rs->SetField(names[f], v.toString());
                } else {
                    rs->SetField(names[f], v);
                }
            }
        }
        retry = false;
        if (step.how == Typed) rs->SetField("U", step.u);
        else rs->SetField("U", QVariant(step.u));
        // With the limit at 4 bytes the text "too long", which has 8, is refused when it is bound,
        // before the INSERT runs. So the statement is left half bound, a different state from the
        // one after a constraint error.
        if (step.fails == SQLITE_TOOBIG) tooBigLimit = sqlite3_limit(db->handle(), SQLITE_LIMIT_LENGTH, 4);
        const int code = CodeOf([&] { rs->Update(); });
        // Put back right after the Update and before the assertion, which may leave the test. The
        // exchange also sets the variable to 0, so the following steps don't touch the limit.
        if (tooBigLimit) sqlite3_limit(db->handle(), SQLITE_LIMIT_LENGTH, std::exchange(tooBigLimit, 0));
        ASSERT_EQ(code, step.fails) << "step with U " << step.u;
        if (step.fails) {
            retry = true;   // the row stays in the making: the next step sets only U
            continue;
        }
        // IDs grow in the order of adding, so the position in the dynaset, ordered by ID, is also
        // the index in this list. An edit replaces the wanted row and an added row goes to the
        // end. Failed steps never get here.
        if (step.who == 'e') want[size_t(step.row)] = row;
        else want.push_back(row);
    }
    auto back = db->OpenRecordset("SELECT N, R, S, B, U FROM T ORDER BY ID", RecordsetType::Snapshot);
    ASSERT_EQ(back->RecordCount(), int(want.size()));
    for (size_t i = 0; !back->IsEOF(); back->MoveNext(), ++i)
        for (int f = 0; f < 5; ++f) {
            const QVariant stored = back->Field(f);
            const QVariant& w = want[i][size_t(f)];
            // Each kind is compared in its own way: NULL by isNull, texts and blobs by type and
            // exact content, printed so that a difference can be read in the log. Numbers are
            // compared as doubles, because N and U went in as int and come back as qlonglong.
            if (w.isNull()) {
                EXPECT_TRUE(stored.isNull()) << "row " << i << " field " << f;
            } else if (w.typeId() == QMetaType::QString) {
                EXPECT_EQ(stored.typeId(), QMetaType::QString) << "row " << i << " field " << f;
                EXPECT_EQ(stored.toString().toStdString(), w.toString().toStdString()) << "row " << i;
            } else if (w.typeId() == QMetaType::QByteArray) {
                EXPECT_EQ(stored.typeId(), QMetaType::QByteArray) << "row " << i << " field " << f;
                EXPECT_EQ(stored.toByteArray().toHex().toStdString(), w.toByteArray().toHex().toStdString()) << "row " << i;
            } else {
                EXPECT_FALSE(stored.isNull()) << "row " << i << " field " << f;
                EXPECT_EQ(stored.toDouble(), w.toDouble()) << "row " << i << " field " << f;
            }
        }
}

// The fault hook of the tests counts each Update of a recordset as the write it is, also
// when the recordset runs its cached INSERT row after row in place.
TEST_F(DbTest, AWriteMadeToFailCountsEveryUpdateOfARecordset) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, N LONG_INT)");
    auto rs = db->OpenRecordset("T", RecordsetType::Table);
    // Makes the third write from here on fail, once. It is set after the table was created, so
    // that statement is not counted.
    FailWriteForTests(3);
    std::vector<int> codes;
    for (int n = 1; n <= 5; ++n) {
        // After the failed third Update its row is still pending. AddNew starts over, so the 3 is
        // dropped and does not turn up in the row for 4.
        rs->AddNew();
        rs->SetField("N", n);
        codes.push_back(CodeOf([&] { rs->Update(); }));
    }
    // Switches the hook off before the last query, and for the tests that follow in the same
    // process.
    FailWriteForTests(0);
    EXPECT_EQ(codes, (std::vector<int>{0, 0, SQLITE_FULL, 0, 0}));
    EXPECT_EQ(db->Scalar("SELECT group_concat(N, ' ') FROM T"), "1 2 4 5");
}

// Edit reads the row; fields set replace their values, the others keep theirs, and a
// text set on one row does not linger into the next row added.
TEST_F(DbTest, EditAndAddNewKeepOnlyTheFieldsSet) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, A LONG_INT, B TEXT, C DOUBLE_REAL)");
    db->Execute("INSERT INTO T (A, B, C) VALUES (1, 'one', 1.5)");
    auto rs = db->OpenRecordset("SELECT * FROM T", RecordsetType::Dynaset);
    rs->Edit();
    EXPECT_EQ(rs->Field("B"), "one");
    rs->SetField("A", 2);
    EXPECT_EQ(rs->Field("A"), qlonglong(2));
    EXPECT_EQ(rs->Field("C"), 1.5);
    // Setting an empty variant stores NULL over the old 1.5, whereas B is not set at all and keeps
    // "one". The query below shows both: A is 2, B is one, and the type of C is null, which reads
    // "2onenull".
    rs->SetField("C", QVariant());
    EXPECT_TRUE(rs->Field("C").isNull());
    rs->Update();
    EXPECT_EQ(db->Scalar("SELECT A || B || typeof(C) FROM T"), "2onenull");
    rs->AddNew();
    rs->SetField("B", QString("two"));
    rs->SetField("A", 3);
    rs->Update();
    rs->AddNew();
    // The row begins with empty fields, not with the "two" of the row before.
    EXPECT_TRUE(rs->Field("B").isNull());
    rs->SetField("A", 4);
    rs->Update();
    EXPECT_EQ(db->Scalar("SELECT group_concat(A || ':' || ifnull(B, '-'), ' ') FROM T"), "2:one 3:two 4:-");
}

TEST_F(DbTest, ReadOnlyRecordsets) {
    auto db = WithSamples();
    db->ExecuteScript("CREATE TABLE DIVES (DIVEID LONG_INT, SITE TEXT)");
    // The first SELECT would be updatable as a dynaset and is read-only because it is opened as a
    // snapshot. The others are dynasets whose rows can't be traced back to one row of one table:
    // groups, a join, and distinct values.
    for (const QString& sql : {QString("SELECT * FROM SAMPLES"), QString("SELECT DIVEID, count(*) FROM SAMPLES GROUP BY DIVEID"),
                               QString("SELECT S.* FROM SAMPLES S JOIN DIVES D ON D.DIVEID = S.DIVEID"),
                               QString("SELECT DISTINCT NAME FROM SAMPLES")}) {
        auto rs = db->OpenRecordset(sql, sql == "SELECT * FROM SAMPLES" ? RecordsetType::Snapshot : RecordsetType::Dynaset);
        EXPECT_FALSE(rs->updatable()) << sql.toStdString();
        EXPECT_EQ(CodeOf([&] { rs->AddNew(); }), DbError::NotUpdatable);
        EXPECT_EQ(CodeOf([&] { rs->Edit(); }), DbError::NotUpdatable);
        EXPECT_EQ(CodeOf([&] { rs->Delete(); }), DbError::NotUpdatable);
    }
    auto rs = db->OpenRecordset("SELECT NAME, DEPTH * 2 AS TWICE FROM SAMPLES WHERE DIVEID = ?", RecordsetType::Dynaset,
                                {2});
    ASSERT_TRUE(rs->updatable());
    // One computed column doesn't make the recordset read-only: Edit works and just the write to
    // TWICE is refused.
    rs->Edit();
    EXPECT_EQ(CodeOf([&] { rs->SetField("TWICE", 1); }), DbError::NotUpdatable);
}

TEST_F(DbTest, DynasetKeepsTheSelectsOrderAndAliases) {
    auto db = WithSamples();
    // The order names the second column by its number, and D is an alias for DEPTH. The dynaset
    // has to keep the sorting, and a write to D has to reach DEPTH.
    auto rs = db->OpenRecordset("SELECT s.NAME, s.DEPTH AS D FROM SAMPLES AS s WHERE s.DIVEID = ? ORDER BY 2 DESC",
                                RecordsetType::Dynaset, {2});
    ASSERT_TRUE(rs->updatable());
    EXPECT_EQ(Walk(*rs, "D"), (std::vector<QVariant>{5.0, 4.0, 3.5}));
    rs->MoveFirst();
    rs->Edit();
    rs->SetField("D", 0.5);
    rs->Update();
    // The row was first with 5.0 and is now the smallest, but it keeps its place, and the
    // recordset stays on it until a Requery.
    EXPECT_EQ(rs->Field("D"), 0.5);
    db->Execute("INSERT INTO SAMPLES (DIVEID, DEPTH) VALUES (2, 9)");
    // Runs the SELECT again with the parameter it was opened with. The new row of dive 2 is
    // counted, the order is worked out afresh, and the recordset stands on the first row, the 9.0.
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(rs->Field("D"), 9.0);
}

TEST_F(DbTest, DynasetReadsRowsOnDemandAndSnapshotKeepsACopy) {
    auto db = Make();
    db->ExecuteScript("CREATE TABLE T (A LONG_INT, B LONG_INT, C DOUBLE_REAL, D TEXT, E TEXT, F LONG_INT)");
    {
        Transaction t(*db);
        for (int i = 0; i < 150; ++i)
            db->Execute("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?)", {i, i * 2, i / 2.0, QString::number(i), "e", -i});
        t.Commit();
    }
    const QString sql = "SELECT * FROM T WHERE A >= ? ORDER BY B DESC";
    auto dyn = db->OpenRecordset(sql, RecordsetType::Dynaset, {10});
    auto snap = db->OpenRecordset(sql, RecordsetType::Snapshot, {10});
    ASSERT_EQ(dyn->RecordCount(), 140);
    // Of A = 0 to 149 the rows from 10 on are selected, sorted downwards because B is twice A. The
    // walk starts at 149, and after 140 rows i has come down to 9.
    int i = 149;
    for (; !dyn->IsEOF(); dyn->MoveNext(), --i) {
        ASSERT_EQ(dyn->Field("A"), qlonglong(i));
        for (const char* f : {"B", "C", "D", "E", "F"}) ASSERT_EQ(dyn->Field(f), snap->Field(f)) << i << f;
        ASSERT_EQ(dyn->Field("F"), qlonglong(-i));
        // Moved in step with the dynaset, so both stand on the same row when their fields are
        // compared.
        snap->MoveNext();
    }
    EXPECT_EQ(i, 9);

    // Both changes go past the recordsets. The dynaset fetches the row when it is read and sees
    // them; the snapshot still answers from its copy.
    db->Execute("UPDATE T SET D = 'changed' WHERE A = 100");
    db->Execute("DELETE FROM T WHERE A = 101");
    for (auto* rs : {dyn.get(), snap.get()}) ASSERT_TRUE(rs->FindFirst("A", 100));
    EXPECT_EQ(dyn->Field("D"), "changed");
    EXPECT_EQ(snap->Field("D"), "100");
    // The order runs downwards, so the row before 100 is 101, the one just deleted. The dynaset
    // keeps its place in the walk but has nothing to read there.
    dyn->MovePrevious();
    snap->MovePrevious();
    EXPECT_EQ(CodeOf([&] { dyn->Field("A"); }), DbError::NoCurrentRecord);
    EXPECT_EQ(snap->Field("A"), qlonglong(101));

    // Editing while walking, with other statements in between.
    for (dyn->MoveFirst(); !dyn->IsEOF(); dyn->MoveNext()) {
        if (CodeOf([&] { dyn->Field("A"); }) == DbError::NoCurrentRecord) continue;   // the row deleted above
        dyn->Edit();
        dyn->SetField("E", dyn->Field("D").toString() + "!");
        dyn->Update();
        // A write by another statement to the very row the dynaset stands on, between two of its
        // own updates.
        if (dyn->Field("A").toInt() % 7 == 0) db->Execute("UPDATE T SET F = 0 WHERE A = ?", {dyn->Field("A")});
    }
    // 140 rows were walked and one of them is gone. In row 100 the text was built from the changed
    // D, so E reads "changed!".
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM T WHERE E = D || '!'").toInt(), 139);
    EXPECT_EQ(db->Scalar("SELECT E FROM T WHERE A = 100").toString(), "changed!");

    dyn->MoveFirst();
    db->BeginTrans();
    dyn->Edit();
    dyn->SetField("E", "undone");
    dyn->Update();
    EXPECT_EQ(dyn->Field("E"), "undone");
    db->Rollback();
    // A rollback also takes back what the dynaset itself had written, so the field has to come
    // from the table again and not from a row kept since the Update. The value is the one from the
    // walk above.
    EXPECT_EQ(dyn->Field("E"), "149!");
}

TEST_F(DbTest, SeekFollowsTheIndex) {
    auto db = WithSamples();
    db->Execute("INSERT INTO SAMPLES (DIVEID, SAMPLE, NAME) VALUES (NULL, 1, 'null key')");
    auto rs = db->OpenRecordset("SAMPLES", RecordsetType::Table);
    // Seek needs an index to have been chosen, even if the table has one.
    EXPECT_EQ(CodeOf([&] { rs->Seek("=", {1}); }), DbError::NoSuchIndex);
    EXPECT_EQ(CodeOf([&] { rs->SetIndex("NOPE"); }), DbError::NoSuchIndex);
    rs->SetIndex("SampleKey");
    const auto at = [&] { return QString("%1/%2").arg(rs->Field("DIVEID").toInt()).arg(rs->Field("SAMPLE").toInt()); };

    ASSERT_TRUE(rs->Seek("=", {2, 1}));
    // After SetIndex the moves follow the index as well, so the walk goes on from the row found in
    // the order of DIVEID and SAMPLE, not of the IDs.
    QStringList order;
    for (; !rs->IsEOF(); rs->MoveNext()) order << at();
    EXPECT_EQ(order, QStringList({"2/1", "2/2", "2/3", "3/1"}));
    rs->MoveFirst();
    EXPECT_EQ(rs->Field("NAME"), "null key") << "NULL sorts first";
    rs->MoveNext();
    EXPECT_EQ(at(), "1/1");
    rs->MovePrevious();
    EXPECT_EQ(rs->Field("NAME"), "null key");

    const struct {
        const char* op;
        QVariantList keys;
        const char* found;
    } seeks[] = {
        {">=", {2}, "2/1"}, {">", {2, 1}, "2/2"}, {">", {2}, "3/1"},
        {"<", {2, 1}, "1/2"}, {"<=", {2}, "2/3"}, {"=", {1, 2}, "1/2"},
    };
    // A key may be shorter than the index and then stands for the whole group. ">" with {2} passes
    // all of dive 2 and lands on 3/1, "<=" with {2} takes its last row, 2/3, and ">=" with {2} its
    // first, 2/1. The operators that look backwards give the nearest row below: "<" with {2, 1} is
    // 1/2.
    for (const auto& s : seeks) {
        EXPECT_TRUE(rs->Seek(s.op, s.keys)) << s.op;
        EXPECT_FALSE(rs->NoMatch());
        EXPECT_EQ(at(), s.found) << s.op;
    }
    EXPECT_FALSE(rs->Seek("=", {2, 9}));
    EXPECT_TRUE(rs->NoMatch());
    EXPECT_EQ(at(), "1/2") << "a failed seek keeps the position";
    EXPECT_FALSE(rs->Seek(">", {3, 1}));
    // Positions count in index order: the row with the NULL key is 0, 1/1 is 1 and 1/2 is 2. The
    // seek beyond 3/1 found nothing and left it there.
    EXPECT_EQ(rs->AbsolutePosition(), 2);
}

TEST_F(DbTest, SeekOnTextAndOnTheNamedPrimaryKey) {
    auto db = Make();
    db->CreateTable({"CONTENTS",
                     {F("ID", FieldType::Long), F("TEXT1", FieldType::Memo)},
                     {{"ID", {"ID"}, true, true}}});
    // SITES and OTHER both have an index named DIVESITE. SQLite allows an index name once per
    // database, so the layer has to keep the two apart, and SetIndex must choose the one of its
    // own table.
    db->CreateTable({"SITES", {F("ID", FieldType::Counter), F("DIVESITE", FieldType::Text, 50)},
                     {{"ID", {"ID"}, true, true}, {"DIVESITE", {"DIVESITE"}}}});
    db->CreateTable({"OTHER", {F("DIVESITE", FieldType::Text, 50)}, {{"DIVESITE", {"DIVESITE"}}}});
    EXPECT_TRUE(db->IndexExists("DIVESITE"));
    Transaction t(*db);
    for (int i = 1; i <= 50; ++i) db->Execute("INSERT INTO CONTENTS VALUES (?, ?)", {i * 10, QString("t%1").arg(i)});
    t.Commit();
    db->Execute("INSERT INTO SITES (DIVESITE) VALUES ('Blue Hole'), ('Ärmelkanal')");
    db->Execute("INSERT INTO OTHER VALUES ('elsewhere')");

    auto contents = db->OpenRecordset("CONTENTS", RecordsetType::Table);
    contents->SetIndex("ID");
    // The IDs go from 10 to 500 in tens, so 250 is the 25th row and 255 falls between two of them.
    EXPECT_TRUE(contents->Seek("=", {250}));
    EXPECT_EQ(contents->Field(1), "t25");
    EXPECT_FALSE(contents->Seek("=", {255}));

    for (const char* table : {"SITES", "OTHER"}) {
        auto sites = db->OpenRecordset(table, RecordsetType::Table);
        sites->SetIndex("DIVESITE");
        // Each table must find its own text and miss the other's. The spelling differs in case
        // from what was stored, also for the Ä, so the index has to use the column's collation.
        EXPECT_EQ(sites->Seek("=", {"ärmelkanal"}), QString(table) == "SITES") << table;
        EXPECT_EQ(sites->Seek("=", {"ELSEWHERE"}), QString(table) == "OTHER") << table;
    }
}

TEST_F(DbTest, RecordsetOutlivingItsDatabaseFailsCleanly) {
    auto db = WithSamples();
    auto rs = db->OpenRecordset("SAMPLES", RecordsetType::Table);
    auto dyn = db->OpenRecordset("SELECT * FROM SAMPLES");
    // Destroys the database while two recordsets on it are alive. They must notice and report
    // misuse instead of reaching for the closed connection.
    db.reset();
    EXPECT_EQ(CodeOf([&] { rs->MoveNext(); }), SQLITE_MISUSE);
    EXPECT_EQ(CodeOf([&] { dyn->Field("ID"); }), SQLITE_MISUSE);
}

// ---- copies and passwords -------------------------------------------------

TEST_F(DbTest, CompactToWritesACopyWithTheNewPassword) {
    auto db = WithSamples();
    db->CompactTo(Path("copy.db"), ";PWD=new");
    // An existing target is refused and not overwritten, even by a copy of the same database.
    EXPECT_NE(CodeOf([&] { db->CompactTo(Path("copy.db"), ";PWD=new"); }), 0);
    EXPECT_EQ(CodeOf([&] { Database::Open(Path("copy.db"), ";PWD=secret"); }), DbError::WrongPassword);
    auto copy = Database::Open(Path("copy.db"), ";PWD=new");
    EXPECT_EQ(copy->Scalar("SELECT count(*) FROM SAMPLES").toInt(), 6);
    // Finds "ÄBC", so the column's collation came along into the copy.
    EXPECT_EQ(copy->Scalar("SELECT count(*) FROM SAMPLES WHERE NAME = 'äbc'").toInt(), 1);

    // Changes the file in place, on the open connection. The copy made before keeps the password
    // it was given.
    db->ChangePassword(";PWD=other");
    db->Close();
    EXPECT_EQ(CodeOf([&] { Database::Open(Path(), ";PWD=secret"); }), DbError::WrongPassword);
    // The last argument opens the file read-only. Writing statements then fail with SQLite's own
    // code, and recordsets report beforehand that they are not updatable.
    auto readOnly = Database::Open(Path(), ";PWD=other", true);
    EXPECT_EQ(CodeOf([&] { readOnly->Execute("DELETE FROM SAMPLES"); }), SQLITE_READONLY);
    EXPECT_FALSE(readOnly->OpenRecordset("SAMPLES", RecordsetType::Table)->updatable());
    EXPECT_FALSE(readOnly->OpenRecordset("SELECT * FROM SAMPLES")->updatable());
}

// ---- schema ---------------------------------------------------------------

TEST_F(DbTest, SchemaRoundTrips) {
    auto db = Make();
    // One field of each type, with defaults of several kinds: a boolean, numbers, a date, and a
    // text whose apostrophe has to survive being written into the CREATE TABLE statement.
    const TableDef def{"GEAR",
                       {F("DIVEID", FieldType::Long, 0, {}, true),
                        F("ITEM", FieldType::Integer),
                        F("OWNED", FieldType::Boolean, 0, true),
                        F("COUNT", FieldType::Byte, 0, 1),
                        F("WEIGHT", FieldType::Single, 0, 2.5),
                        F("PRICE", FieldType::Currency),
                        F("DEPTH", FieldType::Double),
                        F("BOUGHT", FieldType::Date, 0, QDate(2020, 1, 2)),
                        F("NAME", FieldType::Text, 50, "it's"),
                        F("NOTES", FieldType::Memo),
                        F("PHOTO", FieldType::Binary)},
                       {{"PrimaryKey", {"DIVEID", "ITEM"}, true, true}, {"BYNAME", {"NAME"}}}};
    db->CreateTable(def);
    // The definition is read back from the database, with the table's name in another case. Sizes,
    // required flags and defaults have to come back as they went in, the date as a QDate.
    const std::vector<FieldDef> back = db->Fields("gear");
    ASSERT_EQ(back.size(), def.fields.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].name, def.fields[i].name);
        EXPECT_EQ(back[i].type, def.fields[i].type) << i;
        EXPECT_EQ(back[i].size, def.fields[i].size) << i;
        EXPECT_EQ(back[i].required, def.fields[i].required) << i;
        EXPECT_EQ(back[i].defaultValue, def.fields[i].defaultValue) << i;
    }
    db->Execute("INSERT INTO GEAR (DIVEID, ITEM) VALUES (1, 1)");
    // The row gave only the two key fields, so these values come from the defaults. True is stored
    // as -1 here too.
    EXPECT_EQ(db->Scalar("SELECT OWNED FROM GEAR"), qlonglong(-1));
    EXPECT_EQ(db->Scalar("SELECT NAME FROM GEAR"), "it's");
    EXPECT_EQ(CodeOf([&] { db->Execute("INSERT INTO GEAR (DIVEID, ITEM) VALUES (1, 1)"); }), SQLITE_CONSTRAINT);
    // DIVEID is required and has no default, so leaving it out breaks a constraint, as the
    // repeated key does in the line before.
    EXPECT_EQ(CodeOf([&] { db->Execute("INSERT INTO GEAR (ITEM) VALUES (2)"); }), SQLITE_CONSTRAINT);

    auto rs = db->OpenRecordset("GEAR", RecordsetType::Table);
    rs->SetIndex("PrimaryKey");
    EXPECT_TRUE(rs->Seek("=", {1, 1}));
    EXPECT_TRUE(db->IndexExists("PrimaryKey"));
    EXPECT_TRUE(db->IndexExists("byname"));
    EXPECT_FALSE(db->IndexExists("NOPE"));

    EXPECT_FALSE(db->FieldExists("GEAR", "extra"));
    // The row that is already there gets the default of the new field.
    db->AddField("GEAR", F("EXTRA", FieldType::Text, 10, "x"));
    EXPECT_TRUE(db->FieldExists("gear", "extra"));
    EXPECT_EQ(db->Scalar("SELECT EXTRA FROM GEAR"), "x");

    db->CreateTable({"A", {F("X", FieldType::Long)}, {}});
    // The tables are listed in the order they were made, not by name.
    EXPECT_EQ(db->TableNames(), QStringList({"GEAR", "A"}));
    db->DropTable("GEAR");
    EXPECT_EQ(db->TableNames(), QStringList({"A"}));
    // The indexes go with their table, the primary key's name included.
    EXPECT_FALSE(db->IndexExists("PrimaryKey"));
    EXPECT_EQ(CodeOf([&] { db->Fields("GEAR"); }), SQLITE_ERROR);
}
