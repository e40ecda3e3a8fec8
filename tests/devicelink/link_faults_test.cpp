// The family-3 link and the transfer window against a simulated dive computer that
// misbehaves the way real ones do: a cable pulled in the middle of a read, replies that
// come later than the resend interval, acknowledges lost after the device took the
// command. Each ends in a complete, correct image or a clear failure with nothing saved.
#include "comm_fixture.h"
#include "devicelink/comm_flows.h"
#include "devicelink/link_family1.h"
#include "devicelink/link_family3.h"
#include "devicelink/memory_image.h"
#include "devicelink/settings_family12.h"
#include "support/dc_image_builder_family12.h"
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
    // spinning, in between. The bound stays well under the resends, with room for a
    // machine busy with other work to wake the thread late.
    EXPECT_LT(std::chrono::duration<double>(ended - puller.PulledAt()).count(), 1.2);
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
    // The cable goes when the write command of page 7 comes in, after the load's sleep,
    // the wake-up, pages 0-15 and page 5 written and read back have all been answered.
    sim->AddFault(DcFault::PortDiesAfter(1 + 1 + 16 + 3));
    Start();
    // Page 7's command was acknowledged and its data went out before the line failed: no
    // read-back can tell whether the device holds it, and the diver is told so; the cable
    // box says why.
    PageWriteResult pages;
    pages.Written = {5};
    pages.NotWritten = {9};
    pages.Unknown = {7};
    EXPECT_TRUE(Messages().contains(SettingsWriteFailureText(pages))) << Messages().join(" | ").toStdString();
    EXPECT_TRUE(Shown(579, 280)) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(Shown(591));
    EXPECT_EQ(frm->Cmd->Caption("Message"), Global_Functions::GetText(5350));
    EXPECT_TRUE(frm->Unloaded());
    EXPECT_EQ(Globals::CurrentSerialNo, 0);
}

TEST_F(LinkFaults, LateRepliesAnsweredTwiceLeaveTheImageAsTheDeviceHoldsIt) {
    Connect(WholeRingMemory());
    // The wake-up answered after its 1 s resend, and page 29 after its 0.5 s resend, the
    // resend late as well: the device answers each twice.
    sim->AddFault(DcFault::LateReply(DcRequest::Wake, 1, 1300));
    DcFault pages = DcFault::LateReply(DcRequest::PageRead, 30, 700);
    pages.times = 2;
    sim->AddFault(pages);
    ASSERT_TRUE(link.U_WakeUpRead(6877));
    image.ClearPackage();
    const MemoryReadResult read = ReadAllMemory(link, image);
    ASSERT_EQ(read.Outcome, MemoryReadOutcome::Complete);
    EXPECT_EQ(image.Bytes(), builder.LinkImage());
    EXPECT_GE(sim->Count(DcRequest::PageRead), 4096 + 1);   // the resend
    EXPECT_GT(link.DroppedBytes(), 0);
}

TEST_F(LinkFaults, PortThatDiesMidReadIsAClearFailure) {
    Connect(WholeRingMemory());
    ASSERT_TRUE(link.U_WakeUpRead(6877));
    sim->AddFault(DcFault::PortDiesAfter(100, DcRequest::PageRead));
    image.ClearPackage();
    QElapsedTimer t;
    const double cpu = ThreadCpuSeconds();
    t.start();
    const MemoryReadResult read = ReadAllMemory(link, image);
    EXPECT_EQ(read.Outcome, MemoryReadOutcome::GaveUp);
    EXPECT_FALSE(image.ReadComplete());
    EXPECT_TRUE(sim->PortClosed());
    EXPECT_TRUE(link.LineFailed());
    EXPECT_LT(ThreadCpuSeconds() - cpu, 1.0);
}

