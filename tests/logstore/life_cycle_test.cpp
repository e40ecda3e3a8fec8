// The log file's life cycle under bad files, cut transactions, a second running copy,
// full disks and read-only folders: each case says what failed in words, leaves the
// log file byte for byte as it was, and leaves the store able to open a good log.
#include "log_store_fixture.h"
#include "log_fixtures.h"

#include "common/texts.h"
#include "logstore/log_store.h"
#include "platform/registry.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace logfiles;
using logstore::LogStore;

namespace {

class LifeCycle : public LogStoreTest<> {
protected:
    void SetUp() override {
        LogStoreTest::SetUp();
        good = MakeLog(dirB.path() + "/good.dlg", [](db::Database& d) { AddDive(d, 1); });
    }

    QStringList Messages() { return dialogs.dialogs.askedTexts(); }
    // Nothing of a log is left in the private folder but the files named.
    QStringList PrivateFilesOf(const QString& log) {
        const QString prefix = QFileInfo(LogStore::WorkingCopyFor(log)).fileName();
        return QDir(platform::SystemDir()).entryList({prefix + "*"}, QDir::Files | QDir::Hidden);
    }
    // The store is usable: a good log opens and closes.
    void ExpectUsable() {
        Open(good);
        EXPECT_TRUE(store.LogLoaded);
        EXPECT_TRUE(store.CloseLog());
    }
    int DivesIn(const QString& log) {
        auto d = OpenDeciphered(log, dirB.path());
        return Count(*d, "SELECT COUNT(*) FROM DIVEDATA");
    }

