#include "platform/random.h"

namespace platform {
namespace {

// k steps of state = (state * a + c) mod 2^24 at once: state * A + C.
struct Jump {
    std::uint32_t multiplier;
    std::uint32_t increment;
};

constexpr Jump JumpOf(int k, std::uint32_t a, std::uint32_t c) {
    Jump j{1, 0};
    for (int i = 0; i < k; ++i) j = {j.multiplier * a, j.increment * a + c};
    return j;
}

}  // namespace

// Eight lanes, each eight draws apart, give the same stream as drawing one by one
// while letting the processor work on eight multiplications at once.
void Random::XorBytes(char* data, qsizetype n) {
    constexpr int kLanes = 8;
    constexpr Jump kJump = JumpOf(kLanes, kMultiplier, kIncrement);
    qsizetype i = 0;
    if (n >= kLanes) {
        std::uint32_t lane[kLanes];
        for (std::uint32_t& s : lane) s = Step();
        for (;;) {
            for (int j = 0; j < kLanes; ++j)
                data[i + j] = static_cast<char>(static_cast<std::uint8_t>(data[i + j]) ^ (lane[j] >> 16));
            i += kLanes;
            if (n - i < kLanes) break;
            for (std::uint32_t& s : lane) s = (s * kJump.multiplier + kJump.increment) & kMask;
        }
        state_ = lane[kLanes - 1];
    }
    for (; i < n; ++i) data[i] = static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ NextByte());
}

}  // namespace platform
