#pragma once
// The figures of the History view: number of dives, total time and air used for all
// dives and for the last six and twelve calendar months before a given day, and the
// nine extremes of the whole log. Pure reads of the log; "today" is the caller's.
#include "queries/query_builder.h"

#include <QDate>
#include <QString>
#include <array>

namespace db {
class Database;
}

namespace queries {

struct PeriodFigures {
    qint32 count = 0;
    qint64 minutes = 0;   // sum of BTIME
    qint64 seconds = 0;   // sum of CUSTDATA3, each taken whole
    double air = 0;       // cubic feet: consumption times time breathed, tanks 1 to 4
};

struct Statistics {
    PeriodFigures all, sixMonths, twelveMonths;
};

// The period of six months is the current calendar month and the six before it, the
// period of twelve months the current one and the twelve before it; the day of the
// month plays no part and a dive without a date belongs to neither.
Statistics ReadStatistics(db::Database& log, const QDate& today);

// Everything the History view shows: the statistics of ReadStatistics and the extremes
// of ReadExtremes over the whole log, read together; tanks are the consumption extremes
// of the whole log as ReadTankSacExtremes read them.
struct HistoryValues {
    Statistics statistics;
    ExtremeValues extremes;
};
HistoryValues ReadHistory(db::Database& log, const QDate& today, const MDI_Module::TankSacExtremes& tanks);

// "1236:30": minutes (seconds carried over) and the remaining seconds.
QString TotalTimeText(qint64 minutes, qint64 seconds);
// Air in the unit system of the flag, one decimal.
QString AirText(double cubicFeet, int unitFlag);
// "1:02:05".
QString HmsText(qint64 seconds);

// The nine extreme boxes in link order (deepest, longest, shortest, warmest, coldest,
// best and worst visibility, lowest and highest air consumption); empty where the
// log has no value.
std::array<QString, 9> ExtremeTexts(const ExtremeValues& v, int unitFlag);

// The dive holding the extreme of that link index (0 to 8): the first dive found, by
// DIVEID; 0 when there is none or the dive has no lifetime number.
std::int32_t FindExtremeDive(db::Database& log, int index, const ExtremeValues& v);

}  // namespace queries
