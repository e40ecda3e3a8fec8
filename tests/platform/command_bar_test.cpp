/*
 * Drives the command bar through its string keys and checks what the user would see and what
 * ItemClick reports. Clicks on the real child widgets and calls from code are mixed, because both
 * have to end in the same signal. The fixture covers a horizontal bar with one drop-down; the
 * later tests build their own bars for single selection and for the Alt letters that the bars of
 * one window share.
 */
#include "platform/command_bar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using platform::CommandBar;
using Kind = platform::CommandBar::Kind;

namespace {

class CommandBarTest : public ::testing::Test {
protected:
    // The tools are added before the handler is connected, and a sub-tool names its parent tool
    // first, so "Units" has to be there before its items.
    CommandBarTest() : bar(Qt::Horizontal) {
        bar.AddTool("Exit", Kind::Button);
        bar.AddTool("Units", Kind::DropDown);
        bar.AddSubTool("Units", "Imperial", Kind::SubCheck);
        bar.AddSubTool("Units", "Metric", Kind::SubCheck);
        bar.AddSubTool("Units", "UnitsEnd", Kind::SubSeparator);
        bar.AddTool("Blank1", Kind::Separator);
        bar.AddTool("LTD", Kind::Text);
        QObject::connect(&bar, &CommandBar::ItemClick, [this](const QString& k) { clicks << k; });
    }
    CommandBar bar;
    QStringList clicks;
};

TEST_F(CommandBarTest, ClickAndSelectFromCodeRaiseTheSameItemClick) {
    bar.findChild<QToolButton*>("Exit")->click();
    bar.Select("Exit");
    bar.SubToolAction("Metric")->trigger();
    bar.Select("Imperial");
    // An unknown key is ignored without a signal or an error, so five calls leave four entries.
    bar.Select("NoSuchKey");
    EXPECT_EQ(clicks, QStringList({"Exit", "Exit", "Metric", "Imperial"}));
}

TEST_F(CommandBarTest, ToolsAndSubToolsAreFoundByKeyWithTheirProperties) {
    // Even the separator and the text tool have a widget of their own, and its object name is the
    // key. The findChild calls of these tests depend on that.
    for (const QString key : {"Exit", "Units", "Blank1", "LTD"}) {
        ASSERT_NE(bar.ToolWidget(key), nullptr) << key.toStdString();
        EXPECT_EQ(bar.ToolWidget(key)->objectName(), key);
    }
    ASSERT_NE(bar.findChild<QAction*>("Metric"), nullptr);

    bar.SetCaption("Metric", "Metric units");
    bar.SetToolTip("Exit", "Leave");
    bar.SetVisible("Blank1", false);
    bar.SetVisible("Imperial", false);
    bar.SetEnabled("Exit", false);
    bar.SetText("LTD", "#3 01/02/2013 10:00");

    // The action's text carries the mnemonic mark while Caption gives back the text as it was set,
    // so the two must not be compared with each other.
    EXPECT_EQ(bar.SubToolAction("Metric")->text(), "&Metric units");  // with its mnemonic
    EXPECT_EQ(bar.Caption("Metric"), "Metric units");
    EXPECT_EQ(bar.ToolTip("Exit"), "Leave");
    EXPECT_FALSE(bar.IsVisible("Blank1"));
    EXPECT_FALSE(bar.IsVisible("Imperial"));
    EXPECT_TRUE(bar.IsVisible("Metric"));
    EXPECT_FALSE(bar.IsEnabled("Exit"));
    EXPECT_EQ(bar.Text("LTD"), "#3 01/02/2013 10:00");
    EXPECT_EQ(bar.findChild<QLabel*>("LTDField")->text(), "#3 01/02/2013 10:00");
    // A button without a picture or caption shows its tip, so it is never blank.
    EXPECT_EQ(bar.findChild<QToolButton*>("Exit")->text(), "&Leave");  // shown, so with its letter
}

// The bar doesn't treat check items as a group: choosing Metric leaves Imperial marked. Whoever
// handles the click has to clear the other marks.
TEST_F(CommandBarTest, ACheckItemIsMarkedByItsClickAndKeepsOthersAsTheyAre) {
    bar.SetChecked("Imperial", true);
    bar.Select("Metric");
    EXPECT_TRUE(bar.IsChecked("Metric"));
    EXPECT_TRUE(bar.IsChecked("Imperial"));
    bar.SubToolAction("Metric")->trigger();  // a second click leaves the mark on
    EXPECT_TRUE(bar.IsChecked("Metric"));
}

TEST(CommandBarViewItems, SelectionIsSingleAndMarkingRaisesNothing) {
    CommandBar bar(Qt::Vertical);
    bar.SetSelectableItems(true);
    bar.AddTool("Config_Header", Kind::Heading);
    bar.AddTool("Personal", Kind::Button);
    bar.AddTool("Dive", Kind::Button);
    QStringList clicks;
    QObject::connect(&bar, &CommandBar::ItemClick, [&](const QString& k) { clicks << k; });

    // SetSelected only marks the item. Select, further down, also raises ItemClick, so a handler
    // that marks the current item from code does not call itself again.
    bar.SetSelected("Dive", true);
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_TRUE(bar.IsSelected("Dive"));

    bar.Select("Personal");
    EXPECT_EQ(clicks, QStringList{"Personal"});
    EXPECT_TRUE(bar.IsSelected("Personal"));
    EXPECT_FALSE(bar.IsSelected("Dive"));

    // The user's click on the selected item selects it again (no toggling off).
    bar.findChild<QToolButton*>("Personal")->click();
    EXPECT_TRUE(bar.IsSelected("Personal"));
    EXPECT_EQ(clicks, QStringList({"Personal", "Personal"}));

    // Code can take the mark away and leave the bar with nothing selected, which a click can't do.
    bar.SetSelected("Personal", false);
    EXPECT_FALSE(bar.IsSelected("Personal"));
}

TEST_F(CommandBarTest, TextToolDropDownShowsTheGivenWidgetUntilItCloses) {
    QStringList asked;
    QObject::connect(&bar, &CommandBar::DropDownRequested, [&](const QString& k) { asked << k; });
    bar.show();
    // The arrow is a child button named after the key with "Arrow" added, but the request carries
    // the plain key "LTD", which is what ShowDropDown expects back.
    bar.findChild<QToolButton*>("LTDArrow")->click();
    EXPECT_EQ(asked, QStringList{"LTD"});

    // The QPointer turns null when the widget is destroyed, which is how the last check sees that
    // the drop-down took its content along.
    QPointer<QWidget> list = new QWidget;
    bar.ShowDropDown("LTD", list);
    EXPECT_EQ(bar.OpenDropDown(), list.data());
    EXPECT_TRUE(list->isVisible());

    list->close();  // the content is done: the drop-down goes with it
    QApplication::processEvents();
    // Deferred deletes are not delivered by processEvents when no event loop is running, so they
    // are sent here by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.OpenDropDown(), nullptr);
    EXPECT_TRUE(list.isNull());
}

}  // namespace

