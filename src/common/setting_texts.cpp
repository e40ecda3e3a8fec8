/*
 * Turns the coded settings and sampling intervals of dive computers into display texts, choosing
 * the meaning of a code by model number. SampleRateText and SettingValueText share SamplingText,
 * which clears Globals::DepthSampling and lets DepthStep set it again, so the flag describes the
 * latest sampling call and must be read before the next one. FormatSettingValue answers settings
 * with fixed choices first and computes with the value only for the remaining names. Its texts
 * carry a decimal point, which SettingTextInLanguage replaces for display.
 */
#include "common/setting_texts.h"

#include "common/current_dive_facts.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "common/code_tables.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace Global_Functions {

namespace {

using CodeTables::IsOneOf;
using CodeTables::NumberOf;

// A value without a number equals nothing, so in the two-way choices of FormatSettingValue it
// takes the second text: a null UNITS value reads the same as 1.
bool Equals(const QVariant& v, double n) {
    const auto d = NumberOf(v);
    return d && *d == n;
}

// A number as the run time writes it into text: no trailing zeros, no leading blank.
QString NumberText(double d) { return QString::number(d, 'g', 15); }

QString Seconds(int n) { return QString::number(n) + u' ' + GetText(749); }

// A depth step: the feet text while the unit flag is imperial, else the metre text.
QString DepthStep(const char* feet, const char* metres) {
    // The flag is set here, where a depth text is made, so the time texts leave it as SamplingText
    // cleared it.
    Globals::DepthSampling = true;
    return QString::fromLatin1(Globals::UnitFlag == 1 ? feet : metres);
}

QString DepthStepOfCode(int step) {
    switch (step) {
    case 0: return DepthStep("2 FT", "0.5 M");
    case 1: return DepthStep("5 FT", "1.5 M");
    // Callers pass only 0 to 2, so this is step 2. The blank at the end of both texts is part of
    // the result.
    default: return DepthStep("10 FT ", "3.0 M ");
    }
}

enum class SamplingCaller { SampleRate, SettingValue };

QString SamplingText(const QVariant& code, const QVariant& modelId, SamplingCaller caller,
                     bool isFreeDive) {
    // Cleared before any return, so that an unknown model or code does not leave the flag of an
    // earlier call standing.
    Globals::DepthSampling = false;
    const auto model = CaseNumber(modelId);
    const auto c = CaseNumber(code);
    const bool settingValue = caller == SamplingCaller::SettingValue;

    if (IsOneOf(model, {6577, 6578, 6580, 6581})) {
        if (!c) return {};
        // These models count depth steps first, then times: code 1 is the second depth step and
        // code 5 is kSecs[2], 10 seconds.
        if (*c >= 0 && *c <= 2) return DepthStepOfCode(int(*c));
        static constexpr int kSecs[] = {2, 5, 10, 15, 20, 25, 30};
        if (*c >= 3 && *c <= 9) return Seconds(kSecs[*c - 3]);
        return {};
    }
    if (IsOneOf(model, {6585, 6588, 6590, 6668, 6669, 6675, 6676, 6678, 6679, 6683, 6782})) {
        if (!c) return {};
        static constexpr int kSecs[] = {2, 15, 30, 60};
        // Here times come first: code 5 is depth step 1, "5 FT" or "1.5 M", where the group above
        // reads it as 10 seconds. The range tests also guard the table index.
        if (*c >= 0 && *c <= 3) return Seconds(kSecs[*c]);
        if (*c >= 4 && *c <= 6) return DepthStepOfCode(int(*c - 4));
        return {};
    }
    // This model and the next have one fixed interval, so the code is not looked at, even when it
    // is null.
    if (IsOneOf(model, {6674})) return settingValue ? QStringLiteral("30 Secs") : Seconds(30);
    if (IsOneOf(model, {6776})) return settingValue ? QStringLiteral("1 Secs") : Seconds(1);
    // Must stay ahead of the list below, which also holds 6868 and would give the setting a time.
    if (settingValue && IsOneOf(model, {6868})) return {};
    if (IsOneOf(model, {6685, 6687, 6766, 6768, 6769, 6771, 6772, 6778, 6789, 6790, 6868, 6870,
                        6871, 6876, 6877})) {
        static constexpr int kSecs[] = {2, 15, 30, 60};
        if (c && *c >= 0 && *c <= 3) return Seconds(kSecs[*c]);
        // A missing or unlisted code still gets a text for these models: 1 second for a setting;
        // for a dive, 1 second when it is a free dive and 60 otherwise.
        if (settingValue) return Seconds(1);
        return Seconds(isFreeDive ? 1 : 60);
    }
    return {};
}

// Whole part of v / 100, the separator, and v modulo 100 in two digits.
QString Hundredths(double v, QChar separator, bool padWhole) {
    // For 130 the whole part is 1 and the rest 30, giving "1:30" or "1.30"; for 5 they are 0 and
    // 05, giving "0:05".
    const double whole = Runtime::Int(v / 100);
    const double rest = std::fmod(Runtime::RoundHalfEven(v), 100.0);
    const QString head = padWhole ? Runtime::Format(whole, u"#0") : NumberText(whole);
    return head + separator + Runtime::Format(rest, u"00");
}

QString OnOff(bool on) { return GetText(on ? 441 : 439); }

}  // namespace

