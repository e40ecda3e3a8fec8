// The log's lock among many copies at once, each a process of its own, on a folder
// where it can use neither hard links (the kernel refuses every link to the copies)
// nor OS locks (as on some shared folders): it is
// made, taken over and let go without ever having two holders that did not ask for it
// and without removing a lock another copy wrote. And how a lock is judged: one caught
// while it is written, one of another set of process numbers or of an earlier start
// of the computer, files left by a copy that ended while it took a lock.
#include "log_store_fixture.h"

#include "logstore/log_lock.h"
#include "support/folder_that_cannot.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using logfiles::ReadAll;
using logstore::LogLock;

QString Mark(const LogLock::Holder& h) {
    return QStringLiteral("Tydra2 log lock\nhost=%1\nmachine=%2\nboot=%3\npidspace=%4\npid=%5\nstarted=%6\n"
                          "since=%7\nnonce=%8\nend\n")
        .arg(h.host, h.machine, h.boot, h.pidSpace)
        .arg(h.pid)
        .arg(h.started)
        .arg(h.since.toString(Qt::ISODate), h.nonce);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

qint64 DeadPid() {
    QProcess gone;
    gone.start("true", {});
    gone.waitForFinished();
    return gone.processId() > 0 ? gone.processId() : 999999;
}

// The folder's files but the log itself.
QStringList Beside(const QString& folder) {
    QStringList out = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    out.removeAll("shared.dlg");
    return out;
}

// This process from here on works as on a folder that takes no hard links (as FAT
// and some shared folders); with cuts false it can neither cut a lock short nor
// exchange two names at once either (as FAT). True when it does.
bool RefuseHardLinks(bool cuts = true) { return testsupport::ActAsOnAFolderThatCannot(false, cuts); }

// A process's start in clock ticks, 0 when it is gone: with the pid it names one process
// (a pid is soon used again on a busy machine).
long long StartOf(pid_t pid) {
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

struct Shared {
    std::atomic<int> holder;       // the pid that holds the lock, 0 none
    std::atomic<long long> holderStart;
    std::atomic<int> violations;   // two holders, or a holder whose lock went
    std::atomic<int> takenFromLive, lostWhileHeld;
    std::atomic<int> takes;
    std::atomic<int> stale;        // takes of a lock whose process had ended
    std::atomic<int> asked;        // takes of a mark that could not be read
    std::atomic<int> linksRefused; // copies that ran where hard links fail
    std::atomic<int> slept;        // copies that slept in the middle of taking the lock
};

// Copies of this computer take the lock, hold it a moment and let it go, while some
// of them are killed as they hold it: the next one takes the dead copy's lock over.
// Some sleep for a while (as on a loaded machine, or a laptop shut) in the middle of
// taking the lock: with a new mark made and not yet written, with a claim made and not
// yet written, or about to replace the mark seen.
void RunCopy(Shared* s, const QString& log, quint32 seed, bool cuts) {
    LogLock::SetUpForTests({}, {}, false);
    if (RefuseHardLinks(cuts)) s->linksRefused++;
    static QRandomGenerator rng;
    rng.seed(seed);
    if (rng.bounded(3) == 0)
        LogLock::SetStepObserverForTests([s](const char*) {
            if (rng.bounded(4) != 0) return;
            s->slept++;
            ::usleep(rng.bounded(300000, 1200000));
        });
    for (;;) {
        LogLock lock;
        LogLock::Holder seen;
        const LogLock::Outcome outcome = lock.TryTake(log, &seen);
        // A mark left empty by a copy killed as it made it names nobody: the diver is
        // asked, and says Yes.
        if (outcome == LogLock::Outcome::HeldElsewhere && !seen.readable && lock.TakeOver(log, seen)) {
            s->asked++;
        } else if (outcome != LogLock::Outcome::Taken) {
            ::usleep(rng.bounded(200, 1500));
            continue;
        }
        int before = s->holder.load();
        // The one before is gone (killed while it held the lock) or let go.
        const bool ended = before != 0 && StartOf(before) != s->holderStart.load();
        if (before != 0 && !ended) {
            s->violations++;
            s->takenFromLive++;
        } else if (!s->holder.compare_exchange_strong(before, ::getpid())) {
            s->violations++;
        }
        s->holderStart = StartOf(::getpid());
        s->takes++;
        if (ended) s->stale++;
        for (int i = 0, n = int(rng.bounded(1, 4)); i < n; ++i) {
            ::usleep(rng.bounded(100, 800));
            if (!lock.StillHeld()) {
                s->violations++;
                s->lostWhileHeld++;
            }
        }
        int me = ::getpid();
        s->holder.compare_exchange_strong(me, 0);
        lock.Release();
        ::usleep(rng.bounded(100, 1000));
    }
}

// Where the folder can cut a file short a taking-over writes the new mark in place;
// where it cannot (cuts false) it renames a whole new file over it.
class LogLockAmongCopies : public ::testing::TestWithParam<bool> {};

TEST_P(LogLockAmongCopies, OnAFolderWithoutLinksOrOsLocksThereIsNeverASecondHolderNorARemovedLock) {
    const bool cuts = GetParam();
    QTemporaryDir dir;
    const QString log = dir.path() + "/shared.dlg";
    WriteFile(log, "log");
    auto* s = static_cast<Shared*>(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(s, MAP_FAILED);
    new (s) Shared{};
    std::vector<pid_t> copies;
    const auto start = [&](quint32 seed) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            RunCopy(s, log, seed, cuts);
            ::_exit(0);
        }
        copies.push_back(pid);
    };
    for (quint32 i = 0; i < 6; ++i) start(i + 1);
    QRandomGenerator rng(77);
    int killed = 0;
    // Six seconds at least, and on a busy machine on until each path was taken often
    // enough to count (within a minute): what is seen must not rest on the load.
    const auto least = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    const auto most = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto enough = [&] { return s->takes.load() > 100 && s->stale.load() > 5 && s->slept.load() > 5; };
    while (std::chrono::steady_clock::now() < least || (!enough() && std::chrono::steady_clock::now() < most)) {
        ::usleep(rng.bounded(5000, 40000));
        // A copy killed while it holds the lock, or at any other point.
        const size_t at = rng.bounded(quint32(copies.size()));
        // Only a copy of this test: the pid of a holder killed before may be gone.
        const pid_t holder = s->holder.load();
        const auto held = std::find(copies.begin(), copies.end(), holder);
        const auto victim = rng.bounded(2) == 0 && held != copies.end() ? held : copies.begin() + long(at);
        ::kill(*victim, SIGKILL);
        ::waitpid(*victim, nullptr, 0);
        ++killed;
        copies.erase(victim);
        start(quint32(1000 + killed));
    }
    for (pid_t p : copies) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
    std::printf("takes %d, of an ended copy's lock %d, of an unreadable mark %d, copies killed %d, asleep while "
                "taking the lock %d\n",
                s->takes.load(), s->stale.load(), s->asked.load(), killed, s->slept.load());
    EXPECT_EQ(s->violations.load(), 0) << "taken from a live holder " << s->takenFromLive.load() << ", lost while held "
                                       << s->lostWhileHeld.load();
    // Every mark is this computer's: none is left that cannot be judged.
    EXPECT_EQ(s->asked.load(), 0);
    EXPECT_GT(s->takes.load(), 100);
#if defined(__x86_64__)
    EXPECT_GT(s->linksRefused.load(), 0) << "the copies could not be kept from making hard links";
#endif
    EXPECT_GT(s->stale.load(), 5);
    EXPECT_GT(s->slept.load(), 5);

    // The last holders were killed: the next copy takes the lock, and every file a
    // killed copy left beside it goes with the lock's release.
    LogLock last;
    LogLock::Holder seen;
    const LogLock::Outcome outcome = last.TryTake(log, &seen);
    if (outcome == LogLock::Outcome::HeldElsewhere && !seen.readable)
        ASSERT_TRUE(last.TakeOver(log, seen));
    else
        ASSERT_EQ(outcome, LogLock::Outcome::Taken);
    last.Release();
    EXPECT_TRUE(Beside(dir.path()).isEmpty()) << Beside(dir.path()).join(", ").toStdString();
    ::munmap(s, sizeof(Shared));
}

// Copies on several computers answer Yes to another computer's lock at the same
// instant, while that computer lets the lock go: one of them has the log, or none and
// the lock is free; never two, and nothing is left beside the log.
TEST_P(LogLockAmongCopies, CopiesOfSeveralComputersTakingOverOneLockAtOnceGiveItToOneOnly) {
    const bool cuts = GetParam();
    QTemporaryDir dir;
    const QString log = dir.path() + "/shared.dlg";
    WriteFile(log, "log");
    const QString lockPath = LogLock::PathFor(log);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        int results[2];
        ASSERT_EQ(::pipe(results), 0);
        // Each copy says when it has done its part, and looks at the lock only once
        // every copy has (a copy slowed down by the machine's load takes over what it
        // finds then, as its diver told it to).
        int done[2], check[2], end[2];
        ASSERT_EQ(::pipe(done), 0);
        ASSERT_EQ(::pipe(check), 0);
        ASSERT_EQ(::pipe(end), 0);
        // The computer that has the log now; in every other round it lets it go as the
        // others take it over.
        const bool releases = round % 2 == 1;
        std::vector<pid_t> copies;
        const int takers = 5;
        for (int i = 0; i <= takers; ++i) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                RefuseHardLinks(cuts);
                LogLock::SetUpForTests(QStringLiteral("computer-%1").arg(i), QStringLiteral("m%1").arg(i), false);
                LogLock lock;
                LogLock::Holder seen;
                char c = 0;
                if (i == 0) {
                    const bool taken = lock.TryTake(log) == LogLock::Outcome::Taken;
                    (void)!::write(ready[1], taken ? "t" : "f", 1);
                    (void)!::read(go[0], &c, 1);
                    if (releases) lock.Release();
                } else {
                    (void)!::write(ready[1], "r", 1);
                    (void)!::read(go[0], &c, 1);
                    const LogLock::Outcome first = lock.TryTake(log, &seen);
                    if (first == LogLock::Outcome::HeldElsewhere) lock.TakeOver(log, seen);
                }
                (void)!::write(done[1], "d", 1);
                (void)!::read(check[0], &c, 1);
                const char held = lock.StillHeld() ? 'h' : '-';
                (void)!::write(results[1], &held, 1);
                (void)!::read(end[0], &c, 1);
                lock.Release();
                ::_exit(0);
            }
            char c = 0;
            ASSERT_EQ(::read(ready[0], &c, 1), 1);
            if (i == 0) ASSERT_EQ(c, 't');
            ::close(ready[0]);
            ::close(ready[1]);
            copies.push_back(pid);
        }
        ASSERT_EQ(::write(go[1], "gggggg", takers + 1), takers + 1);
        for (int i = 0; i <= takers; ++i) {
            char c = 0;
            ASSERT_EQ(::read(done[0], &c, 1), 1);
        }
        ASSERT_EQ(::write(check[1], "cccccc", takers + 1), takers + 1);
        int holders = 0;
        for (int i = 0; i <= takers; ++i) {
            char c = 0;
            ASSERT_EQ(::read(results[0], &c, 1), 1);
            if (c == 'h') ++holders;
        }
        ASSERT_EQ(::write(end[1], "eeeeee", takers + 1), takers + 1);   // and let go
        for (pid_t p : copies) ::waitpid(p, nullptr, 0);
        EXPECT_EQ(holders, 1) << "copies that hold the log at once";
        EXPECT_FALSE(QFileInfo::exists(lockPath));
        EXPECT_TRUE(Beside(dir.path()).isEmpty()) << Beside(dir.path()).join(", ").toStdString();
        for (int fd : {go[0], go[1], results[0], results[1], done[0], done[1], check[0], check[1], end[0], end[1]})
            ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(LogLock, LogLockAmongCopies, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "CutsInPlace" : "NoCutsRenamesWhole");
                         });

