// The profile view under what a real log can hold: a leading tank-switch row sharing
// ORDNO 0, a corrupt sample time, a log that refuses a note; and the cursor's row seen
// in the sample table.
#include "profile_fixture.h"
#include "profileview/graph_scale.h"
#include "profileview/graph_widget.h"
#include "profileview/profile_marks.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QHeaderView>
#include <QTreeView>

using namespace profileview;
using Global_Functions::GetText;
using testsupport::ScriptedAnswer;

namespace {

constexpr int kOK = 0;

// An answer that fills the text box of the note form and accepts it with OK. The text is captured
// by value because the form opens only later, when the view asks.
ScriptedAnswer Memo(const QString& text) {
    return {kOK, true, {}, [text](QDialog& form) { form.findChild<QPlainTextEdit*>("Text1")->setPlainText(text); }};
}

class ProfileFaults : public profiletest::ProfileFixture {
protected:
    // Reads by rowid, since two rows of a dive can share an ORDNO. A NULL note comes back as an
    // empty string.
    QString NoteOfRow(qint64 rowId) {
        return Value("SELECT NOTES FROM DIVEDETAILS WHERE rowid = ?", {rowId}).toString();
    }
    testsupport::DialogsScope scope;
};

}  // namespace

TEST_F(ProfileFaults, ANoteOnASampleSharingOrdNoZeroWithASwitchRowLandsOnThatSample) {
    const int id = AddDive();
    AddSample(id, {{"ORDNO", 0}, {"SWITCHED", 1}, {"BTIME", 0}, {"DEPTH", 0}});   // not shown
    AddSample(id, {{"ORDNO", 0}, {"BTIME", 20}, {"DEPTH", 10}});
    AddTimes(id, {60, 120, 180});
    const qint64 switchRow = Value("SELECT MIN(rowid) FROM DIVEDETAILS WHERE DIVEID = ?", {id}).toLongLong();
    // The two rows were inserted one after the other into a new log, so the sample's rowid follows
    // the switch row's.
    const qint64 sampleRow = switchRow + 1;
    MakeCurrent(id);
    auto view = OpenView();
    ASSERT_EQ(view->Dive().Samples.front().RowId, sampleRow);

    view->SetCursorIndex(0);
    scope.dialogs.Then(Memo("turtle"));
    view->MnuAddBookmark();
    EXPECT_EQ(NoteOfRow(sampleRow), "turtle");
    EXPECT_EQ(NoteOfRow(switchRow), "");
    view->Marks().LoadBookmarksandPics(1);
    ASSERT_EQ(view->Marks().BookmarkIconCount(), 1);
    // The fake graph maps one second to one pixel, so x 20 is the sample at 20 s; the switch row
    // at 0 s would give 0.
    EXPECT_EQ(view->Marks().BookmarkRect(1).x(), 20);

    // Edited and deleted through its icon, the note stays on its own row.
    scope.dialogs.Then(Memo("two turtles"));
    QTest::mouseDClick(view->Marks().BookmarkGraph(), Qt::LeftButton, {}, view->Marks().BookmarkRect(1).center());
    EXPECT_EQ(NoteOfRow(sampleRow), "two turtles");
    // The handler is called without a popup, so the test sets what it works from: the kind of icon
    // and its index, counted from 1.
    view->Marks().PopupIconKind = ProfileMarks::kBookmarkIcon;
    view->Marks().PopupBookmarkIndex = 1;
    view->Marks().mnuDeletePhotoBookmark();
    EXPECT_EQ(NoteOfRow(sampleRow), "");
    EXPECT_EQ(view->Marks().BookmarkIconCount(), 0);
}

