/*
 * Pins down the number rules of the runtime: rounding and range checks, reading numbers from text,
 * and writing them by a pattern. Val reads whatever number a text starts with and ToNumber insists
 * on a complete one, so the two are tested on similar texts with different outcomes. Format is
 * first checked against fixed results and then serves as the reference for AppendFormat, so an
 * error in Format can show up in both tests.
 */
#include "common/vb_runtime.h"

#include <gtest/gtest.h>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

using namespace Runtime;

TEST(Runtime, RoundsHalfToEven) {
    const std::pair<double, double> cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.6, -1},
    };
    for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
    // The range is checked after rounding: 32767.5 goes to the even 32768, one beyond 16 bits, so
    // CInt throws, while 32767.4 still fits.
    EXPECT_EQ(CInt(32767.4), 32767);
    EXPECT_THROW(CInt(32767.5), ValueError);
    EXPECT_EQ(CLng(-2147483648.0), INT32_MIN);
    EXPECT_THROW(CLng(2147483647.5), ValueError);
    // Fix cuts toward zero and Int goes down, so they part only on negative fractions.
    EXPECT_EQ(Fix(-2.7), -2);
    EXPECT_EQ(Int(-2.2), -3);
    EXPECT_THROW(CSng(1e39), ValueError);
}

TEST(Runtime, ValReadsTheLeadingNumber) {
    // Blanks and tabs are skipped even between digits, d marks an exponent as e does, and an
    // exponent without digits is ignored. A comma or a second point ends the number. 1e999 gives
    // 0, just like text without a number.
    const std::pair<const char*, double> cases[] = {
        {"12", 12}, {"  7:30", 7}, {":5", 0}, {"", 0}, {"abc", 0}, {"1 2 3", 123},
        {" -\t4.5x", -4.5}, {"+.5", 0.5}, {"1.234,5", 1.234}, {"1.5E3", 1500}, {"2d2", 200},
        {"1e", 1}, {"1e+", 1}, {"3.4.5", 3.4}, {"-", 0}, {"1e999", 0},
    };
    for (auto [in, out] : cases) EXPECT_EQ(Val(QString::fromUtf8(in)), out) << in;
}

TEST(Runtime, ValCheckedTellsANumberBeyondRangeFromZero) {
    // The same value as Val for every number in range, in both text forms.
    for (const char* in : {"12", "  7:30", "", "abc", " -\t4.5x", "1.5E3", "2d2", "1e-400", "0e999", "000.0001"}) {
        const ValResult r = ValChecked(QString::fromLatin1(in));
        EXPECT_FALSE(r.outOfRange) << in;
        EXPECT_EQ(r.value, Val(QString::fromLatin1(in))) << in;
        EXPECT_EQ(ValChecked(QByteArrayView(in)).value, r.value) << in;
    }
    const QByteArray nines(400, '9');
    // Digits and exponent have to be judged together: the 400 nines have no exponent at all, and
    // 0.001e312 is 1e309, above the largest double of about 1.8e308.
    for (const QByteArray& in : {nines, "-" + nines, QByteArray("1e999"), QByteArray("0.001e312"), QByteArray(" 2 e 400")}) {
        const ValResult r = ValChecked(QByteArrayView(in));
        EXPECT_TRUE(r.outOfRange) << in.left(20).toStdString();
        EXPECT_TRUE(std::isinf(r.value)) << in.left(20).toStdString();
        EXPECT_EQ(r.value < 0, in.startsWith('-'));
        // Val itself keeps its 0 for the callers that rely on it.
        EXPECT_EQ(Val(QString::fromLatin1(in)), 0);
    }
}

TEST(Runtime, ToNumberAcceptsNumbersAndNumericTextOnly) {
    EXPECT_EQ(ToNumber(QVariant(12)), 12);
    // A boolean true counts as -1, not 1.
    EXPECT_EQ(ToNumber(QVariant(true)), -1);
    EXPECT_EQ(ToNumber(QVariant(QStringLiteral(" 12.5 "))), 12.5);
    EXPECT_THROW(ToNumber(QVariant()), ValueError);
    EXPECT_THROW(ToNumber(QVariant(QString())), ValueError);
    // Val would read 12 from this text; here anything left over after the number is an error.
    EXPECT_THROW(ToNumber(QVariant(QStringLiteral("12abc"))), ValueError);
    EXPECT_THROW(ToNumber(QVariant(QStringLiteral("nan"))), ValueError);
    EXPECT_TRUE(IsNull(QVariant()));
    EXPECT_TRUE(IsSingle(QVariant(1.5f)));
    EXPECT_FALSE(IsSingle(QVariant(1.5)));
}

