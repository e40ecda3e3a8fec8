#pragma once
// The import dialog: the one way into the three imports. It asks for a file and
// goes by its extension: an older Access log (.mdb) becomes new logs, one per chosen
// diver; another log of this program (.dlg) is merged into the open log; a DL7 file
// (.zxu) is read into the open log.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace db {
class Database;
}

namespace exchange {

class AccessTables;

// What the dialog needs of the main window above it.
struct ImportHooks {
    // After dives were added to the open log: renumber and reopen the dive cursor.
    std::function<void()> afterDivesAdded;
    // True when a typed log name may become a file of the Logs folder.
    std::function<bool(const QString&)> isPlainLogName;
    // The log file open in the main window.
    std::function<QString()> openLogFile;
};

class ImportDataFrm : public QDialog {
    Q_OBJECT
public:
    explicit ImportDataFrm(ImportHooks hooks, QWidget* parent = nullptr);
    ~ImportDataFrm() override;

    // Makes a fresh dialog, runs its start-up and shows it modally while it has
    // something to show.
    static void Show(ImportHooks hooks, QWidget* parent = nullptr);

    // The start-up: the file choice and the dispatch on the extension.
    void Form_Load();
    bool Unloaded() const { return unloaded_; }

    QComboBox* Diver = nullptr;      // the divers of an older log
    QLabel* DiverLabel = nullptr;
    QPushButton* OKCmd = nullptr;
    QPushButton* SmartUI2 = nullptr; // Cancel
    QPushButton* CloseCmd = nullptr;
    QTimer* Timer1 = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* Label1 = nullptr;
    QStringList LogFile;             // the new logs made while the dialog is open

    std::int32_t SelectedUserID = 0;
    QString SelectedDiverName;
    bool HasDataTypeColumn = true;
    QString SourceFolder;

    // The .mdb path on tables already open (the file's, or tables made in memory).
    void LoadAccessTables(std::unique_ptr<AccessTables> older);

    // The DL7 file at path into the open log, with progress and Cancel.
    void ImportZXUtoDLG(const QString& path);

    void SmartUI1_ItemSelected();
    void OKCmd_Click();
    void SmartUI2_Click();
    void CloseCmd_Click();
    void Timer1_Timer();

protected:
    // Escape does what the visible button does: the window is left only through them.
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Host;
    void Unload();
    void LoadMdb(const QString& path);
    // The merge of another log (MergeLog), with the dialog showing its progress and then
    // only Close; it first makes the deciphered working copy of the chosen file.
    void ImportDLGtoDLG(const QString& path);
    void SelectFirstDiver();
    void FinishCancel();

    ImportHooks hooks_;
    bool unloaded_ = false;
    bool stopRequested_ = false;
    bool importing_ = false;
    bool merging_ = false;     // another log is being merged
    bool mergeStop_ = false;   // and the diver asked to stop it
    std::unique_ptr<AccessTables> older_;
    std::atomic<bool>* dl7Stop_ = nullptr;  // set while a DL7 file is read
};

}  // namespace exchange