QString SampleRateText(const QVariant& code) {
    const CurrentDiveFacts dive = CurrentDiveNow();
    return SamplingText(code, dive.ModelID, SamplingCaller::SampleRate, dive.IsFreeDive);
}

QString SettingValueText(const QVariant& code, const QVariant& modelId) {
    // The free-dive argument has no effect for a setting, because SamplingText returns before it
    // would use it.
    return SamplingText(code, modelId, SamplingCaller::SettingValue, false);
}

QString DurationText(const QVariant& kind, const QVariant& unit, const QVariant& value) {
    const QString k = kind.toString();
    const QString u = unit.toString();
    const QString v = value.toString();
    // The kind decides how the unit letter is read: "M" is minutes for a time kind, while metres
    // need "m" and another kind. "M" with a depth kind therefore gives the empty text.
    if (k == u"q" || k == u"Q") {
        if (u == u"S") return v + u' ' + GetText(749);
        if (u == u"M") return v + QStringLiteral(" min");
        if (u == u"H") return v + QStringLiteral(" hr");
        return {};
    }
    if (u == u"m") return v + QStringLiteral(" M");
    if (u == u"f") return v + QStringLiteral(" FT");
    return {};
}

QString BarGraphZoneText(const QVariant& level, const QVariant& modelId) {
    const auto& zones = Globals::BarGraphZones.TLBGZones;
    const int z1 = zones[0];
    // The second bound is the sum of two zone widths, cut to a byte. With widths 4 and 3, levels
    // up to 4 fall in the first zone, 5 to 7 in the second and 8 upward in the third.
    const int z12 = static_cast<std::uint8_t>(zones[0] + zones[1]);
    const bool own = IsOneOf(CaseNumber(modelId), {6766, 6768, 6771, 6776, 6778, 6789, 6790,
                                                   6870, 6871, 6876, 6877});
    const auto n = NumberOf(level);
    // Both bounds belong to the lower zone. A level without a number fails both tests and gets the
    // last zone's text.
    if (n && *n <= z1) return GetText(own ? 424 : 728);
    if (n && *n <= z12) return GetText(own ? 731 : 729);
    return GetText(own ? 178 : 730);
}

