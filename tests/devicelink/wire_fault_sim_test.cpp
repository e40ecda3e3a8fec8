// The simulated dive computer's faults on the wire (duplicate answers, stray bytes, lost
// bytes, a restart in mid-read), checked from the raw end of its terminal: each fault puts on
// the line exactly what it names, and nothing else changes.
#include "support/dc_sim_loader.h"
#include "support/dc_simulator.h"
#include "support/raw_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// 2048 pages, each one different, no page all 0x00 or 0xFF.
QByteArray PatternMemory() {
    // Neighbouring bytes of a page are 13 apart and the same byte of neighbouring pages 7 apart,
    // modulo 256, so the answer for a page near the one asked for cannot pass as the right one.
    // Page 38 starts with 38 * 7 + 1 = 267, cut to 0x0B, and page 39 with 0x12.
    QByteArray m(2048 * 16, '\0');
    for (int p = 0; p < 2048; ++p)
        for (int i = 0; i < 16; ++i)
            m[p * 16 + i] = char((p * 7 + i * 13 + 1) & 0xFF);
    return m;
}

// The answer to a read of `pages` pages from `page`: lead byte, data, their sum.
QByteArray Answer(const QByteArray& memory, int page, int pages) {
    // The sum covers the data but not the lead byte. One page makes 1 + 16 + 1 = 18 bytes and
    // eight pages make 130, which are the lengths the tests ask the port for. The data of page 0
    // adds up to 1576, so its answer ends in 0x28.
    const QByteArray data = memory.mid(page * 16, pages * 16);
    int sum = 0;
    for (char c : data)
        sum += uint8_t(c);
    return char(0x5A) + data + char(sum & 0xFF);
}

QByteArray PageAnswer(const QByteArray& memory, int page) { return Answer(memory, page, 1); }
QByteArray BlockAnswer(const QByteArray& memory, int page) { return Answer(memory, page, 8); }

// The page-read request of each family for `page`.
QByteArray ReadRequest(int family, int page) {
    // The families differ in byte order and repetition. For page 38 (0x0026) family 3 gets B1 00
    // 26, family 2 gets the low byte first and the address twice, 20 26 00 26 00, and family 1 the
    // high byte first, 34 00 26 00 26.
    const int hi = page >> 8, lo = page & 0xFF;
    switch (family) {
    case 3: return Bytes({0xB1, hi, lo});
    case 2: return Bytes({0x20, lo, hi, lo, hi});
    default: return Bytes({0x34, hi, lo, hi, lo});
    }
}

// Starting awake lets a test send a page read as its first request, without the 0x84 wake-up. Any
// family other than 3 or 2 gets model 6590.
DcSimulatorOptions Awake(int family) {
    DcSimulatorOptions o;
    o.family = family;
    o.modelId = family == 3 ? 6877 : family == 2 ? 6782 : 6590;
    o.startAwake = true;
    return o;
}

