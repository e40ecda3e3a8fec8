/*
 * Shows the photos linked to the current dive as a strip of thumbnails with one large preview and
 * its caption. Init_Photos empties the album, reads the paths, has Load_Photo build the labels and
 * PreviewPhoto draw the photo at PhotoIndex. PhotoPaths, thumbLefts_ and missing_ run parallel to
 * thumbs_ by index, and PhotoLastIndex, -1 without photos, is the bound the handlers test.
 * Commands and thumbnail presses save the typed caption first, because PreviewPhoto overwrites the
 * caption box. Adding and deleting change PHOTOS rows and then rebuild the album from the table.
 */
#include "diveeditor/photo_album.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "navigation/view_guard.h"
#include "navigation/nav_state.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QUrl>
#include <cmath>

using Global_Functions::GetText;
using MDI_Module::Nav;

namespace {

// Design places are in twips; the album is laid out at 15 twips to the pixel.
constexpr double kTwips = 15.0;
// Each of the four values is rounded by itself: the thumbnail box of 735 x 855 twips becomes 49 x
// 57 pixels.
QRect Design(int left, int top, int width, int height) {
    return QRect(qRound(left / kTwips), qRound(top / kTwips), qRound(width / kTwips), qRound(height / kTwips));
}

// The picture of a file scaled to size, or a null image when the file is no regular
// file, cannot be decoded, or is larger than the album decodes.
QImage LoadPicture(const QString& path, const QSize& size) {
    if (!QFileInfo(path).isFile()) return {};
    QImageReader reader(path);
    // The content decides the format, so a JPEG named .bmp still loads.
    reader.setDecideFormatFromContent(true);
    const QSize natural = reader.size();
    // The size is read before decoding, so an oversized picture is refused before memory is taken
    // for its pixels. The product is formed in 64 bits because 60000 x 60000 would overflow an
    // int. A picture of exactly kMaxPixels still passes.
    if (!natural.isValid() || qint64(natural.width()) * natural.height() > PhotoAlbum::kMaxPixels) return {};
    // The decoder stretches to this size without regard to proportions, so the caller has to pass
    // a size that already has the shape it wants.
    if (size.isValid()) reader.setScaledSize(size);
    return reader.read();
}

// The size of a picture without decoding it. It applies the same tests as LoadPicture, so an
// invalid size means LoadPicture would fail too; a valid one does not promise that the pixels can
// be decoded.
QSize NaturalSize(const QString& path) {
    if (!QFileInfo(path).isFile()) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize natural = reader.size();
    if (!natural.isValid() || qint64(natural.width()) * natural.height() > PhotoAlbum::kMaxPixels) return {};
    return natural;
}

// What a photo whose file cannot be shown looks like: a grey card with a red cross.
QPixmap MissingPicture(const QSize& size) {
    // At least 8 x 8 pixels, so that the painter has a real pixmap and the 4 pixel inset of the
    // cross does not turn the rectangle inside out.
    QPixmap pixmap(size.expandedTo(QSize(8, 8)));
    pixmap.fill(QColor(220, 220, 220));
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(160, 0, 0), 2));
    const QRect r = pixmap.rect().adjusted(4, 4, -4, -4);
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
    return pixmap;
}

// x \ 2 with x first made whole (halves to even), the remainder dropped toward zero.
int HalfOf(double x) { return int(std::trunc(Runtime::RoundHalfEven(x) / 2)); }

void ShowError(int text, int title) { CustomMsg_Function::ShowMessage(GetText(text), 16, GetText(title)); }

}  // namespace