QString FormatSettingValue(const QString& name, const QVariant& value, const QVariant& units,
                           const QVariant& modelId) {
    const QVariant& v = value;
    const auto model = CaseNumber(modelId);

    if (name == u"GAUGETIMER") return GetText(Equals(v, 1) ? 800 : 801);
    if (name == u"MAINTIME") return GetText(Equals(v, 0) ? 815 : 816);
    if (name == u"DATE") return GetText(Equals(v, 0) ? 779 : 780);
    if (name == u"NDL") return Equals(v, 0) ? QStringLiteral("KLOM") : QStringLiteral("RQ+");
    if (name == u"UNITS") return GetText(Equals(v, 0) ? 347 : 405);
    if (name == u"HOUR") return Equals(v, 0) ? QStringLiteral("12") : QStringLiteral("24");
    if (name == u"WATER") {
        // The stored value has opposite senses by model: 1 means on for the listed ones, 0 means
        // on for the rest.
        const bool onAtOne = IsOneOf(model, {6674, 6675, 6676, 6766, 6768, 6771, 6776, 6778,
                                             6782, 6877});
        return OnOff(Equals(v, onAtOne ? 1 : 0));
    }
    // Goes by the current dive's model and not by modelId, and changes Globals::DepthSampling as a
    // side effect.
    if (name == u"DIVESAMPLE") return SampleRateText(v);
    if (name == u"DEEPSTOP" || name == u"CONSERVATIVE" || name == u"DEPTH1ALARM" ||
        name == u"DEPTH2ALARM" || name == u"DEPTH3ALARM")
        return OnOff(Equals(v, 1));
    if (name == u"FO2" || name == u"AUDIBLEALARM" || name == u"EDTALARM")
        return OnOff(Equals(v, 0));
    // True is stored as -1 here, so a 1 shows as off.
    if (name == u"TANK1ON" || name == u"TANK2ON" || name == u"TANK3ON") return OnOff(Equals(v, -1));
    if (name == u"TMT23USE") return Equals(v, 0) ? QStringLiteral("SELF") : QStringLiteral("BUDDY");
    if (name == u"SAFETYTIME") {
        if (Equals(v, 0)) return QStringLiteral("3 ") + GetText(409);
        if (Equals(v, 1)) return QStringLiteral("5 ") + GetText(409);
        return {};
    }

    // The rows below compute with the value; a setting without one shows nothing.
    const bool numeric = name == u"BACKLIGHT" || name == u"EDT" || name == u"SAFETYDEPTH" ||
                         name == u"PO2" || name == u"PO2GAS1" || name == u"PO2GAS2" ||
                         name == u"PO2GAS3";
    if (!numeric) return {};
    const auto n = NumberOf(v);
    if (!n) return {};
    // The code counts steps of five seconds: 2 gives "10 secs".
    if (name == u"BACKLIGHT") return NumberText(*n * 5) + QStringLiteral(" secs");
    if (name == u"EDT") {
        // For these models the stored value is shown as it stands; for the others 130 becomes
        // "1:30".
        if (IsOneOf(model, {6789, 6790, 6870, 6871, 6876})) return v.toString();
        return Hundredths(*n, u':', true);
    }
    if (name == u"SAFETYDEPTH") {
        // Code 2 gives 10 + 5 * 2 = "20 FT" when units is 0, else 3 + 2 = "5 M"; null units count
        // as metric.
        if (Equals(units, 0)) return NumberText(10 + 5 * *n) + QStringLiteral(" FT");
        return NumberText(3 + *n) + QStringLiteral(" M");
    }
    // Only the PO2 names get this far: 140 gives "1.40".
    return Hundredths(*n, u'.', false);
}

QString SettingTextInLanguage(const QString& text) {
    const QChar sign = DecimalSign();
    QString out = text;
    // Starting at 1 and stopping one short of the end gives every tested character two neighbours;
    // texts under three characters skip the loop. With a comma as the sign, "0.5 M" becomes "0,5
    // M".
    for (qsizetype i = 1; i + 1 < out.size(); ++i)
        if (out[i] == u'.' && out[i - 1].isDigit() && out[i + 1].isDigit()) out[i] = sign;
    return out;
}

}  // namespace Global_Functions
