// Downloads and settings transfers of link families 2 and 1 end to end: the transfer
// window over a real pseudo-terminal to the simulated dive computer, the dives saved
// through the registered converters into the log. The expected values come from the
// simulator's image builder.
#include "decoding/family1_converter.h"
#include "decoding/family2_converter.h"
#include "devicelink/comm_fixture.h"
#include "devicelink/comm_flows.h"
#include "devicelink/dive_converter.h"
#include "devicelink/settings_family12.h"
#include "devicelink/settings_family3.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_family12.h"

#include <QTimer>
#include <QTreeView>

namespace {

using devicelink::CommFrm;
using testsupport::F12DiveExpect;
using testsupport::F12DiveSpec;
using testsupport::F12Sample;

F12Sample At(int depth) {
    F12Sample s;
    s.depth = depth;
    return s;
}

class Family12Download : public commtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        decoding::RegisterFamily2Converters(devicelink::Converters());
        decoding::RegisterFamily1Converters(devicelink::Converters());
    }
    void TearDown() override {
        for (int model : {6782, 6674, 6675, 6676, 6585, 6590, 6669}) devicelink::Converters().Register(model, nullptr);
        CommFixture::TearDown();
    }

    void Model(const char* name) {
        MDI_Module::Nav().SelectedModelName = name;
        MDI_Module::Nav().ExpectedModelName = QString::fromLatin1(name).toUpper();
    }
    void Serve(const testsupport::Family12ImageBuilder& b, testsupport::DcSimulatorOptions options = {}) {
        options.family = b.Family();
        options.modelId = b.ModelId();
        options.startAwake = true;
        if (sim) sim->Stop();
        sim = std::make_unique<testsupport::DcSimulator>(b.Memory(), options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        commtest::SetComPort(sim->PortName());
    }
    // A fresh TQ02 (family 2) holding this memory.
    void ServeMemory(const QByteArray& memory) {
        testsupport::DcSimulatorOptions options;
        options.family = 2;
        options.modelId = 6782;
        options.startAwake = true;
        if (sim) sim->Stop();
        sim = std::make_unique<testsupport::DcSimulator>(memory, options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        commtest::SetComPort(sim->PortName());
    }
    // The device connected again (a window's transfer ends its session), keeping what
    // its memory holds now.
    void Reconnect() {
        ASSERT_TRUE(sim);
        ServeMemory(sim->Memory());
    }
    void Tick(int n) {
        ASSERT_TRUE(frm->HasDiveRow(n)) << n;
        frm->SetDiveCheckState(n, Qt::Checked);
    }
    // The stored dive's DIVEDATA columns that the builder names, as stored.
    void ExpectStored(const F12DiveExpect& x, int lifetimeNo, int serial) {
        const auto want = x.StoredDiveData(lifetimeNo, serial, frm->CurrentFirmwareRev());
        auto rs = log->OpenRecordset(
            QStringLiteral("SELECT * FROM DIVEDATA WHERE LIFETIMEDIVENO = %1").arg(lifetimeNo),
            db::RecordsetType::Snapshot);
        ASSERT_FALSE(rs->IsEOF()) << lifetimeNo;
        for (auto it = want.begin(); it != want.end(); ++it) {
            const QVariant got = rs->Field(it.key());
            if (it.value().typeId() == QMetaType::Double || got.typeId() == QMetaType::Double)
                EXPECT_NEAR(got.toDouble(), it.value().toDouble(), 1e-6) << it.key().toStdString();
            else
                EXPECT_EQ(got.toString(), it.value().toString()) << it.key().toStdString();
        }
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ?", {rs->Field("DIVEID")}),
                  int(x.details.size()));
    }

    testsupport::Family12ImageBuilder tq02{6782};
};

