/*
 * Builds the web map search for a dive's place in steps that do not call each other: the host from
 * the settings, the search text from the place names, and the https address from both.
 */
#include "registers/map_lookup.h"

#include "platform/registry.h"

#include <QRegularExpression>
#include <QSettings>

namespace Registers {

namespace {

const QString kDefaultHost = QStringLiteral("maps.google.com");

}  // namespace

QString MapHost() {
    const QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
    const QString host = user.value(QStringLiteral("Map/Host")).toString().trimmed();
    if (host.isEmpty()) return kDefaultHost;
    // A slash, an "@" or a space fails the match, so setAuthority gets a host and at most a port.
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,252}[A-Za-z0-9])?(?::[0-9]{1,5})?$"));
    return bare.match(host).hasMatch() ? host : QString();
}

QString MapSearchText(const QString& site, const QString& location, const QString& city, const QString& province,
                      const QString& country) {
    const QString none = QStringLiteral("---");
    if (site == none && location == none) return {};
    const QString sep = QStringLiteral(", ");
    QString text = site + sep + location + sep + city + sep + province + sep + country;
    // The separators stay: "Reef", "---", "Nice", "" and "France" give "Reef, , Nice, , France".
    text.remove(none);
    return text;
}

QUrl MapSearchAddress(const QString& host, const QString& searchText) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host);
    url.setPath(QStringLiteral("/maps"));
    const QString query = QStringLiteral("f=q&hl=en&geocode=&time=&date=&ttype=&q=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(searchText)) + QStringLiteral("&ie=UTF8&t=m");
    // The typed text is already percent-encoded here ("&" is %26), so StrictMode takes the query
    // as it stands.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

}  // namespace Registers
