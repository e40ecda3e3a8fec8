#include "common/alarm_texts.h"

#include "coded_texts_fixture.h"
#include "common/globals.h"

#include <gtest/gtest.h>

using namespace Global_Functions;

namespace {

class AlarmTexts : public codedtexts::SharedStateTest {};

// ViolationText (screen and export) and Po2Text (print) for the same flags.
TEST_F(AlarmTexts, StatusFlagTextsByModelOnScreenAndInPrint) {
    struct Case {
        QVariant model;
        QVariant flags;
        int unitArg;     // ViolationText's unit flag
        int sharedUnit;  // Globals::UnitFlag
        bool gauge;
        QString screen, print;
    };
    const QVariant none;
    const Case cases[] = {
        {6877, 12, 1, 1, false, T(721), T(721)},  // bit 8 before bit 4
        {6877, 12, 0, 0, false, T(722), T(722)},
        {6877, 8, 1, 0, false, T(721), T(722)},   // the argument and the shared flag apart
        {6877, 4, 1, 1, false, T(450), T(450)},
        {6877, 4, 0, 0, false, T(449), T(449)},
        {6871, 2, 1, 1, false, T(144), T(144)},
        {6877, 1, 1, 1, false, Caps(601), T(223)},
        {6877, 0, 1, 1, false, "", ""},
        {6877, none, 1, 1, false, "", ""},
        {6772, 1, 1, 1, false, Caps(601), ""},    // never printed
        {6782, 3, 1, 1, false, Caps(178), Caps(178)},
        {6782, 2, 1, 1, false, "PO2 VIOLATION", "PO2 " + Caps(601)},
        {6674, 4, 1, 1, false, "O2 VIOLATION", "O2 " + Caps(601)},
        {6683, 8, 1, 1, true, Caps(332), Caps(332)},
        {6675, 8, 1, 1, false, Caps(601), Caps(601)},
        {6766, 1, 1, 1, false, Caps(601), T(223)},
        {6766, 6, 1, 1, false, T(144), T(144)},
        {6766, 4, 1, 1, false, T(723), T(723)},
        {6685, 4, 0, 0, false, T(724), T(724)},
        {6768, 8, 0, 0, false, T(722), T(722)},
        {6769, 16, 1, 1, false, T(144) + " 1", ""},
        {6766, 48, 1, 1, false, T(144) + " 1", ""},
        {6678, 32, 1, 1, false, T(144) + " 2", ""},
        {6766, 128, 1, 1, false, T(178), ""},
        {6776, 64, 1, 1, false, "", ""},
        {6778, 64, 1, 1, false, "O2 > 100%", ""},
        {6778, 96, 1, 1, false, T(144) + " 2", ""},  // bit 32 before bit 64
        {6778, 192, 1, 1, false, "O2 > 100%", ""},   // bit 64 before bit 128
        {6778, 1, 1, 1, false, Caps(601), T(223)},
        {6876, 64, 1, 1, false, "O2 > 100%", "O2 > 100%"},
        {6876, 65, 1, 1, false, T(601), T(601)},
        {6789, 3, 1, 1, false, T(601), T(601)},
        {6870, 2, 1, 1, false, T(144), T(144)},
        {6581, 8, 1, 1, false, "IMMEDIATE VIOLATION", ""},
        {6581, 6, 1, 1, false, "CONDITIONAL VIOLATION", ""},
        {6581, 2, 1, 1, false, "COMPART. COND. VIOLATION", ""},
        {6581, 1, 0, 1, false, ">60/70 FT STOP VIOLATION", ""},
        {6581, 1, 1, 0, false, ">18.28/21.33 M STOP VIOLATION", ""},
        {0, 255, 1, 1, false, Caps(601), ""},
        {9999, 255, 1, 1, false, Caps(601), ""},
        {none, 255, 1, 1, false, Caps(601), ""},
        {0, 254, 1, 1, false, "", ""},
        {0, 1, 1, 1, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model.toString().toStdString() << " flags "
                                        << c.flags.toString().toStdString() << " units " << c.unitArg
                                        << "/" << c.sharedUnit);
        Globals::UnitFlag = c.sharedUnit;
        codedtexts::CurrentDiveScope dive(c.model, false, c.gauge);
        EXPECT_EQ(ViolationText(c.flags, c.unitArg), c.screen);
        EXPECT_EQ(Po2Text(c.flags), c.print);
    }
}

TEST_F(AlarmTexts, AscentRateBandsByDepthScaleAndUnits) {
    struct Case {
        QVariant scale, segment;
        int unitFlag;
        QVariant depth;
        const char* text;
    };
    const QVariant none;
    const Case cases[] = {
        {5, 1, 1, 61, "21-30 FPM"}, {5, 1, 1, 60, "11-15 FPM"},   {5, 5, 0, 100, ">18 MPM"},
        {5, 2, 0, 61, "9-12 MPM"},  {5, 5, 0, 20, ">9 MPM"},      {5, 3, 0, 0, "6-7.5 MPM"},
        {3, 1, 0, 61, "6-15 MPM"},  {3, 2, 0, 61, "15-18 MPM"},   {3, 3, 1, 61, ">60 FPM"},
        {3, 4, 1, 30, ""},          {3, 3, 1, 30, ">30 FPM"},     {0, 2, 0, 10, "7.5-9 MPM"},
        {0, 1, 1, 10, "11-25 FPM"}, {5, 6, 1, 10, ""},            {5, -1, 1, 10, ""},
        {5, none, 1, 10, ""},       {none, 1, 1, 61, "21-50 FPM"}, {5, 0, 1, none, "0-10 FPM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AscentRateBandText(c.scale, c.segment, c.unitFlag, c.depth), c.text)
            << c.scale.toString().toStdString() << "/" << c.segment.toString().toStdString() << "/"
            << c.unitFlag << "/" << c.depth.toString().toStdString();
}

TEST_F(AlarmTexts, AirTimeRanges) {
    struct Case {
        QVariant segment;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{1, "1 - 5"}, Case{4, "16 - 20"}, Case{5, "21 - 25"},
                          Case{11, "51 - 55"}, Case{12, ">= 60"}, Case{200, ">= 60"},
                          Case{QVariant(), ">= 60"}})
        EXPECT_EQ(RangeText(c.segment), c.text) << c.segment.toString().toStdString();
}

TEST_F(AlarmTexts, ConditionWordsTranslateOnlyTheListedUpperCaseWords) {
    const char* words[] = {"SLOW", "MODERATE", "FAST", "LIGHT", "HEAVY", "LOW", "HIGH", "SLACK"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ConditionWordText(QString(words[i])), T(802 + i)) << words[i];
    EXPECT_EQ(ConditionWordText(QString("heavy")), "heavy");
    EXPECT_EQ(ConditionWordText(QString("CALM")), "CALM");

    QVariant word = QString("HIGH");
    EXPECT_EQ(ConditionWordText(word), T(808));
    EXPECT_EQ(word.toString(), "HIGH");
    word = QVariant();
    EXPECT_EQ(ConditionWordText(word), "");
    EXPECT_FALSE(word.isNull());
    EXPECT_EQ(word.toString(), "");
}

class LogLookUps : public AlarmTexts {
protected:
    codedtexts::TempLog log{
        "CREATE TABLE CURRENTS (ID INTEGER, \"CURRENT\" TEXT COLLATE TYDRA_NOCASE);"
        "CREATE TABLE SURGES (ID INTEGER, SURGE TEXT COLLATE TYDRA_NOCASE);"
        "CREATE TABLE SURFS (ID INTEGER, SURF TEXT COLLATE TYDRA_NOCASE);"
        "CREATE TABLE SWELLS (ID INTEGER, SWELL TEXT COLLATE TYDRA_NOCASE);"
        "CREATE TABLE TIDES (ID INTEGER, TIDE TEXT COLLATE TYDRA_NOCASE);"
        "INSERT INTO CURRENTS VALUES (2, 'SLOW'); INSERT INTO CURRENTS VALUES (5, NULL);"
        "INSERT INTO SURGES VALUES (3, 'HEAVY'); INSERT INTO SURFS VALUES (2, 'LIGHT');"
        "INSERT INTO SWELLS VALUES (4, 'HIGH'); INSERT INTO TIDES VALUES (2, 'SLACK');"
        "CREATE TABLE LOCATIONS (LOCID INTEGER, LocationName TEXT COLLATE TYDRA_NOCASE);"
        "CREATE TABLE DIVESITES (SITEID INTEGER, divesite TEXT COLLATE TYDRA_NOCASE);"
        "INSERT INTO LOCATIONS VALUES (1, 'Blue Hole'); INSERT INTO LOCATIONS VALUES (2, NULL);"
        "INSERT INTO LOCATIONS VALUES (3, ''); INSERT INTO LOCATIONS VALUES (0, 'Zero');"
        "INSERT INTO DIVESITES VALUES (-3, 'Below zero'); INSERT INTO DIVESITES VALUES (4, 'Reef');"
        "INSERT INTO DIVESITES VALUES (0, 'Zero');"};
};

TEST_F(LogLookUps, ConditionNamesComeFromTheirTables) {
    EXPECT_EQ(GetCurrentName(2), "SLOW");
    EXPECT_EQ(GetCurrentName(QVariant("2")), "SLOW");
    EXPECT_EQ(GetCurrentName(3), "");
    EXPECT_EQ(GetCurrentName(5), "");  // a row without a word
    EXPECT_EQ(GetCurrentName(QVariant()), "");
    EXPECT_EQ(GetSurgeName(3), "HEAVY");
    EXPECT_EQ(GetSurfName(2), "LIGHT");
    EXPECT_EQ(GetSwellName(4), "HIGH");
    EXPECT_EQ(GetTideName(2), "SLACK");
    EXPECT_EQ(GetTideName(4), "");
}

TEST_F(LogLookUps, PlaceNamesGuardEmptyIdsAndNames) {
    EXPECT_EQ(GetLocationName(1), "Blue Hole");
    EXPECT_EQ(GetLocationName(2), "");
    EXPECT_EQ(GetLocationName(3), "");
    EXPECT_EQ(GetLocationName(9), "");
    EXPECT_EQ(GetLocationName(0), "");  // below 1: no query, even though a row 0 exists
    EXPECT_EQ(GetLocationName(-3), "");
    EXPECT_EQ(GetLocationName(QVariant()), "");
    EXPECT_EQ(GetDiveSiteName(4), "Reef");
    EXPECT_EQ(GetDiveSiteName(-3), "Below zero");  // only 0 and empty are guarded
    EXPECT_EQ(GetDiveSiteName(0), "");
    EXPECT_EQ(GetDiveSiteName(QVariant()), "");
    EXPECT_EQ(GetDiveSiteName(7), "");
}

TEST_F(AlarmTexts, LookUpsWithoutAnOpenLogRaiseExceptForGuardedIds) {
    ASSERT_EQ(Globals::LogDB, nullptr);
    EXPECT_THROW(GetCurrentName(2), db::DbError);
    EXPECT_THROW(GetLocationName(1), db::DbError);
    EXPECT_THROW(GetDiveSiteName(-3), db::DbError);
    EXPECT_EQ(GetLocationName(0), "");
    EXPECT_EQ(GetDiveSiteName(0), "");
}

}  // namespace
