// A row loaded into the view and saved without an edit comes back column by column.
#include "devicesettings/view_load.h"
#include "settings_fixture.h"

#include "common/model_tables.h"

using namespace devicesettings;

namespace settingstest {
namespace {

// Loads settings rows into a ViewState with LoadView and turns the state back into columns with
// StagingColumns, expecting the loaded values again. The state holds the entries shown in the view
// and the working values behind them, and saving needs both together with the loaded row. The
// later tests load several rows into one state, to show that nothing of the previous device stays
// and how the tank and buddy columns decide which boxes are ticked.
class RoundTripTest : public SettingsFixture {};

// The set-clock group, the altitude time, the date format and the no-deco list start
// cleared on every load, so the rows hold them cleared too.
SettingsRow Base() {
    // The tank columns are inverted: 0 means on and 1 means off, so TANK4ON = 1 is a tank that is
    // off.
    return {{"ALTTIME", 0}, {"DATES", 0}, {"NDL", 0}, {"SYSTEMCLOCK", 0}, {"TANK4ON", 1}};
}

// The row is taken by value, so the caller's row stays unchanged. Inserting a key that is already
// there replaces its value, which lets a case override a column of Base.
SettingsRow With(SettingsRow row, std::initializer_list<std::pair<const char*, QVariant>> values) {
    for (const auto& [k, v] : values) row.insert(QString::fromLatin1(k), v);
    return row;
}

// The rows hold values that the view's own rules leave alone, so a difference means that loading
// or saving changed a column. Where an alarm is off, its depth of 0 must come back as 0, as
// MAXDEPTH3 does in the first row, even though the free-dive lists raise a zero depth among the
// working values. The first row also carries columns such as MYINFO, which must survive the way
// through the view.
TEST_F(RoundTripTest, UnchangedViewSavesWhatWasLoaded) {
    struct Case {
        const char* name;
        int model;
        const char* serial;
        SettingsRow row;
    } cases[] = {
        {"6877 imperial, tanks on, stop", 6877, "4711",
         With(Base(), {{"HOUR", 1}, {"UNITS", 0}, {"AUDIBLEALARM", 1}, {"FO2", 0}, {"RECEIVER", 0}, {"GAUGE", 0},
                       {"WATER", 1}, {"CONSERVE", 1}, {"DEEPSTOP", 1}, {"MAXDEPTH", 130}, {"MAXDEPTH_M", 40},
                       {"EDT", 145}, {"TURNPSI", 1500}, {"TURNPSI_M", 100}, {"ENDPSI", 700}, {"ENDPSI_M", 50},
                       {"MAXNIBG", 6}, {"DTR", 5}, {"PO2", 140}, {"PO2GAS2", 150}, {"PO2GAS3", 160},
                       {"BACKLIGHT", 2}, {"SAFETYTIME", 17}, {"SAFETYDEPTH", 2}, {"SAFETYDEPTH_M", 1},
                       {"DIVESAMPLE", 2}, {"TANK1ON", 0}, {"TANK2ON", 0}, {"TANK3ON", 1}, {"TID1", 123456},
                       {"TID2", 222222}, {"TID3", 0}, {"TID4", 9}, {"EDTALARM", 1}, {"DEPTH1ALARM", 1},
                       {"DEPTH2ALARM", 1}, {"DEPTH3ALARM", 0}, {"MAXDEPTH1", 60}, {"MAXDEPTH2", 90},
                       {"MAXDEPTH3", 0}, {"MAXDEPTH1_M", 18}, {"MAXDEPTH2_M", 27}, {"MAXDEPTH3_M", 0},
                       {"TMT23USE", 0}, {"BUDTID1", 0}, {"BUDTID2", 0}, {"RESERVED3", 5}, {"RESERVED1", 77},
                       {"ALARMDURATION", 2}, {"MYINFO", "Kept"}})},
        {"6877 metric, tanks off, no stop", 6877, "4711",
         With(Base(), {{"HOUR", 0}, {"UNITS", 1}, {"AUDIBLEALARM", 0}, {"FO2", 1}, {"RECEIVER", 1}, {"GAUGE", 1},
                       {"WATER", 0}, {"CONSERVE", 0}, {"DEEPSTOP", 0}, {"MAXDEPTH", 100}, {"MAXDEPTH_M", 55},
                       {"EDT", 300}, {"TURNPSI", 0}, {"TURNPSI_M", 0}, {"ENDPSI", 300}, {"ENDPSI_M", 20},
                       {"MAXNIBG", 1}, {"DTR", 0}, {"PO2", 120}, {"BACKLIGHT", 0}, {"SAFETYTIME", 0},
                       {"SAFETYDEPTH", 0}, {"SAFETYDEPTH_M", 0}, {"DIVESAMPLE", 0}, {"TANK1ON", 1},
                       {"TANK2ON", 1}, {"TANK3ON", 1}, {"TID1", 0}, {"TID2", 0}, {"TID3", 0}, {"EDTALARM", 0},
                       {"DEPTH1ALARM", 0}, {"DEPTH2ALARM", 0}, {"DEPTH3ALARM", 0}, {"MAXDEPTH1", 0},
                       {"MAXDEPTH2", 0}, {"MAXDEPTH3", 0}, {"MAXDEPTH1_M", 0}, {"MAXDEPTH2_M", 0},
                       {"MAXDEPTH3_M", 0}, {"TMT23USE", 1}, {"BUDTID1", 1000111}, {"BUDTID2", 1000222},
                       {"RESERVED3", 4}})},
        {"6782 imperial", 6782, "1234",
         With(Base(), {{"HOUR", 1}, {"UNITS", 0}, {"AUDIBLEALARM", 1}, {"FO2", 1}, {"RECEIVER", 0}, {"GAUGE", 0},
                       {"WATER", 1}, {"CONSERVE", 0}, {"DEEPSTOP", 0}, {"MAXDEPTH", 150}, {"EDT", 215},
                       {"TURNPSI", 1000}, {"ENDPSI", 500}, {"MAXNIBG", 8}, {"DTR", 3}, {"PO2", 150},
                       {"PO2GAS2", 0}, {"PO2GAS3", 0}, {"BACKLIGHT", 1}, {"SAFETYTIME", 0}, {"SAFETYDEPTH", 0},
                       {"DIVESAMPLE", 5}, {"TANK1ON", 1}, {"TANK2ON", 1}, {"TANK3ON", 1}, {"TMT23USE", 0},
                       {"BUDTID1", 0}, {"BUDTID2", 0}})},
        {"6877 factory row", 6877, "",
         With(Base(), {{"HOUR", 0}, {"UNITS", 0}, {"AUDIBLEALARM", 1}, {"FO2", 0}, {"RECEIVER", 0}, {"GAUGE", 0},
                       {"WATER", 0}, {"CONSERVE", 0}, {"DEEPSTOP", 0}, {"MAXDEPTH", 330}, {"MAXDEPTH_M", 100},
                       {"EDT", 10}, {"TURNPSI", 3000}, {"TURNPSI_M", 205}, {"ENDPSI", 1500}, {"ENDPSI_M", 105},
                       {"MAXNIBG", 7}, {"DTR", 20}, {"PO2", 160}, {"BACKLIGHT", 0}, {"SAFETYTIME", 32},
                       {"SAFETYDEPTH", 0}, {"DIVESAMPLE", 3}, {"TANK1ON", 1}, {"TANK2ON", 1}, {"TANK3ON", 1},
                       {"EDTALARM", 0}, {"DEPTH1ALARM", 1}, {"DEPTH2ALARM", 0}, {"DEPTH3ALARM", 0},
                       {"MAXDEPTH1", 330}, {"MAXDEPTH2", 0}, {"MAXDEPTH3", 0}, {"MAXDEPTH1_M", 100},
                       {"MAXDEPTH2_M", 0}, {"MAXDEPTH3_M", 0}, {"TMT23USE", 0}, {"BUDTID1", 0}, {"BUDTID2", 0},
                       {"RESERVED3", 0}, {"FIRMWAREREV", "3G"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases switch between models 6877 and 6782, so the bar graph zones are loaded for the
        // case's model before its view is.
        Global_Functions::LoadBarGraphZones(c.model);
        ViewState s;
        LoadView(c.row, c.model, c.serial, 8, s);
        // The loaded row goes in again because a column can keep its stored value when the view
        // has nothing to put there, as TID2 does when the second transmitter's box is empty.
        const SettingsRow saved = StagingColumns(c.model, s.entries, s.values, c.row);
        // Only the columns of the loaded row are compared, so further columns in the saved row do
        // not matter. Comparing as text makes the number 1 equal to "1"; a column missing from the
        // saved row reads as an empty string and fails against any number.
        for (auto it = c.row.constBegin(); it != c.row.constEnd(); ++it)
            EXPECT_EQ(saved.value(it.key()).toString(), it->toString()) << it.key().toStdString();
    }
}

// Both devices are loaded into the same state with no reset between them, so LoadView itself must
// empty the second box. Otherwise 4321 of the first device would be saved for the second one.
TEST_F(RoundTripTest, TransmitterIdsOfAnotherDeviceAreNotCarriedOver) {
    ViewState s;
    LoadView({{"TANK1ON", 0}, {"TANK2ON", 0}, {"TID1", 1111}, {"TID2", 4321}}, 6877, "1", 8, s);
    EXPECT_EQ(s.entries.tidText[1], "4321");
    // The next device has no second transmitter: its box is empty and its TID2 stays.
    LoadView({{"TANK1ON", 0}, {"TANK2ON", 1}, {"TID1", 2222}, {"TID2", 0}}, 6877, "2", 8, s);
    EXPECT_EQ(s.entries.tidText[1], "");
    // The row passed here has no TID1, so the 2222 checked below can only come from the view's
    // state.
    const SettingsRow saved = StagingColumns(6877, s.entries, s.values, {{"TID2", 0}});
    EXPECT_EQ(saved.value("TID2").toInt(), 0);
    EXPECT_EQ(saved.value("TID1").toInt(), 2222);
}

TEST_F(RoundTripTest, TanksFollowTheFirstTankAndBuddySlotsLoadOff) {
    ViewState s;
    // Tanks 2 and 3 are stored as on, but tank 1 is off and takes them with it.
    LoadView({{"TANK1ON", 1}, {"TANK2ON", 0}, {"TANK3ON", 0}}, 6877, "1", 8, s);
    EXPECT_FALSE(s.entries.Box("Tank2_Opt", 0));
    EXPECT_FALSE(s.entries.Box("Tank3_Opt", 0));
    // A buddy id other than 0 gives slot 2 to buddy 1, so tank 2 loads as off although TANK2ON
    // says on. The id is shown without its leading million: 1000123 becomes 123.
    LoadView({{"TANK1ON", 0}, {"TANK2ON", 0}, {"BUDTID1", 1000123}}, 6877, "1", 8, s);
    EXPECT_FALSE(s.entries.Box("Tank2_Opt", 0));   // slot 2 serves buddy 1
    EXPECT_EQ(s.entries.budTidText[0], "123");
    // Tank 1 is on in this row, so tank 3 is off because of the Null and not because of the first
    // tank. Box 1 is the off half of the pair.
    LoadView({{"TANK1ON", 0}, {"TANK3ON", QVariant()}}, 6877, "1", 8, s);
    EXPECT_TRUE(s.entries.Box("Tank3_Opt", 1));    // Null counts as off
}

}  // namespace
}  // namespace settingstest
