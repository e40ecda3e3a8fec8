/*
 * Checks how dives stored in the log turn into a ProfileDive: rows go in through AddDive, AddTimes
 * or AddSample, Load reads them back, and the tests compare the samples, flags and cell texts that
 * result. Positions are counted in two ways: OrdNo and the kCol constants start at 1, Samples and
 * the cell arrays at 0, and a dropped row leaves a gap in OrdNo. Two rows alone give no samples,
 * so tests about a single row add filler rows. Unit flag 1 gives imperial texts and 0 metric; Load
 * without a flag is expected to give imperial.
 */
#include "common/alarm_texts.h"
#include "profile_fixture.h"

using namespace profileview;
using Global_Functions::GetText;

namespace {

// Copies the cells of one sample into a QStringList, so that a whole row is compared in one check.
// Entry 0 is column 1.
QStringList RowTexts(const ProfileDive& d, int i) {
    const SampleCells cells = d.Cells(i);
    return QStringList(cells.begin(), cells.end());
}

// Collects the times as shown, after any repair or spreading; the times in the log are in
// StoredTime.
std::vector<std::int32_t> TimesOf(const ProfileDive& d) {
    std::vector<std::int32_t> t;
    for (const auto& s : d.Samples) t.push_back(s.Time);
    return t;
}

// The first entry of a run keeps its time, and the others share the gap to the next time, starting
// at the run's own time. With four 60s before 120, three entries share 60 s in steps of 20: 60,
// 80, 100. A run of two therefore stays as it is, unless it is a run of 0 at the start, where both
// entries share the gap: 0, 15, 30.
TEST(ResamplingTime, SpreadsRunsOverTheGapToTheNextTime) {
    struct Case {
        std::vector<std::int32_t> in, out;
    } cases[] = {
        {{60, 60, 60, 120}, {60, 60, 90, 120}},
        {{30, 60, 60, 60, 60, 120}, {30, 60, 60, 80, 100, 120}},
        {{0, 0, 30}, {0, 15, 30}},          // a first time of 0 repeats the start
        {{10, 20, 20}, {10, 20, 20}},       // a run at the end stays
        {{100000, 100000, 100100}, {100000, 100000, 100100}},
        {{}, {}},
    };
    for (auto& c : cases) {
        auto t = c.in;
        ResamplingTime(t);
        EXPECT_EQ(t, c.out);
    }
}

class SamplesTest : public profiletest::ProfileFixture {};

// The repair drops the stored times and counts samples by the minute, so the fourth of 0, 2, 2, 2
// is shown at 240. The other cases each miss one condition: more than one repeat, a sample code
// above 3, or a dive that is not a free dive.
TEST_F(SamplesTest, RepeatedTimesOfModel6766AreShownOneAMinuteAndTheLogKeepsItsTimes) {
    struct Case {
        int snapshot, dataType;
        std::initializer_list<int> times;
        bool repaired;
        std::vector<std::int32_t> shown;
    } cases[] = {
        {16, 1, {0, 2, 2, 2}, true, {60, 120, 180, 240}},
        {16, 1, {5, 5, 10, 20}, false, {5, 5, 10, 20}},   // only the first pair repeats
        {3, 1, {0, 2, 2, 2}, false, {0, 2, 2, 2}},        // no spreading either
        {16, 33, {0, 2, 2, 2}, false, {0, 2, 2, 2}},      // free dive: seconds as they are
    };
    for (const Case& c : cases) {
        const int id = AddDive({{"MODELID", 6766}, {"SNAPSHOT", c.snapshot}, {"DATATYPE", c.dataType}});
        AddTimes(id, c.times);
        const ProfileDive d = Load(id);
        EXPECT_EQ(d.TimesRepaired, c.repaired) << c.snapshot;
        EXPECT_EQ(TimesOf(d), c.shown) << c.snapshot;
        QStringList stored;
        // Read again after Load and in ORDNO order, so the rows line up with the times given
        // above.
        auto rs = log->OpenRecordset("SELECT BTIME FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO",
                                     db::RecordsetType::Snapshot, {id});
        for (; !rs->IsEOF(); rs->MoveNext()) stored << rs->Field(0).toString();
        QStringList given;
        for (int t : c.times) given << QString::number(t);
        EXPECT_EQ(stored, given) << "viewing rewrote the stored times";
    }
}

TEST_F(SamplesTest, EqualTimesAreSpreadOnlyAboveSampleCode3) {
    for (auto [snapshot, shown] : {std::pair{4, std::vector<std::int32_t>{30, 60, 60, 80, 100, 120}},
                                   {3, std::vector<std::int32_t>{30, 60, 60, 60, 60, 120}}}) {
        const int id = AddDive({{"SNAPSHOT", snapshot}});
        AddTimes(id, {30, 60, 60, 60, 60, 120});
        const ProfileDive d = Load(id);
        EXPECT_EQ(TimesOf(d), shown) << snapshot;
        // Holds for both codes: at code 4 this sample is shown at 80 s, yet StoredTime and OrdNo
        // still lead back to its row.
        EXPECT_EQ(d.Samples[3].StoredTime, 60);
        EXPECT_EQ(d.Samples[3].OrdNo, 4);
    }
}

// Several cells are packed or derived. The sample's FO2 holds sixteenths of a foot: 66 and 4 make
// 66.25 ft. VARI 0x12 splits into band 2 (low digit) and a high digit 1 that adds 256 to ATRM: 256
// + 10 = 266 minutes, shown as 4:26. PO2 uses the dive's FO2: 0.32 x (66 + 33) / 33 = 0.96.
TEST_F(SamplesTest, AllFifteenCellsInBothUnits) {
    const int id = AddDive({{"FO2", 32}, {"TANK1ON", -1}, {"RECVON", -1}});
    AddSample(id, {{"BTIME", 3725}, {"DEPTH", 66}, {"FO2", 4}, {"TLBG", 3}, {"O2BG", 2}, {"VARI", 0x12},
                   {"ATRM", 10}, {"TEMP", 77}, {"NTIME", 75}, {"NEWSPSI", 2500}, {"LOSTLINK", -1}});
    // With a stop depth set, NTIME moves to the stop time column: 3 shows as 0:03 there, and the
    // column that held 1:15 for the first sample shows 0:00.
    AddSample(id, {{"BTIME", 3800}, {"DEPTH", 30}, {"SDEPTH", 20}, {"NTIME", 3}, {"NEWSPSI", 2400}});
    AddSample(id, {{"BTIME", 3900}, {"DEPTH", 10}});
    const QString na = GetText(633);
    struct Case {
        int unitFlag;
        QStringList first, second;
    } cases[] = {
        {1,
         {"1:02", "66 FT", "3", "2", "1", "2500 PSI", "0.96", "", "4:26", "1:15", "0:00", "0 FT", "77 F", GetText(388), ""},
         {"1:03", "30 FT", "0", "0", "1", "2400 PSI", "0.61", "", "0:00", "0:00", "0:03", "20 FT", "70 F", GetText(380),
          GetText(178)}},
        {0,
         {"1:02", "20.2 M", "3", "2", "1", "172 BAR", "0.96", "", "4:26", "1:15", "0:00", "0 M", "25.0 C", GetText(388), ""},
         {"1:03", "9.1 M", "0", "0", "1", "165 BAR", "0.61", "", "0:00", "0:00", "0:03", "6 M", "21.1 C", GetText(380),
          GetText(178)}},
    };
    // Not const, because the blank eighth cell of both rows is filled in below for the unit at
    // hand.
    for (Case& c : cases) {
        const ProfileDive d = Load(id, c.unitFlag);
        ASSERT_EQ(d.SampleCount(), 3);
        // The ascent-rate band comes from the shared band texts.
        const int scale = Globals::BarGraphZones.VARISegments;
        c.first[7] = Global_Functions::AscentRateBandText(scale, 2, c.unitFlag, 66);
        c.second[7] = Global_Functions::AscentRateBandText(scale, 0, c.unitFlag, 30);
        EXPECT_EQ(RowTexts(d, 0), c.first) << c.unitFlag;
        EXPECT_EQ(RowTexts(d, 1), c.second) << c.unitFlag;
        EXPECT_EQ(d.Samples[0].ATR, 266);
        EXPECT_EQ(d.Samples[0].Vari, 2);
        EXPECT_TRUE(d.Samples[0].LostLink);
        EXPECT_TRUE(d.ShowTankPressure);
        EXPECT_FLOAT_EQ(d.Samples[0].Depth, c.unitFlag == 1 ? 66.25f : 20.19f);
    }
}

TEST_F(SamplesTest, TableTextsAreThoseOfTheMomentOfLoading) {
    // The texts are made when a row is shown, perhaps after the dive cursor moved to a
    // dive in other units: they still speak the units of the dive loaded.
    const int id = AddDive({{"FO2", 32}, {"TANK1ON", -1}, {"RECVON", -1}});
    AddSample(id, {{"BTIME", 60}, {"DEPTH", 66}, {"NEWSPSI", 2500}, {"TEMP", 77}, {"SDEPTH", 20}, {"VSTATUS", 4}});
    AddSample(id, {{"BTIME", 120}, {"DEPTH", 30}});
    AddSample(id, {{"BTIME", 180}, {"DEPTH", 10}});
    const ProfileDive metric = Load(id, 0);
    const QStringList shown = RowTexts(metric, 0);
    // A copy must give the same texts too, so they may not depend on the object that was loaded.
    const ProfileDive copy = metric;
    const int other = AddDive({{"MODELID", 6782}});
    AddTimes(other, {10, 20, 30});
    // Switches the current dive to another model and to imperial units; neither may reach the dive
    // already loaded.
    MakeCurrent(other, 1);
    EXPECT_EQ(RowTexts(metric, 0), shown);
    EXPECT_EQ(RowTexts(copy, 0), shown);
    EXPECT_EQ(shown[kColDepth - 1], "20.1 M");
    EXPECT_EQ(shown[kColPressure - 1], "172 BAR");
    EXPECT_EQ(shown[kColTemp - 1], "25.0 C");
    EXPECT_EQ(RowTexts(metric, 3), QStringList(kColumnCount, QString()));   // no such sample
}

TEST_F(SamplesTest, DepthsBeyondTheRangeShowDashes) {
    struct Case {
        int dataType, depth;
        QString cell;
    } cases[] = {{1, 329, "329 FT"}, {1, 330, "--- FT"}, {17, 400, "400 FT"}, {17, 401, "--- FT"}};
    for (const Case& c : cases) {
        // MDEPTH lies above every depth tried, otherwise the cap at the dive's maximum would lower
        // the depth before the range is tested.
        const int id = AddDive({{"DATATYPE", c.dataType}, {"MDEPTH", 450}});
        AddSample(id, {{"BTIME", 10}, {"DEPTH", 20}});
        AddSample(id, {{"BTIME", 20}, {"DEPTH", c.depth}});
        AddSample(id, {{"BTIME", 30}, {"DEPTH", 20}});
        EXPECT_EQ(Load(id).Cell(1, kColDepth), c.cell) << c.depth;
    }
}

TEST_F(SamplesTest, DepthsAreCappedAtTheDivesMaximum) {
    // TDEPTH adds sixteenths of a foot to MDEPTH: 60 + 8/16 = 60.5, which replaces the 70 ft of
    // the last sample.
    const int id = AddDive({{"MDEPTH", 60}, {"TDEPTH", 8}});
    AddTimes(id, {10, 20, 30, 40, 50, 60, 70});   // 10 .. 70 ft
    const ProfileDive d = Load(id);
    EXPECT_DOUBLE_EQ(d.MaxDiveDepth, 60.5);
    EXPECT_FLOAT_EQ(d.Samples[6].Depth, 60.5f);
}

// The row on the switched-off tank loses its own tank, pressure and air time, while its neighbours
// keep theirs. ShowTankPressure still turns false for the whole dive.
TEST_F(SamplesTest, ASampleOnATankThatIsOffHidesPressuresForTheDive) {
    const int id = AddDive({{"TANK1ON", -1}, {"TANK2ON", 0}, {"FO2", 32}});
    AddSample(id, {{"BTIME", 10}, {"DEPTH", 99}, {"NEWSPSI", 3000}, {"TANKNO", 1}});
    AddSample(id, {{"BTIME", 20}, {"DEPTH", 50}, {"NEWSPSI", 2900}, {"TANKNO", 2}});
    AddSample(id, {{"BTIME", 30}, {"DEPTH", 10}, {"NEWSPSI", 2800}, {"TANKNO", 1}});
    const ProfileDive d = Load(id);
    const QString na = GetText(633);
    EXPECT_EQ(d.Cell(0, kColPressure), "3000 PSI");
    EXPECT_EQ(d.Cell(0, kColPO2), "1.28");   // 32 x 132 / 33
    for (int col : {kColTank, kColPressure, kColATR}) EXPECT_EQ(d.Cell(1, col), na) << col;
    EXPECT_EQ(d.Samples[1].PSI, 0);
    EXPECT_EQ(d.Samples[2].PSI, 2800);
    EXPECT_FALSE(d.ShowTankPressure);
}

// Pressure and temperature count as present only if some sample has a value other than 0, so the
// all-zero TEMP hides its column and its cell shows the text for no value. TLBG 4 is read as 0 for
// this data type.
TEST_F(SamplesTest, ImportedDiveDropsItsSurfaceSampleAndShowsWhatItHas) {
    const int id = AddDive({{"DATATYPE", 8}});
    AddSample(id, {{"BTIME", 0}, {"DEPTH", 0}, {"NEWSPSI", 0}, {"TEMP", 0}});
    AddSample(id, {{"BTIME", 20}, {"DEPTH", 30}, {"NEWSPSI", 3000}, {"TEMP", 0}, {"TLBG", 4}});
    AddSample(id, {{"BTIME", 40}, {"DEPTH", 20}, {"NEWSPSI", 2800}, {"TEMP", 0}});
    const ProfileDive d = Load(id);
    // Three stored rows are enough here, though only two samples remain.
    ASSERT_EQ(d.SampleCount(), 2);
    EXPECT_EQ(d.Samples[0].OrdNo, 2);
    EXPECT_TRUE(d.HasPressureData);
    EXPECT_FALSE(d.HasTempData);
    EXPECT_TRUE(d.Shown[kColTank - 1]);
    EXPECT_TRUE(d.Shown[kColPressure - 1]);
    EXPECT_FALSE(d.Shown[kColTemp - 1]);
    EXPECT_EQ(d.Cell(0, kColTemp), GetText(633));
    EXPECT_EQ(d.Cell(0, kColPressure), "3000 PSI");
    EXPECT_EQ(d.Samples[0].TLBG, 0);
}

// Of five rows, the switch at the start and the 5 s row after 10 s are dropped, which leaves OrdNo
// 2, 4 and 5.
TEST_F(SamplesTest, RowsThatGoBackInTimeAndALeadingSwitchRowAreNotSamples) {
    const int id = AddDive();
    AddSample(id, {{"BTIME", 0}, {"DEPTH", 5}, {"SWITCHED", -1}, {"TANKNO", 1}});
    AddSample(id, {{"BTIME", 10}, {"DEPTH", 20}});
    AddSample(id, {{"BTIME", 5}, {"DEPTH", 25}});
    AddSample(id, {{"BTIME", 20}, {"DEPTH", 30}, {"FO2", 8}});
    AddSample(id, {{"BTIME", 30}, {"DEPTH", 30}, {"FO2", 8}, {"SWITCHED", -1}, {"TANKNO", 2}});
    const ProfileDive d = Load(id);
    ASSERT_EQ(d.SampleCount(), 3);
    EXPECT_EQ(d.Samples[0].OrdNo, 2);
    EXPECT_EQ(d.Samples[1].OrdNo, 4);
    EXPECT_FLOAT_EQ(d.Samples[1].Depth, 30.5f);
    EXPECT_FLOAT_EQ(d.Samples[2].Depth, 30.0f);   // a switch row has no fraction
    EXPECT_EQ(d.Cell(2, kColStatus), GetText(553) + " 1 " + GetText(554) + " 2");
    // The fraction decides the deepest point: 30.5 ft at 20 s beats 30.0 ft at 30 s.
    EXPECT_EQ(d.DeepestTime, 20);
}

TEST_F(SamplesTest, ThreeRowsMakeAProfileAndTwoDoNot) {
    for (auto [rows, noProfile] : {std::pair{3, false}, {2, true}}) {
        const int id = AddDive();
        for (int i = 1; i <= rows; ++i) AddSample(id, {{"BTIME", i * 10}, {"DEPTH", 10}});
        const ProfileDive d = Load(id);
        EXPECT_EQ(d.NoProfile, noProfile) << rows;
        EXPECT_EQ(d.SampleCount(), noProfile ? 0 : rows);
        // RowCount still tells how many rows were stored, even when too few for a profile leave
        // Samples empty.
        EXPECT_EQ(d.RowCount, rows);
    }
}

TEST_F(SamplesTest, ColumnsShownByModelAndDiveKind) {
    // Returns the hidden columns numbered from 1, like the kCol constants, although Shown is
    // indexed from 0.
    auto hidden = [](const ProfileDive& d) {
        std::vector<int> out;
        for (int c = 1; c <= kColumnCount; ++c)
            if (!d.Shown[c - 1]) out.push_back(c);
        return out;
    };
    struct Case {
        int model, dataType;
        std::vector<int> hidden;
    } cases[] = {
        {6782, 1, {3, 5, 6, 9, 14}},                    // depth and air-time ranges only
        {6877, 1, {}},                                   // tanks, pressures, link
        {6877, 17, {3, 4, 10, 11, 12}},                  // gauge
        {6877, 33, {4, 5, 6, 7, 8, 9, 11, 12, 13, 14}},  // free dive
    };
    for (const Case& c : cases) {
        // A tank is switched on for each case, so a hidden tank or pressure column comes from the
        // model or the kind of dive.
        const int id = AddDive({{"MODELID", c.model}, {"DATATYPE", c.dataType}, {"TANK1ON", -1}});
        AddTimes(id, {10, 20, 30});
        EXPECT_EQ(hidden(Load(id)), c.hidden) << c.model << " " << c.dataType;
    }
}

}  // namespace
