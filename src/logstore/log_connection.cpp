#include "logstore/log_connection.h"

#include "logstore/check_ahead.h"
#include "platform/db.h"

namespace logstore {

std::unique_ptr<db::Database> OpenLogConnection(const QString& path, const QString& password, LogAccess access) {
    const bool readOnly = access == LogAccess::ReadOnly;
    auto d = db::Database::Open(path, QStringLiteral(";PWD=") + password, readOnly);
    d->IgnoreStoredCode();
    // Every write is counted (what a check ahead proved is known to still hold only
    // while nothing was written since), and a check ahead never makes a write wait.
    if (!readOnly) WatchWrites(d->handle());
    return d;
}

std::unique_ptr<db::Database> OpenLogBeside(db::Database& log) {
    return OpenLogConnection(log.path(), db::PasswordOfConnect(log.connect()),
                             log.RefusesWrites() ? LogAccess::ReadOnly : LogAccess::Write);
}

}  // namespace logstore
