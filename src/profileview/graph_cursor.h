#pragma once
// The cursor of the profile view marks one sample: where a click or a key puts it, and
// what the simulated dive computer display shows for it (the read-out).
#include <QString>
#include <cstdint>

namespace profileview {

struct ProfileDive;
struct ProfileSample;

// The first sample whose time is at or after seconds, else the last sample (a click
// between two samples selects the later one); -1 when there are no samples.
int CursorIndexAtTime(const ProfileDive& dive, double seconds);
// Left (Qt::Key_Left) and Right move by one sample within 0 .. count - 1; any other key,
// or a move past an end, keeps the index.
int MovedCursorIndex(int index, int key, int sampleCount);
// The deepest depth of samples 0 to n inclusive (0 when all are above 0).
float GetPartialMaxDepth(const ProfileDive& dive, int n);
// The sample's value as the second curve of the graph kind plots it (0 for kind 1).
double SecondCurveValue(const ProfileSample& sample, std::uint8_t graphMode);

// What the display shows for the cursor sample, in the order the display takes it.
struct ReadOut {
    float depth = 0;               // display unit
    QString elapsedText;           // table column 1
    double pressure = 0;           // display unit, from table column 6
    int tank = 0;                  // from table column 5
    // 0 no transmitter data shown, 1 link lost, 2 link present, 3 the sample's tank is
    // not switched on in the dive record.
    int linkState = 0;
    QString airTimeText;           // table column 9
    float maxDepth = 0;            // ShownMaxDepth, display unit
    QString timeText;              // deco time (column 11) or dive time remaining (column 10)
    float temperature = 0;         // display unit
    double gas = 0;                // oxygen percentage of the tank's gas
    std::uint8_t unitFlag = 1;
    bool deco = false;
    double stopDepth = 0;          // from table column 12
    bool tooFast = false;
    int tlbg = 0, maxTlbg = 0;
    int o2bg = 0, maxO2bg = 0;
    int vari = 0, ascentScale = 0;
    bool violation = false;
    bool depthDashed = false;      // the table shows "---" for the depth
    bool maxDepthDashed = false;   // the maximum depth is beyond what the display shows
    int gasWordTank = 0;           // tank of the blinking gas word when linkState is 3
    QString statusText;            // the command bar's "Status" item
};

// The read-out of sample k (0 <= k < sample count), with Globals::UnitFlag and the
// ascent-rate bar kind of Globals::BarGraphZones.
ReadOut BuildReadOut(const ProfileDive& dive, int k);

}  // namespace profileview