// A mark or a claim caught before it is whole is judged by its maker's file, never by
// how long it stayed as it is: a copy asleep right after making it has the log however
// long it sleeps (another copy is refused and changes nothing), and one killed there
// left it to this computer, which takes it without a question and leaves nothing beside
// the log. What no maker names (a mark of an earlier release cut short, garbage) cannot
// be judged: it is asked about.
TEST(LogLockJudged, AMarkOrClaimNotYetWholeIsJudgedByItsMakerNeverByTime) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/shared.dlg";
    WriteFile(log, "log");
    const QString lockPath = LogLock::PathFor(log);
    for (const std::string step : {"lock-made", "claim-made"}) {
        SCOPED_TRACE(step);
        if (step == "claim-made") {
            // A killed copy's mark, which the sleeper takes over.
            LogLock::Holder ended = LogLock::Self();
            ended.pid = DeadPid();
            ended.nonce = "0dead";
            WriteFile(lockPath, Mark(ended).toUtf8());
        }
        const QByteArray before = ReadAll(lockPath);
        const pid_t sleeper = ::fork();
        if (sleeper == 0) {
            static std::string at;
            at = step;
            LogLock::SetStepObserverForTests([](const char* name) {
                if (at == name) ::raise(SIGSTOP);
            });
            LogLock mine;
            mine.TryTake(log);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(sleeper, &status, WUNTRACED), sleeper);
        ASSERT_TRUE(WIFSTOPPED(status));
        ::usleep(800000);   // longer than any write takes
        LogLock other;
        LogLock::Holder seen;
        EXPECT_EQ(other.TryTake(log, &seen), LogLock::Outcome::HeldHere);
        EXPECT_TRUE(seen.readable);
        if (step == "lock-made") {
            EXPECT_EQ(seen.pid, sleeper);
        }
        EXPECT_EQ(ReadAll(lockPath), before);
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
        EXPECT_EQ(other.TryTake(log, &seen), LogLock::Outcome::Taken);
        EXPECT_TRUE(other.StillHeld());
        other.Release();
        EXPECT_TRUE(Beside(dir.path()).isEmpty()) << Beside(dir.path()).join(", ").toStdString();
    }

    for (const QByteArray& unnamed : {QByteArray(), QByteArray("Tydra2 log lock\nhost=diveboat\npid=42"),
                                      QByteArray("\x01\x02 not a lock")}) {
        SCOPED_TRACE(unnamed.toStdString());
        WriteFile(lockPath, unnamed);
        LogLock lock;
        LogLock::Holder seen;
        EXPECT_EQ(lock.TryTake(log, &seen), LogLock::Outcome::HeldElsewhere);
        EXPECT_FALSE(seen.readable);
        EXPECT_TRUE(lock.TakeOver(log, seen));
        EXPECT_TRUE(lock.StillHeld());
        lock.Release();
        EXPECT_TRUE(Beside(dir.path()).isEmpty()) << Beside(dir.path()).join(", ").toStdString();
    }
}

