/*
 * Builds two logs with the current schema in a temporary folder, merges `other` into `open` with
 * exchange::MergeLog and then counts rows in the open log. The merge cases fill the logs through
 * Person and Dive, with plain SQL for the registers, before the merge runs. Each database numbers
 * its own rows, so one name can have a different id in each log; the checks find rows by name or
 * date, and Dangling counts links that point at no suitable row. The last case merges nothing and
 * reads only the version row of one log.
 */
#include "exchange/log_merge.h"

#include "common/texts.h"
#include "support/scripted_dialogs.h"

#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        open = Make("open.db");
        other = Make("other.db");
    }
    std::unique_ptr<db::Database> Make(const char* name) {
        auto d = db::Database::Create(dir.filePath(name), ";PWD=test");
        DBUpdate::CreateCurrentSchema(*d);
        // Both logs know the same two models. The merge takes dives of 6877 and passes over those
        // of 2000, and tests choose between them with Dive's model argument.
        d->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING) VALUES (6877, 'TQ03', 'QUARVEL')");
        d->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING) VALUES (2000, 'OTHER', 'ACME')");
        return d;
    }
    // The type is 1 for an owner, 3 for crew and 4 for a buddy, as the queries in Dangling and the
    // tests use it. The name is stored exactly as given, so blanks and letter case reach the merge
    // unchanged.
    static qint64 Person(db::Database& d, const QString& name, int type) {
        d.Execute("INSERT INTO USERINFO (NAME, USERTYPE) VALUES (?, ?)", {name, type});
        return d.LastInsertId();
    }
    // Time, serial number, depth and gear are fixed, so two calls with the same date and model
    // make dives that differ only in id, site and location. A site or location left out is bound
    // as NULL.
    static qint64 Dive(db::Database& d, const QString& date, int model = 6877, QVariant site = {}, QVariant loc = {}) {
        d.Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO, MDEPTH, SITEID, "
                  "LOCID, GEAR) VALUES (1, 1, ?, '10:00', ?, 77, 60, ?, ?, 'Warm')",
                  {date, model, site, loc});
        // Read before the samples go in, because each further insert on this connection can change
        // the last insert id.
        const qint64 id = d.LastInsertId();
        // Three samples for every dive, for example minute 4 at depth 20 for the second, so a
        // log's sample count must be three times its dive count.
        for (int i = 1; i <= 3; ++i)
            d.Execute("INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH) VALUES (?, ?, ?, ?)", {id, i, i * 2, i * 10});
        return id;
    }
    int Count(db::Database& d, const QString& sql, const QVariantList& p = {}) { return d.Scalar(sql, p).toInt(); }
    // Links of the open log that name no row.
    int Dangling() {
        // No count can be negative, so a sum of 0 means that each kind of link is whole. A buddy
        // link that names a crew row counts as dangling, because the type must match as well. A
        // SITEID or LOCID of 0 or NULL means no link and is not counted.
        return Count(*open, "SELECT COUNT(*) FROM BUDDIES WHERE BUDDYID NOT IN (SELECT USERID FROM USERINFO WHERE USERTYPE = 4)") +
               Count(*open, "SELECT COUNT(*) FROM CREWS WHERE CREWID NOT IN (SELECT USERID FROM USERINFO WHERE USERTYPE = 3)") +
               Count(*open, "SELECT COUNT(*) FROM DIVETYPES WHERE TYPEID NOT IN (SELECT ID FROM DIVETYPEDATA)") +
               Count(*open, "SELECT COUNT(*) FROM DIVEDATA WHERE SITEID <> 0 AND SITEID NOT IN (SELECT SITEID FROM DIVESITES)") +
               Count(*open, "SELECT COUNT(*) FROM DIVEDATA WHERE LOCID <> 0 AND LOCID NOT IN (SELECT LOCID FROM LOCATIONS)") +
               Count(*open, "SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID NOT IN (SELECT DIVEID FROM DIVEDATA)");
    }

    // Declared before the connections so that it is destroyed after them: both databases are
    // closed before their folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> open, other;
};

