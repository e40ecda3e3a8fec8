/*
 * Converts dive quantities between imperial and metric units, and reads and writes the numbers and
 * labels that go with them. The plain conversions bring a QVariant to a number, apply one factor
 * and narrow the result to single precision, some of them cutting or rounding it as well. The
 * ToDisplay and FromDisplay functions choose between such a conversion and the unchanged value by
 * Globals::UnitFlag, read at each call. DepthText and ConsumptionText take the flag as an argument
 * instead. An overload taking a non-const QVariant may write to the caller's variable; its const
 * twin works on a copy.
 */
#include "common/units.h"

#include "common/globals.h"
#include "common/typed_number.h"
#include "common/vb_runtime.h"

#include <cmath>

namespace Global_Functions {
namespace {

using Runtime::CSng;
using Runtime::Fix;
using Runtime::IsNull;
using Runtime::ToNumber;

constexpr double kMetersPerFoot = 0.3048;
constexpr double kLitersPerCuFt = 28.31684;
// temperature_pressure_text.cpp has its own constant of this value. Change both together, or a
// pressure shown there no longer stores the psi it came from.
constexpr double kBarPerPsi = 0.06895;
constexpr double kPsiPerAtm = 14.696;
constexpr double kBarPerKgCm2 = 0.9804;
constexpr double kBarPerMpa = 10;
constexpr double kBarPerKpa = 0.01;
constexpr double kKmhPerKnot = 1.852;
constexpr double kLbPerKg = 2.2046;

// The product or quotient in single precision, then cut toward zero to the decimals
// that scale (10, 100, 1000) stands for.
float Cut(double product, double scale) {
    const float v = CSng(product);
    // With scale 100, 3.048 becomes 304.8, then 304, then 3.04. The cut is toward zero, so -3.048
    // gives -3.04.
    return CSng(Fix(double(v) * scale) / scale);
}

float RoundToTens(double product) {
    const float v = CSng(product);
    // For values of zero or more, adding 5 before Fix rounds to the nearest ten, halves upward:
    // 2843.8 gives 284.88, then 284, then 2840.
    return CSng(Fix((double(v) + 5) / 10) * 10);
}

double ZeroIfNull(QVariant& x) {
    // The zero is written into the caller's variable, so a null passed by non-const reference is 0
    // afterwards.
    if (IsNull(x)) x = 0;
    return ToNumber(x);
}

bool Imperial() { return Globals::UnitFlag == 1; }

// Temperatures keep the precision of their input.
template <typename F>
float Temperature(const QVariant& x, F formula) {
    // A single is calculated in float and anything else in double. The formulas keep to
    // whole-number constants because a literal such as 32.0 would turn the float arithmetic into
    // double.
    if (Runtime::IsSingle(x)) return CSng(formula(x.toFloat()));
    return CSng(formula(ToNumber(x)));
}

}  // namespace

float FeetToMeters(QVariant& x) { return Cut(ZeroIfNull(x) * kMetersPerFoot, 100); }
float MetersToFeet(QVariant& x) { return Cut(ZeroIfNull(x) / kMetersPerFoot, 100); }
// Volumes are only narrowed to single precision; no decimals are cut in either direction.
float CuFtToLiters(QVariant& x) { return CSng(ZeroIfNull(x) * kLitersPerCuFt); }
float LitersToCuFt(QVariant& x) { return CSng(ZeroIfNull(x) / kLitersPerCuFt); }
float PsiToBar(QVariant& x) { return Cut(ZeroIfNull(x) * kBarPerPsi, 10); }
float BarToPsi(QVariant& x) { return RoundToTens(ZeroIfNull(x) / kBarPerPsi); }
// Goes by way of bar: 200 kg/cm² is 196.08 bar, about 2843.8 psi, stored as 2840.
float KgCm2ToPsi(QVariant& x) { return RoundToTens(ZeroIfNull(x) * kBarPerKgCm2 / kBarPerPsi); }
float AtmToPsi(QVariant& x) { return RoundToTens(ZeroIfNull(x) * kPsiPerAtm); }
float MpaToPsi(QVariant& x) { return RoundToTens(ZeroIfNull(x) * kBarPerMpa / kBarPerPsi); }
float KpaToPsi(QVariant& x) { return RoundToTens(ZeroIfNull(x) * kBarPerKpa / kBarPerPsi); }
float KmhToKnots(QVariant& x) { return Cut(ZeroIfNull(x) / kKmhPerKnot, 1000); }
float KnotsToKmh(QVariant& x) { return Cut(ZeroIfNull(x) * kKmhPerKnot, 1000); }

// The copy must stay a non-const variable: that selects the overload above, where a const one
// would make this function call itself without end. The caller's null stays null.
float FeetToMeters(const QVariant& x) { QVariant v = x; return FeetToMeters(v); }
float MetersToFeet(const QVariant& x) { QVariant v = x; return MetersToFeet(v); }
float CuFtToLiters(const QVariant& x) { QVariant v = x; return CuFtToLiters(v); }
float LitersToCuFt(const QVariant& x) { QVariant v = x; return LitersToCuFt(v); }
float PsiToBar(const QVariant& x) { QVariant v = x; return PsiToBar(v); }
float BarToPsi(const QVariant& x) { QVariant v = x; return BarToPsi(v); }
float KgCm2ToPsi(const QVariant& x) { QVariant v = x; return KgCm2ToPsi(v); }
float AtmToPsi(const QVariant& x) { QVariant v = x; return AtmToPsi(v); }
float MpaToPsi(const QVariant& x) { QVariant v = x; return MpaToPsi(v); }
float KpaToPsi(const QVariant& x) { QVariant v = x; return KpaToPsi(v); }
float KmhToKnots(const QVariant& x) { QVariant v = x; return KmhToKnots(v); }
float KnotsToKmh(const QVariant& x) { QVariant v = x; return KnotsToKmh(v); }

float FahrenheitToCelsius(const QVariant& x) {
    const float v = Temperature(x, [](auto t) { return (t - 32) * 5 / 9; });
    // Cut, not rounded: 78 °F is 25.56 °C and gives 25.5, while TemperatureText to one decimal
    // shows 25.6.
    return Cut(v, 10);
}

float CelsiusToFahrenheit(const QVariant& x) {
    // Neither cut nor rounded to whole degrees: 24.4 °C gives 75.92 °F, and making it whole is
    // left to whoever stores it.
    return Temperature(x, [](auto t) { return t * 9 / 5 + 32; });
}

float KelvinToFahrenheit(const QVariant& x) {
    return Temperature(x, [](auto t) { return (t - 273) * 9 / 5 + 32; });
}

float KgToLb(const QVariant& x) { return CSng(ToNumber(x) * kLbPerKg); }
float LbToKg(const QVariant& x) { return CSng(ToNumber(x) / kLbPerKg); }

float ToDisplayDepth(QVariant& x) {
    // Called before the units are looked at, so a null in x becomes 0 under either setting.
    const double d = ZeroIfNull(x);
    return Imperial() ? CSng(d) : FeetToMeters(x);
}
float ToDisplayDepthOfFeet(double feet) {
    // Cut to hundredths as in FeetToMeters, but without a QVariant, so there is no null to
    // replace.
    return Imperial() ? CSng(feet) : Cut(feet * kMetersPerFoot, 100);
}
float FromDisplayDepth(QVariant& x) {
    const double d = ZeroIfNull(x);
    return Imperial() ? CSng(d) : MetersToFeet(x);
}
float ToDisplayPressure(QVariant& x) {
    const double d = ZeroIfNull(x);
    return Imperial() ? CSng(d) : PsiToBar(x);
}
float FromDisplayPressure(QVariant& x) {
    const double d = ZeroIfNull(x);
    return Imperial() ? CSng(d) : BarToPsi(x);
}
float ToDisplayTemperature(QVariant& x) {
    const double d = ZeroIfNull(x);
    return Imperial() ? CSng(d) : FahrenheitToCelsius(x);
}
float FromDisplayTemperature(QVariant& x) {
    // The null is replaced first, so a missing temperature comes back as 0 in imperial units but
    // as 32 in metric ones, where it counts as 0 °C.
    const double d = ZeroIfNull(x);
    return Imperial() ? CSng(d) : CelsiusToFahrenheit(x);
}
float ToDisplayVolume(QVariant& x) {
    const double d = ZeroIfNull(x);
    return Imperial() ? CSng(d) : CuFtToLiters(x);
}
QVariant ToDisplaySpeed(QVariant& x) {
    if (Imperial()) return x;
    return KmhToKnots(x);
}

float ToDisplayDepth(const QVariant& x) { QVariant v = x; return ToDisplayDepth(v); }
float FromDisplayDepth(const QVariant& x) { QVariant v = x; return FromDisplayDepth(v); }
float ToDisplayPressure(const QVariant& x) { QVariant v = x; return ToDisplayPressure(v); }
float FromDisplayPressure(const QVariant& x) { QVariant v = x; return FromDisplayPressure(v); }
float ToDisplayTemperature(const QVariant& x) { QVariant v = x; return ToDisplayTemperature(v); }
float FromDisplayTemperature(const QVariant& x) { QVariant v = x; return FromDisplayTemperature(v); }
float ToDisplayVolume(const QVariant& x) { QVariant v = x; return ToDisplayVolume(v); }
QVariant ToDisplaySpeed(const QVariant& x) { QVariant v = x; return ToDisplaySpeed(v); }

// Gives 0 only for true or a number equal to 1. Null, any other number (2 or -1, say) and a value
// ToNumber rejects all give 1.
std::uint8_t InvertSettingFlag(const QVariant& value) {
    if (IsNull(value)) return 1;
    // Decided before ToNumber, so the result does not depend on which number true would convert
    // to.
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? 0 : 1;
    try {
        return ToNumber(value) == 1 ? 0 : 1;
    } catch (const Runtime::ValueError&) {
        return 1;
    }
}

double ParseDecimal(const QVariant& text) {
    if (IsNull(text)) return 0;
    const QString t = text.toString();
    const TypedNumber typed = ReadTypedNumber(t);
    if (typed.ok()) return typed.value;
    if (typed.empty()) return 0;
    // Refused: the box that took it has said so; what is left is the leading number.
    QString lead = t;
    // A comma becomes a point only when the text has no point yet: "12,5x" is read as 12.5, while
    // in "1.234,5" the comma stays and ends the number at 1.234.
    if (!lead.contains(u'.')) lead.replace(u',', u'.');
    return Runtime::Val(lead);
}

QString FormatDecimal(const QVariant& value) {
    if (IsNull(value)) return {};
    if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()) return {};
    double d = ToNumber(value);
    if (d == 0) d = 0;  // no sign on a negative zero
    const int type = value.typeId();
    QString text;
    // Seven digits suit a single: written with 15, a stored 0.1 would show the digits gained by
    // widening, 0.100000001490116.
    if (type == QMetaType::Float) text = QString::number(d, 'G', 7);
    else if (type == QMetaType::Double || type == QMetaType::QString) text = QString::number(d, 'G', 15);
    else text = QString::number(static_cast<qlonglong>(d));  // whole numbers and booleans
    // The blank stands where a minus would: 12.5 gives " 12.5" and -3 gives "-3". Callers that
    // join or compare the text must allow for it.
    if (d >= 0) text.prepend(u' ');
    return text.replace(u',', u'.');
}

