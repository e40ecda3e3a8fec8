/*
 * Shows the samples of the current dive as a table and a graph that share one cursor, and exports
 * the table to files. InitInfo opens the view on its first call and reloads the dive on later
 * ones; both normally lead to Detail_Initinfo, which empties the view, and on to Detail_InitArr,
 * which loads dive_, fills the table and draws the graph. Table, graph and arrow keys work on
 * dive_ and cursorIndex_, so the replay is stopped and the model cleared before dive_ is replaced.
 * Marks are passed on to marks_, drawing to graph_.
 */
#include "profileview/details_frm.h"

#include "platform/grid_cell_delegate.h"
#include "platform/row_model.h"

#include "common/globals.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "navigation/view_guard.h"
#include "navigation/current_dive.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "profileview/profile_marks.h"

#include <QApplication>
#include <QColor>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QFocusEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

namespace profileview {

namespace {

using Global_Functions::GetText;

// Designer places of the form, in pixels (15 twips each).
constexpr int kHeaderHeight = 17;      // 255 twips
constexpr int kGridTop = 16;           // 240
constexpr int kGridHeight = 185;       // 2775
constexpr int kButtonTop = 203;        // 3045
constexpr int kButtonSize = 25;        // 375
constexpr int kGraphAreaTop = 208;     // 3120, the time-axis title above the graph
constexpr QPoint kDisplayAt(624, 240); // 9360, 3600
// (13080 + 100) / 15 is 878.67, rounded up. GridWidthForScreen gives the same 879 for a screen
// 1024 pixels wide.
constexpr int kMinFormWidth = 879;     // Line3 at 13080 twips plus 100
constexpr int kWideGrid = 1025;

// Draws a small sheet with row lines at y = 5, 9 and 13 and one column line, so the button needs
// no image file.
QIcon CsvIcon() {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(40, 90, 40));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 15, 17);
    for (int y = 5; y < 17; y += 4) p.drawLine(4, y, 15, y);
    p.drawLine(9, 3, 9, 17);
    return QIcon(pm);
}

}  // namespace

DetailsFrm::DetailsFrm(QWidget* parent, GraphFactory makeGraph) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("DetailsFrm"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMinimumWidth(kMinFormWidth);
    setFocusPolicy(Qt::StrongFocus);

    Header = new QLabel(this);
    Header->setObjectName(QStringLiteral("Header"));
    Header->setStyleSheet(QStringLiteral("QLabel { background: #C0C0C0; color: white; font-weight: bold; "
                                         "padding-left: 4px; }"));
    // The sample table asks its model for the rows it shows: a three-hour dive sampled
    // every second opens without making ten thousand rows first.
    Grid = new QTreeView(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    gridModel_ = new platform::RowModel(Grid);
    // The model gets its columns here, with empty heads, so that InitContents finds columns to set
    // widths on before any dive is loaded.
    gridModel_->SetHeads(QStringList(kColumnCount, QString()));
    Grid->setModel(gridModel_);
    Grid->setRootIsDecorated(false);
    Grid->setUniformRowHeights(true);
    Grid->setSortingEnabled(false);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->header()->setSectionsMovable(false);
    Grid->header()->setMinimumSectionSize(1);
    // The cells in light grey lines, the cursor's sample in the highlight, drawn plainly:
    // the first drawing of the table is part of every opening. The table, its head and
    // its scroll bars keep the program's window colour, not the form's white.
    Grid->setItemDelegate(new platform::GridCellDelegate(QColor(0xD4, 0xD4, 0xD4), Grid));
    QPalette gridPal = Grid->palette();
    const QPalette program = QApplication::palette(Grid);
    // A palette keeps a separate brush for each group; with one left out, the table would turn
    // white when its window loses the focus or is disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        gridPal.setBrush(group, QPalette::Window, program.brush(group, QPalette::Window));
    Grid->setPalette(gridPal);
    Grid->hide();
    Grid->installEventFilter(this);
    // The pressed signal comes from the mouse alone. SelectTableRow changes the current row
    // without raising it, so a row selected from the graph side does not come back here as a
    // click.
    connect(Grid, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) { Guarded(this, [&] { Grid_MouseDown(index.row()); }); });

    csvCmd = new QToolButton(this);
    csvCmd->setObjectName(QStringLiteral("csvCmd"));
    csvCmd->setIcon(CsvIcon());
    csvCmd->setFixedSize(kButtonSize, kButtonSize);
    connect(csvCmd, &QToolButton::clicked, this, GuardedSlot(this, &DetailsFrm::csvCmd_Click));

    // The graph side must exist before marks_, which takes its graph and its pixel conversion. The
    // factory receives this form as its hooks while the constructor is still running, so Frame1
    // and Label4 are not yet set at that point.
    graph_ = makeGraph(*this, this);
    graph_->GraphArea()->move(0, kGraphAreaTop);
    graph_->Display()->move(kDisplayAt);

    marks_ = std::make_unique<ProfileMarks>(*this, this);
    // The lambda keeps a plain pointer to the graph side. That holds because marks_ is declared
    // after graph_ and is therefore destroyed before it; keep that order in the class.
    ProfileGraphSide* side = graph_.get();
    marks_->SetGraph(side->Graph(), [side](double s, double d) { return side->ToGraphPixels(s, d); });

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::NoFrame);
    Frame1->setAutoFillBackground(true);
    Frame1->setPalette(pal);
    Label4 = new QLabel(Frame1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    Label4->move(8, 8);
    Frame1->hide();
}

