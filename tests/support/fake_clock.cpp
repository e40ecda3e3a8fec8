/*
 * Keeps simulated time in fields guarded by one mutex, so a reader on another thread gets a whole
 * value; SleepMs and Advance move the date and the monotonic count by the same amount.
 */
#include "support/fake_clock.h"

#include <QMutexLocker>

namespace testsupport {

FakeClock::FakeClock() : now_(QDate(2024, 6, 1), QTime(12, 0)) {}

QDateTime FakeClock::Now() {
    QMutexLocker lock(&mutex_);
    return now_;
}

qint64 FakeClock::MonotonicMs() {
    QMutexLocker lock(&mutex_);
    return monotonic_;
}

void FakeClock::SleepMs(int ms) {
    QMutexLocker lock(&mutex_);
    ++sleepCalls_;
    // A zero or negative wait still counts as a call but moves no time.
    if (ms <= 0) return;
    slept_ += ms;
    monotonic_ += ms;
    now_ = now_.addMSecs(ms);
}

void FakeClock::Advance(qint64 ms) {
    QMutexLocker lock(&mutex_);
    monotonic_ += ms;
    now_ = now_.addMSecs(ms);
}

void FakeClock::SetNow(const QDateTime& now) {
    QMutexLocker lock(&mutex_);
    now_ = now;
}

qint64 FakeClock::SleptMs() {
    QMutexLocker lock(&mutex_);
    return slept_;
}

int FakeClock::SleepCalls() {
    QMutexLocker lock(&mutex_);
    return sleepCalls_;
}

}  // namespace testsupport
