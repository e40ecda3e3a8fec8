// The question a lock of another computer asks, in the diver's words: which computer
// holds the log and since when, and the log is opened only when the diver says so.
#include "main_window_fixture.h"

#include "logstore/log_store_fixture.h"

#include "common/builtin_texts.h"
#include "common/texts.h"
#include "logstore/log_lock.h"
#include "platform/folders.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

using logstore::LogLock;
using logstore::LogStore;

class LockQuestion : public mainwindowtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        {
            testsupport::DialogsScope quiet;
            Global_Functions::OpenLanguageDatabase();
        }
        Globals::UILanguageID = 1;
        ASSERT_FALSE(Global_Functions::GetText(5214).isEmpty());
        ASSERT_TRUE(Global_Functions::LoadBuiltInSecrets());
    }
    void TearDown() override {
        store.CloseLog();
        MainWindowTest::TearDown();
    }
    // A copy of the shipped sample log in a folder of its own.
    QString ShippedLogCopy(const QString& name) {
        const QString log = folder.filePath(name);
        EXPECT_TRUE(QFile::copy(platform::ShippedDataDir() + "/Logs/" + logstore::SampleLogFileName(), log));
        QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner);
        return log;
    }
    void Open(const QString& path) { logfiles::OpenThrough(store, host, path); }

    QTemporaryDir folder;
    logstore::OpeningHost host;
    LogStore store;
};