TEST(Runtime, FormatFollowsThePattern) {
    struct Case {
        QVariant value;
        const char* pattern;
        const char* out;
    };
    // A 0 in the pattern forces a digit and a # drops an unneeded one, but the point stays even
    // with nothing after it. Halves go away from zero, unlike in RoundHalfEven, and are judged on
    // the decimal digits: 2.675 gives 2.68 although the double lies just below it. A negative
    // value that rounds to zero loses its minus. The 19-digit integer would lose digits if it
    // passed through a double.
    const Case cases[] = {
        {26.6f, "##0.0", "26.6"},   {26.6f, "##0", "27"},      {206.8f, "##0", "207"},
        {40, "###0.#", "40."},      {3, "##0.0#", "3.0"},      {3.04, "##0.0#", "3.04"},
        {0.5, "###.0", ".5"},       {0, "###.0", ".0"},        {0.91, "###.0#", ".91"},
        {42, "000000", "000042"},   {7, "00", "07"},           {123, "00", "123"},
        {2.675, "0.00", "2.68"},    {-1.25, "0.0", "-1.3"},    {-0.04, "0.0", "0.0"},
        {999.5, "##0", "1000"},     {0, "#", ""},              {0.0001, "0.000", "0.000"},
        {1e20, "0", "100000000000000000000"},                   {QStringLiteral("12.5"), "0.00", "12.50"},
        {QStringLiteral("n/a"), "0.0", "n/a"},                  {QVariant(), "0.0", ""},
        {qlonglong(1234567890123456789LL), "0", "1234567890123456789"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.value, QString::fromLatin1(c.pattern), u"."), QString::fromLatin1(c.out))
            << c.value.toString().toStdString() << " " << c.pattern;
    }
    EXPECT_EQ(Format(1.5, u"0.0", u","), "1,5");
    EXPECT_THROW(Format(1, u"0 C"), std::invalid_argument);
}

// The bytes AppendFormat writes are Format's, for every kind of value and pattern: the
// awkward values by name, and sweeps of the values an export writes (minutes of whole
// seconds, depths and temperatures in single precision, values a hair from a half).
TEST(Runtime, AppendFormatWritesWhatFormatGives) {
    const char* const patterns[] = {"00",     "###0.00", "###0", "###0.0", "0.00",   "##0.0#",
                                    "##0",    "###.0",   "#",    "0.000",  "000000", "###0.#",
                                    "0.0000000", "###."};
    std::vector<QVariant> values = {
        QVariant(), 0, 0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, -0.125, 0.005, 0.015, 0.045, 1.005, 2.675, -0.004,
        -0.005, -0.05, 99.995, 999.95, 999.5, 1e-20, -1e-20, 123456.5, 1e13 + 0.5, 1e14, 1e15, 1e16, 1e20,
        9.9999999999999995, 0.1 + 0.2, 1.0 / 3, -2.0 / 3, 26.6f, 206.8f, 3.04f, 18.28f, 0.05f, 1234567.5f,
        123456.75f, 16777216.0f, 3.4e38f, 1e-30f, -0.5f, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), -7, 42,
        qlonglong(9007199254740993LL), qlonglong(-9223372036854775807LL - 1), qulonglong(18446744073709551615ULL),
        true, false, QStringLiteral("12.5"), QStringLiteral(" -3.25 "), QStringLiteral("n/a"), QString(),
        QStringLiteral("Tiefe ü"), QStringLiteral("深さ")};
    // The fixed seed repeats the same random sequence on the next run, so a failure can be
    // reproduced.
    std::mt19937_64 random(38);
    for (int t = 0; t <= 20000; t += 7) values.emplace_back(double(t) / 60.0);
    for (int k = -3000; k <= 3000; ++k) {
        const double half = (k + 0.5) / 100;
        values.emplace_back(half);
        // The nearest doubles above and below the half are the hardest cases for deciding which
        // way to round.
        values.emplace_back(std::nextafter(half, 1e300));
        values.emplace_back(std::nextafter(half, -1e300));
        values.emplace_back(static_cast<float>(half));
        values.emplace_back(static_cast<float>(k * 0.3048f));
        values.emplace_back(static_cast<float>((k - 32) * 5.0f / 9.0f));
        values.emplace_back(static_cast<float>(k) + 0.5f);   // halves held exactly
        // Eighths are exact in binary, so 0.125 is a true half at two places; the next line goes
        // just past it.
        values.emplace_back(double(k) / 8);
        values.emplace_back(double(k) / 8 + 1e-12);
    }
    for (int k = 0; k < 2000; ++k) {   // products near a half: exact, or not quite
        values.emplace_back(k * 0.06895);
        values.emplace_back(static_cast<float>(k * 0.06895));
        values.emplace_back(static_cast<float>(std::trunc(k * 0.6895) / 10));
    }
    for (int i = 0; i < 20000; ++i) {
        // The exponent is drawn evenly, not the value: an even draw up to 1e9 would hardly ever
        // give a number below 1.
        const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-4, 9)(random));
        const double v = std::uniform_real_distribution<double>(-1, 1)(random) * magnitude;
        values.emplace_back(v);
        values.emplace_back(static_cast<float>(v));
    }
    for (const char* text : patterns) {
        const QString pattern = QString::fromLatin1(text);
        const NumberPattern compiled(pattern);
        for (const QVariant& v : values) {
            // The x must survive, which shows that the call appends to the buffer and does not
            // replace its content.
            QByteArray out("x");
            AppendFormat(out, v, compiled, '.');
            ASSERT_EQ(out, "x" + Format(v, pattern, u".").toLatin1())
                << v.typeName() << " " << std::setprecision(17) << v.toDouble() << " " << text;
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                QByteArray direct;
                // Widening hides that a value was a float, so this overload is told by a flag:
                // 26.6f becomes about 26.6000004 as a double but has to be written with the digits
                // of a single.
                AppendFormat(direct, v.toDouble(), v.typeId() == QMetaType::Float, compiled, ',');
                ASSERT_EQ(direct, Format(v, pattern, u",").toLatin1()) << std::setprecision(17) << v.toDouble();
            }
        }
    }
    EXPECT_THROW(NumberPattern(u"0 C"), std::invalid_argument);
    EXPECT_THROW(NumberPattern(u"0.0.0"), std::invalid_argument);
}
