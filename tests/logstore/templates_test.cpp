// The shipped new-log template, model template and sample log as the build stages
// them, and their installation into the program folder.
#include "log_fixtures.h"

#include "common/builtin_texts.h"
#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "logstore/install_data.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "logstore/template_merge.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the tail of a connect string, so Connect("abc") gives ";PWD=abc".
QString Connect(const QString& password) { return ";PWD=" + password; }

// A file that cannot be opened reads as empty bytes, the same result as an empty file.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent folder is made first because QFile creates files but not directories. The ASSERT
// leaves only this helper when it fails; the calling test runs on with the failure recorded.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Points an environment variable elsewhere for the life of the scope.
class EnvScope {
public:
    // The old value is read in the initialiser list, before the body overwrites it. Only the
    // pointer to the name is kept, so the name must outlive the scope, as a string literal does.
    EnvScope(const char* name, const QString& value) : name_(name), old_(qgetenv(name)) {
        qputenv(name, value.toUtf8());
    }
    ~EnvScope() { qputenv(name_, old_); }

private:
    const char* name_;
    QByteArray old_;
};

// Opens the staged files directly, without installing them. Each file takes two steps: the file
// cipher is removed into a scratch copy, then that copy is opened as a database with a password.
class ShippedFiles : public ::testing::Test {
protected:
    // The secrets have to be loaded before a test deciphers or opens anything, since the file key
    // and both passwords are read from Globals. A failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(Global_Functions::LoadBuiltInSecrets()); }

    static QString Staged(const QString& relative) { return platform::ShippedDataDir() + "/" + relative; }
    static QString SampleLog() { return Staged("Logs/" + logstore::SampleLogFileName()); }

    // The staged file deciphered with the shipped key and opened with password.
    std::unique_ptr<db::Database> OpenStaged(const QString& relative, const QString& password) {
        // The copy is named after the file alone, so "Tpls/DC.tpl" becomes "DC.tpl.plain" in the
        // scratch folder. Tests open one file twice with different passwords, hence the removal of
        // the copy left by the first attempt.
        const QString plain = scratch.filePath(QFileInfo(relative).fileName() + ".plain");
        QFile::remove(plain);
        Global_Functions::CipherFile(Staged(relative), plain, Globals::FileKeyText);
        return db::Database::Open(plain, Connect(password));
    }

    // Turns the single value of a query into an int. It serves any one-value query, not just
    // COUNT(*).
    static int Count(db::Database& d, const QString& sql, const QVariantList& params = {}) {
        return d.Scalar(sql, params).toInt();
    }

    // Holds the deciphered copies and the databases built for comparison; the folder is deleted
    // with the fixture.
    QTemporaryDir scratch;
    testsupport::DialogsScope dialogs;
};

