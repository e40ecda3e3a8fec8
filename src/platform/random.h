#pragma once
// The pseudo-random generator behind the file cipher. Every enciphered file depends
// on its exact stream, so the constants and steps below are fixed forever:
//   state      24 bits
//   Reset      state = 0x5A3C91
//   Reseed(n)  u = n as an unsigned 32-bit number (two's complement);
//              state = state XOR ((u AND 0xFFFFFF) XOR (u >> 24))
//   Next       state = (state * 0x2C1B3D + 0x9E3779) mod 2^24; value = state / 2^24
// The drawn value is a single-precision number in [0, 1) and a multiple of 2^-24,
// so value * 256 truncated is exactly the top 8 bits of the state (NextByte).
// A full-period linear congruential generator: fine for scrambling, not for secrecy.
#include <QtGlobal>
#include <cstdint>

namespace platform {

class Random {
public:
    Random() { Reset(); }

    void Reset() { state_ = kResetState; }
    void Reseed(qint32 n) {
        const auto u = static_cast<std::uint32_t>(n);
        state_ ^= (u & kMask) ^ (u >> 24);
    }
    float Next() { return static_cast<float>(Step()) / 16777216.0f; }
    // The integer part of Next() * 256, without going through the float.
    std::uint8_t NextByte() { return static_cast<std::uint8_t>(Step() >> 16); }
    // data[i] ^= NextByte() for i = 0 .. n-1, in order; the state moves on by n draws.
    // Every state lies on one cycle of 2^24 steps, so the stream repeats with that
    // period: the bytes of long blocks come from one table of the whole cycle (16 MiB,
    // built by the first block of 16 MiB or more and then kept for the process, shared
    // by every generator and thread); other blocks are drawn directly. Both give
    // exactly the same bytes.
    void XorBytes(char* data, qsizetype n);
    // Says that total bytes will follow in blocks (a file combined piece by piece): a
    // total long enough to be worth the table builds it now, so that every block of
    // 4 KiB or more comes from it.
    void ExpectBytes(qsizetype total);

    // The state at which the cached cycle starts (its first byte is the one drawn from
    // this state); a block that runs through it wraps around to the table's start.
    static constexpr std::uint32_t kCycleStart = 0;

private:
    class Blocks;

    static constexpr std::uint32_t kResetState = 0x5A3C91;
    static constexpr std::uint32_t kMultiplier = 0x2C1B3D;
    static constexpr std::uint32_t kIncrement = 0x9E3779;
    static constexpr std::uint32_t kMask = 0xFFFFFF;

    std::uint32_t Step() {
        state_ = (state_ * kMultiplier + kIncrement) & kMask;
        return state_;
    }

    std::uint32_t state_ = kResetState;
};

}  // namespace platform
