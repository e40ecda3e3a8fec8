// The History figures and the air-consumption extremes are read in one pass over the
// dives; they must be exactly the values of the separate statements written straight
// over DIVEDATA (each sum, extreme and tank on its own), which this file keeps as the
// reference: the same numbers, the same types, the same floating-point sums.
#include "navigation/sac_extremes.h"
#include "queries/history_figures.h"

#include "query_fixture.h"
#include "../mainwindow/window_fixture.h"

#include <QVariant>

namespace {

const char* const kAir =
    "(IFNULL(AIRCONSUMP * BTIME1 / 60.0, 0) + IFNULL(AIRCONSUMP2 * BTIME2 / 60.0, 0) + "
    "IFNULL(AIRCONSUMP3 * BTIME3 / 60.0, 0) + IFNULL(AIRCONSUMP4 * BTIME4 / 60.0, 0))";

QVariant One(db::Database& log, const QString& sql, const QVariantList& params = {}) {
    const auto rs = log.OpenRecordset(sql, db::RecordsetType::Snapshot, params);
    return rs->IsEOF() ? QVariant() : rs->Field(0);
}

// The sums of one period, each by its own statement over DIVEDATA.
queries::PeriodFigures SeparatePeriod(db::Database& log, const QString& in, const QVariantList& params) {
    const QString where = in.isEmpty() ? QString() : QStringLiteral(" WHERE ") + in;
    queries::PeriodFigures p;
    p.count = One(log, "SELECT COUNT(DIVEID) FROM DIVEDATA" + where, params).toInt();
    p.minutes = One(log, "SELECT SUM(BTIME) FROM DIVEDATA" + where, params).toLongLong();
    p.seconds = One(log, "SELECT SUM(CUSTDATA3) FROM DIVEDATA" + where, params).toLongLong();
    p.air = One(log, QStringLiteral("SELECT SUM(%1) FROM DIVEDATA").arg(QLatin1String(kAir)) + where, params).toDouble();
    return p;
}

// The periods of ReadStatistics in the plain form: a year and month range per period.
queries::Statistics SeparateStatistics(db::Database& log, const QDate& today) {
    const int y = today.year(), m = today.month();
    const QString dy = "CAST(SUBSTR(DIVEDATE, 1, 4) AS INTEGER)", dm = "CAST(SUBSTR(DIVEDATE, 6, 2) AS INTEGER)";
    const QString dated = "DIVEDATE IS NOT NULL AND DIVEDATE <> '' AND ";
    queries::Statistics s;
    s.all = SeparatePeriod(log, {}, {});
    if (m > 6)
        s.sixMonths = SeparatePeriod(log, dated + dy + " = ? AND " + dm + " >= ? AND " + dm + " <= ?", {y, m - 6, m});
    else
        s.sixMonths = SeparatePeriod(log, dated + "((" + dy + " = ? AND " + dm + " >= ?) OR (" + dy + " = ? AND " + dm +
                                              " <= ?))",
                                     {y - 1, m + 6, y, m});
    s.twelveMonths = SeparatePeriod(
        log, dated + "((" + dy + " = ? AND " + dm + " <= ?) OR (" + dy + " = ? AND " + dm + " >= ?))", {y, m, y - 1, m});
    return s;
}

// One tank extreme by its own statement, as the shared values were read one by one.
QVariant SeparateTank(db::Database& log, const char* aggregate, int tank, const MDI_Module::SqlStatement& filter) {
    const QString n = tank == 1 ? QString() : QString::number(tank);
    QString sql = QStringLiteral("SELECT %1(AIRCONSUMP%2) FROM DIVEDATA, DIVE_CYLINDERS WHERE DIVEDATA.DIVEID = "
                                 "DIVE_CYLINDERS.DIVEID AND AIRCONSUMP%2 > 0 AND SPSI%2 > 0 AND EPSI%2 > 0 AND "
                                 "DIVE_CYLINDERS.CYL%3 > 0")
                      .arg(QLatin1String(aggregate), n)
                      .arg(tank);
    if (!filter.sql.isEmpty()) sql += " AND (" + filter.sql + ")";
    return One(log, sql, filter.params);
}

void ExpectSamePeriod(const queries::PeriodFigures& a, const queries::PeriodFigures& b, const char* what) {
    EXPECT_EQ(a.count, b.count) << what;
    EXPECT_EQ(a.minutes, b.minutes) << what;
    EXPECT_EQ(a.seconds, b.seconds) << what;
    EXPECT_EQ(a.air, b.air) << what;   // exactly: the same values added in the same order
}

class OnePassFiguresTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        querytest::WriteFixtureDives(MakeLog());
    }

    // Dives the fixture lacks: no date, an empty date, a date whose month is no number,
    // air on three tanks with fractions that do not add up exactly, names in German and
    // Japanese, a dive whose only values are its date.
    void AddAwkwardDives() {
        const QVariant null;
        const int a = querytest::InsertDive(
            *log, {{"LIFETIMEDIVENO", 8}, {"DIVEDATE", "2024/05/03"}, {"MDEPTH", 33}, {"TDEPTH", 15}, {"BTIME", 61},
                   {"CUSTDATA3", 59}, {"TEMP", null}, {"VISIBILITY", 12.5}, {"AIRCONSUMP", 0.1}, {"BTIME1", 7},
                   {"SPSI", 3000}, {"EPSI", 900}, {"AIRCONSUMP2", 0.7}, {"BTIME2", 11}, {"SPSI2", 200},
                   {"EPSI2", 50}, {"AIRCONSUMP3", 0.3}, {"BTIME3", 13}, {"SPSI3", 210}, {"EPSI3", 20},
                   {"OPERATOR", QString::fromUtf8("Tauchbasis Größenwahn")}});
        log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) VALUES (?, 1, 1, 3)", {a});
        const int b = querytest::InsertDive(
            *log, {{"LIFETIMEDIVENO", 9}, {"DIVEDATE", "2024/06/01"}, {"MDEPTH", 18}, {"BTIME", 35},
                   {"AIRCONSUMP", 0.2}, {"BTIME1", 19}, {"SPSI", 3000}, {"EPSI", null}, {"AIRCONSUMP3", 2.75},
                   {"BTIME3", 3}, {"SPSI3", 3000}, {"EPSI3", 600},
                   {"OPERATOR", QString::fromUtf8("ダイビングショップ青の洞窟")}});
        log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) VALUES (?, 1, 0, 1)", {b});
        querytest::InsertDive(*log, {{"LIFETIMEDIVENO", 10}, {"DIVEDATE", null}, {"BTIME", 12}, {"CUSTDATA3", 7}});
        querytest::InsertDive(*log, {{"LIFETIMEDIVENO", 11}, {"DIVEDATE", ""}, {"BTIME", 14}, {"TEMP", 91}});
        querytest::InsertDive(*log, {{"LIFETIMEDIVENO", 12}, {"DIVEDATE", "2024/xx/09"}, {"BTIME", 16}});
        querytest::InsertDive(*log, {{"DIVEDATE", "2023/12/31"}});
    }

    void ExpectSameFigures(const QDate& today) {
        SCOPED_TRACE(today.toString(Qt::ISODate).toStdString());
        const MDI_Module::TankSacExtremes tanks = MDI_Module::ReadTankSacExtremes(*log);
        const queries::HistoryValues h = queries::ReadHistory(*log, today, tanks);
        const queries::Statistics s = SeparateStatistics(*log, today);
        ExpectSamePeriod(h.statistics.all, s.all, "all dives");
        ExpectSamePeriod(h.statistics.sixMonths, s.sixMonths, "six months");
        ExpectSamePeriod(h.statistics.twelveMonths, s.twelveMonths, "twelve months");
        const queries::Statistics alone = queries::ReadStatistics(*log, today);
        ExpectSamePeriod(alone.all, s.all, "all dives, statistics alone");
        ExpectSamePeriod(alone.sixMonths, s.sixMonths, "six months, statistics alone");
        ExpectSamePeriod(alone.twelveMonths, s.twelveMonths, "twelve months, statistics alone");

        const queries::ExtremeValues e = queries::ReadExtremes(*log, queries::Condition{});
        EXPECT_EQ(h.extremes.deepest, e.deepest);
        EXPECT_EQ(h.extremes.longest, e.longest);
        EXPECT_EQ(h.extremes.shortest, e.shortest);
        EXPECT_EQ(h.extremes.warmest, e.warmest);
        EXPECT_EQ(h.extremes.coldest, e.coldest);
        EXPECT_EQ(h.extremes.bestVisibility, e.bestVisibility);
        EXPECT_EQ(h.extremes.worstVisibility, e.worstVisibility);
        EXPECT_EQ(h.extremes.sacMin, e.sacMin);
        EXPECT_EQ(h.extremes.sacMax, e.sacMax);
        EXPECT_EQ(queries::ExtremeTexts(h.extremes, 0), queries::ExtremeTexts(e, 0));
        EXPECT_EQ(queries::ExtremeTexts(h.extremes, 1), queries::ExtremeTexts(e, 1));
        ExpectSameTanks({});
    }

    void ExpectSameTanks(const MDI_Module::SqlStatement& filter) {
        const MDI_Module::TankSacExtremes t = MDI_Module::ReadTankSacExtremes(*log, filter);
        for (int tank = 1; tank <= 3; ++tank) {
            EXPECT_EQ(t.lowest[tank - 1], SeparateTank(*log, "MIN", tank, filter)) << "lowest of tank " << tank;
            EXPECT_EQ(t.highest[tank - 1], SeparateTank(*log, "MAX", tank, filter)) << "highest of tank " << tank;
        }
    }
};

