/*
 * Checks how a dive's tank sizes and pressures become cylinder definitions and links, and how the
 * owner's default cylinder and gear reach a dive. The routines take no database argument, so the
 * fixture opens a fresh log in a temporary folder and publishes it as Globals::LogDB. A test
 * typically adds a dive, runs a routine, then reads the result back from the tables, from
 * Globals::CurrentDiveCyl or from the returned value. The unit flag, default cylinder and current
 * links are shared by the whole process, so the fixture sets or resets them around each test.
 */
#include "common/cylinders.h"
#include "common/globals.h"
#include "platform/db.h"
#include "support/table_rows.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Global_Functions;

namespace {

// The columns of the log that the cylinder routines read and write.
class CylindersTest : public ::testing::Test {
protected:
    // The two seed definitions take ids 1 and 2, so the tests pick out added ones with ID > 2. Row
    // 1 is imperial (UNITS 1) and row 2 metric (UNITS 0).
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=test");
        log->ExecuteScript(
            "CREATE TABLE DIVEDATA (DIVEID INTEGER PRIMARY KEY AUTOINCREMENT, LIFETIMEDIVENO INTEGER, "
            "CYLINDERSIZE REAL, CYLINDERSIZE2 REAL, CYLINDERSIZE3 REAL, CYLINDERSIZE4 REAL, "
            "WORKINGPSI REAL, WORKINGPSI2 REAL, WORKINGPSI3 REAL, WORKINGPSI4 REAL, GEAR TEXT COLLATE TYDRA_NOCASE, "
            "REGULATOR TEXT, AIRSOURCE TEXT, BC TEXT, GAUGES TEXT, SUIT TEXT, BOOTS TEXT, GLOVES TEXT, HOOD TEXT, "
            "MASK TEXT, SNORKEL TEXT, FINS TEXT, BELTWEIGHT REAL, INTWEIGHT REAL, OTHERWEIGHT REAL);"
            "CREATE TABLE DIVE_CYLINDERS (DIVEID INTEGER, CYL1 INTEGER, CYL2 INTEGER, CYL3 INTEGER, CYL4 INTEGER);"
            "CREATE TABLE CYLINDER_SOURCES (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
            "DESCRIPTION TEXT COLLATE TYDRA_NOCASE, SIZE REAL, WORKINGPSI REAL, UNITS INTEGER);"
            "INSERT INTO CYLINDER_SOURCES VALUES(1,'Aluminum Luxfer 80',77.4,3000,1);"
            "INSERT INTO CYLINDER_SOURCES VALUES(2,'AL80',11.1,207,0);"
            "CREATE TABLE USERINFO (USERID INTEGER PRIMARY KEY AUTOINCREMENT, USERTYPE INTEGER, "
            "DEFAULTGEAR TEXT COLLATE TYDRA_NOCASE);"
            "CREATE TABLE GEARS (NAME TEXT COLLATE TYDRA_NOCASE, REGULATOR TEXT, AIRSOURCE TEXT, BC TEXT, "
            "GAUGES TEXT, SUIT TEXT, BOOTS TEXT, GLOVES TEXT, HOOD TEXT, MASK TEXT, SNORKEL TEXT, FINS TEXT, "
            "BELTWEIGHT REAL, INTWEIGHT REAL, OTHERWEIGHT REAL)");
        Globals::LogDB = log.get();
        Globals::UnitFlag = 1;
        // A load stores 0 for a tank without a cylinder, so -1 shows a slot that the load never
        // wrote.
        for (int& c : Globals::CurrentDiveCyl) c = -1;
    }
    // Runs before the fixture's members are destroyed, so the global pointer is cleared while the
    // database it points to still exists.
    void TearDown() override {
        Globals::LogDB = nullptr;
        Globals::UnitFlag = 1;
        Globals::OwnerDefaultCylID = 0;
    }

