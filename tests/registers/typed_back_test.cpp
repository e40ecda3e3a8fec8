// The Location view's number boxes and the Gear view's weights, in every language and
// both unit systems: the text a box shows, typed again, gives the value that shows that
// text again; a comma and a point each read as the decimal sign where they can.
#include "registers/gear_frm.h"
#include "registers/location_frm.h"

#include "common/globals.h"
#include "common/typed_number.h"

#include <gtest/gtest.h>

namespace {

struct Scope {
    ~Scope() {
        Globals::UILanguageID = 1;
        Globals::UnitFlag = 1;
    }
};

}  // namespace

TEST(RegistersTypedBack, LocationBoxesAndWeightsTypeBackToTheValueTheyShow) {
    Scope scope;
    // Stored (imperial) values that need decimals once converted.
    const QVariant locationValues[] = {QVariant(29.5), QVariant(69), QVariant(1.37), QVariant(61.37), QVariant(3.3)};
    const QVariant weights[] = {QVariant(4.5), QVariant(13.2), QVariant(22.046)};
    for (const int units : {0, 1}) {
        for (int language = 1; language <= 8; ++language) {
            Globals::UILanguageID = std::int16_t(language);
            Globals::UnitFlag = std::uint8_t(units);
            SCOPED_TRACE(QStringLiteral("units %1, language %2").arg(units).arg(language).toStdString());
            bool sawDecimal = false;
            for (int box = 0; box < LocationFrm::kBoxes; ++box) {
                for (const QVariant& stored : locationValues) {
                    const QString shown = location::ShownValue(box, stored);
                    if (shown.isEmpty()) continue;
                    EXPECT_TRUE(Global_Functions::ReadTypedNumber(shown).ok()) << shown.toStdString();
                    sawDecimal = sawDecimal || shown.contains(Global_Functions::DecimalSign());
                    // Either decimal sign reads the same value.
                    QString otherSign = shown;
                    otherSign.replace(Global_Functions::DecimalSign(), Global_Functions::DecimalSign() == u'.' ? u',' : u'.');
                    // (Three places after the other sign read as a thousands group where the
                    // language groups with it, and are refused.)
                    if (Global_Functions::ReadTypedNumber(otherSign).refused())
                        EXPECT_EQ(otherSign.section(otherSign.contains(u',') ? u',' : u'.', 1).size(), 3)
                            << otherSign.toStdString();
                    else
                        EXPECT_EQ(location::StoredValue(box, otherSign), location::StoredValue(box, shown))
                            << "box " << box << ": " << otherSign.toStdString();
                    // The temperatures (boxes 2 to 4) are kept in whole degrees Fahrenheit: a
                    // metric text typed back unchanged is not stored again (the view stores
                    // changed texts only). The current (box 5) keeps knots to three places,
                    // rounded from the km/h typed, so it comes back too.
                    if (box >= 2 && box <= 4 && units == 0) continue;
                    EXPECT_EQ(location::ShownValue(box, location::StoredValue(box, shown)), shown)
                        << "box " << box << ": " << shown.toStdString();
                }
            }
            for (const QVariant& pounds : weights) {
                const QString shown = gear::WeightText(pounds);
                sawDecimal = sawDecimal || shown.contains(Global_Functions::DecimalSign());
                EXPECT_EQ(gear::WeightText(gear::StoredWeight(gear::WeightNumber(shown))), shown) << shown.toStdString();
            }
            EXPECT_TRUE(sawDecimal);
            // Either sign types 4.5 kg or lb.
            for (const char* typed : {"4,5", "4.5"})
                EXPECT_DOUBLE_EQ(gear::WeightNumber(QString::fromLatin1(typed)), 4.5) << typed;
        }
    }
}
