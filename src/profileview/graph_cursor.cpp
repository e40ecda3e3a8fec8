/*
 * Turns a time or an arrow key into a sample index, and a sample index into the values the
 * simulated display shows. The index functions change nothing themselves: the caller stores the
 * result and later hands it to BuildReadOut. The read-out mixes raw sample fields, the formatted
 * table cells of the same sample and facts of the whole dive.
 */
#include "profileview/graph_cursor.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "profileview/graph_scale.h"
#include "profileview/graph_widget.h"
#include "profileview/profile_samples.h"

#include <QVariant>
#include <algorithm>

namespace profileview {

// The scan relies on times that do not decrease. With times 0, 10 and 20 a click at 12 stops at
// index 2, and one at 25 runs off the end and is pulled back to 2. An empty dive leaves i and n
// both 0, hence the -1.
int CursorIndexAtTime(const ProfileDive& dive, double seconds) {
    const int n = dive.SampleCount();
    int i = 0;
    while (i < n && dive.Samples[i].Time < seconds) ++i;
    return i == n ? n - 1 : i;
}

int MovedCursorIndex(int index, int key, int sampleCount) {
    if (key == Qt::Key_Left && index > 0) return index - 1;
    if (key == Qt::Key_Right && index < sampleCount - 1) return index + 1;
    return index;
}

float GetPartialMaxDepth(const ProfileDive& dive, int n) {
    float deepest = 0;
    for (int i = 0; i <= n && i < dive.SampleCount(); ++i) deepest = std::max(deepest, dive.Samples[i].Depth);
    return deepest;
}

double SecondCurveValue(const ProfileSample& sample, std::uint8_t graphMode) {
    switch (graphMode) {
        case kDepthPressure: return sample.PSI;
        case kDepthAirTime: return sample.ATR;
        case kDepthTemperature: return sample.Temp;
        default: return 0;
    }
}

ReadOut BuildReadOut(const ProfileDive& dive, int k) {
    const DiveFacts& f = dive.Facts;
    const ProfileSample& s = dive.Samples[k];
    const SampleCells cells = dive.Cells(k);
    // Table columns count from 1, the array of cells from 0.
    const auto cell = [&cells](int column) -> const QString& { return cells[size_t(column - 1)]; };
    const int ascentScale = Globals::BarGraphZones.VARISegments;
    auto number = [&](int column) { return Runtime::Val(cell(column)); };
    ReadOut r;
    r.unitFlag = Globals::UnitFlag;
    r.tooFast = Global_Functions::IsBarGraphAtLimit(ascentScale, s.Vari);
    r.statusText = r.tooFast ? Global_Functions::GetText(687) : cell(kColStatus);

    r.linkState = !dive.ShowTankPressure ? 0 : s.LostLink ? 1 : 2;
    // From the deepest moment on the record's maximum is shown; before it, the running maximum of
    // the samples up to k, so a later depth is not shown early.
    r.maxDepth = dive.DeepestTime <= s.Time ? Global_Functions::ToDisplayDepth(QVariant(dive.MaxDiveDepth))
                                            : GetPartialMaxDepth(dive, k);
    const bool deepMode = f.IsGaugeDive || f.IsFreeDive;
    const double limit = r.unitFlag == 1 ? (deepMode ? 400 : 330) : (deepMode ? 120 : 100);
    r.maxDepthDashed = r.maxDepth > limit;

    r.tank = static_cast<int>(number(kColTank));
    if (r.tank >= 1 && r.tank <= 4) {
        r.gas = f.FO2[static_cast<size_t>(r.tank - 1)];
        // State 3 replaces 1 or 2 only; a dive that shows no transmitter data stays at 0.
        if (!f.IsDL7() && r.linkState > 0 && !f.IsTankOn(r.tank)) {
            r.linkState = 3;
            r.gasWordTank = r.tank;
        }
    } else {
        r.gas = deepMode ? 0 : f.FO2[0];
    }

    r.stopDepth = number(kColStopDepth);
    r.deco = r.stopDepth > 0;
    r.timeText = r.deco ? cell(kColDeco) : cell(kColDTR);
    if (f.IsFreeDive)
        r.violation = dive.MaxTLBG != 0 && s.TLBG >= dive.MaxTLBG;
    else
        r.violation = s.StatusCode != 0 && IsViolationDive(f.ModelID, s.StatusCode, f.IsGaugeDive);
    // Cleared only after timeText was picked, so a violation during a stop still carries the deco
    // time.
    if (r.violation) r.deco = false;

    r.depthDashed = cell(kColDepth).contains(QStringLiteral("---"), Qt::CaseInsensitive);
    r.depth = s.Depth;
    r.elapsedText = cell(kColTime);
    r.pressure = number(kColPressure);
    r.airTimeText = cell(kColATR);
    // Exact in the display unit: the simulated display rounds it to its whole degrees.
    const int fahrenheit = static_cast<int>(s.Temp);
    // Whole degrees Fahrenheit go in, so 50 gives 10 in Celsius.
    r.temperature = float(Globals::UnitFlag == 1 ? fahrenheit : Global_Functions::ExactCelsiusOfFahrenheit(fahrenheit));
    r.tlbg = s.TLBG;
    r.maxTlbg = dive.MaxTLBG;
    r.o2bg = s.O2BG;
    r.maxO2bg = dive.MaxO2BG;
    r.vari = s.Vari;
    r.ascentScale = ascentScale;
    return r;
}

}  // namespace profileview
