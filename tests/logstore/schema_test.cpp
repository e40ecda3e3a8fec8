/*
 * Checks the tables a newly made dive log holds and the upgrades that bring an older log to the
 * same schema. Most tests start from a current log, take tables or columns away, run one upgrade
 * or the whole run, and then compare columns, rows and the dialogs that were shown. The device
 * list comes from an enciphered template on disk, so the fixture sets the global keys, writes that
 * file and removes it again. Dialogs are recorded, so a failed upgrade can be checked by the stage
 * and error number in its text.
 */
#include "log_fixtures.h"

#include "common/file_cipher.h"
#include "common/globals.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace logfixtures;

namespace {

// The members are public because the case tables below call them through a SchemaTest&. A test
// body is a class derived from this one, and C++ would refuse it protected members through a
// reference to the base.
class SchemaTest : public ::testing::Test {
public:
    // The keys are globals and must be set before a template is written: WriteTemplate uses one as
    // the plain database's password and the other to encipher the file.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Globals::FileKeyText = "schema-test-key";
        Globals::OldDBPassword = "old-test-password";
    }
    // The template lies in the program's own folder, not in dir, so it does not go away with the
    // temporary directory. Left there, it would supply a device list to tests that count on having
    // none.
    void TearDown() override { QFile::remove(TemplatePath()); }

    QString PathOf(const QString& name) const { return dir.filePath(name); }
    static QString TemplatePath() { return platform::ProgramSubDir("Tpls") + "/DC.tpl"; }

    // A log of the current schema without what the named upgrades add.
    std::unique_ptr<db::Database> OlderLog(const QStringList& without) {
        // The older log is made by subtraction: a current log is built and what each named upgrade
        // adds is taken out. An empty list gives a current log. The file name is the same at each
        // call, so tests that call this in a loop remove the file first.
        auto d = MakeCurrentLog(PathOf("older.dlg.dec"));
        for (const QString& name : without) TakeAway(*d, UpgradeNamed(name).adds);
        return d;
    }

    // Writes the model template: IMPORTED_DC with the given rows, enciphered as shipped.
    void WriteTemplate(const std::vector<QVariantList>& devices, bool withDcrid = true) {
        // The database is built in the clear in the temporary directory and only its enciphered
        // form is put where the upgrade looks for it.
        const QString plain = PathOf("DC.plain");
        {
            auto t = db::Database::Create(plain, ";PWD=" + Globals::OldDBPassword);
            auto field = [](const QString& name, db::FieldType type, int size = 0) {
                db::FieldDef f;
                f.name = name;
                f.type = type;
                f.size = size;
                return f;
            };
            db::TableDef def;
            def.name = "IMPORTED_DC";
            def.fields = {field("ModelID", db::FieldType::Long), field("ModelName", db::FieldType::Text, 50),
                          field("manufacturing", db::FieldType::Text, 50)};
            // DCRID comes last, so cutting a row to its first three values with mid(0, 3) drops
            // just this one, and the same device rows serve both forms of the table.
            if (withDcrid) def.fields.push_back(field("DCRID", db::FieldType::Text, 6));
            t->CreateTable(def);
            for (const QVariantList& row : devices)
                t->Execute(withDcrid ? "INSERT INTO IMPORTED_DC VALUES (?, ?, ?, ?)"
                                     : "INSERT INTO IMPORTED_DC VALUES (?, ?, ?)",
                           withDcrid ? row : row.mid(0, 3));
        }
        // The block above has ended and released the database, so the file is complete and closed
        // when it is read for enciphering.
        Global_Functions::CipherFile(plain, TemplatePath(), Globals::FileKeyText);
        QFile::remove(plain);
    }