// The template is compared with a database built on the spot by CreateCurrentSchema, so a change
// to the schema code also requires a newly built Dlg.tpl. Its content must be the models and word
// lists only, with no dives and no users.
TEST_F(ShippedFiles, NewLogTemplateIsALogOfTheCurrentSchemaKnowingTheEditionsModels) {
    // Stored in the current log format: the older password must not open it, or a new
    // log would be taken for an older one and converted.
    EXPECT_THROW(OpenStaged("Tpls/Dlg.tpl", Globals::OldDBPassword), db::DbError);
    auto tpl = OpenStaged("Tpls/Dlg.tpl", Globals::DBPassword);

    auto fresh = db::Database::Create(scratch.filePath("fresh.db"), logfixtures::kConnect);
    DBUpdate::CreateCurrentSchema(*fresh);
    EXPECT_EQ(logfixtures::SchemaText(*tpl), logfixtures::SchemaText(*fresh));
    EXPECT_EQ(MDI_Module::ReadLogVersion(*tpl), MDI_Module::CurrentLogVersion());

    // Rows gives one string per record with the columns joined by '|', in the order of the SELECT.
    // The ORDER BY is needed because the lists are compared position by position.
    EXPECT_EQ(logfixtures::Rows(*tpl, "SELECT MODELID, MODELNAME, MANUFACTURING FROM DC_PROPERTIES "
                                      "WHERE MANUFACTURING = 'QUARVEL' ORDER BY MODELID"),
              QStringList({"6782|TQ02|QUARVEL", "6877|TQ03|QUARVEL"}));
    // Serial number 0 marks a model's factory row, as opposed to the settings of a particular
    // device.
    EXPECT_EQ(logfixtures::Rows(*tpl, "SELECT DCID, DCSERIALNO FROM DC_SETTINGS ORDER BY DCID"),
              QStringList({"6782|0", "6877|0"}));
    EXPECT_GT(Count(*tpl, "SELECT COUNT(*) FROM DL7_TABLE8 WHERE MODELID IN (6782, 6877)"), 1);
    EXPECT_EQ(Count(*tpl, "SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(Count(*tpl, "SELECT COUNT(*) FROM USERINFO"), 0);
    EXPECT_EQ(Count(*tpl, "SELECT COUNT(*) FROM CYLINDER_SOURCES"), 4);

    // The condition lists start with the NONE row that the lists never show, and their
    // words are the ones the program translates.
    for (const char* table : {"CURRENT", "SURGE", "SWELL", "SURF", "TIDE"}) {
        // The column carries the table's name without the final S: CURRENT gives "SELECT ID,
        // CURRENT FROM CURRENTS ORDER BY ID".
        const QString t = QString(table);
        const QStringList rows = logfixtures::Rows(*tpl, "SELECT ID, " + t + " FROM " + t + "S ORDER BY ID");
        // This has to be an ASSERT, because first() below may not be called on an empty list.
        // Three rows mean NONE and at least two real choices.
        ASSERT_GE(rows.size(), 3) << table;
        EXPECT_EQ(rows.first(), "1|NONE") << table;
        // section('|', 1) drops the ID and keeps the word, so "1|NONE" is looked up as "NONE".
        for (const QString& r : rows)
            EXPECT_TRUE(QStringList({"NONE", "SLOW", "MODERATE", "FAST", "LIGHT", "HEAVY", "LOW", "HIGH", "SLACK"})
                            .contains(r.section('|', 1)))
                << r.toStdString();
    }
    EXPECT_EQ(Count(*tpl, "SELECT COUNT(*) FROM DIVETYPEDATA"), 19);
    EXPECT_EQ(Count(*tpl, "SELECT COUNT(*) FROM DIVETYPEDATA WHERE TYPEDATA IN ('Night', 'Wreck', 'Fish ID')"), 3);
}

// This template is kept under the older password, the reverse of the new-log template, and the
// current password must fail on it. Its model list has to agree with the tables compiled into the
// program, so adding a model means changing both.
TEST_F(ShippedFiles, ModelTemplateHoldsEveryModelItsFactorySettingsDevicesAndCountries) {
    EXPECT_THROW(OpenStaged("Tpls/DC.tpl", Globals::DBPassword), db::DbError);
    auto tpl = OpenStaged("Tpls/DC.tpl", Globals::OldDBPassword);

    EXPECT_EQ(logfixtures::Rows(*tpl, "SELECT DCID, DCSERIALNO FROM DC_SETTINGS ORDER BY DCID"),
              QStringList({"6782|0", "6877|0"}));

    // The IDs are gathered in ascending order and compared as a list, so KnownModelIds has to
    // return them ascending too, with no model missing or extra on either side.
    QList<int> ids;
    auto models = tpl->OpenRecordset("SELECT * FROM DC_PROPERTIES ORDER BY MODELID", db::RecordsetType::Snapshot);
    for (; !models->IsEOF(); models->MoveNext()) {
        const int id = models->Field("MODELID").toInt();
        ids << id;
        EXPECT_FALSE(models->Field("MODELNAME").toString().isEmpty()) << id;
        // The bar graph limits exist both as columns here and as functions in the program; the two
        // must give the same number for every model.
        EXPECT_EQ(models->Field("MAXTLBG").toInt(), Global_Functions::GetMaxTLBG(id)) << id;
        EXPECT_EQ(models->Field("MAXO2BG").toInt(), Global_Functions::GetMaxO2BG(id)) << id;
    }
    EXPECT_EQ(ids, Global_Functions::KnownModelIds());

    // A DL7 file names a model by the brand prefix and the model ID's two characters.
    auto devices = tpl->OpenRecordset("SELECT * FROM IMPORTED_DC ORDER BY MODELID", db::RecordsetType::Snapshot);
    EXPECT_GE(devices->RecordCount(), 2);
    for (; !devices->IsEOF(); devices->MoveNext()) {
        const int id = devices->Field("MODELID").toInt();
        // The ID is split into hundreds and remainder, each used as a character code. 6782 gives
        // 67 and 82, which are 'C' and 'R', hence "QVNCR"; 6877 gives 68 and 77, hence "QVNDM".
        EXPECT_EQ(devices->Field("DCRID").toString(),
                  "QVN" + QString(QChar(id / 100)) + QString(QChar(id % 100)));
        EXPECT_FALSE(devices->Field("MODELNAME").toString().isEmpty());
        EXPECT_FALSE(devices->Field("MANUFACTURING").toString().isEmpty());
    }
    EXPECT_EQ(Count(*tpl, "SELECT COUNT(*) FROM IMPORTED_DC WHERE DCRID IN ('QVNCR', 'QVNDM')"), 2);

    const QStringList countries = logfixtures::Rows(*tpl, "SELECT * FROM COUNTRY ORDER BY COUNTRYNAME");
    EXPECT_GE(countries.size(), 190);
    // A set drops duplicates, so equal sizes prove that no country is listed twice.
    EXPECT_EQ(QSet<QString>(countries.begin(), countries.end()).size(), countries.size());
    for (const char* c : {"United States", "Philippines", "Mexico", "Malta", "Japan"})
        EXPECT_TRUE(countries.contains(c)) << c;
}

// Every factory value is one that the settings view's lists and switches offer for
// the model, so loading the factory row and saving it unchanged writes it back.
TEST_F(ShippedFiles, FactorySettingsAreValuesTheSettingsViewOffers) {
    auto tpl = OpenStaged("Tpls/DC.tpl", Globals::OldDBPassword);
    // Both ends are included when the step lands on the upper one: steps(20, 105, 5) runs 20, 25
    // and so on up to 105.
    auto steps = [](int from, int to, int step) {
        QList<int> v;
        for (int x = from; x <= to; x += step) v << x;
        return v;
    };
    // Times are coded as hours * 100 + minutes in steps of five minutes, from 0:10 to 3:00. After
    // 55 comes 100, so 60 to 95 are not valid values, and 3:05 (305) falls outside the limit.
    QList<int> edt;
    for (int h = 0; h <= 3; ++h)
        for (int m = 0; m < 60; m += 5)
            if (h * 100 + m >= 10 && h * 100 + m <= 300) edt << h * 100 + m;
    const QList<int> onOff = {0, 1};
    // A list with one value is still a check: {0} demands exactly 0 for that model, while {} skips
    // the column.
    struct Allowed {
        const char* column;
        QList<int> tq02, tq03;  // empty: not checked for that model
    };
    // The ranges must be kept in step with the choices of the settings view. Where 0 lies outside
    // the regular steps it is added in front, so TURNPSI may be 0 or 1000, 1250 and so on to 3000.
    // Limits can differ by model: MAXNIBG ends at 8 for 6782 and at 7 for 6877.
    const std::vector<Allowed> table = {
        {"HOUR", onOff, onOff},
        {"UNITS", onOff, onOff},
        {"WATER", onOff, onOff},
        {"FO2", onOff, onOff},
        {"AUDIBLEALARM", onOff, onOff},
        {"DEEPSTOP", {0}, onOff},
        {"CONSERVE", {0}, onOff},
        {"SYSTEMCLOCK", onOff, onOff},
        {"MAXDEPTH", steps(30, 330, 10), steps(30, 330, 10)},
        {"MAXDEPTH_M", {}, steps(10, 100, 1)},
        {"TURNPSI", QList<int>{0} + steps(1000, 3000, 250), QList<int>{0} + steps(1000, 3000, 250)},
        {"TURNPSI_M", {}, QList<int>{0} + steps(70, 205, 5)},
        {"ENDPSI", steps(300, 1500, 100), steps(300, 1500, 100)},
        {"ENDPSI_M", {}, steps(20, 105, 5)},
        {"EDT", edt, edt},
        {"DTR", steps(0, 20, 1), steps(0, 20, 1)},
        {"PO2", steps(120, 160, 10), steps(120, 160, 10)},
        {"PO2GAS2", {0}, steps(120, 160, 10)},
        {"PO2GAS3", {0}, steps(120, 160, 10)},
        {"MAXNIBG", steps(1, 8, 1), steps(1, 7, 1)},
        {"DIVESAMPLE", steps(0, 3, 1), steps(0, 3, 1)},
        {"BACKLIGHT", steps(0, 2, 1), steps(0, 2, 1)},
        {"SAFETYTIME", {0}, {0, 16, 17, 32}},
        {"SAFETYDEPTH", {0}, steps(0, 2, 1)},
        {"SAFETYDEPTH_M", {}, steps(0, 3, 1)},
        {"TANK1ON", {1}, onOff},
        {"TANK2ON", {1}, onOff},
        {"TANK3ON", {1}, onOff},
        {"TANK4ON", {1}, {1}},
    };
    for (const int model : {6782, 6877}) {
        auto row = tpl->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCSERIALNO = 0 AND DCID = ?",
                                      db::RecordsetType::Snapshot, {model});
        // Without a row there are no fields to read, so the test stops here instead of failing
        // once per column.
        ASSERT_FALSE(row->IsEOF()) << model;
        // The table accepts both 0 and 1 for UNITS and HOUR; these two checks narrow the factory
        // row to 0.
        EXPECT_EQ(row->Field("UNITS").toInt(), 0) << "imperial";
        EXPECT_EQ(row->Field("HOUR").toInt(), 0) << "12-hour clock";
        for (const Allowed& a : table) {
            const QList<int>& allowed = model == 6782 ? a.tq02 : a.tq03;
            if (allowed.isEmpty()) continue;
            const QVariant v = row->Field(a.column);
            // Null is ruled out first because a null QVariant converts to 0, a value that many of
            // the lists allow.
            EXPECT_TRUE(!v.isNull() && allowed.contains(v.toInt())) << model << " " << a.column << " = "
                                                                    << v.toString().toStdString();
        }
    }
}

// Runs the merge against an otherwise new log and compares the result with the staged template,
// table by table.
TEST_F(ShippedFiles, ModelTemplateMergesIntoALogWithoutAMessage) {
    QTemporaryDir program;
    // Points the program folder at a temporary one, so that the installation below puts the
    // templates there and leaves a real program folder alone. It must come before
    // InstallShippedFiles.
    EnvScope env("TYDRA_PROGRAM_DIR", program.path());
    ASSERT_TRUE(logstore::InstallShippedFiles().isEmpty());
    auto log = db::Database::Create(scratch.filePath("empty.db"), Connect(Globals::DBPassword));
    DBUpdate::CreateCurrentSchema(*log);
    // The table is dropped so that the calls below have to create and fill it again, as for a log
    // that lacks it.
    log->DropTable("DL7_TABLE8");

    DBUpdate::CreateDl7ModelTable(*log);
    DBUpdate::MergeDcTemplate(*log, true);

    // Every template value is one the log's columns accept.
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    auto tpl = OpenStaged("Tpls/DC.tpl", Globals::OldDBPassword);
    const QString models = "SELECT * FROM DC_PROPERTIES ORDER BY MODELID";
    // The same query runs on both sides, so the lists are equal only if the number of rows, their
    // order and every value match.
    EXPECT_EQ(logfixtures::Rows(*log, models), logfixtures::Rows(*tpl, models));
    const QString factory = "SELECT DCID, DCSERIALNO, HOUR, UNITS, MAXDEPTH, PO2, EDT, DIVESAMPLE, SAFETYTIME, TANK1ON "
                            "FROM DC_SETTINGS ORDER BY DCID";
    EXPECT_EQ(logfixtures::Rows(*log, factory), logfixtures::Rows(*tpl, factory));
    // The table has another name in the template: the rows of IMPORTED_DC arrive in the log's
    // DL7_TABLE8.
    EXPECT_EQ(logfixtures::Rows(*log, "SELECT MODELID, MODELNAME, MANUFACTURING, DCRID FROM DL7_TABLE8 ORDER BY MODELID"),
              logfixtures::Rows(*tpl, "SELECT MODELID, MODELNAME, MANUFACTURING, DCRID FROM IMPORTED_DC ORDER BY MODELID"));
}

// Checks the sample log as a whole first (people, links, numbering), then dive by dive and sample
// by sample. The figures of a dive's own row must be the ones that its samples in DIVEDETAILS add
// up to, so neither can be edited alone.
TEST_F(ShippedFiles, SampleLogHoldsTheOwnerAndRealisticDivesInLifetimeOrder) {
    EXPECT_THROW(OpenStaged("Logs/" + logstore::SampleLogFileName(), Globals::OldDBPassword), db::DbError);
    auto log = OpenStaged("Logs/" + logstore::SampleLogFileName(), Globals::DBPassword);

    EXPECT_EQ(logfixtures::Rows(*log, "SELECT NAME FROM USERINFO WHERE USERTYPE = 1"), QStringList({"Sample Diver"}));
    EXPECT_GE(Count(*log, "SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 4"), 1);
    EXPECT_GE(Count(*log, "SELECT COUNT(*) FROM LICENSES WHERE USERID = 0"), 1);
    // Every link points at a row that exists.
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM BUDDIES b LEFT JOIN USERINFO u ON u.USERID = b.BUDDYID "
                          "WHERE u.USERTYPE IS NOT 4"),
              0);
    // The LEFT JOINs keep a dive whose site or location is missing as a row with NULLs, which the
    // WHERE then counts. The buddy check above relies on the same effect: IS NOT 4 is true for
    // NULL, whereas <> 4 would pass over a missing user.
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DIVEDATA d LEFT JOIN DIVESITES s ON s.SITEID = d.SITEID "
                          "LEFT JOIN LOCATIONS l ON l.LOCID = d.LOCID WHERE s.SITEID IS NULL OR l.LOCID IS NULL"),
              0);
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DIVETYPES t LEFT JOIN DIVETYPEDATA d ON d.ID = t.TYPEID "
                          "WHERE d.ID IS NULL"),
              0);
    // Countries are ones the country lists offer.
    auto tpl = OpenStaged("Tpls/DC.tpl", Globals::OldDBPassword);
    const QStringList countries = logfixtures::Rows(*tpl, "SELECT COUNTRYNAME FROM COUNTRY");
    // Users may leave the country empty, but locations are not filtered, so an empty country there
    // fails the lookup.
    for (const QString& c : logfixtures::Rows(*log, "SELECT COUNTRY FROM USERINFO WHERE COUNTRY <> '' "
                                                    "UNION SELECT COUNTRY FROM LOCATIONS"))
        EXPECT_TRUE(countries.contains(c)) << c.toStdString();

    // Lifetime numbers follow the order in which the numbering counts the dives.
    const QStringList order = logfixtures::Rows(
        *log, "SELECT LIFETIMEDIVENO FROM DIVEDATA ORDER BY DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO");
    ASSERT_GE(order.size(), 5);
    // The numbers must run 1, 2, 3 without a gap or a duplicate when the dives are sorted by date
    // and time.
    for (int i = 0; i < order.size(); ++i) EXPECT_EQ(order[i].toInt(), i + 1);
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DIVEDATA WHERE DATATYPE NOT IN (0, 1) OR CUSTDATA5 <> 10"), 0);
    // Some dives stand for downloaded ones (their profiles show), the others are typed by hand.
    EXPECT_GT(Count(*log, "SELECT COUNT(*) FROM DIVEDATA WHERE DATATYPE = 1"), 0);
    EXPECT_GT(Count(*log, "SELECT COUNT(*) FROM DIVEDATA WHERE DATATYPE = 0"), 0);

    auto dives = log->OpenRecordset("SELECT * FROM DIVEDATA ORDER BY LIFETIMEDIVENO", db::RecordsetType::Snapshot);
    // Starts empty so that the first dive counts as the first of its day. Comparing with the
    // previous dive alone is enough because lifetime order has just been shown to follow the date.
    QString previousDate;
    for (; !dives->IsEOF(); dives->MoveNext()) {
        const QVariant id = dives->Field("DIVEID");
        const int model = dives->Field("MODELID").toInt();
        const std::string dive = "dive " + dives->Field("LIFETIMEDIVENO").toString().toStdString();
        EXPECT_TRUE(model == 6782 || model == 6877) << dive;

        const bool firstOfDay = dives->Field("DIVEDATE").toString() != previousDate;
        previousDate = dives->Field("DIVEDATE").toString();
        EXPECT_EQ(dives->Field("NEWDAY").toInt(), firstOfDay ? 1 : 0) << dive;
        // Compares two truth values, so it works both ways: the first dive of a day has a surface
        // interval of "00:00" and a later dive must not.
        EXPECT_EQ(dives->Field("STIME").toString() == "00:00", firstOfDay) << dive;

        auto settings = log->OpenRecordset("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?",
                                           db::RecordsetType::Snapshot, {id});
        // Exactly one settings row belongs to each dive, and the reads below need it, hence the
        // ASSERT.
        ASSERT_EQ(settings->RecordCount(), 1) << dive;
        EXPECT_EQ(settings->Field("UNITS").toInt(), 0) << dive;
        EXPECT_EQ(settings->Field("DIVESAMPLE").toInt(), dives->Field("SNAPSHOT").toInt()) << dive;
        // Count returns the value of CYL1 here, not a number of rows.
        EXPECT_EQ(Count(*log, "SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {id}), 1) << dive;

        // Seconds between two samples: SNAPSHOT 1 means 15, and the sample dives otherwise use 30.
        const int interval = dives->Field("SNAPSHOT").toInt() == 1 ? 15 : 30;
        auto s = log->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO",
                                    db::RecordsetType::Snapshot, {id});
        const int n = s->RecordCount();
        // At 30 seconds a sample, 40 to 120 samples make a dive of 20 to 60 minutes; at 15
        // seconds, 10 to 30 minutes.
        EXPECT_TRUE(n >= 40 && n <= 120) << dive << ": " << n << " samples";
        // Depth is stored as whole feet plus sixteenths: MDEPTH 62 with TDEPTH 8 is 62.5.
        // Sixteenths are exact in a double, so the depths can be compared without a tolerance.
        const double maxDepth = dives->Field("MDEPTH").toInt() + dives->Field("TDEPTH").toInt() / 16.0;
        EXPECT_TRUE(maxDepth > 30 && maxDepth < 130) << dive;
        double deepest = 0;
        // Starting values for the walk through the samples: time 0 puts the first sample one
        // interval into the dive, the pressure begins at the dive's start pressure, and 999 lies
        // above any temperature accepted below.
        int ordno = 0, btime = 0, psi = dives->Field("SPSI").toInt(), minTemp = 999;
        for (; !s->IsEOF(); s->MoveNext()) {
            EXPECT_EQ(s->Field("ORDNO").toInt(), ++ordno) << dive;
            EXPECT_EQ(s->Field("BTIME").toInt(), btime + interval) << dive;
            btime = s->Field("BTIME").toInt();
            // In a sample the sixteenths of the depth are read from the FO2 column.
            const double depth = s->Field("DEPTH").toInt() + s->Field("FO2").toInt() / 16.0;
            EXPECT_TRUE(depth >= 0 && depth <= maxDepth) << dive << " at " << btime;
            deepest = std::max(deepest, depth);
            const int temp = s->Field("TEMP").toInt();
            EXPECT_TRUE(temp >= 50 && temp <= 90) << dive << " at " << btime;
            minTemp = std::min(minTemp, temp);
            // Only the samples of model 6877 are held to a tank pressure that never rises. For
            // 6782 psi keeps the start pressure, which is why the comparison with the end pressure
            // below is limited to 6877 as well.
            if (model == 6877) {
                EXPECT_LE(s->Field("NEWSPSI").toInt(), psi) << dive << " at " << btime;
                psi = s->Field("NEWSPSI").toInt();
            }
        }
        // The maximum depth must be reached by some sample, not merely stay unexceeded.
        EXPECT_DOUBLE_EQ(deepest, maxDepth) << dive;
        EXPECT_EQ(dives->Field("TEMP").toInt(), minTemp) << dive;
        // BTIME holds whole minutes and CUSTDATA3 the remaining seconds: 42 and 30 make 2550
        // seconds, the time of the 85th sample at 30 seconds each.
        EXPECT_EQ(dives->Field("BTIME").toInt() * 60 + dives->Field("CUSTDATA3").toInt(), btime) << dive;
        const int endPsi = dives->Field("EPSI").toInt();
        EXPECT_TRUE(endPsi >= 500 && endPsi < dives->Field("SPSI").toInt()) << dive;
        if (model == 6877) {
            EXPECT_EQ(psi, endPsi) << dive;
        }
    }
}