// Marks are unloaded and the replay is stopped while marks_, graph_ and dive_ still exist; the
// members are destroyed after this body.
DetailsFrm::~DetailsFrm() {
    UnloadPhotoBookMark();
    graph_->StopReplay();
}

QString DetailsFrm::Caption() const { return GetText(205); }

void DetailsFrm::InitInfo() {
    // The flag is set before Form_Load runs. Detail_Initinfo processes waiting events, and an
    // InitInfo call arriving that way must reload the dive, not open the view a second time.
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    } else {
        Detail_Initinfo();
    }
}

// InitContents puts the opening heads and designer widths back, so the dive is loaded again to
// restore its own captions. This also returns the cursor to the first sample.
void DetailsFrm::ReloadCaptions() {
    InitContents();
    graph_->ReloadCaptions();
    Detail_Initinfo();
}

void DetailsFrm::InitContents() {
    graph_->InitContents();
    csvCmd->setToolTip(GetText(837));
    marks_->SetCaptions();
    Header->setText(Global_Functions::UpperText(GetText(205)));
    SavedColWidths = DesignerColumnWidths();
    const auto captions = OpeningCaptions();
    gridModel_->SetHeads(QStringList(captions.begin(), captions.end()));
    for (int c = 0; c < kColumnCount; ++c) Grid->setColumnWidth(c, SavedColWidths[c]);
}

void DetailsFrm::Form_Load() {
    auto& nav = MDI_Module::Nav();
    nav.IsBusy = true;
    nav.OpenViewNo = navigation::kDetails;
    nav.CurrentView = navigation::kDetails;
    InitContents();
    const auto& dive = MDI_Module::CurrentDive();
    if (dive.DataType != 8) {
        if (dive.DataType & 1)
            graph_->Display()->show();
        else
            ShowMessageFrame(569);
    }
    // This way out skips the tools, the marks and the sample load. IsBusy was set on entry, so it
    // has to be cleared here as well as at the end.
    if (CurrentDiveFacts().MDepth <= 0) {
        ShowMessageFrame(208);
        nav.IsBusy = false;
        return;
    }
    MDI_Module::ShowDiveTools();
    MDI_Module::ShowStatusBar();
    Frame1->hide();
    graph_->Detail_ClearLabels();
    show();
    marks_->PopupIconKind = ProfileMarks::kNoIcon;
    marks_->UnloadPhotoBookMark();
    marks_->HidePreviewPhoto();
    graph_->ClearLCD();
    Detail_Initinfo();
    nav.IsBusy = false;
}

// The frame is a sibling of the table and the graph, so it must be raised to cover them. It stays
// up until a later load hides it.
void DetailsFrm::ShowMessageFrame(int textNumber) {
    Label4->setText(GetText(textNumber));
    Frame1->show();
    Frame1->raise();
}

