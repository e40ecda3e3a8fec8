#pragma once
// The export dialog: the dives of the log with a tick each, the file format (text
// report or DL7), the text report's delimiter, Select All/None, the two archive
// folders, and OK, which writes one file per ticked dive into the format's export
// folder. A dive that could not be exported is named in the closing message and its
// row stays ticked; every other row that was exported is unticked.
#include <QDialog>
#include <QString>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolBar;
class QToolButton;
class QTreeView;
namespace platform {
class RowModel;
}

namespace exchange {

class DelimiterOption : public QDialog {
    Q_OBJECT
public:
    // The list columns.
    enum Column { kLtd = 0, kDate, kTime, kDiveNo, kModel, kSelect, kDiveId, kModelId, kSerialNo, kSpare };

    // Loading: captions, comma delimiter, text format, every dive of the log listed,
    // none ticked. Needs the open log.
    explicit DelimiterOption(QWidget* parent = nullptr);

    // Shows a fresh dialog modally until Cancel.
    static void Run(QWidget* parent = nullptr);

    void LoadAllDives();
    void EnableAllDCData();
    void DisableIncompatibleDCData();

    void FileOpt_Click(int index);
    void tbar_ButtonClick(int index);
    void mnuAll_Click();
    void mnuNone_Click();
    void mnuTXT_Click();
    void mnuZXU_Click();
    void OKCmd_Click();
    void SmartUI1_Click();

    // The row's tick.
    bool IsTicked(int row) const;
    void SetTicked(int row, bool ticked);
    int RowCount() const;
    // The text of a row's cell, made if the row was not shown yet.
    QString RowText(int row, Column column) const;

    // The delimiter of the running or last export ("" after Cancel).
    static inline QString ExportDelimiter;
    // The folder of the running or last export.
    static inline QString ExportFolder;

    QLabel* XPFrm;
    QToolBar* tbar;
    QToolButton* tbarItem[4];
    QTreeView* NewGrid;
    platform::RowModel* NewGridModel;
    QGroupBox* Frame1;
    QRadioButton* FileOpt[2];
    QGroupBox* Frame2;
    QRadioButton* DelimiterOpt[3];
    QPushButton* OKCmd;
    QPushButton* SmartUI1;
    QMenu* mnuSelect;
    QAction* mnuAll;
    QAction* mnuNone;
    QMenu* mnuArchive;
    QAction* mnuTXT;
    QAction* mnuZXU;

private:
    // Fills the list from the query; a query without dives leaves the list as it is
    // and returns false.
    bool FillList(const QString& where);
    void OpenArchiveFolder(bool text);
};

}  // namespace exchange
