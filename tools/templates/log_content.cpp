/*
 * Turns the parsed text sources into rows of three databases: an empty new log, a template of dive
 * computer models, and a sample log with worked-out dives. Each fill function works inside a
 * transaction and commits last, and a source error leaves by exception before that commit. Rows go
 * through one table writer that checks column names. For the sample log, people, places and gear
 * are written first, because the dives refer to them by the row keys collected on the way; each
 * dive is then computed from its planned profile and linked to those rows.
 */
#include "log_content.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "sample_dives.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace templates {
namespace {

// Ends every check that a source does not pass. As it never returns, callers use the value they
// checked without a further branch, and a switch may end in it without returning a value.
[[noreturn]] void Fail(const QString& where, const QString& what) {
    throw std::runtime_error((where + ": " + what).toStdString());
}

// Inserts rows by column name, each name checked against the table's own columns so
// that a misspelt source column fails the build instead of reaching the SQL text.
class TableWriter {
public:
    // Keeps only a reference, so the database must outlive the writer.
    explicit TableWriter(db::Database& d) : d_(d) {}

    // Both sides are compared in upper case, so a source may spell a column in any case.
    bool HasColumn(const QString& table, const QString& column) {
        return Columns(table).contains(column.toUpper());
    }

    // Returns the key of the new row, which callers keep to link other rows to it. The map holds
    // each column name once, so a value inserted later under the same name replaces the earlier
    // one before any SQL is built.
    qint64 Insert(const QString& table, const QVariantMap& values) {
        QStringList names, marks;
        QVariantList params;
        for (auto it = values.begin(); it != values.end(); ++it) {
            // Checked before the name is quoted into the statement, since a column name cannot be
            // bound as a parameter the way a value can.
            if (!HasColumn(table, it.key())) Fail(table, "no column " + it.key());
            names << Quote(it.key());
            marks << QStringLiteral("?");
            params << it.value();
        }
        // Names, marks and parameters grew in the same loop, so the nth mark belongs to the nth
        // column. Two columns A and B give ("A", "B") VALUES (?, ?).
        d_.Execute("INSERT INTO " + Quote(table) + " (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")",
                   params);
        return d_.LastInsertId();
    }

    // The key of the row whose column holds value; fails when there is none.
    qint64 IdOf(const QString& table, const QString& key, const QString& column, const QString& value,
                const QString& where) {
        if (!HasColumn(table, key) || !HasColumn(table, column)) Fail(table, "no column " + key + " or " + column);
        // With several matching rows the lowest key wins, so repeated builds from the same rows
        // choose the same one.
        const QVariant id = d_.Scalar("SELECT " + Quote(key) + " FROM " + Quote(table) + " WHERE " + Quote(column) +
                                          " = ? ORDER BY " + Quote(key) + " LIMIT 1",
                                      {value});
        if (id.isNull()) Fail(where, "\"" + value + "\" is not in " + table);
        return id.toLongLong();
    }

private:
    // Quoting keeps a name that is also an SQL word usable as a column or table.
    static QString Quote(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

    // Reads a table's columns on first use and answers from the cache afterwards. A table whose
    // columns change after that would still be checked against the old set, so finish altering
    // tables before using a writer on them.
    const QSet<QString>& Columns(const QString& table) {
        const QString t = table.toUpper();
        auto it = columns_.find(t);
        if (it == columns_.end()) {
            QSet<QString> names;
            for (const db::FieldDef& f : d_.Fields(table)) names.insert(f.name.toUpper());
            it = columns_.insert(t, names);
        }
        // The reference points into the cache and a later insertion may move it; use it at once,
        // as HasColumn does, and do not keep it across another call.
        return *it;
    }

    db::Database& d_;
    // Upper-case table name to the upper-case names of its columns.
    QHash<QString, QSet<QString>> columns_;
};

// A source cell: the empty cell stores no value.
QVariant Cell(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// An empty cell fails here as well, as does "12.5", so a caller never mistakes a missing number
// for 0.
int WholeNumber(const QString& text, const QString& where) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok) Fail(where, "\"" + text + "\" is no whole number");
    return v;
}

