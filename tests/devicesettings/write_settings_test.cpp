// Settings read from the simulated dive computer, shown in the view's state, edited,
// saved into the staging row and written back into the simulator's settings pages.
#include "devicelink/comm_fixture.h"
#include "devicesettings/settings_choice.h"
#include "devicesettings/view_load.h"
#include "logstore/log_store.h"

using namespace commtest;
using namespace devicesettings;

namespace {

constexpr int kSerial = 123456;

class WriteSettingsTest : public CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        Globals::UILanguageID = 1;
        Globals::StagingSerialNo = 0;
        log->Execute("DELETE FROM DC_PROPERTIES");
        log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING) VALUES (6877, 'TQ03', 'QUARVEL')");
        logstore::LogStore::Instance().RegLastModel = "TQ03";
        builder.SetSerialNumber(kSerial);
    }

    // Reads the device's settings as the top bar's Read Settings does, then shows its row.
    void ReadAndShow() {
        choice.DC_InitDC();   // the Dive Computer view is open on the model
        ASSERT_EQ(choice.DCModelID(), 6877);
        Transfer(devicelink::CommFrm::kReadSettings);
        ASSERT_EQ(Globals::CurrentSerialNo, kSerial);
        choice.DC_InitAll();
        ASSERT_TRUE(choice.Row().has_value());
        ASSERT_EQ(choice.RowSerial(), kSerial);
        LoadView(*choice.Row(), 6877, choice.SerialText(), 8, state);
    }
    // One transfer session on a freshly connected simulator holding the builder's memory
    // (nothing that an earlier session did is left in the line).
    void Transfer(int mode) {
        if (sim) sim->Stop();
        Connect();
        Open(mode);
        Start();
    }
    bool Save(std::int32_t intendedSerial) {
        return SaveSettings(6877, state.entries, state.values, *choice.Row(), intendedSerial, QDateTime::currentDateTime());
    }
    int PageWrites() const {
        int n = 0;
        for (const auto& r : sim->Received()) n += r.request == testsupport::DcRequest::PageWrite;
        return n;
    }

    SettingsChoice choice;
    ViewState state;
};

TEST_F(WriteSettingsTest, AnEditedMaximumDepthReachesTheDiveComputerAndNothingElseChanges) {
    testsupport::DcSettings settings;
    settings.units = 0;
    settings.maxDepth = 130;
    // Values the view's lists can show as they are: a backlight code and depth alarms
    // that are switched on (the view saves the depth of an alarm switched off as 0).
    settings.backlight = 1;
    settings.depth1Alarm = settings.depth2Alarm = settings.depth3Alarm = 1;
    builder.SetSettings(settings);
    ReadAndShow();
    ASSERT_TRUE(state.imperial());
    ASSERT_EQ(state.entries.maxDepthText, "130 FT");
    state.entries.maxDepthText = "150 FT";   // the diver picks 150 ft
    ASSERT_TRUE(Save(choice.RowSerial()));

    Transfer(devicelink::CommFrm::kWriteSettings);
    testsupport::DcSettings expected = settings;
    expected.maxDepth = 150;
    EXPECT_EQ(sim->Page(5), testsupport::DcImageBuilder::EncodePage5(expected)) << Messages().join(" | ").toStdString();
    EXPECT_EQ(sim->Page(7), testsupport::DcImageBuilder::EncodePage7(expected));
    EXPECT_EQ(sim->Page(9), testsupport::DcImageBuilder::EncodePage9(expected));
    EXPECT_EQ(Globals::CurrentSerialNo, kSerial);

    // Afterwards the view shows the device's row with the new depth.
    choice.DC_InitAll();
    EXPECT_EQ(choice.Row()->value("MAXDEPTH").toInt(), 150);
}

TEST_F(WriteSettingsTest, SettingsMadeForAnotherDeviceAreWrittenOnlyWhenTheDiverSaysSo) {
    ReadAndShow();
    state.entries.maxDepthText = "200 FT";
    state.entries.pairs["Unit_Opt"] = {true, false};
    ASSERT_TRUE(Save(999));   // edited for device 999 of this model
    const QByteArray before = builder.Memory();
    dialogs.dialogs.ThenClick(1);   // "No"
    Transfer(devicelink::CommFrm::kWriteSettings);
    ASSERT_FALSE(dialogs.dialogs.asked().empty());
    EXPECT_TRUE(Messages().filter("999").size() == 1) << Messages().join(" | ").toStdString();
    EXPECT_EQ(PageWrites(), 0);
    EXPECT_EQ(sim->Memory(), before);

    dialogs.dialogs.clear();
    dialogs.dialogs.ThenClick(0);   // "Yes"
    Transfer(devicelink::CommFrm::kWriteSettings);
    EXPECT_GT(PageWrites(), 0) << Messages().join(" | ").toStdString();
    EXPECT_NE(sim->Memory(), before);
}

TEST_F(WriteSettingsTest, ARefusedSaveLeavesTheStagingRowForNoWrite) {
    ReadAndShow();
    state.entries.timeText = "25:30";
    EXPECT_FALSE(Save(kSerial));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = -1"), 0);
}

}  // namespace
