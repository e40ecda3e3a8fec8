// The simulated dive computer with its firmware loader, and the firmware file builder, checked
// from the raw bytes on the line and in the file.
#include "support/dc_image_builder.h"
#include "support/dc_sim_loader.h"
#include "support/firmware_file_builder.h"
#include "support/raw_port.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <algorithm>

using namespace testsupport;

namespace {

// Returns the low byte of the sum of `count` bytes starting at `from`; the range must lie inside
// the array. Sixteen bytes of 0x11 add up to 0x110 and give 0x10.
uint8_t Sum8(const QByteArray& b, int from, int count) {
    int s = 0;
    for (int i = from; i < from + count; ++i)
        s += uint8_t(b[i]);
    return uint8_t(s & 0xFF);
}

// Gives the form in which page and profile data cross the line: 16 bytes become 17, and 128 become
// 129. The 0x00 trailer is not part of it, so callers that use trailers add their own.
QByteArray WithSum(const QByteArray& data) { return data + char(Sum8(data, 0, int(data.size()))); }

// A command as the updater sends it: its bytes and a trailing 0x00.
QByteArray Cmd(std::initializer_list<int> values) { return Bytes(values) + '\0'; }
// The value travels high byte first: Cmd3(0xB4, 400) sends B4 01 90 00.
QByteArray Cmd3(int code, int value) { return Cmd({code, (value >> 8) & 0xFF, value & 0xFF}); }

const QByteArray kAck(1, char(0x5A));
// Replies are compared whole with these two, so a timeout, which gives an empty array, counts
// neither as acknowledged nor as refused.
const QByteArray kRefused(1, char(0xA5));

// Each test starts from a fresh 6877 image holding one dive, and calls Serve itself so that it can
// choose the options first.
class LoaderSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        DcImageBuilder builder(6877);
        builder.SetSerialNumber(12345);
        DcDiveSpec dive;
        dive.records = {DcSample{.depth = 20, .pressure = 3000}, DcSample{.depth = 25, .pressure = 2950}};
        builder.AddDive(dive);
        // Taken before any simulator runs, so tests can compare the device's memory with it after
        // an update or a restore.
        original = builder.Memory();
    }
    // May be called again within one test, as the loops over fault kinds do: each call gives a new
    // simulator on the untouched image and a port opened on that simulator's terminal.
    void Serve(LoaderOptions options = {}) {
        sim = std::make_unique<LoaderSimulator>(original, options);
        QString error;
        ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
        port = std::make_unique<RawPort>(sim->PortName());
        ASSERT_TRUE(port->IsOpen());
    }
    // Wakes the device in the updater's framing and returns the identity characters.
    QByteArray Wake() {
        // The reply is the acknowledge, 16 characters and one more byte that is not looked at
        // here. A short reply gives an empty array, so callers can tell a sleeping device by
        // isEmpty().
        const QByteArray r = port->Ask(Cmd({0x84}), 18);
        return r.size() == 18 ? r.mid(1, 16) : QByteArray();
    }
    // Sends blocks with the block command code and returns false at the first reply that is
    // not an acknowledge.
    bool Upload(int code, const std::vector<FwrBlock>& blocks) {
        // Every block takes two exchanges, the command with its address and then the packet, and
        // neither is sent before the previous one was acknowledged.
        for (const auto& b : blocks) {
            if (port->Ask(Cmd3(code, b.address), 1) != kAck)
                return false;
            if (port->Ask(b.Packet() + '\0', 1) != kAck)
                return false;
        }
        return true;
    }

    QByteArray original;
    std::unique_ptr<LoaderSimulator> sim;
    // Declared after `sim`, so it is destroyed first and this end of the terminal closes while the
    // simulator still exists.
    std::unique_ptr<RawPort> port;
};

