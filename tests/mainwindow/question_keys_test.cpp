// The questions whose Yes loses something, asked by the real program on a real box and
// answered with a real key or click: Return, Enter and Escape keep what the diver has,
// only Yes gives it up. File dialogs and the other windows stay scripted.
#include "main_window_fixture.h"

#include "common/texts.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <variant>

using namespace mainwindowtest;
using Global_Functions::GetText;

namespace {

// A key pressed on the box, or its button of this answer clicked.
using Answer = std::variant<Qt::Key, int>;

// Message boxes are shown for real and answered from `answers`; everything else goes to
// the script in force.
class RealBoxesOverScript : public platform::Dialogs {
public:
    explicit RealBoxesOverScript(std::deque<Answer> answers) : answers_(std::move(answers)) {
        script_ = platform::Dialogs::Install(this);
    }
    ~RealBoxesOverScript() override { platform::Dialogs::Install(script_); }

    int RunForm(QDialog& form, const platform::DialogRequest& r) override {
        auto* box = dynamic_cast<platform::MessageBoxForm*>(&form);
        if (!box || answers_.empty()) return script_->RunForm(form, r);
        texts << r.text;
        const Answer answer = answers_.front();
        answers_.pop_front();
        QPointer<platform::MessageBoxForm> target = box;
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [this, poll, target, answer] {
            if (target && !target->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            if (!target) return;
            for (QPushButton* b : target->findChildren<QPushButton*>())
                if (b->isVisible() && b->isDefault()) startsOn << b->objectName();
            if (const auto* key = std::get_if<Qt::Key>(&answer)) {
                QWidget* to = target->focusWidget() ? target->focusWidget() : target.data();
                QTest::keyClick(to, *key);
            } else if (QPushButton* b = target->Button(std::get<int>(answer))) {
                b->click();
            }
        });
        poll->start();
        return real_.RunForm(form, r);
    }
    platform::DialogAnswer Ask(const platform::DialogRequest& r) override { return script_->Ask(r); }

    QStringList texts;      // the boxes shown for real, in order
    QStringList startsOn;   // the button each started on
    bool AllAnswered() const { return answers_.empty(); }

private:
    std::deque<Answer> answers_;
    platform::Dialogs* script_ = nullptr;
    platform::QtDialogs real_;
};

constexpr int kYes = platform::MsgAnswer::Yes;
constexpr int kNo = platform::MsgAnswer::No;

const Answer kKeepingAnswers[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape};

class QuestionKeys : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(StartFrame(ViewsWithFakeDive()));
    }
    void EditedDiveView() {
        View("Dive");
        FakeDiveView::dirty = true;
    }
};

// 231 on a move: Yes (and Return, which starts on it) saves, No drops, Cancel and Escape
// keep the edits and the diver on the dive.
TEST_F(QuestionKeys, TheSaveQuestionOfTheDiveViewKeepsTheEditsOnEveryKey) {
    struct Case {
        const char* name;
        Answer answer;
        bool saved;
        bool moved;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, true, true},
        {"Enter", Qt::Key_Enter, true, true},
        {"Escape", Qt::Key_Escape, false, false},
        {"Cancel", platform::MsgAnswer::Cancel, false, false},
        {"No", kNo, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditedDiveView();
        FakeDiveView::saves = 0;
        const int before = MDI_Module::Nav().CurrentDiveID;
        {
            RealBoxesOverScript boxes({c.answer});
            Click("NextDive");
            EXPECT_EQ(boxes.texts, QStringList{GetText(231)});
            EXPECT_EQ(boxes.startsOn, QStringList{"Command1_0"});
        }
        EXPECT_EQ(FakeDiveView::saves, c.saved ? 1 : 0);
        if (!c.moved) EXPECT_TRUE(FakeDiveView::dirty);   // the edits are still there
        if (c.saved) EXPECT_FALSE(FakeDiveView::dirty);
        EXPECT_EQ(MDI_Module::Nav().CurrentDiveID != before, c.moved);
        FakeDiveView::dirty = false;
        if (c.moved) Click("PreviousDive");
    }
}

// Exit with a save that fails: Yes to 231, the save refuses, and 6469 asks whether to
// end anyway. It starts on No: Return, Enter and Escape keep the program and the
// entries; only Yes ends it.
TEST_F(QuestionKeys, EndingWithEntriesThatCouldNotBeSavedNeedsAYes) {
    for (const Answer& key : kKeepingAnswers) {
        EditedDiveView();
        FakeDiveView::saveFails = true;
        RealBoxesOverScript boxes({kYes, key});
        Click("Exit");
        EXPECT_EQ(boxes.texts, QStringList({GetText(231), GetText(6469)}));
        EXPECT_EQ(boxes.startsOn.value(1), "Command1_1");
        EXPECT_EQ(ends, 0);
        EXPECT_FALSE(frame->IsEnded());
        EXPECT_TRUE(FakeDiveView::dirty);
    }
    // Escape on 231 itself stays too, without asking 6469.
    {
        RealBoxesOverScript boxes({Qt::Key_Escape});
        Click("Exit");
        EXPECT_EQ(boxes.texts, QStringList{GetText(231)});
        EXPECT_EQ(ends, 0);
    }
    RealBoxesOverScript boxes({kYes, kYes, kNo});   // the last: no backup
    Click("Exit");
    EXPECT_EQ(boxes.texts, QStringList({GetText(231), GetText(6469), GetText(229)}));
    EXPECT_EQ(ends, 1);
}

// Restore over a log whose earlier session left a working copy: discarding it needs a
// Yes; the question is in the diver's language.
TEST_F(QuestionKeys, RestoreDiscardsAnotherSessionsWorkingCopyOnlyOnYes) {
    const QString backup = platform::ProgramSubDir("Backup") + "/old.bak";
    QFile::copy(SampleLog(), backup);
    const QString target = QDir(LogsDir()).filePath("Restored.dlg");
    const QString leftover = LogStore::WorkingCopyFor(target);
    WriteAll(leftover, "left by a crash");
    const QString question = GetText(6800).arg(QDir::toNativeSeparators(target));
    for (const Answer& key : kKeepingAnswers) {
        Text(backup);
        Text(target);
        RealBoxesOverScript boxes({key, Qt::Key_Return});
        Click("RestoreLog");
        EXPECT_EQ(boxes.texts.value(0), question);
        EXPECT_EQ(boxes.startsOn.value(0), "Command1_1");
        EXPECT_TRUE(QFileInfo::exists(leftover));
    }
    Text(backup);
    Text(target);
    RealBoxesOverScript boxes({kYes, Qt::Key_Return});
    Click("RestoreLog");
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

}  // namespace
