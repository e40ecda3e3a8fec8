// The diver's way to the dives of a TQ02: the real main window with the program's views,
// Add Dive, download, model TQ02, the transfer window against the simulated dive
// computer on a pseudo-terminal, the dives ticked and saved through the registered
// converter; back in the main window the first downloaded dive is the current one.
#include "main_window_fixture.h"

#include "decoding/family2_converter.h"
#include "devicelink/comm_frm.h"
#include "devicelink/dive_converter.h"
#include "devicelink/serial_line.h"
#include "mainwindow/add_dive_option.h"
#include "mainwindow/program_views.h"
#include "platform/command_bar.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_simulator.h"
#include "support/real_box.h"

#include "common/texts.h"

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QCoreApplication>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeView>

using namespace mainwindowtest;

namespace {

bool WaitFor(const std::function<bool()>& cond, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class Family2Journey : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        decoding::RegisterFamily2Converters(devicelink::Converters());
    }
    void TearDown() override {
        for (int model : {6782, 6674, 6675, 6676}) devicelink::Converters().Register(model, nullptr);
        MainWindowTest::TearDown();
        if (sim) sim->Stop();
    }

    std::unique_ptr<testsupport::DcSimulator> sim;
};

TEST_F(Family2Journey, AddDiveDownloadsTheTq02DivesIntoTheLog) {
    testsupport::Family12ImageBuilder tq02(6782);
    tq02.SetSerialNumber(345678);
    for (int i = 0; i < 2; ++i) {
        testsupport::F12DiveSpec d;
        d.date = QDate(2025, 3, 10 + i), d.time = QTime(11, 15);
        for (int depth : {15, 40, 55, 35, 12}) {
            testsupport::F12Sample s;
            s.depth = depth;
            d.samples.push_back(s);
        }
        tq02.AddDive(d);
    }
    testsupport::DcSimulatorOptions options;
    options.family = 2;
    options.modelId = 6782;
    sim = std::make_unique<testsupport::DcSimulator>(tq02.Memory(), options);
    QString why;
    ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
    WriteValue(devicelink::kComPortSetting, sim->PortName());

    ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
    // A dive typed by hand after the dates of the dives downloaded: they go before it.
    const int last = Count("SELECT MAX(LIFETIMEDIVENO) FROM DIVEDATA");
    Globals::LogDB->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, DATATYPE) "
                            "VALUES (?, '2025/06/01', '10:00', 1, 0, 0)",
                            {last + 1});
    const qint64 handTyped = Globals::LogDB->LastInsertId();
    const int before = Count("SELECT COUNT(*) FROM DIVEDATA");

    dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                              auto& f = static_cast<AddDiveOption&>(d);
                              f.Option1[1]->setChecked(true);
                              f.DCList->setCurrentText("TQ02");
                          }});
    int listed = -1;
    QStringList states;
    dialogs.dialogs.Then({1, true, {}, [&](QDialog& d) {
                              auto& f = static_cast<devicelink::CommFrm&>(d);
                              ASSERT_TRUE(WaitFor([&] { return !f.TransferRunning(); }));
                              f.Cmd->Select("Start");
                              ASSERT_TRUE(WaitFor([&] {
                                  return !f.TransferRunning() && f.DiveRowCount() > 0;
                              }));
                              listed = f.DiveRowCount();
                              for (int i = 0; i < listed; ++i)
                                  f.SetDiveCheckState(f.DiveRowKey(i), Qt::Checked);
                              f.Cmd->Select("SaveDives");
                              ASSERT_TRUE(WaitFor([&] { return !f.TransferRunning(); }));
                              for (int n = 1; n <= listed; ++n)
                                  if (f.HasStatusRow(n)) states << f.StatusText(n);
                          }});
    testsupport::RealBoxes boxes;
    Click("AddDive");
    ASSERT_GE(dialogs.dialogs.asked().size(), 2u);
    EXPECT_EQ(dialogs.dialogs.asked()[1].formName, "CommFrm");
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(states, QStringList({Global_Functions::GetText(542), Global_Functions::GetText(542)}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), before + 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID = 6782 AND MODELSERNO = 345678"), 2);
    // The first downloaded dive is the current one.
    EXPECT_EQ(Count("SELECT MODELID FROM DIVEDATA WHERE DIVEID = ?", {MDI_Module::Nav().CurrentDiveID}), 6782);
    EXPECT_EQ(Count("SELECT DIVEDATE = '2025/03/10' FROM DIVEDATA WHERE DIVEID = ?",
                    {MDI_Module::Nav().CurrentDiveID}),
              1);
    // The hand-typed dive moved two places, and the diver is told so where the window
    // lands: the Dive view, which hides the status bar. The box was on screen, its
    // words shown, over the window in the Dive view.
    EXPECT_EQ(Count("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {handTyped}), last + 3);
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kDive);
    const QString told = Global_Functions::GetText(6624).arg(QString("#%1 \u2192 #%2").arg(last + 1).arg(last + 3));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, told);
    EXPECT_TRUE(boxes.seen[0].textVisible);
    EXPECT_TRUE(boxes.seen[0].overShownWindow);
    EXPECT_FALSE(boxes.seen[0].title.isEmpty());
    EXPECT_FALSE(frame->SmartStatusBar->isVisible()) << "the Dive view keeps the status bar hidden";
}

}  // namespace
