// The model list, the serial list and the row the settings view shows.
#include "devicesettings/settings_choice.h"
#include "settings_fixture.h"

#include "common/registry_files_shell.h"

using devicesettings::SettingsChoice;
using Global_Functions::GetText;

namespace settingstest {
namespace {

// Every test here starts with TQ03 remembered and five models in the log, of which only TQ02 and
// TQ03 belong in the list. The other three each break a different rule: an excluded ID, an ID
// below the range, and a foreign maker that shares ID 6877 with TQ03. No settings rows exist yet,
// so each test adds the rows it needs before it opens the choice.
class ChoiceTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        AddModel(6877, "TQ03");
        AddModel(6782, "TQ02");
        AddModel(6776, "TQ00");                                     // excluded model
        AddModel(6500, "OLD1");                                     // below the range
        AddModel(6877, "OTHER", "SOMEONE");                         // another maker
        // Counts the row loads, so a test can tell a row that was kept from the same row loaded
        // again.
        choice.OnRowLoaded = [this] { ++loads; };
        // This has to follow the base SetUp, which puts a model name into the store that is not in
        // the list.
        logstore::LogStore::Instance().RegLastModel = "TQ03";
    }
    // Gives -1 when no row is loaded, so that a missing row cannot pass for one with MAXDEPTH 0.
    int RowMaxDepth() const { return choice.Row() ? choice.Row()->value("MAXDEPTH").toInt() : -1; }

    SettingsChoice choice;
    int loads = 0;
};

TEST_F(ChoiceTest, ListsTheBrandsModelsAndTakesTheRememberedOneWithoutRegardToCase) {
    logstore::LogStore::Instance().RegLastModel = "tq03";
    AddRow(6877, 0, 100);
    choice.DC_InitDC();
    // The models were added with TQ03 first, so this order also shows that the list is sorted.
    EXPECT_EQ(choice.Models(), QStringList({"TQ02", "TQ03"}));
    // The box keeps the remembered spelling, while the navigation state, the store and the
    // registry below take the spelling of the log.
    EXPECT_EQ(choice.ModelText(), "tq03");
    EXPECT_EQ(MDI_Module::Nav().SelectedModelName, "TQ03");
    EXPECT_EQ(MDI_Module::Nav().ExpectedModelName, "TQ03");
    EXPECT_EQ(choice.DCModelID(), 6877);
    // The model ID is split into two halves that become character codes: 6877 gives 68 and 77,
    // which are D and M, so the code reads QVNDM.
    EXPECT_EQ(choice.FirmwareCode(), QString("QVN") + QChar(68) + QChar(77));
    EXPECT_EQ(logstore::LogStore::Instance().RegLastModel, "TQ03");
    EXPECT_EQ(Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                                   "LastModel"),
              "TQ03");
    EXPECT_TRUE(choice.FreeDiveTabShown());
    EXPECT_TRUE(frame.visible["CheckFirmware"]);
    EXPECT_TRUE(frame.visible["bar1"]);
    EXPECT_EQ(choice.SettingsNiBarSegments(), 8);
    EXPECT_EQ(RowMaxDepth(), 100);              // no device: the factory row
    EXPECT_TRUE(choice.Serials().isEmpty());
    EXPECT_EQ(choice.SerialText(), "");
    EXPECT_TRUE(choice.PicturePath().isEmpty());  // no picture file: hidden, no message
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(ChoiceTest, AnUnknownRememberedModelTakesTheFirstAndModel6782HidesFreeDiveAndTools) {
    logstore::LogStore::Instance().RegLastModel = "KAVO1";
    AddRow(6782, 0, 60);
    choice.DC_InitDC();
    EXPECT_EQ(choice.ModelText(), "TQ02");
    EXPECT_EQ(choice.DCModelID(), 6782);
    EXPECT_FALSE(choice.FreeDiveTabShown());
    EXPECT_FALSE(frame.visible["CheckFirmware"]);
    EXPECT_FALSE(frame.visible["bar2"]);
    EXPECT_EQ(choice.SettingsNiBarSegments(), 8);
    EXPECT_EQ(RowMaxDepth(), 60);
}

TEST_F(ChoiceTest, NoModelOfTheBrandGivesMessage199AndAnEmptyList) {
    // The other maker's model stays in the table, so an empty list also shows that models are
    // filtered by maker.
    log->Execute("DELETE FROM DC_PROPERTIES WHERE MANUFACTURING = 'QUARVEL'");
    logstore::LogStore::Instance().RegLastModel = "KAVO1";
    MDI_Module::Nav().SelectedModelName = "KEPT";
    choice.DC_InitDC();
    EXPECT_TRUE(choice.Models().isEmpty());
    EXPECT_EQ(Asked(), QStringList({GetText(199)}));
    // With nothing to select, the navigation state must not be overwritten and no row may be
    // loaded.
    EXPECT_EQ(MDI_Module::Nav().SelectedModelName, "KEPT");
    EXPECT_EQ(loads, 0);
}

