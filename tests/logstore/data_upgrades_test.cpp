/*
 * Runs the data upgrades of a dive log against a database created afresh for each test and checks
 * the columns they leave behind. A test writes dives and samples with AddDive and AddSamples,
 * calls either one of the MDI_Module calculations or DataUpgrades::RunIfNeeded, then reads back
 * with Value and Single. CUSTDATA5 steers the second path: a dive below 10 makes the upgrade run,
 * and a converted dive ends at 10, so dives must be stored before the call. The tests share
 * Globals::LogDB and Globals::UnitFlag with the code under test, and the scripted dialogs record
 * each message it shows.
 */
#include "logstore/data_upgrades.h"

#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// One row of DIVEDETAILS. The members are QVariant so that a case can leave a value out:
// QVariant() is bound as SQL NULL, which the calculations treat differently from 0.
struct Sample {
    QVariant btime, depth, tank;
    QVariant switched = 0;
};

class DataUpgradesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=test");
        DBUpdate::CreateCurrentSchema(*log);
        // A borrowed pointer: the fixture's log member keeps ownership, so TearDown has to clear
        // the global before the fixture destroys the database.
        Globals::LogDB = log.get();
        Globals::UnitFlag = 1;
    }
    void TearDown() override { Globals::LogDB = nullptr; }

    // A dive with the given columns; recorded by a dive computer at revision 9 unless
    // the columns say otherwise.
    int AddDive(std::map<QString, QVariant> columns) {
        // try_emplace leaves a key that is already there alone, even when its value is a null
        // QVariant. That is how a test can store a NULL revision instead of getting the default 9.
        columns.try_emplace("DATATYPE", 1);
        columns.try_emplace("CUSTDATA5", 9);
        columns.try_emplace("MODELID", 6782);
        QStringList names, marks;
        QVariantList values;
        // The three lists are filled in the same pass, so the nth name, mark and value belong
        // together. Names go into the SQL text and values are bound.
        for (const auto& [name, value] : columns) {
            names << name;
            marks << "?";
            values << value;
        }
        log->Execute("INSERT INTO DIVEDATA (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", values);
        return int(log->LastInsertId());
    }
    void AddSamples(int dive, const std::vector<Sample>& samples) {
        // Numbering starts at 1 on each call, so give a dive all its samples in one call; a second
        // call would repeat the same ORDNO values.
        int ordNo = 1;
        for (const Sample& s : samples) {
            log->Execute("INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH, TANKNO, SWITCHED) VALUES (?, ?, ?, ?, ?, ?)",
                         {dive, ordNo++, s.btime, s.depth, s.tank, s.switched});
        }
    }
    // The column name is joined into the statement because SQL parameters can stand for values but
    // not for identifiers.
    QVariant Value(int dive, const QString& column) {
        return log->Scalar("SELECT " + column + " FROM DIVEDATA WHERE DIVEID = ?", {dive});
    }
    // Narrows to float so that results compare at single precision. A NULL column reads as 0 here,
    // so tests that expect a written 0 seed the column with another number first.
    float Single(int dive, const QString& column) { return float(Value(dive, column).toDouble()); }

    // Members are destroyed in reverse order, so the database closes before the temporary folder
    // that holds its file is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    testsupport::DialogsScope dialogs;
};