TEST_F(LockQuestion, ALockOfAnotherComputerIsShownAndTakenOverOnlyWhenTheDiverSaysSo) {
    const QString log = ShippedLogCopy("boat.dlg");
    const QString lockPath = LogStore::LockFileFor(log);
    const QByteArray other =
        "Tydra2 log lock\nhost=diveboat-laptop\nmachine=0f0f0f0f\nboot=b00t\npid=4242\nstarted=77\n"
        "since=2024-06-01T08:30:00Z\n";
    {
        QFile f(lockPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(other);
    }

    dialogs.dialogs.ThenClick(1);   // No
    Open(log);
    EXPECT_FALSE(store.LogLoaded);
    EXPECT_TRUE(store.LogOpenFailed);
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_TRUE(Asked()[0].contains("diveboat-laptop"));
    EXPECT_EQ(ReadAll(lockPath), other);   // never broken without the diver

    dialogs.dialogs.clear();
    dialogs.dialogs.ThenClick(0);   // Yes
    Open(log);
    ASSERT_TRUE(store.LogLoaded) << Asked().join("|").toStdString();
    LogLock::Holder now;
    ASSERT_TRUE(LogLock::Read(lockPath, &now));
    EXPECT_EQ(now.host, LogLock::Self().host);
    EXPECT_EQ(now.pid, LogLock::Self().pid);
    ASSERT_TRUE(store.CloseLog());
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

TEST_F(LockQuestion, AMarkThatIsNotALockOfThisProgramIsShownRatherThanBrokenSilently) {
    const QString log = ShippedLogCopy("odd.dlg");
    {
        QFile f(LogStore::LockFileFor(log));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345\nsomething else\n");
    }
    dialogs.dialogs.ThenClick(1);   // No
    Open(log);
    EXPECT_FALSE(store.LogLoaded);
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_TRUE(Asked()[0].contains(QFileInfo(LogStore::LockFileFor(log)).fileName()));
    // It names no computer: it says the mark cannot be read.
    EXPECT_TRUE(Asked()[0].startsWith(Global_Functions::GetText(6466).section("(%1)", 0, 0))) << Asked()[0].toStdString();
    EXPECT_FALSE(Asked()[0].contains("on the computer"));
}

// The memo of the first dive of an enciphered log.
QString FirstMemo(const QString& log, const QString& dir) {
    const QString plain = dir + "/memo.db";
    QFile::remove(plain);
    Global_Functions::CipherFile(log, plain, Globals::FileKeyText);
    auto d = db::Database::Open(plain, logfiles::Connect(Globals::DBPassword));
    return d->Scalar("SELECT MEMO FROM DIVEDATA WHERE DIVEID = (SELECT MIN(DIVEID) FROM DIVEDATA)").toString();
}

void SetFirstMemo(db::Database& d, const QString& memo) {
    d.Execute("UPDATE DIVEDATA SET MEMO = ?1 WHERE DIVEID = (SELECT MIN(DIVEID) FROM DIVEDATA)", {memo});
}

QStringList KeptAside(const QString& what) {
    const QDir backups(platform::ProgramSubDir("Backup"));
    QStringList out;
    for (const QString& f : backups.entryList({"*." + what + ".bak"}, QDir::Files)) out << backups.filePath(f);
    return out;
}

TEST_F(LockQuestion, ACopyWhoseLockWasTakenOverKeepsItsSessionAsABackupAndNeverReplacesTheLog) {
    const QString log = ShippedLogCopy("taken.dlg");
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    SetFirstMemo(*store.database(), "this session");
    // Another computer, whose OS locks do not reach this one, opens the log anyway.
    LogLock::SetUpForTests("diveboat-laptop", "0f0f", false);
    LogLock other;
    LogLock::Holder seen;
    ASSERT_EQ(other.TryTake(log, &seen), LogLock::Outcome::HeldElsewhere);
    ASSERT_TRUE(other.TakeOver(log, seen));
    LogLock::SetUpForTests({}, {}, true);
    const QByteArray before = ReadAll(log);

    EXPECT_FALSE(store.CloseLog());
    EXPECT_TRUE(store.LastWriteRefused);
    EXPECT_EQ(ReadAll(log), before);
    const QStringList kept = KeptAside("session-kept");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(FirstMemo(kept[0], folder.path()), "this session");
    EXPECT_TRUE(store.LastWriteError.contains("diveboat-laptop")) << store.LastWriteError.toStdString();
    EXPECT_TRUE(store.LastWriteError.contains(QDir::toNativeSeparators(kept[0])));
    EXPECT_FALSE(QFileInfo::exists(LogStore::WorkingCopyFor(log)));
    EXPECT_TRUE(other.StillHeld());   // its lock stays
}

// A session left by a crash, taken back over a log another copy wrote since; what the
// session began from is recorded beside it as made, or that record was deleted,
// emptied or changed. What cannot be told is asked as what is known to differ is:
// the question names this computer, says what each side holds, and names the file
// each answer keeps, which is the file it then keeps.
TEST_F(LockQuestion, ATakeBackOverALogWrittenSinceAsksWhichBecomesTheLogAndKeepsTheOther) {
    enum class Base { AsMade, Deleted, Emptied, Changed };
    for (Base baseFile : {Base::AsMade, Base::Deleted, Base::Emptied, Base::Changed}) {
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::to_string(int(baseFile)) + (yes ? " Yes" : " No"));
            for (const QString& f : KeptAside("*")) QFile::remove(f);
            const QString log = ShippedLogCopy(QStringLiteral("log%1%2.dlg").arg(int(baseFile)).arg(yes));
            const QString copy = LogStore::WorkingCopyFor(log);
            // A session that ended in a crash, with its working copy left behind.
            Open(log);
            ASSERT_TRUE(store.LogLoaded);
            SetFirstMemo(*store.database(), "left over");
            const QString aside = folder.filePath("aside");
            QFile::remove(aside);
            QFile::remove(aside + ".base");
            ASSERT_TRUE(QFile::copy(copy, aside));
            ASSERT_TRUE(QFile::copy(copy + ".base", aside + ".base"));
            ASSERT_TRUE(store.CloseLog());
            // Meanwhile the log is written by another copy.
            Open(log);
            SetFirstMemo(*store.database(), "written since");
            store.database()->Execute("DELETE FROM DIVEDATA WHERE DIVEID = (SELECT MAX(DIVEID) FROM DIVEDATA)");
            ASSERT_TRUE(store.CloseLog());
            ASSERT_TRUE(QFile::rename(aside, copy));
            ASSERT_TRUE(QFile::rename(aside + ".base", copy + ".base"));
            switch (baseFile) {
            case Base::AsMade: break;
            case Base::Deleted: ASSERT_TRUE(QFile::remove(copy + ".base")); break;
            case Base::Emptied: ASSERT_TRUE(QFile::resize(copy + ".base", 0)); break;
            case Base::Changed: {
                QFile f(copy + ".base");
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write("0011223344\nsha256h:00:00\n");
                break;
            }
            }
            const QByteArray since = ReadAll(log);
            const bool unknown = baseFile == Base::Deleted || baseFile == Base::Emptied;

            dialogs.dialogs.clear();
            dialogs.dialogs.ThenClick(yes ? 0 : 1);
            Open(log);
            ASSERT_TRUE(store.LogLoaded) << Asked().join("|").toStdString();
            ASSERT_GE(Asked().size(), 1u);
            const QString question = Asked()[0];
            EXPECT_TRUE(question.startsWith(Global_Functions::GetText(unknown ? 6740 : 6746).section("(%", 0, 0).section("\n", 0, 0)))
                << question.toStdString();
            EXPECT_TRUE(question.contains(".log-kept.bak") && question.contains(".session-kept.bak"));
            // What each side holds, and this computer by its name; the sample has dives.
            const int dives = int(store.database()->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt());
            EXPECT_TRUE(question.contains(QStringLiteral("now: %1 dives").arg(yes ? dives - 1 : dives))) << question.toStdString();
            EXPECT_TRUE(question.contains(QStringLiteral("(\"%1\"): %2 dives").arg(LogLock::Self().host).arg(yes ? dives : dives + 1)))
                << question.toStdString();
            ASSERT_TRUE(store.CloseLog());
            if (yes) {
                EXPECT_EQ(FirstMemo(log, folder.path()), "left over");
                const QStringList kept = KeptAside("log-kept");
                ASSERT_EQ(kept.size(), 1);
                EXPECT_EQ(ReadAll(kept[0]), since);
                EXPECT_TRUE(question.contains(QDir::toNativeSeparators(kept[0])));
            } else {
                EXPECT_EQ(ReadAll(log), since);
                const QStringList kept = KeptAside("session-kept");
                ASSERT_EQ(kept.size(), 1);
                EXPECT_EQ(FirstMemo(kept[0], folder.path()), "left over");
                EXPECT_TRUE(question.contains(QDir::toNativeSeparators(kept[0]))) << question.toStdString();
                ASSERT_EQ(Asked().size(), 2u);   // and then where it is
                EXPECT_TRUE(Asked()[1].contains(QDir::toNativeSeparators(kept[0])));
            }
            EXPECT_FALSE(QFileInfo::exists(copy));
        }
    }
}

