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

}  // namespace Globals