TEST_F(Family12Download, Tq02DivesAreListedSavedAndKnownNextTime) {
    F12DiveSpec normal, gauge, broken;
    normal.date = QDate(2024, 6, 1), normal.time = QTime(0, 40);   // between midnight and 1 AM
    normal.samples = {At(20), At(45), At(60), At(30)};
    gauge.date = QDate(2024, 6, 2), gauge.time = QTime(14, 5);
    gauge.gauge = true;
    gauge.samples = {At(10), At(25), At(12)};
    broken.date = QDate(2024, 6, 3), broken.time = QTime(9, 0);
    broken.samples = {At(15), At(18)};
    broken.endMarker = false;
    tq02.SetSerialNumber(123456);
    std::vector<F12DiveExpect> x;
    for (const auto* d : {&normal, &gauge, &broken}) x.push_back(tq02.AddDive(*d));
    Model("TQ02");
    Serve(tq02);
    Open(CommFrm::kDownload);
    Start();
    ASSERT_EQ(frm->DiveRowCount(), 3) << Messages().join(" | ").toStdString();
    EXPECT_EQ(frm->DeviceSerialNo(), 123456);
    EXPECT_TRUE(frm->SetAwakeTimer->isActive());
    // The settings page was read whole: the device's row is stored.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 123456"), 1);

    Tick(1);
    Tick(2);
    Tick(3);
    SaveDives();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542));
    EXPECT_EQ(frm->StatusText(2), Global_Functions::GetText(542));
    // A record without its end marker is refused with nothing left of it.
    EXPECT_EQ(frm->StatusText(3), Global_Functions::GetText(358));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 2);
    ExpectStored(x[0], 1, 123456);
    ExpectStored(x[1], 2, 123456);
    EXPECT_EQ(log->Scalar("SELECT DIVETIME FROM DIVEDATA WHERE LIFETIMEDIVENO = 1").toString(), "00:40");
    EXPECT_TRUE(Globals::DivesAdded);
    EXPECT_EQ(Archives(), 1);   // after the save batch only
    Close();

    // Connected again: the saved dives are known, the refused one is not.
    Serve(tq02);
    Open(CommFrm::kDownload);
    Start();
    ASSERT_EQ(frm->DiveRowCount(), 3);
    EXPECT_TRUE(frm->IsDiveDisabled(1));
    EXPECT_TRUE(frm->IsDiveDisabled(2));
    EXPECT_FALSE(frm->IsDiveDisabled(3));
    Close();
}

TEST_F(Family12Download, ARecordThatWrapsTheRingIsReadAndStoredWhole) {
    F12DiveSpec d;
    d.date = QDate(2024, 8, 5), d.time = QTime(16, 20);
    for (int depth : {10, 20, 30, 40, 50, 60, 50, 40, 30, 20, 10}) d.samples.push_back(At(depth));
    tq02.SetNextProfilePage(2044);
    const F12DiveExpect x = tq02.AddDive(d);
    ASSERT_GT(x.firstPage, x.lastPage) << "the record wraps from page 2047 to 96";
    Model("TQ02");
    Serve(tq02);
    Open(CommFrm::kDownload);
    Start();
    Tick(1);
    SaveDives();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542)) << Messages().join(" | ").toStdString();
    ExpectStored(x, 1, tq02.SerialNumber());
    Close();
}

TEST_F(Family12Download, DeviceThatStopsMidSaveKeepsWhatWasStoredWhole) {
    std::vector<F12DiveExpect> x;
    for (int i = 0; i < 2; ++i) {
        F12DiveSpec d;
        d.date = QDate(2024, 7, 1 + i), d.time = QTime(10, 0);
        d.samples = {At(20), At(30), At(25), At(20), At(15), At(10)};
        x.push_back(tq02.AddDive(d));
    }
    Model("TQ02");
    Serve(tq02);
    Open(CommFrm::kDownload);
    Start();
    ASSERT_EQ(frm->DiveRowCount(), 2) << Messages().join(" | ").toStdString();
    // The device goes silent after the first record and a page of the second.
    testsupport::DcFault silent = testsupport::DcFault::Nth(
        testsupport::DcFault::Kind::NoAnswer, testsupport::DcRequest::PageRead, int(x[0].pages.size()) + 2);
    silent.times = 0;
    sim->AddFault(silent);
    Tick(1);
    Tick(2);
    SaveDives();
    EXPECT_TRUE(Shown(498, 280)) << Messages().join(" | ").toStdString();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542));
    EXPECT_EQ(frm->StatusText(2), Global_Functions::GetText(543));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 1);
    // The batch was broken off: the status line does not say the selected dives were saved.
    EXPECT_NE(frm->Cmd->Caption("Message"), Global_Functions::GetText(515));
    Close();
}

