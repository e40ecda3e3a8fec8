#include "queries/history_figures.h"

#include "common/temperature_pressure_text.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/volume_time_weight_text.h"
#include "common/vb_runtime.h"
#include "platform/db.h"

namespace queries {
namespace {

// The figures take the decimal sign of the program's language (Format's own).
const QString kPoint;

// Air breathed from the four tanks: a tank adds only when it has both a time and a
// consumption.
const char* const kAirExpr =
    "(IFNULL(AIRCONSUMP * BTIME1 / 60.0, 0) + IFNULL(AIRCONSUMP2 * BTIME2 / 60.0, 0) + "
    "IFNULL(AIRCONSUMP3 * BTIME3 / 60.0, 0) + IFNULL(AIRCONSUMP4 * BTIME4 / 60.0, 0))";

PeriodFigures Period(const db::Recordset& rs, int first) {
    PeriodFigures p;
    p.count = rs.Field(first).isNull() ? 0 : rs.Field(first).toInt();
    p.minutes = rs.Field(first + 1).toLongLong();
    p.seconds = rs.Field(first + 2).toLongLong();
    p.air = rs.Field(first + 3).toDouble();
    return p;
}

// A pattern of "#" digits shows nothing but the point for 0: show the 0 then.
QString WithADigit(const QString& text) {
    for (const QChar c : text)
        if (c.isDigit()) return text;
    return QStringLiteral("0");
}

QString PlainNumber(const QVariant& v) { return Global_Functions::ShownNumber(v.toDouble(), 7); }

// The statement of the figures: the twelve sums of the three periods, then the given
// further aggregates, over every dive; its values are ?1 to ?3 of the parameters.
//
// Each dive's air and the periods it belongs to are worked out once, in an inner
// select the outer sums read from: its LIMIT keeps SQLite from folding it into the
// sums (which would repeat the date arithmetic in every one of them), and it runs as a
// co-routine over DIVEDATA in table order, so every sum adds exactly the values, in
// exactly the order, of a sum written straight over DIVEDATA.
std::pair<QString, QVariantList> FiguresStatement(const QDate& today, const QString& further) {
    const int y = today.year(), m = today.month();
    const int sixFirst = m > 6 ? m - 6 : m + 6;
    // Year and month of a stored "yyyy/mm/dd" date.
    const QString dy = QStringLiteral("CAST(SUBSTR(DIVEDATE, 1, 4) AS INTEGER)");
    const QString dm = QStringLiteral("CAST(SUBSTR(DIVEDATE, 6, 2) AS INTEGER)");
    const QString dated = QStringLiteral("(DIVEDATE IS NOT NULL AND DIVEDATE <> '')");
    const QString six = m > 6 ? QStringLiteral("(%1 AND %2 = ?1 AND %3 >= ?3 AND %3 <= ?2)").arg(dated, dy, dm)
                              : QStringLiteral("(%1 AND ((%2 = ?1 - 1 AND %3 >= ?3) OR (%2 = ?1 AND %3 <= ?2)))")
                                    .arg(dated, dy, dm);
    const QString twelve =
        QStringLiteral("(%1 AND ((%2 = ?1 AND %3 <= ?2) OR (%2 = ?1 - 1 AND %3 >= ?2)))").arg(dated, dy, dm);
    auto sums = [](const char* in) {
        return QStringLiteral("SUM(CASE WHEN %1 THEN 1 ELSE 0 END), SUM(CASE WHEN %1 THEN BTIME END), "
                              "SUM(CASE WHEN %1 THEN CUSTDATA3 END), SUM(CASE WHEN %1 THEN AIRUSED END)")
            .arg(QLatin1String(in));
    };
    QString sql = QStringLiteral("SELECT COUNT(DIVEID), SUM(BTIME), SUM(CUSTDATA3), SUM(AIRUSED), %1, %2")
                      .arg(sums("INSIX"), sums("INTWELVE"));
    if (!further.isEmpty()) sql += QStringLiteral(", ") + further;
    sql += QStringLiteral(" FROM (SELECT DIVEID, BTIME, CUSTDATA3, MDEPTH, TDEPTH, TEMP, VISIBILITY, "
                          "%1 AS AIRUSED, %2 AS INSIX, %3 AS INTWELVE FROM DIVEDATA LIMIT -1)")
               .arg(QLatin1String(kAirExpr), six, twelve);
    return {sql, {y, m, sixFirst}};
}

constexpr int kStatisticsColumns = 12;

Statistics ReadStatisticsColumns(const db::Recordset& rs) {
    Statistics s;
    s.all = Period(rs, 0);
    s.sixMonths = Period(rs, 4);
    s.twelveMonths = Period(rs, 8);
    return s;
}

}  // namespace

Statistics ReadStatistics(db::Database& log, const QDate& today) {
    const auto [sql, params] = FiguresStatement(today, {});
    const auto rs = log.OpenRecordset(sql, db::RecordsetType::Snapshot, params);
    if (rs->IsEOF()) return {};
    return ReadStatisticsColumns(*rs);
}

HistoryValues ReadHistory(db::Database& log, const QDate& today, const MDI_Module::TankSacExtremes& tanks) {
    // The sums and the extremes of the whole log in one pass over its dives.
    const auto [sql, params] = FiguresStatement(today, ExtremeColumns());
    const auto rs = log.OpenRecordset(sql, db::RecordsetType::Snapshot, params);
    HistoryValues h;
    if (!rs->IsEOF()) {
        h.statistics = ReadStatisticsColumns(*rs);
        ReadExtremeColumns(*rs, kStatisticsColumns, h.extremes);
    }
    std::tie(h.extremes.sacMin, h.extremes.sacMax) = ExactSacExtremes(tanks);
    return h;
}

QString TotalTimeText(qint64 minutes, qint64 seconds) {
    return QString::number(minutes + seconds / 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString AirText(double cubicFeet, int unitFlag) {
    // The view's own pattern (a point after a whole number), rounded from the exact litres.
    const double shown = unitFlag == 1 ? cubicFeet : Global_Functions::ExactLitersOfCuFt(cubicFeet);
    return WithADigit(Runtime::Format(shown, u"#######.#", kPoint));
}

QString HmsText(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::array<QString, 9> ExtremeTexts(const ExtremeValues& v, int unitFlag) {
    std::array<QString, 9> t;
    const bool imperial = unitFlag == 1;
    auto length = [imperial](const QVariant& feet, QStringView metricPattern) -> QString {
        if (feet.isNull()) return {};
        if (imperial) return PlainNumber(feet);
        return Runtime::Format(static_cast<double>(Global_Functions::FeetToMeters(feet)), metricPattern, kPoint);
    };
    auto temperature = [imperial](const QVariant& f) -> QString {
        if (f.isNull()) return {};
        if (imperial) return PlainNumber(f);
        return Global_Functions::TemperatureText(Runtime::ToNumber(f), 0, 0);
    };
    auto sac = [imperial](double cuft) -> QString {
        if (cuft <= 0) return {};
        // As the Dive view shows a tank's consumption.
        return Global_Functions::ConsumptionText(cuft, imperial ? 1 : 0, 3);
    };
    // The deepest dive reads as its depth reads in every other view.
    t[0] = v.deepest.isNull() ? QString() : Global_Functions::DepthText(v.deepest.toDouble(), unitFlag, 1);
    t[1] = v.longest.isNull() ? QString() : HmsText(v.longest.toLongLong());
    t[2] = v.shortest.isNull() ? QString() : HmsText(v.shortest.toLongLong());
    t[3] = temperature(v.warmest);
    t[4] = temperature(v.coldest);
    t[5] = length(v.bestVisibility, u"####.0");
    t[6] = length(v.worstVisibility, u"####.0");
    t[7] = sac(v.sacMin);
    t[8] = sac(v.sacMax);
    return t;
}

std::int32_t FindExtremeDive(db::Database& log, int index, const ExtremeValues& v) {
    static const Extreme kByIndex[9] = {Extreme::Deepest,        Extreme::Longest,         Extreme::Shortest,
                                        Extreme::Warmest,        Extreme::Coldest,         Extreme::BestVisibility,
                                        Extreme::WorstVisibility, Extreme::LowestSac,      Extreme::HighestSac};
    if (index < 0 || index > 8) return 0;
    Condition cond;
    AppendExtreme(cond, kByIndex[index], v);
    if (cond.terms.isEmpty()) return 0;
    const auto rs = log.OpenRecordset(QStringLiteral("SELECT DIVEID, LIFETIMEDIVENO FROM DIVEDATA WHERE ") +
                                          cond.Joined() + QStringLiteral(" ORDER BY DIVEID LIMIT 1"),
                                      db::RecordsetType::Snapshot, cond.params);
    if (rs->IsEOF() || rs->Field(1).isNull()) return 0;
    return rs->Field(0).toInt();
}

}  // namespace queries
