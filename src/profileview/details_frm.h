#pragma once
// The profile view, the main window's Details view (view 6): the sample table across
// the top, the profile graph with its command bar and the simulated dive computer
// display below it, the bookmark and photo marks on the graph, and a message frame that
// covers the view when a dive has no profile to show. The view never moves the dive
// cursor; the main window reloads it (InitInfo) after every change of the current dive.
//
// The form owns the samples and the cursor; the graph side (made by the factory) draws
// them. Viewing writes nothing to the log; only the note and photo commands do.
#include "navigation/view_form.h"
#include "profileview/profile_form.h"
#include "profileview/sample_export.h"

#include <array>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QToolButton;
class QTreeView;

namespace platform {
class RowModel;
}

namespace profileview {

class ProfileMarks;

// Kinds of Exporting.
enum ExportKind : int { kExportSpreadsheet = 1, kExportCsv = 2, kExportHtml = 3, kExportXml = 4 };

class DetailsFrm : public navigation::ViewForm, public ProfileFormHooks {
    Q_OBJECT
public:
    using GraphFactory = std::function<std::unique_ptr<ProfileGraphSide>(ProfileFormHooks&, QWidget*)>;

    explicit DetailsFrm(QWidget* parent = nullptr, GraphFactory makeGraph = CreateProfileGraphSide);
    ~DetailsFrm() override;

    int ViewNumber() const override { return navigation::kDetails; }
    QString Caption() const override;
    // The first call opens the view (Form_Load); every later one reopens the profile
    // of the current dive (Detail_Initinfo).
    void InitInfo() override;
    void ReloadCaptions() override;

    // ProfileFormHooks.
    const ProfileDive& Dive() const override { return dive_; }
    int CursorIndex() const override { return cursorIndex_; }
    void SetCursorIndex(int index) override { cursorIndex_ = index; }
    void SelectTableRow(int row) override;
    int TableCurrentRow() const override;
    void LoadBookmarksandPics(int which) override;
    void ShowHideBookMarks(bool show) override;
    void ShowHidePics(bool show) override;
    void HidePreviewPhoto() override;
    void OpenAddPopup(const QPoint& globalPos) override;
    void Detail_Initinfo() override;

    void Form_Load();
    void ShowAll();
    void HideAll();

    // Commands of the main window's popups (invoked by name) and of the export menu.
    Q_INVOKABLE void MnuAddBookmark();
    Q_INVOKABLE void MnuAddPhoto();
    Q_INVOKABLE void mnuDeletePhotoBookmark();
    Q_INVOKABLE void UnloadPhotoBookMark();
    // kind 2 comma-separated (".cvs"), 3 HTML (opened afterwards), 4 XML; then the
    // profile is reopened, whatever the kind. Kind 1 (spreadsheet) writes nothing.
    Q_INVOKABLE void Exporting(int kind);
    // The table's CSV button: a ".csv" file, the view keeps its state.
    void csvCmd_Click();

    // The shown columns of the table with their captions, and every row's cells.
    SampleTable TableContents() const;
    // "yyyymmdd_hhmm" of the current dive, the name an export proposes.
    static QString ExportBaseName(const QString& diveDate, const QString& diveTime);
    // Width in pixels of the sample table on a screen that many pixels wide.
    static int GridWidthForScreen(int screenPixels);

    ProfileMarks& Marks() { return *marks_; }
    ProfileGraphSide& GraphSide() { return *graph_; }

    QLabel* Header;
    QFrame* Frame1;
    QLabel* Label4;
    QTreeView* Grid;
    QToolButton* csvCmd;
    // Designer widths of the 15 columns (index c - 1), saved when the view opens.
    std::array<int, kColumnCount> SavedColWidths{};

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitContents();
    void Detail_InitArr(const DiveFacts& facts);
    void ApplyColumns();
    void FillTable();
    void ShowMessageFrame(int textNumber);
    void Grid_MouseDown(int row);
    bool WriteExport(int kind, const QString& path);

    std::unique_ptr<ProfileGraphSide> graph_;
    std::unique_ptr<ProfileMarks> marks_;
    platform::RowModel* gridModel_ = nullptr;   // the rows of Grid
    ProfileDive dive_;
    int cursorIndex_ = 0;
    bool loaded_ = false;
};

}  // namespace profileview
