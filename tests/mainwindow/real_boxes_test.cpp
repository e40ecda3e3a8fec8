// Boxes and dialogs shown while the main window is hidden (the export hides it; any
// window of the program may be up alone), shown for real and answered with real keys
// inside the application's own event loop, with Qt's default of ending the program when
// its last window closes left on: the program is still running afterwards, the main
// window shown again, and nothing asked the program to quit.
#include "main_window_fixture.h"

#include "common/message_box.h"
#include "common/texts.h"
#include "devicelink/comm_frm.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>

using namespace mainwindowtest;

namespace {

// One step of the diver: when the window on top is named `window`, act on it.
struct Step {
    QString window;                          // objectName or class of the modal window on top
    std::function<void(QWidget*)> act;       // run from the event loop, not from the poll
};

// Counts every request to end the program: the quit event Qt posts when it takes the
// last window to have closed, and the signal it raises before.
class QuitWatch : public QObject {
public:
    QuitWatch() {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] { ++lastClosed; });
    }
    ~QuitWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == qApp && e->type() == QEvent::Quit) ++quits;
        return false;
    }
    int quits = 0;
    int lastClosed = 0;
};

void Press(QWidget* window, Qt::Key key) {
    QWidget* to = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(to, key);
}

class RealBoxes : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(StartFrame());
        frame->show();
        // Real windows from here on: nothing scripts the dialogs.
        scripted_ = platform::Dialogs::Install(nullptr);
        desktop.desktop.answer = false;   // a desktop that cannot open folders
    }
    void TearDown() override {
        platform::Dialogs::Install(scripted_);
        MainWindowTest::TearDown();
    }

    // Runs command inside QApplication::exec while the steps answer the windows that
    // come up, in order; the event loop's own end code is 42 unless something else
    // ended it. Every box answered is named in `boxes` with whether the main window was
    // hidden under it.
    void RunInEventLoop(const std::function<void()>& command, std::deque<Step> steps) {
        QuitWatch watch;
        QString seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (!top || steps.empty() || !top->isVisible()) return;
            seen = top->objectName() + " " + top->metaObject()->className();
            const QString want = steps.front().window;
            if (top->objectName() != want && QLatin1String(top->metaObject()->className()) != want) return;
            Step step = std::move(steps.front());
            steps.pop_front();
            if (auto* box = dynamic_cast<platform::MessageBoxForm*>(top)) {
                boxes << box->Lbl->text();
                hiddenUnder << frame->isHidden();
                owned << (box->parentWidget() != nullptr);
            }
            QPointer<QWidget> target = top;
            // Acted on from the event loop: a nested window opened by the act must not
            // stop this poll.
            QTimer::singleShot(0, [target, act = step.act] {
                if (target) act(target);
            });
        });
        poll.start();
        QTimer::singleShot(0, [&] {
            command();
            QTimer::singleShot(50, [] { QApplication::exit(42); });
        });
        // A safety net: a step that never found its window ends the loop too.
        QTimer net;
        net.setSingleShot(true);
        QObject::connect(&net, &QTimer::timeout, [] { QApplication::exit(99); });
        net.start(60000);
        const int code = QApplication::exec();
        poll.stop();
        net.stop();
        EXPECT_EQ(code, 42) << "the event loop ended early (99: a window never came up)";
        EXPECT_EQ(watch.quits, 0) << "a closed window asked the program to end";
        EXPECT_EQ(watch.lastClosed, 0);
        EXPECT_TRUE(steps.empty()) << "window not reached: " << steps.front().window.toStdString() << "; on top: "
                                   << seen.toStdString();
        EXPECT_EQ(ends, 0);
        EXPECT_FALSE(frame->IsEnded());
    }

    platform::Dialogs* scripted_ = nullptr;
    QStringList boxes;
    QList<bool> hiddenUnder;
    QList<bool> owned;
};

Step KeyOn(const char* window, Qt::Key key) {
    return {QString::fromLatin1(window), [key](QWidget* w) { Press(w, key); }};
}

Step Trigger(const char* window, const char* action) {
    return {QString::fromLatin1(window), [name = QString::fromLatin1(action)](QWidget* w) {
                if (auto* a = w->findChild<QAction*>(name)) a->trigger();
            }};
}

}  // namespace

TEST_F(RealBoxes, TheArchiveFolderBoxOfTheExportIsAnsweredAndTheProgramRunsOn) {
    // Both archive folders, then the export window is left with Escape.
    RunInEventLoop([this] { Click("Export"); },
                   {Trigger("DelimiterOption", "mnuTXT"), KeyOn("MsgBoxFrm", Qt::Key_Return),
                    Trigger("DelimiterOption", "mnuZXU"), KeyOn("MsgBoxFrm", Qt::Key_Return),
                    KeyOn("DelimiterOption", Qt::Key_Escape)});
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith(Global_Functions::GetText(5371))) << boxes[0].toStdString();
    EXPECT_EQ(hiddenUnder, (QList<bool>{true, true}));
    EXPECT_EQ(owned, (QList<bool>{true, true}));
    EXPECT_TRUE(frame->isVisible());
    // The program still runs on its log, and its own exit still ends it.
    EXPECT_TRUE(LogStore::Instance().LogIsOpen);
    platform::Dialogs::Install(scripted_);
    No();   // no backup
    frame->close();
    EXPECT_EQ(ends, 1);
}

