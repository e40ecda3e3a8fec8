#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {
namespace {

QString FromEnvOr(const char* var, const QString& fallback) {
    const QString v = qEnvironmentVariable(var);
    return QDir::cleanPath(v.isEmpty() ? fallback : v);
}

}  // namespace

bool MakePrivateDir(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(path).isDir();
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
    if (QFileInfo(stage).isDir()) return stage;
    return QDir::cleanPath(BinaryDir() + "/data");
}

QString ProgramSubDir(const QString& name) {
    const QString dir = ProgramDir() + "/" + name;
    QDir().mkpath(dir);
    return dir;
}

}  // namespace platform
