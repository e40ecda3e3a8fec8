// The exit's integrity check done ahead while the diver is idle: it never makes a save
// wait or fail, the exit skips its own check only for the very file it checked, and a
// fault it finds is handled as the exit's own check handles one.
#include "log_store_fixture.h"

#include "common/texts.h"
#include "logstore/check_ahead.h"
#include "logstore/log_connection.h"
#include "logstore/log_store.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace logfiles;
using logstore::CheckAhead;
using logstore::LogStore;

namespace {

// What the checks ahead said, in order, and a wait for the next of them.
class Notes {
public:
    Notes() {
        CheckAhead::SetObserverForTests([this](const char* what) {
            std::function<void()> hold;
            {
                std::lock_guard<std::mutex> l(lock_);
                said_.emplace_back(what);
                if (holdAt_ == what) {
                    hold = holdWith_;
                    holdAt_.clear();
                }
            }
            changed_.notify_all();
            if (hold) hold();
        });
    }
    ~Notes() {
        CheckAhead::SetObserverForTests({});
        CheckAhead::SetQuietForTests(2000);
    }
    // Waits until what was said count times in all (up to a minute).
    bool WaitFor(const std::string& what, int count = 1) {
        std::unique_lock<std::mutex> l(lock_);
        return changed_.wait_for(l, std::chrono::minutes(1), [&] { return Count(what) >= count; });
    }
    int CountOf(const std::string& what) {
        std::lock_guard<std::mutex> l(lock_);
        return Count(what);
    }
    // The next time what is said, the checking thread runs hold first.
    void HoldAt(const std::string& what, std::function<void()> hold) {
        std::lock_guard<std::mutex> l(lock_);
        holdAt_ = what;
        holdWith_ = std::move(hold);
    }

private:
    int Count(const std::string& what) const { return int(std::count(said_.begin(), said_.end(), what)); }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> said_;
    std::string holdAt_;
    std::function<void()> holdWith_;
};

// A working copy large enough that its check takes a while: dives with long memos.
void FillLarge(db::Database& d, int dives) {
    db::Transaction tx(d);
    const QString memo(2000, QLatin1Char('m'));
    for (int i = 1; i <= dives; ++i)
        d.Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MEMO) VALUES (?1, '2024/05/01', "
                  "'10:00', 1, ?2)",
                  {i, memo});
    tx.Commit();
}

// Overwrites the first bytes of the page where a table's b-tree starts, behind
// SQLite's back, keeping the file's length.
void DamageTable(const QString& file, const QString& table) {
    qint64 root = 0;
    int pageSize = 0;
    {
        auto d = logstore::OpenLogConnection(file, Globals::DBPassword, logstore::LogAccess::ReadOnly);
        root = d->Scalar("SELECT rootpage FROM sqlite_master WHERE name = ?", {table}).toLongLong();
        pageSize = d->Scalar("PRAGMA page_size").toInt();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek((root - 1) * pageSize);
    f.write(QByteArray(16, '\x7f'));
}

// Writes a file's bytes again as they are: nothing changes but its times.
void RewriteSameBytes(const QString& file) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(4096);
    const QByteArray same = f.read(64);
    f.seek(4096);
    f.write(same);
}

class CheckAheadTest : public LogStoreTest<> {
protected:
    int DivesIn(const QString& log) { return Count(*OpenDeciphered(log, scratch.path()), "SELECT COUNT(*) FROM DIVEDATA"); }
    QTemporaryDir scratch;
    Notes notes;
};

TEST_F(CheckAheadTest, ASaveDuringACheckCommitsAndTheCheckStartsAgainAndCompletes) {
    const QString plain = scratch.path() + "/large.db";
    MakePlainLog(plain, Globals::DBPassword, [](db::Database& d) { FillLarge(d, 20000); });
    CheckAhead::SetQuietForTests(0);

    // The first check is held once it has the file's shared lock, until a save of
    // another thread (on a connection of its own) is under way and finds the lock.
    std::mutex m;
    std::condition_variable cv;
    bool saving = false;
    notes.HoldAt("holding", [&] {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return saving; });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    CheckAhead ahead(plain, Globals::DBPassword);
    ASSERT_TRUE(notes.WaitFor("holding"));
    bool committed = false;
    std::string error;
    std::thread saver([&] {
        try {
            auto writer = logstore::OpenLogConnection(plain, Globals::DBPassword);
            {
                std::lock_guard<std::mutex> l(m);
                saving = true;
            }
            cv.notify_all();
            writer->Execute("UPDATE DIVEDATA SET MEMO = 'saved' WHERE LIFETIMEDIVENO = 7");
            committed = true;
        } catch (const db::DbError& e) {
            error = e.message().toStdString();
        }
    });
    saver.join();
    EXPECT_TRUE(committed) << error;
    // The check it stood in the way of was interrupted and counts as not done; the next
    // one, after the quiet while, completes on the saved file.
    ASSERT_TRUE(notes.WaitFor("interrupted"));
    ASSERT_TRUE(notes.WaitFor("done"));
    logstore::CheckFinding finding;
    EXPECT_TRUE(ahead.Finish(logstore::TokenOf(plain), &finding));
    EXPECT_TRUE(finding.ok()) << finding.bad.toStdString();
    auto d = logstore::OpenLogConnection(plain, Globals::DBPassword, logstore::LogAccess::ReadOnly);
    EXPECT_EQ(d->Scalar("SELECT MEMO FROM DIVEDATA WHERE LIFETIMEDIVENO = 7").toString(), "saved");
}

