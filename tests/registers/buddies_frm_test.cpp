// The people view: its lists ticked per dive, Add and Delete, and the person record.
#include "people_fixture.h"
#include "support/real_box.h"

#include "registers/buddies_frm.h"
#include "registers/people_list.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

namespace {

using peopletest::Click;
using peopletest::PeopleFixture;

// Each test starts with two dives, two buddies and one crew member in the log and no links between
// them. The first dive is current, and no view is open yet.
class BuddiesFrmTest : public PeopleFixture {
protected:
    void SetUp() override {
        PeopleFixture::SetUp();
        dive1 = AddDive(1, 1);
        dive2 = AddDive(2, 2);
        ann = AddPerson(People::kBuddy, "Ann");
        bob = AddPerson(People::kBuddy, "Bob");
        carl = AddPerson(People::kCrew, "Carl");
        MDI_Module::Nav().CurrentDiveID = dive1;
    }
    // InitInfo fills the lists here, so a test that wants stored links or another current dive at
    // the start must set them up before calling this.
    std::unique_ptr<BuddiesFrm> Open() {
        auto view = std::make_unique<BuddiesFrm>();
        view->resize(700, 500);
        view->show();
        view->InitInfo();
        return view;
    }
    // The main window's reload after the current dive changed.
    void ShowDive(BuddiesFrm& view, int dive) {
        MDI_Module::Nav().CurrentDiveID = dive;
        view.InitInfo();
    }
    // The list finds a row by the person's ID written as text. Ticked and Tick use the result
    // unchecked, so the person must already be in that list.
    static QTreeWidgetItem* Item(PeopleList* list, int id) { return list->ItemOf(QString::number(id)); }
    static bool Ticked(PeopleList* list, int id) { return Item(list, id)->checkState(0) == Qt::Checked; }
    // Ticks or unticks a person and releases the mouse over the list, as a click does.
    static void Tick(PeopleList* list, int id, bool on) {
        // The tick has to be set before the click, because the release is what writes the list's
        // ticks to the log.
        Item(list, id)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        Click(list, Item(list, id));
    }
    // Table and column names cannot be bound as parameters, so they are joined into the SQL; pass
    // only fixed names. The sort by ID lets a test compare the result with a plain list.
    QList<int> Links(const QString& table, const QString& column, int dive) {
        QList<int> ids;
        auto rs = log->OpenRecordset("SELECT " + column + " FROM " + table + " WHERE DIVEID = ? ORDER BY " + column,
                                     db::RecordsetType::Snapshot, {dive});
        for (; !rs->IsEOF(); rs->MoveNext()) ids << rs->Field(0).toInt();
        return ids;
    }

