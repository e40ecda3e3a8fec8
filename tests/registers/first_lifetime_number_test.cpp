// The lifetime number of the first dive in the owner's record view: its checks and the
// shift of every dive's number.
#include "people_fixture.h"

#include "registers/personal_frm.h"

#include <QLineEdit>

namespace {

using peopletest::PeopleFixture;

// Checks how a new first lifetime number, entered as item BLTN of the record view, moves the
// numbers of the dives already logged. Each test starts from five dives numbered 1, 2, 3, 5, 5 and
// a view loaded after they were added. It enters or types a value, usually saves, then compares
// the dive rows, the store's FirstLTDN and PrevFirstLTDN, the shown item and the messages asked.
class FirstLifetimeNumberTest : public PeopleFixture {
protected:
    void SetUp() override {
        PeopleFixture::SetUp();
        // Numbers with a gap and a shared number, dived in that order.
        for (auto [ltdn, day] : {std::pair{1, 1}, {2, 2}, {3, 3}, {5, 4}, {5, 5}}) ids.push_back(AddDive(ltdn, day));
        view = std::make_unique<PersonalFrm>();
        view->InitInfo();
    }
    std::vector<int> Numbers() {
        std::vector<int> n;
        for (int id : ids) n.push_back(Value("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {id}).toInt());
        return n;
    }
    QString Shown() { return view->PInfo->Value("BLTN").toString(); }
    int Rejections() { return int(Asked().count(Global_Functions::GetText(709))); }
    logstore::LogStore& store = logstore::LogStore::Instance();

    // In the order the dives were added, so Numbers() can be compared position by position.
    std::vector<int> ids;
    std::unique_ptr<PersonalFrm> view;
};

// The difference between new and old first number is added to each dive: 1 to 101 adds 100, so 5,
// 5 becomes 105, 105 and both the gap and the shared number survive.
TEST_F(FirstLifetimeNumberTest, ANewFirstNumberShiftsEveryDiveAndKeepsTheirOrder) {
    view->PInfo->EnterValue("BLTN", "101");
    ASSERT_TRUE(view->SaveEdits());
    EXPECT_EQ(Numbers(), (std::vector<int>{101, 102, 103, 105, 105}));
    EXPECT_EQ(store.FirstLTDN, 101);
    // Both fields move together on a successful save; the next entry, 1, then shifts by -100 from
    // 101.
    EXPECT_EQ(store.PrevFirstLTDN, 101);
    EXPECT_EQ(Rejections(), 0);

    view->PInfo->EnterValue("BLTN", "1");
    view->SaveEdits();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 5, 5}));

    // The leading number of the text counts.
    view->PInfo->EnterValue("BLTN", "25 dives");
    view->SaveEdits();
    EXPECT_EQ(Numbers(), (std::vector<int>{25, 26, 27, 29, 29}));
}

TEST_F(FirstLifetimeNumberTest, SavingRefusesNumbersOutOfRangeAndKeepsTheDives) {
    struct Case {
        const char* typed;
        const char* shownAfter;   // the item after the save
    };
    // The first four keep the typed text after the refusal, the two largest fall back to the
    // stored 1.
    const Case cases[] = {
        {"0", "0"}, {"-5", "-5"}, {"abc", "abc"}, {"999999.7", "999999.7"}, {"1000000", "1"}, {"2500000", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Rejections() counts over the recorded messages, so each case has to start from none.
        dialogs.dialogs.clear();
        view->PInfo->EnterValue("BLTN", c.typed);
        view->SaveEdits();
        // One message for entry and save together, not one for each.
        EXPECT_EQ(Rejections(), 1);
        EXPECT_EQ(Shown(), c.shownAfter);
        EXPECT_EQ(store.FirstLTDN, 1);
        EXPECT_EQ(store.PrevFirstLTDN, 1);
        EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 5, 5}));
    }
}

// No SaveEdits() here: the entry itself triggers the message, restores 1 and keeps the item
// selected.
TEST_F(FirstLifetimeNumberTest, EmptyingTheItemIsRefusedAtOnce) {
    view->PInfo->EnterValue("BLTN", "");
    EXPECT_EQ(Rejections(), 1);
    EXPECT_EQ(Shown(), "1");
    EXPECT_EQ(view->PInfo->SelectedKey(), "BLTN");
}

TEST_F(FirstLifetimeNumberTest, TypingATooLargeOrNonNumericValueIsRefusedWhileTyping) {
    struct Case {
        const char* typed;
        int rejections;
    };
    const Case cases[] = {{"1000000", 1}, {"12x", 1}, {"999999", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.dialogs.clear();
        view->PInfo->EditItem("BLTN");
        auto* editor = qobject_cast<QLineEdit*>(view->PInfo->Editor());
        ASSERT_NE(editor, nullptr);
        editor->clear();
        peopletest::Type(editor, c.typed);
        EXPECT_EQ(Rejections(), c.rejections);
        // An accepted 999999 is still being edited, so only refused cases are back at 1.
        if (c.rejections) {
            EXPECT_EQ(view->PInfo->Text("BLTN"), "1");
        }
        view->PInfo->CommitEdit();
    }
}

TEST_F(FirstLifetimeNumberTest, AFailedRenumberingIsReportedAndChangesNothing) {
    // The trigger aborts an update of the number column, which makes the renumbering fail inside
    // the database.
    log->Execute("CREATE TRIGGER refuse BEFORE UPDATE OF LIFETIMEDIVENO ON DIVEDATA BEGIN SELECT RAISE(ABORT, 'no'); END");
    view->PInfo->EnterValue("BLTN", "101");
    view->SaveEdits();
    // Compares the whole list, so a second message would fail the test too.
    EXPECT_EQ(Asked(), QStringList{Global_Functions::GetText(299)});
    EXPECT_EQ(store.FirstLTDN, 1);
    EXPECT_EQ(store.PrevFirstLTDN, 1);
    EXPECT_EQ(Shown(), "1");
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 5, 5}));
}

TEST_F(FirstLifetimeNumberTest, ALogWithoutDivesKeepsTheNewNumberForLaterDives) {
    // Removed after the view was loaded, so the save has no row to renumber yet must still succeed
    // and store 40.
    log->Execute("DELETE FROM DIVEDATA");
    view->PInfo->EnterValue("BLTN", "40");
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(store.FirstLTDN, 40);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
}

}  // namespace