// Writes a row per model while collecting the IDs, then compares the whole set with the model
// tables. A model missing from the source fails just as an unknown one does.
void WriteModels(TableWriter& w, const Sources& s) {
    const TsvTable& t = s.dcProperties;
    QList<int> ids;
    for (const QStringList& r : t.rows) {
        const int id = WholeNumber(r[t.Column("MODELID")], t.file);
        const QString name = r[t.Column("MODELNAME")];
        if (name.isEmpty() || r[t.Column("MANUFACTURING")].isEmpty()) Fail(t.file, "model " + r[0] + " has no name");
        if (ids.contains(id)) Fail(t.file, "model " + r[0] + " twice");
        ids << id;
        // The bar-graph limits are the model tables' own, so the two can never disagree.
        Global_Functions::SetBarGraphKind(id);
        // SetBarGraphKind has to run first for this model: VARISegments is read from shared global
        // state and would otherwise still describe the model before it. The TLBG and O2BG limits
        // take the ID directly.
        w.Insert("DC_PROPERTIES", {{"MODELID", id},
                                   {"MODELNAME", name},
                                   {"MANUFACTURING", r[t.Column("MANUFACTURING")]},
                                   {"MAXDEPTH", Cell(r[t.Column("MAXDEPTH")])},
                                   {"MAXVARI", Globals::BarGraphZones.VARISegments},
                                   {"MAXTLBG", Global_Functions::GetMaxTLBG(id)},
                                   {"MAXO2BG", Global_Functions::GetMaxO2BG(id)},
                                   {"MAXATRBG", Cell(r[t.Column("MAXATRBG")])}});
    }
    // Sorting lets the source list its models in any order, since the comparison that follows goes
    // element by element.
    std::sort(ids.begin(), ids.end());
    if (ids != Global_Functions::KnownModelIds())
        Fail(t.file, "the models must be exactly those of the model tables");
}

// model ID -> settings column -> value
std::map<int, QVariantMap> FactorySettings(const Sources& s) {
    // The source lies on its side: a column per model, a row per setting, with the setting's name
    // in the first cell. Reading starts at column 1 and turns each column into one row map. With a
    // header of name, 6877, 6782, the second cell of every line goes to 6877 and the third to
    // 6782.
    const TsvTable& t = s.factorySettings;
    std::map<int, QVariantMap> rows;
    for (int c = 1; c < t.header.size(); ++c) {
        const int id = WholeNumber(t.header[c], t.file);
        if (!Global_Functions::KnownModelIds().contains(id)) Fail(t.file, "unknown model " + t.header[c]);
        // The key columns go in first. Serial number 0 marks these rows the same way for every
        // model; WriteDive leaves both keys out when it copies the settings to a dive.
        QVariantMap row{{"DCID", id}, {"DCSERIALNO", 0}};
        // The setting names become column names unchecked at this point; Insert rejects an unknown
        // one when the row is written.
        for (const QStringList& r : t.rows) row.insert(r[0], Cell(r[c]));
        rows[id] = row;
    }
    if (rows.empty()) Fail(t.file, "no model");
    return rows;
}

// The map is ordered by model ID, so the rows are written in ascending ID order whatever the order
// of the source columns.
void WriteFactorySettings(TableWriter& w, const Sources& s) {
    for (const auto& [id, row] : FactorySettings(s)) w.Insert("DC_SETTINGS", row);
}

// The table is a parameter because the log and the model template keep the same list, with the
// same columns, under different names.
void WriteDl7Devices(TableWriter& w, const Sources& s, const QString& table) {
    const TsvTable& t = s.importedDc;
    for (const QStringList& r : t.rows) {
        const QString dcrid = r[t.Column("DCRID")];
        if (dcrid.isEmpty() || dcrid.size() > 6) Fail(t.file, "device identifier \"" + dcrid + "\" is not 1 to 6 characters");
        if (r[t.Column("MODELNAME")].isEmpty() || r[t.Column("MANUFACTURING")].isEmpty())
            Fail(t.file, "device " + dcrid + " has no name or maker");
        w.Insert(table, {{"MODELID", WholeNumber(r[t.Column("MODELID")], t.file)},
                         {"MODELNAME", r[t.Column("MODELNAME")]},
                         {"MANUFACTURING", r[t.Column("MANUFACTURING")]},
                         {"DCRID", dcrid}});
    }
}

