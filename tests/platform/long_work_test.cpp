// The window of a long job: no event is served before it shows (a command or a quit
// request would otherwise run in the middle of the job), it is modal once shown, and
// Cancel reaches the job through Step and through the innermost job's Tick.
#include "platform/long_work.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

using platform::LongWork;

QProgressDialog* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("LongWork") && w->isVisible()) return qobject_cast<QProgressDialog*>(w);
    return nullptr;
}

TEST(LongWork, ServesNoEventBeforeItsWindowShowsAndIsModalOnceShown) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    LongWork::SetShowAfter(60000);
    {
        LongWork work(QStringLiteral("Job"), QStringLiteral("Stop"));
        for (int i = 0; i < 200; ++i) work.Step(i, 200, QStringLiteral("%1 of %2"));
        EXPECT_FALSE(fired);
        EXPECT_EQ(Shown(), nullptr);
    }
    LongWork::SetShowAfter(0);
    {
        LongWork work(QStringLiteral("Job"), QStringLiteral("Stop"));
        work.Step(3, 10, QStringLiteral("%1 of %2"));
        EXPECT_TRUE(fired);
        QProgressDialog* d = Shown();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isModal());
        EXPECT_EQ(d->labelText(), QStringLiteral("3 of 10"));
        EXPECT_EQ(d->value(), 3);
        EXPECT_EQ(d->findChild<QPushButton*>()->text(), QStringLiteral("Stop"));
    }
    EXPECT_EQ(Shown(), nullptr);   // gone with its job
    LongWork::SetShowAfter(800);
}

TEST(LongWork, CancelStopsTheInnermostJobThroughStepAndTick) {
    LongWork::Tick(1, 2);   // no job open: nothing happens
    LongWork::SetShowAfter(0);
    {
        LongWork outer(QStringLiteral("Outer"), QStringLiteral("Stop"));
        {
            LongWork inner(QStringLiteral("Inner"), QStringLiteral("Stop"));
            inner.SetTickLabel(QStringLiteral("row %1"));
            LongWork::Tick(0, 5);
            EXPECT_FALSE(inner.Cancelled());
            inner.Step(1, 5, QStringLiteral("x"));
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowTitle() == QStringLiteral("Inner")) w->findChild<QPushButton*>()->click();
            EXPECT_TRUE(inner.Cancelled());
            EXPECT_FALSE(outer.Cancelled());
            EXPECT_THROW(LongWork::Tick(2, 5), platform::WorkCancelled);
            EXPECT_FALSE(inner.StepOrStop(3, 5, QStringLiteral("x")));
        }
        // The outer job is the innermost again, and goes on.
        EXPECT_NO_THROW(LongWork::Tick(1, 2));
        EXPECT_TRUE(outer.StepOrStop(2, 2, QStringLiteral("x")));
    }
    LongWork::SetShowAfter(800);
}

// A step run beside the window keeps it painted and says what it does at once, even
// right after another step; where the step cannot be stopped, no Cancel is offered and
// neither Escape nor the window's close button cancels; where it can, Cancel reaches it.
TEST(LongWork, AStepBesideTheWindowShowsAtOnceAndIsStoppedOnlyWhereItCanBe) {
    LongWork::SetShowAfter(0);
    {
        LongWork work(QStringLiteral("Job"), QStringLiteral("Stop"));
        work.Step(1, 2, QStringLiteral("drawing"));
        std::atomic<bool> release{false};
        bool pressed = false, stoppedHeard = false;
        int looks = 0;
        QString seenLabel;
        bool cancelShown = true;
        const bool goOn = work.RunBeside(
            [&] {
                while (!release.load()) std::this_thread::yield();
            },
            [&] {
                // From the second look on, the window shows this step.
                if (QProgressDialog* d = Shown(); d && !pressed && ++looks > 1) {
                    pressed = true;
                    seenLabel = d->labelText();
                    cancelShown = d->findChild<QPushButton*>()->isVisible();
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(d, &escape);
                    d->close();
                    release = true;
                }
                return LongWork::Shown{0, 0, QStringLiteral("writing"), false};
            },
            [&] { stoppedHeard = true; });
        EXPECT_TRUE(goOn);
        EXPECT_EQ(seenLabel, QStringLiteral("writing"));
        EXPECT_FALSE(cancelShown);
        EXPECT_FALSE(stoppedHeard);
        EXPECT_FALSE(work.Cancelled());
        // A step that can be stopped offers Cancel, and a click on it reaches the step.
        release = false;
        bool clicked = false;
        const bool finished = work.RunBeside(
            [&] {
                while (!release.load()) std::this_thread::yield();
            },
            [&] {
                QProgressDialog* d = Shown();
                auto* cancel = d ? d->findChild<QPushButton*>() : nullptr;
                if (cancel && cancel->isVisible() && !clicked) {
                    clicked = true;
                    cancel->click();
                }
                return LongWork::Shown{0, 0, QStringLiteral("copying"), true};
            },
            [&] {
                stoppedHeard = true;
                release = true;
            });
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(stoppedHeard);
        EXPECT_FALSE(finished);
    }
    LongWork::SetShowAfter(800);
}

}  // namespace
