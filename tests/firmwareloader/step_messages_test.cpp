// What the diver reads when a step fails or needs no doing: the text is true, and a status
// goes on the row of the step that had it.
#include "fwr_fixture.h"
#include "loader_window_fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace firmwareloader;
using namespace kestrovatest;
using testsupport::LoaderFault;
using testsupport::LoaderRequest;

namespace {

class StepMessagesTest : public ::testing::Test, public LoaderWindowFixture {
protected:
    void SetUp() override { SetUpLoaderWindow(); }
    QString Status(MFUMain& w, int event) {
        for (const auto& r : Rows(w))
            if (r.first == T(event)) return r.second;
        return "(no row)";
    }
};

}  // namespace

// Block 0 cannot be read: the wake-up was done, and the settings step that read it failed.
TEST_F(StepMessagesTest, AnUnreadableBlockZeroFailsTheSettingsStepNotTheWakeUp) {
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::NoAnswer, LoaderRequest::BlockRead));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    RunUpdate(w);
    EXPECT_EQ(Status(w, 782), T(777));
    EXPECT_EQ(Status(w, 795), T(280));
    EXPECT_TRUE(Events(w).contains(T(797)));
    EXPECT_EQ(sim->Count(LoaderRequest::BlockCommand1), 0);
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}

// The new firmware runs, but the settings could not be written back: the closing rows say
// so, and not that the update did not finish.
TEST_F(StepMessagesTest, ARunningFirmwareWhoseSettingsDidNotGoBackIsNotCalledUnfinished) {
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    RunUpdate(w);
    const QStringList events = Events(w);
    ASSERT_TRUE(events.contains(T(794))) << events.join("\n").toStdString();
    EXPECT_FALSE(events.contains(T(814)));
    EXPECT_TRUE(events.contains(T(6433)));
    EXPECT_TRUE(events.contains(T(815)));   // and the settings wait in the file
    dialogs.dialogs.clear();
    dialogs.dialogs.ThenClick(7).ThenClick(7);
    w.CloseCmd_Click();
}

// A firmware file cut short, and one damaged without a number to show: each says what is
// wrong, never "Error !".
TEST_F(StepMessagesTest, ABadFirmwareFileSaysWhatIsWrongWithIt) {
    FwrSpec tooMany;
    tooMany.n1 = 1025;   // more blocks than a segment holds
    const struct {
        QByteArray file;
        int text;
    } cases[] = {{MakeFwr({}).chopped(40), 6430}, {MakeFwr({}).left(100), 6430}, {MakeFwr(tooMany), 6431}};
    for (const auto& c : cases) {
        QFile f(fwrPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        dialogs.dialogs.clear();
        MFUMain w;
        w.PortOverride = sim->PortName();
        EXPECT_FALSE(w.Form_Load(Argument()));
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, T(c.text));
        EXPECT_FALSE(dialogs.dialogs.asked()[0].request.text.contains(" !"));
    }
    EXPECT_TRUE(sim->Received().empty());
}

// The recovery at close cannot read block 0: the device is not taken for one without a saved
// profile; the steps come again, and the file stays.
TEST_F(StepMessagesTest, ARecoveryThatCannotReadBlockZeroIsOfferedAgain) {
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    RunUpdate(w);
    ASSERT_FALSE(w.State().profileRestored);
    sim->ClearFaults();
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::NoAnswer, LoaderRequest::BlockRead));
    dialogs.dialogs.clear();
    dialogs.dialogs.ThenClick(6).ThenClick(1).ThenClick(2);   // restore; OK; then Cancel
    w.CloseCmd_Click();
    EXPECT_EQ(dialogs.dialogs.asked().size(), 3u);
    EXPECT_TRUE(QFileInfo::exists(Backup()));
}