TEST_F(WindowFaults, LostAcknowledgesDuringASettingsWrite) {
    struct Case {
        const char* what;
        DcFault fault;
        bool written;   // the end message follows (else the clock failed)
        // The link may instead stop with 5350, naming the pages written and not written;
        // the device then holds the new values only on the pages named written.
        bool mayStop = false;
    };
    const Case cases[] = {
        // The device took the page write and awaits the data; the link resends the
        // command, which the device takes as data.
        {"page write command", DcFault::LostAcknowledge(DcRequest::PageWrite, 2), true},
        {"page data stored", DcFault::LostAcknowledge(DcRequest::PageData, 1), true},
        {"page read-back", DcFault::LostAcknowledge(DcRequest::PageRead, 17), true},
        // The acknowledge of a write command comes after the resend: the device took the
        // first command and reads the resent one as the start of the page data.
        {"page write acknowledged late", DcFault::LateReply(DcRequest::PageWrite, 2, 700), true, true},
        {"clock command", DcFault::LostAcknowledge(DcRequest::ClockCommand, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frm.reset();
        if (sim) sim->Stop();
        dialogs.dialogs.clear();
        log->Execute("DELETE FROM DC_SETTINGS");
        builder = testsupport::DcImageBuilder(6877);
        testsupport::DcSettings w;
        w.maxDepth = 170, w.tid1 = 121212, w.maxDepth2 = 90, w.turnPsiM = 55;
        // The clock case asks for the clock to be set.
        log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, MAXDEPTH, TID1, MAXDEPTH2, TURNPSI_M, SYSTEMCLOCK) "
                     "VALUES (6877, -1, ?, ?, ?, ?, ?)",
                     {w.maxDepth, w.tid1, w.maxDepth2, w.turnPsiM, c.written ? 0 : 1});
        Globals::SetDCClock = true;
        Connect();
        Open(CommFrm::kWriteSettings);
        sim->AddFault(c.fault);
        Start();
        const QString told = Messages().join(" | ");
        if (c.mayStop && told.contains(Global_Functions::GetText(5350))) {
            const testsupport::DcSettings before = testsupport::DcImageBuilder(6877).Settings();
            EXPECT_TRUE(told.contains("Pages written: 5")) << told.toStdString();
            EXPECT_EQ(sim->Page(5).mid(0, 2), testsupport::DcImageBuilder::EncodePage5(w).mid(0, 2));
            EXPECT_EQ(sim->Page(7).mid(0, 3), testsupport::DcImageBuilder::EncodePage7(before).mid(0, 3));
            EXPECT_EQ(sim->Page(9).mid(2, 2), testsupport::DcImageBuilder::EncodePage9(before).mid(2, 2));
            continue;
        }
        EXPECT_EQ(sim->Page(5).mid(0, 2), testsupport::DcImageBuilder::EncodePage5(w).mid(0, 2));
        EXPECT_EQ(sim->Page(7).mid(0, 3), testsupport::DcImageBuilder::EncodePage7(w).mid(0, 3));
        EXPECT_EQ(sim->Page(9).mid(2, 2), testsupport::DcImageBuilder::EncodePage9(w).mid(2, 2));
        // Pages confirmed; a clock the device did not confirm is told as a failure.
        EXPECT_EQ(Shown(591, 514), c.written) << Messages().join(" | ").toStdString();
        EXPECT_EQ(Shown(526, 280), !c.written) << Messages().join(" | ").toStdString();
        EXPECT_EQ(Globals::CurrentSerialNo, 123456);
        // Only the three settings pages were ever stored.
        for (const auto& pw : sim->PageWrites())
            if (pw.stored) EXPECT_TRUE(pw.page == 5 || pw.page == 7 || pw.page == 9) << pw.page;
    }
}

TEST_F(WindowFaults, LateRepliesDuringADownloadKeepEveryPageInItsPlace) {
    builder.AddDive({});
    builder.SetSerialNumber(4711);
    Connect();
    Open(CommFrm::kDownload);
    DcFault late = DcFault::LateReply(DcRequest::PageRead, 3, 800);   // page 2 and what follows
    late.times = 5;
    sim->AddFault(late);
    Start();
    EXPECT_TRUE(Shown(591, 233));
    EXPECT_EQ(frm->Image().Bytes().left(17 * 50), builder.LinkImage().left(17 * 50));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = 4711"), 1);
    EXPECT_EQ(frm->DiveRowCount(), 1);
    Close();
}

}  // namespace

namespace {

// The family-1 settings write of page 5 against the simulated device on a real
// pseudo-terminal, stopped at each of its steps: what the result says the device holds is
// what the device holds afterwards.
class Family1SettingsWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
    void Connect(const DcFault& fault) {
        testsupport::DcSimulatorOptions options;
        options.family = 1;
        options.modelId = 6669;
        options.startAwake = true;
        sim = std::make_unique<DcSimulator>(builder.Memory(), options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        sim->AddFault(fault);
        ASSERT_TRUE(line.Open(sim->PortName(), FamilyBaudRate(1))) << line.ErrorText().toStdString();
    }
    void TearDown() override {
        line.Close();
        if (sim) sim->Stop();
    }

    testsupport::Family12ImageBuilder builder{6669};
    std::unique_ptr<DcSimulator> sim;
    SerialLine line;
    LinkFlags flags;
    linktest::RecordingReporter reporter;
    Family1Link link{line, flags, &reporter};
};

}  // namespace

