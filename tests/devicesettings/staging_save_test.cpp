// Saving the view into the staging row, and the clock values of a settings write.
#include "devicesettings/staging_save.h"
#include "settings_fixture.h"

#include "common/texts.h"

using devicesettings::SettingsRow;
using devicesettings::ViewEntries;
using devicesettings::WorkingValues;
using Global_Functions::GetText;

namespace settingstest {
namespace {

// A view of model 6877 in imperial units with every switch set one way.
ViewEntries Entries6877() {
    ViewEntries e;
    // Box 0 is unticked and box 1 ticked in each of these pairs. A test turns one option round by
    // swapping its pair.
    for (const char* p : {"Hour_Opt", "Audible_Opt", "Water_Opt", "FO2_Opt", "Receiver_Opt", "Gauge_Opt", "DeepStop_Opt",
                          "Conserve_Opt", "EDTALARM_Opt", "Depth1_Opt", "Depth2_Opt", "Depth3_Opt", "TMT23USE_Opt",
                          "GaugeTimer_Opt"})
        e.pairs[p] = {false, true};
    e.pairs["Unit_Opt"] = {true, false};   // imperial
    // All three tanks are ticked on in box 0, although tank 2 gets no ID below. That combination
    // drives the tank checks.
    for (const char* t : {"Tank1_Opt", "Tank2_Opt", "Tank3_Opt"}) e.pairs[t] = {true, false};
    e.timeText = "10:20";
    e.clockDate = QDate(2013, 3, 5);
    e.freeMaxDepthText[0] = "30";
    e.freeMaxDepthText[1] = "40";
    e.freeMaxDepthText[2] = "50";
    // The text carries its unit as the list shows it. The number has to be taken out of it, giving
    // 130.
    e.maxDepthText = "130 FT";
    e.edtHoursText = "1";
    e.edtMinutesText = "30";
    e.turnPsiIndex = 3;
    e.endPsiIndex = 2;
    e.niBGText = "5";
    e.dtrIndex = 4;
    e.maxPO2Text = "1.40";
    e.backLiteIndex = 2;
    e.safetyStopIndex = 1;
    e.stopTimeIndex = 2;
    e.stopDepthIndex = 1;
    e.sampleRateIndex = 3;
    e.tidText[0] = "123456";
    e.tidText[1] = "";
    e.tidText[2] = "654321";
    e.budTidText[0] = "111";
    e.budTidText[1] = "222";
    return e;
}

SettingsRow Loaded6877() {
    // Values the view does not edit differ from one another, so a mixed-up column shows. RESERVED3
    // is 6, binary 110, so bit 0 can change while the two higher bits must survive.
    return {{"DCID", 6877},       {"DCSERIALNO", 4711}, {"PO2", 140},        {"PO2GAS2", 150},     {"PO2GAS3", 160},
            {"TID2", 777},        {"TID4", 999},        {"ALARMDURATION", 3}, {"ALTITUDESAMPLING", 2},
            {"MYINFO", "Owner"},  {"RESERVED3", 6},     {"RESERVED1", 12},   {"TANK4ON", 0}};
}

TEST(StagingColumns, Model6877) {
    ViewEntries e = Entries6877();
    WorkingValues v;
    v.TurnPsi = 1000;
    v.TurnPsiM = 70;
    v.EndPsi = 500;
    v.EndPsiM = 35;
    const SettingsRow row = devicesettings::StagingColumns(6877, e, v, Loaded6877());
    auto col = [&](const char* c) { return row.value(c); };
    // Columns the view does not edit keep the loaded device's values.
    EXPECT_EQ(col("PO2").toInt(), 140);
    EXPECT_EQ(col("PO2GAS2").toInt(), 150);
    EXPECT_EQ(col("PO2GAS3").toInt(), 160);
    EXPECT_EQ(col("TID4").toInt(), 999);
    EXPECT_EQ(col("ALARMDURATION").toInt(), 3);
    EXPECT_EQ(col("MYINFO").toString(), "Owner");
    // Edited columns.
    EXPECT_EQ(col("MAXDEPTH").toInt(), 130);
    // Hours and minutes are packed as decimal digits: 1 hour 30 minutes is 1 * 100 + 30 = 130, not
    // 90 minutes.
    EXPECT_EQ(col("EDT").toInt(), 130);
    EXPECT_EQ(col("TURNPSI").toInt(), 1000);
    EXPECT_EQ(col("TURNPSI_M").toInt(), 70);
    EXPECT_EQ(col("ENDPSI").toInt(), 500);
    // Safety stop mode 1 with stop time index 2 gives 16 + 2 = 18.
    EXPECT_EQ(col("SAFETYTIME").toInt(), 18);
    EXPECT_EQ(col("SAFETYDEPTH").toInt(), 1);
    // In imperial units the metric column is left out of the row altogether, not written as 0.
    EXPECT_FALSE(row.contains("SAFETYDEPTH_M"));
    EXPECT_EQ(col("DEEPSTOP").toInt(), 0);    // box 0 carries DEEPSTOP
    EXPECT_EQ(col("HOUR").toInt(), 1);        // box 1 carries HOUR
    EXPECT_EQ(col("WATER").toInt(), 0);
    // The pair is ticked in box 0, imperial, and that is stored as 0.
    EXPECT_EQ(col("UNITS").toInt(), 0);
    // Tank 2 has no ID: switched off, its stored ID kept; tanks 1 and 3 take their IDs.
    EXPECT_EQ(col("TANK1ON").toInt(), 0);
    EXPECT_EQ(col("TANK2ON").toInt(), 1);
    EXPECT_EQ(col("TID1").toInt(), 123456);
    EXPECT_EQ(col("TID2").toInt(), 777);
    EXPECT_EQ(col("TID3").toInt(), 654321);
    EXPECT_EQ(col("TANK4ON").toInt(), 1);
    // The call also changes the entries passed in: box 0 of tank 2 was ticked before and is
    // unticked now, so the view agrees with the row.
    EXPECT_FALSE(e.Box("Tank2_Opt", 0));
    // While buddy use is on, 1000000 is added to the ID, so 111 becomes 1000111. With it off the
    // plain ID is stored, as the list rules check with 222.
    EXPECT_EQ(col("BUDTID1").toInt(), 1000111);
    EXPECT_EQ(col("BUDTID2").toInt(), 1000222);
    EXPECT_EQ(col("RESERVED3").toInt(), 6);   // gauge timer off: bit 0 cleared
    EXPECT_EQ(col("RESERVED1").toInt(), 12);
    EXPECT_EQ(col("DEPTH1ALARM").toInt(), 0);  // box 0 unticked: alarms off, depths 0
    // The view still holds a depth of 30 for this alarm, but the unticked box wins.
    EXPECT_EQ(col("MAXDEPTH1").toInt(), 0);
    EXPECT_EQ(col("MAXDEPTH1_M").toInt(), 0);
}

TEST(StagingColumns, ListRules) {
    // Each case changes one entry or working value and names the one column it affects. Out of
    // range, the turn pressure falls to 0, which is off, but the end pressure falls to its lowest
    // value, 300 psi or 20 bar. Safety stop mode 2 gives a plain 32, without the stop time index
    // that mode 1 adds.
    struct Case {
        const char* name;
        std::function<void(ViewEntries&, WorkingValues&)> edit;
        const char* column;
        int expected;
    } cases[] = {
        {"turn pressure off", [](ViewEntries& e, WorkingValues&) { e.turnPsiIndex = 0; }, "TURNPSI_M", 0},
        {"turn pressure out of range", [](ViewEntries&, WorkingValues& v) { v.TurnPsi = 3500; }, "TURNPSI", 0},
        {"end pressure off", [](ViewEntries& e, WorkingValues&) { e.endPsiIndex = 0; }, "ENDPSI", 300},
        {"end pressure bar out of range", [](ViewEntries&, WorkingValues& v) { v.EndPsiM = 110; }, "ENDPSI_M", 20},
        {"safety stop mode 2", [](ViewEntries& e, WorkingValues&) { e.safetyStopIndex = 2; }, "SAFETYTIME", 32},
        {"safety stop off", [](ViewEntries& e, WorkingValues&) { e.safetyStopIndex = 0; }, "SAFETYTIME", 0},
        {"metric stop depth",
         [](ViewEntries& e, WorkingValues&) { e.pairs["Unit_Opt"] = {false, true}; e.stopDepthIndex = 2; },
         "SAFETYDEPTH_M", 2},
        {"metric max depth", [](ViewEntries& e, WorkingValues&) { e.pairs["Unit_Opt"] = {false, true}; e.maxDepthText = "45"; },
         "MAXDEPTH_M", 45},
        {"depth alarm 2 on",
         [](ViewEntries& e, WorkingValues&) { e.pairs["Depth2_Opt"] = {true, false}; }, "MAXDEPTH2", 40},
        {"buddy use off",
         [](ViewEntries& e, WorkingValues&) { e.pairs["TMT23USE_Opt"] = {true, false}; }, "BUDTID2", 222},
        {"gauge timer on", [](ViewEntries& e, WorkingValues&) { e.pairs["GaugeTimer_Opt"] = {true, false}; }, "RESERVED3", 1},
        {"tank 1 off keeps its ID",
         [](ViewEntries& e, WorkingValues&) { e.pairs["Tank1_Opt"] = {false, true}; }, "TID1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because both the edit and StagingColumns can change the
        // entries.
        ViewEntries e = Entries6877();
        WorkingValues v;
        v.TurnPsi = 1000;
        v.EndPsi = 500;
        v.EndPsiM = 35;
        // Runs after the defaults above, so a case can replace a pressure that is otherwise valid.
        c.edit(e, v);
        const SettingsRow row = devicesettings::StagingColumns(6877, e, v, {});
        // No row was loaded, so there is no old value to keep. A switched-off tank therefore reads
        // 0 here and not the ID typed in the view, and a column left out of the row would read 0
        // as well.
        EXPECT_EQ(row.value(c.column).toInt(), c.expected);
    }
}

TEST(StagingColumns, Model6782AndAnUnknownModel) {
    ViewEntries e = Entries6877();
    // Entry 10 of a list that starts at 30 ft in steps of 10 is 30 + 10 * 10 = 130 ft, the same
    // depth that the text names.
    e.maxDepthIndex = 10;
    // ID 0 stands for an unknown model, which has to follow the same rules as 6782 for the columns
    // checked here.
    for (int m : {6782, 0}) {
        SCOPED_TRACE(m);
        WorkingValues v;
        const SettingsRow row = devicesettings::StagingColumns(m, e, v, Loaded6877());
        EXPECT_EQ(row.value("MAXDEPTH").toInt(), 130);
        EXPECT_EQ(row.value("PO2").toInt(), 140);
        // The loaded row has 150 here. Unlike PO2 just above, it is cleared for these models and
        // not kept.
        EXPECT_EQ(row.value("PO2GAS2").toInt(), 0);
        for (const char* c : {"SAFETYTIME", "SAFETYDEPTH", "CONSERVE", "DEEPSTOP", "TMT23USE", "BUDTID1"})
            EXPECT_EQ(row.value(c).toInt(), 0) << c;
        // 1 means off, so all four tanks are off although the view has tanks 1 to 3 ticked.
        for (const char* c : {"TANK1ON", "TANK2ON", "TANK3ON", "TANK4ON"}) EXPECT_EQ(row.value(c).toInt(), 1) << c;
        EXPECT_FALSE(row.contains("MAXDEPTH1_M"));
    }
    // 6782 keeps its audible alarm in box 0, other models in box 1.
    e.pairs["Audible_Opt"] = {true, false};
    WorkingValues v;
    // The same ticked box 0 gives 1 for model 6782 and 0 for 6877, which reads the unticked box 1.
    EXPECT_EQ(devicesettings::StagingColumns(6782, e, v, {}).value("AUDIBLEALARM").toInt(), 1);
    EXPECT_EQ(devicesettings::StagingColumns(6877, e, v, {}).value("AUDIBLEALARM").toInt(), 0);
}

TEST(StagingColumns, PackedFreeDiveAlarmsOf6776) {
    ViewEntries e = Entries6877();
    e.fdwEdtText = "05";
    e.fdwSrtText = "12";
    e.fdwRdiText = "30";
    e.fdwBdsiMinutesText = "1";
    e.fdwBdsiSecondsText = "45";
    WorkingValues v;
    const SettingsRow row = devicesettings::StagingColumns(6776, e, v, {});
    // Four values share one integer, a byte each. From the lowest byte up they are the surface
    // interval 1:45 as 60 + 45 = 105 seconds, then 5, 30 and 12. Loading the working values of
    // this model takes the same layout apart.
    EXPECT_EQ(row.value("RESERVED1").toInt(), 105 | (5 << 8) | (30 << 16) | (12 << 24));
    EXPECT_EQ(row.value("EDTALARM").toInt(), 1);
    // The ordinary EDT column stays 0 although the view holds 1 hour 30 minutes.
    EXPECT_EQ(row.value("EDT").toInt(), 0);
}

TEST(ClockValues, TypedAndFromThePc) {
    ViewEntries e;
    e.clockDate = QDate(2013, 3, 5);
    // With the 12-hour clock and amPm 1, 12 hours are added: 09:30 becomes 21:30. With amPm 0,
    // 12:15 becomes 00:15. The 24-hour case sets amPm to 1 on purpose, and 21:05 must come out
    // unchanged.
    struct Case {
        bool twelveHour;
        int amPm;
        const char* typed;
        const char* expected;
    } cases[] = {{true, 1, "09:30", "21:30:00"}, {true, 0, "09:30", "09:30:00"}, {true, 0, "12:15", "00:15:00"},
                 {false, 1, "21:05", "21:05:00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        e.pairs["Hour_Opt"] = {c.twelveHour, !c.twelveHour};
        e.amPm = c.amPm;
        e.timeText = c.typed;
        const auto clock = devicesettings::ClockValuesOf(e, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        EXPECT_FALSE(clock.setFromPc);
        EXPECT_EQ(clock.date, "03/05/13");
        // A typed time has no seconds, so 00 is added.
        EXPECT_EQ(clock.time, QString(c.expected));
    }
    // From here on the typed date and time no longer count. Both come from the QDateTime passed
    // in, with its seconds.
    e.clockFromPc = true;
    const auto pc = devicesettings::ClockValuesOf(e, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    EXPECT_TRUE(pc.setFromPc);
    EXPECT_EQ(pc.date, "01/02/20");
    EXPECT_EQ(pc.time, "03:04:05");
}

class SaveTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        Globals::SetDCClock = false;
        // The marker text lets a test see that a refused save left the clock values alone.
        Globals::DCClockDate = "old";
        Globals::DCClockTime = "old";
        Globals::StagingSerialNo = 0;
    }
    // Counts staging rows of all models, so a stray row under another model would show too.
    int StagingRows() { return log->Scalar("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = -1").toInt(); }
    QVariant Staged(const char* column) {
        return log->Scalar(QString("SELECT %1 FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO = -1").arg(column));
    }
    // A fixed time keeps the results independent of the computer's clock.
    const QDateTime now{QDate(2020, 1, 2), QTime(3, 4, 5)};
};

TEST_F(SaveTest, OneStagingRowPerModelStartedFromTheLoadedRow) {
    ViewEntries e = Entries6877();
    WorkingValues v;
    ASSERT_TRUE(devicesettings::SaveSettings(6877, e, v, Loaded6877(), 4711, now));
    EXPECT_EQ(StagingRows(), 1);
    EXPECT_EQ(Staged("PO2").toInt(), 140);
    EXPECT_EQ(Staged("TID4").toInt(), 999);
    EXPECT_EQ(Staged("MYINFO").toString(), "Owner");
    // The staging row itself carries serial -1, so the device it was made for is remembered only
    // in this global.
    EXPECT_EQ(Globals::StagingSerialNo, 4711);
    EXPECT_EQ(Globals::DCClockDate, "03/05/13");
    EXPECT_EQ(Globals::DCClockTime, "10:20:00");

    // A second save for another device of the model replaces the same row, whole.
    SettingsRow other = Loaded6877();
    // The view's own text says 1.40, so a staged 120 can only have come from the loaded row.
    other.insert("PO2", 120);
    other.remove("MYINFO");
    ASSERT_TRUE(devicesettings::SaveSettings(6877, e, v, other, 5000, now));
    EXPECT_EQ(StagingRows(), 1);
    EXPECT_EQ(Staged("PO2").toInt(), 120);
    // The new loaded row has no MYINFO. If the save updated the old row in place, "Owner" would
    // still be there.
    EXPECT_TRUE(Staged("MYINFO").isNull());
    EXPECT_EQ(Globals::StagingSerialNo, 5000);
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(SaveTest, ARefusedTimeSavesNothing) {
    // The same hour 25 gives message 726 on the 24-hour clock and 725 on the 12-hour clock.
    // Minutes above 59 give 727, and a time with an unfilled place gives 364.
    struct Case {
        bool twelveHour;
        const char* typed;
        int message;
    } cases[] = {{false, "25:30", 726}, {true, "25:30", 725}, {false, "10:75", 727}, {false, "1_:00", 364}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Only the first message is compared below, so those of the case before have to go.
        dialogs.dialogs.clear();
        ViewEntries e = Entries6877();
        e.pairs["Hour_Opt"] = {c.twelveHour, !c.twelveHour};
        e.timeText = c.typed;
        WorkingValues v;
        EXPECT_FALSE(devicesettings::SaveSettings(6877, e, v, Loaded6877(), 4711, now));
        // The refused text is replaced in the entries, so the view goes on with a valid time.
        EXPECT_EQ(e.timeText, "01:00");
        EXPECT_EQ(Asked().value(0), GetText(c.message));
        EXPECT_EQ(StagingRows(), 0);
        EXPECT_EQ(Globals::DCClockTime, "old");
    }
}

TEST_F(SaveTest, AFailedWriteKeepsThePreviousStagingRowAndSaysSo) {
    ViewEntries e = Entries6877();
    WorkingValues v;
    // Leaves a good staging row with MAXDEPTH 130 for serial 4711, which both failures below must
    // not touch.
    ASSERT_TRUE(devicesettings::SaveSettings(6877, e, v, Loaded6877(), 4711, now));
    // A value that does not fit its column: nothing is written, the message says so.
    ViewEntries bad = Entries6877();
    bad.maxDepthText = "99999";
    EXPECT_FALSE(devicesettings::SaveSettings(6877, bad, v, Loaded6877(), 5000, now));
    EXPECT_EQ(Asked(), QStringList({GetText(5500)}));
    EXPECT_EQ(Staged("MAXDEPTH").toInt(), 130);
    // The remembered serial must change only together with the row. Otherwise the old row would be
    // taken for device 5000.
    EXPECT_EQ(Globals::StagingSerialNo, 4711);
    // The log refuses the row: the previous staging row stays whole.
    log->Execute("CREATE TRIGGER refuse BEFORE INSERT ON DC_SETTINGS BEGIN SELECT RAISE(ABORT, 'refused'); END");
    dialogs.dialogs.clear();
    ViewEntries deeper = Entries6877();
    // 150 fits the column, unlike the value before, so this save gets as far as the insert and
    // fails there.
    deeper.maxDepthText = "150";
    EXPECT_FALSE(devicesettings::SaveSettings(6877, deeper, v, Loaded6877(), 5000, now));
    EXPECT_EQ(Asked(), QStringList({GetText(5500)}));
    // The save replaces the old row, so a failed insert must also undo any removal of it.
    EXPECT_EQ(StagingRows(), 1);
    EXPECT_EQ(Staged("MAXDEPTH").toInt(), 130);
}

}  // namespace
}  // namespace settingstest
