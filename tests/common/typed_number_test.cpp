/*
 * Checks how typed text becomes a number when the decimal sign depends on the program's language.
 * ReadTypedNumber sorts a text into a number, an empty box or a refusal, and the tests run it over
 * a table of languages, first on fixed texts and then on what ShownNumber and Runtime::Format
 * produce. Key-by-key filtering and changes of case are tested apart from that. Where the language
 * matters, a LanguageScope sets the global id before the first call.
 */
#include "common/typed_number.h"

#include "common/globals.h"
#include "common/vb_runtime.h"

#include <gtest/gtest.h>

using namespace Global_Functions;

namespace {

// The end of a scope sets the id to 0, not to the value found at the start, so scopes here follow
// one another and are not nested.
struct LanguageScope {
    explicit LanguageScope(int id) { Globals::UILanguageID = std::int16_t(id); }
    ~LanguageScope() { Globals::UILanguageID = 0; }
};

struct Language {
    int id;
    const char* name;
    char16_t sign;        // its decimal sign
    // Despite the name this is about a comma where the own sign is a point, as in English. It is
    // false for French alone, where "1.234" can therefore only be a decimal.
    bool pointGroups;     // the other sign groups thousands there
};
// Every language of the program: English, German, Italian, French, Spanish, Turkish,
// Japanese, Chinese.
constexpr Language kLanguages[] = {
    {1, "English", u'.', true}, {2, "German", u',', true},  {3, "Italian", u',', true},
    {4, "French", u',', false}, {5, "Spanish", u',', true}, {6, "Turkish", u',', true},
    {7, "Japanese", u'.', true}, {8, "Chinese", u'.', true},
};

// The underscore marks the place of the sign: "1_234" with a comma becomes "1,234".
QString With(const char* pattern, QChar sign) { return QString::fromLatin1(pattern).replace(u'_', sign); }

}  // namespace

TEST(TypedNumber, EachLanguageTakesItsSignAndTheOtherWhereItCannotGroupThousands) {
    for (const Language& l : kLanguages) {
        LanguageScope scope(l.id);
        SCOPED_TRACE(l.name);
        const QChar own(l.sign), other(l.sign == u'.' ? u',' : u'.');
        EXPECT_EQ(DecimalSign(), own);
        struct Case {
            QString text;
            TypedNumber::Kind kind;
            double value;
        };
        // The digits around the other sign decide. 45_5 has one digit after it and 12_5000 has
        // four, so neither can be a thousands group, while 1_234 can. Two signs are refused in
        // every language, even "1.234,5", which German would write for 1234.5.
        const Case cases[] = {
            {With("45_5", own), TypedNumber::Kind::Number, 45.5},
            {With("45_5", other), TypedNumber::Kind::Number, 45.5},
            {With("1_234", own), TypedNumber::Kind::Number, 1.234},
            // "1.234" in German, "1,234" in English: a thousands group, or a decimal?
            {With("1_234", other), l.pointGroups ? TypedNumber::Kind::Refused : TypedNumber::Kind::Number, 1.234},
            {With("0_499", other), TypedNumber::Kind::Number, 0.499},   // no group starts with 0
            {With("12_5000", other), TypedNumber::Kind::Number, 12.5},
            {With("1234_5678", other), TypedNumber::Kind::Number, 1234.5678},
            {With("_5", other), TypedNumber::Kind::Number, 0.5},
            {With("7_", own), TypedNumber::Kind::Number, 7},
            {With(" -3_25 ", own), TypedNumber::Kind::Number, -3.25},
            {QString::fromUtf8("４５") + QChar(0xFF0E) + QString::fromUtf8("５"), TypedNumber::Kind::Number, 45.5},
            {QStringLiteral(""), TypedNumber::Kind::Empty, 0},
            {QStringLiteral("   "), TypedNumber::Kind::Empty, 0},
            {QStringLiteral("1.234,5"), TypedNumber::Kind::Refused, 0},
            {QStringLiteral("1,2,3"), TypedNumber::Kind::Refused, 0},
            {QStringLiteral("12 m"), TypedNumber::Kind::Refused, 0},
            {QStringLiteral("1e3"), TypedNumber::Kind::Refused, 0},
            {QStringLiteral("-"), TypedNumber::Kind::Refused, 0},
            {QStringLiteral("abc"), TypedNumber::Kind::Refused, 0},
        };
        for (const Case& c : cases) {
            const TypedNumber t = ReadTypedNumber(c.text);
            EXPECT_EQ(int(t.kind), int(c.kind)) << c.text.toStdString();
            // Only an accepted text has a value to compare, so the 1.234 in the row with the other
            // sign is checked in French alone.
            if (t.ok()) EXPECT_DOUBLE_EQ(t.value, c.value) << c.text.toStdString();
        }
        // The refusal names the text and the sign to use, in the language's words.
        const QString words = RefusedNumberText(QStringLiteral("1x2"));
        EXPECT_TRUE(words.contains(QStringLiteral("1x2"))) << words.toStdString();
        EXPECT_TRUE(words.contains(own)) << words.toStdString();
    }
}

