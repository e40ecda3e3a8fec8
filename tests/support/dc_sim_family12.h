#pragma once
// The older link families spoken by DcSimulator (support/dc_simulator.h) when its options
// name family 2 or 1. The device holds 2048 pages of 16 bytes; a page travels as the lead
// byte 0x5A, its 16 bytes and their sum mod 256. Every request and its answer:
//
// Family 2 (model 6782 "TQ02"; 6674, 6675, 6676), 9600 baud, page numbers low byte first:
//   presence     0x55                       -> the presence answer (also while asleep)
//   wake-up      0x90, or 0x95 (to write)   -> 0x5A and the 16 identity characters (no sum)
//   keep-awake   0x91 x y                   -> 0x5A x y
//   page read    0x20 lo hi lo hi           -> 0x5A, 16 bytes, sum (0xA5: page outside the
//                                              memory or the two page numbers differ)
//   page write   0x40 lo hi, 16 bytes, sum  -> 0x5A, page stored; 0xA5 when the sum is wrong
//                                              or the page is no settings page (0-15)
//   clock set    0x94 m d y h min 0 0 sum   -> nothing (binary values; a wrong sum is kept
//                                              out of the clock but still listed)
//   sleep        0x98                       -> 0x5A
//
// Family 1 (models 6585, 6590, 6669), 9600 baud, page numbers high byte first; a' is a byte
// with its two nibbles swapped:
//   presence     0xAA                       -> the presence answer (also while asleep)
//   wake         0x88                       -> 0x5A and 9 bytes 0x00
//   RAM read     0x72 0x03 a'               -> 0x5A, RAM bytes 8a to 8a + 7, their sum; RAM
//                                              bytes 0-15 are the identity, the rest 0
//   calibrate    0x18                       -> 0x5A 0x00 0x00
//   page read    0x34 hi lo hi lo           -> as family 2
//   sleep        0x6A 0x05 0xA5             -> 0x5A
//   presence     0x6A 0x08 0x00 (keep-awake)-> 0x5A
//   nibble write 0x6A 0x02 (a × 16 + v)     -> 0x5A; RAM nibble a := v, and v joins the nibbles
//                                              of the next EEPROM store
//   EEPROM store 0x6A 0x0A p'               -> 0x5A; page p (0-15) takes the nibbles written
//                                              since the last store or latch in the order they
//                                              came, low nibble of byte 0 first (a page wants
//                                              32, fewer change only the first bytes); 0xA5 for
//                                              another page or when no nibble was written
//   clock latch  0x6A 0x0D 0x00             -> 0x5A; the clock takes RAM nibbles 0-15: year
//                                              units, tens, day units, tens, month units, tens,
//                                              second units, tens, minute units, tens, hour
//                                              units, hour tens + 8 for PM (12-hour clock)
//
// The device starts asleep and, until a wake-up, answers only the presence byte. A command
// whose bytes stop coming is given up after the options' dataTimeoutMs.
#include <QByteArray>
#include <QDateTime>

namespace testsupport {

// 16 identity characters of a family-1 or family-2 model (family 1: the two RAM reads);
// empty for a model of neither family. 6782 gives "TQO2 1B 256 V2.0" (letter O, firmware
// revision 1B).
QByteArray Family12Identity(int modelId);

// Link family of a model ID: 1, 2, or 3 for every other model.
int LinkFamilyOf(int modelId);

// The clock a family-1 latch sets from 16 RAM nibbles; invalid when they make no time.
QDateTime Family1ClockOf(const QByteArray& nibbles16);

// The clock a family-2 clock-set packet (9 bytes) carries; invalid when it makes no time.
QDateTime Family2ClockOf(const QByteArray& packet9);

}  // namespace testsupport
