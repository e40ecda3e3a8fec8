/*
 * Checks what happens to typed entries and to an unsaved new dive when a view is left, shown
 * again, printed or refreshed. The fixture's frame supplies a fake view whose changed, invalid and
 * saveOk flags steer the routine, and a DialogsScope answers its questions. The tests then compare
 * Nav(), the DIVEDATA rows and the frame's recorded calls. LeaveView handles one named view, while
 * LeaveShownView takes the reason for leaving and decides from it whether to ask, save, drop, stay
 * or unload; a table of cases covers the combinations.
 */
#include "navigation/view_switching.h"

#include "common/registry_files_shell.h"
#include "navigation/dive_records.h"
#include "navigation/dive_tools.h"
#include "navigation/guard_event.h"
#include "nav_fixture.h"

#include <QCoreApplication>
#include <new>
#include <stdexcept>

using namespace MDI_Module;
using namespace navigation;
using navtest::Dive;

namespace {

// Reads the same program key that leaving a view writes to, so a test can see which settings were
// stored.
QString Registry(const char* name) {
    return Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(), name);
}
void SetRegistry(const char* name, const QString& value) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(), name, 1, value);
}

class ViewSwitchingTest : public navtest::NavFixture {
protected:
    // Three dives, the cursor open on the first, and a new dive added by hand shown in
    // the Dive view with typed entries.
    navtest::FakeView* NewDiveInDiveView() {
        ids = ThreeDives();
        OpenDivesCursor();
        // One past the numbers 1 to 3 taken by the three dives; it is set before InitialNewDive in
        // each test that adds a new dive.
        Nav().DiveLTDRange[1] = 4;
        EXPECT_TRUE(InitialNewDive());
        EXPECT_TRUE(PositionOnNewDive());
        // Opened last, so the recorded calls start empty when the test acts.
        navtest::FakeView* view = frame.Open(kDive);
        view->changed = true;
        return view;
    }
    std::vector<int> ids;
};

TEST_F(ViewSwitchingTest, LeavingTheDiveViewSavesANewDiveOnYes) {
    ASSERT_FALSE(Global_Functions::GetText(231).isEmpty());
    NewDiveInDiveView();
    // Taken before leaving, so that the row can still be looked up once the new dive is settled.
    const int newId = Nav().NewDiveID;
    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(0);
    EXPECT_TRUE(LeaveView(kDive));
    // The view is gone by now, so its save count comes from the frame, which noted it at
    // unloading.
    EXPECT_EQ(frame.savesOfUnloaded, 1);
    EXPECT_EQ(frame.Loaded(), nullptr);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {newId}), 1);
    EXPECT_FALSE(Nav().NewDiveUnsaved);
    EXPECT_EQ(Nav().OpenViewNo, 0);
    EXPECT_FALSE(frame.visible["Save"]);
    EXPECT_FALSE(frame.selected["Dive"]);
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(231));
    EXPECT_EQ(scope.dialogs.asked()[0].request.title, Global_Functions::GetText(605));
}

TEST_F(ViewSwitchingTest, LeavingTheDiveViewDropsOnlyTheNewDiveOnNo) {
    NewDiveInDiveView();
    const int newId = Nav().NewDiveID;
    // "0" stands for nothing to store: LastLocation still reads "kept" afterwards, whereas the "9"
    // for the dive site is written.
    Nav().RegLastLocation = "0";
    Nav().RegLastDiveSite = "9";
    Nav().RegLastPhotoPath = "/photos/2012";
    Nav().RegDiveTabs[0] = 2;
    SetRegistry("LastLocation", "kept");
    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(1);
    EXPECT_TRUE(LeaveView(kDive));
    // One question only: the dropped dive's entries are not offered for another dive.
    EXPECT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {newId}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 3);
    EXPECT_EQ(Nav().CurrentDiveID, ids[0]);
    // The cursor and CurrentDiveID must agree on the first dive again, because the row they stood
    // on has been deleted.
    EXPECT_EQ(CursorDiveId(), ids[0]);
    EXPECT_FALSE(Nav().NewDiveUnsaved);
    EXPECT_EQ(Nav().DiveEditState, kNoEdits);
    EXPECT_EQ(frame.Loaded(), nullptr);
    EXPECT_EQ(Nav().OpenViewNo, 0);
    EXPECT_EQ(Nav().CurrentView, 0);
    EXPECT_EQ(Registry("DiveT1"), "2");
    EXPECT_EQ(Registry("LastPhotoPath"), "/photos/2012");
    EXPECT_EQ(Registry("LastDiveSite"), "9");
    EXPECT_EQ(Registry("LastLocation"), "kept");
}

