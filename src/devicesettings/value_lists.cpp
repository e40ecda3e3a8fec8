/*
 * Builds the entries of the settings lists and works out from the working value which entry to
 * select. In the evenly spaced lists a position is (value - first) / step, moved up by one where
 * an off entry leads. Builders that take the working values by non-const reference may change
 * them, so building a list can affect what is saved later. TurnPsiChosen and EndPsiChosen go the
 * other way, from a chosen entry back to the working value.
 */
#include "devicesettings/value_lists.h"

#include "common/model_tables.h"
#include "common/setting_texts.h"
#include "common/texts.h"
#include "devicesettings/staging_save.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace devicesettings {

namespace {

bool In(std::int32_t m, std::initializer_list<int> models) {
    return std::find(models.begin(), models.end(), m) != models.end();
}

QStringList Numbers(int from, int to, int step, const QString& suffix = {}) {
    QStringList list;
    // `to` is included when the steps land on it, as they do for the ranges used here: 69 to 205
    // by 17 gives nine entries.
    for (int n = from; n <= to; n += step) list << QString::number(n) + suffix;
    return list;
}

// A position inside the list, else none.
int Within(int position, const ValueList& list) {
    return position >= 0 && position < list.entries.size() ? position : -1;
}

template <typename T>
T Clamp(T v, int lo, int hi) {
    return T(std::clamp<int>(v, lo, hi));
}

QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

// For these models text 439 is the first entry of the depth and DTR lists, which moves the depths
// up by one position.
bool IsOffEntryModel(std::int32_t m) { return In(m, {6778, 6789, 6790, 6870, 6871, 6876}); }
// Metric lists for these models run in steps of 1 M and 5 BAR over separate metric values
// (MaxDepthM, TurnPsiM, EndPsiM). For other models the metric position comes from the imperial
// value.
bool IsFineMetricModel(std::int32_t m) {
    return In(m, {6685, 6687, 6766, 6768, 6769, 6771, 6772, 6776, 6778, 6789, 6790, 6870, 6871, 6876, 6877});
}
bool IsPressureAlarmModel(std::int32_t m) { return In(m, {6590, 6669, 6766, 6771, 6778, 6868, 6871, 6876, 6877}); }
// For these models a chosen pressure is read from the entry's text; for others it is computed from
// the position.
bool IsTextValuedPressureModel(std::int32_t m) { return In(m, {6766, 6771, 6778, 6871, 6876, 6877}); }
bool IsMinuteEdtModel(std::int32_t m) { return In(m, {6789, 6790, 6870, 6871, 6876}); }

ValueList MaxDepthList(std::int32_t m, bool imperial, WorkingValues& v) {
    ValueList list;
    const bool off = IsOffEntryModel(m);
    if (off) list.entries << Global_Functions::GetText(439);
    if (imperial) {
        list.entries << Numbers(30, 330, 10, QStringLiteral(" FT"));
        if (off) {
            // Position 0 is the off entry, so 60 gives (60 - 30) / 10 + 1 = 4. The value itself is
            // left alone here; one beyond the list, such as 400, selects nothing.
            list.selected = v.MaxDepth == 0 ? 0 : Within((v.MaxDepth - 30) / 10 + 1, list);
        } else {
            v.MaxDepth = Clamp(v.MaxDepth, 30, 330);
            list.selected = (v.MaxDepth - 30) / 10;
        }
    } else if (IsFineMetricModel(m)) {
        list.entries << Numbers(10, 100, 1, QStringLiteral(" M"));
        v.MaxDepthM = Clamp(v.MaxDepthM, 10, 100);
        // 10 M sits at position 1 behind an off entry and at 0 without one, so 25 M selects 16 or
        // 15.
        list.selected = v.MaxDepthM - (off ? 9 : 10);
    } else {
        // These entries match the feet list position by position, 31 in both, and MaxDepth stays
        // in feet: 60 selects position 3, shown as 19 M.
        list.entries << Numbers(10, 100, 3, QStringLiteral(" M"));
        v.MaxDepth = Clamp(v.MaxDepth, 30, 330);
        list.selected = Within((v.MaxDepth - 30) / 10 + (off ? 1 : 0), list);
    }
    return list;
}

ValueList TurnPsiList(std::int32_t m, bool imperial, WorkingValues& v) {
    ValueList list;
    list.entries << QStringLiteral("OFF");
    if (!imperial && IsFineMetricModel(m)) {
        list.entries << Numbers(70, 205, 5, QStringLiteral(" BAR"));
        // A pressure out of range is reset to 0, the OFF entry. 100 BAR selects (100 - 70) / 5 + 1
        // = 7.
        if (v.TurnPsiM < 1 || v.TurnPsiM > 205) {
            v.TurnPsiM = 0;
            list.selected = 0;
        } else {
            list.selected = Within((v.TurnPsiM - 70) / 5 + 1, list);
        }
        return list;
    }
    // Both unit lists have nine pressures after OFF, so one formula on the PSI value serves both:
    // 1500 selects position 3, shown as 1500 PSI or 103 BAR.
    list.entries << (imperial ? Numbers(1000, 3000, 250, QStringLiteral(" PSI")) : Numbers(69, 205, 17, QStringLiteral(" BAR")));
    if (v.TurnPsi < 1 || v.TurnPsi > 3000) {
        v.TurnPsi = 0;
        list.selected = 0;
    } else {
        list.selected = Within((v.TurnPsi - 1000) / 250 + 1, list);
    }
    return list;
}

ValueList EndPsiList(std::int32_t m, bool imperial, WorkingValues& v) {
    ValueList list;
    if (!imperial && IsFineMetricModel(m)) {
        list.entries << Numbers(20, 105, 5, QStringLiteral(" BAR"));
        if (v.EndPsiM < 1 || v.EndPsiM > 105) {
            v.EndPsiM = 0;
            list.selected = 0;
        } else {
            // With no OFF entry in front there is no + 1: 50 BAR selects position 6.
            list.selected = Within((v.EndPsiM - 20) / 5, list);
        }
        return list;
    }
    list.entries << (imperial ? Numbers(300, 1500, 100, QStringLiteral(" PSI")) : Numbers(20, 104, 7, QStringLiteral(" BAR")));
    if (v.EndPsi < 1 || v.EndPsi > 1500) {
        v.EndPsi = 0;
        list.selected = 0;
    } else {
        // The PSI value gives the position in both units: 500 selects 2, shown as 500 PSI or 34
        // BAR.
        list.selected = Within((v.EndPsi - 300) / 100, list);
    }
    return list;
}

EdtLists EdtList(std::int32_t m, WorkingValues& v) {
    EdtLists lists;
    if (IsMinuteEdtModel(m)) {
        lists.minutesShown = false;
        // For these models EDT is plain minutes, with 0 or less selecting the off entry: 45
        // selects (45 - 10) / 5 + 1 = 8.
        lists.first.entries << Global_Functions::GetText(439) << Numbers(10, 180, 5);
        if (v.EDT > 180) v.EDT = 180;
        lists.first.selected = v.EDT <= 0 ? 0 : Within((v.EDT - 10) / 5 + 1, lists.first);
        return lists;
    }
    lists.first.entries = Numbers(0, 3, 1);
    for (int n = 0; n <= 55; n += 5) lists.minutes.entries << Two(n);
    // Here EDT holds hours * 100 + minutes: 130 selects hours 1 and minutes position 6, "30".
    lists.first.selected = Within(v.EDT / 100, lists.first);
    lists.minutes.selected = Within((v.EDT % 100) / 5, lists.minutes);
    return lists;
}

QString EdtMinutesAfterChoice(const QString& hoursText, const QString& minutesText) {
    const double hours = TextValue(hoursText);
    double minutes = TextValue(minutesText);
    QString shown = minutesText;
    // "30" beside 3 hours becomes "00", and "05" beside 0 hours becomes "10"; "05" beside 1 hour
    // stays as it is.
    if (hours == 3 && minutes > 0) {
        shown = QStringLiteral("00");
        minutes = 0;
    }
    if (hours == 0 && minutes < 10) shown = QStringLiteral("10");
    return shown;
}

ValueList DtrList(std::int32_t m, WorkingValues& v) {
    ValueList list;
    list.entries << (IsOffEntryModel(m) ? Global_Functions::GetText(439) : QStringLiteral("00"));
    for (int n = 1; n <= 20; ++n) list.entries << Two(n);
    if (v.DTR > 20) v.DTR = 20;
    // Entry n stands for the value n, so the value is its own position.
    list.selected = Within(v.DTR, list);
    return list;
}

ValueList PO2List(std::int16_t& value) {
    ValueList list;
    for (int p = 120; p <= 160; p += 10) list.entries << QStringLiteral("%1.%2").arg(p / 100).arg(Two(p % 100));
    // The value is in hundredths, 120 being shown as 1.20. Resetting an outside value to 120 keeps
    // the position below within 0 to 4.
    if (value < 120 || value > 160) value = 120;
    list.selected = (value - 120) / 10;
    return list;
}

ValueList NiBarList(std::int32_t m, std::uint8_t segments, const WorkingValues& v) {
    ValueList list;
    const int last = m == 6877 ? segments - 1 : segments;
    for (int n = 1; n <= last; ++n)
        list.entries << QStringLiteral("%1 (%2)").arg(n).arg(Global_Functions::BarGraphZoneText(n, m));
    // Entries count from 1, so segment 3 is at position 2 and a value of 0 selects nothing.
    list.selected = Within(int(v.MaxNiBG) - 1, list);
    return list;
}

ValueList AtrList(std::int32_t m, const WorkingValues& v) {
    ValueList list;
    if (In(m, {6590, 6868})) {
        list.entries = Numbers(0, 60, 5);
        list.selected = Within(v.MaxAtrBG, list);
    } else {
        list.entries = QStringList{"0", "5", "10", "20", "30", "40", "50", "60"};
        // The value counts steps of five, but from 10 on the list moves in tens: 1 selects "5", 2
        // selects "10", 4 selects position 3, "20".
        list.selected = Within(v.MaxAtrBG < 2 ? v.MaxAtrBG : v.MaxAtrBG / 2 + 1, list);
    }
    return list;
}

ValueList BacklightList(std::int32_t m, WorkingValues& v) {
    ValueList list;
    if (m == 6771) return list;
    if (In(m, {6674, 6675, 6676, 6766, 6768, 6782, 6789, 6790, 6870, 6876, 6877})) {
        list.entries = QStringList{"0", "5", "10"};
    } else if (In(m, {6776, 6778})) {
        list.entries = QStringList{"0", "5", "10", "30", "60"};
    } else if (m == 6871) {
        list.entries = QStringList{"5", "10", "15"};
    } else {
        list.entries = QStringList{"0", "3", "7"};
    }
    const int count = int(list.entries.size());
    if (m == 6871) {
        // This model counts its entries from 1, so 1 is "5" and a value above 3 is lowered to 3,
        // "15".
        if (v.Backlight > count) v.Backlight = std::uint8_t(count);
        list.selected = Within(int(v.Backlight) - 1, list);
    } else {
        // Elsewhere the value is the position itself, and one past the end falls back to the
        // second entry rather than the last.
        if (v.Backlight > count - 1) v.Backlight = 1;
        list.selected = Within(v.Backlight, list);
    }
    return list;
}

ValueList BacklightLevelList(WorkingValues& v) {
    ValueList list;
    list.entries = QStringList{"5", "25", "50", "75", "100"};
    std::uint8_t& l = v.BacklightLevel;
    l = l < 5 ? 5 : l <= 25 ? 25 : l <= 50 ? 50 : l <= 75 ? 75 : 100;
    // Integer division turns the level into its position: 5 gives 0, 25 gives 1, 100 gives 4.
    list.selected = l / 25;
    return list;
}

ValueList SampleRateList(std::int32_t m, bool imperial, const WorkingValues& v) {
    ValueList list;
    const QStringList times{"2  Secs", "15 Secs", "30 Secs", "60 Secs"};
    if (In(m, {6585, 6590, 6669, 6675, 6676, 6782})) {
        list.entries = times;
        list.entries << (imperial ? QStringList{"2  FT", "5  FT", "10 FT"} : QStringList{"0.5 M", "1.5 M", "3.0 M"});
    } else if (In(m, {6678, 6766, 6768, 6771, 6778, 6789, 6790, 6868, 6870, 6871, 6876, 6877})) {
        list.entries = times;
    } else if (m == 6674) {
        list.entries = QStringList{"30 Secs"};
    } else if (m == 6776) {
        list.entries = QStringList{"1 Secs"};
    }
    // DiveSample is itself the position, so the order of the entries must not change: 4 is "2  FT"
    // or "0.5 M", and selects nothing where the model has just the four times.
    list.selected = Within(v.DiveSample, list);
    return list;
}

void TurnPsiChosen(std::int32_t m, bool imperial, int position, const QString& text, WorkingValues& v) {
    if (IsTextValuedPressureModel(m)) {
        // The number goes to the value of the unit shown: "100 BAR" sets TurnPsiM to 100, and
        // "OFF" has no number and gives 0.
        const auto n = std::int16_t(std::nearbyint(TextValue(text)));
        (imperial ? v.TurnPsi : v.TurnPsiM) = n;
    } else {
        // Reverses TurnPsiList, in PSI whatever unit is shown: position 3 gives 1500, while
        // position 0 gives 750, which is below the first pressure and becomes 0 for OFF.
        const int psi = position * 250 + 750;
        v.TurnPsi = std::int16_t(psi < 1000 ? 0 : psi);
    }
}

void EndPsiChosen(std::int32_t m, bool imperial, int position, const QString& text, WorkingValues& v) {
    if (IsTextValuedPressureModel(m)) {
        const auto n = std::int16_t(std::nearbyint(TextValue(text)));
        (imperial ? v.EndPsi : v.EndPsiM) = n;
    } else {
        v.EndPsi = std::int16_t(position * 100 + 300);
    }
}

}  // namespace devicesettings
