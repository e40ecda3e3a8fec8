/*
 * These tests check how coded settings of a dive computer become the texts shown to the diver. A
 * code has no meaning by itself: the model, the units and sometimes the kind of dive decide how it
 * reads, so each table row carries them along. Part of that input is shared state, namely
 * Globals::UnitFlag, the current dive and the loaded bar graph zones, and has to be set before the
 * call. The sampling routines also write Globals::DepthSampling, which is checked after each of
 * them.
 */
#include "common/setting_texts.h"

#include "coded_texts_fixture.h"
#include "common/globals.h"
#include "common/model_tables.h"

#include <gtest/gtest.h>

using namespace Global_Functions;

namespace {

class SettingTexts : public codedtexts::SharedStateTest {
protected:
    // The unit is looked up as T(749) and not spelled out, so expected values follow the coded
    // texts.
    static QString Secs(int n) { return QString::number(n) + " " + T(749); }
};

TEST_F(SettingTexts, SamplingTextsByModelGroupUnitsAndDiveKind) {
    struct Case {
        int model;
        QVariant code;
        int unitFlag;
        bool freeDive;
        QString sampleRate;    // SampleRateText with the model as the current dive's
        QString settingValue;  // SettingValueText with the model as argument
        // What Globals::DepthSampling must be afterwards: true when the code stands for a step in
        // depth, false for a time or an unknown code.
        bool depth;
    };
    const QVariant none;
    // The same code changes meaning with the model: 3 is 2 seconds on 6577 but 60 seconds on 6782.
    // The two routines also differ. For 6877 the sample rate depends on the free dive flag while
    // the setting text does not, 6674 and 6776 spell out "Secs" in the setting text, and 6868 has
    // no setting text. The blank at the end of texts such as "10 FT " is part of the result.
    const Case cases[] = {
        {6577, 2, 1, false, "10 FT ", "10 FT ", true},
        {6577, 2, 0, false, "3.0 M ", "3.0 M ", true},
        {6580, 0, 1, false, "2 FT", "2 FT", true},
        {6581, 1, 0, false, "1.5 M", "1.5 M", true},
        {6577, 3, 1, false, Secs(2), Secs(2), false},
        {6578, 9, 1, false, Secs(30), Secs(30), false},
        {6577, 10, 1, false, "", "", false},
        {6577, none, 1, false, "", "", false},
        {6782, 3, 1, false, Secs(60), Secs(60), false},
        {6782, 4, 1, false, "2 FT", "2 FT", true},
        {6782, 4, 0, false, "0.5 M", "0.5 M", true},
        {6683, 6, 0, false, "3.0 M ", "3.0 M ", true},
        {6782, 7, 1, false, "", "", false},
        {6877, 0, 1, false, Secs(2), Secs(2), false},
        {6877, 16, 1, true, Secs(1), Secs(1), false},
        {6877, 16, 1, false, Secs(60), Secs(1), false},
        {6877, none, 1, false, Secs(60), Secs(1), false},
        {6877, 4, 0, false, Secs(60), Secs(1), false},  // no depth steps in the last group
        {6674, 0, 1, false, Secs(30), "30 Secs", false},
        {6674, 9, 1, false, Secs(30), "30 Secs", false},
        {6776, 2, 1, false, Secs(1), "1 Secs", false},
        {6868, 1, 1, false, Secs(15), "", false},
        {0, 0, 1, false, "", "", false},
        {1234, 4, 1, false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " code " << c.code.toString().toStdString()
                                        << " units " << c.unitFlag << (c.freeDive ? " free" : ""));
        // 1 gives feet and 0 metres; rows that read as seconds do not depend on it.
        Globals::UnitFlag = c.unitFlag;
        codedtexts::CurrentDiveScope dive(c.model, c.freeDive);
        // Set to the opposite of what is expected, so the check passes only if the call writes the
        // flag, in either direction.
        Globals::DepthSampling = !c.depth;
        EXPECT_EQ(SampleRateText(c.code), c.sampleRate);
        EXPECT_EQ(Globals::DepthSampling, c.depth);

        dive.Set(6674, c.freeDive);  // the argument decides, not the current dive
        Globals::DepthSampling = !c.depth;
        EXPECT_EQ(SettingValueText(c.code, c.model), c.settingValue);
        EXPECT_EQ(Globals::DepthSampling, c.depth);
    }
}

TEST_F(SettingTexts, SampleRateTextWithoutACurrentDiveIsEmpty) {
    // Starts as true to show that the flag is cleared even when there is no dive to read a model
    // from.
    Globals::DepthSampling = true;
    EXPECT_EQ(SampleRateText(0), "");
    EXPECT_FALSE(Globals::DepthSampling);
}

TEST_F(SettingTexts, DurationTextComparesLettersExactly) {
    struct Case {
        QVariant kind, unit, value;
        QString text;
    };
    // Kind Q, in either case, takes the units S, M and H; every other kind, null included, takes f
    // and m. The unit must match in case, because M means minutes for Q while m means metres for
    // the others: "Q" with "m" gives an empty text.
    const Case cases[] = {
        {"Q", "S", 20, "20 " + T(749)}, {"q", "M", 20, "20 min"}, {"Q", "H", 2, "2 hr"},
        {"Q", "s", 20, ""},             {"Q", "m", 20, ""},       {"D", "f", 10, "10 FT"},
        {"x", "m", 2.5, "2.5 M"},       {"D", "F", 10, ""},       {"D", "S", 10, ""},
        {QVariant(), "f", 10, "10 FT"}, {"Q", QVariant(), 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DurationText(c.kind, c.unit, c.value), c.text)
            << c.kind.toString().toStdString() << "/" << c.unit.toString().toStdString();
}

TEST_F(SettingTexts, BarGraphZoneTextFollowsTheLoadedNitrogenZones) {
    LoadBarGraphZones(6877);  // zones 5 and 2
    struct Case {
        QVariant level;
        // Text numbers for the two groups of models: own applies to 6877 and 6766, other to 6782
        // and 0.
        int own, other;
    };
    // The zones are added up: levels to 5 are in the first, 6 and 7 in the second (5 + 2 = 7), and
    // anything higher is in the third. A null level also lands in the third.
    for (const Case& c : {Case{1, 424, 728}, Case{5, 424, 728}, Case{6, 731, 729}, Case{7, 731, 729},
                          Case{8, 178, 730}, Case{12, 178, 730}, Case{QVariant(), 178, 730}}) {
        SCOPED_TRACE(c.level.toString().toStdString());
        EXPECT_EQ(BarGraphZoneText(c.level, 6877), T(c.own));
        EXPECT_EQ(BarGraphZoneText(c.level, 6766), T(c.own));
        EXPECT_EQ(BarGraphZoneText(c.level, 6782), T(c.other));
        EXPECT_EQ(BarGraphZoneText(c.level, 0), T(c.other));
    }

    Globals::BarGraphZones = {};  // never loaded: every level is in the third zone
    EXPECT_EQ(BarGraphZoneText(1, 6877), T(178));
    EXPECT_EQ(BarGraphZoneText(1, 6782), T(730));
}

TEST_F(SettingTexts, FormatSettingValueByNameValueUnitsAndModel) {
    codedtexts::CurrentDiveScope dive(6877);
    const QVariant none;
    struct Case {
        const char* name;
        // For SAFETYDEPTH units 0 gives feet, and 1 or null gives metres, the reverse of
        // Globals::UnitFlag in the sampling test.
        QVariant value, units;
        int model;
        QString text;
    };
    // Which value gives T(441) differs by setting: 1 for DEEPSTOP, 0 for EDTALARM, -1 for TANK2ON,
    // and for WATER it is reversed on 6789. Null is not always taken as 0, as FO2 shows. EDT packs
    // hours and minutes into one number, so 130 reads "1:30" on 6877 but stays "130" on 6870. PO2
    // is in hundredths, so 140 reads "1.40". Names must match in case: "Units" gives an empty
    // text.
    const Case cases[] = {
        {"GAUGETIMER", 1, 0, 6877, T(800)},     {"GAUGETIMER", none, 0, 6877, T(801)},
        {"MAINTIME", 0, 0, 6877, T(815)},       {"MAINTIME", 1, 0, 6877, T(816)},
        {"DEEPSTOP", 1, 0, 6877, T(441)},       {"DEEPSTOP", 0, 0, 6877, T(439)},
        {"DATE", 0, 0, 6877, T(779)},           {"DATE", 1, 0, 6877, T(780)},
        {"NDL", 0, 0, 6877, "KLOM"},            {"NDL", 2, 0, 6877, "RQ+"},
        {"UNITS", 0, 0, 6877, T(347)},          {"UNITS", 1, 0, 6877, T(405)},
        {"Units", 0, 0, 6877, ""},              {"HOUR", 0, 0, 6877, "12"},
        {"HOUR", 1, 0, 6877, "24"},             {"WATER", 1, 0, 6877, T(441)},
        {"WATER", 0, 0, 6782, T(439)},          {"WATER", 0, 0, 6789, T(441)},
        {"WATER", 1, 0, 6789, T(439)},          {"FO2", 0, 0, 6877, T(441)},
        {"FO2", none, 0, 6877, T(439)},         {"BACKLIGHT", 3, 0, 6877, "15 secs"},
        {"DIVESAMPLE", 2, 0, 6782, T(749).prepend("30 ")},
        {"AUDIBLEALARM", 1, 0, 6877, T(439)},   {"EDT", 130, 0, 6870, "130"},
        {"EDT", 130, 0, 6877, "1:30"},          {"EDT", 5, 0, 6877, "0:05"},
        {"EDT", none, 0, 6877, ""},             {"PO2", 140, 0, 6877, "1.40"},
        {"PO2GAS3", 95, 0, 6877, "0.95"},       {"CONSERVATIVE", 1, 0, 6877, T(441)},
        {"TANK2ON", -1, 0, 6877, T(441)},       {"TANK3ON", 1, 0, 6877, T(439)},
        {"TMT23USE", 0, 0, 6877, "SELF"},       {"TMT23USE", 1, 0, 6877, "BUDDY"},
        {"EDTALARM", 0, 0, 6877, T(441)},       {"SAFETYTIME", 0, 0, 6877, "3 " + T(409)},
        {"SAFETYTIME", 1, 0, 6877, "5 " + T(409)}, {"SAFETYTIME", 2, 0, 6877, ""},
        {"SAFETYDEPTH", 2, 0, 6877, "20 FT"},   {"SAFETYDEPTH", 2, 1, 6877, "5 M"},
        {"SAFETYDEPTH", 2, none, 6877, "5 M"},  {"DEPTH3ALARM", 1, 0, 6877, T(441)},
        {"NOSUCHSETTING", 1, 0, 6877, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSettingValue(c.name, c.value, c.units, c.model), c.text)
            << c.name << " " << c.value.toString().toStdString() << " model " << c.model;
}

// A page the diver reads writes a setting's decimals in the language's sign, and only
// the point between two digits: the setting texts themselves keep theirs.
TEST_F(SettingTexts, SettingTextInLanguageChangesOnlyTheDecimalPoint) {
    codedtexts::CurrentDiveScope dive(6877);
    struct Case {
        int language;
        const char* text, *shown;
    };
    // Languages 2 and 3 write a comma, 1 and 7 keep the point. "Std." keeps its point in language
    // 2 because no digits stand around it.
    for (const Case& c : {Case{2, "1.40", "1,40"}, Case{2, "0.5 M", "0,5 M"}, Case{2, "10 FT ", "10 FT "},
                          Case{2, "12:05", "12:05"}, Case{2, "Std.", "Std."}, Case{1, "0.5 M", "0.5 M"},
                          Case{3, "3.0 M ", "3,0 M "}, Case{7, "1.40", "1.40"}}) {
        Globals::UILanguageID = std::int16_t(c.language);
        EXPECT_EQ(SettingTextInLanguage(QString::fromLatin1(c.text)), QString::fromLatin1(c.shown)) << c.language;
    }
    Globals::UILanguageID = 2;
    // The formatting itself ignores the language, so a page has to pass the result through
    // SettingTextInLanguage to get the comma.
    EXPECT_EQ(FormatSettingValue("PO2", 140, 0, 6877), "1.40");
    Globals::UILanguageID = 1;
}

}  // namespace
