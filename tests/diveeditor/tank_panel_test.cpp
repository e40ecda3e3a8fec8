// The tank pages as the Dive view loads a dive into them: the On/Off pairs and their
// cascade, the gas lists, the pages offered, the tank times and depths.
#include "dive_frm_fixture.h"

#include "diveeditor/tank_panel.h"

#include <QComboBox>
#include <QTabWidget>

using namespace divetest;

namespace {

// Drives the tank pages of a real Dive view through stored rows, clicks and typed text. A test
// adds a dive row, opens it, then compares the boxes with the current dive record, the edit state
// or the stored row. Rows must be in the log before Open or Show, since loading is what fills the
// pages. Tank numbers start at 1 in Check and IsTankShown but at 0 in TIDTxt, Combo1 and the
// form's arrays, so tank 1's transmitter box is TIDTxt(0).
class TankPanelTest : public DiveFrmTest {
protected:
    TankPanel* Tanks() const { return form->Tanks(); }
    // Moves the open Dive view to another dive, as the main window does.
    void Show(int diveId) {
        // Callers add the dive after Open, so the list is reopened before moving to it. A failed
        // assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        MDI_Module::MoveToDiveID(diveId);
        Reload();
    }
    // Reads the four On boxes and also checks that exactly one box of each On/Off pair is ticked.
    std::vector<bool> OnBoxes() const {
        std::vector<bool> on;
        for (int tank = 1; tank <= 4; ++tank) {
            on.push_back(Tanks()->Check(tank, 0)->isChecked());
            EXPECT_NE(Tanks()->Check(tank, 0)->isChecked(), Tanks()->Check(tank, 1)->isChecked()) << "tank " << tank;
        }
        return on;
    }
    std::vector<bool> TransmittersEnabled() const {
        std::vector<bool> enabled;
        for (int t = 0; t < 4; ++t) enabled.push_back(Tanks()->TIDTxt(t)->isEnabled());
        return enabled;
    }
    std::vector<bool> PagesShown() const {
        std::vector<bool> shown;
        for (int tank = 1; tank <= 4; ++tank) shown.push_back(Tanks()->IsTankShown(tank));
        return shown;
    }
    // Columns the caller passes win over the -1 for on: {"TANK1ON", 0} stays 0 while tanks 2 to 4
    // are added as on.
    static Row AllTanksOn(Row more = {}) {
        for (const char* c : {"TANK1ON", "TANK2ON", "TANK3ON", "TANK4ON"}) more.emplace(c, -1);
        return more;
    }
};

}  // namespace

