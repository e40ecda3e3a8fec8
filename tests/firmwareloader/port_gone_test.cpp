// The updater against a simulated dive computer whose terminal closes, as a pulled cable
// leaves it: idle, no thread of the program burns the processor on the dead port; during an
// update, the step ends at once and says the connection was lost.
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
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>

using namespace firmwareloader;
using testsupport::LoaderFault;
using testsupport::LoaderRequest;

namespace {

constexpr int kSerial = 12345;

QByteArray Memory() {
    QByteArray m(512 * 128, '\0');
    auto bcd = [](int x) { return char((x / 10) * 16 + x % 10); };
    m[10] = bcd(kSerial / 10000);
    m[11] = bcd(kSerial / 100 % 100);
    m[12] = bcd(kSerial % 100);
    const int start = 16 * 16, end = 40 * 16;
    m[72] = char(start & 0xFF);
    m[73] = char(start >> 8);
    m[74] = char(end & 0xFF);
    m[75] = char(end >> 8);
    for (int i = 16 * 16; i < 48 * 16; ++i) m[i] = char((i * 31) ^ 0x5C);
    return m;
}

bool SpinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer t(ms);
    while (!done() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The processor time of each thread of this process but the calling one, in nanoseconds,
// read from the thread's own CPU clock.
std::map<pid_t, qint64> OtherThreadsCpuNs() {
    std::map<pid_t, qint64> out;
    const pid_t self = pid_t(syscall(SYS_gettid));
    for (const QString& name : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const pid_t tid = pid_t(name.toInt());
        if (tid <= 0 || tid == self) continue;
        // The kernel's per-thread scheduler clock of thread tid (what pthread_getcpuclockid gives).
        const clockid_t clock = clockid_t((~unsigned(tid)) << 3 | 6);
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0) out[tid] = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    return out;
}

class PortGoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TYDRA_SYSTEM_DIR", dir.filePath("sys").toUtf8());
        qputenv("TYDRA_CONFIG_DIR", dir.filePath("cfg").toUtf8());
        QSettings ini(dir.filePath("cfg") + "/Tydra2.ini", QSettings::IniFormat);
        ini.setValue("Kestrova/ServerAddress", server.Base());
        ini.sync();
        fwr.Fill(1, 3, 7, 0x200);
        fwrPath = dir.filePath("TQ03.FWR");
        ASSERT_TRUE(fwr.Write(fwrPath));
        testsupport::LoaderOptions o;
        o.restartDelayMs = 300;
        sim = std::make_unique<testsupport::LoaderSimulator>(memory, o);
        QString error;
        ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
    }
    QString Argument() const {
        return fwrPath + "|" + LaunchToken() + "|Quarvel Computer Interface|5000|diver@example.org";
    }
    static QStringList Events(MFUMain& w) {
        QStringList out;
        auto* list = w.findChild<QTreeWidget*>("TaskLst");
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(2);
        return out;
    }

    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
    kestrovatest::LocalHttpServer server;
    testsupport::FirmwareFileBuilder fwr;
    QString fwrPath;
    QByteArray memory = Memory();
    std::unique_ptr<testsupport::LoaderSimulator> sim;
};

}  // namespace

// Kestrova waits on its instruction page with the port open; the terminal closes under it.
// Over the next second no thread of the program uses more than a tenth of a second of
// processor time (a spinning one uses the whole second).
TEST_F(PortGoneTest, AnIdleUpdaterDoesNotSpinOnAPortWhoseOtherEndHasGone) {
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    SpinUntil([] { return false; }, 300);
    sim->ClosePort();
    ASSERT_TRUE(sim->PortClosed());
    SpinUntil([] { return false; }, 200);   // the hang-up reaches the transfer thread
    const auto before = OtherThreadsCpuNs();
    QThread::msleep(1000);
    const auto after = OtherThreadsCpuNs();
    qint64 most = 0;
    for (const auto& [tid, ns] : after)
        if (before.count(tid)) most = std::max(most, ns - before.at(tid));
    EXPECT_LT(most, 100'000'000) << "a thread used " << most / 1000000 << " ms of the second";
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}

// The terminal closes while the profile is being read: the update ends within a few seconds
// (not after every resend of every step) with the lost connection shown on the step, and
// nothing of the firmware loader was sent.
TEST_F(PortGoneTest, APortThatGoesDuringTheUpdateEndsTheStepAtOnceWithTheCableMessage) {
    sim->AddFault(LoaderFault::PortDiesAfter(2, LoaderRequest::BlockRead));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    bool done = false;
    w.UpdateDone = [&] { done = true; };
    QElapsedTimer t;
    t.start();
    w.NextCmd_Click();
    ASSERT_TRUE(SpinUntil([&] { return done; }, 60000));
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_TRUE(sim->PortClosed());
    EXPECT_EQ(sim->Count(LoaderRequest::BlockCommand1), 0);
    const QStringList events = Events(w);
    EXPECT_TRUE(events.contains(Functions::GetUpdaterText(6434))) << events.join("\n").toStdString();
    EXPECT_TRUE(w.LinkFailed());
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}
