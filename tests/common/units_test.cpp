/*
 * Checks unit conversions and number texts against exact expected results, so a different factor,
 * order of operations or arithmetic type can make a row fail. The plain conversions come first,
 * then the display wrappers, which leave values unconverted while Globals::UnitFlag is 1 and
 * convert at 0 and 2, and last the texts, where Globals::UILanguageID also sets the decimal sign.
 * Both globals outlive a test, so a test that changes one has to put it back. Null inputs are
 * passed as named variables where the call writes into them.
 */
#include "common/units.h"

#include "common/globals.h"
#include "common/vb_runtime.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Global_Functions;

namespace {

// Sets the unit flag for one test and puts the imperial default back.
struct UnitFlagScope {
    // The destructor writes 1 whatever the flag was before, so a nested scope would leave 1 behind
    // for the rest of the outer one. It also runs when a failed ASSERT returns early.
    explicit UnitFlagScope(std::uint8_t flag) { Globals::UnitFlag = flag; }
    ~UnitFlagScope() { Globals::UnitFlag = 1; }
};

}  // namespace

// The expected values are the exact single-precision results: a product just below a
// boundary after the rounding to single precision loses its last decimal.
TEST(Units, ConversionsFinishExactly) {
    using Conversion = float (*)(const QVariant&);
    struct Case {
        Conversion f;
        double in;
        float out;
        const char* what;
    };
    // The cut goes toward zero, not down: -10 ft is -3.048 m and gives -3.04. How much is cut
    // depends on the target: metres keep two places, bar one, and the psi results are whole tens,
    // so 1 bar, about 14.5 psi, gives 10. Volumes and weights are not cut: 80 cu ft gives
    // 2265.3472 l.
    const Case cases[] = {
        {FeetToMeters, 100, 30.47f, "ft 100"},     {FeetToMeters, 1, 0.3f, "ft 1"},
        {FeetToMeters, 328, 99.97f, "ft 328"},     {FeetToMeters, 10, 3.04f, "ft 10"},
        {FeetToMeters, -10, -3.04f, "ft -10"},     {MetersToFeet, 1, 3.28f, "m 1"},
        {MetersToFeet, 30.48, 100, "m 30.48"},     {PsiToBar, 3000, 206.8f, "psi 3000"},
        {PsiToBar, 14.5, 0.9f, "psi 14.5"},        {PsiToBar, 2900, 199.9f, "psi 2900"},
        {BarToPsi, 200, 2900, "bar 200"},          {BarToPsi, 207, 3000, "bar 207"},
        {BarToPsi, 1, 10, "bar 1"},                {BarToPsi, 0.1, 0, "bar 0.1"},
        {AtmToPsi, 200, 2940, "atm 200"},          {AtmToPsi, -1.5, -10, "atm -1.5"},
        {KgCm2ToPsi, 200, 2840, "kg/cm2 200"},     {MpaToPsi, 20, 2900, "MPa 20"},
        {KpaToPsi, 20000, 2900, "kPa 20000"},      {KnotsToKmh, 1, 1.851f, "kn 1"},
        {KmhToKnots, 1.852, 1, "km/h 1.852"},      {CuFtToLiters, 80, 2265.3472f, "cuft 80"},
        {LitersToCuFt, 28.31684, 1, "l 28.31684"}, {FahrenheitToCelsius, 80, 26.6f, "F 80"},
        {FahrenheitToCelsius, 0, -17.7f, "F 0"},   {CelsiusToFahrenheit, 26.5, 79.7f, "C 26.5"},
        {KelvinToFahrenheit, 273.15, 32.27f, "K 273.15"},
        {KgToLb, 10, 22.046f, "kg 10"},            {LbToKg, 2.2046, 1, "lb 2.2046"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f(c.in), c.out) << c.what;
    EXPECT_EQ(FeetToMeters(QStringLiteral("100")), 30.47f);
}

TEST(Units, TemperaturesComputeInThePrecisionOfTheirInput) {
    // (x - 32) * 5 / 9 of the same value lands just below 8.8 in single precision and
    // just above it in double; the cut then differs by a tenth.
    EXPECT_EQ(FahrenheitToCelsius(47.84f), 8.7f);
    // The cast keeps the value and changes only the type the QVariant holds, so that type alone
    // selects the arithmetic.
    EXPECT_EQ(FahrenheitToCelsius(double(47.84f)), 8.8f);
}

TEST(Units, NullIsZeroInTheCallersVariableOrAnError) {
    QVariant depth;
    EXPECT_EQ(FeetToMeters(depth), 0);
    EXPECT_EQ(depth, QVariant(0));
    EXPECT_THROW(FahrenheitToCelsius(QVariant()), Runtime::ValueError);
    EXPECT_THROW(KgToLb(QVariant()), Runtime::ValueError);
    EXPECT_THROW(PsiToBar(QStringLiteral("deep")), Runtime::ValueError);

    // The variable becomes 0 under both flags, even when nothing is converted. In metric the null
    // counts as 0 before the conversion, so a missing temperature shows as 0 F, which is -17.7 C.
    for (std::uint8_t flag : {1, 0}) {
        UnitFlagScope units(flag);
        QVariant d, t;
        EXPECT_EQ(ToDisplayDepth(d), 0);
        EXPECT_EQ(d, QVariant(0));
        EXPECT_EQ(ToDisplayTemperature(t), flag == 1 ? 0 : -17.7f);
        EXPECT_EQ(t, QVariant(0));
    }
}

TEST(Units, DisplayWrappersConvertOnlyForMetric) {
    {
        UnitFlagScope units(1);
        EXPECT_EQ(ToDisplayDepth(100), 100);
        EXPECT_EQ(FromDisplayPressure(200.04), 200.04f);
        // Speed comes back as a QVariant: in imperial units the value keeps its type, and a null
        // stays null instead of turning into 0 as a depth does.
        const QVariant speed = ToDisplaySpeed(3);
        EXPECT_EQ(speed.typeId(), QMetaType::Int);
        EXPECT_TRUE(ToDisplaySpeed(QVariant()).isNull());
    }
    for (std::uint8_t metric : {0, 2}) {
        UnitFlagScope units(metric);
        EXPECT_EQ(ToDisplayDepth(100), 30.47f);
        EXPECT_EQ(FromDisplayDepth(30.48), 100);
        EXPECT_EQ(ToDisplayPressure(3000), 206.8f);
        EXPECT_EQ(FromDisplayPressure(200), 2900);
        EXPECT_EQ(ToDisplayTemperature(80), 26.6f);
        EXPECT_EQ(FromDisplayTemperature(26.5), 79.7f);
        EXPECT_EQ(ToDisplayVolume(80), 2265.3472f);
        EXPECT_EQ(ToDisplaySpeed(1.852).toFloat(), 1);
        // 200 bar typed and shown again reads 199.9 bar.
        EXPECT_EQ(ToDisplayPressure(FromDisplayPressure(200)), 199.9f);
    }
}

TEST(Units, InvertSettingFlag) {
    const std::pair<QVariant, int> cases[] = {
        {1, 0}, {1.0, 0}, {QStringLiteral("1"), 0}, {true, 0}, {0, 1}, {2, 1}, {255, 1},
        {QVariant(), 1}, {QString(), 1}, {QStringLiteral("x"), 1}, {false, 1},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(InvertSettingFlag(in), out) << in.toString().toStdString();
    // Twice gives the start value back for 0 and 1 only; 2 would go to 1 and then to 0.
    for (int v : {0, 1}) EXPECT_EQ(InvertSettingFlag(InvertSettingFlag(v)), v);
}

TEST(Units, ParseDecimalAcceptsACommaAndNeverFails) {
    // The comma is read as a decimal point and the number ends at the second one, so a point meant
    // to group thousands counts as decimal: 1.234,5 gives 1.234, not 1234.5.
    const std::pair<QVariant, double> cases[] = {
        {QStringLiteral("12,5"), 12.5}, {QStringLiteral("1.234,5"), 1.234}, {QString(), 0},
        {QVariant(), 0}, {QStringLiteral("abc"), 0}, {QStringLiteral(" -3,25 m"), -3.25},
        {QStringLiteral("1,5E2"), 150}, {QStringLiteral("1,2,3"), 1.2},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ParseDecimal(in), out) << in.toString().toStdString();
}

TEST(Units, FormatDecimalWritesAFullStopAndASignPlace) {
    // A number without a minus gets a blank in its place, and so does -0.0. Precision follows the
    // type: a third has 7 digits as a float and 15 as a double.
    const std::pair<QVariant, const char*> cases[] = {
        {12.5, " 12.5"},  {-3, "-3"},          {QVariant(), ""},      {QString(), ""},
        {0.1f, " 0.1"},   {0.1, " 0.1"},       {1.0 / 3, " 0.333333333333333"},
        {1.0f / 3, " 0.3333333"},              {1e20, " 1E+20"},      {-0.0, " 0"},
        {QStringLiteral("2.5"), " 2.5"},       {qlonglong(123456789012LL), " 123456789012"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FormatDecimal(in), QString::fromLatin1(out));
    EXPECT_THROW(FormatDecimal(QStringLiteral("abc")), Runtime::ValueError);
}

TEST(Units, UnitLabels) {
    // The first argument is the unit flag and the second selects the label, except that under 7
    // the flag picks PM or AM. Selectors 0 and 9 give an empty text, not an error.
    EXPECT_EQ(UnitLabel(1, 6), "CU FT/min");
    EXPECT_EQ(UnitLabel(0, 5), "KM/h");
    EXPECT_EQ(UnitLabel(2, 1), "M");
    EXPECT_EQ(UnitLabel(1, 7), "PM");
    EXPECT_EQ(UnitLabel(0, 7), "AM");
    EXPECT_EQ(UnitLabel(1, 8), "LBS");
    EXPECT_EQ(UnitLabel(1, 9), "");
    EXPECT_EQ(UnitLabel(1, 0), "");
}

// The depth of a sample in feet and sixteenths, converted without a QVariant, is the
// float the QVariant form gives, to the bit, in every unit setting.
TEST(Units, DepthOfFeetIsTheVariantsDepth) {
    for (std::uint8_t flag : {1, 0, 2}) {
        UnitFlagScope units(flag);
        for (int feet = -40; feet <= 1400; ++feet)
            for (int sixteenths = 0; sixteenths < 16; sixteenths += 3) {
                const double depth = feet + sixteenths / 16.0;
                const float viaVariant = ToDisplayDepth(QVariant(depth));
                const float direct = ToDisplayDepthOfFeet(depth);
                // Bytes are compared because == takes 0.0 and -0.0 for equal.
                ASSERT_EQ(std::memcmp(&viaVariant, &direct, sizeof direct), 0) << depth << " flag " << int(flag);
            }
    }
}

// A depth and a consumption read the same in every place, each at its own precision,
// rounded from the exact value (196 ft 13/16 is 59.9884 m: 60.0 to one place, 59.99 to two).
TEST(Units, DepthAndConsumptionTextsRoundFromTheExactValue) {
    struct Case {
        QString text;
        const char* want;
    };
    const double deep = 196 + 13 / 16.0;
    // The texts are made while this array is filled, so the switch to German below does not touch
    // them. Depths keep trailing zeros (60.0) and consumptions drop them: 0.4996 rounds to 0.500
    // and reads 0.5.
    const Case cases[] = {
        {DepthText(deep, 1, 1), "196.8"},       {DepthText(deep, 1, 0), "197"},
        {DepthText(deep, 0, 1), "60.0"},        {DepthText(deep, 0, 2), "59.99"},
        {DepthText(60.875, 0, 1), "18.6"},      {DepthText(0, 0, 1), "0.0"},
        {ConsumptionText(0.4996, 1, 3), "0.5"}, {ConsumptionText(0.4994, 1, 3), "0.499"},
        {ConsumptionText(0.4994, 1, 2), "0.5"}, {ConsumptionText(12, 1, 3), "12"},
        {ConsumptionText(0.5, 0, 3), "14.158"}, {ConsumptionText(0.5, 0, 1), "14.2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, QString::fromLatin1(c.want));
    Globals::UILanguageID = 2;   // German: the comma
    EXPECT_EQ(DepthText(deep, 0, 2), "59,99");
    EXPECT_EQ(ConsumptionText(0.4994, 1, 3), "0,499");
    // Reached even after a failure above, because EXPECT does not return; an ASSERT there could
    // leave the comma set for later tests.
    Globals::UILanguageID = 0;
}