// LeaveView asks only about a new dive. Edits to a dive already stored raise no question here,
// unlike in LeaveShownView with Leave::ViewSwitch.
TEST_F(ViewSwitchingTest, LeavingTheDiveViewAsksNothingWithoutANewDive) {
    ThreeDives();
    OpenDivesCursor();
    navtest::FakeView* view = frame.Open(kDive);
    view->changed = true;
    Nav().DiveEditState = kEditsPending;
    EXPECT_TRUE(LeaveView(kDive));   // no dialog is scripted: any question fails the test
    EXPECT_EQ(frame.Loaded(), nullptr);
}

// A refused save must stop the leaving before the unload; otherwise the typed entries would be
// lost with the view.
TEST_F(ViewSwitchingTest, ARefusedSaveKeepsTheViewAndItsNewDive) {
    navtest::FakeView* view = NewDiveInDiveView();
    view->saveOk = false;
    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(0);
    EXPECT_FALSE(LeaveView(kDive));
    EXPECT_EQ(frame.Loaded(), view);
    EXPECT_EQ(Nav().OpenViewNo, kDive);
    EXPECT_TRUE(Nav().NewDiveUnsaved);
}

TEST_F(ViewSwitchingTest, LeavingOtherViews) {
    // A view that is not the loaded one is left alone.
    frame.Open(kGear);
    EXPECT_TRUE(LeaveView(kLocation));
    EXPECT_TRUE(LeaveView(0));
    EXPECT_EQ(frame.Loaded()->saves, 0);
    EXPECT_TRUE(frame.calls.isEmpty());

    // Personal saves even without changes; the dive tools follow whether there are dives.
    frame.Open(kPersonal);
    LeaveView(kPersonal);
    EXPECT_EQ(frame.savesOfUnloaded, 1);
    // The order matters: the view is unloaded first, and then its item in the view bar is
    // deselected.
    EXPECT_EQ(frame.calls, QStringList({"unload 1", "deselect Personal"}));
    // Without dives the tools are not touched at all, not even to hide them.
    EXPECT_TRUE(frame.visible.empty());
    ThreeDives();
    OpenDivesCursor();
    frame.Open(kPersonal);
    LeaveView(kPersonal);
    EXPECT_TRUE(frame.visible["AddDive"]);
    EXPECT_FALSE(frame.visible["Sort"]);

    // Buddies saves only what changed, and keeps CurrentView.
    navtest::FakeView* buddies = frame.Open(kBuddies);
    buddies->saveOk = false;
    Nav().BuddyInfoChanged = true;
    // The save is refused, so the view stays. Once BuddyInfoChanged is cleared no save is tried,
    // and saveOk = false no longer matters.
    EXPECT_FALSE(LeaveView(kBuddies));
    EXPECT_EQ(frame.Loaded(), buddies);
    EXPECT_EQ(buddies->saves, 1);
    Nav().BuddyInfoChanged = false;
    EXPECT_TRUE(LeaveView(kBuddies));
    // The Dive view resets CurrentView to 0 when it is left; this view resets only OpenViewNo.
    EXPECT_EQ(Nav().CurrentView, kBuddies);
    EXPECT_EQ(Nav().OpenViewNo, 0);

    // Details deselects its item.
    frame.Open(kDetails);
    LeaveView(kDetails);
    EXPECT_FALSE(frame.selected["Details"]);
    EXPECT_EQ(frame.Loaded(), nullptr);
}

