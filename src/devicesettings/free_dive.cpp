/*
 * Builds the choice lists for three rising depths and for the FDW settings. FreeDepthListsOf first
 * brings the stored depths into rising order and then fills the lists; FreeDepthChosen stores a
 * pick, pushes later depths up and rebuilds only the lists after it. Both change the caller's
 * WorkingValues, where feet and metres are kept apart and never converted here.
 */
#include "devicesettings/free_dive.h"

#include "devicesettings/staging_save.h"

#include <cmath>

namespace devicesettings {

namespace {

// A position outside the list becomes -1, nothing selected. A start beyond the end gives an empty
// list, as for the second depth when the first is 330 FT.
ValueList Range(int from, int to, int step, const char* suffix, int position) {
    ValueList l;
    for (int n = from; n <= to; n += step) l.entries << QString::number(n) + QLatin1String(suffix);
    l.selected = position >= 0 && position < l.entries.size() ? position : -1;
    return l;
}

// Null counts as 0 and fractions are cut off.
int Feet(const QVariant& v) { return v.isNull() ? 0 : int(v.toDouble()); }

// `from` is the number, counted from 1, of the first depth that may move. The second is settled
// before the third is compared with it: 50, 40, 60 becomes 50, 60, 70.
void RaiseFeet(WorkingValues& v, int from) {
    if (from <= 2 && Feet(v.MaxDepth2) <= Feet(v.MaxDepth1)) v.MaxDepth2 = Feet(v.MaxDepth1) + 10;
    if (from <= 3 && Feet(v.MaxDepth3) <= Feet(v.MaxDepth2)) v.MaxDepth3 = Feet(v.MaxDepth2) + 10;
}
void RaiseMetres(WorkingValues& v, int from) {
    if (from <= 2 && v.MaxDepth2M <= v.MaxDepth1M) v.MaxDepth2M = std::int16_t(v.MaxDepth1M + 1);
    if (from <= 3 && v.MaxDepth3M <= v.MaxDepth2M) v.MaxDepth3M = std::int16_t(v.MaxDepth2M + 1);
}

// Each later list starts one step above the depth before it, so positions are relative: with
// depths 50 and 80 the second list starts at 60 FT and position 2 is 80 FT.
ValueList FeetList(int k, const WorkingValues& v) {
    const int d1 = Feet(v.MaxDepth1), d2 = Feet(v.MaxDepth2), d3 = Feet(v.MaxDepth3);
    if (k == 0) return Range(30, 330, 10, " FT", (d1 - 30) / 10);
    if (k == 1) return Range(d1 + 10, 330, 10, " FT", (d2 - d1 - 10) / 10);
    return Range(d2 + 10, 330, 10, " FT", (d3 - d2 - 10) / 10);
}
ValueList MetreList(int k, const WorkingValues& v) {
    if (k == 0) return Range(10, 100, 1, " M", v.MaxDepth1M - 10);
    if (k == 1) return Range(v.MaxDepth1M + 1, 100, 1, " M", v.MaxDepth2M - v.MaxDepth1M - 1);
    return Range(v.MaxDepth2M + 1, 100, 1, " M", v.MaxDepth3M - v.MaxDepth2M - 1);
}

}  // namespace

FreeDepthLists FreeDepthListsOf(std::int32_t m, bool imperial, WorkingValues& v) {
    FreeDepthLists lists;
    if (imperial) {
        if (Feet(v.MaxDepth1) == 0) v.MaxDepth1 = 30;
        // Must precede the lists, whose starts depend on the raised depths.
        RaiseFeet(v, 2);
        for (int k = 0; k < 3; ++k) lists[k] = FeetList(k, v);
    } else if (IsFineMetricModel(m)) {
        if (v.MaxDepth1M < 10) v.MaxDepth1M = 10;
        RaiseMetres(v, 2);
        for (int k = 0; k < 3; ++k) lists[k] = MetreList(k, v);
    }
    return lists;
}

void FreeDepthChosen(std::int32_t m, bool imperial, int index, const QString& text, WorkingValues& v,
                     FreeDepthLists& lists) {
    if (index < 0 || index > 2) return;
    const double depth = TextValue(text);
    if (imperial) {
        QVariant* feet[3] = {&v.MaxDepth1, &v.MaxDepth2, &v.MaxDepth3};
        *feet[index] = depth;
        // The pick is depth number index + 1, so raising starts at the next one; for the last
        // depth this passes 4 and moves nothing. Picking 60 before 40 and 50 gives 60, 70, 80.
        RaiseFeet(v, index + 2);
        for (int k = index + 1; k < 3; ++k) lists[k] = FeetList(k, v);
    } else {
        if (!IsFineMetricModel(m)) return;
        std::int16_t* metres[3] = {&v.MaxDepth1M, &v.MaxDepth2M, &v.MaxDepth3M};
        *metres[index] = std::int16_t(std::nearbyint(depth));
        RaiseMetres(v, index + 2);
        for (int k = index + 1; k < 3; ++k) lists[k] = MetreList(k, v);
    }
    // The picked list keeps its entries, since they depend only on earlier depths. Text not among
    // them selects -1.
    lists[index].selected = int(lists[index].entries.indexOf(text));
}

ValueList FdwEdtList() {
    ValueList l;
    l.entries << QStringLiteral("OFF");
    // Starts at 05, so 05 is position 1 and 30 is position 26.
    for (int n = 5; n <= 30; ++n) l.entries << QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    l.selected = 0;
    return l;
}

ValueList FdwSrtList() {
    ValueList l;
    l.entries << QStringLiteral("OFF");
    for (int n = 1; n <= 30; ++n) l.entries << QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    l.selected = 0;
    return l;
}

ValueList FdwRdiList(bool imperial, const WorkingValues& v) {
    ValueList l;
    l.entries << QStringLiteral("OFF");
    if (imperial) {
        for (int n = 10; n <= 100; n += 10) l.entries << QString::number(n) + QStringLiteral(" FT");
    } else {
        for (int n = 3; n <= 33; n += 3) l.entries << QString::number(n) + QStringLiteral(" M");
    }
    // OFF holds position 0, so 30 feet or 9 metres both give position 3. In feet, 120 gives 12 and
    // is held at 10, "100 FT".
    const int position = imperial ? v.FdwRDI / 10 : v.FdwRDIMetric / 3;
    // A stored interval beyond the list shows its last entry rather than nothing.
    l.selected = std::min<int>(position, int(l.entries.size()) - 1);
    return l;
}

FdwBdsiLists FdwBdsiListsOf() {
    FdwBdsiLists l;
    l.minutes.entries << QStringLiteral("0") << QStringLiteral("1");
    for (int n = 0; n <= 59; ++n) l.seconds.entries << QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    // Starts at 1 minute 00 seconds.
    l.minutes.selected = 1;
    l.seconds.selected = 0;
    return l;
}

// Caps the interval at 1:00 by putting the seconds back to 00 whenever minute 1 is selected.
void FdwBdsiChosen(FdwBdsiLists& l) {
    if (!l.minutes.entries.isEmpty() && !l.seconds.entries.isEmpty() && l.minutes.selected == 1) l.seconds.selected = 0;
}

}  // namespace devicesettings
