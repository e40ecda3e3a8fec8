/*
 * Runs the updater's window and its e-mail dialog without a dive computer, by calling their
 * handlers directly. A pseudo-terminal takes the place of the port, message boxes are answered
 * from a script, and program starts are recorded. Most tests write a firmware file, pass it to
 * Form_Load in a launch argument, and then check which boxes were asked, what the widgets show and
 * what was started.
 */
#include "firmwareloader/update_report.h"
#include "firmwareloader/updater_texts.h"
#include "firmwareloader/updater_window.h"
#include "fwr_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace firmwareloader;

namespace {

// Gives each test its own temporary system and config folders and a fresh terminal pair. Tests
// that set PortOverride to pty skip the search for a cable; the others leave it unset on purpose.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TYDRA_SYSTEM_DIR", dir.filePath("sys").toUtf8());
        qputenv("TYDRA_CONFIG_DIR", dir.filePath("cfg").toUtf8());
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        // The other end can be opened by name only after it has been granted and unlocked. The
        // name is copied at once because ptsname returns a static buffer.
        grantpt(master);
        unlockpt(master);
        pty = QString::fromLocal8Bit(ptsname(master));
    }
    void TearDown() override { ::close(master); }
    // Each call overwrites the same file, so only the latest content exists. The file is closed on
    // return, before the window reads it.
    QString Write(const QByteArray& bytes) {
        const QString path = dir.filePath("TQ03.FWR");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Joins the launch argument's five fields with bars. Only the file and the token vary between
    // tests.
    QString Argument(const QString& file, const QString& token = LaunchToken()) {
        return file + "|" + token + "|Quarvel Computer Interface|6000|diver@example.org";
    }

    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
    int master = -1;
    QString pty;
};

}  // namespace

// A start that is not the checker's ends before any window, with a box that says so,
// and the dive log comes back.
TEST_F(WindowTest, AWrongTokenEndsBeforeAnyWindowWithABoxAndTheDiveLogBack) {
    // No port is set: the single box with text 6490 shows that the token is checked before any
    // cable is looked for.
    MFUMain w;
    EXPECT_FALSE(w.Form_Load(Argument(Write(kestrovatest::MakeFwr({})), "not-the-token-xxxxxxxxxxx")));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, Functions::GetUpdaterText(6490));
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].arguments.isEmpty());
    // The wrong token above has 25 characters as well, so it is turned down for its content and
    // not for its length.
    EXPECT_EQ(LaunchToken().size(), 25);
}

TEST_F(WindowTest, BadFirmwareFilesAreShownAndNothingIsSent) {
    struct Case {
        QByteArray file;
        QString message;   // "" when any text will do
    };
    // One file has a checksum that is off by 3, one a foreign model code, and one is cut after 200
    // bytes.
    kestrovatest::FwrSpec sum;
    sum.sumDelta1 = 3;
    kestrovatest::FwrSpec model;
    model.codes = "LMTNEV20";   // the code of another model ID
    const Case cases[] = {
        {kestrovatest::MakeFwr(sum), "Prüfsummenfehler 1!"},   // in the language of the command line
        {kestrovatest::MakeFwr(model), ""},
        {kestrovatest::MakeFwr({}).left(200), ""},
    };
    for (const Case& c : cases) {
        // Both recorders outlive the loop; without clearing them, the counts of one below would
        // include the boxes and starts of earlier files.
        dialogs.dialogs.clear();
        desktop.desktop.started.clear();
        MFUMain w;
        w.PortOverride = pty;
        EXPECT_FALSE(w.Form_Load(Argument(Write(c.file))));
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.dialogs.asked()[0].request.style, 16);
        if (!c.message.isEmpty()) EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, c.message);
        // Nobody clicked Close: a Form_Load that fails has to close the window itself.
        EXPECT_TRUE(w.Closed());
        // Nothing of a refused file goes to the main program.
        ASSERT_EQ(desktop.desktop.started.size(), 1u);
        EXPECT_TRUE(desktop.desktop.started[0].arguments.isEmpty());
    }
    // The file is missing: a box names it, and the main program comes back without an argument.
    desktop.desktop.started.clear();
    // Again without a port, so the one box about the file also shows that the file is looked at
    // before the cable.
    MFUMain w;
    dialogs.dialogs.clear();
    EXPECT_FALSE(w.Form_Load(Argument(dir.filePath("none.FWR"))));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.contains("none.FWR"));
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].arguments.isEmpty());
}

