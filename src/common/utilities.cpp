/*
 * Reduces dive figures, mixed-type values and typed addresses to the plain results that callers
 * store, show or pass on. Numeric arguments go through Runtime::ToNumber, so a text that holds no
 * number raises Runtime::ValueError, and single-precision results are narrowed by Runtime::CSng
 * only after the arithmetic is done. MinOfThree, MaxOfThree and ToUpperText also write into the
 * caller's variables, so what was passed in may differ afterwards. The address routines share
 * AsciiDomain: IsValidEmail judges the domain in that form, and EmailForHandOver returns the same
 * form once the test has passed.
 */
#include "common/utilities.h"

#include "common/program_locale.h"
#include "common/vb_runtime.h"

#include <QUrl>

namespace Global_Functions {
namespace {

using Runtime::IsNull;
using Runtime::ToNumber;

bool AnyNull(std::initializer_list<const QVariant*> values) {
    for (const QVariant* v : values) {
        if (IsNull(*v)) return true;
    }
    return false;
}

// Writes the 0 before converting, so a null is replaced in the caller's variable, while a text
// without a number throws and stays as it was.
double ZeroIfNull(QVariant& x) {
    if (IsNull(x)) x = 0;
    return ToNumber(x);
}

// The first of a, b, c that stands in the order `before` to both others.
template <typename T, typename Before>
T PickOfThree(T a, T b, T c, Before before) {
    // The order must hold for equal values too (<= or >=). With a strict one, 2, 2, 5 would find
    // neither 2 ahead of the other and fall through to 5.
    if (before(a, b) && before(a, c)) return a;
    if (before(b, a) && before(b, c)) return b;
    return c;
}

// Takes the place of a zero while MinOfThree compares: 0, 12, 7 becomes 9999, 12, 7 and gives 7.
// When 9999 itself comes out smallest, MinOfValues turns it back into 0.
constexpr double kNoValue = 9999;

float MinOfValues(double a, double b, double c) {
    const double m = PickOfThree(a, b, c, [](double x, double y) { return x <= y; });
    return m == kNoValue ? 0.0f : Runtime::CSng(m);
}

float MaxOfValues(double a, double b, double c) {
    return Runtime::CSng(PickOfThree(a, b, c, [](double x, double y) { return x >= y; }));
}

bool IsAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

}  // namespace

float AirConsumptionRate(const QVariant& startPressure, const QVariant& endPressure,
                         const QVariant& workingPressure, const QVariant& tankSize,
                         const QVariant& minutes, const QVariant& averageDepth) {
    if (AnyNull({&startPressure, &endPressure, &workingPressure, &tankSize, &minutes, &averageDepth})) return 0;
    const double used = ToNumber(startPressure) - ToNumber(endPressure);
    const double working = ToNumber(workingPressure);
    const double time = ToNumber(minutes);
    // The working pressure and the time are divisors below, so their zeros must be caught here.
    if (used <= 0 || working == 0 || time == 0) return 0;
    // From 3000 to 500 psi in an 80 cubic foot tank rated at 3000 psi, over 50 minutes at 33 feet:
    // 33 * 2500 * 80 / (3000 * 50 * 66) = 0.667 cubic feet a minute.
    return Runtime::CSng(33 * used * ToNumber(tankSize) / (working * time * (ToNumber(averageDepth) + 33)));
}

float AirConsumptionRateMetric(const QVariant& startPressure, const QVariant& endPressure,
                               const QVariant& workingPressure, const QVariant& tankSize,
                               const QVariant& minutes, const QVariant& averageDepth) {
    // The working pressure takes part only in this null test: a null there gives 0, but its value
    // is never converted.
    if (AnyNull({&startPressure, &endPressure, &workingPressure, &tankSize, &minutes, &averageDepth})) return 0;
    const double used = ToNumber(startPressure) - ToNumber(endPressure);
    const double time = ToNumber(minutes);
    const double depth = ToNumber(averageDepth);
    if (used <= 0 || time == 0 || depth == 0) return 0;
    // From 200 to 50 bar in a 12 litre tank, over 45 minutes at 10 metres: 150 * 12 / (45 * 2) =
    // 20 litres a minute.
    return Runtime::CSng(used * ToNumber(tankSize) / (time * (depth / 10 + 1)));
}

float MinOfThree(QVariant& a, QVariant& b, QVariant& c) {
    for (QVariant* v : {&a, &b, &c}) {
        if (ZeroIfNull(*v) == 0) *v = kNoValue;
    }
    return MinOfValues(ToNumber(a), ToNumber(b), ToNumber(c));
}

// 9999 is exact in single precision, so the comparison with kNoValue in MinOfValues still holds
// after the value has passed through a float.
float MinOfThree(float& a, float& b, float& c) {
    for (float* v : {&a, &b, &c}) {
        if (*v == 0) *v = kNoValue;
    }
    return MinOfValues(a, b, c);
}

float MaxOfThree(QVariant& a, QVariant& b, QVariant& c) {
    return MaxOfValues(ZeroIfNull(a), ZeroIfNull(b), ZeroIfNull(c));
}

float MaxOfThree(float& a, float& b, float& c) { return MaxOfValues(a, b, c); }

QString ToPaddedHex(const QVariant& value) {
    // Runs for integer types as well, although they take their digits from the variant: it is what
    // makes a null throw, and a double could not carry all 64 bits of a large integer.
    const double whole = Runtime::RoundHalfEven(ToNumber(value));
    quint64 digits = 0;
    int bits = 64;
    switch (value.typeId()) {
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char:
        case QMetaType::SChar: case QMetaType::UChar:
            digits = quint64(value.toLongLong());
            bits = 16;
            break;
        case QMetaType::Int: case QMetaType::UInt:
            digits = quint64(value.toLongLong());
            bits = 32;
            break;
        case QMetaType::LongLong: case QMetaType::Long: case QMetaType::ULong:
            digits = quint64(value.toLongLong());
            break;
        case QMetaType::ULongLong:
            digits = value.toULongLong();
            break;
        default:
            // Written as a negated range so that NaN fails as well. The upper bound is exclusive
            // because 2^63 no longer fits a qint64, and the cast below would be undefined for it.
            if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
                throw Runtime::ValueError("overflow");
            }
            digits = quint64(static_cast<qint64>(whole));
            if (whole >= -32768 && whole <= 32767) bits = 16;
            else if (whole >= -2147483648.0 && whole <= 2147483647.0) bits = 32;
    }
    // Cuts the sign extension down to the chosen width: the text "-40000" needs 32 bits and gives
    // 00000000ffff63c0. A shift by 64 would be undefined, hence the condition.
    if (bits < 64) digits &= (quint64(1) << bits) - 1;
    return QString::number(digits, 16).rightJustified(16, u'0');
}

