// What the flows of the transfer window share.
#include "devicelink/comm_flows.h"

#include "devicelink/comm_frm.h"
#include "devicelink/transfer_thread.h"
#include "navigation/nav_state.h"

#include <QTimer>
#include <algorithm>

namespace devicelink {

namespace {
constexpr int kNoAnswerText = 579;     // the device does not answer: check the cable
constexpr int kReadFailedText = 237;   // the memory read failed: check the cable
}  // namespace

void TransferFlow::WakeAndRead(DeviceReadStep read, std::function<void(bool, const DeviceRead&)> done) {
    CommFrm& f = frm_;
    f.image_->ClearPackage();
    f.SetAwakeTimer->stop();
    struct Outcome {
        WakeResult wake;
        DeviceRead read;
    };
    auto out = std::make_shared<Outcome>();
    out->read.Outcome = DeviceReadOutcome::Cancelled;
    MemoryImage* image = f.image_.get();
    LinkFamilyDriver* driver = f.driver_.get();
    const int model = f.dcModelId_;
    const QString expected = MDI_Module::Nav().ExpectedModelName;
    const int mode = f.transferMode_;
    f.transfer_->Run(
        [out, image, driver, model, expected, mode, read = std::move(read)](TransferLink& t) {
            out->wake = driver->WakeUp(t.Links, model, expected, mode);
            if (out->wake.Woke && !t.Link.flags().Cancelled) out->read = read(*driver, t.Links, *image, mode);
            // A line whose other end has gone ends in the cable message, whichever step met
            // it: a status line alone would go with a window that closes after a failed
            // wake-up.
            if (t.Links.Wire.Failed() && !t.Link.flags().Cancelled) {
                QList<LinkMessage>& shown = out->wake.Woke ? out->read.Messages : out->wake.Messages;
                const bool told = std::any_of(shown.begin(), shown.end(), [](const LinkMessage& m) {
                    return m.Text == kNoAnswerText || m.Text == kReadFailedText;
                });
                if (!told) shown.append({kNoAnswerText, 16, 280});
            }
        },
        &f,
        [this, out, done = std::move(done)] {
            frm_.Woken(out->wake);
            done(out->wake.Woke, out->read);
        });
}

}  // namespace devicelink
