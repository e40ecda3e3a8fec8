#include "main_window_fixture.h"
#include "support/progress_watch.h"

#include "common/globals.h"
#include "common/texts.h"
#include "platform/db.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <string>

using namespace mainwindowtest;
using Global_Functions::GetText;

namespace {

class LogCommands : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(StartFrame());
    }
    // Every .dlg file below the test's root folder.
    QStringList LogFiles() const {
        QStringList out;
        QDirIterator it(root.path(), {"*.dlg"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << QDir(root.path()).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // An enciphered log of another edition at path.
    void MakeForeignLog(const QString& path) {
        auto plain = Decipher(SampleLog());
        plain->Execute("DELETE FROM DC_PROPERTIES WHERE MODELID IN (6782, 6877)");
        const QString p = plain->path();
        plain->Close();
        Global_Functions::CipherFile(p, path, Globals::FileKeyText);
    }
};

TEST_F(LogCommands, ANewLogNameMustBeAPlainFileName) {
    const QStringList before = LogFiles();
    for (const QString name : {"../Escaped", "sub/Escaped", "..", "back\\slash", "tab\tname", "   "}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(MDI_MainFrm::IsPlainLogName(name));
        dialogs.dialogs.clear();
        Text(name);
        Ok();
        Click("NewLog");
        ASSERT_EQ(Asked().size(), 2);
        EXPECT_EQ(dialogs.dialogs.asked()[1].request.style, 16);
        EXPECT_EQ(LogFiles(), before);
        EXPECT_EQ(LogStore::Instance().LogFilePath, SampleLog());
    }
    for (const QString name : {"Reef Trip 2024", "a.b", "Über-Log"}) EXPECT_TRUE(MDI_MainFrm::IsPlainLogName(name));

    // An empty answer stops without a word.
    dialogs.dialogs.clear();
    Text("");
    Click("NewLog");
    EXPECT_EQ(Asked().size(), 1);
}

TEST_F(LogCommands, NewLogIsMadeFromTheTemplateWithItsOwner) {
    Text("Reef Trip");
    Text("Robin Reef");
    Click("NewLog");
    const QString path = QDir(LogsDir()).filePath("Reef Trip.dlg");
    EXPECT_EQ(LogStore::Instance().LogFilePath, path);
    EXPECT_TRUE(LogStore::Instance().LogLoaded);
    EXPECT_EQ(ReadValue("LastDiveLog"), path);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 1"), 1);
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT CITY FROM USERINFO WHERE USERTYPE = 1").toString(), " ");
    EXPECT_EQ(frame->windowTitle(), "Robin Reef - " + GetText(210));

    // The same name again is refused and nothing is copied.
    const QByteArray before = ReadAll(path);
    dialogs.dialogs.clear();
    Text("Reef Trip");
    Ok();
    Click("NewLog");
    EXPECT_EQ(Asked().last(), GetText(213));
    EXPECT_EQ(ReadAll(path), before);
}

// The owner's row refused by the new log is told, and the program takes no owner the
// log does not hold: not in the log, not in the title.
TEST_F(LogCommands, ANewLogsOwnerTheLogRefusesIsToldAndNotTaken) {
    bool told = false;
    for (int n = 1; n <= 40 && !told; ++n) {
        SCOPED_TRACE(n);
        dialogs.dialogs.clear();
        Text(QStringLiteral("Trip %1").arg(n));
        Text("Robin Reef");
        db::FailWriteForTests(n);
        Click("NewLog");
        db::FailWriteForTests(0);
        told = Asked().contains(GetText(6803));
        if (!told) continue;
        EXPECT_EQ(LogStore::Instance().LogFilePath, QDir(LogsDir()).filePath(QStringLiteral("Trip %1.dlg").arg(n)));
        EXPECT_EQ(Count("SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 1"), 0);
        EXPECT_NE(Globals::OwnerName, "Robin Reef");
        EXPECT_FALSE(frame->windowTitle().contains("Robin Reef"));
    }
    EXPECT_TRUE(told);
}

TEST_F(LogCommands, OpenLogSwitchesLogsAndACancelChangesNothing) {
    Cancel();
    Click("OpenLog");
    EXPECT_EQ(LogStore::Instance().LogFilePath, SampleLog());
    EXPECT_TRUE(LogStore::Instance().LogLoaded);

    const QString other = QDir(LogsDir()).filePath("Second.dlg");
    QFile::copy(SampleLog(), other);
    Text(other);
    Click("OpenLog");
    EXPECT_EQ(LogStore::Instance().LogFilePath, other);
    EXPECT_TRUE(LogStore::Instance().LogLoaded);
    EXPECT_EQ(ReadValue("LastDiveLog"), other);
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);
    EXPECT_TRUE(Ltd().startsWith("#1 "));
}

TEST_F(LogCommands, AFailedOpenFollowedByACancelGoesBackToTheLogThatWasOpen) {
    const QString foreign = QDir(LogsDir()).filePath("Foreign.dlg");
    MakeForeignLog(foreign);
    Text(foreign);  // the open dialog
    Yes();          // 359: choose another
    Cancel();       // the open dialog again
    Click("OpenLog");
    EXPECT_EQ(Asked().at(1), GetText(359));
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_TRUE(LogStore::Instance().LogLoaded);
    EXPECT_EQ(LogStore::Instance().LogFilePath, SampleLog());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 6);
    EXPECT_EQ(MDI_Module::Nav().CurrentView, navigation::kPersonal);
    EXPECT_EQ(ReadValue("LastDiveLog"), SampleLog());

    // No to 359 ends the program.
    dialogs.dialogs.clear();
    Text(foreign);
    No();
    Click("OpenLog");
    EXPECT_TRUE(frame->IsEnded());
}