// A new log is a copy of the new-log template, and the sample log is opened at the
// first start: both open like any log, pass the edition check and need no upgrade
// that shows anything.
TEST_F(ShippedFiles, NewLogAndSampleLogOpenLikeAnyLog) {
    QTemporaryDir program;
    EnvScope env("TYDRA_PROGRAM_DIR", program.path());
    ASSERT_TRUE(logstore::InstallShippedFiles().isEmpty());
    // The folder is looked up after EnvScope has taken effect, so the copy lands in the temporary
    // program folder.
    const QString newLog = platform::ProgramSubDir("Logs") + "/New Diver.dlg";
    ASSERT_TRUE(QFile::copy(platform::ProgramSubDir("Tpls") + "/Dlg.tpl", newLog));

    for (const QString& path : {newLog, platform::ProgramSubDir("Logs") + "/" + logstore::SampleLogFileName()}) {
        logstore::LogStore store;
        logstore::OpeningHost host;
        // The path has to be set before LoadDatabase, which takes no path itself. Each log gets
        // its own LogStore, so nothing carries over from the first to the second.
        store.LogFilePath = path;
        store.LoadDatabase(host);
        EXPECT_TRUE(store.LogLoaded) << path.toStdString();
        EXPECT_FALSE(store.LogOpenFailed) << path.toStdString();
        EXPECT_TRUE(dialogs.dialogs.asked().empty()) << path.toStdString();
        // Holds for both logs: the new one has no dives, and the sample log's numbers start at 1.
        EXPECT_EQ(store.FirstLTDN, 1);
        EXPECT_TRUE(store.CloseLog());
    }
}