// The dive's average takes in the samples with a depth and a SWITCHED of 0. In these cases a tank
// gets its own average when it has both bottom time and counted samples, gets 0 when it has
// neither, and keeps the stored value when it has just one of the two.
TEST_F(DataUpgradesTest, AverageDepthsCountOnlySamplesWithADepth) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::array<std::int32_t, 4> tankTimes;
        float dive;
        std::array<float, 4> tanks;  // 7 = the stored value stays
    };
    // In the second case the row at 50 has SWITCHED -1 and drops out: the dive averages (30 + 40 +
    // 60) / 3, tank 1 (30 + 40) / 2 = 35 and tank 2 just 60. In the fourth, the NULL depth and the
    // NULL SWITCHED both drop out, and the sample on tank 0 counts for tank 1, leaving 20 for both
    // the dive and tank 1.
    const Case cases[] = {
        {"no samples", {}, {0, 0, 0, 60}, 0, {0, 0, 0, 7}},
        {"switch row left out", {{10, 30, 1}, {20, 40, 1}, {30, 50, 2, -1}, {40, 60, 2}}, {60, 60, 0, 0},
         130.0f / 3, {35, 60, 0, 0}},
        {"fractions kept", {{10, 10.5, 1}, {20, 10.5, 1}, {30, 10.5, 1}}, {60, 0, 0, 0}, 10.5, {10.5, 0, 0, 0}},
        {"no depth, tank 0", {{10, 20, 0}, {20, QVariant(), 1}, {30, 40, 3, QVariant()}}, {60, 0, 0, 0}, 20,
         {20, 0, 0, 0}},
        {"no bottom time", {{10, 30, 1}, {20, 40, 1}}, {0, 0, 0, 0}, 35, {7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 7 differs from each expected average, so a column still holding 7 was not written, while
        // 0 was written on purpose.
        const int dive = AddDive({{"AVGDEPTH", 7}, {"AVGDEPTH1", 7}, {"AVGDEPTH2", 7}, {"AVGDEPTH3", 7}, {"AVGDEPTH4", 7}});
        AddSamples(dive, c.samples);
        MDI_Module::UpdateAverageDepths(*log, dive, c.tankTimes);
        EXPECT_FLOAT_EQ(Single(dive, "AVGDEPTH"), c.dive);
        for (int t = 0; t < 4; ++t) EXPECT_FLOAT_EQ(Single(dive, "AVGDEPTH" + QString::number(t + 1)), c.tanks[t]) << t;
    }
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

// A NULL tank is an error here, unlike a NULL depth, which is skipped. The first sample is valid,
// yet no partial average is stored: AVGDEPTH keeps its 7 and one error message appears.
TEST_F(DataUpgradesTest, AverageDepthsStopAtASampleWithoutTank) {
    const int dive = AddDive({{"AVGDEPTH", 7}});
    AddSamples(dive, {{10, 30, 1}, {20, 40, QVariant()}});
    MDI_Module::UpdateAverageDepths(*log, dive, {60, 0, 0, 0});
    EXPECT_EQ(Single(dive, "AVGDEPTH"), 7);
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    const auto& asked = dialogs.dialogs.asked()[0].request;
    EXPECT_EQ(asked.kind, platform::DialogKind::SystemMessage);
    EXPECT_EQ(asked.style, platform::MsgStyle::Error);
    EXPECT_EQ(asked.text, Global_Functions::GetText(292));
    EXPECT_EQ(asked.title, Global_Functions::GetText(280));
}

// The time between two samples belongs to the tank of the earlier one, and the time before the
// first sample belongs to tank 1. With samples at 5 and 15 s on tank 2, tank 1 gets 5 s and tank 2
// gets 10 s.
TEST_F(DataUpgradesTest, TankBottomTimesFollowTheTankSwitches) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;  // time and tank
        std::array<int, 3> times;
        QString message;  // step mark of a failure
    };
    std::vector<Sample> oneTank;
    // Alternates tank 1 and tank 0 from 4 to 40 s. All 40 s land on tank 1, so tank 0 again counts
    // as tank 1 and the alternation is no switch.
    for (int t = 4; t <= 40; t += 4) oneTank.push_back({t, 10, t % 8 ? 1 : 0});
    // For the tank 4 case, 0 to 20 s go to tank 1, 20 to 40 s to tank 4 and are stored nowhere,
    // and 40 to 50 s to tank 2. A missing tank is accepted on the last sample because no interval
    // starts there; in the middle of the dive it fails the calculation.
    const Case cases[] = {
        {"one tank", oneTank, {40, 0, 0}, {}},
        {"switched", {{10, 0, 1}, {20, 0, 1}, {30, 0, 2}, {40, 0, 2}, {50, 0, 1}, {60, 0, 1}}, {40, 20, 0}, {}},
        {"first sample on tank 2", {{5, 0, 2}, {15, 0, 2}}, {5, 10, 0}, {}},
        {"tank 4 counts for none", {{10, 0, 1}, {20, 0, 4}, {30, 0, 4}, {40, 0, 2}, {50, 0, 2}}, {20, 10, 0}, {}},
        {"last sample without tank", {{10, 0, 1}, {20, 0, 2}, {30, 0, QVariant()}}, {20, 10, 0}, {}},
        {"no time", {{10, 0, 1}, {QVariant(), 0, 1}}, {-1, -1, -1}, "(1)."},
        {"tank missing mid-dive", {{10, 0, 1}, {20, 0, QVariant()}, {30, 0, 1}}, {-1, -1, -1}, "(1)."},
        {"no samples", {}, {-1, -1, -1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder keeps messages across loop passes, so without this the count of one below
        // would include those of earlier cases.
        dialogs.dialogs.clear();
        // -1 cannot result from adding up intervals, so it shows that a failed run or a dive
        // without samples left the columns alone.
        const int dive = AddDive({{"BTIME1", -1}, {"BTIME2", -1}, {"BTIME3", -1}, {"BTIME4", -1}});
        AddSamples(dive, c.samples);
        MDI_Module::UpdateTankBottomTimes(*log, dive);
        for (int t = 0; t < 3; ++t) EXPECT_EQ(Value(dive, "BTIME" + QString::number(t + 1)).toInt(), c.times[t]) << t;
        EXPECT_EQ(Value(dive, "BTIME4").toInt(), -1);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.dialogs.asked().empty());
        } else {
            ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
            EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, Global_Functions::GetText(301) + c.message);
        }
    }
}

