// The profile restore after a firmware update against a simulated dive computer that refuses
// its profile block writes, at once or late, at each block: whatever the device's timing, it
// receives nothing but whole commands and their data, every profile page ends where it was
// read from, and the diver is told the truth.
#include "devicelink/serial_line.h"
#include "firmwareloader/updater_link.h"
#include "loader_window_fixture.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

using namespace firmwareloader;
using namespace kestrovatest;
using testsupport::LoaderAnomaly;
using testsupport::LoaderFault;
using testsupport::LoaderRequest;

namespace {

LoaderFault AfterRestart(LoaderFault f) {
    f.afterRestarts = 1;
    return f;
}

// Every block command refused, each ms late.
LoaderFault EveryLate(int ms) {
    LoaderFault f = LoaderFault::Every(LoaderFault::Kind::LateRefusal, LoaderRequest::BlockCommand1);
    f.delayMs = ms;
    return f;
}

// The n-th block command acknowledged ms late.
LoaderFault AcknowledgedLate(int n, int ms) {
    LoaderFault f = LoaderFault::Nth(LoaderFault::Kind::Late, LoaderRequest::BlockCommand1, n);
    f.delayMs = ms;
    return f;
}

// The n-th page write command acknowledged ms late.
LoaderFault PageWriteLate(int n, int ms) {
    LoaderFault f = LoaderFault::Nth(LoaderFault::Kind::Late, LoaderRequest::PageWrite, n);
    f.delayMs = ms;
    return f;
}

// Every byte the device received was part of a whole command or its data. A device that
// answers later than it ever has can be sent a resend of the same command before that late
// answer: a refused command's resend is answered too, and both answers are taken in; an
// acknowledged one's resend is taken as the start of the data, which the link then leaves
// the device to give up before it starts the block again. Never anything else.
void ExpectOnlyWholeCommands(const testsupport::LoaderSimulator& sim) {
    const auto received = sim.Received();
    for (const auto& a : sim.Anomalies()) {
        const bool resend = a.kind == LoaderAnomaly::Kind::Early && a.received > 0 &&
                            received[size_t(a.received)].bytes == received[size_t(a.received - 1)].bytes;
        const bool resendTakenAsData =
            a.kind == LoaderAnomaly::Kind::Incomplete && a.bytes.size() == 4 && a.bytes.endsWith('\0') &&
            std::any_of(received.begin(), received.end(), [&](const testsupport::LoaderReceived& r) {
                return (r.request == LoaderRequest::BlockCommand1 || r.request == LoaderRequest::PageWrite) &&
                       r.bytes == a.bytes.left(3);
            });
        EXPECT_TRUE(resend || resendTakenAsData) << a.Describe().toStdString();
    }
}

struct RefusalCase {
    const char* name;
    LoaderFault fault;   // after the update's restart
    std::optional<LoaderFault> also = std::nullopt;
};

class RefusedBlockTest : public ::testing::TestWithParam<RefusalCase>, public LoaderWindowFixture {
protected:
    void SetUp() override { SetUpLoaderWindow(); }
};

}  // namespace

