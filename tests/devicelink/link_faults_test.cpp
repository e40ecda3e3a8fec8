// The family-3 link and the transfer window against a simulated dive computer that
// misbehaves the way real ones do: a cable pulled in the middle of a read, replies that
// come later than the resend interval, acknowledges lost after the device took the
// command. Each ends in a complete, correct image or a clear failure with nothing saved.
#include "comm_fixture.h"
#include "devicelink/comm_flows.h"
#include "devicelink/link_family3.h"
#include "devicelink/memory_image.h"
#include "link_fixture.h"

#include <chrono>
#include <ctime>
#include <thread>

using namespace commtest;
using namespace devicelink;
using testsupport::DcFault;
using testsupport::DcRequest;
using testsupport::DcSimulator;

namespace {

// CPU time the calling thread has used.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Pulls the cable: once the device has received `requests` requests it goes away, its
// side of the terminal closed.
class CablePuller {
public:
    CablePuller(DcSimulator& sim, int requests)
        : thread_([&sim, requests, this] {
              if (sim.WaitForRequests(requests, 30000)) {
                  pulledAt_ = std::chrono::steady_clock::now();
                  sim.Stop();
              }
          }) {}
    ~CablePuller() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    std::chrono::steady_clock::time_point PulledAt() const { return pulledAt_; }

private:
    std::chrono::steady_clock::time_point pulledAt_{};
    std::thread thread_;
};

class LinkFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
    void Connect(const QByteArray& memory) {
        testsupport::DcSimulatorOptions awake;
        awake.startAwake = true;
        sim = std::make_unique<DcSimulator>(memory, awake);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        ASSERT_TRUE(line.Open(sim->PortName(), FamilyBaudRate(3))) << line.ErrorText().toStdString();
    }
    void TearDown() override {
        line.Close();
        if (sim) sim->Stop();
    }
    // A memory with a few dives whose whole profile ring is read.
    QByteArray WholeRingMemory() {
        builder.AddDive({});
        testsupport::DcPointers p = builder.Pointers();
        p.profileStartPage = 3000;
        p.profileEndPage = 500;
        builder.SetPointers(p);
        return builder.Memory();
    }

    testsupport::DcImageBuilder builder{6877};
    std::unique_ptr<DcSimulator> sim;
    SerialLine line;
    LinkFlags flags;
    linktest::RecordingReporter reporter;
    Family3Link link{line, flags, &reporter};
    MemoryImage image{6877};
};

TEST_F(LinkFaults, PulledCableEndsTheReadAtOnceWithoutSpinning) {
    Connect(WholeRingMemory());
    ASSERT_TRUE(link.U_WakeUpRead(6877));
    image.ClearPackage();
    CablePuller puller(*sim, 1 + 200);   // the wake-up and 200 pages
    const double cpu = ThreadCpuSeconds();
    const MemoryReadResult read = ReadAllMemory(link, image);
    const auto ended = std::chrono::steady_clock::now();
    puller.Join();

    EXPECT_EQ(read.Outcome, MemoryReadOutcome::GaveUp);
    EXPECT_EQ(reporter.statuses.last(), 237);
    EXPECT_FALSE(image.ReadComplete());
    EXPECT_TRUE(link.LineFailed());
    // At once: not after the resends of a page (2 s), and with the thread asleep, not
    // spinning, in between.
    EXPECT_LT(std::chrono::duration<double>(ended - puller.PulledAt()).count(), 0.5);
    EXPECT_LT(ThreadCpuSeconds() - cpu, 1.0);

    // Every later command fails at once too, and a wait on the line sleeps its time.
    const double before = ThreadCpuSeconds();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    EXPECT_EQ(link.ReadPage(0), WaitEnd::GaveUp);
    EXPECT_LT(t.elapsed(), 500);
    t.restart();
    EXPECT_TRUE(line.Receive(16, 200).isEmpty());
    EXPECT_GE(t.elapsed(), 150);
    EXPECT_LT(ThreadCpuSeconds() - before, 0.3);
}

class WindowFaults : public CommFixture {};

TEST_F(WindowFaults, PulledCableDuringADownloadSavesNothing) {
    builder.AddDive({});
    builder.SetSerialNumber(4711);
    Connect();
    Open(CommFrm::kDownload);
    CablePuller puller(*sim, 1 + 1 + 40);   // the load's sleep, the wake-up, 40 pages
    Start();
    puller.Join();
    EXPECT_TRUE(Shown(237, 280)) << Messages().join(" | ").toStdString();
    EXPECT_TRUE(frm->Unloaded());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(Archives(), 0);
}

TEST_F(WindowFaults, PulledCableDuringASettingsWriteIsReportedWithThePages) {
    Connect();
    Open(CommFrm::kWriteSettings);
    // The staging row of the settings form.
    log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, MAXDEPTH, SYSTEMCLOCK) VALUES (6877, -1, 130, 0)");
    // The load's sleep, the wake-up, pages 0-15, page 5 written and read back, and the
    // write command of page 7.
    CablePuller puller(*sim, 1 + 1 + 16 + 3 + 1);
    Start();
    puller.Join();
    PageWriteResult pages;
    pages.Written = {5};
    pages.NotWritten = {7, 9};
    EXPECT_TRUE(Messages().contains(SettingsWriteFailureText(pages))) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(Shown(591));
    EXPECT_EQ(frm->Cmd->Caption("Message"), Global_Functions::GetText(5350));
    EXPECT_TRUE(frm->Unloaded());
    EXPECT_EQ(Globals::CurrentSerialNo, 0);
}

}  // namespace
