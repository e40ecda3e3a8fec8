/*
 * Converts dates and times between stored and displayed text, and checks typed times. Dates are
 * split at the slashes and their parts reordered, without checking that the parts form a real
 * date. Times are read by position, hours from the first two characters and minutes from the last
 * two, and rebuilt with two digits each.
 */
#include "common/dates_times.h"

#include "common/globals.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "platform/dialogs.h"

#include <QDate>
#include <QDateTime>

namespace Global_Functions {
namespace {

double Hours(const QString& time) { return Runtime::Val(time.left(2)); }
// The time must end in its minutes: with "01:05 PM" the last two characters would be "PM", which
// is why To24HourTime takes the suffix separately.
double Minutes(const QString& time) { return Runtime::Val(time.right(2)); }
QString TwoDigits(double n) { return Runtime::Format(n, u"00"); }

void ShowTimeMessage(int textNumber) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SystemMessage;
    request.title = GetText(605);
    request.text = GetText(textNumber);
    request.style = platform::MsgStyle::Error | platform::MsgStyle::OkOnly;
    platform::Dialogs::Current().Ask(request);
}

}  // namespace

QString ToDisplayDate(const QString& stored) {
    // A dive without a date shows none, rather than a date it never had.
    if (stored.trimmed().isEmpty()) return {};
    const QStringList p = stored.split(u'/');
    // Text with fewer than three parts becomes this fixed date instead of an error.
    if (p.size() < 3) return QStringLiteral("01/01/2000");
    const QString& year = p[0];
    const QString& month = p[1];
    const QString& day = p[2];
    return Globals::UnitFlag != 0 ? month + u'/' + day + u'/' + year : day + u'/' + month + u'/' + year;
}

QString ToStoredDate(const QVariant& displayed) {
    QString text;
    if (displayed.typeId() == QMetaType::QDate || displayed.typeId() == QMetaType::QDateTime) {
        const QDate d = displayed.toDate();
        // The date is written in the display format so that it passes through the same split as
        // typed text; GetDateFormat and monthFirst must therefore agree on the order. An invalid
        // date leaves the text empty and ends as 2000/01/01.
        if (d.isValid()) text = d.toString(GetDateFormat(Globals::UnitFlag));
    } else if (!Runtime::IsNull(displayed)) {
        text = displayed.toString();
    }
    const QStringList p = text.split(u'/');
    if (p.size() < 3) return QStringLiteral("2000/01/01");
    const bool monthFirst = Globals::UnitFlag == 1;
    const QString& month = monthFirst ? p[0] : p[1];
    const QString& day = monthFirst ? p[1] : p[0];
    // With unit flag 1, "03/04/2020" becomes "2020/03/04"; otherwise it becomes "2020/04/03".
    return p[2] + u'/' + month + u'/' + day;
}

QString GetDateFormat(int unitFlag) {
    return unitFlag == 1 ? QStringLiteral("MM/dd/yyyy") : QStringLiteral("dd/MM/yyyy");
}

int GetDateFormatCode(int unitFlag) { return unitFlag == 1 ? 2 : 4; }

QString ToDisplayTime(const QString& stored, int clockFlag) {
    return clockFlag == 0 ? stored : To12HourTime(stored);
}

QString To12HourTime(const QString& time) {
    double h = Hours(time);
    const double m = Minutes(time);
    QString suffix;
    if (h < 12) {
        suffix = QStringLiteral("AM");
        // Midnight is hour 12 AM: "00:15" gives "12:15 AM". Noon keeps its 12 below, and "13:05"
        // gives "01:05 PM".
        if (h == 0) h = 12;
    } else {
        suffix = QStringLiteral("PM");
        if (h > 12) h -= 12;
    }
    return TwoDigits(h) + u':' + TwoDigits(m) + u' ' + suffix;
}

QString To24HourTime(const QString& time, const QString& suffix) {
    const double h = Hours(time);
    const double m = Minutes(time);
    if (suffix.toUpper() == QLatin1String("AM")) {
        // Only hour 12 needs changing before noon: "12:30" with AM gives "00:30".
        return h < 12 ? time : QStringLiteral("00:") + TwoDigits(m);
    }
    // Any suffix other than AM counts as PM. "01:05" gives "13:05", while "12:30" is returned as
    // it stands.
    return h >= 12 ? time : TwoDigits(h + 12) + u':' + TwoDigits(m);
}

QString AddMinutesToTime(const QString& time, const QVariant& minutes) {
    const double h = Hours(time);
    const std::int32_t total = Runtime::CLng(Runtime::ToNumber(minutes) + Minutes(time));
    const std::int32_t newMinutes = total % 60;
    double newHours = h + total / 60;
    // Wraps past midnight, and the day change is not reported: "23:50" plus 20 makes 70 minutes,
    // so 10 minutes and hour 24, which becomes "00:10".
    if (newHours > 23) newHours = Runtime::CLng(newHours) % 24;
    return TwoDigits(newHours) + u':' + TwoDigits(newMinutes);
}

bool IsValidTimeEntry(const QString& entry, int clockFlag) {
    // An underscore ends the check with one message; otherwise hours and minutes are both tested,
    // so a single entry can bring up two messages.
    if (entry.contains(u'_')) {
        ShowTimeMessage(364);
        return false;
    }
    bool valid = true;
    const double h = Hours(entry);
    const double maxHour = clockFlag == 1 ? 12 : 23;
    if (h < 0 || h > maxHour) {
        ShowTimeMessage(clockFlag == 1 ? 725 : 726);
        valid = false;
    }
    const double m = Minutes(entry);
    if (m < 0 || m > 59) {
        ShowTimeMessage(727);
        valid = false;
    }
    return valid;
}

}  // namespace Global_Functions
