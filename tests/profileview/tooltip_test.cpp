/*
 * Tests the tool tip object on real widgets: the tools it keeps per control, its texts, header,
 * delays, width and margins, and when its window appears and goes. No tool is kept until Create
 * has been called, so it comes before the tools that count. Pointer movement is simulated, and
 * since a tip normally waits for a delay, the tests process events in a loop until the window is
 * visible or a time limit passes.
 */
#include "profileview/tooltip.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using profileview::clsToolTip;

namespace {

// owner deletes its labels. tip is declared last and so is destroyed first, while the controls it
// refers to still exist.
class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(200, 100);
        a = new QLabel(&owner);
        b = new QLabel(&owner);
    }
    QWidget owner;
    QLabel* a;
    QLabel* b;
    clsToolTip tip;
};

TEST_F(ToolTipTest, WithoutAWindowNothingIsKeptOrAnswered) {
    EXPECT_EQ(tip.hWnd(), 0u);
    EXPECT_FALSE(tip.AddTool(a, "note"));
    EXPECT_FALSE(tip.HasToolTip(a));
    EXPECT_EQ(tip.ToolCount(), 0);
    EXPECT_EQ(tip.MaxTipWidth(), 0);
    EXPECT_EQ(tip.DelayTime(clsToolTip::kAutoPop), 0);
    EXPECT_FALSE(tip.RemoveTool(a));
    ASSERT_TRUE(tip.Create(&owner));
    EXPECT_NE(tip.hWnd(), 0u);
    EXPECT_EQ(tip.hWnd(), tip.ToolTipHandle());
    EXPECT_TRUE(tip.Create(&owner));   // a second call changes nothing
}

TEST_F(ToolTipTest, OneToolPerControlAndEmptyTextRemovesIt) {
    tip.Create(&owner);
    EXPECT_FALSE(tip.AddTool(nullptr, "x"));
    EXPECT_TRUE(tip.AddTool(a, "first"));
    EXPECT_FALSE(tip.AddTool(a, "second"));
    EXPECT_EQ(tip.ToolText(a), "first");
    tip.SetToolText(b, "never added");
    EXPECT_FALSE(tip.HasToolTip(b));
    // Empty text in AddTool keeps a tool without text, but in SetToolText, further down, it
    // removes the tool.
    EXPECT_TRUE(tip.AddTool(b, QString()));
    EXPECT_EQ(tip.ToolCount(), 2);
    tip.SetToolText(b, "later");
    EXPECT_EQ(tip.ToolText(b), "later");
    tip.SetToolText(a, QString());
    EXPECT_FALSE(tip.HasToolTip(a));
    EXPECT_EQ(tip.ToolCount(), 1);
    delete b;   // a destroyed control takes its tool with it
    EXPECT_EQ(tip.ToolCount(), 0);
}

TEST_F(ToolTipTest, HeaderIsComposedIntoTextsSetAfterIt) {
    tip.Create(&owner);
    tip.AddTool(a, "before");
    EXPECT_FALSE(tip.ToolTipHeaderShow());
    tip.SetToolTipHeader("Note");
    EXPECT_TRUE(tip.ToolTipHeaderShow());
    tip.AddTool(b, QString());
    tip.SetToolText(b, "after");
    // The header becomes part of a text when that text is set, so the earlier one stays as it was.
    EXPECT_EQ(tip.ToolText(a), "before");
    EXPECT_EQ(tip.ToolText(b), "Note\r\nafter");
}

