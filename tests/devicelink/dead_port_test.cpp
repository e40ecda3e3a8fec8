// A port whose other end has gone (the simulator's terminal closed, as a pulled USB cable
// leaves it) while the transfer window waits idle for Start: the transfer thread must not
// spin on the dead descriptor, and Start must end at once with the link's cable message.
#include "comm_fixture.h"
#include "devicelink/transfer_thread.h"

#include <QDir>
#include <QFile>

#include <ctime>

using namespace commtest;
using namespace devicelink;

namespace {

// The transfer thread of this process: the one the transfer window names.
pid_t TransferThreadId() {
    for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == kTransferThreadName) return tid.toInt();
    }
    return 0;
}

// Processor time a thread of this process has used, from its own CPU clock.
double ThreadCpuSeconds(pid_t tid) {
    const clockid_t clock = clockid_t((~clockid_t(tid) << 3) | 6);   // the thread's scheduler clock
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class DeadPort : public CommFixture {};

TEST_F(DeadPort, AnIdleWindowOnAClosedTerminalDoesNotSpinAndStartTellsTheCable) {
    builder.AddDive({});
    Connect();
    Open(CommFrm::kDownload);
    ASSERT_TRUE(frm->InterfaceFound());
    const pid_t tid = TransferThreadId();
    ASSERT_GT(tid, 0);

    sim->ClosePort();
    WaitFor([] { return false; }, 300);
    const double before = ThreadCpuSeconds(tid);
    ASSERT_GE(before, 0);
    WaitFor([] { return false; }, 1000);
    const double used = ThreadCpuSeconds(tid) - before;
    EXPECT_LT(used, 0.1) << "the idle transfer thread used " << used << " s of processor time in one second";

    // Start ends at once: no wake-up resends into a line that has gone.
    QElapsedTimer t;
    t.start();
    Start();
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(frm->Cmd->Caption("Message"), Global_Functions::GetText(579));
    // The window closes after a failed wake-up: the cable message is also a box of its own.
    EXPECT_TRUE(Shown(579, 280));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
}

}  // namespace
