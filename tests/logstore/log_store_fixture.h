#pragma once
// The fixture of the tests that open logs through a LogStore as the program does: the
// keys set, no model template, two folders, scripted dialogs and a fixed clock
// (2024-06-01 12:00:00); the store is closed at the end of every test.
#include "log_files_fixture.h"

#include "logstore/log_store.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace logfiles {

// Opens path the way start-up and the log commands do.
inline void OpenThrough(logstore::LogStore& store, logstore::OpeningHost& host, const QString& path) {
    store.LogFilePath = path;
    store.LogOpenFailed = false;
    store.LoadDatabase(host);
}

// Leaves beside log the working copy of an earlier session that crashed after it added
// the dive with lifetimeNo; returns the copy's path.
inline QString LeaveCrashedSession(const QString& log, int lifetimeNo) {
    const QString leftover = logstore::LogStore::WorkingCopyFor(log);
    Global_Functions::CipherFile(log, leftover, kKey);
    logstore::LogStore::RecordSessionBaseOf(log);
    auto d = db::Database::Open(leftover, Connect(Globals::DBPassword));
    AddDive(*d, lifetimeNo);
    return leftover;
}

template <typename Host = logstore::OpeningHost>
class LogStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetKeys();
        RemoveModelTemplate();
    }
    void TearDown() override {
        store.CloseLog();
        ASSERT_EQ(Globals::LogDB, nullptr);
    }
    void Open(const QString& path) { OpenThrough(store, host, path); }

    QTemporaryDir dirA;
    QTemporaryDir dirB;
    testsupport::DialogsScope dialogs;
    testsupport::FakeClockScope clock;
    Host host;
    logstore::LogStore store;
};

}  // namespace logfiles
