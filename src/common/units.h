#pragma once
// Unit conversions. The log stores imperial values (feet, psi, degrees Fahrenheit,
// cubic feet, pounds, knots); the diver sees and types them in the units that
// Globals::UnitFlag chooses (1 imperial, anything else metric).
//
// Every conversion rounds its product or quotient to single precision first and then
// finishes it: some cut (never round) to a number of decimals, the pressures in psi
// round to tens. What is shown and stored depends on that order, so it is exact.
//
// Each conversion takes a variant value: a number, a text holding a number, or null.
// The QVariant& form writes 0 into the caller's variable when it held null and the
// conversion takes null as 0; the const form takes null the same way without writing.
// Conversions marked "null throws" raise Runtime::ValueError on null, as they do on a
// value that is not a number.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace Global_Functions {

// Feet and metres (0.3048), cut to 2 decimals.
float FeetToMeters(QVariant& x);
float FeetToMeters(const QVariant& x);
float MetersToFeet(QVariant& x);
float MetersToFeet(const QVariant& x);
// Cubic feet and litres (28.31684), not cut.
float CuFtToLiters(QVariant& x);
float CuFtToLiters(const QVariant& x);
float LitersToCuFt(QVariant& x);
float LitersToCuFt(const QVariant& x);
// psi to bar (0.06895) cut to 1 decimal; to psi from bar, atm, kg/cm2, MPa and kPa
// rounded to tens (halves up; a negative value toward zero).
float PsiToBar(QVariant& x);
float PsiToBar(const QVariant& x);
float BarToPsi(QVariant& x);
float BarToPsi(const QVariant& x);
float KgCm2ToPsi(QVariant& x);
float KgCm2ToPsi(const QVariant& x);
float AtmToPsi(QVariant& x);
float AtmToPsi(const QVariant& x);
float MpaToPsi(QVariant& x);
float MpaToPsi(const QVariant& x);
float KpaToPsi(QVariant& x);
float KpaToPsi(const QVariant& x);
// km/h and knots (1.852), cut to 3 decimals.
float KmhToKnots(QVariant& x);
float KmhToKnots(const QVariant& x);
float KnotsToKmh(QVariant& x);
float KnotsToKmh(const QVariant& x);
// Temperatures: computed in single precision for a single-precision input, in double
// for any other; Fahrenheit to Celsius is cut to 1 decimal; kelvin are taken from
// 273. Null throws.
float FahrenheitToCelsius(const QVariant& x);
float CelsiusToFahrenheit(const QVariant& x);
float KelvinToFahrenheit(const QVariant& x);
// Kilograms and pounds (2.2046), not cut. Null throws.
float KgToLb(const QVariant& x);
float LbToKg(const QVariant& x);

// Display wrappers: null becomes 0 first; with UnitFlag 1 the value comes back in
// single precision unconverted, otherwise converted.
float ToDisplayDepth(QVariant& x);            // feet to metres
float ToDisplayDepth(const QVariant& x);
// The same for a depth in feet that is a number already (no null to stand in for).
float ToDisplayDepthOfFeet(double feet);
float FromDisplayDepth(QVariant& x);          // metres to feet
float FromDisplayDepth(const QVariant& x);
float ToDisplayPressure(QVariant& x);         // psi to bar
float ToDisplayPressure(const QVariant& x);
float FromDisplayPressure(QVariant& x);       // bar to psi
float FromDisplayPressure(const QVariant& x);
float ToDisplayTemperature(QVariant& x);      // Fahrenheit to Celsius
float ToDisplayTemperature(const QVariant& x);
float FromDisplayTemperature(QVariant& x);    // Celsius to Fahrenheit
float FromDisplayTemperature(const QVariant& x);
float ToDisplayVolume(QVariant& x);           // cubic feet to litres
float ToDisplayVolume(const QVariant& x);
// A speed typed in the display unit, as knots: with UnitFlag 1 the value itself,
// unchanged and of its own kind (null stays null); otherwise KmhToKnots.
QVariant ToDisplaySpeed(QVariant& x);
QVariant ToDisplaySpeed(const QVariant& x);

// A dive's maximum depth as its row holds it: whole feet (MDEPTH) and sixteenths of a
// foot (TDEPTH, none when null); none when MDEPTH is null.
std::optional<double> StoredDepthFeet(const QVariant& mdepth, const QVariant& tdepth);
// Feet in metres, exactly (feet times 0.3048, not cut): what a depth shown in metres
// rounds from.
double ExactMetersOfFeet(double feet);
// A depth in feet as the diver reads it: in the units of unitFlag (1 feet, any other
// metres), rounded half away from zero from the exact value (feet times 0.3048, never
// the conversion cut to two places) to `decimals` places, always written, with the
// decimal sign of the program's language, without the unit.
QString DepthText(double feet, int unitFlag, int decimals);
// A maximum depth in feet as every view shows it: DepthText in the display units of
// UnitFlag with one decimal.
QString MaxDepthText(double feet);

// An air consumption in cubic feet a minute as the diver reads it: in the units of
// unitFlag (1 cubic feet, any other litres, CuFtToLiters), rounded to at most
// `decimals` places, trailing zeros dropped, a 0 before the sign, the decimal sign of
// the program's language, without the unit.
QString ConsumptionText(double cubicFeetPerMinute, int unitFlag, int decimals);

// Stored UNITS and HOUR codes (0 imperial / 12-hour) and the program's flags
// (1 imperial / 12-hour) into each other: 0 when the value equals 1, else 1 (0, any
// other number, an empty text, null). A boolean counts as 1 when true.
std::uint8_t InvertSettingFlag(const QVariant& value);

// The number a typed text holds, as ReadTypedNumber (common/typed_number.h) reads it in
// the program's language. Empty or null gives 0; a text it refuses gives its leading
// number (a comma as the point when the text holds none): a box refuses such a text
// with RefusedNumberText before anything is stored.
double ParseDecimal(const QVariant& text);
// A number for statements and files, independent of the regional settings: full stop
// as the separator, a blank in place of the sign when not negative, as many
// significant digits as the value's type carries (7 single, 15 double), an exponent
// only for very large or small values. A text is read as a number first; null or an
// empty text gives the empty text; a text holding no number throws Runtime::ValueError.
QString FormatDecimal(const QVariant& value);

// Label of a quantity kind: system 1 imperial, any other metric; kind 1 depth,
// 2 temperature, 3 pressure, 4 volume, 5 speed, 6 air consumption, 7 time of day
// (the system argument is then the afternoon flag: 1 "PM"), 8 weight; any other
// kind gives the empty text.
QString UnitLabel(int system, int kind);

}  // namespace Global_Functions