TEST_F(LoaderSimTest, AnswersTheUpdatersCommandsWithTheirTrailers) {
    Serve();
    // Asleep: a block read goes unanswered.
    EXPECT_TRUE(port->Ask(Cmd3(0xB4, 0), 130, 250).isEmpty());

    const QByteArray wake = port->Ask(Cmd({0x84}), 18);
    ASSERT_EQ(wake.size(), 18);
    EXPECT_EQ(wake.left(1), kAck);
    EXPECT_EQ(wake.mid(1, 16), QByteArray("QVNXTQ03 R2B7 US"));
    // The revision is the two characters after "R2" in the identity string.
    EXPECT_EQ(sim->Revision(), QByteArray("B7"));

    const QByteArray block = port->Ask(Cmd3(0xB4, 0), 130);
    ASSERT_EQ(block.size(), 130);
    EXPECT_EQ(block.left(1), kAck);
    EXPECT_EQ(block.mid(1, 128), original.left(128));
    // The closing sum covers the 128 data bytes only, not the acknowledge in front of them.
    EXPECT_EQ(uint8_t(block[129]), Sum8(original, 0, 128));
    // Serial 012345 in BCD at block bytes 10 to 12.
    EXPECT_EQ(block.mid(11, 3), Bytes({0x01, 0x23, 0x45}));

    // A block is 8 pages, so one starting at page 4089 would need page 4096, one past the last
    // page 4095. Page 4088 is the last start that fits.
    EXPECT_EQ(port->Ask(Cmd3(0xB4, 4096 - 7), 130, 300), kRefused);  // the block runs past the memory
    EXPECT_EQ(port->Ask(Cmd({0xBA}), 2), Bytes({0x5A, 0x3C}));
    // This command puts the device to sleep, which the silence after the next query shows.
    EXPECT_EQ(port->Ask(Cmd({0xA8, 0x99}), 1), kAck);
    EXPECT_TRUE(port->Ask(Cmd({0xBA}), 2, 250).isEmpty());  // asleep again
    EXPECT_EQ(sim->FramingErrors(), 0);

    // A command without its trailer is counted, and what follows is still understood.
    Wake();
    EXPECT_EQ(port->Ask(Bytes({0xBA}), 2), Bytes({0x5A, 0x3C}));
    EXPECT_EQ(port->Ask(Bytes({0xBA}), 2), Bytes({0x5A, 0x3C}));
    // Two queries came without a trailer but one error is counted: the first is found out when
    // 0xBA arrives where its 0x00 should be, while nothing follows the second.
    EXPECT_EQ(sim->FramingErrors(), 1);
    // The four include the query sent while the device slept: it was counted though it got no
    // answer.
    EXPECT_EQ(sim->Count(LoaderRequest::BuildQuery), 4);
}

TEST_F(LoaderSimTest, TheDiveLogsLinkWithoutTrailersIsServedToo) {
    Serve();
    ASSERT_EQ(port->Ask(Bytes({0x84}), 18).size(), 18);
    EXPECT_EQ(port->Ask(Bytes({0xB2, 0x00, 0x05}), 1), kAck);
    // Begins and ends with 0x00 on purpose: a device that swallowed the first byte as a trailer
    // would be left one byte short. The sum is 0x6F9, so 0xF9 is sent as the 17th byte.
    const QByteArray data = Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x00});
    EXPECT_EQ(port->Ask(WithSum(data), 1), kAck);  // its first byte 0x00 is data, not a trailer
    EXPECT_EQ(port->Ask(Bytes({0xB1, 0x00, 0x05}), 18), kAck + WithSum(data));
    // No command here has carried a trailer since the wake-up, and none is counted as missing. The
    // test above began with trailers, and there a missing one is an error.
    EXPECT_EQ(sim->FramingErrors(), 0);
}

TEST_F(LoaderSimTest, AFirstSegmentUpdateRestartsWithTheNewRevisionAndTheProfileGoesBack) {
    LoaderOptions options;
    // Long enough for the unanswered wake-up below, which waits 150 ms, to fall inside the
    // restart.
    options.restartDelayMs = 400;
    Serve(options);
    FirmwareFileBuilder file;
    file.Fill(1, 3, 7);
    ASSERT_EQ(Wake(), QByteArray("QVNXTQ03 R2B7 US"));
    ASSERT_TRUE(Upload(0xB5, file.segment1));
    // The end command carries the sum of the blocks' mask bytes, not of their code, cut to 16
    // bits. It is added up by hand here, independently of the builder's Segment1Sum().
    const int sum = (file.segment1[0].mask + file.segment1[1].mask + file.segment1[2].mask) & 0xFFFF;
    EXPECT_EQ(port->Ask(Cmd3(0xB6, sum), 1), kAck);

    // Restarting: no answer, then back asleep with the new revision.
    EXPECT_TRUE(sim->IsRestarting());
    EXPECT_TRUE(port->Ask(Cmd({0x84}), 18, 150).isEmpty());
    ASSERT_TRUE(sim->WaitForRestartsDone(1, 3000));
    EXPECT_EQ(Wake(), QByteArray("QVNXTQ03 R2B8 US"));

    const auto installed = sim->InstalledCode(1);
    ASSERT_EQ(installed.size(), 3u);
    for (const auto& b : file.segment1) {
        ASSERT_EQ(installed.count(b.address), 1u);
        EXPECT_EQ(installed.at(b.address).code, b.code);
        // The last byte of a code packet is the block's mask, and the device keeps it beside the
        // code.
        EXPECT_EQ(installed.at(b.address).last, b.mask);
    }
    // The update wiped the profile area and the pointers; the serial stays.
    const QByteArray after = sim->Memory();
    EXPECT_EQ(after.left(64), original.left(64));
    // Page 4, bytes 64 to 79, holds the profile pointers.
    EXPECT_EQ(after.mid(64, 16), QByteArray(16, '\0'));
    const int lastErased = 4096 - 51;  // the profile area ends 51 pages before the memory's end
    // Pages 16 to 4045 are erased to 0xFF, 4030 pages in all; what lies behind them must be
    // unchanged.
    EXPECT_EQ(after.mid(16 * 16, (lastErased - 16 + 1) * 16), QByteArray((lastErased - 16 + 1) * 16, char(0xFF)));
    EXPECT_EQ(after.mid((lastErased + 1) * 16), original.mid((lastErased + 1) * 16));

    // The restore: a block goes back with 0xB5 at its page less the profile's first page (16),
    // then page 4 with a page write, read back with a block read.
    const QByteArray profile = original.mid(164 * 16, 128);
    // Sends 148, which the device stores at page 164.
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 164 - 16), 1), kAck);
    EXPECT_EQ(port->Ask(WithSum(profile) + '\0', 1), kAck);
    EXPECT_EQ(sim->Memory().mid(164 * 16, 128), profile);
    EXPECT_EQ(port->Ask(Cmd3(0xB2, 4), 1), kAck);
    EXPECT_EQ(port->Ask(WithSum(original.mid(64, 16)) + '\0', 1), kAck);
    // Offset 65 is byte 64 of the block, the start of page 4, plus one for the acknowledge.
    EXPECT_EQ(port->Ask(Cmd3(0xB4, 0), 130).mid(65, 16), original.mid(64, 16));
    EXPECT_EQ(sim->RestartsBegun(), 1);  // restore blocks start no update
    EXPECT_EQ(sim->FramingErrors(), 0);
}

