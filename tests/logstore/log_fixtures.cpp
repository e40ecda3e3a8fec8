/*
 * Ties each schema upgrade to the tables and columns it adds, so that a log of the current schema
 * can be cut back to an older one and upgraded again. MakeCurrentLog builds the full schema,
 * TakeAway drops the footprints it is given, and RunEveryUpgrade or one entry's run adds them
 * again. SchemaText and ColumnSet read the result through Rows as text that can be compared.
 */
#include "log_fixtures.h"

#include "logstore/schema.h"

#include <stdexcept>

namespace logfixtures {

// Built on the first call and shared afterwards, so references to its entries stay valid. The
// order counts: CreateDiveCylinders must precede AddFourthTankColumns, which adds CYL4 to that
// table.
const std::vector<Upgrade>& Upgrades() {
    static const std::vector<Upgrade> all = {
        {"CreateDiveDcSettings", DBUpdate::CreateDiveDcSettings, {{"DIVE_DC_SETTINGS", {}}}},
        {"AddAlarmColumns", DBUpdate::AddAlarmColumns,
         {{"DC_SETTINGS", {"TMT23USE", "BUDTID1", "BUDTID2", "EDTALARM", "MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3",
                           "DEPTH1ALARM", "DEPTH2ALARM", "DEPTH3ALARM", "MAXDEPTH_M", "MAXDEPTH1_M", "MAXDEPTH2_M",
                           "MAXDEPTH3_M", "SAFETYDEPTH_M", "TURNPSI_M", "ENDPSI_M", "RESERVED1", "RESERVED2",
                           "RESERVED3", "RESERVED4", "RESERVED5"}}}},
        {"AddTankConsumptionColumns", DBUpdate::AddTankConsumptionColumns,
         {{"DIVEDATA", {"AIRCONSUMP2", "AIRCONSUMP3", "WORKINGPSI2", "WORKINGPSI3"}}}},
        {"AddAccessoryDiveColumn", DBUpdate::AddAccessoryDiveColumn, {{"ACCESSORY", {"DIVEID"}}}},
        {"AddTankDepthTimeColumns", DBUpdate::AddTankDepthTimeColumns,
         {{"DIVEDATA", {"AVGDEPTH1", "AVGDEPTH2", "AVGDEPTH3", "BTIME1", "BTIME2", "BTIME3"}}}},
        {"CreateDl7ModelTable", DBUpdate::CreateDl7ModelTable, {{"DL7_TABLE8", {}}}},
        {"AddLocationAddress", DBUpdate::AddLocationAddress, {{"LOCATIONS", {"CITY", "PROVINCE", "COUNTRY"}}}},
        {"CreateVersionTable", DBUpdate::CreateVersionTable, {{"DUMMY", {}}}},
        {"AddDeepStopColumns", DBUpdate::AddDeepStopColumns,
         {{"DC_SETTINGS", {"DEEPSTOP"}}, {"DIVE_DC_SETTINGS", {"DEEPSTOP"}}}},
        {"AddNdlColumns", DBUpdate::AddNdlColumns, {{"DC_SETTINGS", {"NDL"}}, {"DIVE_DC_SETTINGS", {"NDL"}}}},
        {"AddDatesColumns", DBUpdate::AddDatesColumns,
         {{"DC_SETTINGS", {"DATES"}}, {"DIVE_DC_SETTINGS", {"DATES"}}}},
        {"AddPhotoOrderColumn", DBUpdate::AddPhotoOrderColumn, {{"PHOTOS", {"ORDNO"}}}},
        {"CreateCylinderSources", DBUpdate::CreateCylinderSources, {{"CYLINDER_SOURCES", {}}}},
        {"CreateDiveCylinders", DBUpdate::CreateDiveCylinders, {{"DIVE_CYLINDERS", {}}}},
        {"CreateLicensesTable", DBUpdate::CreateLicensesTable, {{"LICENSES", {}}}},
        {"AddUserDefaults", DBUpdate::AddUserDefaults, {{"USERINFO", {"DEFAULTCYLID", "DEFAULTGEAR"}}}},
        {"AddFourthTankColumns", DBUpdate::AddFourthTankColumns,
         {{"DC_SETTINGS", {"MYINFO", "TANK4ON", "TID4", "BUDTID3", "NORMALSETS", "GAUGESETS", "FREESETS",
                           "NORMALSETD", "GAUGESETD", "FREESETD", "NORMALSETP", "GAUGESETP"}},
          {"DIVE_DC_SETTINGS", {"BUDTID3"}},
          {"DIVEDATA", {"FO2GAS4", "XLOWBATT4", "SPSI4", "EPSI4", "CYLINDERSIZE4", "TANK4ON", "WORKINGPSI4", "BTIME4",
                        "AVGDEPTH4", "TID4", "AIRCONSUMP4", "NEWDAY", "O2END", "MAXPO2"}},
          {"DIVE_CYLINDERS", {"CYL4"}}}},
        {"AddGasPo2Columns", DBUpdate::AddGasPo2Columns,
         {{"DC_SETTINGS", {"PO2GAS2", "PO2GAS3"}}, {"DIVE_DC_SETTINGS", {"PO2GAS2", "PO2GAS3"}}}},
    };
    return all;
}

const Upgrade& UpgradeNamed(const QString& name) {
    for (const Upgrade& u : Upgrades())
        if (u.name == name) return u;
    // A mistyped name stops the test here instead of letting it run without an upgrade.
    throw std::invalid_argument("no upgrade " + name.toStdString());
}

std::unique_ptr<db::Database> MakeCurrentLog(const QString& path) {
    auto d = db::Database::Create(path, kConnect);
    DBUpdate::CreateCurrentSchema(*d);
    return d;
}

void TakeAway(db::Database& d, const std::vector<Footprint>& what) {
    db::Transaction t(d);
    for (const Footprint& f : what) {
        // Footprints may overlap: given all of them in order, DIVE_DC_SETTINGS is dropped whole by
        // the first, and the later DEEPSTOP one finds no table to change.
        if (!d.TableExists(f.table)) continue;
        if (f.columns.isEmpty()) {
            d.DropTable(f.table);
            continue;
        }
        for (const QString& c : f.columns) {
            if (!d.FieldExists(f.table, c)) continue;
            // SQLite refuses to drop a column that an index uses. An index over several columns
            // goes with the first of them dropped. Those without sql are SQLite's own for UNIQUE
            // or PRIMARY KEY, which DROP INDEX cannot remove.
            const QStringList indexes =
                Rows(d, "SELECT DISTINCT m.name FROM sqlite_master m, pragma_index_info(m.name) i WHERE m.type = "
                        "'index' AND m.tbl_name = '" + f.table + "' AND i.name = '" + c + "' AND m.sql IS NOT NULL");
            for (const QString& i : indexes) d.Execute("DROP INDEX \"" + i + "\"");
            d.Execute("ALTER TABLE " + f.table + " DROP COLUMN " + c);
        }
    }
    t.Commit();
}

void RunEveryUpgrade(db::Database& d) {
    db::Transaction t(d);
    for (const Upgrade& u : Upgrades()) {
        u.run(d);
        // The version is written midway, so the last four upgrades run on a log that already
        // carries it. The step hangs on the entry's name: renaming the entry would silently skip
        // it.
        if (u.name == "CreateDiveCylinders") MDI_Module::WriteLogVersion(d);
    }
    t.Commit();
}

QStringList Rows(db::Database& d, const QString& sql) {
    QStringList out;
    auto rs = d.OpenRecordset(sql, db::RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        QStringList values;
        for (int i = 0; i < rs->FieldCount(); ++i) {
            const QVariant v = rs->Field(i);
            // Keeps a null apart from an empty string: 7, null and '' give "7|<null>|".
            values << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        out << values.join("|");
    }
    return out;
}

namespace {

// A nullable INTEGER column X of table T without a default gives "T.X|INTEGER|0|-|0". Ordering by
// cid keeps the columns' places in the table, which SchemaText therefore compares too.
QStringList ColumnsOf(db::Database& d, const QString& table) {
    return Rows(d, "SELECT '" + table +
                       ".' || name, type, \"notnull\", ifnull(dflt_value, '-'), pk FROM pragma_table_info('" + table +
                       "') ORDER BY cid");
}

}  // namespace

QString SchemaText(db::Database& d) {
    QStringList out;
    for (const QString& t : d.TableNames()) out << "TABLE " + t << ColumnsOf(d, t);
    // Sorted by name, so the order in which indexes were created makes no difference.
    out << Rows(d, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    return out.join("\n");
}

QStringList ColumnSet(db::Database& d) {
    QStringList out;
    for (const QString& t : d.TableNames()) out << ColumnsOf(d, t);
    // Sorting forgets column positions: SQLite's ADD COLUMN appends, so an upgraded table can
    // match a new one that has the column elsewhere.
    out.sort();
    return out;
}

}  // namespace logfixtures
