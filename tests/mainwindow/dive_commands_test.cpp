/*
 * Drives the main window's dive commands (move, help, add, download, delete, units) by clicking
 * tools and checking what the window shows against the DIVEDATA table. Each test starts a frame
 * whose Dive view is a fake, on a log of six dives, and puts its dialog answers in a queue before
 * the click that opens the dialogs. The results are read from three places that have to agree: the
 * "LTD" text, the navigation state in MDI_Module, and the database. The expected numbers are
 * literals, so they rest on those six dives and on the order of the clicks.
 */
#include "main_window_fixture.h"

#include "common/texts.h"
#include "devicelink/comm_frm.h"
#include "mainwindow/add_dive_option.h"

#include <QRadioButton>
#include <QToolButton>

using namespace mainwindowtest;
using Global_Functions::GetText;

namespace {

class DiveCommands : public MainWindowTest {
protected:
    // The ASSERTs stop a test before its body runs when the frame does not start or the log does
    // not hold six dives; numbers such as 6 and 7 in the tests depend on that count.
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(StartFrame(ViewsWithFakeDive()));
        ASSERT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 6);
    }
    // The lifetime number the "LTD" tool shows.
    int ShownNumber() const { return Ltd().section(' ', 0, 0).mid(1).toInt(); }
    // Asks the log for the number of the dive that CurrentDiveID names, so it catches a window
    // showing one dive while the navigation state points at another.
    int CurrentNumber() const {
        return Count("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {MDI_Module::Nav().CurrentDiveID});
    }
    // The new-dive dialog answered with "typed by hand" and OK.
    void AddByHand() {
        dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                                  static_cast<AddDiveOption&>(d).Option1[0]->setChecked(true);
                              }});
    }
};

TEST_F(DiveCommands, MovesWalkThroughTheDivesInLifetimeOrder) {
    // The list covers both ends: "PrevDive" on dive 1 stays on 1 and "NextDive" on dive 6 stays on
    // 6, with no wrapping round.
    const std::pair<const char*, int> steps[] = {{"FirstDive", 1}, {"PrevDive", 1}, {"NextDive", 2},
                                                 {"NextDive", 3},  {"LastDive", 6}, {"NextDive", 6},
                                                 {"PrevDive", 5},  {"FirstDive", 1}};
    for (const auto& [key, number] : steps) {
        Click(key);
        EXPECT_EQ(ShownNumber(), number) << key;
        EXPECT_EQ(CurrentNumber(), number) << key;
        EXPECT_EQ(MDI_Module::CurrentDive().LifeTimeDiveNo.toInt(), number) << key;
    }
    // Nothing was edited, so none of the moves may ask a question, not even those stopped at an
    // end.
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(DiveCommands, ATooltipClickAndASelectFromCodeRunTheSameCommand) {
    frame->SmartUI1->findChild<QToolButton*>("NextDive")->click();
    EXPECT_EQ(ShownNumber(), 2);
    Click("NextDive");
    EXPECT_EQ(ShownNumber(), 3);
    frame->SmartUI1->SubToolAction("HelpContents")->trigger();
    Click("TechSupport");
    Click("Howto");
    // An ASSERT, because the lines below index the three addresses, which are recorded in the
    // order of the clicks.
    ASSERT_EQ(desktop.desktop.urls.size(), 3u);
    EXPECT_TRUE(desktop.desktop.urls[0].toLocalFile().endsWith("/help/index.html"));
    EXPECT_TRUE(desktop.desktop.urls[1].toLocalFile().endsWith("/help/support.html"));
    EXPECT_TRUE(desktop.desktop.urls[2].toLocalFile().endsWith("/help/howto.html"));
    for (const QUrl& u : desktop.desktop.urls) EXPECT_TRUE(QFile::exists(u.toLocalFile())) << u.toString().toStdString();
}

TEST_F(DiveCommands, AHelpPageTheDesktopCannotOpenIsNamedToTheDiver) {
    desktop.desktop.answer = false;
    const std::pair<const char*, const char*> pages[] = {
        {"HelpContents", "index.html"}, {"TechSupport", "support.html"}, {"Howto", "howto.html"}};
    for (const auto& [key, page] : pages) {
        // Drops the message of the page before, so that exactly one is expected and Asked()[0]
        // belongs to this page.
        dialogs.dialogs.clear();
        Click(key);
        ASSERT_EQ(Asked().size(), 1) << key;
        const QStringList lines = Asked()[0].split('\n');
        ASSERT_EQ(lines.size(), 2) << key;
        EXPECT_EQ(lines[0], GetText(5370));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("/help/") + page)) << lines[1].toStdString();
        // The file named is really there: the message comes from the desktop's refusal, not from a
        // missing page.
        EXPECT_TRUE(QFile::exists(lines[1])) << lines[1].toStdString();
    }
}