void DetailsFrm::Detail_Initinfo() {
    // A user action queued before the dive changed is handled first.
    QCoreApplication::processEvents();
    // The model is emptied before dive_ is reset, because its rows are read from dive_ on demand.
    // The early returns below then leave an empty table behind the message.
    gridModel_->Clear();
    Grid->show();
    // No replay step may read the samples while they are rebuilt.
    graph_->StopReplay();
    graph_->ClearGraph();
    marks_->UnloadPhotoBookMark();
    marks_->HidePreviewPhoto();
    dive_ = ProfileDive{};
    cursorIndex_ = 0;

    const DiveFacts facts = CurrentDiveFacts();
    if (!Globals::LogDB || facts.DiveID < 0 || MDI_Module::CurrentDive().DataType == 0) {
        ShowMessageFrame(569);
        return;
    }
    Frame1->hide();
    graph_->GraphArea()->setEnabled(true);
    setEnabled(true);
    if (facts.MDepth <= 0) {
        ShowMessageFrame(208);
        return;
    }
    Frame1->hide();
    graph_->Detail_ClearLabels();
    ShowAll();
    Detail_InitArr(facts);
    // Detail_InitArr has already reported a dive without a profile; leaving here keeps front()
    // from being called on an empty sample list.
    if (dive_.NoProfile) return;
    graph_->FocusGraph();
    cursorIndex_ = 0;
    graph_->Detail_PointGrid(dive_.Samples.front().Time);
}

void DetailsFrm::Detail_InitArr(const DiveFacts& facts) {
    graph_->ClearLCD();
    try {
        dive_ = LoadProfileSamples(*Globals::LogDB, facts);
    } catch (const db::DbError&) {
        // The statement and the database's own words are no use to the diver.
        dive_ = ProfileDive{};
        // The frame is up before the message is asked, and table and graph are hidden once it is
        // answered, so text 570 is what remains in the view.
        ShowMessageFrame(570);
        platform::DialogRequest request;
        request.kind = platform::DialogKind::SystemMessage;
        request.style = platform::MsgStyle::Error;
        request.title = GetText(205);
        request.text = GetText(6813);
        platform::Dialogs::Current().Ask(request);
        HideAll();
        return;
    }
    // Heads and visible columns are set before the rows arrive, so the first drawing already has
    // the columns of this dive. With no samples the table stays empty and SelectTableRow(0) does
    // nothing.
    ApplyColumns();
    FillTable();
    SelectTableRow(0);
    if (dive_.NoProfile) {
        ShowMessageFrame(570);
        platform::DialogRequest request;
        request.kind = platform::DialogKind::SystemMessage;
        request.style = platform::MsgStyle::Warning;
        request.title = GetText(205);
        request.text = GetText(570);
        platform::Dialogs::Current().Ask(request);
        HideAll();
        return;
    }
    graph_->Detail_InitGraph();
    graph_->Detail_DrawGraph();
    cursorIndex_ = 0;
}

// Columns are hidden, not removed, so a column number means the same in the model, in Shown and in
// SavedColWidths. Widths the user dragged are reset for the shown columns on each load.
void DetailsFrm::ApplyColumns() {
    gridModel_->SetHeads(QStringList(dive_.Captions.begin(), dive_.Captions.end()));
    for (int c = 0; c < kColumnCount; ++c) {
        Grid->setColumnHidden(c, !dive_.Shown[c]);
        if (dive_.Shown[c]) Grid->setColumnWidth(c, SavedColWidths[c]);
    }
}

void DetailsFrm::FillTable() {
    // The model reads the cells of the samples when a row is shown.
    gridModel_->Fill(dive_.SampleCount(), [this](int row) {
        // The lambda reads dive_ as it is when a row is asked for, not as it was when the table
        // was filled, so a row number beyond the present samples yields no cells.
        if (row < 0 || row >= dive_.SampleCount()) return QStringList();
        const SampleCells cells = dive_.Cells(row);
        return QStringList(cells.begin(), cells.end());
    });
}

void DetailsFrm::ShowAll() {
    Grid->show();
    graph_->GraphArea()->show();
}

void DetailsFrm::HideAll() {
    Grid->hide();
    graph_->GraphArea()->hide();
}

// A row outside the table is ignored and the present selection stays, so callers may pass a sample
// index before the table is filled.
void DetailsFrm::SelectTableRow(int row) {
    if (row < 0 || row >= gridModel_->rowCount()) return;
    const QModelIndex at = gridModel_->index(row, 0);
    Grid->setCurrentIndex(at);
    Grid->scrollTo(at);
}

