#pragma once
// The update checker's window: the welcome page, the product list with the offered
// release, the download with its progress, the release notes and, for firmware, the
// agreement frame. A background run stays hidden until it has judged the update list
// and then asks through PopupFrm. Nothing downloaded is handed on before its size (and
// checksum, where the list gives one) is checked, it is saved in the private download
// folder, the diver has agreed and the running dive log has closed itself.
#include "updatechecker/command_line.h"
#include "updatechecker/quit_request.h"
#include "updatechecker/update_list.h"
#include "updatechecker/update_reader.h"

#include <QUrl>
#include <QWidget>

class PopupFrm;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTreeWidget;
class QTreeWidgetItem;

class frm_Nimbrel : public QWidget {
    Q_OBJECT
public:
    explicit frm_Nimbrel(NimbrelModule::CheckerCommandLine line, QWidget* parent = nullptr);
    ~frm_Nimbrel() override;

    // The start-up: false when the program ended at once (a product code in neither table).
    bool Form_Load();
    bool InitContents();

    // Commands.
    void cmdNext_Click();
    void cmdDownload_Click();
    void AgreeCmd_Click() { cmdDownload_Click(); }
    void DisagreeCmd_Click();
    void cmdNote_Click();
    void cmdEnd_Click();
    void ReadNextCmd_Click();
    void ReadPrevCmd_Click();
    void PrintCmd_Click();

    void LoadUpdateList(bool parse);

    bool IsEnded() const { return ended_; }
    // The firmware updater: "Kestrova" beside this program, unless UpdaterProgram names
    // another (tests do).
    static QString UpdaterPath();
    static inline QString UpdaterProgram;
    // Its arguments, one per field: file, launch token, title, language code, e-mail.
    QStringList UpdaterArguments() const;
    void FitProgressColumns();

    // The checker state.
    NimbrelModule::CheckerCommandLine Line;
    int ProductRow = 0;
    QString ProductName;
    QUrl ListURL;
    QUrl AgreementURL;
    bool NotesPageShown = false;
    bool Downloading = false;
    bool ReadingAgreement = false;
    QByteArray ReceivedText;
    qint64 ExpectedSize = 0;
    QUrl DownloadURL;
    QString TargetFile;
    QString NotesFile;
    bool PopupPrepared = false;
    bool NoUpdateFound = true;
    bool CheckerPopupAccepted = false;
    NimbrelModule::UpdateRecord Record;
    // A tray icon was asked for (it exists only where the desktop has a tray).
    bool TrayWanted = false;

    // Controls.
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lbWelcome;
    QLabel* lbNote;
    QTreeWidget* lstProduct;
    QLabel* lbProgress;
    QProgressBar* pBar;
    QLabel* lbNote2;
    QPushButton* cmdNote;
    QPushButton* cmdDownload;
    QGroupBox* EUAFrame;
    QPlainTextEdit* DetailsTxt;
    QPlainTextEdit* AgreementTxt;
    QPushButton* ReadPrevCmd;
    QPushButton* ReadNextCmd;
    QPushButton* PrintCmd;
    QPushButton* cmdBack;
    QPushButton* cmdNext;
    QPushButton* cmdEnd;
    QPushButton* AgreeCmd;
    QPushButton* DisagreeCmd;

signals:
    // The run is over; main() quits on it.
    void Ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape leaves the window as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetCaptions();
    void FitColumnHeads();
    bool DownloadCheckable() const;
    void StartRead(const QUrl& url, qint64 maxBytes);
    void OnProgress(qint64 received, const QString& status);
    void OnFailed(const QString& reason);
    void OnComplete(const QByteArray& body);
    void AgreementArrived(const QByteArray& body);
    void BackgroundDecision();
    void PreparePopup(const QString& title, const QString& label);
    void ShowTray();
    void WriteNotes();
    void DownloadComplete(const QByteArray& body);
    void OnQuitAnswer(QuitRequest::Outcome outcome);
    void HandOver();
    void EndPath();
    void Message(const QString& text, int style, const QString& title);

    NimbrelModule::UpdateReader reader_;
    QuitRequest::QuitClient quit_;
    QSystemTrayIcon* SysTray = nullptr;
    PopupFrm* popup_ = nullptr;
    QString popupTitle_, popupLabel_;
    QTreeWidgetItem* progressRow_ = nullptr;
    bool ended_ = false;
};