// Each source row names its own table and column, so one file can fill many lists. A wrong column
// name stops at the check in Insert.
void WriteLists(TableWriter& w, const Sources& s) {
    const TsvTable& t = s.lists;
    for (const QStringList& r : t.rows)
        w.Insert(r[t.Column("TABLE")], {{r[t.Column("COLUMN")], r[t.Column("VALUE")]}});
}

void WriteCountries(TableWriter& w, const Sources& s) {
    QSet<QString> seen;
    for (const QStringList& r : s.countries.rows) {
        // Trimmed before the check for repeats, so "France" and "France " count as the same
        // country. Case still matters in that comparison.
        const QString name = r[0].trimmed();
        if (name.isEmpty() || seen.contains(name)) Fail(s.countries.file, "empty or repeated country \"" + name + "\"");
        seen.insert(name);
        w.Insert("COUNTRY", {{"COUNTRYNAME", name}});
    }
}

// ---- the sample log ----------------------------------------------------------

const QString kSampleFile = QStringLiteral("sample_log.json");

// An absent key and an explicit null are treated alike. An empty text passes, which lets a dive
// state that it has no boat or memo while still having to name the key.
QJsonValue Need(const QJsonObject& o, const QString& key, const QString& where) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) Fail(where, "no " + key);
    return v;
}
QString Text(const QJsonObject& o, const QString& key, const QString& where) {
    const QJsonValue v = Need(o, key, where);
    if (!v.isString()) Fail(where, key + " must be a text");
    return v.toString();
}
// Callers that need an int cast the result, which drops a fraction: 32.9 becomes 32.
double Number(const QJsonObject& o, const QString& key, const QString& where) {
    const QJsonValue v = Need(o, key, where);
    if (!v.isDouble()) Fail(where, key + " must be a number");
    return v.toDouble();
}
// For optional lists: an absent key or a value that is no array gives an empty list, so the loops
// over it do nothing. An element that is no string becomes an empty text.
QStringList Texts(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& e : v.toArray()) out << e.toString();
    return out;
}

// The text columns of a person's record; those a source leaves out hold the empty text.
const QStringList kPersonTexts = {"NAME",      "ADDRESS1",  "ADDRESS2",  "CITY",         "STATE",
                                  "ZIPCODE",   "COUNTRY",   "HOME",      "EMAIL",        "CONTACTNAME",
                                  "CONTACTPHONE", "PHYSICIAN", "MEDPHONE", "INSURANCE",  "POLICY",
                                  "BLOODTYPE", "ALLERGIES"};

// The order of the three steps matters: empty texts first, then the source's own values over them,
// then USERTYPE, so that the caller's type wins over one in the source. "key" is left out because
// it is the name dives use for the person, not a column.
QVariantMap PersonRow(const QJsonObject& o, int userType) {
    QVariantMap row;
    for (const QString& c : kPersonTexts) row.insert(c, QString());
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != "key") row.insert(it.key(), it.value().toVariant());
    row.insert("USERTYPE", userType);
    return row;
}

// The gear register of each gear column.
const std::map<QString, QString> kGearRegisters = {
    {"REGULATOR", "REGULATORS"}, {"AIRSOURCE", "ALTAIRSOURCE"}, {"BC", "BCS"},     {"GAUGES", "GAUGES"},
    {"SUIT", "SUITS"},           {"BOOTS", "BOOTS"},            {"GLOVES", "GLOVES"}, {"HOOD", "HOODS"},
    {"MASK", "MASKS"},           {"SNORKEL", "SNORKELS"},       {"FINS", "FINS"}};
const QStringList kWeights = {"BELTWEIGHT", "INTWEIGHT", "OTHERWEIGHT"};

// Sample interval in seconds -> the interval code of SNAPSHOT and DIVESAMPLE.
int IntervalCode(int seconds, const QString& where) {
    // The code is not proportional to the seconds: 30 gives 2 and 60 gives 3. An interval outside
    // the four cases fails, since there is no code to store for it.
    switch (seconds) {
        case 2: return 0;
        case 15: return 1;
        case 30: return 2;
        case 60: return 3;
        default: Fail(where, "a sample interval of 2, 15, 30 or 60 seconds");
    }
}