// Builds the fixed layout once. The child widgets belong to their Qt parents, so there is no
// destructor to free them. The first thumbnail, the command bar and the labels must exist before
// ReloadCaptions and ShowNoPhoto run at the end.
PhotoAlbum::PhotoAlbum(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PhotoAlbum"));
    setMinimumSize(Design(0, 0, 5280, 8310).size());

    border_ = new QFrame(this);
    border_->setObjectName(QStringLiteral("Border"));
    border_->setGeometry(Design(0, 360, 5265, 7935));
    border_->setFrameShape(QFrame::Box);
    // Without this the frame would not paint the white window colour set in its palette below.
    border_->setAutoFillBackground(true);
    QPalette white = border_->palette();
    white.setColor(QPalette::Window, Qt::white);
    border_->setPalette(white);

    // As parent of the thumbnails the strip clips those moved past its edges. Its width, 313
    // pixels, is the viewport ScrollIntoView works with.
    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("Frame3"));
    strip_->setGeometry(Design(240, 480, 4695, 1095));
    strip_->setFrameShape(QFrame::NoFrame);

    highlight_ = new QFrame(strip_);
    highlight_->setObjectName(QStringLiteral("BG"));
    // The style rule selects by the object name BG, so the name and the rule must change together.
    highlight_->setStyleSheet(QStringLiteral("QFrame#BG { border: 3px solid rgb(0, 0, 192); background: transparent; }"));
    highlight_->hide();

    // This label is the template for the others and stays for the life of the album: Unload_Photo
    // hides it but does not delete it, and Load_Photo reuses it for photo 0.
    auto* first = new QLabel(strip_);
    first->setObjectName(QStringLiteral("Photos_0"));
    first->setGeometry(Design(0, 120, 735, 855));
    first->setScaledContents(true);
    first->setCursor(Qt::PointingHandCursor);
    first->installEventFilter(this);
    first->hide();
    thumbs_.push_back(first);
    // The design measures are taken before a photo changes the label's place or width; later
    // layout starts from them: left 0, 49 wide, 57 high.
    ThumbLeft = first->x();
    ThumbWidth = first->width();
    ThumbHeight = first->height();

    noPhoto_[0] = new QLabel(strip_);
    noPhoto_[0]->setObjectName(QStringLiteral("NoPhoto_0"));
    noPhoto_[0]->setGeometry(Design(0, 360, 4695, 255));
    noPhoto_[0]->setAlignment(Qt::AlignCenter);

    cmd_ = new platform::CommandBar(Qt::Horizontal, this);
    cmd_->setObjectName(QStringLiteral("Cmd"));
    cmd_->setGeometry(Design(240, 1560, 4680, 345));
    // These keys are also the ones Cmd_ItemClick compares and ReloadCaptions uses for the tool
    // tips, so a renamed key must change in all three places.
    const std::pair<const char*, QStyle::StandardPixmap> tools[] = {
        {"First", QStyle::SP_MediaSkipBackward}, {"Prev", QStyle::SP_MediaSeekBackward},
        {"Next", QStyle::SP_MediaSeekForward},   {"Last", QStyle::SP_MediaSkipForward},
        {"Add", QStyle::SP_FileDialogNewFolder}, {"Delete", QStyle::SP_TrashIcon}};
    for (const auto& [key, icon] : tools)
        cmd_->AddTool(QString::fromLatin1(key), platform::CommandBar::Kind::Button, style()->standardIcon(icon));
    cmd_->AddTool(QStringLiteral("Panel"), platform::CommandBar::Kind::Heading);
    connect(cmd_, &platform::CommandBar::ItemClick, this, GuardedSlot(this, &PhotoAlbum::Cmd_ItemClick));

    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName(QStringLiteral("OsenXPLabel3_14"));
    fileLabel_->setGeometry(Design(240, 1920, 5055, 255));

    captionLabel_ = new QLabel(this);
    captionLabel_->setObjectName(QStringLiteral("OsenXPLabel3_22"));
    captionLabel_->setGeometry(Design(0, 2280, 1455, 255));
    captionLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    caption_ = new QLineEdit(this);
    caption_->setObjectName(QStringLiteral("NewText3_13"));
    caption_->setGeometry(Design(1560, 2280, 3375, 300));
    caption_->installEventFilter(this);
    // Typing a caption is an edit of the dive: the save stores it.
    connect(caption_, &QLineEdit::textEdited, this, [] { Nav().DiveEditState = MDI_Module::kEditsPending; });

    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("PreviewImage"));
    preview_->setGeometry(Design(360, 3480, 4575, 3255));
    preview_->setScaledContents(true);
    preview_->hide();
    // Kept because PreviewPhoto resizes the label for each photo and has to start from the design
    // box of 305 x 217 pixels again.
    PreviewWidth = preview_->width();
    PreviewHeight = preview_->height();

    noPhoto_[1] = new QLabel(this);
    noPhoto_[1]->setObjectName(QStringLiteral("NoPhoto_1"));
    noPhoto_[1]->setGeometry(Design(360, 4920, 4575, 255));
    noPhoto_[1]->setAlignment(Qt::AlignCenter);

    ReloadCaptions();
    ShowNoPhoto(true);
}

