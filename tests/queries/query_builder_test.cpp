/*
 * Checks how a set of diver's choices becomes a SQL statement, what that statement lists, and
 * which air-consumption extremes the builder leaves behind. Each test starts on a newly written
 * log of seven fixture dives, passes a QueryChoices to RunQueryBuilder, and then looks at one of
 * three results. The table-driven test runs the statement and compares dive numbers, another
 * compares the SQL text and its bound values, and the last reads the extremes from the shared
 * navigation state. Unit conversion is tested on its own through StoredBound, without a query.
 */
#include "queries/query_builder.h"

#include "navigation/nav_state.h"
#include "query_fixture.h"
#include "../mainwindow/window_fixture.h"

#include <functional>
#include <vector>

namespace {

using queries::QueryChoices;

// Couples the window fixture's log with the hand-counted dives, so that a test only has to fill in
// choices and call Listed.
class QueryBuilderTest : public WindowTest {
protected:
    // The base set-up must run first; the dives then go into the log made by MakeLog, which the
    // tests reach through log.
    void SetUp() override {
        WindowTest::SetUp();
        ids = querytest::WriteFixtureDives(MakeLog());
    }

    // The lifetime numbers of the dives the statement lists, in its order; {-1} for no
    // statement at all.
    std::vector<int> Listed(const QueryChoices& c) {
        const auto statement = queries::RunQueryBuilder(*log, c);
        // An empty optional means that no query was made, which differs from a query that finds
        // nothing. The marker -1 keeps the two apart: "nothing chosen" gives {-1}, "unknown model"
        // gives {}.
        if (!statement) return {-1};
        std::vector<int> out;
        // The values travel beside the text and fill its question marks in order, so the
        // statement's params must be handed over together with its sql.
        const auto rs = log->OpenRecordset(statement->sql, db::RecordsetType::Snapshot, statement->params);
        for (; !rs->IsEOF(); rs->MoveNext()) out.push_back(rs->Field("LIFETIMEDIVENO").toInt());
        return out;
    }