    // Files left in the folders where the template is read or deciphered.
    static QStringList LeftOvers() {
        // In the template folder whatever is not DC.tpl counts, folders included; in the system
        // folder only names that begin with DC.tpl do, as other files may belong there.
        QStringList out = QDir(platform::ProgramSubDir("Tpls")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        out.removeAll("DC.tpl");
        out << QDir(platform::SystemDir()).entryList({"DC.tpl*"}, QDir::Dirs | QDir::Files);
        return out;
    }

    // Returns the texts in the order shown and checks on the way that each dialog is a system
    // message of style 16. It does not empty the record, so loops clear the dialogs before each
    // case.
    QStringList Messages() const {
        QStringList out;
        for (const auto& a : dialogs.dialogs.asked()) {
            EXPECT_EQ(a.request.kind, platform::DialogKind::SystemMessage);
            EXPECT_EQ(a.request.style, 16);
            out << a.request.text;
        }
        return out;
    }

    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
};

TEST_F(SchemaTest, NewLogHoldsTheVersionRecordTheCylinderSeedsAndAnEmptyDeviceList) {
    auto d = MakeCurrentLog(PathOf("new.dlg.dec"));
    EXPECT_EQ(Rows(*d, "SELECT Product, Version FROM DUMMY"), QStringList{"Tydra102|2.0.4."});
    EXPECT_EQ(Rows(*d, "SELECT ID, DESCRIPTION, SIZE, WORKINGPSI, UNITS FROM CYLINDER_SOURCES ORDER BY rowid"),
              (QStringList{"1|Aluminum Luxfer 80|77.4|3000|1", "2|AL80|11.1|207|0", "3|Aluminum Luxfer 40|39.9|3000|1",
                           "4|AL40|5.7|207|0"}));
    EXPECT_EQ(d->Scalar("SELECT COUNT(*) FROM DL7_TABLE8").toInt(), 0);
    // The next cylinder definition counts on from the seeds.
    d->Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION) VALUES ('Steel 100')");
    // The four seeds hold IDs 1 to 4, so the first cylinder added afterwards gets 5.
    EXPECT_EQ(d->LastInsertId(), 5);
}

TEST_F(SchemaTest, NewLogHoldsEveryDiveColumnTheProgramUses) {
    auto d = MakeCurrentLog(PathOf("new.dlg.dec"));
    QStringList wanted = {"LIFETIMEDIVENO", "DIVEID", "DIVENO", "DIVEDATE", "DIVETIME", "MODELID", "MODELSERNO",
                          "FIRMWAREREV", "DATATYPE", "NEWDAY", "GAUGEDIVE", "SNAPSHOT", "BTIME", "STIME", "MDEPTH",
                          "TDEPTH", "AVGDEPTH", "TEMP", "MINIMUM", "AIR", "SURFACE", "VISIBILITY", "ALTITUDE",
                          "VIOLATION", "DECOMDIVE", "OTUD", "OTUS", "FO2", "O2END", "MAXPO2", "VARI", "SPSI", "EPSI",
                          "CYLINDERSIZE", "WORKINGPSI", "AIRCONSUMP", "RECVON", "XLOWBATT", "RLOWBATT", "PSIGROUPIN",
                          "PSIGROUPOUT", "SITEID", "LOCID", "GPS", "RESORT", "DIVEBOAT", "OPERATOR", "MEMO",
                          "HIGHLIGHTS", "DIRECTIONS", "CURRENT", "SURGE", "SURF", "TIDE", "SWELL", "CURRENT_FT",
                          "SURGE_FT", "SURF_FT", "TIDE_FT", "SWELL_FT", "GEAR", "REGULATOR", "AIRSOURCE", "BC",
                          "GAUGES", "SUIT", "BOOTS", "GLOVES", "HOOD", "MASK", "SNORKEL", "FINS", "BELTWEIGHT",
                          "INTWEIGHT", "OTHERWEIGHT"};
    for (int i = 1; i <= 10; ++i) wanted << QString("N%1").arg(i);
    for (int i = 1; i <= 5; ++i) wanted << QString("CUSTDATA%1").arg(i);
    // For i = 1 this asks for AVGDEPTH1, BTIME1, TID1 and TANK1ON.
    for (int i = 1; i <= 4; ++i)
        wanted << QString("AVGDEPTH%1").arg(i) << QString("BTIME%1").arg(i) << QString("TID%1").arg(i)
               << QString("TANK%1ON").arg(i);
    // The names without a number, such as SPSI and EPSI, are in the list above, so the numbered
    // ones begin at 2: seven names with three numbers each make 21 columns.
    for (int i = 2; i <= 4; ++i)
        for (const char* c : {"FO2GAS", "SPSI", "EPSI", "CYLINDERSIZE", "WORKINGPSI", "AIRCONSUMP", "XLOWBATT"})
            wanted << QString(c) + QString::number(i);
    // EXPECT instead of ASSERT lets one run name every missing column.
    for (const QString& c : wanted) EXPECT_TRUE(d->FieldExists("DIVEDATA", c)) << c.toStdString();
    // For these two tables only the number of columns is pinned, 19 and 52, so a column added to
    // either must be counted here too.
    EXPECT_EQ(d->Fields("DIVEDETAILS").size(), 19u);
    EXPECT_EQ(d->Fields("DIVE_DC_SETTINGS").size(), 46u + 6u);
}

