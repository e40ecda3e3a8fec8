#pragma once
// Volumes, durations, weights and speeds as the diver reads and types them.
//
// The log keeps cubic feet, minutes (a tank's own time in seconds), pounds and knots.
// Every text here starts from the exact value in the diver's units (cubic feet times
// 28.31684, pounds over 2.2046, knots times 1.852: never a conversion cut to a number of
// places), rounds it half away from zero to the places asked for, and writes the decimal
// sign of the program's language, without the unit. `decimals` is the most places
// written: trailing zeros are dropped ("12,5", "12") unless `fixed` asks for them all
// ("12,50"). unitFlag 1 is imperial, any other value metric.
//
// Every reading takes a text as ReadTypedNumber (common/typed_number.h) does and gives
// back the value the log keeps, so that the text a box shows, typed again, stores the
// value it was made from.
#include "common/typed_number.h"

#include <QString>
#include <QVariant>

namespace Global_Functions {

double ExactLitersOfCuFt(double cubicFeet);
double ExactCuFtOfLiters(double liters);
double ExactKgOfLb(double pounds);
double ExactKmhOfKnots(double knots);

// A number rounded half away from zero to at most `decimals` places (all of them when
// `fixed`), with the decimal sign of the program's language.
QString RoundedText(double value, int decimals, bool fixed = false);

// The places that write `significant` significant digits of a value (0 to 20): for a
// box that shows all a single-precision column holds.
int SignificantPlaces(double value, int significant);

// A volume in cubic feet, in cubic feet or litres.
QString VolumeText(double cubicFeet, int unitFlag, int decimals, bool fixed = false);
// A weight in pounds, in pounds or kilograms.
QString WeightText(double pounds, int unitFlag, int decimals, bool fixed = false);
// A speed in knots, in knots or km/h.
QString SpeedText(double knots, int unitFlag, int decimals, bool fixed = false);

// Durations. Whole minutes ("46"); minutes with decimals from seconds ("49,5"); hours
// and minutes from minutes ("1:05", the minutes rounded half away from zero first).
QString WholeMinutesText(double minutes);
QString DecimalMinutesText(double seconds, int decimals);
QString HoursMinutesText(double minutes);
// The same of a stored value: nothing for null, a text that holds no number as it stands.
QString WholeMinutesText(const QVariant& minutes);

// A number typed in the diver's units as the log keeps it: pounds (kilograms times
// 2.2046, exactly), knots (km/h over 1.852, rounded half away from zero to three places).
double PoundsOfTyped(double typed, int unitFlag);
double KnotsOfTyped(double typed, int unitFlag);

// Typed text back into what the log keeps. An empty or refused text comes back as it
// was read (value 0); a number is converted:
// cubic feet (a litre value over 28.31684, exactly);
TypedNumber ReadVolume(const QString& text, int unitFlag);
// pounds (kilograms times 2.2046, exactly);
TypedNumber ReadWeight(const QString& text, int unitFlag);
// knots, rounded half away from zero to the three places the log keeps (km/h over
// 1.852): rounded, not cut, so that a speed shown to three places in km/h and typed
// again finds the knots it was made from;
TypedNumber ReadSpeed(const QString& text, int unitFlag);
// whole minutes, rounded half away from zero ("45,5" is 46);
TypedNumber ReadWholeMinutes(const QString& text);
// seconds of a minutes text with decimals ("49,5" is 2970), to the whole second, held
// in the 32-bit range;
TypedNumber ReadDecimalMinutes(const QString& text);
// minutes of an "h:mm" text ("1:05" is 65; a plain number is minutes); minutes of 60
// and more after the colon, or a sign inside, are refused.
TypedNumber ReadHoursMinutes(const QString& text);

}  // namespace Global_Functions
