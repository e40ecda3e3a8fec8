#pragma once
// The boxes and columns of the four tanks, and how a tank's stored values are shown.
// Shared by the tank pages' load, recomputation, cylinder choice and change check.
#include <QString>
#include <QVariant>
#include <cstdint>

namespace TankValues {

// NewText3 indexes of tanks 1 to 4.
inline constexpr int kSizeBox[4] = {5, 29, 30, 36};
inline constexpr int kWorkingBox[4] = {23, 24, 25, 41};
inline constexpr int kTimeBox[4] = {28, 15, 18, 37};
inline constexpr int kDepthBox[4] = {32, 33, 34, 42};
inline constexpr int kStartBox[4] = {6, 16, 19, 38};
inline constexpr int kEndBox[4] = {7, 17, 20, 39};
inline constexpr int kSacBox[4] = {21, 26, 27, 40};
// New_Units_Opt indexes of each tank's cylinder size and working pressure.
inline constexpr int kSizeUnit[4] = {2, 9, 11, 13};
inline constexpr int kWorkingUnit[4] = {5, 10, 12, 14};

extern const QString kStartColumn[4];   // SPSI, SPSI2 ...
extern const QString kEndColumn[4];     // EPSI, EPSI2 ...
extern const QString kSacColumn[4];     // AIRCONSUMP, AIRCONSUMP2 ...

// The tank (0 to 3) whose page holds the box, -1 for a box of the form.
int TankOfBox(int index);

// A stored value as a number; null and non-numbers give 0.
double Number(const QVariant& value);

// A tank's time in seconds as the page shows it, in minutes: per tank to one decimal
// (DecimalMinutesText); a single-tank dive shows the whole minutes elapsed.
QString TimeText(const QVariant& seconds, bool perTank);
// A depth in feet in the display unit: as stored (imperial) or in metres.
QString DepthText(const QVariant& feet);
// A pressure in psi in the display unit (psi, or bar cut to one decimal).
QString PressureText(const QVariant& psi);
// An air consumption in cubic feet per minute in the display unit, "###0.###".
QString SacText(float cuFtPerMinute);
// A size or working pressure as the cylinder list writes it (single precision).
QString CylinderNumberText(const QVariant& value);
// A cylinder's size and working pressure, given in the cylinder's own units
// (cylinderUnits 1: gas capacity in cubic feet at a working pressure in psi; any other:
// water volume in litres at a working pressure in bar), in the units of the display.
// In its own system a value shows as the list writes it; across systems a size is the
// same cylinder's measure of the other system (gas capacity and water volume go into
// each other through the exact working pressure), rounded to one decimal.
QString CylinderSizeText(double size, double workingPressure, std::uint8_t cylinderUnits);
QString CylinderPressureText(double workingPressure, std::uint8_t cylinderUnits);

// A depth typed in the display unit, in feet.
double FeetOfDisplay(double typed);

// The models whose dives carry recorded tank pressures: changing one marks a recorded
// dive edited.
bool IsPressureRecordingModel(std::int32_t modelId);

// Writes one column of the dive cursor's current row (an edit, the column, an update).
// Nothing when the cursor stands on no row. A database failure reaches the caller.
void WriteCursorColumn(const QString& column, const QVariant& value);

}  // namespace TankValues
