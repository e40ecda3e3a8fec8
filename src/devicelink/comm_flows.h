#pragma once
// The flows of the transfer window, one per transfer mode: the download with its save
// batch, the settings read and the settings write. A flow drives the exchanges on the
// transfer thread and shows its outcome in the window it was made for (CommFrm): the
// window has the widgets, the link and the timers; a flow has what its mode does with
// them. Flows run on the window's thread; their exchanges and the save batch run on the
// transfer thread, so the window keeps answering while the device is read or dives
// are stored.
#include "devicelink/dive_converter.h"
#include "devicelink/link_family3.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/memory_image.h"
#include "devicelink/settings_family3.h"

#include <QList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace devicelink {

class CommFrm;

// What became of one dive the diver chose to save.
enum class DiveFate {
    Saved,          // stored in the log
    NotValid,       // its data are not valid (358)
    NotReadWhole,   // its record could not be read whole from the device (543)
    NotStored,      // read, but the log did not take it (543)
    NotReached,     // the device stopped answering before it was read (6400)
    NoConverter,    // listed, but this model's dives cannot be saved yet (5101)
};
struct ChosenDive {
    int row = 0;    // its row in the dive list, from 1
    DiveFate fate = DiveFate::NotReached;
};
// A save's last words, the one place they are decided: "saved" only when every dive the
// diver chose was stored; otherwise how many were, and which were not and why.
QString DownloadLastWords(const std::vector<ChosenDive>& chosen);

class TransferFlow {
public:
    explicit TransferFlow(CommFrm& frm) : frm_(frm) {}
    virtual ~TransferFlow() = default;
    TransferFlow(const TransferFlow&) = delete;
    TransferFlow& operator=(const TransferFlow&) = delete;

    // The Start command: the transfer of the mode.
    virtual void Start() = 0;
    // The SaveDives command; only a download has dives to save.
    virtual void SaveSelectedDives() {}
    // A step of the flow runs on the window's thread (the close step waits for it).
    virtual bool Running() const { return false; }

    // The flow of a transfer mode (1, 2 or 3); null for any other.
    static std::unique_ptr<TransferFlow> ForMode(CommFrm& frm, int transferMode);

protected:
    // The start every mode shares: the image cleared and the keep-awake timer stopped,
    // then on the transfer thread the wake-up of the model's family and, when the
    // device woke, read (given the transfer mode); then, on the window thread, the
    // window takes in what the wake-up found and done gets the outcome.
    using DeviceReadStep = std::function<DeviceRead(LinkFamilyDriver&, FamilyLinks&, MemoryImage&, int mode)>;
    void WakeAndRead(DeviceReadStep read, std::function<void(bool woke, const DeviceRead& read)> done);

    CommFrm& frm_;
};

// Mode 3, for every link family: wake the device, read its memory, save its settings,
// write the raw archive (family 3), list its dives; then save the ticked dives, one
// after the other, off the window thread: read each one's record where the family keeps
// it on the device, check it, convert it, and write the raw archive after the batch.
class DownloadFlow : public TransferFlow {
public:
    using TransferFlow::TransferFlow;
    void Start() override;
    void SaveSelectedDives() override;
    bool Running() const override { return saving_; }

private:
    struct Batch;
    void Read(bool woke, const DeviceRead& read);
    void SaveReadSettings();
    void WriteArchive();
    void LoadDivesList(const DeviceRead& read);
    void BatchDone(const std::shared_ptr<Batch>& batch);

    bool saving_ = false;
};

// Mode 1: wake the device, read its settings pages (family 3: 0 to 15; family 2: 0 to
// 5; family 1: 0 to 6) and store them in its row. This flow does the work of the
// window's ReadDCSettings, for modes 1 and 2: Start wakes and reads, Read stores the row.
class ReadSettingsFlow : public TransferFlow {
public:
    using TransferFlow::TransferFlow;
    void Start() override;

protected:
    // The settings read and stored: mode 1 ends here; a write goes on.
    virtual void SettingsStored();

private:
    void Read(bool woke, const DeviceRead& read);
};

// Mode 2: the settings read of mode 1, then the staging row copied into the device's
// row, packed into the pages and written (family 3: page by page with read-back;
// family 2: page 5 whole; family 1: page 5 a nibble at a time, then stored in the
// device's EEPROM), and the clock set.
class WriteSettingsFlow : public ReadSettingsFlow {
public:
    using ReadSettingsFlow::ReadSettingsFlow;

protected:
    void SettingsStored() override;

private:
    void Written(const PageWriteResult& pages, ClockOutcome clock, bool clockAsked, const SettingsPageTable& table);
    // Also does the work of Sorn_WriteDCSettings for family 2 (the row packed into page 5,
    // sent whole by Family2Link::Sorn_WritePage5) and of WriteDCSettings for family 1.
    void WriteFamily12();
    // A write the device did not confirm: the device's row goes back to what it held
    // before the staging row was copied in, as the device does.
    void RestoreDeviceRow();
    // A family-3 write that stopped part-way: the device's row holds what the device now
    // holds, the pages it confirmed with their new values and the others as they were.
    void KeepWhatDeviceHolds(const QList<int>& confirmed, const SettingsPageTable& table);

    // The device's row before the copy, every column.
    std::vector<std::pair<QString, QVariant>> rowBefore_;
};

// The text of a settings write that stopped: which pages the device confirmed and which
// it did not (texts 5350 to 5353).
QString SettingsWriteFailureText(const PageWriteResult& pages);

}  // namespace devicelink
