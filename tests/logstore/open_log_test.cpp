/*
 * Drives a LogStore through opening, switching, reopening and closing logs, then checks the
 * store's flags, the bytes on disk and the messages shown. A test builds a log in a temporary
 * folder, mostly with MakeLog, may damage it or leave a working copy beside it, keeps the log's
 * bytes, and calls Open, which runs LoadDatabase with a host that records its calls. Open sessions
 * live in store and in the global Globals::LogDB, so loops that reuse one path must clear away the
 * previous round's working copy. Dives are counted in store.database() while a log is open, and in
 * a deciphered copy of the log file after closing.
 */
#include "log_store_fixture.h"
#include "log_fixtures.h"

#include "common/globals.h"
#include "common/texts.h"
#include "logstore/log_store.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>

using namespace logfiles;
using logstore::LogStore;

namespace {

// Keeps the names of the calls in the order they came, so a test can compare the whole sequence at
// once. An empty list means the opening asked nothing of its host.
struct RecordingHost : logstore::OpeningHost {
    QStringList calls;
    void LeaveOpenView() override { calls << "LeaveOpenView"; }
    void ResetNavigation() override { calls << "ResetNavigation"; }
    void HideDiveTools() override { calls << "HideDiveTools"; }
    void ClearLtdTool() override { calls << "ClearLtdTool"; }
    void DeselectPersonal() override { calls << "DeselectPersonal"; }
    void RenumberLifetimeDives() override { calls << "RenumberLifetimeDives"; }
};

// GoogleTest builds a new fixture object for each test, so flags, recorded calls and both folders
// start fresh there, but they carry over between the rounds of a loop inside one test.
class OpenLog : public LogStoreTest<RecordingHost> {
protected:
    // Looks only at files directly in dir. The tests use it on the log's own folder, to show that
    // no backup is put beside the log; the automatic backups are found through
    // LogStore::AutomaticBackupsOf.
    QStringList Backups(const QString& dir) { return QDir(dir).entryList({"*.bak"}, QDir::Files); }
    // Gives the whole requests, not just their texts, so that title and style can be checked too.
    std::vector<testsupport::ScriptedDialogs::Asked> Messages() { return dialogs.dialogs.asked(); }
};

TEST_F(OpenLog, OpensAnEncipheredLogThroughAPrivateWorkingCopy) {
    const QString log = MakeLog(dirA.path() + "/Sample Diver 2.0.4.dlg", [](db::Database& d) {
        // Added as 6 and then 5, so the expected FirstLTDN of 5 cannot come from simply taking the
        // first dive added.
        AddDive(d, 6);
        AddDive(d, 5);
    });
    const QByteArray before = ReadAll(log);

    Open(log);

    EXPECT_TRUE(store.LogLoaded);
    EXPECT_TRUE(store.LogIsOpen);
    EXPECT_FALSE(store.LogOpenFailed);
    ASSERT_NE(store.database(), nullptr);
    EXPECT_EQ(Globals::LogDB, store.database());
    EXPECT_EQ(store.FirstLTDN, 5);
    EXPECT_EQ(store.PrevFirstLTDN, 5);
    // Read from the working copy, which is at the current version after the opening, while the log
    // file still has its old bytes, as checked below.
    EXPECT_EQ(MDI_Module::ReadLogVersion(*store.database()), MDI_Module::CurrentLogVersion());
    EXPECT_TRUE(Messages().empty());
    // With no log open before and dives in the new one, the opening needs neither the steps for
    // leaving a log nor a renumbering.
    EXPECT_TRUE(host.calls.isEmpty());

    const QFileInfo copy(store.WorkingCopyPath);
    EXPECT_EQ(copy.absolutePath(), QFileInfo(platform::SystemDir()).absoluteFilePath());
    EXPECT_TRUE(copy.fileName().startsWith("Sample Diver 2.0.4.dlg."));
    EXPECT_TRUE(copy.fileName().endsWith(".dec"));
    EXPECT_TRUE(copy.isFile());
    // The copy holds the dives deciphered, so the mask of group and other bits must give 0: only
    // the owner may read or write it.
    EXPECT_EQ(copy.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);

    EXPECT_EQ(ReadAll(log), before);
    EXPECT_TRUE(Backups(dirA.path()).isEmpty());
}

TEST_F(OpenLog, LogWithoutDivesStartsAtOneAndIsRenumbered) {
    // Stands for the number an earlier log left behind; the opening has to replace it, not keep
    // it.
    store.FirstLTDN = 40;
    Open(MakeLog(dirA.path() + "/empty.dlg"));
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(store.FirstLTDN, 1);
    EXPECT_EQ(store.PrevFirstLTDN, 1);
    EXPECT_EQ(host.calls, QStringList{"RenumberLifetimeDives"});
}

// Two logs of one name in different folders: each keeps its own working copy, so
// switching between them never puts one log's dives into the other.
TEST_F(OpenLog, LogsOfOneNameInDifferentFoldersKeepTheirOwnWorkingCopies) {
    const QString a = MakeLog(dirA.path() + "/My.dlg", [](db::Database& d) { AddDive(d, 1); });
    // The numbers 1 and 100 tell the two logs apart, so FirstLTDN shows below which of them was
    // loaded.
    const QString b = MakeLog(dirB.path() + "/My.dlg", [](db::Database& d) { AddDive(d, 100); });
    const QByteArray bBefore = ReadAll(b);

    Open(a);
    ASSERT_TRUE(store.LogLoaded);
    const QString copyA = store.WorkingCopyPath;
    // This dive goes into A's working copy only. Opening B leaves A without writing it back, so
    // the copy is the one place that holds the dive until A is opened again.
    AddDive(*store.database(), 2);

    Open(b);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_NE(store.WorkingCopyPath, copyA);
    // The list covers both openings so far. The first adds nothing, as no log was open then; the
    // five calls come from leaving A.
    EXPECT_EQ(host.calls, (QStringList{"LeaveOpenView", "ResetNavigation", "HideDiveTools", "ClearLtdTool",
                                       "DeselectPersonal"}));
    EXPECT_EQ(store.FirstLTDN, 100);
    // One dive, where a mix-up of the working copies would bring in those of A.
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 1);
    EXPECT_EQ(ReadAll(b), bBefore);
    EXPECT_TRUE(Backups(dirB.path()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(copyA)) << "the switch leaves the closed log's working copy";

    // Opening A again takes its working copy back, with both dives.
    Open(a);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 2);
    // Taking the copy back replaced A's log file, and the bytes it had before went into this one
    // backup.
    EXPECT_EQ(LogStore::AutomaticBackupsOf(a).size(), 1);
}

