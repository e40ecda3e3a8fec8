/*
 * Checks how dives are created, dropped, deleted and renumbered, with all the rows that belong to
 * them in other tables. A new dive is written to the log at once and stays pending in the
 * navigation state, so dropping it means deleting its rows again. Deletes must be all or nothing:
 * the tests make one fail through a trigger, a second reader or a Cancel, then count rows to see
 * that the log is as before. The message boxes are answered from a script set up before the call.
 */
#include "navigation/dive_records.h"

#include "nav_fixture.h"
#include "support/progress_watch.h"

#include <QElapsedTimer>

#include <memory>

using namespace MDI_Module;
using navtest::Dive;

namespace {

// Adds a fixed clock, one known location and one known dive site to the navigation fixture, with
// helpers that count a dive's rows over the per-dive tables.
class DiveRecordsTest : public navtest::NavFixture {
protected:
    void SetUp() override {
        // Must come first, as the inserts below need the open log. Location 4 and site 9 are the
        // only places the tests add, so other numbers stand for deleted ones.
        NavFixture::SetUp();
        clock.clock.SetNow(QDateTime(QDate(2024, 6, 1), QTime(14, 7)));
        log->Execute("INSERT INTO LOCATIONS (LOCID, LOCATIONNAME) VALUES (4, 'Reef Bay')");
        log->Execute("INSERT INTO DIVESITES (SITEID, DIVESITE) VALUES (9, 'North Wall')");
    }

    // Rows in every per-dive table for the dive.
    void AddLinks(int diveId) {
        // One settings row and eight link rows; with its DIVEDATA row a dive then has the 10 rows
        // that the tests expect from RowsOf.
        AddSettings(diveId, 0, 1);
        for (const char* table : {"BUDDIES", "CAPTAIN", "CREWS", "DIVETYPES", "PHOTOS", "DIVE_CYLINDERS", "ACCESSORY",
                                  "DIVEDETAILS"})
            log->Execute(QStringLiteral("INSERT INTO %1 (DIVEID) VALUES (?)").arg(table), {diveId});
    }
    // Rows of that dive over all per-dive tables.
    int RowsOf(int diveId) {
        int n = 0;
        // A table name cannot be a bound value, so it is joined into the statement; the dive's ID
        // is bound.
        for (const QString& table : PerDiveTables())
            n += Count("SELECT COUNT(*) FROM " + table + " WHERE DIVEID = ?", {diveId});
        return n;
    }
    // Counts rows without regard to the dive, so it includes the default settings row stored under
    // -1, which RowsOf of a real dive leaves out.
    int AllRows() {
        int n = 0;
        for (const QString& table : PerDiveTables()) n += Count("SELECT COUNT(*) FROM " + table);
        return n;
    }
    // Makes every delete from ACCESSORY fail.
    void BreakAccessoryDeletes() {
        // The trigger fires per row, so a delete that finds no ACCESSORY row still succeeds: call
        // AddLinks for the dive first. ABORT undoes just the failing statement, so rows deleted
        // earlier come back only if the caller rolls back its transaction.
        log->Execute("CREATE TRIGGER no_delete BEFORE DELETE ON ACCESSORY BEGIN SELECT RAISE(ABORT, 'locked'); END");
    }