// The cast drops fractions of a millisecond, so 24.9 ms counts as 24 and a lower bound checked
// with it errs on the strict side.
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(WireFaultSim, DuplicateAnswerIsSentTwiceWithItsGapOnEveryFamily) {
    const QByteArray memory = PatternMemory();
    for (int family : {3, 2, 1}) {
        for (int gap : {0, 5, 30, 300}) {
            SCOPED_TRACE(testing::Message() << "family " << family << ", gap " << gap << " ms");
            // Each pair of family and gap gets its own simulator, so neither a used-up fault nor
            // its request count carries over to the next pair.
            DcSimulator sim(memory, Awake(family));
            sim.AddFault(DcFault::DuplicateReply(DcRequest::PageRead, 1, gap).OnPage(38));
            ASSERT_TRUE(sim.Start());
            RawPort port(sim.PortName());
            ASSERT_TRUE(port.IsOpen());
            // Page 37 is not hit: the fault counts only requests that name page 38.
            EXPECT_EQ(port.Ask(ReadRequest(family, 37), 18), PageAnswer(memory, 37));
            // Page 37 must leave the line quiet, or a stray copy of it would be read below as part
            // of the answer for page 38.
            EXPECT_EQ(port.Silence(50), QByteArray());
            EXPECT_EQ(port.Ask(ReadRequest(family, 38), 18), PageAnswer(memory, 38));
            const auto firstEnded = Clock::now();
            EXPECT_EQ(port.Read(18, 2000), PageAnswer(memory, 38));
            // Measured from when this side had read the first copy, which a loaded
            // machine may do late: the gap seen can only be shorter than the one sent.
            if (gap >= 30) {
                // Half the gap is the floor, 15 ms for a gap of 30 and 150 ms for 300. Gaps of 0
                // and 5 ms are too short for a useful lower bound and get just the upper one.
                EXPECT_GE(MsSince(firstEnded), gap / 2);
            }
            EXPECT_LT(MsSince(firstEnded), gap + 1000);
            EXPECT_EQ(port.Silence(80), QByteArray());
            // Only the first request for page 38 is hit.
            EXPECT_EQ(port.Ask(ReadRequest(family, 38), 18), PageAnswer(memory, 38));
            // The wait is longer than the gap itself, 380 ms for a gap of 300, so a second copy
            // sent with the same delay would still be caught here.
            EXPECT_EQ(port.Silence(gap + 80), QByteArray());
        }
    }
}

TEST(WireFaultSim, PacedCopyKeepsItsGapOnTheWire) {
    const QByteArray memory = PatternMemory();
    DcSimulatorOptions options = Awake(2);
    options.baud = 9600;  // about 1 ms a byte
    DcSimulator sim(memory, options);
    // Without OnPage the first page read is hit whatever page it names, here page 3.
    sim.AddFault(DcFault::DuplicateReply(DcRequest::PageRead, 1, 30));
    ASSERT_TRUE(sim.Start());
    RawPort port(sim.PortName());
    EXPECT_EQ(port.Ask(ReadRequest(2, 3), 18), PageAnswer(memory, 3));
    const auto firstEnded = Clock::now();
    // Reading a single byte stops the clock at the start of the copy. Waiting for all 18 would mix
    // the gap with the time the bytes need on the line.
    EXPECT_EQ(port.Read(1, 1000), PageAnswer(memory, 3).left(1));
    EXPECT_GE(MsSince(firstEnded), 25);
    EXPECT_EQ(port.Read(17, 1000), PageAnswer(memory, 3).mid(1));
    // The bounds sit below the real figures, a 30 ms gap and about 17 ms for the remaining 17
    // bytes, so the test demands 39 ms where about 47 are expected.
    EXPECT_GE(MsSince(firstEnded), 25 + 14);  // 17 more bytes at the line's speed
}

TEST(WireFaultSim, CopyLaterThanTheNextRequestArrivesWhereItsAnswerBelongs) {
    const QByteArray memory = PatternMemory();
    DcSimulator sim(memory, Awake(3));
    // With a gap of 200 ms the copy is still due when the request for page 39 goes out. The
    // simulator keeps the order of its output, so the answer for page 39 comes after the copy, and
    // a reader that goes by position alone takes the data of page 38 for page 39.
    sim.AddFault(DcFault::DuplicateReply(DcRequest::PageRead, 1, 200).OnPage(38));
    ASSERT_TRUE(sim.Start());
    RawPort port(sim.PortName());
    EXPECT_EQ(port.Ask(ReadRequest(3, 38), 18), PageAnswer(memory, 38));
    // The next request goes out at once; the first 18 bytes after it are page 38 again.
    EXPECT_EQ(port.Ask(ReadRequest(3, 39), 18, 2000), PageAnswer(memory, 38));
    EXPECT_EQ(port.Read(18, 1000), PageAnswer(memory, 39));
}

