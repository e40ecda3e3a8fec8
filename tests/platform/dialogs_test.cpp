// The message box of the Dialogs seam, shown for real under the offscreen platform: the
// buttons each style shows, the button it starts on, and what a click, Return and
// Escape answer.
#include "platform/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace platform;

namespace {

struct Shown {
    QStringList buttons;   // captions of the visible buttons, left to right
    QString startsOn;      // caption of the default button
    bool stayedOpen = false;
    QSize size;
    bool scrolls = false;
    int textHeight = 0, viewHeight = 0;
};

QList<QPushButton*> VisibleButtons(QWidget* box) {
    QList<QPushButton*> out;
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isVisible()) out << b;
    std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return out;
}

// Shows the real box, looks at it, then does act on it; returns the answer.
int Show(int style, const std::function<void(QWidget* box)>& act, Shown& shown, const QString& text = "Text") {
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        for (QPushButton* b : VisibleButtons(box)) {
            shown.buttons << b->text();
            if (b->isDefault()) shown.startsOn = b->text();
        }
        shown.size = box->size();
        auto* area = box->findChild<QScrollArea*>("TextArea");
        shown.scrolls = area->verticalScrollBar()->isVisible();
        shown.textHeight = box->findChild<QLabel*>("Lbl")->height();
        shown.viewHeight = area->viewport()->height();
        act(box);
        if (box->isVisible()) {
            // The box did not answer: end it with its first button.
            shown.stayedOpen = true;
            VisibleButtons(box).first()->click();
        }
    });
    DialogRequest r;
    r.kind = DialogKind::SystemMessage;
    r.title = "Title";
    r.text = text;
    r.style = style;
    QtDialogs real;
    return real.Ask(r).button;
}

void Key(QWidget* box, int key) {
    QWidget* to = box->focusWidget() ? box->focusWidget() : box;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

}  // namespace

TEST(MessageBox, EachStyleShowsItsButtonsStartsOnItsDefaultAndAnswersEachWay) {
    struct Case {
        int style;
        QStringList buttons;
        QList<int> answers;   // of the buttons, left to right
        int returns;          // Return at the start
        int escape;           // 0: Escape leaves the box open
    } cases[] = {
        {16, {"OK"}, {1}, 1, 1},
        {48 | 1, {"OK", "Cancel"}, {1, 2}, 1, 2},
        {17 | 256, {"OK", "Cancel"}, {1, 2}, 2, 2},
        {2, {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}, 3, 0},
        {2 | 512, {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}, 5, 0},
        {32 | 3, {"&Yes", "&No", "Cancel"}, {6, 7, 2}, 6, 2},
        {3 | 512, {"&Yes", "&No", "Cancel"}, {6, 7, 2}, 2, 2},
        {52, {"&Yes", "&No"}, {6, 7}, 6, 7},
        {48 | 4 | 256, {"&Yes", "&No"}, {6, 7}, 7, 7},
        {4 | 768, {"&Yes", "&No"}, {6, 7}, 6, 7},   // no fourth button: the first
        {64 | 5, {"&Retry", "Cancel"}, {4, 2}, 4, 2},
        {5 | 256, {"&Retry", "Cancel"}, {4, 2}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        for (int i = 0; i < c.buttons.size(); ++i) {
            Shown shown;
            const int answer = Show(c.style, [i](QWidget* box) { VisibleButtons(box)[i]->click(); }, shown);
            EXPECT_EQ(shown.buttons, c.buttons);
            EXPECT_EQ(answer, c.answers[i]) << "button " << i;
        }
        Shown atReturn;
        EXPECT_EQ(Show(c.style, [](QWidget* box) { Key(box, Qt::Key_Return); }, atReturn), c.returns);
        EXPECT_EQ(atReturn.startsOn, c.buttons[c.answers.indexOf(c.returns)]);
        Shown atEscape;
        const int escaped = Show(c.style, [](QWidget* box) { Key(box, Qt::Key_Escape); }, atEscape);
        EXPECT_EQ(atEscape.stayedOpen, c.escape == 0);
        if (c.escape) EXPECT_EQ(escaped, c.escape);
        // The seam's own description agrees with the box.
        EXPECT_EQ(AnswersOfStyle(c.style), c.answers);
        EXPECT_EQ(DefaultAnswerOfStyle(c.style), c.returns);
        EXPECT_EQ(EscapeAnswerOfStyle(c.style), c.escape);
    }
}

TEST(MessageBox, ALongTextGrowsTheBoxUpToTheScreenAndThenScrolls) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString line = "Die Arbeitskopie konnte nicht zurückgeschrieben werden, weil der Datenträger voll ist. ";
    Shown small;
    Show(16, [](QWidget* box) { VisibleButtons(box)[0]->click(); }, small, "Done.");
    Shown longer;
    Show(16, [](QWidget* box) { VisibleButtons(box)[0]->click(); }, longer, line.repeated(12));
    EXPECT_GT(longer.size.height(), small.size.height());
    EXPECT_FALSE(longer.scrolls);
    EXPECT_LE(longer.textHeight, longer.viewHeight);   // every line is in view
    Shown huge;
    Show(16, [](QWidget* box) { VisibleButtons(box)[0]->click(); }, huge, line.repeated(400));
    EXPECT_LE(huge.size.height(), screen.height());
    EXPECT_LE(huge.size.width(), screen.width());
    EXPECT_TRUE(huge.scrolls);
    EXPECT_GT(huge.textHeight, huge.viewHeight);
    // A piece that cannot be broken, longer than the box: the box widens for it (up to
    // the screen). A path breaks after its slashes as the label wraps it.
    Shown word;
    Show(48, [](QWidget* box) { VisibleButtons(box)[0]->click(); }, word,
         "/home/diver/Logs/" + QString(80, 'x') + "/Reise_nach_Ägypten_2024.dlg");
    EXPECT_GT(word.size.width(), small.size.width());
    EXPECT_FALSE(word.scrolls);
}