TEST_F(ViewSwitchingTest, ShowingAViewAgain) {
    // With no dive to show, the selection goes to Personal, and no view is opened.
    ShowView(kDive);   // no current dive
    EXPECT_EQ(frame.calls, QStringList({"deselect Personal", "select Personal"}));
    frame.calls.clear();

    frame.Open(kDiveComputer);
    // Set to true by hand, so the false below proves that the tool was really hidden.
    frame.visible["PDCSettings"] = true;
    // Asking for this view while it is loaded closes it.
    ShowView(kDiveComputer);
    EXPECT_EQ(frame.Loaded(), nullptr);
    EXPECT_FALSE(frame.visible["PDCSettings"]);

    ThreeDives();
    OpenDivesCursor();
    navtest::FakeView* dive = frame.Open(kDive);
    dive->changed = true;
    ShowView(kDive);
    EXPECT_EQ(dive->saves, 1);
    EXPECT_EQ(frame.calls.last(), "show 3");

    // Removes the view without ViewUnloaded, so Nav() still has the Dive view as open when Queries
    // is asked for.
    frame.view.reset();
    ShowView(kQueries);
    ASSERT_NE(frame.Loaded(), nullptr);
    EXPECT_EQ(frame.Loaded()->initUnits, 1);
    EXPECT_EQ(Nav().CurrentView, kQueries);
}

TEST_F(ViewSwitchingTest, SavingBeforePrintingSavesOnlyWhatChanged) {
    ThreeDives();
    OpenDivesCursor();
    navtest::FakeView* personal = frame.Open(kPersonal);
    SavePendingEdits(kPersonal);
    EXPECT_EQ(personal->saves, 0);
    // Personal goes by this shared flag, while the Dive view below goes by its own IsAnyChange().
    Nav().BuddyInfoChanged = true;
    SavePendingEdits(kPersonal);
    EXPECT_EQ(personal->saves, 1);

    navtest::FakeView* dive = frame.Open(kDive);
    SavePendingEdits(kDive);
    EXPECT_EQ(dive->saves, 0);
    dive->changed = true;
    // A number the log does not hold: reading 1 afterwards proves that the dive was loaded again
    // after the save.
    CurrentDive().LifeTimeDiveNo = 99;
    SavePendingEdits(kDive);
    EXPECT_EQ(dive->saves, 1);
    EXPECT_EQ(CurrentDive().LifeTimeDiveNo.toInt(), 1);   // reloaded for the print job
}

TEST_F(ViewSwitchingTest, OpeningAViewAfterEveryDiveWasDeleted) {
    frame.Open(kPersonal);
    // The wanted view is already open, so nothing may be called.
    ResetViewsAfterDeleteAll(kPersonal);
    EXPECT_TRUE(frame.calls.isEmpty());
    EXPECT_TRUE(frame.visible.empty());

    frame.Open(kGear);
    // From any other view the frame has to change over to Personal, and the tools that need a dive
    // are hidden.
    ResetViewsAfterDeleteAll(kPersonal);
    EXPECT_EQ(frame.Loaded()->ViewNumber(), kPersonal);
    EXPECT_FALSE(frame.visible["LTD"]);
    EXPECT_FALSE(frame.visible["PDCSettings"]);
}

TEST_F(ViewSwitchingTest, ViewBarKeysAreExact) {
    // Both case and the whole word count: "personal" and "Dives" give -1, as does an empty key.
    const std::pair<const char*, int> cases[] = {{"Personal", 1}, {"DiveComputer", 2}, {"Dive", 3}, {"Queries", 9},
                                                 {"personal", -1}, {"", -1},           {"Dives", -1}};
    for (const auto& [key, number] : cases) EXPECT_EQ(SelectedForm(key), number) << key;
}

