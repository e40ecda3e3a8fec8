#pragma once
// The transfer window against the simulated dive computer: a fresh log, the language
// texts, the ComPort setting pointed at the simulator's pseudo-terminal, scripted
// dialogs and a recording desktop. Waits run the window's event loop on the real clock.
#include "common/globals.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "devicelink/comm_frm.h"
#include "devicelink/serial_line.h"
#include "logstore/schema.h"
#include "navigation/nav_state.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "support/dc_image_builder.h"
#include "support/dc_simulator.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace commtest {

// Runs the event loop until cond holds or ms have passed.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

inline void SetComPort(const QString& value) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         devicelink::kComPortSetting, 1, value);
}

class CommFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    void SetUp() override {
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=comm-test");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        Globals::FileKeyText = "comm-test-key";
        Globals::OldDBPassword = "comm-test-password";
        Globals::DivesAdded = false;
        Globals::CurrentSerialNo = 0;
        Globals::UnitFlag = 1;
        Globals::HourFlag = 1;
        MDI_Module::ResetNav();
        MDI_Module::Nav().SelectedModelName = "tq03";
        MDI_Module::Nav().ExpectedModelName = "TQ03";
        MDI_Module::Nav().DiveLTDRange[1] = 1;
        QDir(platform::ProgramSubDir("Data")).removeRecursively();
    }

    void TearDown() override {
        frm.reset();
        if (sim) sim->Stop();
        Globals::LogDB = nullptr;
        SetComPort("");
    }

    // Starts the simulator on the builder's memory and points the ComPort setting at it.
    // The device is awake, as one left so by an earlier transfer.
    void Connect() {
        testsupport::DcSimulatorOptions awake;
        awake.startAwake = true;
        Connect(awake);
    }
    void Connect(const testsupport::DcSimulatorOptions& options) {
        sim = std::make_unique<testsupport::DcSimulator>(builder.Memory(), options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        SetComPort(sim->PortName());
    }

    // Opens the window and waits until the load (cable test, sleep) is done.
    devicelink::CommFrm& Open(int mode) {
        frm = std::make_unique<devicelink::CommFrm>(mode);
        EXPECT_TRUE(WaitFor([&] { return !frm->TransferRunning(); }));
        return *frm;
    }

    // Presses Start and waits until the flow has ended (and, when it closes the window,
    // until the window has unloaded).
    void Start() {
        frm->Cmd->Select("Start");
        EXPECT_TRUE(WaitFor([&] { return !frm->TransferRunning() && !frm->CloseTimer->isActive(); }));
    }
    // The SaveDives command; the save batch runs off the window thread, so this waits
    // until it has ended.
    void SaveDives() {
        frm->Cmd->Select("SaveDives");
        EXPECT_TRUE(WaitFor([&] { return !frm->TransferRunning(); }));
    }
    void Close() {
        frm->Cmd->Select("Close");
        EXPECT_TRUE(WaitFor([&] { return frm->Unloaded(); }));
    }

    // Messages shown (the program's message box), as text numbers where they match one.
    QStringList Messages() const {
        QStringList out;
        for (const auto& a : dialogs.dialogs.asked())
            if (a.formName == "MsgBoxFrm") out << a.request.text;
        return out;
    }
    bool Shown(int text, int title = 0) const {
        for (const auto& a : dialogs.dialogs.asked())
            if (a.formName == "MsgBoxFrm" && a.request.text == Global_Functions::GetText(text) &&
                (title == 0 || a.request.title == Global_Functions::GetText(title)))
                return true;
        return false;
    }
    int Count(const QString& sql, const QVariantList& params = {}) { return log->Scalar(sql, params).toInt(); }
    int Archives() const { return int(QDir(platform::ProgramSubDir("Data")).entryList({"*.dat"}, QDir::Files).size()); }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
    testsupport::DcImageBuilder builder{6877};
    std::unique_ptr<testsupport::DcSimulator> sim;
    std::unique_ptr<devicelink::CommFrm> frm;
};

}  // namespace commtest
