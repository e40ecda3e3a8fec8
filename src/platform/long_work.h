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

#include <memory>

class QProgressDialog;

namespace platform {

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

    // How long a job runs before its window shows (milliseconds); tests show it at once.
    static void SetShowAfter(int milliseconds);
    // Called with the window each time it was brought up to date (tests answer it).
    static void SetObserver(void (*observer)(QProgressDialog&));

private:
    std::unique_ptr<QProgressDialog> dialog_;
    LongWork* outer_ = nullptr;
    QString tickLabel_;
    qint64 lastShown_ = -1;
    QElapsedTimer started_;
};

}  // namespace platform