TEST_F(ToolTipTest, WidthDelaysAndMargins) {
    tip.Create(&owner);
    // Zero and negative widths both read back as 65535.
    for (auto [set, read] : {std::pair{0, 65535}, {-5, 65535}, {240, 240}}) {
        tip.SetMaxTipWidth(set);
        EXPECT_EQ(tip.MaxTipWidth(), read) << set;
    }
    tip.SetDelayTime(6, 20000);   // kind 6 is kind 2, the time a tip stays
    EXPECT_EQ(tip.DelayTime(clsToolTip::kAutoPop), 20000);
    // Sets all three times from one value: 400 as the initial delay, ten times that for the stay
    // and a fifth for the reshow, replacing the 20000 above.
    tip.SetDelayTime(clsToolTip::kAutomatic, 400);
    EXPECT_EQ(tip.DelayTime(clsToolTip::kInitial), 400);
    EXPECT_EQ(tip.DelayTime(clsToolTip::kAutoPop), 4000);
    EXPECT_EQ(tip.DelayTime(clsToolTip::kReshow), 80);
    tip.SetMargin(1, 7);
    EXPECT_EQ(tip.Margin(1), 7);
    const int left = tip.Margin(0);
    // Index 4 is past the margins: it is ignored and reads as 0, and margin 0 is read again to
    // show that it didn't move.
    tip.SetMargin(4, 99);
    EXPECT_EQ(tip.Margin(4), 0);
    EXPECT_EQ(tip.Margin(0), left);
    tip.SetBackColor(0x0000FF);
    EXPECT_EQ(tip.BackColor(), 0x0000FFu);
    // The low byte is red, so 0x0000FF has to come out as pure red and not blue.
    EXPECT_EQ(tip.TipWindow()->palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST_F(ToolTipTest, TipShowsWhileThePointerRestsAndWrapsAtTheWidth) {
    owner.show();
    tip.Create(&owner);
    tip.SetMaxTipWidth(240);
    tip.SetDelayTime(clsToolTip::kInitial, 1);
    tip.SetDelayTime(clsToolTip::kAutoPop, 20000);
    tip.AddTool(a, QString());
    // Twenty letters, a space, then 179 letters without a break: the width limit holds only if
    // long words are broken too.
    tip.SetToolText(a, QString(200, u'w').replace(20, 1, u' '));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(a, &enter);
    QElapsedTimer wait;
    wait.start();
    while (!tip.TipWindow()->isVisible() && wait.elapsed() < 2000) QCoreApplication::processEvents();
    ASSERT_TRUE(tip.TipWindow()->isVisible());
    EXPECT_EQ(tip.ShownFor(), a);
    EXPECT_LE(tip.TipWindow()->width(), 240 + tip.Margin(0) + tip.Margin(2));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(a, &leave);
    // No events are processed after the leave, so the tip has to be hidden within the handling of
    // that event.
    EXPECT_FALSE(tip.TipWindow()->isVisible());
    EXPECT_EQ(tip.ShownFor(), nullptr);
}

// A control whose parts carry their own tips: the pointer resting on a part shows its
// tip after the initial delay, another part waits anew, a click ends the tip until the
// pointer leaves the part, and a help event shows the part under it at once.
TEST_F(ToolTipTest, EachPartOfAControlShowsItsOwnTip) {
    owner.show();
    tip.Create(&owner);
    tip.SetDelayTime(clsToolTip::kInitial, 1);
    // left covers x 0 to 49 and right 100 to 149, so x 75 lies in the gap and 190 beyond both.
    const QRect left(0, 0, 50, 50), right(100, 0, 50, 50);
    QString rightText = "right";
    // Asked by position; an empty Part means no tip there. rightText is captured by reference, so
    // later edits reach a visible tip once PartsChanged is called.
    ASSERT_TRUE(tip.AddPartsTool(&owner, [&](QPoint at) -> clsToolTip::Part {
        if (left.contains(at)) return {left, "left"};
        if (right.contains(at)) return {right, rightText};
        return {};
    }));
    EXPECT_FALSE(tip.AddTool(&owner, "whole"));
    QLabel* window = tip.TipWindow();
    const auto moveTo = [&](QPoint at) { QTest::mouseMove(&owner, at); };
    const auto waitShown = [&](int ms = 2000) {
        QElapsedTimer wait;
        wait.start();
        while (!window->isVisible() && wait.elapsed() < ms) QCoreApplication::processEvents();
        return window->isVisible();
    };
    moveTo({190, 90});   // on no part, wherever the pointer was before
    moveTo({10, 10});
    ASSERT_TRUE(waitShown());
    EXPECT_EQ(window->text(), "left");
    EXPECT_EQ(tip.ShownPart(), left);
    moveTo({20, 20});   // within the part: the tip stays
    EXPECT_TRUE(window->isVisible());
    moveTo({75, 10});   // between the parts
    EXPECT_FALSE(window->isVisible());
    moveTo({110, 10});
    ASSERT_TRUE(waitShown());
    EXPECT_EQ(window->text(), "right");
    rightText = "right, edited";
    // Refreshes the visible tip in place, without a new delay.
    tip.PartsChanged(&owner);
    EXPECT_EQ(window->text(), "right, edited");
    EXPECT_EQ(tip.PartText(&owner, {120, 20}), "right, edited");
    EXPECT_EQ(tip.PartText(&owner, {75, 10}), QString());

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(110, 10), owner.mapToGlobal(QPointF(110, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&owner, &press);
    EXPECT_FALSE(window->isVisible());
    moveTo({115, 15});   // still on the part clicked: no tip
    // Here running out of time is the expected result.
    EXPECT_FALSE(waitShown(100));   // a hundred times the initial delay
    moveTo({10, 10});   // another part shows again
    ASSERT_TRUE(waitShown());
    EXPECT_EQ(window->text(), "left");

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&owner, &leave);
    EXPECT_FALSE(window->isVisible());
    QHelpEvent help(QEvent::ToolTip, QPoint(120, 20), owner.mapToGlobal(QPoint(120, 20)));
    QCoreApplication::sendEvent(&owner, &help);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->text(), "right, edited");
    rightText.clear();   // a part without text is no tip
    tip.PartsChanged(&owner);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
