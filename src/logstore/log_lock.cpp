#include "logstore/log_lock.h"

#include "platform/clock.h"
#include "platform/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logstore {
namespace {

constexpr char kFirstLine[] = "Tydra2 log lock";

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString ReadSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.read(4096));
}

// The start of a process in clock ticks since the computer started, 0 when unknown.
qint64 StartTicks(qint64 pid) {
    const QString stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    if (close < 0) return 0;
    // After the name come the fields from the third on; the start is the 22nd.
    const QStringList fields = stat.mid(close + 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

QString Content(const LogLock::Holder& h) {
    return QStringLiteral("%1\nhost=%2\nmachine=%3\nboot=%4\npid=%5\nstarted=%6\nsince=%7\n")
        .arg(QLatin1String(kFirstLine), h.host, h.machine, h.boot)
        .arg(h.pid)
        .arg(h.started)
        .arg(h.since.toString(Qt::ISODate));
}

bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// True while the process a mark of this computer names still runs.
bool StillRunning(const LogLock::Holder& h, const LogLock::Holder& self) {
    if (!h.boot.isEmpty() && !self.boot.isEmpty() && h.boot != self.boot) return false;  // restarted since
    if (h.pid <= 0) return false;
    if (::kill(pid_t(h.pid), 0) != 0 && errno == ESRCH) return false;
    // The number may have gone to another process since.
    const qint64 started = StartTicks(h.pid);
    return started == 0 || h.started == 0 || started == h.started;
}

// Moves the mark `seen` out of the way. False when the mark there is another one now
// (it is put back) or cannot be moved.
bool RemoveSeen(const QString& lockPath, const LogLock::Holder& seen) {
    const QString aside = lockPath + QStringLiteral(".stale.%1").arg(::getpid());
    if (::rename(Native(lockPath).constData(), Native(aside).constData()) != 0) return errno == ENOENT;
    const bool same = ReadSmallFile(aside) == seen.raw;
    if (!same) ::link(Native(aside).constData(), Native(lockPath).constData());
    ::unlink(Native(aside).constData());
    platform::SyncFolder(QFileInfo(lockPath).absolutePath());
    return same;
}

}  // namespace

LogLock::~LogLock() { Release(); }

QString LogLock::PathFor(const QString& logFile) {
    const QFileInfo fi(logFile);
    QString real = fi.canonicalFilePath();
    if (real.isEmpty()) {
        const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
        real = (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
    }
    const QFileInfo r(real);
    return r.absolutePath() + QStringLiteral("/.") + r.fileName() + QStringLiteral(".lock");
}

LogLock::Holder LogLock::Self() {
    Holder h;
    h.host = QSysInfo::machineHostName();
    h.machine = QString::fromLatin1(QSysInfo::machineUniqueId());
    h.boot = ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
    h.pid = ::getpid();
    h.started = StartTicks(h.pid);
    h.since = platform::Clock::Current().Now().toUTC();
    h.since.setTime(QTime(h.since.time().hour(), h.since.time().minute(), h.since.time().second()));
    h.readable = true;
    return h;
}

bool LogLock::Read(const QString& lockPath, Holder* holder) {
    Holder h;
    QFile f(lockPath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(lockPath) && !QFileInfo(lockPath).isSymLink()) return false;
    } else {
        h.raw = QString::fromUtf8(f.read(4096));
    }
    const QStringList lines = h.raw.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("host")) h.host = value;
        else if (key == QLatin1String("machine")) h.machine = value;
        else if (key == QLatin1String("boot")) h.boot = value;
        else if (key == QLatin1String("pid")) h.pid = value.toLongLong();
        else if (key == QLatin1String("started")) h.started = value.toLongLong();
        else if (key == QLatin1String("since")) h.since = QDateTime::fromString(value, Qt::ISODate);
    }
    h.readable = !lines.isEmpty() && lines.first() == QLatin1String(kFirstLine) && h.pid > 0 && !h.host.isEmpty();
    if (!h.since.isValid()) h.since = QFileInfo(lockPath).lastModified().toUTC();
    if (holder) *holder = h;
    return true;
}

bool LogLock::Place(const QString& lockPath, int* error) {
    Holder self = Self();
    const QString content = Content(self);
    const QString part = lockPath + QStringLiteral(".%1.%2").arg(self.pid).arg(QRandomGenerator::global()->generate());
    const QByteArray partName = Native(part), lockName = Native(lockPath);
    int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    bool ok = WriteAll(fd, content.toUtf8()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        *error = errno ? errno : EIO;
        ::unlink(partName.constData());
        return false;
    }
    // The mark appears whole or not at all; a folder without links (some shared
    // folders) gets it written in place, still create-exclusive.
    int placed = ::link(partName.constData(), lockName.constData());
    int why = placed == 0 ? 0 : errno;
    ::unlink(partName.constData());
    if (placed != 0 && why != EEXIST) {
        fd = ::open(lockName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = errno;
            return false;
        }
        ok = WriteAll(fd, content.toUtf8()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            *error = EIO;
            ::unlink(lockName.constData());
            return false;
        }
        placed = 0;
    }
    if (placed != 0) {
        *error = why;
        return false;
    }
    platform::SyncFolder(QFileInfo(lockPath).absolutePath());
    path_ = lockPath;
    content_ = content;
    return true;
}

LogLock::Outcome LogLock::TryTake(const QString& logFile, Holder* holder) {
    Release();
    const QString lockPath = PathFor(logFile);
    const Holder self = Self();
    for (int attempt = 0; attempt < 5; ++attempt) {
        int error = 0;
        if (Place(lockPath, &error)) return Outcome::Taken;
        if (error != EEXIST) return Outcome::NoLockHere;
        Holder h;
        if (!Read(lockPath, &h)) continue;   // released meanwhile
        if (holder) *holder = h;
        const bool thisComputer = h.readable && h.host == self.host && h.machine == self.machine;
        if (!thisComputer) return Outcome::HeldElsewhere;
        if (StillRunning(h, self)) return Outcome::HeldHere;
        // The process that held it has ended: its session is over.
        RemoveSeen(lockPath, h);
    }
    return Outcome::HeldHere;
}

bool LogLock::TakeOver(const QString& logFile, const Holder& seen) {
    Release();
    const QString lockPath = PathFor(logFile);
    if (!RemoveSeen(lockPath, seen)) return false;
    int error = 0;
    return Place(lockPath, &error);
}

void LogLock::Release() {
    if (path_.isEmpty()) return;
    // Only this process's own mark goes: one taken over by another computer stays.
    if (ReadSmallFile(path_) == content_) {
        ::unlink(Native(path_).constData());
        platform::SyncFolder(QFileInfo(path_).absolutePath());
    }
    path_.clear();
    content_.clear();
}

}  // namespace logstore
