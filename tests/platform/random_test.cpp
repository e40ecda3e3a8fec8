#include "platform/random.h"

#include <QByteArray>
#include <gtest/gtest.h>

using platform::Random;

// Enciphered files depend on this exact stream: these values must never change.
TEST(Random, StreamAfterResetAndReseedIsFixedForever) {
    struct Case {
        qint32 seed;
        std::uint32_t first[8];  // the first draws, in units of 2^-24
    };
    const Case cases[] = {
        {31, {15310671, 11174476, 870293, 15793402, 11590923, 16190488, 14852401, 707366}},
        {-12345, {15210942, 4940735, 15606012, 2533253, 5974314, 15103099, 16052680, 14412833}},
    };
    for (const Case& c : cases) {
        Random rng;
        rng.Reset();
        rng.Reseed(c.seed);
        for (std::uint32_t expected : c.first) EXPECT_EQ(rng.Next(), float(expected) / 16777216.0f) << c.seed;
    }
}

TEST(Random, ResetRestartsTheStreamWhateverCameBefore) {
    Random a;
    a.Reseed(7);
    for (int i = 0; i < 100; ++i) a.Next();
    a.Reset();
    a.Reseed(31);
    Random b;
    b.Reseed(31);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(a.Next(), b.Next());
}

TEST(Random, ByteFormsAgreeWithTheDrawnValues) {
    Random byValue, byByte, byBlock;
    for (Random* r : {&byValue, &byByte, &byBlock}) r->Reseed(1199);
    QByteArray block(100003, '\x5a');
    byBlock.XorBytes(block.data(), block.size());
    for (qsizetype i = 0; i < block.size(); ++i) {
        const float v = byValue.Next();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        const auto r = static_cast<std::uint8_t>(v * 256.0f);
        ASSERT_EQ(byByte.NextByte(), r) << i;
        ASSERT_EQ(static_cast<std::uint8_t>(block[i]), r ^ 0x5a) << i;
    }
    // All three have moved on by the same number of draws.
    EXPECT_EQ(byBlock.Next(), byValue.Next());
    byByte.NextByte();
    // Blocks of any length continue the stream where the last draw left it.
    for (qsizetype n : {0, 1, 7, 8, 9, 17}) {
        QByteArray zeros(n, '\0');
        byBlock.XorBytes(zeros.data(), n);
        for (qsizetype i = 0; i < n; ++i) ASSERT_EQ(static_cast<std::uint8_t>(zeros[i]), byByte.NextByte()) << n;
    }
}

namespace {

// The plain form of one byte of the stream: the integer part of a drawn value times 256.
std::uint8_t DrawnByte(Random& rng) { return static_cast<std::uint8_t>(rng.Next() * 256.0f); }

// A generator standing at a chosen 24-bit state: a reset puts it at 0x5A3C91 and a
// reseed below 2^24 XORs its argument in.
Random AtState(std::uint32_t state) {
    Random rng;
    rng.Reset();
    rng.Reseed(static_cast<qint32>(state ^ 0x5A3C91u));
    return rng;
}

// The state one step before s: s = (p * 0x2C1B3D + 0x9E3779) mod 2^24 solved for p.
std::uint32_t StateBefore(std::uint32_t s) {
    constexpr std::uint32_t a = 0x2C1B3D, c = 0x9E3779;
    std::uint32_t inverse = a;  // Newton's iteration for 1/a modulo 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2 - a * inverse;
    return ((s - c) * inverse) & 0xFFFFFF;
}

}  // namespace

// Blocks are drawn directly or, from the first block of 16 MiB on, read from a table of
// the stream's whole cycle: both must give the bytes of drawing one value per byte,
// wherever on the cycle they start, across the table's end, split over several calls,
// and leave the generator where the draws would.
TEST(Random, LongBlocksGiveTheBytesOfOneDrawPerByte) {
    std::uint32_t beforeWrap = Random::kCycleStart;
    for (int i = 0; i < 4099; ++i) beforeWrap = StateBefore(beforeWrap);
    // A draw returns the state it reaches, over 2^24: one step from beforeWrap's
    // predecessor lands on beforeWrap.
    ASSERT_EQ(AtState(StateBefore(beforeWrap)).Next() * 16777216.0f, float(beforeWrap));
    struct Case {
        const char* what;
        Random start;
        qsizetype length;
        qsizetype split;  // the first call covers [0, split), the second the rest
    };
    const auto seeded = [](qint32 seed) {
        Random rng;
        rng.Reseed(seed);
        return rng;
    };
    constexpr qsizetype MiB = 1024 * 1024;
    const Case cases[] = {
        // Drawn directly (unless another test has built the table already).
        {"seed -12345", seeded(-12345), 2 * MiB + 77, MiB},
        {"largest seed", seeded(0x7FFFFFFF), MiB + 31, MiB - 3},
        {"drawn across the wrap", AtState(beforeWrap), 5000, 5000},
        // A whole cycle and a little more builds the table and reads it through its end.
        {"seed 31, over a whole cycle", seeded(31), 16 * MiB + 5, 16 * MiB + 5},
        // From the table.
        {"seed 1199", seeded(1199), 2 * MiB + 1, MiB + 4095},
        {"across the wrap", AtState(beforeWrap), 2 * MiB + 3, 2 * MiB + 3},
        {"last state before the wrap", AtState(StateBefore(Random::kCycleStart)), MiB + 9, MiB + 9},
        {"at the cycle's start", AtState(Random::kCycleStart), MiB, MiB},
        {"short blocks, seed 5", seeded(5), 100003, 4096},
        {"around the shortest table block", AtState(beforeWrap), 8193, 4095},
        {"short table block across the wrap", AtState(beforeWrap), 5000, 4100},
        // Drawn directly whatever else has run: blocks below 4 KiB never use the table.
        {"below the table's shortest block", seeded(77), 4095 + 33, 4095},
    };
    for (const Case& c : cases) {
        Random block = c.start, reference = c.start;
        QByteArray data(c.length, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 9));
        const QByteArray plain = data;
        block.XorBytes(data.data(), c.split);
        block.XorBytes(data.data() + c.split, c.length - c.split);
        for (qsizetype i = 0; i < data.size(); ++i)
            ASSERT_EQ(static_cast<std::uint8_t>(data[i]), static_cast<std::uint8_t>(plain[i]) ^ DrawnByte(reference))
                << c.what << " at byte " << i;
        for (int i = 0; i < 16; ++i) ASSERT_EQ(block.Next(), reference.Next()) << c.what << " after the block";
    }
}