TEST_F(ViewSwitchingTest, RefreshAfterAMoveAsksOnlyWhenAskedAndEdited) {
    ThreeDives();
    OpenDivesCursor();
    navtest::FakeView* dive = frame.Open(kDive);
    dive->changed = true;
    Nav().DiveEditState = kEditsPending;

    UpdateMDIInfo(false);   // never asks
    EXPECT_EQ(dive->inits, 1);

    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(0);
    // Yes saves first and then reloads the view, so inits goes from 1 to 2 with a single save.
    UpdateMDIInfo(true);
    EXPECT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(dive->saves, 1);
    EXPECT_EQ(Nav().DiveEditState, kNoEdits);
    EXPECT_EQ(dive->inits, 2);

    // An invalid entry keeps the diver on it: no reload, the edits stay pending.
    dive->changed = false;
    // The fake view turns this into kInvalidEntry when it is asked for changes. No further answer
    // is scripted, so the stop has to come without a question.
    dive->invalid = true;
    Nav().DiveEditState = kEditsPending;
    UpdateMDIInfo(true);
    EXPECT_EQ(dive->inits, 2);
    EXPECT_EQ(Nav().DiveEditState, kInvalidEntry);
}

TEST_F(ViewSwitchingTest, TheDiveListDropDownDropsANewDiveOnNo) {
    navtest::FakeView* view = NewDiveInDiveView();
    // With no changed entries left, the unsaved new dive alone must raise the question.
    view->changed = false;
    const int newId = Nav().NewDiveID;
    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(1);
    EXPECT_TRUE(PrepareDiveListDropDown());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {newId}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 3);
    EXPECT_FALSE(Nav().NewDiveUnsaved);

    view->invalid = true;
    Nav().DiveEditState = kEditsPending;
    // False keeps the list closed, so no other dive can be picked over an invalid entry.
    EXPECT_FALSE(PrepareDiveListDropDown());
}

TEST_F(ViewSwitchingTest, DiveToolsAndStatusBar) {
    HideDiveTools();
    EXPECT_FALSE(frame.visible["PDCSettings"]);
    ShowDiveTools();   // no current dive: nothing changes
    EXPECT_FALSE(frame.visible["LTD"]);

    // The id alone decides whether the tools are shown; no dive with this id is stored.
    Nav().CurrentDiveID = 5;
    // Both start as visible, so the checks below show that ShowDiveTools hides them.
    frame.visible["Sort"] = frame.visible["PDCSettings"] = true;
    ShowDiveTools();
    for (const char* key : {"LTD", "AddDive", "DeleteDive", "DeleteAllDives", "FirstDive", "LastDive", "PrevDive",
                            "NextDive", "Blank1", "Blank2"})
        EXPECT_TRUE(frame.visible[key]) << key;
    EXPECT_FALSE(frame.visible["Sort"]);
    EXPECT_FALSE(frame.visible["PDCSettings"]);

    HideDiveTools();
    // Enabling and showing are separate: Sort becomes enabled but stays hidden.
    EnableDiveNavigation();
    EXPECT_TRUE(frame.enabled["Sort"]);
    EXPECT_FALSE(frame.visible["Sort"]);

    UpdateDiveStatusBar(12, "14/07/2012", "09:30", 1, "TQ03", 1, "Reef Bay", "");
    EXPECT_EQ(frame.panels["LTDN"], std::make_pair(QString("LTDN#: 12"), true));
    EXPECT_EQ(frame.panels["Model"].first, Global_Functions::GetText(411) + ": TQ03");
    EXPECT_EQ(frame.panels["Location"], std::make_pair(Global_Functions::GetText(382) + ": Reef Bay", true));
    // An empty site hides its panel, although the label text is still set.
    EXPECT_EQ(frame.panels["Site"], std::make_pair(Global_Functions::GetText(217) + ": ", false));
    ShowStatusBar();
    EXPECT_TRUE(frame.statusBarVisible);
    HideStatusBar();
    EXPECT_FALSE(frame.statusBarVisible);
}

// --- the one way out of a view ---

struct LeaveCase {
    const char* name;
    Leave why;
    int view;
    bool changed = false;
    bool invalid = false;
    bool newDive = false;
    int answer = -1;        // the answer to 231 (0 Yes, 1 No); -1: no question expected
    bool saveOk = true;
    bool left = true;       // LeaveShownView's answer
    int saves = 0;
    bool unloaded = false;
};