    int dive1 = 0, dive2 = 0, ann = 0, bob = 0, carl = 0;
};

TEST_F(BuddiesFrmTest, TheTicksFollowTheCurrentDive) {
    auto view = Open();
    EXPECT_TRUE(frame.visible["Save"]);
    EXPECT_FALSE(frame.visible["Units"]);
    // Ann and Bob only: Carl is crew and belongs to the other list.
    ASSERT_EQ(view->BuddyList->topLevelItemCount(), 2);
    EXPECT_EQ(view->BuddyList->topLevelItem(0)->text(0), "Ann");

    Tick(view->BuddyList, ann, true);
    EXPECT_EQ(Links("BUDDIES", "BUDDYID", dive1), QList<int>{ann});

    // The second dive has no links yet, so the tick just given to Ann must disappear with the
    // reload.
    ShowDive(*view, dive2);
    EXPECT_FALSE(Ticked(view->BuddyList, ann));
    Tick(view->BuddyList, bob, true);
    Tick(view->CrewList, carl, true);
    EXPECT_EQ(Links("BUDDIES", "BUDDYID", dive2), QList<int>{bob});
    EXPECT_EQ(Links("CREWS", "CREWID", dive2), QList<int>{carl});

    ShowDive(*view, dive1);
    EXPECT_TRUE(Ticked(view->BuddyList, ann));
    EXPECT_FALSE(Ticked(view->BuddyList, bob));
    EXPECT_FALSE(Ticked(view->CrewList, carl));
    // Ticks and selection are separate: the reload brings back Ann's tick but leaves no row
    // selected, although her row was clicked earlier.
    EXPECT_TRUE(view->BuddyList->selectedItems().isEmpty());

    // A release rewrites only its own list's links; unticking removes the link.
    Tick(view->BuddyList, ann, false);
    EXPECT_TRUE(Links("BUDDIES", "BUDDYID", dive1).isEmpty());
    EXPECT_EQ(Links("CREWS", "CREWID", dive2), QList<int>{carl});
}

TEST_F(BuddiesFrmTest, WithoutACurrentDiveNothingCanBeTickedOrWritten) {
    // An ID of -1 means that no dive is current.
    MDI_Module::Nav().CurrentDiveID = -1;
    // A link stored under -1 would show up as a tick if the view looked up links for the absent
    // dive. It must also still be there, alone, at the end.
    log->Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (-1, ?)", {ann});
    auto view = Open();
    ASSERT_EQ(view->BuddyList->topLevelItemCount(), 2);
    EXPECT_FALSE(Ticked(view->BuddyList, ann));
    EXPECT_FALSE(Item(view->BuddyList, bob)->flags() & Qt::ItemIsUserCheckable);
    // setCheckState works in code even on an item the user cannot tick, so this release reaches
    // the view with Bob ticked and the view itself has to refuse the write.
    Tick(view->BuddyList, bob, true);
    EXPECT_EQ(Links("BUDDIES", "BUDDYID", -1), QList<int>{ann});
}

TEST_F(BuddiesFrmTest, AFailedRewriteKeepsTheStoredLinks) {
    log->Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {dive1, ann});
    auto view = Open();
    // Only inserts are refused. A rewrite that first deletes the dive's old links would lose Ann's
    // unless the whole rewrite is undone when the insert fails.
    log->Execute("CREATE TRIGGER refuse BEFORE INSERT ON BUDDIES BEGIN SELECT RAISE(ABORT, 'no'); END");
    Tick(view->BuddyList, bob, true);
    EXPECT_EQ(Asked(), QStringList{Global_Functions::GetText(299)});
    EXPECT_EQ(Links("BUDDIES", "BUDDYID", dive1), QList<int>{ann});
    // After the failure the list shows what is stored again, so Bob's new tick is taken back.
    EXPECT_TRUE(Ticked(view->BuddyList, ann));
    EXPECT_FALSE(Ticked(view->BuddyList, bob));
}

TEST_F(BuddiesFrmTest, PressingAListChoosesItsKindAndClearsTheOtherSelections) {
    auto view = Open();
    Click(view->BuddyList, Item(view->BuddyList, ann));
    EXPECT_EQ(People::CurrentPersonKind, People::kBuddy);
    EXPECT_EQ(People::CurrentPersonTag, "BUDDY");
    EXPECT_EQ(People::SelectedPersonID, ann);
    Click(view->CrewList, Item(view->CrewList, carl));
    EXPECT_EQ(People::CurrentPersonTag, "CREW");
    // Only one list holds a selection at a time, so the single SelectedPersonID cannot disagree
    // with what is highlighted.
    EXPECT_TRUE(view->BuddyList->selectedItems().isEmpty());
    EXPECT_EQ(view->CrewList->selectedItems().size(), 1);
    EXPECT_EQ(People::SelectedPersonID, carl);
}

TEST_F(BuddiesFrmTest, TheRightButtonOpensTheSharedMenuWithDeleteOnlyForAListWithPeople) {
    // The menu is not passed to the view. Its object names, and those of its actions, are what the
    // view can find it by, so they must stay as spelled and the menu must exist before the press.
    QMenu menu;
    menu.setObjectName("PopupMenu_Location_AddDelete");
    menu.addAction("Add")->setObjectName("PopupMenu_Location_Add");
    QAction* remove = menu.addAction("Delete");
    remove->setObjectName("PopupMenu_Location_Delete");
    auto view = Open();
    const QPointF corner(3, 3);
    // The captain list is empty, so there is no item to give to Click. The press goes straight to
    // the viewport, which is where an item view receives its mouse events.
    QMouseEvent press(QEvent::MouseButtonPress, corner, view->CaptainList->viewport()->mapToGlobal(corner),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view->CaptainList->viewport(), &press);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(remove->isEnabled());
    menu.hide();
    Click(view->BuddyList, Item(view->BuddyList, ann), Qt::RightButton);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(People::CurrentPersonKind, People::kBuddy);
    menu.hide();
}

TEST_F(BuddiesFrmTest, AddAsksForANameAndListsTheNewPerson) {
    auto view = Open();
    // mnuAdd takes the kind of the new person from this shared state, which pressing a list would
    // otherwise set.
    People::CurrentPersonKind = People::kCaptain;
    People::CurrentPersonTag = "CAPTAIN";
    struct Case {
        bool accepted;
        const char* answer;
        int captains;   // afterwards
    };
    // The cases share one log, so the counts add up: a cancelled box and an empty answer add
    // nobody, two blanks count as a name (1), and "Dan" is added twice (2, then 3) because equal
    // names are allowed.
    const Case cases[] = {{false, "", 0}, {true, "", 0}, {true, "  ", 1}, {true, "Dan", 2}, {true, "Dan", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Forgets the question of the previous case, so that exactly one is counted below.
        dialogs.dialogs.clear();
        dialogs.dialogs.Then({-1, c.accepted, c.answer, {}});
        view->mnuAdd();
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, Global_Functions::GetText(252));
        EXPECT_EQ(dialogs.dialogs.asked()[0].request.title, Global_Functions::GetText(558));
        EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 2"), c.captains);
        EXPECT_EQ(view->CaptainList->topLevelItemCount(), c.captains);
    }
    EXPECT_EQ(view->CaptainList->topLevelItem(0)->text(0), "  ");
    // The comparison with '' would not match NULL, so this also shows that a new record gets empty
    // text in the fields nobody filled in.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE NAME = 'Dan' AND CITY = '' AND ALLERGIES = ''"), 2);
}

TEST_F(BuddiesFrmTest, DeletingAPersonRemovesTheirLinksFromEveryDive) {
    for (int dive : {dive1, dive2}) log->Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {dive, ann});
    log->Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {dive1, bob});
    auto view = Open();

    People::CurrentPersonKind = People::kBuddy;
    People::CurrentPersonTag = "BUDDY";
    view->mnuDelete();   // nobody selected: nothing is asked
    EXPECT_TRUE(Asked().isEmpty());

    Click(view->BuddyList, Item(view->BuddyList, ann));
    // Leaves an unsaved edit in Ann's record, which the deletion must discard rather than write or
    // keep pending.
    view->PInfo->EnterValue("CITY", "Gozo");
    dialogs.dialogs.ThenClick(1);   // No
    view->mnuDelete();
    EXPECT_EQ(Asked(), QStringList{Global_Functions::GetText(635) + " Ann?"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERID = ?", {ann}), 1);
    // The real box starts on No: a Return keeps the person.
    const testsupport::RealBox box = testsupport::KeyOnRealBox([&] { view->mnuDelete(); });
    EXPECT_EQ(box.text, Global_Functions::GetText(635) + " Ann?");
    // The second button, index 1, is the same No that ThenClick(1) chose above.
    EXPECT_EQ(box.startsOn, "Command1_1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERID = ?", {ann}), 1);

    dialogs.dialogs.ThenClick(0);   // Yes
    view->mnuDelete();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERID = ?", {ann}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM BUDDIES WHERE BUDDYID = ?", {ann}), 0);
    // Bob was on the same dive, and his link must survive the removal of Ann's.
    EXPECT_EQ(Links("BUDDIES", "BUDDYID", dive1), QList<int>{bob});
    ASSERT_EQ(view->BuddyList->topLevelItemCount(), 1);
    // The record of the deleted person is no longer shown.
    EXPECT_EQ(People::SelectedPersonID, 0);
    EXPECT_TRUE(view->PInfo->Value("CITY").toString().isEmpty());
    EXPECT_FALSE(MDI_Module::Nav().BuddyInfoChanged);
}

TEST_F(BuddiesFrmTest, AFailedDeleteRemovesNeither) {
    log->Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {dive1, ann});
    auto view = Open();
    Click(view->BuddyList, Item(view->BuddyList, ann));
    // Refuses the deletion of the person but not of the links, so the links survive only if both
    // deletions succeed or fail together.
    log->Execute("CREATE TRIGGER refuse BEFORE DELETE ON USERINFO BEGIN SELECT RAISE(ABORT, 'no'); END");
    dialogs.dialogs.ThenClick(0);
    view->mnuDelete();
    // The last message is checked because the confirmation question was asked before it.
    EXPECT_EQ(Asked().last(), Global_Functions::GetText(284));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERID = ?", {ann}), 1);
    EXPECT_EQ(Links("BUDDIES", "BUDDYID", dive1), QList<int>{ann});
}

TEST_F(BuddiesFrmTest, ThePersonRecordIsWrittenBeforeAnotherPersonIsShown) {
    // The blanks before the name must reach the grid untrimmed. The PHONE column gets a marker to
    // show whether a save touches it.
    log->Execute("UPDATE USERINFO SET NAME = '  Ann', PHONE = 'keep' WHERE USERID = ?", {ann});
    auto view = Open();
    EXPECT_EQ(view->PInfo->Keys().size(), 20);   // 22 rows, the two blank ones without a key
    EXPECT_FALSE(view->PInfo->HasItem("LICENSES"));
    EXPECT_EQ(view->PInfo->Caption("NAME"), Global_Functions::GetText(414) + "\t");

    Click(view->BuddyList, Item(view->BuddyList, ann));
    EXPECT_EQ(view->PInfo->Value("NAME").toString(), "  Ann");
    const QString digits = "  0123456789012345678901  ";
    view->PInfo->EnterValue("PHONE", digits);
    view->PInfo->EnterValue("CITY", digits);
    EXPECT_TRUE(view->IsAnyChange());

    // Choosing Carl makes the view save Ann's edits first, which also clears the change flag.
    Click(view->CrewList, Item(view->CrewList, carl));
    EXPECT_FALSE(MDI_Module::Nav().BuddyInfoChanged);
    // The grid's PHONE row is stored in the HOME column, trimmed and cut to 20 characters: the 22
    // digits lose their last two. CITY keeps the same text whole, blanks included, and the PHONE
    // column is left alone.
    EXPECT_EQ(Value("SELECT HOME FROM USERINFO WHERE USERID = ?", {ann}).toString(), "01234567890123456789");
    EXPECT_EQ(Value("SELECT CITY FROM USERINFO WHERE USERID = ?", {ann}).toString(), digits);
    EXPECT_EQ(Value("SELECT PHONE FROM USERINFO WHERE USERID = ?", {ann}).toString(), "keep");
    EXPECT_EQ(view->PInfo->Value("NAME").toString(), "Carl");
}

TEST_F(BuddiesFrmTest, AClickInTheGridMarksTheRecordChanged) {
    auto view = Open();
    // Nobody shown: a save writes nothing.
    view->PInfo->EnterValue("CITY", "Nowhere");
    // Having nobody to save counts as success, not as a failed write.
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE CITY = 'Nowhere'"), 0);

    Click(view->BuddyList, Item(view->BuddyList, bob));
    EXPECT_FALSE(view->IsAnyChange());
    // Opening the editor is enough to mark the record changed, before anything is typed. This
    // first row is the name, as the stored value below shows.
    Click(view->PInfo, view->PInfo->topLevelItem(0)->child(0));
    EXPECT_TRUE(view->IsAnyChange());
    auto* editor = qobject_cast<QLineEdit*>(view->PInfo->Editor());
    ASSERT_NE(editor, nullptr);
    // The new text exists only in the open editor, so SaveEdits has to collect it from there.
    editor->setText("Bobby");
    EXPECT_TRUE(view->SaveEdits());
    EXPECT_FALSE(view->IsAnyChange());
    EXPECT_EQ(Value("SELECT NAME FROM USERINFO WHERE USERID = ?", {bob}).toString(), "Bobby");
}

TEST_F(BuddiesFrmTest, AFailedWriteIsReportedAndKeepsThePersonOnShow) {
    auto view = Open();
    Click(view->BuddyList, Item(view->BuddyList, ann));
    view->PInfo->EnterValue("CITY", "Gozo");
    log->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON USERINFO BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The save that precedes the switch fails, so Carl must not be shown: Ann stays selected with
    // her edit on screen and still pending.
    Click(view->CrewList, Item(view->CrewList, carl));
    EXPECT_EQ(Asked(), QStringList{Global_Functions::GetText(299)});
    EXPECT_TRUE(MDI_Module::Nav().BuddyInfoChanged);
    EXPECT_EQ(People::SelectedPersonID, ann);
    EXPECT_EQ(view->PInfo->Value("CITY").toString(), "Gozo");
    // The trigger is still in place, so a second attempt fails too and reports it through the
    // return value.
    EXPECT_FALSE(view->SaveEdits());
}

}  // namespace
