/*
 * Drives the main window's command bar, view bar, dive list, notification icon and shortcut keys,
 * and checks the window's state after them. Effects outside the window are read from two
 * recorders: dialogs.dialogs holds what was asked, desktop.desktop the addresses opened and
 * programs started. Both accumulate, so a test clears the dialogs or counts from an earlier value
 * before it judges a command. Tests that delete dives directly in the log reopen the dives cursor
 * before going on.
 */
#include "main_window_fixture.h"

#include "common/texts.h"
#include "mainwindow/dives_listing_frm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMdiArea>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

using namespace mainwindowtest;
using Global_Functions::GetText;

namespace {

class Frame : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(StartFrame());
    }
};

TEST_F(Frame, ALanguageSwitchRetranslatesTheShownViewInPlace) {
    // Kept to compare the pointer after the switch: the same object must still be shown.
    navigation::ViewForm* personal = frame->CurrentViewForm();
    ASSERT_NE(personal, nullptr);
    ASSERT_EQ(Globals::UILanguageID, 1);
    EXPECT_TRUE(frame->SmartUI1->IsVisible("Howto"));

    Click("2");
    EXPECT_EQ(Globals::UILanguageID, 2);
    // The expected German words are written out, so a text table that failed to switch cannot make
    // both sides agree.
    EXPECT_EQ(frame->SmartBar->Caption("Personal"), "Persönlich");
    EXPECT_EQ(frame->SmartUI1->ToolTip("Exit"), "Beenden");
    EXPECT_EQ(frame->SmartUI1->ToolTip("Sort"), "Tauchgangsliste sortieren");
    EXPECT_EQ(frame->CurrentViewForm(), personal);  // not unloaded: nothing it holds is lost
    EXPECT_EQ(frame->windowTitle(), "Sample Diver - " + GetText(210));
    EXPECT_FALSE(frame->SmartUI1->IsVisible("Howto"));
    EXPECT_TRUE(frame->SmartUI1->IsChecked("2"));
    EXPECT_FALSE(frame->SmartUI1->IsChecked("1"));

    Click("1");
    EXPECT_TRUE(frame->SmartUI1->IsVisible("Howto"));
    EXPECT_EQ(frame->SmartUI1->Caption("Howto"), GetText(828));
    EXPECT_EQ(frame->SmartUI1->ToolTip("Exit"), GetText(305));
    EXPECT_EQ(frame->SmartUI1->ToolTip("Sort"), GetText(6941));
}

TEST_F(Frame, OnlyTheLocationViewLooksAPlaceUp) {
    Click("GoogleMaps");
    // The frame is still in the view it started with, where the command must open no address.
    EXPECT_TRUE(desktop.desktop.urls.empty());
}

TEST_F(Frame, TheUpdateCheckerStartsWithAnArgumentList) {
    Click("Nimbrel");
    // Fatal on a wrong count, because the next lines index the first entry.
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].program.endsWith("/Nimbrel"));
    EXPECT_EQ(desktop.desktop.started[0].arguments,
              QStringList({"Tydra102", "2.0.4", "1", "5000", "0", "Quarvel+Computer+Interface"}));
}

TEST_F(Frame, ExportOpensItsDialogAndPrintNeedsDives) {
    // Export hides the frame while its dialog is open and shows it again afterwards.
    dialogs.dialogs.clear();
    Click("Export");
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].formName, "DelimiterOption");
    EXPECT_FALSE(frame->isHidden());

    // Without dives there is nothing to print.
    Globals::LogDB->Execute("DELETE FROM DIVEDATA");
    // The delete went straight to the database, so the cursor is reopened to see the empty table.
    MDI_Module::OpenDivesCursor();
    dialogs.dialogs.clear();
    Ok();
    Click("Print");
    EXPECT_EQ(Asked(), QStringList{GetText(6809)});
}

TEST_F(Frame, TheViewBarKeepsOneViewLoadedWithItsBars) {
    View("Location");
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kLocation);
    // The frame is never shown in this test, so isVisible would be false for its children;
    // isVisibleTo tells whether the bar would appear if the frame were.
    EXPECT_TRUE(frame->SmartStatusBar->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->SmartUI1->IsVisible("FirstDive"));
    // Passing through Gear leaves more than one earlier view to unload, which gives the single
    // subwindow expected below its meaning.
    View("Gear");
    View("History");
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kHistory);
    EXPECT_FALSE(frame->SmartUI1->IsVisible("FirstDive"));
    EXPECT_FALSE(frame->SmartStatusBar->isVisibleTo(frame.get()));
    EXPECT_EQ(frame->MdiArea->subWindowList().size(), 1);
    EXPECT_TRUE(frame->SmartBar->IsSelected("History"));
    EXPECT_FALSE(frame->SmartBar->IsSelected("Gear"));
    View("DiveComputer");
    EXPECT_TRUE(frame->SmartUI1->IsVisible("PDCSettings"));
    EXPECT_EQ(frame->CurrentViewForm()->windowTitle(), GetText(198));
}