// Move, Units, Save and Print keep the view loaded, while ViewSwitch and OpenLog unload it. An
// edited dive is asked about on Move, ViewSwitch, Exit and OpenLog; Units saves it without asking.
// DeleteDive ignores even an invalid entry, since the dive goes anyway. Location saves without
// reported changes (saves is 1 with changed false), and a refusal there keeps the view. DeleteAll
// unloads Location but leaves Personal open.
const LeaveCase kLeaveCases[] = {
    {"MoveAsksAndSavesOnYes", Leave::Move, kDive, true, false, false, 0, true, true, 1, false},
    {"MoveAsksAndDropsOnNo", Leave::Move, kDive, true, false, false, 1, true, true, 0, false},
    {"MoveStaysOnAnInvalidEntry", Leave::Move, kDive, false, true, false, -1, true, false, 0, false},
    {"ViewSwitchSavesOnYesAndUnloads", Leave::ViewSwitch, kDive, true, false, false, 0, true, true, 1, true},
    {"ViewSwitchStaysOnAnInvalidEntry", Leave::ViewSwitch, kDive, false, true, false, -1, true, false, 0, false},
    {"ViewSwitchAsksOnceAboutANewDive", Leave::ViewSwitch, kDive, false, false, true, 1, true, true, 0, true},
    {"ExitStaysWhenTheSaveIsRefused", Leave::Exit, kDive, true, false, false, 0, false, false, 1, false},
    {"OpenLogAsksAndUnloads", Leave::OpenLog, kDive, true, false, false, 0, true, true, 1, true},
    {"UnitsSaveWithoutAQuestion", Leave::Units, kDive, true, false, false, -1, true, true, 1, false},
    {"UnitsLeaveAnUneditedNewDiveAlone", Leave::Units, kDive, false, false, true, -1, true, true, 0, false},
    {"UnitsStayOnAnInvalidEntry", Leave::Units, kDive, false, true, false, -1, true, false, 0, false},
    {"SaveWritesAnUneditedNewDive", Leave::Save, kDive, false, false, true, -1, true, true, 1, false},
    {"AddDiveStaysOnAnInvalidEntry", Leave::AddDive, kDive, false, true, true, -1, true, false, 0, false},
    {"DeleteDropsEvenAnInvalidEntry", Leave::DeleteDive, kDive, true, true, false, -1, true, true, 0, true},
    {"DeleteAllKeepsThePersonalView", Leave::DeleteAll, kPersonal, false, false, false, -1, true, true, 0, false},
    {"DeleteAllLeavesTheLocationView", Leave::DeleteAll, kLocation, false, false, false, -1, true, true, 1, true},
    {"MoveSavesTheLocationView", Leave::Move, kLocation, false, false, false, -1, true, true, 1, false},
    {"MoveSavesNothingOfTheBuddiesView", Leave::Move, kBuddies, false, false, false, -1, true, true, 0, false},
    {"SaveSavesThePersonalView", Leave::Save, kPersonal, false, false, false, -1, true, true, 1, false},
    {"PrintSavesAnUnchangedBuddyNot", Leave::Print, kBuddies, false, false, false, -1, true, true, 0, false},
    {"ARefusedLocationSaveStays", Leave::ViewSwitch, kLocation, false, false, false, -1, false, false, 1, false},
};

class LeaveShownViewTest : public ViewSwitchingTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveShownViewTest, ChecksAsksSavesOrStaysAsTheWayOutSays) {
    const LeaveCase& c = GetParam();
    ids = ThreeDives();
    OpenDivesCursor();
    int newId = -1;
    if (c.newDive) {
        Nav().DiveLTDRange[1] = 4;
        ASSERT_TRUE(InitialNewDive());
        ASSERT_TRUE(PositionOnNewDive());
        newId = Nav().NewDiveID;
    }
    navtest::FakeView* view = frame.Open(c.view);
    view->changed = c.changed;
    view->invalid = c.invalid;
    view->saveOk = c.saveOk;
    // The view's flags and the shared edit state have to agree, as in the tests above that make
    // edits pending.
    if (c.changed || c.invalid) Nav().DiveEditState = kEditsPending;

