#include "platform/registry.h"

#include "platform/folders.h"

#include <QRegularExpression>
#include <QSettings>

namespace platform {
namespace {

const QString kDwordTag = QStringLiteral("dword");

QString RootName(RegistryRoot root) {
    switch (root) {
        case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
        case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
        case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
        case HKEY_USERS: return QStringLiteral("HKEY_USERS");
        default: return {};
    }
}

QStringList SplitPath(const QString& path) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return path.split(separators, Qt::SkipEmptyParts);
}

bool ValidName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\');
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The root and path of a key as segments of the file's group.
QStringList GroupOf(const RegistryKey& key) { return QStringList{RootName(key.root)} + key.path; }

// How many leading segments of `want` the stored entry `parts` (group segments and
// value name) spells, ignoring case; only group segments count.
qsizetype MatchingGroupSegments(const QStringList& parts, const QStringList& want) {
    qsizetype m = 0;
    while (m < parts.size() - 1 && m < want.size() && SameName(parts[m], want[m])) ++m;
    return m;
}

struct Located {
    QString entry;     // full key of the stored value, or where a new one goes
    bool found = false;
};

// Finds the stored value `name` of group `group` ignoring case, as the registry does.
// When it is missing, the place for a new one reuses the file's spelling of as much
// of the group as already exists.
Located Locate(const QStringList& stored, const QStringList& group, const QString& name) {
    QStringList spelled = group;
    qsizetype best = 0;
    for (const QString& entry : stored) {
        const QStringList parts = entry.split(u'/');
        const qsizetype m = MatchingGroupSegments(parts, group);
        if (m == group.size() && parts.size() == group.size() + 1 && SameName(parts.last(), name))
            return {entry, true};
        if (m > best) {
            best = m;
            spelled = parts.mid(0, m) + group.mid(m);
        }
    }
    return {(spelled + QStringList{name}).join(u'/'), false};
}

bool KeyExists(const QStringList& stored, const QStringList& group) {
    for (const QString& entry : stored)
        if (MatchingGroupSegments(entry.split(u'/'), group) == group.size()) return true;
    return false;
}

RegistryValue Decode(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QString: return RegistryValue::Text(v.toString());
        case QMetaType::QByteArray: return RegistryValue::Binary(v.toByteArray());
        case QMetaType::QStringList: {
            const QStringList items = v.toStringList();
            bool ok = false;
            const quint32 n = items.size() == 2 && SameName(items[0], kDwordTag) ? items[1].trimmed().toUInt(&ok) : 0;
            if (ok) return RegistryValue::Number(n);
            // A text with commas typed into the file by hand, without quotes.
            return RegistryValue::Text(items.join(QStringLiteral(", ")));
        }
        default: return {};
    }
}

QVariant Encode(const RegistryValue& v) {
    switch (v.type) {
        case REG_SZ: return v.text;
        case REG_BINARY: return v.binary;
        case REG_DWORD: return QStringList{kDwordTag, QString::number(v.number)};
        default: return {};
    }
}

qint32 OpenOrCreate(RegistryRoot root, const QString& path, RegistryKey& key, bool create) {
    key = RegistryKey{};
    if (RootName(root).isEmpty()) return ERROR_INVALID_HANDLE;
    RegistryKey k{root, SplitPath(path), true};
    if (!create) {
        QSettings file(Registry::FilePath(), QSettings::IniFormat);
        if (!KeyExists(file.allKeys(), GroupOf(k))) return ERROR_FILE_NOT_FOUND;
    }
    key = k;
    return ERROR_SUCCESS;
}

}  // namespace

qsizetype RegistryValue::Size() const {
    switch (type) {
        case REG_SZ: return text.size() + 1;
        case REG_BINARY: return binary.size();
        case REG_DWORD: return 4;
        default: return 0;
    }
}

namespace Registry {

QString FilePath() { return ConfigDir() + QStringLiteral("/Tydra2.ini"); }

qint32 OpenKey(RegistryRoot root, const QString& path, RegistryKey& key) {
    return OpenOrCreate(root, path, key, false);
}

qint32 CreateKey(RegistryRoot root, const QString& path, RegistryKey& key) {
    return OpenOrCreate(root, path, key, true);
}

qint32 QueryValue(const RegistryKey& key, const QString& name, RegistryValue& value) {
    if (!key.open) return ERROR_INVALID_HANDLE;
    if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
    QSettings file(FilePath(), QSettings::IniFormat);
    const Located at = Locate(file.allKeys(), GroupOf(key), name);
    if (!at.found) return ERROR_FILE_NOT_FOUND;
    value = Decode(file.value(at.entry));
    return ERROR_SUCCESS;
}

qint32 SetValue(const RegistryKey& key, const QString& name, const RegistryValue& value) {
    if (!key.open) return ERROR_INVALID_HANDLE;
    if (!ValidName(name) || value.type == REG_NONE) return ERROR_INVALID_PARAMETER;
    const QString path = FilePath();
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(Locate(file.allKeys(), GroupOf(key), name).entry, Encode(value));
        file.sync();
        if (file.status() != QSettings::NoError) return ERROR_ACCESS_DENIED;
    }
    MakePrivateFile(path);
    return ERROR_SUCCESS;
}

}  // namespace Registry

}  // namespace platform
