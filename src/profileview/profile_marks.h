#pragma once
// Bookmarks and photos on the profile: a note (DIVEDETAILS.NOTES) or a picture file
// (a PHOTOS row) attached to one sample, shown as a small mark on the graph at the
// sample's time and depth. A bookmark mark shows its note as a tooltip; a photo mark
// shows a preview of the picture while the pointer rests on it. Marks and commands key
// the sample by DIVEID + ORDNO, never by its time.
//
// A long dive may carry a note on each of thousands of samples, so bookmark marks are
// not controls: they are drawn by one layer over the graph, and the graph's own mouse
// and help events find the mark under the pointer. A photo mark is a control of its own
// (a photo is a file the diver picked; a dive has few), lying above the bookmarks.
//
// The pictures named in PHOTOS come from the log, which may have been imported: only
// an existing, readable regular file is opened, and it is decoded under a size limit.
#include "profileview/profile_form.h"
#include "profileview/tooltip.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QWidget;

namespace db {
class Database;
}

namespace profileview {

// Largest picture file that a preview reads, and largest picture it decodes.
inline constexpr qint64 kMaxPhotoFileBytes = 64LL * 1024 * 1024;
inline constexpr int kMaxPhotoSide = 16384;
inline constexpr int kMaxPhotoAllocationMB = 256;

// True when path names an existing, readable regular file (links are followed; a
// folder, device, pipe or socket is refused). The path is taken as it stands, never as
// a pattern.
bool IsUsablePhotoFile(const QString& path);
// The picture of a usable photo file, decoded under the limits above; a null image for
// a file that is not usable, too large or not a picture.
QImage LoadPhotoImage(const QString& path);
// Size of the preview of a picture of that size over a graph of that size: half the
// graph's width for a landscape or square picture, half its height for a portrait one,
// the other side in the picture's proportion.
QSizeF PreviewSizeFor(QSizeF picture, QSizeF graph);

class ProfileMarks : public QObject {
    Q_OBJECT
public:
    // Kinds of the icon whose Delete popup opened last (PopupIconKind).
    enum IconKind : int { kNoIcon = 0, kBookmarkIcon = 1, kPhotoIcon = 2 };

    // form: the profile view (samples, cursor, owner of the preview box).
    ProfileMarks(ProfileFormHooks& hooks, QWidget* form);
    ~ProfileMarks() override;

    // The graph the marks sit on and how a time and depth map to its pixels. Marks are
    // placed again when the graph changes size.
    void SetGraph(QWidget* graph, std::function<QPointF(double seconds, double depth)> toPixels);

    // Commands.
    void MnuAddBookmark();
    void EditBookMark(int index);
    void DeleteBookmark();
    void MnuAddPhoto();
    void DeletePhoto();
    void mnuDeletePhotoBookmark();
    // which: bit 0 bookmarks, bit 1 photos.
    void LoadBookmarksandPics(int which);
    void ShowHideBookMarks(bool show);
    void ShowHidePics(bool show);
    void UnloadPhotoBookMark();
    // Shows the picture in the preview box; false (nothing shown) when it cannot be read.
    bool PreviewPhoto(const QString& path);
    void HidePreviewPhoto();
    // The graph's right click: PopupIconKind = 1 and the Add popup at the position.
    void OpenAddPopup(const QPoint& globalPos);

    // Icons 1 .. count.
    int BookmarkIconCount() const { return int(bookmarks_.size()); }
    int PhotoIconCount() const { return int(photos_.size()); }
    // Bookmark icon index as drawn: the rect of its mark on the graph, in the graph's
    // pixels (empty when its sample cannot be placed; icons on one spot share it),
    // whether its mark is shown, and the text its tip shows (its spot's top note).
    QRect BookmarkRect(int index) const;
    bool BookmarkShown(int index) const;
    QString BookmarkTip(int index) const;
    // The bookmark on top at that point of the graph, as clicks and tips find it: its
    // index, 0 where no shown mark lies or a photo mark covers the point.
    int BookmarkAt(QPoint graphPoint) const;
    // Marks drawn: one for each spot that bookmarks share.
    int BookmarkSpotCount() const { return int(spots_.size()); }
    // The graph whose events reach the bookmarks.
    QWidget* BookmarkGraph() const { return graph_; }
    QWidget* photo_img(int index) const;
    // ORDNO of the sample an icon belongs to.
    std::int32_t BookmarkOrdNo(int index) const;
    std::int32_t PhotoOrdNo(int index) const;

