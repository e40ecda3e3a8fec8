// The free-dive depth alarm chain and the buddy transmitter slots, as pure rules.
#include "devicesettings/control_display.h"
#include "devicesettings/free_dive.h"

#include <gtest/gtest.h>

using namespace devicesettings;

namespace {

// Checks two sets of rules without a window or a log: the lists of the free-dive alarms, and the
// sharing of transmitter slots between tanks and buddies. The depth cases fill WorkingValues,
// build the lists from them and may then choose an entry, which changes values and lists together.
// The slot tests keep the ticked boxes in ViewEntries, which TMT_Set and TankDisplayUpdate change;
// the latter also fills a ControlDisplay with what is shown and enabled.
QString First(const ValueList& l) { return l.entries.value(0); }
// A selection of -1 lies outside the entries and gives an empty string, so a list with nothing
// selected compares equal to "".
QString Chosen(const ValueList& l) { return l.entries.value(l.selected); }

// Each alarm must lie at least one step below the water depth of the one before it, 10 FT or 1 M
// deeper. Choosing 100 FT for the first alarm with 100 and 120 behind it moves the second to 110,
// while 120 already fits and stays. With 330 FT the next two values still become 340 and 350, but
// their lists are empty. Model 6782 has no such lists and keeps its values as they are.
TEST(FreeDepthLists, DepthsRiseFromAlarmToAlarm) {
    struct Case {
        const char* name;
        int model;
        bool imperial;
        int d1, d2, d3;               // feet or metres, by the view's unit
        int choose;                   // list chosen in (-1: none)
        const char* chosen;
        int e1, e2, e3;               // the working values afterwards
        const char* first[3];         // each list's first entry ("" when empty)
        const char* shown[3];         // each list's selected entry ("" when none)
    } cases[] = {
        {"all zero", 6877, true, 0, 0, 0, -1, "", 30, 40, 50, {"30 FT", "40 FT", "50 FT"}, {"30 FT", "40 FT", "50 FT"}},
        {"first pushes second", 6877, true, 60, 100, 120, 0, "100 FT", 100, 110, 120,
         {"30 FT", "110 FT", "120 FT"}, {"100 FT", "110 FT", "120 FT"}},
        {"first below second", 6877, true, 40, 100, 120, 0, "60 FT", 60, 100, 120,
         {"30 FT", "70 FT", "110 FT"}, {"60 FT", "100 FT", "120 FT"}},
        {"deepest first alarm", 6877, true, 60, 100, 120, 0, "330 FT", 330, 340, 350,
         {"30 FT", "", ""}, {"330 FT", "", ""}},
        {"metric", 6877, false, 0, 0, 25, -1, "", 10, 11, 25, {"10 M", "11 M", "12 M"}, {"10 M", "11 M", "25 M"}},
        {"metric, coarse model", 6782, false, 12, 20, 30, -1, "", 12, 20, 30, {"", "", ""}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingValues v;
        if (c.imperial) {
            v.MaxDepth1 = c.d1;
            v.MaxDepth2 = c.d2;
            v.MaxDepth3 = c.d3;
        } else {
            v.MaxDepth1M = std::int16_t(c.d1);
            v.MaxDepth2M = std::int16_t(c.d2);
            v.MaxDepth3M = std::int16_t(c.d3);
        }
        // Building the lists also corrects the depths in v: the "all zero" case chooses nothing
        // and still ends at 30, 40 and 50. The lists must therefore be built before the values are
        // compared.
        FreeDepthLists lists = FreeDepthListsOf(c.model, c.imperial, v);
        if (c.choose >= 0) FreeDepthChosen(c.model, c.imperial, c.choose, QString::fromLatin1(c.chosen), v, lists);
        if (c.imperial) {
            EXPECT_EQ(v.MaxDepth1.toInt(), c.e1);
            EXPECT_EQ(v.MaxDepth2.toInt(), c.e2);
            EXPECT_EQ(v.MaxDepth3.toInt(), c.e3);
        } else {
            EXPECT_EQ(v.MaxDepth1M, c.e1);
            EXPECT_EQ(v.MaxDepth2M, c.e2);
            EXPECT_EQ(v.MaxDepth3M, c.e3);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(First(lists[k]), QString::fromLatin1(c.first[k])) << k;
            EXPECT_EQ(Chosen(lists[k]), QString::fromLatin1(c.shown[k])) << k;
        }
    }
    // Metric: alarm 3 at 25 m sits at position 13 of a list starting at 12 m.
    WorkingValues v;
    // The first two alarms are left unset and rise to 10 and 11 m as in the metric case above, so
    // the third list starts at 12 and 25 - 12 gives the position.
    v.MaxDepth3M = 25;
    EXPECT_EQ(FreeDepthListsOf(6877, false, v)[2].selected, 13);
}

TEST(PackedFreeDiveLists, EntriesAndOffPositions) {
    // The first number, 05, stands at position 1, so one entry comes before the numbers.
    EXPECT_EQ(FdwEdtList().entries.size(), 27);
    EXPECT_EQ(FdwEdtList().entries.value(1), "05");
    EXPECT_EQ(FdwSrtList().entries.last(), "30");
    WorkingValues v;
    v.FdwRDI = 50;
    EXPECT_EQ(Chosen(FdwRdiList(true, v)), "50 FT");
    v.FdwRDIMetric = 50;   // beyond the metric list: its last entry
    EXPECT_EQ(Chosen(FdwRdiList(false, v)), "33 M");
}

// Slot n serves tank n (box 0 of its use pair) or buddy n-1 (box 1).
class BuddySlots : public ::testing::Test {
protected:
    // The two boxes of a pair are kept opposite, which is why On needs to read only box 0.
    void Set(const QString& pair, bool on) {
        e.SetBox(pair, 0, on);
        e.SetBox(pair, 1, !on);
    }
    bool On(const QString& pair) const { return e.Box(pair, 0); }
    // The diver ticks box `box` of slot n's use pair.
    void UseClicked(int n, int box) {
        // The order matters: the pair is ticked first, TMT_Set then carries the change to the
        // other slots, and the display is worked out last from the result. TMT_Set counts slots
        // from 0 and takes 1 for a buddy, the reverse of the box 0 state, so box 1 of slot 2
        // becomes TMT_Set(1, 1, e). Clearing d drops what an earlier pass left there.
        Set(QStringLiteral("TMT%1_Opt").arg(n), box == 0);
        TMT_Set(n - 1, box == 0 ? 1 : 0, e);
        d = {};
        TankDisplayUpdate(model, slotCount, e, d, false);
    }
    void Display() {
        d = {};
        TankDisplayUpdate(model, slotCount, e, d, true);
    }
    void AllTanksUsed() {
        for (int n = 2; n <= 4; ++n) Set(QStringLiteral("TMT%1_Opt").arg(n), true);
    }

    std::int32_t model = 6871;
    int slotCount = 4;
    ViewEntries e;
    ControlDisplay d;
};

// With all four tanks on, giving slot 2 to a buddy turns tanks 2 to 4 off and buddies 1 to 3 on,
// and the use pairs of slots 3 and 4 follow without a click.
TEST_F(BuddySlots, SwitchingSlotTwoToBuddiesMovesEveryTransmitterThatIsOn) {
    AllTanksUsed();
    for (int n = 1; n <= 4; ++n) Set(QStringLiteral("Tank%1_Opt").arg(n), true);
    UseClicked(2, 1);
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(On(QStringLiteral("BUD%1_Opt").arg(k))) << k;
    for (int n = 2; n <= 4; ++n) EXPECT_FALSE(On(QStringLiteral("Tank%1_Opt").arg(n))) << n;
    EXPECT_TRUE(e.Box("TMT3_Opt", 1));
    EXPECT_TRUE(e.Box("TMT4_Opt", 1));
    // Each buddy field takes the place of the tank field in the same row: for k = 0, NewBUDTID_0
    // is shown and NewTIDTxt_1 is hidden, both belonging to slot 2.
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(d.Shown(QStringLiteral("NewBUDTID_%1").arg(k))) << k;
        EXPECT_TRUE(d.Enabled(QStringLiteral("NewBUDTID_%1").arg(k))) << k;
        EXPECT_FALSE(d.Shown(QStringLiteral("NewTIDTxt_%1").arg(k + 1))) << k;
    }
    EXPECT_FALSE(d.Shown("BUDLbl_0"));   // the slot captions stand for both rows

    // Slot 3 cannot serve a tank while slot 2 serves a buddy.
    UseClicked(3, 0);
    EXPECT_TRUE(e.Box("TMT3_Opt", 1));
}

// The use pair and the on state move separately. Tank 2 was on, so buddy 1 comes on; tanks 3 and 4
// were off, so buddies 2 and 3 stay off although their slots now serve buddies.
TEST_F(BuddySlots, SlotsAfterABuddySlotServeBuddiesEvenWhenOff) {
    AllTanksUsed();
    Set("Tank1_Opt", true);
    Set("Tank2_Opt", true);
    Set("Tank3_Opt", false);
    Set("Tank4_Opt", false);
    UseClicked(2, 1);
    EXPECT_TRUE(On("BUD1_Opt"));
    EXPECT_FALSE(On("Tank2_Opt"));
    EXPECT_TRUE(e.Box("TMT3_Opt", 1));
    EXPECT_TRUE(e.Box("TMT4_Opt", 1));
    EXPECT_FALSE(On("BUD2_Opt"));
    EXPECT_FALSE(On("BUD3_Opt"));
}

TEST_F(BuddySlots, TankOneOffLocksTheFollowingPairs) {
    AllTanksUsed();
    Set("TMT2_Opt", false);   // slot 2 serves buddy 1, which is on
    Set("BUD1_Opt", true);
    Set("Tank1_Opt", false);
    Set("Tank2_Opt", true);
    // No box is clicked here, so the display pass itself turns tank 2 off because tank 1 is off.
    // Buddy 1 keeps its on state but its pair is locked, while the use pair of slot 2 can still be
    // changed.
    Display();
    EXPECT_FALSE(On("Tank2_Opt"));
    EXPECT_TRUE(On("BUD1_Opt"));
    EXPECT_FALSE(d.Enabled("Tank2_Opt_0"));
    EXPECT_FALSE(d.Enabled("BUD1_Opt_0"));
    EXPECT_TRUE(d.Enabled("TMT2_Opt_0"));
    EXPECT_FALSE(d.Enabled("NewTIDTxt_0"));
    EXPECT_TRUE(d.Shown("TMTLbl_3"));
}

TEST_F(BuddySlots, AThreeSlotModelNeverShowsTheFourthRow) {
    model = 6778;
    slotCount = 3;
    AllTanksUsed();
    for (int n = 1; n <= 3; ++n) Set(QStringLiteral("Tank%1_Opt").arg(n), true);
    Display();
    // TMT_Set is not given the slot count, so the use pair of slot 4 switches to buddies here too.
    // Only the display pass knows that there are three slots and leaves the fourth row hidden.
    UseClicked(2, 1);
    EXPECT_TRUE(e.Box("TMT4_Opt", 1));
    EXPECT_FALSE(d.Shown("TMTLbl_3"));
    EXPECT_FALSE(d.Shown("TMT4_Opt_0"));
}

// With a slot count of 0, each control the update records must be recorded as hidden, both for
// model 6782 and for model 0.
TEST(TankDisplay, ModelsWithoutSlotsShowNoTransmitter) {
    for (std::int32_t m : {6782, 0}) {
        ViewEntries e;
        ControlDisplay d;
        TankDisplayUpdate(m, 0, e, d, true);
        for (const auto& [name, shown] : d.visible) EXPECT_FALSE(shown) << m << " " << name.toStdString();
    }
}

}  // namespace
