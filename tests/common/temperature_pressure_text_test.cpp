// Temperatures and pressures as the diver reads and types them: rounded half away from
// zero from the exact conversion, in the program's decimal sign, and every text shown
// in any language and either unit system typed back to the value the log keeps.
#include "common/temperature_pressure_text.h"

#include "common/globals.h"
#include "common/units.h"
#include "common/vb_runtime.h"

#include <gtest/gtest.h>

using namespace Global_Functions;

namespace {

struct LanguageScope {
    explicit LanguageScope(int id) { Globals::UILanguageID = std::int16_t(id); }
    ~LanguageScope() { Globals::UILanguageID = 0; }
};

}  // namespace

TEST(TemperaturePressureText, ShownValuesRoundFromTheExactConversionNeverCut) {
    LanguageScope english(1);
    struct Case {
        double stored;
        int unitFlag, decimals;
        const char* temperature;   // the stored value as °F
        const char* pressure;      // the stored value as psi
    };
    const Case cases[] = {
        // 76 °F is 24.44 °C; 2900 psi 199.955 bar (cut: 199.9).
        {76, 0, 1, "24.4", "5.2"},      {2900, 0, 1, "1593.3", "200.0"},
        // 80 °F is 26.667 °C (cut: 26.6); 3000 psi 206.85 bar (cut: 206.8).
        {80, 0, 1, "26.7", "5.5"},      {3000, 0, 1, "1648.9", "206.9"},
        {3000, 0, 0, "1649", "207"},    {700, 0, 1, "371.1", "48.3"},
        // Below freezing, and to zero from below: no "-0.0".
        {0, 0, 1, "-17.8", "0.0"},      {31.9, 0, 1, "-0.1", "2.2"},    {31.95, 0, 1, "0.0", "2.2"},
        {33, 0, 1, "0.6", "2.3"},       {33, 0, 0, "1", "2"},
        // Imperial: the stored value itself, rounded to the places asked.
        {80, 1, 0, "80", "80"},         {2985.5, 1, 0, "2986", "2986"}, {2985.5, 1, 1, "2985.5", "2985.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 units %2 places %3").arg(c.stored).arg(c.unitFlag).arg(c.decimals).toStdString());
        EXPECT_EQ(TemperatureText(c.stored, c.unitFlag, c.decimals), QString::fromLatin1(c.temperature));
        EXPECT_EQ(PressureText(c.stored, c.unitFlag, c.decimals), QString::fromLatin1(c.pressure));
        EXPECT_DOUBLE_EQ(ShownTemperature(c.stored, c.unitFlag, c.decimals), QString::fromLatin1(c.temperature).toDouble());
        EXPECT_DOUBLE_EQ(ShownPressure(c.stored, c.unitFlag, c.decimals), QString::fromLatin1(c.pressure).toDouble());
    }
    // The cut conversions stay what the stored forms rely on; what is shown differs.
    EXPECT_FLOAT_EQ(PsiToBar(QVariant(2900)), 199.9f);
    EXPECT_FLOAT_EQ(FahrenheitToCelsius(QVariant(80)), 26.6f);
}

TEST(TemperaturePressureText, EveryTextShownInAnyLanguageTypesBackToTheValueKept) {
    for (int language = 1; language <= 8; ++language) {
        LanguageScope scope(language);
        const QChar own = DecimalSign(), other = own == u'.' ? u',' : u'.';
        for (const int units : {0, 1}) {
            SCOPED_TRACE(QStringLiteral("language %1 units %2").arg(language).arg(units).toStdString());
            EXPECT_EQ(TemperatureText(80, units, 1).contains(own), true);
            // Every whole degree a log keeps, shown with a tenth, typed back: the same
            // whole degree (a tenth of a degree Celsius is finer than a degree Fahrenheit).
            for (int f = -60; f <= 200; ++f) {
                const QString shown = TemperatureText(f, units, 1);
                const TypedNumber typed = TypedTemperature(shown, units);
                ASSERT_TRUE(typed.ok()) << shown.toStdString();
                ASSERT_EQ(Runtime::CLng(typed.value), f) << shown.toStdString();
                // With the other sign, where it cannot be a group of thousands.
                QString withOther = shown;
                withOther.replace(own, other);
                const TypedNumber typedOther = TypedTemperature(withOther, units);
                ASSERT_TRUE(typedOther.ok()) << withOther.toStdString();
                ASSERT_EQ(Runtime::CLng(typedOther.value), f) << withOther.toStdString();
            }
            // Every pressure a metric box stores (tens of psi), shown in tenths of a bar,
            // typed back: the same psi. 2900 psi shows 200.0 bar, and 200.0 stores 2900.
            for (int psi = 0; psi <= 6000; psi += 10) {
                const QString shown = PressureText(psi, units, 1);
                const TypedNumber typed = TypedPressure(shown, units);
                ASSERT_TRUE(typed.ok()) << shown.toStdString();
                ASSERT_DOUBLE_EQ(typed.value, psi) << shown.toStdString();
            }
        }
        EXPECT_EQ(PressureText(2900, 0, 1), QStringLiteral("200") + own + u'0');
        EXPECT_DOUBLE_EQ(TypedPressure(QStringLiteral("200") + own + u'0', 0).value, 2900);
        EXPECT_DOUBLE_EQ(TypedPressure(QStringLiteral("200") + other + u'0', 0).value, 2900);
        EXPECT_DOUBLE_EQ(TypedTemperature(QStringLiteral("24") + own + u'4', 0).value, float(75.92));
        // A pressure typed in psi with a decimal keeps it (the log keeps single precision).
        EXPECT_DOUBLE_EQ(TypedPressure(QStringLiteral("2985") + own + u'5', 1).value, 2985.5);
        // Neither number nor empty: refused, nothing to store, and the words say why.
        for (const char* text : {"warm", "24..4", "2 9 0 0", "200 bar"}) {
            EXPECT_TRUE(TypedTemperature(QString::fromLatin1(text), 0).refused()) << text;
            EXPECT_TRUE(TypedPressure(QString::fromLatin1(text), 0).refused()) << text;
        }
        EXPECT_TRUE(TypedPressure(QStringLiteral("  "), 0).empty());
        EXPECT_TRUE(RefusedNumberText(QStringLiteral("warm")).contains(QStringLiteral("warm")));
    }
    // A thousands group of the language is refused, not read as a decimal.
    LanguageScope german(2);
    EXPECT_TRUE(TypedPressure(QStringLiteral("3.000"), 1).refused());
    LanguageScope english(1);
    EXPECT_TRUE(TypedPressure(QStringLiteral("3,000"), 1).refused());
}