TEST(WireFaultSim, StrayByteOfEachSignificantValueArrivesBeforeOrAfterTheAnswer) {
    const QByteArray memory = PatternMemory();
    for (int family : {3, 2, 1}) {
        for (const DcWireByte& b : SignificantBytes(family)) {
            for (bool before : {false, true}) {
                // std::hex stays in force once it is set, so the family is put out before it and
                // still prints in decimal. The cast to int prints the value as a number instead of
                // a character.
                SCOPED_TRACE(testing::Message() << "family " << family << ", 0x" << std::hex << int(b.value)
                                                << (before ? " before" : " after"));
                DcSimulator sim(memory, Awake(family));
                // The count of 2 lets the read of page 5 through untouched and hits the read of
                // page 6, 10 ms apart from its answer.
                sim.AddFault(DcFault::StrayByte(b.value, before, DcRequest::PageRead, 2, 10));
                ASSERT_TRUE(sim.Start());
                RawPort port(sim.PortName());
                EXPECT_EQ(port.Ask(ReadRequest(family, 5), 18), PageAnswer(memory, 5));
                const QByteArray answer = PageAnswer(memory, 6);
                // The answer itself stays whole in both cases; the extra byte makes 19 bytes out
                // of 18 and is not part of the sum.
                const QByteArray expected = before ? char(b.value) + answer : answer + char(b.value);
                EXPECT_EQ(port.Ask(ReadRequest(family, 6), 19), expected);
                EXPECT_EQ(port.Silence(50), QByteArray());
            }
        }
    }
}

TEST(WireFaultSim, StrayByteAfterAnAnswerLeavesItsGapAfterIt) {
    const QByteArray memory = PatternMemory();
    DcSimulator sim(memory, Awake(3));
    sim.AddFault(DcFault::StrayByte(0xA5, false, DcRequest::PageRead, 1, 60));
    ASSERT_TRUE(sim.Start());
    RawPort port(sim.PortName());
    EXPECT_EQ(port.Ask(ReadRequest(3, 1), 18), PageAnswer(memory, 1));
    const auto answered = Clock::now();
    EXPECT_EQ(port.Read(1, 1000), QByteArray(1, char(0xA5)));
    // The clock starts once the whole answer has been read, which may be a little late, so 45 ms
    // is accepted for a gap of 60.
    EXPECT_GE(MsSince(answered), 45);
}

TEST(WireFaultSim, LostByteLeavesTheAnswerOneShort) {
    const QByteArray memory = PatternMemory();
    for (int family : {3, 2, 1}) {
        // The three places are the lead byte (0), the first data byte (1) and the sum at the end
        // (17).
        for (int index : {0, 1, 17}) {
            SCOPED_TRACE(testing::Message() << "family " << family << ", byte " << index);
            DcSimulator sim(memory, Awake(family));
            sim.AddFault(DcFault::LostByte(DcRequest::PageRead, 1, index).OnPage(9));
            ASSERT_TRUE(sim.Start());
            RawPort port(sim.PortName());
            QByteArray expected = PageAnswer(memory, 9);
            expected.remove(index, 1);
            // Ask still wants 18 bytes and gets 17, so it runs into its 300 ms limit. The second
            // read of the same page comes back whole because the fault counted for one request.
            EXPECT_EQ(port.Ask(ReadRequest(family, 9), 18, 300), expected);
            EXPECT_EQ(port.Ask(ReadRequest(family, 9), 18), PageAnswer(memory, 9));
        }
    }
}