TEST(MessageBox, AStyleCanBeMadeToStartOnAGivenAnswer) {
    using namespace MsgAnswer;
    struct Case {
        int style, answer, result;
    } const cases[] = {
        {20, No, 20 | 256},            // yes/no with the error picture
        {52 | 256, No, 52 | 256},      // already on No
        {68, Yes, 68},                 // already on Yes
        {3 | 512, No, 3 | 256},        // yes/no/cancel from Cancel to No
        {1, Cancel, 1 | 256},
        {0, No, 0},                    // a lone OK has no No: unchanged
        {2, No, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StyleStartingOn(c.style, c.answer), c.result) << c.style;
        if (AnswersOfStyle(c.style).contains(c.answer)) {
            EXPECT_EQ(DefaultAnswerOfStyle(StyleStartingOn(c.style, c.answer)), c.answer);
        }
    }
}

// Tab moves from button to button; the text is in the round only where it scrolls, and
// then shows that it has the focus.
TEST(MessageBox, TabStopsOnTheTextOnlyWhereItScrollsAndThenShowsIt) {
    struct Case {
        QString text;
        bool textInRound;
    } const cases[] = {{"Short text.", false}, {QString("A long line of text. ").repeated(3000), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textInRound);
        QStringList visited;
        QImage unfocused, focused;
        Shown shown;
        Show(
            32 | 3,
            [&](QWidget* box) {
                auto* area = box->findChild<QScrollArea*>("TextArea");
                box->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(box));
                unfocused = area->grab().toImage();
                for (int i = 0; i < 8; ++i) {
                    Key(box, Qt::Key_Tab);
                    QWidget* f = box->focusWidget();
                    visited << (f ? f->objectName() : QString());
                    if (f == area) focused = area->grab().toImage();
                }
                Key(box, Qt::Key_Escape);
            },
            shown, c.text);
        EXPECT_EQ(visited.contains("TextArea"), c.textInRound) << visited.join(' ').toStdString();
        for (const QString& name : visited)
            EXPECT_TRUE(name == "TextArea" || name == "Yes" || name == "No" || name == "Cancel") << name.toStdString();
        EXPECT_TRUE(visited.contains("Yes") && visited.contains("No") && visited.contains("Cancel"));
        if (c.textInRound) {
            EXPECT_NE(focused, unfocused) << "the text shows no focus";
        }
    }
}

namespace {

// The captions (without their mnemonic marks) of the buttons and labels of the save
// dialog the seam shows, read from the real dialog and then cancelled.
QStringList SaveDialogWords() {
    QStringList words;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible()) words << b->text().remove(u'&');
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) words << l->text().remove(u'&');
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &escape);
    });
    DialogRequest r;
    r.kind = DialogKind::SaveFile;
    r.directory = QDir::tempPath();
    r.defaultText = "x.txt";
    QtDialogs real;
    EXPECT_FALSE(real.Ask(r).accepted);
    return words;
}

}  // namespace

TEST(ToolkitLanguage, QtsOwnFileDialogSpeaksTheProgramsLanguage) {
    const QStringList english = SaveDialogWords();
    ASSERT_TRUE(english.contains("Save") && english.contains("Cancel")) << english.join('|').toStdString();

    ASSERT_TRUE(UseToolkitLanguage(2)) << "Qt's German translation is not installed";
    const QStringList german = SaveDialogWords();
    EXPECT_TRUE(german.contains("Speichern")) << german.join('|').toStdString();
    EXPECT_TRUE(german.contains("Abbrechen"));
    EXPECT_TRUE(german.contains("Dateiname:"));
    EXPECT_FALSE(german.contains("Cancel"));

    // Every other language of the programs has its translation, and its Cancel is not
    // the English one.
    for (int id = 3; id <= 8; ++id) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(UseToolkitLanguage(id));
        EXPECT_FALSE(SaveDialogWords().contains("Cancel"));
    }
    // English again: no translation left behind.
    EXPECT_TRUE(UseToolkitLanguage(1));
    EXPECT_EQ(SaveDialogWords(), english);
}
