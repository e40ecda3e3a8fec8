// The real main window with the real views, driven by keys alone.
#include "main_window_fixture.h"

#include "common/globals.h"
#include "mainwindow/about_frm.h"
#include "mainwindow/program_views.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "platform/command_bar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <map>
#include <QSet>
#include <QTest>
#include <QToolButton>

using namespace mainwindowtest;

namespace {

class KeyboardWalk : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
        frame->ShowOnScreen();
        frame->resize(1280, 800);  // the bars' tools all on them, none in the overflow
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        QApplication::processEvents();
    }
    static QString Name(QWidget* w) {
        if (!w) return QStringLiteral("(none)");
        return w->objectName() + u'(' + QString::fromLatin1(w->metaObject()->className()) + u')';
    }
    QWidget* Focus() const { return QApplication::focusWidget(); }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(Focus() ? Focus() : frame.get(), Qt::Key(key), mods);
        QApplication::processEvents();
    }
};

// The tools of a bar that are on it now and can be used: buttons and drop-downs.
QStringList UsableTools(const platform::CommandBar& bar) {
    QStringList out;
    for (auto* b : bar.findChildren<QToolButton*>()) {
        const QString key = b->objectName();
        if (!bar.Has(key) || !bar.IsVisible(key) || !bar.IsEnabled(key)) continue;
        if (bar.KindOf(key) == platform::CommandBar::Kind::Button ||
            bar.KindOf(key) == platform::CommandBar::Kind::DropDown)
            out << key;
    }
    return out;
}

// In every view, from the start on: Tab goes round every tool of both bars and the
// view's own controls and back, Shift+Tab the other way; the view bar's tools, reached
// by Tab and pressed with Space, or by their Alt letters, show each view.
TEST_F(KeyboardWalk, TabAndTheLettersReachEveryViewAndEveryToolOfTheBars) {
    const QStringList views = {"Personal", "DiveComputer", "Dive",    "Details", "Location",
                               "Gear",     "Buddies",      "History", "Queries"};
    for (const QString& view : views) {
        SCOPED_TRACE(view.toStdString());
        // Reach the view's tool by Tab and press it with Space.
        QWidget* target = frame->SmartBar->ToolWidget(view);
        for (int i = 0; i < 400 && Focus() != target; ++i) Key(Qt::Key_Tab);
        ASSERT_EQ(Focus(), target) << "Tab never reached the view's tool";
        Key(Qt::Key_Space);
        ASSERT_TRUE(frame->SmartBar->IsSelected(view));
        ASSERT_NE(frame->CurrentViewForm(), nullptr);

        // One round of Tab from here, and one of Shift+Tab, together pass every usable
        // tool and every control of the view that takes Tab (a control a view hands
        // the focus past on its way forward is reached on the way back); a tool the
        // window has no room for is behind the bar's overflow button, itself a stop.
        QWidget* first = Focus();
        QSet<QWidget*> round{first};
        QStringList seen;
        for (const bool forward : {true, false}) {
            for (int i = 0; i < 400; ++i) {
                if (forward) Key(Qt::Key_Tab);
                else Key(Qt::Key_Backtab, Qt::ShiftModifier);
                if (Focus() == first) break;
                round.insert(Focus());
                seen << Name(Focus());
            }
            ASSERT_EQ(Focus(), first) << "no way round: " << seen.join(", ").toStdString();
        }
        const auto where = [&] { return " not reached; went " + seen.join(", ").toStdString(); };
        QStringList want = UsableTools(*frame->SmartUI1) + UsableTools(*frame->SmartBar);
        if (frame->SmartUI1->IsVisible("LTD")) want << "LTDArrow";
        for (const QString& key : want) {
            QWidget* w = frame->findChild<QWidget*>(key);
            if (!w->isVisibleTo(frame.get()))
                w = w->parentWidget()->findChild<QWidget*>("qt_toolbar_ext_button", Qt::FindDirectChildrenOnly);
            EXPECT_TRUE(round.contains(w)) << key.toStdString() << where();
        }
        for (QWidget* w : frame->CurrentViewForm()->findChildren<QWidget*>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(frame.get()))
                EXPECT_TRUE(round.contains(w)) << Name(w).toStdString() << where();
        }
        // Shift+Tab goes back the same way.
        Key(Qt::Key_Tab);
        QWidget* second = Focus();
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Focus(), first);
        Key(Qt::Key_Tab);
        EXPECT_EQ(Focus(), second);
    }
    // Each view by its letter from wherever the focus is.
    const std::map<QString, int> shown = {
        {"Personal", navigation::kPersonal}, {"DiveComputer", navigation::kDiveComputer},
        {"Dive", navigation::kDive},         {"Details", navigation::kDetails},
        {"Location", navigation::kLocation}, {"Gear", navigation::kGear},
        {"Buddies", navigation::kBuddies},   {"History", navigation::kHistory},
        {"Queries", navigation::kQueries}};
    for (const QString& view : views) {
        SCOPED_TRACE(view.toStdString());
        const QKeySequence letter = QKeySequence::mnemonic(frame->SmartBar->ShownText(view));
        ASSERT_FALSE(letter.isEmpty());
        QTest::keySequence(Focus() ? Focus() : frame.get(), letter);
        QTest::qWait(250);  // a mnemonic's click is animated
        EXPECT_TRUE(frame->SmartBar->IsSelected(view));
        EXPECT_EQ(MDI_Module::Nav().CurrentView, shown.at(view)) << "the view itself is shown";
    }
}

