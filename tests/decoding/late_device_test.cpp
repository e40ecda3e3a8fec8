// Downloads and settings transfers from a dive computer that answers every request late,
// in the order the requests came (a tired battery, a long USB extension, a busy adapter),
// for each link family and a table of latencies around the link's resend intervals: over
// a real pseudo-terminal to the simulated device, every stored column is what the image
// builder worked out, every page the device took is what was meant for it, or the transfer
// fails clearly with nothing stored and nothing written. The reads are kept short (the
// settings pages, a dive list of one dive): a whole memory read at these latencies is
// measured in bench/.
#include "decoding/family1_converter.h"
#include "decoding/family2_converter.h"
#include "devicelink/dive_converter.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/settings_family12.h"
#include "devicelink/transfer_thread.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_late.h"

#include "slow_device_fixture.h"

#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

using devicelink::CommFrm;

// Milliseconds from a request to its answer: on time, just past the page read's resend
// interval and its 1.5 times, past the wake-up's interval, and past every interval the
// link's commands have but the wake-up's whole wait.
const int kLatencies[] = {0, 600, 800, 1200, 2500};

class LateDevice : public slowdevice::SlowDeviceFixture, public ::testing::WithParamInterface<int> {
protected:
    // A slow device takes minutes where the common fixture waits half one.
    LateDevice() : SlowDeviceFixture(280000) {}

    void SetUp() override {
        CommFixture::SetUp();
        decoding::RegisterFamily2Converters(devicelink::Converters());
        decoding::RegisterFamily1Converters(devicelink::Converters());
    }
    void TearDown() override {
        for (int model : {6782, 6674, 6675, 6676, 6585, 6590, 6669}) devicelink::Converters().Register(model, nullptr);
        // How many page requests the device saw (resends and confirming reads included).
        if (device && device->sim)
            std::printf("[ late %d ms ] %d page requests\n", Latency(), device->sim->Count(testsupport::DcRequest::PageRead));
        if (device) device->Stop();
        CommFixture::TearDown();
    }

    int Latency() const { return GetParam(); }

    void StartDevice(int modelId, int dives) {
        device = std::make_unique<testsupport::LateDevice>(modelId, Latency(), dives);
    }
    // The device connected again, keeping what its memory holds now.
    void Reconnect() {
        const QByteArray memory = device->sim->Memory();
        device->sim->Stop();
        QString why;
        device->sim = testsupport::StartLateDevice(memory, device->ModelId(), Latency(), &why);
        ASSERT_TRUE(device->sim) << why.toStdString();
        commtest::SetComPort(device->PortName());
    }
    // Nothing of a failed transfer stored, nothing written into the device.
    void ExpectNothingKept(const QByteArray& memoryBefore) {
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
        EXPECT_EQ(device->sim->Memory(), memoryBefore);
    }

    // The settings pages read into the device's row, as a settings read stores them.
    void ReadFamily3Settings() {
        OpenSlow(CommFrm::kReadSettings);
        StartSlow();
        ASSERT_TRUE(frm->Unloaded());
        EXPECT_TRUE(Shown(591, 486)) << Messages().join(" | ").toStdString();
        ExpectDeviceRow(6877, frm->CurrentFirmwareRev());
    }
};

// Family 3: the settings pages read into the device's row.
TEST_P(LateDevice, Family3SettingsAreReadWhole) {
    StartDevice(6877, 0);
    device->image3->SetSerialNumber(4711);
    Serve();
    ReadFamily3Settings();
}