// Compares the longest sample time with BTIME in minutes plus CUSTDATA3 in seconds. A normal dive
// whose samples run past it gains one minute; a free dive takes the exact sample time.
TEST_F(DataUpgradesTest, SampleTimeFixUp) {
    struct Case {
        const char* name;
        int dataType;
        QVariant btime, seconds;
        QVariant longest;  // null: no samples
        int btimeAfter, secondsAfter;
    };
    // 45 min is 2700 s, so a sample at 2730 s lifts the dive to 46, but 30 stored seconds already
    // cover it. At 3000 s the result is still 46, not 50. For the free dive, 2 min 10 s is 130 s,
    // and a sample at 135 s gives 2 min 15 s.
    const Case cases[] = {
        {"normal, samples past the bottom time", 1, 45, QVariant(), 2730, 46, 0},
        {"normal, one minute at most", 1, 45, 0, 3000, 46, 0},
        {"normal, samples within", 1, 45, 0, 2700, 45, 0},
        {"normal, seconds count", 1, 45, 30, 2730, 45, 30},
        {"free dive", 33, 2, 10, 135, 2, 15},
        {"free dive within", 33, 2, 10, 130, 2, 10},
        {"no samples", 1, 45, 0, QVariant(), 45, 0},
        {"typed by hand", 0, 45, 0, 3000, 45, 0},
    };
    std::vector<int> dives;
    for (const Case& c : cases) {
        const int dive = AddDive({{"DATATYPE", c.dataType}, {"BTIME", c.btime}, {"CUSTDATA3", c.seconds}});
        if (!c.longest.isNull()) AddSamples(dive, {{10, 20, 1}, {c.longest, 10, 1}});
        dives.push_back(dive);
    }

    // All cases go through one run, so the dives must also not influence one another.
    EXPECT_TRUE(DataUpgrades::RunIfNeeded(*log));
    // Another dive below revision 10 makes the upgrade run again; the others stay.
    AddDive({{"BTIME", 10}, {"CUSTDATA5", 9}});
    // The second run is the real check on the revision: the dive with a sample at 3000 s is still
    // past its new 46 min (2760 s) and would gain another minute if it were handled again.
    EXPECT_TRUE(DataUpgrades::RunIfNeeded(*log));
    EXPECT_FALSE(DataUpgrades::RunIfNeeded(*log));

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Value(dives[i], "BTIME").toInt(), cases[i].btimeAfter);
        EXPECT_EQ(Value(dives[i], "CUSTDATA3").toInt(), cases[i].secondsAfter);
        EXPECT_EQ(Value(dives[i], "CUSTDATA5").toInt(), 10);
    }
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