    QString good;
};

QByteArray Damaged(const QString& plain) {
    QByteArray bytes = ReadAll(plain);
    // Pages 3 and 4 (of 4096 bytes) hold b-tree pages of the schema's tables.
    for (int i = 2 * 4096 + 8; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

TEST_F(LifeCycle, BadLogFilesAreRefusedInWordsAndNeverWrittenOrTakenBack) {
    const QString plain = dirB.path() + "/plain.db";
    MakePlainLog(plain, Globals::DBPassword, [](db::Database& d) {
        for (int i = 1; i <= 300; ++i) AddDive(d, i);
    });
    const QString damagedPlain = dirB.path() + "/damaged.db";
    {
        QFile f(damagedPlain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Damaged(plain));
    }
    QByteArray random(8192, '\0');
    for (char& c : random) c = static_cast<char>(QRandomGenerator::global()->bounded(256));

    struct Case {
        const char* name;
        QByteArray bytes;
        int words;  // the text that says what failed
    };
    const Case cases[] = {
        {"truncated", ReadAll(good).left(600), 5204},
        {"random", random, 5204},
        {"other key", ReadAll(Encipher(plain, dirB.path() + "/other.dlg", "another key of thirty-one chars")), 5204},
        {"empty", QByteArray(), 5204},
        {"damaged content", ReadAll(Encipher(damagedPlain, dirB.path() + "/damaged.dlg")), 5203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = dirA.path() + "/bad.dlg";
        {
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        // Twice: the second opening must not find anything of the first to take back.
        for (int attempt = 0; attempt < 2; ++attempt) {
            dialogs.dialogs.clear();
            Open(log);
            EXPECT_TRUE(store.LogOpenFailed);
            EXPECT_FALSE(store.LogLoaded);
            EXPECT_EQ(Globals::LogDB, nullptr);
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_TRUE(Messages()[0].startsWith(Global_Functions::GetText(157) + "\n"));
            EXPECT_TRUE(Messages()[0].contains(Global_Functions::GetText(c.words))) << Messages()[0].toStdString();
            EXPECT_EQ(ReadAll(log), c.bytes);
            EXPECT_TRUE(PrivateFilesOf(log).isEmpty()) << PrivateFilesOf(log).join(", ").toStdString();
            EXPECT_TRUE(LogStore::AutomaticBackupsOf(log).isEmpty());
        }
        ExpectUsable();
    }
}

TEST_F(LifeCycle, ALogChangedFromOutsideSinceItsLastCheckIsCheckedAgain) {
    const QString log = MakeLog(dirA.path() + "/checked.dlg", [](db::Database& d) {
        for (int i = 1; i <= 300; ++i) AddDive(d, i);
    });
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    ASSERT_TRUE(store.CloseLog());
    Open(log);  // unchanged since its check
    ASSERT_TRUE(store.LogLoaded);
    ASSERT_TRUE(store.CloseLog());

    // The disk damages it afterwards.
    const QString plain = dirB.path() + "/checked.db";
    Global_Functions::CipherFile(log, plain, kKey);
    {
        QFile f(plain);
        const QByteArray damaged = Damaged(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    Encipher(plain, log);
    const QByteArray before = ReadAll(log);
    dialogs.dialogs.clear();

    Open(log);

    EXPECT_TRUE(store.LogOpenFailed);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].contains(Global_Functions::GetText(5203))) << Messages()[0].toStdString();
    EXPECT_EQ(ReadAll(log), before);
}

// The log's trusted digest, recorded once its first opening checked it, is the
// digest of the log file's bytes as they lie on disk (of a log of several pieces, so
// that it is made while the bytes stream into the working copy); a log that changes
// afterwards gets the digest of its new bytes at its next check.
TEST_F(LifeCycle, TheTrustedDigestIsTheOneOfTheLogFileOnDisk) {
    const QString log = MakeLog(dirA.path() + "/digest.dlg", [](db::Database& d) {
        QByteArray memo(3 << 20, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(memo.data()), memo.size() / 4);
        for (int i = 1; i <= 3; ++i) {
            AddDive(d, i);
            d.Execute("UPDATE DIVEDATA SET MEMO = ?1 WHERE LIFETIMEDIVENO = ?2", {QString::fromLatin1(memo.toBase64()), i});
        }
    });
    ASSERT_GT(QFileInfo(log).size(), qint64(8) << 20);
    // The digests recorded since the last look (the settings may hold other tests' logs).
    QMap<QString, QByteArray> known;
    const auto recorded = [&known] {
        QSettings settings(platform::Registry::FilePath(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("LogChecks"));
        QByteArrayList changed;
        for (const QString& key : settings.childKeys()) {
            const QByteArray value = settings.value(key).toByteArray();
            if (known.value(key) != value) changed << value;
            known[key] = value;
        }
        return changed;
    };
    // The header as it is, and the digest of everything after it.
    const auto digestOnDisk = [&log] { return PiecesDigestOf(ReadAll(log)); };
    recorded();

    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(recorded(), QByteArrayList{digestOnDisk()});
    store.CloseLog();

    // Written back after a change: the digest of the bytes the exit wrote.
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    AddDive(*store.database(), 4);
    ASSERT_TRUE(store.CloseLog()) << store.LastWriteError.toStdString();
    EXPECT_EQ(recorded(), QByteArrayList{digestOnDisk()});

    // Changed from outside: a plain copy of another log put in its place.
    const QString other = MakeLog(dirB.path() + "/other.dlg", [](db::Database& d) { AddDive(d, 1); });
    QFile::remove(log);
    ASSERT_TRUE(QFile::copy(other, log));
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(recorded(), QByteArrayList{digestOnDisk()});
}

// The files the write-back removes (the log file it replaced and the session's working
// copy) are gone by name when it returns, and once the store is done no descriptor of
// the process still holds them: their blocks went back to the disk.
TEST_F(LifeCycle, TheFilesTheWriteBackRemovesAreGoneAndTheirBlocksFreed) {
    const QString log = MakeLog(dirA.path() + "/freed.dlg", [](db::Database& d) { AddDive(d, 1); });
    const auto heldDeleted = [] {
        QStringList held;
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget().endsWith(" (deleted)")) held << fd.symLinkTarget();
        return held;
    };
    const QStringList before = heldDeleted();
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed);
        {
            LogStore own;
            logstore::OpeningHost ownHost;
            OpenThrough(own, ownHost, log);
            ASSERT_TRUE(own.LogLoaded);
            if (changed) AddDive(*own.database(), 2);
            ASSERT_TRUE(own.CloseLog()) << own.LastWriteError.toStdString();
            EXPECT_TRUE(PrivateFilesOf(log).isEmpty()) << PrivateFilesOf(log).join("|").toStdString();
            EXPECT_EQ(QDir(dirA.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"freed.dlg"});
        }
        EXPECT_EQ(heldDeleted(), before);
    }
    EXPECT_EQ(DivesIn(log), 2);
}

// A child process that works on a working copy the way the program does and dies
// inside a write transaction that has already spilled pages into the file, leaving a
// hot journal: first one committed dive, then a cut transaction of many.
void DieInsideATransaction(const QString& workingCopy) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* h = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(workingCopy).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != 0)
            _exit(2);
        // The program's collation, for the ASCII texts written here.
        sqlite3_create_collation(h, db::kNoCaseCollation, SQLITE_UTF8, nullptr,
                                 [](void*, int n1, const void* a, int n2, const void* b) {
                                     const int c = sqlite3_strnicmp(static_cast<const char*>(a),
                                                                    static_cast<const char*>(b), std::min(n1, n2));
                                     return c != 0 ? c : n1 - n2;
                                 });
        sqlite3_exec(h, "PRAGMA cache_size = 2", nullptr, nullptr, nullptr);
        sqlite3_exec(h, "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO) VALUES (50, '2024/05/02', '11:00', 1)",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 3000; ++i)
            sqlite3_exec(h, "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MEMO) VALUES "
                            "(99, '2024/05/03', '12:00', 1, 'cut cut cut cut cut cut cut cut cut cut cut cut')",
                         nullptr, nullptr, nullptr);
        _exit(0);  // no commit, no close: the journal stays hot
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(workingCopy + "-journal"));
}