// Each test starts with an empty program folder and compares what InstallShippedFiles leaves there
// with the staged files, byte for byte and still enciphered.
class InstallShippedFiles : public ::testing::Test {
protected:
    static QString Shipped(const QString& relative) { return platform::ShippedDataDir() + "/" + relative; }
    static QString SampleName() { return "Logs/" + logstore::SampleLogFileName(); }
    QString Installed(const QString& relative) const { return program.path() + "/" + relative; }

    QTemporaryDir program;
    // Must be declared after program: its initialiser needs the folder's path, and on destruction
    // the variable is restored before the folder is deleted.
    EnvScope env{"TYDRA_PROGRAM_DIR", program.path()};
};

TEST_F(InstallShippedFiles, PutsTheTemplatesAndTheSampleLogIntoAnEmptyProgramFolder) {
    EXPECT_TRUE(logstore::InstallShippedFiles().isEmpty());

    for (const QString& f : {QString("Tpls/Dlg.tpl"), QString("Tpls/DC.tpl"), SampleName()})
        EXPECT_EQ(ReadAll(Installed(f)), ReadAll(Shipped(f))) << f.toStdString();
    // The complete listing also shows that the installation leaves no other file behind. QDir
    // sorts by name without regard to case, so DC.tpl comes before Dlg.tpl.
    EXPECT_EQ(QDir(Installed("Tpls")).entryList(QDir::Files), QStringList({"DC.tpl", "Dlg.tpl"}));
    EXPECT_EQ(QDir(Installed("Logs")).entryList(QDir::Files), QStringList({logstore::SampleLogFileName()}));
}

