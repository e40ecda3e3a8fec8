#include "profileview/bookmark_frm.h"
#include "profileview/profile_marks.h"
#include "profile_fixture.h"
#include "platform/db.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>
#include <utility>
#include <vector>
#include <sys/stat.h>

using namespace profileview;
using Global_Functions::GetText;
using testsupport::ScriptedAnswer;

namespace {

constexpr int kOK = 0, kCancel = 1;

// The memo dialog answered: the note it opened with is kept in opened, then text is
// typed and the button clicked.
ScriptedAnswer Memo(int button, const QString& text = {}, QString* opened = nullptr) {
    return {button, true, {}, [text, opened](QDialog& form) {
                auto* box = form.findChild<QPlainTextEdit*>("Text1");
                if (opened) *opened = box->toPlainText();
                box->setPlainText(text);
            }};
}

class MarksTest : public profiletest::ProfileFixture {
protected:
    // Six samples, 60 s apart from 60 s, 10 ft deeper each; the view open on them.
    void OpenDive(const profiletest::Columns& more = {}) {
        diveId = AddDive(more);
        AddTimes(diveId, {60, 120, 180, 240, 300, 360});
        MakeCurrent(diveId);
        view = OpenView();
    }
    ProfileMarks& marks() { return view->Marks(); }
    QString Note(int ordNo) {
        return Value("SELECT NOTES FROM DIVEDETAILS WHERE DIVEID = ? AND ORDNO = ?", {diveId, ordNo}).toString();
    }
    void AddNoteAt(int index, const QString& text) {
        view->SetCursorIndex(index);
        scope.dialogs.Then(Memo(kOK, text));
        view->MnuAddBookmark();
    }
    QString TipOf(int icon) { return marks().BookmarkTip(icon); }
    // Real clicks where the mark lies on the graph.
    void DoubleClickMark(int icon) {
        QTest::mouseDClick(marks().BookmarkGraph(), Qt::LeftButton, {}, marks().BookmarkRect(icon).center());
    }
    void RightClickMark(int icon) {
        QTest::mouseClick(marks().BookmarkGraph(), Qt::RightButton, {}, marks().BookmarkRect(icon).center());
    }
    void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    testsupport::DialogsScope scope;
    int diveId = -1;
    std::unique_ptr<DetailsFrm> view;
};

TEST_F(MarksTest, NoteIsAddedEditedClearedAndCancelWritesNothing) {
    OpenDive();
    AddNoteAt(2, "  first note  ");
    EXPECT_EQ(Note(3), "  first note  ");   // stored as typed
    ASSERT_EQ(marks().BookmarkIconCount(), 1);
    EXPECT_EQ(marks().BookmarkGraph(), fake->graph);
    const QRect mark = marks().BookmarkRect(1);
    EXPECT_EQ(mark.topLeft(), QPoint(180, 60 - mark.height()));   // bottom edge on the sample
    EXPECT_EQ(mark.size(), QSize(13, 15));
    EXPECT_TRUE(marks().BookmarkShown(1));
    EXPECT_EQ(TipOf(1), "first note");
    EXPECT_EQ(scope.dialogs.asked().back().request.title, GetText(817));

    QString opened;
    scope.dialogs.Then(Memo(kOK, "changed", &opened));
    marks().EditBookMark(1);
    EXPECT_EQ(opened, "first note");
    EXPECT_EQ(Note(3), "changed");
    EXPECT_EQ(TipOf(1), "changed");

    AddNoteAt(2, " spaced ");
    scope.dialogs.Then(Memo(kCancel, "typed but cancelled", &opened));
    marks().EditBookMark(1);
    EXPECT_EQ(opened, "spaced");
    EXPECT_EQ(Note(3), " spaced ");
    EXPECT_EQ(marks().BookmarkIconCount(), 1);

    scope.dialogs.Then(Memo(kOK, ""));
    marks().EditBookMark(1);
    EXPECT_EQ(Note(3), "");
    EXPECT_EQ(marks().BookmarkIconCount(), 0);

    AddNoteAt(4, "   ");   // blanks are stored but make no mark
    EXPECT_EQ(Note(5), "   ");
    EXPECT_EQ(marks().BookmarkIconCount(), 0);
}

TEST_F(MarksTest, DeleteClearsTheNoteOfItsOwnSampleAndRenumbersTheRest) {
    OpenDive();
    AddNoteAt(1, "a");
    AddNoteAt(3, "b");
    AddNoteAt(5, "c");
    ASSERT_EQ(marks().BookmarkIconCount(), 3);
    marks().RunPopup = [this](QMenu& menu, const QPoint&) {
        EXPECT_EQ(&menu, marks().PopupMenuDetailsDelete());
        return marks().mnuDetails_Delete;
    };
    RightClickMark(2);
    Flush();
    EXPECT_EQ(marks().PopupIconKind, ProfileMarks::kBookmarkIcon);
    EXPECT_EQ(Note(4), "");
    EXPECT_EQ(Note(2), "a");
    EXPECT_EQ(Note(6), "c");
    ASSERT_EQ(marks().BookmarkIconCount(), 2);
    EXPECT_EQ(marks().BookmarkOrdNo(1), 2);
    EXPECT_EQ(marks().BookmarkOrdNo(2), 6);
    EXPECT_EQ(TipOf(2), "c");
}

TEST_F(MarksTest, MarksFollowTheSwitchesAndTheDiveShown) {
    Globals::ShowBookmarks = false;
    OpenDive();
    AddNoteAt(1, "hidden at first");
    ASSERT_EQ(marks().BookmarkIconCount(), 1);
    EXPECT_FALSE(marks().BookmarkShown(1));
    EXPECT_EQ(marks().BookmarkAt(marks().BookmarkRect(1).center()), 0);   // a hidden mark takes no click
    view->ShowHideBookMarks(true);
    EXPECT_TRUE(marks().BookmarkShown(1));
    EXPECT_EQ(marks().BookmarkAt(marks().BookmarkRect(1).center()), 1);

    // Reopening the dive builds the marks from the log again.
    view->Detail_Initinfo();
    ASSERT_EQ(marks().BookmarkIconCount(), 1);
    EXPECT_EQ(TipOf(1), "hidden at first");
    const int other = AddDive();
    AddTimes(other, {10, 20, 30});
    MakeCurrent(other);
    view->Detail_Initinfo();
    EXPECT_EQ(marks().BookmarkIconCount(), 0);
}

TEST_F(MarksTest, NotesFindTheirSampleByOrderNumberWhateverItsTime) {
    // Spread times (60, 60, 90, 120 shown for 60, 60, 60, 120 stored), a repeat, and a
    // sample beyond 32,767 s.
    diveId = AddDive({{"SNAPSHOT", 4}});
    AddTimes(diveId, {60, 60, 60, 120, 40000, 40100});
    MakeCurrent(diveId);
    view = OpenView();
    AddNoteAt(2, "spread");
    AddNoteAt(1, "repeat");
    AddNoteAt(4, "late");
    EXPECT_EQ(Note(3), "spread");
    EXPECT_EQ(Note(2), "repeat");
    EXPECT_EQ(Note(1), "");
    EXPECT_EQ(Note(5), "late");
    marks().LoadBookmarksandPics(1);
    ASSERT_EQ(marks().BookmarkIconCount(), 3);
    EXPECT_EQ(marks().BookmarkRect(1).x(), 60);
    EXPECT_EQ(marks().BookmarkRect(2).x(), 90);
    EXPECT_EQ(marks().BookmarkRect(3).x(), 40000);
    fake->graph->resize(40200, fake->graph->height());   // wide enough to reach the late mark
    EXPECT_EQ(marks().BookmarkRect(3).x(), 40000);
    scope.dialogs.Then(Memo(kOK, "late, edited"));
    DoubleClickMark(3);
    EXPECT_EQ(marks().PopupBookmarkIndex, 3);
    EXPECT_EQ(Note(5), "late, edited");
}

// A dive read without notes does not look for them again, until something was written:
// then a note added since, by this view or by anyone on the log, shows.
TEST_F(MarksTest, ADiveReadWithoutNotesShowsTheNotesWrittenSince) {
    OpenDive();
    ASSERT_EQ(marks().BookmarkIconCount(), 0);
    log->Execute("UPDATE DIVEDETAILS SET NOTES = 'written elsewhere' WHERE DIVEID = ? AND ORDNO = 4", {diveId});
    marks().LoadBookmarksandPics(1);
    ASSERT_EQ(marks().BookmarkIconCount(), 1);
    EXPECT_EQ(TipOf(1), "written elsewhere");

    // Read again with a note, then the note cleared through the view: no mark is left,
    // and a note added then shows after the graph is drawn again.
    view->Detail_Initinfo();
    ASSERT_EQ(marks().BookmarkIconCount(), 1);
    marks().PopupBookmarkIndex = 1;
    marks().DeleteBookmark();
    EXPECT_EQ(marks().BookmarkIconCount(), 0);
    view->Detail_Initinfo();
    EXPECT_EQ(marks().BookmarkIconCount(), 0);
    AddNoteAt(1, "added in the view");
    marks().LoadBookmarksandPics(1);
    ASSERT_EQ(marks().BookmarkIconCount(), 1);
    EXPECT_EQ(TipOf(1), "added in the view");
}

TEST_F(MarksTest, NotesStoredInTheLogShowOnlyOnSamplesInTheirOrder) {
    diveId = AddDive();
    AddSample(diveId, {{"BTIME", 60}, {"DEPTH", 10}, {"NOTES", "first"}});
    AddSample(diveId, {{"BTIME", 120}, {"DEPTH", 20}, {"NOTES", " \t "}});   // only blanks: no mark
    AddSample(diveId, {{"BTIME", 90}, {"DEPTH", 30}, {"NOTES", "back in time"}});   // no sample
    AddSample(diveId, {{"BTIME", 180}, {"DEPTH", 40}, {"NOTES", ""}});
    AddSample(diveId, {{"BTIME", 240}, {"DEPTH", 50}, {"NOTES", QString::fromUtf8("  Wrack der Zenobia, 水深 \n")}});
    AddSample(diveId, {{"BTIME", 300}, {"DEPTH", 40}});
    AddSample(diveId, {{"BTIME", 360}, {"DEPTH", 30}, {"NOTES", "last"}});
    // A row written later but ordered before the others by its ORDNO.
    AddSample(diveId, {{"ORDNO", 0}, {"BTIME", 30}, {"DEPTH", 5}, {"NOTES", "early"}});
    MakeCurrent(diveId);
    view = OpenView();
    ASSERT_EQ(marks().BookmarkIconCount(), 4);
    EXPECT_EQ(TipOf(1), "early");
    EXPECT_EQ(TipOf(2), "first");
    EXPECT_EQ(TipOf(3), QString::fromUtf8("Wrack der Zenobia, 水深"));
    EXPECT_EQ(TipOf(4), "last");
    EXPECT_EQ(marks().BookmarkRect(1).x(), 30);
    EXPECT_EQ(marks().BookmarkRect(3).x(), 240);
    EXPECT_EQ(marks().BookmarkRect(4).x(), 360);
}

// Notes on samples drawn on the same spot share one mark: the latest note lies on top,
// shows as the tip and takes the mark's commands; the notes underneath are still counted,
// and show again once the one above them is gone.
TEST_F(MarksTest, NotesOnOneSpotShareOneMarkWhoseTopNoteShowsAndAnswers) {
    diveId = AddDive();
    AddSample(diveId, {{"BTIME", 60}, {"DEPTH", 10}, {"NOTES", "start"}});
    AddSample(diveId, {{"BTIME", 120}, {"DEPTH", 20}, {"NOTES", "under"}});
    AddSample(diveId, {{"BTIME", 120}, {"DEPTH", 20}, {"NOTES", "middle"}});
    AddSample(diveId, {{"BTIME", 120}, {"DEPTH", 20}, {"NOTES", "top"}});
    AddSample(diveId, {{"BTIME", 180}, {"DEPTH", 30}, {"NOTES", "apart"}});
    MakeCurrent(diveId);
    view = OpenView();
    ASSERT_EQ(marks().BookmarkIconCount(), 5);
    const QRect shared = marks().BookmarkRect(2);
    ASSERT_FALSE(shared.isEmpty());
    EXPECT_EQ(marks().BookmarkRect(3), shared);
    EXPECT_EQ(marks().BookmarkRect(4), shared);
    EXPECT_NE(marks().BookmarkRect(1), shared);
    EXPECT_NE(marks().BookmarkRect(5), shared);
    EXPECT_EQ(marks().BookmarkAt(shared.center()), 4);
    EXPECT_EQ(TipOf(2), "top");
    EXPECT_EQ(TipOf(5), "apart");
    // Only the marks a diver can see are drawn, and no mark is a control of its own.
    EXPECT_EQ(marks().BookmarkSpotCount(), 3);
    EXPECT_TRUE(fake->graph->findChildren<QLabel*>().isEmpty());

    // Hidden and shown together.
    view->ShowHideBookMarks(false);
    EXPECT_FALSE(marks().BookmarkShown(2));
    EXPECT_FALSE(marks().BookmarkShown(4));
    view->ShowHideBookMarks(true);
    EXPECT_TRUE(marks().BookmarkShown(4));

    // The mark edits the note on top.
    scope.dialogs.Then(Memo(kOK, "top, edited"));
    DoubleClickMark(2);
    EXPECT_EQ(marks().PopupBookmarkIndex, 4);
    EXPECT_EQ(Note(4), "top, edited");
    EXPECT_EQ(Note(3), "middle");
    EXPECT_EQ(TipOf(2), "top, edited");

    // Deleting through the mark deletes the note on top; the one below it shows then.
    marks().RunPopup = [this](QMenu&, const QPoint&) { return marks().mnuDetails_Delete; };
    RightClickMark(2);
    Flush();
    EXPECT_EQ(Note(4), "");
    EXPECT_EQ(Note(3), "middle");
    ASSERT_EQ(marks().BookmarkIconCount(), 4);
    EXPECT_EQ(TipOf(2), "middle");
    EXPECT_EQ(marks().BookmarkRect(2), marks().BookmarkRect(3));
    EXPECT_EQ(marks().BookmarkAt(shared.center()), 3);
}

// ---- photos ----

class PhotoTest : public MarksTest {
protected:
    QString Picture(const QString& name, QSize size, const char* format = "JPG") {
        const QString path = dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    int Photos(int ordNo) {
        return Value("SELECT COUNT(*) FROM PHOTOS WHERE DIVEID = ? AND ORDNO = ?", {diveId, ordNo}).toInt();
    }
    void AddPhotoAt(int index, const QString& path, bool accepted = true) {
        view->SetCursorIndex(index);
        scope.dialogs.Then({-1, accepted, path, {}});
        view->MnuAddPhoto();
    }
};

// A photo's add, its removal by a missing file and its delete by the icon's menu, each
// refused by the log: the diver is told, PHOTOS stays as stored, the icons show that.
TEST_F(PhotoTest, APhotoWriteTheLogRefusesSaysSoAndKeepsWhatIsStored) {
    OpenDive();
    const QString reef = Picture("reef.jpg", {80, 60});
    AddPhotoAt(1, reef);
    ASSERT_EQ(marks().PhotoIconCount(), 1);
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"add", [&] { AddPhotoAt(3, reef); }},
        {"remove", [&] { AddPhotoAt(1, dir.filePath("gone.jpg")); }},
        {"delete", [&] {
             marks().PopupIconKind = ProfileMarks::kPhotoIcon;
             marks().PopupPhotoIndex = 1;
             view->mnuDeletePhotoBookmark();
             Flush();
         }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        db::FailWriteForTests(1);
        action();
        db::FailWriteForTests(0);
        EXPECT_EQ(scope.dialogs.asked().back().request.text, GetText(299));
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PHOTOS").toInt(), 1);
        EXPECT_EQ(Photos(2), 1);
        ASSERT_EQ(marks().PhotoIconCount(), 1);
        EXPECT_EQ(marks().PhotoOrdNo(1), 2);
    }
}

TEST_F(PhotoTest, PhotoOfASampleIsStoredKeptAndRemoved) {
    OpenDive();
    const QString first = Picture("reef.jpg", {80, 60});
    const QString second = Picture("wreck.jpg", {60, 80});
    AddPhotoAt(1, first);
    EXPECT_EQ(Value("SELECT PATH FROM PHOTOS WHERE DIVEID = ? AND ORDNO = 2", {diveId}).toString(), first);
    ASSERT_EQ(marks().PhotoIconCount(), 1);
    EXPECT_EQ(marks().photo_img(1)->pos(), QPoint(120, 40 - marks().photo_img(1)->height()));
    EXPECT_EQ(scope.dialogs.asked().back().request.defaultText, QString());

    AddPhotoAt(1, second);   // another existing file keeps the stored photo
    EXPECT_EQ(scope.dialogs.asked().back().request.defaultText, first);
    EXPECT_EQ(Value("SELECT PATH FROM PHOTOS WHERE DIVEID = ? AND ORDNO = 2", {diveId}).toString(), first);
    AddPhotoAt(1, QString(), false);   // cancelled: the name it was given stands
    EXPECT_EQ(Photos(2), 1);
    AddPhotoAt(1, dir.filePath("gone.jpg"));   // a missing file removes the photo
    EXPECT_EQ(Photos(2), 0);
    EXPECT_EQ(marks().PhotoIconCount(), 0);

    AddPhotoAt(3, QString(), false);
    AddPhotoAt(3, dir.filePath("gone.jpg"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PHOTOS").toInt(), 0);

    AddPhotoAt(3, second);
    AddPhotoAt(4, first);
    ASSERT_EQ(marks().PhotoIconCount(), 2);
    marks().PopupIconKind = ProfileMarks::kPhotoIcon;
    marks().PopupPhotoIndex = 1;
    view->mnuDeletePhotoBookmark();
    Flush();
    EXPECT_EQ(Photos(4), 0);
    EXPECT_EQ(Photos(5), 1);
    ASSERT_EQ(marks().PhotoIconCount(), 1);
    EXPECT_EQ(marks().PhotoOrdNo(1), 5);
}

TEST_F(PhotoTest, PathsFromTheLogAreOpenedOnlyAsReadablePictureFiles) {
    const QString good = Picture("ok.png", {40, 30}, "PNG");
    const QString huge = Picture("huge.png", {20000, 1}, "PNG");   // small file, too many pixels
    const QString fifo = dir.filePath("pipe.jpg");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString text = dir.filePath("notes.jpg");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    QDir(dir.path()).mkdir("folder.jpg");
    QFile::link(good, dir.filePath("link.png"));
    struct Case {
        QString path;
        bool usable, decoded;
    } cases[] = {
        {good, true, true},
        {dir.filePath("link.png"), true, true},
        {huge, true, false},
        {text, true, false},
        {fifo, false, false},
        {dir.filePath("folder.jpg"), false, false},
        {"/dev/zero", false, false},
        {dir.filePath("missing.jpg"), false, false},
        {dir.filePath("*.png"), false, false},   // a name, never a pattern
        {QString(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUsablePhotoFile(c.path), c.usable) << c.path.toStdString();
        EXPECT_EQ(!LoadPhotoImage(c.path).isNull(), c.decoded) << c.path.toStdString();
    }

    OpenDive();
    AddPhotoAt(1, fifo);
    AddPhotoAt(2, dir.filePath("folder.jpg"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PHOTOS").toInt(), 0);

    // Rows already in the log: only a usable file of a sample gets a mark, and a file
    // that does not decode shows no preview.
    for (auto [ordNo, path] : {std::pair{2, fifo}, {3, text}, {4, dir.filePath("missing.jpg")}, {0, good}})
        log->Execute("INSERT INTO PHOTOS (DIVEID, ORDNO, PATH) VALUES (?, ?, ?)", {diveId, ordNo, path});
    view->LoadBookmarksandPics(2);
    ASSERT_EQ(marks().PhotoIconCount(), 1);
    EXPECT_EQ(marks().PhotoOrdNo(1), 3);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(marks().photo_img(1), &enter);
    EXPECT_FALSE(marks().PreviewShown());
    EXPECT_FALSE(marks().PreviewPhoto(huge));
}

TEST_F(PhotoTest, PreviewIsHalfTheGraphInThePicturesProportion) {
    EXPECT_EQ(PreviewSizeFor({800, 600}, {6855, 4335}), QSizeF(3427.5, 2570.625));
    EXPECT_EQ(PreviewSizeFor({600, 800}, {6855, 4335}), QSizeF(1625.625, 2167.5));
    EXPECT_EQ(PreviewSizeFor({500, 500}, {400, 300}), QSizeF(200, 200));

    OpenDive();
    const QString wide = Picture("wide.jpg", {800, 600});
    const QString tall = Picture("tall.jpg", {600, 800});
    AddPhotoAt(1, wide);
    AddPhotoAt(3, tall);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(marks().photo_img(1), &enter);
    ASSERT_TRUE(marks().PreviewShown());
    QWidget* box = marks().Picture1();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->size(), QSize(229, 171));   // 457 x 289 graph: 228.5 x 171.375
    EXPECT_EQ(box->pos(), QPoint(48 + (457 - 229) / 2, fake->area->y() + 32 + 4));
    EXPECT_EQ(marks().PreviewImage()->size(), box->size());
    EXPECT_EQ(marks().PhotoPath, wide);

    QCoreApplication::sendEvent(marks().photo_img(2), &enter);   // the first preview stays
    EXPECT_EQ(marks().PhotoPath, wide);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(fake->graph, &move);
    EXPECT_FALSE(marks().PreviewShown());
    QCoreApplication::sendEvent(marks().photo_img(2), &enter);
    EXPECT_EQ(marks().Picture1()->size(), QSize(108, 145));   // half of 289 high
    EXPECT_EQ(marks().PopupPhotoIndex, 2);

    // A right click on the preview deletes the photo shown, then hides the preview.
    marks().RunPopup = [this](QMenu&, const QPoint&) { return marks().mnuDetails_Delete; };
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(marks().PreviewImage(), &right);
    EXPECT_FALSE(marks().PreviewShown());
    EXPECT_EQ(Photos(4), 0);
    EXPECT_EQ(Photos(2), 1);
}

TEST_F(PhotoTest, TheGraphsRightClickOffersBookmarkAndPhoto) {
    OpenDive();
    const QString wide = Picture("wide.jpg", {80, 60});
    view->SetCursorIndex(2);
    marks().RunPopup = [this](QMenu& menu, const QPoint&) {
        EXPECT_EQ(&menu, marks().PopupMenuDetails());
        return marks().PopupMenu_Details_AddPhoto;
    };
    scope.dialogs.Then({-1, true, wide, {}});
    view->OpenAddPopup(QPoint(10, 10));
    EXPECT_EQ(marks().PopupIconKind, ProfileMarks::kBookmarkIcon);
    EXPECT_EQ(Photos(3), 1);
    EXPECT_EQ(marks().PopupMenu_Details_AddMemo->text(), GetText(817));
    EXPECT_EQ(marks().PopupMenu_Details_AddPhoto->text(), GetText(820));
    EXPECT_EQ(marks().mnuDetails_Delete->text(), GetText(182));
}

}  // namespace
