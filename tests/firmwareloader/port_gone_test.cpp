// The updater against a simulated dive computer whose terminal closes, as a pulled cable
// leaves it: idle, no thread of the program burns the processor on the dead port; during an
// update, the step ends at once and says the connection was lost.
#include "loader_window_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <ctime>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>

using namespace firmwareloader;
using namespace kestrovatest;
using testsupport::LoaderFault;
using testsupport::LoaderRequest;

namespace {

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

class PortGoneTest : public ::testing::Test, public LoaderWindowFixture {
protected:
    void SetUp() override { SetUpLoaderWindow(); }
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
    RecordProperty("busiest_thread_cpu_us", int(most / 1000));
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
    QElapsedTimer t;
    t.start();
    RunUpdate(w, 60000);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_TRUE(sim->PortClosed());
    EXPECT_EQ(sim->Count(LoaderRequest::BlockCommand1), 0);
    const QStringList events = Events(w);
    EXPECT_TRUE(events.contains(T(6434))) << events.join("\n").toStdString();
    EXPECT_TRUE(w.LinkFailed());
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}
