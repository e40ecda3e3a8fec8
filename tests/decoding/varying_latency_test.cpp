// Downloads and settings transfers from a dive computer whose answer time changes while it
// is read (a busy USB adapter, a weak battery): one answer late and the answer to its resend
// later still, a device that slows down in mid-read, answer times drawn at random from a
// fixed seed. Through the real transfer window (family 1: the window's steps on a transfer
// thread) over a pseudo-terminal to the simulated device, every stored column must be what
// the image builder worked out and the device's pages exactly what was meant for them, or
// the transfer must fail clearly with nothing stored and nothing written. No answer may
// ever be taken for another request's.
#include "decoding/family1_converter.h"
#include "decoding/family2_converter.h"
#include "decoding/family3_converter.h"
#include "devicelink/dive_converter.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/settings_family12.h"
#include "devicelink/transfer_thread.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_late.h"

#include "slow_device_fixture.h"

#include <algorithm>
#include <cstdio>

namespace {

using devicelink::CommFrm;
using testsupport::DcLatencyPlan;
using testsupport::DcRequest;

// How the device's answer time varies; `settings`: the plan of a read of the settings
// pages (a few pages), else of a download (every page of a small memory).
enum class Variation { LateThenLaterResend, StepUp, RandomSpread };

struct Timing {
    int baseMs;          // the latency of every answer the plan does not name
    DcLatencyPlan plan;
};

// Latencies are chosen around the families' page resend intervals (family 3: 0.5 s, families
// 1 and 2: 1 s and 2 s), and kept short where many pages are read: a slow device is read
// slowly, and each test stays well under two minutes.
// The page request from which the plan varies: a download of the small memories reads
// about 190 pages (family 3), 45 (family 1) or 6 log pages and a record of about 110 pages
// (family 2); a settings read 16.
int FromRequest(int family, bool settings, int family3Download) {
    if (settings) return 6;
    return family == 3 ? family3Download : family == 1 ? 30 : 3;
}

Timing TimingFor(Variation v, int family, bool settings) {
    const bool f3 = family == 3;
    Timing t;
    switch (v) {
    case Variation::LateThenLaterResend: {
        // The device: 0.3 s on every answer, one page in 0.6 s (families 1 and 2:
        // 2.3 s, past their 2 s interval), and its resend answered well after that, later
        // than one and a half times the first: by then the link has given the resend up.
        // The usual 0.3 s matters: the surplus answer must still be on its way when the next
        // request goes out.
        t.baseMs = 300;
        const int n = FromRequest(family, settings, 38);
        t.plan.Nth(DcRequest::PageRead, -1, n, f3 ? 600 : 2300).Nth(DcRequest::PageRead, -1, n + 1, f3 ? 1600 : 4000);
        break;
    }
    case Variation::StepUp:
        t.baseMs = f3 && !settings ? 0 : 200;
        // Settings: the last few of the pages read (a transfer reads about 20).
        // (a resend in a settings read has every page read again, twice).
        // Family 2: late in its dive's record (about 110 pages, each read once at this pace).
        t.plan.From(DcRequest::PageRead, settings ? 14 : family == 2 ? 100 : FromRequest(family, settings, 150),
                    f3 ? (settings ? 800 : 1200) : 1500);
        break;
    case Variation::RandomSpread:
        t.baseMs = f3 && !settings ? 0 : 100;
        if (f3)
            t.plan.Spread(100, 1100, 7, settings ? 1 : 150);
        else
            // Sixty requests drawn at random, then the device settles to its usual time.
            t.plan.Spread(100, 1200, 7, FromRequest(family, settings, 150))
                .From(std::nullopt, FromRequest(family, settings, 150) + 60, t.baseMs);
        break;
    }
    return t;
}

std::string VariationName(const ::testing::TestParamInfo<Variation>& i) {
    switch (i.param) {
    case Variation::LateThenLaterResend: return "LateThenLaterResend";
    case Variation::StepUp: return "StepUp";
    case Variation::RandomSpread: return "RandomSpread";
    }
    return "?";
}

class VaryingLatency : public slowdevice::SlowDeviceFixture, public ::testing::WithParamInterface<Variation> {
protected:
    VaryingLatency() : SlowDeviceFixture(115000) {}

