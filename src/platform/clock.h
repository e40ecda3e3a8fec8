#pragma once
// The one clock behind every "now", wait and time-out of the programs. The programs
// use the system clock; tests install a clock of their own so that a 5-second
// time-out passes in no time and a wait can run across midnight.
#include <QDateTime>
#include <QtGlobal>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // Local date and time.
    virtual QDateTime Now() = 0;
    // Milliseconds on a clock that only moves forward (unaffected by changes of the
    // date, the time zone or midnight); only differences between readings mean anything.
    virtual qint64 MonotonicMs() = 0;
    // Blocks the calling thread for ms milliseconds (nothing for ms <= 0).
    virtual void SleepMs(int ms) = 0;

    // The clock in force: the system clock unless another was installed.
    static Clock& Current();
    // Installs c (not owned) for every thread; nullptr restores the system clock.
    static void Install(Clock* c);
};

class SystemClock : public Clock {
public:
    QDateTime Now() override;
    qint64 MonotonicMs() override;
    void SleepMs(int ms) override;
};

}  // namespace platform