    // An argument left out, or an empty QVariant, is stored as NULL. Dives share lifetime number 1
    // unless told otherwise, and the returned DIVEID is what tells them apart.
    int AddDive(const QVariant& size1, const QVariant& psi1, const QVariant& size2 = {}, const QVariant& psi2 = {},
                int lifetimeNo = 1) {
        log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, CYLINDERSIZE, WORKINGPSI, CYLINDERSIZE2, WORKINGPSI2) "
                     "VALUES (?, ?, ?, ?, ?)",
                     {lifetimeNo, size1, psi1, size2, psi2});
        return int(log->LastInsertId());
    }
    int Count(const QString& table) { return log->Scalar("SELECT COUNT(*) FROM " + table).toInt(); }
    // An empty list means that the dive has no link row, which differs from a row whose four
    // columns are NULL.
    QVariantList Links(int diveId) {
        auto rs = log->OpenRecordset("SELECT CYL1, CYL2, CYL3, CYL4 FROM DIVE_CYLINDERS WHERE DIVEID = ?",
                                     db::RecordsetType::Snapshot, {diveId});
        if (rs->IsEOF()) return {};
        return {rs->Field(0), rs->Field(1), rs->Field(2), rs->Field(3)};
    }

    // Declared before the database, so it is destroyed after it: the log file is closed by the
    // time its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
};

// A dive with a size but no working pressure is taken as 3000 PSI. The first load returns true
// because it wrote something: one definition, and a link row with 0 for the tanks without a size.
// The second load finds the link, returns false and leaves three definitions, the two seeds and
// the new one.
TEST_F(CylindersTest, ImperialSizeWithoutLinkCreatesDefinitionOnceAndLinksIt) {
    const int dive = AddDive(80, QVariant());

    EXPECT_TRUE(LoadDiveCylinders(dive));
    auto rs = log->OpenRecordset("SELECT ID, DESCRIPTION, SIZE, WORKINGPSI, UNITS FROM CYLINDER_SOURCES WHERE ID > 2",
                                 db::RecordsetType::Snapshot);
    ASSERT_FALSE(rs->IsEOF());
    const int id = rs->Field("ID").toInt();
    EXPECT_EQ(rs->Field("DESCRIPTION").toString(), "Cylinder 3000PSI/80CU FT");
    EXPECT_EQ(rs->Field("SIZE").toDouble(), 80);
    EXPECT_EQ(rs->Field("WORKINGPSI").toDouble(), 3000);
    EXPECT_EQ(rs->Field("UNITS").toInt(), 1);
    EXPECT_EQ(Links(dive), (QVariantList{id, 0, 0, 0}));
    EXPECT_EQ(Globals::CurrentDiveCyl[0], id);
    EXPECT_EQ(Globals::CurrentDiveCyl[1], 0);

    EXPECT_FALSE(LoadDiveCylinders(dive));
    EXPECT_EQ(Count("CYLINDER_SOURCES"), 3);
    EXPECT_EQ(Globals::CurrentDiveCyl[0], id);
}

TEST_F(CylindersTest, MetricLoadMakesItsOwnDefinitionAndFindsItAgain) {
    struct Case {
        QVariant workingPsi;
        QString description;
        float pressure;
    };
    for (const Case& c : {Case{3000, "Cylinder 206.8BAR/2265.347L", 206.8f}, Case{QVariant(), "Cylinder 207BAR/2265.347L", 207.0f}}) {
        SCOPED_TRACE(c.description.toStdString());
        log->Execute("DELETE FROM CYLINDER_SOURCES WHERE ID > 2");
        // An imperial definition of the same cylinder is put in the way: it must not be matched,
        // because its UNITS differ from those of the load.
        log->Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES ('imperial', 80, 3000, 1)");
        Globals::UnitFlag = 0;
        const int dive = AddDive(80, c.workingPsi);

        EXPECT_TRUE(LoadDiveCylinders(dive));
        auto rs = log->OpenRecordset("SELECT ID, DESCRIPTION, SIZE, WORKINGPSI FROM CYLINDER_SOURCES WHERE UNITS = 0 AND ID > 2",
                                     db::RecordsetType::Snapshot);
        ASSERT_FALSE(rs->IsEOF());
        EXPECT_EQ(rs->Field("DESCRIPTION").toString(), c.description);
        // The column holds a double, so it is narrowed to float before comparing; otherwise digits
        // beyond float precision would make equal values differ.
        EXPECT_EQ(float(rs->Field("SIZE").toDouble()), 2265.347f);
        EXPECT_EQ(float(rs->Field("WORKINGPSI").toDouble()), c.pressure);
        EXPECT_EQ(Globals::CurrentDiveCyl[0], rs->Field("ID").toInt());

        // The same dive in the same units finds the definition just made.
        EXPECT_FALSE(LoadDiveCylinders(dive));
        // The two metric rows are seed row 2 and the definition made by the first load.
        EXPECT_EQ(Count("CYLINDER_SOURCES WHERE UNITS = 0"), 2);
    }
}