    void SetUp() override {
        CommFixture::SetUp();
        decoding::RegisterFamily2Converters(devicelink::Converters());
        decoding::RegisterFamily1Converters(devicelink::Converters());
        decoding::RegisterFamily3Converters(devicelink::Converters());
    }
    void TearDown() override {
        for (int model : {6782, 6674, 6675, 6676, 6585, 6590, 6669, 6877, 6868})
            devicelink::Converters().Register(model, nullptr);
        if (device && device->sim) {
            int longest = 0;
            for (const auto& r : device->sim->Received()) longest = std::max(longest, r.latencyMs);
            std::printf("[ varying ] %d page requests, longest answer %d ms\n",
                        device->sim->Count(DcRequest::PageRead), longest);
            DumpIfFailed();
        }
        if (device) device->Stop();
        CommFixture::TearDown();
    }

    // What the device received, when the test has failed: the requests, their pages and
    // the latencies they were given.
    void DumpIfFailed() {
        if (!HasFailure() || !device || !device->sim) return;
        QStringList seen;
        for (const auto& r : device->sim->Received())
            seen << QStringLiteral("%1:%2:%3").arg(int(r.request)).arg(r.page).arg(r.latencyMs);
        std::printf("[ varying ] the device received (request:page:latency) %s\n", qPrintable(seen.join(' ')));
    }

    // The device with its latencies; settings: the plan of a settings transfer.
    void MakeDevice(int modelId, int dives, bool settings) {
        const int family = modelId == 6877 ? 3 : modelId == 6669 ? 1 : 2;
        Timing t = TimingFor(GetParam(), family, settings);
        device = std::make_unique<testsupport::LateDevice>(modelId, t.baseMs, dives);
        device->latencyPlan = t.plan;
    }
    // The device connected again with the latencies of the next transfer, keeping what its
    // memory holds now.
    void Reconnect(bool settings) {
        DumpIfFailed();
        const QByteArray memory = device->sim->Memory();
        device->sim->Stop();
        const Timing t = TimingFor(GetParam(), device->Family(), settings);
        testsupport::DcSimulatorOptions base;
        base.latencyPlan = t.plan;
        QString why;
        device->sim = testsupport::StartLateDevice(memory, device->ModelId(), t.baseMs, &why, base);
        ASSERT_TRUE(device->sim) << why.toStdString();
        commtest::SetComPort(device->PortName());
    }
    QString Told() const { return Messages().join(" | ") + " / " + frm->Cmd->Caption("Message"); }
};

// Family 3: the settings pages read into the device's row; then a write whose pages the
// device must hold exactly.
TEST_P(VaryingLatency, Family3SettingsAreReadAndWrittenWhole) {
    MakeDevice(6877, 0, true);
    device->image3->SetSerialNumber(4711);
    Serve();
    OpenSlow(CommFrm::kReadSettings);
    StartSlow();
    ASSERT_TRUE(frm->Unloaded());
    const QString rev = frm->CurrentFirmwareRev();
    if (!Shown(591, 486)) {
        // A clear failure, nothing stored.
        EXPECT_FALSE(Messages().isEmpty());
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
        GTEST_FAIL() << "the read did not finish: " << Messages().join(" | ").toStdString();
    }
    ExpectDeviceRow(6877, rev);

    testsupport::DcSettings changed;
    changed.maxDepth = 200, changed.turnPsi = 1500, changed.tid1 = 123456, changed.dtr = 25;
    Stage(6877, "MAXDEPTH = 200, TURNPSI = 1500, TID1 = 123456, DTR = 25, SYSTEMCLOCK = 0");
    Reconnect(true);
    const QByteArray before = device->sim->Memory();
    OpenSlow(CommFrm::kWriteSettings);
    StartSlow();
    testsupport::DcImageBuilder want(6877);
    want.SetSerialNumber(4711);
    want.SetSettings(changed);
    for (const auto& w : device->sim->PageWrites()) {
        EXPECT_TRUE(w.page == 5 || w.page == 7 || w.page == 9) << w.page;
    }
    if (!Shown(591, 514)) {
        ADD_FAILURE() << "the write did not finish: " << Told().toStdString();
        return;
    }
    for (int page : {5, 7, 9})
        EXPECT_EQ(device->sim->Memory().mid(page * 16, 16).toHex().toStdString(), want.Page(page).toHex().toStdString())
            << "page " << page;
    const QByteArray after = device->sim->Memory();
    for (int p = 0; p < int(after.size() / 16); ++p)
        if (p != 5 && p != 7 && p != 9) {
            ASSERT_EQ(after.mid(p * 16, 16), before.mid(p * 16, 16)) << "page " << p;
        }
}

// Family 3: a download of the whole (small) memory; every dive listed and stored whole.
TEST_P(VaryingLatency, Family3DownloadStoresEveryDiveWhole) {
    MakeDevice(6877, 2, false);
    Serve();
    const QByteArray before = device->sim->Memory();
    OpenSlow(CommFrm::kDownload);
    StartSlow();
    const QString rev = frm->CurrentFirmwareRev();
    if (frm->DiveRowCount() != device->DiveCount()) {
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
        GTEST_FAIL() << frm->DiveRowCount() << " dives listed: " << Told().toStdString();
    }
    EXPECT_EQ(frm->Image().Bytes().left(17 * 16), device->image3->LinkImage().left(17 * 16));
    for (int n = 1; n <= device->DiveCount(); ++n) frm->SetDiveCheckState(n, Qt::Checked);
    SaveSlow();
    CloseSlow();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), device->DiveCount()) << Told().toStdString();
    for (int k = 0; k < device->DiveCount(); ++k) ExpectDive(k, k + 1, rev);
    ExpectDeviceRow(6877, rev);
    EXPECT_EQ(device->sim->Memory(), before) << "a download wrote into the device";
}