// A sample at 3000 s lies past 45 min, so both dives would change if the upgrade ran. A NULL
// revision does not count as below 10.
TEST_F(DataUpgradesTest, NothingBelowRevisionTenRunsNothing) {
    const int current = AddDive({{"CUSTDATA5", 10}, {"BTIME", 45}});
    const int unknown = AddDive({{"CUSTDATA5", QVariant()}, {"BTIME", 45}});
    AddSamples(current, {{3000, 10, 1}});
    AddSamples(unknown, {{3000, 10, 1}});
    EXPECT_FALSE(DataUpgrades::RunIfNeeded(*log));
    EXPECT_EQ(Value(current, "BTIME").toInt(), 45);
    EXPECT_EQ(Value(unknown, "BTIME").toInt(), 45);
}

// BTIME is capped at 600 min. A dive with time on no more than one tank gets BTIME * 60 as the
// time of tank 1, capped at 32760 s; times already split over two tanks are kept.
TEST_F(DataUpgradesTest, LegacyBottomTimes) {
    struct Case {
        QVariant btime;
        std::array<QVariant, 4> tankTimes;
        int btimeAfter;
        std::array<int, 4> tankTimesAfter;
    };
    // 545 * 60 = 32700 stays under the cap, 546 * 60 = 32760 meets it exactly, and 700 becomes
    // 600, whose 36000 s are cut to 32760. The lone 999 is replaced by 45 * 60 = 2700.
    const Case cases[] = {
        {700, {}, 600, {32760, 0, 0, 0}},
        {545, {}, 545, {32700, 0, 0, 0}},
        {546, {}, 546, {32760, 0, 0, 0}},
        {45, {999, QVariant(), QVariant(), QVariant()}, 45, {2700, 0, 0, 0}},
        {45, {600, 300, QVariant(), QVariant()}, 45, {600, 300, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.btime.toInt());
        const int dive = AddDive({{"CUSTDATA5", 5}, {"BTIME", c.btime}, {"BTIME1", c.tankTimes[0]},
                                  {"BTIME2", c.tankTimes[1]}, {"BTIME3", c.tankTimes[2]}, {"BTIME4", c.tankTimes[3]}});
        ASSERT_TRUE(DataUpgrades::RunIfNeeded(*log));
        EXPECT_EQ(Value(dive, "BTIME").toInt(), c.btimeAfter);
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(Value(dive, "BTIME" + QString::number(t + 1)).toInt(), c.tankTimesAfter[t]) << t;
        }
        EXPECT_EQ(Value(dive, "CUSTDATA5").toInt(), 10);
    }
}