TEST_F(DiveCommands, AMoveInTheDiveViewAsksAboutEditsAndYesSavesThem) {
    View("Dive");
    ASSERT_EQ(MDI_Module::Nav().CurrentView, navigation::kDive);
    FakeDiveView::dirty = true;
    Yes();
    Click("NextDive");
    // Comparing the whole list also proves that the question came once and that nothing else was
    // asked.
    EXPECT_EQ(Asked(), QStringList{GetText(231)});
    EXPECT_EQ(FakeDiveView::saves, 1);
    EXPECT_EQ(ShownNumber(), 2);

    // An invalid entry keeps the dive current.
    MDI_Module::Nav().DiveEditState = MDI_Module::kInvalidEntry;
    Click("NextDive");
    EXPECT_EQ(ShownNumber(), 2);
}

TEST_F(DiveCommands, AddDiveByHandGetsTodayAndTheNextNumbersAndNoDropsIt) {
    // Moves off the first dive, so the new dive's number 7 can only follow the highest number, 6,
    // and not the current one, 2.
    Click("NextDive");
    AddByHand();
    Click("AddDive");

    EXPECT_EQ(dialogs.dialogs.asked().at(0).formName, "AddDiveOption");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 7);
    const int id = MDI_Module::Nav().CurrentDiveID;
    EXPECT_EQ(id, MDI_Module::Nav().NewDiveID);
    EXPECT_TRUE(MDI_Module::Nav().NewDiveUnsaved);
    EXPECT_EQ(Count("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {id}), 7);
    // Today is a fixed date here; the test holds only while the program takes 2024/06/01 as the
    // current day.
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT DIVEDATE FROM DIVEDATA WHERE DIVEID = ?", {id}).toString(), "2024/06/01");
    // DIVENO is counted apart from the lifetime number: it is 1 here while LIFETIMEDIVENO is 7.
    EXPECT_EQ(Count("SELECT DIVENO FROM DIVEDATA WHERE DIVEID = ?", {id}), 1);
    EXPECT_EQ(ShownNumber(), 7);
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kDive);

    // Leaving it unsaved with a move: No drops it, and only it.
    No();
    Click("PrevDive");
    // The total back at 6 and no row left with the new id together show that one dive went and
    // that it was the right one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 6);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {id}), 0);
    EXPECT_FALSE(MDI_Module::Nav().NewDiveUnsaved);
}

TEST_F(DiveCommands, AddDiveCancelledAddsNothingAndKeepsTheView) {
    dialogs.dialogs.ThenClick(1);  // Cancel
    Click("AddDive");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 6);
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);
    // The download path closes the view before its transfer window opens; a cancelled dialog must
    // not get that far.
    EXPECT_NE(frame->CurrentViewForm(), nullptr);
}