TEST_F(Family1SettingsWrite, TheResultTellsThePageTheDeviceHolds) {
    enum class Held { Sent, AsBefore, CannotTell };
    struct Case {
        const char* what;
        DcFault fault;
        Held held;
        bool completed;
    };
    const std::vector<Case> cases = {
        {"healthy", DcFault::StopAfter(1000), Held::Sent, true},
        {"first nibble lost on its way", DcFault::Nth(DcFault::Kind::NoAnswer, DcRequest::NibbleWrite, 1),
         Held::AsBefore, false},
        {"nibble 17 lost on its way", DcFault::Nth(DcFault::Kind::NoAnswer, DcRequest::NibbleWrite, 17),
         Held::AsBefore, false},
        {"last nibble's acknowledge lost", DcFault::LostAcknowledge(DcRequest::NibbleWrite, 32), Held::AsBefore,
         false},
        {"store lost on its way", DcFault::Nth(DcFault::Kind::NoAnswer, DcRequest::EepromStore, 1), Held::AsBefore,
         false},
        {"store's acknowledge lost", DcFault::LostAcknowledge(DcRequest::EepromStore, 1), Held::Sent, false},
        {"store acknowledged twice", DcFault::DuplicateReply(DcRequest::EepromStore, 1, 30), Held::Sent, true},
        {"nibble acknowledged twice", DcFault::DuplicateReply(DcRequest::NibbleWrite, 5, 5), Held::Sent, true},
        {"stray acknowledge after the store", DcFault::StrayByte(0x5A, false, DcRequest::EepromStore, 1, 5),
         Held::Sent, true},
        {"read-back sent twice", DcFault::DuplicateReply(DcRequest::PageRead, 1, 5), Held::Sent, true},
        {"read-back a byte short", DcFault::LostByte(DcRequest::PageRead, 1, 4), Held::Sent, true},
        {"device restarts at the read-back", DcFault::ResetDevice(DcRequest::PageRead, 1, 1500), Held::CannotTell,
         false},
        {"port goes at the store", DcFault::PortDiesAfter(0, DcRequest::EepromStore), Held::CannotTell, false},
        {"port goes at the read-back", DcFault::PortDiesAfter(0, DcRequest::PageRead), Held::CannotTell, false},
    };
    const QByteArray before = builder.Memory().mid(5 * 16, 16);
    std::array<quint8, 32> nibbles{};
    for (int k = 0; k < 32; ++k) nibbles[size_t(k)] = quint8((k * 7 + 3) & 0x0F);
    const QByteArray sent = Family1PageOfNibbles(nibbles);
    ASSERT_NE(sent, before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        Connect(c.fault);
        const PageWriteResult r = WriteSettingsPage5Family1(link, nibbles);
        const QByteArray holds = sim->Memory().mid(5 * 16, 16);
        EXPECT_EQ(r.Outcome == PageWriteOutcome::Completed, c.completed);
        switch (c.held) {
        case Held::Sent:
            EXPECT_EQ(holds, sent);
            EXPECT_EQ(r.Written, QList<int>{5});
            EXPECT_TRUE(r.NotWritten.isEmpty() && r.Unknown.isEmpty());
            break;
        case Held::AsBefore:
            EXPECT_EQ(holds, before);
            EXPECT_EQ(r.NotWritten, QList<int>{5});
            EXPECT_TRUE(r.Written.isEmpty() && r.Unknown.isEmpty());
            EXPECT_TRUE(r.Messages.contains(304));
            break;
        case Held::CannotTell:
            EXPECT_EQ(r.Unknown, QList<int>{5});
            EXPECT_TRUE(r.Written.isEmpty() && r.NotWritten.isEmpty());
            break;
        }
        // A page told as held otherwise than sent is the device's own.
        if (!r.HeldInstead.isEmpty()) EXPECT_EQ(r.HeldInstead.left(16), holds);
        EXPECT_EQ(r.LineFailed, sim->PortClosed());
    }
}
