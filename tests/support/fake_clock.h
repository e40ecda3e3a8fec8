#pragma once
// A clock for tests: its date and time and its monotonic milliseconds stand still
// until a test moves them, and SleepMs moves them on instead of sleeping, so waits
// and time-outs pass at once. Safe to read from worker threads.
// Install it for the life of a test with FakeClockScope.
#include "platform/clock.h"

#include <QMutex>

namespace testsupport {

class FakeClock : public platform::Clock {
public:
    // Starts at 2024-06-01 12:00:00 local time, monotonic time 1000000 ms.
    FakeClock();

    QDateTime Now() override;
    qint64 MonotonicMs() override;
    void SleepMs(int ms) override;

    // Moves both the date and time and the monotonic time on by ms.
    void Advance(qint64 ms);
    // Sets the date and time only; the monotonic time keeps going forward from where it is.
    void SetNow(const QDateTime& now);
    // Total of all SleepMs calls so far, and how many there were.
    qint64 SleptMs();
    int SleepCalls();

private:
    QMutex mutex_;
    QDateTime now_;
    qint64 monotonic_ = 1000000;
    qint64 slept_ = 0;
    int sleepCalls_ = 0;
};

// Installs a FakeClock for the life of the scope.
class FakeClockScope {
public:
    FakeClockScope() { platform::Clock::Install(&clock); }
    ~FakeClockScope() { platform::Clock::Install(nullptr); }
    FakeClock clock;
};

}  // namespace testsupport
