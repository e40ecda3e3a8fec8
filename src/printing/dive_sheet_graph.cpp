// The dive sheet's samples and its profile graph.
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/print_text.h"
#include "common/program_locale.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/graph_axes.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "printing/dive_sheet.h"
#include "printing/rotated_text.h"

#include <algorithm>
#include <cmath>

namespace printing {

using Global_Functions::GetText;
using platform::PackedRgb;

namespace {

// A stored number; an empty or unreadable value counts as 0, so that one bad field
// never costs the diver the whole sheet.
double Num(const QVariant& v) {
    if (Runtime::IsNull(v)) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// Rounds to the nearest whole number and clamps it to what a byte holds, so 299.6 gives 255, and a
// negative or empty value gives 0 instead of wrapping around.
std::uint8_t Byte(const QVariant& v) { return std::uint8_t(std::clamp(std::lround(Num(v)), 0L, 255L)); }

// Any number other than 0 counts as set, -1 as well as 1; an empty or unreadable field counts as
// not set.
bool Flag(const QVariant& v) { return Num(v) != 0; }

bool IsOneOf(std::int32_t v, std::initializer_list<std::int32_t> list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kSecondBlue = PackedRgb(0, 0, 192);
constexpr std::uint32_t kDepthCurve = PackedRgb(0, 89, 132);
constexpr std::uint32_t kFastCurve = PackedRgb(255, 128, 0);
// Red has two meanings on the graph: stop samples in the fill and the depth curve, and stretches
// without a tank link in the pressure and air time curves.
constexpr std::uint32_t kStopRed = PackedRgb(255, 0, 0);
constexpr std::uint32_t kFill = PackedRgb(0, 128, 192);
constexpr std::uint32_t kFastFill = PackedRgb(255, 192, 128);

int AscentThreshold() { return Globals::BarGraphZones.VARIZones[1] + Globals::BarGraphZones.VARIZones[2]; }

}  // namespace

// Walks the list group by group. For 10, 10, 10, 14 the gap is 4 and n is 3, so the group becomes
// 10, 11, 12 and the 14 stays. The first of a group keeps its time, so the next group's start is
// the same before and after its own turn and the order holds.
void SpreadEqualTimes(std::vector<float>& times) {
    std::size_t i = 0;
    while (i < times.size()) {
        std::size_t j = i + 1;
        while (j < times.size() && times[j] == times[i]) ++j;
        if (j < times.size() && j - i > 1) {
            const double t = times[i];
            const double gap = times[j] - t;
            const auto n = static_cast<long long>(j - i);
            for (long long m = 0; m < n; ++m) {
                // The product is a whole number and is divided as one, so the offsets are whole
                // seconds rounded down. With a gap of 1 and three samples they are 0, 0 and 0, and
                // the group stays together.
                const long long product = std::llround(gap * double(m));
                times[i + std::size_t(m)] = float(t + double(product / n));
            }
        }
        i = j;
    }
}

// --- samples ---

void PrintFrm::InitArr() {
    // The rows are read twice: first for the times alone, because the minute repair needs the
    // whole list, then for the arrays. Dropped rows leave no hole in the arrays, so an array index
    // is not a row number.
    const auto& cd = MDI_Module::CurrentDive();
    const std::int32_t diveId = MDI_Module::Nav().CurrentDiveID;
    db::Database& log = *Globals::LogDB;
    HasPressure = HasTemperature = true;
    // Whole feet plus sixteenths: 60 and 8 give 60.5. This has to be set before the samples are
    // read, because each sample's depth is capped to it below.
    PrintMaxDepth = Num(CursorField("MDEPTH")) + Num(CursorField("TDEPTH")) / 16;

    // The columns the sheet reads, not every column of thousands of rows.
    auto rs = log.OpenRecordset(QStringLiteral("SELECT ATRM, BTIME, DEPTH, FO2, LOSTLINK, NEWSPSI, O2BG, SDEPTH, SWITCHED, "
                                               "TANKNO, TEMP, TLBG, VARI FROM DIVEDETAILS WHERE DIVEID = ? "
                                               "ORDER BY ORDNO, rowid"),
                                db::RecordsetType::Snapshot, {diveId});
    RowCount = rs->RecordCount();

    // Model 6766's repeated times: the sheet uses one sample a minute, in memory only.
    std::vector<std::int32_t> times;
    times.reserve(std::size_t(std::max(0, RowCount)));
    // One entry for each row, including rows the second pass skips, so that the row counter can
    // index this list.
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) times.push_back(std::int32_t(Num(rs->Field("BTIME"))));
    TimesRepaired = navigation::NeedsMinuteTimes(cd.ModelID, cd.IsFreeDive, Byte(CursorField("SNAPSHOT")), times);
    if (TimesRepaired) navigation::ApplyMinuteTimes(times);

    // For data type 8 the axis depends on what was recorded: a highest value of 0, or none,
    // switches the pressure or temperature off. Other data types keep both flags true.
    if (cd.DataType == 8) {
        HasPressure = HasTemperature = false;
        auto m = log.OpenRecordset(
            QStringLiteral("SELECT MAX(NEWSPSI) AS MAXTANK, MAX(TEMP) AS MAXTEMP FROM DIVEDETAILS WHERE DIVEID = ?"),
            db::RecordsetType::Snapshot, {diveId});
        if (!m->IsEOF()) {
            HasPressure = Num(m->Field("MAXTANK")) > 0;
            HasTemperature = Num(m->Field("MAXTEMP")) > 0;
        }
    }

    // With fewer than three rows the arrays stay unassigned and SampleCount is not touched; a
    // fresh form keeps it at 0, and DrawGraph then draws the axes without fill or curves.
    if (RowCount < 3) return;
    const std::size_t size = std::size_t(RowCount) + 2;
    TankArr.assign(size, 0);
    StopDepthArr.assign(size, 0);
    AscentArr.assign(size, 0);
    TLBGArr.assign(size, 0);
    O2BGArr.assign(size, 0);
    TempArr.assign(size, 0);
    PressureArr.assign(size, 0);
    DepthArr.assign(size, 0);
    TimeArr.assign(size, 0);
    LostLinkArr.assign(size, false);
    AirTimeArr.assign(size, 0);
    MaxTLBG = MaxO2BG = 0;

    // These models judge a lost link by the sample's own tank; the others use one receiver flag
    // for the whole dive.
    const bool linkModel = IsOneOf(cd.ModelID, {6766, 6771, 6778, 6871, 6876, 6877});
    const bool anyTank = cd.Tank1On || cd.Tank2On || cd.Tank3On;
    double lastTime = 0;
    int i = 0;
    int row = 0;
    rs->MoveFirst();
    // A first row marked as switched is no sample of the curve. The row counter moves along with
    // the cursor, otherwise each later sample would take its neighbour's time.
    if (!rs->IsEOF() && Flag(rs->Field("SWITCHED"))) {
        rs->MoveNext();
        ++row;
    }
    for (; !rs->IsEOF(); rs->MoveNext(), ++row) {
        const double t = times[std::size_t(row)];
        // A sample whose time runs backwards is dropped: of 10, 20, 15, 20 the 15 goes and both
        // 20s stay. Fill and Curves rely on times that never decrease. The loop header still
        // advances the row counter here, while i stays.
        if (t < lastTime) continue;
        lastTime = t;
        StopDepthArr[i] = Byte(rs->Field("SDEPTH"));
        const bool switched = Flag(rs->Field("SWITCHED"));
        double d = Num(rs->Field("DEPTH"));
        // On rows without the switched flag, FO2 carries the sixteenths of a foot: DEPTH 30 and
        // FO2 8 give 30.5. On switched rows it is left out of the depth.
        if (!switched) d += Num(rs->Field("FO2")) / 16;
        if (d > PrintMaxDepth) d = PrintMaxDepth;
        // The limits are in feet, so they come before the conversion to the display unit. A gauge
        // dive's depth beyond 400 is held at 401, any other dive's beyond 330 at 330.
        if (cd.IsGaugeDive) {
            if (d > 400) d = 401;
        } else if (d > 330) {
            d = 330;
        }
        DepthArr[i] = Global_Functions::ToDisplayDepth(QVariant(d));
        TimeArr[i] = float(t);
        TLBGArr[i] = Byte(rs->Field("TLBG"));
        O2BGArr[i] = Byte(rs->Field("O2BG"));
        const auto vari = std::int32_t(Num(rs->Field("VARI")));
        // VARI packs two values: the low four bits are the ascent reading, the rest is the high
        // part of the air time. For 37 the reading is 5 and the air time is 2 x 256 plus ATRM. The
        // second modulo keeps a negative value within 0 to 15, so -3 gives 13.
        AscentArr[i] = cd.IsFreeDive ? 0 : std::uint8_t(((vari % 16) + 16) % 16);
        AirTimeArr[i] = 256 * (vari / 16) + std::int32_t(Num(rs->Field("ATRM")));
        PressureArr[i] = float(Num(rs->Field("NEWSPSI")));
        TempArr[i] = Byte(rs->Field("TEMP"));
        TankArr[i] = Byte(rs->Field("TANKNO"));
        MaxTLBG = std::max(MaxTLBG, TLBGArr[i]);
        MaxO2BG = std::max(MaxO2BG, O2BGArr[i]);
        const bool lost = Flag(rs->Field("LOSTLINK"));
        if (linkModel) {
            const int tank = TankArr[i];
            // A tank number outside 1 to 3 matches no switch, so such a sample is never marked as
            // lost.
            const bool tankOn = (tank == 1 && cd.Tank1On) || (tank == 2 && cd.Tank2On) || (tank == 3 && cd.Tank3On);
            LostLinkArr[i] = (cd.IsNormalDive || cd.IsGaugeDive) && tankOn && lost;
        } else {
            LostLinkArr[i] = cd.RecvOn && anyTank && lost;
        }
        ++i;
    }
    // The arrays are longer than this and end in zeros, so every loop over them must stop at
    // SampleCount.
    SampleCount = i;
    if (cd.SampleRate > 3) {
        // Only the kept samples are spread. With the zero tail included, a last group of 60, 60
        // would see 0 as its next time and be spread backwards to 60, 30.
        std::vector<float> kept(TimeArr.begin(), TimeArr.begin() + SampleCount);
        SpreadEqualTimes(kept);
        std::copy(kept.begin(), kept.end(), TimeArr.begin());
    }
}

// --- the scale ---

SheetGraphScale ComputeSheetGraphScale(const SheetGraphInputs& in) {
    using navigation::AxisDivisions;
    using navigation::AxisKind;
    using navigation::AxisStep;
    SheetGraphScale g;
    const std::uint8_t mode = in.graphMode;
    const bool imperial = Globals::UnitFlag == 1;

    // Second axis.
    double secondMax = 0;
    // Without samples the maximum stays 0. Pressure and temperature depend on the recorded flags
    // for data type 8 alone; air time needs one of the listed models and a tank that is switched
    // on.
    if (in.hasSamples) {
        if (in.dataType == 8) {
            if (mode == 2 && in.hasPressure) secondMax = in.maxPressure;
            else if (mode == 8 && in.hasTemperature) secondMax = in.maxTemperature;
        } else if (mode == 2) {
            secondMax = in.maxPressure;
        } else if (mode == 8) {
            secondMax = in.maxTemperature;
        } else if (mode == 4) {
            if (IsOneOf(in.modelId, {6685, 6687, 6766, 6771, 6772, 6778, 6871, 6876, 6877}) && in.anyTankOn)
                secondMax = in.maxAirTime;
        }
    }
    g.secondAxisMax = navigation::SecondAxisWithHeadroom(secondMax);

    // Depth axis: never fewer than one division, so a dive without any depth still
    // gets a scale, and rounded up, so the deepest sample stays inside the box.
    double depthSpan = Global_Functions::ToDisplayDepth(QVariant(float(in.maxDepthFeet)));
    if (depthSpan != std::floor(depthSpan)) depthSpan = std::floor(depthSpan) + 1;
    g.depthStep = AxisStep(depthSpan, AxisKind::Depth);
    g.depthDivisions = AxisDivisions(depthSpan, g.depthStep);
    // The axis ends on a whole number of steps, so the last grid label falls exactly on the bottom
    // edge of the box.
    g.depthAxisMax = double(g.depthDivisions) * g.depthStep;
    g.depthScale = PrintFrm::GraphHeight / g.depthAxisMax;

    // Time axis.
    double end = in.hasSamples ? in.maxTime : 0;
    // Without a sample time the length comes from the dive's minutes. For 12 minutes and custData3
    // of 45, a free dive gets 765 seconds and any other dive a full extra minute, 780. For the
    // free dive only the remainder below 60 is added.
    if (end == 0) {
        end = double(in.btimeMinutes) * 60;
        if (in.custData3 > 0) end += in.isFreeDive ? in.custData3 % 60 : 60;
    }
    // A dive with no length at all still gets one minute, which keeps the time scale's divisor
    // above 0.
    if (end <= 0) end = 60;
    // A free dive of more than 999 seconds goes back to minutes, like the other dives.
    g.secondsAxis = in.isFreeDive && end <= 999;
    if (g.secondsAxis) {
        const double span = end;
        g.timeStep = AxisStep(span, AxisKind::Time);
        g.timeDivisions = AxisDivisions(span, g.timeStep);
        g.timeAxisEnd = double(g.timeDivisions) * g.timeStep;
    } else {
        // Steps and labels are in minutes here, rounded up: 2710 seconds give a span of 46. The
        // axis end is turned back into seconds, so timeScale is inches per second in both branches
        // and sample times need no conversion.
        const double span = std::ceil(end / 60);
        g.timeStep = AxisStep(span, AxisKind::Time);
        g.timeDivisions = AxisDivisions(span, g.timeStep);
        g.timeAxisEnd = double(g.timeDivisions) * g.timeStep * 60;
    }
    g.timeScale = PrintFrm::GraphWidth / g.timeAxisEnd;
    // There is one more label than divisions, since both ends of the axis are numbered.
    for (int i = 0; i <= g.timeDivisions; ++i) g.timeLabels.push_back(i * g.timeStep);
    for (int i = 0; i <= g.depthDivisions; ++i) g.depthLabels.push_back(i * g.depthStep);

    g.timeTitle = Global_Functions::UpperText(GetText(667)) + " (" + GetText(g.secondsAxis ? 518 : 409) + ")";
    g.depthTitle = Global_Functions::UpperText(GetText(194)) + (imperial ? " (FT)" : " (M)");

    const std::uint8_t graphType = Global_Functions::GetGraphModelType(in.modelId);
    if (g.secondAxisMax > 0) {
        g.secondScale = PrintFrm::GraphHeight / g.secondAxisMax;
        // Graph type 1 shows no numbers for pressure or air time, yet the curve is still drawn,
        // because Curves looks at secondAxisMax alone.
        g.secondLabelsShown = !(graphType == 1 && (mode == 2 || mode == 4));
        if (g.secondLabelsShown) {
            // The second axis borrows the depth axis's divisions, so its numbers line up with the
            // depth grid. A maximum of 3000 over 6 divisions gives 500 for each.
            const double perDivision = g.secondAxisMax / g.depthDivisions;
            for (int i = 0; i <= g.depthDivisions; ++i) {
                double shown = i * perDivision;
                // The axis's whole numbers from the exact bar and Celsius.
                if (mode == 2 && !imperial) shown = Global_Functions::ExactBarOfPsi(shown);
                else if (mode == 8 && !imperial) shown = Global_Functions::ExactCelsiusOfFahrenheit(shown);
                // Only the label is converted; the curve and its scale stay in the stored unit.
                // Rounding is downwards below zero too: 500 psi shows as 34 bar, and 0 F shows as
                // -18 C.
                g.secondLabels.push_back(int(std::floor(shown)));
            }
        }
        // When none of these cases fits, the title stays empty and DrawGraph leaves it out, even
        // if the axis has numbers.
        if (mode == 2 && (graphType == 2 || (in.dataType == 8 && in.hasPressure)))
            g.secondTitle = Global_Functions::UpperText(GetText(470)) + (imperial ? " (PSI)" : " (BAR)");
        else if (mode != 2 && graphType == 2 && in.dataType != 8 && mode == 4)
            g.secondTitle = Global_Functions::UpperText(GetText(245)) + " (" + GetText(409) + ")";
        else if (mode == 8 && in.hasTemperature)
            g.secondTitle = Global_Functions::UpperText(GetText(566)) + (imperial ? " (F)" : " (C)");
    }
    return g;
}

// --- drawing ---

int TimeLabelStep(platform::PrinterSurface& p, const SheetGraphScale& g) {
    if (g.timeDivisions <= 0 || g.timeLabels.empty()) return 1;
    double widest = 0;
    for (int label : g.timeLabels) widest = std::max(widest, double(p.TextWidth(QString::number(label))));
    const double room = PrintFrm::GraphWidth / g.timeDivisions;
    const double needed = widest + p.TextWidth(QStringLiteral(" "));
    // If a division is 0.166 inches wide and the widest number with its blank needs 0.2, the ratio
    // 1.2 rounds up to every second division. The small subtraction keeps an exact fit from being
    // pushed to the next step by floating-point error.
    return std::max(1, int(std::ceil(needed / room - 1e-9)));
}

// Needs Graph and the sample arrays to be filled already. Later parts are drawn over earlier ones,
// so the grid comes before the fill and the curves come last.
void PrintFrm::DrawGraph() {
    platform::PrinterSurface& p = p_;
    const double right = GraphLeft + GraphWidth, bottom = GraphTop + GraphHeight;

    p.SetDrawWidth(2);
    p.SetDrawStyle(platform::kSolidLine);
    p.SetForeColor(kBlack);
    p.Line(GraphLeft, GraphTop, right, GraphTop);
    p.Line(GraphLeft, GraphTop, GraphLeft, bottom);
    p.Line(GraphLeft, bottom, right, bottom);
    p.Line(right, GraphTop, right, bottom);

    Global_Functions::PrintTextAligned(p, float(right), 0.125f, Graph.timeTitle, 1);
    // A long dive has more divisions than their numbers have room for: only every
    // k-th division is numbered, k the fewest that keeps a blank between two numbers.
    const int every = TimeLabelStep(p, Graph);
    for (int i = 0; i <= Graph.timeDivisions; i += every) {
        // Scale times axis end is the full graph width, so this places the number at i equal parts
        // of it, at the same x as grid line i.
        p.SetCurrentX(float(PlotLeft + Graph.timeScale * Graph.timeAxisEnd * i / Graph.timeDivisions));
        p.SetCurrentY(0.3f);
        p.PrintNumber(Graph.timeLabels[std::size_t(i)], false);
    }
    for (int i = 0; i <= Graph.depthDivisions; ++i) {
        p.SetCurrentX(0.35f);
        p.SetCurrentY(float(PlotTop + Graph.depthScale * Graph.depthAxisMax * i / Graph.depthDivisions));
        p.PrintNumber(Graph.depthLabels[std::size_t(i)], true);
    }
    if (Graph.secondAxisMax > 0 && Graph.secondLabelsShown) {
        p.SetForeColor(kSecondBlue);
        for (int i = 0; i <= Graph.depthDivisions; ++i) {
            // Just outside the box, whose right edge lies at 0.6125 + 3.325 = 3.9375.
            p.SetCurrentX(3.95f);
            p.SetCurrentY(float(PlotTop + Graph.depthScale * Graph.depthAxisMax * i / Graph.depthDivisions));
            p.PrintNumber(Graph.secondLabels[std::size_t(i)], true);
        }
    }

    // Titles turned along their axes.
    p.SetCurrentX(0.25f);
    // The current y is still where the last axis number, at the bottom edge of the graph, left it.
    // It must be saved before the titles move the position, because the left column goes on from
    // here.
    LeftColumnY = p.CurrentY();
    if (!Rotator) Rotator = std::make_unique<cRotator>();
    Rotator->Device(p);
    Rotator->SetAngle(90);
    p.SetForeColor(kBlack);
    Rotator->PrintText(Graph.depthTitle);
    Rotator->SetAngle(270);
    p.SetCurrentX(4.425f);
    p.SetCurrentY(0.5f);
    p.SetForeColor(kSecondBlue);
    if (Graph.secondAxisMax > 0 && !Graph.secondTitle.isEmpty()) Rotator->PrintText(Graph.secondTitle);

    // Rule and grid.
    p.SetDrawWidth(1);
    p.Line(4.5, 0.125, 4.5, 10.25);
    p.SetDrawStyle(platform::kDottedLine);
    p.SetForeColor(kBlack);
    // The first and last positions are skipped here and in the depth loop, as the box already has
    // solid lines there.
    for (int i = 1; i < Graph.timeDivisions; ++i) {
        const double x = PlotLeft + Graph.timeScale * Graph.timeAxisEnd * i / Graph.timeDivisions;
        p.Line(x, PlotTop, x, PlotTop + GraphHeight);
    }
    for (int i = 1; i < Graph.depthDivisions; ++i) {
        const double y = PlotTop + Graph.depthScale * Graph.depthAxisMax * i / Graph.depthDivisions;
        p.Line(PlotLeft, y, PlotLeft + GraphWidth, y);
    }

    const auto dataType = std::int32_t(Num(CursorField("DATATYPE")));
    // A data type whose low four bits are 0 gets axes and grid only. Fill and Curves read the
    // first and last sample without checking, so at least one must exist.
    if (dataType % 16 != 0 && SampleCount > 0) {
        Fill();
        p.SetDrawStyle(platform::kSolidLine);
        Curves();
        p.SetDrawWidth(1);
    }
}

// Shades the area above the depth curve with vertical lines from the surface down to the
// interpolated depth. Time t and sample index k only move forward, so the whole fill is one pass
// over the samples, and t carries over from one segment to the next with even spacing.
void PrintFrm::Fill() {
    if (Graph.timeAxisEnd == 0 || Graph.depthAxisMax == 0 || SampleCount == 0) return;
    platform::PrinterSurface& p = p_;
    p.SetDrawStyle(platform::kSolidLine);
    p.SetDrawWidth(1);
    const int threshold = AscentThreshold();
    auto x = [&](double t) { return PlotLeft + t * Graph.timeScale; };
    auto y = [&](double d) { return PlotTop + d * Graph.depthScale; };
    // A fill line every quarter second, or, where a quarter second is narrower than
    // half a device pixel (long dives), every so many quarter seconds that the lines
    // still touch: the page looks the same with far fewer lines.
    const double pixel = p.ScaleWidth() / std::max(1.0, p.PixelWidth());
    const double quarter = 0.25 * Graph.timeScale;
    // For a 3600 second axis on a page 8.5 inches and 5100 pixels wide, a quarter second is about
    // 0.00023 inches and half a pixel 0.00083. The quotient 3.6 is cut to 3, so the step is 0.75
    // seconds. The quotient is at least 1 here, so the step cannot become 0.
    const double step = quarter > 0 && quarter < pixel / 2 ? 0.25 * std::floor(pixel / 2 / quarter) : 0.25;
    double t = 0;
    int k = 0;
    const double startDepth = 0;
    const double lastTime = TimeArr[std::size_t(SampleCount - 1)];
    while (t <= lastTime) {
        while (k < SampleCount && !(t < TimeArr[std::size_t(k)])) ++k;
        // At exactly the last sample's time the search runs past the end; stepping back lets the
        // last segment draw its closing line.
        if (k == SampleCount) k = SampleCount - 1;
        double t0, d0;
        const double t1 = TimeArr[std::size_t(k)], d1 = DepthArr[std::size_t(k)];
        int s;
        if (k == 0) {
            // Before the first sample the depth is taken to run from the surface at time 0 down to
            // that sample.
            t0 = 0;
            d0 = startDepth;
            s = 0;
        } else {
            t0 = TimeArr[std::size_t(k - 1)];
            d0 = DepthArr[std::size_t(k - 1)];
            s = k - 1;
        }
        std::uint32_t colour = kFill;
        // The segment takes its colour from the sample it starts with, and a stop wins over a fast
        // ascent.
        if (StopDepthArr[std::size_t(s)] != 0) colour = kStopRed;
        else if (AscentArr[std::size_t(s)] > threshold && d0 > d1) colour = kFastFill;
        p.SetForeColor(colour);
        bool drew = false;
        while (t <= t1) {
            // Between 30 at 60 seconds and 50 at 80 seconds, t = 65 gives 30 + 20 x 5 / 20 = 35.
            // Two samples with the same time would divide by 0, so they use the later depth.
            const double d = (d0 == d1 || t0 == t1) ? d1 : d0 + (d1 - d0) * (t - t0) / (t1 - t0);
            p.Line(x(t), PlotTop, x(t), y(d));
            t += step;
            drew = true;
        }
        // Samples that share the last time: nothing is left to fill.
        if (!drew && k == SampleCount - 1) break;
    }
}

// Draws the depth curve and then, if there is a second axis, the pressure, air time or temperature
// curve chosen by the graph mode. Both go through segment, which collects joined pieces, so flush
// must run before the pen changes or other lines are drawn.
void PrintFrm::Curves() {
    platform::PrinterSurface& p = p_;
    const std::uint8_t mode = Globals::GraphMode;
    Global_Functions::SetBarGraphKind(MDI_Module::CurrentDive().ModelID);
    p.SetDrawWidth(10);
    const int threshold = AscentThreshold();
    auto x = [&](int i) { return PlotLeft + TimeArr[std::size_t(i)] * Graph.timeScale; };
    auto y = [&](int i) { return PlotTop + DepthArr[std::size_t(i)] * Graph.depthScale; };
    // Segments that join and share a colour are drawn as one line through their
    // points: thousands of samples make a few drawings.
    std::vector<double> run;
    std::uint32_t runColour = 0;
    auto flush = [&] {
        // Four numbers are two points, the least that makes a line.
        if (run.size() >= 4) p.Polyline(run, runColour);
        run.clear();
    };
    auto segment = [&](double x1, double y1, double x2, double y2, std::uint32_t c) {
        // Comparing the coordinates exactly works because a shared point is computed by the same
        // expression from the same sample both times. A gap or a new colour starts a new run.
        if (run.size() < 2 || c != runColour || run[run.size() - 2] != x1 || run.back() != y1) {
            flush();
            run = {x1, y1};
            runColour = c;
        }
        run.push_back(x2);
        run.push_back(y2);
    };
    // Declared outside the loop because the closing line back to the surface takes the colour of
    // the last segment.
    std::uint32_t colour = kDepthCurve;
    p.Line(PlotLeft, PlotTop, x(0), y(0), kDepthCurve);
    for (int i = 0; i + 1 < SampleCount; ++i) {
        const auto a = std::size_t(i), b = std::size_t(i + 1);
        // Red needs a stop at both ends of the segment, whereas the fill looks at the start alone.
        if (StopDepthArr[a] != 0 && StopDepthArr[b] != 0) colour = kStopRed;
        else if (DepthArr[a] > DepthArr[b] && AscentArr[a] > threshold) colour = kFastCurve;
        else colour = kDepthCurve;
        segment(x(i), y(i), x(i + 1), y(i + 1), colour);
    }
    flush();
    p.SetForeColor(colour);
    p.Line(x(SampleCount - 1), y(SampleCount - 1), x(SampleCount - 1), PlotTop);

    if (!(Graph.secondAxisMax > 0)) return;
    const std::vector<float>* values = nullptr;
    // Holds a float copy of the air times or the temperatures. It must live as long as the pointer
    // to it, which the loop below reads through.
    std::vector<float> airTimes;
    if (mode == 2) {
        values = &PressureArr;
    } else if (mode == 4) {
        airTimes.assign(AirTimeArr.begin(), AirTimeArr.end());
        values = &airTimes;
    } else if (mode == 8) {
        airTimes.assign(TempArr.begin(), TempArr.end());
        values = &airTimes;
    } else {
        return;
    }
    // The second axis also counts downwards: 0 lies on the top edge and higher values lie lower,
    // matching the order of its labels.
    auto v = [&](double value) { return PlotTop + value * Graph.secondScale; };
    auto val = [&](int i) { return double((*values)[std::size_t(i)]); };
    p.SetDrawWidth(10);
    bool tankSwitched = false;
    // The last value received before the link was lost. It starts at 0, so a curve whose first
    // samples have no link begins on the top edge.
    double held = 0;
    for (int i = 0; i + 1 < SampleCount; ++i) {
        const auto a = std::size_t(i), b = std::size_t(i + 1);
        std::uint32_t c = kSecondBlue;
        if (mode == 2 || mode == 4) {
            const int tank = TankArr[a];
            // A tank number outside 1 to 4 has no colour of its own and falls back to the axis
            // blue.
            c = (tank >= 1 && tank <= 4) ? TankColors[std::size_t(tank - 1)] : kSecondBlue;
            if (TankArr[b] != TankArr[a]) {
                tankSwitched = true;
                // At a tank change the old tank's value runs level to the next sample, and a thin
                // dotted line then drops or rises to the new tank's value, so no slope suggests a
                // consumption between two tanks. The pending run is drawn first, while the wide
                // solid pen is still set.
                flush();
                p.Line(x(i), v(val(i)), x(i + 1), v(val(i)), c);
                p.SetDrawWidth(1);
                p.SetDrawStyle(platform::kDottedLine);
                p.Line(x(i + 1), v(val(i)), x(i + 1), v(val(i + 1)), c);
                p.SetDrawWidth(10);
                p.SetDrawStyle(platform::kSolidLine);
            } else {
                tankSwitched = false;
            }
        }
        if (mode == 8) {
            // Temperature belongs to no tank, so lost links do not affect it.
            segment(x(i), v(val(i)), x(i + 1), v(val(i + 1)), c);
            continue;
        }
        // The level line and the dotted one already cover this interval.
        if (tankSwitched) continue;
        const bool lostA = LostLinkArr[a], lostB = LostLinkArr[b];
        if (!lostA && !lostB) {
            segment(x(i), v(val(i)), x(i + 1), v(val(i + 1)), c);
        } else if (!lostA && lostB) {
            // While the link is lost the stored values are ignored. With 2000, then two lost
            // samples, then 1700, the curve stays level at 2000 across the lost samples and slopes
            // to 1700 on the last interval, all in red.
            held = val(i);
            segment(x(i), v(held), x(i + 1), v(held), kStopRed);
        } else if (lostA && !lostB) {
            segment(x(i), v(held), x(i + 1), v(val(i + 1)), kStopRed);
            held = val(i + 1);
        } else {
            segment(x(i), v(held), x(i + 1), v(held), kStopRed);
        }
    }
    // The last run is still pending after the loop and has to be drawn before the pen goes back to
    // thin.
    flush();
    p.SetDrawWidth(1);
}

}  // namespace printing