TEST(WireFaultSim, ResetMidAnswerGoesDeafThenAnswersAsAfterPowerUp) {
    const QByteArray memory = PatternMemory();
    DcSimulator sim(memory, Awake(3));
    // The second page read breaks off after 7 bytes, and the device then stays deaf for 400 ms.
    sim.AddFault(DcFault::ResetDevice(DcRequest::PageRead, 2, 400, 7));
    sim.AddFault(DcFault::LateReply(DcRequest::PageRead, 3, 100));  // queued behind the reset
    ASSERT_TRUE(sim.Start());
    RawPort port(sim.PortName());
    EXPECT_EQ(port.Ask(ReadRequest(3, 1), 18), PageAnswer(memory, 1));
    // The second read gets 7 bytes; a third read sent at once is lost with the restart.
    port.Write(ReadRequest(3, 2) + ReadRequest(3, 3));
    EXPECT_EQ(port.Read(7, 600), PageAnswer(memory, 2).left(7));
    EXPECT_EQ(sim.Resets(), 1);
    EXPECT_FALSE(sim.IsAwake());
    // Deaf: even a wake-up is not heard.
    EXPECT_EQ(port.Ask(Bytes({0x84}), 18, 150), QByteArray());
    // The wake-up above must be counted as ignored, not merely left unanswered. Its 150 ms wait
    // would also have shown an answer to the third read, had that request survived the restart
    // with its delay of 100 ms.
    EXPECT_GE(sim.BytesIgnoredWhileReset(), 1);
    // Together with the 150 ms already spent this outlasts the 400 ms of deafness, so the next
    // read finds a device that hears but sleeps.
    port.Silence(400);
    // Asleep after the restart: a read gets nothing until a wake-up.
    EXPECT_EQ(port.Ask(ReadRequest(3, 2), 18, 200), QByteArray());
    const QByteArray wake = port.Ask(Bytes({0x84}), 18);
    // The size has to hold before the identity is cut out: it is the 16 bytes between the first
    // and the last of the 18.
    ASSERT_EQ(wake.size(), 18);
    EXPECT_EQ(wake.mid(1, 16), DcSimulator::DefaultIdentity(6877));
    EXPECT_EQ(port.Ask(ReadRequest(3, 2), 18), PageAnswer(memory, 2));
    EXPECT_EQ(sim.Memory(), memory);
}

TEST(WireFaultSim, RandomDuplicatesFollowTheirSeed) {
    const QByteArray memory = PatternMemory();
    auto duplicated = [&](uint32_t seed) {
        DcSimulator sim(memory, Awake(3));
        sim.AddFault(DcFault::DuplicateReply(DcRequest::PageRead, 1, 0).AtRandom(30, seed));
        // ASSERT_TRUE returns without a value and so cannot be used in a lambda that returns a
        // set; hence EXPECT_TRUE.
        EXPECT_TRUE(sim.Start());
        RawPort port(sim.PortName());
        std::set<int> pages;
        for (int p = 0; p < 24; ++p) {
            EXPECT_EQ(port.Ask(ReadRequest(3, p), 18), PageAnswer(memory, p));
            // The copy follows with no gap, so 40 ms of quiet counts as "not duplicated". An
            // unread copy would shift the answers of the pages after it.
            const QByteArray copy = port.Read(18, 40);
            if (!copy.isEmpty()) {
                EXPECT_EQ(copy, PageAnswer(memory, p));
                pages.insert(p);
            }
        }
        return pages;
    };
    const std::set<int> one = duplicated(7);
    // Which pages are hit is left open. The test asks for at least one and fewer than 24, and for
    // the same set when the seed is used again on a new simulator.
    EXPECT_FALSE(one.empty());
    EXPECT_LT(one.size(), 24u);
    EXPECT_EQ(duplicated(7), one);
}

TEST(WireFaultSim, StoredAndChangedPagesShowWhatTheDeviceReallyHolds) {
    const QByteArray memory = PatternMemory();
    DcSimulator sim(memory, Awake(3));
    // The second data packet, the one for page 6, is answered with 0xA5 in place of 0x5A and is
    // not stored.
    sim.AddFault(DcFault::Nth(DcFault::Kind::Refuse, DcRequest::PageData, 2));
    ASSERT_TRUE(sim.Start());
    RawPort port(sim.PortName());
    const QByteArray data(16, char(0x21));
    // Sixteen bytes of 0x21 add up to 0x210, so the sum byte is 0x10.
    const QByteArray packet = data + char((0x21 * 16) & 0xFF);
    for (int page : {5, 6}) {
        EXPECT_EQ(port.Ask(Bytes({0xB2, 0, page}), 1), QByteArray(1, char(0x5A)));
        port.Write(packet);
        EXPECT_EQ(port.Read(1), QByteArray(1, char(page == 5 ? 0x5A : 0xA5)));
    }
    EXPECT_EQ(sim.StoredPages(), std::vector<int>{5});
    // Page 6 was announced with 0xB2 as well, but with its data refused it must still equal the
    // starting memory.
    EXPECT_EQ(sim.ChangedPages(memory), std::vector<int>{5});
    EXPECT_EQ(sim.Page(5), data);
}