TEST_F(OpenLog, ReopeningTheOpenLogKeepsItsChanges) {
    const QString log = MakeLog(dirA.path() + "/again.dlg", [](db::Database& d) { AddDive(d, 1); });
    Open(log);
    AddDive(*store.database(), 2);
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    // Deciphering the log file afresh would give 1 here, because the second dive had not been
    // written back to it.
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 2);
}

TEST_F(OpenLog, LeftoverWorkingCopyEqualToTheLogChangesNothing) {
    const QString log = MakeLog(dirA.path() + "/crash.dlg", [](db::Database& d) { AddDive(d, 3); });
    const QByteArray before = ReadAll(log);
    // The same steps as LeaveCrashedSession without the dive it adds, so the leftover copy holds
    // nothing that the log lacks and there is no reason for a backup.
    Global_Functions::CipherFile(log, LogStore::WorkingCopyFor(log), kKey);
    LogStore::RecordSessionBaseOf(log);

    Open(log);

    EXPECT_TRUE(store.LogLoaded);
    EXPECT_TRUE(Backups(dirA.path()).isEmpty());
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_FALSE(QFileInfo::exists(store.WorkingCopyPath + ".enc"));
}

TEST_F(OpenLog, LeftoverWorkingCopyThatDiffersReplacesTheLogAfterABackup) {
    const QString log = MakeLog(dirA.path() + "/crash.dlg", [](db::Database& d) { AddDive(d, 3); });
    const QByteArray before = ReadAll(log);
    const QString leftover = LeaveCrashedSession(log, 4);
    // Made before the opening, while the leftover is still as the crash left it. The comparison
    // below relies on enciphering the same content with the same key giving the same bytes.
    const QString expected = Encipher(leftover, dirB.path() + "/expected.dlg");

    Open(log);

    // Named by the log, the time of the opening and a tag of the log's folder.
    ASSERT_EQ(LogStore::AutomaticBackupsOf(log).size(), 1);
    const QString backup = LogStore::AutomaticBackupsOf(log).first();
    // The fixed clock, 2024-06-01 12:00:00, gives the digits 20240601120000. The eight hex digits
    // depend on the log's folder, which is a new temporary one in each run, so only their form is
    // checked.
    EXPECT_TRUE(QRegularExpression("^crash\\.dlg\\.20240601120000\\.[0-9a-f]{8}\\.bak$").match(QFileInfo(backup).fileName()).hasMatch())
        << backup.toStdString();
    EXPECT_EQ(QFileInfo(backup).absolutePath(), platform::ProgramSubDir("Backup"));
    EXPECT_EQ(ReadAll(backup), before);
    EXPECT_TRUE(Backups(dirA.path()).isEmpty());
    EXPECT_EQ(ReadAll(log), ReadAll(expected));
    ASSERT_TRUE(store.LogLoaded);
    // Dive 3 from the log and dive 4 from the crashed session.
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 2);
}