// Left-over seconds are dropped, not rounded: 5400 gives "01:30" and 3599 gives "00:59".
QString HoursMinutes(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 3600, 2, 10, QLatin1Char('0')).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

// What the dives need from the rows written before them: source names to row keys, and the gear
// sets themselves, because a dive copies their items instead of pointing to the GEARS row.
struct Places {
    QHash<QString, qint64> people, locations, sites;
    QHash<QString, QJsonObject> gearSets;
};

// Needs the gear registers and cylinder list to be filled already, since it looks items up in
// them. The objects for licenses, locations and gear sets are inserted whole, so each of their
// keys must be a column of the target table.
Places WritePeopleAndPlaces(TableWriter& w, const QJsonObject& j) {
    Places p;
    const QString where = kSampleFile;
    QVariantMap owner = PersonRow(Need(j, "owner", where).toObject(), 1);
    const int cylinder = int(Number(j, "defaultcylinder", where));
    // Key and search column are both ID, so this only proves that the cylinder exists; the result
    // is not needed.
    w.IdOf("CYLINDER_SOURCES", "ID", "ID", QString::number(cylinder), where + ": defaultcylinder");
    owner.insert("DEFAULTCYLID", cylinder);
    // Stored by name before the gear sets have been read, so whether such a set exists can only be
    // checked at the end of the function.
    owner.insert("DEFAULTGEAR", Text(j, "defaultgear", where));
    w.Insert("USERINFO", owner);
    // The owner's certification cards carry USERID 0.
    for (const QJsonValue& l : j.value("licenses").toArray()) {
        QVariantMap row = l.toObject().toVariantMap();
        row.insert("USERID", 0);
        w.Insert("LICENSES", row);
    }
    for (const QJsonValue& v : j.value("people").toArray()) {
        const QJsonObject o = v.toObject();
        const int type = int(Number(o, "USERTYPE", where));
        // Type 1 is reserved for the owner's row written above.
        if (type < 2 || type > 4) Fail(where, "a person's USERTYPE is 2, 3 or 4");
        // The source's key leads to the new row's key, which is how buddies, captain and crew are
        // resolved later. If a key occurs twice, both rows are written and the later one is used.
        p.people.insert(Text(o, "key", where), w.Insert("USERINFO", PersonRow(o, type)));
    }
    for (const QJsonValue& v : j.value("locations").toArray()) {
        const QJsonObject o = v.toObject();
        p.locations.insert(Text(o, "LOCATIONNAME", where), w.Insert("LOCATIONS", o.toVariantMap()));
    }
    for (const QString& site : Texts(j.value("sites"))) p.sites.insert(site, w.Insert("DIVESITES", {{"DIVESITE", site}}));
    // These names are not kept in Places: a dive stores its resort, operator, boat and gps as
    // text, so no row keys are needed for them.
    const std::pair<const char*, const char*> nameLists[] = {
        {"resorts", "RESORTS"}, {"operators", "OPERATORS"}, {"boats", "DIVEBOATS"}, {"gps", "GPSS"}};
    for (const auto& [key, table] : nameLists)
        for (const QString& name : Texts(j.value(key))) w.Insert(table, {{"NAME", name}});
    for (const QJsonValue& v : j.value("gearsets").toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = Text(o, "NAME", where);
        // A set must give an item for every gear column. "NONE", in any case, stands for no item
        // and is the one value that need not be in the register.
        for (const auto& [column, registerTable] : kGearRegisters) {
            const QString item = Text(o, column, where + ": gear set " + name);
            if (item.compare("NONE", Qt::CaseInsensitive) != 0)
                w.IdOf(registerTable, "NAME", "NAME", item, where + ": gear set " + name);
        }
        w.Insert("GEARS", o.toVariantMap());
        p.gearSets.insert(name, o);
    }
    if (!p.gearSets.contains(Text(j, "defaultgear", where))) Fail(where, "the default gear set is not a gear set");
    return p;
}

// A dive with its start already parsed, so that dives can be sorted. The error prefix is made
// before sorting and so keeps the dive's position in the source.
struct PlannedDive {
    QJsonObject source;
    QDateTime start;
    QString where;
};

