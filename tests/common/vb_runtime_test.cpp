#include "common/vb_runtime.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace Runtime;

TEST(Runtime, RoundsHalfToEven) {
    const std::pair<double, double> cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.6, -1},
    };
    for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
    EXPECT_EQ(CInt(32767.4), 32767);
    EXPECT_THROW(CInt(32767.5), ValueError);
    EXPECT_EQ(CLng(-2147483648.0), INT32_MIN);
    EXPECT_THROW(CLng(2147483647.5), ValueError);
    EXPECT_EQ(Fix(-2.7), -2);
    EXPECT_EQ(Int(-2.2), -3);
    EXPECT_THROW(CSng(1e39), ValueError);
}

TEST(Runtime, ValReadsTheLeadingNumber) {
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
    EXPECT_EQ(ToNumber(QVariant(true)), -1);
    EXPECT_EQ(ToNumber(QVariant(QStringLiteral(" 12.5 "))), 12.5);
    EXPECT_THROW(ToNumber(QVariant()), ValueError);
    EXPECT_THROW(ToNumber(QVariant(QString())), ValueError);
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