TEST_F(OpenLog, OlderPlainLogIsConvertedToTheCurrentPassword) {
    const QString log = dirA.path() + "/old.dlg";
    MakePlainLog(log, Globals::OldDBPassword, [](db::Database& d) { AddDive(d, 7); });
    const QByteArray before = ReadAll(log);

    Open(log);

    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(store.FirstLTDN, 7);
    // Named by the log, the time of the opening and a tag of the log's folder.
    ASSERT_EQ(LogStore::AutomaticBackupsOf(log).size(), 1);
    const QString backup = LogStore::AutomaticBackupsOf(log).first();
    EXPECT_TRUE(QRegularExpression("^old\\.dlg\\.20240601120000\\.[0-9a-f]{8}\\.bak$").match(QFileInfo(backup).fileName()).hasMatch())
        << backup.toStdString();
    EXPECT_EQ(QFileInfo(backup).absolutePath(), platform::ProgramSubDir("Backup"));
    EXPECT_EQ(ReadAll(backup), before);
    // Opens the log file itself, not a deciphered copy: the conversion changes the password and
    // leaves the file a plain database.
    EXPECT_NO_THROW(db::Database::Open(log, Connect(Globals::DBPassword), true));
    // Written as try and catch, not as EXPECT_THROW, because the error's code matters: the file
    // must be refused for its password and not for some other fault.
    try {
        db::Database::Open(log, Connect(Globals::OldDBPassword), true);
        ADD_FAILURE() << "the old password still opens the log";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.code(), db::DbError::WrongPassword);
    }
    // The conversion works through this file, the same one the next test blocks with a folder, and
    // must not leave it behind.
    EXPECT_FALSE(QFileInfo::exists(platform::SystemDir() + "/tmp.dlg.dec"));
}

TEST_F(OpenLog, FailedConversionKeepsTheOlderLogAndReportsTheFailure) {
    const QString log = dirA.path() + "/old.dlg";
    MakePlainLog(log, Globals::OldDBPassword);
    const QByteArray before = ReadAll(log);
    // A folder where the conversion file goes makes the compaction fail.
    const QString blocker = platform::SystemDir() + "/tmp.dlg.dec";
    ASSERT_TRUE(QDir().mkpath(blocker));

    Open(log);
    // Removed before the checks, because a failing ASSERT returns at once. The folder lies outside
    // dirA and dirB, so it would stay and block later conversions.
    QDir(blocker).removeRecursively();

    EXPECT_TRUE(store.LogOpenFailed);
    EXPECT_FALSE(store.LogLoaded);
    EXPECT_FALSE(store.LogIsOpen);
    EXPECT_EQ(Globals::LogDB, nullptr);
    EXPECT_EQ(ReadAll(log), before);
    ASSERT_EQ(Messages().size(), 1u);
    // Text 157 opens the message, as it does for the unreadable files further down; the line after
    // it tells what failed, here text 5212.
    EXPECT_TRUE(Messages()[0].request.text.startsWith(Global_Functions::GetText(157) + "\n" +
                                                       Global_Functions::GetText(5212)));
    EXPECT_EQ(Messages()[0].request.style, 16);
}

