#pragma once
// The scales of the profile graph: which graph kinds a dive offers, the range and the
// divisions of the time, depth and second axes, the numbers along each axis, the axis
// titles and the three caption lines under the graph. Everything here is computed from
// plain inputs so that the numbers can be checked without drawing anything.
//
// The graph has three axes that all start at 0 in its top left corner: time grows to
// the right (seconds), depth grows downwards on the left (display unit), and the value
// of the second curve (psi, minutes or degrees Fahrenheit, as stored) grows downwards on
// the right.
#include "navigation/graph_axes.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace profileview {

struct ProfileDive;

// Graph kinds (Globals::GraphMode).
enum GraphKind : std::uint8_t {
    kDepthOnly = 1,
    kDepthPressure = 2,
    kDepthAirTime = 4,
    kDepthTemperature = 8
};

// The axis steps and divisions and the second axis' headroom are shared with the
// printed dive sheet.
using navigation::AxisKind;
using navigation::AxisStep;
using navigation::AxisDivisions;
using navigation::SecondAxisWithHeadroom;

// Left edge of a text printed at x (twips): right-aligned texts (align 1) move by
// 280 - 70 twips a character so that numbers of one to four characters end together.
double AlignedTextX(double x, const QString& text, int align);

// What the scale is computed from: the dive record, the loaded samples and the kind.
struct ScaleInputs {
    std::uint8_t graphMode = kDepthPressure;   // Globals::GraphMode on entry
    std::int32_t modelId = 0;
    bool isDL7 = false;
    bool isGaugeDive = false, isFreeDive = false;
    std::array<bool, 4> tankOn{};
    bool hasPressureData = false, hasTempData = false;
    // Largest values of the dive's samples: time (s), pressure (psi), air time
    // (minutes), temperature (F). A dive without samples has 0 everywhere.
    double maxTime = 0, maxPressure = 0, maxAirTime = 0, maxTemperature = 0;
    // The dive record: MDEPTH (whole feet), TDEPTH (sixteenths), BTIME (minutes),
    // CUSTDATA3 (seconds part of the duration).
    double mdepth = 0, tdepth = 0;
    std::int32_t btimeMinutes = 0, custData3 = 0;
    // Caption texts that need the log or the current dive: model name, sample interval.
    QString modelName, intervalText;
};

// What the graph command bar's kind items get from a scale run; an empty optional
// leaves the item's enabled state as it is.
struct KindItemStates {
    bool checkDepthOnly = false;
    std::optional<bool> pressureEnabled, airTimeEnabled, temperatureEnabled;
};

struct GraphScale {
    std::uint8_t graphMode = kDepthOnly;   // the kind after the run (may be reset to 1)
    KindItemStates items;
    bool secondsAxis = false;              // time numbers in seconds, else minutes
    int timeStep = 1, timeDivisions = 0;
    int timeAxisMax = 0;                   // seconds
    int depthStep = 1, depthDivisions = 0;
    int depthAxisMax = 0;                  // display unit
    double secondAxisMax = 0;              // stored unit; 0 = no second curve
    bool secondAxisLine = false;           // the rule right of the second axis is shown
    bool secondAxisNumbers = false;
    QString timeAxisTitle, depthAxisTitle, secondAxisTitle;
    QStringList timeLabels, depthLabels, secondLabels;   // i = 0 .. divisions
    QStringList captionLines;                            // model, interval, dive mode

    // Whether the graph has axes to draw into.
    bool IsValid() const { return timeAxisMax > 0 && depthAxisMax > 0; }
};

// The scale of a dive. Texts by number come from Global_Functions::GetText and the
// second-axis numbers follow Globals::UnitFlag.
GraphScale ComputeGraphScale(const ScaleInputs& in);

// The inputs of the dive shown: its facts, its samples (times after repair and
// spreading, so the time axis covers what is drawn) and the kind in force.
ScaleInputs ScaleInputsOf(const ProfileDive& dive, std::uint8_t graphMode);

}  // namespace profileview
