#pragma once
// The transfer window: the one window through which the program talks to a dive
// computer. The main window opens it modally in one of three transfer modes (1 read
// the device's settings, 2 write settings to it, 3 download dives). It owns the link on
// the transfer thread, the command bar, the dives list in which the diver ticks the
// dives to save, the keep-awake and close timers. What a mode does is its flow
// (TransferFlow, comm_flows.h): the window starts the flow of its mode and lends it
// its widgets. What a link family does differently is its driver (LinkFamilyDriver), so
// every family runs the same flows in the same window.
//
// Every exchange with the device runs on the transfer thread; the window thread only
// starts them and handles their results, so the window keeps answering while the
// device is read. The log, the language texts and the widgets are touched on the
// window thread only. The window is left only through CloseSession (the Close command
// and the flows' ends), which puts the device to sleep once the running exchange has
// ended.
#include "devicelink/dive_list_family3.h"
#include "devicelink/link_family3.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/memory_image.h"
#include "devicelink/settings_family3.h"

#include <QDialog>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimer;
class QTreeView;

namespace platform {
class CommandBar;
class TickTreeModel;
}

namespace devicelink {

class TransferThread;
class TransferFlow;
class DownloadFlow;
class ReadSettingsFlow;
class WriteSettingsFlow;

class CommFrm : public QDialog {
    Q_OBJECT
public:
    enum Mode { kReadSettings = 1, kWriteSettings = 2, kDownload = 3 };

    // Loads the window for the model of MDI_Module::Nav().SelectedModelName (which is
    // turned into upper case): tests the interface cable and puts a device that may
    // still be awake to sleep.
    explicit CommFrm(int transferMode, QWidget* parent = nullptr);
    ~CommFrm() override;

    // The main window's entry: sets Nav().TransferMode, shows the window modally
    // through platform::Dialogs and returns when it has closed. firstDiveId, when
    // given, receives the DIVEID of the first dive the window stored (-1 for none).
    static int RunTransfer(int transferMode, QWidget* parent, qint32* firstDiveId = nullptr);

    // --- Controls (objectName = the name) ---------------------------------------------
    platform::CommandBar* Cmd = nullptr;   // keys Close, TestInterface, Help, SaveDives, SelectOpt
                                           // (SelectAll, SelectNew, SelectNone), Start, Message
    QProgressBar* Progress = nullptr;      // on the command bar
    QGroupBox* Frame1 = nullptr;           // connection instructions (label Lbl)
    QLabel* Lbl = nullptr;
    QGroupBox* Frame2 = nullptr;           // save instructions (label SaveLbl)
    QLabel* SaveLbl = nullptr;
    QLabel* Label3 = nullptr;
    QTreeView* DivesList = nullptr;        // dive rows with check boxes, status rows below them
    platform::TickTreeModel* DivesModel = nullptr;   // the rows of DivesList, keyed by dive number n
    QTimer* CloseTimer = nullptr;
    QTimer* SetAwakeTimer = nullptr;

    // --- State ---------------------------------------------------------------------------
    int TransferMode() const { return transferMode_; }
    int DCModelID() const { return dcModelId_; }
    int LinkFamily() const { return linkFamily_; }
    bool InterfaceFound() const { return interfaceFound_; }
    bool WakeUpOK() const { return wakeUpOK_; }
    qint32 DeviceSerialNo() const { return deviceSerialNo_; }
    QString CurrentFirmwareRev() const { return firmwareRev_; }
    const MemoryImage& Image() const { return *image_; }
    const DiveEntryTable& DiveEntries() const { return entries_; }
    LinkFlags& Flags() { return flags_; }
    // An exchange or a flow is running (the close step waits for it).
    bool TransferRunning() const;
    // The window has put the device to sleep and unloaded.
    bool Unloaded() const { return unloaded_; }
    // DIVEID of the first dive stored through this window; -1 while none is.
    qint32 FirstSavedDiveId() const { return firstSavedDiveId_; }
    // Notes a dive stored through this window (the first one is kept).
    void DiveSaved(qint32 diveId) {
        if (firstSavedDiveId_ < 0 && diveId > 0) firstSavedDiveId_ = diveId;
    }