TEST_F(MergeTest, SharedAndDistinctRegistersDivesAndLinks) {
    // Open log: A = first buddy id, B after a filler; the other log has them the other way.
    Person(*open, "Owner", 1);
    // If ids count up from 1, the filler gets 2, the id Bob has in the other log. A buddy link
    // copied without renumbering would then name the filler, a real buddy, which Dangling cannot
    // notice; the check on `fill` below does.
    const qint64 fill = Person(*open, "Filler", 4);
    const qint64 openA = Person(*open, "ann", 4);  // same name, other case
    open->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES ('Blue Hole')");
    Dive(*open, "2020/01/01");  // the same dive is in the other log

    Person(*other, "Other Owner", 1);
    const qint64 b = Person(*other, "Bob", 4);
    const qint64 a = Person(*other, "Ann", 4);
    const qint64 crewBob = Person(*other, "Bob", 3);
    // A name of blanks only: neither this person nor the buddy link to it may reach the open log.
    const qint64 gone = Person(*other, "   ", 4);
    // The doubled quotes are SQL escapes; the stored name contains single quotes, which the merge
    // must carry over intact.
    other->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES ('Reef ''O''Neil')");
    const qint64 reef = other->LastInsertId();
    other->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES ('BLUE HOLE')");
    const qint64 hole = other->LastInsertId();
    // The blanks around the name are deliberate: the open log must receive it trimmed.
    other->Execute("INSERT INTO LOCATIONS (LOCATIONNAME, CITY) VALUES (' Cozumel ', 'San Miguel')");
    const qint64 loc = other->LastInsertId();
    other->Execute("INSERT INTO DIVETYPEDATA (TYPEDATA) VALUES ('Wreck')");
    const qint64 wreck = other->LastInsertId();
    other->Execute("INSERT INTO GEARS (NAME, SUIT) VALUES ('Warm', 'Dry')");

    // Counts as the same dive although the open log's copy has no site.
    Dive(*other, "2020/01/01", 6877, hole);                 // already in the open log
    const qint64 d2 = Dive(*other, "2019/05/05", 6877, reef, loc);
    const qint64 d3 = Dive(*other, "2021/02/02", 6877, 999);  // a site the other log lacks
    Dive(*other, "2021/03/03", 2000);                         // not a brand model
    for (qint64 p : {a, b, gone}) other->Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {d2, p});
    other->Execute("INSERT INTO CREWS (DIVEID, CREWID) VALUES (?, ?)", {d2, crewBob});
    other->Execute("INSERT INTO DIVETYPES (DIVEID, TYPEID) VALUES (?, ?)", {d3, wreck});
    other->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS) VALUES (?, 1)", {d2});

    int calls = 0;
    // Progress is reported once for each dive of a brand model, including one that is skipped. The
    // other log has four dives, one of them of model 2000, so the maximum is 3.
    const auto out = exchange::MergeLog(*open, *other, [&](int, int max) {
        ++calls;
        EXPECT_EQ(max, 3);
    });
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.divesAdded, 2);
    EXPECT_EQ(out.divesSkipped, 1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVEDATA"), 3);
    // One dive was there and two were added, with three samples each.
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVEDETAILS"), 9);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 1"), 1);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM USERINFO WHERE NAME = 'Ann'"), 1);  // "ann" is Ann
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM USERINFO WHERE NAME = 'Bob'"), 2);  // buddy and crew
    // Blue Hole, matched despite its capitals in the other log, and the reef.
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVESITES"), 2);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM LOCATIONS WHERE LOCATIONNAME = 'Cozumel' AND CITY = 'San Miguel'"), 1);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM GEARS WHERE NAME = 'Warm' AND SUIT = 'Dry'"), 1);
    const qint64 newD2 = open->Scalar("SELECT DIVEID FROM DIVEDATA WHERE DIVEDATE = '2019/05/05'").toLongLong();
    const qint64 openB = open->Scalar("SELECT USERID FROM USERINFO WHERE NAME = 'Bob' AND USERTYPE = 4").toLongLong();
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM BUDDIES WHERE DIVEID = ? AND BUDDYID IN (?, ?)", {newD2, openA, openB}), 2);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM BUDDIES WHERE BUDDYID = ?", {fill}), 0);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVE_DC_SETTINGS WHERE DIVEID = ? AND UNITS = 1", {newD2}), 1);
    // Site 999 has no row to copy, so the dive arrives with no site instead of a broken link.
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVEDATA WHERE DIVEDATE = '2021/02/02' AND SITEID = 0"), 1);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVETYPES"), 1);
    EXPECT_EQ(Dangling(), 0);

    // A second merge adds nothing.
    const auto again = exchange::MergeLog(*open, *other);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.divesAdded, 0);
    // Owner, Filler, ann, and Bob once as buddy and once as crew.
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM USERINFO"), 5);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM LOCATIONS"), 1);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVESITES"), 2);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM BUDDIES"), 2);
}