TEST_F(OpenLog, OnlyLogsThatNameAModelOfThisEditionAreOpened) {
    struct Case {
        const char* rows;  // DC_PROPERTIES after the fixture's rows are removed
        bool valid;
    };
    // Neither the id nor the name is enough alone: 6877 is refused with an empty or NULL name, and
    // 6674 is refused although it has one. The last case leaves the table without rows.
    const Case cases[] = {
        {"(6877, 'TQ03')", true},
        {"(6782, 'TQ02')", true},
        {"(6877, '')", false},
        {"(6877, NULL)", false},
        {"(6674, 'Other')", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        dialogs.dialogs.clear();
        const QString log = MakeLog(dirA.path() + "/edition.dlg", [&](db::Database& d) {
            d.Execute("DELETE FROM DC_PROPERTIES");
            if (*c.rows) d.Execute(QString("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES %1").arg(c.rows));
        });
        // Each round builds its log at the same path, so a working copy left from the round before
        // would be taken for an unfinished session of the new log.
        QFile::remove(LogStore::WorkingCopyFor(log));
        Open(log);
        EXPECT_EQ(store.LogLoaded, c.valid);
        EXPECT_EQ(store.LogIsOpen, c.valid);
        // Being of another edition does not count as a failed opening: the flag stays false and no
        // message comes, so LogLoaded and LogIsOpen are what tell the two outcomes apart.
        EXPECT_FALSE(store.LogOpenFailed);
        EXPECT_EQ(Globals::LogDB != nullptr, c.valid);
        EXPECT_TRUE(Messages().empty());
        store.CloseLog();
    }
}

// A version record without its version column: no version wrote it, so the log is
// refused as damaged before any upgrade runs (the upgrades that were made before it
// are not made either).
TEST_F(OpenLog, FailingUpgradeLeavesTheWorkingCopyAsItWas) {
    QStringList schemaBefore;
    const QString log = MakeLog(dirA.path() + "/half.dlg", [&](db::Database& d) {
        d.DropTable("DIVE_DC_SETTINGS");  // the first upgrades make it again
        d.DropTable("DUMMY");             // a version record that cannot be read
        d.Execute("CREATE TABLE DUMMY (Product TEXT)");
        d.Execute("INSERT INTO DUMMY VALUES ('Tydra102')");
        // Taken after the drops, so the comparison at the end also shows that DIVE_DC_SETTINGS is
        // still missing from the log.
        schemaBefore = SchemaOf(d);
    });
    const QByteArray before = ReadAll(log);

    Open(log);

    EXPECT_FALSE(store.LogLoaded);
    EXPECT_FALSE(store.LogIsOpen);
    EXPECT_TRUE(store.LogOpenFailed);
    EXPECT_EQ(Globals::LogDB, nullptr);
    // The failed opening leaves no working copy, and the log as it was.
    EXPECT_FALSE(QFileInfo::exists(store.WorkingCopyPath));
    EXPECT_EQ(ReadAll(log), before);
    auto copy = OpenDeciphered(log, dirB.path());
    EXPECT_EQ(SchemaOf(*copy), schemaBefore);
}

// An upgrade whose failure ends the program: the log file is untouched and the
// working copy, rolled back, is removed.
TEST_F(OpenLog, UpgradeThatEndsTheProgramRollsBackAndLeavesTheLog) {
    QStringList schemaBefore;
    const QString log = MakeLog(dirA.path() + "/nodl7.dlg", [&](db::Database& d) {
        d.DropTable("DIVE_DC_SETTINGS");
        // SetUp removes the template for every test of this fixture, so this upgrade has nothing
        // to build the table from.
        d.DropTable("DL7_TABLE8");  // made from the model template, which is missing
        schemaBefore = SchemaOf(d);
    });
    const QByteArray before = ReadAll(log);

    // The store asks for the program's end by throwing, which lets the test go on and look at what
    // is left on disk.
    EXPECT_THROW(Open(log), logstore::ProgramEndRequested);

    EXPECT_EQ(Globals::LogDB, nullptr);
    EXPECT_EQ(ReadAll(log), before);
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(Messages().empty());
    EXPECT_TRUE(Messages().back().request.text.startsWith(Global_Functions::GetText(300) + " (0205:"));
    EXPECT_FALSE(QFileInfo::exists(store.WorkingCopyPath));
    auto copy = OpenDeciphered(log, dirB.path());
    EXPECT_EQ(SchemaOf(*copy), schemaBefore);
}

TEST_F(OpenLog, MissingLogFileEndsTheProgramWithAMessage) {
    EXPECT_THROW(Open(dirA.path() + "/gone.dlg"), logstore::ProgramEndRequested);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].request.text, Global_Functions::GetText(174));
    // Text 280, or the program's name while no texts are loaded: never an empty title.
    const QString title = Global_Functions::GetText(280);
    EXPECT_EQ(Messages()[0].request.title, title.isEmpty() ? QCoreApplication::applicationName() : title);
    EXPECT_EQ(Messages()[0].request.style, 16);
}

