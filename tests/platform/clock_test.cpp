/*
 * Checks that Clock::Current hands out the real system clock unless a FakeClockScope is alive, and
 * that a sleep on the fake clock moves its time forward instead of waiting.
 */
#include "platform/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

TEST(Clock, SystemClockIsTheDefaultAndSleepsForReal) {
    platform::Clock& c = platform::Clock::Current();
    EXPECT_NE(dynamic_cast<platform::SystemClock*>(&c), nullptr);
    const qint64 before = c.MonotonicMs();
    c.SleepMs(20);
    // Measured on the monotonic count, so a change of the wall clock during the test can't upset
    // it.
    EXPECT_GE(c.MonotonicMs() - before, 20);
    EXPECT_LE(qAbs(c.Now().secsTo(QDateTime::currentDateTime())), 1);
}

TEST(Clock, InstalledClockServesUntilRemoved) {
    {
        testsupport::FakeClockScope fake;
        EXPECT_EQ(&platform::Clock::Current(), &fake.clock);
        const QDateTime start = fake.clock.Now();
        const qint64 mono = fake.clock.MonotonicMs();
        platform::Clock::Current().SleepMs(5000);  // returns at once
        EXPECT_EQ(fake.clock.MonotonicMs() - mono, 5000);
        EXPECT_EQ(start.msecsTo(fake.clock.Now()), 5000);
        fake.clock.SetNow(QDateTime(QDate(2024, 6, 1), QTime(23, 59, 59)));
        fake.clock.Advance(2000);
        EXPECT_EQ(fake.clock.Now(), QDateTime(QDate(2024, 6, 2), QTime(0, 0, 1)));
        // SetNow moved only the wall clock: 5000 from the sleep plus 2000 from Advance. SleptMs
        // leaves Advance out.
        EXPECT_EQ(fake.clock.MonotonicMs() - mono, 7000);
        EXPECT_EQ(fake.clock.SleptMs(), 5000);
    }
    EXPECT_NE(dynamic_cast<platform::SystemClock*>(&platform::Clock::Current()), nullptr);
}