TEST_P(RefusedBlockTest, TheDeviceGetsOnlyWholeCommandsAndTheDiverTheTruth) {
    sim->AddFault(AfterRestart(GetParam().fault));
    if (GetParam().also) sim->AddFault(AfterRestart(*GetParam().also));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    RunUpdate(w);

    ExpectOnlyWholeCommands(*sim);
    EXPECT_EQ(sim->RestartsBegun(), 1);   // the one update: no page data taken as its end
    const QStringList events = Events(w);
    const bool profileBack = Profile(sim->Memory()) == Profile(memory) && sim->Page(4) == memory.mid(64, 16);
    if (w.State().profileRestored) {
        // Said to be back only when every page is, and the saved copy goes only then.
        EXPECT_TRUE(profileBack);
        EXPECT_FALSE(QFileInfo::exists(Backup()));
        EXPECT_TRUE(events.contains(T(786))) << events.join("\n").toStdString();
    } else {
        EXPECT_TRUE(QFileInfo::exists(Backup()));
        EXPECT_FALSE(events.contains(T(786)));
        EXPECT_TRUE(events.contains(T(815)));
    }
    // A refused block is written page by page; nothing is written but the profile's pages
    // and page 4, each to the page it came from.
    for (const auto& p : sim->PageWrites()) {
        EXPECT_TRUE(p.page == 4 || (p.page >= kProfileFirstPage && p.page < kProfileFirstPage + kProfilePages)) << p.page;
        if (p.page != 4) EXPECT_EQ(p.data, memory.mid(p.page * 16, 16)) << p.page;
    }
    dialogs.dialogs.clear();
    if (!w.State().profileRestored) dialogs.dialogs.ThenClick(7).ThenClick(7);
    w.CloseCmd_Click();
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, RefusedBlockTest,
    ::testing::Values(
        // Every profile block refused at once: twelve refusals of the first block, then the
        // page writes, the first of which follows the twelfth refusal's answer.
        RefusalCase{"EveryBlockRefused", LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::BlockCommand1)},
        RefusalCase{"EveryBlockRefusedLate", EveryLate(300)},
        RefusalCase{"FirstBlockRefusedLate", LoaderFault::RefusedLate(LoaderRequest::BlockCommand1, 1, 300)},
        RefusalCase{"SecondBlockRefusedOnce", LoaderFault::Nth(LoaderFault::Kind::Refuse, LoaderRequest::BlockCommand1, 2)},
        RefusalCase{"ThirdBlockRefusedLate", LoaderFault::RefusedLate(LoaderRequest::BlockCommand1, 3, 600)},
        RefusalCase{"LastBlockRefusedLate", LoaderFault::RefusedLate(LoaderRequest::BlockCommand1, 4, 250)},
        // Not refused but acknowledged late, after the command's resend: the device may have
        // taken the resend as the start of the block it awaits.
        RefusalCase{"SecondBlockAcknowledgedLate", AcknowledgedLate(2, 300)},
        // Every block refused, and one page write command of the page-by-page restore
        // acknowledged late.
        RefusalCase{"PageWriteAcknowledgedLate", LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::BlockCommand1),
                    PageWriteLate(3, 300)}),
    [](const auto& info) { return std::string(info.param.name); });

// The link alone: a block command refused on every send, the refusal of its last resend
// coming late (sooner than the command's own wait), then a page write. The page write command goes out only after that refusal
// has come, so it is not taken for the command's answer, and its data reaches the page.
TEST(RefusedBlockLink, APageWriteWaitsForTheLateAnswerOfTheLastResend) {
    testsupport::LoaderOptions o;
    o.startAwake = true;
    testsupport::LoaderSimulator sim(LoaderMemory(), o);
    QString error;
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
    sim.AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::BlockCommand1));
    sim.AddFault(LoaderFault::RefusedLate(LoaderRequest::BlockCommand1, 12, 60));
    devicelink::SerialLine line;
    ASSERT_TRUE(line.Open(sim.PortName(), 38400)) << line.ErrorText().toStdString();
    UpdaterLink link(line);
    ASSERT_TRUE(link.WakeAndIdentify());
    link.UploadBlock(0, 0xB5, QByteArray(129, 0x11));
    EXPECT_TRUE(link.LinkFailed);

    link.LinkFailed = false;
    QByteArray page = QByteArray(16, '\x42');
    page += char(16 * 0x42 & 0xFF);
    link.WritePage(16, page);
    EXPECT_FALSE(link.LinkFailed);
    ASSERT_EQ(sim.PageWrites().size(), 1u);
    EXPECT_TRUE(sim.PageWrites()[0].stored);
    EXPECT_EQ(sim.Page(16), QByteArray(16, '\x42'));
    EXPECT_EQ(sim.Count(LoaderRequest::BlockCommand1), 12);
    ExpectOnlyWholeCommands(sim);
    EXPECT_TRUE(sim.Anomalies().empty()) << sim.DescribeAnomalies().toStdString();
}
