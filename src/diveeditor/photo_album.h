#pragma once
// The photo album of the current dive (page 2 of the Dive view's SmartTab1): the
// picture files that PHOTOS links to the dive, as a strip of thumbnails with one photo
// large in the preview, its caption, its path and its position ("3 of 12"). Files are
// linked by their absolute path and never copied, moved or changed. A link whose file
// is missing (a folder moved, a drive not mounted) is kept and shown as missing; only
// Delete removes a link, and only from this dive. A caption belongs to the path and is
// shared by every dive that links the file.
//
// Places and sizes follow the design in twips (15 to a pixel), so the strip, the
// highlight frame and the preview keep the designed proportions.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;

namespace platform {
class CommandBar;
}

class PhotoAlbum : public QWidget {
    Q_OBJECT
public:
    explicit PhotoAlbum(QWidget* parent = nullptr);

    // Rebuilds the album from the PHOTOS rows of Nav().CurrentDiveID (Init_Photos).
    // A database failure reaches the caller; the album then shows no photo.
    void Init_Photos();
    // Texts by number: no-photo labels, the caption label, the command tool tips.
    void ReloadCaptions();

    // The change check's share: the caption box holds a caption that differs from the
    // stored one (an emptied box is no change).
    bool IsCaptionChanged() const;
    // The save's share: the caption box text becomes the CAPTION of the shown photo's
    // path (every dive that links it); nothing while the box is empty or the dive has
    // no photo. A database failure reaches the caller.
    void SaveCaption();

    // The command bar's click: caption save, then the command of the key ("First",
    // "Prev", "Next", "Last", "Add", "Delete"; anything else only saves the caption).
    void Cmd_ItemClick(const QString& key);
    // A thumbnail pressed: the typed caption is saved, then that photo is shown.
    void Photos_MouseDown(int index);
    // A thumbnail double-clicked: the file is handed to the desktop to open, when it is
    // an existing regular file.
    void Photos_DblClick(int index);

    // --- state ---
    QStringList PhotoPaths;     // the dive's photo paths in PATH order
    int PhotoIndex = 0;         // the photo in the preview
    int PhotoLastIndex = -1;    // index of the last thumbnail; -1 without photos
    QString PhotoCaption;       // the shown photo's stored caption
    bool IsMissing(int index) const;   // the file of that photo cannot be shown

    // Design measures, in pixels.
    double ThumbWidth = 0, ThumbHeight = 0, ThumbLeft = 0;
    double PreviewWidth = 0, PreviewHeight = 0;

    // --- controls ---
    QLineEdit* CaptionBox() const { return caption_; }          // NewText3_13
    QLabel* Thumbnail(int index) const;                          // Photos_<index>
    QLabel* PreviewImage() const { return preview_; }
    QFrame* Highlight() const { return highlight_; }             // BG
    QFrame* Strip() const { return strip_; }                     // the strip viewport
    QLabel* FileLabel() const { return fileLabel_; }             // OsenXPLabel3_14
    QLabel* NoPhoto(int index) const { return noPhoto_[index]; }
    platform::CommandBar* Cmd() const { return cmd_; }
    QString PanelText() const;                                   // the "Panel" item

    // At most this many photos per dive.
    static constexpr int kMaxPhotos = 256;
    // Pictures above this many pixels are not decoded (shown as missing).
    static constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Unload_Photo();
    void Load_Photo();
    void PreviewPhoto();
    void ShiftPhoto(double distance);
    void ScrollIntoView();
    void ShowNoPhoto(bool none);
    void AddPhotos();
    void DeleteShownPhoto();
    bool SaveCaptionReporting();   // the caption save of a click; false when it failed

    QFrame* border_ = nullptr;
    QFrame* strip_ = nullptr;
    QFrame* highlight_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* noPhoto_[2] = {};
    QLabel* fileLabel_ = nullptr;
    QLabel* captionLabel_ = nullptr;
    QLineEdit* caption_ = nullptr;
    platform::CommandBar* cmd_ = nullptr;
    std::vector<QLabel*> thumbs_;
    std::vector<double> thumbLefts_;   // exact lefts; the widgets get them rounded
    std::vector<bool> missing_;
};
