// The Queries and History views inside the real main window, on the diver's paths:
// the view bar, the criteria, Run, Apply, a result row, an extreme link, the units.
#include "diveeditor/dive_frm.h"
#include "common/texts.h"
#include "queries/history_frm.h"
#include "queries/queries_frm.h"
#include "queries/query_builder.h"
#include "queries/query_results.h"

#include "../mainwindow/main_window_fixture.h"
#include "query_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>
#include <vector>

namespace {

using Global_Functions::GetText;
using MDI_Module::Nav;

class QueriesWindowTest : public mainwindowtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        navigation::ViewTable views = placeholders::PlaceholderViews();
        views[navigation::kDive] = [](QWidget* p) -> navigation::ViewForm* { return new DiveFrm(p); };
        views[navigation::kHistory] = [](QWidget* p) -> navigation::ViewForm* { return new HistoryFrm(p); };
        views[navigation::kQueries] = [](QWidget* p) -> navigation::ViewForm* { return new QueriesFrm(p); };
        ASSERT_TRUE(StartFrame(views));
        // The sample log's dives give way to the hand-counted ones.
        Globals::LogDB->Execute("DELETE FROM DIVEDATA");
        ids = querytest::WriteFixtureDives(*Globals::LogDB);
        Nav().CurrentDiveID = ids[1];
        MDI_Module::OpenDivesCursor();
    }

    template <typename V>
    V* Shown() {
        return dynamic_cast<V*>(frame->CurrentViewForm());
    }
    QueriesFrm* OpenQueries() {
        View("Queries");
        return Shown<QueriesFrm>();
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Lifetime numbers of the rows of the main window's dive cursor, in its order.
    static std::vector<int> CursorDives() {
        std::vector<int> out;
        db::Recordset* rs = MDI_Module::DiveListRS();
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) out.push_back(rs->Field("LIFETIMEDIVENO").toInt());
        return out;
    }
    static std::vector<int> GridDives(QueriesFrm* q) {
        std::vector<int> out;
        for (int i = 0; i < q->NewGrid->model()->rowCount(); ++i)
            out.push_back(q->NewGrid->model()->index(i, 0).data().toString().toInt());
        return out;
    }
    static void Pick(QComboBox* list, const QString& name) {
        const int i = list->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        list->setCurrentIndex(i);
    }

    querytest::DiveIds ids;
};

TEST_F(QueriesWindowTest, RunApplyAndOpenADiveFromTheResult) {
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Nav().CurrentView, navigation::kQueries);
    // A first opening: nothing listed, the reset state, Apply off.
    EXPECT_EQ(q->NewGrid->model()->rowCount(), 0);
    EXPECT_TRUE(q->Cmd->Caption("Msg").isEmpty());
    EXPECT_FALSE(q->Cmd->IsEnabled("Apply"));
    EXPECT_TRUE(q->All_Check->isChecked());

    // Every dive deeper than 60 ft with O'Brien, by the view's own clicks.
    q->Buddy_Check->click();
    EXPECT_FALSE(q->All_Check->isChecked());
    EXPECT_TRUE(q->BuddyList->isEnabled());
    Pick(q->BuddyList, "O'Brien");
    q->MaxDepth_Check->click();
    q->fromDepthTxt->setText("60");
    q->toDepthTxt->setText("200");
    q->Cmd->Select("Run");
    EXPECT_EQ(GridDives(q), (std::vector<int>{2, 1}));
    EXPECT_EQ(q->Cmd->Caption("Msg"), GetText(720) + " 2");
    EXPECT_TRUE(q->Cmd->IsEnabled("Apply"));
    EXPECT_EQ(q->NewGrid->model()->index(1, 5).data().toString(), "100.1 FT");
    EXPECT_EQ(q->NewGrid->model()->index(0, 12).data().toString(), GetText(631) + ", Nitrox");

    // Apply: the dive list holds exactly the result, in its order.
    q->Cmd->Select("Apply");
    EXPECT_EQ(CursorDives(), (std::vector<int>{2, 1}));
    EXPECT_TRUE(MDI_Module::IsQueryApplied());
    EXPECT_EQ(Nav().CurrentDiveID, ids[1]);   // the current dive is among them and stays
    Click("FirstDive");
    EXPECT_EQ(Nav().CurrentDiveID, ids[2]);
    Click("LastDive");
    EXPECT_EQ(Nav().CurrentDiveID, ids[1]);

    // A result row opens its dive in the Dive view.
    q = Shown<QueriesFrm>();
    ASSERT_NE(q, nullptr);
    emit q->NewGrid->clicked(q->NewGrid->model()->index(0, 0));
    Settle();
    EXPECT_EQ(Nav().CurrentView, navigation::kDive);
    EXPECT_NE(Shown<DiveFrm>(), nullptr);
    EXPECT_EQ(Nav().CurrentDiveID, ids[2]);
    EXPECT_TRUE(Ltd().startsWith("#2 ")) << Ltd().toStdString();
    EXPECT_TRUE(frame->SmartBar->IsSelected("Dive"));

    // Back in the Queries view: the stored query is listed again, the criteria reset.
    q = OpenQueries();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(GridDives(q), (std::vector<int>{2, 1}));
    EXPECT_FALSE(q->Cmd->IsEnabled("Apply"));
    EXPECT_FALSE(q->Buddy_Check->isChecked());

    // All dives again: the dive list is whole once more.
    q->Manual_Check->click();
    q->All_Check->click();
    q->Cmd->Select("Run");
    q->Cmd->Select("Apply");
    EXPECT_EQ(CursorDives(), (std::vector<int>{7, 4, 3, 2, 1, 5, 6}));
}