// After a check ahead completed, the copy is changed behind its back through every
// way a file can be written; the exit checks again whenever it cannot prove the file
// is the one checked, and only then.
TEST_F(CheckAheadTest, TheExitSkipsItsCheckOnlyWhenTheFileIsProvablyTheOneChecked) {
    struct Case {
        const char* name;
        std::function<void(LogStore&)> change;
        bool checkedAtExit;
        bool damaged;
        int dives;  // in the log after the exit, when it was written
    };
    const std::vector<Case> cases = {
        {"nothing written since", [](LogStore&) {}, false, false, 41},
        {"the open log", [](LogStore& s) { AddDive(*s.database(), 90); }, true, false, 42},
        {"a connection beside it on another thread",
         [](LogStore& s) {
             auto beside = logstore::OpenLogBeside(*s.database());
             std::thread([&beside] {
                 AddDive(*beside, 90);
                 beside.reset();
             }).join();
         },
         true, false, 42},
        {"another connection to the copy",
         [](LogStore& s) {
             auto other = logstore::OpenLogConnection(s.WorkingCopyPath, Globals::DBPassword);
             AddDive(*other, 90);
         },
         true, false, 42},
        {"the same bytes written again from outside", [](LogStore& s) { RewriteSameBytes(s.WorkingCopyPath); }, true,
         false, 41},
        {"a page damaged from outside", [](LogStore& s) { DamageTable(s.WorkingCopyPath, "DIVEDATA"); }, true, true, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = MakeLog(dirA.path() + QStringLiteral("/ahead%1.dlg").arg(++n), [](db::Database& d) {
            for (int i = 1; i <= 40; ++i) AddDive(d, i);
        });
        const QByteArray before = ReadAll(log);
        CheckAhead::SetQuietForTests(0);
        const int done = notes.CountOf("done");
        const int exitChecks = notes.CountOf("exit-check");
        Open(log);
        ASSERT_TRUE(store.LogLoaded);
        AddDive(*store.database(), 41);
        // Checked ahead as it is now; then no check ahead comes again before the exit.
        ASSERT_TRUE(notes.WaitFor("done", done + 1));
        CheckAhead::SetQuietForTests(3600 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (notes.CountOf("done") > done + 1) ADD_FAILURE() << "checked again before the change";
        c.change(store);

        const bool written = store.CloseLog();
        EXPECT_EQ(notes.CountOf("exit-check") - exitChecks, c.checkedAtExit ? 1 : 0);
        if (c.damaged) {
            EXPECT_FALSE(written);
            EXPECT_TRUE(store.LastWriteRefused);
            EXPECT_TRUE(store.LastWriteError.startsWith(Global_Functions::GetText(5215)))
                << store.LastWriteError.toStdString();
            EXPECT_EQ(ReadAll(log), before);
        } else {
            EXPECT_TRUE(written) << store.LastWriteError.toStdString();
            EXPECT_EQ(DivesIn(log), c.dives);
        }
    }
}

// A fault the check ahead found is the exit's: the session is kept aside, the diver
// told, the log file left as it was, as when the exit's own check finds it.
TEST_F(CheckAheadTest, DamageFoundAheadIsHandledAsDamageFoundAtTheExit) {
    const QString log = MakeLog(dirA.path() + "/found.dlg", [](db::Database& d) {
        for (int i = 1; i <= 40; ++i) AddDive(d, i);
    });
    const QByteArray before = ReadAll(log);
    CheckAhead::SetQuietForTests(0);
    Open(log);
    ASSERT_TRUE(store.LogLoaded);
    AddDive(*store.database(), 41);
    ASSERT_TRUE(notes.WaitFor("done"));
    const int done = notes.CountOf("done");
    DamageTable(store.WorkingCopyPath, "DIVEDATA");
    ASSERT_TRUE(notes.WaitFor("done", done + 1));
    const QString copy = store.WorkingCopyPath;

    EXPECT_FALSE(store.CloseLog());
    EXPECT_EQ(notes.CountOf("exit-check"), 0);
    EXPECT_TRUE(store.LastWriteRefused);
    EXPECT_TRUE(store.LastWriteError.startsWith(Global_Functions::GetText(5215))) << store.LastWriteError.toStdString();
    EXPECT_EQ(ReadAll(log), before);
    EXPECT_FALSE(QFileInfo::exists(copy));
    const QStringList kept = QDir(platform::ProgramSubDir("Backup")).entryList({"found.dlg.*.damaged.bak"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(store.LastWriteError.contains(kept[0]));
}

}  // namespace
