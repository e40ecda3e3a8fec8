// Add Dive, download, model TQ02: the real main window with the real views runs the
// transfer window against the simulated TQ02 on a pseudo-terminal, as a diver would.
#include "journeys_fixture.h"

#include "decoding/family2_converter.h"
#include "devicelink/comm_frm.h"
#include "devicelink/dive_converter.h"
#include "devicelink/serial_line.h"
#include "mainwindow/add_dive_option.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_family12.h"
#include "support/dc_simulator.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QThread>
#include <QTreeView>

namespace {

using namespace mainwindowtest;
using journeys::JourneyTest;

// Polls a condition while running this thread's event loop, so work that depends on events can go
// on during the wait. A pass runs events for at most about 10 ms and then sleeps 2 ms to spare the
// processor.
bool WaitFor(const std::function<bool()>& cond, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events.
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Puts the converters and the port setting in place around a test and takes them back afterwards,
// because both live outside the fixture object.
class DownloadTq02Journey : public JourneyTest {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        // The link's waits and pauses run on the real clock, against a real terminal.
        platform::Clock::Install(nullptr);
        decoding::RegisterFamily2Converters(devicelink::Converters());
    }
    void TearDown() override {
        devicelink::Converters().Register(6782, nullptr);
        // After a fatal failure in SetUp the test body is skipped but TearDown still runs, and sim
        // is then null.
        if (sim) sim->Stop();
        Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                             devicelink::kComPortSetting, 1, QString());
        JourneyTest::TearDown();
    }
    // Held by the fixture rather than the test body, so TearDown can stop it even when an ASSERT
    // leaves the body early.
    std::unique_ptr<testsupport::DcSimulator> sim;
};

// Both dialog scripts are queued before the click that leads to them. What the image builder
// returned for its dives is then looked up in the log.
TEST_F(DownloadTq02Journey, AddDiveDownloadListsAndSavesTheSimulatedDives) {
    testsupport::Family12ImageBuilder tq02(6782);
    tq02.SetSerialNumber(271828);
    std::vector<testsupport::F12DiveExpect> x;
    for (int k = 0; k < 3; ++k)
        x.push_back(tq02.AddDive(testsupport::Family12ImageBuilder::DemoDive(k, 2)));
    testsupport::DcSimulatorOptions options;
    options.family = 2;
    options.modelId = 6782;
    sim = std::make_unique<testsupport::DcSimulator>(tq02.Memory(), options);
    QString why;
    // Start comes before PortName is read for the setting below, and a failed start ends the test
    // with its reason.
    ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         devicelink::kComPortSetting, 1, sim->PortName());
    // The log may already hold dives, so the result is judged as a difference: before + 3.
    const int before = Count("SELECT COUNT(*) FROM DIVEDATA");

    int rowsListed = 0;
    // Add Dive offers the download; TQ02 is chosen.
    dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                              // The cast is unchecked, so the scripts must be queued in the order
                              // the dialogs open.
                              auto& option = static_cast<AddDiveOption&>(d);
                              option.Option1[1]->setChecked(true);
                              option.DCList->setCurrentText("TQ02");
                          }});
    // The transfer window: Start, tick every listed dive, save, then Close.
    dialogs.dialogs.Then({1, true, {}, [&](QDialog& d) {
                              auto& frm = static_cast<devicelink::CommFrm&>(d);
                              // An ASSERT in this lambda leaves only the lambda; the test goes on
                              // and the checks at its end still run.
                              ASSERT_TRUE(WaitFor([&] { return !frm.TransferRunning(); }));
                              frm.Cmd->Select("Start");
                              ASSERT_TRUE(WaitFor([&] { return !frm.TransferRunning(); }));
                              // Rows count from 1. Looking at ten rows for three dives lets
                              // surplus rows show up: a fourth would make rowsListed 4 and fail
                              // the check below.
                              for (int n = 1; n <= 10; ++n) {
                                  if (frm.HasDiveRow(n)) {
                                      frm.SetDiveCheckState(n, Qt::Checked);
                                      ++rowsListed;
                                  }
                              }
                              frm.Cmd->Select("SaveDives");
                              ASSERT_TRUE(WaitFor([&] { return !frm.TransferRunning(); }));
                          }});
    Click(QStringLiteral("AddDive"));
    // One new row is enough to end this wait, so the exact number is checked only after Settle.
    ASSERT_TRUE(WaitFor([&] { return !sim->IsAwake() || Count("SELECT COUNT(*) FROM DIVEDATA") > before; }));
    Settle();

    EXPECT_EQ(rowsListed, 3) << Asked().join(" | ").toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), before + 3) << Asked().join(" | ").toStdString();
    for (const auto& dive : x) {
        // Exactly one row must match, so a dive stored twice fails as a missing one does.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID = 6782 AND MODELSERNO = 271828 AND "
                        "DIVEDATE = ? AND DIVETIME = ?",
                        {dive.diveDate, dive.diveTime}),
                  1)
            << dive.diveDate.toStdString() << " " << dive.diveTime.toStdString();
        // The join reaches the detail rows through DIVEID, and their number must equal that of the
        // details built for the dive.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS d JOIN DIVEDATA v ON v.DIVEID = d.DIVEID WHERE "
                        "v.MODELID = 6782 AND v.DIVEDATE = ? AND v.DIVETIME = ?",
                        {dive.diveDate, dive.diveTime}),
                  int(dive.details.size()));
    }
}

}  // namespace
