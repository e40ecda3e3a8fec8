/*
 * Drives the property grid inside a shown host window, using seven keyed items in two groups plus
 * a blank row. Values set from code, values entered as the user's and real key events or clicks
 * all reach the same items, and recorders hooked to the grid's signals tell which of them were
 * reported. An edit runs from opening an item's editor, through live text, to a commit that stores
 * the value. A drop-down runs from the grid asking its owner for a window to the grid handing that
 * window back.
 */
#include "platform/property_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// sendEvent delivers before it returns and does not take ownership, so the events can live on the
// stack and the effects can be checked on the next line.
void Key(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// Qt numbers letter keys by their capitals, so "a" goes out as key code 65 with the text "a"; a
// line edit inserts the text, not the code.
void Type(QWidget* w, const QString& text) {
    for (QChar c : text) Key(w, c.toUpper().unicode(), QString(c));
}

// Counts a signal's emissions and keeps the first argument of each.
struct Spy {
    // Signals that carry no item key store something else here, a key code as decimal text or a
    // fixed word, so count() works for them too.
    QStringList keys;
    int count() const { return int(keys.size()); }
};

using Kind = platform::PropertyGrid::Kind;

// googletest builds a new fixture for each test, so removals and edits in one test do not reach
// the next.
class PropertyGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(400, 400);
        // The host owns the grid as its child and deletes it, which is why the pointer is never
        // freed here.
        grid = new platform::PropertyGrid(&host);
        grid->resize(300, 300);
        grid->AddItem("PERSONAL GROUP", "Personal", Kind::Group);
        grid->AddItem("NAME", "Name:\t", Kind::Text);
        grid->AddItem("COUNTRY", "Country:\t", Kind::List);
        // The blank row has an empty key: it is missing from Keys() but still counts as a child of
        // its group.
        grid->AddItem("", "", Kind::Blank);
        grid->AddItem("LICENSES", "Certification:\t", Kind::Window);
        grid->AddItem("CONFIG", "Configuration", Kind::Group);
        grid->AddItem("WHEN", "Date:\t", Kind::Date);
        grid->AddItem("DEPTH", "Depth:\t", Kind::Number);
        // A child widget is visible only while its ancestors are, and the drop-down test relies on
        // isVisible().
        host.show();
    }

    QWidget host;
    platform::PropertyGrid* grid;
};

TEST_F(PropertyGridTest, ItemsAreAddressedByKeyWithoutRegardToCase) {
    EXPECT_EQ(grid->Keys(), QStringList({"PERSONAL GROUP", "NAME", "COUNTRY", "LICENSES", "CONFIG", "WHEN", "DEPTH"}));
    EXPECT_TRUE(grid->HasItem("name"));
    EXPECT_EQ(grid->ItemKind("Country"), Kind::List);
    EXPECT_EQ(grid->Caption("NAME"), "Name:\t");
    // Items after a header are its members; the header shows its caption upper-cased.
    EXPECT_EQ(grid->topLevelItemCount(), 2);
    EXPECT_EQ(grid->topLevelItem(0)->text(0), "PERSONAL");
    EXPECT_EQ(grid->topLevelItem(0)->childCount(), 4);
    EXPECT_EQ(grid->topLevelItem(0)->child(0)->text(0), "Name:");

    // Removing a header takes its members along, here WHEN and DEPTH. The next item added then
    // joins the group that is left, which grows from four children to five.
    grid->RemoveItem("CONFIG");
    EXPECT_FALSE(grid->HasItem("WHEN"));
    grid->AddItem("AFTER", "After:\t", Kind::Text);
    EXPECT_EQ(grid->topLevelItem(0)->childCount(), 5);
    grid->RemoveAll();
    EXPECT_TRUE(grid->Keys().isEmpty());
}