TEST_F(LoaderSimTest, AWholeUpdateWithBackupAndRestoreLeavesTheProfileAsItWas) {
    LoaderOptions options;
    options.restartDelayMs = 200;
    Serve(options);
    ASSERT_FALSE(Wake().isEmpty());

    // The profile range from the pointers of block 0: byte addresses for a 512-block memory,
    // the first page 16 for this model whatever the start pointer says.
    const QByteArray block0 = port->Ask(Cmd3(0xB4, 0), 130).mid(1, 128);
    ASSERT_EQ(block0.size(), 128);
    // The pointers are stored low byte first, unlike the page numbers in commands.
    const int endPointer = uint8_t(block0[74]) + 256 * uint8_t(block0[75]);
    const int start = 16;
    // Sixteen bytes make a page, so shifting by 4 turns a byte address into a page: 0x0A50 is page
    // 165.
    int end = endPointer >> 4;
    // An end page below the start page cannot bound one forward run, so the whole area up to page
    // 4045 is saved instead.
    if (end < (uint8_t(block0[72]) + 256 * uint8_t(block0[73])) >> 4)
        end = 8 * 512 - 51;
    // Makes sure the saved range reaches past page 164, so that the restore has real dive data to
    // bring back.
    ASSERT_GT(end, 164);
    // Rounds up to whole blocks: with an end page of 165 the 150 pages need 19 blocks, which cover
    // pages 16 to 167.
    const int blocks = (end - start + 1 + 7) / 8;
    std::vector<QByteArray> saved;
    for (int b = 0; b < blocks; ++b) {
        const QByteArray r = port->Ask(Cmd3(0xB4, start + 8 * b), 130);
        ASSERT_EQ(r.size(), 130);
        ASSERT_EQ(uint8_t(r[129]), Sum8(r, 1, 128));
        saved.push_back(r.mid(1, 128));
    }

    FirmwareFileBuilder file;
    file.Fill(1, 4, 9);
    ASSERT_TRUE(Upload(0xB5, file.segment1));
    ASSERT_EQ(port->Ask(Cmd3(0xB6, file.Segment1Sum()), 1), kAck);
    ASSERT_TRUE(sim->WaitForRestartsDone(1, 3000));
    ASSERT_EQ(Wake(), QByteArray("QVNXTQ03 R2B8 US"));
    // Without this, the comparison at the end could pass simply because the update had changed
    // nothing.
    EXPECT_NE(sim->Memory().mid(start * 16, blocks * 128), original.mid(start * 16, blocks * 128));

    for (int b = 0; b < blocks; ++b) {
        ASSERT_EQ(port->Ask(Cmd3(0xB5, start + 8 * b - 16), 1), kAck);
        ASSERT_EQ(port->Ask(WithSum(saved[size_t(b)]) + '\0', 1), kAck);
    }
    // The update zeroed page 4, and 0xB5 cannot reach it because its addresses count from page 16.
    // The pointers therefore go back with a page write.
    ASSERT_EQ(port->Ask(Cmd3(0xB2, 4), 1), kAck);
    ASSERT_EQ(port->Ask(WithSum(block0.mid(64, 16)) + '\0', 1), kAck);
    EXPECT_EQ(port->Ask(Cmd({0xA8, 0x99}), 1), kAck);

    const QByteArray after = sim->Memory();
    EXPECT_EQ(after.left(start * 16), original.left(start * 16));
    EXPECT_EQ(after.mid(start * 16, blocks * 128), original.mid(start * 16, blocks * 128));
    EXPECT_EQ(sim->FramingErrors(), 0);
}

