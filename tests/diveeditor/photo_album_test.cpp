// The photo album of a dive: adding pictures, captions, moving through the strip,
// deleting, and photos whose file is missing.
#include "dive_frm_fixture.h"

#include "diveeditor/photo_album.h"
#include "platform/command_bar.h"
#include "support/recording_desktop.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>

using namespace divetest;
using Global_Functions::GetText;

namespace {

// Photo rows get into the log in two ways: through the album's own Add command, or straight into
// PHOTOS with Link. The album holds its own list of paths, so rows written by Link appear only
// after Init_Photos has run again, which Current does.
class PhotoAlbumTest : public DiveFrmTest {
protected:
    void SetUp() override {
        DiveFrmTest::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath("pics"));
        album = std::make_unique<PhotoAlbum>();
        diveA = AddDive();
        diveB = AddDive({{"LIFETIMEDIVENO", 2}});
        Current(diveA);
    }
    void TearDown() override {
        // The album is destroyed before the base fixture takes down what it was built on.
        album.reset();
        DiveFrmTest::TearDown();
    }
    // Init_Photos takes no dive argument, so the current dive ID has to be set before it is
    // called.
    void Current(int diveId) {
        MDI_Module::Nav().CurrentDiveID = diveId;
        album->Init_Photos();
    }
    QString Picture(const QString& name, int width, int height, const char* format) {
        const QString path = dir.filePath("pics/" + name);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, format)) << path.toStdString();
        return path;
    }
    void Link(int diveId, const QString& path, const QString& caption = {}) {
        log->Execute("INSERT INTO PHOTOS (DIVEID, PATH, CAPTION) VALUES (?, ?, ?)", {diveId, path, caption});
    }
    // Add, with the file dialog answering as scripted.
    void Add(testsupport::DialogsScope& scope, const QString& answer) {
        // The answer is queued first, because the file dialog is asked for while the command runs.
        scope.dialogs.ThenText(answer);
        album->Cmd_ItemClick("Add");
    }
    int Links(const QString& path, int diveId) {
        return log->Scalar("SELECT COUNT(*) FROM PHOTOS WHERE PATH = ? AND DIVEID = ?", {path, diveId}).toInt();
    }
    QString StoredCaption(const QString& path) {
        // The same path can be linked to several dives; one row is enough here because a caption
        // is shared by all rows of its file.
        return log->Scalar("SELECT CAPTION FROM PHOTOS WHERE PATH = ? LIMIT 1", {path}).toString();
    }
    void TypeCaption(const QString& text) {
        album->CaptionBox()->setText(text);
        // QLineEdit emits textEdited only for typing and not for setText, so the signal is sent by
        // hand to make the album see an edit.
        Q_EMIT album->CaptionBox()->textEdited(text);
    }

    std::unique_ptr<PhotoAlbum> album;
    int diveA = 0, diveB = 0;
};

}  // namespace

TEST_F(PhotoAlbumTest, BmpAndJpegPicturesAreAddedWhateverTheCaseOfTheirExtension) {
    const QString reef = Picture("reef.BMP", 400, 300, "BMP");
    const QString turtle = Picture("turtle.Jpg", 300, 400, "JPG");
    const QString wreck = Picture("wreck.jpeg", 200, 200, "JPG");
    EXPECT_FALSE(album->NoPhoto(0)->isHidden());
    EXPECT_TRUE(album->CaptionBox()->isHidden());

    testsupport::DialogsScope scope;
    MDI_Module::Nav().RegLastPhotoPath = dir.path();
    Add(scope, reef);
    EXPECT_EQ(scope.dialogs.asked()[0].request.kind, platform::DialogKind::OpenFile);
    EXPECT_EQ(scope.dialogs.asked()[0].request.directory, dir.path());
    EXPECT_TRUE(scope.dialogs.asked()[0].request.filter.contains("*.[bB][mM][pP]"));
    // The dialog opened in the remembered folder; after the choice, the folder of the chosen
    // picture is remembered instead.
    EXPECT_EQ(MDI_Module::Nav().RegLastPhotoPath, dir.filePath("pics"));

    // Several files: the folder, then the names, NUL between.
    Add(scope, dir.filePath("pics") + QChar(u'\0') + "wreck.jpeg" + QChar(u'\0') + "turtle.Jpg");
    Add(scope, reef);   // linked already: no second row
    EXPECT_EQ(Links(reef, diveA), 1);
    // The dialog named wreck before turtle, yet the album lists turtle first: the strip does not
    // follow the order of the answer.
    EXPECT_EQ(album->PhotoPaths, (QStringList{reef, turtle, wreck}));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(album->IsMissing(i)) << i;
    EXPECT_TRUE(album->NoPhoto(0)->isHidden());
    EXPECT_FALSE(album->CaptionBox()->isHidden());

    // Landscape keeps its proportions at the design height; portrait fills the design
    // box; a square picture is as wide as high.
    const int h = int(album->ThumbHeight + 0.5);
    // The width uses whole-number division, as in 400 * 90 / 300 = 120 for a height of 90.
    EXPECT_EQ(album->Thumbnail(0)->size(), QSize(400 * h / 300, h));
    EXPECT_EQ(album->Thumbnail(1)->size(), QSize(int(album->ThumbWidth + 0.5), h));
    EXPECT_EQ(album->Thumbnail(2)->size(), QSize(h, h));
    EXPECT_EQ(album->PanelText(), "1 of 3");
    EXPECT_EQ(album->FileLabel()->text(), GetText(314) + ": " + reef);

    // An album of 256 photos takes no more and shows no dialog.
    scope.dialogs.clear();
    // Three photos are linked already, so kMaxPhotos - 3 more rows fill the album exactly. Their
    // files need not exist, since a link counts without its file.
    for (int i = 0; i < PhotoAlbum::kMaxPhotos - 3; ++i) Link(diveA, dir.filePath(QStringLiteral("more%1.jpg").arg(i)));
    album->Init_Photos();
    album->Cmd_ItemClick("Add");
    // No file answer was queued: the single dialog has to be the message that the album is full,
    // not the file dialog.
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(616));
}

