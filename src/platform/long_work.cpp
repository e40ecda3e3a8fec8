#include "platform/long_work.h"

#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <algorithm>

namespace platform {

namespace {

LongWork* g_innermost = nullptr;
int g_showAfter = 800;
void (*g_observer)(QProgressDialog&) = nullptr;

// The window is brought up to date (and the events it owes served) this often at most:
// a step of a job may take microseconds.
constexpr qint64 kRefreshMs = 40;

QElapsedTimer& Clock() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock;
}

}  // namespace

LongWork::LongWork(const QString& title, const QString& cancelText)
    : dialog_(std::make_unique<QProgressDialog>(DialogParent())), outer_(g_innermost) {
    dialog_->setObjectName(QStringLiteral("LongWork"));
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(g_showAfter);
    if (cancelText.isEmpty()) dialog_->setCancelButton(nullptr);
    else dialog_->setCancelButtonText(cancelText);
    dialog_->setRange(0, 0);
    dialog_->setValue(0);   // starts the clock after which the window shows
    if (g_showAfter == 0) dialog_->show();
    g_innermost = this;
}

LongWork::~LongWork() {
    g_innermost = outer_;
    dialog_->hide();
}

bool LongWork::Cancelled() const { return dialog_->wasCanceled(); }

bool LongWork::StepOrStop(int done, int total, const QString& label) {
    const qint64 now = Clock().elapsed();
    const bool last = total > 0 && done >= total;
    if (lastShown_ >= 0 && now - lastShown_ < kRefreshMs && !last) {
        if (g_observer && dialog_->isVisible()) g_observer(*dialog_);
        return !Cancelled();
    }
    lastShown_ = now;
    dialog_->setLabelText(label.contains(QLatin1String("%2")) ? label.arg(done).arg(total)
                                                              : label.contains(QLatin1String("%1")) ? label.arg(done) : label);
    if (dialog_->maximum() != total) dialog_->setRange(0, total);
    // setValue shows the window once the job looks long, and serves the events of a
    // shown modal window; the window is served here before it has shown as well.
    dialog_->setValue(total > 0 ? std::min(done, total) : 0);
    // Until the window shows, the diver's clicks and keys wait: the job's own window
    // is modal and blocks the others once it is up.
    QCoreApplication::processEvents(dialog_->isVisible() ? QEventLoop::AllEvents
                                                         : QEventLoop::ExcludeUserInputEvents);
    if (g_observer && dialog_->isVisible()) g_observer(*dialog_);
    return !Cancelled();
}

void LongWork::Step(int done, int total, const QString& label) {
    if (!StepOrStop(done, total, label)) throw WorkCancelled{};
}

void LongWork::Tick(int done, int total) {
    if (g_innermost) g_innermost->Step(done, total, g_innermost->tickLabel_);
}

void LongWork::SetShowAfter(int milliseconds) { g_showAfter = std::max(0, milliseconds); }

void LongWork::SetObserver(void (*observer)(QProgressDialog&)) { g_observer = observer; }

}  // namespace platform
