// The question a lock of another computer asks, in the diver's words: which computer
// holds the log and since when, and the log is opened only when the diver says so.
#include "main_window_fixture.h"

#include "logstore/log_store_fixture.h"

#include "common/builtin_texts.h"
#include "common/texts.h"
#include "logstore/log_lock.h"
#include "platform/folders.h"

#include <QTemporaryDir>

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
}

}  // namespace
