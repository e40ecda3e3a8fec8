/*
 * Checks air consumption rates, the smallest and largest of three values, hexadecimal and
 * upper-case texts, and e-mail addresses. The tests share no state, but the minimum, maximum and
 * upper-case calls write into the variables passed to them, so their arguments are checked as well
 * as their results. Unusable input is answered in different ways: the rates return 0, while the
 * hexadecimal call throws on null and the minimum on text that is no number.
 */
#include "common/utilities.h"

#include "common/vb_runtime.h"

#include <array>
#include <gtest/gtest.h>

using namespace Global_Functions;

TEST(AirConsumption, ImperialAndMetric) {
    // 2000 of 3000 psi is two thirds of an 80 cu ft tank, or 53.33 cu ft; over 40 minutes that is
    // 1.333 a minute, and the doubled pressure at 33 ft halves it to 0.667. At depth 0 the divisor
    // is 1 and 4/3 remains.
    EXPECT_EQ(AirConsumptionRate(3000, 1000, 3000, 80, 40, 33), float(2.0 / 3));
    EXPECT_EQ(AirConsumptionRate(3000, 1000, 3000, 80, 40, 0), float(4.0 / 3));
    // The value of the working pressure does not enter the metric rate: 100 bar from 12 litres is
    // 1200 litres, 30 a minute over 40 minutes, and 15 at the doubled pressure of 10 m.
    for (const QVariant& working : {QVariant(3000), QVariant(0)}) {
        EXPECT_EQ(AirConsumptionRateMetric(200, 100, working, 12, 40, 10), 15);
    }
    EXPECT_EQ(AirConsumptionRate(QStringLiteral("3000"), 1000, 3000, 80, 40, 33), float(2.0 / 3));
}

TEST(AirConsumption, ZeroWhenNothingCanBeComputed) {
    const QVariant null;
    using Args = std::array<QVariant, 6>;  // start, end, working, size, minutes, depth
    const Args imperial[] = {
        {1000, 1000, 3000, 80, 40, 33}, {1000, 2000, 3000, 80, 40, 33}, {3000, 1000, 0, 80, 40, 33},
        {3000, 1000, 3000, 80, 0, 33},  {null, 1000, 3000, 80, 40, 33}, {3000, 1000, null, 80, 40, 33},
        {3000, 1000, 3000, 80, 40, null},
    };
    for (const Args& a : imperial) EXPECT_EQ(AirConsumptionRate(a[0], a[1], a[2], a[3], a[4], a[5]), 0);
    // Depth 0 gives 0 here, where the imperial form still computes a rate. A null working pressure
    // gives 0 too, although a working pressure of 0 is accepted.
    const Args metric[] = {
        {100, 100, 200, 12, 40, 10}, {100, 200, 200, 12, 40, 10}, {200, 100, 200, 12, 0, 10},
        {200, 100, 200, 12, 40, 0},  {200, null, 200, 12, 40, 10}, {200, 100, null, 12, 40, 10},
    };
    for (const Args& a : metric) EXPECT_EQ(AirConsumptionRateMetric(a[0], a[1], a[2], a[3], a[4], a[5]), 0);
}

TEST(MinMaxOfThree, WriteIntoTheCallersVariables) {
    // The minimum treats 0 and null as missing and overwrites them with 9999 in the caller's
    // variable, so that they cannot win; with all three missing it returns 0, not 9999. The
    // maximum writes 0 over a null.
    QVariant a = 0, b = 12.5, c = 9;
    EXPECT_EQ(MinOfThree(a, b, c), 9);
    EXPECT_EQ(a.toDouble(), 9999);
    EXPECT_EQ(b, 12.5);

    QVariant n1, n2, n3;
    EXPECT_EQ(MinOfThree(n1, n2, n3), 0);
    for (const QVariant* v : {&n1, &n2, &n3}) EXPECT_EQ(v->toDouble(), 9999);

    QVariant m1, m2 = 3, m3 = 2;
    EXPECT_EQ(MaxOfThree(m1, m2, m3), 3);
    EXPECT_EQ(m1, QVariant(0));

    float f1 = 0, f2 = -2.5f, f3 = 4;
    EXPECT_EQ(MinOfThree(f1, f2, f3), -2.5f);
    EXPECT_EQ(f1, 9999);
    float g1 = 1, g2 = 7, g3 = 7;
    EXPECT_EQ(MaxOfThree(g1, g2, g3), 7);
    EXPECT_EQ(MinOfThree(g1, g2, g3), 1);

    QVariant t1 = QStringLiteral("x"), t2 = 1, t3 = 2;
    EXPECT_THROW(MinOfThree(t1, t2, t3), Runtime::ValueError);
}