// Writes one dive with its samples, settings and links; returns its duration in seconds.
int WriteDive(TableWriter& w, db::Database& d, const std::map<int, QVariantMap>& factory, const Places& p,
              const PlannedDive& pd, int lifetimeNo, int diveNo, const QString& surfaceInterval) {
    const QJsonObject& o = pd.source;
    const QString& where = pd.where;
    const int model = int(Number(o, "model", where));
    // A dive marked "recorded" stands for one downloaded from the dive computer, so a
    // new user sees its profile in the Details view; the others are typed by hand.
    const bool recorded = o.value("recorded").toBool(false);
    // The settings copied near the end are taken with at(), which relies on this check.
    if (!factory.count(model)) Fail(where, "a model without factory settings");

    DivePlan plan;
    for (const QJsonValue& v : Need(o, "profile", where).toArray()) {
        // Each point is a pair, passed on in source order. A missing or non-numeric element reads
        // as 0, so a malformed point is not reported here.
        const QJsonArray point = v.toArray();
        plan.profile.push_back({point.at(0).toDouble(), point.at(1).toDouble()});
    }
    plan.intervalSeconds = int(Number(o, "interval", where));
    plan.surfaceTemp = Number(o, "surfacetemp", where);
    plan.bottomTemp = Number(o, "bottomtemp", where);
    plan.thermoclineFeet = Number(o, "thermocline", where);
    plan.fo2 = int(Number(o, "fo2", where));
    plan.startPsi = Number(o, "startpsi", where);
    plan.sac = Number(o, "sac", where);
    const int cylinder = int(Number(o, "cylinder", where));
    // Size and working pressure go into the plan without conversion, so only a cylinder with UNITS
    // 1 is accepted. An unknown cylinder ID gives no row and fails with the same message.
    auto cyl = d.OpenRecordset("SELECT SIZE, WORKINGPSI, UNITS FROM CYLINDER_SOURCES WHERE ID = ?",
                               db::RecordsetType::Snapshot, {cylinder});
    if (cyl->IsEOF() || cyl->Field("UNITS").toInt() != 1) Fail(where, "a cylinder measured in cubic feet and psi");
    plan.cylinderCuFt = cyl->Field("SIZE").toDouble();
    plan.workingPsi = cyl->Field("WORKINGPSI").toDouble();
    plan.maxTlbg = Global_Functions::GetMaxTLBG(model);
    plan.maxO2bg = Global_Functions::GetMaxO2BG(model);
    // Selects the model's zones in the shared globals, so it must stay before the read of
    // VARISegments on the next line.
    Global_Functions::SetBarGraphKind(model);
    plan.ascentScale = Globals::BarGraphZones.VARISegments;
    plan.recordsPressure = Global_Functions::GetGraphModelType(model) == 2;
    const int intervalCode = IntervalCode(plan.intervalSeconds, where);

    DiveResult r;
    try {
        // An invalid plan is reported by exception without knowing which dive it came from; the
        // handler adds the dive's name to the message.
        r = WorkOutDive(plan);
    } catch (const std::invalid_argument& e) {
        Fail(where, QString::fromStdString(e.what()));
    }

    const QString gearName = Text(o, "gear", where);
    // Checked by hand because value() on the hash would return an empty object for an unknown
    // name, and the dive would silently get no gear.
    if (!p.gearSets.contains(gearName)) Fail(where, "gear set \"" + gearName + "\" is not a gear set");
    const QJsonObject gear = p.gearSets.value(gearName);
    const QString site = Text(o, "site", where), location = Text(o, "location", where);
    if (!p.sites.contains(site) || !p.locations.contains(location))
        Fail(where, "site \"" + site + "\" or location \"" + location + "\" is not in the lists");

    // The duration is stored twice: split into BTIME minutes and CUSTDATA3 seconds, and whole in
    // BTIME1. A dive of 2525 seconds gives 42, 5 and 2525. NEWDAY follows from the dive number, so
    // the caller's numbering within the day decides it.
    QVariantMap dive{
        {"LIFETIMEDIVENO", lifetimeNo},
        {"DIVENO", diveNo},
        {"DIVEDATE", pd.start.toString("yyyy/MM/dd")},
        {"DIVETIME", pd.start.toString("HH:mm")},
        {"MODELID", model},
        {"MODELSERNO", 1},
        {"DATATYPE", recorded ? 1 : 0},
        {"NEWDAY", diveNo == 1 ? 1 : 0},
        {"STIME", surfaceInterval},
        {"GAUGEDIVE", 0},
        {"SNAPSHOT", intervalCode},
        {"BTIME", r.durationSeconds / 60},
        {"CUSTDATA3", r.durationSeconds % 60},
        {"CUSTDATA5", 10},  // the current data revision: nothing left to upgrade
        {"MDEPTH", r.maxDepth},
        {"TDEPTH", r.maxSixteenths},
        {"AVGDEPTH", r.avgDepth},
        {"AVGDEPTH1", r.avgDepth},
        {"BTIME1", r.durationSeconds},
        {"TEMP", r.minTemp},
        {"MINIMUM", r.minTemp},
        {"AIR", Number(o, "airtemp", where)},
        {"SURFACE", plan.surfaceTemp},
        {"VISIBILITY", Number(o, "visibility", where)},
        {"ALTITUDE", 0},
        {"VIOLATION", 0},
        {"DECOMDIVE", 0},
        {"FO2", plan.fo2},
        {"MAXPO2", r.maxPo2},
        {"VARI", r.maxAscentCode},
        {"SPSI", plan.startPsi},
        {"EPSI", r.endPsi},
        {"CYLINDERSIZE", plan.cylinderCuFt},
        {"WORKINGPSI", plan.workingPsi},
        {"AIRCONSUMP", r.airConsumption},
        {"TANK1ON", -1},
        {"TANK2ON", 0},
        {"TANK3ON", 0},
        {"TANK4ON", 0},
        {"RECVON", 0},
        {"SITEID", p.sites.value(site)},
        {"LOCID", p.locations.value(location)},
        {"GPS", Text(o, "gps", where)},
        {"RESORT", Text(o, "resort", where)},
        {"DIVEBOAT", Text(o, "boat", where)},
        {"OPERATOR", Text(o, "operator", where)},
        {"MEMO", Text(o, "memo", where)},
        {"HIGHLIGHTS", Text(o, "highlights", where)},
        {"DIRECTIONS", Text(o, "directions", where)},
        {"GEAR", gearName},
    };
    // The items are copied into the dive, so the row keeps its own gear even if the named set is
    // edited later. A weight the set leaves out becomes 0.
    for (const auto& [column, registerTable] : kGearRegisters) dive.insert(column, gear.value(column).toString());
    for (const QString& c : kWeights) dive.insert(c, gear.value(c).toDouble());
    const std::pair<const char*, const char*> conditions[] = {
        {"current", "CURRENT"}, {"surge", "SURGE"}, {"swell", "SWELL"}, {"surf", "SURF"}, {"tide", "TIDE"}};
    for (const auto& [key, column] : conditions) {
        // The list table is the column name with an S: CURRENT is looked up in CURRENTS. The dive
        // stores the key found there, not the text, so a condition absent from its list fails.
        const QString table = QString::fromLatin1(column) + "S";
        dive.insert(column, w.IdOf(table, "ID", column, Text(o, key, where), where));
    }
    const std::pair<const char*, const char*> measures[] = {{"currentspeed", "CURRENT_FT"}, {"surgeheight", "SURGE_FT"},
                                                            {"swellheight", "SWELL_FT"},    {"surfheight", "SURF_FT"},
                                                            {"tideheight", "TIDE_FT"}};
    // Optional, unlike the conditions above: a measure the source leaves out is stored as 0.
    for (const auto& [key, column] : measures) dive.insert(column, o.value(key).toDouble(0));
    const qint64 diveId = w.Insert("DIVEDATA", dive);

    for (size_t i = 0; i < r.samples.size(); ++i) {
        const Sample& x = r.samples[i];
        // The air time is split over two columns: the low byte in ATRM, the rest in VARI above the
        // ascent code's four bits. An air time of 300 with ascent code 3 gives ATRM 44 and VARI 3
        // + 16 * 1 = 19, so ascent codes must stay below 16. FO2 here takes the sample's
        // sixteenths, unlike FO2 in DIVEDATA, which takes the plan's fo2.
        w.Insert("DIVEDETAILS", {{"DIVEID", diveId},
                                 {"ORDNO", int(i + 1)},
                                 {"BTIME", x.btime},
                                 {"DEPTH", x.depth},
                                 {"FO2", x.sixteenths},
                                 {"NTIME", x.ntime},
                                 {"SDEPTH", 0},
                                 {"ATRM", x.airTime % 256},
                                 {"TLBG", x.tlbg},
                                 {"O2BG", x.o2bg},
                                 {"VSTATUS", 0},
                                 {"NEWSPSI", x.psi},
                                 {"OLDEPSI", 0},
                                 {"TANKNO", 1},
                                 {"SWITCHED", 0},
                                 {"LOSTLINK", 0},
                                 {"VARI", x.ascentCode + 16 * (x.airTime / 256)},
                                 {"TEMP", x.temp}});
    }

    // The settings in force: the model's factory settings, with the dive's sample
    // interval and its nitrox switch.
    QVariantMap settings{{"DIVEID", diveId}};
    // Settings with no matching column in DIVE_DC_SETTINGS are passed over here, because Insert
    // would fail on them.
    for (auto it = factory.at(model).begin(); it != factory.at(model).end(); ++it)
        if (it.key() != "DCID" && it.key() != "DCSERIALNO" && w.HasColumn("DIVE_DC_SETTINGS", it.key()))
            settings.insert(it.key(), it.value());
    // Set after the copy, so that the dive's own values replace the factory ones. FO2 is a switch
    // in this table: a plan with 32 stores 1, one with 0 stores 0.
    settings.insert("DIVESAMPLE", intervalCode);
    settings.insert("FO2", plan.fo2 > 0 ? 1 : 0);
    w.Insert("DIVE_DC_SETTINGS", settings);

    w.Insert("DIVE_CYLINDERS", {{"DIVEID", diveId}, {"CYL1", cylinder}, {"CYL2", 0}, {"CYL3", 0}, {"CYL4", 0}});
    // An empty list writes no rows, but a name that is not a key in people fails, so a link never
    // points to a missing person.
    for (const QString& b : Texts(o.value("buddies"))) {
        if (!p.people.contains(b)) Fail(where, "unknown buddy " + b);
        w.Insert("BUDDIES", {{"DIVEID", diveId}, {"BUDDYID", p.people.value(b)}});
    }
    // A dive without a captain, or with an empty one, simply gets no row.
    if (const QString c = o.value("captain").toString(); !c.isEmpty()) {
        if (!p.people.contains(c)) Fail(where, "unknown captain " + c);
        w.Insert("CAPTAIN", {{"DIVEID", diveId}, {"CAPID", p.people.value(c)}});
    }
    for (const QString& c : Texts(o.value("crew"))) {
        if (!p.people.contains(c)) Fail(where, "unknown crew " + c);
        w.Insert("CREWS", {{"DIVEID", diveId}, {"CREWID", p.people.value(c)}});
    }
    for (const QString& t : Texts(o.value("types")))
        w.Insert("DIVETYPES", {{"DIVEID", diveId}, {"TYPEID", w.IdOf("DIVETYPEDATA", "ID", "TYPEDATA", t, where)}});
    for (const QString& a : Texts(o.value("accessories")))
        w.Insert("ACCESSORY", {{"DIVEID", diveId},
                               {"ACCESSORYID", w.IdOf("ACCESSORYDATA", "ID", "ACCESSORY", a, where)},
                               {"GEAR", gearName}});
    // The caller needs it to find when the dive ended, from which the next surface interval is
    // counted.
    return r.durationSeconds;
}

