// What keeps a log's saved dives when the world around it is not polite: a working
// copy damaged during a session, a log file changed from outside, a log reached
// through a link, two logs of one name, a lock left by another computer.
#include "log_store_fixture.h"

#include "common/texts.h"
#include "logstore/log_lock.h"
#include "logstore/log_store.h"
#include "platform/durable_file.h"
#include "platform/long_work.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace logfiles;
using logstore::LogLock;
using logstore::LogStore;

namespace {

class LogSafety : public LogStoreTest<> {
protected:
    QStringList Messages() { return dialogs.dialogs.askedTexts(); }
    int DivesIn(const QString& log) { return Count(*OpenDeciphered(log, scratch.path()), "SELECT COUNT(*) FROM DIVEDATA"); }
    // A working copy left by an earlier session that holds one dive more.
    void LeaveChangedCopy(const QString& log, int lifetimeNo) {
        const QString copy = LogStore::WorkingCopyFor(log);
        Global_Functions::CipherFile(log, copy, kKey);
        LogStore::RecordSessionBaseOf(log);
        auto d = db::Database::Open(copy, Connect(Globals::DBPassword));
        AddDive(*d, lifetimeNo);
    }

    QTemporaryDir scratch;
};

// The page where a table's b-tree starts, and the page size, of a plain database.
std::pair<qint64, int> RootPageOf(const QString& plain, const QString& table, const QString& scratchDir) {
    const QString copy = scratchDir + "/root.db";
    QFile::remove(copy);
    QFile::copy(plain, copy);
    auto d = db::Database::Open(copy, Connect(Globals::DBPassword));
    const qint64 root = d->Scalar("SELECT rootpage FROM sqlite_master WHERE name = ?", {table}).toLongLong();
    const int pageSize = d->Scalar("PRAGMA page_size").toInt();
    return {root, pageSize};
}

// Adds +1, -2 and +1 to the first three 32-bit words of a page: a same-size change
// that keeps the file's length and the plain sums of its words.
void ShiftWords(const QString& file, qint64 offset) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    QByteArray words = f.read(12);
    const int delta[] = {1, -2, 1};
    for (int i = 0; i < 3; ++i) {
        quint32 w;
        std::memcpy(&w, words.constData() + 4 * i, 4);
        w += quint32(delta[i]);
        std::memcpy(words.data() + 4 * i, &w, 4);
    }
    f.seek(offset);
    f.write(words);
}

