/*
 * Answers a text by its entry number from two places: a table compiled into the program and, for
 * three numbers, settings files that are read anew at each call. Text asks SecretName first, so a
 * number listed there never reaches the table.
 */
#include "common/builtin_texts.h"

#include "common/globals.h"
#include "platform/folders.h"
#include "platform/registry.h"

#include <QSettings>

namespace BuiltIn {
namespace {

struct Entry {
    int number;
    const char* text;
};

constexpr Entry kTexts[] = {
    {101, "1"},
    {102, "8"},
    {1001, "6778"},
    {1002, "6789"},
    {1003, "6790"},
    {1004, "6870"},
    {1005, "6868"},
    {1006, "6876"},
    {1007, "6871"},
    {1008, "6877"},
};

// The settings names of the entries that are secrets.
const char* SecretName(int n) {
    switch (n) {
        case 9999: return "FileKeyText";
        case 10000: return "OldDBPassword";
        case 20001: return "DBPassword";
        default: return nullptr;
    }
}

QString Secret(const char* name) {
    const QString key = QStringLiteral("Secrets/") + QLatin1String(name);
    const QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
    // The presence of the key decides, not its content: an empty entry in the user's file still
    // hides the shipped one.
    if (user.contains(key)) return user.value(key).toString();
    const QSettings shipped(platform::ShippedDataDir() + QStringLiteral("/secrets.ini"), QSettings::IniFormat);
    return shipped.value(key).toString();
}

}  // namespace

QString Text(int n) {
    if (const char* name = SecretName(n)) return Secret(name);
    for (const Entry& e : kTexts)
        if (e.number == n) return QString::fromLatin1(e.text);
    return {};
}

}  // namespace BuiltIn

namespace Global_Functions {

bool LoadBuiltInSecrets() {
    // All three are assigned before the check, so after a false result the globals still hold
    // whatever was found.
    Globals::FileKeyText = BuiltIn::Text(9999);
    Globals::OldDBPassword = BuiltIn::Text(10000);
    Globals::DBPassword = BuiltIn::Text(20001);
    return !Globals::FileKeyText.isEmpty() && !Globals::OldDBPassword.isEmpty() && !Globals::DBPassword.isEmpty();
}

}  // namespace Global_Functions