TEST_F(QueriesWindowTest, UntickedSourceIsNoQueryAndTheViewStillOpens) {
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    q->Cmd->Select("Run");   // all dives
    EXPECT_EQ(q->NewGrid->model()->rowCount(), 7);
    q->All_Check->click();   // unticked: no source, no query
    EXPECT_TRUE(Nav().QuerySQL.sql.isEmpty());
    EXPECT_FALSE(q->Cmd->IsEnabled("Apply"));
    q->Cmd->Select("Apply");
    EXPECT_FALSE(MDI_Module::IsQueryApplied());

    // Run with nothing chosen lists nothing and leaves no statement.
    q->Cmd->Select("Run");
    EXPECT_EQ(q->NewGrid->model()->rowCount(), 0);
    EXPECT_TRUE(Nav().QuerySQL.sql.isEmpty());

    // The view opens again, with and without a unit switch in between.
    View("Personal");
    q = OpenQueries();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->NewGrid->model()->rowCount(), 0);
    EXPECT_TRUE(Asked().isEmpty()) << Asked().join(" | ").toStdString();
}

TEST_F(QueriesWindowTest, UnitSwitchListsTheSameDivesInMetric) {
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    q->DAN_Check->click();
    q->Cmd->Select("Run");
    ASSERT_EQ(GridDives(q), (std::vector<int>{4}));
    EXPECT_EQ(q->NewGrid->model()->index(0, 5).data().toString(), "60.0 FT");
    Click("Metric");
    q = Shown<QueriesFrm>();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(GridDives(q), (std::vector<int>{4}));
    EXPECT_EQ(q->NewGrid->model()->index(0, 5).data().toString(), "18.3 M");
    EXPECT_EQ(q->MaxDepth_Check->text(), GetText(397) + " (M)");
}

// A unit switch keeps every criterion the diver set: the date range as chosen, the typed
// bounds converted, and each Run finds the dives it found before the switch. The lower
// depth bound sits on dive 2's depth, where a bound rounded in metres would lose it.
TEST_F(QueriesWindowTest, UnitSwitchKeepsTheDatesAndConvertsTheTypedBounds) {
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    q->Date_Check->click();
    q->fromDatelst->setDate(QDate(2024, 1, 1));
    q->toDatelst->setDate(QDate(2024, 6, 30));
    q->MaxDepth_Check->click();
    q->fromDepthTxt->setText("95");
    q->toDepthTxt->setText("100");
    q->Temp_Check->click();
    q->fromTempTxt->setText("70");
    q->toTempTxt->setText("80");
    q->SAC_Check->click();
    q->fromSACTxt->setText("0.5");
    q->toSACTxt->setText("1.5");
    q->Cmd->Select("Run");
    const std::vector<int> found{2, 1};
    ASSERT_EQ(GridDives(q), found);

    struct Step {
        const char* units;
        QStringList bounds;   // depth, temperature and consumption, lower then upper
    };
    for (const Step& step : {Step{"Metric", {"29", "30.5", "21.1", "26.7", "14.2", "42.5"}},
                             Step{"Imperial", {"95", "100", "70", "80", "0.5", "1.5"}}}) {
        Click(step.units);
        q = Shown<QueriesFrm>();
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->Date_Check->isChecked()) << step.units;
        EXPECT_EQ(q->fromDatelst->date(), QDate(2024, 1, 1)) << step.units;
        EXPECT_EQ(q->toDatelst->date(), QDate(2024, 6, 30)) << step.units;
        const QStringList bounds{q->fromDepthTxt->text(), q->toDepthTxt->text(), q->fromTempTxt->text(),
                                 q->toTempTxt->text(),    q->fromSACTxt->text(), q->toSACTxt->text()};
        EXPECT_EQ(bounds, step.bounds) << step.units << ": " << bounds.join(" ").toStdString();
        EXPECT_EQ(GridDives(q), found) << step.units << ", listed again";
        q->Cmd->Select("Run");
        EXPECT_EQ(GridDives(q), found) << step.units << ", run again";
    }

    // A bound typed over after a switch is the diver's own, read in the units shown.
    Click("Metric");
    q = Shown<QueriesFrm>();
    ASSERT_NE(q, nullptr);
    q->fromDepthTxt->setText("29.5");
    q->Cmd->Select("Run");
    EXPECT_EQ(GridDives(q), (std::vector<int>{1})) << "29.5 m is deeper than 95 ft";
    Click("Imperial");
    q = Shown<QueriesFrm>();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->fromDepthTxt->text(), "96.8");
    EXPECT_TRUE(Asked().isEmpty()) << Asked().join(" | ").toStdString();
}