// By the same interval rule as above, the samples at 10, 20, 30 and 40 s give tank 1 the first 30
// s and tank 2 the last 10 s. Without a switch the samples are not used and the dive's one minute
// counts.
TEST_F(DataUpgradesTest, LegacyTankTimesOfTheFourTankModelComeFromItsSamples) {
    const int twoTanks = AddDive({{"MODELID", 6877}, {"CUSTDATA5", 5}, {"BTIME", 1}});
    AddSamples(twoTanks, {{10, 10, 1}, {20, 10, 1}, {30, 10, 2}, {40, 10, 2}});
    const int oneTank = AddDive({{"MODELID", 6877}, {"CUSTDATA5", 5}, {"BTIME", 1}});
    AddSamples(oneTank, {{10, 10, 1}, {40, 10, 1}});

    ASSERT_TRUE(DataUpgrades::RunIfNeeded(*log));
    EXPECT_EQ(Value(twoTanks, "BTIME1").toInt(), 30);
    EXPECT_EQ(Value(twoTanks, "BTIME2").toInt(), 10);
    EXPECT_EQ(Value(oneTank, "BTIME1").toInt(), 60);  // the bottom time, not the samples' 40 s
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

TEST_F(DataUpgradesTest, LegacyAirConsumption) {
    // 3000 to 1000 psi of an 80 cu ft tank rated 3000 psi, 40 minutes at 33 ft.
    auto addDive = [&](std::map<QString, QVariant> extra) {
        // Both consumption columns start at 9, so the zeros expected below prove that the upgrade
        // wrote them.
        std::map<QString, QVariant> columns{{"CUSTDATA5", 5},    {"BTIME", 40},        {"SPSI", 3000},
                                            {"EPSI", 1000},      {"CYLINDERSIZE", 80}, {"WORKINGPSI", 3000},
                                            {"SPSI2", 3000},     {"EPSI2", 2000},      {"WORKINGPSI2", 3000},
                                            {"AIRCONSUMP", 9},   {"AIRCONSUMP2", 9}};
        for (auto& [k, v] : extra) columns[k] = v;
        const int dive = AddDive(columns);
        AddSamples(dive, {{600, 33, 1}, {1200, 33, 1}, {2400, 33, 1}});
        return dive;
    };
    const int imperial = addDive({});
    const int same = addDive({{"EPSI", 3000}});
    const int free = addDive({{"DATATYPE", 33}});
    const int noRating = addDive({{"WORKINGPSI", 0}});

    ASSERT_TRUE(DataUpgrades::RunIfNeeded(*log));
    // 2000 of 3000 psi from 80 cu ft is 53.33 cu ft. Over 40 minutes that is 1.333 cu ft/min, and
    // at 33 ft, which is 2 atmospheres, half of it: 0.6667.
    EXPECT_NEAR(Single(imperial, "AIRCONSUMP"), 0.6667, 1e-4);
    EXPECT_EQ(Single(imperial, "AVGDEPTH1"), 33);
    // Tank 2 has pressures but no cylinder: no rating, no size, no consumption.
    EXPECT_EQ(Single(imperial, "WORKINGPSI2"), 0);
    EXPECT_EQ(Single(imperial, "CYLINDERSIZE2"), 0);
    EXPECT_EQ(Single(imperial, "AIRCONSUMP2"), 0);
    EXPECT_EQ(Single(same, "AIRCONSUMP"), 0);
    EXPECT_EQ(Single(free, "AIRCONSUMP"), 0);
    EXPECT_EQ(Single(noRating, "AIRCONSUMP"), 0);
    // Tank 1 of every dive found (the first one made) one definition, so its cylinder stays.
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM CYLINDER_SOURCES WHERE SIZE = 80 AND WORKINGPSI = 3000").toInt(), 1);
    EXPECT_EQ(Single(noRating, "CYLINDERSIZE"), 80);

    // A 12 litre tank without a rating in a metric log: the metric formula needs none.
    // 137.9 bar used over 40 minutes at 10.05 m: 20.63 l/min, 0.7287 cu ft/min.
    log->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS) VALUES (-1, 1)");
    // The size is stored in cubic feet even in a metric log, so 12 litres are divided by 28.31684
    // to give about 0.424.
    const int metric = addDive({{"WORKINGPSI", 0}, {"CYLINDERSIZE", 12 / 28.31684}});
    Globals::UnitFlag = 1;
    ASSERT_TRUE(DataUpgrades::RunIfNeeded(*log));
    EXPECT_NEAR(Single(metric, "AIRCONSUMP"), 0.7287, 1e-4);
    EXPECT_EQ(Globals::UnitFlag, 1);  // restored
}

