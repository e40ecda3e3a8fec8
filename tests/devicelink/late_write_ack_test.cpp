// A settings write to a device whose acknowledge of one page write command comes after the
// link's resend: the device took the first command and reads the resent one as the start of
// the page data. The write must still end with every page exactly as meant and nothing else
// stored: the link fills the device's block up with bytes it cannot store, and writes the
// page again.
#include "comm_fixture.h"
#include "devicelink/comm_flows.h"

using namespace commtest;
using namespace devicelink;
using testsupport::DcFault;
using testsupport::DcRequest;

namespace {

class LateWriteAck : public CommFixture {};

TEST_F(LateWriteAck, OneLateAcknowledgeIsWrittenAgainAndEveryPageEndsExact) {
    // The write command of page 5, 7 or 9 (the first, second or third) answered in 0.7 s,
    // after the 0.5 s resend; first (0) the same write to a device that answers in time,
    // whose pages are what the late ones must end with.
    QByteArray meant[3];
    for (int n : {0, 1, 2, 3}) {
        SCOPED_TRACE(n);
        frm.reset();
        if (sim) sim->Stop();
        dialogs.dialogs.clear();
        log->Execute("DELETE FROM DC_SETTINGS");
        builder = testsupport::DcImageBuilder(6877);
        testsupport::DcSettings w;
        w.maxDepth = 170, w.tid1 = 121212, w.maxDepth2 = 90, w.turnPsiM = 55;
        log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, MAXDEPTH, TID1, MAXDEPTH2, TURNPSI_M, SYSTEMCLOCK) "
                     "VALUES (6877, -1, ?, ?, ?, ?, 0)",
                     {w.maxDepth, w.tid1, w.maxDepth2, w.turnPsiM});
        // A device that waits for the rest of a page block as long as it takes: the link must
        // not count on the device giving it up.
        testsupport::DcSimulatorOptions options;
        options.startAwake = true;
        options.dataTimeoutMs = 600000;
        Connect(options);
        Open(CommFrm::kWriteSettings);
        if (n > 0) sim->AddFault(DcFault::LateReply(DcRequest::PageWrite, n, 700));
        Start();
        EXPECT_TRUE(Shown(591, 514)) << Messages().join(" | ").toStdString();
        EXPECT_FALSE(Messages().contains(Global_Functions::GetText(5350))) << Messages().join(" | ").toStdString();
        EXPECT_EQ(sim->Page(5).mid(0, 2), testsupport::DcImageBuilder::EncodePage5(w).mid(0, 2));
        EXPECT_EQ(sim->Page(7).mid(0, 3), testsupport::DcImageBuilder::EncodePage7(w).mid(0, 3));
        EXPECT_EQ(sim->Page(9).mid(2, 2), testsupport::DcImageBuilder::EncodePage9(w).mid(2, 2));
        const int pages[3] = {5, 7, 9};
        for (int k = 0; k < 3; ++k) {
            if (n == 0) meant[k] = sim->Page(pages[k]);
            EXPECT_EQ(sim->Page(pages[k]).toHex().toStdString(), meant[k].toHex().toStdString()) << pages[k];
        }
        for (int p = 0; p < int(builder.Memory().size() / 16); ++p) {
            if (p != 5 && p != 7 && p != 9) {
                ASSERT_EQ(sim->Page(p), builder.Memory().mid(p * 16, 16)) << "page " << p;
            }
        }
        int stored = 0;
        for (const auto& pw : sim->PageWrites()) {
            if (!pw.stored) continue;
            ++stored;
            EXPECT_TRUE(pw.page == 5 || pw.page == 7 || pw.page == 9) << pw.page;
        }
        EXPECT_EQ(stored, 3);
        EXPECT_TRUE(frm->Unloaded());
    }
}

}  // namespace