TEST_F(LogCommands, RestoreRefusesTheOpenLogAndCopiesTheBackupElsewhere) {
    const QString backup = platform::ProgramSubDir("Backup") + "/old.bak";
    QFile::copy(SampleLog(), backup);
    const QString target = QDir(LogsDir()).filePath("Restored.dlg");
    Text(backup);
    Text(QDir(LogsDir()).filePath("./" + logstore::SampleLogFileName()));  // the open log, spelled another way
    Ok();
    Text(target);
    Ok();
    Click("RestoreLog");
    const QStringList asked = Asked();
    ASSERT_EQ(asked.size(), 5);
    EXPECT_EQ(asked[2], GetText(6804).arg(QDir::toNativeSeparators(SampleLog())));
    EXPECT_EQ(asked[4], GetText(617) + ": " + target);
    EXPECT_EQ(ReadAll(target), ReadAll(backup));
    EXPECT_EQ(LogStore::Instance().LogFilePath, SampleLog());
}

TEST_F(LogCommands, RestoreOffersToDiscardALeftoverWorkingCopyOfTheTarget) {
    const QString backup = platform::ProgramSubDir("Backup") + "/old.bak";
    QFile::copy(SampleLog(), backup);
    const QString target = QDir(LogsDir()).filePath("Restored.dlg");
    const QString leftover = LogStore::WorkingCopyFor(target);
    WriteAll(leftover, "left by a crash");
    Text(backup);
    Text(target);
    Yes();  // discard it
    Ok();
    Click("RestoreLog");
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(ReadAll(target), ReadAll(backup));
}