    testsupport::FakeClockScope clock;
};

TEST_F(DiveRecordsTest, NewDiveTakesTodayTheNextNumbersAndTheRememberedPlace) {
    AddDive({1, "2024/06/01", "08:00", 6877, 1, 1});
    AddDive({2, "2024/06/01", "10:00", 6877, 1, 2});
    // A dive of another day with a higher number. It must not count: the new dive gets 3,
    // following 1 and 2 of today, and not 8.
    AddDive({3, "2024/05/31", "10:00", 6877, 1, 7});
    struct Case {
        const char* name;
        QString model, location, site;
        int modelId;
        QVariant locId, siteId;
    } cases[] = {
        {"known model, place remembered", "TQ02", "4", "9", 6782, 4, 9},
        {"unknown model, nothing remembered", "NOSUCH", "0", "0", 0, QVariant(), QVariant()},
        {"place deleted since", "tq03", "5", "8", 6877, QVariant(), QVariant()},
    };
    // The new dives stay in the log, so the expected number of the day grows with each case: 3, 4,
    // 5.
    int diveNo = 3;
    for (const Case& c : cases) {
        // Clears the pending dive of the case before. It has to run before the assignments below,
        // which it would otherwise wipe.
        ResetNav();
        // The upper entry is the number the new dive takes as it stands, with nothing added: 43 in
        // the first case.
        Nav().DiveLTDRange[1] = 40 + diveNo;
        Nav().SelectedModelName = c.model;
        Nav().RegLastLocation = c.location;
        Nav().RegLastDiveSite = c.site;
        ASSERT_TRUE(InitialNewDive()) << c.name;
        EXPECT_TRUE(Nav().NewDiveUnsaved);
        EXPECT_EQ(Nav().DiveEditState, kEditsPending);
        auto rs = log->OpenRecordset("SELECT * FROM DIVEDATA WHERE DIVEID = ?", db::RecordsetType::Snapshot,
                                     {Nav().NewDiveID});
        ASSERT_FALSE(rs->IsEOF()) << c.name;
        EXPECT_EQ(rs->Field("LIFETIMEDIVENO").toInt(), 40 + diveNo) << c.name;
        EXPECT_EQ(rs->Field("DIVEDATE").toString(), "2024/06/01");
        EXPECT_EQ(rs->Field("DIVETIME").toString(), "14:07");
        EXPECT_EQ(rs->Field("STIME").toString(), "00:00");
        EXPECT_EQ(rs->Field("DIVENO").toInt(), diveNo) << c.name;
        // The name is matched without regard to case, as "tq03" gives 6877, and an unknown name
        // gives 0 and does not stop the dive from being created.
        EXPECT_EQ(rs->Field("MODELID").toInt(), c.modelId) << c.name;
        EXPECT_EQ(rs->Field("MODELSERNO").toInt(), 1);
        EXPECT_EQ(rs->Field("DATATYPE").toInt(), 0);
        // A remembered place is stored only if its row still exists. "0" and the missing 5 both
        // end as null, so the dive never points to a place that is gone.
        EXPECT_EQ(rs->Field("LOCID"), c.locId) << c.name;
        EXPECT_EQ(rs->Field("SITEID"), c.siteId) << c.name;
        ++diveNo;
    }
}

TEST_F(DiveRecordsTest, AFailedNewDiveIsReportedAndLeavesNothingPending) {
    // Refuses the insert itself, so the failure comes from the database after the call has begun
    // its work.
    log->Execute("CREATE TRIGGER no_insert BEFORE INSERT ON DIVEDATA BEGIN SELECT RAISE(ABORT, 'full'); END");
    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(0);
    EXPECT_FALSE(InitialNewDive());
    EXPECT_FALSE(Nav().NewDiveUnsaved);
    // The pending state must be back to none, or a later drop would act on a dive that was never
    // stored.
    EXPECT_EQ(Nav().NewDiveID, -1);
    EXPECT_EQ(Nav().DiveEditState, kNoEdits);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(623));
    EXPECT_EQ(scope.dialogs.asked()[0].request.title, Global_Functions::GetText(280));
}

TEST_F(DiveRecordsTest, ANewDiveHiddenByAQueryIsShownFromTheFullList) {
    const std::vector<int> ids = ThreeDives();
    // The new dive is dated 2024/06/01 by the fixed clock, so this query cannot contain it.
    // Positioning on it has to give up the query and reopen the full list.
    Nav().DiveListSQL = {"SELECT * FROM DIVEDATA WHERE DIVEDATE < ? ORDER BY LIFETIMEDIVENO", {"2012/07/15"}};
    Nav().DiveLTDRange[1] = 4;
    ASSERT_TRUE(InitialNewDive());
    ASSERT_TRUE(PositionOnNewDive());
    EXPECT_FALSE(IsQueryApplied());
    EXPECT_EQ(Nav().CurrentDiveID, Nav().NewDiveID);
    EXPECT_EQ(CursorDiveId(), Nav().NewDiveID);
}

TEST_F(DiveRecordsTest, DroppingANewDiveDeletesOnlyItsOwnRows) {
    const std::vector<int> ids = ThreeDives();
    for (int id : ids) AddLinks(id);
    Nav().DiveLTDRange[1] = 4;
    ASSERT_TRUE(InitialNewDive());
    const int newId = Nav().NewDiveID;
    AddLinks(newId);
    // The cursor shows another dive while the new one is pending.
    OpenDivesCursor();
    // Sets the shown dive apart from the pending one, so that a drop which went by the current ID
    // would delete the wrong rows and be noticed.
    Nav().CurrentDiveID = ids[1];
    ASSERT_TRUE(MoveToDiveID(ids[1]));

    DropNewDive();
    EXPECT_EQ(RowsOf(newId), 0);
    for (int id : ids) EXPECT_EQ(RowsOf(id), 10) << id;
    EXPECT_FALSE(Nav().NewDiveUnsaved);
    EXPECT_EQ(Nav().NewDiveID, -1);
    // The drop keeps the user's place: both the ID and the cursor row are still the dive shown
    // before.
    EXPECT_EQ(Nav().CurrentDiveID, ids[1]);
    EXPECT_EQ(CursorDiveId(), ids[1]);

    // Nothing is pending any more: a second drop deletes nothing.
    DropNewDive();
    // The NewDiveID of -1 left by the first drop must not lead to any of the real dives.
    for (int id : ids) EXPECT_EQ(RowsOf(id), 10) << id;
}

