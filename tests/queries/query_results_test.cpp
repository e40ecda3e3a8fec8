#include "queries/query_results.h"

#include "common/globals.h"
#include "common/texts.h"
#include "query_fixture.h"
#include "../mainwindow/window_fixture.h"

namespace {

using Global_Functions::GetText;

class QueryResultsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ids = querytest::WriteFixtureDives(MakeLog());
    }
    QStringList Row(int ltdn) {
        const auto rs = log->OpenRecordset(queries::ListingSql("SELECT * FROM DIVEDATA WHERE LIFETIMEDIVENO = ?"),
                                           db::RecordsetType::Snapshot, {ltdn});
        queries::NameCache names;
        return queries::ResultFields(*rs, names);
    }
    querytest::DiveIds ids;
};

TEST_F(QueryResultsTest, FieldsOfARowInBothUnitSystems) {
    // A free dive of 30 ft and 8 sixteenths, 45 seconds, with a violation and deco.
    QStringList f = Row(5);
    ASSERT_EQ(f.size(), queries::kResultColumns + 1);
    EXPECT_EQ(f[0], "5");
    EXPECT_EQ(f[1], "06/25/2024");
    EXPECT_EQ(f[2], "07:15 AM");
    EXPECT_EQ(f[5], "30.5 FT");
    EXPECT_EQ(f[6], "45 " + GetText(749));
    EXPECT_EQ(f[7], "80 F");
    EXPECT_EQ(f[8], " ");   // no consumption: one blank, the columns after stay in place
    EXPECT_EQ(f[12], GetText(323) + ", Air");
    EXPECT_EQ(f[13], "Violation");
    EXPECT_EQ(f[14], "");
    EXPECT_EQ(f[queries::kRowKeyField], QString::number(ids[5]));

    // A gauge dive without depth, time or temperature: empty fields, never a made-up 0.
    f = Row(3);
    EXPECT_EQ(f[5], "");
    EXPECT_EQ(f[6], "");
    EXPECT_EQ(f[7], "");
    EXPECT_EQ(f[12], GetText(330));
    EXPECT_EQ(f[13], "No Decompression");

    f = Row(2);
    EXPECT_EQ(f[9], "0.6 CU FT/min");
    EXPECT_EQ(f[12], GetText(631) + ", Nitrox");
    EXPECT_EQ(f[13], "Decompression");

    Globals::UnitFlag = 0;
    Globals::HourFlag = 0;
    f = Row(5);
    EXPECT_EQ(f[1], "25/06/2024");
    EXPECT_EQ(f[2], "07:15");
    EXPECT_EQ(f[5], "9.3 M");   // 9.29 m, shown as every view shows a depth
    EXPECT_EQ(f[7], "27 C");   // 26.6 rounded
    f = Row(1);
    EXPECT_EQ(f[14], "Red Sea");
    EXPECT_EQ(f[15], "Blue Hole");
}

}  // namespace

namespace {

// The dive's mode, gas and status speak the diver's language in every language.
TEST_F(QueryResultsTest, ModeGasAndStatusAreInTheDiversLanguage) {
    const auto saved = Globals::UILanguageID;
    for (int language = 1; language <= 8; ++language) {
        SCOPED_TRACE(language);
        Globals::UILanguageID = std::int16_t(language);
        const QStringList free = Row(5), gauge = Row(3);
        EXPECT_EQ(free[12], GetText(323) + ", " + GetText(111));
        EXPECT_EQ(free[13], GetText(601));
        EXPECT_EQ(gauge[13], GetText(6944));
        // German has its own word for each.
        if (language == 2) {
            for (const char* english : {"Violation", "No Decompression", "Air"})
                EXPECT_FALSE(free[12].contains(english) || free[13].contains(english) || gauge[13] == english) << english;
        }
    }
    Globals::UILanguageID = saved;
}

}  // namespace
