#pragma once
// The dive sheet: the current dive on letter-size portrait pages. Page 1 has the
// profile graph at the top left and the summary and tank blocks in the right-hand
// column; dives of model 6877 add the recorded settings and the gear under the graph;
// then come the notes, the people, the dive types, the location rows, the highlights
// and the directions, with continuation pages for the long texts. Every page ends with
// a footer carrying its number.
//
// PrintFrm holds the state of one job; PrintNORM runs it from start to end on a
// printer surface whose user scale it sets to 8.5 by 11 inches. The job reads the log
// and the current-dive state and changes neither: repeated sample times are repaired
// in memory, and the tank flags are refreshed into the job's own copy.
#include "platform/printer_surface.h"

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace db {
class Recordset;
}

namespace printing {

class cRotator;

// The dive's maximum depth in feet (MDEPTH + TDEPTH / 16), as the last print job that
// loaded a dive's samples set it.
inline double PrintMaxDepth = 0;

// Where the wrap stops.
struct WrapStop {
    double pageLimit = 0;       // > 0: stop once y lies below this
    double blockLimit = 0;      // > 0: stop once y lies more than this below BlockTopY
};

// The numbers of the profile graph, computed before anything is drawn.
struct SheetGraphScale {
    double secondAxisMax = 0;            // stored unit; 0: no second axis or curve
    bool secondsAxis = false;            // the time axis counts seconds (free dives)
    int timeStep = 0, timeDivisions = 0;
    double timeAxisEnd = 60;             // seconds at the right edge
    int depthStep = 0, depthDivisions = 0;
    double depthAxisMax = 0;             // display unit at the bottom edge
    double timeScale = 0, depthScale = 0, secondScale = 0;   // inches per unit
    bool secondLabelsShown = false;
    QString timeTitle, depthTitle, secondTitle;
    std::vector<int> timeLabels, depthLabels, secondLabels;
};

// What the graph scale is computed from.
struct SheetGraphInputs {
    std::uint8_t graphMode = 2;
    std::int32_t modelId = 0;
    std::uint8_t dataType = 0;
    bool isFreeDive = false;
    bool hasPressure = true, hasTemperature = true;
    bool anyTankOn = false;              // tank 1, 2 or 3 of the dive is switched on
    bool hasSamples = false;             // MAX(BTIME) is not empty
    double maxTime = 0, maxPressure = 0, maxTemperature = 0;
    double maxAirTime = 0;               // highest air time of the kept samples
    double maxDepthFeet = 0;             // PrintMaxDepth
    std::int32_t btimeMinutes = 0, custData3 = 0;
};

// The scale and labels; texts by number, units by Globals::UnitFlag.
SheetGraphScale ComputeSheetGraphScale(const SheetGraphInputs& in);
// Every how many time divisions a number is printed, so that two numbers never touch
// in the surface's current font.
int TimeLabelStep(platform::PrinterSurface& p, const SheetGraphScale& g);

// Spreads groups of samples that share one time over the gap to the next later time:
// the m-th of n gets t + ((t' - t) x m) \ n. A group at the end keeps its times.
void SpreadEqualTimes(std::vector<float>& times);

class PrintFrm {
public:
    explicit PrintFrm(platform::PrinterSurface& printer);
    ~PrintFrm();

    // The dive sheet of the current dive, to the end of the document. A failure ends
    // the document with what was drawn and reaches the caller (std::exception).
    void PrintNORM(int copies = 1);

    // --- the job's state (one job per form) ---
    std::vector<std::uint8_t> TankArr, StopDepthArr, AscentArr, TLBGArr, O2BGArr, TempArr;
    std::vector<float> PressureArr, DepthArr, TimeArr;
    std::vector<bool> LostLinkArr;
    std::vector<std::int32_t> AirTimeArr;
    int SampleCount = 0;
    std::uint8_t MaxTLBG = 0, MaxO2BG = 0;
    bool HasPressure = true, HasTemperature = true;
    bool TimesRepaired = false;          // the 6766 minute times were used
    int RowCount = 0;                    // DIVEDETAILS rows of the dive
    SheetGraphScale Graph;
    std::array<std::uint32_t, 4> TankColors{};
    int PageNumber = 0;
    double LeftColumnY = 0, RightColumnY = 0, BlockTopY = 0, GearRowsEndY = 0;
    int HighlightsResumeAt = 0, DirectionsResumeAt = 0, NotesResumeAt = 0;
    QString Txt;
    QString FirmwareText;
    // The tank flags as the tank blocks refresh them (the shared record keeps its own).
    std::array<bool, 4> TankOn{};

    static constexpr double GraphLeft = 0.6125, GraphTop = 0.5, GraphWidth = 3.325;
    static constexpr double GraphHeight = 9.5 / 3;
    static constexpr double PlotLeft = 0.6125, PlotTop = 0.5;

    // The steps of the job, public for the tests of each block.
    void InitArr();
    void DrawGraph();
    void PrintData();
    void PrintPage2();
    void PText(double x, double y, const QString& text);
    // PText within a column that ends at right: a caption set smaller when it is too
    // long for it (and cut only at the smallest size), a value cut with an ellipsis.
    // Either takes one line of the column's font, so labels and values stay side by side.
    void PLabel(double x, double right, const QString& text);
    void PValue(double x, double right, const QString& text);
    void PrintFooter();
    QString TankONOFF(const QVariant& flag) const;
    // Places Txt from index first (1-based); true when the stop rule cut it (marked
    // stops store the index in *resume).
    bool PWrapText(int first, double left, double limit, const WrapStop& stop, int* resume);
    void PrintContinuation(const QString& header, const QString& text, int* resume);

private:
    void PrintSummaryLabels(bool freeDive);
    void PrintSummaryValues();
    void PrintTankLabels();
    void PrintTankValues();
    void PrintRecordedSettings();
    void PrintGear();
    void PageEnd();
    void Fill();
    void Curves();
    QString CursorText(const char* column) const;
    QVariant CursorField(const char* column) const;
    void EmptyLine();

    platform::PrinterSurface& p_;
    std::unique_ptr<cRotator> Rotator;
    std::unique_ptr<db::Recordset> PrintSettingsRS;
};

// The product line of every page's footer.
QString FooterProductLine();

}  // namespace printing
