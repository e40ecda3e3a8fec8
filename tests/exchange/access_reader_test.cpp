// The Access reader on real Access files (from packages of the npm registry) and on
// damaged copies of them, and the reader program at its worst: crashing, hanging,
// answering garbage. Tydra2 must come through all of it with an AccessError.
#include "access_samples.h"
#include "exchange/access_frames.h"
#include "exchange/access_reader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <malloc.h>
#include <string>

namespace {

using exchange::AccessError;
using exchange::AccessReplyParser;
using exchange::AccessTable;
namespace af = access_frames;

// Reads every table of the file; throws what the reader throws.
std::vector<AccessTable> ReadAll(const QString& path) {
    auto file = exchange::OpenAccessFile(path);
    std::vector<AccessTable> tables;
    for (const QString& name : file->TableNames()) tables.push_back(file->ReadTable(name));
    return tables;
}

TEST(AccessReader, ListsTheTablesOfBothRealFilesAndReadsTheirRows) {
    const QString fruitPath = access_samples::PathOf(access_samples::kFruit);
    const QString adodbPath = access_samples::PathOf(access_samples::kAdodb);
    ASSERT_FALSE(fruitPath.isEmpty());
    ASSERT_FALSE(adodbPath.isEmpty());

    auto fruit = exchange::OpenAccessFile(fruitPath);
    EXPECT_EQ(fruit->TableNames(), (QStringList{"Fruit", "Fruit Salad", "Veggie Salad", "Muffin/Bread", "Dried"}));
    EXPECT_TRUE(fruit->HasTable("fruit salad"));
    EXPECT_FALSE(fruit->HasTable("HEADER"));
    const AccessTable f = fruit->ReadTable("FRUIT");
    EXPECT_EQ(f.columns.size(), 11);
    EXPECT_EQ(f.columns.first(), "Fruit");
    ASSERT_EQ(f.rows.size(), 37u);
    EXPECT_EQ(f.Value(0, "fruit").toString(), "Apple");
    EXPECT_EQ(f.Value(0, "Fiber").typeId(), QMetaType::LongLong);
    EXPECT_EQ(f.Value(0, "Fiber").toLongLong(), 2);
    EXPECT_EQ(f.Value(1, "Vit A").toLongLong(), 420);
    EXPECT_EQ(fruit->ReadTable("Muffin/Bread").rows.size(), 13u);
    EXPECT_THROW(fruit->ReadTable("MSysObjects"), AccessError);

    auto adodb = exchange::OpenAccessFile(adodbPath);
    EXPECT_EQ(adodb->TableNames(), QStringList{"Users"});
    const AccessTable u = adodb->ReadTable("Users");
    EXPECT_EQ(u.columns, (QStringList{"UserId", "UserName", "UserSex", "UserBirthday", "UserMarried"}));
    ASSERT_EQ(u.rows.size(), 3u);
    EXPECT_EQ(u.Value(0, "UserId").toLongLong(), 1);
    EXPECT_EQ(u.Value(0, "UserName").toString(), "Nuintun");
    // Dates as the older program's short date, Yes/No as booleans, and text beyond Latin.
    EXPECT_EQ(u.Value(0, "UserBirthday").toString(), "01/25/1989");
    EXPECT_EQ(u.Value(0, "UserMarried").typeId(), QMetaType::Bool);
    EXPECT_TRUE(u.Value(0, "UserMarried").toBool());
    EXPECT_FALSE(u.Value(1, "UserMarried").toBool());
    EXPECT_EQ(u.Value(2, "UserName").toString(), QString::fromUtf8("张三"));
    EXPECT_EQ(u.Value(2, "UserSex").toString(), QString::fromUtf8("男"));
    EXPECT_EQ(u.Value(2, "UserBirthday").toString(), "12/18/1986");
}

// Damaged copies: bytes changed in the first pages (where the catalog lies) and the
// file cut short. Each read either works or ends in an AccessError; the test program
// itself is still running at the end.
TEST(AccessReader, DamagedCopiesOfTheRealFilesEndInAnErrorAndNeverInACrash) {
    QTemporaryDir dir;
    int refused = 0, runs = 0;
    for (const auto* sample : {&access_samples::kFruit, &access_samples::kAdodb}) {
        const QByteArray good = access_samples::BytesOf(*sample);
        ASSERT_FALSE(good.isEmpty());
        std::vector<QByteArray> copies;
        for (qsizetype cut : {qsizetype(0), qsizetype(100), qsizetype(4096), qsizetype(8192 + 7), good.size() / 2,
                              good.size() - 1})
            copies.push_back(good.left(cut));
        QRandomGenerator random(34);
        for (int i = 0; i < 12; ++i) {
            QByteArray d = good;
            const qsizetype at = 0x1000 + qsizetype(random.bounded(0x3000));
            d[at] = char(random.bounded(256));
            copies.push_back(d);
        }
        for (qsizetype at : {qsizetype(0x2037), qsizetype(0x2000), qsizetype(0x0014), qsizetype(0x1000)}) {
            QByteArray d = good;
            d[at] = char(0x80);
            copies.push_back(d);
        }
        for (const QByteArray& copy : copies) {
            const QString path = dir.filePath(QString::number(runs++) + ".mdb");
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(copy);
            f.close();
            try {
                ReadAll(path);
            } catch (const AccessError& e) {
                ++refused;
                EXPECT_TRUE(e.textNo() == exchange::kAccessDamagedText || e.textNo() == exchange::kAccessTooLongText);
            }
            // The reader only reads: the copy keeps its bytes.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), copy);
        }
    }
    // At least every copy cut short within its first pages is refused.
    EXPECT_GE(refused, 6);

    // This one byte of the catalog page makes the library itself crash, on both files:
    // the diver gets the message of a damaged file.
    for (const auto* sample : {&access_samples::kFruit, &access_samples::kAdodb}) {
        QByteArray d = access_samples::BytesOf(*sample);
        ASSERT_GT(d.size(), 0x3000);
        d[0x2037] = char(0x80);
        const QString path = dir.filePath(QStringLiteral("catalog.mdb"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(d);
        f.close();
        try {
            ReadAll(path);
            ADD_FAILURE() << sample->name << " with a damaged catalog was read";
        } catch (const AccessError& e) {
            EXPECT_EQ(e.textNo(), exchange::kAccessDamagedText);
            EXPECT_NE(std::string(e.what()).find("abnormally"), std::string::npos) << e.what();
        }
    }
}

// One byte of the table definition makes the last column of Users nameless. The reader
// refuses the table itself, so that what it writes is always a reply Tydra2 takes.
TEST(AccessReader, AColumnWithoutANameIsRefusedAsADamagedFile) {
    QByteArray d = access_samples::BytesOf(access_samples::kAdodb);
    ASSERT_GT(d.size(), 0x19113);
    ASSERT_EQ(d.mid(0x19112, 2), QByteArray("\x16\x00", 2));  // the length of "UserMarried"
    d[0x19112] = 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nameless.mdb"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(d);
    f.close();
    auto file = exchange::OpenAccessFile(path);
    ASSERT_TRUE(file->HasTable(QStringLiteral("Users")));
    try {
        file->ReadTable(QStringLiteral("Users"));
        ADD_FAILURE() << "a table with a nameless column was read";
    } catch (const AccessError& e) {
        EXPECT_EQ(e.textNo(), exchange::kAccessDamagedText);
        EXPECT_NE(std::string(e.what()).find("a column without a name"), std::string::npos) << e.what();
    }
}

// A stand-in for the reader program that behaves as badly as a damaged file can make
// the real one behave.
class BadReader : public ::testing::Test {
protected:
    void TearDown() override {
        exchange::SetAccessReaderProgram({});
        exchange::SetAccessReaderLimits({});
    }
    void Use(const QByteArray& script) {
        const QString path = dir.filePath("reader.sh");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        exchange::SetAccessReaderProgram(path);
    }
    int TextOfFailure() {
        try {
            ReadAll(access_samples::PathOf(access_samples::kAdodb));
        } catch (const AccessError& e) {
            what = e.what();
            return e.textNo();
        }
        return 0;
    }
    QTemporaryDir dir;
    std::string what;
};

TEST_F(BadReader, ACrashAHangGarbageOrAMissingProgramEachGiveTheirMessage) {
    struct Case {
        const char* script;
        int text;
    };
    const Case cases[] = {
        {"kill -SEGV $$", exchange::kAccessDamagedText},
        {"kill -KILL $$", exchange::kAccessDamagedText},
        {"head -c 3000 /dev/urandom", exchange::kAccessDamagedText},
        {"printf 'N\\005\\000\\000\\000Users'", exchange::kAccessDamagedText},  // no end
        {"printf 'N\\005\\000\\000\\000UsersE\\010\\000\\000\\000\\002\\000\\000\\000\\000\\000\\000\\000'",
         exchange::kAccessDamagedText},  // an end that counts two tables
        {"printf 'N\\005\\000\\000\\000UsersE\\010\\000\\000\\000\\001\\000\\000\\000\\000\\000\\000\\000'; exit 1",
         exchange::kAccessDamagedText},
        {"printf 'N\\377\\377\\377\\377'", exchange::kAccessDamagedText},  // a frame of 4 GB
        {"exec sleep 30", exchange::kAccessTooLongText},
        {"while :; do printf 'X'; sleep 0.1; done", exchange::kAccessDamagedText},
    };
    exchange::AccessReaderLimits quick;
    quick.idleSeconds = 1;
    quick.totalSeconds = 3;
    exchange::SetAccessReaderLimits(quick);
    for (const Case& c : cases) {
        Use(c.script);
        EXPECT_EQ(TextOfFailure(), c.text) << c.script << ": " << what;
    }
    exchange::SetAccessReaderProgram(dir.filePath("none"));
    EXPECT_EQ(TextOfFailure(), exchange::kAccessNoReaderText);
}

TEST_F(BadReader, RunsUnderItsMemoryLimitWithoutFilesOfItsOwn) {
    exchange::AccessReaderLimits small;
    small.memoryBytes = qint64(256) << 20;
    exchange::SetAccessReaderLimits(small);
    // The reader reports its limits in a Failure frame of 15 bytes.
    Use("v=$(ulimit -v); f=$(ulimit -f); t=$(printf '%-15s' \"$v:$f\"); printf 'X\\017\\000\\000\\000%s' \"$t\"");
    EXPECT_EQ(TextOfFailure(), exchange::kAccessDamagedText);
    EXPECT_NE(what.find("262144:0"), std::string::npos) << what;
}

// The reply as it comes, cut anywhere: a sound reply parses whatever the cuts, and
// each fault of a reply is refused.
TEST(AccessReply, ParsesASoundReplyInAnyPiecesAndRefusesEachFault) {
    std::string good;
    af::PutFrame(good, af::kColumn, std::string(1, char(4)) + "ID");
    af::PutFrame(good, af::kColumn, std::string(1, char(10)) + "NAME");
    std::string row;
    af::PutInt(row, -7);
    af::PutText(row, "Ann", 3);
    af::PutFrame(good, af::kRow, row);
    row.clear();
    af::PutNull(row);
    af::PutReal(row, 2.5);
    const std::string badRow = row;  // a real where text belongs is fine, but two values are needed
    af::PutFrame(good, af::kRow, row);
    std::string end;
    af::PutU64(end, 2);
    af::PutFrame(good, af::kEnd, end);
    for (size_t piece : {size_t(1), size_t(3), size_t(7), good.size()}) {
        AccessReplyParser p(AccessReplyParser::Kind::Table, 1 << 20);
        for (size_t at = 0; at < good.size(); at += piece)
            p.Feed(good.data() + at, qsizetype(std::min(piece, good.size() - at)));
        p.Finish();
        ASSERT_EQ(p.table.rows.size(), 2u);
        EXPECT_EQ(p.table.rows[0][0].toLongLong(), -7);
        EXPECT_EQ(p.table.rows[0][1].toString(), "Ann");
        EXPECT_TRUE(p.table.rows[1][0].isNull());
        EXPECT_EQ(p.table.rows[1][1].toDouble(), 2.5);
    }
    auto refused = [](const std::string& reply, qint64 max = 1 << 20) {
        AccessReplyParser p(AccessReplyParser::Kind::Table, max);
        try {
            p.Feed(reply.data(), qsizetype(reply.size()));
            p.Finish();
        } catch (const AccessError&) {
            return true;
        }
        return false;
    };
    EXPECT_FALSE(refused(good));
    EXPECT_TRUE(refused(good.substr(0, good.size() - 1)));        // cut short
    EXPECT_TRUE(refused(good + "E"));                               // bytes after the end
    EXPECT_TRUE(refused(good, 10));                                 // beyond what may come back
    std::string shortRow = good;
    shortRow[good.find('R') + 5] = char(9);                         // an unknown value
    EXPECT_TRUE(refused(shortRow));
    std::string lateColumn;
    af::PutFrame(lateColumn, af::kColumn, std::string(1, char(4)) + "ID");
    row.clear();
    af::PutInt(row, 1);
    af::PutFrame(lateColumn, af::kRow, row);
    af::PutFrame(lateColumn, af::kColumn, std::string(1, char(4)) + "X");
    EXPECT_TRUE(refused(lateColumn));                               // a column after rows
    std::string twoValues;
    af::PutFrame(twoValues, af::kColumn, std::string(1, char(4)) + "ID");
    af::PutFrame(twoValues, af::kRow, badRow);                      // two values for one column
    EXPECT_TRUE(refused(twoValues));
    std::string yesNo;
    af::PutFrame(yesNo, af::kColumn, std::string(1, char(1)) + "Y");
    af::PutFrame(yesNo, af::kRow, std::string{char(af::kYesNo), char(2)});
    EXPECT_TRUE(refused(yesNo));                                    // a yes/no that is neither
}

// A reply of one table: its columns, then rows of the same values.
std::string TableReply(int columns, const std::string& rowValues, int rows) {
    std::string reply;
    for (int c = 0; c < columns; ++c) af::PutFrame(reply, af::kColumn, std::string(1, char(4)) + "C" + std::to_string(c));
    for (int r = 0; r < rows; ++r) af::PutFrame(reply, af::kRow, rowValues);
    std::string end;
    af::PutU64(end, std::uint64_t(rows));
    af::PutFrame(reply, af::kEnd, end);
    return reply;
}

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// What a reply's values cost is counted as the containers hold them, never below what
// they take from the heap; a reply whose values would pass the limit is refused with
// the message of a reading stopped, before it has cost much more than the limit.
TEST(AccessReply, ValuesAreCountedAtWhatTheyCostAndAReplyPastTheLimitIsRefused) {
    struct Case {
        const char* what;
        int columns;
        std::string values;  // one row's
        int rows;
    };
    std::string nulls, longText, shortTexts;
    for (int c = 0; c < 255; ++c) af::PutNull(nulls);
    const std::string text(100'000, 'x');
    af::PutText(longText, text.data(), std::uint32_t(text.size()));
    for (int c = 0; c < 40; ++c) af::PutText(shortTexts, "abc", 3);
    const Case cases[] = {
        {"nulls in 255 columns", 255, nulls, 4000},
        {"one long text a row", 1, longText, 60},
        {"short texts in 40 columns", 40, shortTexts, 4000},
    };
    for (const Case& c : cases) {
        const std::string reply = TableReply(c.columns, c.values, c.rows);
        auto feed = [&reply](AccessReplyParser& p) {
            for (size_t at = 0; at < reply.size(); at += 65536)
                p.Feed(reply.data() + at, qsizetype(std::min<size_t>(65536, reply.size() - at)));
            p.Finish();
        };
        qint64 cost = 0;
        {
            const size_t before = HeapInUse();
            AccessReplyParser p(AccessReplyParser::Kind::Table, qint64(1) << 30, qint64(1) << 30);
            feed(p);
            const qint64 grown = qint64(HeapInUse()) - qint64(before);
            cost = p.valueCost();
            ASSERT_EQ(p.table.rows.size(), size_t(c.rows)) << c.what;
            // Beside the values the parser holds the bytes of a frame not yet whole.
            const qint64 pendingBytes = 512 * 1024;
            EXPECT_GE(cost, grown - pendingBytes) << c.what;
            EXPECT_LE(cost, 3 * grown) << c.what;
            // Many times the reply's own bytes for the nulls: what the byte limit misses.
            if (c.columns == 255) {
                EXPECT_GT(cost, 20 * qint64(reply.size())) << c.what;
            }
        }
        const qint64 limit = cost / 2;
        AccessReplyParser p(AccessReplyParser::Kind::Table, qint64(1) << 30, limit);
        try {
            feed(p);
            ADD_FAILURE() << c.what << ": a reply past its memory limit was parsed";
        } catch (const AccessError& e) {
            EXPECT_EQ(e.textNo(), exchange::kAccessTooLongText) << c.what;
        }
        EXPECT_LE(p.valueCost(), limit + 2 * cost / c.rows) << c.what;
        EXPECT_LT(p.table.rows.size(), size_t(c.rows) / 2 + 1) << c.what;
    }
}

}  // namespace
