/*
 * Converts variants and texts to numbers, and numbers back to text, under fixed rules for null,
 * rounding and overflow. Two ways lead in: ToNumber demands that the whole text be a number and
 * throws ValueError otherwise, while ValChecked and Val take whatever number the text begins with.
 * On the way out, Format works on decimal digit strings and defines the result. FormatInto
 * produces the same text faster from binary arithmetic and answers -1 where it cannot be sure,
 * upon which AppendFormat turns to Format. A change to the rounding or sign rules in one of the
 * two must therefore be made in the other.
 */
#include "common/vb_runtime.h"

#include "common/typed_number.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>

namespace Runtime {
namespace {

// Bool is left out on purpose: ToNumber and Str deal with it on their own, as -1 for true.
bool IsIntegerType(int typeId) {
    switch (typeId) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
        case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
        case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        case QMetaType::Long: case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

bool IsNumberType(int typeId) {
    return IsIntegerType(typeId) || typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// Adds one unit in the last place of a string of decimal digits.
QString IncrementDigits(QString digits) {
    // The carry runs leftwards through the nines: "199" becomes "200". When it runs off the front,
    // "999" becomes "1000", one digit longer, which Format allows for by counting its decimals
    // from the right.
    qsizetype i = digits.size() - 1;
    while (i >= 0 && digits[i] == u'9') digits[i--] = u'0';
    if (i < 0) digits.prepend(u'1');
    else digits[i] = QChar(digits[i].unicode() + 1);
    return digits;
}

}  // namespace

bool IsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool IsSingle(const QVariant& v) { return v.typeId() == QMetaType::Float; }

double ToNumber(const QVariant& v) {
    if (IsNull(v)) throw ValueError("invalid use of a null value");
    const int type = v.typeId();
    if (type == QMetaType::Bool) return v.toBool() ? -1.0 : 0.0;
    if (IsNumberType(type)) return v.toDouble();
    if (type == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        bool ok = false;
        // The system's locale has the first say, and the C locale reads only what that one
        // refuses. Where the comma is the decimal sign and the point groups thousands, "1,5" gives
        // 1.5 but "1.234" gives 1234.
        double d = QLocale::system().toDouble(t, &ok);
        if (!ok) d = QLocale::c().toDouble(t, &ok);
        // A text such as "inf" or "nan" ends in the throw below, whereas a floating-point variant
        // holding such a value was already returned above.
        if (ok && std::isfinite(d)) return d;
    }
    throw ValueError("the value is not a number");
}

double RoundHalfEven(double x) {
    const double f = std::floor(x);
    const double rest = x - f;
    if (rest > 0.5) return f + 1;
    if (rest < 0.5) return f;
    // Exactly half way: 2.5 stays at 2 and 3.5 goes to 4. For -2.5 the floor is -3, fmod gives -1,
    // and the result is -2; comparing with 0 rather than 1 keeps negative odd numbers right.
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

std::int16_t CInt(double x) {
    const double r = RoundHalfEven(x);
    // The range is tested after rounding: 32767.4 passes as 32767, while 32767.5 rounds to 32768
    // and throws. The negated form also catches NaN, whose cast would be undefined.
    if (!(r >= -32768 && r <= 32767)) throw ValueError("overflow");
    return static_cast<std::int16_t>(r);
}

// Works as CInt does, with the 32-bit range.
std::int32_t CLng(double x) {
    const double r = RoundHalfEven(x);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw ValueError("overflow");
    return static_cast<std::int32_t>(r);
}

// Cuts toward zero, where Int goes down: -2.5 gives -2 here and -3 there.
double Fix(double x) { return std::trunc(x); }

double Int(double x) { return std::floor(x); }

float CSng(double x) {
    const float f = static_cast<float>(x);
    // Only a finite value that grew too large for single precision throws; an infinity or NaN that
    // came in is passed on.
    if (std::isinf(f) && !std::isinf(x)) throw ValueError("overflow");
    return f;
}

namespace {

char16_t CharAt(QStringView t, qsizetype k) { return t[k].unicode(); }
// Without the unsigned step, a byte above 127 could be negative and widen to an unrelated
// character.
char16_t CharAt(QByteArrayView t, qsizetype k) { return char16_t(static_cast<unsigned char>(t[k])); }

// Reads the leading number of a text of any character type, as Val describes it.
template <class Text>
ValResult ReadLeadingNumber(const Text& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return CharAt(text, k); };
    const auto isBlank = [&](qsizetype k) { return at(k) == u' ' || at(k) == u'\t' || at(k) == u'\n'; };
    const auto skipBlanks = [&] {
        while (i < n && isBlank(i)) ++i;
    };
    const auto digitAt = [&](qsizetype k) { return k < n && at(k) >= u'0' && at(k) <= u'9'; };

    // Collects the number without its blanks, because std::from_chars stops at a blank. A leading
    // plus is dropped since from_chars does not accept one there.
    std::string number;
    skipBlanks();
    if (i < n && (at(i) == u'+' || at(i) == u'-')) {
        if (at(i) == u'-') number += '-';
        ++i;
    }
    bool anyDigit = false;
    bool point = false;
    // The decimal magnitude of the first significant digit, for telling an overflow
    // from an underflow: digits before the point count up, zeros after it down.
    qint64 magnitude = 0;
    bool significant = false;
    for (;;) {
        // Blanks are skipped between digits too, so "1 200 m" reads as 1200.
        skipBlanks();
        if (digitAt(i)) {
            const char16_t c = at(i++);
            number += char(c);
            anyDigit = true;
            // "123" ends with magnitude 2 and "0.05" with -2, the powers of ten of their first
            // non-zero digits. Leading zeros before the point do not count.
            if (!point) {
                if (significant) ++magnitude;
                else if (c != u'0') significant = true;
            } else if (!significant) {
                --magnitude;
                if (c != u'0') significant = true;
            }
        } else if (!point && i < n && at(i) == u'.') {
            // Only the first point is taken; a second one ends the number, so "1.2.3" gives 1.2.
            number += '.';
            point = true;
            ++i;
        } else {
            break;
        }
    }
    // A sign or a point without a digit is not a number and gives the default result.
    if (!anyDigit) return {};
    if (i < n && (at(i) == u'e' || at(i) == u'E' || at(i) == u'd' || at(i) == u'D')) {
        ++i;
        // "d" is accepted as an exponent letter but written as "e", the only one from_chars knows:
        // "1d3" gives 1000.
        std::string exponent = "e";
        skipBlanks();
        bool negativeExponent = false;
        if (i < n && (at(i) == u'+' || at(i) == u'-')) {
            negativeExponent = at(i) == u'-';
            exponent += char(at(i++));
        }
        bool expDigit = false;
        qint64 e = 0;
        for (;;) {
            skipBlanks();
            if (!digitAt(i)) break;
            const char16_t c = at(i++);
            exponent += char(c);
            // The cap keeps a very long exponent from overflowing the counter, and 2^40 is still
            // far beyond the range of a double. The text in `exponent` keeps all its digits.
            e = std::min<qint64>(e * 10 + (c - u'0'), qint64(1) << 40);
            expDigit = true;
        }
        // Without a digit after the letter the exponent is dropped, so "12 em" gives 12.
        if (expDigit) {
            number += exponent;
            magnitude += negativeExponent ? -e : e;
        }
    }
    ValResult out;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out.value);
    // from_chars reports too large and too small with the same error and stores no value, so the
    // magnitude decides: 1e400 has 400 and becomes infinity with outOfRange set, 1e-400 has -400
    // and becomes 0.
    if (ec == std::errc::result_out_of_range) {
        out.value = 0;
        // Far from 0 is beyond the range; close to it is a number of no size.
        if (significant && magnitude > 0) {
            out.outOfRange = true;
            out.value = number[0] == '-' ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
        }
    } else if (ec != std::errc()) {
        out.value = 0;
    }
    return out;
}

}  // namespace

ValResult ValChecked(QStringView text) { return ReadLeadingNumber(text); }

ValResult ValChecked(QByteArrayView latin1) {
    // Most fields of a file are a plain decimal number and nothing else: read in place.
    const qsizetype n = latin1.size();
    if (n > 0 && n <= 24) {
        const char* d = latin1.data();
        qsizetype i = d[0] == '-' ? 1 : 0;
        // Starts false for a lone "-", which has nothing after its sign. A plus, a blank or an
        // exponent also clears it and leaves the text to ReadLeadingNumber.
        bool digit = false, point = false, plain = i < n;
        for (; i < n && plain; ++i) {
            if (d[i] >= '0' && d[i] <= '9') digit = true;
            else if (d[i] == '.' && !point) point = true;
            else plain = false;
        }
        if (plain && digit) {
            ValResult out;
            const auto [end, ec] = std::from_chars(d, d + n, out.value);
            // Accepted only if the whole field was read without error; anything else is decided by
            // the full reader.
            if (ec == std::errc() && end == d + n) return out;
        }
    }
    return ReadLeadingNumber(latin1);
}

// Gives 0 for a number too large to hold; a caller that must tell this from a real 0 needs
// ValChecked.
double Val(QStringView text) {
    const ValResult r = ValChecked(text);
    return r.outOfRange ? 0 : r.value;
}

NumberPattern::NumberPattern(QStringView pattern) : text_(pattern.toString()) {
    for (QChar c : pattern) {
        if (c != u'0' && c != u'#' && c != u'.') {
            throw std::invalid_argument("unsupported character in a number pattern");
        }
    }
    const qsizetype dot = pattern.indexOf(u'.');
    const QStringView intPattern = dot < 0 ? pattern : pattern.left(dot);
    const QStringView decPattern = dot < 0 ? QStringView() : pattern.mid(dot + 1);
    if (decPattern.contains(u'.')) throw std::invalid_argument("two decimal points in a number pattern");
    // "#0.0##" gives minInt_ 1, decimals_ 3 and minDec_ 1. The last "0" after the point sets the
    // minimum, so a "#" before it counts as required: ".#0" keeps two places.
    minInt_ = int(intPattern.count(u'0'));
    decimals_ = int(decPattern.size());
    minDec_ = int(decPattern.lastIndexOf(u'0') + 1);
    point_ = dot >= 0;
}

QString Format(const QVariant& value, QStringView pattern, QStringView point) {
    // The pattern is checked before the value, so a bad one throws std::invalid_argument even for
    // a null.
    const NumberPattern p(pattern);
    const qsizetype minInt = p.minInt_;
    const qsizetype decimals = p.decimals_;
    const qsizetype minDec = p.minDec_;

    if (IsNull(value)) return {};
    double number = 0;
    try {
        number = ToNumber(value);
    } catch (const ValueError&) {
        // A text that is not a number comes back unchanged instead of failing.
        if (value.typeId() == QMetaType::QString) return value.toString();
        throw;
    }

    // The value as plain decimal digits: integer part and fraction part.
    const bool negative = number < 0;
    QString intDigits;
    QString frac;
    // Integers take their digits directly, since the route through a double would keep only 15 of
    // them.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        intDigits = QString::number(value.toULongLong());
    } else if (IsIntegerType(value.typeId())) {
        const qlonglong n = value.toLongLong();
        // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit
        // value, whose signed negation would overflow.
        intDigits = QString::number(n < 0 ? 0 - qulonglong(n) : qulonglong(n));
    } else {
        // This first rounding hides binary noise: the double 1.005 lies slightly below its decimal
        // value, but at 15 digits it is 1.00500000000000, so two places give 1.01 and not 1.00.
        const int significant = IsSingle(value) ? 7 : 15;
        const QString e = QString::number(std::fabs(number), 'e', significant - 1);
        const qsizetype ePos = e.indexOf(u'e');
        const QString mantissa = e.left(ePos).remove(u'.');
        const int exponent = e.mid(ePos + 1).toInt();
        // The exponent places the point within the mantissa: 123.4 has exponent 2 and splits into
        // "123" and "4000...", while 0.0123 has -2 and gets one zero ahead of its mantissa,
        // "0123...".
        if (exponent >= 0) {
            intDigits = mantissa.left(exponent + 1).leftJustified(exponent + 1, u'0');
            frac = mantissa.mid(exponent + 1);
        } else {
            intDigits = QStringLiteral("0");
            frac = QString(-exponent - 1, u'0') + mantissa;
        }
    }