TEST_F(QueriesWindowTest, UnitSwitchKeepsTheChosenNamesOfTickedCriteria) {
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    // Buddy O'Brien at Red Sea, dive time 1 to 200 minutes: dive 1 only.
    q->Buddy_Check->click();
    Pick(q->BuddyList, "O'Brien");
    q->Location_Check->click();
    Pick(q->LocationList, "Red Sea");
    q->Time_Check->click();
    q->fromTimeTxt->setText("1");
    q->toTimeTxt->setText("200");
    q->Cmd->Select("Run");
    ASSERT_EQ(GridDives(q), (std::vector<int>{1}));

    for (const char* units : {"Metric", "Imperial"}) {
        Click(units);
        q = Shown<QueriesFrm>();
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->Buddy_Check->isChecked());
        EXPECT_EQ(q->BuddyList->currentText(), "O'Brien") << units;
        EXPECT_EQ(q->LocationList->currentText(), "Red Sea") << units;
        // The Run after the switch gives the same dives.
        q->Cmd->Select("Run");
        EXPECT_EQ(GridDives(q), (std::vector<int>{1})) << units;
        EXPECT_EQ(q->Cmd->Caption("Msg"), GetText(720) + " 1");
    }
    EXPECT_TRUE(Asked().isEmpty()) << Asked().join(" | ").toStdString();
}

TEST_F(QueriesWindowTest, RowOutsideAnAppliedQueryOpensOverAllDives) {
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    q->Manual_Check->click();
    q->Cmd->Select("Run");
    q->Cmd->Select("Apply");
    ASSERT_EQ(CursorDives(), (std::vector<int>{7, 1, 6}));
    q->DAN_Check->click();
    q->Cmd->Select("Run");
    ASSERT_EQ(GridDives(q), (std::vector<int>{4}));
    emit q->NewGrid->clicked(q->NewGrid->model()->index(0, 0));
    Settle();
    EXPECT_EQ(Nav().CurrentView, navigation::kDive);
    EXPECT_EQ(Nav().CurrentDiveID, ids[4]);
    EXPECT_EQ(MDI_Module::DiveListRS()->Field("DIVEID").toInt(), ids[4]);
    EXPECT_FALSE(MDI_Module::IsQueryApplied());
}