namespace {

TEST(CommandBarMnemonics, TheFirstFreeLetterElseOneInBrackets) {
    struct Case {
        const char* text;
        const char* hint;
        const char* taken;
        const char* shown;
    } cases[] = {
        {"Exit", "Exit", "", "&Exit"},
        {"Export", "Export", "E", "E&xport"},            // E taken: the next letter
        {"Import & Export", "Import", "IMP", "Imp&ort && Export"},  // the text's & doubled
        {"Ä-Öl 2", "Oil", "", "\u00c4-\u00d6&l 2"},      // a Latin letter typed as is
        {"\u30d5\u30a1\u30a4\u30eb", "File", "", "\u30d5\u30a1\u30a4\u30eb(&F)"},  // no Latin letter
        {"\u5e2e\u52a9", "Help", "H", "\u5e2e\u52a9(&E)"},  // the hint's next free letter
        {"Go", "Go", "GO", "Go(&A)"},                    // all its letters taken
        {"12", "1", "", "12(&A)"},
    };
    for (const Case& c : cases) {
        // Passed in and out: WithMnemonic reads the letters already used and appends the one it
        // picks. That is why the size must grow by exactly one, also when the letter comes from
        // the hint or is the A given when no other letter is left.
        QString taken = QString::fromUtf8(c.taken);
        const QString shown = CommandBar::WithMnemonic(QString::fromUtf8(c.text), QString::fromUtf8(c.hint), taken);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.text;
        EXPECT_EQ(taken.size(), qsizetype(strlen(c.taken)) + 1) << c.text;
    }
}

// The bars of one window share their letters and the mnemonic runs the tool from the
// keyboard; the sub-tools of a drop-down take theirs within it.
TEST(CommandBarMnemonics, BarsOfOneWindowShareTheirLettersAndAltRunsTheTool) {
    QMainWindow window;
    auto* top = new CommandBar(Qt::Horizontal, &window);
    auto* side = new CommandBar(Qt::Vertical, &window);
    window.addToolBar(top);
    window.addToolBar(Qt::LeftToolBarArea, side);
    top->AddTool("Exit", Kind::Button);
    top->AddTool("Data", Kind::DropDown);
    top->AddSubTool("Data", "Import", Kind::SubButton);
    top->AddSubTool("Data", "Export", Kind::SubButton);
    side->AddTool("Dive", Kind::Button);
    side->AddTool("Details", Kind::Button);
    top->SetToolTip("Exit", "Exit");
    top->SetToolTip("Data", "Data");
    top->SetCaption("Import", "Import");
    top->SetCaption("Export", "Export");
    side->SetCaption("Dive", "Dive");
    side->SetCaption("Details", "Details");
    EXPECT_EQ(top->ShownText("Exit"), "&Exit");
    EXPECT_EQ(top->ShownText("Data"), "&Data");
    EXPECT_EQ(top->ShownText("Import"), "&Import");
    EXPECT_EQ(top->ShownText("Export"), "&Export");  // its own drop-down: E is free there
    EXPECT_EQ(side->ShownText("Dive"), "D&ive");
    EXPECT_EQ(side->ShownText("Details"), "De&tails");
    EXPECT_EQ(top->Caption("Export"), "Export");  // the caption itself is kept

    QStringList clicks;
    QObject::connect(side, &CommandBar::ItemClick, [&](const QString& k) { clicks << k; });
    window.show();
    window.activateWindow();
    // Shortcuts reach only the active window, so the key press has to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_T, Qt::AltModifier);
    QTest::qWait(300);  // the button's click is animated
    EXPECT_EQ(clicks, QStringList{"Details"});
}

}  // namespace