TEST_F(PropertyGridTest, OnlyTheUsersChangesAreReported) {
    Spy changed;
    QObject::connect(grid, &platform::PropertyGrid::ItemValueChanged, grid, [&](const QString& k) { changed.keys << k; });
    grid->SetValue("name", "Ann");
    EXPECT_EQ(grid->Value("NAME").toString(), "Ann");
    EXPECT_EQ(changed.count(), 0);
    // Entering the value the item already holds is no change, so nothing is reported even though
    // it comes as the user's.
    grid->EnterValue("NAME", "Ann");
    EXPECT_EQ(changed.count(), 0);
    grid->EnterValue("name", "Bea");
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the key as it was added, not the lower-case spelling passed in.
    EXPECT_EQ(changed.keys[0], "NAME");
    grid->EnterValue("WHEN", QDate(2009, 7, 15));
    grid->SetDateFormat("WHEN", "dd/MM/yyyy");
    EXPECT_EQ(grid->Text("WHEN"), "15/07/2009");
    grid->SetRange("DEPTH", 0, 100, 1);
    grid->EnterValue("DEPTH", 12.44);
    EXPECT_EQ(grid->Text("DEPTH"), "12.4");
    // The three are NAME, WHEN and DEPTH; setting a date format or a range adds none.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PropertyGridTest, TheInPlaceEditorShowsTheLiveTextAndCommitsItAsTheUsersEdit) {
    Spy changed, keyUp, applied;
    QObject::connect(grid, &platform::PropertyGrid::ItemValueChanged, grid, [&](const QString& k) { changed.keys << k; });
    QObject::connect(grid, &platform::PropertyGrid::GridKeyUp, grid, [&](int k) { keyUp.keys << QString::number(k); });
    QObject::connect(grid, &platform::PropertyGrid::Apply, grid, [&] { applied.keys << "apply"; });
    grid->SetMaxLength("NAME", 5);
    grid->EditItem("NAME");
    auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "NAME");
    Type(editor, "Carlotta");
    EXPECT_EQ(grid->Text("NAME"), "Carlo");
    // While the editor is open, Text() follows the typing but Value() stays unset until the
    // commit.
    EXPECT_FALSE(grid->Value("NAME").isValid());
    EXPECT_GE(keyUp.count(), 5);
    // A value set from code while the editor is open shows in it.
    grid->SetValue("NAME", "Dora");
    EXPECT_EQ(editor->text(), "Dora");
    // "Dora" has four characters, so one more still fits the limit of five.
    Type(editor, "x");
    Key(editor, Qt::Key_Return);
    QApplication::processEvents();   // Enter commits the editor once the event loop runs
    EXPECT_EQ(grid->Editor(), nullptr);
    EXPECT_EQ(grid->Value("NAME").toString(), "Dorax");
    // Neither the typing nor the SetValue call was reported, only the commit.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(applied.count(), 1);

    grid->AddListEntry("COUNTRY", "France");
    grid->AddListEntry("COUNTRY", "Malta");
    grid->EditItem("COUNTRY");
    auto* combo = qobject_cast<QComboBox*>(grid->Editor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    combo->setCurrentIndex(1);
    // CommitEdit stores the choice at once, with no turn of the event loop as after Enter.
    grid->CommitEdit();
    EXPECT_EQ(grid->Value("COUNTRY").toString(), "Malta");
}

TEST_F(PropertyGridTest, AWindowItemDropsDownTheOwnersWindowAndHandsItBack) {
    QWidget* window = new QWidget(&host);
    window->resize(200, 80);
    QString closedKey;
    // The owner answers through the pointer while the signal is being emitted. For other keys it
    // leaves the pointer alone, and then nothing drops down.
    QObject::connect(grid, &platform::PropertyGrid::ItemDropDown, grid, [&](const QString& key, QWidget** w) {
        if (key == "LICENSES") *w = window;
    });
    QObject::connect(grid, &platform::PropertyGrid::DropDownClosed, grid,
                     [&](const QString& key, QWidget* w) { closedKey = w == window ? key : QString("other"); });
    grid->SetValue("LICENSES", "07/15/2009.AOW");
    auto* button = grid->findChild<QToolButton*>("LICENSES");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(grid->DropDownWindow(), window);
    EXPECT_TRUE(window->isVisible());
    // The same button opens and closes. Closing hides the window without deleting it, so it can be
    // opened again below.
    button->click();
    EXPECT_EQ(grid->DropDownWindow(), nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closedKey, "LICENSES");

    // Escape in the window closes it too; an item without a window drops nothing down.
    grid->OpenDropDown("LICENSES");
    Key(window, Qt::Key_Escape);
    EXPECT_EQ(grid->DropDownWindow(), nullptr);
    grid->OpenDropDown("NAME");
    EXPECT_EQ(grid->DropDownWindow(), nullptr);
}

}  // namespace