// Each menu of the top bar opens from its Alt letter and runs its items from their
// letters; in every language every menu, captioned tool and item has a letter, none
// shared within the window's bars or within a menu.
TEST_F(KeyboardWalk, TheMenusOpenAndRunFromTheirLettersInEveryLanguage) {
    platform::CommandBar& bar = *frame->SmartUI1;
    const auto letterOf = [](const QString& shown) { return QKeySequence::mnemonic(shown); };
    const auto openMenuAnd = [&](const QString& menuKey, std::function<void(QMenu*)> then) {
        auto* menu = bar.findChild<QMenu*>(menuKey + "Menu");
        ASSERT_NE(menu, nullptr);
        bool opened = false;
        // The menu runs an event loop of its own while it is open.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QApplication::activePopupWidget() != menu) return;
            poll.stop();
            opened = true;
            then(menu);
            if (menu->isVisible()) QTest::keyClick(menu, Qt::Key_Escape);
        });
        poll.start(20);
        QTest::keySequence(Focus() ? Focus() : frame.get(), letterOf(bar.ShownText(menuKey)));
        for (int i = 0; i < 100 && !opened; ++i) QTest::qWait(20);
        poll.stop();
        QTest::qWait(50);
        EXPECT_TRUE(opened) << menuKey.toStdString() << " did not open from its letter";
        EXPECT_FALSE(menu->isVisible());
    };
    const auto pressItem = [&](const QString& item) {
        return [&, item](QMenu* menu) {
            const QKeySequence letter = letterOf(bar.ShownText(item));
            ASSERT_FALSE(letter.isEmpty()) << item.toStdString();
            QTest::keyClick(menu, Qt::Key(letter[0].key() & ~Qt::KeyboardModifierMask));
        };
    };
    // The data menu's Export, in the Dive view, by letters.
    View("Dive");
    QTest::qWait(50);  // the bar lays its tools out anew
    dialogs.dialogs.clear();
    openMenuAnd("DataMenu", pressItem("Export"));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].formName, "DelimiterOption");
    // Help's About box from its letter.
    dialogs.dialogs.clear();
    openMenuAnd("Help", pressItem("About"));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].formName, "frmAbout");

    // The Dive view has the most tools and menus on the bars.
    for (int language = 1; language <= 8; ++language) {
        SCOPED_TRACE(language);
        Click(QString::number(language));
        ASSERT_EQ(Globals::UILanguageID, language);
        QSet<int> windowLetters;
        for (platform::CommandBar* b : {frame->SmartUI1, frame->SmartBar}) {
            for (auto* button : b->findChildren<QToolButton*>()) {
                const QString key = button->objectName();
                if (!b->Has(key) || !b->IsVisible(key)) continue;
                const bool menu = b->KindOf(key) == platform::CommandBar::Kind::DropDown;
                if (!menu && b->Caption(key).isEmpty()) continue;  // a picture alone
                const QKeySequence letter = letterOf(b->ShownText(key));
                ASSERT_FALSE(letter.isEmpty()) << key.toStdString() << " " << b->ShownText(key).toStdString();
                EXPECT_FALSE(windowLetters.contains(letter[0].toCombined())) << key.toStdString();
                windowLetters.insert(letter[0].toCombined());
                if (!menu) continue;
                QSet<int> menuLetters;
                for (QAction* item : b->findChild<QMenu*>(key + "Menu")->actions()) {
                    if (item->isSeparator() || !item->isVisible()) continue;
                    const QKeySequence itemLetter = letterOf(item->text());
                    ASSERT_FALSE(itemLetter.isEmpty()) << item->objectName().toStdString();
                    EXPECT_FALSE(menuLetters.contains(itemLetter[0].toCombined())) << item->objectName().toStdString();
                    menuLetters.insert(itemLetter[0].toCombined());
                    // What is shown is the caption with its letter, nothing else.
                    QString plain = item->text();
                    plain.remove(QRegularExpression(QStringLiteral("\\(&.\\)$"))).replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
                    EXPECT_EQ(plain, b->Caption(item->objectName()));
                }
            }
        }
    }
    Click("1");
}

}  // namespace