// Family 3: a settings write from the row a settings read stored (on time: the read is
// the case above), whose pages the device must hold exactly.
TEST_P(LateDevice, Family3SettingsAreWrittenWhole) {
    StartDevice(6877, 0);
    device->image3->SetSerialNumber(4711);
    Serve();
    device->sim->SetLatencyMs(0);
    ReadFamily3Settings();

    testsupport::DcSettings changed;
    changed.maxDepth = 200, changed.turnPsi = 1500, changed.tid1 = 123456, changed.dtr = 25;
    Stage(6877, "MAXDEPTH = 200, TURNPSI = 1500, TID1 = 123456, DTR = 25, SYSTEMCLOCK = 0");
    Reconnect();
    const QByteArray before = device->sim->Memory();
    OpenSlow(CommFrm::kWriteSettings);
    StartSlow();
    testsupport::DcImageBuilder want(6877);
    want.SetSerialNumber(4711);
    want.SetSettings(changed);
    if (!Shown(591, 514)) {
        // A clear failure: then the device holds what it held.
        ADD_FAILURE() << "the write did not finish: " << Messages().join(" | ").toStdString();
        EXPECT_EQ(device->sim->Memory(), before);
        return;
    }
    for (int page : {5, 7, 9})
        EXPECT_EQ(device->sim->Memory().mid(page * 16, 16).toHex().toStdString(), want.Page(page).toHex().toStdString())
            << "page " << page;
    for (const auto& w : device->sim->PageWrites()) EXPECT_TRUE(w.page == 5 || w.page == 7 || w.page == 9) << w.page;
}

// Family 2: a download of one dive, its settings stored on the way. From 800 ms on the
// dive is a short one: the read of the settings and the index pages, which every
// download makes whatever the device holds, is the part the latency is for, and a long
// profile would only multiply the waiting.
class LateFamily2Download : public LateDevice {
protected:
    void StartTq02() {
        if (Latency() < 800) {
            StartDevice(6782, 1);
        } else {
            StartDevice(6782, 0);
            testsupport::F12DiveSpec d;
            d.date = QDate(2024, 6, 1), d.time = QTime(9, 40);
            for (int depth : {15, 40, 55, 35, 12}) {
                testsupport::F12Sample sample;
                sample.depth = depth;
                d.samples.push_back(sample);
            }
            device->dives12.push_back(device->image12->AddDive(d));
        }
        Model("TQ02");
        Serve();
    }
    // The download, the device answering late until the list (the settings and index
    // read) when lateListing, late from the save on (the profile read) when lateProfile.
    void Download(bool lateListing, bool lateProfile) {
        const QByteArray before = device->sim->Memory();
        device->sim->SetLatencyMs(lateListing ? Latency() : 0);
        OpenSlow(CommFrm::kDownload);
        // The diver reads the window's instructions before pressing Start: the device has
        // answered what the window's load sent it (a slow one takes a while).
        commtest::WaitFor([] { return false; }, 2 * (lateListing ? Latency() : 0));
        StartSlow();
        const QString rev = frm->CurrentFirmwareRev();
        if (!frm->HasDiveRow(1)) {
            // A clear failure: told, nothing stored, nothing written.
            EXPECT_FALSE(Messages().isEmpty() && frm->Cmd->Caption("Message").isEmpty());
            ExpectNothingKept(before);
        }
        ASSERT_TRUE(frm->HasDiveRow(1)) << Messages().join(" | ").toStdString() << " / "
                                            << frm->Cmd->Caption("Message").toStdString();
        device->sim->SetLatencyMs(lateProfile ? Latency() : 0);
        frm->SetDiveCheckState(1, Qt::Checked);
        SaveSlow();
        EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542)) << Messages().join(" | ").toStdString();
        CloseSlow();
        ExpectDive(0, 1, rev);
        ExpectDeviceRow(6782, rev);
        EXPECT_EQ(device->sim->Memory(), before) << "a download wrote into the device";
    }
};

TEST_P(LateFamily2Download, StoresTheDiveAndTheSettings) {
    StartTq02();
    Download(true, true);
}

// At the longest latency the whole download waits longer than a test may: its two halves
// are late in turn, the other half on time, so that the link meets a device turning fast
// and one turning slow in the middle of a download.
class LateFamily2DownloadHalves : public LateFamily2Download {};

TEST_P(LateFamily2DownloadHalves, LateInItsListing) {
    StartTq02();
    Download(true, false);
}

TEST_P(LateFamily2DownloadHalves, LateInItsProfile) {
    StartTq02();
    Download(false, true);
}