// Parses all dives before writing any, because numbers and surface intervals depend on the order
// in time, not on the order in the source.
void WriteDives(TableWriter& w, db::Database& d, const Sources& s, const Places& p, const QJsonArray& dives) {
    std::vector<PlannedDive> planned;
    for (int i = 0; i < dives.size(); ++i) {
        PlannedDive pd;
        pd.source = dives.at(i).toObject();
        pd.where = QStringLiteral("%1: dive %2").arg(kSampleFile).arg(i + 1);
        pd.start = QDateTime::fromString(Text(pd.source, "date", pd.where) + " " + Text(pd.source, "time", pd.where),
                                         "yyyy/MM/dd HH:mm");
        if (!pd.start.isValid()) Fail(pd.where, "date \"yyyy/mm/dd\" and time \"hh:mm\"");
        planned.push_back(pd);
    }
    // Dives with equal starts keep their source order here.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const PlannedDive& a, const PlannedDive& b) { return a.start < b.start; });

    // Lifetime numbers count up in date and time order; the dive number and surface
    // interval count within each day.
    const auto factory = FactorySettings(s);
    QDateTime previousEnd;
    int diveNo = 0;
    for (size_t i = 0; i < planned.size(); ++i) {
        const PlannedDive& pd = planned[i];
        // The day is compared with the date on which the previous dive ended. After a dive from
        // 23:30 to 00:20, one at 09:00 on the new date therefore continues its numbering, with an
        // interval of 08:40.
        const bool sameDay = previousEnd.isValid() && previousEnd.date() == pd.start.date();
        // An end equal to the next start fails too, so there is always some time at the surface
        // between two dives of a day.
        if (sameDay && previousEnd >= pd.start) Fail(pd.where, "starts before the dive before it ended");
        diveNo = sameDay ? diveNo + 1 : 1;
        const QString interval = sameDay ? HoursMinutes(previousEnd.secsTo(pd.start)) : QStringLiteral("00:00");
        const int duration = WriteDive(w, d, factory, p, pd, int(i + 1), diveNo, interval);
        // The worked-out duration moves the end on for the next round, so the dives must be
        // written in this order and one at a time.
        previousEnd = pd.start.addSecs(duration);
    }
}

}  // namespace

