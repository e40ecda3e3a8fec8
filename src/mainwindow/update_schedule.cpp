/*
 * Keeps the day of the last update check and the chosen schedule in one registry text, and decides
 * from it whether to start the external checker. GetLastNimbrel runs the start-up path and
 * ChangeUpdateSchedule the user's command; both read the text into UpdateScheduleCode and
 * LastUpdateCheckDay. IsUpdateCheckDue judges by those two globals alone, so they must be filled
 * before it is asked. WriteScheduleValue stamps today's day on whatever code it stores, so each
 * write also restarts the interval.
 */
#include "mainwindow/update_schedule.h"

#include "common/globals.h"
#include "common/registry_files_shell.h"
#include "common/vb_runtime.h"
#include "logstore/schema.h"
#include "mainwindow/nimbrel_opt_frm.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <limits>

namespace Global_Functions {

// For example, 25 May 2013 gives 365 * 13 + (31 + 28 + 31 + 30) + 25 = 4890. An invalid date gives
// 0, because Qt reports its year, month and day as 0.
std::int32_t DayNumberOf(const QDate& date) {
    // Eleven lengths are enough: the loop stops before the date's own month, so December's is
    // never added.
    static constexpr int kMonthDays[11] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
    std::int32_t days = 0;
    for (int m = 1; m < date.month(); ++m) days += kMonthDays[m - 1];
    return 365 * (date.year() % 100) + days + date.day();
}

std::int32_t GetDayNumber() { return DayNumberOf(platform::Clock::Current().Now().date()); }

bool IsUpdateCheckDue() {
    // Code 0 also ends up with 7 days here, so a caller has to rule out "never" before asking.
    int interval = 7;
    switch (UpdateSchedule::UpdateScheduleCode) {
        case 2: interval = 14; break;
        case 3: interval = 30; break;
        case 4: interval = 90; break;
        case 5: interval = 180; break;
        case 6: interval = 365; break;
        default: break;
    }
    // Widened to 64 bits so that an extreme stored day cannot overflow the subtraction. The
    // absolute value keeps a clock set back, or the fall of the day number at a new century, from
    // blocking checks for years.
    const qint64 distance = std::abs(qint64(GetDayNumber()) - UpdateSchedule::LastUpdateCheckDay);
    return distance >= interval;
}

}  // namespace Global_Functions

namespace UpdateSchedule {
namespace {

// The whole number at the start of a text; 0 when it begins with none or the number
// does not fit.
std::int32_t LeadingNumber(const QString& text) {
    const double v = Runtime::Val(text);
    // Tested before CLng so that the conversion only gets values that fit. The comparison is
    // negated so that a NaN, which fails every comparison, also gives 0.
    if (!(std::abs(v) < double(std::numeric_limits<std::int32_t>::max()))) return 0;
    return Runtime::CLng(v);
}

void RecordStartFailure(int shellResult) {
    const ShellExFunctions::ShellError e = ShellExFunctions::ShellErrorOf(shellResult);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    Globals::CurrentError = {e.number, program + QStringLiteral(".GShell"), e.message};
}

}  // namespace

std::optional<ScheduleValue> ReadScheduleValue() {
    const QString text = Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE,
                                                              Global_Functions::ProgramKey(), kValueName);
    // A missing value is reported as the NotFound() text, so it has to be told apart before the
    // text is split.
    if (text == Global_Functions::NotFound()) return std::nullopt;
    // A value without its second piece cannot say the schedule: it counts as absent, so
    // the diver is asked again and a sound value replaces it.
    const qsizetype bar = text.indexOf(u'|');
    if (bar < 0) return std::nullopt;
    // The second piece ends at the next bar, so "4890|1|9" reads as day 4890 and code 1, while
    // "4890|" reads as code 0.
    return ScheduleValue{LeadingNumber(text.left(bar)), LeadingNumber(text.mid(bar + 1).section(u'|', 0, 0))};
}

void WriteScheduleValue(int code) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(), kValueName,
                                         platform::REG_SZ,
                                         QString::number(Global_Functions::GetDayNumber()) + u'|' +
                                             QString::number(code));
}

QString NimbrelPath() { return platform::BinaryDir() + QStringLiteral("/Nimbrel"); }

// The arguments are positional, so their order must stay. A UILanguageID of 0 is passed as 4000,
// and 1 as 5000.
QStringList NimbrelArguments(bool showNow) {
    return {QString::fromLatin1(DBUpdate::kEditionCode),
            QString::fromLatin1(DBUpdate::kProgramVersion),
            showNow ? QStringLiteral("1") : QStringLiteral("0"),
            QString::number((int(Globals::UILanguageID) + 4) * 1000),
            QStringLiteral("0"),
            QString::fromLatin1(kApplicationTitle).replace(u' ', u'+')};
}

bool StartNimbrel(bool showNow) {
    const QString program = NimbrelPath();
    if (platform::Desktop::Current().StartProgram(program, NimbrelArguments(showNow), QString())) return true;
    // StartProgram yields only success or failure, so the error is chosen afterwards by whether
    // the file exists.
    RecordStartFailure(QFileInfo::exists(program) ? 11 : 2);
    return false;
}

void GetLastNimbrel(QWidget* dialogParent) {
    const std::optional<ScheduleValue> stored = ReadScheduleValue();
    if (!stored) {
        // First start: the diver chooses a schedule; today counts as the last check, so
        // nothing is started during this run.
        UpdateScheduleCode = NimbrelOptFrm::Choose(0, dialogParent);
        WriteScheduleValue(UpdateScheduleCode);
        LastUpdateCheckDay = Global_Functions::GetDayNumber();
        return;
    }
    LastUpdateCheckDay = stored->day;
    UpdateScheduleCode = stored->code;
    // Code 0 is tested first because the due check would treat it as 7 days. With "4890|2" stored,
    // day 4903 is 13 days away and nothing happens; on day 4904 the text becomes "4904|2" and the
    // checker starts.
    if (UpdateScheduleCode == 0 || !Global_Functions::IsUpdateCheckDue()) return;
    // Stored before the start: a checker that fails to start waits a full interval.
    WriteScheduleValue(UpdateScheduleCode);
    StartNimbrel(false);
}

void ChangeUpdateSchedule(QWidget* dialogParent) {
    const std::optional<ScheduleValue> stored = ReadScheduleValue();
    if (stored) {
        LastUpdateCheckDay = stored->day;
        UpdateScheduleCode = stored->code;
    } else {
        UpdateScheduleCode = 0;
    }
    // The answer is stored without comparing it with the old code, so choosing the same schedule
    // again also restarts its interval.
    UpdateScheduleCode = NimbrelOptFrm::Choose(UpdateScheduleCode, dialogParent);
    WriteScheduleValue(UpdateScheduleCode);
}

}  // namespace UpdateSchedule