// Family 2: a settings write from the row a settings read stored (on time: the late
// read is the download above).
TEST_P(LateDevice, Family2SettingsWrite) {
    StartDevice(6782, 1);
    Model("TQ02");
    Serve();
    device->sim->SetLatencyMs(0);
    OpenSlow(CommFrm::kReadSettings);
    StartSlow();
    ExpectDeviceRow(6782, frm->CurrentFirmwareRev());

    Stage(6782, "MAXDEPTH = 200, DTR = 18, SYSTEMCLOCK = 0");
    Reconnect();
    OpenSlow(CommFrm::kWriteSettings);
    commtest::WaitFor([] { return false; }, 2 * Latency());
    StartSlow();
    const auto writes = device->sim->PageWrites();
    ASSERT_EQ(writes.size(), 1u) << Messages().join(" | ").toStdString();
    testsupport::F12Settings changed = device->image12->Settings();
    changed.maxDepth = 200;
    changed.dtr = 18;
    EXPECT_EQ(device->sim->Memory().mid(5 * 16, 16).toHex().toStdString(),
              testsupport::Family12ImageBuilder::EncodePage5(6782, changed).toHex().toStdString());
    EXPECT_TRUE(frm->Unloaded());
}

// Family 1 is not offered in the model choice: its transfers run through the steps the
// window's flows run (LinkFamilyDriver) on a transfer thread of their own.
class LateFamily1 : public LateDevice {
protected:
    void SetUp() override {
        LateDevice::SetUp();
        // One short dive: the read is the log, the index and a few record pages.
        StartDevice(6669, 0);
        AddShortDive();
        Serve();
        before = device->sim->Memory();
        thread = std::make_unique<devicelink::TransferThread>(flags, nullptr);
    }
    void TearDown() override {
        if (thread) OnLink([](devicelink::TransferLink& t) { t.One.Sleep(); });
        thread.reset();
        LateDevice::TearDown();
    }
    void OnLink(std::function<void(devicelink::TransferLink&)> job) {
        bool done = false;
        thread->Run(std::move(job), &window, [&] { done = true; });
        ASSERT_TRUE(commtest::WaitFor([&] { return done; }, LongMs()));
    }
    // Wake-up and the read of the mode's pages; the settings saved from them.
    void WakeAndRead(int mode) {
        const QString port = device->PortName();
        OnLink([&](devicelink::TransferLink& t) {
            if (!t.Line.Open(port, devicelink::FamilyBaudRate(1))) return;
            wake = driver->WakeUp(t.Links, 6669, "GARO PRO", mode);
            if (!wake.Woke) return;
            read = mode == CommFrm::kDownload ? driver->ReadForDownload(t.Links, image)
                                              : driver->ReadSettings(t.Links, image, mode);
        });
        ASSERT_TRUE(wake.Woke);
        ASSERT_EQ(read.Outcome, devicelink::DeviceReadOutcome::Complete);
        ASSERT_TRUE(read.SettingsRead);
        serial = driver->SaveSettings(image, 6669, wake.FirmwareRev);
        EXPECT_EQ(serial, device->SerialNumber());
        ExpectDeviceRow(6669, wake.FirmwareRev);
    }

    std::unique_ptr<devicelink::LinkFamilyDriver> driver = devicelink::LinkFamilyDriver::For(1);
    devicelink::LinkFlags flags;
    std::unique_ptr<devicelink::TransferThread> thread;
    QObject window;
    devicelink::MemoryImage image{6669};
    devicelink::WakeResult wake;
    devicelink::DeviceRead read;
    qint32 serial = 0;
    QByteArray before;
};

// The read a download begins with: the settings stored, the dive listed.
TEST_P(LateFamily1, ReadForADownloadStoresTheSettingsAndListsTheDive) {
    WakeAndRead(CommFrm::kDownload);
    devicelink::DiveEntryTable entries;
    const devicelink::DiveListResult list =
        driver->ListDives(image, entries, {6669, serial, Globals::UnitFlag, Globals::HourFlag, wake.FirmwareRev}, read);
    ASSERT_EQ(list.Rows.size(), 1);
    EXPECT_EQ(device->sim->Memory(), before) << "a download wrote into the device";
}