// Whatever a box shows, in any language, reads back to the value it was made from.
TEST(TypedNumber, WhatIsShownReadsBackToTheSameValue) {
    const double values[] = {0.499, 45.5, 1.234, 1234.5, 12.125, 0.05, 100, 3.3333333, 59.99, 1000.25};
    for (const Language& l : kLanguages) {
        LanguageScope scope(l.id);
        for (const double v : values) {
            // Two of the four forms round: 12.125 through "##0.0" keeps one decimal. The check
            // below therefore takes its expected value from the shown text, not from v.
            for (const QString& shown : {ShownNumber(double(float(v)), 7), ShownNumber(v, 15),
                                         Runtime::Format(QVariant(v), u"###0.###"), Runtime::Format(QVariant(v), u"##0.0")}) {
                const TypedNumber back = ReadTypedNumber(shown);
                ASSERT_TRUE(back.ok()) << l.name << ": " << shown.toStdString();
                // The expected side puts a point for the comma in a copy of the text, so that it
                // does not depend on the reader under test. Formatting both sides to six places
                // hides differences in the last bits.
                EXPECT_EQ(Runtime::Format(QVariant(back.value), u"0.000000"),
                          Runtime::Format(QVariant(Runtime::ToNumber(QString(shown).replace(u',', u'.'))), u"0.000000"))
                    << l.name << ": " << shown.toStdString();
            }
        }
    }
}

TEST(TypedNumber, KeysTypeDigitsAndOneDecimalSign) {
    struct Case {
        const char* typed;
        const char* text;
        // The key replaces the selection, so a sign inside it no longer counts: with ",5" selected
        // in "12,5" a new comma is accepted. Otherwise either sign blocks the other, as a comma
        // does not go into "12.5".
        const char* selected;
        bool accepted;
    };
    const Case cases[] = {
        {"4", "12", "", true},    {",", "12", "", true},     {".", "12", "", true},   {",", "12.5", "", false},
        {".", "12,5", "", false}, {",", "12,5", ",5", true}, {"a", "12", "", false},  {"-", "12", "", false},
        {" ", "12", "", false},   {"12", "", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberKeyTyped(QString::fromLatin1(c.typed), QString::fromLatin1(c.text),
                                 QString::fromLatin1(c.selected)),
                  c.accepted)
            << c.typed << " into " << c.text;
    // The fourth argument admits a minus, which the table above shows refused without it.
    EXPECT_TRUE(NumberKeyTyped(QStringLiteral("-"), QStringLiteral(""), QString(), true));
    EXPECT_TRUE(NumberKeyTyped(QString(QChar(0xFF0C)), QStringLiteral("12"), QString()));   // a full-width comma
}

// Captions change case by the program's language: Turkish has a dotted capital I.
TEST(TypedNumber, CaseChangesFollowTheProgramsLanguage) {
    const QString personal = QString::fromUtf8("kişisel");
    {
        // Turkish pairs i with İ and ı with I, so both directions are tested: the usual rule would
        // make "daliş" of DALIŞ.
        LanguageScope scope(6);
        EXPECT_EQ(UpperText(personal), QString::fromUtf8("KİŞİSEL"));
        EXPECT_EQ(LowerText(QString::fromUtf8("DALIŞ")), QString::fromUtf8("dalış"));
    }
    {
        // The same word under English gets the dotless I, while ş becomes Ş in both languages.
        LanguageScope scope(1);
        EXPECT_EQ(UpperText(personal), QString::fromUtf8("KIŞISEL"));
    }
}
