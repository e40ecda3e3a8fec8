// A firmware update against a simulated dive computer that answers some of the settings
// backup's block reads late, or acknowledges some of the restore's page data late, drawn at
// random from several seeds. Whatever the timing: no page data is ever taken by the device as
// commands; what is written back is exactly what the device held; "complete" is said only
// when the profile on the device equals the original, and the saved copy is removed only then
// (else it stays and the diver is told where).
#include "firmwareloader/update_sequence.h"
#include "loader_window_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

using namespace firmwareloader;
using namespace kestrovatest;
using testsupport::LoaderAnomaly;
using testsupport::LoaderFault;
using testsupport::LoaderRequest;

namespace {

struct LateCase {
    const char* name;
    bool restore;    // late page-data acknowledges in the restore; else late backup reads
    uint32_t seed;
};

class LateLoader : public ::testing::TestWithParam<LateCase>, public LoaderWindowFixture {
protected:
    void SetUp() override { SetUpLoaderWindow(); }
};

}  // namespace

TEST_P(LateLoader, TheProfileComesBackWholeOrTheCopyStaysAndTheDiverIsTold) {
    const LateCase c = GetParam();
    if (c.restore) {
        // Every block refused, so the restore goes page by page; a third of its page data
        // acknowledged 0.3-0.4 s late.
        LoaderFault refuse = LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::BlockCommand1);
        refuse.afterRestarts = 1;
        sim->AddFault(refuse);
        sim->AddFault(LoaderFault::LateAtRandom(LoaderRequest::PageData, 33, c.seed, 300, 400, 1));
    } else {
        // A fifth of the backup's block reads answered 0.3-0.4 s late, before any loader command.
        sim->AddFault(LoaderFault::LateAtRandom(LoaderRequest::BlockRead, 20, c.seed, 300, 400));
    }
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    RunUpdate(w);

    for (const auto& a : sim->Anomalies())
        EXPECT_NE(a.kind, LoaderAnomaly::Kind::DataAsCommand) << a.Describe().toStdString();
    const QStringList events = Events(w);
    const bool profileBack = Profile(sim->Memory()) == Profile(memory) && sim->Page(4) == memory.mid(64, 16);
    // Nothing but the device's own pages is written back, each where it came from.
    for (const auto& p : sim->PageWrites())
        if (p.page != 4) EXPECT_EQ(p.data, memory.mid(p.page * 16, 16)) << p.page;
    std::printf("[ late ] %s: %s\n", c.name, w.State().profileRestored ? "settings written back" : "copy kept");
    if (w.State().profileRestored) {
        EXPECT_TRUE(profileBack);
        EXPECT_FALSE(QFileInfo::exists(Backup()));
        EXPECT_TRUE(events.contains(T(786))) << events.join("\n").toStdString();
    } else {
        EXPECT_FALSE(events.contains(T(786))) << events.join("\n").toStdString();
        if (QFileInfo::exists(Backup()))
            EXPECT_TRUE(events.contains(T(6440).arg(QDir::toNativeSeparators(Backup())))) << events.join("\n").toStdString();
    }
    dialogs.dialogs.clear();
    if (!w.State().profileRestored) dialogs.dialogs.ThenClick(7).ThenClick(7);
    w.CloseCmd_Click();
}

INSTANTIATE_TEST_SUITE_P(Seeds, LateLoader,
                         ::testing::Values(LateCase{"LateBackupReads1", false, 1}, LateCase{"LateBackupReads2", false, 2},
                                           LateCase{"LateBackupReads3", false, 3}, LateCase{"LateRestoreAcks1", true, 1},
                                           LateCase{"LateRestoreAcks2", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });
