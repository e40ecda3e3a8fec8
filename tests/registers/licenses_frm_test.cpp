// The certifications window: adding, editing in place, deleting and the write-back
// when it closes, alone and as the drop-down of the owner's record view.
#include "people_fixture.h"

#include "platform/clock.h"
#include "registers/licenses_frm.h"
#include "registers/personal_frm.h"

#include <QTreeWidget>

namespace {

using peopletest::PeopleFixture;

// Cards are put into the LICENSES table first, then the window is opened on them, driven through
// EnterCell and its menu methods, and the table is read back. The window lists the cards with
// USERID 0, so a card of user 7 is in the log but not in the list.
class LicensesFrmTest : public PeopleFixture {
protected:
    // Writes past the window, so the date is not checked and must already be in the stored form,
    // year/month/day with two digits for month and day. AGENCY and CERTNO start empty. Returns the
    // new row's ID, by which the tests find the card again.
    int AddCard(int user, const QString& date, const QString& level, const QString& instructor = "") {
        log->Execute("INSERT INTO LICENSES (USERID, DATES, LEVELS, AGENCY, CERTNO, INSTRUCTOR) VALUES (?, ?, ?, '', '', ?)",
                     {user, date, level, instructor});
        return int(log->LastInsertId());
    }
    std::unique_ptr<LicensesFrm> Open() {
        auto form = std::make_unique<LicensesFrm>();
        form->Form_Load();
        return form;
    }
    static int Rows(const LicensesFrm& f) { return f.LicensesLst->topLevelItemCount(); }
    static QString Cell(const LicensesFrm& f, int row, int cell) { return f.LicensesLst->topLevelItem(row)->text(cell); }
    QString Today() { return platform::Clock::Current().Now().date().toString("yyyy/MM/dd"); }
};

// Unit flag 1 reads month/day/year and 0 reads day/month/year; the result is year/month/day. So
// "3/5/2004" gives 2004/03/05 with 1 and 2004/05/03 with 0. Blanks around the text are dropped. An
// empty result means refused: dots as separators, 31 as a month, 30 February, a two-digit year, a
// fourth part or no text.
TEST_F(LicensesFrmTest, StoredCardDatesAreValidZeroPaddedDates) {
    struct Case {
        const char* shown;
        int unitFlag;
        const char* stored;
    };
    const Case cases[] = {
        {"3/5/2004", 1, "2004/03/05"},  {"3/5/2004", 0, "2004/05/03"}, {"05/03/2004", 0, "2004/03/05"},
        {" 12/31/1999 ", 1, "1999/12/31"}, {"31/12/1999", 1, ""},      {"05.03.2004", 0, ""},
        {"2/30/2004", 1, ""},           {"3/5/04", 1, ""},            {"3/5/2004/1", 1, ""},
        {"", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(People::StoredCardDate(c.shown, c.unitFlag), c.stored) << c.shown << " " << c.unitFlag;
}

TEST_F(LicensesFrmTest, AddingNeverLeavesTwoBlankCardsAtTheEnd) {
    auto form = Open();
    EXPECT_EQ(Rows(*form), 0);
    EXPECT_EQ(form->SelectedRow(), -1);
    form->mnuAdd();
    ASSERT_EQ(Rows(*form), 1);
    EXPECT_EQ(form->SelectedRow(), 0);
    // The new card is in the table before the window closes, under USERID 0 with today's date and
    // an empty level.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES WHERE USERID = 0 AND DATES = ? AND LEVELS = ''", {Today()}), 1);
    EXPECT_EQ(People::StoredCardDate(Cell(*form, 0, kCellDate), Globals::UnitFlag), Today());
    // The last card still has no level, so Add creates no second one. Once a level is entered, the
    // next Add does, and selects the new row.
    form->mnuAdd();
    EXPECT_EQ(Rows(*form), 1);
    EXPECT_TRUE(form->EnterCell(0, kCellLevel, "Open Water"));
    form->mnuAdd();
    EXPECT_EQ(Rows(*form), 2);
    EXPECT_EQ(form->SelectedRow(), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES"), 2);
}

TEST_F(LicensesFrmTest, ABadDateIsRefusedAndAGoodOneStoredPadded) {
    Globals::UnitFlag = 0;
    const int id = AddCard(0, "2004/03/05", "Rescue");
    auto form = Open();
    ASSERT_EQ(Cell(*form, 0, kCellDate), "05/03/2004");
    for (const char* bad : {"05.03.2004", "31/02/2004", "next week"}) {
        // Emptied for each text, so that the count below is the one message of this attempt.
        dialogs.dialogs.clear();
        EXPECT_FALSE(form->EnterCell(0, kCellDate, bad)) << bad;
        EXPECT_EQ(Asked().size(), 1) << bad;
        EXPECT_EQ(Cell(*form, 0, kCellDate), "05/03/2004");
    }
    // With the day first this is 7 August: the cell pads it to 07/08/2010, and closing stores it
    // as 2010/08/07.
    EXPECT_TRUE(form->EnterCell(0, kCellDate, "7/8/2010"));
    EXPECT_EQ(Cell(*form, 0, kCellDate), "07/08/2010");
    EXPECT_TRUE(form->HasEdits());
    ASSERT_TRUE(form->Form_QueryUnload());
    EXPECT_EQ(Value("SELECT DATES FROM LICENSES WHERE ID = ?", {id}).toString(), "2010/08/07");
}

TEST_F(LicensesFrmTest, ClosingWritesTheCellsAsTypedAndRemovesEveryBlankCard) {
    const int mine = AddCard(0, "2004/03/05", "Rescue");
    const int blankOfMine = AddCard(0, "2006/01/01", "");
    const int blankOfOther = AddCard(7, "2006/01/01", "");
    auto form = Open();
    ASSERT_EQ(Rows(*form), 2);
    // The order of the two rows is not what is tested, so the card is found by its level.
    const int row = Cell(*form, 0, kCellLevel) == "Rescue" ? 0 : 1;
    form->EnterCell(row, kCellInstructor, "O'Brien ");
    // 24 digits are typed and the first 20 reach the table.
    form->EnterCell(row, kCellCertNo, "123456789012345678901234");
    ASSERT_TRUE(form->Form_QueryUnload());
    EXPECT_EQ(Value("SELECT INSTRUCTOR FROM LICENSES WHERE ID = ?", {mine}).toString(), "O'Brien ");
    EXPECT_EQ(Value("SELECT CERTNO FROM LICENSES WHERE ID = ?", {mine}).toString(), "12345678901234567890");
    // The blank card of user 7 goes too, though this window did not list it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES WHERE ID IN (?, ?)", {blankOfMine, blankOfOther}), 0);
}

TEST_F(LicensesFrmTest, AnEmptyListClosesWithoutTouchingTheLog) {
    // User 7's card leaves this list empty, and then closing skips the removal of blank cards that
    // the test above shows for a filled list.
    AddCard(7, "2006/01/01", "");
    auto form = Open();
    ASSERT_TRUE(form->Form_QueryUnload());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES"), 1);
}

TEST_F(LicensesFrmTest, DeleteRemovesTheSelectedCardOnlyWhenTheLogDid) {
    const int first = AddCard(0, "2004/03/05", "A");
    const int second = AddCard(0, "2005/03/05", "B");
    auto form = Open();
    form->mnuDelete();   // nothing selected yet
    EXPECT_EQ(Rows(*form), 2);

    form->LicensesLst->setCurrentItem(form->LicensesLst->topLevelItem(1));
    // The trigger makes SQLite abort the DELETE, so the window has to keep the row and show text
    // 299.
    log->Execute("CREATE TRIGGER refuse BEFORE DELETE ON LICENSES BEGIN SELECT RAISE(ABORT, 'no'); END");
    form->mnuDelete();
    EXPECT_EQ(Asked(), QStringList{Global_Functions::GetText(299)});
    EXPECT_EQ(Rows(*form), 2);
    log->Execute("DROP TRIGGER refuse");

    // The refused row is still selected, so no new selection is needed. After this delete the
    // remaining row takes the selection, and with the last one gone SelectedRow() is -1.
    form->mnuDelete();
    EXPECT_EQ(Rows(*form), 1);
    EXPECT_EQ(form->SelectedRow(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES WHERE ID = ?", {second}), 0);
    form->mnuDelete();
    EXPECT_EQ(Rows(*form), 0);
    EXPECT_EQ(form->SelectedRow(), -1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES WHERE ID = ?", {first}), 0);
}

// As the drop-down of the owner's record view.
TEST_F(LicensesFrmTest, EveryWayOutOfTheDropDownKeepsTheOwnersAndTheCardsEdits) {
    AddPerson(1, "Ann");
    auto view = std::make_unique<PersonalFrm>();
    view->InitInfo();
    // Still unsaved when the drop-down opens and closes, so it must survive the reload that
    // follows the closing.
    view->PInfo->EnterValue("NAME", "Ann Typed");
    view->PInfo->OpenDropDown("LICENSES");
    ASSERT_NE(view->Licenses(), nullptr);
    view->mnuAdd();   // the main window's popup command goes to the window
    view->Licenses()->EnterCell(0, kCellLevel, "Nitrox");
    EXPECT_TRUE(view->IsAnyChange());

    // Closing the drop-down writes the cards and reloads only the certification line.
    view->PInfo->CloseDropDown();
    EXPECT_EQ(view->Licenses(), nullptr);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES WHERE LEVELS = 'Nitrox'"), 1);
    EXPECT_TRUE(view->PInfo->Value("LICENSES").toString().contains("Nitrox"));
    EXPECT_EQ(view->PInfo->Value("NAME").toString(), "Ann Typed");

    // Leaving the view (also the way the program's exit goes) with the window open.
    view->PInfo->OpenDropDown("LICENSES");
    view->Licenses()->EnterCell(0, kCellAgency, "AG");
    // One call stores both: the card of the open window and the name still pending in the view.
    ASSERT_TRUE(view->SaveEdits());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES WHERE AGENCY = 'AG'"), 1);
    EXPECT_EQ(Value("SELECT NAME FROM USERINFO WHERE USERTYPE = 1").toString(), "Ann Typed");

    // A view closed without a save still writes the window's cards.
    view->PInfo->OpenDropDown("LICENSES");
    view->Licenses()->EnterCell(0, kCellInstructor, "Joe");
    view.reset();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LICENSES WHERE INSTRUCTOR = 'Joe'"), 1);
}

// A card the log refuses to store is neither lost nor reported as stored: the message
// is shown, the list keeps what was typed, and the next save writes it.
TEST_F(LicensesFrmTest, CardsTheLogRefusesStayWithTheirEditsForTheNextSave) {
    AddCard(0, "2010/06/01", "Open Water");
    auto view = std::make_unique<PersonalFrm>();
    view->InitInfo();
    view->PInfo->OpenDropDown("LICENSES");
    view->Licenses()->EnterCell(0, kCellLevel, "Rescue");
    log->Execute("CREATE TRIGGER REFUSE_CARDS BEFORE UPDATE ON LICENSES BEGIN SELECT RAISE(ABORT, 'locked'); END");
    // A recorder of its own, so that asked()[0] is the message of the refused close.
    testsupport::DialogsScope scope;
    view->PInfo->CloseDropDown();
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(299));
    // A refused write keeps the window open. After the successful save at the end it is gone.
    ASSERT_NE(view->Licenses(), nullptr);
    EXPECT_TRUE(view->IsAnyChange());
    EXPECT_FALSE(view->SaveEdits());   // still refused: the save says so
    view->PInfo->OpenDropDown("LICENSES");
    // The table still holds Open Water here, so this text can come only from the kept edits.
    EXPECT_EQ(Cell(*view->Licenses(), 0, kCellLevel), "Rescue");

    log->Execute("DROP TRIGGER REFUSE_CARDS");
    ASSERT_TRUE(view->SaveEdits());
    EXPECT_EQ(Value("SELECT LEVELS FROM LICENSES").toString(), "Rescue");
    EXPECT_EQ(view->Licenses(), nullptr);
}

TEST_F(LicensesFrmTest, AnUnreadableDateIsRefusedWithTheProgramsDateMessage) {
    AddCard(0, "2010/06/01", "Open Water");
    auto form = Open();
    // Read before the units change: a refusal must leave this very text, not one written anew in
    // the other date order.
    const QString shown = Cell(*form, 0, kCellDate);
    // Dots are refused in both date orders, but the message differs: text 355 for day first, 356
    // for month first.
    for (std::uint8_t unit : {std::uint8_t(0), std::uint8_t(1)}) {
        Globals::UnitFlag = unit;
        testsupport::DialogsScope scope;
        EXPECT_FALSE(form->EnterCell(0, kCellDate, "1.6.2010"));
        ASSERT_EQ(scope.dialogs.asked().size(), 1u);
        EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(unit == 1 ? 356 : 355));
        EXPECT_EQ(Cell(*form, 0, kCellDate), shown);   // the card keeps its date
    }
}

}  // namespace
