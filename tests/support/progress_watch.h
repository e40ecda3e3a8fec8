#pragma once
// Watches the progress windows of long jobs (platform::LongWork) while it lives: each
// window is shown at once, its updates are counted and its labels kept, and its Cancel
// is clicked at the update chosen.
#include "common/texts.h"
#include "platform/long_work.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace testsupport {

class ProgressWatch {
public:
    explicit ProgressWatch(int cancelAt = -1) {
        updates = 0;
        labels.clear();
        sawCancel = false;
        cancelAt_ = cancelAt;
        platform::LongWork::SetShowAfter(0);
        platform::LongWork::SetObserver(&Observe);
    }
    ~ProgressWatch() {
        platform::LongWork::SetObserver(nullptr);
        platform::LongWork::SetShowAfter(800);
    }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    // No progress window is left on the screen.
    static bool NoneShown() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("LongWork") && w->isVisible()) return false;
        return true;
    }

    static inline int updates = 0;
    static inline QStringList labels;   // each label shown, once per change
    static inline bool sawCancel = false;   // a window showed a Cancel button

private:
    static void Observe(QProgressDialog& d) {
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.isModal());
        if (labels.isEmpty() || labels.last() != d.labelText()) labels << d.labelText();
        if (auto* button = d.findChild<QPushButton*>(); button && button->isVisible()) sawCancel = true;
        // A job that cannot be stopped shows no Cancel: none is clicked then.
        if (updates++ == cancelAt_) {
            if (auto* cancel = d.findChild<QPushButton*>()) {
                EXPECT_EQ(cancel->text(), Global_Functions::GetText(135));
                cancel->click();
            }
        }
    }
    static inline int cancelAt_ = -1;
};

}  // namespace testsupport