TEST_F(TankPanelTest, SwitchingALowerTankOffSwitchesEveryHigherTankOff) {
    Open(AddDive(AllTanksOn({{"MODELID", 6877}, {"TID1", 345}})));
    EXPECT_EQ(OnBoxes(), (std::vector<bool>{true, true, true, true}));
    // Transmitter numbers are padded to six digits, and a missing one leaves the box empty.
    EXPECT_EQ(Tanks()->TIDTxt(0)->text(), "000345");
    EXPECT_EQ(Tanks()->TIDTxt(1)->text(), "");

    Tanks()->Check(1, 1)->click();   // tank 1's Off box
    EXPECT_EQ(OnBoxes(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(TransmittersEnabled(), (std::vector<bool>{false, false, false, false}));
    // The cascade must reach the dive record too, not just the boxes.
    EXPECT_FALSE(MDI_Module::CurrentDive().Tank4On);
    EXPECT_EQ(EditState(), MDI_Module::kEditsPending);

    // With tank 2 off, tank 3 cannot be switched on.
    Tanks()->Check(1, 0)->click();
    Tanks()->Check(3, 0)->click();
    // Tank 1 coming back on does not bring back the tanks it took down with it.
    EXPECT_EQ(OnBoxes(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(TransmittersEnabled(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(TankPanelTest, ARecordedDiveKeepsItsSwitchesAndLoadsThemCascaded) {
    Open(AddDive(AllTanksOn({{"MODELID", 6877}, {"DATATYPE", 1}})));
    // On a recorded dive (DATATYPE 1) the click must bounce back and leave no pending edit.
    Tanks()->Check(2, 1)->click();
    EXPECT_EQ(OnBoxes(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(EditState(), MDI_Module::kNoEdits);

    // Recorded with tank 1 off: every tank shows off, no transmitter box is usable.
    const int off = AddDive(AllTanksOn({{"LIFETIMEDIVENO", 2}, {"MODELID", 6877}, {"DATATYPE", 1}, {"TANK1ON", 0}}));
    Show(off);
    EXPECT_EQ(OnBoxes(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(TransmittersEnabled(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(TankPanelTest, ABuddysTransmitterTakesTheNextTankAway) {
    const int id = AddDive(AllTanksOn({{"MODELID", 6876}, {"DATATYPE", 1}}));
    // The settings row goes in before Open so that loading sees it. The buddy's transmitter turns
    // tank 2 off although TANK2ON is stored as on, and tanks 3 and 4 follow by the cascade.
    log->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS, HOUR, BUDTID1) VALUES (?, 0, 1, 1234567)", {id});
    Open(id);
    EXPECT_EQ(OnBoxes(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(TankPanelTest, GasListsFollowTheModelGroupAndSelectTheStoredGas) {
    struct Case {
        int model;
        int firstListEntries;
    };
    // Only tank 1's list changes length with the model; the lists of tanks 2 to 4 have 81 entries
    // for every model here.
    const Case cases[] = {{6789, 81}, {6790, 81}, {6870, 81}, {6871, 81}, {6877, 31}, {6782, 31}, {0, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const int id = AddDive({{"MODELID", c.model}, {"FO2", 32}, {"FO2GAS2", 21}, {"FO2GAS3", 20}});
        Open(id);
        EXPECT_EQ(Tanks()->Combo1(0)->count(), c.firstListEntries);
        for (int t = 1; t < 4; ++t) EXPECT_EQ(Tanks()->Combo1(t)->count(), 81);
        EXPECT_EQ(Tanks()->Combo1(0)->currentText(), "32%");
        // An entry's position is the stored value less 20: 21 sits at 1, and 20, the value kept
        // for air, at 0.
        EXPECT_EQ(Tanks()->Combo1(1)->currentIndex(), 1);
        EXPECT_EQ(Tanks()->Combo1(2)->currentIndex(), 0);
        EXPECT_EQ(Tanks()->Combo1(2)->currentText(), Global_Functions::GetText(627));
        EXPECT_TRUE(MDI_Module::CurrentDive().IsNitrox);
        log->Execute("DELETE FROM DIVEDATA");
    }

    // A gauge dive breathes no nitrox; leaving tank 1's list takes its gas.
    Open(AddDive({{"DATATYPE", 16}, {"FO2", 32}}));
    EXPECT_FALSE(MDI_Module::CurrentDive().IsNitrox);
    // Position 15 means 35. Setting the index only changes the list; leaving it is what puts the
    // gas into the dive.
    Tanks()->Combo1(0)->setCurrentIndex(15);
    Leave(Tanks()->Combo1(0));
    EXPECT_EQ(MDI_Module::CurrentDive().FO2.toInt(), 35);
}

TEST_F(TankPanelTest, PagesOfferedByModelAndByATypedModelName) {
    struct Case {
        int model, dataType;
        std::vector<bool> pages;
    };
    // The data type counts as well as the model: 6782 offers three pages with type 8 but one with
    // type 0.
    const Case cases[] = {{6870, 1, {true, true, false, false}},
                          {6871, 1, {true, true, true, true}},
                          {6877, 1, {true, true, true, false}},
                          {6782, 8, {true, true, true, false}},
                          {6782, 0, {true, false, false, false}}};
    // The dives of earlier cases stay in the log, so each new one gets its own number.
    int ltdn = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Open(AddDive({{"LIFETIMEDIVENO", ++ltdn}, {"MODELID", c.model}, {"DATATYPE", c.dataType}}));
        EXPECT_EQ(PagesShown(), c.pages);
    }

    // Typed by hand: the model name box decides, case ignored, "GARO4" first.
    Open(AddDive({{"LIFETIMEDIVENO", ++ltdn}, {"MODELID", 6782}}));
    // The names run from four pages to three to one, so pages must also be withdrawn. "My Brix"
    // shows that the match need not be at the start.
    Type(Box("NewText3_9"), "garo4 pro");
    EXPECT_EQ(PagesShown(), (std::vector<bool>{true, true, true, true}));
    Type(Box("NewText3_9"), "My Brix");
    EXPECT_EQ(PagesShown(), (std::vector<bool>{true, true, true, false}));
    Type(Box("NewText3_9"), "TQ03");
    EXPECT_EQ(PagesShown(), (std::vector<bool>{true, false, false, false}));

    // A recorded dive keeps the pages of its model.
    Open(AddDive({{"LIFETIMEDIVENO", ++ltdn}, {"MODELID", 6782}, {"DATATYPE", 1}}));
    // Calls the handler directly; on a dive not recorded this name would offer all four pages.
    Tanks()->ModelNameTyped("GARO4");
    EXPECT_EQ(PagesShown(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(TankPanelTest, ASingleTankDiveGetsItsMissingTankTimeAndDepthFromTheDive) {
    // A zero time and a null depth both count as missing. BTIME is in minutes and BTIME1 in
    // seconds, so 45 becomes 45 * 60 = 2700.
    const int repaired = AddDive({{"BTIME", 45}, {"BTIME1", 0}, {"AVGDEPTH", 50.5}, {"AVGDEPTH1", QVariant()}});
    Open(repaired);
    // Nothing was saved here: opening the dive alone writes the filled-in values to the log.
    EXPECT_EQ(Stored("BTIME1", repaired).toInt(), 2700);
    EXPECT_DOUBLE_EQ(Stored("AVGDEPTH1", repaired).toDouble(), 50.5);
    EXPECT_EQ(Box("NewText3_28")->text(), "45");
    EXPECT_EQ(form->TankBottomSeconds[0], 2700);
    EXPECT_DOUBLE_EQ(form->TankAvgDepth[0], 50.5);

    // A tank time already present is kept, not replaced by the dive's 50 minutes. 1830 seconds are
    // 30.5 minutes, and tank 1's box shows 30.
    const int kept = AddDive({{"LIFETIMEDIVENO", 2}, {"BTIME", 50}, {"BTIME1", 1830}, {"AVGDEPTH1", 40}});
    Show(kept);
    EXPECT_EQ(Stored("BTIME1", kept).toInt(), 1830);
    EXPECT_EQ(Box("NewText3_28")->text(), "30");

    // Per-tank values show minutes with one decimal.
    const int perTank = AddDive({{"LIFETIMEDIVENO", 3}, {"MODELID", 6877}, {"BTIME2", 90}, {"BTIME3", QVariant()}});
    Show(perTank);
    EXPECT_EQ(Box("NewText3_15")->text(), "1.5");
    EXPECT_EQ(Box("NewText3_18")->text(), "0");
    EXPECT_EQ(form->TankBottomSeconds[2], 0);
}

TEST_F(TankPanelTest, TheCheckTakesOnlyWhatTheDiverChanged) {
    DefaultUnits(1, 1);
    const int id = AddDive({{"MODELID", 6877}, {"SPSI", 2905}, {"EPSI", 725}, {"SPSI2", 3000}, {"FO2GAS2", 32},
                            {"AVGDEPTH2", 50.3}, {"BTIME2", 2460}});
    Open(id);
    auto row = [] { return MDI_Module::DiveListRS(); };
    // Set by hand because nothing has been typed yet, so the check runs on untouched boxes.
    MDI_Module::Nav().DiveEditState = MDI_Module::kEditsPending;
    EXPECT_EQ(Tanks()->TakeEdits(*row()), TankPanel::TankTakeResult::Unchanged);
    // The boxes show bar, and bar converts back to tens of psi, so rereading an untouched box
    // would lose the 2905.
    EXPECT_EQ(MDI_Module::CurrentDive().SPSI.toDouble(), 2905);

    // Tank 2 back to air, and a new end pressure for tank 1.
    Tanks()->Combo1(1)->setCurrentIndex(0);
    // 40 bar are 580.15 psi, kept as 580.
    Type(Box("NewText3_7"), "40");
    EXPECT_EQ(Tanks()->TakeEdits(*row()), TankPanel::TankTakeResult::Changed);
    EXPECT_EQ(MDI_Module::CurrentDive().FO2Gas2.toInt(), 20);
    EXPECT_EQ(MDI_Module::CurrentDive().EPSI.toDouble(), 580);

    // A pressure the unit system cannot hold stops the check with the stored value back.
    Box("NewText3_16")->setText("2300");
    // Opened just before the check, so the single message counted below comes from it.
    testsupport::DialogsScope scope;
    EXPECT_EQ(Tanks()->TakeEdits(*row()), TankPanel::TankTakeResult::Invalid);
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(465));
    EXPECT_EQ(Box("NewText3_16")->text(), "206.9");   // 3000 psi: 206.85 bar
}
