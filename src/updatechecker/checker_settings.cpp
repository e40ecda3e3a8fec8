/*
 * Looks up the checker's settings afresh on each call, with a fallback for what is absent or
 * unusable, and decides from them which addresses may be read.
 */
#include "updatechecker/checker_settings.h"

#include "platform/folders.h"
#include "platform/registry.h"

#include <QHostAddress>
#include <QSettings>

namespace CheckerSettings {
namespace {

QVariant Value(const char* name, const QVariant& fallback) {
    const QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
    return user.value(QStringLiteral("Nimbrel/") + QLatin1String(name), fallback);
}

bool IsLoopback(const QString& host) {
    // QHostAddress parses numeric addresses only and looks up no names, so localhost is compared
    // as text; any other name yields a null address and counts as remote.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

QString ServerBase() {
    QString base = Value("ServerAddress", QString::fromLatin1(kDefaultServer)).toString().trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return base;
}

bool AllowPlainHttp() { return Value("AllowPlainHttp", false).toBool(); }

int ReadTimeoutMs() {
    bool ok = false;
    const int ms = Value("ReadTimeoutMs", 30000).toInt(&ok);
    // A value outside 100 to 600000 is replaced, not clamped: 50 gives 30000, as does text that is
    // no number.
    return ok && ms >= 100 && ms <= 600000 ? ms : 30000;
}

QString LaunchToken() {
    const QString key = QStringLiteral("Secrets/LaunchToken");
    const QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
    // Presence decides, not content: an entry in the user's file hides the shipped one even when
    // blank.
    if (user.contains(key)) return user.value(key).toString();
    const QSettings shipped(platform::ShippedDataDir() + QStringLiteral("/secrets.ini"), QSettings::IniFormat);
    return shipped.value(key).toString();
}

bool IsAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme == QLatin1String("http")) return IsLoopback(url.host()) || AllowPlainHttp();
    return false;
}

QString DownloadDir() {
    const QString dir = platform::SystemDir() + QStringLiteral("/Updates");
    platform::MakePrivateDir(dir);
    return dir;
}

}  // namespace CheckerSettings
