// The diver's way through the real main window: the Dive Computer view of the sample
// log, Read Settings and Write Settings from the top bar against the simulated dive
// computer on a pseudo-terminal, and the settings pages that end up in its memory.
#include "devicelink/comm_frm.h"
#include "devicelink/serial_line.h"
#include "devicesettings/dc_frm.h"
#include "mainwindow/main_window_fixture.h"
#include "mainwindow/program_views.h"
#include "support/dc_image_builder.h"
#include "support/dc_simulator.h"

#include "common/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>

using devicesettings::DCFrm;

namespace {

constexpr int kSerial = 123456;

bool WaitFor(const std::function<bool()>& cond, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class SettingsJourney : public mainwindowtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Globals::CurrentSerialNo = 0;
        Globals::StagingSerialNo = 0;
        builder.SetSerialNumber(kSerial);
        settings.units = 0;
        settings.maxDepth = 130;
        settings.backlight = 1;
        settings.depth1Alarm = settings.depth2Alarm = settings.depth3Alarm = 1;
        builder.SetSettings(settings);
    }
    void TearDown() override {
        if (sim) sim->Stop();
        MainWindowTest::TearDown();
    }

    // The Dive Computer view of the sample log, on model TQ03.
    DCFrm* OpenView() {
        if (!StartFrame(tydra::ProgramViews())) return nullptr;
        frame->SmartBar->Select(QStringLiteral("DiveComputer"));
        auto* dc = qobject_cast<DCFrm*>(frame->CurrentViewForm());
        if (!dc) return nullptr;
        const int i = dc->Model_Combo->findText(QStringLiteral("TQ03"), Qt::MatchFixedString);
        if (i < 0) return nullptr;
        dc->Model_Combo->setCurrentIndex(i);
        emit dc->Model_Combo->activated(i);
        return dc;
    }
    // A freshly connected simulator holding the builder's memory.
    void Connect() {
        if (sim) sim->Stop();
        testsupport::DcSimulatorOptions awake;
        awake.startAwake = true;
        sim = std::make_unique<testsupport::DcSimulator>(builder.Memory(), awake);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        WriteValue(devicelink::kComPortSetting, sim->PortName());
    }
    // The transfer window, when it opens, is started and left to close itself.
    void PressStartWhenShown() {
        dialogs.dialogs.Then({-1, true, {}, [this](QDialog& form) {
                                  auto& w = static_cast<devicelink::CommFrm&>(form);
                                  ASSERT_TRUE(WaitFor([&] { return !w.TransferRunning(); }));
                                  w.Cmd->Select(QStringLiteral("Start"));
                                  transferEnded = WaitFor([&] { return w.Unloaded(); });
                              }});
    }
    int TransferWindows() const {
        int n = 0;
        for (const auto& a : dialogs.dialogs.asked()) n += a.formName == QLatin1String("CommFrm");
        return n;
    }
    QVariant Column(int serial, const char* column) {
        return Globals::LogDB->Scalar(QStringLiteral("SELECT %1 FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO = ?")
                                          .arg(QString::fromLatin1(column)),
                                      {serial});
    }

    testsupport::DcImageBuilder builder{6877};
    testsupport::DcSettings settings;
    std::unique_ptr<testsupport::DcSimulator> sim;
    bool transferEnded = false;
};

