#pragma once
// The log database schema and the upgrades that bring a log of an earlier release up
// to it. Every table and column lives in one definition (schema.cpp); a new log and
// each upgrade are made from that same definition.
//
// How the upgrades behave:
// - Each procedure adds only what the log lacks (the table, or each missing column),
//   so running it again changes nothing and shows nothing.
// - None opens a transaction of its own: the opening of a log runs one log's whole
//   upgrade sequence inside one db::Transaction, so a failure that ends the opening
//   leaves the log as it was.
// - A failure shows the failure message (ShowUpgradeFailure) with the procedure's
//   stage code. AddLocationAddress, CreateVersionTable and CreateDl7ModelTable then
//   throw UpgradeAborted: the caller rolls back and the program ends. The others
//   return and the opening goes on, as noted at each one.
// - The conditions under which the opening calls each procedure (its guards) are the
//   caller's; each procedure is safe to call on any log.
#include <QString>
#include <stdexcept>

namespace db {
class Database;
}

namespace DBUpdate {

// Edition code and program version kept in the log's version record (DUMMY).
inline constexpr const char* kEditionCode = "Tydra102";
inline constexpr const char* kProgramVersion = "2.0.4";
inline constexpr const char* kBuildSuffix = "";
// The version record that CreateVersionTable writes and an empty DUMMY stands for.
inline constexpr const char* kFirstLogVersion = "2.0.0";

// Thrown, after the failure message has been shown, by an upgrade whose failure ends
// the program. The log must be rolled back, not written back.
class UpgradeAborted : public std::runtime_error {
public:
    UpgradeAborted(int stage, int errorNumber);
    int stage() const { return stage_; }
    int errorNumber() const { return errorNumber_; }

private:
    int stage_;
    int errorNumber_;
};

// The failure message of the schema upgrades and the model template merge: the
// system message box with the error icon, title text 280, and text 300 followed by
// " (", the stage as four digits, ":", the error number and ")".
void ShowUpgradeFailure(int stage, int errorNumber);

// True when a table of that name exists in the database; false on any error.
bool TableExists(const QString& name, db::Database& database);

// Creates a log of the current schema in an empty database: every table, column and
// index, the version record (current version), the four cylinder seed rows and an
// empty DL7_TABLE8. The new-log template, the model template and the sample log are
// generated from it. All or nothing: a failure throws db::DbError and leaves nothing.
void CreateCurrentSchema(db::Database& database);

// What makes the log's schema one that neither this program nor an earlier version of
// it wrote, in words ("TABLE.COLUMN" and what is wrong with it), or "" when it is
// one of theirs: a column the program does not know in one of its tables (a renamed
// column is one such), or a missing column that was made with its table and so was in
// every version's log. What an upgrade adds may be missing in a log of any version
// (the earlier releases' upgrades skipped some and still wrote the current version),
// and the upgrades add it; a whole missing table is made by its upgrade.
QString SchemaDamage(db::Database& database);

// Column upgrades whose failures are passed over column by column.
void AddDeepStopColumns(db::Database& database);   // DEEPSTOP in both settings tables
void AddNdlColumns(db::Database& database);        // NDL in both settings tables
void AddDatesColumns(db::Database& database);      // DATES in both settings tables
void AddPhotoOrderColumn(db::Database& database);  // PHOTOS.ORDNO
void AddUserDefaults(db::Database& database);      // USERINFO.DEFAULTCYLID, DEFAULTGEAR
void AddFourthTankColumns(db::Database& database); // the fourth tank and related columns
void AddGasPo2Columns(db::Database& database);     // PO2GAS2, PO2GAS3 in both settings tables

// Column upgrades that end quietly at their first failure.
void AddTankConsumptionColumns(db::Database& database);  // DIVEDATA AIRCONSUMP2/3, WORKINGPSI2/3
void AddTankDepthTimeColumns(db::Database& database);    // DIVEDATA AVGDEPTH1-3, BTIME1-3

// Column upgrades that report their first failure (each column has its own stage)
// and end there.
void AddAlarmColumns(db::Database& database);         // 22 DC_SETTINGS columns; returns
void AddAccessoryDiveColumn(db::Database& database);  // ACCESSORY.DIVEID, stage 0028; returns
void AddLocationAddress(db::Database& database);      // LOCATIONS CITY/PROVINCE/COUNTRY,
                                                      // stages 0102-0104; throws UpgradeAborted

// Tables, each made with all of its current columns and indexes when the log lacks it
// (so its column upgrades then find nothing to add). A failure shows the message with
// the stage given and returns, unless noted.
void CreateDiveDcSettings(db::Database& database);   // DIVE_DC_SETTINGS, stage 0001
void CreateCylinderSources(db::Database& database);  // CYLINDER_SOURCES + seed rows, 0100
void CreateDiveCylinders(db::Database& database);    // DIVE_CYLINDERS, 0101
void CreateVersionTable(db::Database& database);     // DUMMY ("Tydra102", "2.0.0"), 0105;
                                                     // throws UpgradeAborted
void CreateLicensesTable(db::Database& database);    // LICENSES, 0106
// DL7_TABLE8, filled with the device list (IMPORTED_DC) of the model template
// Tpls/DC.tpl, which is deciphered into a private temporary file that is removed on
// every path. A device row the table refuses (an empty name) is skipped. Stage 0205
// until the rows are being copied, 0015 from then on; throws UpgradeAborted.
void CreateDl7ModelTable(db::Database& database);

}  // namespace DBUpdate

namespace MDI_Module {

// The version text stored at every open: the program version, "." and the build
// suffix without its full stops ("2.0.4." in this release).
QString CurrentLogVersion();
// Writes the edition code and CurrentLogVersion() into the first DUMMY row, adding
// that row when DUMMY has none. Errors (DUMMY missing) pass to the caller as DbError.
void WriteLogVersion(db::Database& database);
// The Version of the first DUMMY row; "2.0.0" when DUMMY has no row or that row has
// no Version. Errors (DUMMY missing) pass to the caller as DbError.
QString ReadLogVersion(db::Database& database);

}  // namespace MDI_Module