TEST_F(LoaderSimTest, EndCommandsRefuseAWrongSumAndASecondSegmentWithoutItsValue) {
    LoaderOptions options;
    options.restartDelayMs = 200;
    // Differs from the 0x3C the device reports before an update, so the query at the end shows
    // which build is running.
    options.buildAfterUpdate = 0x41;
    Serve(options);
    FirmwareFileBuilder file;
    file.Fill(1, 2, 3);
    file.Fill(2, 2, 4);
    Wake();
    // Refused even though the sum of no blocks at all would be 0.
    EXPECT_EQ(port->Ask(Cmd3(0xB6, 0), 1), kRefused);  // nothing uploaded yet
    ASSERT_TRUE(Upload(0xB5, file.segment1));
    // The mask keeps the wrong sum within the command's two bytes: 0xFFFF plus one is sent as 0.
    EXPECT_EQ(port->Ask(Cmd3(0xB6, (file.Segment1Sum() + 1) & 0xFFFF), 1), kRefused);
    EXPECT_EQ(port->Ask(Cmd3(0xB6, (file.Segment1Sum() + 1) & 0xFFFF), 1), kRefused);
    EXPECT_FALSE(sim->IsRestarting());
    EXPECT_EQ(sim->Revision(), QByteArray("B7"));

    // The second segment: 0xB9 needs 0xB8 before it and the right sum.
    ASSERT_TRUE(Upload(0xB7, file.segment2));
    EXPECT_EQ(port->Ask(Cmd3(0xB9, file.Segment2Sum()), 1), kRefused);
    EXPECT_EQ(port->Ask(Cmd3(0xB8, 0x0102), 1), kAck);
    EXPECT_EQ(port->Ask(Cmd3(0xB9, (file.Segment2Sum() + 1) & 0xFFFF), 1), kRefused);
    // Taken without a second 0xB8: the refusal for the wrong sum did not cancel the value given
    // before it.
    EXPECT_EQ(port->Ask(Cmd3(0xB9, file.Segment2Sum()), 1), kAck);
    ASSERT_TRUE(sim->WaitForRestartsDone(1, 3000));
    Wake();
    EXPECT_EQ(port->Ask(Cmd({0xBA}), 2), Bytes({0x5A, 0x41}));
    EXPECT_EQ(sim->Revision(), QByteArray("B7"));      // the display code brings no revision
    // The right-hand side borrows the device's own bytes from page 16 on, so only pages 0 to 15
    // are really compared. The pointers in page 4 thus survive a second-segment update.
    EXPECT_EQ(sim->Memory(), original.left(16 * 16) + sim->Memory().mid(16 * 16));
    // Second-segment blocks touch no memory; the first segment's blocks did.
    EXPECT_EQ(sim->Memory().mid(16 * 16, 128), file.segment1[0].code);
    EXPECT_EQ(sim->InstalledCode(2).size(), 2u);
}

TEST_F(LoaderSimTest, ALostBlockPacketIsForgottenAndALostAcknowledgeIsNot) {
    // `blocksKept` is how many blocks the device holds after the faulty packet: none if the packet
    // itself was lost, one if only its acknowledge was.
    struct Case {
        LoaderFault::Kind kind;
        size_t blocksKept;
    };
    for (const Case& c : {Case{LoaderFault::Kind::NoAnswer, 0}, Case{LoaderFault::Kind::LostAck, 1}}) {
        SCOPED_TRACE(int(c.kind));
        Serve();
        sim->AddFault(LoaderFault::Nth(c.kind, LoaderRequest::BlockPacket, 1));
        FirmwareFileBuilder file;
        file.Fill(1, 1);
        Wake();
        EXPECT_EQ(port->Ask(Cmd3(0xB5, 0), 1), kAck);
        // Both faults look the same from this side of the line; only the simulator's block list
        // tells them apart.
        EXPECT_TRUE(port->Ask(file.segment1[0].Packet() + '\0', 1, 300).isEmpty());
        EXPECT_EQ(sim->Blocks().size(), c.blocksKept);
        // The updater starts the block again with its command, and that is understood.
        EXPECT_TRUE(Upload(0xB5, file.segment1));
        // After a lost acknowledge the same block has been received twice. Counting its mask twice
        // would make this sum wrong.
        EXPECT_EQ(port->Ask(Cmd3(0xB6, file.Segment1Sum()), 1), kAck);  // one block an address
        EXPECT_EQ(sim->FramingErrors(), 0);
    }
}