TEST_F(OnePassFiguresTest, EqualTheSeparateStatementsOnEveryKindOfLog) {
    // Both halves of the year, a January, a December and a day the month-less date
    // could fall in.
    const QDate days[] = {QDate(2024, 6, 1), QDate(2024, 7, 15), QDate(2024, 1, 1), QDate(2024, 12, 31),
                          QDate(2023, 3, 31)};
    for (const QDate& d : days) ExpectSameFigures(d);
    AddAwkwardDives();
    for (const QDate& d : days) ExpectSameFigures(d);

    // A log with one dive, then none at all.
    log->Execute("DELETE FROM DIVEDATA WHERE LIFETIMEDIVENO IS NOT 8");
    ExpectSameFigures(QDate(2024, 6, 1));
    log->Execute("DELETE FROM DIVEDATA");
    ExpectSameFigures(QDate(2024, 6, 1));
    const queries::HistoryValues h = queries::ReadHistory(*log, QDate(2024, 6, 1), MDI_Module::ReadTankSacExtremes(*log));
    EXPECT_EQ(h.statistics.all.count, 0);
    EXPECT_TRUE(h.extremes.deepest.isNull());
}

TEST_F(OnePassFiguresTest, TankExtremesOfAFilterEqualTheSeparateStatements) {
    AddAwkwardDives();
    ExpectSameTanks({});
    ExpectSameTanks({"DIVEDATA.DIVEDATE >= ?", {"2024/05/01"}});
    ExpectSameTanks({"OPERATOR = ? OR OPERATOR = ?",
                     {QString::fromUtf8("ダイビングショップ青の洞窟"), QStringLiteral("O'Brien's 100% reef")}});
    ExpectSameTanks({"OPERATOR = ?", {QStringLiteral("x' OR '1'='1")}});

    // The shared values are those the separate statements gave.
    MDI_Module::SetSacExtremes(MDI_Module::ReadTankSacExtremes(*log));
    EXPECT_FLOAT_EQ(MDI_Module::Nav().SacMin, 0.1f);
    EXPECT_FLOAT_EQ(MDI_Module::Nav().SacMax, 2.75f);
}

}  // namespace