TEST_F(PhotoAlbumTest, ACaptionBelongsToTheFileAndIsKeptWhenAnotherPhotoIsShown) {
    const QString first = Picture("a.jpg", 40, 30, "JPG");
    const QString second = Picture("b.jpg", 40, 30, "JPG");
    Link(diveA, first);
    Link(diveA, second);
    Link(diveB, first);
    Current(diveA);

    TypeCaption("Diver's first turtle");
    EXPECT_EQ(MDI_Module::Nav().DiveEditState, MDI_Module::kEditsPending);
    EXPECT_TRUE(album->IsCaptionChanged());
    album->Cmd_ItemClick("Next");
    EXPECT_EQ(StoredCaption(first), "Diver's first turtle");
    // Dive B was not on show, but its row has the new caption too, because the caption is written
    // to every row with the same path. The apostrophe must survive the SQL.
    EXPECT_EQ(log->Scalar("SELECT CAPTION FROM PHOTOS WHERE DIVEID = ?", {diveB}).toString(), "Diver's first turtle");
    album->Cmd_ItemClick("Prev");
    EXPECT_EQ(album->CaptionBox()->text(), "Diver's first turtle");
    EXPECT_FALSE(album->IsCaptionChanged());

    // Pressing another thumbnail keeps what was typed.
    TypeCaption("Green turtle");
    album->Photos_MouseDown(1);
    EXPECT_EQ(StoredCaption(first), "Green turtle");
    EXPECT_EQ(album->PhotoIndex, 1);

    // An emptied box leaves the stored caption; the save writes the box.
    album->Photos_MouseDown(0);
    TypeCaption("");
    album->Cmd_ItemClick("Next");
    // Moving on with an empty box writes nothing, whereas SaveCaption below writes the box without
    // leaving the photo.
    EXPECT_EQ(StoredCaption(first), "Green turtle");
    TypeCaption("Sea grass");
    album->SaveCaption();
    EXPECT_EQ(StoredCaption(second), "Sea grass");

    // The other dive shows the shared caption.
    Current(diveB);
    EXPECT_EQ(album->CaptionBox()->text(), "Green turtle");
}

TEST_F(PhotoAlbumTest, TheStripMovesSoThatTheShownPhotoIsInView) {
    for (int i = 0; i < 6; ++i) Link(diveA, Picture(QStringLiteral("p%1.bmp").arg(i), 400, 300, "BMP"));
    Current(diveA);
    // Prev on the first photo stays at index 0 and does not wrap round to the last.
    album->Cmd_ItemClick("Prev");
    EXPECT_EQ(album->PhotoIndex, 0);
    for (int i = 0; i < 4; ++i) album->Cmd_ItemClick("Next");
    EXPECT_EQ(album->PanelText(), "5 of 6");
    const QLabel* shown = album->Thumbnail(4);
    const double margin = 0.1 * album->ThumbWidth;
    // Going forward, the strip moves only until the right edge of the shown photo is one margin
    // inside the strip. The tolerance of 1 allows for widget positions being whole pixels.
    EXPECT_NEAR(shown->x() + shown->width(), album->Strip()->width() - margin, 1.0);
    EXPECT_TRUE(album->Highlight()->geometry().contains(shown->geometry()));

    album->Cmd_ItemClick("Last");
    // Next on the last photo has no effect, so the panel still reads 6 of 6.
    album->Cmd_ItemClick("Next");
    EXPECT_EQ(album->PanelText(), "6 of 6");
    album->Cmd_ItemClick("First");
    EXPECT_NEAR(album->Thumbnail(0)->x(), margin, 1.0);
    EXPECT_EQ(album->PanelText(), "1 of 6");
}