TEST_F(LoaderSimTest, APacketLeftHalfSentIsGivenUpWhileWakeUpsKeepComing) {
    // An updater killed mid-packet, and a new one waking the device once a second.
    LoaderOptions options;
    options.dataTimeoutMs = 300;
    Serve(options);
    Wake();
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 0), 1), kAck);
    // 40 of the packet's 129 bytes. The eight wake-ups below add at most 16 more, so they can
    // never complete it, and only the device giving up can bring an answer.
    ASSERT_TRUE(port->Write(QByteArray(40, '\x22')));
    QByteArray answered;
    // The wake-ups come about 100 ms apart, less than the 300 ms timeout. A wait that started
    // afresh with every byte would not run out during these tries.
    for (int i = 0; i < 8 && answered.isEmpty(); ++i)
        answered = port->Ask(Cmd({0x84}), 18, 100);
    EXPECT_EQ(answered.mid(1, 16), QByteArray("QVNXTQ03 R2B7 US"));
    EXPECT_TRUE(sim->Blocks().empty());
}

TEST_F(LoaderSimTest, RefusalsAndBadSumsHitTheRepliesTheyName) {
    Serve();
    sim->AddFault(LoaderFault::Nth(LoaderFault::Kind::Refuse, LoaderRequest::BlockCommand1, 1));
    sim->AddFault(LoaderFault::Nth(LoaderFault::Kind::WrongChecksum, LoaderRequest::BlockRead, 2));
    Wake();
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 0), 1), kRefused);
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 0), 1), kAck);
    // The refused command left no packet awaited and the second one did. The last byte 0x11 is not
    // the sum of the others, which would be 0x80: in a code packet it is the mask and is not
    // checked as a sum.
    EXPECT_EQ(port->Ask(QByteArray(129, '\x11') + '\0', 1), kAck);

    const uint8_t right = Sum8(original, 400 * 16, 128);
    // Three reads of the same block: only the second, which the fault names, carries a sum one too
    // high. The cast lets 0xFF wrap to 0 as it would on the line.
    for (uint8_t expected : {right, uint8_t(right + 1), right}) {
        const QByteArray r = port->Ask(Cmd3(0xB4, 400), 130);
        ASSERT_EQ(r.size(), 130);
        EXPECT_EQ(uint8_t(r[129]), expected);
    }
}

TEST_F(LoaderSimTest, PageDataWithAWrongSumIsRefusedAndItsResendTaken) {
    Serve();
    Wake();
    const QByteArray data = original.mid(4 * 16, 16);
    EXPECT_EQ(port->Ask(Cmd3(0xB2, 4), 1), kAck);
    QByteArray bad = WithSum(QByteArray(16, '\x07'));
    // The right sum of sixteen 0x07 bytes is 0x70, so 0x71 is sent.
    bad[16] = char(uint8_t(bad[16]) + 1);
    EXPECT_EQ(port->Ask(bad + '\0', 1), kRefused);
    EXPECT_EQ(port->Ask(WithSum(data) + '\0', 1), kAck);  // only the 17 bytes, resent
    const auto writes = sim->PageWrites();
    // Refused data is listed as well, with `stored` false, so both attempts appear in order.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_FALSE(writes[0].stored);
    EXPECT_TRUE(writes[1].stored);
    EXPECT_EQ(sim->Page(4), data);
    // Pages run from 0 to 4095.
    EXPECT_EQ(port->Ask(Cmd3(0xB2, 4096), 1), kRefused);  // no such page
}

TEST_F(LoaderSimTest, ProfileBlocksCanBeRefusedLateAfterTheRestartOnly) {
    LoaderOptions options;
    options.restartDelayMs = 200;
    Serve(options);
    // The second block command after the update's restart is refused, 300 ms late.
    sim->AddFault(LoaderFault::RefusedLate(LoaderRequest::BlockCommand1, 2, 300, 1));
    FirmwareFileBuilder file;
    file.Fill(1, 2, 3);
    Wake();
    ASSERT_TRUE(Upload(0xB5, file.segment1));  // the code's block commands are not counted
    ASSERT_EQ(port->Ask(Cmd3(0xB6, file.Segment1Sum()), 1), kAck);
    ASSERT_TRUE(sim->WaitForRestartsDone(1, 3000));
    ASSERT_FALSE(Wake().isEmpty());

    const QByteArray block = original.mid(160 * 16, 128);
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 160 - 16), 1), kAck);
    EXPECT_EQ(port->Ask(WithSum(block) + '\0', 1), kAck);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 168 - 16), 1, 1000), kRefused);
    // The bound is 10 ms under the fault's 300 to leave room for timing differences.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(290));
    // Refused: no packet is awaited, and the next block command is taken.
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 168 - 16), 1), kAck);
    EXPECT_EQ(port->Ask(WithSum(original.mid(168 * 16, 128)) + '\0', 1), kAck);
    // Compares pages 160 to 175, both restored blocks at once.
    EXPECT_EQ(sim->Memory().mid(160 * 16, 256), original.mid(160 * 16, 256));
    EXPECT_TRUE(sim->Anomalies().empty()) << sim->DescribeAnomalies().toStdString();
}

