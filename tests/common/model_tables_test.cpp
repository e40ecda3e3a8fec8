/*
 * These tests pin the answers that depend on a model's number: segment counts, group membership,
 * edition codes and bar graph zones, plus the translation between numbers and names. Most routines
 * take the model as a QVariant, so null, text and fractional values are tried as well as plain
 * numbers. LoadBarGraphZones and SetBarGraphKind return nothing and write the shared
 * Globals::BarGraphZones, which the tests read back. The name look-ups query the open log, which
 * only the ModelNames fixture supplies.
 */
#include "common/model_tables.h"

#include "coded_texts_fixture.h"
#include "common/globals.h"

#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Global_Functions;

namespace {

// Opens no log. ModelNames derives from it to add one, and the last test relies on the log being
// absent here.
class ModelTables : public codedtexts::SharedStateTest {};

// The name is upper-cased in place even when it matches nothing: "tqo2", with a letter o, comes
// back as "TQO2" with id 0. Blanks at the ends are not trimmed, so " TQ03" is unknown.
TEST_F(ModelTables, ModelIdFromNameUpperCasesTheCallersTextAndAcceptsFourNames) {
    struct Case {
        const char* in;
        int id;
        const char* after;
    };
    const Case cases[] = {
        {"tq 03", 6877, "TQ 03"}, {"TQ03", 6877, "TQ03"}, {"Tq02", 6782, "TQ02"},
        {"tq 02", 6782, "TQ 02"}, {"TQ-03", 0, "TQ-03"},  {"TQ3", 0, "TQ3"},
        {" TQ03", 0, " TQ03"},    {"TQ03 ", 0, "TQ03 "},  {"tqo2", 0, "TQO2"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        // A fresh variable for each case, because the routine rewrites its argument.
        QString name = c.in;
        EXPECT_EQ(ModelIdFromName(name), c.id) << c.in;
        EXPECT_EQ(name, c.after) << c.in;
    }
}

TEST_F(ModelTables, ProtocolFamilyIsTwoOnlyForModel6782) {
    EXPECT_EQ(GetProtocolFamily(6782), 2);
    EXPECT_EQ(GetProtocolFamily(QVariant("6782")), 2);  // a numeric text compares as its number
    // 6782.5 is neither rounded nor cut to 6782, so it gets the default 3, as null does.
    for (const QVariant& v : {QVariant(0), QVariant(6877), QVariant(1234), QVariant(), QVariant(6782.5)})
        EXPECT_EQ(GetProtocolFamily(v), 3) << v.toString().toStdString();
}

// The answers for every known model, checked against the model lists as the callers
// of each routine describe them.
TEST_F(ModelTables, EveryKnownModelGetsTheAnswersItsCallersExpect) {
    // Each set holds the ids that get the answer in its name; an id in no set must get the
    // routine's default.
    const QSet<int> tlbg5{6683, 6685, 6766, 6768, 6769, 6771, 6772, 6778, 6789, 6790, 6870, 6871, 6876};
    const QSet<int> tlbg12{6577, 6578, 6580, 6581, 6590, 6868};
    const QSet<int> o2bg12{6577, 6578, 6580, 6581};
    const QSet<int> o2bg6{6590, 6868};
    const QSet<int> o2bg5{6585, 6588, 6668, 6669, 6675, 6676, 6679, 6683,
                          6685, 6687, 6766, 6768, 6769, 6778, 6782, 6877};
    const QSet<int> graph1{6590, 6668, 6669, 6679};
    const QSet<int> graph2{6678, 6685, 6687, 6766, 6771, 6772, 6778, 6868, 6871, 6876, 6877};
    // Differs from graph2 in one id, 6870 here against 6868 there, so the two sets cannot be
    // merged.
    const QSet<int> groupE{6678, 6685, 6687, 6766, 6771, 6772, 6778, 6870, 6871, 6876, 6877};
    // Lists the exceptions: IsModelGroupF is true for every other id tried, even unknown ones such
    // as 0 and 9999.
    const QSet<int> notGroupF{6789, 6790, 6870, 6871};
    const QSet<int> groupD{6790, 6870};
    const QSet<int> kind3{6678, 6766, 6768, 6674, 6675, 6676, 6782};
    // 6581 is missing although 6577, 6578 and 6580 are present, so it gets 0 ascent-rate segments
    // while sharing their 12 in the other two bars.
    const QSet<int> kind5{6871, 6876, 6778, 6590, 6577, 6578, 6580, 6669,
                          6585, 6877, 6687, 6789, 6790, 6870};

    QList<int> ids = KnownModelIds();
    // Ids that are in none of the sets, to check the defaults.
    ids << 0 << 1 << 6001 << 6777 << 9999;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const int tlbg = tlbg5.contains(id) ? 5 : tlbg12.contains(id) ? 12 : (id == 6782 || id == 6877) ? 8 : 0;
        EXPECT_EQ(GetMaxTLBG(id), tlbg);
        EXPECT_EQ(GetMaxO2BG(id), o2bg12.contains(id) ? 12 : o2bg6.contains(id) ? 6 : o2bg5.contains(id) ? 5 : 0);
        EXPECT_EQ(GetGraphModelType(id), graph1.contains(id) ? 1 : graph2.contains(id) ? 2 : 0);
        EXPECT_EQ(IsModelGroupD(id), groupD.contains(id));
        EXPECT_EQ(IsModelGroupE(id), groupE.contains(id));
        EXPECT_EQ(IsModelGroupF(id), !notGroupF.contains(id));
        EXPECT_EQ(GetEditionModelIndex(id), id == 6782 ? 0 : id == 6877 ? 1 : -1);
        EXPECT_EQ(GetEditionModelCode(id), id == 6782 ? 1 : id == 6877 ? 3 : 0);
        EXPECT_EQ(GetModelTankSlots(id), id == 6877 ? 3 : 0);
        // 77 is no valid answer. It shows that SetBarGraphKind writes 0 for a model in neither set
        // and does not leave the old count standing.
        Globals::BarGraphZones.VARISegments = 77;
        SetBarGraphKind(id);
        EXPECT_EQ(Globals::BarGraphZones.VARISegments, kind3.contains(id) ? 3 : kind5.contains(id) ? 5 : 0);
    }
}

TEST_F(ModelTables, NullAndNonNumericModelsGetTheDefaults) {
    // Each value misses for its own reason: there is no value, a model name is not looked up as a
    // number, and 6877.5 is not cut to 6877.
    for (const QVariant& v : {QVariant(), QVariant("TQ03"), QVariant(6877.5)}) {
        SCOPED_TRACE(v.toString().toStdString());
        EXPECT_EQ(GetMaxTLBG(v), 0);
        EXPECT_EQ(GetMaxO2BG(v), 0);
        EXPECT_EQ(GetGraphModelType(v), 0);
        EXPECT_FALSE(IsModelGroupD(v));
        EXPECT_FALSE(IsModelGroupE(v));
        EXPECT_TRUE(IsModelGroupF(v));
        EXPECT_EQ(GetEditionModelIndex(v), -1);
        EXPECT_EQ(GetEditionModelCode(v), 0);
        EXPECT_EQ(GetModelTankSlots(v), 0);
        EXPECT_FALSE(IsSupportedModel(v));
    }
    EXPECT_EQ(GetMaxTLBG(QVariant("6877")), 8);
}

TEST_F(ModelTables, KnownModelIdsAreAscendingAndIncludeTheTextOnlyModel) {
    const QList<int> ids = KnownModelIds();
    EXPECT_EQ(ids.size(), 32);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Sorting alone would let equal neighbours pass; the set's size shows that no id is listed
    // twice.
    EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), ids.size());
    // 6776 is in none of the answer sets above, so those routines give it their defaults, yet it
    // must still be listed.
    EXPECT_TRUE(ids.contains(6776));
    EXPECT_TRUE(ids.contains(6877));
}