// Every cell the grid shows, over several blocks of rows, is the text made from the row
// read in full by a snapshot of the same statement.
TEST_F(QueriesWindowTest, GridCellsEqualThoseOfTheRowsReadInFull) {
    const QString sites[] = {QString::fromUtf8("Blaues Loch Überhang"), QString::fromUtf8("青の洞窟"),
                             QStringLiteral("O'Brien's 100% reef")};
    QVariantList siteIds;
    for (const QString& s : sites) {
        Globals::LogDB->Execute("INSERT INTO DIVESITES (DIVESITE) VALUES (?)", {s});
        siteIds << Globals::LogDB->LastInsertId();
    }
    const QVariant null;
    for (int i = 0; i < 150; ++i)
        querytest::InsertDive(*Globals::LogDB,
                              {{"LIFETIMEDIVENO", 100 + i}, {"DIVEDATE", QString("2022/%1/%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'))},
                               {"DIVETIME", "10:00"}, {"DIVENO", 1 + i % 3}, {"MODELID", i % 2 ? 6877 : 0},
                               {"DATATYPE", i % 5 == 0 ? 33 : 1}, {"GAUGEDIVE", i % 7 == 0 ? -1 : 0},
                               {"FO2", 21 + i % 3}, {"MDEPTH", i % 11 == 0 ? null : QVariant(30 + i)},
                               {"TDEPTH", i % 4}, {"BTIME", 20 + i % 40}, {"CUSTDATA3", i % 9 ? QVariant(i) : null},
                               {"TEMP", i % 6 == 0 ? null : QVariant(60 + i % 25)},
                               {"AIRCONSUMP", i % 3 ? QVariant(0.4 + i / 100.0) : null},
                               {"OPERATOR", i % 2 ? sites[2] : QStringLiteral("100%")},
                               {"SITEID", siteIds[i % 3]}, {"DECOMDIVE", i % 2}, {"VIOLATION", i % 13 == 0 ? 1 : 0}});
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    auto expectSameCells = [&](const char* what) {
        SCOPED_TRACE(what);
        const MDI_Module::SqlStatement& query = Nav().QuerySQL;
        const auto rs = Globals::LogDB->OpenRecordset(queries::ListingSql(query.sql), db::RecordsetType::Snapshot,
                                                      query.params);
        queries::NameCache names;
        int row = 0;
        for (; !rs->IsEOF(); rs->MoveNext(), ++row) {
            const QStringList expected = queries::ResultFields(*rs, names);
            ASSERT_LT(row, q->NewGrid->model()->rowCount());
            for (int c = 0; c < expected.size(); ++c)
                ASSERT_EQ(q->NewGrid->model()->index(row, c).data().toString(), expected[c]) << "row " << row << " column " << c;
        }
        EXPECT_EQ(row, q->NewGrid->model()->rowCount());
    };
    q->Cmd->Select("Run");
    ASSERT_EQ(q->NewGrid->model()->rowCount(), 157);
    expectSameCells("all dives");

    q->Operator_Check->click();
    Pick(q->OperatorList, sites[2]);
    q->Cmd->Select("Run");
    ASSERT_EQ(q->NewGrid->model()->rowCount(), 75);
    expectSameCells("an operator with a quote and a percent sign");

    Globals::UnitFlag = 0;
    q->Cmd->Select("Run");
    expectSameCells("metric");
    Globals::UnitFlag = 1;
}

TEST_F(QueriesWindowTest, HistoryShowsTheFiguresAndALinkOpensItsDive) {
    View("History");
    HistoryFrm* h = Shown<HistoryFrm>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Nav().CurrentView, navigation::kHistory);
    // The clock stands at 1 June 2024.
    EXPECT_EQ(h->NewTotalTxt[0]->text(), "7");
    EXPECT_EQ(h->NewTotalTxt[1]->text(), "767:30");
    EXPECT_EQ(h->NewSixTxt[0]->text(), "3");
    EXPECT_EQ(h->NewTwelveTxt[0]->text(), "4");
    EXPECT_EQ(h->NewREcordTxt[0]->text(), "100.1");
    EXPECT_EQ(h->NewREcordTxt[4]->text(), "50");
    EXPECT_FALSE(h->NewREcordTxt[7]->text().isEmpty());

    // The lowest air consumption lies in tank 2 of dive 2.
    QLabel* link = h->XtremeLink[7];
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &release);
    Settle();
    EXPECT_EQ(Nav().CurrentView, navigation::kDive);
    EXPECT_EQ(Nav().CurrentDiveID, ids[2]);
    EXPECT_TRUE(Ltd().startsWith("#2 ")) << Ltd().toStdString();
}

}  // namespace

namespace {

TEST_F(QueriesWindowTest, AFailingStatementShowsItsMessageAndChangesNothing) {
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    Globals::LogDB->Execute("DROP TABLE GEARS");
    Ok();
    q->Gear_Check->click();
    ASSERT_FALSE(Asked().isEmpty());
    EXPECT_EQ(Asked().back(), GetText(5450));
    EXPECT_EQ(Shown<QueriesFrm>(), q);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 7);
}