    testsupport::DialogsScope scope;
    // An answer is scripted only where one is expected, so an unexpected question cannot be met
    // with a click.
    if (c.answer >= 0) scope.dialogs.ThenClick(c.answer);
    EXPECT_EQ(LeaveShownView(c.why), c.left);

    QStringList asked;
    for (const auto& a : scope.dialogs.asked()) asked << a.request.text;
    // Comparing the whole list checks the text and also that the question came no more than once.
    EXPECT_EQ(asked, c.answer >= 0 ? QStringList{Global_Functions::GetText(231)} : QStringList());
    EXPECT_EQ(frame.Loaded() == nullptr, c.unloaded);
    // An unloaded view can no longer be asked for its count, so the frame's copy is used.
    EXPECT_EQ(c.unloaded ? frame.savesOfUnloaded : frame.Loaded()->saves, c.saves);
    if (c.newDive) {
        // Saved, dropped or still being entered: never left half-way.
        const bool kept = Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {newId}) == 1;
        // The flag stays set only while the row exists and nothing was saved. Units on an unedited
        // new dive gives 1 row and 0 saves, so it is still unsaved; Save gives 1 row and 1 save,
        // so it is settled; No removes the row, so the flag is cleared.
        EXPECT_EQ(Nav().NewDiveUnsaved, kept && c.saves == 0);
        if (c.answer == 1) {
            EXPECT_FALSE(kept);
        }
    }
    if (!c.left) {
        EXPECT_EQ(Nav().OpenViewNo, c.view);
    } else if (c.view == kDive) {
        // This holds even when the Dive view stays loaded, as after a Move.
        EXPECT_EQ(Nav().DiveEditState, kNoEdits);
    }
}

// The case names become part of the test names, so each must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(Ways, LeaveShownViewTest, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewSwitchingTest, AViewLeavingFromItsOwnHandlerIsUnloadedAfterTheHandler) {
    ThreeDives();
    OpenDivesCursor();
    navtest::FakeView* view = frame.Open(kDive);
    view->changed = true;
    Nav().DiveEditState = kEditsPending;
    int opened = 0;
    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(0);
    // The callback is for what should follow the leaving, here counted in place of opening
    // something.
    EXPECT_TRUE(LeaveShownView(Leave::Cylinder, [&] { ++opened; }));
    // Asked and saved at once; still loaded until the handler has returned.
    EXPECT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(view->saves, 1);
    EXPECT_EQ(frame.Loaded(), view);
    // Runs the queued unload. It destroys the view, so the pointer must not be used after this
    // line.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.Loaded(), nullptr);
    EXPECT_EQ(opened, 1);
}

TEST_F(ViewSwitchingTest, TheEventGuardShowsAFailureAndNeverLetsItThrough) {
    testsupport::DialogsScope scope;
    bool ran = false;
    EXPECT_TRUE(navigation::GuardEvent([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(navigation::GuardEvent([] { throw db::DbError(13, "database or disk is full"); }));
    EXPECT_FALSE(navigation::GuardEvent([] { throw std::runtime_error("The photo folder cannot be read."); }));
    // Something that is no std::exception is caught too, and gets the same text as a failure of
    // the log.
    EXPECT_FALSE(navigation::GuardEvent([] { throw 42; }));
    EXPECT_FALSE(navigation::GuardEvent([] { throw std::bad_alloc(); }));
    QStringList asked;
    for (const auto& a : scope.dialogs.asked()) asked << a.request.text;
    // Never the failure's own English: the diver's words for it.
    const QString logFailure = Global_Functions::GetText(299);
    // In the order thrown: log failure, other exception, unknown type, out of memory. The call
    // that succeeded adds no message.
    EXPECT_EQ(asked, QStringList({logFailure, Global_Functions::GetText(6814), logFailure,
                                  Global_Functions::GetText(6815)}));
    EXPECT_EQ(scope.dialogs.asked()[0].request.title, Global_Functions::GetText(280));
}

}  // namespace
