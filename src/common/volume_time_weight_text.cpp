/*
 * Converts volumes, weights, speeds and durations between the units the log keeps and the texts
 * shown and typed. Going out, a value is converted unrounded and then rounded once, in
 * RoundedText, through Runtime::Format; only the h:mm text is put together separately. Coming in,
 * ReadTypedNumber parses the text, the number is converted back, and Checked refuses what is out
 * of range, while ReadDecimalMinutes clamps instead. The functions share no state.
 */
#include "common/volume_time_weight_text.h"

#include "common/vb_runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Global_Functions {
namespace {

constexpr double kLitersPerCuFt = 28.31684;
constexpr double kLbPerKg = 2.2046;
constexpr double kKmhPerKnot = 1.852;

bool Imperial(int unitFlag) { return unitFlag == 1; }

// A number in the range a stored value can take: beyond it a reading is refused
// rather than stored as something else.
TypedNumber Checked(TypedNumber n, double value) {
    // An empty or refused reading passes through unchanged, so callers may convert n.value without
    // first asking whether there was a number.
    if (!n.ok()) return n;
    // NaN compares false with any bound, hence the separate finite test. The bound is the same on
    // both sides, so -2147483648 is refused too.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<std::int32_t>::max())) {
        n.kind = TypedNumber::Kind::Refused;
        n.value = 0;
        return n;
    }
    n.value = value;
    return n;
}

double RoundAway(double value, int decimals) {
    // The product can fall just under a half: 1.005 * 100 is 100.49999999999999, which 15 digits
    // turn into 100.5, so the result is 1.01 and not 1.
    const double scale = std::pow(10.0, decimals);
    // Through the decimal digits of the value (15 significant), so that 2.675 is 2.68.
    return std::round(QString::number(value * scale, 'g', 15).toDouble()) / scale;
}

}  // namespace

double ExactLitersOfCuFt(double cubicFeet) { return cubicFeet * kLitersPerCuFt; }
double ExactCuFtOfLiters(double liters) { return liters / kLitersPerCuFt; }
double ExactKgOfLb(double pounds) { return pounds / kLbPerKg; }
double ExactKmhOfKnots(double knots) { return knots * kKmhPerKnot; }

QString RoundedText(double value, int decimals, bool fixed) {
    if (!std::isfinite(value)) return {};
    // The final 0 keeps one integer digit, so 0.4 without decimals is "0". Two decimals give
    // "##0.##", or "##0.00" when fixed.
    QString pattern = QStringLiteral("##0");
    if (decimals > 0) pattern += u'.' + QString(decimals, fixed ? u'0' : u'#');
    // Format rounds half away from zero on the decimal digits of the exact value.
    QString text = Runtime::Format(QVariant(value), pattern);
    // Format writes the separator whenever the pattern has a point: 12 by "##0.##" ends in a bare
    // separator, which is cut off here.
    if (!text.isEmpty() && !text.back().isDigit()) text.chop(1);
    // "-0" and "-0,00": nothing below zero is left after rounding.
    if (text.startsWith(u'-') && std::none_of(text.begin(), text.end(), [](QChar c) { return c > u'0' && c <= u'9'; }))
        text.remove(0, 1);
    return text;
}

int SignificantPlaces(double value, int significant) {
    // Zero has no finite logarithm to turn into a magnitude.
    if (!std::isfinite(value) || value == 0) return 0;
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    // For three significant digits, 0.0123 has magnitude -2 and gets 4 places; 12345 has magnitude
    // 4, and the resulting -2 is held at 0.
    return std::clamp(significant - 1 - magnitude, 0, 20);
}

QString VolumeText(double cubicFeet, int unitFlag, int decimals, bool fixed) {
    return RoundedText(Imperial(unitFlag) ? cubicFeet : ExactLitersOfCuFt(cubicFeet), decimals, fixed);
}

QString WeightText(double pounds, int unitFlag, int decimals, bool fixed) {
    return RoundedText(Imperial(unitFlag) ? pounds : ExactKgOfLb(pounds), decimals, fixed);
}

QString SpeedText(double knots, int unitFlag, int decimals, bool fixed) {
    return RoundedText(Imperial(unitFlag) ? knots : ExactKmhOfKnots(knots), decimals, fixed);
}

