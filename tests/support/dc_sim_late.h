#pragma once
// A dive computer that is slow on every answer, for the link's tests: the simulated device
// of a model's link family (DcSimulator, families 1 to 3) serving a built memory on a real
// pseudo-terminal and answering each request, resends included and in the order they came,
// latencyMs after it began handling that request (DcSimulatorOptions::latencyMs).
//
// Either start one on a memory the test built itself:
//
//   DcImageBuilder image(6877);                  // or Family12ImageBuilder image(6782)
//   const auto dive = image.AddDive(spec);       // the values a correct download stores
//   auto sim = StartLateDevice(image, 800);      // family and model from the builder
//   SetComPort(sim->PortName());
//
// or take a LateDevice, which builds a few dives of the model's family and keeps their
// known values beside the running device:
//
//   LateDevice device(6669, 800);                // family 1, two dives, 0.8 s late
//   ASSERT_TRUE(device.Start());
//   ... download from device.PortName() ...
//   device.StoredDiveData(0, lifetimeNo, device.SerialNumber(), firmwareRev);
//   device.ExpectedDeviceSettings(firmwareRev);
//
// A device whose answer time varies takes a latency plan beside its usual latency:
//
//   LateDevice device(6877, 300);                // 0.3 s on every answer, but
//   device.latencyPlan = DcLatencyPlan::LateThenLaterResend(DcRequest::PageRead, 38, 600, 1000);
//   ASSERT_TRUE(device.Start());                 // page 38 in 0.6 s, its resend 1.0 s later
//
// or, on a simulator started by hand, DcSimulatorOptions::latencyPlan in `base`.
#include "support/dc_image_builder.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_simulator.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

// base with the model's family and ID, latencyMs, and the device awake as an earlier
// transfer leaves it.
DcSimulatorOptions LateDeviceOptions(int modelId, int latencyMs, DcSimulatorOptions base = {});

// Starts the model's device on memory (pages × 16 bytes); null, with the reason in *error,
// when the pseudo-terminal could not be opened.
std::unique_ptr<DcSimulator> StartLateDevice(const QByteArray& memory, int modelId, int latencyMs,
                                             QString* error = nullptr, DcSimulatorOptions base = {});
std::unique_ptr<DcSimulator> StartLateDevice(const DcImageBuilder& image, int latencyMs, QString* error = nullptr,
                                             DcSimulatorOptions base = {});
std::unique_ptr<DcSimulator> StartLateDevice(const Family12ImageBuilder& image, int latencyMs,
                                             QString* error = nullptr, DcSimulatorOptions base = {});

// A late device of any family with a few dives in its memory and what a correct download
// and settings read store of them, as the family's image builder works them out.
class LateDevice {
public:
    // modelId: 6877, 6771 or 6868 (family 3), or a family-2 or family-1 model that
    // Family12ImageBuilder lays out (6782, 6675, 6676, 6585, 6590, 6669). The image
    // builder may be changed (settings, serial number, more dives) until Start().
    LateDevice(int modelId, int latencyMs, int dives = 2);

    bool Start(QString* error = nullptr, DcSimulatorOptions base = {});
    void Stop();
    QString PortName() const { return sim ? sim->PortName() : QString(); }

    int ModelId() const { return modelId_; }
    int Family() const { return family_; }
    int LatencyMs() const { return latencyMs_; }
    // The memory as built (the device's memory now: sim->Memory()).
    QByteArray Memory() const;
    int SerialNumber() const;
    // The DC_SETTINGS row a correct settings read (or download) stores.
    DcColumns ExpectedDeviceSettings(const QString& firmwareRev) const;
    // Dive k, oldest first: its DIVEDATA and DIVEDETAILS rows, without DIVEID.
    int DiveCount() const;
    DcColumns StoredDiveData(int k, int lifetimeNo, int serialNo, const QString& firmwareRev) const;
    std::vector<DcColumns> Details(int k) const;

    // Family 3: the builder and its dives (DIVE_DC_SETTINGS in each dive's diveSettings).
    std::optional<DcImageBuilder> image3;
    std::vector<DcDiveExpect> dives3;
    // Families 1 and 2.
    std::optional<Family12ImageBuilder> image12;
    std::vector<F12DiveExpect> dives12;
    // Set before Start(): the answers' latencies vary by this plan (LatencyMs() where no
    // rule matches); a plan in Start()'s `base` wins over it.
    std::optional<DcLatencyPlan> latencyPlan;
    // The running device, after Start().
    std::unique_ptr<DcSimulator> sim;

private:
    int modelId_;
    int family_;
    int latencyMs_;
};

}  // namespace testsupport