int DetailsFrm::TableCurrentRow() const {
    const QModelIndex at = Grid->currentIndex();
    return at.isValid() ? at.row() : -1;
}

void DetailsFrm::Grid_MouseDown(int row) {
    // A row outside the samples falls back to the first one: with 500 samples, rows 0 to 499 are
    // kept and 500 becomes 0. The cursor is reset even when there are no samples and nothing is
    // drawn.
    cursorIndex_ = (row < 0 || row > dive_.SampleCount() - 1) ? 0 : row;
    if (dive_.Samples.empty()) return;
    graph_->Detail_ReDrawGraph();
    graph_->KeyDown_Detail_PointGrid(cursorIndex_);
    graph_->FocusGraph();
}

void DetailsFrm::keyPressEvent(QKeyEvent* event) {
    const int count = dive_.SampleCount();
    int moved = cursorIndex_;
    if (event->key() == Qt::Key_Left && cursorIndex_ > 0) moved = cursorIndex_ - 1;
    if (event->key() == Qt::Key_Right && cursorIndex_ < count - 1) moved = cursorIndex_ + 1;
    // The key changed nothing: it was another key, or the cursor is at that end of the dive. The
    // base class gets it then. With no samples count - 1 is -1, so neither arrow can move and
    // Samples is not indexed below.
    if (moved == cursorIndex_) {
        navigation::ViewForm::keyPressEvent(event);
        return;
    }
    cursorIndex_ = moved;
    Guarded(this, [this] {
        graph_->Detail_ReDrawGraph();
        graph_->Detail_PointGrid(dive_.Samples[cursorIndex_].Time);
    });
}

bool DetailsFrm::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        // The table hands the keyboard on to the graph, unless another window took it
        // or Tab moved it on: Tab and Shift+Tab go through the view's controls.
        const auto reason = event->type() == QEvent::FocusOut ? static_cast<QFocusEvent*>(event)->reason()
                                                              : Qt::OtherFocusReason;
        if (watched == Grid && event->type() == QEvent::FocusOut && reason != Qt::TabFocusReason &&
            reason != Qt::BacktabFocusReason) {
            // During FocusOut the new focus widget is not settled, so the check waits for the next
            // turn of the event loop. The graph takes the keyboard if nothing has it or another
            // widget of this view does.
            QTimer::singleShot(0, this, [this] {
                QWidget* now = QApplication::focusWidget();
                if (!now || (isAncestorOf(now) && now != Grid)) graph_->FocusGraph();
            });
        }
        return navigation::ViewForm::eventFilter(watched, event);
    });
}

// The two branches meet: 1169 pixels give 1024, and from 1170 on the width stays at 1025, which is
// 1170 - 145.
int DetailsFrm::GridWidthForScreen(int screenPixels) {
    return screenPixels < 1170 ? screenPixels - 145 : kWideGrid;
}

void DetailsFrm::resizeEvent(QResizeEvent* event) {
    navigation::ViewForm::resizeEvent(event);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : width();
    Header->setGeometry(0, 0, width(), kHeaderHeight);
    Frame1->setGeometry(0, kGridTop, width(), std::max(0, height() - kGridTop));
    Label4->resize(std::max(100, width() - 16), 48);
    // The table's width follows the screen, not the form, so resizing the window does not change
    // it. The CSV button ends flush with its right edge: on a 1024 pixel screen the table is 879
    // wide and the button starts at 854.
    const int gridWidth = GridWidthForScreen(screenWidth);
    Grid->setGeometry(0, kGridTop, gridWidth, kGridHeight);
    csvCmd->move(gridWidth - csvCmd->width(), kButtonTop);
}

// ---- marks ----

void DetailsFrm::LoadBookmarksandPics(int which) { marks_->LoadBookmarksandPics(which); }
void DetailsFrm::ShowHideBookMarks(bool show) { marks_->ShowHideBookMarks(show); }
void DetailsFrm::ShowHidePics(bool show) { marks_->ShowHidePics(show); }
void DetailsFrm::HidePreviewPhoto() { marks_->HidePreviewPhoto(); }
void DetailsFrm::OpenAddPopup(const QPoint& globalPos) { marks_->OpenAddPopup(globalPos); }
void DetailsFrm::MnuAddBookmark() { marks_->MnuAddBookmark(); }
void DetailsFrm::MnuAddPhoto() { marks_->MnuAddPhoto(); }
void DetailsFrm::mnuDeletePhotoBookmark() { marks_->mnuDeletePhotoBookmark(); }
void DetailsFrm::UnloadPhotoBookMark() { marks_->UnloadPhotoBookMark(); }