TEST_F(DiveRecordsTest, DeletingADiveClearsEveryPerDiveTableAtOnce) {
    const int a = AddDive({1});
    const int b = AddDive({2});
    AddLinks(a);
    AddLinks(b);
    EXPECT_TRUE(DeleteDiveInfo(a));
    EXPECT_EQ(RowsOf(a), 0);
    // The second dive has rows in the same tables, which shows that each delete is limited to one
    // dive.
    EXPECT_EQ(RowsOf(b), 10);
    // A dive without any link rows deletes without a message.
    const int bare = AddDive({3});
    EXPECT_TRUE(DeleteDiveInfo(bare));
    EXPECT_EQ(RowsOf(bare), 0);
}

TEST_F(DiveRecordsTest, AFailedDeleteChangesNothingAndSaysWhere) {
    const int a = AddDive({1});
    AddLinks(a);
    BreakAccessoryDeletes();
    testsupport::DialogsScope scope;
    scope.dialogs.ThenClick(0);
    EXPECT_FALSE(DeleteDiveInfo(a));
    // All 10 rows are back, including those from tables handled before ACCESSORY, so the deletes
    // share one transaction.
    EXPECT_EQ(RowsOf(a), 10);
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(191) + "#10.");
    EXPECT_EQ(scope.dialogs.asked()[0].request.style, 16);
}

TEST_F(DiveRecordsTest, DeletingAllDivesEmptiesTheDivesAndShowsThePersonalView) {
    const std::vector<int> ids = ThreeDives();
    for (int id : ids) AddLinks(id);
    // A default settings row that belongs to no dive. It makes the total 3 * 10 + 1 = 31, and
    // Delete All must remove it too.
    AddSettings(-1, 0, 1);
    OpenDivesCursor();
    frame.Open(navigation::kDive);
    testsupport::DialogsScope scope;

    // The scripted number is the index of the button: 1 is No and 0 is Yes. After No, the rows,
    // the current dive and the open view must be unchanged.
    scope.dialogs.ThenClick(1);   // No
    EXPECT_FALSE(DeleteAllDives());
    EXPECT_EQ(AllRows(), 31);
    EXPECT_EQ(Nav().CurrentDiveID, ids[0]);
    EXPECT_EQ(frame.Loaded()->ViewNumber(), navigation::kDive);

    scope.dialogs.ThenClick(0);   // Yes
    EXPECT_TRUE(DeleteAllDives());
    EXPECT_EQ(AllRows(), 0);
    // Places and cylinder sources are not per-dive data and outlive the dives.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CYLINDER_SOURCES"), 4);
    EXPECT_EQ(Nav().CurrentDiveID, -1);
    EXPECT_EQ(CurrentDive().LifeTimeDiveNo.toInt(), -1);
    EXPECT_FALSE(CursorOnRow());
    // Here the text is cleared, unlike opening an empty log, which leaves the frame as it was.
    EXPECT_EQ(frame.ltd, "");
    EXPECT_TRUE(frame.selected["Personal"]);
    EXPECT_FALSE(frame.visible["AddDive"]);
    EXPECT_EQ(frame.Loaded()->ViewNumber(), navigation::kPersonal);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(119));
    EXPECT_EQ(scope.dialogs.asked()[0].request.title, Global_Functions::GetText(184));
}

// Delete All runs on a connection of its own, which runs no stored code: what stops it
// here is another reader of the file, whose lock its commit waits for in vain.
TEST_F(DiveRecordsTest, AFailedDeleteAllChangesNothing) {
    const std::vector<int> ids = ThreeDives();
    for (int id : ids) AddLinks(id);
    OpenDivesCursor();
    auto reader = db::Database::Open(log->path(), QStringLiteral(";PWD=nav-test"));
    reader->BeginTrans();
    // Reading inside the transaction makes this connection hold its lock on the file until
    // Rollback.
    ASSERT_EQ(reader->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 3);
    testsupport::DialogsScope scope;
    // The first click answers the question with Yes, the second closes the error box.
    scope.dialogs.ThenClick(0).ThenClick(0);
    EXPECT_FALSE(DeleteAllDives());
    // Ends the reader before the count; the 30 rows are then what Delete All really left behind.
    reader->Rollback();
    EXPECT_EQ(AllRows(), 30);
    EXPECT_EQ(Nav().CurrentDiveID, ids[0]);
    ASSERT_EQ(scope.dialogs.asked().size(), 2u);
    EXPECT_EQ(scope.dialogs.asked()[1].request.text, Global_Functions::GetText(191));
}

