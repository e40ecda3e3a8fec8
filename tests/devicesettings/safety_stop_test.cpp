// The safety stop lists.
#include "devicesettings/safety_stop.h"
#include "settings_fixture.h"

using namespace devicesettings;

namespace settingstest {
namespace {

// Checks how the stored safety stop code and depth select entries in the mode, time and depth
// lists, and when the time and depth details are shown. SafetyStopListsOf builds the lists from
// WorkingValues, and SafetyStopChosen then updates those same lists when the diver picks another
// mode.
class SafetyStopTest : public SettingsFixture {};

// The code 17 is 16 + 1: the 16 selects mode 1 and the 1 selects the second time. The codes 18 and
// 48 fall back to mode 1 with the first time, and Null counts as 0. An imperial depth of 5 is past
// the list and selects position 0.
TEST_F(SafetyStopTest, StoredCodesSelectModeTimeAndDepth) {
    struct Case {
        QVariant time;
        bool imperial;
        QVariant depth;
        int depthM;
        int mode, stopTime, stopDepth;
        bool details;
    } cases[] = {
        {17, true, 2, 0, 1, 1, 2, true},    {0, true, 1, 0, 0, -1, 1, false},  {32, true, 0, 0, 2, -1, 0, false},
        {48, true, 0, 0, 1, 0, 0, true},    {18, true, 0, 0, 1, 0, 0, true},   {16, false, 0, 7, 1, 0, 3, true},
        {16, true, 5, 0, 1, 0, 0, true},    {QVariant(), true, QVariant(), 0, 0, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString() + (c.imperial ? " imperial" : " metric"));
        WorkingValues v;
        v.SafetyTime = c.time;
        v.SafetyDepth = c.depth;
        v.SafetyDepthM = std::uint8_t(c.depthM);
        const SafetyStopLists s = SafetyStopListsOf(6877, c.imperial, v);
        EXPECT_TRUE(s.groupShown);
        EXPECT_EQ(s.mode.selected, c.mode);
        EXPECT_EQ(s.time.selected, c.stopTime);
        EXPECT_EQ(s.depth.selected, c.stopDepth);
        EXPECT_EQ(s.detailsShown, c.details);
    }
}

TEST_F(SafetyStopTest, ChoosingAStopShowsItsListsAndOtherModelsHideTheGroup) {
    WorkingValues v;
    v.SafetyTime = 0;
    v.SafetyDepth = 1;
    SafetyStopLists s = SafetyStopListsOf(6877, true, v);
    // The stored code 0 had no time selected, so choosing mode 1 selects the first one, 3. The
    // depth stays at its stored position 1, which is 15.
    SafetyStopChosen(6877, 1, s);
    EXPECT_TRUE(s.detailsShown);
    EXPECT_EQ(s.time.entries.value(s.time.selected), "3");
    EXPECT_EQ(s.depth.entries.value(s.depth.selected), "15");
    SafetyStopChosen(6877, 2, s);
    EXPECT_FALSE(s.detailsShown);

    const SafetyStopLists other = SafetyStopListsOf(6782, true, v);
    EXPECT_FALSE(other.groupShown);
    // The time list is filled even for a model whose group is hidden, with a text before the
    // numbers and nothing selected.
    EXPECT_EQ(other.time.entries, QStringList({Global_Functions::GetText(439), "3", "5"}));
    EXPECT_EQ(other.time.selected, -1);
    EXPECT_TRUE(other.mode.entries.isEmpty());
}

}  // namespace
}  // namespace settingstest
