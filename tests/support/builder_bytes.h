#pragma once
// Byte helpers the image builders of the ring models share: reading and writing the
// fields of a 16-byte page, and the decimal and tissue values they hold. Only the
// handling of bytes is shared; each builder works out its layout and its expected rows
// on its own.
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace testsupport::builder_bytes {

inline int At(const QByteArray& p, int i) { return uint8_t(p[i]); }
inline int Hi(int b) { return b >> 4; }
inline int Lo(int b) { return b & 0x0F; }
inline int Bit(int b, int n) { return (b >> n) & 1; }
inline int BcdValue(int b) { return Hi(b) * 10 + Lo(b); }
inline int YesNo(bool v) { return v ? -1 : 0; }

// A 16-bit word, low byte first.
inline void PutWord(QByteArray& p, int at, int v) {
    p[at] = char(v & 0xFF);
    p[at + 1] = char((v >> 8) & 0xFF);
}
inline int Get16(const QByteArray& p, int at) { return 256 * At(p, at + 1) + At(p, at); }
// 12-bit value: the high nibble of the low byte and all of the high byte.
inline int Get12(const QByteArray& p, int at) { return 16 * At(p, at + 1) + Hi(At(p, at)); }
// Six decimal digits in three bytes, the most significant first.
inline int SixBcd(const QByteArray& p, int at) {
    return BcdValue(At(p, at)) * 10000 + BcdValue(At(p, at + 1)) * 100 + BcdValue(At(p, at + 2));
}

// A whole byte and a fraction byte in 256ths, the fraction cut to hundredths.
inline double TissueValue(int whole, int fraction) { return whole + std::floor(fraction * 100.0 / 256.0) / 100.0; }

inline bool AllZero(const QByteArray& b) {
    return std::all_of(b.begin(), b.end(), [](char c) { return c == 0; });
}

// Seconds between samples of a sample-interval code; codes without a time of their own
// are taken as a minute.
inline int IntervalOf(int code) {
    switch (code) {
    case 0: return 2;
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    case 16: return 1;
    default: return 60;
    }
}

}  // namespace testsupport::builder_bytes