TEST_F(CylindersTest, ExistingDefinitionsAndLinksWriteNothing) {
    // Tank 1 matches the seed row, tank 2 has no size; nothing is added or stored.
    const int dive = AddDive(77.4, 3000, 0, 3000);
    // False means nothing was written. The match with definition 1 is held only in CurrentDiveCyl,
    // and the dive still has no link row afterwards.
    EXPECT_FALSE(LoadDiveCylinders(dive));
    EXPECT_EQ(Globals::CurrentDiveCyl[0], 1);
    EXPECT_EQ(Globals::CurrentDiveCyl[1], 0);
    EXPECT_TRUE(Links(dive).isEmpty());
    EXPECT_EQ(Count("CYLINDER_SOURCES"), 2);
}

// An existing link wins over the size: tank 1 stays on definition 2 although 12 at 2000 PSI fits
// neither seed. Storing the new link for tank 2 rewrites the row in place, and the NULL of tank 4
// comes back as 0.
TEST_F(CylindersTest, AddedDefinitionUpdatesTheExistingLinkRow) {
    // Tank 1 keeps its link although its size changed; tank 2 gets a new definition;
    // tank 3 has a link but no size.
    const int dive = AddDive(12, 2000, 50, 2400);
    log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3, CYL4) VALUES (?, 2, NULL, 1, NULL)", {dive});

    EXPECT_TRUE(LoadDiveCylinders(dive));
    const int added = log->Scalar("SELECT MAX(ID) FROM CYLINDER_SOURCES").toInt();
    EXPECT_EQ(Links(dive), (QVariantList{2, added, 1, 0}));
    EXPECT_EQ(Count("DIVE_CYLINDERS"), 1);
}

using testsupport::AllRows;

