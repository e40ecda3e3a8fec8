#pragma once
// The statement of the Queries view, built from the diver's choices. Every typed or
// picked value travels as a bound parameter; the SQL text holds only fixed pieces.
//
// A query is built in stages so that the text itself stays a pure function of the
// choices and of values read beforehand:
//   ResolveNames  (reads the log)  people and dive-type names -> their IDs
//   BuildCondition (pure)          source and criteria -> condition terms
//   ReadExtremes  (reads the log)  extreme values over that condition
//   AppendExtreme (pure)           the chosen extreme's term, the value bound
//   Finish        (pure)           the complete statement, or none
// RunQueryBuilder does all of it against the open log.
#include "navigation/nav_state.h"
#include "navigation/sac_extremes.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace db {
class Database;
class Recordset;
}

namespace queries {

enum class DiveMode { None, Air, Nitrox, Gauge, Free, Normal };
enum class DiveStatus { None, NoDeco, Deco, Violation };
enum class Algorithm { None, Klom, Rq };
enum class Extreme { None, Deepest, Longest, Shortest, Warmest, Coldest, BestVisibility, WorstVisibility, LowestSac, HighestSac };

// A bound pair as typed in its two boxes (the display unit; read as ParseDecimal does).
// A bound whose stored value is known exactly (a box that a unit switch filled with the
// converted value, which the query must read as the bound the diver set) carries it in
// stored units; the box's text then only decides whether the bound is empty.
struct TypedRange {
    bool on = false;
    QString from, to;
    std::optional<double> fromStored, toStored;
};

// A name criterion: the text shown in its list.
struct NamePick {
    bool on = false;
    QString name;
};

struct QueryChoices {
    // Sources.
    bool all = false, manual = false, dl7 = false;
    bool model = false;
    QString modelName;
    // Criteria.
    bool diveModeOn = false;
    DiveMode diveMode = DiveMode::None;
    bool statusOn = false;
    DiveStatus status = DiveStatus::None;
    bool algorithmOn = false;
    Algorithm algorithm = Algorithm::None;
    bool dateOn = false;
    QDate fromDate, toDate;
    TypedRange depth, time, temperature, sac;
    NamePick buddy, crew, captain, operatorName, location, site, diveType, gear;
    Extreme extreme = Extreme::None;
    // 1: the typed bounds are imperial; any other value: metric, converted to the
    // stored imperial units.
    int unitFlag = 1;
};

// IDs found for the people and dive-type names; none when the name is not in the log
// (the criterion then adds nothing).
struct ResolvedNames {
    std::optional<qint64> buddy, crew, captain, diveType;
};

// The condition built so far: terms joined by AND, their values in order.
struct Condition {
    bool hasSource = false;   // a source box set the condition (All: no term at all)
    QStringList terms;
    QVariantList params;
    // Nothing chosen: no statement is run.
    bool IsBare() const { return !hasSource && terms.isEmpty(); }
    // "(t1) AND (t2)..."; empty for no term.
    QString Joined() const;
    // The condition as a filter on DIVEDATA for other statements (no leading AND).
    MDI_Module::SqlStatement Filter() const { return {Joined(), params}; }
};

// The extreme values over the dives of a condition. Null where no dive has a value.
struct ExtremeValues {
    QVariant deepest;         // MDEPTH + TDEPTH/16, feet (double)
    QVariant longest;         // seconds
    QVariant shortest;        // seconds, 36000 at most
    QVariant warmest, coldest;            // TEMP as stored
    QVariant bestVisibility, worstVisibility;   // VISIBILITY as stored
    double sacMin = 0, sacMax = 0;        // air consumption as stored, 0 = none
};

// Duration and depth of a dive as the extremes and the grid compute them. An empty
// TDEPTH or CUSTDATA3 counts as 0; a dive with an empty MDEPTH or BTIME has none.
inline constexpr const char* kDepthExpr = "(MDEPTH + IFNULL(TDEPTH, 0) / 16.0)";
inline constexpr const char* kSecondsExpr = "(BTIME * 60 + IFNULL(CUSTDATA3, 0) % 60)";
inline constexpr int kShortestCeiling = 36000;

// A typed bound as the statement compares it: parsed, converted from metric where
// the quantity needs it: 'd' depth, 't' dive time, 'c' temperature, 's' air consumption.
double StoredBound(const QString& typed, char quantity, int unitFlag);

ResolvedNames ResolveNames(db::Database& log, const QueryChoices& c);
Condition BuildCondition(const QueryChoices& c, const ResolvedNames& ids);
// The extreme values over the dives of the condition, read before the chosen extreme's
// term is appended: this does the work of the query view's InitExtremeData, and of the
// air-consumption extremes read beside it.
ExtremeValues ReadExtremes(db::Database& log, const Condition& condition);
// The same, with the tanks' consumption extremes over the condition's dives already read.
ExtremeValues ReadExtremes(db::Database& log, const Condition& condition, const MDI_Module::TankSacExtremes& tanks);
// The seven aggregates over DIVEDATA that ReadExtremes reads, as a select list, and the
// values of a row that holds them from its field first on.
QString ExtremeColumns();
void ReadExtremeColumns(const db::Recordset& rs, int first, ExtremeValues& v);
void AppendExtreme(Condition& condition, Extreme extreme, const ExtremeValues& values);
// The complete statement in the listing's order, or none for a bare condition.
std::optional<MDI_Module::SqlStatement> Finish(const Condition& condition);

// Everything a Run does to get its statement; also sets Nav().SacMin and SacMax over
// the query's dives. None when nothing was chosen. Database failures reach the caller.
std::optional<MDI_Module::SqlStatement> RunQueryBuilder(db::Database& log, const QueryChoices& c);
// The same for a caller that lists the statement's rows at once: where the listed rows
// are exactly the query's dives (a statement and no extreme chosen), *sacLeft is set and
// the caller sets Nav().SacMin and SacMax from the rows it listed (SetSacFromListed),
// which spares a second pass over the dives.
std::optional<MDI_Module::SqlStatement> RunQueryBuilder(db::Database& log, const QueryChoices& c, bool* sacLeft);
// Sets Nav().SacMin and SacMax over the dives of the listed DIVEDATA rowids.
void SetSacFromListed(db::Database& log, const std::vector<qint64>& rowids);

// The lowest and highest air consumption of tanks 1 to 3, exactly as stored, over the
// dives of a filter (empty: all dives), under the same conditions as the main window's
// air-consumption extremes; 0 when there is none.
std::pair<double, double> ExactSacExtremes(db::Database& log, const MDI_Module::SqlStatement& filter);
// The same from the tanks' values already read.
std::pair<double, double> ExactSacExtremes(const MDI_Module::TankSacExtremes& tanks);

}  // namespace queries
