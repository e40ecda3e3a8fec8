#pragma once
// Small shared routines: surface air consumption, the extremes of three values, a
// padded hexadecimal text, upper-casing in place and the e-mail address test.
#include <QString>
#include <QVariant>

namespace Global_Functions {

// Surface air consumption in cubic feet per minute from pressures in psi, the tank's
// size in cubic feet at its working pressure, minutes and average depth in feet
// (33 feet of sea water per atmosphere). 0 when an argument is null, no gas was used,
// the working pressure or the time is 0.
float AirConsumptionRate(const QVariant& startPressure, const QVariant& endPressure,
                         const QVariant& workingPressure, const QVariant& tankSize,
                         const QVariant& minutes, const QVariant& averageDepth);
// The same in litres per minute from bar, litres and metres (10 metres per bar); the
// working pressure is not used. 0 when an argument is null, no gas was used, the time
// or the average depth is 0.
float AirConsumptionRateMetric(const QVariant& startPressure, const QVariant& endPressure,
                               const QVariant& workingPressure, const QVariant& tankSize,
                               const QVariant& minutes, const QVariant& averageDepth);

// The smallest non-zero of three values, 0 when all are zero or null. It writes into
// the caller's variables: null becomes 0, and then 0 becomes 9999.
float MinOfThree(QVariant& a, QVariant& b, QVariant& c);
float MinOfThree(float& a, float& b, float& c);
// The largest of three values; null becomes 0 in the caller's variables.
float MaxOfThree(QVariant& a, QVariant& b, QVariant& c);
float MaxOfThree(float& a, float& b, float& c);

// Lower-case hexadecimal digits of a whole number (rounded half to even), padded with
// "0" to 16 characters. A negative value gives the two's-complement digits of its
// integer width: 16, 32 or 64 bits by its type, or for a fractional number or a text
// the smallest of those that holds it. Null throws Runtime::ValueError.
QString ToPaddedHex(const QVariant& value);

// Replaces the caller's value by its text upper-cased and returns that text; a null
// value stays null and gives the empty text.
QString ToUpperText(QVariant& value);

// An address of one "@" between a local part of ASCII letters, digits and the printable
// specials but "|" (in dot-separated runs) and a domain of host-name labels, given
// in Unicode (an internationalised domain, kept as typed) or in its ASCII form; its
// last label has two letters or more, or is an internationalised one. No control
// character, blank or "|" anywhere: the address must reach the firmware updater whole.
bool IsValidEmail(const QString& address);
// The address as it is handed to another program: without surrounding blanks, its
// domain in ASCII form; "" when it is no valid address.
QString EmailForHandOver(const QString& address);

}  // namespace Global_Functions