// Backup and Restore copy whole log files (gigabytes in a large log): each shows its
// progress in MiB with a Cancel. Stopped at the first update or midway, the target is
// as it was (no backup file; the log restored over keeps its bytes and its leftover
// working copy) with nothing beside it, and the box says so; left to run, the copy is
// whole.
TEST_F(LogCommands, BackupAndRestoreShowTheirProgressAndCancelLeavesTheTargetAsItWas) {
    const QString backupDir = platform::ProgramSubDir("Backup");
    // A restored file of several pieces, so that a Cancel can fall between them.
    const QString bigBackup = backupDir + "/big.bak";
    QByteArray bytes(6 * (1 << 20) + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + (i >> 13));
    WriteAll(bigBackup, bytes);
    const QString target = QDir(LogsDir()).filePath("Restored.dlg");
    const QString leftover = LogStore::WorkingCopyFor(target);
    const QString backupFile = backupDir + "/copy.bak";
    const auto mib = [](qint64 n) { return int((n + (1 << 20) - 1) >> 20); };
    struct Job {
        const char* name;
        std::function<void()> run;
        QString source, target;
        int stoppedText, doneText;
    };
    const Job jobs[] = {
        {"backup",
         [&] {
             Yes();
             Text(backupFile);
             frame->BackUpDiveLog();
         },
         SampleLog(), backupFile, 6971, -1},
        {"restore",
         [&] {
             Text(bigBackup);
             Text(target);
             Yes();  // discard the leftover working copy
             Click("RestoreLog");
         },
         bigBackup, target, 6972, 617},
    };
    for (const Job& job : jobs) {
        for (int cancelAt : {0, 2, -1}) {
            SCOPED_TRACE(std::string(job.name) + " cancel at " + std::to_string(cancelAt));
            QFile::remove(backupFile);
            WriteAll(target, "the log restored over");
            WriteAll(leftover, "left by a crash");
            dialogs.dialogs.clear();
            const qint64 size = QFileInfo(job.source).size();
            const bool stopped = cancelAt >= 0 && cancelAt < mib(size);
            {
                testsupport::ProgressWatch watch(cancelAt);
                job.run();
                ASSERT_GT(watch.updates, 0);
                // The copy shows before its first piece; its sync and rename last.
                EXPECT_EQ(watch.labels.first(), GetText(6970).arg(0).arg(mib(size)));
                if (!stopped) EXPECT_EQ(watch.labels.last(), GetText(6892));
            }
            EXPECT_TRUE(testsupport::ProgressWatch::NoneShown());
            const QStringList asked = Asked();
            if (stopped) {
                EXPECT_EQ(asked.last(), GetText(job.stoppedText));
                if (job.target == target) EXPECT_EQ(ReadAll(target), "the log restored over");
                else EXPECT_FALSE(QFileInfo::exists(job.target));
                EXPECT_TRUE(QFileInfo::exists(leftover));
            } else {
                EXPECT_EQ(ReadAll(job.target), ReadAll(job.source));
                if (job.doneText > 0) EXPECT_EQ(asked.last(), GetText(job.doneText) + ": " + target);
                if (job.target == target) EXPECT_FALSE(QFileInfo::exists(leftover));
            }
            for (const QString& dir : {backupDir, LogsDir()})
                EXPECT_TRUE(QDir(dir).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

}  // namespace

namespace {

// The boxes of the log commands in every other language: no line of them is the English
// line of the same box (a line that is only a path aside), and no box holds the system's
// own English words for a file failure.
TEST_F(LogCommands, EveryBoxOfTheLogCommandsSpeaksTheDiversLanguage) {
    const QString missingFolder = root.path() + "/gone/away";
    struct Case {
        const char* name;
        std::function<void()> script;
        std::function<void()> command;
    };
    const auto click = [this](const char* key) { return [this, key] { Click(key); }; };
    const Case cases[] = {
        {"a log name with a slash", [this] { Text("a/b"); Ok(); }, click("NewLog")},
        {"a backup into a folder that is not there",
         [this, missingFolder] {
             Yes();
             Text(missingFolder + "/copy.bak");
             Ok();
         },
         [this] { frame->BackUpDiveLog(); }},
        {"a restore over the open log",
         [this] {
             const QString backup = platform::ProgramSubDir("Backup") + "/old.bak";
             QFile::copy(SampleLog(), backup);
             Text(backup);
             Text(SampleLog());
             Ok();
             Text("");
         },
         click("RestoreLog")},
    };
    const auto shown = [this](const Case& c, int language) {
        Globals::UILanguageID = std::int16_t(language);
        dialogs.dialogs.clear();
        c.script();
        c.command();
        QStringList boxes;
        for (const auto& a : dialogs.dialogs.asked())
            if (a.request.kind == platform::DialogKind::Form) boxes << a.request.text;
        Globals::UILanguageID = 1;
        return boxes;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList english = shown(c, 1);
        ASSERT_FALSE(english.isEmpty());
        for (int language = 2; language <= 8; ++language) {
            const QStringList other = shown(c, language);
            ASSERT_EQ(other.size(), english.size()) << "language " << language;
            for (qsizetype i = 0; i < other.size(); ++i) {
                EXPECT_FALSE(other[i].contains("Cannot ")) << other[i].toStdString();
                const QStringList lines = other[i].split('\n');
                for (const QString& line : english[i].split('\n')) {
                    if (line.startsWith('/') || line.trimmed().isEmpty()) continue;
                    EXPECT_FALSE(lines.contains(line))
                        << "language " << language << " shows the English line: " << line.toStdString();
                }
            }
        }
    }
}

}  // namespace