// Delete All shows its progress with a Cancel. Cancelled before the first delete, or
// after every delete ran while its commit waits for another reader's lock, every table
// is as before and the box says so; left to run, every dive goes.
TEST_F(DiveRecordsTest, DeleteAllShowsItsProgressAndCancelDeletesNothing) {
    // The cases share these dives, so the one that is left to run has to come last: it empties the
    // log.
    const std::vector<int> ids = ThreeDives();
    for (int id : ids) AddLinks(id);
    OpenDivesCursor();
    struct Case {
        const char* name;
        // The progress update at which to cancel, counted from 0; -1 never cancels, which is also
        // why DeleteAllDives is expected to return true just for negative values.
        int cancelAt;
        bool reader;
    } const cases[] = {{"cancelled at once", 0, false}, {"cancelled at the commit", 2, true}, {"left to run", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<db::Database> reader;
        if (c.reader) {
            reader = db::Database::Open(log->path(), QStringLiteral(";PWD=nav-test"));
            reader->BeginTrans();
            ASSERT_EQ(reader->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 3);
        }
        testsupport::DialogsScope scope;
        // The second click closes the box that reports the cancel. In the last case it stays
        // unused, as only the question is asked.
        scope.dialogs.ThenClick(0).ThenClick(0);
        QElapsedTimer took;
        took.start();
        {
            testsupport::ProgressWatch watch(c.cancelAt);
            EXPECT_EQ(DeleteAllDives(), c.cancelAt < 0);
            // Proves that the update chosen for the cancel was reached: with 2, at least three
            // updates must have come. Without this a case could pass without having cancelled at
            // its point.
            ASSERT_GT(watch.updates, c.cancelAt);
            EXPECT_EQ(watch.labels.first(), Global_Functions::GetText(6973).arg(3));
        }
        // A Cancel does not wait out the other reader's lock.
        EXPECT_LT(took.elapsed(), 4000);
        if (reader) reader->Rollback();
        // The watch has gone out of scope by now, and no progress box may be left on the screen
        // after either outcome.
        EXPECT_TRUE(testsupport::ProgressWatch::NoneShown());
        if (c.cancelAt >= 0) {
            EXPECT_EQ(AllRows(), 30);
            EXPECT_EQ(Nav().CurrentDiveID, ids[0]);
            ASSERT_EQ(scope.dialogs.asked().size(), 2u);
            EXPECT_EQ(scope.dialogs.asked()[1].request.text, Global_Functions::GetText(6974));
        } else {
            EXPECT_EQ(AllRows(), 0);
            EXPECT_EQ(scope.dialogs.asked().size(), 1u);
        }
    }
}

// " 4x" reads as 4 and is valid, "x4" has no leading number and is not. Each check looks in its
// own table, so 4 is a location but not a dive site.
TEST_F(DiveRecordsTest, PlaceChecksReadTheLeadingNumber) {
    EXPECT_TRUE(ValidLocation("4"));
    EXPECT_TRUE(ValidLocation(" 4x"));
    EXPECT_FALSE(ValidLocation("5"));
    EXPECT_FALSE(ValidLocation("x4"));
    EXPECT_TRUE(ValidDiveSite("9"));
    EXPECT_FALSE(ValidDiveSite("4"));
}

// Removing 5 moves 6 and 7 down to 5 and 6; removing the last number moves nothing. A number below
// the first renumbers the whole list from 1, which also closes the old gap: 3, 4, 6, 7 become 1,
// 2, 3, 4.
TEST_F(DiveRecordsTest, ClosingAGapInTheLifetimeNumbers) {
    struct Case {
        const char* name;
        int removed;
        std::vector<int> numbers;   // of dives numbered 3, 4, 6, 7 before
    } cases[] = {
        {"the last number", 7, {3, 4, 6, 7}},
        {"below the first", 2, {1, 2, 3, 4}},
        {"in between", 5, {3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        log->Execute("DELETE FROM DIVEDATA");
        std::vector<int> ids;
        for (int n : {3, 4, 6, 7}) ids.push_back(AddDive({n}));
        ReIndexLTD(c.removed);
        std::vector<int> numbers;
        for (int id : ids) numbers.push_back(Count("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {id}));
        EXPECT_EQ(numbers, c.numbers) << c.name;
    }
    GetFirstLastDiveNo();
    // The last case left 3, 4, 5, 6 in the table, hence 3 and 6. These lines depend on the order
    // of the cases above.
    EXPECT_EQ(Nav().DiveLTDRange[0], 3);
    EXPECT_EQ(Nav().LastLTDN, 6);
    log->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = 0");
    GetFirstLastDiveNo();
    EXPECT_EQ(Nav().DiveLTDRange[0], 0);
    EXPECT_EQ(Nav().LastLTDN, 0);
}

}  // namespace