TEST(LogLockJudged, OnlyAMarkOfAnEndedProcessOfThisComputerAndItsProcessNumbersIsTakenWithoutAQuestion) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/shared.dlg";
    WriteFile(log, "log");
    const QString lockPath = LogLock::PathFor(log);
    const LogLock::Holder self = LogLock::Self();
    const qint64 dead = DeadPid();
    struct Case {
        const char* what;
        std::function<void(LogLock::Holder&)> make;
        LogLock::Outcome expected;
    };
    const std::vector<Case> cases = {
        {"an ended process here", [&](LogLock::Holder& h) { h.pid = dead; }, LogLock::Outcome::Taken},
        {"a running process here", [&](LogLock::Holder& h) { h = self; }, LogLock::Outcome::HeldHere},
        // A sandbox's pid 1 is not this computer's pid 1, which runs.
        {"pid 1 of a sandbox", [&](LogLock::Holder& h) { h.pid = 1; h.pidSpace = "pid:[4026532999]"; },
         LogLock::Outcome::HeldElsewhere},
        {"an ended pid of a sandbox", [&](LogLock::Holder& h) { h.pid = dead; h.pidSpace = "pid:[4026532999]"; },
         LogLock::Outcome::HeldElsewhere},
        {"no process numbers named", [&](LogLock::Holder& h) { h.pid = dead; h.pidSpace.clear(); },
         LogLock::Outcome::HeldElsewhere},
        // The earlier form names no process numbers: its process of this start, running
        // as it started, may be a live copy, and is never opened over.
        {"no process numbers named, its process running", [&](LogLock::Holder& h) { h = self; h.pidSpace.clear(); },
         LogLock::Outcome::HeldHere},
        // This computer before its last start, or a copy of it (a cloned machine)
        // running elsewhere now, taken before this start or since: nothing tells them apart.
        {"another start, taken before this one", [&](LogLock::Holder& h) {
             h.boot = "another-start"; h.since = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC); },
         LogLock::Outcome::HeldElsewhere},
        {"another start, taken since this one", [&](LogLock::Holder& h) { h.boot = "another-start"; },
         LogLock::Outcome::HeldElsewhere},
        {"another computer", [&](LogLock::Holder& h) { h.host = "diveboat"; h.pid = dead; },
         LogLock::Outcome::HeldElsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLock::Holder h = self;
        h.nonce = "abc1";
        c.make(h);
        WriteFile(lockPath, Mark(h).toUtf8());
        LogLock lock;
        EXPECT_EQ(lock.TryTake(log), c.expected);
        if (c.expected != LogLock::Outcome::Taken) EXPECT_EQ(ReadAll(lockPath), Mark(h).toUtf8());
        lock.Release();
        QFile::remove(lockPath);
    }

    // An ended process's mark whose OS lock another process holds is in use.
    LogLock::Holder h = self;
    h.pid = dead;
    h.nonce = "abc2";
    WriteFile(lockPath, Mark(h).toUtf8());
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    ::usleep(200000);
    LogLock lock;
    EXPECT_EQ(lock.TryTake(log), LogLock::Outcome::HeldHere);
    EXPECT_EQ(ReadAll(lockPath), Mark(h).toUtf8());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(lock.TryTake(log), LogLock::Outcome::Taken);
}

TEST(LogLockJudged, FilesLeftByAnEndedTakingGoAndThoseOfOtherComputersStay) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/shared.dlg";
    WriteFile(log, "log");
    const QString lockPath = LogLock::PathFor(log);
    const qint64 dead = DeadPid();
    LogLock::Holder ended = LogLock::Self();
    ended.pid = dead;
    ended.nonce = "dead";
    LogLock::Holder elsewhere = ended;
    elsewhere.host = "diveboat";
    // The earlier form: a mark written whole, to be linked into place.
    QString older = Mark(ended);
    older = older.left(older.indexOf("pidspace=")) + older.mid(older.indexOf("pid="));
    older = older.left(older.indexOf("nonce="));
    WriteFile(lockPath + QStringLiteral(".%1.4242").arg(dead), older.toUtf8());
    WriteFile(lockPath + ".claim.0bad", Mark(ended).toUtf8());
    WriteFile(lockPath + ".claim.0ther", Mark(elsewhere).toUtf8());
    LogLock lock;
    ASSERT_EQ(lock.TryTake(log), LogLock::Outcome::Taken);
    lock.Release();
    EXPECT_EQ(Beside(dir.path()), QStringList{".shared.dlg.lock.claim.0ther"});
}

}  // namespace