TEST_F(RealBoxes, EveryWindowOverTheHiddenMainWindowClosesWithoutEndingTheProgram) {
    struct Case {
        const char* name;
        std::function<void()> command;
        std::deque<Step> steps;
        int boxes;
    };
    const Case cases[] = {
        // The import asks for its file first.
        {"import file dialog",
         [this] {
             frame->hide();
             frame->mnuImport_Click();
         },
         {KeyOn("QFileDialog", Qt::Key_Escape)},
         0},
        {"print window",
         [this] {
             frame->hide();
             frame->PrintLog();
         },
         {KeyOn("PrintOption", Qt::Key_Escape)},
         0},
        // The transfer window stands alone (the main window waits minimised, here hidden);
        // Start with no cable says so in a box over it.
        {"download window",
         [this] {
             frame->hide();
             devicelink::CommFrm::RunTransfer(devicelink::CommFrm::kDownload, nullptr);
         },
         {{"CommFrm", [](QWidget* w) { dynamic_cast<devicelink::CommFrm*>(w)->Cmd->Select("Start"); }},
          KeyOn("MsgBoxFrm", Qt::Key_Return), KeyOn("CommFrm", Qt::Key_Escape)},
         1},
        // The seam's own kinds, asked with no window given.
        {"box, message, input and file dialog with no parent",
         [this] {
             frame->hide();
             CustomMsg_Function::ShowMessage("box", 64, "t");
             platform::SystemMessage("message", 16, "t");
             platform::DialogRequest input;
             input.kind = platform::DialogKind::Input;
             input.text = "name";
             platform::Dialogs::Current().Ask(input);
             platform::DialogRequest file;
             file.kind = platform::DialogKind::OpenFile;
             file.directory = root.path();
             platform::Dialogs::Current().Ask(file);
         },
         {KeyOn("MsgBoxFrm", Qt::Key_Return), KeyOn("MessageBox", Qt::Key_Return),
          KeyOn("QInputDialog", Qt::Key_Escape), KeyOn("QFileDialog", Qt::Key_Escape)},
         2},
        // Export with no dive: its box comes while the main window is hidden.
        {"export without dives",
         [this] {
             Globals::LogDB->Execute("DELETE FROM DIVEDATA");
             MDI_Module::OpenDivesCursor();
             Click("Export");
         },
         {KeyOn("MsgBoxFrm", Qt::Key_Return)},
         1},
        // Print with no dive left says so over the hidden main window.
        {"print without dives",
         [this] {
             frame->hide();
             frame->PrintLog();
         },
         {KeyOn("MsgBoxFrm", Qt::Key_Return)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        hiddenUnder.clear();
        owned.clear();
        RunInEventLoop(
            [this, &c] {
                c.command();
                frame->show();
            },
            c.steps);
        EXPECT_EQ(boxes.size(), c.boxes);
        for (int i = 0; i < hiddenUnder.size(); ++i) {
            EXPECT_TRUE(hiddenUnder[i]) << "box " << i;
            EXPECT_TRUE(owned[i]) << "box " << i;
        }
    }
}

namespace {

// What a real box showed when it was answered.
struct Answered {
    QString text;
    QString startsOn;   // objectName of the default button
};

// Answers the first message box that comes up with act, from a timer, while command
// runs; returns what the box showed.
Answered AnswerNextBox(const std::function<void()>& command, const std::function<void(QWidget*)>& act) {
    Answered seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = dynamic_cast<platform::MessageBoxForm*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !seen.text.isEmpty()) return;
        seen.text = box->Lbl->text();
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->isVisible() && b->isDefault()) seen.startsOn = b->objectName();
        QPointer<QWidget> target = box;
        QTimer::singleShot(0, [target, act] {
            if (target) act(target);
        });
    });
    poll.start();
    command();
    return seen;
}

}  // namespace

// Each question whose Yes deletes dives starts on No: a Return (or Enter) on the real
// box keeps every dive; a click on Yes deletes, so the question is the live one.
TEST_F(RealBoxes, AReturnOnADeleteQuestionKeepsWhatItAsksAbout) {
    struct Case {
        const char* command;
        int text;
    } const questions[] = {{"DeleteDive", 630}, {"DeleteAllDives", 119}};
    for (const Case& q : questions) {
        SCOPED_TRACE(q.command);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            const int before = Count("SELECT COUNT(*) FROM DIVEDATA");
            const Answered seen = AnswerNextBox([&] { Click(q.command); }, [key](QWidget* box) { Press(box, key); });
            EXPECT_EQ(seen.text, Global_Functions::GetText(q.text));
            EXPECT_EQ(seen.startsOn, "Command1_1") << "the box does not start on No";
            EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), before) << "key " << key;
        }
        const int before = Count("SELECT COUNT(*) FROM DIVEDATA");
        AnswerNextBox([&] { Click(q.command); },
                      [](QWidget* box) { QTest::mouseClick(box->findChild<QPushButton*>("Command1_0"), Qt::LeftButton); });
        EXPECT_LT(Count("SELECT COUNT(*) FROM DIVEDATA"), before);
    }
}
