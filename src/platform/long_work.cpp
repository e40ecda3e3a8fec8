#include "platform/long_work.h"

#include "platform/dialogs.h"
#include "platform/durable_file.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

// While a step cannot be stopped, neither Escape nor the window's close button cancels.
class LongWork::Guard : public QObject {
public:
    explicit Guard(const bool& stoppable) : stoppable_(stoppable) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (stoppable_) return QObject::eventFilter(watched, e);
        if (e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) return true;
        return QObject::eventFilter(watched, e);
    }

private:
    const bool& stoppable_;
};

LongWork::LongWork(const QString& title, const QString& cancelText)
    : dialog_(std::make_unique<QProgressDialog>(DialogParent())),
      guard_(std::make_unique<Guard>(stoppable_)),
      cancelText_(cancelText),
      stoppable_(!cancelText.isEmpty()),
      outer_(g_innermost) {
    dialog_->installEventFilter(guard_.get());
    dialog_->setObjectName(QStringLiteral("LongWork"));
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // The window is shown here, not by the dialog's own timer: until it is up, no event
    // is served (a command or a quit request would run in the middle of the job), and
    // once it is up it is modal, so that only its own Cancel answers the diver.
    dialog_->setMinimumDuration(std::numeric_limits<int>::max());
    if (cancelText.isEmpty()) dialog_->setCancelButton(nullptr);
    else dialog_->setCancelButtonText(cancelText);
    SetStoppable(stoppable_);
    dialog_->setRange(0, 0);
    dialog_->setValue(0);
    started_.start();
    g_innermost = this;
}

LongWork::~LongWork() {
    g_innermost = outer_;
    dialog_->hide();
}

bool LongWork::Cancelled() const { return dialog_->wasCanceled(); }

void LongWork::SetStoppable(bool stoppable) {
    stoppable_ = stoppable && !cancelText_.isEmpty();
    if (auto* cancel = dialog_->findChild<QPushButton*>()) cancel->setVisible(stoppable_);
    // The window's own Escape shortcut cancels before any event filter sees the key.
    for (QShortcut* shortcut : dialog_->findChildren<QShortcut*>()) shortcut->setEnabled(stoppable_);
}

bool LongWork::RunBeside(const std::function<void()>& step, const std::function<Shown()>& shown,
                         const std::function<void()>& cancelled) {
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::exception_ptr thrown;
    std::thread worker;
    const bool wasStoppable = stoppable_;
    const auto show = [&] {
        const Shown now = shown();
        SetStoppable(now.stoppable && cancelled);
        return StepOrStop(now.done, now.total, now.label);
    };
    try {
        worker = std::thread([&] {
            try {
                step();
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard<std::mutex> l(lock);
            finished = true;
            changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the window says what runs, and the step runs here.
        show();
        step();
        SetStoppable(wasStoppable);
        return !Cancelled();
    }
    bool stopped = false;
    {
        // The step is shown at least once, however short it is.
        std::unique_lock<std::mutex> l(lock);
        do {
            l.unlock();
            // Cancel counts only where it was offered while the window served events.
            const bool goOn = show();
            if (!goOn && !stopped && stoppable_ && cancelled) {
                stopped = true;
                cancelled();
            }
            l.lock();
            changed.wait_for(l, std::chrono::milliseconds(30), [&] { return finished; });
        } while (!finished);
    }
    worker.join();
    SetStoppable(wasStoppable);
    if (thrown) std::rethrow_exception(thrown);
    return !stopped && !Cancelled();
}

FileResult LongWork::ReplaceWithCopy(const QString& source, const QString& target, const QString& label,
                                     const QString& syncLabel, bool* stopped) {
    const auto mib = [](qint64 bytes) { return int((bytes + (1 << 20) - 1) >> 20); };
    const bool before = stoppable_;
    SetStoppable(true);
    *stopped = false;
    FileResult put;
    try {
        // The copy shows before its first piece, with its Cancel: a short file is one piece.
        Step(0, mib(QFileInfo(source).size()), label);
        put = ReplaceFileWithCopy(source, target, std::nullopt, WhenTargetExists::Replace, {},
                                  [&](qint64 written, qint64 size) {
                                      if (written < size) return Step(int(written >> 20), mib(size), label);
                                      // The last piece is written: what follows cannot be stopped.
                                      if (Cancelled()) throw WorkCancelled{};
                                      SetStoppable(false);
                                      StepOrStop(mib(size), mib(size), syncLabel);
                                  });
    } catch (const WorkCancelled&) {
        *stopped = true;
    }
    SetStoppable(before);
    return put;
}

bool LongWork::RunBeside(const QString& title, const QString& cancelText, const std::function<void()>& step,
                         const std::function<Shown()>& shown, const std::function<void()>& cancelled) {
    if (!CanOpen()) {
        step();
        return true;
    }
    LongWork work(title, cancelled ? cancelText : QString());
    return work.RunBeside(step, shown, cancelled);
}

bool LongWork::StepOrStop(int done, int total, const QString& label) {
    const qint64 now = Clock().elapsed();
    const bool last = total > 0 && done >= total;
    // A new step is shown at once: it may be the last one, and long.
    if (lastShown_ >= 0 && now - lastShown_ < kRefreshMs && !last && label == lastLabel_) {
        if (g_observer && dialog_->isVisible()) g_observer(*dialog_);
        return !Cancelled();
    }
    lastShown_ = now;
    lastLabel_ = label;
    dialog_->setLabelText(label.contains(QLatin1String("%2")) ? label.arg(done).arg(total)
                                                              : label.contains(QLatin1String("%1")) ? label.arg(done) : label);
    if (dialog_->maximum() != total) dialog_->setRange(0, total);
    dialog_->setValue(total > 0 ? std::min(done, total) : 0);
    if (!dialog_->isVisible()) {
        if (started_.elapsed() < g_showAfter) return true;
        dialog_->show();
    }
    QCoreApplication::processEvents();
    if (g_observer && dialog_->isVisible()) g_observer(*dialog_);
    return !Cancelled();
}

void LongWork::Step(int done, int total, const QString& label) {
    if (!StepOrStop(done, total, label)) throw WorkCancelled{};
}

void LongWork::Tick(int done, int total) {
    if (g_innermost) g_innermost->Step(done, total, g_innermost->tickLabel_);
}

LongWork* LongWork::Innermost() { return g_innermost; }

bool LongWork::CanOpen() {
    QCoreApplication* app = QCoreApplication::instance();
    return qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

void LongWork::SetShowAfter(int milliseconds) { g_showAfter = std::max(0, milliseconds); }

void LongWork::SetObserver(void (*observer)(QProgressDialog&)) { g_observer = observer; }

}  // namespace platform
