/*
 * Checks how a row of the dive log turns into the shared current-dive record, from mode and gas
 * flags to derived times, depths and texts. The tests write rows into the fixture's log and then
 * call Load, which reopens the list, moves to the dive and fills the record, in that order. The
 * results are shared state: the record itself, the settings recordset, the unit entries of the
 * frame and the global flags.
 */
#include "navigation/current_dive.h"

#include "common/current_dive_facts.h"
#include "nav_fixture.h"

using namespace MDI_Module;
using navtest::Dive;

namespace {

class CurrentDiveTest : public navtest::NavFixture {
protected:
    // Hands out a reference to the shared record, not a copy, so the next Load changes what an
    // earlier reference shows. Check one dive before loading the next.
    const CurrentDiveRecord& Load(int diveId) {
        EXPECT_TRUE(ReopenDiveList());
        EXPECT_TRUE(MoveToDiveID(diveId));
        LoadCurrentDive();
        return CurrentDive();
    }
};

// A stored type 2 loads as 3, the other types as they are. A value of 21 in FO2 or FO2GAS2 is
// enough for nitrox and 20 is not; 32 in FO2GAS4 alone does not count, and types 17 and 33 are not
// nitrox even at 32.
TEST_F(CurrentDiveTest, ModeAndNitroxFollowDataTypeAndGases) {
    struct Case {
        int dataType;
        std::map<QString, QVariant> gases;
        int loadedType;
        bool gauge, free, nitrox;
    } cases[] = {
        {2, {{"FO2", 21}}, 3, false, false, true},
        {17, {{"FO2", 32}}, 17, true, false, false},
        {33, {{"FO2", 32}}, 33, false, true, false},
        {1, {{"FO2GAS2", 21}}, 1, false, false, true},
        {1, {{"FO2GAS4", 32}}, 1, false, false, false},
        {1, {{"FO2", 20}}, 1, false, false, false},
        {8, {{"FO2", 21}}, 8, false, false, true},
    };
    int ltdn = 1;
    for (const Case& c : cases) {
        const int id = AddDive({ltdn++, "2012/07/14", "09:30", 6877, c.dataType, 1, c.gases});
        const CurrentDiveRecord& d = Load(id);
        EXPECT_EQ(d.DataType, c.loadedType) << c.dataType;
        EXPECT_EQ(d.IsGaugeDive, c.gauge) << c.dataType;
        EXPECT_EQ(d.IsFreeDive, c.free) << c.dataType;
        EXPECT_EQ(d.IsNormalDive, !c.gauge && !c.free) << c.dataType;
        EXPECT_EQ(d.IsNitrox, c.nitrox) << c.dataType;
        const Global_Functions::CurrentDiveFacts facts = Global_Functions::CurrentDiveNow();
        EXPECT_EQ(facts.ModelID.toInt(), 6877);
        EXPECT_EQ(facts.IsGaugeDive, c.gauge);
    }
}

TEST_F(CurrentDiveTest, DerivedTimesAndDepths) {
    const int imperial = AddDive({1, "2012/07/14", "09:30", 6877, 1, 1,
                                  {{"NEWDAY", 1}, {"STIME", "01:45"}, {"MDEPTH", 60}, {"TDEPTH", 8}, {"BTIME", 42.5}}});
    AddSettings(imperial, 0, 1);
    const CurrentDiveRecord& a = Load(imperial);
    // NEWDAY 1 overrides the stored 01:45; the second dive has NEWDAY 0 and keeps it.
    EXPECT_EQ(a.STime, "00:00");
    // The stored depth, whole feet and sixteenths, in either unit system.
    EXPECT_DOUBLE_EQ(a.MaxDepth.toDouble(), 60.5);
    // 42.5 gives 42 here and 43.5 gives 44 below: halves go to the even neighbour.
    EXPECT_EQ(a.BTimeMinutes, 42);

    const int metric = AddDive({2, "2012/07/15", "09:30", 6877, 1, 1,
                                {{"NEWDAY", 0}, {"STIME", "01:45"}, {"MDEPTH", 60}, {"TDEPTH", 8}, {"BTIME", 43.5}}});
    AddSettings(metric, 1, 1);
    const CurrentDiveRecord& b = Load(metric);
    EXPECT_EQ(b.STime, "01:45");
    // 60 + 8/16 again: metric settings do not convert the stored depth.
    EXPECT_DOUBLE_EQ(b.MaxDepth.toDouble(), 60.5);
    EXPECT_EQ(b.BTimeMinutes, 44);
    // Still 0 although this dive's settings row says 1, so loading a dive does not copy its units
    // into the global flag.
    EXPECT_EQ(Globals::UnitFlag, 0);
}

TEST_F(CurrentDiveTest, SettingsRowLocksUnitsAndGivesNdl) {
    struct Case {
        const char* name;
        int model, dataType;
        bool locked, hasNdl;
    } cases[] = {
        {"recorded 6877: own row", 6877, 1, true, true},
        {"6877 entered by hand: default row", 6877, 0, false, false},
        {"recorded 6871: default row", 6871, 1, false, false},
        {"gauge dive with NDL 99", 6877, 17, true, false},
    };
    // The default row is stored under dive -1. Its NDL is 0, so a true HasNDL below can only come
    // from the 99 in a dive's own row.
    AddSettings(-1, 0, 1, 0);
    int ltdn = 1;
    for (const Case& c : cases) {
        const int id = AddDive({ltdn++, "2012/07/14", "09:30", c.model, c.dataType});
        AddSettings(id, 0, 1, 99);
        const CurrentDiveRecord& d = Load(id);
        EXPECT_EQ(d.HasNDL, c.hasNdl) << c.name;
        EXPECT_EQ(frame.enabled["Metric"], !c.locked) << c.name;
        EXPECT_EQ(frame.enabled["Imperial"], !c.locked) << c.name;
        EXPECT_TRUE(frame.checked["Imperial"]) << c.name;
        ASSERT_NE(DiveSettingsRS(), nullptr);
        EXPECT_EQ(DiveSettingsRS()->Field("DIVEID").toInt(), c.locked ? id : -1) << c.name;
    }
}

TEST_F(CurrentDiveTest, EmptyColumnsReadAsEmptyAndImportedDivesTellTheirSampling) {
    const int withMemo = AddDive({1, "2012/07/14", "09:30", 6877, 1, 1, {{"MEMO", "Manta"}, {"LOCID", 4}}});
    const int imported = AddDive({2, "2012/07/15", "09:30", 6877, 8, 1,
                                  {{"PSIGROUPIN", "q"}, {"PSIGROUPOUT", "S"}, {"N1", 20}}});
    EXPECT_EQ(Load(withMemo).Memo, "Manta");
    EXPECT_EQ(CurrentDive().LocationName, "");   // LOCID 4 names no location
    const CurrentDiveRecord& d = Load(imported);
    // The shared record held "Manta" a moment ago, so an empty column has to overwrite the old
    // value, not be skipped.
    EXPECT_EQ(d.Memo, "");
    EXPECT_TRUE(d.LocID.isNull());
    EXPECT_EQ(d.SampleRateText, "20 " + Global_Functions::GetText(749));
}

}  // namespace
