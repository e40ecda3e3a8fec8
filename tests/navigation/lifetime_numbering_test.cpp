/*
 * Checks that lifetime numbers are dealt out in the order of date, time and dive number, whatever
 * order the dives were added in. Each test fills DIVEDATA directly, runs RenumberLifetimeDives and
 * reads the numbers back by DIVEID. Further tests cover rollback after a failed update, the
 * overload that takes its log and first number from global state, and the progress shown during a
 * long run. The last test needs no log: it compares two maps of numbers and checks the sentence
 * built from them.
 */
#include "navigation/lifetime_numbering.h"

#include "common/globals.h"
#include "common/texts.h"
#include "support/progress_watch.h"
#include "support/scripted_dialogs.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Filled by position in the case tables. Date and time are QVariant so that a case can store NULL
// as well as an empty text.
struct Dive {
    QVariant date, time;
    int diveNo = 1;
    int modelId = 6877;
};

class LifetimeNumberingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=test");
        DBUpdate::CreateCurrentSchema(*log);
    }

    // Inserts every dive with number 0, so a number the tests expect can only come from the
    // renumbering. The returned ids keep the order of the input, which lets expected numbers be
    // listed in that same order.
    std::vector<int> Add(const std::vector<Dive>& dives) {
        std::vector<int> ids;
        for (const Dive& d : dives) {
            log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO) "
                         "VALUES (0, ?, ?, ?, ?, 1)",
                         {d.date, d.time, d.diveNo, d.modelId});
            ids.push_back(int(log->LastInsertId()));
        }
        return ids;
    }
    std::vector<int> Numbers(const std::vector<int>& ids) {
        std::vector<int> n;
        for (int id : ids) n.push_back(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {id}).toInt());
        return n;
    }

    // Declared before the log so that it is destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
};

