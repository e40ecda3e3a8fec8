#pragma once
// A long job that the window thread runs itself (an export, a print job): a progress
// window over DialogParent(), shown once the job has run for a moment, that keeps the
// program's windows painted while it runs and, where the job can still stop without
// leaving anything half written, has a Cancel button.
//
// The innermost job open on the window thread is also reachable through Tick(), so
// that a loop deep inside a job (the rows of a printed list) reports its steps and
// stops there without knowing who opened the job.
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QProgressDialog;

namespace platform {

struct FileResult;

// Thrown by Tick() and Step() once the diver has cancelled. Not a std::exception, so
// that no handler of failures takes it for one: it reaches the routine that opened
// the job, which discards what the job made.
struct WorkCancelled {};

class LongWork {
public:
    // cancelText empty: the job cannot be cancelled and shows no button.
    LongWork(const QString& title, const QString& cancelText);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // The step done of total (total 0: how far is not known yet) and the label shown,
    // where %1 and %2 stand for the step and the total. Throws WorkCancelled once the
    // diver cancelled.
    void Step(int done, int total, const QString& label);
    // The same without throwing: false once the diver cancelled.
    bool StepOrStop(int done, int total, const QString& label);
    bool Cancelled() const;

    // Step() of the innermost job open; nothing where no job is open.
    static void Tick(int done, int total);
    // The innermost job open on the window thread, or nullptr.
    static LongWork* Innermost();
    // True on the window thread of a program with windows: where a job can be opened.
    static bool CanOpen();
    // The label Tick() shows for the innermost job.
    void SetTickLabel(const QString& label) { tickLabel_ = label; }

    // Whether Cancel is offered now: a step that cannot be stopped (a file being put in
    // place, a printer taking its job) shows no Cancel, and the window then also ignores
    // Escape and its close button. A job made without a cancel text never offers one.
    void SetStoppable(bool stoppable);

    // What a step run beside the window shows, read on the window thread each time the
    // window is brought up to date: done of total with the label (as Step), and whether
    // the step can still be stopped.
    struct Shown {
        int done = 0;
        int total = 0;
        QString label;
        bool stoppable = false;
    };
    // Runs step on a thread of its own while this window stays painted and shows what
    // shown says, so that the last step of a job (a file's sync, its rename, a commit)
    // is inside the window that says what it is doing. cancelled is called once, on this
    // thread, when the diver cancels while the step can be stopped; the step is still
    // waited for and should end early. What step throws is thrown here. Where no thread
    // can be had, step runs on this thread. Returns false when the diver cancelled.
    bool RunBeside(const std::function<void()>& step, const std::function<Shown()>& shown,
                   const std::function<void()>& cancelled = {});
    // Replaces target with a copy of source (ReplaceFileWithCopy), each piece a step of
    // this job: label shows the MiB written of the whole (%1 of %2). Until the last piece
    // is written the diver may stop it: target keeps what it held, nothing is left beside
    // it, and *stopped is set. The sync and the rename that follow show syncLabel and
    // offer no Cancel.
    FileResult ReplaceWithCopy(const QString& source, const QString& target, const QString& label,
                               const QString& syncLabel, bool* stopped);
    // A job of its own (title, and Cancel where cancelled is given) with one step run
    // beside it; without a program with windows, the step just runs here.
    static bool RunBeside(const QString& title, const QString& cancelText, const std::function<void()>& step,
                          const std::function<Shown()>& shown, const std::function<void()>& cancelled = {});

    // How long a job runs before its window shows (milliseconds); tests show it at once.
    static void SetShowAfter(int milliseconds);
    // Called with the window each time it was brought up to date (tests answer it).
    static void SetObserver(void (*observer)(QProgressDialog&));

private:
    class Guard;
    std::unique_ptr<QProgressDialog> dialog_;
    std::unique_ptr<Guard> guard_;
    QString cancelText_;
    bool stoppable_ = false;
    LongWork* outer_ = nullptr;
    QString tickLabel_;
    QString lastLabel_;
    qint64 lastShown_ = -1;
    QElapsedTimer started_;
};

}  // namespace platform
