// The settings read of the transfer window: wake-up, settings pages 0 to 15, the
// device's DC_SETTINGS row. The settings write starts with the same read.
#include "common/globals.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "devicelink/comm_flows.h"
#include "devicelink/comm_frm.h"
#include "devicelink/settings_four_tank.h"
#include "devicelink/settings_rundo.h"
#include "devicelink/transfer_thread.h"
#include "platform/db.h"

#include <QTimer>

namespace devicelink {

namespace {
constexpr int kNoLinkText = 5102;           // the model's link family is not available
constexpr int kNoSerialStoredText = 5355;   // the device gave no serial number: nothing stored
}  // namespace

void ReadSettingsFlow::Start() {
    CommFrm& f = frm_;
    f.image_->ClearPackage();
    f.SetAwakeTimer->stop();
    struct Outcome {
        bool woke = false;
        QString firmwareRev;
        SettingsReadOutcome read = SettingsReadOutcome::Failed;
    };
    auto out = std::make_shared<Outcome>();
    MemoryImage* image = f.image_.get();
    const int model = f.dcModelId_;
    f.transfer_->Run(
        [out, image, model](TransferLink& t) {
            out->woke = t.Link.U_WakeUpRead(model);
            out->firmwareRev = t.Link.CurrentFirmwareRev();
            if (!out->woke || t.Link.flags().Cancelled) return;
            out->read = U_ReadDCSettings(t.Link, *image);
            Global_Functions::WaitSeconds(0.5);
        },
        &f,
        [this, out] {
            frm_.firmwareRev_ = out->firmwareRev;
            Read(out->woke, out->read);
        });
}

void ReadSettingsFlow::Read(bool woke, SettingsReadOutcome read) {
    CommFrm& f = frm_;
    f.wakeUpOK_ = woke;
    if (f.flags_.Cancelled) return;
    if (!woke) {
        f.WakeUpFailed();
        return;
    }
    // Only a read of all sixteen pages is saved or written back.
    if (read != SettingsReadOutcome::Read) {
        f.SetProgressVisible(false);
        f.Message(501, 16, 280);
        f.CloseSession();
        return;
    }
    const bool fourTank = IsFourTankSettingsModel(f.dcModelId_);
    const bool rundo = IsRundoSettingsModel(f.dcModelId_);
    if (!IsBaseSettingsModel(f.dcModelId_) && !fourTank && !rundo) {
        f.Message(kNoLinkText, 48, 605);
        f.CloseSession();
        return;
    }
    try {
        f.deviceSerialNo_ = fourTank ? U_SaveSettings_4T(*f.image_, f.dcModelId_, f.firmwareRev_)
                            : rundo  ? Rundo_SaveSettings(*f.image_, f.dcModelId_, f.firmwareRev_)
                                     : U_SaveSettings(*f.image_, f.dcModelId_, f.firmwareRev_);
    } catch (const db::DbError&) {
        f.Message(299, 16, 280);
        f.CloseSession();
        return;
    }
    SettingsStored();
}

void ReadSettingsFlow::SettingsStored() {
    CommFrm& f = frm_;
    // Without a serial number the saver stored nothing: that is no successful read.
    if (f.deviceSerialNo_ < 1) {
        f.ShowStatus(Global_Functions::GetText(kNoSerialStoredText));
        f.Message(kNoSerialStoredText, 16, 280);
        f.CloseSession();
        return;
    }
    // The settings view shows the device just read when the window has closed.
    Globals::CurrentSerialNo = f.deviceSerialNo_;
    f.Message(f.dcModelId_ == 6877 ? 591 : 588, 64, 486);
    f.CloseSession();
}

}  // namespace devicelink
