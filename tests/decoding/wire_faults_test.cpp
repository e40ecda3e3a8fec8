// Downloads from a dive computer that sends bytes nobody asked for (an answer twice, at
// several gaps; a stray byte of each value that means something to the protocol), loses a
// byte of an answer, or restarts in mid-read. Through the real transfer window over a
// pseudo-terminal to the simulated device: every stored column is what the image builder
// worked out and the device's memory is unchanged, or the transfer fails clearly with
// nothing stored; and the last words say "saved" only when every chosen dive was stored.
#include "decoding/family2_converter.h"
#include "decoding/family3_converter.h"
#include "devicelink/dive_converter.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_late.h"

#include "slow_device_fixture.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using devicelink::CommFrm;
using testsupport::DcFault;
using testsupport::DcRequest;

struct WireFault {
    std::string name;
    std::function<DcFault(DcRequest)> make;
};

// The faults, each on the page request `at` (a page in the middle of the read).
std::vector<WireFault> Faults(int family, int at) {
    std::vector<WireFault> f;
    for (int gap : {0, 5, 30, 300})
        f.push_back({"answer twice " + std::to_string(gap) + " ms apart",
                     [=](DcRequest r) { return DcFault::DuplicateReply(r, at, gap); }});
    for (const testsupport::DcWireByte& b : testsupport::SignificantBytes(family)) {
        const int value = b.value;
        f.push_back({"stray byte " + QByteArray(1, char(value)).toHex().toStdString() + " after an answer",
                     [=](DcRequest r) { return DcFault::StrayByte(uint8_t(value), false, r, at, 1); }});
    }
    f.push_back({"lost byte", [=](DcRequest r) { return DcFault::LostByte(r, at, 1); }});
    f.push_back({"device restarts in mid-read", [=](DcRequest r) { return DcFault::ResetDevice(r, at, 1500, 5); }});
    return f;
}

struct Case {
    int model;   // 6877 (family 3) or 6782 (family 2)
    int index;   // in Faults()
};
// The faults fall in the middle of the read: family 3 in its memory, family 2 in the dive's
// record, which is read page by page after the log.
// (family 2: 6 log pages and 32 index pages come first).
std::vector<WireFault> FaultsOf(int model) { return model == 6877 ? Faults(3, 38) : Faults(2, 38 + 20); }
std::vector<Case> Cases() {
    std::vector<Case> all;
    for (int model : {6877, 6782})
        for (int i = 0; i < int(FaultsOf(model).size()); ++i) all.push_back({model, i});
    return all;
}
std::string CaseName(const ::testing::TestParamInfo<Case>& i) {
    std::string name = (i.param.model == 6877 ? "Family3_" : "Family2_") + FaultsOf(i.param.model)[size_t(i.param.index)].name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class WireFaults : public slowdevice::SlowDeviceFixture, public ::testing::WithParamInterface<Case> {
protected:
    WireFaults() : SlowDeviceFixture(60000) {}
    void SetUp() override {
        CommFixture::SetUp();
        decoding::RegisterFamily2Converters(devicelink::Converters());
        decoding::RegisterFamily3Converters(devicelink::Converters());
    }
    void TearDown() override {
        for (int model : {6782, 6877}) devicelink::Converters().Register(model, nullptr);
        if (device) device->Stop();
        CommFixture::TearDown();
    }
    QString Told() const { return Messages().join(" | ") + " / " + frm->Cmd->Caption("Message"); }
};

// One download with the fault; every dive ticked and saved. Either every dive is stored with
// the builder's columns and the last words say so, or nothing wrong is stored and the diver
// is told.
TEST_P(WireFaults, ADownloadStoresTheDevicesDivesOrNothing) {
    const int model = GetParam().model;
    const WireFault fault = FaultsOf(model)[size_t(GetParam().index)];
    // A device that takes a little while to answer: an answer it sends twice is then still
    // on its way when the next request goes out.
    device = std::make_unique<testsupport::LateDevice>(model, 20, model == 6877 ? 2 : 1);
    if (model == 6782) Model("TQ02");
    Serve();
    device->sim->AddFault(fault.make(DcRequest::PageRead));
    const QByteArray before = device->sim->Memory();
    OpenSlow(CommFrm::kDownload);
    StartSlow();
    std::printf("[ wire ] %s: %d page requests, %d answers sent\n", fault.name.c_str(),
                device->sim->Count(DcRequest::PageRead), int(device->sim->SentReplies().size()));
    const QString rev = frm->CurrentFirmwareRev();
    const int dives = device->DiveCount();
    if (frm->DiveRowCount() != dives) {
        // A clear failure: nothing stored, the diver told.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0) << Told().toStdString();
        EXPECT_FALSE(Messages().isEmpty()) << Told().toStdString();
        EXPECT_EQ(device->sim->Memory(), before);
        std::printf("[ wire ] %s: the read failed clearly: %s\n", fault.name.c_str(), qPrintable(Told()));
        return;
    }
    // Every page read holds what the device holds (family 3 keeps its whole read).
    if (model == 6877)
        for (const testsupport::DcReceived& r : device->sim->Received())
            if (r.request == DcRequest::PageRead && r.page >= 0)
                ASSERT_EQ(frm->Image().Page(r.page).left(16).toHex().toStdString(),
                          before.mid(r.page * 16, 16).toHex().toStdString())
                    << "page " << r.page;
    for (int n = 1; n <= dives; ++n) frm->SetDiveCheckState(n, Qt::Checked);
    SaveSlow();
    const QString words = frm->Cmd->Caption("Message");
    const int stored = Count("SELECT COUNT(*) FROM DIVEDATA");
    if (stored == dives) {
        EXPECT_EQ(words, Global_Functions::GetText(515));
        for (int k = 0; k < dives; ++k) ExpectDive(k, k + 1, rev);
    } else {
        EXPECT_NE(words, Global_Functions::GetText(515)) << "not every dive was stored";
        std::printf("[ wire ] %s: %d of %d stored: %s\n", fault.name.c_str(), stored, dives, qPrintable(words));
    }
    CloseSlow();
    EXPECT_EQ(device->sim->Memory(), before) << "a download wrote into the device";
}

INSTANTIATE_TEST_SUITE_P(EachFault, WireFaults, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