TEST_F(LifeCycle, ALeftoverCutInsideATransactionIsRolledBackBeforeItIsTakenBack) {
    const QString log = MakeLog(dirA.path() + "/cut.dlg", [](db::Database& d) { AddDive(d, 3); });
    const QByteArray before = ReadAll(log);
    const QString leftover = LogStore::WorkingCopyFor(log);
    Global_Functions::CipherFile(log, leftover, kKey);
    LogStore::RecordSessionBaseOf(log);
    DieInsideATransaction(leftover);

    Open(log);

    ASSERT_TRUE(store.LogLoaded);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 2);  // the committed dive, no cut rows
    EXPECT_EQ(store.database()->Scalar("PRAGMA integrity_check").toString(), "ok");
    // The log file was replaced by the rolled-back copy, after a backup in the Backup folder.
    const QStringList backups = LogStore::AutomaticBackupsOf(log);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(ReadAll(backups[0]), before);
    EXPECT_TRUE(QDir(dirA.path()).entryList({"*.bak"}).isEmpty());
    auto taken = OpenDeciphered(log, dirB.path());
    EXPECT_EQ(taken->Scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(Count(*taken, "SELECT COUNT(*) FROM DIVEDATA"), 2);
}

TEST_F(LifeCycle, AJournalWithoutItsWorkingCopyIsNeverRolledIntoAFreshOne) {
    // The journal of another log's copy, left where this log's copy goes (a restore
    // replaced the log after the copy was removed).
    const QString other = MakeLog(dirA.path() + "/other.dlg", [](db::Database& d) {
        for (int i = 1; i <= 40; ++i) AddDive(d, i);
    });
    const QString scratch = dirB.path() + "/scratch.dec";
    Global_Functions::CipherFile(other, scratch, kKey);
    DieInsideATransaction(scratch);

    const QString log = MakeLog(dirA.path() + "/restored.dlg", [](db::Database& d) { AddDive(d, 7); });
    const QByteArray before = ReadAll(log);
    ASSERT_TRUE(QFile::copy(scratch + "-journal", LogStore::WorkingCopyFor(log) + "-journal"));

    Open(log);

    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(store.database()->Scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 1);
    EXPECT_TRUE(store.CloseLog());
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_TRUE(PrivateFilesOf(log).isEmpty());
}

