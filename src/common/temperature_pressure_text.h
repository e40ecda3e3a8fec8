#pragma once
// Temperatures and pressures as the diver reads and types them. The log keeps degrees
// Fahrenheit (whole degrees for a dive, a sample and a site) and psi; the diver reads
// them in the units of the unit flag (1 imperial, any other metric).
//
// What is shown is rounded half away from zero from the exact conversion ((°F - 32)
// × 5 / 9; psi × 0.06895), never from the conversions that cut to one decimal
// (FahrenheitToCelsius, PsiToBar): 76 °F is 24.4 °C, 2900 psi is 200.0 bar (199.9 by
// the cut). What is typed goes back through the stored conversions (CelsiusToFahrenheit;
// BarToPsi, rounded to tens), so the text a box shows, typed again, stores the value it
// came from: a tenth of a degree Celsius is finer than the whole degree Fahrenheit kept,
// and a tenth of a bar (1.45 psi) is well inside the tens of psi a metric pressure keeps.
#include "common/typed_number.h"

#include <QString>

namespace Global_Functions {

// Degrees Fahrenheit in Celsius, exactly.
double ExactCelsiusOfFahrenheit(double fahrenheit);
// psi in bar, exactly (by the same factor as the stored conversions).
double ExactBarOfPsi(double psi);

// A temperature in °F in the units of unitFlag, rounded half away from zero from the
// exact value to `decimals` places: the number a notation of its own writes.
double ShownTemperature(double fahrenheit, int unitFlag, int decimals);
// A pressure in psi, the same way.
double ShownPressure(double psi, int unitFlag, int decimals);

// The text the diver reads: ShownTemperature / ShownPressure with `decimals` places
// always written (none: a whole number), the decimal sign of the program's language,
// without the unit.
QString TemperatureText(double fahrenheit, int unitFlag, int decimals);
QString PressureText(double psi, int unitFlag, int decimals);

// A temperature or pressure in the display units as the log stores it: °F (not yet
// made whole; the field that keeps it does) and psi (a metric value rounded to tens).
double StoredFahrenheit(double shown, int unitFlag);
double StoredPsi(double shown, int unitFlag);

// A typed text in the units of unitFlag and the program's language, as the log stores
// it: ReadTypedNumber's reading (empty, refused with RefusedNumberText, or a number)
// with the number in °F or psi by StoredFahrenheit / StoredPsi.
TypedNumber TypedTemperature(const QString& text, int unitFlag);
TypedNumber TypedPressure(const QString& text, int unitFlag);

}  // namespace Global_Functions
