#pragma once
// The updater's window against the simulated dive computer with its firmware loader, on a
// pseudo-terminal: a device of serial 12345 whose profile is pages 16 to 47 (four blocks),
// a firmware file for it, a report server, and the diver's dialogs and desktop scripted.
#include "firmwareloader/update_sequence.h"
#include "firmwareloader/updater_texts.h"
#include "firmwareloader/updater_window.h"
#include "local_http_server.h"
#include "support/dc_sim_loader.h"
#include "support/firmware_file_builder.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrovatest {

constexpr int kSerial = 12345;
constexpr int kProfileFirstPage = 16, kProfilePages = 32;

inline QByteArray LoaderMemory() {
    QByteArray m(512 * 128, '\0');
    auto bcd = [](int x) { return char((x / 10) * 16 + x % 10); };
    m[10] = bcd(kSerial / 10000);
    m[11] = bcd(kSerial / 100 % 100);
    m[12] = bcd(kSerial % 100);
    const int start = 16 * 16, end = 40 * 16;   // byte addresses: pages 16 to 40, 4 blocks
    m[72] = char(start & 0xFF);
    m[73] = char(start >> 8);
    m[74] = char(end & 0xFF);
    m[75] = char(end >> 8);
    for (int i = 16 * 16; i < 48 * 16; ++i) m[i] = char((i * 31) ^ 0x5C);
    // Page data whose first bytes read as loader commands, as a device out of step would
    // take them: the end of the first segment, a block command, a page write.
    m[20 * 16] = char(0xB6);
    m[21 * 16] = char(0xB5);
    m[22 * 16] = char(0xB2);
    return m;
}

inline bool SpinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer t(ms);
    while (!done() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class LoaderWindowFixture {
public:
    void SetUpLoaderWindow(testsupport::LoaderOptions o = {}) {
        qputenv("TYDRA_SYSTEM_DIR", dir.filePath("sys").toUtf8());
        qputenv("TYDRA_CONFIG_DIR", dir.filePath("cfg").toUtf8());
        QSettings ini(dir.filePath("cfg") + "/Tydra2.ini", QSettings::IniFormat);
        ini.setValue("Kestrova/ServerAddress", server.Base());
        ini.sync();
        server.bodies["/getkvlog.php"] = "log=diver@example.org=end";
        fwr.Fill(1, 3, 7, 0x200);
        fwrPath = dir.filePath("TQ03.FWR");
        ASSERT_TRUE(fwr.Write(fwrPath));
        o.restartDelayMs = 300;
        sim = std::make_unique<testsupport::LoaderSimulator>(memory, o);
        QString error;
        ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
    }
    QString Argument() const {
        return fwrPath + "|" + firmwareloader::LaunchToken() + "|Quarvel Computer Interface|5000|diver@example.org";
    }
    // Next, and wait until the update and its report are through.
    static void RunUpdate(firmwareloader::MFUMain& w, int ms = 110000) {
        bool done = false;
        w.UpdateDone = [&] { done = true; };
        w.NextCmd_Click();
        ASSERT_TRUE(SpinUntil([&] { return done; }, ms));
    }
    // The rows of the task list: event and status.
    static QList<QPair<QString, QString>> Rows(firmwareloader::MFUMain& w) {
        QList<QPair<QString, QString>> out;
        auto* list = w.findChild<QTreeWidget*>("TaskLst");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << qMakePair(list->topLevelItem(i)->text(2), list->topLevelItem(i)->text(3));
        return out;
    }
    static QStringList Events(firmwareloader::MFUMain& w) {
        QStringList out;
        for (const auto& r : Rows(w)) out << r.first;
        return out;
    }
    QByteArray Profile(const QByteArray& m) const { return m.mid(kProfileFirstPage * 16, kProfilePages * 16); }
    QString Backup() const { return firmwareloader::BackupPathFor(6877, kSerial); }
    static QString T(int n) { return Functions::GetUpdaterText(n); }

    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
    LocalHttpServer server;
    testsupport::FirmwareFileBuilder fwr;
    QString fwrPath;
    QByteArray memory = LoaderMemory();
    std::unique_ptr<testsupport::LoaderSimulator> sim;
};

}  // namespace kestrovatest
