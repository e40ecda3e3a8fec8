#pragma once
// The update schedule: how often the dive log starts the update checker Nimbrel in
// the background (never, or every 7, 14, 30, 90, 180 or 365 days), and the day of the
// last scheduled check. Both live in the settings value "Nimbrel" under the program's
// key as "<day number>|<schedule>", for example "4890|1".
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class QWidget;

namespace Global_Functions {

// 365 times the two-digit year, plus the days of the months before the date's month
// (February counted as 28 days), plus the day of the month. Leap days are not
// counted, so 29 February and 1 March share a number.
std::int32_t DayNumberOf(const QDate& date);
// Today's day number, by the program's clock.
std::int32_t GetDayNumber();
// Whether a check is due by UpdateSchedule::UpdateScheduleCode and LastUpdateCheckDay:
// today lies at least the schedule's interval away from the last check, in either
// direction (14, 30, 90, 180 or 365 days for codes 2 to 6, 7 days for any other code).
bool IsUpdateCheckDue();

}  // namespace Global_Functions

namespace UpdateSchedule {

// Held from start-up until the program ends.
inline int UpdateScheduleCode = 0;              // 0 never, 1 to 6 the intervals
inline std::int32_t LastUpdateCheckDay = 0;     // day number of the last check

inline constexpr const char* kValueName = "Nimbrel";
// The main program's title, by which the checker finds its window to close it before
// an update.
inline constexpr const char* kApplicationTitle = "Quarvel Computer Interface";

struct ScheduleValue {
    std::int32_t day = 0;
    int code = 0;
};
// The stored value: the leading number of each piece (0 when a piece does not begin
// with a number). Nothing when the value is missing or holds no "|".
std::optional<ScheduleValue> ReadScheduleValue();
// Writes today's day number, "|" and code.
void WriteScheduleValue(int code);

// The update checker: the program "Nimbrel" in the program's own folder.
QString NimbrelPath();
// Its arguments: edition code, program version, show-now flag ("1" shows its window
// at once, "0" checks in the background), language code ((UILanguageID + 4) * 1000),
// mode "0" (software, not firmware), and the application title with "+" for blanks.
QStringList NimbrelArguments(bool showNow);
// Starts the checker with those arguments, directly (no shell, no search path) and
// without waiting. False when it could not be started; Globals::CurrentError then
// tells why ("File not found" for a missing checker). Nothing is shown.
bool StartNimbrel(bool showNow);

// The scheduled check of start-up. The first time (no stored value) it asks for a
// schedule with the schedule dialog and stores it with today's day; later, when a
// schedule is set and a check is due, it stores today's day and starts the checker in
// the background. A checker that fails to start is not reported.
void GetLastNimbrel(QWidget* dialogParent = nullptr);

// The update-schedule command: shows the schedule dialog on the stored schedule (0
// when there is none) and stores the choice with today's day, so a changed schedule
// counts its interval from today.
void ChangeUpdateSchedule(QWidget* dialogParent = nullptr);

}  // namespace UpdateSchedule
