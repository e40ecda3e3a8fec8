// The web map search address of a place.
#include "platform/registry.h"
#include "registers/map_lookup.h"

#include <QSettings>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

TEST(MapLookup, TheSearchText) {
    struct Case {
        const char *site, *location, *city, *province, *country;
        const char* text;
    };
    // The placeholder "---" is cut out, even inside a name, and the five parts are joined with ",
    // ", empty ones included: "---", "Dahab", "", "", "Egypt" gives ", Dahab, , , Egypt". When
    // site and location are both just "---" the text is empty, even though the city and country
    // are known.
    const Case cases[] = {
        {"---", "---", "Dahab", "South Sinai", "Egypt", ""},
        {"---", "Dahab", "", "", "Egypt", ", Dahab, , , Egypt"},
        {"Blue Hole", "", "", "", "", "Blue Hole, , , , "},
        {"Reef---North", "---", "", "", "", "ReefNorth, , , , "},
        {"Coral & Garden", "Port #1", "Sète", "a+b=c", "", "Coral & Garden, Port #1, Sète, a+b=c, "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Registers::MapSearchText(QString::fromUtf8(c.site), QString::fromUtf8(c.location),
                                           QString::fromUtf8(c.city), QString::fromUtf8(c.province),
                                           QString::fromUtf8(c.country)),
                  QString::fromUtf8(c.text))
            << c.site;
}

TEST(MapLookup, TheAddressCarriesTheTextAsOneEncodedKey) {
    // The text holds &, #, ? and =, which would split the query or start a fragment if left raw; a
    // loose & would also add a key to the list compared below.
    const QString text = QString::fromUtf8("Coral & Garden, Port #1?, Sète, t=k&q=x");
    const QUrl url = Registers::MapSearchAddress("maps.example.org", text);
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "maps.example.org");
    EXPECT_EQ(url.path(), "/maps");
    const QUrlQuery query(url);
    QStringList keys;
    for (const auto& item : query.queryItems()) keys << item.first;
    EXPECT_EQ(keys, (QStringList{"f", "hl", "geocode", "time", "date", "ttype", "q", "ie", "t"}));
    EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), text);
    EXPECT_EQ(query.queryItemValue("t"), "m");
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_FALSE(encoded.contains('#'));
    // è is the two bytes C3 A8 in UTF-8, each percent-encoded.
    EXPECT_TRUE(encoded.contains("S%C3%A8te"));
}

TEST(MapLookup, TheHostIsASettingThatMustBeABareHostName) {
    QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
    user.remove("Map/Host");
    user.sync();
    EXPECT_EQ(Registers::MapHost(), "maps.google.com");
    for (const char* good : {"maps.example.org", "localhost:8080"}) {
        user.setValue("Map/Host", good);
        user.sync();
        EXPECT_EQ(Registers::MapHost(), good);
    }
    // A rejected value gives an empty host, not the default: a path, a user part, a colon with no
    // port, a space and a leading hyphen each fail.
    for (const char* bad : {"evil.org/path?x=", "user@host", "file:", "a b", "-x.org"}) {
        user.setValue("Map/Host", bad);
        user.sync();
        EXPECT_EQ(Registers::MapHost(), "") << bad;
    }
    // Put back the unset state, so a later read gets the default host again.
    user.remove("Map/Host");
}

}  // namespace