    // --- Window routines -----------------------------------------------------------------
    void ShowStatus(const QString& text);
    // Percentage (n * 100) / m, shown as text 544 followed by it and "%".
    void ShowProgress(int n, int m);
    void PutOnTop();
    void UnDoPutOnTop();
    // Shows a message box (texts by number, style as the program's message box) with
    // the window out of its topmost state while it is shown, parented to the window.
    int Message(int textNumber, int style, int titleNumber);
    int Message(const QString& text, int style, int titleNumber);
    void SetProgressVisible(bool visible);
    // True when the log holds the dive of entry n (0-based) of this device.
    bool IsDiveExisted(int n) const;

    // --- The dives list: row i in list order, dive n by its number ---------------------
    int DiveRowCount() const;
    QString DiveRowText(int i) const;
    int DiveRowKey(int i) const;
    bool HasDiveRow(int n) const;
    QString DiveText(int n) const;
    Qt::CheckState DiveCheckState(int n) const;
    // Ticks or unticks dive n as the diver's click does (its status row follows).
    void SetDiveCheckState(int n, Qt::CheckState state);
    bool IsDiveDisabled(int n) const;
    void SetDiveDisabled(int n, bool disabled);
    bool HasStatusRow(int n) const;
    QString StatusText(int n) const;
    // Lists the dives, in that order, none ticked.
    void ListDives(const QList<DivesListRow>& rows);

Q_SIGNALS:
    void Closed();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Reporter;
    // Marks changes of the list made by the program: they add and remove no status rows.
    struct ListUpdate {
        explicit ListUpdate(CommFrm& f) : frm(f) { ++frm.listUpdates_; }
        ~ListUpdate() { --frm.listUpdates_; }
        CommFrm& frm;
    };
    friend class TransferFlow;
    friend class DownloadFlow;
    friend class ReadSettingsFlow;
    friend class WriteSettingsFlow;

    void Form_Load();
    void Cmd_ItemClick(const QString& key);
    void DivesList_ItemChanged(int row);
    void CloseTimer_Timer();
    void SetAwakeTimer_Timer();

    void SelectAllDives();
    void SelectNoDives();
    void SelectNewDives();
    void CloseSession();
    void ShowCommHelp();
    void StartTransfer();
    void TestInterface(bool atLoad);
    void InterfaceTested(bool found, bool atLoad);

    // The status row of dive n gets the text.
    void SetStatusRow(int n, const QString& text);
    // The number n of dive row i; the key of a status row is n + 1000.
    int RowKey(int i) const;
    bool Ticked(int i) const;

    // Takes in what a wake-up found (its messages shown, the model it named kept).
    void Woken(const WakeResult& wake);
    // A failed wake-up: the window stays open only for a device recognised earlier.
    void WakeUpFailed();
    // Frame1 (connection) or Frame2 with the list (saving).
    void ShowInstructions(bool connection);
    void SetTopmost(bool on);

    QAction* progressTool_ = nullptr;

    int transferMode_;
    int dcModelId_ = 0;
    int linkFamily_ = 3;
    std::unique_ptr<LinkFamilyDriver> driver_;   // what the transfers of the model's family do
    QString selectedModelName_;
    std::unique_ptr<MemoryImage> image_;
    DiveEntryTable entries_;
    LinkFlags flags_;
    bool interfaceFound_ = false;
    bool interfaceTestPending_ = false;
    bool startAfterTest_ = false;
    bool wakeUpOK_ = false;
    std::unique_ptr<TransferFlow> flow_;   // the flow of the mode, made by Start
    bool closing_ = false;
    bool unloaded_ = false;
    bool topmost_ = false;
    int listUpdates_ = 0;        // programmatic changes of the list under way
    QString deviceModelName_;    // families 1 and 2 only; a family-3 wake-up never sets it
    qint32 deviceSerialNo_ = 0;
    QString firmwareRev_ = QStringLiteral("  ");
    qint32 firstSavedDiveId_ = -1;

    std::unique_ptr<Reporter> reporter_;
    std::unique_ptr<TransferThread> transfer_;   // declared last: stopped first
};

}  // namespace devicelink