TEST_F(Family12Download, DivesNeverReachedAfterTheDeviceFellSilentNoLongerWait) {
    std::vector<F12DiveExpect> x;
    for (int i = 0; i < 3; ++i) {
        F12DiveSpec d;
        d.date = QDate(2024, 8, 1 + i), d.time = QTime(11, 0);
        d.samples = {At(20), At(30), At(25), At(20), At(15), At(10)};
        x.push_back(tq02.AddDive(d));
    }
    Model("TQ02");
    Serve(tq02);
    Open(CommFrm::kDownload);
    Start();
    ASSERT_EQ(frm->DiveRowCount(), 3) << Messages().join(" | ").toStdString();
    // Silent from the second page of the first dive read.
    testsupport::DcFault silent =
        testsupport::DcFault::Nth(testsupport::DcFault::Kind::NoAnswer, testsupport::DcRequest::PageRead, 2);
    silent.times = 0;
    sim->AddFault(silent);
    for (int n = 1; n <= 3; ++n) Tick(n);
    SaveDives();
    EXPECT_TRUE(Shown(498, 280)) << Messages().join(" | ").toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    // The dive being read failed; the two never reached say so, and none reads "In queue.".
    QStringList statuses;
    for (int n = 1; n <= 3; ++n) statuses << frm->StatusText(n);
    EXPECT_EQ(statuses.count(Global_Functions::GetText(543)), 1) << statuses.join(" | ").toStdString();
    EXPECT_EQ(statuses.count(Global_Functions::GetText(6400)), 2) << statuses.join(" | ").toStdString();
    Close();
}