// Sets only texts that do not depend on the photo shown. The prefix of the file label is written
// by PreviewPhoto, so it follows with the next preview.
void PhotoAlbum::ReloadCaptions() {
    noPhoto_[0]->setText(GetText(433));
    noPhoto_[1]->setText(GetText(434));
    captionLabel_->setText(GetText(137) + QLatin1Char(':'));
    const std::pair<const char*, int> tips[] = {{"First", 319}, {"Prev", 474}, {"Next", 421},
                                                {"Last", 372},  {"Add", 639},  {"Delete", 182}};
    for (const auto& [key, text] : tips) cmd_->SetToolTip(QString::fromLatin1(key), GetText(text));
}

// Null outside the list. Index 0 gives a label even in an empty album, because the first thumbnail
// is kept hidden.
QLabel* PhotoAlbum::Thumbnail(int index) const {
    return index >= 0 && index < int(thumbs_.size()) ? thumbs_[index] : nullptr;
}

QString PhotoAlbum::PanelText() const { return cmd_->Caption(QStringLiteral("Panel")); }

bool PhotoAlbum::IsMissing(int index) const {
    return index >= 0 && index < int(missing_.size()) && missing_[index];
}

// Swaps the no-photo labels against the caption controls. The highlight and the preview are not
// touched here: Unload_Photo hides them and Load_Photo shows them.
void PhotoAlbum::ShowNoPhoto(bool none) {
    noPhoto_[0]->setVisible(none);
    noPhoto_[1]->setVisible(none);
    captionLabel_->setVisible(!none);
    caption_->setVisible(!none);
}

// --- building the album ---

void PhotoAlbum::Unload_Photo() {
    // Labels are deleted from the back and at once, so a rebuild must not be started from a
    // thumbnail's own mouse event; Photos_MouseDown and Photos_DblClick do not start one.
    while (thumbs_.size() > 1) {
        delete thumbs_.back();
        thumbs_.pop_back();
    }
    // A landscape picture or scrolling may have changed the first label's width and place.
    thumbs_[0]->setGeometry(qRound(ThumbLeft), thumbs_[0]->y(), qRound(ThumbWidth), qRound(ThumbHeight));
    thumbs_[0]->hide();
    thumbLefts_.clear();
    missing_.clear();
    highlight_->hide();
    preview_->hide();
    caption_->clear();
    fileLabel_->clear();
    cmd_->SetCaption(QStringLiteral("Panel"), QString());
    // PhotoIndex and PhotoPaths keep their old content here, so this -1 is what keeps the handlers
    // from using them.
    PhotoLastIndex = -1;
}

// The album is emptied before the query, so an exception from the database leaves a consistent
// empty album and not the photos of another dive.
void PhotoAlbum::Init_Photos() {
    Unload_Photo();
    PhotoPaths.clear();
    PhotoCaption.clear();
    ShowNoPhoto(true);
    auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT PATH FROM PHOTOS WHERE DIVEID = ? ORDER BY PATH"),
                                            db::RecordsetType::Snapshot, {Nav().CurrentDiveID});
    // Links whose file is missing stay: the album shows them as missing, and only
    // Delete removes a link.
    for (; !rs->IsEOF(); rs->MoveNext()) PhotoPaths << rs->Field(0).toString();
    if (PhotoPaths.isEmpty()) return;
    ShowNoPhoto(false);
    // Load_Photo sets PhotoLastIndex, which PreviewPhoto tests, so the order of these calls
    // matters.
    Load_Photo();
    PhotoIndex = 0;
    PreviewPhoto();
}

