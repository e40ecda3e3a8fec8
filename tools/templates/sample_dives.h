#pragma once
// Works out the profile samples and the summary values of a sample dive from its
// turning points, the way a dive computer would have recorded them: depth, water
// temperature, tank pressure, nitrogen and oxygen loading, no-decompression time,
// air time and ascent rate, every sample interval.
#include <QString>
#include <vector>

namespace templates {

struct TurningPoint {
    double minute;
    double feet;
};

struct DivePlan {
    std::vector<TurningPoint> profile;  // from (0, 0) to the surfacing
    int intervalSeconds = 30;
    double surfaceTemp = 80;            // °F at the surface
    double bottomTemp = 75;             // °F at and below the thermocline
    double thermoclineFeet = 40;
    int fo2 = 0;                        // oxygen percentage; 0 is air
    double startPsi = 3000;
    double sac = 0.5;                   // surface air consumption, cubic feet a minute
    double cylinderCuFt = 77.4;         // at the working pressure
    double workingPsi = 3000;
    int maxTlbg = 8;                    // nitrogen bar graph segments of the model
    int maxO2bg = 5;                    // oxygen bar graph segments
    int ascentScale = 5;                // ascent-rate bar segments (5, or 3)
    bool recordsPressure = true;        // the model reads a tank transmitter
};

// One DIVEDETAILS row.
struct Sample {
    int btime = 0;        // seconds
    int depth = 0;        // whole feet
    int sixteenths = 0;   // stored in FO2: the depth's fraction in sixteenths of a foot
    int temp = 0;         // °F
    int psi = 0;          // NEWSPSI
    int tlbg = 0;
    int o2bg = 0;
    int ntime = 0;        // no-decompression minutes left
    int ascentCode = 0;   // low nibble of VARI
    int airTime = 0;      // minutes; ATRM and the high nibble of VARI
};

struct DiveResult {
    std::vector<Sample> samples;
    int durationSeconds = 0;
    int maxDepth = 0;         // MDEPTH
    int maxSixteenths = 0;    // TDEPTH
    double avgDepth = 0;
    int minTemp = 0;
    double endPsi = 0;
    double airConsumption = 0;  // cubic feet a minute at the surface
    int maxPo2 = 0;           // hundredths of an atmosphere
    int maxAscentCode = 0;
};

// Throws std::invalid_argument for a plan that is no dive (fewer than two turning
// points, times going backwards, no samples, a negative depth).
DiveResult WorkOutDive(const DivePlan& plan);

}  // namespace templates
