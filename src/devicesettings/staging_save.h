#pragma once
// Saving what the settings view shows into the model's staging row (DC_SETTINGS,
// DCSERIALNO -1), from which a settings write sends it to the dive computer, and the
// clock values that the write sets the dive computer's clock from.
//
// The staging row starts as a copy of the row the view loaded, so every column the
// view does not edit (the second and third gas PO2 alarms, the alarm duration, the
// altitude sampling, the fourth transmitter, the screen settings) carries that
// device's own value rather than a template default or an earlier device's. The row is
// replaced in one transaction: a failure leaves the previous staging row whole, and
// the caller is told, so that nothing is written to a dive computer after a refused
// or failed save.
#include "devicesettings/settings_choice.h"
#include "devicesettings/working_values.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <map>

namespace devicesettings {

// The box of a switch pair that carries the column's stored value (0 or 1), the other
// box carrying its inverse. Loading and saving both use this table.
int StoredBox(const QString& pair, std::int32_t modelId);

// What the view's controls show, as the save reads it.
struct ViewEntries {
    // Switch pairs by control name ("Hour_Opt", "Tank1_Opt", ...): box 0 and box 1 ticked.
    std::map<QString, std::array<bool, 2>> pairs;
    bool setClock = false;        // Check1: set the dive computer's clock
    bool clockFromPc = false;     // Time_Opt: from this computer's clock
    QString timeText;             // TimeTxt, "hh:mm"
    int amPm = 0;                 // AMPMSpin: 0 AM, 1 PM
    QDate clockDate;              // DateSel
    QString freeMaxDepthText[3];  // FreeMaxDepth(0..2)
    QString maxDepthText;         // MaxDepthOpt's text
    int maxDepthIndex = -1;
    int edtIndex = -1;            // EDTOpt(0)
    QString edtHoursText, edtMinutesText;  // EDTOpt(0), EDTOpt(1)
    int turnPsiIndex = -1, endPsiIndex = -1;
    QString niBGText;
    int dtrIndex = -1, atrIndex = -1;
    QString maxPO2Text;
    int backLiteIndex = -1;
    int safetyStopIndex = -1, stopTimeIndex = -1, stopDepthIndex = -1;
    int sampleRateIndex = -1;
    QString tidText[3];           // NewTIDTxt(0..2)
    QString budTidText[3];        // NewBUDTID(0..2)
    QString fdwEdtText, fdwSrtText, fdwRdiText, fdwBdsiMinutesText, fdwBdsiSecondsText;

    bool Box(const QString& pair, int box) const;
    void SetBox(const QString& pair, int box, bool ticked);
};

// The number a control's text begins with (blanks skipped; 0 when none).
double TextValue(const QString& text);

struct ClockValues {
    bool setFromPc = false;
    QString date;   // "mm/dd/yy"
    QString time;   // "hh:mm:ss", 24-hour
};
// The clock values of a save made at `now`.
ClockValues ClockValuesOf(const ViewEntries& e, const QDateTime& now);

// The staging row's columns as the save writes them over `base` (the row the view
// loaded): the columns the view edits are set from the entries and working values; all
// others stay as in base. Unticks the on box of a tank whose ID box holds 0 first, and
// changes the working values as the save does (depth alarms, pressures, packed alarms).
SettingsRow StagingColumns(std::int32_t modelId, ViewEntries& e, WorkingValues& v, const SettingsRow& base);

// Replaces the model's staging row by `row` (its DCID and DCSERIALNO set here) in one
// transaction and records the serial of the device the settings were edited for.
// False, with the previous staging row kept, when the log refuses it.
bool WriteStagingRow(std::int32_t modelId, const SettingsRow& row, std::int32_t intendedSerial);

// The whole save: time check (its own messages; the time box then holds "01:00"),
// clock values into the shared clock values, the staging row. False when nothing was
// saved, so the write must not go on; a database failure also shows text 5500.
bool SaveSettings(std::int32_t modelId, ViewEntries& e, WorkingValues& v, const SettingsRow& loadedRow,
                  std::int32_t intendedSerial, const QDateTime& now);

}  // namespace devicesettings