TEST_F(ModelTables, LoadBarGraphZonesFillsTheRecordForTheTwoModelsOnly) {
    auto& z = Globals::BarGraphZones;
    LoadBarGraphZones(6877);
    EXPECT_EQ(z.TLBGSegments, 8);
    // The three zones add up to the bar's 8 segments: 5 + 2 + 1.
    EXPECT_EQ(z.TLBGZones[0], 5);
    EXPECT_EQ(z.TLBGZones[1], 2);
    EXPECT_EQ(z.TLBGZones[2], 1);
    EXPECT_EQ(z.O2BGSegments, 5);
    EXPECT_EQ(z.O2BGZones[0], 3);
    EXPECT_EQ(z.VARISegments, 5);
    EXPECT_EQ(z.VARIZones[0] + z.VARIZones[1], 4);
    EXPECT_EQ(z.ATRBGSegments, 0);

    LoadBarGraphZones(6766);  // any other model leaves the record alone
    LoadBarGraphZones(QVariant());
    // Still the values of 6877 loaded above, which shows that the two calls wrote nothing.
    EXPECT_EQ(z.VARISegments, 5);
    EXPECT_EQ(z.VARIZones[0] + z.VARIZones[1], 4);

    LoadBarGraphZones(6782);
    EXPECT_EQ(z.VARISegments, 3);
    EXPECT_EQ(z.VARIZones[0] + z.VARIZones[1], 2);
    EXPECT_EQ(z.TLBGSegments, 8);

    // Neither model loads 12 here, so the value survives only if the next call leaves this field
    // alone.
    z.TLBGSegments = 12;
    SetBarGraphKind(6877);  // writes the ascent-rate count alone
    EXPECT_EQ(z.VARISegments, 5);
    EXPECT_EQ(z.TLBGSegments, 12);
}