QString WholeMinutesText(double minutes) { return RoundedText(minutes, 0); }

QString DecimalMinutesText(double seconds, int decimals) { return RoundedText(seconds / 60, decimals); }

QString WholeMinutesText(const QVariant& minutes) {
    if (Runtime::IsNull(minutes)) return {};
    try {
        // ToNumber returns a double, which selects the overload above, so this does not call
        // itself.
        return WholeMinutesText(Runtime::ToNumber(minutes));
    } catch (const Runtime::ValueError&) {
        return minutes.toString();
    }
}

QString HoursMinutesText(double minutes) {
    if (!std::isfinite(minutes)) return {};
    // Rounding comes before the split into hours and minutes: 59.6 becomes 60 and "1:00", never
    // "0:60".
    const double whole = std::round(minutes);
    const bool negative = whole < 0;
    // The split works on the magnitude, so -65 gives "-1:05" with a single sign in front.
    const qint64 all = qint64(std::fabs(whole));
    const QString text = QString::number(all / 60) + u':' + QStringLiteral("%1").arg(all % 60, 2, 10, QLatin1Char('0'));
    return negative ? u'-' + text : text;
}

TypedNumber ReadVolume(const QString& text, int unitFlag) {
    const TypedNumber n = ReadTypedNumber(text);
    return Checked(n, Imperial(unitFlag) ? n.value : ExactCuFtOfLiters(n.value));
}

double PoundsOfTyped(double typed, int unitFlag) { return Imperial(unitFlag) ? typed : typed * kLbPerKg; }

double KnotsOfTyped(double typed, int unitFlag) {
    // 10 km/h is 5.39957 knots and is kept as 5.4; typed knots are rounded to three places as
    // well.
    return RoundAway(Imperial(unitFlag) ? typed : typed / kKmhPerKnot, 3);
}

TypedNumber ReadWeight(const QString& text, int unitFlag) {
    const TypedNumber n = ReadTypedNumber(text);
    return Checked(n, PoundsOfTyped(n.value, unitFlag));
}

TypedNumber ReadSpeed(const QString& text, int unitFlag) {
    const TypedNumber n = ReadTypedNumber(text);
    return Checked(n, KnotsOfTyped(n.value, unitFlag));
}

TypedNumber ReadWholeMinutes(const QString& text) {
    const TypedNumber n = ReadTypedNumber(text);
    return Checked(n, std::round(n.value));
}

TypedNumber ReadDecimalMinutes(const QString& text) {
    TypedNumber n = ReadTypedNumber(text);
    if (!n.ok()) return n;
    constexpr double top = std::numeric_limits<std::int32_t>::max();
    constexpr double bottom = std::numeric_limits<std::int32_t>::min();
    const double seconds = RoundAway(n.value * 60, 0);
    // std::clamp would hand a NaN back unchanged, so it is made 0 first.
    n.value = std::isnan(seconds) ? 0 : std::clamp(seconds, bottom, top);
    return n;
}

TypedNumber ReadHoursMinutes(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(u':');
    if (colon < 0) return ReadWholeMinutes(t);
    TypedNumber n;
    const QString hoursText = t.left(colon).trimmed(), minutesText = t.mid(colon + 1).trimmed();
    // The sign is taken off the hours and put on the total: "-1:05" is -65, not -55, and "-0:30"
    // keeps its minus.
    const bool negative = hoursText.startsWith(u'-');
    const TypedNumber h = ReadTypedNumber(negative ? hoursText.mid(1) : hoursText);
    const TypedNumber m = ReadTypedNumber(minutesText);
    const auto whole = [](const TypedNumber& x) { return x.ok() && x.value >= 0 && x.value == std::floor(x.value); };
    const bool minutesPlain = minutesText.size() == 2 && minutesText[0].isDigit() && minutesText[1].isDigit();
    // Hours may be missing (":30" is 30) but not after a minus. "1:5", "1:75" and "--1:05" are
    // refused.
    if (!(whole(h) || (h.empty() && !negative)) || !whole(m) || !minutesPlain || m.value >= 60) {
        n.kind = TypedNumber::Kind::Refused;
        return n;
    }
    n.kind = TypedNumber::Kind::Number;
    const double minutes = h.value * 60 + m.value;
    return Checked(n, negative ? -minutes : minutes);
}

}  // namespace Global_Functions
