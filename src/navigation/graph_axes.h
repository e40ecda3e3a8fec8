#pragma once
// Computations that the profile graph on screen and the printed dive sheet share: the
// step and the divisions of the graph's axes, the headroom of the second axis, and the
// repair of one model's repeated sample times (done on the times in memory only; the
// log keeps what the dive computer recorded).
#include <cstdint>
#include <vector>

namespace navigation {

enum class AxisKind { Time, Depth };

// The step of an axis for its largest value v: 1 up to 10, 2 up to 20, 5 up to 50,
// 10 up to 100, 20 up to 200; above 200 (and for 0 or less) 60 on a time axis and 50 on
// the depth axis.
int AxisStep(double v, AxisKind kind);

// The number of steps that cover v: v rounded up to a whole number, divided by the step
// and rounded up again, never less than 1. Rounding up keeps the deepest sample inside
// the axis, and the one division keeps a dive shallower than half a unit drawable.
int AxisDivisions(double v, int step);

// The second axis' maximum with its headroom: +1 below 101, +2 below 1001, +5 above;
// 0 for a maximum of 0 or less.
double SecondAxisWithHeadroom(double max);

// Model 6766 recorded some dives with repeated sample times; such a dive is shown and
// printed one sample a minute. True when a dive of that model (not a free dive, sample
// code above 3, more than 2 rows) has two equal times in a row from its fourth row on
// (the first pairs are not examined: a first sample at 0 may well repeat).
bool NeedsMinuteTimes(std::int32_t modelId, bool isFreeDive, int sampleRate,
                      const std::vector<std::int32_t>& storedTimes);

// The times of such a dive: 60, 120, 180 ... one for each row, in row order.
void ApplyMinuteTimes(std::vector<std::int32_t>& times);

}  // namespace navigation
