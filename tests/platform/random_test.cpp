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
