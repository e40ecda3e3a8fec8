/*
 * Checks that the reader decodes a well-formed firmware image and names the expected fault for a
 * damaged one. Apart from the empty and random inputs, the files start from the fixture's
 * consistent defaults, with a field changed or the finished bytes cut, and go to ReadFirmwareFile
 * in memory. The exact values expected here follow the fixture's formulas and must change with
 * them.
 */
#include "firmwareloader/firmware_file.h"
#include "fwr_fixture.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace firmwareloader;
using kestrovatest::FwrSpec;
using kestrovatest::MakeFwr;

TEST(FirmwareFile, ValidFileIsUnmaskedIntoItsTables) {
    FwrSpec s;
    const FirmwareReadResult r = ReadFirmwareFile(MakeFwr(s));
    ASSERT_TRUE(r.ok()) << int(r.fault);
    const FirmwareImage& f = r.image;
    EXPECT_EQ(f.modelId, 6877);
    EXPECT_EQ(f.newRevision, "1B");
    EXPECT_EQ(f.memoryBlocks, 512);
    EXPECT_EQ(f.firmwareName, "TQ03");
    EXPECT_EQ(f.modelCodes, "QVNXTQ03");
    EXPECT_EQ(f.layout, SegmentLayout::FirstSegmentOnly);
    EXPECT_EQ(f.lowestRevision, "1A");
    ASSERT_EQ(f.segment1.size(), 3u);
    EXPECT_EQ(f.segment1[1].address, 0x108);
    // A packet is 128 code bytes plus the mask byte that closed the record. For record 1, byte 5
    // is 0x106 cut to 0x06, and the last is 0x14D cut to 0x4D.
    ASSERT_EQ(f.segment1[1].packet.size(), 129);
    EXPECT_EQ(quint8(f.segment1[1].packet[5]), quint8(5 + 1 + 0x100));   // unmasked code byte
    EXPECT_EQ(quint8(f.segment1[1].packet[128]), quint8(0x40 + 13 + 0x100));
}

TEST(FirmwareFile, BothSegmentsSkipTheSeparatorRecord) {
    FwrSpec s;
    s.layout = 3;
    s.n1 = 2;
    s.n2 = 4;
    const FirmwareReadResult r = ReadFirmwareFile(MakeFwr(s));
    ASSERT_TRUE(r.ok()) << int(r.fault);
    EXPECT_EQ(r.image.layout, SegmentLayout::BothSegments);
    EXPECT_EQ(r.image.segment2.size(), 4u);
    // A separator taken for a record would give 0xEEEE here.
    EXPECT_EQ(r.image.segment2[0].address, 0x2000);
    EXPECT_EQ(r.image.segment2Parameter, 0x1234);
}

TEST(FirmwareFile, BadFilesAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::function<QByteArray()> make;
        FirmwareFault fault;
        int noted;
    };
    // Defers building until the loop calls make; the inner lambda copies change because it
    // outlives this call.
    auto with = [](auto change) {
        return [change] {
            FwrSpec s;
            change(s);
            return MakeFwr(s);
        };
    };
    // A wrong first sum is SumError1 with one segment but SumError2 with both. The 1025-record
    // file is complete and its sum matches, so only the count can cause its refusal.
    const Case cases[] = {
        {"first sum", with([](FwrSpec& s) { s.sumDelta1 = 1; }), FirmwareFault::SumError1, 0},
        {"both, first sum", with([](FwrSpec& s) { s.layout = 3; s.n1 = 2; s.n2 = 2; s.sumDelta1 = 1; }),
         FirmwareFault::SumError2, 0},
        {"both, second sum", with([](FwrSpec& s) { s.layout = 3; s.n1 = 2; s.n2 = 2; s.sumDelta2 = 1; }),
         FirmwareFault::SumError3, 0},
        {"empty name", with([](FwrSpec& s) { s.name = ""; }), FirmwareFault::ReadError, 4},
        {"empty codes", with([](FwrSpec& s) { s.codes = ""; }), FirmwareFault::ReadError, 5},
        {"unknown model code", with([](FwrSpec& s) { s.codes = "NOSUCHXX"; }), FirmwareFault::WrongModel, 0},
        {"code of another model ID", with([](FwrSpec& s) { s.modelId = 6780; }), FirmwareFault::WrongModel, 0},
        {"memory size of another model", with([](FwrSpec& s) { s.memoryBlocks = 1024; }), FirmwareFault::WrongModel, 0},
        {"1025 records", with([](FwrSpec& s) { s.n1 = 1025; }), FirmwareFault::ReadError, 0},
        {"truncated", [] { return MakeFwr(FwrSpec{}).chopped(10); }, FirmwareFault::ReadError, 0},
        {"header only", [] { return MakeFwr(FwrSpec{}).left(131); }, FirmwareFault::ReadError, 0},
        {"empty", [] { return QByteArray(); }, FirmwareFault::ReadError, 0},
    };
    for (const Case& c : cases) {
        const FirmwareReadResult r = ReadFirmwareFile(c.make());
        EXPECT_EQ(r.fault, c.fault) << c.what;
        EXPECT_EQ(r.notedNumber, c.noted) << c.what;
    }
}

TEST(FirmwareFile, RandomBytesNeverPass) {
    // The fixed seed repeats the same inputs in each run; lengths are drawn from 0 to 1571 bytes,
    // either side of the 131-byte header.
    QRandomGenerator g(42);
    for (int i = 0; i < 200; ++i) {
        QByteArray b(int(g.bounded(131 * 12)), '\0');
        for (char& c : b) c = char(g.bounded(256));
        EXPECT_FALSE(ReadFirmwareFile(b).ok()) << i;
    }
}

TEST(FirmwareFile, SelectorEqualToBothCountsIsFirstSegmentOnly) {
    // The default layout writes no second-segment records, although the header will count 2.
    FwrSpec s;
    s.n1 = 2;
    s.n2 = 2;   // bytes 20-21 equal bytes 16-17; the first row wins
    const FirmwareReadResult r = ReadFirmwareFile(MakeFwr(s));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.layout, SegmentLayout::FirstSegmentOnly);
}