// Needs PhotoPaths filled and thumbs_ cut down to its first label by Unload_Photo, because it
// appends one label for each further path and then addresses them by index.
void PhotoAlbum::Load_Photo() {
    const int n = int(PhotoPaths.size());
    thumbLefts_.assign(n, ThumbLeft);
    missing_.assign(n, false);
    const int top = thumbs_[0]->y();
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            auto* thumb = new QLabel(strip_);
            thumb->setObjectName(QStringLiteral("Photos_%1").arg(i));
            thumb->setScaledContents(true);
            thumb->setCursor(thumbs_[0]->cursor());
            thumb->installEventFilter(this);
            thumbs_.push_back(thumb);
        }
        QLabel* thumb = thumbs_[i];
        // eventFilter reads this property to learn which photo was clicked.
        thumb->setProperty("photoIndex", i);
        thumb->setToolTip(PhotoPaths[i]);
        const QSize natural = NaturalSize(PhotoPaths[i]);
        // Landscape and square pictures keep their proportions at the design height;
        // portrait ones, and a file that cannot be shown, fill the design box.
        double width = ThumbWidth;
        // A picture of 4000 x 3000 becomes 4000 * 57 / 3000 = 76 pixels wide; one of 3000 x 4000
        // stays at 49 x 57.
        if (natural.isValid() && natural.width() >= natural.height())
            width = natural.width() * ThumbHeight / natural.height();
        // The gap is a tenth of the design width, 4.9 pixels. After a first thumbnail 76 wide, the
        // second has the exact left 80.9 and is placed at 81.
        if (i > 0) thumbLefts_[i] = thumbLefts_[i - 1] + thumbs_[i - 1]->width() + 0.1 * ThumbWidth;
        thumb->setGeometry(qRound(thumbLefts_[i]), top, qRound(width), qRound(ThumbHeight));
        const QImage picture = natural.isValid() ? LoadPicture(PhotoPaths[i], thumb->size()) : QImage();
        // A file with a readable size can still fail to decode, so the decoded image decides.
        missing_[i] = picture.isNull();
        thumb->setPixmap(picture.isNull() ? MissingPicture(thumb->size()) : QPixmap::fromImage(picture));
        thumb->show();
    }
    PhotoLastIndex = n - 1;
    if (PhotoLastIndex != -1) {
        highlight_->show();
        preview_->show();
    }
}

// Shows the photo at PhotoIndex: highlight, preview, caption, path and position. Text typed in the
// caption box and not yet saved is lost, so callers save it first.
void PhotoAlbum::PreviewPhoto() {
    if (PhotoIndex < 0 || PhotoIndex > PhotoLastIndex) return;
    const QString path = PhotoPaths[PhotoIndex];
    const QLabel* t = thumbs_[PhotoIndex];
    // clear and setText do not emit textEdited, so showing a photo does not mark the dive as
    // edited.
    caption_->clear();

    // The frame reaches 5 percent of the design size beyond each side. Around a 49 x 57 thumbnail
    // at 0, 8 it lies at -2, 5 and measures 54 x 63.
    highlight_->setGeometry(qRound(thumbLefts_[PhotoIndex] - 0.05 * ThumbWidth), qRound(t->y() - 0.05 * ThumbHeight),
                            qRound(t->width() + 0.1 * ThumbWidth), qRound(t->height() + 0.1 * ThumbHeight));
    highlight_->show();
    // Thumbnails made after the frame are stacked above it and would cover it.
    highlight_->raise();

    // A landscape thumbnail gets the landscape box; a portrait or square one the box
    // stood upright. A picture smaller than the box both ways keeps its own size.
    double boxWidth = PreviewWidth, boxHeight = PreviewHeight;
    // The rounded thumbnail size decides, not the file: 1000 x 995 gives 57 x 57 and so counts as
    // square. A missing file has the 49 x 57 box and gets the upright preview.
    if (!(t->width() > t->height())) std::swap(boxWidth, boxHeight);
    const QSize natural = NaturalSize(path);
    // A 200 x 150 picture keeps its size; any picture that reaches the box in one direction is
    // stretched to fill it.
    if (natural.isValid() && natural.height() < boxHeight && natural.width() < boxWidth) {
        boxWidth = natural.width();
        boxHeight = natural.height();
    }
    // Centred across the border: (351 - 305) / 2 gives left 23 for the landscape box.
    const int left = border_->x() + HalfOf(border_->width() - boxWidth);
    // Centred between the top of the caption label, 152, and the bottom of the border, 553: the
    // landscape box gets 152 + (401 - 217) / 2 = 244.
    const int top = captionLabel_->y() + HalfOf(border_->y() + border_->height() - captionLabel_->y() - boxHeight);
    preview_->setGeometry(left, top, qRound(boxWidth), qRound(boxHeight));
    // A photo found missing while loading is not tried again; one whose file vanished since then
    // fails here and gets the same card.
    const QImage picture = IsMissing(PhotoIndex) ? QImage() : LoadPicture(path, preview_->size());
    preview_->setPixmap(picture.isNull() ? MissingPicture(preview_->size()) : QPixmap::fromImage(picture));
    preview_->setToolTip(picture.isNull() ? path : QString());
    preview_->show();

    // Cleared first, so that a missing row or an empty caption leaves both the box and
    // PhotoCaption empty and IsCaptionChanged false.
    PhotoCaption.clear();
    auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT CAPTION FROM PHOTOS WHERE PATH = ?"),
                                            db::RecordsetType::Snapshot, {path});
    if (!rs->IsEOF()) {
        const QString stored = rs->Field(0).toString();
        if (!stored.isEmpty()) {
            PhotoCaption = stored;
            caption_->setText(stored);
        }
    }
    fileLabel_->setText(GetText(314) + QStringLiteral(": ") + path);
    cmd_->SetCaption(QStringLiteral("Panel"),
                     QStringLiteral("%1 of %2").arg(PhotoIndex + 1).arg(PhotoLastIndex + 1));
}