    querytest::DiveIds ids;
};

// One row of the table: choose ticks its criteria on a default QueryChoices, and dives is what
// Listed must return, with {-1} for no statement and {} for an empty listing.
struct Case {
    const char* what;
    std::function<void(QueryChoices&)> choose;
    std::vector<int> dives;   // by hand from the fixture table, in date order
};

TEST_F(QueryBuilderTest, TickCombinationsListTheDivesCountedByHand) {
    using namespace queries;
    const std::vector<Case> cases = {
        {"nothing chosen", [](QueryChoices&) {}, {-1}},
        {"all dives", [](QueryChoices& c) { c.all = true; }, {7, 4, 3, 2, 1, 5, 6}},
        {"typed by hand", [](QueryChoices& c) { c.manual = true; }, {7, 1, 6}},
        {"imported from DL7", [](QueryChoices& c) { c.dl7 = true; }, {4}},
        {"model TQ03", [](QueryChoices& c) { c.model = true; c.modelName = "TQ03"; }, {3, 2}},
        {"unknown model", [](QueryChoices& c) { c.model = true; c.modelName = "XYZ"; }, {}},
        {"air", [](QueryChoices& c) { c.diveModeOn = true; c.diveMode = DiveMode::Air; }, {7, 1, 5, 6}},
        {"nitrox", [](QueryChoices& c) { c.diveModeOn = true; c.diveMode = DiveMode::Nitrox; }, {3, 2}},
        {"nitrox with deco",
         [](QueryChoices& c) {
             // Criteria narrow each other: nitrox alone gives 3 and 2, deco alone gives 2 and 5,
             // so both together leave only dive 2.
             c.diveModeOn = c.statusOn = true;
             c.diveMode = DiveMode::Nitrox;
             c.status = DiveStatus::Deco;
         },
         {2}},
        {"gauge, stored as -1", [](QueryChoices& c) { c.diveModeOn = true; c.diveMode = DiveMode::Gauge; }, {3}},
        {"free", [](QueryChoices& c) { c.diveModeOn = true; c.diveMode = DiveMode::Free; }, {5}},
        {"mode box without an option", [](QueryChoices& c) { c.diveModeOn = true; }, {-1}},
        {"deco", [](QueryChoices& c) { c.statusOn = true; c.status = DiveStatus::Deco; }, {2, 5}},
        {"violation", [](QueryChoices& c) { c.statusOn = true; c.status = DiveStatus::Violation; }, {5}},
        {"no deco by hand",
         [](QueryChoices& c) {
             c.manual = c.statusOn = true;
             c.status = DiveStatus::NoDeco;
         },
         {7, 1, 6}},
        {"KLOM", [](QueryChoices& c) { c.algorithmOn = true; c.algorithm = Algorithm::Klom; }, {3, 5}},
        {"RQ+", [](QueryChoices& c) { c.algorithmOn = true; c.algorithm = Algorithm::Rq; }, {2}},
        {"dates reversed",
         [](QueryChoices& c) {
             // The later date stands in the from field, yet dives 3, 2 and 1 are still found: the
             // order of the two dates doesn't matter.
             c.dateOn = true;
             c.fromDate = QDate(2024, 3, 10);
             c.toDate = QDate(2023, 9, 1);
         },
         {3, 2, 1}},
        {"one day",
         [](QueryChoices& c) {
             // Equal dates still find dive 1, so both ends of the range count as inside it.
             c.dateOn = true;
             c.fromDate = c.toDate = QDate(2024, 3, 10);
         },
         {1}},
        {"depth 100 ft, sixteenths not compared", [](QueryChoices& c) { c.depth = {true, "100", "100"}; }, {7, 1}},
        {"depth 30 to 10 m", [](QueryChoices& c) { c.unitFlag = 0; c.depth = {true, "30", "10"}; }, {4, 2}},
        {"depth boxes empty", [](QueryChoices& c) { c.depth = {true, "", "0"}; }, {-1}},
        {"time 40 to 50 min", [](QueryChoices& c) { c.time = {true, "40", "50"}; }, {7, 2, 1}},
        {"temperature 20 to 26 C", [](QueryChoices& c) { c.unitFlag = 0; c.temperature = {true, "20", "26"}; }, {2, 1, 6}},
        {"air consumption 0.5 to 1.0, tank 2 in range",
         [](QueryChoices& c) { c.sac = {true, "0.5", "1,0"}; },
         {2}},
        {"buddy with an apostrophe", [](QueryChoices& c) { c.buddy = {true, "O'Brien"}; }, {2, 1}},
        {"buddy in other letter case", [](QueryChoices& c) { c.buddy = {true, "o'brien"}; }, {2, 1}},
        {"captain", [](QueryChoices& c) { c.captain = {true, "Skipper Sam"}; }, {4}},
        {"unknown captain adds nothing", [](QueryChoices& c) { c.manual = true; c.captain = {true, "Nobody"}; }, {7, 1, 6}},
        {"operator, letter case ignored", [](QueryChoices& c) { c.operatorName = {true, "REEF DIVERS"}; }, {2, 1}},
        {"location", [](QueryChoices& c) { c.location = {true, "red sea"}; }, {1}},
        {"site", [](QueryChoices& c) { c.site = {true, "Blue Hole"}; }, {1}},
        {"dive type", [](QueryChoices& c) { c.diveType = {true, "NIGHT"}; }, {2}},
        {"gear", [](QueryChoices& c) { c.gear = {true, "Warm set"}; }, {1}},
        {"a name that holds SQL stays a name",
         [](QueryChoices& c) { c.all = true; c.gear = {true, "x' OR '1'='1"}; },
         {}},
        {"deepest, ties both listed", [](QueryChoices& c) { c.extreme = Extreme::Deepest; }, {7, 1}},
        {"deepest of the nitrox dives",
         [](QueryChoices& c) {
             // The extreme is sought among the chosen dives, not the whole log: 7 and 1 are the
             // deepest of all, but of the nitrox dives 3 and 2 it is dive 2.
             c.diveModeOn = true;
             c.diveMode = DiveMode::Nitrox;
             c.extreme = Extreme::Deepest;
         },
         {2}},
        {"longest", [](QueryChoices& c) { c.extreme = Extreme::Longest; }, {4}},
        {"shortest", [](QueryChoices& c) { c.extreme = Extreme::Shortest; }, {5}},
        {"shortest above the ten-hour ceiling", [](QueryChoices& c) { c.dl7 = true; c.extreme = Extreme::Shortest; }, {}},
        {"warmest", [](QueryChoices& c) { c.extreme = Extreme::Warmest; }, {5}},
        {"coldest, empty temperatures skipped", [](QueryChoices& c) { c.extreme = Extreme::Coldest; }, {4}},
        {"best visibility", [](QueryChoices& c) { c.extreme = Extreme::BestVisibility; }, {6}},
        {"worst visibility", [](QueryChoices& c) { c.extreme = Extreme::WorstVisibility; }, {4}},
        {"lowest SAC on tank 2", [](QueryChoices& c) { c.extreme = Extreme::LowestSac; }, {2}},
        {"highest SAC, a single-precision value", [](QueryChoices& c) { c.extreme = Extreme::HighestSac; }, {1}},
        {"warmest among dives without a temperature",
         [](QueryChoices& c) {
             // The gauge criterion leaves only dive 3, which has no temperature. With no warmest
             // value to compare against, the dive stays listed instead of dropping out.
             c.diveModeOn = true;
             c.diveMode = DiveMode::Gauge;
             c.extreme = Extreme::Warmest;
         },
         {3}},
        {"lowest SAC where no dive of the query has one: no extreme term",
         [](QueryChoices& c) {
             // Both bounds at 60 ft leave dive 4 alone. It has no consumption figure, so the depth
             // criterion decides by itself and the dive remains.
             c.depth = {true, "60", "60"};
             c.extreme = Extreme::LowestSac;
         },
         {4}},
    };
    for (const Case& k : cases) {
        // A new object for each row, so no tick carries over from the row before.
        QueryChoices c;
        k.choose(c);
        // Comparing whole vectors checks the order as well as the dives. A mismatch names its row
        // and the loop goes on to the others.
        EXPECT_EQ(Listed(c), k.dives) << k.what;
    }
}

// Compares the full text, so the order of the terms, their brackets and the sort columns are all
// fixed here. What the diver typed or picked may appear only among the params.
TEST_F(QueryBuilderTest, StatementHoldsFixedTextAndBoundValues) {
    queries::QueryChoices c;
    c.manual = true;
    c.statusOn = true;
    c.status = queries::DiveStatus::Deco;
    c.unitFlag = 0;
    c.depth = {true, "10", "30"};
    c.buddy = {true, "O'Brien"};
    const auto s = queries::RunQueryBuilder(*log, c);
    // Has to stop the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->sql,
              "SELECT * FROM DIVEDATA WHERE ((DATATYPE & 1) = 0 AND DATATYPE <> 8) AND (DECOMDIVE = 1) AND "
              "(MDEPTH <= ? AND MDEPTH >= ?) AND (DIVEDATA.DIVEID IN (SELECT DIVEID FROM BUDDIES WHERE BUDDYID = ?)) "
              "ORDER BY DIVEDATE, DIVETIME, DIVENO");
    // One value for each question mark: upper depth, lower depth, then the buddy's key, since the
    // condition compares BUDDYID and not the name. A wrong count must end the test before params
    // is indexed.
    ASSERT_EQ(s->params.size(), 3);
    // 30 m and 10 m in stored feet, cut to two decimals.
    EXPECT_DOUBLE_EQ(s->params[0].toDouble(), 98.42);
    // 10 m is 32.808 ft, cut to 32.80. The upper bound shows that it is a cut and not rounding:
    // 98.425 becomes 98.42.
    EXPECT_DOUBLE_EQ(s->params[1].toDouble(), 32.8);
    EXPECT_FALSE(s->sql.contains("Brien"));

