#pragma once
// Dates and times of day between their stored form and the forms the diver sees.
// Stored: date "yyyy/mm/dd", time "hh:mm" on the 24-hour clock. Shown: the date as
// "mm/dd/yyyy" with imperial units (Globals::UnitFlag 1) or "dd/mm/yyyy" with metric;
// the time as stored on the 24-hour clock, or "hh:mm AM"/"hh:mm PM" on the 12-hour one.
//
// The hours of a time text are the leading number (Runtime::Val) of its first two
// characters, the minutes that of its last two; none of these routines fails on
// malformed text.
#include <QString>
#include <QVariant>

namespace Global_Functions {

// Stored date to displayed date, pieces as they stand; empty for an empty (or blank)
// text; "01/01/2000" when another text does not split into at least three pieces at "/".
QString ToDisplayDate(const QString& stored);
// Displayed date (a text, or a date from a date edit) to stored date; "2000/01/01"
// when the text does not split into at least three pieces at "/".
QString ToStoredDate(const QVariant& displayed);
// The display format of a date edit for a unit flag: "MM/dd/yyyy" for 1, "dd/MM/yyyy"
// otherwise; and the format code that goes with it (2 and 4).
QString GetDateFormat(int unitFlag);
int GetDateFormatCode(int unitFlag);

// Stored time as shown: unchanged for clock flag 0, To12HourTime otherwise.
QString ToDisplayTime(const QString& stored, int clockFlag);
// "hh:mm" on the 24-hour clock to "hh:mm AM" / "hh:mm PM".
QString To12HourTime(const QString& time);
// A time with its "AM"/"PM" suffix (any case) to the 24-hour clock; a time already on
// the 24-hour side of the suffix comes back unchanged.
QString To24HourTime(const QString& time, const QString& suffix);
// The time plus a number of minutes (a number or a numeric text, rounded half to even),
// past midnight taken modulo 24 hours. Null minutes throw Runtime::ValueError.
QString AddMinutesToTime(const QString& time, const QVariant& minutes);
// Tests a typed time for clock flag 1 (12-hour) or any other (24-hour): an unfilled
// mask place ("_") shows text 364; then a bad hour text 725 (12-hour) or 726 (24-hour)
// and a bad minute text 727, each in the system message box titled with text 605.
// True when no message was shown.
bool IsValidTimeEntry(const QString& entry, int clockFlag);

}  // namespace Global_Functions