// Templates belong to the program and are overwritten, while a log already there is kept even
// under the sample log's name. Dlg.tpl is absent at the start, so the test also covers replacing
// one template while adding the other.
TEST_F(InstallShippedFiles, ReplacesStaleTemplatesButNeverTheUsersLog) {
    WriteAll(Installed("Tpls/DC.tpl"), "an older model template");
    WriteAll(Installed(SampleName()), "the user's own dives");
    WriteAll(Installed("Logs/Other.dlg"), "another log");

    // A sample log that is kept counts as success and is not reported.
    EXPECT_TRUE(logstore::InstallShippedFiles().isEmpty());

    EXPECT_EQ(ReadAll(Installed("Tpls/DC.tpl")), ReadAll(Shipped("Tpls/DC.tpl")));
    EXPECT_EQ(ReadAll(Installed("Tpls/Dlg.tpl")), ReadAll(Shipped("Tpls/Dlg.tpl")));
    EXPECT_EQ(ReadAll(Installed(SampleName())), "the user's own dives");
    EXPECT_EQ(ReadAll(Installed("Logs/Other.dlg")), "another log");
    EXPECT_EQ(QDir(Installed("Tpls")).entryList(QDir::Files), QStringList({"DC.tpl", "Dlg.tpl"}));
}

TEST_F(InstallShippedFiles, ReportsShippedFilesThatAreMissing) {
    QTemporaryDir noData;
    // Moves the source of the shipped files to an empty folder; the target stays the fixture's
    // program folder.
    EnvScope data("TYDRA_DATA_DIR", noData.path());

    const QStringList missing = logstore::InstallShippedFiles();

    // The templates are reported once, by their folder, and the sample log by its full file path,
    // in that order.
    EXPECT_EQ(missing, QStringList({noData.path() + "/Tpls", noData.path() + "/" + SampleName()}));
    EXPECT_TRUE(QDir(Installed("Tpls")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(Installed("Logs")).entryList(QDir::Files).isEmpty());
}

}  // namespace