// The variable holds a text afterwards even if it held a number before.
QString ToUpperText(QVariant& value) {
    if (IsNull(value)) return {};
    const QString upper = UpperText(value.toString());
    value = upper;
    return upper;
}

namespace {

// The domain in the form it travels in: an internationalised domain in its ASCII
// (xn--) form, as mail resolves it (nontransitional: "straße.de" is xn--strae-oqa.de,
// not strasse.de), an ASCII one as it stands; "" when it has no such form.
QString AsciiDomain(const QString& domain) {
    bool ascii = true;
    for (QChar c : domain)
        if (c.unicode() > 127) ascii = false;
    if (ascii) return domain;
    return QString::fromLatin1(QUrl::toAce(domain, QUrl::AceProcessingOptions{}));
}

// The four-character prefix alone does not count; something must follow it.
bool IsAceLabel(const QString& label) { return label.size() > 4 && label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive); }

}  // namespace

bool IsValidEmail(const QString& address) {
    // What mail systems accept in practice and what the hand-over to the firmware
    // updater can carry whole (its fields are joined by "|"): before the "@" letters,
    // digits and the printable specials but "|", in dot-separated runs; after it
    // host-name labels (letters, digits, inner hyphens), in an internationalised
    // domain those of its ASCII form, ending in a top-level label of two letters or
    // more, or of an internationalised one.
    const QStringList parts = address.split(u'@');
    // Exactly two parts means exactly one "@".
    if (parts.size() != 2) return false;
    const QString& local = parts[0];
    // 64 here, and 253 and 63 below, are the length limits that the mail and DNS standards set.
    if (local.isEmpty() || local.size() > 64 || parts[1].isEmpty()) return false;
    static const QString kLocalSpecials = QStringLiteral(".!#$%&'*+/=?^_`{}~-");
    for (QChar c : local)
        if (!IsAsciiLetterOrDigit(c) && !kLocalSpecials.contains(c)) return false;
    for (const QString& run : local.split(u'.'))
        if (run.isEmpty()) return false;   // a leading, trailing or doubled dot
    // Tested on the domain as typed, since that is the form the caller keeps; the tests below see
    // only the ASCII form.
    for (QChar c : parts[1])
        if (c.unicode() < 32 || c.unicode() == 127 || c.isSpace() || c == u'|') return false;
    const QString domain = AsciiDomain(parts[1]);
    if (domain.isEmpty() || domain.size() > 253) return false;
    const QStringList labels = domain.split(u'.');
    if (labels.size() < 2) return false;
    for (const QString& label : labels) {
        // Lengths are those of the ASCII form, so an internationalised label can be refused though
        // it looks shorter than 64 characters on screen.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-')) return false;
        for (QChar c : label)
            if (!IsAsciiLetterOrDigit(c) && c != u'-') return false;
    }
    const QString& top = labels.last();
    // Must come before the letters-only test, which would refuse the hyphens and digits of a label
    // such as xn--p1ai.
    if (IsAceLabel(top)) return true;
    if (top.size() < 2) return false;
    for (QChar c : top)
        if (!IsAsciiLetterOrDigit(c) || c.isDigit()) return false;
    return true;
}

// Trims before testing, because IsValidEmail refuses surrounding blanks. An ASCII domain passes
// through with its letter case kept.
QString EmailForHandOver(const QString& address) {
    const QString a = address.trimmed();
    if (!IsValidEmail(a)) return {};
    const qsizetype at = a.indexOf(u'@');
    return a.left(at + 1) + AsciiDomain(a.mid(at + 1));
}

}  // namespace Global_Functions