// The loader as the updater speaks to it: every command and packet followed by 0x00.
QByteArray Cmd(std::initializer_list<int> values) { return Bytes(values) + '\0'; }

// The port is declared after the simulator and is therefore destroyed first, so the line is closed
// before its other end goes away.
class LoaderWireFaults : public ::testing::Test {
protected:
    // This simulator is not started awake, so the wake-up has to succeed before a test sends
    // anything else. A failed ASSERT leaves Serve but does not end the test that called it.
    void Serve() {
        sim = std::make_unique<LoaderSimulator>(memory);
        ASSERT_TRUE(sim->Start());
        port = std::make_unique<RawPort>(sim->PortName());
        ASSERT_EQ(port->Ask(Cmd({0x84}), 18).size(), 18);
    }
    bool Kind(LoaderAnomaly::Kind kind) const {
        // The list is kept in a variable so that begin and end belong to the same one.
        const auto all = sim->Anomalies();
        return std::any_of(all.begin(), all.end(), [&](const LoaderAnomaly& a) { return a.kind == kind; });
    }

    QByteArray memory = PatternMemory();
    std::unique_ptr<LoaderSimulator> sim;
    std::unique_ptr<RawPort> port;
};

TEST_F(LoaderWireFaults, LateBlockReadsAtRandomFollowTheirSeed) {
    auto lateReads = [&](uint32_t seed) {
        // The old simulator must go first: Serve builds the new one before the assignment would
        // destroy the old.
        sim.reset();
        Serve();
        sim->AddFault(LoaderFault::LateAtRandom(LoaderRequest::BlockRead, 30, seed, 250, 400));
        std::set<int> late;
        for (int k = 0; k < 12; ++k) {
            const auto asked = Clock::now();
            EXPECT_EQ(port->Ask(Cmd({0xB4, 0, k * 8}), 130, 1500), BlockAnswer(memory, k * 8));
            const long long ms = MsSince(asked);
            EXPECT_LT(ms, 1200);
            // Late answers are given 250 to 400 ms, so 240 separates them from prompt ones with a
            // little room for timing.
            if (ms >= 240)
                late.insert(k);
        }
        return late;
    };
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const std::set<int> late = lateReads(seed);
        EXPECT_FALSE(late.empty());
        EXPECT_LT(late.size(), 12u);
        EXPECT_EQ(lateReads(seed), late);
        // This looks at the simulator of the last run: being late is not in itself recorded as an
        // anomaly.
        EXPECT_EQ(sim->DescribeAnomalies(), QString());
    }
}