TEST_F(DiveCommands, AddDiveByDownloadReopensTheCursorAndShowsTheDiveView) {
    // Runs one whole download: the first answer picks the second option of AddDiveOption, the
    // second runs the caller's function inside the transfer window and then closes it. The checks
    // after the click hold for every outcome, with or without a stored dive. A failed ASSERT in
    // here leaves only this lambda, and the test goes on.
    auto download = [this](std::function<void(QDialog&)> transfer) {
        dialogs.dialogs.clear();
        dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                                  static_cast<AddDiveOption&>(d).Option1[1]->setChecked(true);
                              }});
        dialogs.dialogs.Then({1, true, {}, std::move(transfer)});   // the transfer window: Close
        Click("AddDive");
        const auto& asked = dialogs.dialogs.asked();
        // At least two, since further messages may follow; only the order of the first two dialogs
        // is fixed.
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked[0].formName, "AddDiveOption");
        EXPECT_EQ(asked[1].formName, "CommFrm");
        EXPECT_EQ(MDI_Module::Nav().TransferMode, 3);
        EXPECT_TRUE(frame->isMaximized());
        EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kDive);
        EXPECT_TRUE(frame->SmartBar->IsSelected("Dive"));
    };

    // Closed without a dive stored: the edited dive is saved without a question and stays current.
    Click("NextDive");
    Click("NextDive");
    View("Dive");
    FakeDiveView::dirty = true;
    // A leftover from an earlier download: it has to be cleared before the transfer window opens,
    // which the function below checks, or this empty download would count as one that stored
    // dives.
    Globals::DivesAdded = true;
    // Set from inside the transfer window, the only time the view is gone; it stays false, and the
    // test fails, if that window never ran.
    bool viewLeft = false;
    download([&](QDialog&) {
        viewLeft = frame->CurrentViewForm() == nullptr && !frame->SmartBar->IsSelected("Dive");
        EXPECT_FALSE(Globals::DivesAdded);
        EXPECT_TRUE(frame->isMinimized());
    });
    EXPECT_TRUE(viewLeft);
    EXPECT_EQ(FakeDiveView::saves, 1);
    EXPECT_EQ(ShownNumber(), 3);
    EXPECT_EQ(CurrentNumber(), 3);
    // The edit was saved once, but the question a plain move would ask (text 231) must not appear.
    for (const QString& text : Asked()) EXPECT_NE(text, GetText(231));

    // A stored dive: the first one downloaded becomes current, found by its DIVEID.
    qint32 stored = -1;
    download([&stored](QDialog& d) {
        // Stands in for the transfer: it stores a row under the first number of the download's
        // range, then reports its DIVEID through DiveSaved and sets DivesAdded, which the main
        // window goes by after closing.
        Globals::LogDB->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, MODELID) "
                                "VALUES (?, '2024/05/30', '10:00', 6877)",
                                {MDI_Module::Nav().DiveLTDRange[1]});
        stored = qint32(Globals::LogDB->LastInsertId());
        static_cast<devicelink::CommFrm&>(d).DiveSaved(stored);
        Globals::DivesAdded = true;
    });
    EXPECT_EQ(MDI_Module::Nav().CurrentDiveID, stored);
    EXPECT_EQ(ShownNumber(), 7);
    EXPECT_EQ(CurrentNumber(), 7);
    EXPECT_EQ(MDI_Module::CurrentDive().LifeTimeDiveNo.toInt(), 7);

    // The renumbering after the save has given the downloaded dive another number and an
    // older dive the number the download started from: the downloaded dive is shown.
    qint32 moved = -1;
    download([&moved](QDialog& d) {
        // If the range starts at 8, the new dive is stored as 9 and dive 7 becomes 8. A search for
        // number 8 would then find the older dive, so only the DIVEID leads to the right one.
        const int from = MDI_Module::Nav().DiveLTDRange[1];
        Globals::LogDB->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, MODELID) "
                                "VALUES (?, '2024/06/02', '09:00', 6877)",
                                {from + 1});
        moved = qint32(Globals::LogDB->LastInsertId());
        Globals::LogDB->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = ? WHERE LIFETIMEDIVENO = 7", {from});
        static_cast<devicelink::CommFrm&>(d).DiveSaved(moved);
        Globals::DivesAdded = true;
    });
    EXPECT_EQ(MDI_Module::Nav().CurrentDiveID, moved);
    // Puts the numbers back to 1 to 7 straight in the table, so CurrentDiveID still holds the id
    // of a row that no longer exists.
    Globals::LogDB->Execute("DELETE FROM DIVEDATA WHERE DIVEID = ?", {moved});
    Globals::LogDB->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = 7 WHERE DIVEID = ?", {stored});

    // The current dive gone meanwhile: the cursor stands on the first dive.
    download([](QDialog&) { Globals::LogDB->Execute("DELETE FROM DIVEDATA WHERE LIFETIMEDIVENO = 7"); });
    EXPECT_EQ(ShownNumber(), 1);
    EXPECT_EQ(CurrentNumber(), 1);
}

