/*
 * Turns the loaded stop values into list entries, positions and visibility flags, and later
 * updates those flags when a mode is picked. SafetyStopListsOf runs first, since SafetyStopChosen
 * only adjusts the lists it built.
 */
#include "devicesettings/safety_stop.h"

#include "common/texts.h"

namespace devicesettings {

SafetyStopLists SafetyStopListsOf(std::int32_t m, bool imperial, WorkingValues& v) {
    using Global_Functions::GetText;
    SafetyStopLists s;
    if (m != 6877) s.time.entries << GetText(439);
    s.time.entries << QStringLiteral("3") << QStringLiteral("5");
    if (m != 6877) return s;
    s.groupShown = true;
    s.mode.entries = QStringList{GetText(439), GetText(441), GetText(811)};
    const int t = v.SafetyTime.isNull() ? 0 : v.SafetyTime.toInt();
    // Bit 16 is the mode with a stop and bit 32 the third mode. 17 gives mode 1 with time position
    // 1, "5"; 32 gives mode 2 and no details.
    s.mode.selected = t == 0 ? 0 : (t & 16) ? 1 : (t & 32) ? 2 : 0;
    if (t != 0 && t != 32) {
        s.detailsShown = true;
        s.time.selected = (t % 16) <= 1 ? t % 16 : 0;
    }
    if (imperial) {
        s.depthUnit = QStringLiteral(" (FT):");
        s.depth.entries = QStringList{"10", "15", "20"};
        int d = v.SafetyDepth.isNull() ? 0 : v.SafetyDepth.toInt();
        if (d > 2 || d < 0) d = 0;
        v.SafetyDepth = d;
        s.depth.selected = d;
    } else {
        s.depthUnit = QStringLiteral(" (M):");
        s.depth.entries = QStringList{"3", "4", "5", "6"};
        // Too large a metric position falls to the last entry, unlike feet, which restart at 0.
        if (v.SafetyDepthM > 3) v.SafetyDepthM = 3;
        s.depth.selected = v.SafetyDepthM;
    }
    return s;
}

void SafetyStopChosen(std::int32_t m, int position, SafetyStopLists& lists) {
    const int withStop = m == 6871 ? 2 : 1;
    lists.mode.selected = position;
    if (position != withStop) {
        lists.detailsShown = false;
        return;
    }
    lists.detailsShown = true;
    // A position already chosen survives; only -1 is replaced.
    if (!lists.time.entries.isEmpty() && lists.time.selected < 0) lists.time.selected = 0;
    if (!lists.depth.entries.isEmpty() && lists.depth.selected < 0) lists.depth.selected = 0;
}

}  // namespace devicesettings
