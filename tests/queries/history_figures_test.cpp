#include "queries/history_figures.h"

#include "query_fixture.h"
#include "../mainwindow/window_fixture.h"

namespace {

class HistoryFiguresTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ids = querytest::WriteFixtureDives(MakeLog());
    }
    querytest::DiveIds ids;
};

TEST_F(HistoryFiguresTest, AllDivesAndThePeriodsBeforeAFixedDay) {
    // 1 June 2024: six months back to December 2023, twelve back to June 2023; the dive
    // later this month counts, the one next month does not.
    const queries::Statistics s = queries::ReadStatistics(*log, QDate(2024, 6, 1));
    EXPECT_EQ(s.all.count, 7);
    EXPECT_EQ(queries::TotalTimeText(s.all.minutes, s.all.seconds), "767:30");
    EXPECT_EQ(queries::AirText(s.all.air, 1), "63.");   // "#######.#" shows no 0 after the point
    EXPECT_EQ(queries::AirText(s.all.air, 0), "1784.");
    EXPECT_EQ(s.sixMonths.count, 3);    // dives 1, 2, 5
    EXPECT_EQ(queries::TotalTimeText(s.sixMonths.minutes, s.sixMonths.seconds), "96:15");
    EXPECT_EQ(queries::AirText(s.sixMonths.air, 1), "63.");
    EXPECT_EQ(s.twelveMonths.count, 4);   // and dive 3 of September 2023

    struct Edge {
        QDate today;
        int six, twelve;
    };
    for (const Edge& e : {
             // March: September 2023 to March 2024, and March 2023 (dive 4, the 31st) to March 2024.
             Edge{QDate(2024, 3, 1), 3, 4},
             // July: January to July of the same year; twelve months reach back to July 2023.
             Edge{QDate(2024, 7, 31), 4, 5},
             // February 2024: the March 2024 dive lies ahead; February 2023 (dive 7) is in the twelve.
             Edge{QDate(2024, 2, 29), 2, 4},
             Edge{QDate(2030, 1, 1), 0, 0},
         }) {
        const queries::Statistics p = queries::ReadStatistics(*log, e.today);
        EXPECT_EQ(p.sixMonths.count, e.six) << e.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(p.twelveMonths.count, e.twelve) << e.today.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(HistoryFiguresTest, TimeTextCarriesSecondsAndNeverShowsHours) {
    EXPECT_EQ(queries::TotalTimeText(1234, 150), "1236:30");
    EXPECT_EQ(queries::TotalTimeText(0, 5), "0:05");
    EXPECT_EQ(queries::HmsText(3725), "1:02:05");
    EXPECT_EQ(queries::HmsText(2730), "0:45:30");
}

TEST_F(HistoryFiguresTest, EmptyLogShowsZeroDivesAndNoExtremes) {
    log->Execute("DELETE FROM DIVEDATA");
    const queries::Statistics s = queries::ReadStatistics(*log, QDate(2024, 6, 1));
    EXPECT_EQ(s.all.count, 0);
    EXPECT_EQ(queries::TotalTimeText(s.all.minutes, s.all.seconds), "0:00");
    const auto v = queries::ReadExtremes(*log, queries::Condition{});
    for (const QString& t : queries::ExtremeTexts(v, 1)) EXPECT_TRUE(t.isEmpty());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(queries::FindExtremeDive(*log, i, v), 0);
}

TEST_F(HistoryFiguresTest, ExtremesOfTheLogAndTheDivesTheirLinksOpen) {
    const auto v = queries::ReadExtremes(*log, queries::Condition{});
    const auto imperial = queries::ExtremeTexts(v, 1);
    EXPECT_EQ(imperial[0], "100.1");      // 100 ft and a sixteenth, as every view shows a depth
    EXPECT_EQ(imperial[1], "10:00:15");   // 600 min and 75 s, the seconds taken mod 60
    EXPECT_EQ(imperial[2], "0:00:45");
    EXPECT_EQ(imperial[3], "80");
    EXPECT_EQ(imperial[4], "50");         // dives without a temperature take no part
    EXPECT_EQ(imperial[5], "100");
    EXPECT_EQ(imperial[6], "20");
    const auto metric = queries::ExtremeTexts(v, 0);
    EXPECT_EQ(metric[0], "30.5");         // 30.4991 m
    EXPECT_EQ(metric[3], "27");
    EXPECT_EQ(metric[4], "10");

    const int expected[9] = {ids[1], ids[4], ids[5], ids[5], ids[4], ids[6], ids[4], ids[2], ids[1]};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(queries::FindExtremeDive(*log, i, v), expected[i]) << "link " << i;

    // A dive found without a lifetime number opens nothing.
    log->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = NULL WHERE DIVEID = ?", {ids[5]});
    EXPECT_EQ(queries::FindExtremeDive(*log, 3, v), 0);
}

}  // namespace
