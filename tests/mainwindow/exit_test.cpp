/*
 * Ends the main window in several ways and checks what remains on disk. Changes go into the
 * working copy through Globals::LogDB; a normal exit writes them to the log, which the tests
 * reopen with Decipher. Answers are queued before the click or close that raises the questions, in
 * the order these appear. Two tests, one with a killed session and one with a blocked write-back,
 * start the frame again to find the change recovered from the working copy.
 */
#include "main_window_fixture.h"

#include "common/texts.h"

#include <QFileInfo>

using namespace mainwindowtest;
using Global_Functions::GetText;

namespace {

// Notes the working copy's path while the log is open, because the tests look for that file after
// the session has ended.
class Exit : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(StartFrame(ViewsWithFakeDive()));
        workingCopy = LogStore::Instance().WorkingCopyPath;
        ASSERT_TRUE(QFileInfo::exists(workingCopy));
    }
    // A change of this session, made in the working copy.
    static void Change(const QString& memo) {
        Globals::LogDB->Execute("UPDATE DIVEDATA SET MEMO = ? WHERE LIFETIMEDIVENO = 2", {memo});
    }
    // Takes the database as an argument so that the open session and a deciphered file are read by
    // the same query, for the dive that Change edits.
    static QString MemoIn(db::Database& d) {
        return d.Scalar("SELECT MEMO FROM DIVEDATA WHERE LIFETIMEDIVENO = 2").toString();
    }
    QString workingCopy;
};

TEST_F(Exit, WritesTheLogBackDeletesTheWorkingCopyAndEnds) {
    Change("written back");
    // Read before the exit, while the session's database is open. LastDID must hold this DIVEID,
    // not the lifetime number 6.
    const int lastId = Count("SELECT DIVEID FROM DIVEDATA WHERE LIFETIMEDIVENO = 6");
    No();  // no backup
    Click("Exit");

    EXPECT_TRUE(frame->IsEnded());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(Asked(), QStringList{GetText(229)});
    EXPECT_FALSE(QFileInfo::exists(workingCopy));
    EXPECT_FALSE(LogStore::Instance().LogIsOpen);
    auto log = Decipher(SampleLog());
    EXPECT_EQ(MemoIn(*log), "written back");
    EXPECT_EQ(ReadValue("LastDID"), QString::number(lastId));
    EXPECT_EQ(ReadValue("Bookmark"), "ON");
    EXPECT_EQ(ReadValue("DPhoto"), "ON");

    // Once ended, the window takes no more commands.
    Click("NextDive");
    // Still only the backup question from the exit: the late click has asked nothing.
    EXPECT_EQ(Asked().size(), 1);
}

TEST_F(Exit, TheBackupCopiesTheWrittenLogUnderTheOfferedName) {
    Change("in the backup");
    // Yes answers the backup question, and the text queued next answers the file dialog that
    // follows it.
    Yes();
    dialogs.dialogs.ThenText("Sample Diver 2.0.4_202406011200.bak");
    Click("Exit");
    const platform::DialogRequest& save = LastAsked();
    EXPECT_EQ(save.kind, platform::DialogKind::SaveFile);
    EXPECT_EQ(save.defaultText, "Sample Diver 2.0.4_202406011200.bak");
    EXPECT_EQ(save.directory, platform::ProgramSubDir("Backup"));
    const QString backup = platform::ProgramSubDir("Backup") + "/Sample Diver 2.0.4_202406011200.bak";
    ASSERT_TRUE(QFileInfo::exists(backup));
    // Equal bytes show a plain copy of the log; the memo below shows that it was taken after the
    // write-back.
    EXPECT_EQ(ReadAll(backup), ReadAll(SampleLog()));
    EXPECT_EQ(MemoIn(*Decipher(backup)), "in the backup");
}

TEST_F(Exit, AnEditedDiveIsAskedAboutAndAnUnsavedNewDiveDroppedOnNo) {
    View("Dive");
    // An existing dive is marked as the unsaved new one, so the exit has a real row to drop.
    MDI_Module::Nav().NewDiveUnsaved = true;
    MDI_Module::Nav().NewDiveID = MDI_Module::Nav().CurrentDiveID;
    const int id = MDI_Module::Nav().CurrentDiveID;
    No();  // 231: do not keep the new dive
    No();  // 229: no backup
    Click("Exit");
    EXPECT_EQ(Asked(), QStringList({GetText(231), GetText(229)}));
    // Read from the log on disk, so the dive must have been dropped before the write-back.
    EXPECT_EQ(Decipher(SampleLog())->Scalar("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {id}).toInt(), 0);
}

TEST_F(Exit, ThePersonalViewIsSavedAtExitToo) {
    // The view shown at exit saves as leaving it does: the Personal view is left.
    ASSERT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);
    No();
    Click("Exit");
    EXPECT_EQ(MDI_Module::Nav().OpenViewNo, 0);
    EXPECT_EQ(frame->CurrentViewForm(), nullptr);
}

TEST_F(Exit, AKilledSessionLosesNothing) {
    Change("kept over a crash");
    Kill();
    ASSERT_TRUE(QFileInfo::exists(workingCopy));
    // The log file must still lack the change here, or the restart would prove nothing about the
    // working copy.
    ASSERT_NE(MemoIn(*Decipher(SampleLog())), "kept over a crash");

    ASSERT_TRUE(StartFrame());
    EXPECT_EQ(MemoIn(*Globals::LogDB), "kept over a crash");
    // The start has also written the recovered change to the log file, without an exit.
    EXPECT_EQ(MemoIn(*Decipher(SampleLog())), "kept over a crash");
}

TEST_F(Exit, AFailedWriteBackIsReportedKeepsTheWorkingCopyAndOffersNoBackup) {
    Change("not lost");
    // Kept so that the restart below finds a log older than the working copy.
    const QByteArray stale = ReadAll(SampleLog());
    // Something that is not a file now stands where the log was.
    ASSERT_TRUE(QFile::remove(SampleLog()));
    // A directory holding another can neither be opened as a file nor be removed by a plain
    // remove, so the write-back has to fail.
    ASSERT_TRUE(QDir().mkpath(SampleLog() + "/in the way"));
    Ok();
    Click("Exit");

    EXPECT_TRUE(frame->IsEnded());
    ASSERT_EQ(Asked().size(), 1);
    EXPECT_TRUE(Asked()[0].contains("could not be written back")) << Asked()[0].toStdString();
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.style, 16);
    EXPECT_TRUE(QFileInfo::exists(workingCopy));

    // The next start takes the working copy back.
    ASSERT_TRUE(QDir(SampleLog()).removeRecursively());
    WriteAll(SampleLog(), stale);
    ASSERT_TRUE(StartFrame());
    EXPECT_EQ(MemoIn(*Globals::LogDB), "not lost");
}

TEST_F(Exit, ClosingTheWindowRunsTheExitSequence) {
    No();
    // The close itself is refused, yet the frame has ended: the exit sequence does the ending, not
    // Qt's closing of the widget.
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->IsEnded());
    EXPECT_EQ(Asked(), QStringList{GetText(229)});
    EXPECT_FALSE(QFileInfo::exists(workingCopy));
}

}  // namespace