// The exact lefts are shifted and rounded anew each time, so rounding errors do not add up over
// many scrolls. The highlight is not moved; PreviewPhoto places it afterwards.
void PhotoAlbum::ShiftPhoto(double distance) {
    for (int i = 0; i <= PhotoLastIndex; ++i) {
        thumbLefts_[i] += distance;
        thumbs_[i]->move(qRound(thumbLefts_[i]), thumbs_[i]->y());
    }
}

// Scrolls just far enough to show the photo at PhotoIndex with a small margin, then previews it.
// PhotoIndex must be a valid index, which both callers make sure of.
void PhotoAlbum::ScrollIntoView() {
    const double left = thumbLefts_[PhotoIndex];
    const double width = thumbs_[PhotoIndex]->width();
    const double viewport = strip_->width();
    // With left 300, width 49 and viewport 313 the strip moves by -40.9: the thumbnail then ends
    // at 308.1, leaving 4.9 pixels. One at left -30 moves by 34.9 to 4.9.
    if (left + width + 0.1 * ThumbWidth > viewport)
        ShiftPhoto(-(left + width - viewport + 0.1 * ThumbWidth));
    else if (left < 0)
        ShiftPhoto(std::abs(left) + 0.1 * ThumbWidth);
    PreviewPhoto();
}

// --- captions ---

bool PhotoAlbum::IsCaptionChanged() const {
    return !caption_->text().isEmpty() && caption_->text() != PhotoCaption;
}

void PhotoAlbum::SaveCaption() {
    if (caption_->text().isEmpty() || PhotoLastIndex == -1) return;
    // The caption belongs to the file: every dive that links it shows the same one.
    Globals::LogDB->Execute(QStringLiteral("UPDATE PHOTOS SET CAPTION = ? WHERE PATH = ?"),
                            {caption_->text(), PhotoPaths[PhotoIndex]});
    // Reached only when the update succeeded; after a failure IsCaptionChanged still reports a
    // differing caption.
    PhotoCaption = caption_->text();
}

// Turns a database failure into a message and false. Callers then stop, so the photo and the typed
// caption stay on screen.
bool PhotoAlbum::SaveCaptionReporting() {
    try {
        SaveCaption();
        return true;
    } catch (const db::DbError&) {
        ShowError(303, 280);
        return false;
    }
}

// --- commands ---

void PhotoAlbum::Cmd_ItemClick(const QString& key) {
    if (!SaveCaptionReporting()) return;
    // Tested before the check for photos below, because an empty album must still accept new ones.
    if (key == QLatin1String("Add")) {
        AddPhotos();
        return;
    }
    if (key == QLatin1String("Delete")) {
        DeleteShownPhoto();
        return;
    }
    if (PhotoLastIndex == -1) return;
    // Prev and Next stop at the ends: with 12 photos, Next at index 11 gives min(11, 12) = 11.
    if (key == QLatin1String("First"))
        PhotoIndex = 0;
    else if (key == QLatin1String("Last"))
        PhotoIndex = PhotoLastIndex;
    else if (key == QLatin1String("Prev"))
        PhotoIndex = std::max(0, PhotoIndex - 1);
    else if (key == QLatin1String("Next"))
        PhotoIndex = std::min(PhotoLastIndex, PhotoIndex + 1);
    else
        return;
    ScrollIntoView();
}