// Two new definitions and the dive's links to them are stored together: a failure at
// any of those writes leaves every table, and the dive's loaded links, as the log holds
// them; the next load stores it all. With and without a link row of the dive's own.
TEST_F(CylindersTest, ALoadFailingAtAnyWriteLeavesEveryTableAsBefore) {
    for (const bool hasLinkRow : {false, true}) {
        SCOPED_TRACE(hasLinkRow);
        // Sizes of their own in each round, so that both need new definitions.
        const int dive = hasLinkRow ? AddDive(14, 2100, 60, 2500) : AddDive(12, 2000, 50, 2400);
        if (hasLinkRow)
            log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3, CYL4) VALUES (?, 0, 0, 1, 0)", {dive});
        const QVariantList linksBefore = hasLinkRow ? QVariantList{0, 0, 1, 0} : QVariantList{};
        // Taken after the dive and its link row are in, so a later difference can only come from
        // the load.
        const QStringList before = AllRows(*log);
        int failures = 0;
        for (int n = 1; n < 10; ++n) {
            SCOPED_TRACE(n);
            // Makes the nth write from here fail. Raising n by one each round moves the failure
            // through the load's writes until n exceeds their number and the load succeeds.
            db::FailWriteForTests(n);
            bool added = false;
            bool failed = false;
            try {
                added = LoadDiveCylinders(dive);
            } catch (const db::DbError&) {
                failed = true;
            }
            // Disarmed before anything else touches the log. In the round that succeeds the
            // planned failure was never reached, and it could otherwise strike the next dive's
            // insert.
            db::FailWriteForTests(0);
            if (!failed) {
                EXPECT_TRUE(added);
                const QVariantList links = Links(dive);
                ASSERT_EQ(links.size(), 4);
                EXPECT_GT(links[0].toInt(), 2);
                // Definitions are made in tank order, so tank 2 gets the higher id.
                EXPECT_GT(links[1].toInt(), links[0].toInt());
                EXPECT_EQ(Count("CYLINDER_SOURCES WHERE ID = " + links[1].toString()), 1);
                EXPECT_EQ(Globals::CurrentDiveCyl[1], links[1].toInt());
                break;
            }
            ++failures;
            EXPECT_EQ(AllRows(*log), before);
            EXPECT_EQ(Links(dive), linksBefore);
            // In the second round these slots still hold the ids from the first round's successful
            // load, so 0 proves that a failed load replaces them with this dive's own links and
            // keeps nothing of the previous dive.
            EXPECT_EQ(Globals::CurrentDiveCyl[0], 0);
            EXPECT_EQ(Globals::CurrentDiveCyl[1], 0);
            EXPECT_EQ(Globals::CurrentDiveCyl[2], hasLinkRow ? 1 : 0);
        }
        // Writes 1, 2 and 3 fail in turn and n = 4 succeeds. A change in the number of writes a
        // load makes must change this figure too.
        EXPECT_EQ(failures, 3);   // two definitions and the links
    }
}

// A dive id without a DIVEDATA row is an error, not a dive without tanks.
TEST_F(CylindersTest, LoadingAMissingDiveFails) { EXPECT_THROW(LoadDiveCylinders(999), db::DbError); }

// The tank index counts from 0 here, so 0 is CYL1, 3 is CYL4 and 4 is refused. The first save
// creates the link row with the other columns NULL; the second updates that row and keeps CYL1.
TEST_F(CylindersTest, SaveDiveCylinderWritesTheTanksColumn) {
    const int dive = AddDive(QVariant(), QVariant());
    SaveDiveCylinder(dive, 7, 0);
    EXPECT_EQ(Links(dive), (QVariantList{7, QVariant(), QVariant(), QVariant()}));
    SaveDiveCylinder(dive, 9, 3);
    EXPECT_EQ(Links(dive), (QVariantList{7, QVariant(), QVariant(), 9}));
    EXPECT_EQ(Count("DIVE_CYLINDERS"), 1);
    EXPECT_THROW(SaveDiveCylinder(dive, 9, 4), db::DbError);
}

// Tanks count from 1 here, unlike in SaveDiveCylinder. Part 1 is the description, 2 the size and 3
// the working pressure. The unit flag stays at 1 throughout, yet tank 2 reads in L and BAR because
// its definition has UNITS 0. A link of 0 or NULL, a part of 4 or a tank of 5 gives an empty text.
TEST_F(CylindersTest, CylinderDescriptionFollowsTheCylindersOwnUnits) {
    const int dive = AddDive(QVariant(), QVariant());
    log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3, CYL4) VALUES (?, 1, 2, 0, NULL)", {dive});

    struct Case {
        int tank, part;
        const char* text;
    };
    for (const Case& c : {Case{1, 1, "Aluminum Luxfer 80"}, Case{1, 2, "77.4 CU FT"}, Case{1, 3, "3000 PSI"},
                          Case{2, 2, "11.1 L"}, Case{2, 3, "207 BAR"}, Case{3, 1, ""}, Case{4, 1, ""},
                          Case{1, 4, ""}, Case{5, 1, ""}}) {
        EXPECT_EQ(CylinderDescription(dive, c.tank, c.part), QString(c.text)) << c.tank << "/" << c.part;
    }
    // A page the diver reads asks for the language's sign; the text export keeps the point.
    EXPECT_EQ(CylinderDescription(dive, 1, 2, u','), "77,4 CU FT");
    EXPECT_EQ(CylinderDescription(dive, 2, 2, u','), "11,1 L");
    EXPECT_EQ(CylinderDescription(dive, 2, 3, u','), "207 BAR");
    // With no log open the answer is an empty text, not an exception.
    Globals::LogDB = nullptr;
    EXPECT_EQ(CylinderDescription(dive, 1, 1), "");
}