TEST_F(PhotoAlbumTest, DeleteRemovesThePhotoFromThisDiveOnly) {
    const QString shared = Picture("shared.jpg", 40, 30, "JPG");
    Link(diveA, shared, "kept");
    Link(diveB, shared, "kept");
    // The two rows share path and caption; a differing ORDNO on dive B's row must neither get it
    // deleted nor keep it from loading.
    log->Execute("UPDATE PHOTOS SET ORDNO = 12 WHERE DIVEID = ?", {diveB});
    Current(diveA);
    album->Cmd_ItemClick("Delete");
    EXPECT_EQ(Links(shared, diveA), 0);
    EXPECT_EQ(Links(shared, diveB), 1);
    // A last index of -1 marks an empty album, so loops up to PhotoLastIndex run zero times.
    EXPECT_EQ(album->PhotoLastIndex, -1);
    EXPECT_EQ(album->PanelText(), "");
    album->Cmd_ItemClick("Delete");   // nothing left to delete
    Current(diveB);
    EXPECT_EQ(album->PhotoPaths, QStringList{shared});
}

TEST_F(PhotoAlbumTest, AMissingFileKeepsItsLinkAndShowsAsMissing) {
    const QString present = Picture("here.jpg", 40, 30, "JPG");
    const QString moved = dir.filePath("gone/away.jpg");
    // A path with a drive letter has to stay in the log as it is, even where no such drive exists.
    const QString windows = QStringLiteral("X:\\Photos\\reef.jpg");
    const QString notAPicture = dir.filePath("pics/notes.jpg");
    QFile text(notAPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // A picture too large to decode: its header claims 20000 x 20000 pixels.
    const QString huge = dir.filePath("pics/huge.bmp");
    QFile bmp(huge);
    ASSERT_TRUE(bmp.open(QIODevice::WriteOnly));
    QDataStream header(&bmp);
    // QDataStream writes big-endian by default, while BMP headers are little-endian.
    header.setByteOrder(QDataStream::LittleEndian);
    header.writeRawData("BM", 2);
    // The fields and the two letters make up a header of 54 bytes with no pixels after it. At 24
    // bits a pixel, the claimed picture would need 20000 * 20000 * 3 bytes, about 1.2 GB.
    header << quint32(54) << quint32(0) << quint32(54) << quint32(40) << qint32(20000) << qint32(20000)
           << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835) << qint32(2835) << quint32(0)
           << quint32(0);
    bmp.close();
    // The sixth link is the pics folder itself: a path that exists but is not a file.
    for (const QString& p : {present, moved, windows, notAPicture, huge, dir.filePath("pics")}) Link(diveA, p, "c");

    testsupport::DesktopScope desktop;
    Current(diveA);
    Current(diveA);   // showing the dive again deletes nothing
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM PHOTOS WHERE DIVEID = ?", {diveA}).toInt(), 6);
    ASSERT_EQ(album->PhotoLastIndex, 5);
    // Missing here means that no picture can be shown, so the text file and the huge bitmap count
    // as missing although both exist on disk.
    for (int i = 0; i <= album->PhotoLastIndex; ++i)
        EXPECT_EQ(album->IsMissing(i), album->PhotoPaths[i] != present) << album->PhotoPaths[i].toStdString();

    // Only an existing regular file is handed to the desktop, as a file address.
    std::vector<QUrl> expected;
    for (int i = 0; i <= album->PhotoLastIndex; ++i) {
        // A double click asks whether the file exists, not whether it could be decoded. Of the six
        // links, three are opened: the good picture, the text file and the huge bitmap. The
        // expected list is built in album order, so the order of opening is compared as well.
        album->Photos_DblClick(i);
        if (album->PhotoPaths[i] == present || album->PhotoPaths[i] == notAPicture || album->PhotoPaths[i] == huge)
            expected.push_back(QUrl::fromLocalFile(album->PhotoPaths[i]));
    }
    EXPECT_EQ(desktop.desktop.urls, expected);
    EXPECT_TRUE(desktop.desktop.started.empty());

    // A missing photo is deleted only when the diver deletes it.
    album->Photos_MouseDown(album->PhotoPaths.indexOf(moved));
    album->Cmd_ItemClick("Delete");
    EXPECT_EQ(Links(moved, diveA), 0);
    // Five rows remain, so deleting one missing photo does not sweep away the other missing ones.
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM PHOTOS WHERE DIVEID = ?", {diveA}).toInt(), 5);
}