// Family 2: a download of one dive (its settings stored on the way), then a settings write.
TEST_P(VaryingLatency, Family2DownloadAndSettingsWrite) {
    MakeDevice(6782, 1, false);
    Model("TQ02");
    Serve();
    const QByteArray before = device->sim->Memory();
    OpenSlow(CommFrm::kDownload);
    StartSlow();
    const QString rev = frm->CurrentFirmwareRev();
    if (!frm->HasDiveRow(1)) {
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
        EXPECT_EQ(device->sim->Memory(), before);
        GTEST_FAIL() << "no dive listed: " << Told().toStdString();
    }
    frm->SetDiveCheckState(1, Qt::Checked);
    SaveSlow();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542)) << Told().toStdString();
    CloseSlow();
    ExpectDive(0, 1, rev);
    ExpectDeviceRow(6782, rev);
    EXPECT_EQ(device->sim->Memory(), before) << "a download wrote into the device";

    Stage(6782, "MAXDEPTH = 200, DTR = 18, SYSTEMCLOCK = 0");
    Reconnect(true);
    OpenSlow(CommFrm::kWriteSettings);
    StartSlow();
    testsupport::F12Settings changed = device->image12->Settings();
    changed.maxDepth = 200;
    changed.dtr = 18;
    const auto writes = device->sim->PageWrites();
    if (writes.empty()) {
        EXPECT_EQ(device->sim->Memory(), before);
        GTEST_FAIL() << "nothing written: " << Told().toStdString();
    }
    EXPECT_EQ(writes.size(), 1u) << Told().toStdString();
    EXPECT_EQ(device->sim->Memory().mid(5 * 16, 16).toHex().toStdString(),
              testsupport::Family12ImageBuilder::EncodePage5(6782, changed).toHex().toStdString());
    EXPECT_TRUE(frm->Unloaded());
}