TEST_F(LogSafety, AWorkingCopyDamagedDuringTheSessionNeverReplacesTheLogAndIsKeptAside) {
    const QString log = MakeLog(dirA.path() + "/damage.dlg", [](db::Database& d) {
        for (int i = 1; i <= 40; ++i) AddDive(d, i);
    });
    const QByteArray before = ReadAll(log);
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    AddDive(*store.database(), 41);
    // Sixteen bytes of one page of the working copy go bad under the open log.
    const auto [root, pageSize] = RootPageOf(store.WorkingCopyPath, "DIVEDATA", scratch.path());
    {
        QFile f(store.WorkingCopyPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((root - 1) * pageSize);
        f.write(QByteArray(16, '\x7f'));
    }
    const QString copy = store.WorkingCopyPath;

    EXPECT_FALSE(store.CloseLog());
    EXPECT_TRUE(store.LastWriteRefused);
    EXPECT_TRUE(store.LastWriteError.startsWith(Global_Functions::GetText(5215))) << store.LastWriteError.toStdString();
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_FALSE(QFileInfo::exists(copy));
    const QStringList kept = QDir(platform::ProgramSubDir("Backup")).entryList({"damage.dlg.*.damaged.bak"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(store.LastWriteError.contains(kept[0]));

    // The next opening finds the old log, whole, without a word.
    dialogs.dialogs.clear();
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 40);
}

TEST_F(LogSafety, ALogChangedSinceItWasCheckedIsCheckedAgainHoweverTheChangeKeepsItsSize) {
    const QString log = MakeLog(dirA.path() + "/sums.dlg", [](db::Database& d) {
        for (int i = 1; i <= 40; ++i) AddDive(d, i);
    });
    // Checked at its first opening, and written back after a change.
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    AddDive(*store.database(), 41);
    ASSERT_TRUE(store.CloseLog());

    // From outside: the root page of DIVEDATA gets three words shifted (+1, -2, +1).
    const QString plain = scratch.path() + "/sums.plain";
    Global_Functions::CipherFile(log, plain, kKey);
    const auto [root, pageSize] = RootPageOf(plain, "DIVEDATA", scratch.path());
    ShiftWords(plain, (root - 1) * pageSize);
    Encipher(plain, log);
    const QByteArray damaged = ReadAll(log);

    dialogs.dialogs.clear();
    Open(log);
    EXPECT_FALSE(store.LogLoaded);
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_TRUE(Messages().last().contains(Global_Functions::GetText(5203))) << Messages().join("|").toStdString();
    EXPECT_EQ(ReadAll(log), damaged);
}

TEST_F(LogSafety, ALogReachedThroughALinkIsWrittenIntoTheFileTheLinkLeadsTo) {
    const QString real = MakeLog(dirB.path() + "/real.dlg", [](db::Database& d) { AddDive(d, 1); });
    const QString link = dirA.path() + "/linked.dlg";
    ASSERT_TRUE(QFile::link("../" + QDir(dirB.path()).dirName() + "/real.dlg", link));
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    Open(link);
    ASSERT_TRUE(store.LogLoaded);
    // The lock lies beside the file itself, where every path to it finds it.
    EXPECT_EQ(QFileInfo(LogStore::LockFileFor(link)).absolutePath(), QFileInfo(real).canonicalPath());
    EXPECT_TRUE(QFileInfo::exists(LogStore::LockFileFor(real)));
    AddDive(*store.database(), 2);
    ASSERT_TRUE(store.CloseLog()) << store.LastWriteError.toStdString();

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(DivesIn(real), 2);
    EXPECT_FALSE(QFileInfo::exists(LogStore::LockFileFor(real)));
    // Through the other path it is the same log, with the same working copy.
    EXPECT_EQ(LogStore::WorkingCopyFor(link), LogStore::WorkingCopyFor(real));
}

TEST_F(LogSafety, SameNamedLogsKeepTheirOwnNewestBackupsInTheOrderTheyWereMade) {
    const QString a = MakeLog(dirA.path() + "/same.dlg", [](db::Database& d) { AddDive(d, 1); });
    const QString b = MakeLog(dirB.path() + "/same.dlg", [](db::Database& d) { AddDive(d, 1); });
    LeaveChangedCopy(a, 2);
    Open(a);
    ASSERT_TRUE(store.LogLoaded);
    ASSERT_TRUE(store.CloseLog());
    ASSERT_EQ(LogStore::AutomaticBackupsOf(a).size(), 1);
    const QString backupOfA = LogStore::AutomaticBackupsOf(a).first();

    // Eleven take-backs of B within one second (the clock stands still).
    std::vector<QByteArray> replaced;
    for (int n = 0; n < 11; ++n) {
        replaced.push_back(ReadAll(b));
        LeaveChangedCopy(b, 10 + n);
        Open(b);
        ASSERT_TRUE(store.LogLoaded) << n;
        ASSERT_TRUE(store.CloseLog());
    }
    EXPECT_EQ(LogStore::AutomaticBackupsOf(a), QStringList{backupOfA});
    const QStringList ofB = LogStore::AutomaticBackupsOf(b);
    ASSERT_EQ(ofB.size(), LogStore::kKeptBackups);
    // The oldest went; the ten kept are the newest, oldest first.
    for (int i = 0; i < LogStore::kKeptBackups; ++i) EXPECT_EQ(ReadAll(ofB[i]), replaced[size_t(i) + 1]) << i;
    EXPECT_EQ(DivesIn(b), 12);
}

// The address space this process has now, in bytes (0 when it cannot be told).
qint64 AddressSpace() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// A log larger than all the memory its process may have (its address space limited
// below the log's size): the take-back of a session left by a crash and the write-back
// at exit both work piece by piece, so both complete, and the log then holds every
// dive of both sessions, whole.
TEST_F(LogSafety, ALogLargerThanTheMemoryOfItsProcessIsTakenBackAndWrittenBackWhole) {
    const qint64 now = AddressSpace();
    ASSERT_GT(now, 0);
    const qint64 limit = now + (qint64(192) << 20);
    const qint64 megabytes = (limit >> 20) + 64;
    const QString log = MakeLog(dirA.path() + "/big.dlg", [&](db::Database& d) {
        AddDive(d, 1);
        d.Execute("CREATE TABLE BULK (B BLOB)");
        d.Execute("INSERT INTO BULK SELECT randomblob(1048576) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                  "SELECT x + 1 FROM c WHERE x < ?1) SELECT x FROM c)",
                  {megabytes});
    });
    ASSERT_GT(QFileInfo(log).size(), limit);
    // The session a crash left: one dive more.
    const QString leftover = LogStore::WorkingCopyFor(log);
    Global_Functions::CipherFile(log, leftover, kKey);
    LogStore::RecordSessionBaseOf(log);
    {
        auto d = db::Database::Open(leftover, Connect(Globals::DBPassword));
        AddDive(*d, 2);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A forked child has none of Qt's painting threads: it shows no progress window.
        platform::LongWork::SetShowAfter(std::numeric_limits<int>::max());
        // As the program's main does: the threads share two heaps, so the limit is on
        // memory, not on the address space the C library would reserve a heap for each.
        ::mallopt(M_ARENA_MAX, 2);
        const rlimit r{rlim_t(limit), rlim_t(limit)};
        if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(5);
        int code = 0;
        Open(log);
        if (!store.LogLoaded) {
            code = 10;
        } else {
            AddDive(*store.database(), 3);
            if (!store.CloseLog()) code = 20;
        }
        if (code != 0) std::fprintf(stderr, "%s\n%s\n", qPrintable(Messages().join("|")), qPrintable(store.LastWriteError));
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the limited process ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_FALSE(QFileInfo::exists(leftover));
    auto d = OpenDeciphered(log, scratch.path());
    EXPECT_EQ(d->Scalar("PRAGMA quick_check").toString(), "ok");
    EXPECT_EQ(Count(*d, "SELECT COUNT(*) FROM DIVEDATA WHERE LIFETIMEDIVENO IN (1, 2, 3)"), 3);
    EXPECT_EQ(Count(*d, "SELECT COUNT(*) FROM BULK"), int(megabytes));
}

}  // namespace
