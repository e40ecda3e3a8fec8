/*
 * Serves one clock to the whole process through an atomic pointer: null there selects the built-in
 * system clock, so Current() works before the first Install() and after Install(nullptr).
 */
#include "platform/clock.h"

#include <QThread>
#include <atomic>
#include <chrono>

namespace platform {
namespace {

std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock& Clock::Current() {
    static SystemClock system;
    Clock* c = g_installed.load(std::memory_order_acquire);
    return c ? *c : system;
}

void Clock::Install(Clock* c) { g_installed.store(c, std::memory_order_release); }

QDateTime SystemClock::Now() { return QDateTime::currentDateTime(); }

qint64 SystemClock::MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(int ms) {
    // The test also keeps a negative ms from turning into a huge unsigned wait.
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace platform