TEST_F(Frame, TheListOfDivesMakesTheClickedDiveCurrent) {
    frame->show();
    frame->SmartUI1->findChild<QToolButton*>("LTDArrow")->click();
    // The cast gives null both when no list is open and when it is of another type.
    auto* list = qobject_cast<DivesListingFrm*>(frame->SmartUI1->OpenDropDown());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->RowCount(), 6);
    list->NewGrid_Click(3);
    // Runs what the click may have posted before the choice and the closed list are checked. The
    // list pointer is not used after this.
    QApplication::processEvents();
    EXPECT_TRUE(Ltd().startsWith("#4 ")) << Ltd().toStdString();
    EXPECT_EQ(frame->SmartUI1->OpenDropDown(), nullptr);
}

TEST_F(Frame, TheNotificationIconOpensOneAboutBox) {
    frame->SysTray_LeftButtonClick();
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].formName, "frmAbout");
    // Set by hand to stand for a box that is still open. The second click must then add no dialog,
    // so the count stays 1.
    frmAbout::AboutShown = true;
    frame->SysTray_LeftButtonClick();
    EXPECT_EQ(dialogs.dialogs.asked().size(), 1u);
}

}  // namespace

namespace {

// The desktop's standard keys run the standard commands as their tools do, from the
// keyboard alone, wherever the focus is in the window; a tool that is hidden does not
// run from its key either.
TEST_F(Frame, TheStandardKeysRunTheStandardCommands) {
    frame->show();
    frame->activateWindow();
    // Qt runs a window's shortcuts only while that window is active, so the test stops here if
    // activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    // With no dives Print answers with a message, which gives the click and the key something to
    // be compared by.
    Globals::LogDB->Execute("DELETE FROM DIVEDATA");
    MDI_Module::OpenDivesCursor();
    const auto press = [this](QKeySequence::StandardKey standard) {
        // The commands before may have shown and closed windows of their own.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        // Keys go to the widget with the focus, as from a real keyboard, and to the frame when
        // nothing has it.
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : frame.get();
        QTest::keySequence(to, QKeySequence(standard));
        QCoreApplication::processEvents();
    };
    // Flattens the dialogs asked so far into kind|form|text lines. The copy survives the clear
    // between the click and the key press.
    const auto asked = [this] {
        QStringList out;
        for (const auto& a : dialogs.dialogs.asked())
            out << QString::number(int(a.request.kind)) + "|" + a.formName + "|" + a.request.text;
        return out;
    };
    struct Case {
        const char* tool;
        QKeySequence::StandardKey key;
    } cases[] = {{"Print", QKeySequence::Print},
                 {"OpenLog", QKeySequence::Open},
                 {"NewLog", QKeySequence::New},
                 {"HelpContents", QKeySequence::HelpContents}};
    // The tool is clicked first and its effects recorded; then the key is pressed and must cause
    // the same dialogs and as many outside actions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(frame->SmartUI1->Shortcut(c.tool), QKeySequence(c.key));
        dialogs.dialogs.clear();
        const auto outside = [this] { return int(desktop.desktop.urls.size() + desktop.desktop.started.size()); };
        const int before = outside();
        Click(c.tool);
        const QStringList byClick = asked();
        const int byClickOutside = outside() - before;
        dialogs.dialogs.clear();
        press(c.key);
        EXPECT_EQ(asked(), byClick);
        // The outside counts are not reset between the two. With 2 before, 3 after the click and 4
        // after the key, byClickOutside is 1 and 4 - 2 - 1 is 1 as well.
        EXPECT_EQ(outside() - before - byClickOutside, byClickOutside);
        // Without this, a tool and a key that both did nothing would pass as equal.
        EXPECT_TRUE(!byClick.isEmpty() || byClickOutside > 0) << "the command did something to compare";
    }
    // Save is on the bar only in the views that save: hidden, its key does nothing.
    ASSERT_FALSE(frame->SmartUI1->IsVisible("Save"));
    dialogs.dialogs.clear();
    press(QKeySequence::Save);
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    // Quit ends the program as the Exit tool does: its backup question, then the end.
    // (A key scheme without a Quit sequence gets Ctrl+Q.)
    const QKeySequence quit =
        QKeySequence(QKeySequence::Quit).isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QKeySequence(QKeySequence::Quit);
    EXPECT_EQ(frame->SmartUI1->Shortcut("Exit"), quit);
    No();
    // The steps of press are repeated here because it takes a standard key, while quit may be the
    // Ctrl+Q fallback.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : frame.get(), quit);
    QCoreApplication::processEvents();
    EXPECT_EQ(Asked(), QStringList{GetText(229)});
    EXPECT_TRUE(frame->IsEnded());
}

}  // namespace