// A folder or a pipe in the log's place is said to be one, not a file that is missing.
// Read in words: in a child process, whose language database is its own.
TEST_F(OpenLog, AFolderOrAPipeAsTheLogIsSaidToBeOne) {
    const QString folder = dirA.path() + "/folder.dlg";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = dirA.path() + "/pipe.dlg";
    // Opening a pipe for reading normally waits for a writer, and none comes here, so the store
    // has to look at the kind of file before it reads it.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const auto& [path, text] : {std::pair{folder, 6777}, std::pair{pipe, 6778}}) {
        SCOPED_TRACE(path.toStdString());
        // What the child does to the store, the dialogs and the language settings never reaches
        // the parent, so the whole result is packed into the exit code: 0 only if the opening
        // asked for the program's end and the last message is the expected text with the path
        // filled in.
        EXPECT_EXIT(
            {
                {
                    testsupport::DialogsScope quiet;
                    Global_Functions::OpenLanguageDatabase();
                }
                Globals::UILanguageID = 1;
                bool ended = false;
                try {
                    Open(path);
                } catch (const logstore::ProgramEndRequested&) {
                    ended = true;
                }
                const QString shown = Messages().empty() ? QString() : Messages().back().request.text;
                const bool said = !Global_Functions::GetText(text).isEmpty() &&
                                  shown == Global_Functions::GetText(text).arg(QDir::toNativeSeparators(path)) &&
                                  shown != Global_Functions::GetText(174);
                std::_Exit(ended && said ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(OpenLog, UnreadableLogFilesFailToOpenAndStayAsTheyWere) {
    const QString good = MakeLog(dirB.path() + "/good.dlg");
    // A sound database that is enciphered with a different key below, so that in this case the key
    // alone makes the log unreadable.
    const QString plain = dirB.path() + "/plain.db";
    MakePlainLog(plain, Globals::DBPassword);
    QByteArray random(8192, '\0');
    for (char& c : random) c = static_cast<char>(QRandomGenerator::global()->bounded(256));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"truncated", ReadAll(good).left(600)},
        {"random", random},
        {"other key", ReadAll(Encipher(plain, dirB.path() + "/other.dlg", "another key of thirty-one chars"))},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.dialogs.clear();
        const QString log = dirA.path() + "/bad.dlg";
        {
            // The inner block closes the file, and so flushes it, before Open reads it.
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        QFile::remove(LogStore::WorkingCopyFor(log));

        Open(log);

        EXPECT_TRUE(store.LogOpenFailed);
        EXPECT_FALSE(store.LogLoaded);
        EXPECT_EQ(Globals::LogDB, nullptr);
        // SQLite takes an empty file for a new database, so the empty case also shows that no
        // fresh log is written in its place.
        EXPECT_EQ(ReadAll(log), c.bytes);
        ASSERT_EQ(Messages().size(), 1u);
        // What failed is said in words, not as a bare number.
        EXPECT_TRUE(Messages()[0].request.text.startsWith(Global_Functions::GetText(157) + "\n" +
                                                           Global_Functions::GetText(5204)));
    }
}

TEST_F(OpenLog, FirmwareHandOverUpdatesTheDeviceRowOnlyWhenWellFormed) {
    struct Case {
        const char* line;
        const char* revision;  // FIRMWAREREV of 6877/512 afterwards
        int build;             // RESERVED2 afterwards
        qint32 serial;         // RegLastModelSN afterwards
        const char* model;     // RegLastModel afterwards
    };
    // The parts between the bars are model id, serial number, revision and build: "6877|512|1a|7"
    // stores revision 1A, in capitals, and build 7, and leaves 512 and TQ03 in the store. A quote
    // in the revision comes through whole. A missing or blank part, a letter in a number, a
    // negative serial, one beyond 32 bits (99999999999), a revision that is too long or one with a
    // line break makes the whole line void, and the row keeps 1.0 and 1.
    const Case cases[] = {
        {"6877|512|1a|7", "1A", 7, 512, "TQ03"},
        {"6877|512|o'k|9", "O'K", 9, 512, "TQ03"},
        {"6782|512|2b|3", "1.0", 1, 512, "TQ02"},  // well formed, for a device the log lacks
        {"6877|512|1a", "1.0", 1, 0, ""},
        {"6877| |1a|7", "1.0", 1, 0, ""},
        {"", "1.0", 1, 0, ""},
        {"6877|abc|1a|7", "1.0", 1, 0, ""},
        {"6877|-5|1a|7", "1.0", 1, 0, ""},
        {"6877|99999999999|1a|7", "1.0", 1, 0, ""},
        {"68x7|512|1a|7", "1.0", 1, 0, ""},
        {"6877|512|1a|seven", "1.0", 1, 0, ""},
        {"6877|512|revision-of-sixty-characters-is-wider-than-the-column-xxxx|7", "1.0", 1, 0, ""},
        {"6877|512|1\na|7", "1.0", 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString log = MakeLog(dirA.path() + "/handover.dlg");
        QFile::remove(LogStore::WorkingCopyFor(log));
        // One store serves all rounds, so without this reset a malformed line would seem to have
        // set the 512 and TQ03 of an earlier good one.
        store.RegLastModelSN = 0;
        store.RegLastModel.clear();
        store.CommandLineText = c.line;

        Open(log);

        ASSERT_TRUE(store.LogLoaded);
        // The row of 6877/512 is read in every round. For the line about 6782 it shows that no
        // other device's row is changed, although the store still remembers that line's serial and
        // model.
        auto rs = store.database()->OpenRecordset(
            "SELECT FIRMWAREREV, RESERVED2 FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO = 512",
            db::RecordsetType::Snapshot);
        ASSERT_FALSE(rs->IsEOF());
        EXPECT_EQ(rs->Field(0).toString(), c.revision);
        EXPECT_EQ(rs->Field(1).toInt(), c.build);
        EXPECT_EQ(store.RegLastModelSN, c.serial);
        EXPECT_EQ(store.RegLastModel, c.model);
        store.CloseLog();
    }
}

TEST_F(OpenLog, CloseLogWritesTheWorkingCopyBackAndRemovesIt) {
    const QString log = MakeLog(dirA.path() + "/close.dlg");
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    AddDive(*store.database(), 11);

    EXPECT_TRUE(store.CloseLog());

    EXPECT_FALSE(store.LogIsOpen);
    EXPECT_FALSE(store.LogLoaded);
    EXPECT_EQ(Globals::LogDB, nullptr);
    EXPECT_FALSE(QFileInfo::exists(store.WorkingCopyPath));
    // Read from the log file itself, so the dive is proved to have been written back and not
    // merely to have been in the removed copy.
    auto back = OpenDeciphered(log, dirB.path());
    EXPECT_EQ(Count(*back, "SELECT COUNT(*) FROM DIVEDATA WHERE LIFETIMEDIVENO = 11"), 1);
}

TEST(FilesEqual, ComparesExistenceLengthAndBytes) {
    QTemporaryDir dir;
    // Returns the path of the written file; the QFile closes as the lambda ends, so the bytes are
    // on disk before any comparison.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.path() + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray big(200000, 'x');
    QByteArray bigOther = big;
    // The one difference lies 150000 bytes into 200000, where a comparison of only the beginning
    // would miss it.
    bigOther[150000] = 'y';
    const QString a = write("a", big), same = write("same", big), other = write("other", bigOther),
                  shorter = write("short", big.left(10)), missing = dir.path() + "/missing";
    struct Case {
        QString x, y;
        bool bytes;
        bool equal;
    };
    // Without the byte comparison two files of one length count as equal, so a and other match
    // when bytes is false and differ when it is true. A missing file equals nothing, not even
    // itself.
    const Case cases[] = {
        {a, same, true, true},      {a, other, true, false}, {a, other, false, true},
        {a, shorter, false, false}, {a, missing, false, false}, {missing, missing, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Global_Functions::FilesEqual(c.x, c.y, c.bytes), c.equal) << c.x.toStdString() << " " << c.y.toStdString();
}

}  // namespace

// A schema that no version of the program wrote (a column renamed by a flipped byte,
// one added or one dropped, in any table) is refused as damaged: nothing is upgraded,
// the log file keeps its bytes and no working copy is left.
TEST_F(OpenLog, ASchemaNoVersionWroteIsRefusedAsDamagedAndLeftAsItWas) {
    QStringList tables;
    // This log is never opened; it only supplies the names of the tables to damage.
    MakeLog(dirB.path() + "/reference.dlg", [&](db::Database& d) { tables = d.TableNames(); });
    // With an empty or very short list the loops below would pass without having tested much.
    ASSERT_GT(tables.size(), 20);
    struct Change {
        const char* name;
        std::function<bool(db::Database&, const QString&)> apply;   // false: not possible on that table
    };
    // The first column that no index names (one the table was made with, which SQLite
    // can rename and drop).
    const auto byUpgrade = [](const QString& table, const QString& column) {
        for (const logfixtures::Upgrade& u : logfixtures::Upgrades())
            for (const logfixtures::Footprint& f : u.adds)
                if (f.table == table && f.columns.contains(column, Qt::CaseInsensitive)) return true;
        return false;
    };
    // Gives an empty name when no column will do. Columns that an upgrade adds are passed over,
    // because a log without one looks like an earlier version's and would be upgraded, not
    // refused.
    const auto freeColumn = [&](db::Database& d, const QString& table) {
        const auto fields = d.Fields(table);
        for (auto f = fields.begin(); f != fields.end(); ++f) {
            if (byUpgrade(table, f->name)) continue;   // an upgrade adds it back
            // The join lists the columns of every index on the table; a null result means that no
            // index names this one. NOCASE is there because SQLite ignores case in column names.
            const QVariant indexed = d.Scalar(
                "SELECT 1 FROM pragma_index_list(?1) l JOIN pragma_index_info(l.name) i WHERE i.name = ?2 COLLATE NOCASE",
                {table, f->name});
            // An integer primary key in SQLite has no index of its own for the query to find, so
            // counters are left out by their type.
            if (indexed.isNull() && f->type != db::FieldType::Counter) return f->name;
        }
        return QString();
    };
    const Change changes[] = {
        {"renamed",
         [&](db::Database& d, const QString& t) {
             const QString c = freeColumn(d, t);
             if (c.isEmpty()) return false;
             QString garbled = c;   // one flipped bit, unless that gives a column of the table
             // A name ending in E (0x45) then ends in D (0x44). Where the table already has that
             // name, the tilde is used, since SQLite refuses two columns of one name.
             garbled[garbled.size() - 1] = QChar(garbled.back().unicode() ^ 0x01);
             if (d.FieldExists(t, garbled)) garbled[garbled.size() - 1] = QChar('~');
             d.Execute(QString("ALTER TABLE \"%1\" RENAME COLUMN \"%2\" TO \"%3\"").arg(t, c, garbled));
             return true;
         }},
        {"added",
         [](db::Database& d, const QString& t) {
             d.Execute(QString("ALTER TABLE \"%1\" ADD COLUMN STRAY INTEGER").arg(t));
             return true;
         }},
        {"dropped",
         [&](db::Database& d, const QString& t) {
             const QString c = freeColumn(d, t);
             // SQLite cannot drop the only column of a table.
             if (c.isEmpty() || d.Fields(t).size() < 2) return false;
             d.Execute(QString("ALTER TABLE \"%1\" DROP COLUMN \"%2\"").arg(t, c));
             return true;
         }},
    };
    // Cuts text 6871 at its first bracket, leaving the part that is the same for every table. It
    // is empty while no texts are loaded, which is why the check for the table's name asks first.
    const QString damaged = Global_Functions::GetText(6871).section(QLatin1Char('('), 0, 0);
    int refused = 0;
    for (const QString& table : tables) {
        for (const Change& change : changes) {
            SCOPED_TRACE((table + " " + change.name).toStdString());
            bool possible = true;
            // The change runs while MakeLog builds the log and reports through possible. When it
            // is false the log is undamaged, and the round is skipped.
            const QString log = MakeLog(dirA.path() + "/damaged.dlg",
                                        [&](db::Database& d) { possible = change.apply(d, table); });
            if (!possible) continue;
            QFile::remove(LogStore::WorkingCopyFor(log));
            const QByteArray before = ReadAll(log);
            dialogs.dialogs.clear();
            Open(log);
            EXPECT_TRUE(store.LogOpenFailed);
            EXPECT_FALSE(store.LogLoaded);
            EXPECT_EQ(Globals::LogDB, nullptr);
            EXPECT_EQ(ReadAll(log), before);
            EXPECT_FALSE(QFileInfo::exists(LogStore::WorkingCopyFor(log)));
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_TRUE(Messages()[0].request.text.contains(damaged)) << Messages()[0].request.text.toStdString();
            if (!damaged.isEmpty())   // the words name the table
                EXPECT_TRUE(Messages()[0].request.text.contains(table)) << Messages()[0].request.text.toStdString();
            ++refused;
        }
    }
    // Adding a column works on every table, which gives one refusal for each; the rest must come
    // from renaming and dropping. With 21 tables, more than 42 of the 63 rounds have to have run,
    // so skipped rounds cannot hollow out the test.
    EXPECT_GT(refused, 2 * tables.size());
}

// Logs of the earlier versions lack what their upgrades add: they open and get it.
TEST_F(OpenLog, EveryEarlierVersionsSchemaStillUpgrades) {
    for (const logfixtures::Upgrade& u : logfixtures::Upgrades()) {
        // The device list is made from the model template, which the schema tests write.
        if (u.name == "CreateDl7ModelTable") continue;
        SCOPED_TRACE(u.name.toStdString());
        // Only what this one upgrade adds is taken from an otherwise current log, so each upgrade
        // is tried by itself.
        const QString log = MakeLog(dirA.path() + "/older.dlg", [&](db::Database& d) {
            logfixtures::TakeAway(d, u.adds);
            // The logs without the address columns are those of before the version record.
            if (u.name == "AddLocationAddress") logfixtures::TakeAway(d, {{"DUMMY", {}}});
            // In the AddLocationAddress round the version record has just been taken away, hence
            // the look for the table first.
            if (d.TableExists("DUMMY")) d.Execute("UPDATE DUMMY SET Version = '2.0.0'");
        });
        QFile::remove(LogStore::WorkingCopyFor(log));
        dialogs.dialogs.clear();
        Open(log);
        EXPECT_TRUE(store.LogLoaded) << (Messages().empty() ? "" : Messages()[0].request.text.toStdString());
        // Goes on to the next upgrade, so one failure does not hide others; without a loaded log
        // there is no database to ask for the columns.
        if (!store.LogLoaded) continue;
        for (const logfixtures::Footprint& f : u.adds)
            for (const QString& c : f.columns) EXPECT_TRUE(Globals::LogDB->FieldExists(f.table, c)) << c.toStdString();
        store.CloseLog();
    }
}