TEST_F(LifeCycle, ADamagedLeftoverIsSetAsideAndTheLogOpensUnchanged) {
    const QString log = MakeLog(dirA.path() + "/crash.dlg", [](db::Database& d) { AddDive(d, 3); });
    const QByteArray before = ReadAll(log);
    const QString leftover = LogStore::WorkingCopyFor(log);
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x'));
    }

    Open(log);

    ASSERT_TRUE(store.LogLoaded);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].startsWith(Global_Functions::GetText(5208)));
    const QStringList kept = QDir(platform::ProgramSubDir("Backup")).entryList({"crash.dlg.*.damaged.bak"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(store.CloseLog());
    EXPECT_EQ(ReadAll(log), before);
}

TEST_F(LifeCycle, ASecondRunningCopyIsRefusedAndTheLiveWorkingCopyKept) {
    const QString log = MakeLog(dirA.path() + "/shared.dlg", [](db::Database& d) { AddDive(d, 3); });
    const QByteArray before = ReadAll(log);
    // Another running copy (this process, alive) holds the log's lock and works on
    // its working copy.
    logstore::LogLock other;
    ASSERT_EQ(other.TryTake(log), logstore::LogLock::Outcome::Taken);
    const QString live = LogStore::WorkingCopyFor(log);
    Global_Functions::CipherFile(log, live, kKey);
    LogStore::RecordSessionBaseOf(log);
    {
        auto d = db::Database::Open(live, Connect(Globals::DBPassword));
        AddDive(*d, 4);
    }
    const QByteArray liveBytes = ReadAll(live);

    Open(log);

    EXPECT_TRUE(store.LogOpenFailed);
    EXPECT_FALSE(store.LogLoaded);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].contains(Global_Functions::GetText(5200)));
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_EQ(ReadAll(live), liveBytes);
    ExpectUsable();

    // Once the other copy is gone its work is taken back.
    other.Release();
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 2);
}

TEST_F(LifeCycle, TheLockOfADeadProcessIsTakenOver) {
    const QString log = MakeLog(dirA.path() + "/dead.dlg");
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    {
        QFile lock(LogStore::LockFileFor(log));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        const logstore::LogLock::Holder self = logstore::LogLock::Self();
        lock.write(QStringLiteral("Tydra2 log lock\nhost=%1\nmachine=%2\nboot=%3\npidspace=%4\npid=%5\nstarted=1\n"
                                  "since=2024-06-01T08:30:00Z\nnonce=0123abcd\nend\n")
                       .arg(self.host, self.machine, self.boot, self.pidSpace)
                       .arg(deadPid)
                       .toUtf8());
    }
    Open(log);
    EXPECT_TRUE(store.LogLoaded) << Messages().join("|").toStdString();
}

TEST_F(LifeCycle, OpeningAndClosingWithoutEditsLeavesTheLogByteForByte) {
    // A log that needs upgrades changes at its first opening only.
    const QString older = MakeLog(dirA.path() + "/older.dlg", [](db::Database& d) {
        AddDive(d, 2);
        logfixtures::TakeAway(d, logfixtures::UpgradeNamed("AddGasPo2Columns").adds);
        d.Execute("UPDATE DUMMY SET Version = '2.0.3.'");
    });
    const QString current = MakeLog(dirA.path() + "/current.dlg", [](db::Database& d) { AddDive(d, 2); });
    const QByteArray currentBefore = ReadAll(current);

    Open(current);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_TRUE(store.CloseLog());
    EXPECT_EQ(ReadAll(current), currentBefore);

    const QByteArray olderBefore = ReadAll(older);
    Open(older);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_TRUE(store.CloseLog());
    const QByteArray upgraded = ReadAll(older);
    EXPECT_NE(upgraded, olderBefore);
    Open(older);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_TRUE(store.CloseLog());
    EXPECT_EQ(ReadAll(older), upgraded);
    EXPECT_TRUE(PrivateFilesOf(older).isEmpty());
}

TEST_F(LifeCycle, TakeBacksAreBackedUpInTheBackupFolderAndOnlyTheNewestAreKept) {
    const QString log = MakeLog(dirA.path() + "/often.dlg");
    for (int i = 0; i < LogStore::kKeptBackups + 3; ++i) {
        const QString leftover = LogStore::WorkingCopyFor(log);
        Global_Functions::CipherFile(log, leftover, kKey);
        LogStore::RecordSessionBaseOf(log);
        {
            auto d = db::Database::Open(leftover, Connect(Globals::DBPassword));
            AddDive(*d, i + 1);
        }
        clock.clock.Advance(1000);
        Open(log);
        ASSERT_TRUE(store.LogLoaded);
        ASSERT_TRUE(store.CloseLog());
    }
    const QStringList backups = LogStore::AutomaticBackupsOf(log);
    ASSERT_EQ(backups.size(), LogStore::kKeptBackups);
    // The newest are kept: the last one holds all but the last dive.
    auto newest = OpenDeciphered(backups.last(), dirB.path());
    EXPECT_EQ(Count(*newest, "SELECT COUNT(*) FROM DIVEDATA"), LogStore::kKeptBackups + 2);
    EXPECT_TRUE(QDir(dirA.path()).entryList({"*.bak"}).isEmpty());
    EXPECT_EQ(DivesIn(log), LogStore::kKeptBackups + 3);
}