void PhotoAlbum::DeleteShownPhoto() {
    if (PhotoLastIndex == -1) return;
    try {
        // Only this dive's link goes; other dives that link the file keep it.
        Globals::LogDB->Execute(QStringLiteral("DELETE FROM PHOTOS WHERE DIVEID = ? AND PATH = ?"),
                                {Nav().CurrentDiveID, PhotoPaths[PhotoIndex]});
        // The rebuild sets PhotoIndex to 0, so the first photo is shown after a deletion, not the
        // neighbour of the deleted one.
        Init_Photos();
        if (PhotoLastIndex != -1) ScrollIntoView();
    } catch (const db::DbError&) {
        ShowError(693, 280);
    }
}

void PhotoAlbum::AddPhotos() {
    if (PhotoLastIndex + 1 >= kMaxPhotos) {
        CustomMsg_Function::ShowMessage(GetText(616), 16, GetText(605));
        return;
    }
    // Read before the dialog opens, so all rows of one selection get the same dive.
    const std::int32_t diveId = Nav().CurrentDiveID;
    if (diveId < 0) return;
    platform::DialogRequest request;
    request.kind = platform::DialogKind::OpenFile;
    const QString last = Nav().RegLastPhotoPath;
    request.directory = QFileInfo(last).isDir() ? last : QString();
    // BMP and JPEG pictures, whatever the case of their extension.
    request.filter = Global_Functions::GetText(460) + QStringLiteral(" (*.[bB][mM][pP] *.[jJ][pP][gG] *.[jJ][pP][eE][gG])");
    const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
    if (!answer.accepted || answer.text.isEmpty()) return;

    // One path, or (several files chosen) the folder followed by the names, NUL between.
    const QStringList parts = answer.text.split(QChar(u'\0'));
    QStringList paths;
    QString folder;
    if (parts.size() == 1) {
        paths << parts[0];
        folder = Global_Functions::GetDirectoryOfPath(parts[0]);
    } else {
        folder = parts[0];
        // Counts the index each name would get. With 254 photos the first two names get 254 and
        // 255, and the third reaches 256 and ends the loop. Names already linked count here too,
        // though they are skipped below.
        int count = PhotoLastIndex;
        for (int i = 1; i < parts.size(); ++i) {
            if (++count >= kMaxPhotos) break;
            paths << QDir(folder).filePath(parts[i]);
        }
    }
    try {
        for (const QString& path : paths) {
            if (path.isEmpty()) continue;
            // Keeps a path from being linked twice to the same dive; it also catches a path
            // repeated within this selection, because earlier inserts are already in the table.
            const QVariant linked = Globals::LogDB->Scalar(
                QStringLiteral("SELECT COUNT(*) FROM PHOTOS WHERE PATH = ? AND DIVEID = ?"), {path, diveId});
            if (linked.toInt() > 0) continue;
            Globals::LogDB->Execute(QStringLiteral("INSERT INTO PHOTOS (DIVEID, PATH, CAPTION) VALUES (?, ?, '')"),
                                    {diveId, path});
        }
        Init_Photos();
        // The folder is remembered only after the inserts and the rebuild went through.
        Nav().RegLastPhotoPath = folder;
    } catch (const db::DbError&) {
        // Rows added before the failure show from the next rebuild on.
    }
}

// --- thumbnails ---

void PhotoAlbum::Photos_MouseDown(int index) {
    if (index < 0 || index > PhotoLastIndex) return;
    // A caption typed for the photo shown is kept before another is shown.
    if (!SaveCaptionReporting()) return;
    PhotoIndex = index;
    // PreviewPhoto is called without ScrollIntoView, so the strip stays still under the pointer.
    PreviewPhoto();
}

void PhotoAlbum::Photos_DblClick(int index) {
    if (index < 0 || index > PhotoLastIndex) return;
    const QString path = PhotoPaths[index];
    // A path from the log is handed over only when it names a regular file, and only
    // as a file address: never as a command line.
    if (!QFileInfo(path).isFile()) return;
    platform::Desktop::Current().OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

// Only observes: each path returns false, so the widgets still handle their events themselves.
bool PhotoAlbum::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        if (watched == caption_) {
            if (event->type() == QEvent::FocusIn) caption_->selectAll();
            return false;
        }
        const QVariant index = watched->property("photoIndex");
        // The first thumbnail has no index until Load_Photo has run once.
        if (!index.isValid()) return false;
        if (event->type() == QEvent::MouseButtonPress) Photos_MouseDown(index.toInt());
        if (event->type() == QEvent::MouseButtonDblClick) Photos_DblClick(index.toInt());
        return false;
    });
}