TEST_F(DiveCommands, DeleteDiveRenumbersAndStandsOnTheDiveBefore) {
    Click("NextDive");
    Click("NextDive");
    const int deleted = MDI_Module::Nav().CurrentDiveID;
    No();
    Click("DeleteDive");
    // Answering No leaves all six dives.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 6);

    Yes();
    Click("DeleteDive");
    // The last question, because the one answered with No is in the list too.
    EXPECT_EQ(Asked().last(), GetText(630));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {deleted}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ?", {deleted}), 0);
    // Five different numbers between 1 and 5 mean that no gap is left: with dive 3 deleted, the
    // numbers 4 to 6 have moved down to 3 to 5.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT LIFETIMEDIVENO) FROM DIVEDATA WHERE LIFETIMEDIVENO BETWEEN 1 AND 5"), 5);
    EXPECT_EQ(ShownNumber(), 2);
    EXPECT_EQ(CurrentNumber(), 2);
    // The test never opened the Dive view; the deletion itself leads there.
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kDive);
    EXPECT_TRUE(frame->SmartBar->IsSelected("Dive"));
}

TEST_F(DiveCommands, DeletingTheOnlyDiveEmptiesTheListAndShowsPersonal) {
    Globals::LogDB->Execute("DELETE FROM DIVEDATA WHERE LIFETIMEDIVENO > 1");
    // The rows were deleted behind the cursor's back, so it is opened again to see a log of one
    // dive.
    MDI_Module::OpenDivesCursor();
    Yes();
    Click("DeleteDive");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    // An id of -1 means there is no current dive, and the "LTD" text is empty with it.
    EXPECT_EQ(MDI_Module::Nav().CurrentDiveID, -1);
    EXPECT_EQ(Ltd(), "");
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);

    // A dive view in an empty log is refused with text 463; Personal stays.
    Ok();
    View("Dive");
    EXPECT_EQ(Asked().last(), GetText(463));
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);
    // The bar has to fall back as well, or it would mark a view that is not the one on screen.
    EXPECT_TRUE(frame->SmartBar->IsSelected("Personal"));
    EXPECT_FALSE(frame->SmartBar->IsSelected("Dive"));
}

TEST_F(DiveCommands, MetricAndImperialSwitchOnlyForDivesWhoseModelAllowsIt) {
    // The first dives come from model 6877, which keeps its recorded units.
    ASSERT_EQ(MDI_Module::CurrentDive().ModelID, 6877);
    const QString before = Ltd();
    Click("Metric");
    // The flag is 1 for imperial and 0 for metric; it stays at 1 because this model refuses the
    // switch.
    EXPECT_EQ(Globals::UnitFlag, 1);
    EXPECT_EQ(Ltd(), before);

    Click("LastDive");
    ASSERT_EQ(MDI_Module::CurrentDive().ModelID, 6782);
    const QString date = Globals::LogDB->Scalar("SELECT DIVEDATE FROM DIVEDATA WHERE LIFETIMEDIVENO = 6").toString();
    // Cuts the stored year/month/day text by position: "2024/06/01" gives y 2024, m 06 and d 01.
    // Imperial then shows 06/01/2024 and metric 01/06/2024.
    const QString y = date.left(4), m = date.mid(5, 2), d = date.mid(8, 2);
    EXPECT_TRUE(Ltd().contains(m + "/" + d + "/" + y)) << Ltd().toStdString();

    Click("Metric");
    EXPECT_EQ(Globals::UnitFlag, 0);
    EXPECT_TRUE(Ltd().contains(d + "/" + m + "/" + y)) << Ltd().toStdString();
    EXPECT_FALSE(frame->SmartUI1->IsChecked("Imperial"));

    Click("Imperial");
    EXPECT_EQ(Globals::UnitFlag, 1);
    EXPECT_TRUE(Ltd().contains(m + "/" + d + "/" + y)) << Ltd().toStdString();
    EXPECT_FALSE(frame->SmartUI1->IsChecked("Metric"));
}

}  // namespace
