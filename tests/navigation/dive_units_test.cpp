/*
 * Checks how the unit and clock flags are derived from DIVE_DC_SETTINGS and written back to it.
 * The stored codes and the flags run opposite ways: UNITS 1 (metric) becomes UnitFlag 0, and HOUR
 * 1 (24-hour) becomes HourFlag 0. The model and data type of the current dive decide whether its
 * own row or the default row, DIVEID -1, is used. The tests therefore set CurrentDive before
 * calling LoadDiveUnits or ApplyUnitSystem, then look at both the globals and the rows.
 */
#include "navigation/dive_units.h"

#include "nav_fixture.h"

using namespace MDI_Module;
using navtest::Dive;

namespace {

class DiveUnitsTest : public navtest::NavFixture {
protected:
    // Changes only the current dive in memory, not its DIVEDATA row, so a test can switch the rule
    // for choosing a row without adding a dive.
    void MakeCurrent(int model, int dataType) {
        CurrentDive().ModelID = model;
        CurrentDive().DataType = std::uint8_t(dataType);
    }
    QString Row(int diveId) {
        auto rs = log->OpenRecordset("SELECT UNITS, HOUR FROM DIVE_DC_SETTINGS WHERE DIVEID = ?",
                                     db::RecordsetType::Snapshot, {diveId});
        if (rs->IsEOF()) return "none";
        return rs->Field(0).toString() + "/" + rs->Field(1).toString();
    }
};

TEST_F(DiveUnitsTest, FlagsComeFromTheDivesOwnRowOrTheDefaultRow) {
    AddSettings(-1, 1, 1);            // default: metric, 24-hour
    struct Case {
        const char* name;
        int model, dataType;
        QVariant units, hour;         // the dive's own row
        int unitFlag, hourFlag;
    } cases[] = {
        {"entered by hand, even of 6877", 6877, 0, 0, 0, 0, 0},
        {"DL7 import of any model", 6782, 8, 0, 0, 1, 1},
        {"downloaded 6782", 6782, 1, 0, 0, 0, 0},
        {"downloaded 6871", 6871, 1, 0, 0, 1, 1},
        {"downloaded 6778", 6778, 1, 0, 0, 1, 1},
        {"UNITS 2 counts as imperial", 6877, 1, 2, 1, 1, 0},
        {"empty UNITS counts as imperial", 6877, 1, QVariant(), 1, 1, 0},
    };
    int ltdn = 1;
    for (const Case& c : cases) {
        const int id = AddDive({ltdn++, "2012/07/14", "09:30", c.model, c.dataType});
        AddSettings(id, c.units, c.hour);
        MakeCurrent(c.model, c.dataType);
        // 7 is neither flag value, so a load that left UnitFlag alone would fail each case.
        Globals::UnitFlag = 7;
        LoadDiveUnits(id);
        EXPECT_EQ(Globals::UnitFlag, c.unitFlag) << c.name;
        EXPECT_EQ(Globals::HourFlag, c.hourFlag) << c.name;
        EXPECT_EQ(Nav().DateFlag, c.unitFlag) << c.name;
        EXPECT_EQ(Nav().RateUnitFlag, c.unitFlag) << c.name;
    }
}

TEST_F(DiveUnitsTest, AMissingRowIsCreatedImperialWith24HourClock) {
    const int id = AddDive({1, "2012/07/14", "09:30", 6877, 1});
    MakeCurrent(6877, 1);
    Globals::UnitFlag = 0;
    LoadDiveUnits(id);
    EXPECT_EQ(Globals::UnitFlag, 1);
    EXPECT_EQ(Globals::HourFlag, 0);
    EXPECT_EQ(Row(id), "0/1");
    EXPECT_EQ(DiveSettingsRS()->Field("DIVEID").toInt(), id);

    // As a hand-entered dive the same id now goes to row -1, which does not exist yet. The first
    // load adds it and the second must find it: one own row plus one default row makes 2.
    MakeCurrent(6782, 0);
    LoadDiveUnits(id);
    EXPECT_EQ(Row(-1), "0/1");
    LoadDiveUnits(id);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVE_DC_SETTINGS"), 2);
}

// The rule here is narrower than in LoadDiveUnits: a recorded 6778 or 6871 has its own row read
// there, but here it gets the code for the current UnitFlag.
TEST_F(DiveUnitsTest, UnitsByLifetimeNumberTrustOnlyRecordedDivesOfListedModels) {
    struct Case {
        const char* name;
        int model, dataType;
        int code;   // UNITS code given; every own row says metric (1), UnitFlag 1 gives 0
    } cases[] = {
        {"recorded 6877", 6877, 1, 1},
        {"recorded 6778", 6778, 1, 0},
        {"recorded 6871", 6871, 1, 0},
        {"DL7 import", 6877, 8, 0},
        {"entered by hand", 6877, 0, 0},
    };
    int ltdn = 1;
    for (const Case& c : cases) {
        const int id = AddDive({ltdn, "2012/07/14", "09:30", c.model, c.dataType});
        AddSettings(id, 1, 1);
        Globals::UnitFlag = 1;
        EXPECT_EQ(GetDiveUnits(ltdn), c.code) << c.name;
        ++ltdn;
    }
    Globals::UnitFlag = 1;
    // An unknown number falls back to the inverse of UnitFlag: 1 gives code 0, and 0 gives code 1.
    EXPECT_EQ(GetDiveUnits(999), 0);
    Globals::UnitFlag = 0;
    EXPECT_EQ(GetDiveUnits(999), 1);
}

TEST_F(DiveUnitsTest, ApplyingAUnitSystemWritesTheDefaultRowUnlessTheDiveKeepsItsClock) {
    // Before any dive was loaded only the flags change.
    Globals::UnitFlag = 0;
    ApplyUnitSystem();
    EXPECT_EQ(Nav().DateFlag, 0);
    EXPECT_EQ(Nav().RateUnitFlag, 0);
    EXPECT_EQ(Row(-1), "none");

    // 6871 keeps no clock of its own: the default row is added.
    MakeCurrent(6871, 1);
    ApplyUnitSystem();
    EXPECT_EQ(Globals::HourFlag, 0);
    EXPECT_EQ(Row(-1), "1/1");

    // Imperial for a hand-entered dive of 6782: imperial with the 12-hour clock.
    MakeCurrent(6782, 0);
    Globals::UnitFlag = 1;
    ApplyUnitSystem();
    EXPECT_EQ(Globals::HourFlag, 1);
    EXPECT_EQ(Row(-1), "0/0");

    // A recorded model keeps its clock and the default row.
    MakeCurrent(6877, 1);
    Globals::HourFlag = 0;
    Globals::UnitFlag = 0;
    // Metric would have rewritten the default row to 1/1, so the 0/0 left from the step before
    // shows that nothing was written.
    ApplyUnitSystem();
    EXPECT_EQ(Globals::HourFlag, 0);
    EXPECT_EQ(Row(-1), "0/0");
}

}  // namespace