TEST_F(LoaderSimTest, BytesThatAreNotAWholeCommandOrItsDataAreRecorded) {
    using A = LoaderAnomaly::Kind;
    // Reduces the recorded anomalies to their kinds, in order, so that a whole list can be
    // compared.
    auto kinds = [&] {
        std::vector<A> k;
        for (const auto& a : sim->Anomalies())
            k.push_back(a.kind);
        return k;
    };
    Serve();
    Wake();
    const QByteArray data = WithSum(QByteArray(16, '\x11'));
    EXPECT_EQ(port->Ask(Cmd3(0xB2, 16), 1), kAck);
    EXPECT_EQ(port->Ask(data + '\0', 1), kAck);
    EXPECT_TRUE(sim->Anomalies().empty()) << sim->DescribeAnomalies().toStdString();

    // A second command sent while the answer to the first is still to come.
    sim->AddFault(LoaderFault::Nth(LoaderFault::Kind::Late, LoaderRequest::BuildQuery, 1));
    ASSERT_TRUE(port->Write(Cmd({0xBA})));
    ASSERT_TRUE(port->Write(Cmd({0xBA})));
    // Both queries are answered in turn: sending early is recorded, but the second command is not
    // lost.
    EXPECT_EQ(port->Read(4, 2000), Bytes({0x5A, 0x3C, 0x5A, 0x3C}));
    ASSERT_EQ(kinds(), std::vector<A>{A::Early});
    EXPECT_EQ(sim->Anomalies()[0].request, LoaderRequest::BuildQuery);

    // The next page's write command taken as the data of a page whose data never came: the
    // device stores nothing, and what follows is out of step.
    EXPECT_EQ(port->Ask(Cmd3(0xB2, 16), 1), kAck);
    // These four bytes are taken as the start of the 17 bytes still awaited, and the pause after
    // them makes the data arrive split.
    ASSERT_TRUE(port->Write(Cmd3(0xB2, 17)));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    // The first 13 bytes fill up the awaited 17. B2 00 11 00 and twelve 0x11 add up to 0x18F, so
    // the sum should be 0x8F, but the 17th byte is 0x11. The next 0x11 then stands where the
    // trailer belongs.
    ASSERT_TRUE(port->Write(data + '\0'));
    port->Silence(200);
    const auto k = kinds();
    // Looks for each kind separately instead of comparing the list, since the bytes left over may
    // add further entries.
    EXPECT_NE(std::find(k.begin(), k.end(), A::Split), k.end());
    EXPECT_NE(std::find(k.begin(), k.end(), A::BadSum), k.end());
    EXPECT_NE(std::find(k.begin(), k.end(), A::MissingTrailer), k.end());
    EXPECT_FALSE(sim->DescribeAnomalies().isEmpty());
    EXPECT_EQ(sim->PageWrites().size(), 2u);
    EXPECT_FALSE(sim->PageWrites()[1].stored);
}

TEST_F(LoaderSimTest, TheClockPacketIsCheckedAndDecoded) {
    Serve();
    Wake();
    EXPECT_EQ(port->Ask(Cmd({0x97}), 1), kAck);
    // The first eight bytes add up to 0x1C7, hence the closing 0xC7; the second packet differs
    // only in that byte. Day comes before month and seconds before minutes, as the decoded time
    // below shows.
    EXPECT_EQ(port->Ask(Bytes({0x13, 0x05, 0x06, 0x09, 0x35, 0x82, 0xE9, 0x00, 0xC7}) + '\0', 1), kAck);
    EXPECT_EQ(port->Ask(Cmd({0x97}), 1), kAck);
    EXPECT_EQ(port->Ask(Bytes({0x13, 0x05, 0x06, 0x09, 0x35, 0x82, 0xE9, 0x00, 0xC8}) + '\0', 1), kRefused);
    // A refused packet is decoded and listed too, marked as not accepted.
    const auto sets = sim->ClockSets();
    ASSERT_EQ(sets.size(), 2u);
    // Hour byte 0x82 reads as 14: the high bit adds twelve hours to 2. The other fields are BCD,
    // so 0x35 is 35 minutes.
    EXPECT_EQ(sets[0].time, QDateTime(QDate(2013, 6, 5), QTime(14, 35, 9)));
    EXPECT_EQ(sets[0].altTime, 233);
    EXPECT_TRUE(sets[0].accepted);
    EXPECT_FALSE(sets[1].accepted);
}

