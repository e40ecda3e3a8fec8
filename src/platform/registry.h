#pragma once
// The settings file that stands in for the registry: one INI file,
// platform::ConfigDir() + "/Tydra2.ini", shared by the three programs. A value is
// addressed as in the registry, by a root, a key path and a value name, and keeps its
// type. Every root lives in this per-user file, HKEY_LOCAL_MACHINE included: nothing is
// machine-wide, and nothing needs elevated rights.
//
// In the file, the root and the key path form the group (path segments split at "\"
// or "/"), so the program's key reads
//   [HKEY_LOCAL_MACHINE]
//   SOFTWARE\QUARVEL\Quarvel%20Computer%20Interface%202.x\LastDID=42
// Texts are stored as they are, binary values as @ByteArray(...), 32-bit numbers as
// the two items "dword, <decimal>". As in the registry, key and value names match
// without regard to case; an existing entry keeps its spelling when written again.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform {

// The predefined roots, by the handle values the callers pass.
using RegistryRoot = quint32;
inline constexpr RegistryRoot HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr RegistryRoot HKEY_CURRENT_USER = 0x80000001u;
inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr RegistryRoot HKEY_USERS = 0x80000003u;

enum RegistryType : qint32 {
    REG_NONE = 0,    // an entry of the file that is none of the types below
    REG_SZ = 1,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

// Result codes, as the registry gives them.
inline constexpr qint32 ERROR_SUCCESS = 0;
inline constexpr qint32 ERROR_FILE_NOT_FOUND = 2;
inline constexpr qint32 ERROR_ACCESS_DENIED = 5;
inline constexpr qint32 ERROR_INVALID_HANDLE = 6;
inline constexpr qint32 ERROR_INVALID_PARAMETER = 87;
inline constexpr qint32 ERROR_MORE_DATA = 234;

struct RegistryValue {
    RegistryType type = REG_NONE;
    QString text;        // REG_SZ, without a terminating NUL
    QByteArray binary;   // REG_BINARY
    quint32 number = 0;  // REG_DWORD

    // The size in bytes the registry reports: a text's characters and its terminating
    // NUL, a binary value's bytes, 4 for a number.
    qsizetype Size() const;

    static RegistryValue Text(const QString& t) { return {REG_SZ, t, {}, 0}; }
    static RegistryValue Binary(const QByteArray& b) { return {REG_BINARY, {}, b, 0}; }
    static RegistryValue Number(quint32 n) { return {REG_DWORD, {}, {}, n}; }
};

// An open key. A default-constructed key is not open.
struct RegistryKey {
    RegistryRoot root = 0;
    QStringList path;   // segments, as the caller spelled them
    bool open = false;
};

namespace Registry {

// The settings file.
QString FilePath();

// Opens an existing key: one that holds a value or has a sub-key that does.
// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, or ERROR_INVALID_HANDLE for an unknown root.
qint32 OpenKey(RegistryRoot root, const QString& path, RegistryKey& key);
// Opens the key whether or not it exists yet; it appears in the file with its first value.
qint32 CreateKey(RegistryRoot root, const QString& path, RegistryKey& key);

// Reads one value: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when the key or value is
// missing, ERROR_INVALID_HANDLE for a key that is not open, ERROR_INVALID_PARAMETER
// for a name that is empty or holds "/" or "\" (the file cannot keep such names).
qint32 QueryValue(const RegistryKey& key, const QString& name, RegistryValue& value);
// Writes one value and flushes the file to disk (mode 0600): ERROR_SUCCESS,
// ERROR_ACCESS_DENIED when the file cannot be written, or the codes above.
qint32 SetValue(const RegistryKey& key, const QString& name, const RegistryValue& value);

}  // namespace Registry

}  // namespace platform
