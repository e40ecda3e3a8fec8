/*
 * Shows a dive's notes and photos as marks on the profile graph, and turns mouse events on them
 * into edits, deletions and previews. LoadBookmarksandPics reads the log: a note becomes an Icon
 * that PlaceBookmark assigns to a Spot, while a photo gets a label of its own. The spots are
 * shared state: BookmarkLayer paints them and BookmarkAt searches them, both by z, so what is
 * clicked is what is seen on top. eventFilter stores the icon's kind and number in the Popup
 * fields, and the delete commands read them afterwards. SetGraph has to supply the graph and its
 * mapping before a bookmark can be placed. Edits go to the log first, and the icons follow only if
 * the write succeeded.
 */
#include "profileview/profile_marks.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "navigation/view_guard.h"
#include "platform/db.h"
#include "platform/db_internal.h"
#include "platform/dialogs.h"
#include "profileview/bookmark_frm.h"

#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <utility>

namespace profileview {

namespace {

using Global_Functions::GetText;

// At 15 twips to a pixel, 200 and 220 twips come to 13.33 and 14.67 pixels, rounded to 13 and 15.
constexpr QSize kBookmarkSize(13, 15);   // 200 x 220 twips
constexpr QSize kPhotoSize(20, 20);      // 300 x 300 twips
constexpr int kPreviewBelowGraphTop = 4; // 60 twips

QPixmap DrawBookmarkPicture() {
    QPixmap pm(kBookmarkSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(255, 220, 60));
    // The half-pixel coordinates centre the 1-pixel pen on whole pixels, so the outline stays
    // sharp under antialiasing.
    const QPointF flag[] = {{1.5, 0.5}, {11.5, 0.5}, {11.5, 14.5}, {6.5, 10.5}, {1.5, 14.5}};
    p.drawPolygon(flag, 5);
    return pm;
}

// Drawn once: a dive may show thousands of bookmarks.
const QPixmap& BookmarkPicture() {
    // Made at the first call and not at program start, because a QPixmap needs the GUI application
    // to exist already.
    static const QPixmap picture = DrawBookmarkPicture();
    return picture;
}

QPixmap PhotoPicture() {
    QPixmap pm(kPhotoSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(90, 90, 110));
    p.drawRoundedRect(QRectF(1.5, 5.5, 17, 12), 2, 2);
    p.drawRect(QRectF(6.5, 3.5, 6, 2));
    p.setBrush(QColor(170, 210, 255));
    p.drawEllipse(QPointF(10, 11.5), 3.5, 3.5);
    return pm;
}

}  // namespace

bool IsUsablePhotoFile(const QString& path) {
    // Only the test for blank uses the trimmed text; the path itself is tried as stored, spaces
    // included.
    if (path.trimmed().isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isReadable();
}

QImage LoadPhotoImage(const QString& path) {
    if (!IsUsablePhotoFile(path)) return {};
    // The size on disk is tested before the reader opens the file.
    if (QFileInfo(path).size() > kMaxPhotoFileBytes) return {};
    QImageReader reader(path);
    reader.setAllocationLimit(kMaxPhotoAllocationMB);
    // The reader takes the size from the picture's header, so an oversized picture is refused
    // before its pixels are decoded. A format that reports no size gives an invalid one and is
    // refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide) return {};
    // Turns the picture as its orientation tag says. The side limit was tested before the turn,
    // which makes no difference since width and height share one limit.
    reader.setAutoTransform(true);
    return reader.read();
}

// Over a graph of 800 x 600, a 4000 x 3000 picture gives 400 x 300 and a 3000 x 4000 one gives 225
// x 300. A picture without area returns early, which also keeps the divisions below from dividing
// by zero.
QSizeF PreviewSizeFor(QSizeF picture, QSizeF graph) {
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    if (picture.width() >= picture.height()) {
        const double w = graph.width() / 2.0;
        return {w, w * picture.height() / picture.width()};
    }
    const double h = graph.height() / 2.0;
    return {h * picture.width() / picture.height(), h};
}

// The one widget that draws every bookmark mark: it covers the graph, takes no mouse
// event (the graph gets them, and finds the mark under the pointer) and lies below the
// photo marks.
class ProfileMarks::BookmarkLayer : public QWidget {
public:
    BookmarkLayer(const ProfileMarks& marks, QWidget* graph) : QWidget(graph), marks_(marks) {
        setObjectName(QStringLiteral("BookmarkMarks"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Fits the graph as it is now; PlaceAll fits the layer again after a resize.
        setGeometry(graph->rect());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        // Passing on the exposed rectangle lets a change to one mark repaint only the marks that
        // touch it.
        marks_.PaintBookmarks(p, event->rect());
    }

private:
    // A reference, so a paint reads the spots as they stand at that moment and the layer keeps no
    // copy to bring up to date.
    const ProfileMarks& marks_;
};

// The preview box, its image and the menus get Qt parents below the form, which deletes them; the
// members are plain pointers to them. The box and the image stay hidden until PreviewPhoto shows
// them.
ProfileMarks::ProfileMarks(ProfileFormHooks& hooks, QWidget* form) : hooks_(hooks), form_(form) {
    auto* box = new QLabel(form);
    box->setObjectName(QStringLiteral("Picture1"));
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, QColor(224, 224, 224));
    box->setPalette(pal);
    box->hide();
    picture1_ = box;
    previewImage_ = new QLabel(box);
    previewImage_->setObjectName(QStringLiteral("PreviewImage"));
    // The label scales the picture to its own size, so PreviewPhoto can hand over the decoded
    // picture unscaled.
    previewImage_->setScaledContents(true);
    previewImage_->hide();
    // Lets a right click on the preview itself reach eventFilter and offer the Delete popup.
    previewImage_->installEventFilter(this);

    addMenu_ = new QMenu(form);
    addMenu_->setObjectName(QStringLiteral("PopupMenu_Details"));
    addSubMenu_ = addMenu_->addMenu(QString());
    addSubMenu_->setObjectName(QStringLiteral("PopupMenu_Details_Add"));
    PopupMenu_Details_AddMemo = addSubMenu_->addAction(QString());
    PopupMenu_Details_AddMemo->setObjectName(QStringLiteral("PopupMenu_Details_AddMemo"));
    PopupMenu_Details_AddPhoto = addSubMenu_->addAction(QString());
    PopupMenu_Details_AddPhoto->setObjectName(QStringLiteral("PopupMenu_Details_AddPhoto"));
    deleteMenu_ = new QMenu(form);
    deleteMenu_->setObjectName(QStringLiteral("PopupMenu_Details_Delete"));
    mnuDetails_Delete = deleteMenu_->addAction(QString());
    mnuDetails_Delete->setObjectName(QStringLiteral("mnuDetails_Delete"));
    // exec blocks until the menu closes and returns null when nothing was chosen, which the
    // callers treat as no command.
    RunPopup = [](QMenu& menu, const QPoint& pos) { return menu.exec(pos); };
    // Has to come after the actions and the submenu are made, since it uses them all without a
    // test.
    SetCaptions();
}

// The photo labels are children of the graph or the form, so they would outlive this object if
// they were not cleared here.
ProfileMarks::~ProfileMarks() { UnloadPhotoBookMark(); }

void ProfileMarks::SetCaptions() {
    addSubMenu_->setTitle(GetText(639));
    PopupMenu_Details_AddMemo->setText(GetText(817));
    PopupMenu_Details_AddPhoto->setText(GetText(820));
    mnuDetails_Delete->setText(GetText(182));
}

// Moves the marks to another graph, or detaches them when graph is null. The bookmarks are dropped
// and have to be loaded again, while photo icons are left as they are.
void ProfileMarks::SetGraph(QWidget* graph, std::function<QPointF(double, double)> toPixels) {
    // Cleared while the old graph and layer are still set, so the old layer is hidden and the tips
    // hear of the change for the graph they know.
    ClearIcons(1);
    if (graph_) {
        graph_->removeEventFilter(this);
        if (toolTips_) toolTips_->RemoveTool(graph_);
    }
    // The layer is a child of the old graph and would stay on it. The QPointer becomes null by
    // itself, and deleting null does nothing when there was no layer.
    delete layer_.data();
    graph_ = graph;
    toPixels_ = std::move(toPixels);
    if (graph_) {
        // Without tracking, moves arrive only while a button is held, and the preview would not go
        // away when the pointer returns to the graph.
        graph_->setMouseTracking(true);
        // Qt calls the filter installed last first, so the order of this call and the tool's
        // registration below matters.
        graph_->installEventFilter(this);
        layer_ = new BookmarkLayer(*this, graph_);
        layer_->hide();   // until there is a mark to draw
        // After this filter, so the tips see a click on a mark before the mark takes it.
        MakeToolTips();
        toolTips_->AddPartsTool(graph_, [this](QPoint at) { return BookmarkPartAt(at); });
    }
}

void ProfileMarks::MakeToolTips() {
    // The tip object and its window are tested separately: when the object exists but has no
    // window, the window is created again with the same settings.
    if (!toolTips_) toolTips_ = std::make_unique<clsToolTip>();
    if (!toolTips_->TipWindow()) {
        toolTips_->Create(form_);
        toolTips_->SetMaxTipWidth(240);
        toolTips_->SetDelayTime(clsToolTip::kAutoPop, 20000);
    }
}

// Read anew at each call, so a change of log is seen at once. It may be null, and the callers test
// for that before they use it.
db::Database* ProfileMarks::Log() const { return Globals::LogDB; }

std::int32_t ProfileMarks::DiveID() const { return hooks_.Dive().Facts.DiveID; }

QWidget* ProfileMarks::Picture1() const { return picture1_; }

QRect ProfileMarks::BookmarkRect(int index) const {
    if (index < 1 || index > BookmarkIconCount()) return {};
    // Icon numbers start at 1 and the vector at 0, hence the step down here and in the other
    // accessors.
    const int spot = bookmarks_[size_t(index - 1)].spot;
    return spot >= 0 ? spots_[size_t(spot)].rect : QRect();
}

bool ProfileMarks::BookmarkShown(int index) const {
    if (index < 1 || index > BookmarkIconCount()) return false;
    const int spot = bookmarks_[size_t(index - 1)].spot;
    return spot >= 0 && spots_[size_t(spot)].shown;
}

QString ProfileMarks::BookmarkTip(int index) const {
    if (index < 1 || index > BookmarkIconCount() || !toolTips_) return {};
    const int spot = bookmarks_[size_t(index - 1)].spot;
    if (spot < 0) return {};
    // The note is that of the spot's top icon: if bookmarks 3 and 7 share a spot, both answer with
    // the note of 7.
    const QString& note = bookmarks_[size_t(spots_[size_t(spot)].top - 1)].note;
    return note.isEmpty() ? QString() : toolTips_->Composed(note);
}

// childAt passes over the bookmark layer, which is transparent for mouse events, and over hidden
// photo icons, so a child found here is not the layer.
int ProfileMarks::BookmarkAt(QPoint graphPoint) const {
    // A photo mark lies above the bookmarks: what reaches the graph through it (a
    // double click, a help event) is not the bookmark's.
    if (graph_ && graph_->childAt(graphPoint)) return 0;
    // The spot drawn last is the one on top.
    const Spot* hit = nullptr;
    // Neighbouring marks overlap, so several spots may hold the point. Each z comes from its own
    // step of nextZ_, so no two are equal and the highest is the one painted last.
    for (const Spot& spot : spots_)
        if (spot.shown && spot.rect.contains(graphPoint) && (!hit || spot.z > hit->z)) hit = &spot;
    return hit ? hit->top : 0;
}

clsToolTip::Part ProfileMarks::BookmarkPartAt(QPoint graphPoint) const {
    const int index = BookmarkAt(graphPoint);
    if (index < 1) return {};
    const Icon& top = bookmarks_[size_t(index - 1)];
    // The spot is valid here: BookmarkAt answers with a spot's top icon, and PlaceBookmark sets
    // that icon's spot whenever it makes it the top.
    return {spots_[size_t(top.spot)].rect, top.note};
}

// Indexes of the spots from lowest to highest z, sorted only when a paint asks for them after a
// change. Spots with z 5, 2 and 9 give the order 1, 0, 2.
const std::vector<int>& ProfileMarks::PaintOrder() const {
    if (paintOrderStale_) {
        paintOrder_.resize(spots_.size());
        for (size_t i = 0; i < spots_.size(); ++i) paintOrder_[i] = int(i);
        std::sort(paintOrder_.begin(), paintOrder_.end(),
                  [this](int a, int b) { return spots_[size_t(a)].z < spots_[size_t(b)].z; });
        paintOrderStale_ = false;
    }
    return paintOrder_;
}

void ProfileMarks::PaintBookmarks(QPainter& p, const QRect& area) const {
    const QPixmap& flag = BookmarkPicture();
    // Lowest z first, so later marks cover earlier ones just as BookmarkAt assumes.
    for (int i : PaintOrder()) {
        const Spot& spot = spots_[size_t(i)];
        if (spot.shown && spot.rect.intersects(area)) p.drawPixmap(spot.rect.topLeft(), flag);
    }
}

void ProfileMarks::BookmarksChanged(QRect rect) {
    // While batching, the caller makes one call of its own at the end, in place of one for each
    // mark.
    if (batching_ || !layer_) return;
    const bool any = !spots_.empty();
    // isHidden tells whether the layer itself was hidden, even while the form is not on screen,
    // where isVisible would be false anyway. The two values are equal exactly when the state has
    // to change.
    if (layer_->isHidden() == any) layer_->setVisible(any);
    if (any) {
        if (rect.isEmpty())
            layer_->update();
        else
            layer_->update(rect);
    }
    // Also told when no mark is left, so that a tip can follow the removal of its mark.
    if (toolTips_) toolTips_->PartsChanged(graph_);
}

QWidget* ProfileMarks::photo_img(int index) const {
    // Null for a number out of range, and also when the label has already been deleted along with
    // its parent.
    return index >= 1 && index <= PhotoIconCount() ? photos_[index - 1].widget.data() : nullptr;
}

std::int32_t ProfileMarks::BookmarkOrdNo(int index) const {
    return index >= 1 && index <= BookmarkIconCount() ? bookmarks_[index - 1].ordNo : -1;
}

std::int32_t ProfileMarks::PhotoOrdNo(int index) const {
    return index >= 1 && index <= PhotoIconCount() ? photos_[index - 1].ordNo : -1;
}

// ---- icons ----

QLabel* ProfileMarks::MakePhotoIcon(int index, Icon& key) {
    auto* icon = new QLabel(graph_ ? graph_.data() : form_);
    icon->setObjectName(QStringLiteral("photo_img"));
    // eventFilter uses this to get from the watched object back to the icon's number.
    photoIndex_.insert(icon, index);
    icon->setFixedSize(kPhotoSize);
    icon->setPixmap(PhotoPicture());
    icon->setMouseTracking(true);
    // Comes after setFixedSize, because Place works from the label's height. It also stores the
    // sample it found in key, which AddPhotoIcon then copies into the list.
    Place(icon, key);
    icon->setVisible(Globals::ShowPhotos);
    // Watched from here on: the events of its own making are nothing a diver did.
    icon->installEventFilter(this);
    return icon;
}

int ProfileMarks::SampleOf(const Icon& key) const {
    const ProfileDive& dive = hooks_.Dive();
    // The sample found last is taken when it is still the key's: finding it again in
    // a long dive for each of thousands of notes would cost their product.
    if (key.sample >= 0 && key.sample < dive.SampleCount()) {
        const ProfileSample& s = dive.Samples[size_t(key.sample)];
        // The remembered index is only a hint, checked against the identity: the row for a
        // bookmark, the ORDNO for a photo, whose rowId is 0. If the dive's samples have changed,
        // the check fails and the full search below runs.
        if (key.rowId > 0 ? s.RowId == key.rowId : s.OrdNo == key.ordNo) return key.sample;
    }
    return key.rowId > 0 ? dive.IndexOfRowId(key.rowId) : dive.IndexOfOrdNo(key.ordNo);
}

int ProfileMarks::SampleOf(Icon& key) const {
    // as_const selects the const overload, which does the search; without it this function would
    // call itself without end.
    key.sample = SampleOf(std::as_const(key));
    return key.sample;
}

// Finds the sample, maps its time and depth, and sets the mark's top left corner so that the mark
// stands on the point. A point at (100.4, 57.6) and a height of 15 give (100, 58 - 15) = (100,
// 43). On false, at is left unchanged.
bool ProfileMarks::PositionOf(Icon& key, QSize size, QPoint& at) const {
    const int i = SampleOf(key);
    if (i < 0 || !toPixels_) return false;
    const ProfileSample& s = hooks_.Dive().Samples[i];
    const QPointF p = toPixels_(s.Time, s.Depth);
    at = QPoint(int(std::lround(p.x())), int(std::lround(p.y())) - size.height());
    return true;
}

void ProfileMarks::Place(QLabel* icon, Icon& key) {
    QPoint at;
    if (PositionOf(key, icon->size(), at)) icon->move(at);
}

void ProfileMarks::PlaceAll() {
    if (layer_ && graph_) layer_->setGeometry(graph_->rect());
    for (Icon& icon : photos_)
        if (icon.widget) Place(icon.widget, icon);
    // Bookmarks that shared a spot may part at the new size, and others meet: the spots
    // are made again, each shown as new marks are.
    if (bookmarks_.empty()) return;
    // The icons keep their notes and remembered samples; only the places derived from the graph's
    // size are thrown away.
    spots_.clear();
    spotAt_.clear();
    nextZ_ = 0;
    // paintOrder_ still holds indexes into the old spots. Marked stale, it is not appended to by
    // PlaceBookmark and is rebuilt whole at the next paint.
    paintOrderStale_ = true;
    batching_ = true;
    // Goes in list order, so the latest bookmark on a shared spot ends up as its top again.
    for (int i = 1; i <= BookmarkIconCount(); ++i) PlaceBookmark(i);
    batching_ = false;
    BookmarksChanged();
}

void ProfileMarks::PlaceBookmark(int index) {
    Icon& key = bookmarks_[size_t(index - 1)];
    QPoint at;
    // Reset first, so a bookmark that cannot be placed does not keep an index into spots that may
    // be gone.
    key.spot = -1;
    if (!PositionOf(key, kBookmarkSize, at)) return;   // drawn nowhere, found nowhere
    // Both coordinates fit in one key, x in the high half and y in the low: (100, 43) gives 100 *
    // 2^32 + 43. The step through quint32 matters for a negative y, whose sign bits would
    // otherwise spill over x.
    const quint64 packed = (quint64(quint32(at.x())) << 32) | quint32(at.y());
    const auto found = spotAt_.constFind(packed);
    if (found != spotAt_.cend()) {
        // The latest bookmark on a spot lies above the earlier ones, and the spot above
        // the others it overlaps.
        Spot& spot = spots_[size_t(*found)];
        spot.top = index;
        // A run of bookmarks on one spot finds it on top already, and skipping the change then
        // saves sorting the paint order again.
        if (spot.z != nextZ_) {
            spot.z = ++nextZ_;
            paintOrderStale_ = true;
        }
        key.spot = *found;
    } else {
        // The index is taken before the push, so it is that of the new spot.
        key.spot = int(spots_.size());
        spots_.push_back({QRect(at, kBookmarkSize), index, ++nextZ_, Globals::ShowBookmarks});
        spotAt_.insert(packed, key.spot);
        if (!paintOrderStale_) paintOrder_.push_back(key.spot);   // its z is the highest
    }
    // Only this mark's rectangle needs painting, whether its spot is new or was raised.
    BookmarksChanged(spots_[size_t(key.spot)].rect);
}

// The index has to be valid, as it is not tested here. The icon goes to the end of the list, so a
// note added by an edit may come after later samples until the next load restores the sample
// order.
void ProfileMarks::AddBookmarkIcon(int sampleIndex, const QString& note) {
    const ProfileSample& sample = hooks_.Dive().Samples[sampleIndex];
    bookmarks_.push_back(Icon{nullptr, sample.OrdNo, sample.RowId, note, sampleIndex});
    PlaceBookmark(BookmarkIconCount());
}

QLabel* ProfileMarks::AddPhotoIcon(std::int32_t ordNo) {
    // Row 0 makes SampleOf look the photo up by its ORDNO, and sample -1 makes the first lookup a
    // full search.
    Icon key{nullptr, ordNo, 0, {}, -1};
    key.widget = MakePhotoIcon(PhotoIconCount() + 1, key);
    photos_.push_back(key);
    return key.widget;
}

void ProfileMarks::ClearIcons(int which) {
    // An icon may be the one whose event is being handled (a command from its own
    // popup), so it is only hidden now and deleted once that event is over.
    if (which & 1) {
        // Noted before the spots are emptied, so the layer is updated only if it had something to
        // take away.
        const bool drawn = !spots_.empty();
        bookmarks_.clear();
        spots_.clear();
        spotAt_.clear();
        paintOrder_.clear();
        paintOrderStale_ = false;
        nextZ_ = 0;
        if (drawn) BookmarksChanged();
    }
    if (which & 2) {
        for (auto it = photos_.rbegin(); it != photos_.rend(); ++it) {
            // Null when the label was already deleted with its parent.
            if (!it->widget) continue;
            it->widget->hide();
            it->widget->deleteLater();
        }
        photos_.clear();
        // An event that still reaches a hidden icon finds no number here, so eventFilter lets it
        // pass.
        photoIndex_.clear();
    }
}

void ProfileMarks::ShowHideBookMarks(bool show) {
    // Changes only the marks that exist. Spots made later, by a resize for example, take
    // Globals::ShowBookmarks, so that setting has to agree with show.
    for (Spot& spot : spots_) spot.shown = show;
    BookmarksChanged();
}

void ProfileMarks::ShowHidePics(bool show) {
    for (const Icon& icon : photos_)
        if (icon.widget) icon.widget->setVisible(show);
}

void ProfileMarks::UnloadPhotoBookMark() { ClearIcons(3); }

// Replaces the chosen kinds of icons with what the log holds. Clearing comes before the test for a
// log, so without one the old marks disappear. Icon numbers held from before are no longer valid
// afterwards.
void ProfileMarks::LoadBookmarksandPics(int which) {
    HidePreviewPhoto();
    ClearIcons(which);
    db::Database* log = Log();
    if (!log) return;
    const ProfileDive& dive = hooks_.Dive();
    if ((which & 1) && !dive.KnownWithoutNotes(*log)) {
        // The marks are drawn once, at the end; a read that fails half way still draws
        // the marks made so far.
        batching_ = true;
        // The guard also runs when the read throws; otherwise batching_ would stay set and later
        // changes to bookmarks would not be drawn.
        const auto drawn = qScopeGuard([this] {
            batching_ = false;
            BookmarksChanged();
        });
        // Only rows holding a note are read: a long dive has thousands of rows and few
        // notes, and when every sample has one they come straight off the statement.
        db::detail::Statement st = log->CachedStatement(
            QStringLiteral("SELECT rowid, NOTES FROM DIVEDETAILS WHERE DIVEID = ? AND BTIME <> 0 AND DEPTH <> 0 "
                           "AND NOTES IS NOT NULL AND NOTES <> '' ORDER BY ORDNO ASC, rowid ASC"),
            {DiveID()});
        // The notes come in the order of the samples (both by ORDNO, then row): a row not
        // found after the last one found is no sample.
        int from = 0;
        // With sample rows 11, 12, 13, 14 and notes on 12 and 14, the first search stops at index
        // 1 and the second starts at 2 and stops at 3, so the samples are walked about once in
        // total.
        while (st.Step()) {
            const QString note = st.Value(1).toString().trimmed();
            // The query drops empty notes but not those made of spaces, which get no mark either.
            if (note.isEmpty()) continue;
            const qint64 rowId = st.Int(0);
            int sample = -1;
            for (int i = from; i < dive.SampleCount() && sample < 0; ++i)
                if (dive.Samples[size_t(i)].RowId == rowId) sample = i;
            // The start position is left alone, so a row that is no sample does not disturb the
            // search for the next.
            if (sample < 0) continue;
            from = sample + 1;
            AddBookmarkIcon(sample, note);
        }
    }
    if (which & 2) {
        auto rs = log->OpenRecordset(
            QStringLiteral("SELECT P.ORDNO, P.PATH FROM PHOTOS P WHERE P.DIVEID = ? AND P.ORDNO > 0 AND EXISTS "
                           "(SELECT 1 FROM DIVEDETAILS D WHERE D.DIVEID = P.DIVEID AND D.ORDNO = P.ORDNO) "
                           "ORDER BY P.ORDNO ASC, P.rowid ASC"),
            db::RecordsetType::Snapshot, {DiveID()});
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const std::int32_t ordNo = rs->Field(0).toInt();
            const QString path = rs->Field(1).toString();
            // A photo whose file is missing gets no icon, but its row stays in the log.
            if (IsUsablePhotoFile(path) && dive.IndexOfOrdNo(ordNo) >= 0) AddPhotoIcon(ordNo);
        }
    }
}

// ---- notes ----

void ProfileMarks::MnuAddBookmark() {
    const int i = hooks_.CursorIndex();
    if (i < 0 || i >= hooks_.Dive().SampleCount()) return;
    EditNote(i);
}

void ProfileMarks::EditBookMark(int index) {
    if (index < 1 || index > BookmarkIconCount()) return;
    // A sample that is no longer in the dive gives -1, which EditNote turns away.
    EditNote(SampleOf(bookmarks_[index - 1]));
}

bool ProfileMarks::WriteMark(const QString& sql, const QVariantList& values, int iconKind) {
    try {
        // The log is not tested here, so callers make sure that there is one.
        Log()->Execute(sql, values);
        return true;
    } catch (const db::DbError&) {
        // The mark stays as stored; the icons show what that is.
        CustomMsg_Function::ShowMessage(GetText(299), 16, GetText(280));
        // Rebuilding renumbers the icons, so a caller must not go on using an old index after
        // false.
        LoadBookmarksandPics(iconKind);
        return false;
    }
}

// BookmarkText carries the note into the dialog and back: it is emptied, filled with the stored
// note, and read again once the dialog is accepted. The log is written before the icons are
// touched.
void ProfileMarks::EditNote(int sampleIndex) {
    db::Database* log = Log();
    BookmarkText.clear();
    const ProfileDive& dive = hooks_.Dive();
    if (!log || sampleIndex < 0 || sampleIndex >= dive.SampleCount()) return;
    // Kept by value, so the write goes to the row that was read, whatever happens while the dialog
    // is open.
    const qint64 rowId = dive.Samples[sampleIndex].RowId;
    auto rs = log->OpenRecordset(QStringLiteral("SELECT NOTES FROM DIVEDETAILS WHERE rowid = ? AND DIVEID = ?"),
                                 db::RecordsetType::Snapshot, {rowId, DiveID()});
    if (rs->IsEOF()) return;   // the sample's row is gone
    const QString stored = rs->Field(0).toString();
    const bool existed = !stored.isEmpty();
    if (existed) BookmarkText = stored.trimmed();
    // Cancel leaves the stored note exactly as it was.
    if (!BookmarkFrm::Run(form_)) return;
    if (!WriteMark(QStringLiteral("UPDATE DIVEDETAILS SET NOTES = ? WHERE rowid = ? AND DIVEID = ?"),
                   {BookmarkText, rowId, DiveID()}))
        return;
    const QString note = BookmarkText.trimmed();
    if (note.isEmpty()) {
        // Taking out one icon would shift the numbers that the spots hold, so all bookmarks are
        // loaded again. If there was no note before, there is no mark to remove.
        if (existed) LoadBookmarksandPics(1);
        return;
    }
    for (Icon& icon : bookmarks_) {
        // The sample has a mark already, so its text changes in place and its position and number
        // stay.
        if (icon.rowId == rowId) {
            icon.note = note;   // its spot shows it when it is the one on top
            if (toolTips_) toolTips_->PartsChanged(graph_);
            return;
        }
    }
    AddBookmarkIcon(sampleIndex, note);
}

void ProfileMarks::DeleteBookmark() {
    db::Database* log = Log();
    if (!log || PopupBookmarkIndex < 1 || PopupBookmarkIndex > BookmarkIconCount()) return;
    // Copied before the write, because a failed write rebuilds the list that the index refers to.
    const qint64 rowId = bookmarks_[PopupBookmarkIndex - 1].rowId;
    // Only the note is emptied: the row is the sample itself and has to stay.
    if (!WriteMark(QStringLiteral("UPDATE DIVEDETAILS SET NOTES = '' WHERE rowid = ? AND DIVEID = ?"),
                   {rowId, DiveID()}))
        return;
    LoadBookmarksandPics(1);
}

// ---- photos ----

void ProfileMarks::MnuAddPhoto() {
    db::Database* log = Log();
    const int i = hooks_.CursorIndex();
    const ProfileDive& dive = hooks_.Dive();
    if (!log || i < 0 || i >= dive.SampleCount()) return;
    // PHOTOS rows with ORDNO 0 are the dive's album, not a sample's photo.
    const std::int32_t ordNo = dive.Samples[i].OrdNo;
    if (ordNo < 1) return;
    const QVariantList key = {DiveID(), ordNo};
    const bool found =
        log->Scalar(QStringLiteral("SELECT COUNT(*) FROM PHOTOS WHERE DIVEID = ? AND ORDNO = ?"), key).toInt() > 0;
    PhotoPath.clear();
    if (found)
        PhotoPath = log->Scalar(QStringLiteral("SELECT PATH FROM PHOTOS WHERE DIVEID = ? AND ORDNO = ? "
                                               "ORDER BY rowid LIMIT 1"),
                                key)
                        .toString()
                        .trimmed();

    platform::DialogRequest request;
    request.kind = platform::DialogKind::OpenFile;
    request.title = GetText(820);
    request.defaultText = PhotoPath;
    // The stored path serves both as the suggested name and as the starting folder.
    request.directory = PhotoPath;
    request.filter = GetText(460) + QStringLiteral(" (*.BMP *.JPG *.bmp *.jpg)");
    const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
    // A cancelled dialog keeps the name it was given.
    if (answer.accepted) PhotoPath = answer.text;
    // From here an empty path means that no usable file is at hand: with no row stored nothing is
    // added, and with one stored the row is removed. As a cancelled dialog keeps the stored name,
    // this also holds for a stored file that has since disappeared.
    if (!IsUsablePhotoFile(PhotoPath)) PhotoPath.clear();

    if (!found) {
        if (PhotoPath.isEmpty()) return;
        // A photo is loaded only if its sample has a DIVEDETAILS row, so none is stored without
        // one.
        if (log->Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ? AND ORDNO = ?"), key)
                .toInt() == 0)
            return;
        if (!WriteMark(QStringLiteral("INSERT INTO PHOTOS (DIVEID, ORDNO, PATH) VALUES (?, ?, ?)"),
                       {DiveID(), ordNo, PhotoPath}, 2))
            return;   // not stored: no icon
        AddPhotoIcon(ordNo);
    } else if (PhotoPath.isEmpty()) {
        // Reloads only after success, since WriteMark has already reloaded the photos when it
        // fails.
        if (WriteMark(QStringLiteral("DELETE FROM PHOTOS WHERE DIVEID = ? AND ORDNO = ?"), key, 2))
            LoadBookmarksandPics(2);
    }
}

void ProfileMarks::DeletePhoto() {
    db::Database* log = Log();
    if (!log || !photo_img(PopupPhotoIndex)) return;
    // Goes by dive and ORDNO, so every photo row of that sample is removed. The picture file is
    // not touched.
    if (WriteMark(QStringLiteral("DELETE FROM PHOTOS WHERE DIVEID = ? AND ORDNO = ?"),
                  {DiveID(), PhotoOrdNo(PopupPhotoIndex)}, 2))
        LoadBookmarksandPics(2);
}

void ProfileMarks::mnuDeletePhotoBookmark() {
    // With kNoIcon neither branch runs and nothing is deleted.
    if (PopupIconKind == kBookmarkIcon)
        DeleteBookmark();
    else if (PopupIconKind == kPhotoIcon)
        DeletePhoto();
}

// ---- preview ----

void ProfileMarks::PreviewOfIcon(int index) {
    db::Database* log = Log();
    if (!log || !photo_img(index)) return;
    // The preview carries no number of its own; a right click on it deletes the photo remembered
    // here.
    PopupPhotoIndex = index;
    const QString path =
        log->Scalar(QStringLiteral("SELECT PATH FROM PHOTOS WHERE DIVEID = ? AND ORDNO = ? ORDER BY rowid LIMIT 1"),
                    {DiveID(), PhotoOrdNo(index)})
            .toString();
    if (path.isEmpty()) return;
    PhotoPath = path;
    if (IsUsablePhotoFile(PhotoPath)) PreviewPhoto(PhotoPath);
}

bool ProfileMarks::PreviewPhoto(const QString& path) {
    const QImage picture = LoadPhotoImage(path);
    // Returns before any widget is changed, so a preview already on show stays as it is.
    if (picture.isNull()) return false;
    QWidget* graph = graph_ ? graph_.data() : form_;
    const QSizeF size = PreviewSizeFor(picture.size(), graph->size());
    // A very flat picture can round to nothing: 10000 x 10 over a graph 800 wide gives 400 x 0.4,
    // and the height is raised to 1 pixel.
    const QSize shown(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
    // The box is a child of the form, so the graph's corner is converted to the form's
    // coordinates. mapTo requires the graph to lie inside the form.
    const QPoint graphAt = graph == form_ ? QPoint() : graph->mapTo(form_, QPoint());
    // Centred across the graph: with a width of 800, its left edge at 50 and a preview 400 wide, x
    // is 200 + 50 = 250.
    picture1_->setGeometry((graph->width() - shown.width()) / 2 + graphAt.x(), graphAt.y() + kPreviewBelowGraphTop,
                           shown.width(), shown.height());
    previewImage_->setGeometry(0, 0, shown.width(), shown.height());
    previewImage_->setPixmap(QPixmap::fromImage(picture));
    previewImage_->show();
    picture1_->show();
    // Brought to the front, or the graph could cover the box.
    picture1_->raise();
    previewShown_ = true;
    return true;
}

void ProfileMarks::HidePreviewPhoto() {
    picture1_->hide();
    previewImage_->hide();
    // eventFilter reads this flag to decide whether a move over an icon has to load the picture
    // again.
    previewShown_ = false;
}

// ---- popups and events ----

void ProfileMarks::OpenAddPopup(const QPoint& globalPos) {
    PopupIconKind = kBookmarkIcon;
    QAction* chosen = RunPopup(*addMenu_, globalPos);
    if (chosen == PopupMenu_Details_AddMemo)
        MnuAddBookmark();
    else if (chosen == PopupMenu_Details_AddPhoto)
        MnuAddPhoto();
}

void ProfileMarks::OpenDeletePopup(const QPoint& globalPos) {
    // The popup's kind and icon number must be set before this call, because the delete command
    // reads them as soon as the menu closes.
    if (RunPopup(*deleteMenu_, globalPos) == mnuDetails_Delete) mnuDeletePhotoBookmark();
}

bool ProfileMarks::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        const QEvent::Type type = event->type();
        // Set only for a press or a double click, so the branches below test the event type before
        // they use it.
        auto* mouse = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
                          ? static_cast<QMouseEvent*>(event)
                          : nullptr;
        if (watched == graph_) {
            // Not consumed: the graph still handles its own resize and move.
            if (type == QEvent::Resize) PlaceAll();
            if (type == QEvent::MouseMove) HidePreviewPhoto();
            // A double click on a bookmark edits its note, a right click offers its Delete;
            // a left press goes on to the graph, which puts the cursor there.
            if (mouse && (type == QEvent::MouseButtonDblClick || mouse->button() == Qt::RightButton)) {
                const int index = BookmarkAt(mouse->position().toPoint());
                // No mark is under the pointer, so the click is left to the graph.
                if (index < 1) return false;
                PopupBookmarkIndex = index;
                if (type == QEvent::MouseButtonDblClick) {
                    EditBookMark(index);
                } else {
                    PopupIconKind = kBookmarkIcon;
                    OpenDeletePopup(mouse->globalPosition().toPoint());
                }
                // Consumed, so the graph does not also act on a click that was meant for the mark.
                return true;
            }
            return false;
        }
        if (watched == previewImage_) {
            if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
                PopupIconKind = kPhotoIcon;
                OpenDeletePopup(mouse->globalPosition().toPoint());
                // Hidden whatever the answer was, since the photo may have just been deleted.
                HidePreviewPhoto();
                return true;
            }
            return false;
        }
        // The number alone is not enough: the icon now at that number has to be the very object
        // that sent the event.
        if (const int index = photoIndex_.value(watched); index > 0 && watched == photo_img(index)) {
            if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
                PopupIconKind = kPhotoIcon;
                PopupPhotoIndex = index;
                OpenDeletePopup(mouse->globalPosition().toPoint());
                return true;
            }
            // The flag keeps each further move over the icon from reading and decoding the file
            // again while its preview is on show.
            if ((type == QEvent::MouseMove || type == QEvent::Enter) && !previewShown_) PreviewOfIcon(index);
            // A pointer resting on the icon is not moving over the graph: the move stops
            // here, or the graph would hide the preview that it has just shown.
            if (type == QEvent::MouseMove) return true;
        }
        return false;
    });
}

}  // namespace profileview