TEST_F(LoaderSimTest, ARestartCanNeverComeOrBringTheOldFirmware) {
    // `answers` says whether the device comes back at all after the end command.
    struct Case {
        LoaderFault::Kind kind;
        bool answers;
    };
    for (const Case& c : {Case{LoaderFault::Kind::NoRestart, false}, Case{LoaderFault::Kind::OldFirmware, true}}) {
        SCOPED_TRACE(int(c.kind));
        LoaderOptions options;
        options.restartDelayMs = 200;
        Serve(options);
        sim->AddFault(LoaderFault::Every(c.kind, LoaderRequest::EndSegment1));
        FirmwareFileBuilder file;
        file.Fill(1, 2);
        Wake();
        ASSERT_TRUE(Upload(0xB5, file.segment1));
        // Acknowledged in both cases, so this reply alone does not prove that an update took
        // effect; only the identity after the restart does.
        EXPECT_EQ(port->Ask(Cmd3(0xB6, file.Segment1Sum()), 1), kAck);
        // Returns false once the wait runs out without a finished restart.
        EXPECT_EQ(sim->WaitForRestartsDone(1, 1000), c.answers);
        if (c.answers)
            EXPECT_EQ(Wake(), QByteArray("QVNXTQ03 R2B7 US"));
        else
            EXPECT_TRUE(port->Ask(Cmd({0x84}), 18, 300).isEmpty());
    }
}

TEST_F(LoaderSimTest, ThePortDiesMidUpload) {
    Serve();
    // The first block command and its packet are still served; the second block command finds the
    // port dead.
    sim->AddFault(LoaderFault::PortDiesAfter(1, LoaderRequest::BlockCommand1));
    Wake();
    EXPECT_EQ(port->Ask(Cmd3(0xB5, 0), 1), kAck);
    ASSERT_TRUE(port->Write(QByteArray(129, '\x01') + '\0'));
    EXPECT_EQ(port->Read(1), kAck);
    // The write itself is accepted by the terminal; the failure shows only afterwards on the line.
    ASSERT_TRUE(port->Write(Cmd3(0xB5, 8)));
    EXPECT_TRUE(port->LineFails());
    EXPECT_TRUE(sim->PortClosed());
}

TEST_F(LoaderSimTest, PacedRepliesTakeTheirWireTime) {
    LoaderOptions options;
    options.baud = 38400;
    Serve(options);
    Wake();
    const auto start = std::chrono::steady_clock::now();
    const QByteArray r = port->Ask(Cmd3(0xB4, 0), 130);
    // Kept as fractional milliseconds because the bound is not whole: 1330 bits at 38400 baud take
    // about 34.6 ms.
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.size(), 130);
    // 3 command bytes in, then 130 reply bytes out, 10 bits each.
    EXPECT_GE(ms, 133 * 10 * 1000.0 / 38400 - 0.5);
}

// The file's bytes, read back here by the format's own rules.
struct Decoded {
    int model = 0, check1 = 0, blocks = 0, n1 = 0, check2 = 0, n2 = 0, value2 = 0, selector = 0, n16 = 0;
    QByteArray revision, name, codes;
};

// High byte first: 0x1A 0xDD is 6877.
int Word(const QByteArray& r, int at) { return uint8_t(r[at]) * 256 + uint8_t(r[at + 1]); }

// Reads a header back without using the builder's code, so that a mistake in the builder cannot
// cancel itself out. The first eight bytes must be unmasked before any field in them is read.
Decoded Decode(const QByteArray& f) {
    Decoded d;
    QByteArray h = f.left(131);
    // Bytes 0 to 7 are stored XORed with bytes 8 to 15. Those stay as they are, because the texts
    // below use them as their key too.
    for (int i = 0; i < 8; ++i)
        h[i] = char(uint8_t(h[i]) ^ uint8_t(h[i + 8]));
    d.model = Word(h, 0);
    d.revision = h.mid(2, 2);
    d.check1 = Word(h, 4);
    d.blocks = Word(h, 6);
    d.n16 = Word(h, 16);
    d.check2 = Word(h, 18);
    d.n2 = Word(h, 20);
    d.value2 = Word(h, 22);
    d.selector = Word(h, 30);
    int at = 32;
    // Two texts follow each other from byte 32, each ended by a stored 0x00. The key position `k`
    // starts again at 0 for the second text, while `at` runs on past the terminator.
    for (QByteArray* text : {&d.name, &d.codes}) {
        for (int k = 0; uint8_t(h[at]) != 0; ++k, ++at)
            *text += char(uint8_t(h[at]) ^ uint8_t(h[8 + k % 8]));
        ++at;
    }
    return d;
}