    if (frac.size() > decimals) {
        // Looking at the first dropped digit is enough. The digits carry no sign, so halves move
        // away from zero for negative values too.
        const bool up = frac[decimals] >= u'5';
        frac.truncate(decimals);
        if (up) {
            // Both parts are joined so that a carry can cross the point: 9.96 at one place is
            // "99", becomes "100", and splits into "10" and "0".
            const QString all = IncrementDigits(intDigits + frac);
            intDigits = all.left(all.size() - decimals);
            frac = all.right(decimals);
        }
    }
    frac = frac.leftJustified(decimals, u'0');
    while (frac.size() > minDec && frac.endsWith(u'0')) frac.chop(1);

    // All leading zeros go first, and only as many come back as the pattern asks for: 0.5 gives
    // ".5" with "#.0" and "0.5" with "0.0".
    qsizetype lead = 0;
    while (lead < intDigits.size() && intDigits[lead] == u'0') ++lead;
    intDigits = intDigits.mid(lead);
    // Judged on the rounded digits and before the zeros are padded back, so that -0.04 with "0.0"
    // gives "0.0" without a minus sign.
    const bool zero = intDigits.isEmpty() && frac.count(u'0') == frac.size();
    if (intDigits.size() < minInt) intDigits.prepend(QString(minInt - intDigits.size(), u'0'));