TEST_F(SettingsJourney, ReadEditAndWriteReachTheDiveComputersPages) {
    DCFrm* dc = OpenView();
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->DCModelID(), 6877);
    // No device of the model yet: the factory row, no serial, no firmware.
    EXPECT_EQ(dc->Serial_Combo->count(), 0);
    EXPECT_EQ(dc->FirmWareTxt->text(), "XX");

    Connect();
    PressStartWhenShown();
    Click(QStringLiteral("ReadSettings"));
    ASSERT_TRUE(transferEnded) << Asked().join(" | ").toStdString();
    EXPECT_EQ(Globals::CurrentSerialNo, kSerial);
    // The view shows the device just read.
    EXPECT_EQ(dc->Serial_Combo->currentText(), QString::number(kSerial));
    EXPECT_NE(dc->FirmWareTxt->text(), "XX");
    EXPECT_EQ(dc->MaxDepthOpt->currentText(), "130 FT");

    // The diver picks 150 ft and writes.
    const int pick = dc->MaxDepthOpt->findText(QStringLiteral("150 FT"));
    ASSERT_GE(pick, 0);
    dc->MaxDepthOpt->setCurrentIndex(pick);
    emit dc->MaxDepthOpt->activated(pick);
    Connect();
    PressStartWhenShown();
    transferEnded = false;
    Click(QStringLiteral("WriteSettings"));
    ASSERT_TRUE(transferEnded) << Asked().join(" | ").toStdString();

    EXPECT_EQ(Column(-1, "MAXDEPTH").toInt(), 150);       // the staging row
    EXPECT_EQ(Column(kSerial, "MAXDEPTH").toInt(), 150);  // the device's row
    testsupport::DcSettings expected = settings;
    expected.maxDepth = 150;
    EXPECT_EQ(sim->Page(5), testsupport::DcImageBuilder::EncodePage5(expected)) << Asked().join(" | ").toStdString();
    EXPECT_EQ(sim->Page(7), testsupport::DcImageBuilder::EncodePage7(expected));
    EXPECT_EQ(sim->Page(9), testsupport::DcImageBuilder::EncodePage9(expected));
    // Afterwards the view shows the device's row again.
    EXPECT_EQ(dc->Serial_Combo->currentText(), QString::number(kSerial));
    EXPECT_EQ(dc->MaxDepthOpt->currentText(), "150 FT");

    // Factory Settings shows the factory row and keeps the device chosen; Last Settings
    // brings the device's row back.
    Click(QStringLiteral("Manufacturing"));
    EXPECT_EQ(dc->Choice().RowSerial(), 0);
    EXPECT_EQ(dc->MaxDepthOpt->currentText(), "130 FT");
    EXPECT_EQ(dc->Serial_Combo->currentText(), QString::number(kSerial));
    Click(QStringLiteral("LastSettings"));
    EXPECT_EQ(dc->Choice().RowSerial(), kSerial);
    EXPECT_EQ(dc->MaxDepthOpt->currentText(), "150 FT");
}

TEST_F(SettingsJourney, ARefusedSaveSendsNothing) {
    DCFrm* dc = OpenView();
    ASSERT_TRUE(dc);
    // A typed clock time the dive computer cannot take (the factory row keeps the 12-hour clock).
    dc->Check1->click();
    dc->Time_Opt->click();
    dc->TimeTxt->setText(QStringLiteral("25:30"));
    Connect();
    const QByteArray before = sim->Memory();
    dialogs.dialogs.clear();
    Click(QStringLiteral("WriteSettings"));
    EXPECT_EQ(TransferWindows(), 0);
    EXPECT_TRUE(Asked().contains(Global_Functions::GetText(725))) << Asked().join(" | ").toStdString();
    EXPECT_EQ(dc->TimeTxt->text(), "01:00");
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = -1").toInt(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sim->Received().empty());
    EXPECT_EQ(sim->Memory(), before);
}