TEST(ToPaddedHex, SixteenLowerCaseDigits) {
    // The type decides how wide a negative number is before zeros pad it to 16 digits: a short
    // gives four f's, an int eight, a qlonglong sixteen. Among doubles, -1.0 is taken as 16 bits
    // and -100000.0, which does not fit there, as 32.
    const std::pair<QVariant, const char*> cases[] = {
        {255, "00000000000000ff"},           {0, "0000000000000000"},
        {3054.5, "0000000000000bee"},        {QStringLiteral("48879"), "000000000000beef"},
        {QVariant::fromValue<short>(-1), "000000000000ffff"},    {-1, "00000000ffffffff"},
        {-1.0, "000000000000ffff"},          {-100000.0, "00000000fffe7960"},
        {qlonglong(-1), "ffffffffffffffff"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ToPaddedHex(in), out) << in.toString().toStdString();
    EXPECT_THROW(ToPaddedHex(QVariant()), Runtime::ValueError);
}

TEST(ToUpperText, ReplacesTheCallersValue) {
    // ß becomes SS, so the text can grow. A null variable stays null although the returned text is
    // empty.
    QVariant v = QStringLiteral("tq 03 straße");
    EXPECT_EQ(ToUpperText(v), "TQ 03 STRASSE");
    EXPECT_EQ(v, QStringLiteral("TQ 03 STRASSE"));
    QVariant n = 12.5;
    EXPECT_EQ(ToUpperText(n), "12.5");
    QVariant null;
    EXPECT_EQ(ToUpperText(null), "");
    EXPECT_TRUE(null.isNull());
}

TEST(IsValidEmail, AcceptsWhatMailSystemsAccept) {
    for (const char* ok : {"jo.ann_smith-2@mail.example.co.uk", "a@b.cd", "A1@Dive-Shop.COM", "x@y.org",
                           "anna@divers.info", "anna+dive@mail.de", "o'brien@reef.online",
                           "!#$%&'*+/=?^_`{}~-@x.travel", "jo@mail.museum"}) {
        EXPECT_TRUE(IsValidEmail(ok)) << ok;
    }
    // The two sides of the @ follow different rules: an underscore passes before it but not in the
    // domain. A dot may not start, end or follow another dot on either side, and a hyphen may not
    // begin or end a domain label.
    for (const char* bad : {"a@b@c.com", "@b.com", "a@", "jo ann@mail.com", ".jo@mail.com", "jo.@mail.com",
                            "jo@.mail.com", "jo@mail.com.", "jo@mailcom", "jo@mail.c", "jo..ann@mail.com",
                            "jo@mail..com", "", "jö@mail.com", "jo@-mail.com", "jo@mail-.com", "jo@mail.c0m",
                            "jo@mail.123", "jo@ma_il.com", "jo\"x@mail.com", "jo(x)@mail.com", "jo,x@mail.com"}) {
        EXPECT_FALSE(IsValidEmail(QString::fromUtf8(bad))) << bad;
    }
}

// Internationalised domains in either form are addresses; what the hand-over to the
// firmware updater cannot carry ("|" joins its fields, control characters) is not. An
// address goes on with its domain in ASCII form, or not at all.
TEST(IsValidEmail, TakesInternationalisedDomainsAndHandsThemOnInAsciiForm) {
    struct Case {
        const char* address;
        const char* handedOn;  // nullptr: refused
    };
    const Case cases[] = {
        // Mail resolves the nontransitional form: ß stays a letter of its own.
        {"anna@straße.de", "anna@xn--strae-oqa.de"},
        {"anna@STRASSE.de", "anna@STRASSE.de"},
        {"anna@münchen.de", "anna@xn--mnchen-3ya.de"},
        {"anna@xn--mnchen-3ya.de", "anna@xn--mnchen-3ya.de"},
        {"anna@MÜNCHEN.de", "anna@xn--mnchen-3ya.de"},
        {"ivan@пример.рф", "ivan@xn--e1afmkfd.xn--p1ai"},
        {"ivan@xn--e1afmkfd.xn--p1ai", "ivan@xn--e1afmkfd.xn--p1ai"},
        {"  A1@Dive-Shop.COM ", "A1@Dive-Shop.COM"},
        {"jo|ann@mail.com", nullptr},
        {"jo@mail.com|x", nullptr},
        {"jo@mü|nchen.de", nullptr},
        {"jo\tann@mail.com", nullptr},
        {"jo@mail\x01.com", nullptr},
        {"jo@mün chen.de", nullptr},
        {"jö@münchen.de", nullptr},
        {"jo@münchen", nullptr},
    };
    // Both functions have to agree on each address; the hand-over gets the untrimmed text and
    // strips the blanks itself. A domain already in ASCII keeps its capitals, while a converted
    // one comes out in lower case.
    for (const Case& c : cases) {
        const QString address = QString::fromUtf8(c.address);
        EXPECT_EQ(IsValidEmail(address.trimmed()), c.handedOn != nullptr) << c.address;
        EXPECT_EQ(Global_Functions::EmailForHandOver(address), c.handedOn ? QString::fromUtf8(c.handedOn) : QString())
            << c.address;
    }
}
