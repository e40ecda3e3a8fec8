#include "common/volume_time_weight_text.h"

#include "common/globals.h"
#include "common/units.h"
#include "common/vb_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Global_Functions;

namespace {

struct LanguageScope {
    explicit LanguageScope(int id) { Globals::UILanguageID = std::int16_t(id); }
    ~LanguageScope() { Globals::UILanguageID = 0; }
};

// English, German, Italian, French, Spanish, Turkish, Japanese, Chinese.
constexpr int kLanguages[] = {1, 2, 3, 4, 5, 6, 7, 8};

QString Signed(const char* text) { return QString::fromLatin1(text).replace(u'.', DecimalSign()); }

}  // namespace

// The texts round half away from zero from the exact value, never from a conversion cut
// to a number of places, and write the language's decimal sign.
TEST(VolumeTimeWeightText, EveryTextRoundsFromTheExactValue) {
    struct Case {
        const char* what;
        std::function<QString()> text;
        const char* expected;
    };
    const Case cases[] = {
        {"80 cu ft in litres", [] { return VolumeText(80, 0, 1); }, "2265.3"},
        {"11.1 cu ft in litres", [] { return VolumeText(11.1, 0, 2); }, "314.32"},
        {"80 cu ft", [] { return VolumeText(80, 1, 1); }, "80"},
        {"80 cu ft fixed", [] { return VolumeText(80, 1, 1, true); }, "80.0"},
        {"10 lb in kg", [] { return WeightText(10, 0, 2); }, "4.54"},
        {"9.9207 lb in kg", [] { return WeightText(9.9207, 0, 1, true); }, "4.5"},
        {"12.25 lb to one place", [] { return WeightText(12.25, 1, 1); }, "12.3"},
        // 2.699 kn is 4.998548 km/h: the cut conversion gave 4.998.
        {"2.699 kn in km/h", [] { return SpeedText(2.699, 0, 3); }, "4.999"},
        {"2.699 kn in km/h, cut before", [] { return Runtime::Format(QVariant(KnotsToKmh(QVariant(2.699))), u"###0.###"); },
         "4.998"},
        {"2.5 kn whole", [] { return SpeedText(2.5, 1, 0); }, "3"},
        {"-0.0004 kn", [] { return SpeedText(-0.0004, 1, 3); }, "0"},
        {"45.5 min whole", [] { return WholeMinutesText(45.5); }, "46"},
        {"2973 s in minutes", [] { return DecimalMinutesText(2973, 1); }, "49.6"},
        {"2970 s in minutes", [] { return DecimalMinutesText(2970, 1); }, "49.5"},
        {"2997 s in minutes", [] { return DecimalMinutesText(2997, 1); }, "50"},
        {"65 min", [] { return HoursMinutesText(65); }, "1:05"},
        {"599.5 min", [] { return HoursMinutesText(599.5); }, "10:00"},
    };
    for (int language : kLanguages) {
        LanguageScope scope(language);
        for (const Case& c : cases) EXPECT_EQ(c.text(), Signed(c.expected)) << c.what << ", language " << language;
    }
}

// Every text a box shows, typed again in the same language and unit system, gives back
// the value it was made from; both decimal signs are taken where they cannot group
// thousands; anything else is refused.
TEST(VolumeTimeWeightText, WhatIsShownTypedAgainGivesTheSameStoredValue) {
    struct Quantity {
        const char* what;
        std::function<QString(double, int)> show;
        std::function<TypedNumber(const QString&, int)> read;
        double stored;   // as the log keeps it
    };
    const Quantity quantities[] = {
        {"volume", [](double v, int u) { return VolumeText(v, u, 6); }, ReadVolume, 80},
        {"weight", [](double v, int u) { return WeightText(v, u, 6); }, ReadWeight, 9.9207},
        {"speed", [](double v, int u) { return SpeedText(v, u, 3); }, ReadSpeed, 2.699},
        {"whole minutes", [](double v, int) { return WholeMinutesText(v); }, [](const QString& t, int) {
             return ReadWholeMinutes(t);
         }, 46},
        {"decimal minutes", [](double v, int) { return DecimalMinutesText(v, 1); }, [](const QString& t, int) {
             return ReadDecimalMinutes(t);
         }, 2970},
        {"hours and minutes", [](double v, int) { return HoursMinutesText(v); }, [](const QString& t, int) {
             return ReadHoursMinutes(t);
         }, 65},
    };
    for (int language : kLanguages) {
        LanguageScope scope(language);
        for (int unitFlag : {0, 1}) {
            for (const Quantity& q : quantities) {
                SCOPED_TRACE(testing::Message() << q.what << ", language " << language << ", units " << unitFlag);
                const QString shown = q.show(q.stored, unitFlag);
                const TypedNumber back = q.read(shown, unitFlag);
                ASSERT_TRUE(back.ok()) << shown.toStdString();
                EXPECT_NEAR(back.value, q.stored, std::fabs(q.stored) * 1e-9);
                EXPECT_EQ(q.show(back.value, unitFlag), shown);
                // The other sign, where the text cannot be a group of thousands.
                QString other = shown;
                other.replace(DecimalSign(), DecimalSign() == u'.' ? u',' : u'.');
                if (other != shown && other.section(other.contains(u',') ? u',' : u'.', 1).size() != 3) {
                    EXPECT_NEAR(q.read(other, unitFlag).value, q.stored, std::fabs(q.stored) * 1e-9) << other.toStdString();
                }
                EXPECT_TRUE(q.read(QStringLiteral("4x"), unitFlag).refused());
                EXPECT_TRUE(q.read(QStringLiteral(""), unitFlag).empty());
            }
        }
    }
}

// Knots kept to three places: every speed shown to three places in km/h, typed again,
// finds its knots. The conversion cut to three places lost a thousandth on about half
// of them, and again at every further round trip.
TEST(VolumeTimeWeightText, EverySpeedOfTheLogComesBackFromItsKmhText) {
    int cutLost = 0;
    for (int thousandths = 0; thousandths <= 20000; ++thousandths) {
        const double knots = thousandths / 1000.0;
        const QString shown = SpeedText(knots, 0, 3);
        ASSERT_EQ(ReadSpeed(shown, 0).value, knots) << shown.toStdString();
        if (std::fabs(double(KmhToKnots(QVariant(ReadTypedNumber(shown).value))) - knots) > 1e-6) ++cutLost;
    }
    EXPECT_GT(cutLost, 1000);
}

TEST(VolumeTimeWeightText, HoursAndMinutesRefuseWhatIsNoTime) {
    EXPECT_EQ(ReadHoursMinutes(QStringLiteral("0:45")).value, 45);
    EXPECT_EQ(ReadHoursMinutes(QStringLiteral(" 12:00 ")).value, 720);
    EXPECT_EQ(ReadHoursMinutes(QStringLiteral("90")).value, 90);
    for (const char* bad : {"1:60", "1:5", "1:-5", "1,5:00", "a:00", "1:00:00", "-:30"})
        EXPECT_TRUE(ReadHoursMinutes(QString::fromLatin1(bad)).refused()) << bad;
    EXPECT_TRUE(ReadWholeMinutes(QStringLiteral("99999999999")).refused());
    // A tank's seconds are held in the 32-bit range, as its column keeps them.
    EXPECT_EQ(ReadDecimalMinutes(QStringLiteral("99999999999")).value, 2147483647.0);
    EXPECT_EQ(ReadDecimalMinutes(QStringLiteral("-99999999999")).value, -2147483648.0);
}
