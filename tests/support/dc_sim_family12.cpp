/*
 * Plays the device side of the two older link families for DcSimulator. FeedFamily12 gathers
 * received bytes into a command, using a first-byte table chosen by family, and hands the finished
 * command with its decoded page to Handle. AnswerFamily12 builds the reply to a decoded request
 * and, when act is set, carries out its effect. Family 1 changes its memory and clock nibble by
 * nibble, so the nibble writes have to come before the store or latch that uses them.
 */
#include "support/dc_sim_family12.h"

#include "support/dc_simulator.h"

#include <algorithm>
#include <utility>

namespace testsupport {

namespace {

constexpr uint8_t kAccept = 0x5A;
constexpr uint8_t kRefuse = 0xA5;

// Adds count bytes mod 256 but stops at the end of the array, so a short input gives the sum of
// what is there. 0xFF and 0x02 give 0x01.
uint8_t Sum(const QByteArray& bytes, int from, int count) {
    int sum = 0;
    for (int i = from; i < from + count && i < bytes.size(); ++i)
        sum += uint8_t(bytes[i]);
    return uint8_t(sum & 0xFF);
}

// Swapping twice gives the byte back, so this decodes the a' and p' operands directly: 0x50
// becomes 5.
uint8_t Swap(uint8_t b) { return uint8_t((b & 0x0F) << 4 | b >> 4); }

QByteArray Paged(const QByteArray& data) { return char(kAccept) + data + char(Sum(data, 0, int(data.size()))); }

}  // namespace

// Each string has to be exactly 16 characters, padding spaces included, because the family-1 RAM
// read cuts it into two halves of 8.
QByteArray Family12Identity(int modelId) {
    switch (modelId) {
    case 6782: return "TQO2 1B 256 V2.0";
    case 6674: return "RUNDO 150 1C 256";
    case 6675: return "RUNDO 200 1C 256";
    case 6676: return "RUNDO 250 1C 256";
    case 6585: return "MALVO 2A 256 PRO";
    case 6590: return "FENDRIX 3B 256 2";
    case 6669: return "GAROPRO 4C  256 ";
    default: return {};
    }
}

int LinkFamilyOf(int modelId) {
    switch (modelId) {
    case 6782: case 6674: case 6675: case 6676: return 2;
    case 6585: case 6590: case 6669: return 1;
    default: return 3;
    }
}

QDateTime Family1ClockOf(const QByteArray& n) {
    if (n.size() < 16)
        return {};
    // Each value lies in two nibbles, units first. Nibble 10 = 1 and nibble 11 = 8 give hour 1
    // with the PM bit, so 13.
    auto at = [&](int i) { return int(uint8_t(n[i]) & 0x0F); };
    const int year = 2000 + at(1) * 10 + at(0);
    const int day = at(3) * 10 + at(2);
    const int month = at(5) * 10 + at(4);
    const int second = at(7) * 10 + at(6);
    const int minute = at(9) * 10 + at(8);
    const int hour12 = (at(11) & 7) * 10 + at(10);
    const bool pm = at(11) & 8;
    const int hour = pm ? (hour12 == 12 ? 12 : hour12 + 12) : hour12;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid() || hour12 > 12)
        return {};
    return QDateTime(date, time);
}