// The dive's profile read from the late device after a read on time (the late read is
// the case above), and the dive stored whole.
TEST_P(LateFamily1, ProfileIsReadAndTheDiveStoredWhole) {
    device->sim->SetLatencyMs(0);
    WakeAndRead(CommFrm::kDownload);
    devicelink::DiveEntryTable entries;
    const devicelink::DiveListResult list =
        driver->ListDives(image, entries, {6669, serial, Globals::UnitFlag, Globals::HourFlag, wake.FirmwareRev}, read);
    ASSERT_EQ(list.Rows.size(), 1);
    device->sim->SetLatencyMs(Latency());
    devicelink::ProfileOutcome profile = devicelink::ProfileOutcome::Cancelled;
    OnLink([&](devicelink::TransferLink& t) { profile = driver->ReadProfile(t.Links, image, entries[0], {}); });
    ASSERT_EQ(profile, devicelink::ProfileOutcome::Read);
    ASSERT_TRUE(driver->IsValidDive(image, 6669, entries[0]));
    const devicelink::ConvertResult converted = devicelink::Converters().Find(6669)->Convert(
        {&image, &entries, 0, 6669, serial, wake.FirmwareRev, 1});
    ASSERT_TRUE(converted.Stored);
    ExpectDive(0, 1, wake.FirmwareRev);
    EXPECT_EQ(device->sim->Memory(), before) << "a download wrote into the device";
}

// The settings page read for a settings write, its row stored.
TEST_P(LateFamily1, SettingsAreReadWhole) {
    WakeAndRead(CommFrm::kWriteSettings);
    EXPECT_EQ(device->sim->Memory(), before) << "a read wrote into the device";
}

// The settings page read on time (the late read is the case above), the row's values
// packed into nibbles and stored in the EEPROM of the late device.
TEST_P(LateFamily1, SettingsAreWrittenWhole) {
    device->sim->SetLatencyMs(0);
    WakeAndRead(CommFrm::kWriteSettings);
    device->sim->SetLatencyMs(Latency());
    devicelink::SettingsColumns row = devicelink::DecodeSettingsPage5(image.Page(5).left(16), 6669);
    row["MAXDEPTH"] = 200;
    row["DTR"] = 18;
    const std::array<quint8, 32> nibbles = devicelink::PackFamily1Nibbles(row, image.Page(5).left(16), 6669);
    devicelink::Family1Link::SettingsWrite written = devicelink::Family1Link::SettingsWrite::Cancelled;
    OnLink([&](devicelink::TransferLink& t) { written = t.One.WriteSettingsNibbles(nibbles); });
    ASSERT_EQ(written, devicelink::Family1Link::SettingsWrite::Stored);
    QByteArray page5(16, '\0');
    for (int k = 0; k < 16; ++k) page5[k] = char(nibbles[size_t(2 * k)] | (nibbles[size_t(2 * k + 1)] << 4));
    EXPECT_EQ(device->sim->Memory().mid(5 * 16, 16).toHex().toStdString(), page5.toHex().toStdString());
    for (int p = 0; p < 2048; ++p) {
        if (p == 5) continue;
        ASSERT_EQ(device->sim->Memory().mid(p * 16, 16), before.mid(p * 16, 16)) << "page " << p;
    }
}

std::string LatencyName(const ::testing::TestParamInfo<int>& i) { return "ms" + std::to_string(i.param); }

INSTANTIATE_TEST_SUITE_P(Latencies, LateDevice, ::testing::ValuesIn(kLatencies), LatencyName);
INSTANTIATE_TEST_SUITE_P(Latencies, LateFamily2Download, ::testing::Values(0, 600, 800, 1200), LatencyName);
INSTANTIATE_TEST_SUITE_P(Latencies, LateFamily2DownloadHalves, ::testing::Values(2500), LatencyName);
INSTANTIATE_TEST_SUITE_P(Latencies, LateFamily1, ::testing::ValuesIn(kLatencies), LatencyName);

}  // namespace
