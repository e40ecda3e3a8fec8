/*
 * Holds the whole table layout of a dive log as static lists of tables, columns and indexes, and
 * builds new logs, upgrades and damage checks from them. Every table and column carries a By value
 * that says which step makes it; the upgrade functions pick their entries by that value, add what
 * the log lacks, and differ mainly in how they treat a failure. A new log is made in one
 * transaction from the same lists, so it already contains what the upgrades would add. The version
 * record in DUMMY is created here too, and read and written by the functions in MDI_Module.
 * Upgrades run on an open database and skip tables and columns that already exist, so repeating
 * one changes nothing that is in place.
 */
#include "logstore/schema.h"

#include "common/file_cipher.h"
#include "common/texts.h"
#include "logstore/model_template.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QSet>
#include <QStringList>
#include <vector>

namespace DBUpdate {
namespace {

using T = db::FieldType;

// Who makes a table or column: the new-log template, or the upgrade of that name.
enum class By {
    // An entry with this value has no upgrade that adds it. If such a column is absent from a
    // table that exists, SchemaDamage reports it as missing.
    Template,
    // This value and the five after it each belong to exactly one entry of kTables, which is what
    // lets CreateTableIfMissing stop at its first match.
    DiveDcSettings,
    CylinderSources,
    DiveCylinders,
    VersionTable,
    Dl7ModelTable,
    LicensesTable,
    // From here on the values name upgrades that only add columns. No entry of kTables carries
    // them, so they are meant for AddMissingColumns; CreateTableIfMissing would find nothing to do
    // for them.
    DeepStop,
    Ndl,
    Dates,
    PhotoOrder,
    UserDefaults,
    // The widest column upgrade: its columns are spread over DIVEDATA, DIVE_DC_SETTINGS,
    // DC_SETTINGS and DIVE_CYLINDERS.
    FourthTank,
    GasPo2,
    TankConsumption,
    TankDepthTime,
    Alarm,
    AccessoryDive,
    LocationAddress,
};

// Bits that combine with |. The two are separate because a CHECK on length() lets a null through:
// length of null is null, and a CHECK fails only on false. A column that must hold real text
// therefore needs both, as DL7_TABLE8.MODELNAME has.
enum Flags { kRequired = 1, kNonEmpty = 2 };

// One column of the log. The table name must match its kTables entry letter for letter, since the
// two are joined with a case-sensitive qstrcmp. The entry {"DC_SETTINGS", "TMT23USE", T::Byte, 0,
// By::Alarm, 14} reads as a byte column without a text size, added by the alarm upgrade, whose
// failure is shown under stage 14.
struct Column {
    const char* table;
    const char* name;
    T type;
    int size = 0;           // characters of a Text column
    // When this equals the By of the column's table, the column was made together with the table;
    // when it differs, a later upgrade added it. SchemaDamage relies on that comparison to tell
    // damage from a log that is merely old.
    By by = By::Template;
    // Matters only for upgrades run with OnFailure::Report or ReportAndAbort. The columns of the
    // silent upgrades leave it 0, because their code is never shown.
    int stage = 0;          // stage code of the column in an upgrade that reports
    int flags = 0;          // kRequired: a row without a value is refused;
                            // kNonEmpty: the empty text is refused
    QVariant defaultValue = QVariant();  // null: no default
};

// A table and the step that makes it. Its columns are not listed here but found in kColumns by
// name, so a new table needs entries in both lists.
struct Table {
    const char* name;
    By by;
};

// A key or index of a table. Entries marked primary are marked unique as well; when a table is
// written as SQL, a primary entry becomes part of CREATE TABLE and the others are created after
// it.
struct Index {
    const char* table;
    const char* name;
    QStringList columns;
    bool unique = false;
    bool primary = false;
};

// The tables of a log, in the order a new log holds them.
const std::vector<Table> kTables = {
    {"DIVEDATA", By::Template},         {"DIVEDETAILS", By::Template},
    {"DIVE_DC_SETTINGS", By::DiveDcSettings}, {"DC_SETTINGS", By::Template},
    {"DC_PROPERTIES", By::Template},    {"DL7_TABLE8", By::Dl7ModelTable},
    {"DUMMY", By::VersionTable},        {"CYLINDER_SOURCES", By::CylinderSources},
    {"DIVE_CYLINDERS", By::DiveCylinders}, {"LICENSES", By::LicensesTable},
    {"USERINFO", By::Template},         {"BUDDIES", By::Template},
    {"CAPTAIN", By::Template},          {"CREWS", By::Template},
    {"DIVETYPES", By::Template},        {"DIVETYPEDATA", By::Template},
    {"LOCATIONS", By::Template},        {"DIVESITES", By::Template},
    {"CURRENTS", By::Template},         {"SURGES", By::Template},
    {"SURFS", By::Template},            {"SWELLS", By::Template},
    {"TIDES", By::Template},            {"RESORTS", By::Template},
    {"OPERATORS", By::Template},        {"DIVEBOATS", By::Template},
    {"GPSS", By::Template},             {"PHOTOS", By::Template},
    {"ACCESSORY", By::Template},        {"ACCESSORYDATA", By::Template},
    {"GEARS", By::Template},            {"REGULATORS", By::Template},
    {"ALTAIRSOURCE", By::Template},     {"BCS", By::Template},
    {"GAUGES", By::Template},           {"SUITS", By::Template},
    {"BOOTS", By::Template},            {"GLOVES", By::Template},
    {"HOODS", By::Template},            {"MASKS", By::Template},
    {"SNORKELS", By::Template},         {"FINS", By::Template},
};

// Every column of the log. Within a table: the template's columns first, then the
// columns of each upgrade in the order the upgrade adds them, so that an upgraded log
// and a new one hold their columns in the same order.
const std::vector<Column> kColumns = {
    // DIVEDATA
    {"DIVEDATA", "LIFETIMEDIVENO", T::Long},
    {"DIVEDATA", "DIVEID", T::Counter},
    {"DIVEDATA", "DIVENO", T::Integer},
    {"DIVEDATA", "DIVEDATE", T::Text, 10},
    {"DIVEDATA", "DIVETIME", T::Text, 10},
    {"DIVEDATA", "MODELID", T::Long},
    {"DIVEDATA", "MODELSERNO", T::Long},
    {"DIVEDATA", "FIRMWAREREV", T::Text, 50},
    {"DIVEDATA", "DATATYPE", T::Integer},
    {"DIVEDATA", "GAUGEDIVE", T::Boolean},
    {"DIVEDATA", "SNAPSHOT", T::Byte},
    {"DIVEDATA", "BTIME", T::Integer},
    {"DIVEDATA", "STIME", T::Text, 10},
    {"DIVEDATA", "MDEPTH", T::Integer},
    {"DIVEDATA", "TDEPTH", T::Integer},
    {"DIVEDATA", "AVGDEPTH", T::Single},
    {"DIVEDATA", "TEMP", T::Integer},
    {"DIVEDATA", "MINIMUM", T::Integer},
    {"DIVEDATA", "AIR", T::Integer},
    {"DIVEDATA", "SURFACE", T::Integer},
    {"DIVEDATA", "VISIBILITY", T::Single},
    {"DIVEDATA", "ALTITUDE", T::Single},
    {"DIVEDATA", "VIOLATION", T::Integer},
    {"DIVEDATA", "DECOMDIVE", T::Integer},
    {"DIVEDATA", "OTUD", T::Integer},
    {"DIVEDATA", "OTUS", T::Integer},
    {"DIVEDATA", "N1", T::Double},
    {"DIVEDATA", "N2", T::Double},
    {"DIVEDATA", "N3", T::Double},
    {"DIVEDATA", "N4", T::Double},
    {"DIVEDATA", "N5", T::Double},
    {"DIVEDATA", "N6", T::Double},
    {"DIVEDATA", "N7", T::Double},
    {"DIVEDATA", "N8", T::Double},
    {"DIVEDATA", "N9", T::Double},
    {"DIVEDATA", "N10", T::Double},
    {"DIVEDATA", "CUSTDATA1", T::Integer},
    {"DIVEDATA", "CUSTDATA2", T::Integer},
    {"DIVEDATA", "CUSTDATA3", T::Integer},
    {"DIVEDATA", "CUSTDATA4", T::Integer},
    {"DIVEDATA", "CUSTDATA5", T::Integer},
    {"DIVEDATA", "FO2", T::Integer},
    {"DIVEDATA", "FO2GAS2", T::Integer},
    {"DIVEDATA", "FO2GAS3", T::Integer},
    {"DIVEDATA", "VARI", T::Integer},
    {"DIVEDATA", "SPSI", T::Single},
    {"DIVEDATA", "SPSI2", T::Single},
    {"DIVEDATA", "SPSI3", T::Single},
    {"DIVEDATA", "EPSI", T::Single},
    {"DIVEDATA", "EPSI2", T::Single},
    {"DIVEDATA", "EPSI3", T::Single},
    {"DIVEDATA", "CYLINDERSIZE", T::Single},
    {"DIVEDATA", "CYLINDERSIZE2", T::Single},
    {"DIVEDATA", "CYLINDERSIZE3", T::Single},
    {"DIVEDATA", "WORKINGPSI", T::Single},
    {"DIVEDATA", "AIRCONSUMP", T::Single},
    {"DIVEDATA", "TID1", T::Long},
    {"DIVEDATA", "TID2", T::Long},
    {"DIVEDATA", "TID3", T::Long},
    {"DIVEDATA", "TANK1ON", T::Boolean},
    {"DIVEDATA", "TANK2ON", T::Boolean},
    {"DIVEDATA", "TANK3ON", T::Boolean},
    {"DIVEDATA", "RECVON", T::Boolean},
    {"DIVEDATA", "XLOWBATT", T::Integer},
    {"DIVEDATA", "XLOWBATT2", T::Integer},
    {"DIVEDATA", "XLOWBATT3", T::Integer},
    {"DIVEDATA", "RLOWBATT", T::Integer},
    {"DIVEDATA", "PSIGROUPIN", T::Text, 10},
    {"DIVEDATA", "PSIGROUPOUT", T::Text, 10},
    {"DIVEDATA", "SITEID", T::Long},
    {"DIVEDATA", "LOCID", T::Long},
    {"DIVEDATA", "GPS", T::Text, 255},
    {"DIVEDATA", "RESORT", T::Text, 255},
    {"DIVEDATA", "DIVEBOAT", T::Text, 255},
    {"DIVEDATA", "OPERATOR", T::Text, 255},
    {"DIVEDATA", "MEMO", T::Memo},
    {"DIVEDATA", "HIGHLIGHTS", T::Memo},
    {"DIVEDATA", "DIRECTIONS", T::Memo},
    {"DIVEDATA", "CURRENT", T::Text, 50},
    {"DIVEDATA", "SURGE", T::Text, 50},
    {"DIVEDATA", "SURF", T::Text, 50},
    {"DIVEDATA", "TIDE", T::Text, 50},
    {"DIVEDATA", "SWELL", T::Text, 50},
    {"DIVEDATA", "CURRENT_FT", T::Single},
    {"DIVEDATA", "SURGE_FT", T::Single},
    {"DIVEDATA", "SURF_FT", T::Single},
    {"DIVEDATA", "TIDE_FT", T::Single},
    {"DIVEDATA", "SWELL_FT", T::Single},
    {"DIVEDATA", "GEAR", T::Text, 50},
    {"DIVEDATA", "REGULATOR", T::Text, 50},
    {"DIVEDATA", "AIRSOURCE", T::Text, 50},
    {"DIVEDATA", "BC", T::Text, 50},
    {"DIVEDATA", "GAUGES", T::Text, 50},
    {"DIVEDATA", "SUIT", T::Text, 50},
    {"DIVEDATA", "BOOTS", T::Text, 50},
    {"DIVEDATA", "GLOVES", T::Text, 50},
    {"DIVEDATA", "HOOD", T::Text, 50},
    {"DIVEDATA", "MASK", T::Text, 50},
    {"DIVEDATA", "SNORKEL", T::Text, 50},
    {"DIVEDATA", "FINS", T::Text, 50},
    {"DIVEDATA", "BELTWEIGHT", T::Single},
    {"DIVEDATA", "INTWEIGHT", T::Single},
    {"DIVEDATA", "OTHERWEIGHT", T::Single},
    {"DIVEDATA", "AIRCONSUMP2", T::Single, 0, By::TankConsumption},
    {"DIVEDATA", "AIRCONSUMP3", T::Single, 0, By::TankConsumption},
    {"DIVEDATA", "WORKINGPSI2", T::Single, 0, By::TankConsumption},
    {"DIVEDATA", "WORKINGPSI3", T::Single, 0, By::TankConsumption},
    {"DIVEDATA", "AVGDEPTH1", T::Single, 0, By::TankDepthTime},
    {"DIVEDATA", "AVGDEPTH2", T::Single, 0, By::TankDepthTime},
    {"DIVEDATA", "AVGDEPTH3", T::Single, 0, By::TankDepthTime},
    {"DIVEDATA", "BTIME1", T::Long, 0, By::TankDepthTime},
    {"DIVEDATA", "BTIME2", T::Long, 0, By::TankDepthTime},
    {"DIVEDATA", "BTIME3", T::Long, 0, By::TankDepthTime},
    {"DIVEDATA", "FO2GAS4", T::Byte, 0, By::FourthTank},
    {"DIVEDATA", "XLOWBATT4", T::Byte, 0, By::FourthTank},
    {"DIVEDATA", "SPSI4", T::Single, 0, By::FourthTank},
    {"DIVEDATA", "EPSI4", T::Single, 0, By::FourthTank},
    {"DIVEDATA", "CYLINDERSIZE4", T::Single, 0, By::FourthTank},
    {"DIVEDATA", "TANK4ON", T::Boolean, 0, By::FourthTank},
    {"DIVEDATA", "WORKINGPSI4", T::Single, 0, By::FourthTank},
    {"DIVEDATA", "BTIME4", T::Long, 0, By::FourthTank},
    {"DIVEDATA", "AVGDEPTH4", T::Single, 0, By::FourthTank},
    {"DIVEDATA", "TID4", T::Long, 0, By::FourthTank},
    {"DIVEDATA", "AIRCONSUMP4", T::Single, 0, By::FourthTank},
    {"DIVEDATA", "NEWDAY", T::Byte, 0, By::FourthTank},
    {"DIVEDATA", "O2END", T::Byte, 0, By::FourthTank},
    {"DIVEDATA", "MAXPO2", T::Integer, 0, By::FourthTank},

    // DIVEDETAILS: one row per profile sample or event
    {"DIVEDETAILS", "DIVEID", T::Long},
    {"DIVEDETAILS", "ORDNO", T::Integer},
    {"DIVEDETAILS", "BTIME", T::Long},
    {"DIVEDETAILS", "DEPTH", T::Integer},
    {"DIVEDETAILS", "FO2", T::Integer},
    {"DIVEDETAILS", "NTIME", T::Integer},
    {"DIVEDETAILS", "SDEPTH", T::Integer},
    {"DIVEDETAILS", "ATRM", T::Integer},
    {"DIVEDETAILS", "TLBG", T::Integer},
    {"DIVEDETAILS", "O2BG", T::Integer},
    {"DIVEDETAILS", "VSTATUS", T::Integer},
    {"DIVEDETAILS", "NEWSPSI", T::Integer},
    {"DIVEDETAILS", "OLDEPSI", T::Integer},
    {"DIVEDETAILS", "TANKNO", T::Byte},
    {"DIVEDETAILS", "SWITCHED", T::Boolean},
    {"DIVEDETAILS", "LOSTLINK", T::Boolean},
    {"DIVEDETAILS", "VARI", T::Integer},
    {"DIVEDETAILS", "TEMP", T::Integer},
    {"DIVEDETAILS", "NOTES", T::Memo},

    // DIVE_DC_SETTINGS: the settings in force during one dive
    {"DIVE_DC_SETTINGS", "DIVEID", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "HOUR", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "AUDIBLEALARM", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "RECEIVER", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "UNITS", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "FO2", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "GAUGE", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "CONSERVE", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "WATER", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXNIBG", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXATRBG", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "DTR", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "EDT", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "PO2", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "TURNPSI", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "ENDPSI", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "BACKLIGHT", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "DIVESAMPLE", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "ALTTIME", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "SAFETYTIME", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "SAFETYDEPTH", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "ALARMDURATION", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "ALTITUDESAMPLING", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "TMT23USE", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "BUDTID1", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "BUDTID2", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "EDTALARM", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH1", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH2", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH3", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "DEPTH1ALARM", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "DEPTH2ALARM", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "DEPTH3ALARM", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH_M", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH1_M", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH2_M", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "MAXDEPTH3_M", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "SAFETYDEPTH_M", T::Byte, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "TURNPSI_M", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "ENDPSI_M", T::Integer, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "RESERVED1", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "RESERVED2", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "RESERVED3", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "RESERVED4", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "RESERVED5", T::Long, 0, By::DiveDcSettings},
    {"DIVE_DC_SETTINGS", "DEEPSTOP", T::Byte, 0, By::DeepStop},
    {"DIVE_DC_SETTINGS", "NDL", T::Byte, 0, By::Ndl},
    {"DIVE_DC_SETTINGS", "DATES", T::Byte, 0, By::Dates},
    {"DIVE_DC_SETTINGS", "BUDTID3", T::Long, 0, By::FourthTank},
    {"DIVE_DC_SETTINGS", "PO2GAS2", T::Integer, 0, By::GasPo2},
    {"DIVE_DC_SETTINGS", "PO2GAS3", T::Integer, 0, By::GasPo2},

    // DC_SETTINGS: one row per model (factory row 0, staging row -1) and device
    {"DC_SETTINGS", "DCID", T::Long},
    {"DC_SETTINGS", "DCSERIALNO", T::Long},
    {"DC_SETTINGS", "HOUR", T::Byte},
    {"DC_SETTINGS", "UNITS", T::Byte},
    {"DC_SETTINGS", "WATER", T::Byte},
    {"DC_SETTINGS", "CONSERVE", T::Byte},
    {"DC_SETTINGS", "FO2", T::Byte},
    {"DC_SETTINGS", "PO2", T::Integer},
    {"DC_SETTINGS", "MAXDEPTH", T::Integer},
    {"DC_SETTINGS", "TURNPSI", T::Integer},
    {"DC_SETTINGS", "ENDPSI", T::Integer},
    {"DC_SETTINGS", "EDT", T::Integer},
    {"DC_SETTINGS", "DTR", T::Integer},
    {"DC_SETTINGS", "MAXNIBG", T::Byte},
    {"DC_SETTINGS", "MAXATRBG", T::Byte},
    {"DC_SETTINGS", "DIVESAMPLE", T::Byte},
    {"DC_SETTINGS", "BACKLIGHT", T::Byte},
    {"DC_SETTINGS", "SAFETYTIME", T::Byte},
    {"DC_SETTINGS", "SAFETYDEPTH", T::Byte},
    {"DC_SETTINGS", "ALTTIME", T::Byte},
    {"DC_SETTINGS", "ALARMDURATION", T::Byte},
    {"DC_SETTINGS", "ALTITUDESAMPLING", T::Integer},
    {"DC_SETTINGS", "AUDIBLEALARM", T::Byte},
    {"DC_SETTINGS", "GAUGE", T::Byte},
    {"DC_SETTINGS", "RECEIVER", T::Byte},
    {"DC_SETTINGS", "TANK1ON", T::Byte},
    {"DC_SETTINGS", "TANK2ON", T::Byte},
    {"DC_SETTINGS", "TANK3ON", T::Byte},
    {"DC_SETTINGS", "TID1", T::Long},
    {"DC_SETTINGS", "TID2", T::Long},
    {"DC_SETTINGS", "TID3", T::Long},
    {"DC_SETTINGS", "SYSTEMCLOCK", T::Byte},
    {"DC_SETTINGS", "FIRMWAREREV", T::Text, 50},
    {"DC_SETTINGS", "TMT23USE", T::Byte, 0, By::Alarm, 14},
    {"DC_SETTINGS", "BUDTID1", T::Long, 0, By::Alarm, 15},
    {"DC_SETTINGS", "BUDTID2", T::Long, 0, By::Alarm, 16},
    {"DC_SETTINGS", "EDTALARM", T::Byte, 0, By::Alarm, 13},
    {"DC_SETTINGS", "MAXDEPTH1", T::Integer, 0, By::Alarm, 2},
    {"DC_SETTINGS", "MAXDEPTH2", T::Integer, 0, By::Alarm, 3},
    {"DC_SETTINGS", "MAXDEPTH3", T::Integer, 0, By::Alarm, 4},
    {"DC_SETTINGS", "DEPTH1ALARM", T::Byte, 0, By::Alarm, 5},
    {"DC_SETTINGS", "DEPTH2ALARM", T::Byte, 0, By::Alarm, 6},
    {"DC_SETTINGS", "DEPTH3ALARM", T::Byte, 0, By::Alarm, 7},
    {"DC_SETTINGS", "MAXDEPTH_M", T::Integer, 0, By::Alarm, 17},
    {"DC_SETTINGS", "MAXDEPTH1_M", T::Integer, 0, By::Alarm, 18},
    {"DC_SETTINGS", "MAXDEPTH2_M", T::Integer, 0, By::Alarm, 19},
    {"DC_SETTINGS", "MAXDEPTH3_M", T::Integer, 0, By::Alarm, 20},
    {"DC_SETTINGS", "SAFETYDEPTH_M", T::Integer, 0, By::Alarm, 21},
    {"DC_SETTINGS", "TURNPSI_M", T::Integer, 0, By::Alarm, 22},
    {"DC_SETTINGS", "ENDPSI_M", T::Integer, 0, By::Alarm, 23},
    {"DC_SETTINGS", "RESERVED1", T::Long, 0, By::Alarm, 8},
    {"DC_SETTINGS", "RESERVED2", T::Long, 0, By::Alarm, 9},
    {"DC_SETTINGS", "RESERVED3", T::Long, 0, By::Alarm, 10},
    {"DC_SETTINGS", "RESERVED4", T::Long, 0, By::Alarm, 11},
    {"DC_SETTINGS", "RESERVED5", T::Long, 0, By::Alarm, 12},
    {"DC_SETTINGS", "DEEPSTOP", T::Byte, 0, By::DeepStop},
    {"DC_SETTINGS", "NDL", T::Byte, 0, By::Ndl},
    {"DC_SETTINGS", "DATES", T::Byte, 0, By::Dates},
    {"DC_SETTINGS", "MYINFO", T::Text, 255, By::FourthTank},
    {"DC_SETTINGS", "TANK4ON", T::Byte, 0, By::FourthTank},
    {"DC_SETTINGS", "TID4", T::Long, 0, By::FourthTank},
    {"DC_SETTINGS", "BUDTID3", T::Long, 0, By::FourthTank},
    {"DC_SETTINGS", "NORMALSETS", T::Byte, 0, By::FourthTank},
    {"DC_SETTINGS", "GAUGESETS", T::Byte, 0, By::FourthTank},
    {"DC_SETTINGS", "FREESETS", T::Byte, 0, By::FourthTank},
    {"DC_SETTINGS", "NORMALSETD", T::Byte, 0, By::FourthTank},
    {"DC_SETTINGS", "GAUGESETD", T::Byte, 0, By::FourthTank},
    {"DC_SETTINGS", "FREESETD", T::Byte, 0, By::FourthTank},
    {"DC_SETTINGS", "NORMALSETP", T::Long, 0, By::FourthTank},
    {"DC_SETTINGS", "GAUGESETP", T::Long, 0, By::FourthTank},
    {"DC_SETTINGS", "PO2GAS2", T::Integer, 0, By::GasPo2},
    {"DC_SETTINGS", "PO2GAS3", T::Integer, 0, By::GasPo2},

    // DC_PROPERTIES: the dive computer models the log knows
    {"DC_PROPERTIES", "MODELID", T::Long},
    {"DC_PROPERTIES", "MODELNAME", T::Text, 50},
    {"DC_PROPERTIES", "MANUFACTURING", T::Text, 50},
    {"DC_PROPERTIES", "MAXDEPTH", T::Integer},
    {"DC_PROPERTIES", "MAXVARI", T::Integer},
    {"DC_PROPERTIES", "MAXTLBG", T::Integer},
    {"DC_PROPERTIES", "MAXO2BG", T::Integer},
    {"DC_PROPERTIES", "MAXATRBG", T::Integer},

    // DL7_TABLE8: the dive computers that DL7 files name
    {"DL7_TABLE8", "MODELID", T::Long, 0, By::Dl7ModelTable, 0, kRequired, 0},
    {"DL7_TABLE8", "MODELNAME", T::Text, 50, By::Dl7ModelTable, 0, kRequired | kNonEmpty},
    {"DL7_TABLE8", "MANUFACTURING", T::Text, 50, By::Dl7ModelTable, 0, kRequired | kNonEmpty},
    {"DL7_TABLE8", "DCRID", T::Text, 6, By::Dl7ModelTable, 0, kRequired | kNonEmpty},

    // DUMMY: the version record
    {"DUMMY", "Product", T::Text, 8, By::VersionTable},
    {"DUMMY", "Version", T::Text, 8, By::VersionTable},

    // CYLINDER_SOURCES: cylinder definitions; UNITS 1 cubic feet and psi, 0 litres and bar
    {"CYLINDER_SOURCES", "ID", T::Counter, 0, By::CylinderSources},
    {"CYLINDER_SOURCES", "DESCRIPTION", T::Text, 255, By::CylinderSources},
    {"CYLINDER_SOURCES", "SIZE", T::Single, 0, By::CylinderSources},
    {"CYLINDER_SOURCES", "WORKINGPSI", T::Single, 0, By::CylinderSources},
    {"CYLINDER_SOURCES", "UNITS", T::Byte, 0, By::CylinderSources},

    // DIVE_CYLINDERS: the cylinder chosen for each tank of a dive, 0 for none
    {"DIVE_CYLINDERS", "DIVEID", T::Long, 0, By::DiveCylinders},
    {"DIVE_CYLINDERS", "CYL1", T::Long, 0, By::DiveCylinders},
    {"DIVE_CYLINDERS", "CYL2", T::Long, 0, By::DiveCylinders},
    {"DIVE_CYLINDERS", "CYL3", T::Long, 0, By::DiveCylinders},
    {"DIVE_CYLINDERS", "CYL4", T::Long, 0, By::FourthTank},

    // LICENSES: the certification cards of a person
    {"LICENSES", "ID", T::Counter, 0, By::LicensesTable},
    {"LICENSES", "USERID", T::Long, 0, By::LicensesTable},
    {"LICENSES", "DATES", T::Text, 10, By::LicensesTable},
    {"LICENSES", "LEVELS", T::Text, 255, By::LicensesTable},
    {"LICENSES", "AGENCY", T::Text, 255, By::LicensesTable},
    {"LICENSES", "INSTRUCTOR", T::Text, 255, By::LicensesTable},
    {"LICENSES", "CERTNO", T::Text, 20, By::LicensesTable},

    // USERINFO: the people of the log; NAME first, then the sixteen text columns of a
    // person's record, as older code that wrote them by position expects
    {"USERINFO", "NAME", T::Text, 255},
    {"USERINFO", "ADDRESS1", T::Text, 255},
    {"USERINFO", "ADDRESS2", T::Text, 255},
    {"USERINFO", "CITY", T::Text, 255},
    {"USERINFO", "STATE", T::Text, 255},
    {"USERINFO", "ZIPCODE", T::Text, 255},
    {"USERINFO", "COUNTRY", T::Text, 255},
    {"USERINFO", "HOME", T::Text, 255},
    {"USERINFO", "EMAIL", T::Text, 255},
    {"USERINFO", "CONTACTNAME", T::Text, 255},
    {"USERINFO", "CONTACTPHONE", T::Text, 255},
    {"USERINFO", "PHYSICIAN", T::Text, 255},
    {"USERINFO", "MEDPHONE", T::Text, 255},
    {"USERINFO", "INSURANCE", T::Text, 255},
    {"USERINFO", "POLICY", T::Text, 255},
    {"USERINFO", "BLOODTYPE", T::Text, 255},
    {"USERINFO", "ALLERGIES", T::Text, 255},
    {"USERINFO", "USERID", T::Counter},
    {"USERINFO", "USERTYPE", T::Byte},
    {"USERINFO", "PHONE", T::Text, 255},
    {"USERINFO", "DEFAULTCYLID", T::Long, 0, By::UserDefaults},
    {"USERINFO", "DEFAULTGEAR", T::Text, 50, By::UserDefaults},

    // Links of a dive to people and dive types
    {"BUDDIES", "DIVEID", T::Long},
    {"BUDDIES", "BUDDYID", T::Long},
    {"CAPTAIN", "DIVEID", T::Long},
    {"CAPTAIN", "CAPID", T::Long},
    {"CREWS", "DIVEID", T::Long},
    {"CREWS", "CREWID", T::Long},
    {"DIVETYPES", "DIVEID", T::Long},
    {"DIVETYPES", "TYPEID", T::Long},
    {"DIVETYPEDATA", "ID", T::Counter},
    {"DIVETYPEDATA", "TYPEDATA", T::Text, 255},

    // Places
    {"LOCATIONS", "LOCID", T::Counter},
    {"LOCATIONS", "LOCATIONNAME", T::Text, 255},
    {"LOCATIONS", "CITY", T::Text, 255, By::LocationAddress, 102},
    {"LOCATIONS", "PROVINCE", T::Text, 255, By::LocationAddress, 103},
    {"LOCATIONS", "COUNTRY", T::Text, 255, By::LocationAddress, 104},
    {"DIVESITES", "SITEID", T::Counter},
    {"DIVESITES", "DIVESITE", T::Text, 255},

    // Condition lists
    {"CURRENTS", "ID", T::Counter},
    {"CURRENTS", "CURRENT", T::Text, 50},
    {"SURGES", "ID", T::Counter},
    {"SURGES", "SURGE", T::Text, 50},
    {"SURFS", "ID", T::Counter},
    {"SURFS", "SURF", T::Text, 50},
    {"SWELLS", "ID", T::Counter},
    {"SWELLS", "SWELL", T::Text, 50},
    {"TIDES", "ID", T::Counter},
    {"TIDES", "TIDE", T::Text, 50},

    // Name lists
    {"RESORTS", "NAME", T::Text, 255},
    {"OPERATORS", "NAME", T::Text, 255},
    {"DIVEBOATS", "NAME", T::Text, 255},
    {"GPSS", "NAME", T::Text, 255},

    // Photos of a dive; ORDNO the sample the photo belongs to, 0 for none
    {"PHOTOS", "DIVEID", T::Long},
    {"PHOTOS", "PATH", T::Memo},
    {"PHOTOS", "CAPTION", T::Text, 255},
    {"PHOTOS", "ORDNO", T::Long, 0, By::PhotoOrder},

    // Accessories: the link of a dive to the register, and the register
    {"ACCESSORY", "ACCESSORYID", T::Long},
    {"ACCESSORY", "GEAR", T::Text, 50},
    {"ACCESSORY", "DIVEID", T::Long, 0, By::AccessoryDive, 28},
    {"ACCESSORYDATA", "ID", T::Counter},
    {"ACCESSORYDATA", "ACCESSORY", T::Text, 255},

    // Gear sets, and one list of items per gear column
    {"GEARS", "NAME", T::Text, 50},
    {"GEARS", "REGULATOR", T::Text, 50},
    {"GEARS", "AIRSOURCE", T::Text, 50},
    {"GEARS", "BC", T::Text, 50},
    {"GEARS", "GAUGES", T::Text, 50},
    {"GEARS", "SUIT", T::Text, 50},
    {"GEARS", "BOOTS", T::Text, 50},
    {"GEARS", "GLOVES", T::Text, 50},
    {"GEARS", "HOOD", T::Text, 50},
    {"GEARS", "MASK", T::Text, 50},
    {"GEARS", "SNORKEL", T::Text, 50},
    {"GEARS", "FINS", T::Text, 50},
    {"GEARS", "BELTWEIGHT", T::Single},
    {"GEARS", "INTWEIGHT", T::Single},
    {"GEARS", "OTHERWEIGHT", T::Single},
    {"REGULATORS", "NAME", T::Text, 50},
    {"ALTAIRSOURCE", "NAME", T::Text, 50},
    {"BCS", "NAME", T::Text, 50},
    {"GAUGES", "NAME", T::Text, 50},
    {"SUITS", "NAME", T::Text, 50},
    {"BOOTS", "NAME", T::Text, 50},
    {"GLOVES", "NAME", T::Text, 50},
    {"HOODS", "NAME", T::Text, 50},
    {"MASKS", "NAME", T::Text, 50},
    {"SNORKELS", "NAME", T::Text, 50},
    {"FINS", "NAME", T::Text, 50},
};

// Keys and look-up indexes, made with their table. The names of LOCID, LOCATIONNAME,
// SITEID, DIVESITE and ACCESSORY are the ones the views seek on. DIVEDETAILS is not
// unique on (DIVEID, ORDNO): event rows stored before a dive's first sample all carry
// ORDNO 0.
const std::vector<Index> kIndexes = {
    {"DIVEDATA", "DIVEDATA_LIFETIMEDIVENO", {"LIFETIMEDIVENO"}},
    {"DIVEDATA", "DIVEDATA_DIVEORDER", {"DIVEDATE", "DIVETIME", "DIVENO", "MODELID", "MODELSERNO"}},
    {"DIVEDETAILS", "DIVEDETAILS_DIVEID_ORDNO", {"DIVEID", "ORDNO"}},
    {"DIVE_DC_SETTINGS", "DIVE_DC_SETTINGS_DIVEID", {"DIVEID"}},
    {"DC_SETTINGS", "DC_SETTINGS_KEY", {"DCID", "DCSERIALNO"}, true, true},
    {"DIVE_CYLINDERS", "DIVE_CYLINDERS_DIVEID", {"DIVEID"}},
    {"BUDDIES", "BUDDIES_DIVEID", {"DIVEID"}},
    {"CAPTAIN", "CAPTAIN_DIVEID", {"DIVEID"}},
    {"CREWS", "CREWS_DIVEID", {"DIVEID"}},
    {"DIVETYPES", "DIVETYPES_DIVEID", {"DIVEID"}},
    {"LOCATIONS", "LOCID", {"LOCID"}, true, true},
    {"LOCATIONS", "LOCATIONNAME", {"LOCATIONNAME"}},
    {"DIVESITES", "SITEID", {"SITEID"}, true, true},
    {"DIVESITES", "DIVESITE", {"DIVESITE"}},
    {"PHOTOS", "PHOTOS_DIVEID", {"DIVEID"}},
    {"ACCESSORY", "ACCESSORY_DIVEID", {"DIVEID"}},
    {"ACCESSORYDATA", "ACCESSORY", {"ACCESSORY"}},
};

// A cylinder that a fresh CYLINDER_SOURCES table starts with. The unit of size and workingPsi
// follows units: with 1 they are cubic feet and psi, with 0 they are litres and bar, so workingPsi
// holds bar in the metric rows in spite of its name.
struct CylinderSeed {
    int id;
    const char* description;
    double size;
    double workingPsi;
    int units;
};

// Two cylinders, each given once in imperial and once in metric units: 3000 psi is about 207 bar.
// The ids are written out rather than left to the counter, so a given seed has the same id in
// every log that takes it.
const CylinderSeed kCylinderSeeds[] = {
    {1, "Aluminum Luxfer 80", 77.4, 3000, 1},
    {2, "AL80", 11.1, 207, 0},
    {3, "Aluminum Luxfer 40", 39.9, 3000, 1},
    {4, "AL40", 5.7, 207, 0},
};

// Stage codes of the table upgrades.
constexpr int kStageDiveDcSettings = 1;
constexpr int kStageCylinderSources = 100;
constexpr int kStageDiveCylinders = 101;
// The one stage run through RunTableUpgrade whose failure ends in UpgradeAborted.
constexpr int kStageVersionTable = 105;
constexpr int kStageLicensesTable = 106;
// The DL7 upgrade uses two codes: this one covers making the table, opening the template and
// starting its query, the next one covers copying the rows.
constexpr int kStageDl7Table = 205;
constexpr int kStageDl7Rows = 15;

// Translates a column entry into the database layer's definition. kNonEmpty has no place in a
// FieldDef and is dropped here; only CreateTableFromDefinition turns it into a constraint. A
// column added later through AddField would therefore accept the empty text, so kNonEmpty works
// only on columns made with their table.
db::FieldDef FieldOf(const Column& c) {
    db::FieldDef f;
    f.name = QString::fromLatin1(c.name);
    f.type = c.type;
    f.size = c.size;
    f.defaultValue = c.defaultValue;
    f.required = (c.flags & kRequired) != 0;
    return f;
}

// Creates one table with every column of the definition, its keys and indexes. An
// upgrade that makes a table makes it whole, so the table never waits for column
// upgrades that a log's version may not call for. A column that refuses the empty
// text needs a CHECK constraint, which the table definitions of the database layer
// cannot carry, so such a table is written as SQL from the same column definitions.
void CreateTableFromDefinition(db::Database& d, const Table& table) {
    // The table is described twice in parallel, as a TableDef and as SQL pieces, because whether a
    // CHECK is needed is known only after all its columns have been seen.
    db::TableDef def;
    def.name = QString::fromLatin1(table.name);
    bool needsCheck = false;
    QStringList columnSql;
    // Takes the columns of later upgrades too. A DIVE_DC_SETTINGS table made here has DEEPSTOP,
    // NDL and DATES from the start, and the upgrades that add those find them present and skip
    // them. The order of kColumns becomes the column order of the table.
    for (const Column& c : kColumns) {
        if (qstrcmp(c.table, table.name) != 0) continue;
        def.fields.push_back(FieldOf(c));
        // The type text comes from the same FieldDef that CreateTable would get, so both ways of
        // making a table start from one definition.
        QString sql = QString::fromLatin1(c.name) + " " + db::ColumnSql(def.fields.back());
        // For DCRID this appends CHECK (length(DCRID) > 0) after the column's type. A null passes
        // that check and is held back by the required flag instead.
        if (c.flags & kNonEmpty) {
            needsCheck = true;
            sql += QStringLiteral(" CHECK (length(%1) > 0)").arg(QString::fromLatin1(c.name));
        }
        columnSql << sql;
    }
    // Gathered for both ways of making the table. A table without entries in kIndexes, such as
    // DL7_TABLE8, ends up with an empty list, and that is allowed.
    for (const Index& i : kIndexes) {
        if (qstrcmp(i.table, table.name) != 0) continue;
        def.indexes.push_back({QString::fromLatin1(i.name), i.columns, i.unique, i.primary});
    }
    // The usual way: the database layer makes the table with its keys and indexes in one call.
    // Only a table with a kNonEmpty column goes on to the SQL below, and DL7_TABLE8 is the only
    // one in the list.
    if (!needsCheck) {
        d.CreateTable(def);
        return;
    }
    // A primary key has to be part of the CREATE TABLE statement, because SQLite cannot add one to
    // a table that exists.
    for (const db::IndexDef& i : def.indexes)
        if (i.primary) columnSql << "PRIMARY KEY (" + i.columns.join(", ") + ")";
    d.Execute("CREATE TABLE " + def.name + " (" + columnSql.join(", ") + ")");
    // Ordinary indexes can only follow once the table exists. Primary entries are left out here,
    // since the statement above has already made them.
    for (const db::IndexDef& i : def.indexes)
        if (!i.primary) d.CreateIndex(def.name, i);
}

// Creates the table that `by` makes when the log lacks it.
void CreateTableIfMissing(db::Database& d, By by) {
    // Stops at the first table with this By value, which is enough because every upgrade that
    // makes a table makes just one. By::Template must not be passed: it marks many tables, and
    // only the first, DIVEDATA, would be considered.
    for (const Table& t : kTables) {
        if (t.by != by) continue;
        if (!d.TableExists(QString::fromLatin1(t.name))) CreateTableFromDefinition(d, t);
        return;
    }
}

// What AddMissingColumns does when a column cannot be added. PassOver goes on with the next
// column; StopQuietly gives up without a word; Report shows the failure and gives up;
// ReportAndAbort shows it and throws UpgradeAborted. None of them takes back columns that were
// added before the failure.
enum class OnFailure { PassOver, StopQuietly, Report, ReportAndAbort };

// Adds each column that `by` makes and the log lacks, in definition order. A table
// that is missing fails like any other statement.
void AddMissingColumns(db::Database& d, By by, OnFailure mode) {
    // One upgrade may reach into several tables, so the table is looked up again for every column.
    // The try block encloses a single column, which is what makes it possible to pass over one
    // failure and still add the rest.
    for (const Column& c : kColumns) {
        if (c.by != by) continue;
        const QString table = QString::fromLatin1(c.table);
        try {
            // Thrown inside the try so that a missing table takes the same route through the
            // failure mode as a refused statement. Code 1 is SQLite's general error, the one it
            // gives for a statement that names an unknown table.
            if (!d.TableExists(table)) throw db::DbError(1, "no such table: " + table);
            // Makes the upgrade repeatable. If an earlier run stopped after two of four columns,
            // the next run skips those two and carries on with the third.
            if (d.FieldExists(table, QString::fromLatin1(c.name))) continue;
            d.AddField(table, FieldOf(c));
        } catch (const db::DbError& e) {
            // The continue in the first case belongs to the for loop, not to the switch, and moves
            // on to the next column. The return cases leave the remaining columns unadded.
            switch (mode) {
                case OnFailure::PassOver: continue;
                case OnFailure::StopQuietly: return;
                // The stage identifies the column rather than the whole upgrade: 103 stands for
                // LOCATIONS.PROVINCE, 102 for LOCATIONS.CITY. Returning here also keeps a broken
                // table from raising one message per column.
                case OnFailure::Report: ShowUpgradeFailure(c.stage, e.code()); return;
                case OnFailure::ReportAndAbort:
                    ShowUpgradeFailure(c.stage, e.code());
                    throw UpgradeAborted(c.stage, e.code());
            }
        }
    }
}

// Runs a table upgrade: a database failure shows the message with the stage and then
// returns, or, for an upgrade whose failure ends the program, throws UpgradeAborted.
template <typename Body>
void RunTableUpgrade(int stage, bool abortOnFailure, Body body) {
    // Catches database errors only; any other exception goes straight to the caller without a
    // message. Statements of the body that succeeded before the failure are not undone here.
    try {
        body();
    } catch (const db::DbError& e) {
        // The message comes before the throw, so the user has seen the stage and error number by
        // the time UpgradeAborted reaches the caller.
        ShowUpgradeFailure(stage, e.code());
        if (abortOnFailure) throw UpgradeAborted(stage, e.code());
    }
}

// Adds a row without looking for one that exists, so callers must know that the table has none:
// CreateVersionTable has just made the table, and WriteLogVersion has just found it empty. A
// refusal is thrown on, and each caller decides what it means.
void InsertVersionRow(db::Database& d, const QString& version) {
    d.Execute("INSERT INTO DUMMY (Product, Version) VALUES (?, ?)",
              {QString::fromLatin1(kEditionCode), version});
}

// Called only for a table that has just been created. Running it on a log already in use would try
// to bring back seed cylinders that the user has deleted or changed.
void InsertCylinderSeeds(db::Database& d) {
    for (const CylinderSeed& s : kCylinderSeeds) {
        try {
            d.Execute("INSERT INTO CYLINDER_SOURCES (ID, DESCRIPTION, SIZE, WORKINGPSI, UNITS) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {s.id, QString::fromLatin1(s.description), s.size, s.workingPsi, s.units});
        } catch (const db::DbError&) {
            // A seed row the table refuses is passed over; the others still go in.
        }
    }
}

}  // namespace

// The text of the exception names the stage only; the database error number travels in its own
// member. A failure at stage 102 reads "log upgrade aborted at stage 102".
UpgradeAborted::UpgradeAborted(int stage, int errorNumber)
    : std::runtime_error("log upgrade aborted at stage " + std::to_string(stage)),
      stage_(stage),
      errorNumber_(errorNumber) {}

// Puts the stage, padded to four digits, and the error number in brackets after the general
// failure text. Stage 102 with error 1 appears as (0102:1), and stage 15 with error 0 as (0015:0).
// The answer to the dialog is not used, because the caller's failure mode settles what happens
// next.
void ShowUpgradeFailure(int stage, int errorNumber) {
    platform::DialogRequest r;
    r.kind = platform::DialogKind::SystemMessage;
    r.style = platform::MsgStyle::Error;
    r.title = Global_Functions::GetText(280);
    r.text = Global_Functions::GetText(300) + " (" + QStringLiteral("%1").arg(stage, 4, 10, QLatin1Char('0')) +
             ":" + QString::number(errorNumber) + ")";
    platform::Dialogs::Current().Ask(r);
}

// Answers false both for a table that is absent and for a query that failed, so false does not
// prove that the table is missing. The upgrades in this namespace ask the database object directly
// instead, so that a failed query reaches their error handling.
bool TableExists(const QString& name, db::Database& database) {
    try {
        return database.TableExists(name);
    } catch (const std::exception&) {
        return false;
    }
}

// Compares the log with the definition and lists the differences, for instance "DIVEDATA.DIVENO:
// missing"; an empty result means none were found. Only column names are compared, not types,
// sizes or indexes, and tables that kTables does not know are ignored. Database errors pass
// through to the caller.
QString SchemaDamage(db::Database& d) {
    QStringList found;
    for (const Table& t : kTables) {
        const QString table = QString::fromLatin1(t.name);
        // A whole table that is missing is made by its upgrade.
        if (!d.TableExists(table)) continue;
        const std::vector<db::FieldDef> fields = d.Fields(table);
        // Names are compared in upper case because SQLite ignores case in column names. Without
        // this, the Product and Version columns of DUMMY could count as both missing and unknown
        // in a log that spells them differently.
        QSet<QString> has;
        for (const db::FieldDef& f : fields) has.insert(f.name.toUpper());
        // Collects every defined column of the table, those of later upgrades included, so that an
        // upgraded column such as DIVEDATA.TID4 is not called unknown. Its absence is not reported
        // either, since its By differs from that of DIVEDATA: the log may simply not have been
        // upgraded yet.
        QSet<QString> known;
        for (const Column& c : kColumns) {
            if (qstrcmp(c.table, t.name) != 0) continue;
            const QString name = QString::fromLatin1(c.name).toUpper();
            known.insert(name);
            // A column made with its table was in it from the start, in every version.
            if (c.by == t.by && !has.contains(name))
                found << table + u'.' + QString::fromLatin1(c.name) + QStringLiteral(": missing");
        }
        // The second pass looks the other way, for columns in the log that no version of the
        // definition has. They are reported in the spelling the log uses.
        for (const db::FieldDef& f : fields)
            if (!known.contains(f.name.toUpper())) found << table + u'.' + f.name + QStringLiteral(": unknown");
    }
    // Joining an empty list gives an empty string, which is how the caller learns that nothing was
    // found.
    return found.join(QStringLiteral(", "));
}

// Builds a complete log in one transaction. The tables come first, because the version row needs
// DUMMY and the seeds need CYLINDER_SOURCES. Only those two tables receive rows here; the others,
// DL7_TABLE8 among them, start out empty.
void CreateCurrentSchema(db::Database& database) {
    db::Transaction t(database);
    for (const Table& table : kTables) CreateTableFromDefinition(database, table);
    // DUMMY has just been made and holds no row, so this takes the inserting branch and records
    // the current version, not the first one.
    MDI_Module::WriteLogVersion(database);
    InsertCylinderSeeds(database);
    // Comes last, so an exception in any step above leaves the function before anything is
    // committed.
    t.Commit();
}

// This and the six functions after it pass over failures: each column is tried on its own, and a
// failure is neither shown nor returned. If DIVE_DC_SETTINGS refuses DEEPSTOP, the column of the
// same name in DC_SETTINGS is still tried.
void AddDeepStopColumns(db::Database& d) { AddMissingColumns(d, By::DeepStop, OnFailure::PassOver); }
void AddNdlColumns(db::Database& d) { AddMissingColumns(d, By::Ndl, OnFailure::PassOver); }
void AddDatesColumns(db::Database& d) { AddMissingColumns(d, By::Dates, OnFailure::PassOver); }
void AddPhotoOrderColumn(db::Database& d) { AddMissingColumns(d, By::PhotoOrder, OnFailure::PassOver); }
void AddUserDefaults(db::Database& d) { AddMissingColumns(d, By::UserDefaults, OnFailure::PassOver); }
// Reaches four tables. In a log without DIVE_CYLINDERS only CYL4 is passed over; the columns of
// the other three tables are still added. When CreateDiveCylinders makes that table later, CYL4
// comes with it.
void AddFourthTankColumns(db::Database& d) { AddMissingColumns(d, By::FourthTank, OnFailure::PassOver); }
void AddGasPo2Columns(db::Database& d) { AddMissingColumns(d, By::GasPo2, OnFailure::PassOver); }

// Stops at the first failure without a message. If WORKINGPSI2 is refused, AIRCONSUMP2 and
// AIRCONSUMP3 stay in DIVEDATA and WORKINGPSI3 is not tried; a caller that must know has to look
// at the columns itself.
void AddTankConsumptionColumns(db::Database& d) {
    AddMissingColumns(d, By::TankConsumption, OnFailure::StopQuietly);
}
void AddTankDepthTimeColumns(db::Database& d) {
    AddMissingColumns(d, By::TankDepthTime, OnFailure::StopQuietly);
}

// The columns are tried in the order of kColumns, not by stage code: TMT23USE with stage 14 comes
// first, and MAXDEPTH1 with stage 2 only fifth. A low code in the message therefore does not mean
// that nothing had been added before.
void AddAlarmColumns(db::Database& d) { AddMissingColumns(d, By::Alarm, OnFailure::Report); }
void AddAccessoryDiveColumn(db::Database& d) { AddMissingColumns(d, By::AccessoryDive, OnFailure::Report); }
// A failure here does not return normally. If PROVINCE is refused, CITY has already been added,
// the message shows stage 0103 and UpgradeAborted is thrown, so callers must be ready for the
// exception.
void AddLocationAddress(db::Database& d) {
    AddMissingColumns(d, By::LocationAddress, OnFailure::ReportAndAbort);
}

// Makes the table whole, including the columns of the deep stop, NDL, dates, fourth tank and PO2
// upgrades. A failure is shown and the function returns normally, so later column upgrades may
// meet a log without this table; they pass that over.
void CreateDiveDcSettings(db::Database& d) {
    RunTableUpgrade(kStageDiveDcSettings, false, [&] { CreateTableIfMissing(d, By::DiveDcSettings); });
}

void CreateCylinderSources(db::Database& d) {
    RunTableUpgrade(kStageCylinderSources, false, [&] {
        // CreateTableIfMissing makes the same test, but this one also guards the seeds: without it
        // they would be inserted again into a table that the user already works with. The return
        // leaves only the lambda.
        if (d.TableExists("CYLINDER_SOURCES")) return;
        CreateTableIfMissing(d, By::CylinderSources);
        InsertCylinderSeeds(d);
    });
}

// Creates the table with CYL4 included, although that column belongs to the fourth tank upgrade,
// which then finds nothing left to add here.
void CreateDiveCylinders(db::Database& d) {
    RunTableUpgrade(kStageDiveCylinders, false, [&] { CreateTableIfMissing(d, By::DiveCylinders); });
}

// Unlike the other upgrades run through RunTableUpgrade, this one throws UpgradeAborted after
// showing a failure to create the table. A refused row alone does not count as one.
void CreateVersionTable(db::Database& d) {
    RunTableUpgrade(kStageVersionTable, true, [&] {
        // A log that has its version table keeps the version it recorded; writing the first
        // version over it would make the log look older than it is.
        if (d.TableExists("DUMMY")) return;
        CreateTableIfMissing(d, By::VersionTable);
        try {
            // A log without a version record is entered as the first version, the same value that
            // ReadLogVersion falls back on when the row or its value is missing.
            InsertVersionRow(d, QString::fromLatin1(kFirstLogVersion));
        } catch (const db::DbError&) {
            // A refused row is passed over: WriteLogVersion adds the row when it is missing.
        }
    });
}

void CreateLicensesTable(db::Database& d) {
    RunTableUpgrade(kStageLicensesTable, false, [&] { CreateTableIfMissing(d, By::LicensesTable); });
}

// Creates the table and fills it from the model template. It handles errors itself instead of
// using RunTableUpgrade, because the stage changes on the way and a cipher error must end the
// upgrade just as a database error does. Every failure outside a single row insert is shown and
// then thrown as UpgradeAborted.
void CreateDl7ModelTable(db::Database& d) {
    int stage = kStageDl7Table;
    int errorNumber = 0;
    try {
        if (d.TableExists("DL7_TABLE8")) return;
        CreateTableIfMissing(d, By::Dl7ModelTable);
        logstore::ModelTemplate tpl;  // a private deciphered copy, removed on every path
        // Declared after tpl, so it is destroyed before it: the recordset is gone by the time the
        // template's destructor closes the database it reads from.
        auto rows = tpl.database().OpenRecordset("SELECT * FROM IMPORTED_DC ORDER BY MODELID",
                                                 db::RecordsetType::Snapshot);
        // Set only once the query is open. A missing template or a failed query is thus reported
        // as stage 205, a failure while stepping through or reading the rows as stage 15.
        stage = kStageDl7Rows;
        for (; !rows->IsEOF(); rows->MoveNext()) {
            // The order must match the column list of the INSERT below. The fields are read
            // outside the inner try, so a row that cannot be read ends the whole upgrade, whereas
            // a row that cannot be stored is only skipped.
            const QVariantList values = {rows->Field("ModelID"), rows->Field("ModelName"),
                                         rows->Field("manufacturing"), rows->Field("DCRID")};
            // Each row stands alone. A device with a null DCRID is refused because the column is
            // required, one with an empty DCRID by the CHECK constraint, and the copy goes on with
            // the next device.
            try {
                d.Execute("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (?, ?, ?, ?)",
                          values);
            } catch (const db::DbError&) {
                // A device row that the table refuses (no name, no identifier) is skipped.
            }
        }
        return;
    } catch (const db::DbError& e) {
        // Also receives the errors that ModelTemplate throws, such as DbError::NotADatabase when
        // the template file does not exist.
        errorNumber = e.code();
    } catch (const Global_Functions::CipherError&) {
        errorNumber = 0;  // the template could not be read or deciphered
    }
    // Reached only from the two handlers above, since success and an existing table have both
    // returned by then.
    ShowUpgradeFailure(stage, errorNumber);
    throw UpgradeAborted(stage, errorNumber);
}

}  // namespace DBUpdate

namespace MDI_Module {

// Joins the program version and the build suffix with one dot and strips the dots inside the
// suffix. With a program version of 1.2 and a suffix of 3.4, the result would be 1.2.34.
QString CurrentLogVersion() {
    return QString::fromLatin1(DBUpdate::kProgramVersion) + "." +
           QString::fromLatin1(DBUpdate::kBuildSuffix).remove(QLatin1Char('.'));
}

// Brings the version record up to date, adding it when DUMMY is empty; the table itself must
// exist. The update compares with IS NOT because it treats null as an ordinary value: a row whose
// Version is null is still corrected, while a plain <> would give null and leave that row alone.
void WriteLogVersion(db::Database& database) {
    // The row with the lowest rowid counts as the version record, as it does in ReadLogVersion;
    // any further rows are left untouched. A rowid is never null, so a null result can only mean
    // that the table has no row.
    const QVariant first = database.Scalar("SELECT rowid FROM DUMMY ORDER BY rowid LIMIT 1");
    if (first.isNull()) {
        // A version record without its row would make every later opening fail.
        DBUpdate::InsertVersionRow(database, CurrentLogVersion());
        return;
    }
    // A record that holds the version already is not written: opening a log and
    // closing it again leaves its file as it was.
    database.Execute("UPDATE DUMMY SET Product = ?1, Version = ?2 WHERE rowid = ?3 "
                     "AND (Product IS NOT ?1 OR Version IS NOT ?2)",
                     {QString::fromLatin1(DBUpdate::kEditionCode), CurrentLogVersion(), first});
}

// Reads the version without changing the log. An empty table and a null value both give the first
// log version, so a caller always gets text to compare. A missing DUMMY table is not covered by
// this: the database error goes to the caller, so CreateVersionTable has to come first for such a
// log.
QString ReadLogVersion(db::Database& database) {
    auto rs = database.OpenRecordset("SELECT Version FROM DUMMY ORDER BY rowid LIMIT 1",
                                     db::RecordsetType::Snapshot);
    if (rs->IsEOF()) return QString::fromLatin1(DBUpdate::kFirstLogVersion);
    const QVariant v = rs->Field(0);
    // Only null is replaced; an empty text in the column is returned as it stands.
    return v.isNull() ? QString::fromLatin1(DBUpdate::kFirstLogVersion) : v.toString();
}

}  // namespace MDI_Module
