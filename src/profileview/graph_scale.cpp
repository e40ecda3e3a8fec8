/*
 * Turns a dive into the numbers and texts that the graph and its surroundings are drawn from.
 * ScaleInputsOf gathers the record fields and sample maxima, and ComputeGraphScale works only from
 * those inputs, the texts and the unit flag. It first settles which graph kind the dive can show,
 * since the second axis depends on that kind, then derives the time and depth axes from a step and
 * a number of divisions. The second axis has no step of its own and borrows the depth divisions.
 */
#include "profileview/graph_scale.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/program_locale.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/setting_texts.h"
#include "common/vb_runtime.h"
#include "platform/db.h"
#include "profileview/profile_samples.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

namespace profileview {

using Global_Functions::GetText;

// A depth number at 360 starts at 570 with one character, at 430 with three and at 360 with four.
// Any align other than 1 returns x unchanged.
double AlignedTextX(double x, const QString& text, int align) {
    return align == 1 ? x + 280 - 70 * text.size() : x;
}

namespace {

// Models whose samples carry a tank pressure and an air time per tank.
bool HasTankCurves(std::int32_t modelId) {
    switch (modelId) {
        case 6685: case 6687: case 6766: case 6771: case 6772:
        case 6778: case 6868: case 6871: case 6876: case 6877:
            return true;
        default:
            return false;
    }
}

bool AnyTankOn(const std::array<bool, 4>& on) {
    return std::any_of(on.begin(), on.end(), [](bool b) { return b; });
}

// Decides which kind items are enabled and may reset s.graphMode to depth only when the dive
// cannot show the requested curve. Temperature survives the reset because it needs no tank. The
// temperature item is touched only for DL7 dives; elsewhere its optional stays empty and the item
// keeps its state.
void OfferKinds(const ScaleInputs& in, GraphScale& s) {
    KindItemStates& items = s.items;
    if (in.isDL7) {
        items.airTimeEnabled = false;
        items.pressureEnabled = in.hasPressureData;
        items.temperatureEnabled = in.hasTempData;
        return;
    }
    if (Global_Functions::GetGraphModelType(in.modelId) == 2) {
        if (AnyTankOn(in.tankOn)) {
            items.pressureEnabled = true;
            items.airTimeEnabled = true;
        } else if (s.graphMode != kDepthTemperature) {
            s.graphMode = kDepthOnly;
            items.checkDepthOnly = true;
            items.pressureEnabled = false;
            items.airTimeEnabled = false;
        }
        return;
    }
    if (s.graphMode != kDepthTemperature) {
        s.graphMode = kDepthOnly;
        items.checkDepthOnly = true;
    }
    items.pressureEnabled = false;
    items.airTimeEnabled = false;
}

// Largest stored value of the second curve, where 0 stands for no curve at all. ComputeGraphScale
// derives the axis rule, title and numbers from this value, so a kind without data loses all three
// together.
double SecondAxisMaximum(const ScaleInputs& in, std::uint8_t mode) {
    if (in.isDL7) {
        if (mode == kDepthPressure && in.hasPressureData) return in.maxPressure;
        if (mode == kDepthTemperature && in.hasTempData) return in.maxTemperature;
        return 0;
    }
    // The model must record tank values and at least one tank must be on; otherwise pressure and
    // air time get no axis.
    const bool tankCurves = HasTankCurves(in.modelId) && AnyTankOn(in.tankOn);
    switch (mode) {
        case kDepthPressure: return tankCurves ? in.maxPressure : 0;
        case kDepthAirTime: return tankCurves ? in.maxAirTime : 0;
        case kDepthTemperature: return in.maxTemperature;
        default: return 0;
    }
}

QString SecondAxisTitle(const ScaleInputs& in, std::uint8_t mode) {
    const bool imperial = Globals::UnitFlag == 1;
    const int layout = Global_Functions::GetGraphModelType(in.modelId);
    if (mode == kDepthPressure && (layout == 2 || in.isDL7) && in.hasPressureData)
        return Global_Functions::UpperText(GetText(470)) + (imperial ? QStringLiteral(" (PSI)") : QStringLiteral(" (BAR)"));
    if (mode == kDepthAirTime && layout == 2 && !in.isDL7)
        return Global_Functions::UpperText(GetText(245)) + QStringLiteral(" (") + GetText(409) + u')';
    if (mode == kDepthTemperature && in.hasTempData)
        return Global_Functions::UpperText(GetText(566)) + (imperial ? QStringLiteral(" (F)") : QStringLiteral(" (C)"));
    return {};
}

// A second-axis number: the value converted exactly for display, then its whole-number
// part.
QString SecondAxisNumber(double u, std::uint8_t mode) {
    double shown = u;
    const bool metric = Globals::UnitFlag != 1;
    // Only the printed number is converted; the axis itself stays in psi or Fahrenheit, the units
    // the samples are stored in.
    if (mode == kDepthPressure && metric) shown = Global_Functions::ExactBarOfPsi(u);
    if (mode == kDepthTemperature && metric) shown = Global_Functions::ExactCelsiusOfFahrenheit(u);
    return QString::number(static_cast<qint64>(Runtime::Int(shown)));
}

// Gives count + 1 texts, because both ends are labelled: step 10 and count 3 give 0, 10, 20, 30.
QStringList Multiples(int step, int count) {
    QStringList out;
    for (int i = 0; i <= count; ++i) out << QString::number(i * step);
    return out;
}

}  // namespace

GraphScale ComputeGraphScale(const ScaleInputs& in) {
    GraphScale s;
    s.graphMode = in.graphMode;
    // Must run before anything reads s.graphMode, as it may change the kind.
    OfferKinds(in, s);

    s.secondAxisMax = SecondAxisWithHeadroom(SecondAxisMaximum(in, s.graphMode));
    s.secondAxisLine = s.graphMode != kDepthOnly && s.secondAxisMax != 0;

    // Gauge wins if a dive is marked both gauge and free.
    const QString modeText = GetText(in.isGaugeDive ? 330 : in.isFreeDive ? 688 : 631);
    s.captionLines = {GetText(453) + QStringLiteral(": ") + in.modelName,
                      GetText(216) + QStringLiteral(": ") + in.intervalText,
                      GetText(212) + QStringLiteral(": ") + modeText};
    if (s.secondAxisMax > 0) s.secondAxisTitle = SecondAxisTitle(in, s.graphMode);
    s.depthAxisTitle = Global_Functions::UpperText(GetText(194)) +
                       (Globals::UnitFlag == 1 ? QStringLiteral(" (FT)") : QStringLiteral(" (M)"));

    // Depth comes from the dive record, whole feet rounded up.
    const double feet = in.mdepth + (in.tdepth > 0 ? 1 : 0);
    // A record of 59 feet and 3 sixteenths enters here as 60 feet, so the axis does not end above
    // the deepest point.
    const double depth = Global_Functions::ToDisplayDepth(QVariant(feet));

    // Time: the last sample, else the record's duration; never less than a minute.
    auto seconds = static_cast<qint64>(in.maxTime);
    if (seconds == 0) {
        seconds = static_cast<qint64>(in.btimeMinutes) * 60;
        // Only a free dive adds the real seconds; any other dive adds a whole minute. 45 minutes
        // with a seconds part of 20 give 2720 s for a free dive and 2760 s otherwise.
        if (in.custData3 > 0) seconds += in.isFreeDive ? in.custData3 % 60 : 60;
    }
    if (seconds == 0) seconds = 60;
    // A duration beyond any dive is corrupt: the axis ends where the samples may end.
    seconds = std::clamp<qint64>(seconds, 1, kMaxSampleSeconds);

    // Short free dives count the axis in seconds. In both branches timeAxisMax ends up in seconds,
    // while timeStep and the labels are in the unit of the title.
    if (in.isFreeDive && seconds <= 999) {
        s.secondsAxis = true;
        s.timeStep = AxisStep(static_cast<double>(seconds), AxisKind::Time);
        s.timeDivisions = AxisDivisions(static_cast<double>(seconds), s.timeStep);
        s.timeAxisMax = s.timeDivisions * s.timeStep;
        s.timeAxisTitle = Global_Functions::UpperText(GetText(667)) + QStringLiteral(" (") + GetText(518) + u')';
    } else {
        // A started minute counts in full: 2701 s become 46 minutes, so the last sample still fits
        // on the axis.
        const qint64 minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
        s.timeStep = AxisStep(static_cast<double>(minutes), AxisKind::Time);
        s.timeDivisions = AxisDivisions(static_cast<double>(minutes), s.timeStep);
        s.timeAxisMax = s.timeDivisions * s.timeStep * 60;
        s.timeAxisTitle = Global_Functions::UpperText(GetText(667)) + QStringLiteral(" (") + GetText(409) + u')';
    }
    s.timeLabels = Multiples(s.timeStep, s.timeDivisions);

    s.depthStep = AxisStep(depth, AxisKind::Depth);
    s.depthDivisions = AxisDivisions(depth, s.depthStep);
    s.depthAxisMax = s.depthDivisions * s.depthStep;
    s.depthLabels = Multiples(s.depthStep, s.depthDivisions);

    const int layout = Global_Functions::GetGraphModelType(in.modelId);
    const bool skipped = layout == 1 && (s.graphMode == kDepthPressure || s.graphMode == kDepthAirTime);
    s.secondAxisNumbers = !skipped && s.secondAxisMax > 0 && s.graphMode > kDepthOnly;
    if (s.secondAxisNumbers) {
        // The second numbers share the rows of the depth numbers, so the maximum is split by the
        // depth divisions: 3000 psi over 6 divisions gives 0, 500, up to 3000.
        const double q = s.secondAxisMax / s.depthDivisions;
        for (int i = 0; i <= s.depthDivisions; ++i) s.secondLabels << SecondAxisNumber(i * q, s.graphMode);
    }
    return s;
}

ScaleInputs ScaleInputsOf(const ProfileDive& dive, std::uint8_t graphMode) {
    const DiveFacts& f = dive.Facts;
    ScaleInputs in;
    in.graphMode = graphMode;
    in.modelId = f.ModelID;
    in.isDL7 = f.IsDL7();
    in.isGaugeDive = f.IsGaugeDive;
    in.isFreeDive = f.IsFreeDive;
    in.tankOn = f.TankOn;
    in.hasPressureData = dive.HasPressureData;
    in.hasTempData = dive.HasTempData;
    // The maxima start at 0, so a dive whose temperatures all lie below zero reports 0.
    for (const ProfileSample& p : dive.Samples) {
        in.maxTime = std::max<double>(in.maxTime, p.Time);
        in.maxPressure = std::max<double>(in.maxPressure, p.PSI);
        in.maxAirTime = std::max<double>(in.maxAirTime, p.ATR);
        in.maxTemperature = std::max<double>(in.maxTemperature, p.Temp);
    }
    in.mdepth = f.MDepth;
    in.tdepth = f.TDepth;
    in.btimeMinutes = f.BTimeMinutes;
    in.custData3 = f.CustData3;
    try {
        in.modelName = Global_Functions::GetModelName(f.ModelID);
    } catch (const db::DbError&) {
        in.modelName = GetText(633);   // no log to look the model up in
    }
    // A DL7 dive takes its interval text from three record fields instead of a sample rate.
    in.intervalText = f.IsDL7() ? Global_Functions::DurationText(f.PsiGroupIn, f.PsiGroupOut, f.N1)
                                : Global_Functions::SampleRateText(f.SampleRate);
    return in;
}

}  // namespace profileview
