/*
 * Builds demo dives and runs simulated devices that answer with a set latency. The StartLateDevice
 * overloads all end in the one taking raw memory, which derives the link family from the model.
 * LateDevice holds one of two image builders, chosen by family in its constructor, and Start
 * serves the memory that builder gives at that moment.
 */
#include "support/dc_sim_late.h"

#include "support/dc_sim_family12.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

// Family 3: a dive on one tank with its pressure falling, then a gauge dive.
DcDiveSpec Family3Dive(int k) {
    // Even k gives 16 samples with falling pressure, odd k a 10-sample gauge dive; dates step by a
    // day so that no two dives share a start.
    DcDiveSpec d;
    d.date = QDate(2024, 5, 1).addDays(k);
    d.time = QTime(9 + 3 * (k % 3), 10 + k % 40);
    d.diveNo = 1;
    d.mode = k % 2 ? DcDiveMode::Gauge : DcDiveMode::Normal;
    const int samples = k % 2 ? 10 : 16;
    for (int i = 0; i < samples; ++i) {
        DcSample s;
        // Counts up to the middle and down again, so the profile is a trapezoid: with k = 0 the
        // depths run 12, 24, 36, 48, 50 and back the same way.
        const int down = std::min(i + 1, samples - i);
        s.depth = std::max(3, std::min(50 + 10 * (k % 3), down * 12));
        s.fraction = (i * 3) % 16;
        s.pressure = (3000 - 60 * i) / 5 * 5;
        s.ntime = std::max(0, 80 - 2 * i);
        s.tlbg = std::min(4, i / 4);
        s.tempChange = i < samples / 2 ? -1 : 1;
        d.records.push_back(s);
    }
    return d;
}

}  // namespace

DcSimulatorOptions LateDeviceOptions(int modelId, int latencyMs, DcSimulatorOptions base) {
    base.family = LinkFamilyOf(modelId);
    base.modelId = modelId;
    base.latencyMs = latencyMs;
    base.startAwake = true;
    return base;
}

std::unique_ptr<DcSimulator> StartLateDevice(const QByteArray& memory, int modelId, int latencyMs, QString* error,
                                             DcSimulatorOptions base) {
    auto sim = std::make_unique<DcSimulator>(memory, LateDeviceOptions(modelId, latencyMs, std::move(base)));
    // On failure the simulator is destroyed here and the caller gets null.
    if (!sim->Start(error))
        return nullptr;
    return sim;
}

std::unique_ptr<DcSimulator> StartLateDevice(const DcImageBuilder& image, int latencyMs, QString* error,
                                             DcSimulatorOptions base) {
    return StartLateDevice(image.Memory(), image.ModelId(), latencyMs, error, std::move(base));
}

std::unique_ptr<DcSimulator> StartLateDevice(const Family12ImageBuilder& image, int latencyMs, QString* error,
                                             DcSimulatorOptions base) {
    return StartLateDevice(image.Memory(), image.ModelId(), latencyMs, error, std::move(base));
}

// Exactly one of image3 and image12 is filled, and the accessors below rely on it: they take
// image12 whenever image3 is empty.
LateDevice::LateDevice(int modelId, int latencyMs, int dives)
    : modelId_(modelId), family_(LinkFamilyOf(modelId)), latencyMs_(latencyMs) {
    if (family_ == 3) {
        if (modelId != 6877 && modelId != 6771 && modelId != 6868)
            throw std::invalid_argument("LateDevice: family-3 models 6877, 6771 and 6868 only");
        image3.emplace(modelId);
        image3->SetSerialNumber(234567);
        for (int k = 0; k < dives; ++k)
            dives3.push_back(image3->AddDive(Family3Dive(k)));
    } else {
        image12.emplace(modelId);
        for (int k = 0; k < dives; ++k)
            dives12.push_back(image12->AddDive(Family12ImageBuilder::DemoDive(k, family_)));
    }
}

bool LateDevice::Start(QString* error, DcSimulatorOptions base) {
    // The running device is ended first, so a second Start serves the image as it is now, with
    // none of the changes a transfer made.
    Stop();
    if (!base.latencyPlan)
        base.latencyPlan = latencyPlan;
    sim = StartLateDevice(Memory(), modelId_, latencyMs_, error, std::move(base));
    return sim != nullptr;
}

void LateDevice::Stop() {
    if (sim)
        sim->Stop();
    sim.reset();
}

QByteArray LateDevice::Memory() const { return image3 ? image3->Memory() : image12->Memory(); }

int LateDevice::SerialNumber() const { return image3 ? image3->SerialNumber() : image12->SerialNumber(); }

DcColumns LateDevice::ExpectedDeviceSettings(const QString& firmwareRev) const {
    return image3 ? image3->ExpectedDeviceSettings(firmwareRev) : image12->ExpectedDeviceSettings(firmwareRev);
}

int LateDevice::DiveCount() const { return int(image3 ? dives3.size() : dives12.size()); }

// An index k outside the dives throws std::out_of_range, from at().
DcColumns LateDevice::StoredDiveData(int k, int lifetimeNo, int serialNo, const QString& firmwareRev) const {
    return image3 ? dives3.at(size_t(k)).StoredDiveData(lifetimeNo, serialNo, firmwareRev)
                  : dives12.at(size_t(k)).StoredDiveData(lifetimeNo, serialNo, firmwareRev);
}

std::vector<DcColumns> LateDevice::Details(int k) const {
    return image3 ? dives3.at(size_t(k)).details : dives12.at(size_t(k)).details;
}

}  // namespace testsupport