std::optional<double> StoredDepthFeet(const QVariant& mdepth, const QVariant& tdepth) {
    // Without whole feet there is no depth, even if sixteenths are present; missing sixteenths
    // count as none. 196 and 13 give 196.8125.
    if (Runtime::IsNull(mdepth)) return std::nullopt;
    const double sixteenths = Runtime::IsNull(tdepth) ? 0.0 : tdepth.toDouble();
    return mdepth.toDouble() + sixteenths / 16.0;
}

double ExactMetersOfFeet(double feet) { return feet * kMetersPerFoot; }

QString DepthText(double feet, int unitFlag, int decimals) {
    // Metres from the exact product, not from the cut conversion: 196 ft 13/16 is 59.99 m
    // to two places, 60.0 m to one, never 59.98.
    const double shown = unitFlag == 1 ? feet : ExactMetersOfFeet(feet);
    QString pattern = QStringLiteral("##0");
    if (decimals > 0) pattern += u'.' + QString(decimals, u'0');
    return Runtime::Format(shown, pattern);
}

QString MaxDepthText(double feet) { return DepthText(feet, Globals::UnitFlag, 1); }

QString ConsumptionText(double cubicFeetPerMinute, int unitFlag, int decimals) {
    // Narrowed to single precision before the conversion as well as after it, so both branches
    // start from the same value.
    const float shown = unitFlag == 1 ? CSng(cubicFeetPerMinute) : CuFtToLiters(QVariant(float(cubicFeetPerMinute)));
    QString pattern = QStringLiteral("##0");
    // Here `decimals` is a maximum, since # drops trailing zeros, unlike the fixed places of
    // DepthText.
    if (decimals > 0) pattern += u'.' + QString(decimals, u'#');
    QString text = Runtime::Format(QVariant(shown), pattern);
    // The pattern keeps its sign after a whole number ("12."): the diver reads "12".
    if (!text.isEmpty() && !text.back().isDigit()) text.chop(1);
    return text;
}

QString UnitLabel(int system, int kind) {
    static const char* const kLabels[8][2] = {
        {"FT", "M"},         {"F", "C"},          {"PSI", "BAR"}, {"CU FT", "L"},
        {"KNOTS", "KM/h"},   {"CU FT/min", "L/min"}, {"PM", "AM"}, {"LBS", "KG"},
    };
    // Kinds count from 1 and rows from 0, so kind 3 reads row 2: PSI for system 1, BAR for any
    // other. A new row needs this limit and the array size raised together.
    if (kind < 1 || kind > 8) return {};
    return QString::fromLatin1(kLabels[kind - 1][system == 1 ? 0 : 1]);
}

}  // namespace Global_Functions
