/*
 * Plays the device's end of the protocol in memory. Send records what it gets, decides from the
 * lengths and codes whether it is a command or awaited data, and queues the answer that Receive
 * later hands out. A write takes two sends: the command leaves its data length, code and page in
 * expect_, expectFor_ and page_, and the next packet of that length uses them up.
 */
#include "scripted_device.h"

namespace kestrovatest {
namespace {
quint8 Sum(const QByteArray& b, int from, int n) {
    unsigned s = 0;
    for (int i = from; i < from + n; ++i) s += quint8(b[i]);
    return quint8(s);
}
}  // namespace

int ScriptedDevice::Count(quint8 code) const {
    int n = 0;
    // Data packets are in sent too and may begin with the same byte; the size limit keeps the
    // longer ones out of the count.
    for (const QByteArray& s : sent)
        if (!s.isEmpty() && quint8(s[0]) == code && s.size() <= 4) ++n;
    return n;
}

// Uses up one planned failure, drops before refusals: with one of each, the first send gets
// silence, the second 0xA5, the third is taken. On false the caller must stop without changing
// anything.
bool ScriptedDevice::Takes(int code) {
    if (drop[code] > 0) {
        --drop[code];
        return false;
    }
    if (refuse[code] > 0) {
        --refuse[code];
        Reply(QByteArray(1, char(0xA5)));
        return false;
    }
    return true;
}

bool ScriptedDevice::Send(const QByteArray& bytes) {
    // Recorded before the silent check, so sends to a silent device can still be counted.
    sent << bytes;
    if (silent || bytes.isEmpty()) return true;
    const QByteArray b = bytes.left(bytes.size() - 1);   // the trailing 0x00
    if (expect_ && b.size() == expect_) {
        const int code = expectFor_;
        // Cleared before the packet is judged: after a refusal or drop, the command has to come
        // again before its data.
        expect_ = 0;
        if (code == 0xB2) {
            // Data packets have keys of their own, 0x100 above the command code. With
            // refuseAllPageData set, Takes is not called, so the refusal is queued here.
            if (refuseAllPageData || !Takes(0x1B2)) {
                if (refuseAllPageData) Reply(QByteArray(1, char(0xA5)));
                return true;
            }
            memory.replace(page_ * 16, 16, b.left(16));
        } else if (code == 0xB5 || code == 0xB7) {
            // Data for 0xB5 and 0xB7 shares this one key.
            if (!Takes(0x1B5)) return true;
            ++blocksUploaded_;
            // The loader writes a block at the profile's first page (16) plus its address.
            if (code == 0xB5 && (16 + page_) * 16 + 128 <= memory.size()) memory.replace((16 + page_) * 16, 128, b.left(128));
        } else if (code == 0x97) {
            if (!Takes(0x197)) return true;
        }
        Reply(QByteArray(1, char(0x5A)));
        return true;
    }
    const int code = quint8(b[0]);
    // High byte first: 0x01 0x02 gives 258. A shorter command counts as value 0.
    const int value = b.size() >= 3 ? (quint8(b[1]) << 8 | quint8(b[2])) : 0;
    switch (code) {
        case 0x84:
            if (!Takes(code)) return true;
            Reply(QByteArray(1, '\x01') + identity.left(16) + QByteArray(1, '\x02'));
            break;
        case 0xB4: {
            if (!Takes(code)) return true;
            QByteArray block = memory.mid(value * 16, 128);
            // Near the end of memory mid() returns fewer bytes; the zeros keep the answer at 130
            // bytes.
            block.resize(128, '\0');
            quint8 s = Sum(block, 0, 128);
            if (corruptReads > 0) {
                --corruptReads;
                s ^= 0xFF;
            }
            Reply(QByteArray(1, char(0x5A)) + block + QByteArray(1, char(s)));
            break;
        }
        case 0xB2:
        case 0xB5:
        case 0xB7:
        case 0x97:
            if (!Takes(code)) return true;
            // Lengths without the trailing 0x00: 17 is a 16-byte page and one more byte, 129 a
            // 128-byte block and one more.
            expect_ = code == 0x97 ? 9 : code == 0xB2 ? 17 : 129;
            expectFor_ = code;
            page_ = value;
            Reply(QByteArray(1, char(0x5A)));
            break;
        case 0xB6:
        case 0xB8:
        case 0xB9:
            if (!Takes(code)) return true;
            if (code != 0xB8 && !newRevisionIdentity.isEmpty()) identity = newRevisionIdentity;
            Reply(QByteArray(1, char(0x5A)));
            break;
        case 0xBA:
            if (!Takes(code)) return true;
            Reply(QByteArray(1, '\0') + QByteArray(1, char(build)));
            break;
        case 0xA8:
            if (!Takes(code)) return true;
            Reply(QByteArray(1, char(0x5A)));
            break;
        default: break;
    }
    return true;
}

QByteArray ScriptedDevice::Receive(int maxBytes, int timeoutMs) {
    if (pending_.isEmpty()) {
        // At least 1 ms passes even for a zero time-out, so a loop that polls until a deadline
        // gets there.
        clock_.Advance(std::max(timeoutMs, 1));
        return {};
    }
    const QByteArray out = pending_.left(maxBytes);
    pending_.remove(0, out.size());
    return out;
}

void SetSerialAndPointers(QByteArray& memory, int serial, int startPointer, int endPointer) {
    // Two decimal digits a byte: serial 12345 is stored as 0x01, 0x23, 0x45. The pointers go low
    // byte first, so 256 becomes 0x00, 0x01.
    auto bcd = [](int x) { return char((x / 10) * 16 + x % 10); };
    memory[10] = bcd(serial / 10000);
    memory[11] = bcd(serial / 100 % 100);
    memory[12] = bcd(serial % 100);
    memory[72] = char(startPointer & 0xFF);
    memory[73] = char(startPointer >> 8);
    memory[74] = char(endPointer & 0xFF);
    memory[75] = char(endPointer >> 8);
}

}  // namespace kestrovatest