    int PopupIconKind = kNoIcon;
    int PopupBookmarkIndex = 0;
    int PopupPhotoIndex = 0;
    QString PhotoPath;
    bool PreviewShown() const { return previewShown_; }
    clsToolTip* BookmarkToolTips() const { return toolTips_.get(); }
    QWidget* Picture1() const;
    QLabel* PreviewImage() const { return previewImage_; }

    // The two popups; RunPopup shows one and answers the chosen action (a test may
    // answer instead of a user).
    QMenu* PopupMenuDetails() const { return addMenu_; }
    QMenu* PopupMenuDetailsDelete() const { return deleteMenu_; }
    QAction* PopupMenu_Details_AddMemo = nullptr;
    QAction* PopupMenu_Details_AddPhoto = nullptr;
    QAction* mnuDetails_Delete = nullptr;
    std::function<QAction*(QMenu& menu, const QPoint& globalPos)> RunPopup;
    // Captions of the popups (texts 639, 817, 820, 182).
    void SetCaptions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Icon {
        QPointer<QLabel> widget;   // a photo's; none for a bookmark
        std::int32_t ordNo = 0;
        qint64 rowId = 0;   // a note's DIVEDETAILS row; 0 for a photo (keyed by ORDNO)
        QString note;       // a bookmark's note as its tooltip shows it
        int sample = -1;    // where the sample was found last (checked before use)
        int spot = -1;      // a bookmark's spot; -1 when not placed
    };
    // Where bookmarks are drawn: several on one pixel position share a spot, and the
    // latest of them (top) is the one whose note shows and whose commands the mark runs.
    // The spot a bookmark joined last is drawn above the others (z).
    struct Spot {
        QRect rect;
        int top = 0;
        std::uint64_t z = 0;
        bool shown = true;
    };
    class BookmarkLayer;
    // The note of the kept sample at that index: its own row is read and written.
    void EditNote(int sampleIndex);
    void AddBookmarkIcon(int sampleIndex, const QString& note);
    QLabel* AddPhotoIcon(std::int32_t ordNo);
    QLabel* MakePhotoIcon(int index, Icon& key);
    void Place(QLabel* icon, Icon& key);
    int SampleOf(const Icon& key) const;
    int SampleOf(Icon& key) const;
    // Runs a write of a note (iconKind 1) or a photo (2); a failure of the log shows
    // message 299, and that kind's icons are rebuilt from what is stored. False when
    // the write failed.
    bool WriteMark(const QString& sql, const QVariantList& values, int iconKind = 1);
    void PlaceAll();
    // Where an icon of that size sits on the graph for the key's sample; false when the
    // sample or the graph's mapping is not known.
    bool PositionOf(Icon& key, QSize size, QPoint& at) const;
    // Puts the bookmark at that index on its spot: the one already drawn exactly where
    // it goes, or a new one. A bookmark on every sample of a long dive puts dozens on
    // each pixel column; what is drawn and searched is what can be seen.
    void PlaceBookmark(int index);
    // The marks' drawing and tips changed: the layer draws them again (within rect; an
    // empty rect for all) and a tip shown or waiting follows. Put off while loading.
    void BookmarksChanged(QRect rect = {});
    const std::vector<int>& PaintOrder() const;
    void PaintBookmarks(QPainter& p, const QRect& area) const;
    clsToolTip::Part BookmarkPartAt(QPoint graphPoint) const;
    void MakeToolTips();
    void ClearIcons(int which);
    void OpenDeletePopup(const QPoint& globalPos);
    void PreviewOfIcon(int index);
    db::Database* Log() const;
    std::int32_t DiveID() const;

    ProfileFormHooks& hooks_;
    QWidget* form_;
    QPointer<QWidget> graph_;
    std::function<QPointF(double, double)> toPixels_;
    std::vector<Icon> bookmarks_;   // icon i at index i - 1
    std::vector<Spot> spots_;
    QHash<quint64, int> spotAt_;   // spot by its packed position
    std::uint64_t nextZ_ = 0;
    mutable std::vector<int> paintOrder_;   // spots by z, made again when stale
    mutable bool paintOrderStale_ = false;
    QPointer<QWidget> layer_;   // draws the bookmarks over the graph
    // The icon index each photo widget answers for.
    QHash<const QObject*, int> photoIndex_;
    std::vector<Icon> photos_;
    std::unique_ptr<clsToolTip> toolTips_;
    QWidget* picture1_ = nullptr;
    QLabel* previewImage_ = nullptr;
    bool previewShown_ = false;
    bool batching_ = false;   // marks being loaded: drawn and tipped once at the end
    QMenu* addMenu_ = nullptr;
    QMenu* addSubMenu_ = nullptr;
    QMenu* deleteMenu_ = nullptr;
};

}  // namespace profileview
