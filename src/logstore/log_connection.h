#pragma once
// The one way a connection to a log, or to any copy of one, is opened.
//
// A log may come from anywhere (a restored backup, a log mailed by a friend, the
// file a conversion copied): what its schema stores runs nothing here. Every
// connection to it therefore has stored triggers and views off (on top of what every
// database connection refuses: extensions, schema writes, untrusted schema functions),
// and a log shown read-only takes no writes on any of its connections, on any thread.
#include <QString>
#include <memory>

namespace db {
class Database;
}

namespace logstore {

enum class LogAccess { Write, ReadOnly };

// Why an import into a log shown read-only is refused.
inline constexpr int kReadOnlyLogText = 6870;

// Opens the log file or log copy at path with the password given. ReadOnly opens
// the file read-only (a compacted copy can still be made of it). Throws db::DbError
// as db::Database::Open does. A connection that may write counts its transactions and
// interrupts a check ahead of the working copy that stands in its way (CheckAhead).
std::unique_ptr<db::Database> OpenLogConnection(const QString& path, const QString& password,
                                                LogAccess access = LogAccess::Write);

// A further connection to the file that log is connected to, with the same password
// and restrictions (stored code off, read-only when log takes no writes): for work
// on another thread, which then uses it alone. Opened on log's own thread.
std::unique_ptr<db::Database> OpenLogBeside(db::Database& log);

}  // namespace logstore