TEST_F(SettingsJourney, TheFreeDiveTabFollowsTheModelWhateverPageWasShowing) {
    ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
    frame->resize(1280, 800);
    frame->show();
    frame->SmartBar->Select(QStringLiteral("DiveComputer"));
    auto* dc = qobject_cast<DCFrm*>(frame->CurrentViewForm());
    ASSERT_TRUE(dc);
    auto choose = [&](const char* model) {
        const int i = dc->Model_Combo->findText(QString::fromLatin1(model), Qt::MatchFixedString);
        ASSERT_GE(i, 0) << model;
        dc->Model_Combo->setCurrentIndex(i);
        emit dc->Model_Combo->activated(i);
        QCoreApplication::processEvents();
    };
    // The Free Dive tab can be seen (a tab of its own on the shown bar) and clicked.
    auto freeDiveTabShown = [&] {
        QTabBar* bar = dc->SmartTab2->tabBar();
        const QRect r = bar->tabRect(1);
        return dc->SmartTab2->isVisible() && dc->SmartTab2->isTabVisible(1) && bar->isVisible() && r.width() > 0 &&
               bar->rect().contains(r) && !r.intersects(bar->tabRect(0));
    };
    const int kTime = 0, kAlarms = 1, kUtilities = 2;
    // Every page the diver may come from when choosing the model.
    for (const int from : {kTime, kAlarms, kUtilities}) {
        SCOPED_TRACE(from);
        choose("TQ02");
        dc->SmartTab1->setCurrentIndex(kAlarms);
        QCoreApplication::processEvents();
        EXPECT_FALSE(dc->SmartTab2->isTabVisible(1));
        dc->SmartTab1->setCurrentIndex(from);
        choose("TQ03");
        EXPECT_EQ(dc->DCModelID(), 6877);
        dc->SmartTab1->setCurrentIndex(kTime);
        dc->SmartTab1->setCurrentIndex(kAlarms);
        QCoreApplication::processEvents();
        EXPECT_TRUE(freeDiveTabShown());
        dc->SmartTab2->tabBar()->setCurrentIndex(1);
        EXPECT_EQ(dc->SmartTab2->currentWidget()->objectName(), "FreeDiveFrame");
        EXPECT_TRUE(dc->SmartTab2->currentWidget()->isVisible());
        // And back to the TQ02 from the Utilities page: hidden again.
        dc->SmartTab1->setCurrentIndex(kUtilities);
        choose("TQ02");
        EXPECT_EQ(dc->DCModelID(), 6782);
        dc->SmartTab1->setCurrentIndex(kAlarms);
        QCoreApplication::processEvents();
        EXPECT_FALSE(dc->SmartTab2->isTabVisible(1));
        EXPECT_EQ(dc->SmartTab2->currentIndex(), 0);
    }
}

TEST_F(SettingsJourney, LeavingAndComingBackRebuildsTheViewOnTheSameModel) {
    DCFrm* dc = OpenView();
    ASSERT_TRUE(dc);
    QPointer<DCFrm> first = dc;
    frame->SmartBar->Select(QStringLiteral("Dive"));
    EXPECT_TRUE(first.isNull());
    frame->SmartBar->Select(QStringLiteral("DiveComputer"));
    auto* again = qobject_cast<DCFrm*>(frame->CurrentViewForm());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->DCModelID(), 6877);
    EXPECT_EQ(again->Model_Combo->currentText().toUpper(), "TQ03");
    // The firmware check's tool shows for this model and starts the checker with its
    // seven fields as separate arguments.
    EXPECT_TRUE(frame->SmartUI1->IsVisible(QStringLiteral("CheckFirmware")));
    Click(QStringLiteral("CheckFirmware"));
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].program.endsWith("/Nimbrel"));
    const QStringList args = desktop.desktop.started[0].arguments;
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args[0], QStringLiteral("QVN") + QChar(68) + QChar(77));
    EXPECT_EQ(args[1], "1A.00");   // no device shown
    EXPECT_EQ(args[4], "1");
    // A language switch builds the view again in the new language.
    Click(QStringLiteral("2"));
    auto* german = qobject_cast<DCFrm*>(frame->CurrentViewForm());
    ASSERT_TRUE(german);
    EXPECT_EQ(german->findChild<QLabel*>("Label1")->text(), Global_Functions::GetText(198).toUpper());
    EXPECT_EQ(Globals::UILanguageID, 2);
    EXPECT_EQ(german->DCModelID(), 6877);
}

}  // namespace
