/*
 * Turns stored °F and psi into shown numbers or texts, and typed texts back into stored values. On
 * the way out, the exact conversion comes first and rounding last, by Rounded for a number and by
 * Text for a string. On the way in, ReadTypedNumber judges the text and Stored converts what it
 * accepted, using the coarser conversions of units.cpp.
 */
#include "common/temperature_pressure_text.h"

#include "common/units.h"
#include "common/vb_runtime.h"

#include <QVariant>

#include <cmath>

namespace Global_Functions {
namespace {

constexpr double kBarPerPsi = 0.06895;

// Rounded half away from zero to `decimals` places, through the digits Format writes
// (15 significant), so that a value and its text always agree: 2900 psi is 199.955 bar
// in decimal, 199.95499... in binary, and both round to 200.0.
double Rounded(double value, int decimals) {
    QString pattern = QStringLiteral("0");
    if (decimals > 0) pattern += u'.' + QString(decimals, u'0');
    return Runtime::Format(value, pattern, u".").toDouble();
}

QString Text(double value, int decimals) {
    QString pattern = QStringLiteral("##0");
    if (decimals > 0) pattern += u'.' + QString(decimals, u'0');
    QString text = Runtime::Format(value, pattern);
    // Rounded to zero from below reads 0, not "-0.0".
    if (text.startsWith(u'-') && Rounded(value, decimals) == 0) text.remove(0, 1);
    return text;
}

TypedNumber Stored(TypedNumber typed, double (*store)(double, int), int unitFlag) {
    // An empty or refused reading passes through unconverted, so the caller can still tell the two
    // apart.
    if (typed.ok()) typed.value = store(typed.value, unitFlag);
    return typed;
}

}  // namespace

double ExactCelsiusOfFahrenheit(double fahrenheit) { return (fahrenheit - 32) * 5 / 9; }
double ExactBarOfPsi(double psi) { return psi * kBarPerPsi; }

double ShownTemperature(double fahrenheit, int unitFlag, int decimals) {
    return Rounded(unitFlag == 1 ? fahrenheit : ExactCelsiusOfFahrenheit(fahrenheit), decimals);
}
double ShownPressure(double psi, int unitFlag, int decimals) {
    return Rounded(unitFlag == 1 ? psi : ExactBarOfPsi(psi), decimals);
}

QString TemperatureText(double fahrenheit, int unitFlag, int decimals) {
    return Text(unitFlag == 1 ? fahrenheit : ExactCelsiusOfFahrenheit(fahrenheit), decimals);
}
QString PressureText(double psi, int unitFlag, int decimals) {
    return Text(unitFlag == 1 ? psi : ExactBarOfPsi(psi), decimals);
}

double StoredFahrenheit(double shown, int unitFlag) {
    if (unitFlag == 1) return shown;
    return CelsiusToFahrenheit(QVariant(shown));
}
double StoredPsi(double shown, int unitFlag) {
    // Narrowed to single precision, which is also what BarToPsi returns, so both branches yield a
    // value of the same precision.
    if (unitFlag == 1) return double(Runtime::CSng(shown));
    // 200.0 bar / 0.06895 is 2900.65, which BarToPsi rounds to 2900 psi.
    return BarToPsi(QVariant(shown));
}

TypedNumber TypedTemperature(const QString& text, int unitFlag) {
    return Stored(ReadTypedNumber(text), StoredFahrenheit, unitFlag);
}
TypedNumber TypedPressure(const QString& text, int unitFlag) {
    return Stored(ReadTypedNumber(text), StoredPsi, unitFlag);
}

}  // namespace Global_Functions