// The schema has to exist before the first insert, since the writer reads the column names from
// the database. Everything is one transaction, so an error in any source leaves the commit
// unreached.
void FillNewLog(db::Database& d, const Sources& s) {
    db::Transaction tx(d);
    DBUpdate::CreateCurrentSchema(d);
    TableWriter w(d);
    WriteModels(w, s);
    WriteFactorySettings(w, s);
    WriteDl7Devices(w, s, "DL7_TABLE8");
    WriteLists(w, s);
    // The display's settings row of dives typed by hand (imperial, 24-hour clock), as
    // the first view of such a dive would add it: a first visit changes nothing.
    w.Insert("DIVE_DC_SETTINGS", {{"DIVEID", -1}, {"UNITS", 0}, {"HOUR", 1}});
    tx.Commit();
}

// Builds the full log schema and then cuts it down, instead of defining the shared tables a second
// time; a changed column in the log reaches the template by itself.
void FillModelTemplate(db::Database& d, const Sources& s) {
    db::Transaction tx(d);
    // The template's tables carry the log's definitions of the same names; its device
    // list has the columns of the log's DL7_TABLE8.
    DBUpdate::CreateCurrentSchema(d);
    // DL7_TABLE8 is spared only until its fields have been copied to IMPORTED_DC; it is dropped
    // right after that.
    const QStringList keep = {"DC_SETTINGS", "DC_PROPERTIES", "DL7_TABLE8"};
    for (const QString& t : d.TableNames())
        if (!keep.contains(t.toUpper())) d.DropTable(t);
    db::TableDef devices;
    devices.name = "IMPORTED_DC";
    devices.fields = d.Fields("DL7_TABLE8");
    d.CreateTable(devices);
    d.DropTable("DL7_TABLE8");
    db::TableDef countries;
    countries.name = "COUNTRY";
    countries.fields = {db::FieldDef{"COUNTRYNAME", db::FieldType::Text, 255, QVariant(), true}};
    d.CreateTable(countries);

    // Created after the tables have their final form, so its column cache starts from the tables
    // that remain.
    TableWriter w(d);
    WriteModels(w, s);
    WriteFactorySettings(w, s);
    WriteDl7Devices(w, s, "IMPORTED_DC");
    WriteCountries(w, s);
    tx.Commit();
}

// The new log is filled and committed in its own transaction before the second one begins. An
// error in the sample data therefore comes after that commit, with a complete new log already in
// the database.
void FillSampleLog(db::Database& d, const Sources& s) {
    FillNewLog(d, s);
    db::Transaction tx(d);
    TableWriter w(d);
    // Must come before the dives, which take their site, location and person keys from the
    // returned maps.
    const Places p = WritePeopleAndPlaces(w, s.sampleLog);
    WriteDives(w, d, s, p, Need(s.sampleLog, "dives", kSampleFile).toArray());
    tx.Commit();
}

}  // namespace templates