// Which device row the model choice shows.
TEST_F(ChoiceTest, TheRememberedSerialElseTheLowestDeviceRowIsShownNeverTheStagingRow) {
    // The rows below use serial -1 for staging, 0 for the factory and 1234 and 5678 for devices.
    // Serial 42 has no row, so the choice falls back to 1234, the lowest serial above 0.
    struct Case {
        const char* name;
        QString rememberedModel;
        int rememberedSerial;
        int expectedSerial;
    } cases[] = {
        {"remembered serial of the model", "TQ03", 5678, 5678},
        {"remembered serial unknown", "TQ03", 42, 1234},
        // The model choice remembers the model before it looks at the serial, so a serial
        // remembered under another model counts when this model has a device of that serial.
        {"serial remembered under another model", "TQ02", 5678, 5678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds its rows and uses a new SettingsChoice, so neither rows nor a
        // selection carry over from the case before.
        log->Execute("DELETE FROM DC_SETTINGS");
        AddRow(6877, -1, 1);
        AddRow(6877, 0, 2);
        AddRow(6877, 1234, 3);
        AddRow(6877, 5678, 4);
        auto& store = logstore::LogStore::Instance();
        store.RegLastModel = c.rememberedModel;
        store.RegLastModelSN = c.rememberedSerial;
        SettingsChoice fresh;
        // Pick the model as the diver does.
        fresh.ModelChosen("TQ03");
        EXPECT_EQ(fresh.Serials(), QStringList({"1234", "5678"}));
        EXPECT_EQ(fresh.SerialText(), QString::number(c.expectedSerial));
        EXPECT_EQ(fresh.RowSerial(), c.expectedSerial);
        EXPECT_EQ(Globals::CurrentSerialNo, c.expectedSerial);
        // The fallback is remembered too: after the case with serial 42 the store holds 1234.
        EXPECT_EQ(store.RegLastModelSN, c.expectedSerial);
    }
}

TEST_F(ChoiceTest, AfterATransferTheDeviceJustServedIsListedAndShown) {
    AddRow(6877, 0, 2);
    AddRow(6877, 1234, 3);
    choice.DC_InitDC();
    ASSERT_EQ(choice.RowSerial(), 1234);
    // This row arrives after the view was opened, so DC_InitAll has to read the serials again to
    // list it.
    AddRow(6877, 999, 9);
    Globals::CurrentSerialNo = 999;
    choice.DC_InitAll();
    // The order is numeric. Sorted as text, 1234 would come before 999.
    EXPECT_EQ(choice.Serials(), QStringList({"999", "1234"}));
    EXPECT_EQ(choice.SerialText(), "999");
    EXPECT_EQ(RowMaxDepth(), 9);

    // A serial without a row: listed without selection, the row shown stays.
    const int before = loads;
    Globals::CurrentSerialNo = 31337;
    choice.DC_InitAll();
    EXPECT_EQ(choice.SerialText(), "");
    EXPECT_EQ(RowMaxDepth(), 9);
    EXPECT_EQ(loads, before);
}

TEST_F(ChoiceTest, LastAndFactoryCommands) {
    AddRow(6877, 0, 2);
    AddRow(6877, 1234, 3);
    choice.DC_InitDC();
    // Loads the row with serial 0, whose MAXDEPTH is 2. GetLastSetting then returns to the row of
    // serial 1234 with 3.
    choice.GetDefaultSetting();
    EXPECT_EQ(RowMaxDepth(), 2);
    EXPECT_EQ(choice.SerialText(), "1234");     // the serial list is left alone
    choice.GetLastSetting();
    EXPECT_EQ(RowMaxDepth(), 3);

    // A model without device rows: "LastSettings" loads the factory row, no message.
    AddRow(6782, 0, 7);
    choice.ModelChosen("TQ02");
    EXPECT_EQ(RowMaxDepth(), 7);
    choice.GetDefaultSetting();
    // Changing the stored row makes the next check meaningful: 8 can only appear if GetLastSetting
    // reads the log again instead of keeping the 7 already loaded.
    log->Execute("UPDATE DC_SETTINGS SET MAXDEPTH = 8 WHERE DCID = 6782");
    choice.GetLastSetting();
    EXPECT_EQ(RowMaxDepth(), 8);
    EXPECT_TRUE(Asked().isEmpty());

    // Without a factory row: message 393, the row shown stays.
    log->Execute("DELETE FROM DC_SETTINGS WHERE DCID = 6782");
    choice.GetDefaultSetting();
    EXPECT_EQ(Asked(), QStringList({GetText(393)}));
    EXPECT_EQ(RowMaxDepth(), 8);
}

TEST_F(ChoiceTest, OnlyAWellFormedSerialIsTaken) {
    AddRow(6877, 0, 2);
    AddRow(6877, 1234, 3);
    choice.DC_InitDC();
    // 0 and -1 are the factory and staging rows and cannot be chosen as devices. The text that
    // begins with 1234 must be refused as a whole, not cut at the first wrong character, and
    // 9999999999 does not fit a 32-bit integer.
    for (const char* bad : {"", "12a", "1234; DROP TABLE DC_SETTINGS", "-1", "0", "1e3", "9999999999"}) {
        SCOPED_TRACE(bad);
        choice.SerialChosen(QString::fromLatin1(bad));
        EXPECT_EQ(Globals::CurrentSerialNo, 1234);
        EXPECT_EQ(choice.RowSerial(), 1234);
    }
    // Spaces around the digits are allowed and dropped.
    EXPECT_EQ(devicesettings::ParseSerialText(" 42 "), 42);
}

TEST_F(ChoiceTest, ReopeningKeepsModelAndSerial) {
    // A second name for ID 6877 that sorts before TQ03. If the view were reopened by ID alone, it
    // could come back with this name.
    AddModel(6877, "TQ 03");
    AddRow(6877, 0, 2);
    AddRow(6877, 1234, 3);
    AddRow(6877, 5678, 4);
    choice.DC_InitDC();
    choice.ModelChosen("TQ03");
    choice.SerialChosen("5678");
    // Closing the view stores the serial; a new view starts from the remembered values.
    logstore::LogStore::Instance().RegLastModelSN = Globals::CurrentSerialNo;
    SettingsChoice reopened;
    reopened.DC_InitDC();
    EXPECT_EQ(reopened.ModelText(), "TQ03");
    EXPECT_EQ(reopened.RowSerial(), 5678);
}

}  // namespace
}  // namespace settingstest
