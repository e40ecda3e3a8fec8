#pragma once
// Decimal digits in the device's bytes.

namespace devicelink {

// Two decimal digits of a byte, tens in the high nibble; a digit above 9 simply enters
// the sum (0x1F gives 25), as the device's own readers take it.
inline int FromBcd(int b) { return (b >> 4) * 10 + (b & 0x0F); }

}  // namespace devicelink