// Two dives share lifetime number 5, and only the one with the higher DIVEID is changed. Tank 4
// keeps its link of 2. A dive without a link row gets one with CYL4 NULL, and a lifetime number
// that no dive has adds no row. Id 4 has no definition in this log, so the default is stored
// without being looked up.
TEST_F(CylindersTest, DefaultCylinderGoesToTanksOneToThreeOfTheNewestDive) {
    const int older = AddDive(QVariant(), QVariant(), {}, {}, 5);
    const int newest = AddDive(QVariant(), QVariant(), {}, {}, 5);
    log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3, CYL4) VALUES (?, 1, 1, 1, 2)", {newest});
    Globals::OwnerDefaultCylID = 4;

    ApplyDefaultCylinder(5);
    EXPECT_EQ(Links(newest), (QVariantList{4, 4, 4, 2}));
    EXPECT_TRUE(Links(older).isEmpty());

    const int fresh = AddDive(QVariant(), QVariant(), {}, {}, 6);
    ApplyDefaultCylinder(6);
    EXPECT_EQ(Links(fresh), (QVariantList{4, 4, 4, QVariant()}));

    ApplyDefaultCylinder(99);
    EXPECT_EQ(Count("DIVE_CYLINDERS"), 2);
}

// The apostrophe in the set's name would break a statement that pasted the name into its text. The
// old mask and suit are there to show that an empty field of the set clears the dive's value
// instead of leaving it.
TEST_F(CylindersTest, DefaultGearCopiesTheOwnersSet) {
    log->Execute("INSERT INTO GEARS (NAME, REGULATOR, FINS, BELTWEIGHT, MASK) VALUES (?, 'Reg A', 'Jet', 12.5, NULL)",
                 {"Winter's kit"});
    log->Execute("INSERT INTO GEARS (NAME, REGULATOR) VALUES ('NONE', 'Reg N')");
    const int dive = AddDive(QVariant(), QVariant(), {}, {}, 3);
    log->Execute("UPDATE DIVEDATA SET MASK = 'old mask', SUIT = 'old suit' WHERE DIVEID = ?", {dive});
    // The column name goes into the text because SQL parameters can stand for values only, not for
    // names.
    auto gearOf = [&](const char* column) {
        return log->Scalar(QString("SELECT %1 FROM DIVEDATA WHERE DIVEID = ?").arg(column), {dive});
    };

    ApplyDefaultGear(3);  // no owner yet
    EXPECT_TRUE(gearOf("GEAR").isNull());

    // A set called NONE does exist in GEARS, yet it is not copied: as a default, that name means
    // no gear.
    log->Execute("INSERT INTO USERINFO (USERTYPE, DEFAULTGEAR) VALUES (1, 'NONE')");
    ApplyDefaultGear(3);
    EXPECT_TRUE(gearOf("GEAR").isNull());

    log->Execute("UPDATE USERINFO SET DEFAULTGEAR = ?", {"Winter's kit"});
    ApplyDefaultGear(3);
    EXPECT_EQ(gearOf("GEAR").toString(), "Winter's kit");
    EXPECT_EQ(gearOf("REGULATOR").toString(), "Reg A");
    EXPECT_EQ(gearOf("FINS").toString(), "Jet");
    EXPECT_EQ(gearOf("BELTWEIGHT").toDouble(), 12.5);
    EXPECT_TRUE(gearOf("MASK").isNull());  // the set has none
    EXPECT_TRUE(gearOf("SUIT").isNull());
}

}  // namespace
