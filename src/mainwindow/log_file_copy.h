#pragma once
// The copy of a whole log file that Backup and Restore make.
#include <QString>

namespace mainwindow {

struct LogFileCopied {
    bool stopped = false;   // the diver cancelled: the target is as it was
    QString failed;         // what failed, in words, or ""
};

// Copies source over target durably, its progress shown under title (a log file may
// hold gigabytes) with a Cancel: a copy the diver stops leaves the target as it was
// and nothing beside it.
LogFileCopied CopyLogFile(const QString& source, const QString& target, const QString& title);

}  // namespace mainwindow
