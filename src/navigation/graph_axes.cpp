/*
 * Scales the graph axes, and detects and replaces repeated sample times. AxisDivisions divides by
 * a step such as AxisStep returns, which is never 0.
 */
#include "navigation/graph_axes.h"

#include <algorithm>
#include <cmath>

namespace navigation {

int AxisStep(double v, AxisKind kind) {
    if (v > 0 && v <= 10) return 1;
    if (v > 10 && v <= 20) return 2;
    if (v > 20 && v <= 50) return 5;
    if (v > 50 && v <= 100) return 10;
    if (v > 100 && v <= 200) return 20;
    return kind == AxisKind::Time ? 60 : 50;
}

int AxisDivisions(double v, int step) {
    const double whole = std::max(0.0, std::ceil(v));
    // For v = 20.3 and step 5, whole is 21 and 21 / 5 = 4.2 rounds up to 5 divisions; whole is a
    // double, so the fraction is not lost.
    const int n = static_cast<int>(std::ceil(whole / step));
    return std::max(1, n);
}

double SecondAxisWithHeadroom(double max) {
    // The negated test also turns NaN into 0.
    if (!(max > 0)) return 0;
    if (max < 101) return max + 1;
    if (max < 1001) return max + 2;
    return max + 5;
}

bool NeedsMinuteTimes(std::int32_t modelId, bool isFreeDive, int sampleRate,
                      const std::vector<std::int32_t>& storedTimes) {
    if (modelId != 6766 || isFreeDive || sampleRate <= 3 || storedTimes.size() <= 2) return false;
    for (std::size_t i = 3; i < storedTimes.size(); ++i)
        if (storedTimes[i] == storedTimes[i - 1]) return true;
    return false;
}

void ApplyMinuteTimes(std::vector<std::int32_t>& times) {
    for (std::size_t r = 0; r < times.size(); ++r) times[r] = static_cast<std::int32_t>(60 * (r + 1));
}

}  // namespace navigation