// Family 1 is not offered in the model choice: its transfers run through the window's steps
// (LinkFamilyDriver) on a transfer thread of their own.
TEST_P(VaryingLatency, Family1DownloadAndSettingsWrite) {
    MakeDevice(6669, 0, false);
    AddShortDive();
    Serve();
    const QByteArray before = device->sim->Memory();
    auto driver = devicelink::LinkFamilyDriver::For(1);
    devicelink::LinkFlags flags;
    auto thread = std::make_unique<devicelink::TransferThread>(flags, nullptr);
    QObject window;
    auto onLink = [&](std::function<void(devicelink::TransferLink&)> job) {
        bool done = false;
        thread->Run(std::move(job), &window, [&] { done = true; });
        ASSERT_TRUE(commtest::WaitFor([&] { return done; }, LongMs()));
    };
    devicelink::MemoryImage image{6669};
    devicelink::WakeResult wake;
    devicelink::DeviceRead read;
    const QString port = device->PortName();
    onLink([&](devicelink::TransferLink& t) {
        if (!t.Line.Open(port, devicelink::FamilyBaudRate(1))) return;
        wake = driver->WakeUp(t.Links, 6669, "GARO PRO", CommFrm::kDownload);
        if (wake.Woke) read = driver->ReadForDownload(t.Links, image);
    });
    ASSERT_TRUE(wake.Woke);
    if (read.Outcome != devicelink::DeviceReadOutcome::Complete) {
        EXPECT_EQ(device->sim->Memory(), before);
        onLink([](devicelink::TransferLink& t) { t.One.Sleep(); });
        GTEST_FAIL() << "the read did not finish";
    }
    ASSERT_TRUE(read.SettingsRead);
    const qint32 serial = driver->SaveSettings(image, 6669, wake.FirmwareRev);
    EXPECT_EQ(serial, device->SerialNumber());
    ExpectDeviceRow(6669, wake.FirmwareRev);
    devicelink::DiveEntryTable entries;
    const devicelink::DiveListResult list =
        driver->ListDives(image, entries, {6669, serial, Globals::UnitFlag, Globals::HourFlag, wake.FirmwareRev}, read);
    ASSERT_EQ(list.Rows.size(), 1);
    devicelink::ProfileOutcome profile = devicelink::ProfileOutcome::Cancelled;
    onLink([&](devicelink::TransferLink& t) { profile = driver->ReadProfile(t.Links, image, entries[0], {}); });
    ASSERT_EQ(profile, devicelink::ProfileOutcome::Read);
    ASSERT_TRUE(driver->IsValidDive(image, 6669, entries[0]));
    const devicelink::ConvertResult converted =
        devicelink::Converters().Find(6669)->Convert({&image, &entries, 0, 6669, serial, wake.FirmwareRev, 1});
    ASSERT_TRUE(converted.Stored);
    ExpectDive(0, 1, wake.FirmwareRev);
    EXPECT_EQ(device->sim->Memory(), before) << "a download wrote into the device";

    // The settings page changed and written back through the nibble writes.
    devicelink::SettingsColumns row = devicelink::DecodeSettingsPage5(image.Page(5).left(16), 6669);
    row["MAXDEPTH"] = 200;
    row["DTR"] = 18;
    const std::array<quint8, 32> nibbles = devicelink::PackFamily1Nibbles(row, image.Page(5).left(16), 6669);
    devicelink::Family1Link::SettingsWrite written = devicelink::Family1Link::SettingsWrite::Cancelled;
    onLink([&](devicelink::TransferLink& t) { written = t.One.WriteSettingsNibbles(nibbles); });
    QByteArray page5(16, '\0');
    for (int k = 0; k < 16; ++k) page5[k] = char(nibbles[size_t(2 * k)] | (nibbles[size_t(2 * k + 1)] << 4));
    const QByteArray after = device->sim->Memory();
    for (int p = 0; p < int(after.size() / 16); ++p)
        if (p != 5) {
            ASSERT_EQ(after.mid(p * 16, 16), before.mid(p * 16, 16)) << "page " << p;
        }
    if (written == devicelink::Family1Link::SettingsWrite::Stored)
        EXPECT_EQ(after.mid(5 * 16, 16).toHex().toStdString(), page5.toHex().toStdString());
    else
        ADD_FAILURE() << "the settings write did not finish";
    onLink([](devicelink::TransferLink& t) { t.One.Sleep(); });
    thread.reset();
}

INSTANTIATE_TEST_SUITE_P(Plans, VaryingLatency,
                         ::testing::Values(Variation::LateThenLaterResend, Variation::StepUp, Variation::RandomSpread),
                         VariationName);

}  // namespace
