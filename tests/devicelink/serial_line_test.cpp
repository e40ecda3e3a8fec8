#include "common/registry_files_shell.h"
#include "devicelink/link_family3.h"
#include "devicelink/serial_line.h"
#include "devicelink/transfer_thread.h"
#include "support/dc_image_builder.h"
#include "support/dc_simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using devicelink::SerialLine;

namespace {

void SetComPort(const QString& value) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         devicelink::kComPortSetting, 1, value);
}

TEST(SerialLine, SpeedsOfTheLinkFamilies) {
    EXPECT_EQ(devicelink::FamilyBaudRate(1), 9600);
    EXPECT_EQ(devicelink::FamilyBaudRate(2), 9600);
    EXPECT_EQ(devicelink::FamilyBaudRate(3), 38400);
    EXPECT_EQ(devicelink::FamilyBaudRate(0), 38400);
}

TEST(SerialLine, ConfiguredPortIsFoundOnlyWhenItExists) {
    testsupport::DcSimulator sim(testsupport::DcImageBuilder(6877).Memory());
    ASSERT_TRUE(sim.Start());
    SetComPort(sim.PortName());
    EXPECT_EQ(devicelink::VerifyUSBPort(), sim.PortName());
    SetComPort("/dev/no-such-port");
    EXPECT_EQ(devicelink::VerifyUSBPort(), "");
    SetComPort("");
    EXPECT_EQ(devicelink::VerifyUSBPort(), "");
}

TEST(SerialLine, OpenSendReceiveOnAPseudoTerminal) {
    SerialLine missing;
    EXPECT_FALSE(missing.Open("/dev/no-such-port", 38400));
    EXPECT_FALSE(missing.ErrorText().isEmpty());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.Receive(10, 10).isEmpty());

    testsupport::DcSimulatorOptions awake;
    awake.startAwake = true;
    testsupport::DcSimulator sim(testsupport::DcImageBuilder(6877).Memory(), awake);
    ASSERT_TRUE(sim.Start());
    SerialLine line;
    ASSERT_TRUE(line.Open(sim.PortName(), 38400)) << line.ErrorText().toStdString();
    line.SetModemLine(true);   // a pseudo-terminal has no modem lines: nothing happens
    ASSERT_TRUE(line.Send(QByteArray("\x91\x00\x00", 3)));
    EXPECT_EQ(line.ReceiveExactly(1, 1000), QByteArray(1, char(0x5A)));

    // Nothing more comes: the receive ends at its deadline, or at once when cancelled.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(line.ReceiveExactly(5, 200).isEmpty());
    EXPECT_GE(t.elapsed(), 190);
    std::atomic<bool> cancel{true};
    t.restart();
    EXPECT_TRUE(line.ReceiveExactly(5, 5000, &cancel).isEmpty());
    EXPECT_LT(t.elapsed(), 1000);

    // Purge drops what has arrived and not been read.
    ASSERT_TRUE(line.Send(QByteArray("\x91\x00\x00", 3)));
    sim.WaitForRequests(2, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    line.Purge();
    EXPECT_TRUE(line.Receive(10, 100).isEmpty());

    line.Close();
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(line.Send("x"));
}

// The port's read notice of the event loop can outlive its bytes: a wait that ran first in
// the same pass of the loop took them in, and the notice then finds nothing, which the port
// reports as a read error. The terminal is still there: the line goes on.
TEST(SerialLine, AReadNoticeWhoseBytesAWaitTookFailsNothing) {
    testsupport::DcSimulatorOptions awake;
    awake.startAwake = true;
    testsupport::DcSimulator sim(testsupport::DcImageBuilder(6877).Memory(), awake);
    ASSERT_TRUE(sim.Start());
    SerialLine line;
    ASSERT_TRUE(line.Open(sim.PortName(), 38400)) << line.ErrorText().toStdString();
    // A second look at the terminal, that only asks whether it holds bytes.
    const int watch = ::open(sim.PortName().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch, 0);

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(line.Send(QByteArray("\x91\x00\x00", 3)));
        pollfd p{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the device's answer did not come";
        // The answer is there: the loop's next pass sees the port readable and runs the
        // queued wait before it hands the port its read notice.
        QByteArray got;
        QObject context;
        QMetaObject::invokeMethod(&context, [&] { got = line.Receive(16, 1000); }, Qt::QueuedConnection);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        EXPECT_EQ(got, QByteArray(1, char(0x5A))) << round;
        EXPECT_FALSE(line.Failed()) << round << ": " << line.ErrorText().toStdString();
        EXPECT_TRUE(line.IsOpen()) << round;
    }
    ::close(watch);
}

// The processor time this thread has used, in milliseconds.
long ThreadCpuMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000L + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000L;
}

TEST(SerialLine, AnIdleWaitOnALineWhoseOtherEndHasGoneSleeps) {
    testsupport::DcSimulatorOptions awake;
    awake.startAwake = true;
    testsupport::DcSimulator sim(testsupport::DcImageBuilder(6877).Memory(), awake);
    ASSERT_TRUE(sim.Start());
    SerialLine line;
    ASSERT_TRUE(line.Open(sim.PortName(), 38400)) << line.ErrorText().toStdString();
    sim.Stop();   // the other end goes away while the line is open

    // One second of the waits an idle program makes: each ends at its deadline, and the
    // second is slept, not spent polling.
    QElapsedTimer t;
    t.start();
    const long cpuBefore = ThreadCpuMs();
    int waits = 0;
    while (t.elapsed() < 1000) {
        EXPECT_TRUE(line.Receive(16, 50).isEmpty());
        EXPECT_TRUE(line.ReceiveExactly(4, 100).isEmpty());
        ++waits;
    }
    EXPECT_LT(ThreadCpuMs() - cpuBefore, 300);
    EXPECT_LT(waits, 20);
}

TEST(TransferThreadPriority, RaisedForTheScopeAndPutBack) {
    const id_t self = id_t(gettid());
    const int before = getpriority(PRIO_PROCESS, self);
    {
        devicelink::TransferThreadPriority raised;
        if (raised.raised()) EXPECT_LT(getpriority(PRIO_PROCESS, self), before);
        else EXPECT_EQ(getpriority(PRIO_PROCESS, self), before);
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, self), before);
}

}  // namespace