// The log's folder renamed (or its drive gone) during the session: nobody took the log
// over, and the diver is told what did happen, with the session kept whole.
TEST_F(LockQuestion, ALogFolderThatWentAwayDuringTheSessionIsSaidSoAndTheSessionKept) {
    ASSERT_TRUE(QDir().mkpath(folder.filePath("share")));
    const QString log = folder.filePath("share/gone.dlg");
    ASSERT_TRUE(QFile::copy(platform::ShippedDataDir() + "/Logs/" + logstore::SampleLogFileName(), log));
    QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner);
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    SetFirstMemo(*store.database(), "this session");
    ASSERT_TRUE(QDir().rename(folder.filePath("share"), folder.filePath("moved")));

    EXPECT_FALSE(store.CloseLog());
    EXPECT_TRUE(store.LastWriteError.startsWith(Global_Functions::GetText(6745).section("(%1)", 0, 0)))
        << store.LastWriteError.toStdString();
    EXPECT_FALSE(store.LastWriteError.contains("taken over"));
    const QStringList kept = KeptAside("session-kept");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(store.LastWriteError.contains(QDir::toNativeSeparators(kept[0])));
    EXPECT_EQ(FirstMemo(kept[0], folder.path()), "this session");
}

TEST_F(LockQuestion, ALogFolderWithoutFreeSpaceOpensReadOnlyAndSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    const QString mount = folder.filePath("full");
    QDir().mkpath(mount);
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", mount}) != 0)
        GTEST_SKIP() << "this machine does not let a test mount a small file system";
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mount}); });
    const QString log = mount + "/full.dlg";
    ASSERT_TRUE(QFile::copy(platform::ShippedDataDir() + "/Logs/" + logstore::SampleLogFileName(), log));
    {
        QFile filler(mount + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    dialogs.dialogs.clear();
    Open(log);
    ASSERT_TRUE(store.LogLoaded) << Asked().join("|").toStdString();
    EXPECT_TRUE(store.ReadOnly());
    ASSERT_GE(Asked().size(), 1u);
    EXPECT_TRUE(Asked().last().startsWith(Global_Functions::GetText(6470))) << Asked().join("|").toStdString();
    ASSERT_TRUE(store.CloseLog());
    EXPECT_TRUE(QDir(mount).entryList({".*lock*"}, QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
