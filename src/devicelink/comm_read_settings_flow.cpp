// The settings read of the transfer window, for every link family: wake-up, the
// settings pages, the device's DC_SETTINGS row. The settings write starts with the
// same read.
#include "common/globals.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "devicelink/comm_flows.h"
#include "devicelink/comm_frm.h"
#include "devicelink/transfer_thread.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <QTimer>

namespace devicelink {

namespace {
constexpr int kNoSerialStoredText = 5355;   // the device gave no serial number: nothing stored
}  // namespace

void ReadSettingsFlow::Start() {
    WakeAndRead(
        [](LinkFamilyDriver& driver, FamilyLinks& links, MemoryImage& image, int mode) {
            return driver.ReadSettings(links, image, mode);
        },
        [this](bool woke, const DeviceRead& read) { Read(woke, read); });
}

void ReadSettingsFlow::Read(bool woke, const DeviceRead& read) {
    CommFrm& f = frm_;
    f.wakeUpOK_ = woke;
    if (f.flags_.Cancelled) return;
    if (!woke) {
        f.WakeUpFailed();
        return;
    }
    for (const LinkMessage& m : read.Messages) f.Message(m.Text, m.Style, m.Title);
    if (read.Outcome == DeviceReadOutcome::Cancelled || f.flags_.Cancelled) return;
    // Only a read of every settings page is saved or written back.
    if (!read.SettingsRead) {
        f.SetProgressVisible(false);
        // Family 3 ends the transfer; families 1 and 2 leave the window open with the
        // read's status text, for the diver to close.
        if (read.CloseOnGaveUp) f.CloseSession();
        return;
    }
    try {
        f.deviceSerialNo_ = f.driver_->SaveSettings(*f.image_, f.dcModelId_, f.firmwareRev_);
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
    // Families 1 and 2 end a read without a message box: the status line has told.
    if (f.linkFamily_ == 3) f.Message(f.dcModelId_ == 6877 ? 591 : 588, 64, 486);
    f.CloseSession();
}

}  // namespace devicelink
