#pragma once
// Shared state of the running program that many routines read: the language, the
// unit and clock flags of the current dive, the built-in key and password settings.
// Each owner writes its own; everything else only reads.
#include <QString>
#include <cstdint>

namespace db {
class Database;
}

namespace Globals {

// Language (texts by number); the open language database itself lives with GetText.
inline QString SysDir;                                  // the per-user system folder
inline std::int16_t UILanguageID = 0;

// Units and clock of the current dive: 1 imperial / 12-hour, anything else metric / 24-hour.
inline std::uint8_t UnitFlag = 1;
inline std::uint8_t HourFlag = 1;

// Built-in key and passwords, loaded from the program's settings at start-up.
inline QString FileKeyText;
inline QString OldDBPassword;
inline QString DBPassword;

// The open log's working copy (owned by the log store; null while no log is open).
inline db::Database* LogDB = nullptr;

// Cylinder links of the current dive's tanks 1 to 4 (CYLINDER_SOURCES.ID, 0 = none):
// set when the dive view loads the dive and when the user picks a cylinder there.
inline std::int32_t CurrentDiveCyl[4] = {0, 0, 0, 0};
// The owner's default cylinder (CYLINDER_SOURCES.ID, 0 = none), linked to new dives.
inline std::int32_t OwnerDefaultCylID = 0;

// Segment counts of the four bar graphs that a profile sample carries (nitrogen,
// oxygen, ascent rate, air time) and the sizes of their three zones, lowest zone
// first. Written by the model tables and the views that load a dive; each reader takes
// what the last writer left.
struct BarGraphZoneRecord {
    std::uint8_t TLBGSegments = 0;
    std::uint8_t O2BGSegments = 0;
    std::uint8_t VARISegments = 0;
    std::uint8_t ATRBGSegments = 0;
    std::uint8_t TLBGZones[3] = {0, 0, 0};
    std::uint8_t O2BGZones[3] = {0, 0, 0};
    std::uint8_t VARIZones[3] = {0, 0, 0};
    std::uint8_t ATRBGZones[3] = {0, 0, 0};
};
inline BarGraphZoneRecord BarGraphZones;

// True when the last sampling text asked for was a depth step rather than a time.
inline bool DepthSampling = false;

// The program's current error: the last failure that a routine recorded instead of
// raising it (number, source, description), for a caller that wants to look.
struct LastError {
    std::int32_t number = 0;
    QString source;
    QString description;
};
inline LastError CurrentError;

// The dive computer model last chosen for a new dive (settings value "LastModelData"):
// read at start-up, written by the new-dive dialog, which preselects it.
inline QString RegLastModelData;

// The log owner's name (USERINFO NAME of USERTYPE 1): set when the Personal view loads
// the owner and when a new log asks for it; read for the main window's caption, print
// headers and export file names.
inline QString OwnerName;
// The font name that print jobs give the printer: the owner's record view's window
// font, recorded each time that view loads.
inline QString PrintFontName;

// Whether the profile view shows its bookmark and photo marks (settings values
// "Bookmark" and "DPhoto", "ON" or "OFF"): read at start-up, written at exit.
inline bool ShowBookmarks = true;
inline bool ShowPhotos = true;

// The profile graph's kind: 1 depth only, 2 with tank pressure, 4 with air time
// remaining, 8 with temperature. 2 at start; set by the profile view, read by the dive
// sheet print. Kept in memory only.
inline std::uint8_t GraphMode = 2;

// Set by every dive converter that stores a dive; the main window clears it before a
// download and, when it is set afterwards, makes the first downloaded dive current.
inline bool DivesAdded = false;

// The dive computer's clock as the settings form left it for a settings write: set it
// from this computer's clock (SetDCClock), or to DCClockDate ("mm/dd/yy") and
// DCClockTime ("hh:mm:00", 24-hour).
inline bool SetDCClock = false;
inline QString DCClockDate;
inline QString DCClockTime;
// Serial number of the dive computer last served by a settings transfer.
inline std::int32_t CurrentSerialNo = 0;
// Serial number of the device whose settings the settings view last saved into the
// model's staging row (0 = the factory row was shown): a write into another device of
// that model asks first.
inline std::int32_t StagingSerialNo = 0;

}  // namespace Globals