// ---- export ----

SampleTable DetailsFrm::TableContents() const {
    SampleTable table;
    std::vector<int> shown;
    for (int c = 0; c < kColumnCount; ++c) {
        if (Grid->isColumnHidden(c)) continue;
        // Keeps the model's numbers of the visible columns, so that headers and cells come out in
        // the same order. With columns 0, 1 and 3 shown, every row has three cells.
        shown.push_back(c);
        table.headers << gridModel_->Heads().value(c);
    }
    for (int r = 0; r < gridModel_->rowCount(); ++r) {
        QStringList row;
        for (int c : shown) row << gridModel_->Text(r, c);
        table.rows << row;
    }
    return table;
}

// The arguments are copied because remove() changes the string it is called on. "2004/03/15" and
// "14:05" give "20040315_1405", which has no slash or colon to upset a file name.
QString DetailsFrm::ExportBaseName(const QString& diveDate, const QString& diveTime) {
    QString date = diveDate;
    QString time = diveTime;
    return date.remove(u'/') + u'_' + time.remove(u':');
}

bool DetailsFrm::WriteExport(int kind, const QString& path) {
    QString error;
    bool written = false;
    switch (kind) {
    case kExportCsv:
        written = WriteSampleCsv(path, TableContents(), &error);
        break;
    case kExportHtml:
        written = WriteSampleHtml(path, GetText(224), TableContents(), &error);
        break;
    case kExportXml:
        written = WriteSampleXml(path, GetText(224), TableContents(), &error);
        break;
    // A kind without a writer returns false with no message; the error box below is for a writer
    // that failed.
    default:
        return false;
    }
    if (!written) {
        platform::DialogRequest request;
        request.kind = platform::DialogKind::SystemMessage;
        request.style = platform::MsgStyle::Error;
        request.title = GetText(205);
        request.text = path + QStringLiteral("\n") + error;
        platform::Dialogs::Current().Ask(request);
    }
    return written;
}

void DetailsFrm::csvCmd_Click() {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SaveFile;
    request.directory = platform::ProgramDir();
    request.filter = QStringLiteral("CSV Files (*.csv)");
    const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
    // A cancelled dialog or a blank name writes nothing. Unlike Exporting, this command does not
    // reload the dive, so the cursor and selection stay where they are.
    if (!answer.accepted || answer.text.trimmed().isEmpty()) return;
    WriteExport(kExportCsv, answer.text);
}

void DetailsFrm::Exporting(int kind) {
    // The range test also protects the two arrays, which are indexed from kExportCsv: kind 3 takes
    // entry 1, the HTML one. Kinds outside the range go straight to the reload.
    if (kind >= kExportCsv && kind <= kExportXml) {
        static const char* const kFilters[] = {"CVS file (*.cvs)", "HTML file (*.html)", "XML file (*.xml)"};
        static const char* const kExtensions[] = {".cvs", ".html", ".xml"};
        const DiveFacts facts = CurrentDiveFacts();
        platform::DialogRequest request;
        request.kind = platform::DialogKind::SaveFile;
        request.directory = platform::ProgramDir();
        request.filter = QString::fromLatin1(kFilters[kind - kExportCsv]);
        request.defaultText =
            ExportBaseName(facts.DiveDate, facts.DiveTime) + QString::fromLatin1(kExtensions[kind - kExportCsv]);
        // The order of the conditions below matters: the file is written inside the test, for all
        // three kinds, and the comparison with kExportHtml comes last, so that a page opens only
        // after it was written.
        const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
        // Cancel writes nothing, whatever name the dialog was given.
        if (answer.accepted && !answer.text.trimmed().isEmpty() && WriteExport(kind, answer.text) &&
            kind == kExportHtml)
            platform::Desktop::Current().OpenUrl(QUrl::fromLocalFile(answer.text));
    }
    Detail_Initinfo();
}

}  // namespace profileview