    // With all dives ticked and no other criterion, the statement has no WHERE clause at all.
    queries::QueryChoices all;
    all.all = true;
    EXPECT_EQ(queries::RunQueryBuilder(*log, all)->sql, "SELECT * FROM DIVEDATA ORDER BY DIVEDATE, DIVETIME, DIVENO");
}

TEST_F(QueryBuilderTest, MetricBoundsConvertToStoredUnits) {
    // Unit flag 0 means metric input: 20 °C * 9 / 5 + 32 = 68 °F.
    EXPECT_DOUBLE_EQ(queries::StoredBound("20", 'c', 0), 68.0);
    // Litres become cubic feet: 20 * 0.035314675 = 0.7062935.
    EXPECT_DOUBLE_EQ(queries::StoredBound("20", 's', 0), 0.7062935);
    // Minutes are the same in both unit systems, so the value passes through unchanged.
    EXPECT_DOUBLE_EQ(queries::StoredBound("45", 't', 0), 45.0);
    // A comma is read as the decimal point, and with flag 1 the depth is already in stored feet.
    EXPECT_DOUBLE_EQ(queries::StoredBound("12,5", 'd', 1), 12.5);
}

TEST_F(QueryBuilderTest, ExtremesOfTheQuerySetTheSharedAirConsumption) {
    queries::QueryChoices c;
    c.all = true;
    // Called for its side effect only: building the query also writes SacMin and SacMax into the
    // shared navigation state.
    queries::RunQueryBuilder(*log, c);
    EXPECT_FLOAT_EQ(MDI_Module::Nav().SacMin, 0.6f);
    EXPECT_FLOAT_EQ(MDI_Module::Nav().SacMax, 1.2345678f);
    // Clears the earlier all tick, so that the second query covers only the dives typed by hand.
    c = {};
    c.manual = true;
    queries::RunQueryBuilder(*log, c);
    // Dives 7, 1 and 6 don't include the one with 0.6, so the minimum rises to the value that was
    // the whole log's maximum. Had the builder merged with the earlier extremes instead of
    // replacing them, 0.6 would still stand.
    EXPECT_FLOAT_EQ(MDI_Module::Nav().SacMin, 1.2345678f);
}

}  // namespace