TEST_F(SchemaTest, KeysAndIndexesServeTheProgramsLookUps) {
    auto d = MakeCurrentLog(PathOf("new.dlg.dec"));
    // A dive's number is never given again, even after the last dive was deleted.
    d->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO) VALUES (1)");
    d->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO) VALUES (2)");
    // This deletes the highest DIVEID. A key that takes the largest remaining value plus one would
    // give 2 again; the 3 expected below shows that used numbers are remembered.
    d->Execute("DELETE FROM DIVEDATA WHERE DIVEID = 2");
    d->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO) VALUES (2)");
    EXPECT_EQ(d->LastInsertId(), 3);

    // Event rows stored before a dive's first sample all carry ORDNO 0.
    d->Execute("INSERT INTO DIVEDETAILS (DIVEID, ORDNO, SWITCHED) VALUES (1, 0, -1)");
    // The same dive and ORDNO a second time must be accepted, so an index on the pair may not be
    // unique.
    EXPECT_NO_THROW(d->Execute("INSERT INTO DIVEDETAILS (DIVEID, ORDNO, SWITCHED) VALUES (1, 0, -1)"));

    // One settings row per model and serial number.
    d->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO) VALUES (6877, 0)");
    EXPECT_THROW(d->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO) VALUES (6877, 0)"), db::DbError);

    // The views seek on these indexes by name; text look-ups ignore case.
    for (const char* index : {"LOCID", "LOCATIONNAME", "SITEID", "DIVESITE", "ACCESSORY"})
        EXPECT_TRUE(d->IndexExists(index)) << index;
    d->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES ('Blue Hole')");
    d->Execute("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES ('Dahab')");
    auto sites = d->OpenRecordset("DIVESITES", db::RecordsetType::Table);
    sites->SetIndex("DIVESITE");
    // The site was stored as 'Blue Hole', so the look-up succeeds only if the index compares
    // without case.
    EXPECT_TRUE(sites->Seek("=", {"BLUE HOLE"}));
    auto places = d->OpenRecordset("LOCATIONS", db::RecordsetType::Table);
    places->SetIndex("LOCID");
    EXPECT_TRUE(places->Seek("=", {1}));
    EXPECT_EQ(places->Field("LOCATIONNAME").toString(), "Dahab");
}

