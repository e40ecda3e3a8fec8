#pragma once
// The checker on fresh folders (those of the main window's tests: settings, system and
// program folders, scripted dialogs, a recording desktop, a standing clock), with its
// update server on 127.0.0.1.
#include "http_server.h"
#include "mainwindow/main_window_fixture.h"
#include "platform/registry.h"
#include "updatechecker/checker_texts.h"
#include "updatechecker/checker_window.h"
#include "updatechecker/command_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTreeWidget>
#include <functional>

namespace checkertest {

using NimbrelModule::GetCheckerText;

class CheckerTest : public mainwindowtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Setting("ServerAddress", server.base());
        Setting("ReadTimeoutMs", 300);
        NimbrelModule::OpenCheckerLanguage(1);
        frm_Nimbrel::UpdaterProgram.clear();
    }
    void TearDown() override {
        checker.reset();
        frm_Nimbrel::UpdaterProgram.clear();
        MainWindowTest::TearDown();
    }

    static void Setting(const char* name, const QVariant& value) {
        QSettings s(platform::Registry::FilePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Nimbrel/") + QLatin1String(name), value);
    }

    // A checker started with these fields, as main() starts it.
    frm_Nimbrel& Checker(const QString& fields) { return Checker(fields.split(u' ')); }
    frm_Nimbrel& Checker(const QStringList& fields) {
        std::optional<NimbrelModule::CheckerCommandLine> line = NimbrelModule::ParseCommandLine(fields);
        EXPECT_TRUE(line.has_value());
        checker = std::make_unique<frm_Nimbrel>(line.value_or(NimbrelModule::CheckerCommandLine{}));
        checker->Form_Load();
        return *checker;
    }

    // Runs the event loop until done() holds or ms pass; false on time-out.
    static bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return true;
    }

    // The first-column texts of the product list.
    QStringList Rows() const {
        QStringList out;
        for (int i = 0; i < checker->lstProduct->topLevelItemCount(); ++i)
            out << checker->lstProduct->topLevelItem(i)->text(0);
        return out;
    }
    QStringList Row(int i) const {
        QStringList out;
        const QTreeWidgetItem* item = checker->lstProduct->topLevelItem(i);
        for (int c = 0; item && c < checker->lstProduct->columnCount(); ++c) out << item->text(c);
        return out;
    }
    // Waits until the list is shown (a read judged) or the run ended.
    bool Judged() {
        return WaitFor([this] { return checker->IsEnded() || checker->lstProduct->isVisibleTo(checker.get()); });
    }
    // Text numbers of the messages asked so far.
    QStringList Messages() const { return Asked(); }

    static constexpr const char* kSoftware = "Tydra102 2.0.4 1 5000 0 Quarvel+Computer+Interface";
    static constexpr const char* kSoftwareList = "/software/Tydra102.ini";
    static constexpr const char* kFirmwareList = "/firmware/QVNDM_EN_Released.ini";
    static constexpr const char* kAgreement = "/firmware/QVNDM_EN_Released.Readme";

    HttpServer server;
    std::unique_ptr<frm_Nimbrel> checker;
};

}  // namespace checkertest