TEST(FirmwareFileBuilderTest, WritesTheHeaderAndMaskedCodeRecords) {
    FirmwareFileBuilder b;
    b.Fill(1, 3, 5);
    const QByteArray f = b.Build();
    // One header and three code records, all 131 bytes long.
    ASSERT_EQ(f.size(), 4 * 131);
    const Decoded d = Decode(f);
    EXPECT_EQ(d.model, 6877);
    EXPECT_EQ(d.revision, QByteArray("B8"));
    EXPECT_EQ(d.blocks, 512);
    EXPECT_EQ(d.name, QByteArray("TQ03"));
    EXPECT_EQ(d.codes, QByteArray("QVNXTQ03"));
    EXPECT_EQ(d.n16, 3);
    EXPECT_EQ(d.selector, d.n16);  // first segment only
    EXPECT_EQ(uint8_t(f[24]), 9);
    EXPECT_EQ(f.mid(25, 2), QByteArray("A0"));
    EXPECT_EQ(uint8_t(f[27]), 1);
    EXPECT_NE(f.mid(0, 4), QByteArray("\x1A\xDD" "B8", 4));  // the masked bytes are not plain
    int sum = 0;
    for (int r = 0; r < 3; ++r) {
        const QByteArray rec = f.mid((r + 1) * 131, 131);
        // A record is a two-byte address, 128 code bytes XORed with the mask, and the mask itself
        // in the clear as the last byte.
        const uint8_t mask = uint8_t(rec[130]);
        sum += mask;
        EXPECT_EQ(Word(rec, 0), b.segment1[r].address);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(uint8_t(rec[2 + i]) ^ mask, uint8_t(b.segment1[r].code[i])) << r << " " << i;
    }
    // The header's check is the sum of the records' masks, the same value the end command 0xB6
    // sends.
    EXPECT_EQ(d.check1, sum & 0xFFFF);
}

TEST(FirmwareFileBuilderTest, TheSelectorGivesEachLayoutAndChecksCanBeWrong) {
    struct Case {
        FwrLayout layout;
        int records;     // after the header
        bool selectsFirst, selectsSecond;
    };
    // With both segments a separator record stands between them, so two and three blocks make six
    // records after the header.
    for (const Case& c : {Case{FwrLayout::FirstSegmentOnly, 2, true, false},
                          Case{FwrLayout::SecondSegmentOnly, 3, false, true},
                          Case{FwrLayout::BothSegments, 2 + 1 + 3, false, false}}) {
        SCOPED_TRACE(int(c.layout));
        FirmwareFileBuilder b;
        b.layout = c.layout;
        if (c.layout != FwrLayout::SecondSegmentOnly)
            b.Fill(1, 2, 1);
        if (c.layout != FwrLayout::FirstSegmentOnly)
            b.Fill(2, 3, 2);
        // Set after the fills, because the sum depends on the blocks present. It is one too high
        // on purpose, and Build must write it as given.
        b.segment2Check = (b.Segment2Sum() + 1) & 0xFFFF;
        const QByteArray f = b.Build();
        ASSERT_EQ(f.size(), (1 + c.records) * 131);
        const Decoded d = Decode(f);
        // The selector equals the first segment's count, the second's, or neither; neither means
        // both segments. The counts 2 and 3 differ so that the cases cannot be confused.
        EXPECT_EQ(d.selector == d.n16, c.selectsFirst);
        EXPECT_EQ(d.selector != d.n16 && d.selector == d.n2, c.selectsSecond);
        if (c.layout == FwrLayout::BothSegments)
            EXPECT_EQ(f.mid(3 * 131, 131), QByteArray(131, char(0xEE)));
        if (c.layout != FwrLayout::FirstSegmentOnly)
            EXPECT_EQ(d.check2, (b.Segment2Sum() + 1) & 0xFFFF);
    }
    EXPECT_EQ(FirmwareFileBuilder::Largest().Build().size(), (1 + 1024 + 1 + 1024) * 131);
}

TEST(FirmwareFileBuilderTest, RefusesWhatTheFormatCannotHoldAndWritesTheFile) {
    FirmwareFileBuilder b;
    // A block at address 0x8000 makes Build throw. The next Fill replaces it, so the second throw
    // can come only from the texts.
    b.Fill(1, 1, 1, 0x8000);
    EXPECT_THROW(b.Build(), std::invalid_argument);
    b.Fill(1, 1);
    b.modelName = QByteArray(60, 'N');
    // The texts start at byte 32 of a 131-byte header, which leaves 99 bytes. 60 and 40 characters
    // with a terminator each need 102.
    b.modelCodes = QByteArray(40, 'C');
    EXPECT_THROW(b.Build(), std::invalid_argument);
    b.modelName = "TQ03";
    b.modelCodes = "QVNXTQ03";
    QTemporaryDir dir;
    const QString path = dir.filePath("6877.FWR");
    ASSERT_TRUE(b.Write(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Build gives the same bytes when called again, so the file can be compared with a fresh
    // result.
    EXPECT_EQ(f.readAll(), b.Build());
}

}  // namespace