TEST_F(SchemaTest, EveryUpgradeOnACurrentLogChangesNothingAndShowsNothing) {
    auto d = MakeCurrentLog(PathOf("current.dlg.dec"));
    const QString before = SchemaText(*d);
    RunEveryUpgrade(*d);
    EXPECT_EQ(SchemaText(*d), before);
    EXPECT_TRUE(Messages().isEmpty());
    // Still four: running the upgrades on a log that has the seeds must not insert them again.
    EXPECT_EQ(d->Scalar("SELECT COUNT(*) FROM CYLINDER_SOURCES").toInt(), 4);
    EXPECT_EQ(Rows(*d, "SELECT Product, Version FROM DUMMY"), QStringList{"Tydra102|2.0.4."});
}

// Each upgrade alone puts back what it adds; the whole run then gives the current
// column set, and a second run changes nothing.
TEST_F(SchemaTest, EachOlderSchemaReachesTheCurrentColumnsInOneRun) {
    const QStringList current = ColumnSet(*MakeCurrentLog(PathOf("reference.dlg.dec")));
    // The upgrade that creates the device table reads this template and ends the program without
    // it, so it has to exist before any run that lacks the table.
    WriteTemplate({{6877, "TQ7", "Maker", "T7"}});
    for (const Upgrade& u : Upgrades()) {
        SCOPED_TRACE(u.name.toStdString());
        QFile::remove(PathOf("older.dlg.dec"));
        auto d = OlderLog({u.name});
        // Only one upgrade's additions are missing here, so a failure points to that upgrade by
        // the traced name.
        u.run(*d);
        for (const Footprint& f : u.adds) {
            EXPECT_TRUE(d->TableExists(f.table)) << f.table.toStdString();
            for (const QString& c : f.columns) EXPECT_TRUE(d->FieldExists(f.table, c)) << c.toStdString();
        }
        RunEveryUpgrade(*d);
        // SQLite puts an added column at the end of its table, so an upgraded log is compared with
        // a new one by its set of columns. The full schema text is compared only between the first
        // and second run on the same log.
        EXPECT_EQ(ColumnSet(*d), current);
        const QString once = SchemaText(*d);
        RunEveryUpgrade(*d);
        EXPECT_EQ(SchemaText(*d), once);
        EXPECT_TRUE(Messages().isEmpty());
    }
}

TEST_F(SchemaTest, TheOldestLogGetsEveryColumnInOneRun) {
    const QStringList current = ColumnSet(*MakeCurrentLog(PathOf("reference.dlg.dec")));
    WriteTemplate({{6877, "TQ7", "Maker", "T7"}});
    // With everything taken away at once, no upgrade can lean on tables or columns that the others
    // would have left in place, so the order of the whole run is tested as well.
    QStringList all;
    for (const Upgrade& u : Upgrades()) all << u.name;
    auto d = OlderLog(all);
    RunEveryUpgrade(*d);
    EXPECT_EQ(ColumnSet(*d), current);
    EXPECT_TRUE(Messages().isEmpty());
}

