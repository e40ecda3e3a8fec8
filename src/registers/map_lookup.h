#pragma once
// The web map search for a dive's place: the site, the location and its address as the
// Location view shows them become the search text of the map service's search address.
// The service's host is a setting (group Map, key Host, of the user's settings file);
// the address always goes over https, and every character of the search text is
// percent-encoded, so nothing typed can add a query key or change where it leads.
#include <QString>
#include <QUrl>

namespace Registers {

// The host the search goes to: the setting when it holds a bare host name (letters,
// digits, dots and hyphens, optionally ":port"), the service's own host when the
// setting is absent or empty. An empty text when the setting holds anything else.
QString MapHost();

// The search text: empty when site and location are both "---"; otherwise the five
// parts joined by ", " (an empty part keeps its separator), with every "---" removed.
QString MapSearchText(const QString& site, const QString& location, const QString& city, const QString& province,
                      const QString& country);

// The search address on that host for that search text.
QUrl MapSearchAddress(const QString& host, const QString& searchText);

}  // namespace Registers