// Reaching the limit counts as being at it. Any segment count other than 5 uses 3, so with 0
// segments the value 3 is at the limit and 2 is not.
TEST_F(ModelTables, BarGraphLimitIsFiveForAFiveSegmentBarElseThree) {
    struct Case {
        int segments, value;
        bool atLimit;
    };
    for (const Case& c : {Case{5, 4, false}, Case{5, 5, true}, Case{5, 6, true}, Case{3, 2, false},
                          Case{3, 3, true}, Case{0, 3, true}, Case{0, 2, false}})
        EXPECT_EQ(IsBarGraphAtLimit(c.segments, c.value), c.atLimit) << c.segments << "," << c.value;
}

TEST_F(ModelTables, FirmwareCheckListHoldsTheEightBuiltInModels) {
    for (int id : {6778, 6789, 6790, 6870, 6868, 6876, 6871, 6877}) EXPECT_TRUE(IsSupportedModel(id)) << id;
    // 6782 has bar graph tables of its own and is still not on this list, so the two must not be
    // derived from each other.
    for (int id : {6782, 6766, 0, 1001}) EXPECT_FALSE(IsSupportedModel(id)) << id;
    EXPECT_TRUE(IsSupportedModel(QVariant("6877")));
}

class ModelNames : public ModelTables {
protected:
    // Built with the fixture, so the log is there before the test body runs. The collation on
    // MODELNAME is what lets "tq02" find 'TQ02'. The longer O'Neill X is stored before O'Neill, so
    // a look-up by prefix would return 6001 for both.
    codedtexts::TempLog log{
        "CREATE TABLE DC_PROPERTIES (MODELID INTEGER, MODELNAME TEXT COLLATE TYDRA_NOCASE,"
        " MANUFACTURING TEXT COLLATE TYDRA_NOCASE);"
        "INSERT INTO DC_PROPERTIES VALUES (6877, 'TQ03', 'QUARVEL');"
        "INSERT INTO DC_PROPERTIES VALUES (6782, 'TQ02', 'QUARVEL');"
        "INSERT INTO DC_PROPERTIES VALUES (6001, 'O''Neill X', 'OTHER');"
        "INSERT INTO DC_PROPERTIES VALUES (6002, 'O''Neill', 'OTHER');"
        "INSERT INTO DC_PROPERTIES VALUES (6003, NULL, 'OTHER');"};
};

TEST_F(ModelNames, NameOfAModelComesFromTheLogOrIsText633) {
    // Both routines must give the same answers. A missing row gives T(633), but a row whose name
    // is NULL gives an empty text.
    for (auto lookup : {&GetModelName, &GetModelNameOrText}) {
        EXPECT_EQ(lookup(6877), "TQ03");
        EXPECT_EQ(lookup(QVariant("6782")), "TQ02");
        EXPECT_EQ(lookup(6766), T(633));
        EXPECT_EQ(lookup(QVariant()), T(633));
        EXPECT_EQ(lookup(6003), "");  // a row without a name
    }
}

TEST_F(ModelNames, ModelIdOfANameIgnoresCaseAndTakesApostrophesAsTheyStand) {
    EXPECT_EQ(GetModelId("TQ03"), 6877);
    EXPECT_EQ(GetModelId("tq02"), 6782);
    EXPECT_EQ(GetModelId("O'Neill"), 6002);
    EXPECT_EQ(GetModelId("O'Neill X"), 6001);
    // The apostrophe is matched as part of the name, so the condition after it is plain text and
    // no row fits.
    EXPECT_EQ(GetModelId("' OR 1=1 --"), 0);
    EXPECT_EQ(GetModelId("TQ04"), 0);
    EXPECT_EQ(GetModelId(""), 0);
}

TEST_F(ModelTables, NameLookUpsWithoutAnOpenLogRaiseADatabaseError) {
    // The throws below only mean something without a log, so the test ends here if one is open.
    ASSERT_EQ(Globals::LogDB, nullptr);
    EXPECT_THROW(GetModelName(6877), db::DbError);
    EXPECT_THROW(GetModelNameOrText(6877), db::DbError);
    EXPECT_THROW(GetModelId("TQ03"), db::DbError);
}

}  // namespace
