/*
 * Turns the turning points of a dive plan into evenly spaced samples and a summary. WorkOutDive
 * checks the plan, then steps through time: DepthAt gives the depth at the end of a step, and gas
 * use, nitrogen and oxygen loading, temperature and ascent band follow from it. The running sums
 * carry over from step to step, so the steps must run in time order. The limit tables are read
 * through Interpolate, and the summary is drawn from the sums after the last step.
 */
#include "sample_dives.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace templates {
namespace {

constexpr double kFeetPerAtm = 33.0;
constexpr double kReservePsi = 500.0;
constexpr int kNoLimit = 99;  // what the display shows for "no limit in sight"

// Straight-line lookup in a table that must be non-empty and sorted by rising x; outside it the
// nearest end value holds. In the no-decompression table, 55 feet lies between (50, 100) and (60,
// 60), giving 100 - 40 * 5 / 10 = 80.
double Interpolate(const std::vector<std::pair<double, double>>& table, double x) {
    if (x <= table.front().first) return table.front().second;
    for (size_t i = 1; i < table.size(); ++i) {
        if (x <= table[i].first) {
            const auto& [x0, y0] = table[i - 1];
            const auto& [x1, y1] = table[i];
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    }
    return table.back().second;
}

// No-decompression limit in minutes of an air-equivalent depth.
double NoDecoLimit(double feet) {
    static const std::vector<std::pair<double, double>> table = {
        {35, 310}, {40, 200}, {50, 100}, {60, 60},  {70, 50},  {80, 40},
        {90, 30},  {100, 25}, {110, 20}, {120, 15}, {130, 10}, {140, 10}};
    return Interpolate(table, feet);
}

// Minutes of oxygen exposure allowed at a partial pressure; 0 below 0.6.
double OxygenLimit(double po2) {
    if (po2 < 0.6) return 0;
    static const std::vector<std::pair<double, double>> table = {
        {0.6, 720}, {0.7, 570}, {0.8, 450}, {0.9, 360}, {1.0, 300}, {1.1, 240},
        {1.2, 210}, {1.3, 180}, {1.4, 150}, {1.5, 120}, {1.6, 45}};
    return Interpolate(table, po2);
}

// Ascent-rate band of the model's bar, by the bands the sample table shows.
int AscentCode(double feetPerMinute, double depth, int scale) {
    const bool deep = depth > 60;
    const std::vector<double> limits = scale == 5 ? (deep ? std::vector<double>{20, 30, 40, 50, 60}
                                                          : std::vector<double>{10, 15, 20, 25, 30})
                                                  : (deep ? std::vector<double>{20, 50, 60}
                                                          : std::vector<double>{10, 25, 30});
    // The code counts the limits exceeded. A rate equal to a limit stays in the lower band: at 40
    // feet on the 5 scale, 20 feet a minute passes 10 and 15 and gives 2.
    int code = 0;
    while (code < int(limits.size()) && feetPerMinute > limits[code]) ++code;
    return code;
}

// Past the last turning point its depth holds. The division relies on strictly rising minutes,
// which WorkOutDive checks first.
double DepthAt(const std::vector<TurningPoint>& p, double seconds) {
    const double minute = seconds / 60.0;
    double d = p.back().feet;
    for (size_t i = 1; i < p.size(); ++i) {
        if (minute <= p[i].minute) {
            const double f = (minute - p[i - 1].minute) / (p[i].minute - p[i - 1].minute);
            d = p[i - 1].feet + (p[i].feet - p[i - 1].feet) * f;
            break;
        }
    }
    // A diver never holds a depth exactly: a slow, small wander below the surface.
    if (d > 8) d += 1.2 * std::sin(seconds / 47.0) + 0.6 * std::sin(seconds / 13.0 + 1.3);
    return std::max(0.0, d);
}

}  // namespace

DiveResult WorkOutDive(const DivePlan& plan) {
    const auto& p = plan.profile;
    if (p.size() < 2 || p.front().minute != 0) throw std::invalid_argument("a profile starts at minute 0");
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i].minute <= p[i - 1].minute || p[i].feet < 0)
            throw std::invalid_argument("profile times must rise and depths be positive");
    if (plan.intervalSeconds <= 0) throw std::invalid_argument("no sample interval");
    const int total = int(std::lround(p.back().minute * 60));
    // A last partial interval is dropped: 100 seconds at 30 gives 3 samples and a duration of 90.
    const int count = total / plan.intervalSeconds;
    if (count < 3) throw std::invalid_argument("too short for a profile");

    const double fo2 = (plan.fo2 > 0 ? plan.fo2 : 21) / 100.0;
    const double fn2 = 1.0 - fo2;
    const double psiPerCuFt = plan.workingPsi / plan.cylinderCuFt;
    const double dtMin = plan.intervalSeconds / 60.0;

    DiveResult r;
    double psi = plan.startPsi;
    double loading = 0;     // fraction of the no-decompression limit used
    double oxygen = 0;      // percent of the oxygen exposure limit used
    double previous = 0;
    double depthSum = 0;
    double ataMinutes = 0;  // for the air consumption
    double maxDepth = 0;
    double maxPo2 = 0;
    r.minTemp = int(std::lround(plan.surfaceTemp));

    for (int k = 1; k <= count; ++k) {
        const int t = k * plan.intervalSeconds;
        const double d = DepthAt(p, t);
        const double mean = (d + previous) / 2;
        const double ata = mean / kFeetPerAtm + 1;

        psi -= plan.sac * ata * dtMin * psiPerCuFt;
        ataMinutes += ata * dtMin;

        // The depth at which air would have the same nitrogen pressure. With 32 percent oxygen at
        // 90 feet, 123 * 0.68 / 0.79 - 33 is about 73 feet.
        const double ead = (d + kFeetPerAtm) * fn2 / 0.79 - kFeetPerAtm;
        if (ead > 30)
            loading += dtMin / NoDecoLimit(ead);
        else
            loading = std::max(0.0, loading - dtMin / 90.0);

        const double po2 = fo2 * (d / kFeetPerAtm + 1);
        // A limit of 0 means the exposure does not count; the test also keeps that 0 out of the
        // division.
        if (const double limit = OxygenLimit(po2); limit > 0) oxygen += dtMin / limit * 100;
        maxPo2 = std::max(maxPo2, po2);

        Sample s;
        s.btime = t;
        // Cut down to whole sixteenths before the split, so that feet and fraction agree: 42.4
        // feet is 678 sixteenths, stored as 42 and 6.
        const double sixteenthsTotal = std::floor(d * 16);
        s.depth = int(sixteenthsTotal) / 16;
        s.sixteenths = int(sixteenthsTotal) % 16;
        const double share = std::min(1.0, d / plan.thermoclineFeet);
        s.temp = int(std::lround(plan.surfaceTemp - (plan.surfaceTemp - plan.bottomTemp) * share));
        s.psi = plan.recordsPressure ? int(std::lround(psi)) : 0;
        // The green zone of the nitrogen bar fills as the no-decompression limit comes near.
        s.tlbg = std::clamp(int(std::lround(loading * 5)), 0, std::min(5, plan.maxTlbg));
        s.o2bg = plan.maxO2bg > 0 ? std::clamp(int(std::ceil(oxygen / 20)), 0, plan.maxO2bg) : 0;
        // Loading can pass 1, and the clamp then gives 0. With a quarter used at 60 feet, 0.75 *
        // 60 leaves 45 minutes.
        s.ntime = ead > 30 ? std::clamp(int((1 - loading) * NoDecoLimit(ead)), 0, kNoLimit) : kNoLimit;
        const double rate = (previous - d) / dtMin;
        s.ascentCode = rate > 0 ? AscentCode(rate, d, plan.ascentScale) : 0;
        if (plan.recordsPressure) {
            const double use = plan.sac * (d / kFeetPerAtm + 1) * psiPerCuFt;
            // Minutes until the pressure falls to the reserve if the diver stays at this depth;
            // below the reserve the clamp gives 0.
            s.airTime = std::clamp(int((psi - kReservePsi) / use), 0, kNoLimit);
        }
        r.samples.push_back(s);

        depthSum += mean * dtMin;
        maxDepth = std::max(maxDepth, sixteenthsTotal / 16);
        r.minTemp = std::min(r.minTemp, s.temp);
        r.maxAscentCode = std::max(r.maxAscentCode, s.ascentCode);
        previous = d;
    }

    r.durationSeconds = count * plan.intervalSeconds;
    r.maxDepth = int(maxDepth);
    r.maxSixteenths = int(std::lround((maxDepth - r.maxDepth) * 16));
    const double minutes = r.durationSeconds / 60.0;
    r.avgDepth = std::round(depthSum / minutes * 10) / 10;
    r.endPsi = std::round(psi);
    // The pressure used, turned back into cubic feet and divided by the pressure-weighted minutes,
    // comes back to plan.sac in hundredths.
    r.airConsumption = std::round((plan.startPsi - psi) / psiPerCuFt / ataMinutes * 100) / 100;
    r.maxPo2 = int(std::lround(maxPo2 * 100));
    return r;
}

}  // namespace templates