TEST_F(LoaderWireFaults, PageDataSentAgainAfterALateAcknowledgeIsRecordedAsTakenForCommands) {
    Serve();
    // Page data that holds a page read and a page write: taken as commands, both do something.
    QByteArray data = Bytes({0xB1, 0x00, 0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x10, 0x20,
                             0x30, 0x40});
    int sum = 0;
    for (char c : data)
        sum += uint8_t(c);
    // The data adds up to 1109, so the sum byte is 0x55; the closing 0x00 stays outside the sum.
    const QByteArray packet = data + char(sum & 0xFF) + '\0';
    // Two pages written in order first: no anomaly.
    for (int page : {5, 6}) {
        EXPECT_EQ(port->Ask(Cmd({0xB2, 0, page}), 1), QByteArray(1, char(0x5A)));
        EXPECT_EQ(port->Ask(packet, 1), QByteArray(1, char(0x5A)));
    }
    EXPECT_EQ(sim->DescribeAnomalies(), QString());
    sim->AddFault(LoaderFault::LateReply(LoaderRequest::PageData, 1, 400).OnValue(9));
    EXPECT_EQ(port->Ask(Cmd({0xB2, 0, 9}), 1), QByteArray(1, char(0x5A)));
    // The data is taken and stored, but its acknowledge is due after 400 ms, so 150 ms of waiting
    // gives nothing.
    EXPECT_EQ(port->Ask(packet, 1, 150), QByteArray());
    port->Write(packet);  // the acknowledge is late: the same data again
    // Long enough for the late acknowledge and for whatever the repeated bytes set off.
    port->Silence(800);
    EXPECT_EQ(sim->StoredPages(), (std::vector<int>{5, 6, 9}));
    EXPECT_EQ(sim->ChangedPages(memory), (std::vector<int>{5, 6, 9}));
    EXPECT_TRUE(Kind(LoaderAnomaly::Kind::DataAsCommand)) << sim->DescribeAnomalies().toStdString();
    // The repeat starts with B1 00 07, which the loader takes as a read of page 7 because it no
    // longer waits for data.
    const auto received = sim->Received();
    EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const LoaderReceived& r) {
        return r.request == LoaderRequest::PageRead && r.value == 7;
    }));
}

TEST_F(LoaderWireFaults, DuplicateStrayLostByteAndResetReachTheLine) {
    Serve();
    sim->AddFault(LoaderFault::DuplicateReply(LoaderRequest::BlockRead, 1, 30).OnValue(16));
    EXPECT_EQ(port->Ask(Cmd({0xB4, 0, 8}), 130), BlockAnswer(memory, 8));
    // 260 bytes are two whole answers of 130; the read of page 8 before it did not use up the
    // fault, which is tied to value 16.
    EXPECT_EQ(port->Ask(Cmd({0xB4, 0, 16}), 260), BlockAnswer(memory, 16) + BlockAnswer(memory, 16));
    EXPECT_EQ(port->Silence(80), QByteArray());

    sim->AddFault(LoaderFault::StrayByte(0x5A, false, LoaderRequest::BuildQuery, 1, 20));
    // The answer proper is 5A 3C. The stray byte has the same value as the lead byte, so only its
    // place tells them apart.
    EXPECT_EQ(port->Ask(Cmd({0xBA}), 3), Bytes({0x5A, 0x3C, 0x5A}));

    sim->AddFault(LoaderFault::LostByte(LoaderRequest::BlockRead, 1, 129).OnValue(24));
    // Index 129 is the sum byte, so the lead byte and all 128 data bytes still arrive.
    EXPECT_EQ(port->Ask(Cmd({0xB4, 0, 24}), 130, 300), BlockAnswer(memory, 24).left(129));

    sim->AddFault(LoaderFault::ResetDevice(LoaderRequest::BlockRead, 1, 300, 10).OnValue(32));
    EXPECT_EQ(port->Ask(Cmd({0xB4, 0, 32}), 130, 200), BlockAnswer(memory, 32).left(10));
    EXPECT_EQ(sim->Resets(), 1);
    // About 200 of the 300 ms have gone by in the wait above, so this wake-up still falls into the
    // deaf time.
    EXPECT_EQ(port->Ask(Cmd({0x84}), 18, 100), QByteArray());  // deaf
    port->Silence(300);
    EXPECT_EQ(port->Ask(Cmd({0xB4, 0, 32}), 130, 200), QByteArray());  // asleep
    EXPECT_EQ(port->Ask(Cmd({0x84}), 18).size(), 18);
    EXPECT_EQ(port->Ask(Cmd({0xB4, 0, 32}), 130), BlockAnswer(memory, 32));
    EXPECT_EQ(sim->Memory(), memory);
}

}  // namespace
