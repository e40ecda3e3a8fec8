/*
 * Turns a set of dive search choices into one SELECT over DIVEDATA with bound parameters, which
 * the caller runs. RunQueryBuilder first looks up ids for the picked people and dive type, then
 * BuildCondition collects SQL terms and their values in a Condition. If an extreme is asked for,
 * its value is read over the dives meeting those terms and appended as one more term, so it has to
 * come after the other criteria. Finish joins the terms and adds the order. Along the way the
 * air-consumption extremes shared through MDI_Module are set, or left to the caller, who can set
 * them with SetSacFromListed.
 */
#include "queries/query_builder.h"

#include "common/model_tables.h"
#include "common/temperature_pressure_text.h"
#include "common/units.h"
#include "platform/db.h"

#include <algorithm>

namespace queries {
namespace {

const char* const kOrder = " ORDER BY DIVEDATE, DIVETIME, DIVENO";

// A single-precision result as the statement would carry its decimal text (seven
// significant digits), so that 10 m compares as 32.8 ft and not 32.799999.
double AsSevenDigits(float v) { return QString::number(static_cast<double>(v), 'g', 7).toDouble(); }

// Placeholders are positional, so values must be passed in the order of the question marks in the
// term, and terms and params must grow together.
void Add(Condition& c, const QString& term, const QVariantList& values = {}) {
    c.terms << term;
    c.params << values;
}

// Zero-padded, year first, so comparing two texts also compares the dates: 2024/03/09 sorts before
// 2024/03/10. BuildCondition relies on this to order its range.
QString DateText(const QDate& d) {
    return QStringLiteral("%1/%2/%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// Lower and upper bound in stored units; none when both read as 0.
std::optional<std::pair<double, double>> Bounds(const TypedRange& r, char quantity, int unitFlag) {
    if (!r.on) return std::nullopt;
    const double l = Global_Functions::ParseDecimal(r.from);
    const double u = Global_Functions::ParseDecimal(r.to);
    // A single 0 is still a bound: 0 and 30 select 0 to 30, in whichever box the 30 stands. This
    // test reads the typed texts, even when stored values are supplied.
    if (l == 0 && u == 0) return std::nullopt;
    // Every conversion keeps the order, so the bounds can be ordered in stored units.
    double low = r.fromStored ? *r.fromStored : StoredBound(QString::number(l, 'g', 15), quantity, unitFlag);
    // A stored value, when present, replaces the conversion of the typed text, so a bound does not
    // drift by rounding.
    double high = r.toStored ? *r.toStored : StoredBound(QString::number(u, 'g', 15), quantity, unitFlag);
    if (low > high) std::swap(low, high);
    return std::make_pair(low, high);
}

// Gives no id when the pick is off, empty or unknown to the table; BuildCondition then adds no
// term for it.
std::optional<qint64> FirstId(db::Database& log, const char* sql, const NamePick& pick) {
    if (!pick.on || pick.name.isEmpty()) return std::nullopt;
    const QVariant v = log.Scalar(QString::fromLatin1(sql), {pick.name});
    if (v.isNull()) return std::nullopt;
    return v.toLongLong();
}

}  // namespace

// The parentheses matter because some terms contain OR, which binds weaker than AND: without them,
// DATATYPE = 8 AND FO2 > 20 OR FO2GAS2 > 20 would let in dives of other sources. No terms give an
// empty text, so callers must leave out WHERE themselves.
QString Condition::Joined() const {
    QStringList wrapped;
    for (const QString& t : terms) wrapped << u'(' + t + u')';
    return wrapped.join(QStringLiteral(" AND "));
}

// Unit flag 1 means the text is already in stored units (feet, Fahrenheit, cubic feet); any other
// flag converts from metric.
double StoredBound(const QString& typed, char quantity, int unitFlag) {
    const double v = Global_Functions::ParseDecimal(typed);
    if (unitFlag == 1) return v;
    switch (quantity) {
    case 'd':
        return AsSevenDigits(Global_Functions::MetersToFeet(QVariant(v)));
    case 'c':
        return AsSevenDigits(Global_Functions::StoredFahrenheit(v, unitFlag));
    case 's':
        return AsSevenDigits(Global_Functions::LitersToCuFt(QVariant(v)));
    default:   // dive time: minutes in both systems
        return v;
    }
}

// USERTYPE keeps the roles apart, so the same name can stand for a buddy and a captain with
// different ids. Ordering by id makes the lowest one win among duplicates.
ResolvedNames ResolveNames(db::Database& log, const QueryChoices& c) {
    ResolvedNames ids;
    ids.buddy = FirstId(log, "SELECT USERID FROM USERINFO WHERE NAME = ? AND USERTYPE = 4 ORDER BY USERID", c.buddy);
    ids.crew = FirstId(log, "SELECT USERID FROM USERINFO WHERE NAME = ? AND USERTYPE = 3 ORDER BY USERID", c.crew);
    ids.captain = FirstId(log, "SELECT USERID FROM USERINFO WHERE NAME = ? AND USERTYPE = 2 ORDER BY USERID", c.captain);
    ids.diveType = FirstId(log, "SELECT ID FROM DIVETYPEDATA WHERE TYPEDATA = ? ORDER BY ID", c.diveType);
    return ids;
}

Condition BuildCondition(const QueryChoices& c, const ResolvedNames& ids) {
    Condition cond;
    // Sources: the later box wins, as the view keeps them exclusive anyway.
    if (c.all) cond.hasSource = true;
    // Clearing only the terms is enough here because no term with a value has been added yet. A
    // criterion with parameters placed above this point would leave stray values behind.
    if (c.manual) {
        cond.terms.clear();
        cond.hasSource = true;
        // 8 also has its lowest bit clear, so it passes the first test and must be excluded by
        // itself; the dl7 choice selects it.
        Add(cond, QStringLiteral("(DATATYPE & 1) = 0 AND DATATYPE <> 8"));
    }
    if (c.dl7) {
        cond.terms.clear();
        cond.hasSource = true;
        Add(cond, QStringLiteral("DATATYPE = 8"));
    }
    if (c.model) {
        QString name = c.modelName;
        const std::int32_t model = Global_Functions::ModelIdFromName(name);
        // A name of no known model selects no dive (dives typed by hand hold model 0).
        if (model == 0)
            Add(cond, QStringLiteral("0 = 1"));
        else
            Add(cond, QStringLiteral("MODELID = ?"), {model});
    }

    if (c.diveModeOn) {
        switch (c.diveMode) {
        // Dives with DATATYPE of 32 or more count as Air whatever their FO2 columns hold, and Free
        // selects them too. For the rest, one gas of 21 or more is enough to fail this test and
        // meet the Nitrox one.
        case DiveMode::Air:
            Add(cond, QStringLiteral("(GAUGEDIVE = 0 AND FO2 < 21 AND FO2GAS2 < 21 AND FO2GAS3 < 21 AND FO2GAS4 < 21) "
                                     "OR (DATATYPE >= 32)"));
            break;
        case DiveMode::Nitrox:
            Add(cond, QStringLiteral("FO2 > 20 OR FO2GAS2 > 20 OR FO2GAS3 > 20 OR FO2GAS4 > 20"));
            break;
        case DiveMode::Gauge:
            Add(cond, QStringLiteral("GAUGEDIVE <> 0"));
            break;
        case DiveMode::Free:
            Add(cond, QStringLiteral("DATATYPE >= 32"));
            break;
        case DiveMode::Normal:
            Add(cond, QStringLiteral("DATATYPE < 32 AND GAUGEDIVE = 0"));
            break;
        case DiveMode::None:
            break;
        }
    }
    if (c.statusOn) {
        switch (c.status) {
        case DiveStatus::NoDeco:
            Add(cond, QStringLiteral("DECOMDIVE = 0 AND VIOLATION = 0 AND GAUGEDIVE = 0"));
            break;
        case DiveStatus::Deco:
            Add(cond, QStringLiteral("DECOMDIVE = 1"));
            break;
        case DiveStatus::Violation:
            Add(cond, QStringLiteral("VIOLATION = 1"));
            break;
        case DiveStatus::None:
            break;
        }
    }
    if (c.algorithmOn && c.algorithm != Algorithm::None) {
        // Without this test, NOT IN would also accept dives that simply have no row in
        // DIVE_DC_SETTINGS. It passes DATATYPE 5 or 40, but not 0, 8 or 20. The outer parentheses
        // keep its OR apart from the AND that follows.
        const QString recorded = QStringLiteral("(DATATYPE >= 32 OR (DATATYPE < 16 AND DATATYPE > 0 AND DATATYPE <> 8))");
        Add(cond, recorded + (c.algorithm == Algorithm::Rq ? QStringLiteral(" AND DIVEDATA.DIVEID IN ")
                                                           : QStringLiteral(" AND DIVEDATA.DIVEID NOT IN ")) +
                      QStringLiteral("(SELECT DIVEID FROM DIVE_DC_SETTINGS WHERE NDL = 1)"));
    }
    if (c.dateOn && c.fromDate.isValid() && c.toDate.isValid()) {
        QString first = DateText(c.fromDate), second = DateText(c.toDate);
        if (first > second) std::swap(first, second);
        if (first == second)
            Add(cond, QStringLiteral("DIVEDATE = ?"), {first});
        else
            Add(cond, QStringLiteral("DIVEDATE >= ? AND DIVEDATE <= ?"), {first, second});
    }
    // The upper bound comes first in the term, hence second before first in the values. Both ends
    // are included, and a dive with NULL in the column does not match.
    if (const auto b = Bounds(c.depth, 'd', c.unitFlag))
        Add(cond, QStringLiteral("MDEPTH <= ? AND MDEPTH >= ?"), {b->second, b->first});
    if (const auto b = Bounds(c.time, 't', c.unitFlag))
        Add(cond, QStringLiteral("BTIME <= ? AND BTIME >= ?"), {b->second, b->first});
    if (const auto b = Bounds(c.temperature, 'c', c.unitFlag))
        Add(cond, QStringLiteral("TEMP <= ? AND TEMP >= ?"), {b->second, b->first});
    if (const auto b = Bounds(c.sac, 's', c.unitFlag)) {
        // Tank 1 must lie in the range; every further tank that has a consumption too.
        QString term = QStringLiteral("(AIRCONSUMP <= ? AND AIRCONSUMP >= ?)");
        // Ends up with eight values, two for each of four tanks, in placeholder order. With a
        // range of 0.5 to 0.8, a dive with 0.6 in tank 1 and NULL in tank 2 passes, while 0.9 in
        // tank 2 rules it out.
        QVariantList values{b->second, b->first};
        for (const char* n : {"2", "3", "4"}) {
            term += QStringLiteral(" AND (IFNULL(AIRCONSUMP%1, 0) = 0 OR (AIRCONSUMP%1 <= ? AND AIRCONSUMP%1 >= ?))")
                        .arg(QLatin1String(n));
            values << b->second << b->first;
        }
        Add(cond, term, values);
    }
    if (ids.buddy)
        Add(cond, QStringLiteral("DIVEDATA.DIVEID IN (SELECT DIVEID FROM BUDDIES WHERE BUDDYID = ?)"), {*ids.buddy});
    if (ids.crew)
        Add(cond, QStringLiteral("DIVEDATA.DIVEID IN (SELECT DIVEID FROM CREWS WHERE CREWID = ?)"), {*ids.crew});
    if (ids.captain)
        Add(cond, QStringLiteral("DIVEDATA.DIVEID IN (SELECT DIVEID FROM CAPTAIN WHERE CAPID = ?)"), {*ids.captain});
    // These picks compare by name inside the SQL, so places sharing a name all match, and an
    // unknown name selects no dives instead of dropping the criterion.
    auto byName = [&cond](const NamePick& p, const char* term) {
        if (p.on && !p.name.isEmpty()) Add(cond, QString::fromLatin1(term), {p.name});
    };
    byName(c.operatorName, "OPERATOR = ?");
    byName(c.location, "LOCID IN (SELECT LOCID FROM LOCATIONS WHERE LOCATIONNAME = ?)");
    byName(c.site, "SITEID IN (SELECT SITEID FROM DIVESITES WHERE DIVESITE = ?)");
    if (ids.diveType)
        Add(cond, QStringLiteral("DIVEDATA.DIVEID IN (SELECT DIVETYPES.DIVEID FROM DIVETYPES WHERE TYPEID = ?)"),
            {*ids.diveType});
    byName(c.gear, "GEAR = ?");
    return cond;
}

// 0 stands for no value found, which is why zero and NULL entries are skipped: lowest values of
// 0.7, NULL and 0.5 give 0.5.
std::pair<double, double> ExactSacExtremes(const MDI_Module::TankSacExtremes& tanks) {
    double lowest = 0, highest = 0;
    for (int i = 0; i < 3; ++i) {
        const QVariant& lo = tanks.lowest[i];
        const QVariant& hi = tanks.highest[i];
        if (!lo.isNull() && lo.toDouble() > 0 && (lowest == 0 || lo.toDouble() < lowest)) lowest = lo.toDouble();
        if (!hi.isNull() && hi.toDouble() > highest) highest = hi.toDouble();
    }
    return {lowest, highest};
}

std::pair<double, double> ExactSacExtremes(db::Database& log, const MDI_Module::SqlStatement& filter) {
    return ExactSacExtremes(MDI_Module::ReadTankSacExtremes(log, filter));
}

// The column order is a contract with ReadExtremeColumns, which reads by position. The CASE keeps
// dives without a depth or time out of the result, whatever the expression makes of NULL.
QString ExtremeColumns() {
    return QStringLiteral("MAX(CASE WHEN MDEPTH IS NULL THEN NULL ELSE %1 END), "
                          "MAX(CASE WHEN BTIME IS NULL THEN NULL ELSE %2 END), "
                          "MIN(CASE WHEN BTIME IS NULL THEN NULL ELSE %2 END), "
                          "MAX(TEMP), MIN(TEMP), MAX(VISIBILITY), MIN(VISIBILITY)")
        .arg(QLatin1String(kDepthExpr), QLatin1String(kSecondsExpr));
}

// first is the position of the depth column, so a caller can select columns of its own ahead of
// these seven.
void ReadExtremeColumns(const db::Recordset& rs, int first, ExtremeValues& v) {
    v.deepest = rs.Field(first);
    v.longest = rs.Field(first + 1);
    v.shortest = rs.Field(first + 2);
    if (!v.shortest.isNull() && v.shortest.toLongLong() > kShortestCeiling) v.shortest = kShortestCeiling;
    v.warmest = rs.Field(first + 3);
    v.coldest = rs.Field(first + 4);
    v.bestVisibility = rs.Field(first + 5);
    v.worstVisibility = rs.Field(first + 6);
}

// tanks must have been read over the same condition, or the consumption extremes would belong to
// other dives. When no dive matches, the aggregates are NULL and AppendExtreme adds no term for
// them.
ExtremeValues ReadExtremes(db::Database& log, const Condition& condition, const MDI_Module::TankSacExtremes& tanks) {
    ExtremeValues v;
    const QString where = condition.terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition.Joined();
    const QString sql = QStringLiteral("SELECT ") + ExtremeColumns() + QStringLiteral(" FROM DIVEDATA") + where;
    const auto rs = log.OpenRecordset(sql, db::RecordsetType::Snapshot, condition.params);
    if (!rs->IsEOF()) ReadExtremeColumns(*rs, 0, v);
    std::tie(v.sacMin, v.sacMax) = ExactSacExtremes(tanks);
    return v;
}

ExtremeValues ReadExtremes(db::Database& log, const Condition& condition) {
    return ReadExtremes(log, condition, MDI_Module::ReadTankSacExtremes(log, condition.Filter()));
}

// Matches by equality, using the same expressions the extremes were read with, so dives that tie
// are all listed.
void AppendExtreme(Condition& cond, Extreme extreme, const ExtremeValues& v) {
    auto equal = [&cond](const QString& expr, const QVariant& value) {
        if (!value.isNull()) Add(cond, expr + QStringLiteral(" = ?"), {value});
    };
    auto sac = [&cond](double value) {
        if (value > 0)
            Add(cond, QStringLiteral("AIRCONSUMP = ? OR AIRCONSUMP2 = ? OR AIRCONSUMP3 = ? OR AIRCONSUMP4 = ?"),
                {value, value, value, value});
    };
    switch (extreme) {
    case Extreme::Deepest:
        equal(QString::fromLatin1(kDepthExpr), v.deepest);
        break;
    case Extreme::Longest:
        equal(QString::fromLatin1(kSecondsExpr), v.longest);
        break;
    case Extreme::Shortest:
        equal(QString::fromLatin1(kSecondsExpr), v.shortest);
        break;
    case Extreme::Warmest:
        equal(QStringLiteral("TEMP"), v.warmest);
        break;
    case Extreme::Coldest:
        equal(QStringLiteral("TEMP"), v.coldest);
        break;
    case Extreme::BestVisibility:
        equal(QStringLiteral("VISIBILITY"), v.bestVisibility);
        break;
    case Extreme::WorstVisibility:
        equal(QStringLiteral("VISIBILITY"), v.worstVisibility);
        break;
    case Extreme::LowestSac:
        sac(v.sacMin);
        break;
    case Extreme::HighestSac:
        sac(v.sacMax);
        break;
    case Extreme::None:
        break;
    }
}

// No statement means nothing was chosen, which differs from a query that finds no dives. Choosing
// all dives sets only hasSource, so a valid condition can have no terms and lists the whole table.
std::optional<MDI_Module::SqlStatement> Finish(const Condition& cond) {
    if (cond.IsBare()) return std::nullopt;
    QString sql = QStringLiteral("SELECT * FROM DIVEDATA");
    if (!cond.terms.isEmpty()) sql += QStringLiteral(" WHERE ") + cond.Joined();
    sql += QLatin1String(kOrder);
    return MDI_Module::SqlStatement{sql, cond.params};
}

std::optional<MDI_Module::SqlStatement> RunQueryBuilder(db::Database& log, const QueryChoices& c) {
    return RunQueryBuilder(log, c, nullptr);
}

void SetSacFromListed(db::Database& log, const std::vector<qint64>& rowids) {
    MDI_Module::SetSacExtremes(MDI_Module::ReadTankSacExtremesOf(log, rowids));
}

// With sacLeft set to true on return, the shared extremes are still untouched and the caller must
// set them from the rows it lists, which saves a separate read. This happens only without an
// extreme, since an extreme narrows the list to fewer dives than the shared values cover.
std::optional<MDI_Module::SqlStatement> RunQueryBuilder(db::Database& log, const QueryChoices& c, bool* sacLeft) {
    Condition cond = BuildCondition(c, ResolveNames(log, c));
    if (sacLeft) *sacLeft = false;
    if (sacLeft && c.extreme == Extreme::None && !cond.IsBare()) {
        // The listed rows are the query's dives: the caller takes the extremes from them.
        *sacLeft = true;
        return Finish(cond);
    }
    // The shared air-consumption extremes follow the dives of the query; the extremes
    // of the query, read over the same dives, take theirs from the same values.
    const MDI_Module::TankSacExtremes tanks = MDI_Module::ReadTankSacExtremes(log, cond.Filter());
    MDI_Module::SetSacExtremes(tanks);
    // The extremes are read before the new term joins cond, so the deepest dive is the deepest
    // among those meeting the other criteria.
    if (c.extreme != Extreme::None) AppendExtreme(cond, c.extreme, ReadExtremes(log, cond, tanks));
    return Finish(cond);
}

}  // namespace queries
