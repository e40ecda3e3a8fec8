#include "platform/random.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace platform {

// The block forms of the stream. Every state lies on one cycle of 2^24 steps (the
// increment is odd and the multiplier is 1 modulo 4), so the stream repeats with that
// period and one table of the whole cycle holds every byte it can ever give.
class Random::Blocks {
    static constexpr int kLanes = 32;

    // k steps at once: state * multiplier + increment, modulo 2^32 here and masked to
    // 24 bits by the caller.
    struct Jump {
        std::uint32_t multiplier;
        std::uint32_t increment;

        constexpr std::uint32_t Apply(std::uint32_t s) const { return s * multiplier + increment; }
        constexpr Jump Doubled() const { return {multiplier * multiplier, (multiplier + 1) * increment}; }
    };

    static constexpr Jump JumpOf(int k) {
        Jump j{1, 0};
        for (int i = 0; i < k; ++i) j = {j.multiplier * kMultiplier, j.increment * kMultiplier + kIncrement};
        return j;
    }

public:
    static constexpr std::uint32_t kCycleLength = 1u << 24;
    // A block this long costs about as much to draw directly as the whole table costs
    // to build, so only such a block builds it: files smaller than that never pay for
    // 16 MiB of table. Once built, the table serves every block from kTableMinimum on.
    static constexpr qsizetype kTableBuildMinimum = qsizetype(kCycleLength);
    static constexpr qsizetype kTableMinimum = 4096;

    // data[i] ^= the next byte, n times, drawing the stream directly; returns the state
    // after the last draw. Thirty-two lanes, each thirty-two draws apart, give the same
    // bytes as drawing one by one, and the processor works on them side by side.
    static std::uint32_t XorDrawn(std::uint32_t state, char* data, qsizetype n) {
        constexpr Jump kStep{kMultiplier, kIncrement};
        constexpr Jump kJump = JumpOf(kLanes);
        qsizetype i = 0;
        if (n >= kLanes) {
            std::uint32_t lane[kLanes];
            for (std::uint32_t& s : lane) s = state = kStep.Apply(state) & kMask;
            for (;;) {
                // The bits above 24 never reach the low 24, so the lanes run unmasked
                // and each byte is bits 16 to 23.
                std::uint8_t bytes[kLanes];
                for (int j = 0; j < kLanes; ++j) bytes[j] = static_cast<std::uint8_t>(lane[j] >> 16);
                for (int j = 0; j < kLanes; ++j) data[i + j] = static_cast<char>(static_cast<std::uint8_t>(data[i + j]) ^ bytes[j]);
                i += kLanes;
                if (n - i < kLanes) break;
                for (std::uint32_t& s : lane) s = kJump.Apply(s);
            }
            state = lane[kLanes - 1] & kMask;
        }
        for (; i < n; ++i) {
            state = kStep.Apply(state) & kMask;
            data[i] = static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ (state >> 16));
        }
        return state;
    }

    // The table, built on first need when build is set; null when it is not there.
    // Byte k is the byte drawn from the state k steps after kCycleStart.
    static const std::uint8_t* Table(bool build) {
        if (const std::uint8_t* t = table_.load(std::memory_order_acquire)) return t;
        if (!build) return nullptr;
        static std::once_flag once;
        std::call_once(once, [] { table_.store(BuildTable(), std::memory_order_release); });
        return table_.load(std::memory_order_acquire);
    }

    // data[i] ^= table[position + i] for n bytes, wrapping at the table's end; returns
    // the position after the last byte.
    static std::uint32_t XorTable(const std::uint8_t* table, std::uint32_t position, char* data, qsizetype n) {
        qsizetype done = 0;
        while (done < n) {
            const qsizetype run = std::min<qsizetype>(n - done, kCycleLength - position);
            XorWords(data + done, table + position, run);
            done += run;
            position = static_cast<std::uint32_t>((position + run) % kCycleLength);
        }
        return position;
    }

    // How many steps after kCycleStart the state s lies. The low j bits of the states
    // repeat with period exactly 2^j, so the position is found one bit at a time: of
    // the positions p and p + 2^j that agree with s in the low j bits, exactly one
    // agrees in bit j as well.
    static std::uint32_t PositionOf(std::uint32_t s) {
        std::uint32_t position = 0;
        std::uint32_t at = kCycleStart;
        Jump jump{kMultiplier, kIncrement};  // 2^bit steps
        for (int bit = 0; bit < 24; ++bit, jump = jump.Doubled()) {
            if ((at ^ s) & ((2u << bit) - 1)) {
                at = jump.Apply(at) & kMask;
                position |= 1u << bit;
            }
        }
        return position;
    }

    // The state that lies the given number of steps after kCycleStart.
    static std::uint32_t StateAt(std::uint32_t position) {
        std::uint32_t at = kCycleStart;
        Jump jump{kMultiplier, kIncrement};
        for (int bit = 0; bit < 24; ++bit, jump = jump.Doubled())
            if (position & (1u << bit)) at = jump.Apply(at) & kMask;
        return at;
    }

private:
    static const std::uint8_t* BuildTable() {
        // Kept for the life of the process. Huge pages, where the system has them,
        // spare thousands of page faults while the table is filled and read.
        constexpr std::size_t kAlign = std::size_t(2) << 20;
        auto* table = static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, kCycleLength));
        if (!table) throw std::bad_alloc();
#ifdef __linux__
        madvise(table, kCycleLength, MADV_HUGEPAGE);
#endif
        // The drawn bytes are the stream combined with zeros.
        std::memset(table, 0, kCycleLength);
        XorDrawn(kCycleStart, reinterpret_cast<char*>(table), kCycleLength);
        return table;
    }

    // data[i] ^= key[i] for n bytes, 32 at a time.
    static void XorWords(char* data, const std::uint8_t* key, qsizetype n) {
        qsizetype i = 0;
        for (; n - i >= 32; i += 32) {
            std::uint64_t d[4], k[4];
            std::memcpy(d, data + i, sizeof d);
            std::memcpy(k, key + i, sizeof k);
            for (int j = 0; j < 4; ++j) d[j] ^= k[j];
            std::memcpy(data + i, d, sizeof d);
        }
        for (; i < n; ++i) data[i] = static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ key[i]);
    }

    static inline std::atomic<const std::uint8_t*> table_{nullptr};
};

void Random::ExpectBytes(qsizetype total) { Blocks::Table(total >= Blocks::kTableBuildMinimum); }

void Random::XorBytes(char* data, qsizetype n) {
    const std::uint8_t* table =
        n >= Blocks::kTableMinimum ? Blocks::Table(n >= Blocks::kTableBuildMinimum) : nullptr;
    if (!table) {
        state_ = Blocks::XorDrawn(state_, data, n);
        return;
    }
    // The next byte is the one drawn from the current state, the table's byte at the
    // state's position; afterwards the state is the one at the position just past the
    // bytes used, which is the state the last draw reached.
    const std::uint32_t end = Blocks::XorTable(table, Blocks::PositionOf(state_), data, n);
    state_ = Blocks::StateAt(end);
}

}  // namespace platform
