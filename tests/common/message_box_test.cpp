/*
 * These tests drive ShowMessage and ConfirmLoss without a user at the screen. A scripted answer is
 * queued in a DialogsScope before the call; when the form comes up, the answer made by Click
 * copies what it shows into a Seen and then gives the button to press. The test compares that
 * copy, the returned number and the request the scope recorded. Globals::UILanguageID is shared
 * state that picks the captions, so it has to be set before the call. The loss questions also run
 * on a real box that is sent one key.
 */
#include "common/globals.h"
#include "common/message_box.h"
#include "language_fixture.h"
#include "support/real_box.h"
#include "support/scripted_dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using CustomMsg_Function::ShowMessage;

namespace {

// What the form showed when the answerer saw it.
struct Seen {
    QString windowTitle;
    QString label;
    QList<int> pictures;   // indexes of the visible pictures
    QStringList buttons;   // captions of the visible buttons, left to right
};

// The button number counts within the buttons the box offers: 0 is Yes or the lone OK, 1 is No.
// The returned answer keeps a reference to seen, so seen must stay alive until the box has been
// answered.
testsupport::ScriptedAnswer Click(int button, Seen& seen) {
    testsupport::ScriptedAnswer a;
    a.button = button;
    a.act = [&seen](QDialog& form) {
        seen.windowTitle = form.windowTitle();
        seen.label = form.findChild<QLabel*>("Lbl")->text();
        // isHidden() reports what the form itself hid, whereas isVisible() would also be false
        // whenever the form is not on screen.
        for (int i = 0; i < 4; ++i) {
            if (!form.findChild<QLabel*>(QString("Pic_%1").arg(i))->isHidden()) seen.pictures << i;
        }
        // Command1_2 comes between the other two because captions are collected in screen order,
        // not in the order of the names.
        for (const char* name : {"Command1_0", "Command1_2", "Command1_1"}) {
            auto* b = form.findChild<QPushButton*>(name);
            if (!b->isHidden()) seen.buttons << b->text();
        }
    };
    return a;
}

class MessageBoxTest : public LanguageFixture {
protected:
    void SetUp() override {
        LanguageFixture::SetUp();
        Open(Sample());
    }
};

TEST_F(MessageBoxTest, StylesChooseThePictureAndTheButtons) {
    struct Case {
        // The 4 in a style adds the Yes/No pair and the rest picks the picture: 20 is 16 + 4, so
        // it shows picture 3 like 16 does, but asks instead of telling.
        int style;
        int picture;
        bool okOnly;
    } cases[] = {
        {16, 3, true}, {20, 3, false}, {48, 2, true}, {52, 2, false},
        {64, 1, true}, {68, 1, false}, {36, 0, false}, {0, 0, true},   // style 0 names OK alone
    };
    Globals::UILanguageID = 1;
    for (const Case& c : cases) {
        // Each case gets its own scope, so the check below for exactly one recorded question does
        // not count earlier cases.
        testsupport::DialogsScope scope;
        Seen seen;
        scope.dialogs.Then(Click(0, seen));
        const int answer = ShowMessage("The message", c.style, "The title");
        EXPECT_EQ(answer, c.okOnly ? 1 : 6) << "style " << c.style;
        EXPECT_EQ(seen.pictures, QList<int>{c.picture}) << "style " << c.style;
        const QStringList captions = c.okOnly ? QStringList{"OK"} : QStringList{"Yes", "No"};
        EXPECT_EQ(seen.buttons, captions) << "style " << c.style;
        EXPECT_EQ(seen.windowTitle, "The title");
        EXPECT_EQ(seen.label, "The message");
        const auto& asked = scope.dialogs.asked();
        // An assertion that ends the test, since the lines below index the first entry.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].formName, "MsgBoxFrm");
        EXPECT_EQ(asked[0].request.kind, platform::DialogKind::Form);
        EXPECT_EQ(asked[0].request.style, c.style);
        EXPECT_EQ(asked[0].request.text, "The message");
        const QStringList names = c.okOnly ? QStringList{"Command1_2"} : QStringList{"Command1_0", "Command1_1"};
        EXPECT_EQ(asked[0].request.buttons, names);
    }
}

TEST_F(MessageBoxTest, AnswerButtonsCarryTheWordsOfTheLanguageCurrentAtTheCall) {
    struct Case {
        int language;
        int button;
        int answer;
        QStringList captions;
    } cases[] = {
        {1, 0, 6, {"Yes", "No"}},
        {1, 1, 7, {"Yes", "No"}},
        {2, 0, 6, {"Ja", "Nein"}},
        {2, 1, 7, {"Ja", "Nein"}},
        {3, 1, 7, {"Yes", "No"}},  // no Italian words: English
    };
    for (const Case& c : cases) {
        // The language is set before the call because the captions are chosen when the box is
        // built, not when the program starts.
        Globals::UILanguageID = std::int16_t(c.language);
        testsupport::DialogsScope scope;
        Seen seen;
        scope.dialogs.Then(Click(c.button, seen));
        // The caption arguments change nothing.
        EXPECT_EQ(ShowMessage("Save?", 20, "Title", "one", "two", "three"), c.answer);
        EXPECT_EQ(seen.buttons, c.captions) << "language " << c.language;
    }
}

TEST_F(MessageBoxTest, OkReadsOkInEveryLanguage) {
    for (int language : {1, 2, 3}) {
        Globals::UILanguageID = std::int16_t(language);
        testsupport::DialogsScope scope;
        Seen seen;
        scope.dialogs.Then(Click(0, seen));
        EXPECT_EQ(ShowMessage("Done", 64, "Title"), 1);
        EXPECT_EQ(seen.buttons, QStringList{"OK"}) << "language " << language;
    }
}

TEST_F(MessageBoxTest, ABoxClosedWithoutAClickAnswersMinusOne) {
    // Style 16 offers OK alone, yet closing its box gives -1 and not OK's 1, so callers can tell
    // the two apart.
    for (int style : {16, 20, 36}) {
        testsupport::DialogsScope scope;
        scope.dialogs.Then({-1, false, {}, {}});
        EXPECT_EQ(ShowMessage("Anything", style, "Title"), -1) << "style " << style;
    }
}

// A question whose Yes deletes starts on No in every yes/no style it is asked in: Return,
// Enter and Escape on the real box keep what it asks about, a box closed without an
// answer too, and only Yes says to delete.
TEST_F(MessageBoxTest, ALossQuestionStartsOnNoAndOnlyYesConfirms) {
    using CustomMsg_Function::ConfirmLoss;
    // 4 | 256 is 260. The mask 0x7F in the last check drops the 256 and leaves 4, so the picture
    // and buttons are compared and the higher bits are not.
    for (int style : {20, 36, 52, 4 | 256}) {
        SCOPED_TRACE(style);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Starts as true so that the check fails if ConfirmLoss never assigns its answer.
            bool confirmed = true;
            const testsupport::RealBox box =
                testsupport::KeyOnRealBox([&] { confirmed = ConfirmLoss("Delete it?", style, "Delete"); }, key);
            EXPECT_EQ(box.text, "Delete it?");
            EXPECT_EQ(box.startsOn, "Command1_1");
            EXPECT_FALSE(confirmed) << "key " << key;
        }
        testsupport::DialogsScope scope;
        scope.dialogs.Then({-1, false, {}, {}});
        EXPECT_FALSE(ConfirmLoss("Delete it?", style, "Delete"));
        // Queued in the same scope once the first answer is used up, which is why the style check
        // looks at the last recorded question.
        scope.dialogs.ThenClick(0);
        EXPECT_TRUE(ConfirmLoss("Delete it?", style, "Delete"));
        EXPECT_EQ(scope.dialogs.asked().back().request.style & 0x7F, style & 0x7F);   // its picture and buttons
    }
}

}  // namespace
