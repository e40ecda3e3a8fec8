// A long opening shows how far it is in the real progress window, and its Cancel (a
// real click on the window's button) leaves the log closed and its file as it was; the
// exit's write-back shows how far it is and cannot be cancelled.
#include "log_store_fixture.h"

#include "common/texts.h"
#include "logstore/log_store.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "platform/long_work.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

using namespace logfiles;
using logstore::LogStore;

namespace {

struct OpeningProgress {
    static inline QStringList labels;
    static inline bool cancellable = false;  // a window seen had a Cancel button
    static inline QList<int> maxima;
    static inline QList<bool> offered;   // for each label: a Cancel button was shown
    static inline QString cancelAt;  // a label's beginning: Cancel is clicked there
    static void Observe(QProgressDialog& d) {
        EXPECT_TRUE(d.isVisible());
        labels << d.labelText();
        maxima << d.maximum();
        if (d.findChild<QPushButton*>()) cancellable = true;
        auto* button = d.findChild<QPushButton*>();
        offered << (button && button->isVisible());
        if (!cancelAt.isEmpty() && d.labelText().startsWith(cancelAt)) {
            auto* cancel = d.findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr) << d.labelText().toStdString();
            cancel->click();
        }
    }
};

class OpeningProgressTest : public LogStoreTest<> {
protected:
    void SetUp() override {
        LogStoreTest::SetUp();
        platform::LongWork::SetShowAfter(0);
        platform::LongWork::SetObserver(&OpeningProgress::Observe);
    }
    void TearDown() override {
        platform::LongWork::SetObserver(nullptr);
        platform::LongWork::SetShowAfter(800);
        LogStoreTest::TearDown();
    }
};

TEST_F(OpeningProgressTest, ASlowOpeningShowsItsProgressAndCancelLeavesTheLogClosedAndUnchanged) {
    // About 45 MiB: dives with long memos.
    const QString log = MakeLog(dirA.path() + "/large.dlg", [](db::Database& d) {
        db::Transaction tx(d);
        const QString memo(2000, QLatin1Char('m'));
        for (int i = 1; i <= 20000; ++i)
            d.Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MEMO) VALUES (?1, "
                      "'2024/05/01', '10:00', 1, ?2)",
                      {i, memo});
        tx.Commit();
    });
    const QByteArray before = ReadAll(log);
    const int mib = int(QFileInfo(log).size() >> 20);
    const QString deciphering = Global_Functions::GetText(6951).section(QLatin1Char('%'), 0, 0);
    const QString checking = Global_Functions::GetText(6952);

    // Cancelled while the log is deciphered, then while it is checked (a log not known
    // to be checked is checked before it opens), then opened whole.
    for (const QString& cancelAt : {deciphering, checking, QString()}) {
        SCOPED_TRACE(cancelAt.toStdString());
        OpeningProgress::labels.clear();
        OpeningProgress::maxima.clear();
        OpeningProgress::cancelAt = cancelAt;
        dialogs.dialogs.clear();
        Open(log);
        EXPECT_TRUE(OpeningProgress::labels.filter(QRegularExpression("^" + QRegularExpression::escape(deciphering)))
                        .size() > 0)
            << OpeningProgress::labels.join("|").toStdString();
        EXPECT_TRUE(OpeningProgress::maxima.contains(mib));
        EXPECT_TRUE(dialogs.dialogs.askedTexts().isEmpty()) << dialogs.dialogs.askedTexts().join("|").toStdString();
        if (cancelAt.isEmpty()) {
            EXPECT_TRUE(OpeningProgress::labels.contains(checking));
            ASSERT_TRUE(store.LogLoaded);
            EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 20000);
            // The exit's write-back shows its progress too, without Cancel: it replaces files.
            AddDive(*store.database(), 20001);
            OpeningProgress::labels.clear();
            OpeningProgress::cancellable = false;
            EXPECT_TRUE(store.CloseLog()) << store.LastWriteError.toStdString();
            const QString writing = Global_Functions::GetText(6954).section(QLatin1Char('%'), 0, 0);
            EXPECT_FALSE(OpeningProgress::labels.filter(QRegularExpression("^" + QRegularExpression::escape(writing)))
                             .isEmpty())
                << OpeningProgress::labels.join("|").toStdString();
            EXPECT_FALSE(OpeningProgress::cancellable);
            break;
        }
        EXPECT_FALSE(store.LogLoaded);
        EXPECT_FALSE(store.LogIsOpen);
        EXPECT_FALSE(store.LogOpenFailed);
        EXPECT_EQ(store.database(), nullptr);
        EXPECT_EQ(ReadAll(log), before);
        EXPECT_FALSE(QFileInfo::exists(LogStore::WorkingCopyFor(log)));
        EXPECT_FALSE(QFileInfo::exists(LogStore::LockFileFor(log)));
        const QStringList left = QDir(QFileInfo(LogStore::WorkingCopyFor(log)).absolutePath())
                                     .entryList({QFileInfo(LogStore::WorkingCopyFor(log)).fileName() + "*"});
        EXPECT_TRUE(left.isEmpty()) << left.join("|").toStdString();
        const QStringList beside = QDir(dirA.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(beside, QStringList{"large.dlg"}) << beside.join("|").toStdString();
    }
}

// A working copy left by a crash is checked whole and the log backed up before the copy
// replaces it: both inside a window that says so, neither with a Cancel (the copy holds
// work the log does not), and the backup's sync shown as its last step.
TEST_F(OpeningProgressTest, TakingBackALeftoverCopyShowsItsCheckAndItsBackupWithoutCancel) {
    const QString log = MakeLog(dirA.path() + "/crash.dlg", [](db::Database& d) { AddDive(d, 3); });
    const QByteArray before = ReadAll(log);
    LeaveCrashedSession(log, 4);
    // In a process of its own (started afresh: this one runs threads): the texts are
    // read from the language database, which then stays open for the rest of the process.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                testsupport::DialogsScope quiet;
                Global_Functions::OpenLanguageDatabase();
            }
            Globals::UILanguageID = 1;
            OpeningProgress::labels.clear();
            OpeningProgress::offered.clear();
            OpeningProgress::cancelAt.clear();
            Open(log);
            const QStringList& seen = OpeningProgress::labels;
            const qsizetype check = seen.indexOf(Global_Functions::GetText(6952));
            const qsizetype copy = seen.indexOf(Global_Functions::GetText(6970).arg(0).arg(1));
            const qsizetype synced = seen.indexOf(Global_Functions::GetText(6892));
            bool ok = !Global_Functions::GetText(6892).isEmpty() && store.LogLoaded &&
                      Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA") == 2 &&
                      LogStore::AutomaticBackupsOf(log).size() == 1 &&
                      ReadAll(LogStore::AutomaticBackupsOf(log).first()) == before && check >= 0 && copy > check &&
                      synced > copy;
            // Up to the backup's sync (the opening's own deciphering follows, with its Cancel).
            for (qsizetype i = 0; ok && i <= synced && i < OpeningProgress::offered.size(); ++i)
                ok = !OpeningProgress::offered[i];
            if (!ok) std::fprintf(stderr, "%s\n", qPrintable(seen.join(QStringLiteral("|"))));
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