TEST_F(MergeTest, AFailureLeavesTheOpenLogAsItWas) {
    Person(*other, "Bob", 4);
    Dive(*other, "2019/05/05");
    // The first dive's samples see 0, 1 and 2 rows and go in. The second dive's first sample sees
    // 3 and also goes in, but its next one sees 4 and aborts, so the failure comes when part of
    // the merge is already written.
    Dive(*other, "2019/05/06");
    // The open log refuses the second dive's samples.
    open->Execute("CREATE TRIGGER refuse BEFORE INSERT ON DIVEDETAILS WHEN (SELECT COUNT(*) FROM DIVEDETAILS) >= 4 "
                  "BEGIN SELECT RAISE(ABORT, 'full'); END");
    testsupport::DialogsScope quiet;
    Global_Functions::OpenLanguageDatabase();
    const auto out = exchange::MergeLog(*open, *other);
    EXPECT_FALSE(out.ok);
    // In words, never the database's own English.
    EXPECT_EQ(out.error, Global_Functions::GetText(6814));
    // Two empty texts would also compare equal, so the message must have content too.
    EXPECT_FALSE(out.error.isEmpty());
    EXPECT_FALSE(out.error.contains("full"));
    // The first dive had fitted completely, yet it must go as well: the merge is kept whole or not
    // at all.
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVEDETAILS"), 0);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM USERINFO"), 0);
}

TEST_F(MergeTest, TheOtherLogsBlankNeverSavedNewDiveStaysBehind) {
    Dive(*other, "2019/05/05");
    // A dive added by hand there and never saved (its session ended before the save).
    other->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID) VALUES "
                   "(2, 0, '2019/05/06', '00:00', 6877)");
    // Must directly follow the insert, whose id it takes. The blank dive has a brand model, so
    // only this mark keeps it out of the merge.
    logstore::RememberUnsavedNewDive(*other, other->LastInsertId());
    const auto out = exchange::MergeLog(*open, *other);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.divesAdded, 1);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVEDATA"), 1);
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM DIVEDATA WHERE DIVEDATE = '2019/05/06'"), 0);
}

TEST_F(MergeTest, NoBrandDivesMergesNothingAndOlderTablesStillCopy) {
    Person(*other, "Bob", 4);
    Dive(*other, "2019/05/05", 2000);
    auto out = exchange::MergeLog(*open, *other);
    EXPECT_TRUE(out.ok);
    // The person stays behind too, since there was no dive to merge.
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM USERINFO"), 0);

    // A log that lacks columns the open log has (an older one) still merges.
    other->Execute("ALTER TABLE PHOTOS DROP COLUMN ORDNO");
    // Gives the second merge a dive to take, and the photo a dive to belong to.
    const qint64 d = Dive(*other, "2019/05/06");
    other->Execute("INSERT INTO PHOTOS (DIVEID, PATH) VALUES (?, '/p.jpg')", {d});
    out = exchange::MergeLog(*open, *other);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(Count(*open, "SELECT COUNT(*) FROM PHOTOS WHERE PATH = '/p.jpg'"), 1);
}

TEST_F(MergeTest, NewerEditionsAreRecognised) {
    // Clears the table first, so that the row inserted next is the only version to be read.
    other->Execute("DELETE FROM DUMMY");
    // The trailing dot is part of the test: such a version must still be understood as a newer
    // one.
    other->Execute("INSERT INTO DUMMY (Product, Version) VALUES ('Tydra102', '9.0.0.')");
    EXPECT_TRUE(exchange::IsNewerLog(*other));
    other->Execute("UPDATE DUMMY SET Version = '2.0.0'");
    EXPECT_FALSE(exchange::IsNewerLog(*other));
}

}  // namespace