TEST_F(WindowTest, NoCableAsksOkOrCancelAndCancelOrEscapeEnds) {
    // OK searches again; Cancel, or Escape, ends without starting the main program.
    for (int last : {int(Qt::Key_Escape), 2}) {
        // Only the dialogs are cleared. The started list is left alone, so its check at the end
        // covers both rounds.
        dialogs.dialogs.clear();
        MFUMain w;
        // The answers are queued beforehand because Form_Load returns only once its boxes are
        // answered: OK for the first, Cancel or Escape for the second.
        dialogs.dialogs.ThenClick(1);
        if (last == 2) dialogs.dialogs.ThenClick(2);
        else dialogs.dialogs.ThenKey(last);
        const bool shown = w.Form_Load(Argument(Write(kestrovatest::MakeFwr({}))));
        // The search looks at the real ports of the machine. If it finds a cable no box comes up,
        // and there is nothing to test.
        if (dialogs.dialogs.asked().empty()) GTEST_SKIP() << "a cable is attached to this machine";
        EXPECT_FALSE(shown);
        ASSERT_EQ(dialogs.dialogs.asked().size(), 2u);   // asked again after OK
        const auto& box = dialogs.dialogs.asked()[1].request;
        EXPECT_EQ(box.style, 17);
        // The request carries fixed English button names, while the caption the diver sees is
        // translated; the text has to use the caption.
        EXPECT_EQ(box.buttons, QStringList({"Ok", "Cancel"}));
        // The text names the buttons the box shows, in the diver's language.
        EXPECT_TRUE(box.text.contains(platform::MessageButtonCaption(2))) << box.text.toStdString();
        EXPECT_EQ(platform::MessageButtonCaption(2), "Abbrechen");
        // No answer is left over, so the second one really ended the search.
        EXPECT_EQ(dialogs.dialogs.pending(), 0u);
        EXPECT_TRUE(desktop.desktop.started.empty());
    }
}

TEST_F(WindowTest, CloseRightAfterStartHandsBackModelRevisionAndBuild) {
    MFUMain w;
    w.PortOverride = pty;
    ASSERT_TRUE(w.Form_Load(Argument(Write(kestrovatest::MakeFwr({})))));
    const auto* label = w.findChild<QLabel*>("Label1");
    // findChild gives null when no child has that object name; stop here rather than read through
    // it.
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().startsWith("1. "));
    EXPECT_TRUE(label->text().contains("TQ03"));   // what will be written is shown
    EXPECT_FALSE(w.findChild<QPushButton*>("BackCmd")->isEnabled());
    w.CloseCmd_Click();
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].program.endsWith("/Tydra2"));
    // Model 6877, an empty field, revision 1B and build 7. The empty field keeps its bars, so the
    // revision stays third and the build fourth.
    EXPECT_EQ(desktop.desktop.started[0].arguments, QStringList{"6877||1B|7"});
}

TEST_F(WindowTest, WithoutItsLanguageFileTheWindowSaysSoAndKeepsItsEnglishWords) {
    // A data folder without the language database.
    QTemporaryDir empty;
    const QByteArray saved = qgetenv("TYDRA_DATA_DIR");
    // The secrets file is carried over so that the test meets a missing language database and not
    // a missing secrets file.
    QFile::copy(QString::fromLocal8Bit(saved) + "/secrets.ini", empty.filePath("secrets.ini"));
    qputenv("TYDRA_DATA_DIR", empty.path().toUtf8());
    MFUMain w;
    w.PortOverride = pty;
    const bool shown = w.Form_Load(Argument(Write(kestrovatest::MakeFwr({}))));
    // Put back before the first assertion: a failing ASSERT leaves the test at once, and later
    // tests in this process would inherit the bare folder.
    qputenv("TYDRA_DATA_DIR", saved);
    // The missing database is reported in a box but does not stop the start.
    ASSERT_TRUE(shown);
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.endsWith(" 0001"));
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.style, 16);
    for (const char* name : {"NextCmd", "BackCmd", "CloseCmd"})
        EXPECT_FALSE(w.findChild<QPushButton*>(name)->text().isEmpty()) << name;
    EXPECT_EQ(w.findChild<QPushButton*>("CloseCmd")->text(), "Close");
    EXPECT_TRUE(w.findChild<QLabel*>("Label1")->text().contains("Click Next to begin."));
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}