// The older unit table takes precedence over DIVE_DC_SETTINGS, which says imperial here. With a
// WORKINGPSI of 0 the imperial formula gives 0, so a consumption above 0.5 shows that the metric
// one was used.
TEST_F(DataUpgradesTest, UnitTableOfOlderLogsChoosesTheFormulaAndGoesAway) {
    log->Execute("CREATE TABLE UNITS_OF_MEASUREMENT (DEPTH INTEGER, PRESSURE INTEGER)");
    log->Execute("INSERT INTO UNITS_OF_MEASUREMENT VALUES (0, 0)");
    log->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS) VALUES (-1, 0)");  // imperial, not asked
    const int dive = AddDive({{"CUSTDATA5", 5},   {"BTIME", 40},        {"SPSI", 3000},
                              {"EPSI", 1000},     {"CYLINDERSIZE", 80}, {"WORKINGPSI", 0}});
    AddSamples(dive, {{600, 33, 1}, {2400, 33, 1}});

    ASSERT_TRUE(DataUpgrades::RunIfNeeded(*log));
    EXPECT_GT(Single(dive, "AIRCONSUMP"), 0.5);
    EXPECT_FALSE(DBUpdate::TableExists("UNITS_OF_MEASUREMENT", *log));
    // A metric definition was made for the cylinder.
    EXPECT_EQ(log->Scalar("SELECT UNITS FROM CYLINDER_SOURCES WHERE ID = "
                          "(SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = ?)",
                          {dive})
                  .toInt(),
              0);
}

// Dives are converted one by one, and a failure undoes the current dive and ends the walk. Dives
// finished before it stay converted, and a later run picks up the remaining ones.
TEST_F(DataUpgradesTest, FailedConversionStopsTheWalkAndKeepsTheRest) {
    log->Execute("CREATE TABLE UNITS_OF_MEASUREMENT (DEPTH INTEGER)");
    const int first = AddDive({{"CUSTDATA5", 5}, {"BTIME", 700}});
    const int second = AddDive({{"CUSTDATA5", 5}, {"BTIME", 700}});
    const int third = AddDive({{"CUSTDATA5", 5}, {"BTIME", 700}});
    const int typed = AddDive({{"DATATYPE", 0}, {"CUSTDATA5", 0}});
    // The trigger aborts the update of AIRCONSUMP for the second dive alone, so the failure comes
    // from inside its conversion, with a finished dive before it and an untouched one after it.
    log->Execute(QString("CREATE TRIGGER refuse BEFORE UPDATE OF AIRCONSUMP ON DIVEDATA WHEN NEW.DIVEID = %1 "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(second));

    // The result is true although a conversion failed: it tells that there was something to
    // upgrade, not that all of it succeeded.
    ASSERT_TRUE(DataUpgrades::RunIfNeeded(*log));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, Global_Functions::GetText(299));
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.kind, platform::DialogKind::SystemMessage);
    EXPECT_EQ(Value(first, "CUSTDATA5").toInt(), 10);
    EXPECT_EQ(Value(first, "BTIME").toInt(), 600);
    for (int dive : {second, third}) {
        EXPECT_EQ(Value(dive, "CUSTDATA5").toInt(), 5);
        EXPECT_EQ(Value(dive, "BTIME").toInt(), 700);  // nothing of the dive stays half done
        EXPECT_TRUE(Value(dive, "BTIME1").isNull());
    }
    // A dive with DATATYPE 0 needs no conversion, so it reaches revision 10 despite the failure.
    EXPECT_EQ(Value(typed, "CUSTDATA5").toInt(), 10);
    // The unit table has to outlive a failed run, because the dives still waiting may need it to
    // choose their formula. It is dropped once the repeated run below gets through.
    EXPECT_TRUE(DBUpdate::TableExists("UNITS_OF_MEASUREMENT", *log));

    log->Execute("DROP TRIGGER refuse");
    dialogs.dialogs.clear();
    ASSERT_TRUE(DataUpgrades::RunIfNeeded(*log));
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    EXPECT_EQ(Value(third, "BTIME1").toInt(), 32760);
    EXPECT_FALSE(DBUpdate::TableExists("UNITS_OF_MEASUREMENT", *log));
    EXPECT_FALSE(DataUpgrades::RunIfNeeded(*log));
}

}  // namespace