// In every language the three column heads of the History view read whole: each fits its
// width without a cut word and its height without a hidden line, stands above the first
// row of boxes and beside, not over, its neighbour.
TEST_F(QueriesWindowTest, TheHistoryColumnHeadsReadWholeAboveTheirBoxesInEveryLanguage) {
    frame->resize(1280, 800);
    frame->show();
    for (int language = 1; language <= 8; ++language) {
        SCOPED_TRACE(language);
        Click(QString::number(language));
        ASSERT_EQ(Globals::UILanguageID, language);
        View("Personal");
        View("History");
        Settle();
        auto* history = Shown<HistoryFrm>();
        ASSERT_NE(history, nullptr);
        const int boxTop = history->NewTotalTxt[0]->y();
        QLabel* const heads[3] = {history->Label2[1], history->Label2[5], history->Label2[4]};
        QLineEdit* const boxes[3] = {history->NewTotalTxt[0], history->NewSixTxt[0], history->NewTwelveTxt[0]};
        for (int i = 0; i < 3; ++i) {
            QLabel* head = heads[i];
            SCOPED_TRACE(head->text().toStdString());
            EXPECT_FALSE(head->text().isEmpty());
            EXPECT_FALSE(head->text().contains(QChar(0x2026))) << "cut";
            EXPECT_LE(head->heightForWidth(head->width()), head->height()) << "a line is hidden";
            for (const QString& word : head->text().split(u' ', Qt::SkipEmptyParts))
                EXPECT_LE(head->fontMetrics().horizontalAdvance(word), head->width()) << word.toStdString();
            EXPECT_LE(head->geometry().bottom(), boxTop) << "the head runs under the boxes";
            EXPECT_GE(head->y(), history->Header->geometry().bottom()) << "the head runs into the view's head";
            EXPECT_EQ(head->x(), boxes[i]->x());
            if (i > 0) {
                EXPECT_LT(heads[i - 1]->geometry().right(), head->x()) << "over its neighbour";
            }
        }
    }
}

// A Run takes the shared air-consumption extremes from the rows it lists: they are
// those of the one pass by the query's condition, for every kind of query.
TEST_F(QueriesWindowTest, ARunSetsTheSharedAirConsumptionOfTheDivesItLists) {
    for (int i = 0; i < 40; ++i) {
        querytest::InsertDive(*Globals::LogDB,
                              {{"LIFETIMEDIVENO", 100 + i}, {"DIVEDATE", QString("2022/%1/01").arg(1 + i % 12, 2, 10, QChar('0'))},
                               {"DIVETIME", "10:00"}, {"DIVENO", 1}, {"MODELID", 6877}, {"DATATYPE", 1},
                               {"MDEPTH", 30 + i * 3}, {"BTIME", 30}, {"AIRCONSUMP", 0.3 + (i * 7 % 40) / 20.0},
                               {"SPSI", 3000}, {"EPSI", 600}, {"AIRCONSUMP2", 0.2 + i / 25.0}, {"SPSI2", 3000},
                               {"EPSI2", i % 4 ? 700 : 0}});
        Globals::LogDB->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) VALUES (?, ?, 1, 0)",
                                {Globals::LogDB->LastInsertId(), i % 3 ? 1 : 0});
    }
    QueriesFrm* q = OpenQueries();
    ASSERT_NE(q, nullptr);
    auto expectFromCondition = [&](const char* what) {
        SCOPED_TRACE(what);
        const float min = Nav().SacMin, max = Nav().SacMax;
        Nav().SacMin = Nav().SacMax = -1;
        queries::RunQueryBuilder(*Globals::LogDB, q->Choices());   // the pass by condition
        EXPECT_FLOAT_EQ(min, Nav().SacMin);
        EXPECT_FLOAT_EQ(max, Nav().SacMax);
        EXPECT_GT(q->NewGrid->model()->rowCount(), 0);
    };
    q->Cmd->Select("Run");
    expectFromCondition("all dives");
    q->MaxDepth_Check->click();
    q->fromDepthTxt->setText("60");
    q->toDepthTxt->setText("100");
    q->Cmd->Select("Run");
    expectFromCondition("60 to 100 ft");
    q->toDepthTxt->setText("63");   // a few of the log's dives: looked up by rowid
    q->Cmd->Select("Run");
    EXPECT_LE(q->NewGrid->model()->rowCount() * 8, Count("SELECT COUNT(*) FROM DIVEDATA"));
    expectFromCondition("60 to 63 ft");
    EXPECT_GT(Nav().SacMax, 0.0f);
    q->fromDepthTxt->setText("61");
    q->toDepthTxt->setText("62");
    Nav().SacMin = Nav().SacMax = -1;
    q->Cmd->Select("Run");
    EXPECT_EQ(q->NewGrid->model()->rowCount(), 0);
    EXPECT_EQ(Nav().SacMin, 0.0f);   // no dive listed: none
    EXPECT_EQ(Nav().SacMax, 0.0f);
}

}  // namespace