TEST_F(WindowTest, StatusesGoOnTheStepRowAndLongRowsWrapWhole) {
    MFUMain w;
    w.PortOverride = pty;
    ASSERT_TRUE(w.Form_Load(Argument(Write(kestrovatest::MakeFwr({})))));
    // A fixed size makes the wrapping and the column width checked below predictable.
    w.resize(640, 440);
    w.show();
    auto* list = w.findChild<QTreeWidget*>("TaskLst");
    list->clear();
    list->show();
    const QString longError = QString("Das Schreiben in den Tauchcomputer ist fehlgeschlagen; ").repeated(6);
    w.InsertTaskList(TaskIcon::Busy, "Einstellungen sichern", "...");
    w.InsertTaskList(TaskIcon::Note, "QVNXTQ03, Revision: B7", {});
    w.InsertTaskList(TaskIcon::Error, longError, {});
    // The call names no row. The status has to pass over the note and the error added last and
    // replace the dots on the busy row, number 0.
    w.SetTaskStatus("100%");
    // Lets the pending layout work finish, so that the row heights are measured for the final
    // column width.
    QCoreApplication::sendPostedEvents(&w);
    QCoreApplication::processEvents();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "100%");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "");
    EXPECT_EQ(list->topLevelItem(2)->text(3), "");
    // The long row takes as many lines as its text needs, in the column it has.
    QTreeWidgetItem* row = list->topLevelItem(2);
    const int width = list->columnWidth(2);
    // Measures the wrapped text in the list's own font. The height of 10000 is only a ceiling; the
    // width, 8 pixels less than the column, decides the number of lines.
    const QRect need = list->fontMetrics().boundingRect(QRect(0, 0, width - 8, 10000), Qt::TextWordWrap, longError);
    EXPECT_GE(list->visualItemRect(row).height(), need.height());
    EXPECT_GT(width, 360);   // the event column takes the room the others leave
    EXPECT_EQ(row->toolTip(2), longError);
    w.hide();
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}

TEST_F(WindowTest, TheEmailDialogShowsItsTextsWholeAndNoSendsAnEmptyAddress) {
    // No main window is built in this test, so it opens the language itself.
    ASSERT_TRUE(Functions::OpenUpdaterLanguage(2));   // German, the longest
    QString email = "diver@example.org";
    // The form writes its result into the caller's string, which therefore has to outlive it.
    SubmitFrm form(email);
    form.show();
    QCoreApplication::processEvents();
    // Checks that each visible wrapping label is at least as high as its text needs at its present
    // width, and ends inside the form. Hidden labels are passed over, hence the second call once
    // Yes has shown more of them.
    auto whole = [&form] {
        for (QLabel* l : form.findChildren<QLabel*>()) {
            if (!l->isVisible() || !l->wordWrap()) continue;
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->objectName().toStdString();
            EXPECT_LE(l->geometry().bottom(), form.height()) << l->objectName().toStdString();
        }
    };
    whole();
    form.Opt_Click(1);   // Yes: the address and its note appear
    QCoreApplication::processEvents();
    whole();
    // Going back from Yes to No has to drop the address although it was on show; the report's
    // address then ends in an empty email value.
    form.Opt_Click(0);
    form.OkCmd_Click();   // No
    EXPECT_TRUE(email.isEmpty());
    EXPECT_TRUE(ReportUrl("https://update.example", "ABC", email).toString().endsWith("&email="));
    // Escape is No as well.
    QString other = "diver@example.org";
    SubmitFrm escaped(other);
    // Yes is chosen first, so the empty string can only come from reject(), which is what Escape
    // calls in a Qt dialog.
    escaped.Opt_Click(1);
    escaped.reject();
    EXPECT_TRUE(other.isEmpty());
}