// Logs that have part of an upgrade's change get the rest, without a message.
TEST_F(SchemaTest, PartlyUpgradedLogsGetTheMissingRest) {
    struct Case {
        const char* upgrade;
        Footprint missing;
    };
    // The missing columns are not always neighbours: with BTIME1 and BTIME3 gone, BTIME2 is still
    // there. An upgrade that stopped at the first column it found present would leave BTIME3 out.
    const Case cases[] = {
        {"AddTankConsumptionColumns", {"DIVEDATA", {"WORKINGPSI2", "WORKINGPSI3"}}},
        {"AddTankDepthTimeColumns", {"DIVEDATA", {"BTIME1", "BTIME3"}}},
        {"AddAlarmColumns", {"DC_SETTINGS", {"BUDTID1", "RESERVED5"}}},
        {"AddLocationAddress", {"LOCATIONS", {"PROVINCE", "COUNTRY"}}},
        {"AddFourthTankColumns", {"DIVEDATA", {"MAXPO2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upgrade);
        QFile::remove(PathOf("older.dlg.dec"));
        auto d = OlderLog({});
        TakeAway(*d, {c.missing});
        UpgradeNamed(c.upgrade).run(*d);
        for (const QString& col : c.missing.columns) EXPECT_TRUE(d->FieldExists(c.missing.table, col));
        EXPECT_TRUE(Messages().isEmpty());
    }
}

TEST_F(SchemaTest, ALogWithoutVersionRecordGetsTheFirstVersionThenTheCurrentOne) {
    auto d = OlderLog({"CreateVersionTable"});
    DBUpdate::AddLocationAddress(*d);  // the address columns are there already: nothing happens
    DBUpdate::CreateVersionTable(*d);
    // The upgrade records the first version, not the current one; WriteLogVersion raises it
    // afterwards. The dot that ends "2.0.4." is part of the stored text and is read back with it.
    EXPECT_EQ(Rows(*d, "SELECT Product, Version FROM DUMMY"), QStringList{"Tydra102|2.0.0"});
    EXPECT_EQ(MDI_Module::ReadLogVersion(*d), "2.0.0");
    MDI_Module::WriteLogVersion(*d);
    EXPECT_EQ(Rows(*d, "SELECT Product, Version FROM DUMMY"), QStringList{"Tydra102|2.0.4."});
    EXPECT_EQ(MDI_Module::ReadLogVersion(*d), "2.0.4.");
    EXPECT_TRUE(Messages().isEmpty());
}

// An empty table and a NULL version both count as 2.0.0, but a missing table is an error for
// reading and writing alike, so the table has to be created before either call.
TEST_F(SchemaTest, VersionRecordWithoutRowOrVersionReadsAsFirstVersionAndIsWrittenBack) {
    auto d = MakeCurrentLog(PathOf("log.dlg.dec"));
    d->Execute("DELETE FROM DUMMY");
    EXPECT_EQ(MDI_Module::ReadLogVersion(*d), "2.0.0");
    // There is no row to update at this point, so the write has to insert one, with the product as
    // well as the version.
    MDI_Module::WriteLogVersion(*d);
    EXPECT_EQ(Rows(*d, "SELECT Product, Version FROM DUMMY"), QStringList{"Tydra102|2.0.4."});

    d->Execute("UPDATE DUMMY SET Version = NULL");
    EXPECT_EQ(MDI_Module::ReadLogVersion(*d), "2.0.0");

    // Only the first row is the version record.
    d->Execute("UPDATE DUMMY SET Version = '2.0.1'");
    d->Execute("INSERT INTO DUMMY (Product, Version) VALUES ('Other', '9.9.9')");
    EXPECT_EQ(MDI_Module::ReadLogVersion(*d), "2.0.1");
    MDI_Module::WriteLogVersion(*d);
    EXPECT_EQ(Rows(*d, "SELECT Product, Version FROM DUMMY ORDER BY rowid"),
              (QStringList{"Tydra102|2.0.4.", "Other|9.9.9"}));

    d->DropTable("DUMMY");
    EXPECT_THROW(MDI_Module::ReadLogVersion(*d), db::DbError);
    EXPECT_THROW(MDI_Module::WriteLogVersion(*d), db::DbError);
}

TEST_F(SchemaTest, CylinderSourcesAddedToAnOlderLogHoldExactlyTheFourSeeds) {
    auto d = OlderLog({"CreateCylinderSources"});
    DBUpdate::CreateCylinderSources(*d);
    // These are the same rows, IDs included, that a new log is expected to hold, so a change to
    // the seeds must be made for both ways of creating the table.
    EXPECT_EQ(Rows(*d, "SELECT ID, DESCRIPTION, SIZE, WORKINGPSI, UNITS FROM CYLINDER_SOURCES ORDER BY rowid"),
              (QStringList{"1|Aluminum Luxfer 80|77.4|3000|1", "2|AL80|11.1|207|0", "3|Aluminum Luxfer 40|39.9|3000|1",
                           "4|AL40|5.7|207|0"}));
}

TEST_F(SchemaTest, DeviceListIsCopiedFromTheTemplateSkippingRowsTheTableRefuses) {
    // Two of the four rows are refused, 6782 for its empty name and 6700 for its NULL DCRID, and
    // neither stops the copy or shows a message. The quotes in 6685 must arrive unchanged. By
    // rowid 6685 comes before 6877, although the template lists it later.
    WriteTemplate({{6877, "TQ7", "Maker", "T7"},
                   {6782, "", "Maker", "EMPTY"},
                   {6685, "Quote's", "Maker", "Q'1"},
                   {6700, "NoId", "Maker", QVariant()}});
    auto d = OlderLog({"CreateDl7ModelTable"});
    DBUpdate::CreateDl7ModelTable(*d);
    EXPECT_EQ(Rows(*d, "SELECT MODELID, MODELNAME, MANUFACTURING, DCRID FROM DL7_TABLE8 ORDER BY rowid"),
              (QStringList{"6685|Quote's|Maker|Q'1", "6877|TQ7|Maker|T7"}));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(", ").toStdString();
}

TEST_F(SchemaTest, DeviceListFailuresShowTheirStageEndTheProgramAndLeaveNoCopy) {
    struct Case {
        const char* name;
        std::function<void(SchemaTest&)> prepare;
        QString shown;
    };
    // A missing template and one enciphered with another key end alike, at stage 0205 as not a
    // database. A template that opens but lacks DCRID fails at stage 0015 with a missing field.
    const Case cases[] = {
        {"template missing", [](SchemaTest&) {}, QString(" (0205:%1)").arg(db::DbError::NotADatabase)},
        {"template not deciphered with our key",
         [](SchemaTest& t) {
             t.WriteTemplate({{6877, "TQ7", "Maker", "T7"}});
             // Changed only after the template was written, so the file keeps the first key and no
             // longer deciphers to a database.
             Globals::FileKeyText = "another key";
         },
         QString(" (0205:%1)").arg(db::DbError::NotADatabase)},
        {"device list lacks a column",
         [](SchemaTest& t) { t.WriteTemplate({{6877, "TQ7", "Maker", "T7"}}, false); },
         QString(" (0015:%1)").arg(db::DbError::NoSuchField)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(PathOf("older.dlg.dec"));
        QFile::remove(TemplatePath());
        dialogs.dialogs.clear();
        c.prepare(*this);
        auto d = OlderLog({"CreateDl7ModelTable"});
        try {
            DBUpdate::CreateDl7ModelTable(*d);
            ADD_FAILURE() << "no UpgradeAborted";
        } catch (const DBUpdate::UpgradeAborted& e) {
            // The exception carries the same two numbers as the dialog: stage 205 is padded to
            // four digits and gives "(0205:", followed by the error number.
            EXPECT_EQ(QString(" (%1:%2)").arg(e.stage(), 4, 10, QChar('0')).arg(e.errorNumber()), c.shown);
        }
        EXPECT_EQ(Messages(), QStringList{c.shown});
        EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(", ").toStdString();
        // Puts the key back for the next case, which writes a template of its own.
        Globals::FileKeyText = "schema-test-key";
    }
}

// Which failures report, with which stage, and which end the program.
TEST_F(SchemaTest, FailuresShowTheStageOfTheFailingStep) {
    struct Case {
        const char* upgrade;
        const char* dropTable;  // the table the upgrade works on, taken away to make it fail
        bool readOnly;          // or the log opened read-only
        QString shown;          // "" for no message
        bool ends;
    };
    // The number after the colon is 1 where the table is missing and 8 where the log is read-only.
    // The two upgrades with an empty text pass over the failure in silence, and only
    // AddLocationAddress and CreateVersionTable end the program.
    const Case cases[] = {
        {"AddAlarmColumns", "DC_SETTINGS", false, " (0014:1)", false},
        {"AddAccessoryDiveColumn", "ACCESSORY", false, " (0028:1)", false},
        {"AddLocationAddress", "LOCATIONS", false, " (0102:1)", true},
        {"AddTankConsumptionColumns", "DIVEDATA", false, "", false},
        {"AddPhotoOrderColumn", "PHOTOS", false, "", false},
        {"CreateDiveDcSettings", "DIVE_DC_SETTINGS", true, " (0001:8)", false},
        {"CreateCylinderSources", "CYLINDER_SOURCES", true, " (0100:8)", false},
        {"CreateDiveCylinders", "DIVE_CYLINDERS", true, " (0101:8)", false},
        {"CreateLicensesTable", "LICENSES", true, " (0106:8)", false},
        {"CreateVersionTable", "DUMMY", true, " (0105:8)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upgrade);
        const QString path = PathOf(QString(c.upgrade) + ".dlg.dec");
        {
            auto d = MakeCurrentLog(path);
            // An empty column list takes the whole table away. The read-only cases need this too:
            // with the table present there would be nothing to create and so no failed write.
            TakeAway(*d, {{c.dropTable, {}}});
        }
        // Opened afresh once the block above has released the writable connection, since read-only
        // is chosen at opening.
        auto d = db::Database::Open(path, kConnect, c.readOnly);
        dialogs.dialogs.clear();
        bool ended = false;
        try {
            UpgradeNamed(c.upgrade).run(*d);
        } catch (const DBUpdate::UpgradeAborted&) {
            ended = true;
        }
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(Messages(), c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
    }
}

TEST_F(SchemaTest, PassingOverAFailureStillAddsTheOtherColumns) {
    auto d = OlderLog({});
    // DIVE_CYLINDERS is gone altogether while DIVEDATA lacks two columns, so the failure on the
    // one table must not keep the upgrade from completing the other.
    TakeAway(*d, {{"DIVE_CYLINDERS", {}}, {"DIVEDATA", {"TID4", "MAXPO2"}}});
    DBUpdate::AddFourthTankColumns(*d);
    EXPECT_TRUE(d->FieldExists("DIVEDATA", "TID4"));
    EXPECT_TRUE(d->FieldExists("DIVEDATA", "MAXPO2"));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(SchemaTest, AnUpgradeThatEndsTheProgramLeavesTheLogAsItWasAfterRollback) {
    auto d = OlderLog({"AddDeepStopColumns", "AddFourthTankColumns", "CreateVersionTable", "CreateDl7ModelTable"});
    const QString before = SchemaText(*d);
    {
        // The transaction is not committed, so leaving the block rolls it back. EXPECT_THROW
        // catches the exception inside the block, which is why the schema is compared only after
        // the closing brace.
        db::Transaction t(*d);
        DBUpdate::AddDeepStopColumns(*d);
        DBUpdate::AddFourthTankColumns(*d);
        DBUpdate::CreateVersionTable(*d);
        EXPECT_THROW(DBUpdate::CreateDl7ModelTable(*d), DBUpdate::UpgradeAborted);  // no template
    }
    EXPECT_EQ(SchemaText(*d), before);
    EXPECT_FALSE(d->TableExists("DUMMY"));
    // The rollback undoes the tables but not the dialog: the one message of the failed step stays
    // on record, and the three upgrades before it added none.
    EXPECT_EQ(Messages(), QStringList{QString(" (0205:%1)").arg(db::DbError::NotADatabase)});
}

TEST_F(SchemaTest, TableExistsIsFalseOnAnyError) {
    auto d = MakeCurrentLog(PathOf("log.dlg.dec"));
    EXPECT_TRUE(DBUpdate::TableExists("divedata", *d));
    EXPECT_FALSE(DBUpdate::TableExists("NOSUCH", *d));
    // On a closed database the answer is false instead of an exception, so false alone does not
    // prove that the table is missing.
    d->Close();
    EXPECT_FALSE(DBUpdate::TableExists("DIVEDATA", *d));
}

}  // namespace