    QString out = (negative && !zero) ? QStringLiteral("-") : QString();
    out += intDigits;
    // The point follows the pattern, not the digits: 5 with "0.#" keeps its point though no
    // decimal is left.
    if (p.point_) {
        out += point.isEmpty() ? QString(Global_Functions::DecimalSign()) : point.toString();
        out += frac;
    }
    return out;
}

namespace {

// The integer digits (none for 0, as Format strips the leading zeros) padded to the
// pattern's minimum, then the point and the decimals the pattern keeps; the count of
// bytes written into buf, -1 for more than it holds.
int WriteParts(char* buf, bool negative, std::uint64_t whole, std::uint64_t fraction, int decimals, int minInt,
               int minDec, bool point, char pointChar) {
    char digits[24];
    int n = 0;
    if (whole != 0) n = int(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
    // sign, padded digits, point, at most 8 decimals (more only as zeros of minDec)
    if (1 + std::max(n, minInt) + 1 + std::max(minDec, 8) > kNumberTextSize) return -1;
    char* at = buf;
    // Same rule as in Format: a value that rounded to zero loses its sign.
    if (negative && (whole != 0 || fraction != 0)) *at++ = '-';
    for (int k = n; k < minInt; ++k) *at++ = '0';
    std::memcpy(at, digits, size_t(n));
    at += n;
    if (point) {
        *at++ = pointChar;
        if (fraction == 0) {   // all zeros: the ones the pattern keeps
            for (int k = 0; k < minDec; ++k) *at++ = '0';
        } else {               // a fraction comes with at most 8 places
            // Filling from the right restores the zeros that the integer does not hold: fraction 5
            // at three places becomes "005". Trailing zeros are then dropped down to minDec.
            char* frac = at;
            for (int k = decimals - 1; k >= 0; --k) {
                frac[k] = char('0' + fraction % 10);
                fraction /= 10;
            }
            int keep = decimals;
            while (keep > minDec && frac[keep - 1] == '0') --keep;
            at += keep;
        }
    }
    return int(at - buf);
}

void AppendByFormat(QByteArray& out, const QVariant& value, const NumberPattern& pattern, char point) {
    out += Format(value, pattern.text(), QStringView(QString(QLatin1Char(point)))).toLatin1();
}

}  // namespace

// buf needs room for kNumberTextSize bytes, the size WriteParts checks against. No terminating
// zero is written, so the returned count is the only end mark.
int FormatInto(char* buf, double number, bool single, const NumberPattern& p, char point) {
    // Format rounds the value to its significant digits first and that to the
    // pattern's places after. Done here in one step on the value itself: the same
    // whenever the value is not within the first rounding's reach of a half at the last
    // place, and every digit left of the places is significant.
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    static constexpr std::uint64_t kUnit[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    const double magnitude = std::fabs(number);
    // Under the limit the scaled value has at most 14 whole digits (6 for single), one fewer than
    // Format keeps. The reach is relative to the value and exceeds the most that Format's first
    // rounding can move it, 5e-15 (5e-7 for single).
    const double limit = single ? 1e6 : 1e14;
    const double reach = single ? 1e-6 : 1e-13;
    if (!std::isfinite(number) || p.decimals_ > 8) return -1;
    const double scaled = magnitude * kScale[p.decimals_];
    if (!(scaled < limit)) return -1;
    const double floor = std::floor(scaled);
    const double rest = scaled - floor;
    // A value that is itself a half at the last place (the product exact) has no more
    // digits than Format keeps: it is rounded away from zero there.
    const bool half = rest == 0.5 && std::fma(magnitude, kScale[p.decimals_], -scaled) == 0;
    // 1.005 at two places scales to about 100.5, too close to a half to decide, and is left to
    // Format. 0.125 scales to exactly 12.5, an exact half, and goes on to become 0.13.
    if (!half && !(std::fabs(rest - 0.5) > scaled * reach)) return -1;
    // Whole and fraction come from one rounded integer, so a carry needs no extra step: 9.96 at
    // one place becomes 100, which splits into 10 and 0.
    const std::uint64_t n = std::uint64_t(floor) + (rest >= 0.5 ? 1 : 0);
    const std::uint64_t unit = kUnit[p.decimals_];
    return WriteParts(buf, number < 0, n / unit, n % unit, p.decimals_, p.minInt_, p.minDec_, p.point_, point);
}

int FormatInto(char* buf, const QVariant& value, const NumberPattern& p, char point) {
    const int type = value.typeId();
    // 0 means a finished, empty text, unlike the -1 that asks for Format.
    if (IsNull(value)) return 0;
    if (type == QMetaType::Double || type == QMetaType::Float)
        return FormatInto(buf, value.toDouble(), type == QMetaType::Float, p, point);
    // Unsigned 64-bit values are left to Format, because the upper half of their range does not
    // fit the signed type read here.
    if (IsIntegerType(type) && type != QMetaType::ULongLong && type != QMetaType::ULong) {
        const qlonglong n = value.toLongLong();
        return WriteParts(buf, n < 0, n < 0 ? 0 - qulonglong(n) : qulonglong(n), 0, p.decimals_, p.minInt_,
                          p.minDec_, p.point_, point);
    }
    return -1;
}

void AppendFormat(QByteArray& out, double number, bool single, const NumberPattern& p, char point) {
    char buf[kNumberTextSize];
    const int n = FormatInto(buf, number, single, p, point);
    // A single must be wrapped as a float again: Format picks 7 or 15 significant digits by the
    // variant's type.
    if (n >= 0) out.append(buf, n);
    else AppendByFormat(out, single ? QVariant(static_cast<float>(number)) : QVariant(number), p, point);
}

void AppendFormat(QByteArray& out, const QVariant& value, const NumberPattern& p, char point) {
    char buf[kNumberTextSize];
    const int n = FormatInto(buf, value, p, point);
    if (n >= 0) out.append(buf, n);
    else AppendByFormat(out, value, p, point);
}

QString Str(const QVariant& value, QStringView point) {
    if (IsNull(value)) return {};
    const int type = value.typeId();
    if (type == QMetaType::Bool) return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) return QString::number(value.toULongLong());
    if (IsIntegerType(type)) return QString::number(value.toLongLong());
    // Types that are not numbers, texts among them, give their own text, without any attempt to
    // read a number from it.
    if (type != QMetaType::Double && type != QMetaType::Float) return value.toString();
    const double d = value.toDouble();
    if (!std::isfinite(d)) return value.toString();
    // Keeps whole numbers free of an exponent: at 7 digits, 12345678 would come out as
    // 1.234568e+07. The bound also keeps the cast within range.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return QString::number(static_cast<qlonglong>(d));
    // A double that equals its single-precision form is written with 7 digits as well, so a float
    // 0.1 that was widened gives 0.1 and not 0.100000001490116.
    const bool single = type == QMetaType::Float || static_cast<double>(static_cast<float>(d)) == d;
    QString text = QString::number(d, 'g', single ? 7 : 15);
    const QString sep = point.isEmpty() ? QString(Global_Functions::DecimalSign()) : point.toString();
    if (sep != QStringLiteral(".")) text.replace(u'.', sep);
    return text;
}

}  // namespace Runtime
