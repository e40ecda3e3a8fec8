/*
 * Works out the folders the program reads and writes, each from an environment variable or else a
 * default, and makes the writable ones on the way. Nothing is cached: each call reads the
 * environment again and creates a missing folder anew. The settings and system folders also have
 * their mode set on every call, while the program root and its sub-folders keep the default mode.
 * A separate probe finds out by really writing whether a folder can take files.
 */
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QByteArray>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A variable that is set but empty counts as unset. Cleaning drops a trailing slash, so "/tmp/t/"
// gives "/tmp/t" and callers can append "/" and a name.
QString FromEnvOr(const char* var, const QString& fallback) {
    const QString v = qEnvironmentVariable(var);
    return QDir::cleanPath(v.isEmpty() ? fallback : v);
}

}  // namespace

// The mode is set on a folder that already existed too. The result tells only whether the folder
// is there, not whether its mode could be changed.
bool MakePrivateDir(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(path).isDir();
}

int FolderWriteError(const QString& path) {
    const QByteArray p = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    // Each folder of the path in turn, so that the reason given is the one that stopped it.
    for (qsizetype i = 1; i <= p.size(); ++i) {
        // Stops only at the end of a component: "/a/b" is tried as "/a" (i = 2), then "/a/b" (i =
        // 4).
        if (i < p.size() && p[i] != '/') continue;
        const QByteArray part = p.left(i);
        struct stat st {};
        if (::stat(part.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            continue;
        }
        if (errno != ENOENT) return errno;
        // EEXIST is no failure: another process may have made the folder since the stat.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return errno;
    }
    const QByteArray probe = p + "/.write-probe-" + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    if (::write(fd, "x", 1) != 1) error = errno ? errno : ENOSPC;
    // A write may be refused only at close; an earlier error is kept, as it came first.
    if (::close(fd) != 0 && !error) error = errno;
    ::unlink(probe.constData());
    return error;
}

bool MakePrivateFile(const QString& path) {
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString ConfigDir() {
    const QString dir = FromEnvOr("TYDRA_CONFIG_DIR",
                                  QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quarvel");
    MakePrivateDir(dir);
    return dir;
}

QString SystemDir() {
    const QString dir = FromEnvOr("TYDRA_SYSTEM_DIR",
                                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quarvel/system");
    MakePrivateDir(dir);
    return dir;
}

QString ProgramDir() {
    const QString dir = FromEnvOr("TYDRA_PROGRAM_DIR",
                                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quarvel/Tydra2");
    QDir().mkpath(dir);
    return dir;
}

QString BinaryDir() {
    const QString app = QCoreApplication::applicationDirPath();
    return app.isEmpty() ? QDir::currentPath() : app;
}

QString ShippedDataDir() {
    const QString v = qEnvironmentVariable("TYDRA_DATA_DIR");
    if (!v.isEmpty()) return QDir::cleanPath(v);
    const QString stage = QDir::cleanPath(BinaryDir() + "/../stage");
    // The stage folder is taken only if it exists; the last fallback is returned unchecked.
    if (QFileInfo(stage).isDir()) return stage;
    return QDir::cleanPath(BinaryDir() + "/data");
}

QString ProgramSubDir(const QString& name) {
    const QString dir = ProgramDir() + "/" + name;
    QDir().mkpath(dir);
    return dir;
}

}  // namespace platform