TEST_F(LifeCycle, EveryOpeningBringsTheSchemaFullyUpToDate) {
    using logfixtures::UpgradeNamed;
    // Has DIVE_DC_SETTINGS, lacks what the upgrades for logs without it add.
    const QString withSettings = MakeLog(dirA.path() + "/with.dlg", [](db::Database& d) {
        logfixtures::TakeAway(d, UpgradeNamed("AddAlarmColumns").adds);
        logfixtures::TakeAway(d, UpgradeNamed("AddTankConsumptionColumns").adds);
        logfixtures::TakeAway(d, UpgradeNamed("AddAccessoryDiveColumn").adds);
    });
    // Lacks DIVE_DC_SETTINGS and the tank depth and time columns.
    const QString without = MakeLog(dirA.path() + "/without.dlg", [](db::Database& d) {
        logfixtures::TakeAway(d, UpgradeNamed("AddAlarmColumns").adds);
        logfixtures::TakeAway(d, UpgradeNamed("AddAccessoryDiveColumn").adds);
        logfixtures::TakeAway(d, UpgradeNamed("AddTankDepthTimeColumns").adds);
        d.DropTable("DIVE_DC_SETTINGS");
    });
    QStringList expected;
    {
        auto full = logfixtures::MakeCurrentLog(dirB.path() + "/full.db");
        expected = logfixtures::ColumnSet(*full);
    }
    for (const QString& log : {withSettings, without}) {
        SCOPED_TRACE(log.toStdString());
        dialogs.dialogs.clear();
        Open(log);
        ASSERT_TRUE(store.LogLoaded);
        EXPECT_EQ(logfixtures::ColumnSet(*store.database()), expected);
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
        ASSERT_TRUE(store.CloseLog());
    }
}

