// Bytes the device sends that nobody asked for (a second copy of an answer, a stray byte
// between answers), on the fake clock, through the real read loops of families 3 and 2: the
// pages kept are exactly the device's, whatever the fault and wherever it falls; an answer
// that is not the one answer to the one request in flight is never kept.
#include "devicelink/dive_list_family2.h"
#include "devicelink/link_family2.h"
#include "devicelink/memory_image.h"
#include "link_fixture.h"

#include <functional>

using namespace devicelink;
using namespace linktest;

namespace {

// Page data that differs from page to page.
QByteArray Data(int page) { return linktest::PagePattern(page); }

// A family-3 memory whose pointers have the whole of it read.
QByteArray PageData(int page) { return page == kPointerPage ? QByteArray(16, '\0') : Data(page); }

// What goes wrong on the wire after the answer to one request.
struct Fault {
    const char* name;
    int request;          // the request (counted from 0) whose answer it follows
    int gapMs;            // after that answer has left
    bool duplicate;       // the answer again; else the stray byte
    quint8 stray = 0;
};

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        {"answer twice at once", 38, 0, true},
        {"answer twice 5 ms apart", 38, 5, true},
        {"answer twice 30 ms apart", 38, 30, true},
        {"stray refusal", 38, 1, false, 0xA5},
        {"stray acknowledge", 38, 1, false, 0x5A},
        {"stray command byte", 38, 1, false, 0xB1},
        {"answer twice in the first pages", 3, 5, true},
    };
    return faults;
}

// A device that answers every request in turn after latencyMs, and commits one fault.
struct FaultyDevice {
    FakeDeviceLine& line;
    Fault fault;
    int latencyMs;
    int wireMs;
    int requests = 0;
    qint64 freeAt = 0;
    void Answer(const QByteArray& reply) {
        const qint64 now = platform::Clock::Current().MonotonicMs();
        const qint64 at = std::max(now, freeAt) + latencyMs;
        freeAt = at + wireMs;
        line.Answer(reply, int(at - now));
        if (requests++ != fault.request) return;
        const QByteArray extra = fault.duplicate ? reply : QByteArray(1, char(fault.stray));
        line.Answer(extra, int(freeAt + fault.gapMs - now));
        freeAt += fault.gapMs + (fault.duplicate ? wireMs : 1);
    }
};

TEST(UnaskedBytes, Family3MemoryReadKeepsOnlyTheDevicesPages) {
    for (const Fault& fault : Faults()) {
        SCOPED_TRACE(fault.name);
        testsupport::FakeClockScope clock;
        FakeDeviceLine line;
        LinkFlags flags;
        RecordingReporter reporter;
        Family3Link link{line, flags, &reporter};
        FaultyDevice device{line, fault, 4, WireMs(18, 38400)};
        MemoryImage image(6585);   // 2048 pages, read page by page
        line.onSend = [&](const QByteArray& s) {
            if (s.size() == 3 && quint8(s[0]) == 0xB1) device.Answer(PageReply(PageData(quint8(s[1]) * 256 + quint8(s[2]))));
        };
        const MemoryReadResult read = ReadAllMemory(link, image);
        ASSERT_EQ(read.Outcome, MemoryReadOutcome::Complete);
        for (int page = 0; page <= image.LastPage(); ++page)
            ASSERT_EQ(image.Page(page).left(16).toHex().toStdString(), PageData(page).toHex().toStdString())
                << "page " << page;
        // The fault was seen: the line came into doubt.
        EXPECT_GT(line.Timing().Doubts(), 0);
    }
}

TEST(UnaskedBytes, Family2ProfileReadKeepsOnlyTheDevicesPages) {
    for (const Fault& fault : Faults()) {
        SCOPED_TRACE(fault.name);
        testsupport::FakeClockScope clock;
        FakeDeviceLine line;
        LinkFlags flags;
        RecordingReporter reporter;
        Family2Link link{line, flags, &reporter};
        FaultyDevice device{line, fault, 20, WireMs(18, 9600)};
        MemoryImage image(6674);
        line.onSend = [&](const QByteArray& s) {
            if (s.size() == 5 && quint8(s[0]) == 0x20) device.Answer(PageReply(Data(quint8(s[1]) + 256 * quint8(s[2]))));
        };
        const int first = kFamily2FirstRingPage + 10, last = first + 79;
        ASSERT_EQ(Sorn_ReadProfile(link, image, first, last, {}), ProfileReadOutcome::Read);
        for (int page = first; page <= last; ++page)
            ASSERT_EQ(image.Page(page).left(16).toHex().toStdString(), Data(page).toHex().toStdString()) << "page " << page;
        EXPECT_GT(line.Timing().Doubts(), 0);
    }
}

// A healthy device leaves the line proven, never in doubt, and is read once.
TEST(UnaskedBytes, AHealthyReadIsProvenWithoutReadingAgain) {
    testsupport::FakeClockScope clock;
    FakeDeviceLine line;
    LinkFlags flags;
    RecordingReporter reporter;
    Family3Link link{line, flags, &reporter};
    FaultyDevice device{line, {"none", -1, 0, false}, 4, WireMs(18, 38400)};
    MemoryImage image(6585);
    line.onSend = [&](const QByteArray& s) {
        if (s.size() == 3 && quint8(s[0]) == 0xB1) device.Answer(PageReply(PageData(quint8(s[1]) * 256 + quint8(s[2]))));
    };
    ASSERT_EQ(ReadAllMemory(link, image).Outcome, MemoryReadOutcome::Complete);
    EXPECT_EQ(line.Timing().Doubts(), 0);
    EXPECT_EQ(line.SentCount(0xB1), image.LastPage() + 1);
}

}  // namespace