// Byte 0 is the command, so the fields start at byte 1 in plain binary: 05 01 18 09 1E 00 reads as
// 2024-05-01 09:30:00. The sum is not looked at here; AnswerFamily12 compares it.
QDateTime Family2ClockOf(const QByteArray& p) {
    if (p.size() < 9)
        return {};
    auto at = [&](int i) { return int(uint8_t(p[i])); };
    const QDate date(2000 + at(3), at(1), at(2));
    const QTime time(at(4), at(5), at(6));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

void DcSimulator::FeedFamily12(uint8_t byte, Clock::time_point at) {
    {
        std::lock_guard lock(mutex_);
        receivedBytes_ += char(byte);
    }
    // The wait for the rest of a command or for awaited data starts with its last byte or
    // with the answer that asked for the data, whichever came later.
    if (state_ != State::Idle &&
        at - std::max(lastByte_, answerEnded_) > std::chrono::milliseconds(options_.dataTimeoutMs)) {
        // The stale bytes are dropped, and the byte in hand goes on below as the first of a new
        // command.
        state_ = State::Idle;
        pending_.clear();
    }
    lastByte_ = at;
    if (pending_.isEmpty())
        pendingStart_ = at;
    pending_ += char(byte);
    const bool two = options_.family == 2;
    if (state_ == State::Idle) {
        auto single = [&](DcRequest r) {
            pending_.clear();
            Handle(r, QByteArray(1, char(byte)), -1);
        };
        // The length includes the command byte: a page write is 1 + 2 page bytes + 16 data bytes +
        // 1 sum = 20.
        auto expect = [&](int length) {
            state_ = State::Command;
            pendingLength_ = length;
        };
        if (two) {
            switch (byte) {
            case 0x55: return single(DcRequest::Presence);
            case 0x90: case 0x95: return single(DcRequest::Wake);
            case 0x98: return single(DcRequest::Sleep);
            case 0x91: return expect(3);
            case 0x20: return expect(5);
            case 0x40: return expect(20);
            case 0x94: return expect(9);
            default: break;
            }
        } else {
            switch (byte) {
            case 0xAA: return single(DcRequest::Presence);
            case 0x88: return single(DcRequest::Wake);
            case 0x18: return single(DcRequest::Calibrate);
            case 0x72: case 0x6A: return expect(3);
            case 0x34: return expect(5);
            default: break;
            }
        }
        pending_.clear();
        return Record({DcRequest::Unknown, QByteArray(1, char(byte)), -1, false});
    }
    if (pending_.size() < pendingLength_)
        return;
    // Buffer and state are reset before Handle runs, so the next byte starts a new command. One
    // switch serves both families because their longer commands share no first byte.
    const QByteArray b = std::exchange(pending_, {});
    state_ = State::Idle;
    auto u = [&](int i) { return int(uint8_t(b[i])); };
    switch (u(0)) {
    case 0x91: return Handle(DcRequest::KeepAwake, b, -1);
    case 0x94: return Handle(DcRequest::ClockPacket, b, -1);
    case 0x40: return Handle(DcRequest::PageWrite, b, u(1) + 256 * u(2));
    case 0x20: {
        const int page = u(1) + 256 * u(2);
        // When the two copies of the page number differ, -1 goes on, which AnswerFamily12 refuses
        // as outside the memory.
        return Handle(DcRequest::PageRead, b, page == u(3) + 256 * u(4) ? page : -1);
    }
    case 0x34: {
        const int page = u(1) * 256 + u(2);
        return Handle(DcRequest::PageRead, b, page == u(3) * 256 + u(4) ? page : -1);
    }
    case 0x72:
        return Handle(u(1) == 0x03 ? DcRequest::RamRead : DcRequest::Unknown, b, -1);
    default:  // 0x6A
        switch (u(1)) {
        case 0x05: return Handle(u(2) == 0xA5 ? DcRequest::Sleep : DcRequest::Unknown, b, -1);
        case 0x08: return Handle(DcRequest::KeepAwake, b, -1);
        case 0x02: return Handle(DcRequest::NibbleWrite, b, -1);
        // A low nibble other than 0 in p' decodes to 16 or more (0x51 to 21), which the store
        // refuses.
        case 0x0A: return Handle(DcRequest::EepromStore, b, Swap(uint8_t(u(2))));
        case 0x0D: return Handle(DcRequest::ClockLatch, b, -1);
        default: return Handle(DcRequest::Unknown, b, -1);
        }
    }
}

// Without act the reply is the same but the device and its lists stay as they are, so a new effect
// belongs behind act too.
QByteArray DcSimulator::AnswerFamily12(DcRequest request, const QByteArray& b, int page, bool act) {
    const bool two = options_.family == 2;
    const bool inMemory = page >= 0 && page < Pages();
    const QByteArray accept(1, char(kAccept));
    const QByteArray refuse(1, char(kRefuse));
    auto u = [&](int i) { return int(uint8_t(b[i])); };
    switch (request) {
    case DcRequest::Presence:
        return two ? accept : accept + identity_.left(11);
    case DcRequest::Wake:
        if (act) {
            awake_ = true;
            // Nibbles left over from before the wake-up must not slip into the next store; the RAM
            // nibbles themselves stay.
            nibbleQueue_.clear();
        }
        return two ? accept + identity_ : accept + QByteArray(9, '\0');
    case DcRequest::Sleep:
        if (act)
            awake_ = false;
        return accept;
    case DcRequest::KeepAwake:
        return two ? accept + b.mid(1, 2) : accept;
    case DcRequest::PageRead:
        return inMemory ? Paged(memory_.mid(page * 16, 16)) : refuse;
    case DcRequest::PageWrite: {
        // The sum covers the 16 data bytes alone, not the page number. A refused write is still
        // listed below, with its stored flag false.
        const bool sumOk = Sum(b, 3, 16) == uint8_t(b[19]);
        const bool settingsPage = page >= 0 && page < 16;
        const bool store = act && sumOk && settingsPage;
        if (act) {
            if (store)
                memory_.replace(page * 16, 16, b.mid(3, 16));
            pageWrites_.push_back({page, b.mid(3, 16), store});
        }
        return sumOk && settingsPage ? accept : refuse;
    }
    case DcRequest::ClockPacket:
        if (act) {
            const bool sumOk = Sum(b, 1, 7) == uint8_t(b[8]);
            clockSets_.push_back({b, Family2ClockOf(b), u(6), u(7), sumOk});
        }
        return {};
    case DcRequest::RamRead: {
        const int address = Swap(uint8_t(u(2)));
        QByteArray data(8, '\0');
        if (address < 2)
            data = identity_.mid(address * 8, 8);
        return Paged(data);
    }
    case DcRequest::Calibrate:
        return accept + QByteArray(2, '\0');
    case DcRequest::NibbleWrite:
        if (act) {
            // 0xB9 puts 9 into RAM nibble 11. The queue keeps the order of arrival for a store,
            // while ramNibbles_ keeps the position for a latch.
            const int address = u(2) >> 4, nibble = u(2) & 0x0F;
            ramNibbles_[size_t(address)] = uint8_t(nibble);
            nibbleQueue_.push_back(uint8_t(nibble));
            nibbleWrites_.push_back({address, nibble});
        }
        return accept;
    case DcRequest::EepromStore: {
        const bool ok = page >= 0 && page < 16 && !nibbleQueue_.empty();
        if (!act)
            return ok ? accept : refuse;
        DcEepromStore s{page, int(nibbleQueue_.size()), {}, ok};
        if (ok) {
            // Nibbles past the 32nd are counted in the record but not stored, since they would run
            // into the next page. The first two, 3 and 7, make byte 0 0x73; a lone first nibble
            // leaves the high half as it was.
            for (size_t k = 0; k < nibbleQueue_.size() && k < 32; ++k) {
                const int at = page * 16 + int(k / 2);
                const uint8_t old = uint8_t(memory_[at]);
                const uint8_t v = nibbleQueue_[k];
                memory_[at] = char(k % 2 == 0 ? (old & 0xF0) | v : (old & 0x0F) | v << 4);
            }
            s.data = memory_.mid(page * 16, 16);
        }
        // The queue is emptied after a refused store as well, so the next store needs its nibbles
        // written anew.
        nibbleQueue_.clear();
        eepromStores_.push_back(s);
        return ok ? accept : refuse;
    }
    case DcRequest::ClockLatch:
        if (act) {
            QByteArray nibbles;
            for (uint8_t n : ramNibbles_)
                nibbles += char(n);
            const QDateTime t = Family1ClockOf(nibbles);
            clockSets_.push_back({nibbles, t, 0, 0, t.isValid()});
            // Otherwise the clock's nibbles would lead the data of the next EEPROM store.
            nibbleQueue_.clear();
        }
        return accept;
    default:
        return {};
    }
}

}  // namespace testsupport