TEST_F(LifetimeNumberingTest, NumbersFollowTheDivesOrder) {
    struct Case {
        const char* name;
        int first;
        std::vector<Dive> dives;    // in the order they were added
        std::vector<int> numbers;   // of the dives in that order
    };
    // A number moves on when a dive differs from the one before it. Two computers with the same
    // date, time and dive number share one number (1, 1, 2), while dive numbers 1 and 2 at one
    // time count as two dives. A dive with an empty or missing date or time does not move the
    // count on for its successor: 08:00, empty, 09:30, 09:30 on four days gives 1, 2, 2, 3.
    // Missing dates sort first.
    const Case cases[] = {
        {"three days", 100, {{"2012/07/14", "09:30"}, {"2012/07/15", "09:30"}, {"2012/07/16", "08:00"}}, {100, 101, 102}},
        {"entered later, dived earlier", 1,
         {{"2012/07/14", "09:30"}, {"2012/07/15", "09:30"}, {"2011/01/02", "10:00"}}, {2, 3, 1}},
        {"one dive, two computers", 1,
         {{"2012/07/14", "09:30", 1, 6877}, {"2012/07/14", "09:30", 1, 6782}, {"2012/07/15", "09:30"}}, {1, 1, 2}},
        {"two dives at one time", 1, {{"2012/07/14", "09:30", 2}, {"2012/07/14", "09:30", 1}}, {2, 1}},
        {"same time, other day", 1, {{"2012/07/14", "09:30"}, {"2012/07/15", "09:30"}}, {1, 2}},
        {"after an empty time", 1,
         {{"2012/07/13", "08:00"}, {"2012/07/14", ""}, {"2012/07/15", "09:30"}, {"2012/07/16", "09:30"}},
         {1, 2, 2, 3}},
        {"after an empty date", 1, {{"", "08:00"}, {"2012/07/15", "09:30"}, {"2012/07/16", "09:30"}}, {1, 1, 2}},
        {"no date at all", 1, {{QVariant(), QVariant()}, {"2012/07/15", "09:30"}, {"2012/07/16", "09:30"}}, {1, 1, 2}},
        {"from 500", 500, {{"2012/07/14", "09:30"}, {"2012/07/15", "09:30"}}, {500, 501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one log, so the dives of the case before must go or they would take
        // numbers too.
        log->Execute("DELETE FROM DIVEDATA");
        const std::vector<int> ids = Add(c.dives);
        MDI_Module::RenumberLifetimeDives(*log, c.first);
        EXPECT_EQ(Numbers(ids), c.numbers);
    }
}

TEST_F(LifetimeNumberingTest, NumbersAlreadyStoredAreCorrectedWhereverTheyDiffer) {
    const std::vector<int> ids =
        Add({{"2012/07/14", "09:30"}, {"2012/07/15", "09:30"}, {"2012/07/16", "09:30"}, {"2012/07/17", "09:30"}});
    const QVariantList stored = {1, 5, QVariant(), 4.5};  // right, wrong, none, not whole
    for (size_t i = 0; i < ids.size(); ++i)
        log->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = ? WHERE DIVEID = ?", {stored[i], ids[i]});
    MDI_Module::RenumberLifetimeDives(*log, 1);
    QStringList exact;
    // quote() returns the value as an SQL literal, so a NULL, a fraction or a number stored as
    // text would show, where toInt() could hide the difference.
    for (int id : ids) exact << log->Scalar("SELECT quote(LIFETIMEDIVENO) FROM DIVEDATA WHERE DIVEID = ?", {id}).toString();
    EXPECT_EQ(exact, (QStringList{"1", "2", "3", "4"}));
}

TEST_F(LifetimeNumberingTest, EmptyLogIsLeftAlone) {
    EXPECT_NO_THROW(MDI_Module::RenumberLifetimeDives(*log, 1));
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 0);
}

TEST_F(LifetimeNumberingTest, FailureLeavesEveryNumberAsItWas) {
    const std::vector<int> ids = Add({{"2012/07/14", "09:30"}, {"2012/07/15", "09:30"}, {"2012/07/16", "09:30"}});
    // The trigger refuses only the third dive, so numbers already given to the other two must be
    // rolled back for all three to read 0 again.
    log->Execute(QString("CREATE TRIGGER refuse BEFORE UPDATE OF LIFETIMEDIVENO ON DIVEDATA WHEN NEW.DIVEID = %1 "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(ids[2]));
    EXPECT_THROW(MDI_Module::RenumberLifetimeDives(*log, 1), db::DbError);
    EXPECT_EQ(Numbers(ids), (std::vector<int>{0, 0, 0}));
    // A transaction left open here would swallow later writes to the log.
    EXPECT_EQ(log->transactionDepth(), 0);
}

TEST_F(LifetimeNumberingTest, OpenLogIsNumberedFromItsFirstLifetimeNumber) {
    const std::vector<int> ids = Add({{"2012/07/15", "09:30"}, {"2012/07/14", "09:30"}});
    Globals::LogDB = log.get();
    logstore::LogStore::Instance().FirstLTDN = 57;
    MDI_Module::RenumberLifetimeDives();
    // The fixture owns this log and destroys it after the test, so the global pointer must not
    // outlive it. FirstLTDN goes back to 1 because the store is shared by the whole process.
    Globals::LogDB = nullptr;
    logstore::LogStore::Instance().FirstLTDN = 1;
    EXPECT_EQ(Numbers(ids), (std::vector<int>{58, 57}));
}

// Renumbering follows a change already made: it shows its progress (in a window of its
// own, or in the window of the job it runs in) and cannot be stopped; a Cancel of the
// job around it is left to that job, after every dive is numbered.
TEST_F(LifetimeNumberingTest, RenumberingShowsItsProgressAndIsNotStopped) {
    std::vector<Dive> dives;
    // The dates need only sort as text, not exist: i = 699 gives 2012/25/28. The two-digit padding
    // keeps text order equal to the order of i, so dive i must get number i + 1.
    for (int i = 0; i < 700; ++i)
        dives.push_back({QStringLiteral("2012/%1/%2").arg(1 + i / 28, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0')),
                         "09:30"});
    // One transaction for all 700 inserts; otherwise each would be committed by itself.
    log->BeginTrans();
    const std::vector<int> ids = Add(dives);
    log->CommitTrans();
    std::vector<int> expected;
    for (int i = 0; i < 700; ++i) expected.push_back(1 + i);
    Global_Functions::OpenLanguageDatabase();
    const QString label = Global_Functions::GetText(6975);
    ASSERT_FALSE(label.isEmpty());
    for (bool inAJob : {false, true}) {
        SCOPED_TRACE(inAJob ? "inside a job" : "alone");
        // Clears the numbers of the first pass, so the second pass cannot succeed on what is
        // already there.
        log->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = 0");
        testsupport::ProgressWatch watch(0);   // the first window shown is cancelled
        std::optional<platform::LongWork> job;
        // The job opens its window first, so the Cancel lands on the job. Alone, the renumbering's
        // own window is the first one and offers no Cancel.
        if (inAJob) job.emplace(QStringLiteral("Export"), Global_Functions::GetText(135));
        MDI_Module::RenumberLifetimeDives(*log, 1);
        EXPECT_EQ(Numbers(ids), expected);
        ASSERT_GT(watch.updates, 1);
        EXPECT_EQ(watch.labels.first(), label.arg(0).arg(700));
        // The last dive renumbered, then the commit, inside the window.
        ASSERT_GE(watch.labels.size(), 2);
        EXPECT_EQ(watch.labels[watch.labels.size() - 2], label.arg(700).arg(700));
        EXPECT_EQ(watch.labels.last(), Global_Functions::GetText(6893));
        EXPECT_EQ(watch.sawCancel, inAJob);
        // The Cancel is still pending for the job although all 700 numbers were written.
        if (job) EXPECT_TRUE(job->Cancelled());
    }
    // The job went out of scope with the loop body, so its window must be gone as well.
    EXPECT_TRUE(testsupport::ProgressWatch::NoneShown());
}

// What a renumbering did, for the status line: the dives already there whose number
// changed, the first three by their old number, then how many in all.
TEST(RenumberedDivesText, NamesTheMovedDivesOfBeforeOnly) {
    {
        testsupport::DialogsScope quiet;
        // The expected texts below are built with GetText, so the language database has to be open
        // before the table is.
        Global_Functions::OpenLanguageDatabase();
    }
    using Numbers = std::map<std::int64_t, std::int64_t>;
    const QString arrow = QString::fromUtf8(" \u2192 ");
    struct Case {
        Numbers before, after;
        QString list;   // empty: nothing to say
    };
    // The keys are DIVEIDs and the values lifetime numbers. Dive 10 going from 7 to 11 is named,
    // but dive 11, which took the 7, is missing from the map of before and is not. With four moved
    // dives, three are listed and the closing count is 4, the total and not the one left over.
    const Case cases[] = {
        {{{1, 1}, {2, 2}}, {{1, 1}, {2, 2}, {3, 3}}, {}},                       // a dive added at the end
        {{{10, 7}}, {{10, 11}, {11, 7}}, "#7" + arrow + "#11"},                 // the new dive is not named
        {{{5, 2}, {4, 1}}, {{5, 4}, {4, 3}}, "#1" + arrow + "#3, #2" + arrow + "#4"},
        {{{1, 5}, {2, 6}, {3, 7}, {4, 8}}, {{1, 6}, {2, 7}, {3, 8}, {4, 9}},
         "#5" + arrow + "#6, #6" + arrow + "#7, #7" + arrow + "#8, \u2026 " + Global_Functions::GetText(6625).arg(4)},
        {{{1, 5}}, {}, {}},                                                     // a dive gone says nothing
    };
    // With an empty template both sides of the comparison below would be empty and every case
    // would pass.
    ASSERT_FALSE(Global_Functions::GetText(6624).isEmpty());
    for (const Case& c : cases) {
        const QString text = MDI_Module::RenumberedDivesText(c.before, c.after);
        EXPECT_EQ(text, c.list.isEmpty() ? QString() : Global_Functions::GetText(6624).arg(c.list))
            << text.toStdString();
    }
}

}  // namespace