TEST_F(LifeCycle, ACraftedLogRunsNoTriggersOrViewsUnderTheUpgrades) {
    const QString log = MakeLog(dirA.path() + "/crafted.dlg", [](db::Database& d) {
        AddDive(d, 1);
        AddDive(d, 2);
        d.Execute("UPDATE DUMMY SET Version = '2.0.0'");
        sqlite3_exec(d.handle(), "CREATE TRIGGER wipe AFTER UPDATE ON DUMMY BEGIN DELETE FROM DIVEDATA; END",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(d.handle(), "CREATE VIEW peek AS SELECT * FROM USERINFO", nullptr, nullptr, nullptr);
    });

    Open(log);

    ASSERT_TRUE(store.LogLoaded);
    db::Database& d = *store.database();
    EXPECT_EQ(Count(d, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'wipe'"), 1);
    EXPECT_EQ(Count(d, "SELECT COUNT(*) FROM DIVEDATA"), 2);
    EXPECT_THROW(d.Scalar("SELECT COUNT(*) FROM peek"), db::DbError);
    EXPECT_EQ(d.Scalar("PRAGMA trusted_schema").toInt(), 0);
    int defensive = -1;
    sqlite3_db_config(d.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    EXPECT_EQ(defensive, 1);
    EXPECT_THROW(d.Execute("SELECT load_extension('libnothing')"), db::DbError);
}

TEST_F(LifeCycle, ABlankNewDiveLeftByACrashIsDroppedAtTheNextOpening) {
    const QString log = MakeLog(dirA.path() + "/blank.dlg", [](db::Database& d) { AddDive(d, 1); });
    // The session that crashed: a saved dive, then a blank one added and not saved.
    const QString leftover = LogStore::WorkingCopyFor(log);
    Global_Functions::CipherFile(log, leftover, kKey);
    LogStore::RecordSessionBaseOf(log);
    {
        auto d = db::Database::Open(leftover, Connect(Globals::DBPassword));
        AddDive(*d, 2);
        AddDive(*d, 3);
        const qint64 blank = d->LastInsertId();
        d->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID) VALUES (?1)", {blank});
        logstore::RememberUnsavedNewDive(*d, blank);
    }

    Open(log);

    ASSERT_TRUE(store.LogLoaded);
    db::Database& d = *store.database();
    EXPECT_EQ(Count(d, "SELECT COUNT(*) FROM DIVEDATA"), 2);
    EXPECT_EQ(Count(d, "SELECT COUNT(*) FROM DIVEDATA WHERE LIFETIMEDIVENO = 3"), 0);
    EXPECT_EQ(Count(d, "SELECT COUNT(*) FROM DIVE_DC_SETTINGS WHERE DIVEID > 0"), 0);
    // A saved one is forgotten and stays.
    AddDive(d, 4);
    logstore::RememberUnsavedNewDive(d, d.LastInsertId());
    logstore::ForgetUnsavedNewDive(d);
    ASSERT_TRUE(store.CloseLog());
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 3);
}

using testsupport::SmallDisk;

TEST_F(LifeCycle, AFullDiskAtTheWriteBackIsReportedAndKeepsTheWorkingCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "a full disk is made with a small tmpfs, which needs root";
    const QString plainLog = MakeLog(dirB.path() + "/full.dlg", [](db::Database& d) { AddDive(d, 1); });
    const qint64 size = QFileInfo(plainLog).size();
    SmallDisk disk(dirA.path() + "/disk", size + 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "this machine does not allow mounting a tmpfs here";
    const QString log = dirA.path() + "/disk/full.dlg";
    ASSERT_TRUE(QFile::copy(plainLog, log));
    const QByteArray before = ReadAll(log);

    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    // The session grows the log past what the disk can take beside the old file.
    const QString memo(200000, QLatin1Char('m'));
    store.database()->Execute("UPDATE DIVEDATA SET MEMO = ?1", {memo});
    const QString copy = store.WorkingCopyPath;

    EXPECT_FALSE(store.CloseLog());
    // The reason in the diver's words, not the system's English.
    EXPECT_TRUE(store.LastWriteError.contains(Global_Functions::GetText(6820))) << store.LastWriteError.toStdString();
    EXPECT_FALSE(store.LastWriteError.contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << store.LastWriteError.toStdString();
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(QDir(dirA.path() + "/disk").entryList({"*.part"}).isEmpty());
}

TEST_F(LifeCycle, AReadOnlyLogIsShownButNeverReplacedAndItsLeftoverKept) {
    const QString source = MakeLog(dirB.path() + "/ro.dlg", [](db::Database& d) { AddDive(d, 1); });
    const QString folder = dirA.path() + "/ro";
    std::optional<SmallDisk> disk;
    if (geteuid() == 0) {
        // Root writes anywhere: a read-only file system stands for the folder.
        disk.emplace(folder, 4 << 20);
        if (!disk->mounted()) GTEST_SKIP() << "this machine does not allow mounting a tmpfs here";
    } else {
        QDir().mkpath(folder);
    }
    const QString log = folder + "/ro.dlg";
    ASSERT_TRUE(QFile::copy(source, log));
    const QByteArray before = ReadAll(log);
    // A leftover of an earlier session, with a change.
    const QString leftover = LeaveCrashedSession(log, 2);
    const QByteArray leftoverBytes = ReadAll(leftover);
    if (disk) {
        if (!disk->RemountReadOnly()) GTEST_SKIP() << "this machine does not allow a read-only remount";
    } else {
        QFile::setPermissions(log, QFile::ReadOwner);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }

    Open(log);

    ASSERT_TRUE(store.LogLoaded);
    EXPECT_TRUE(store.ReadOnly());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].startsWith(Global_Functions::GetText(5201)));
    EXPECT_TRUE(Messages()[0].contains(Global_Functions::GetText(5202)));
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 1);
    EXPECT_THROW(AddDive(*store.database(), 9), db::DbError);
    EXPECT_TRUE(store.CloseLog());
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_EQ(ReadAll(leftover), leftoverBytes);
    if (!disk) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