TEST_F(ProfileFaults, ANoteTheLogRefusesIsReportedFromTheMouseEventAndNothingChanges) {
    const int id = AddDive();
    AddTimes(id, {60, 120, 180, 240});
    log->Execute("UPDATE DIVEDETAILS SET NOTES = 'wreck' WHERE DIVEID = ? AND ORDNO = 2", {id});
    MakeCurrent(id);
    auto view = OpenView();
    ASSERT_EQ(view->Marks().BookmarkIconCount(), 1);
    // Created only after the note is stored and the view is open, because from here on any update
    // of NOTES aborts. The resulting error must not leave the mouse event, since Qt does not
    // support exceptions passing through its event handling.
    log->Execute("CREATE TRIGGER REFUSE_NOTES BEFORE UPDATE OF NOTES ON DIVEDETAILS "
                 "BEGIN SELECT RAISE(ABORT, 'the log is locked'); END");

    scope.dialogs.Then(Memo("wreck and ray"));
    // must not throw
    QTest::mouseDClick(view->Marks().BookmarkGraph(), Qt::LeftButton, {}, view->Marks().BookmarkRect(1).center());
    // The note form comes first and the message about the refused write second; the size is
    // checked before index 1 is read.
    ASSERT_EQ(scope.dialogs.asked().size(), 2u);
    EXPECT_EQ(scope.dialogs.asked()[1].request.text, GetText(299));
    EXPECT_EQ(Value("SELECT NOTES FROM DIVEDETAILS WHERE DIVEID = ? AND ORDNO = 2", {id}).toString(), "wreck");
    EXPECT_EQ(view->Marks().BookmarkIconCount(), 1);
}

TEST_F(ProfileFaults, ACorruptSampleTimeIsNoSampleAndSizesNothing) {
    const int id = AddDive({{"BTIME", 2000000000}});
    AddTimes(id, {60, 120});
    // Neither the largest 32-bit value nor a negative time counts as a sample, so 4 of the 6 rows
    // remain and the axis follows their last time, 240 s, although the record claims 2000000000.
    AddSample(id, {{"BTIME", 2147483647}, {"DEPTH", 40}});
    AddSample(id, {{"BTIME", -5}, {"DEPTH", 40}});
    AddTimes(id, {180, 240});
    const ProfileDive dive = Load(id);
    ASSERT_EQ(dive.SampleCount(), 4);   // the samples after the corrupt ones are still shown
    EXPECT_EQ(dive.Samples.back().Time, 240);
    const GraphScale scale = ComputeGraphScale(ScaleInputsOf(dive, kDepthOnly));
    EXPECT_LE(scale.timeAxisMax, 300);

    // A dive whose samples really run to the longest time still draws within its picture.
    const int longId = AddDive({{"BTIME", 6000}});
    AddTimes(longId, {60, 120, kMaxSampleSeconds});
    const ProfileDive longDive = Load(longId);
    ASSERT_EQ(longDive.SampleCount(), 3);
    QImage image(457, 289, QImage::Format_RGB32);
    RenderProfileGraph(image, longDive, ComputeGraphScale(ScaleInputsOf(longDive, kDepthOnly)), kTankColours);
    // Column 200 lies far beyond 120 s on so long an axis, in the last segment between 20 and 30
    // ft, and row 40 is above the curve there.
    EXPECT_EQ(image.pixelColor(200, 40), WinColor(kFillColour));
}

TEST_F(ProfileFaults, TheCursorsRowStandsOutInTheSampleTable) {
    const int id = AddDive();
    AddTimes(id, {60, 120, 180, 240, 300});
    MakeCurrent(id);
    auto view = OpenView();
    view->show();
    view->SelectTableRow(2);
    // Layout and painting wait for the event loop, so it runs before the cells are measured and
    // grabbed.
    QApplication::processEvents();
    QTreeView* grid = view->Grid;
    const QImage shot = grid->viewport()->grab().toImage();
    // A point inside the first shown column's cell, right of its short text.
    const int first = grid->header()->logicalIndexAt(0);
    const int x = grid->header()->sectionViewportPosition(first) + grid->header()->sectionSize(first) - 8;
    auto cellColour = [&](int row) {
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        return shot.pixelColor(x, r.center().y());
    };
    EXPECT_NE(cellColour(2), cellColour(1));
    EXPECT_NE(cellColour(2), cellColour(3));
    EXPECT_EQ(cellColour(1), cellColour(3));
    view->hide();
}