// The terminal's other end gone, while the window waits for Start or in the middle of the
// log read: the transfer ends in the cable message, with nothing listed or stored.
TEST_F(Family12Download, APortThatHasGoneEndsInTheCableMessage) {
    F12DiveSpec d;
    d.date = QDate(2024, 9, 1), d.time = QTime(9, 30);
    d.samples = {At(20), At(30), At(10)};
    tq02.AddDive(d);
    for (const int dieAfterBytes : {-1, 17 + 2 * 18 + 5}) {   // idle before Start; in the third log page
        SCOPED_TRACE(dieAfterBytes);
        dialogs.dialogs.clear();
        Model("TQ02");
        Serve(tq02);
        Open(CommFrm::kDownload);
        if (dieAfterBytes < 0) {
            sim->ClosePort();
        } else {
            sim->AddFault(testsupport::DcFault::PortDiesAfterBytes(dieAfterBytes));
        }
        Start();
        EXPECT_TRUE(Shown(579, 280)) << Messages().join(" | ").toStdString();
        EXPECT_EQ(frm->DiveRowCount(), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
        frm.reset();
    }
}

TEST_F(Family12Download, Tq02SettingsReadStoresTheRowAndAFailedReadNothing) {
    testsupport::F12Settings s;
    s.maxDepth = 150;
    s.dtr = 18;
    tq02.SetSettings(s);
    tq02.SetSerialNumber(654321);
    Model("TQ02");
    {
        // Page 5 never comes: nothing is stored and the window stays open.
        Serve(tq02);
        sim->AddFault(testsupport::DcFault::StopAfter(5));
        Open(CommFrm::kReadSettings);
        Start();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = 654321"), 0);
        EXPECT_FALSE(frm->Unloaded());
        Close();
    }
    Serve(tq02);
    Open(CommFrm::kReadSettings);
    Start();
    EXPECT_TRUE(frm->Unloaded());
    auto rs = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 654321",
                                 db::RecordsetType::Snapshot);
    ASSERT_FALSE(rs->IsEOF()) << Messages().join(" | ").toStdString();
    const auto want = tq02.ExpectedDeviceSettings(frm->CurrentFirmwareRev());
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(rs->Field(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    EXPECT_EQ(Globals::CurrentSerialNo, 654321);
}

// The settings form's staging row (DCSERIALNO -1) made from the device's row as a read
// stored it, with the changes given.
void StageFromDeviceRow(db::Database& log, int model, int serial, const QString& changes) {
    QStringList columns;
    for (auto rs = log.OpenRecordset("PRAGMA table_info(DC_SETTINGS)", db::RecordsetType::Snapshot); !rs->IsEOF();
         rs->MoveNext()) {
        const QString name = rs->Field("name").toString();
        if (name != "DCSERIALNO" && (name == "DCID" || rs->Field("pk").toInt() == 0)) columns << name;
    }
    const QString list = columns.join(", ");
    log.Execute(QStringLiteral("INSERT INTO DC_SETTINGS (DCSERIALNO, %1) SELECT -1, %1 FROM DC_SETTINGS "
                               "WHERE DCID = ? AND DCSERIALNO = ?")
                    .arg(list),
                {model, serial});
    log.Execute(QStringLiteral("UPDATE DC_SETTINGS SET %1 WHERE DCID = ? AND DCSERIALNO = -1").arg(changes), {model});
}

TEST_F(Family12Download, Tq02SettingsWriteRoundTripIntoTheDevice) {
    testsupport::F12Settings s;
    s.maxDepth = 130;
    s.dtr = 12;
    tq02.SetSettings(s);
    tq02.SetSerialNumber(222333);
    Model("TQ02");
    Serve(tq02);
    Open(CommFrm::kReadSettings);
    Start();
    ASSERT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 222333"), 1)
        << Messages().join(" | ").toStdString();
    const QByteArray before = tq02.Page(5);

    StageFromDeviceRow(*log, 6782, 222333, "MAXDEPTH = 200, DTR = 18, SYSTEMCLOCK = 1");
    Globals::StagingSerialNo = 222333;
    Globals::DCClockDate = "12/31/24";
    Globals::DCClockTime = "23:59:00";
    Globals::CurrentSerialNo = 0;
    Reconnect();
    Open(CommFrm::kWriteSettings);
    Start();
    const auto writes = sim->PageWrites();
    ASSERT_EQ(writes.size(), 1u) << Messages().join(" | ").toStdString();
    testsupport::F12Settings changed = s;
    changed.maxDepth = 200;
    changed.dtr = 18;
    const QByteArray want = testsupport::Family12ImageBuilder::EncodePage5(6782, changed);
    EXPECT_EQ(writes[0].page, 5);
    EXPECT_EQ(writes[0].data.toHex().toStdString(), want.toHex().toStdString());
    EXPECT_NE(want, before);
    const auto clocks = sim->ClockSets();
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_EQ(testsupport::Family2ClockOf(clocks[0].packet), QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
    EXPECT_TRUE(frm->Unloaded());
    EXPECT_EQ(Globals::CurrentSerialNo, 222333);
    // Read back: the device's row holds what was written.
    Reconnect();
    EXPECT_EQ(sim->Page(5), want);
    Open(CommFrm::kReadSettings);
    Start();
    EXPECT_EQ(log->Scalar("SELECT MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 222333").toInt(), 200);
    EXPECT_EQ(log->Scalar("SELECT DTR FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 222333").toInt(), 18);
}

TEST_F(Family12Download, Tq02SettingsWriteWithoutAcknowledgeIsReportedAsTheDeviceHoldsIt) {
    tq02.SetSerialNumber(222333);
    Model("TQ02");
    Serve(tq02);
    Open(CommFrm::kReadSettings);
    Start();
    const int maxDepthBefore =
        log->Scalar("SELECT MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 222333").toInt();
    ASSERT_NE(maxDepthBefore, 200);
    StageFromDeviceRow(*log, 6782, 222333, "MAXDEPTH = 200, SYSTEMCLOCK = 1");
    Globals::StagingSerialNo = 222333;
    Globals::CurrentSerialNo = 0;
    // The device stores every copy of the page and no acknowledge reaches the link.
    testsupport::DcFault lost = testsupport::DcFault::LostAcknowledge(testsupport::DcRequest::PageWrite, 1);
    lost.times = 0;
    Reconnect();
    sim->AddFault(lost);
    Open(CommFrm::kWriteSettings);
    Start();
    // The read-back finds the page stored: the diver learns that the device holds it,
    // though the write was never confirmed, and the row follows the device.
    ASSERT_FALSE(sim->PageWrites().empty());
    EXPECT_EQ(sim->Page(5), sim->PageWrites()[0].data);
    devicelink::PageWriteResult pages;
    pages.Written = {5};
    EXPECT_TRUE(Messages().contains(devicelink::SettingsWriteFailureText(pages))) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(Shown(304, 280));
    EXPECT_TRUE(sim->ClockSets().empty());
    EXPECT_EQ(log->Scalar("SELECT MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 222333").toInt(), 200);
    EXPECT_FALSE(frm->Unloaded());
    EXPECT_EQ(Globals::CurrentSerialNo, 0);
    Close();
}

// A family-2 settings write with a fault on the wire at the page write or at its
// read-back: the window's words and the device's row tell what the simulated device
// holds afterwards, or that it cannot be told; a port that went names the cable.
TEST_F(Family12Download, Tq02SettingsWriteReportsWhatTheDeviceHoldsUnderWireFaults) {
    using testsupport::DcFault;
    using testsupport::DcRequest;
    enum class Told { Written, Unknown };   // Written: the write finished
    struct Case {
        const char* what;
        DcFault fault;
        Told told;
        bool cable;
    };
    // Page reads: the settings read's page 5 is the first, the read-back the second.
    const std::vector<Case> cases = {
        {"acknowledge sent twice", DcFault::DuplicateReply(DcRequest::PageWrite, 1, 30), Told::Written, false},
        {"read-back sent twice", DcFault::DuplicateReply(DcRequest::PageRead, 2, 5).OnPage(5), Told::Written, false},
        {"stray acknowledge after the acknowledge", DcFault::StrayByte(0x5A, false, DcRequest::PageWrite, 1, 5),
         Told::Written, false},
        {"stray byte before the read-back", DcFault::StrayByte(0x20, true, DcRequest::PageRead, 2, 5).OnPage(5),
         Told::Written, false},
        {"read-back a byte short", DcFault::LostByte(DcRequest::PageRead, 2, 3).OnPage(5), Told::Written, false},
        {"acknowledge lost, page stored", DcFault::LostAcknowledge(DcRequest::PageWrite, 1), Told::Written, false},
        {"device restarts at the read-back", DcFault::ResetDevice(DcRequest::PageRead, 2, 1500).OnPage(5),
         Told::Unknown, false},
        {"device restarts at the page write", DcFault::ResetDevice(DcRequest::PageWrite, 1, 1500), Told::Unknown,
         false},
        {"port goes at the read-back", DcFault::PortDiesAfter(1, DcRequest::PageRead).OnPage(5), Told::Unknown, true},
        {"port goes at the page write", DcFault::PortDiesAfter(0, DcRequest::PageWrite), Told::Unknown, true},
    };
    tq02.SetSerialNumber(222333);
    Model("TQ02");
    Serve(tq02);
    Open(CommFrm::kReadSettings);
    Start();
    const QByteArray original = sim->Memory();
    const int depthBefore =
        log->Scalar("SELECT MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 222333").toInt();
    ASSERT_NE(depthBefore, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->Execute("DELETE FROM DC_SETTINGS WHERE DCSERIALNO = -1");
        log->Execute("UPDATE DC_SETTINGS SET MAXDEPTH = ? WHERE DCID = 6782 AND DCSERIALNO = 222333", {depthBefore});
        StageFromDeviceRow(*log, 6782, 222333, "MAXDEPTH = 200, SYSTEMCLOCK = 0");
        Globals::StagingSerialNo = 222333;
        Globals::CurrentSerialNo = 0;
        ServeMemory(original);
        sim->AddFault(c.fault);
        const qsizetype shown = Messages().size();
        Open(CommFrm::kWriteSettings);
        Start();
        const QStringList said = Messages().mid(shown);
        const QString trace = said.join(" | ");
        const QByteArray held = sim->Page(5);
        const int heldDepth = devicelink::DecodeSettingsPage5(held, 6782).at("MAXDEPTH");
        const int rowDepth =
            log->Scalar("SELECT MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 222333").toInt();
        devicelink::PageWriteResult pages;
        switch (c.told) {
        case Told::Written:
            // A duplicate or a stray byte may cost a read again, never a false word.
            EXPECT_EQ(heldDepth, 200);
            EXPECT_EQ(rowDepth, 200);
            EXPECT_TRUE(said.isEmpty()) << trace.toStdString();
            EXPECT_TRUE(frm->Unloaded());
            EXPECT_EQ(Globals::CurrentSerialNo, 222333);
            break;
        case Told::Unknown:
            pages.Unknown = {5};
            EXPECT_TRUE(said.contains(devicelink::SettingsWriteFailureText(pages))) << trace.toStdString();
            // What the device holds could not be read back: the row keeps what was proven.
            EXPECT_EQ(rowDepth, depthBefore);
            EXPECT_EQ(Globals::CurrentSerialNo, 0);
            break;
        }
        EXPECT_EQ(said.contains(Global_Functions::GetText(579)), c.cable) << trace.toStdString();
        if (!frm->Unloaded()) Close();
    }
}

}  // namespace
