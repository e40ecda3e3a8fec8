#pragma once
// A family-3 link over the scripted device line, on the fake clock, with a reporter
// that records what the link showed.
#include "devicelink/link_family3.h"
#include "fake_device_line.h"
#include "support/fake_clock.h"

#include <QList>
#include <gtest/gtest.h>

namespace linktest {

struct RecordingReporter : devicelink::LinkReporter {
    QList<int> statuses;
    QList<QPair<int, int>> progress;
    QList<bool> progressShown;
    void ShowStatus(int n) override { statuses.append(n); }
    void ShowProgress(int n, int m) override { progress.append({n, m}); }
    void SetProgressVisible(bool v) override { progressShown.append(v); }
};

// The wake reply: lead byte, the identity as 16 characters (blank-padded), one more byte.
inline QByteArray WakeReply(const QByteArray& identity) {
    return QByteArray(1, char(0x5A)) + identity.leftJustified(16, ' ', true) + QByteArray(1, '\0');
}

// 16 bytes of page data that differ from page to page.
inline QByteArray PagePattern(int page) {
    QByteArray d(16, '\0');
    for (int k = 0; k < 16; ++k) d[k] = char((page * 37 + k * 11 + 1) & 0xFF);
    return d;
}

inline QByteArray Bytes(std::initializer_list<int> v) {
    QByteArray b;
    for (int x : v) b.append(char(x));
    return b;
}

class LinkFixture : public ::testing::Test {
protected:
    testsupport::FakeClockScope clock;
    FakeDeviceLine line;
    devicelink::LinkFlags flags;
    RecordingReporter reporter;
    devicelink::Family3Link link{line, flags, &reporter};

    qint64 Now() { return clock.clock.MonotonicMs(); }
};

}  // namespace linktest
