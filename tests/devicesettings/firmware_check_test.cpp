// The firmware check's arguments and the owner's address it sends.
#include "devicesettings/firmware_check.h"
#include "devicesettings/settings_choice.h"
#include "settings_fixture.h"

#include "support/recording_desktop.h"

namespace settingstest {
namespace {

// Checks how the firmware text shown in the view becomes one field of the update checker's command
// line, and when the owner's address goes along with it. The first two tests call the text
// functions directly. The fixture's tests set the owner in the log's USERINFO table, start the
// check and read the arguments back from the recording desktop.
TEST(FirmwareField, Normalisation) {
    struct Case {
        const char* shown;
        int model;
        const char* expected;
    } cases[] = {
        {"XX", 6877, "1A.00"},     {"XX.05", 6877, "1A.00"}, {"xx", 6871, "1A.01"},  {"XX", 6778, "1A.01"},
        {"3G", 6877, "3G.00"},     {"", 6877, "1A.00"},      {"3", 6877, "1A.00"},   {" 3G.07 ", 6877, "3G.07"},
        {"3G 1 1", 6877, "3G11"},  // a blank never splits the field
    };
    // Text with XX, or too short to be a revision, gives 1A with a suffix set by the model: .00
    // for 6877, .01 for 6871 and 6778. A bare two-character revision gets .00, so 3G becomes
    // 3G.00.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(devicesettings::FirmwareFieldOf(c.shown, c.model), QString(c.expected));
    }
}

TEST(FirmwareField, SevenArguments) {
    const QString code = devicesettings::FirmwareCodeOf(6877);
    EXPECT_EQ(code, "QVNDM");
    EXPECT_EQ(devicesettings::FirmwareCheckArguments(code, "3G.07", 6877, 1, "diver@example.com"),
              QStringList({"QVNDM", "3G.07", "0", "5000", "1", "Quarvel+Computer+Interface", "diver@example.com"}));
    // mid(3) leaves out the code, the firmware and the 0. The fourth argument follows the number
    // passed after the model: 1 gives 5000, 8 gives 12000. An empty address still holds the
    // seventh place.
    EXPECT_EQ(devicesettings::FirmwareCheckArguments(code, "XX", 6877, 8, "").mid(3),
              QStringList({"12000", "1", "Quarvel+Computer+Interface", ""}));
}

class FirmwareCheckTest : public SettingsFixture {
protected:
    void SetOwnerEmail(const QVariant& email) {
        log->Execute("DELETE FROM USERINFO");
        log->Execute("INSERT INTO USERINFO (NAME, USERTYPE, EMAIL) VALUES ('Owner', 1, ?)", {email});
    }
    QString SentEmail() {
        EXPECT_TRUE(devicesettings::StartFirmwareCheck("QVNDM", "3G.07", 6877));
        return desktop.desktop.started.empty() ? QString("<none>") : desktop.desktop.started.back().arguments.value(6);
    }
    testsupport::DesktopScope desktop;
};

TEST_F(FirmwareCheckTest, TheOwnersAddressGoesOnlyWhenValidAndNeverFromAnEarlierLog) {
    SetOwnerEmail(" diver@example.com ");
    EXPECT_EQ(SentEmail(), "diver@example.com");
    EXPECT_EQ(desktop.desktop.started.back().program, devicesettings::UpdateCheckerPath());
    EXPECT_EQ(desktop.desktop.started.back().arguments.size(), 7);
    for (const QVariant& bad : {QVariant("two@at@example.com"), QVariant("a b@example.com"), QVariant(""), QVariant()}) {
        SCOPED_TRACE(bad.toString().toStdString());
        // A good address is sent before each bad one, so one remembered from an earlier start
        // would show up here.
        SetOwnerEmail("diver@example.com");
        SentEmail();
        SetOwnerEmail(bad);
        EXPECT_EQ(SentEmail(), "");
    }
    log->Execute("DELETE FROM USERINFO");
    EXPECT_EQ(SentEmail(), "");
}

TEST_F(FirmwareCheckTest, AMissingCheckerOrAnUnknownModelShowsNothing) {
    desktop.desktop.answer = false;   // the checker cannot be started
    EXPECT_FALSE(devicesettings::StartFirmwareCheck("QVNDM", "3G", 6877));
    desktop.desktop.answer = true;
    // Emptied so that the check below speaks only for the call with model 0.
    desktop.desktop.started.clear();
    EXPECT_FALSE(devicesettings::StartFirmwareCheck(devicesettings::FirmwareCodeOf(0), "XX", 0));
    EXPECT_TRUE(desktop.desktop.started.empty());
    EXPECT_TRUE(Asked().isEmpty());
}

}  // namespace
}  // namespace settingstest
