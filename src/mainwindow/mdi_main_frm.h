#pragma once
// The main window of the dive log: the parent window of every view, with the top
// command bar SmartUI1 (log, print, units, help and dive commands), the left view bar
// SmartBar, the status bar SmartStatusBar, the popup menus the views open and the
// notification-area icon. It starts the program (Start), opens, creates, backs up and
// restores logs, dispatches every command of its bars, and ends the program through
// its exit sequence. The views reach it only through navigation::FrameHost; the log
// store only through logstore::OpeningHost.
//
// "The program ends" here means: the window stops taking commands, hides, and raises
// EndRequested once; main() quits the event loop on it. Nothing ends the process from
// inside the library.
#include "logstore/log_store.h"
#include "navigation/view_form.h"

#include <QLocale>
#include <QMargins>
#include <QRect>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;
class QSystemTrayIcon;

namespace platform {
class CommandBar;
}

class MDI_MainFrm : public QMainWindow, public navigation::FrameHost, public logstore::OpeningHost {
    Q_OBJECT
public:
    // views: how to make each view (view number -> factory). The window installs itself
    // as the FrameHost for its lifetime.
    explicit MDI_MainFrm(navigation::ViewTable views, QWidget* parent = nullptr);
    ~MDI_MainFrm() override;

    // Runs the start-up (MDIForm_Initialize, then MDIForm_Load). True when a log is open
    // and the Personal view shown; false when the program ended during start-up.
    bool Start();
    // True once the program has ended (EndRequested was raised).
    bool IsEnded() const { return ended_; }

    // Start-up.
    void MDIForm_Initialize();
    void MDIForm_Load();
    void GetLastUser();

    // The exit sequence: registry values, the shown view's edits, write-back of the
    // working copy, the backup offer, then the end of the program.
    void mnuExit_Click();

    // Log commands.
    void OpenDiveLog();
    void CreateNewDiveLog();
    void BackUpDiveLog();
    void RestoreDiveLog();
    void CreateNewUser();

    // The command dispatcher of the top bar and the click handler of the view bar.
    void SmartUI1_ItemClick(const QString& key);
    void SmartBar_ItemClick(const QString& key);

    // Menus and commands that hand over to other windows.
    void mnuAbout_Click();
    void mnuContent_Click();
    void mnuTech_Click();
    void mnuHowto();
    void mnuImport_Click();
    void mnuRestoreLog_Click();
    void mnuNimbrel_Click();
    void ShowGoogleMaps();
    void PrintLog();
    void ExportData();
    void DeleteAllDives();
    void PopupMenu_Location_Add_Click();
    void PopupMenu_Location_Delete_Click();
    void PopupMenu_Details_AddMemo_Click();
    void PopupMenu_Details_AddPhoto_Click();
    void mnuDetails_Delete_Click();

    // Captions.
    void Load_MDI_MainFrm_Contents();
    void Load_Language_Menu();
    void ReloadContents();
    void SysTray_LeftButtonClick();

    // A typed log name that may become a file in the Logs folder: not empty, and without
    // "/", "\", ".." or control characters.
    static bool IsPlainLogName(const QString& name);
    // The view form a child window holds (inside its scroll area).
    static navigation::ViewForm* FormOf(QMdiSubWindow* sub);
    // The size a view's form takes at least: its layout's minimum, or where its
    // controls lie.
    static QSize FormExtent(const QWidget& form);
    // Where the main window opens (its inner area): the stored place when it fits in
    // the free area less the frame, else 1280 x 800 in the middle when that fits, else
    // the whole free area with maximized set.
    static QRect StartGeometry(const QRect& available, const QRect& stored, const QMargins& frame, bool* maximized);
    // Opens the window on the screen as StartGeometry says; StorePlace remembers a
    // normal window's place for the next start.
    void ShowOnScreen();
    // The captions of a view's form made readable, and its least size taken again.
    void FitView(QWidget* form);
    void StorePlace();
    // The program's language (1 to 8) for a desktop language: the one of the eight that
    // speaks it, English otherwise.
    static int LanguageForLocale(const QLocale& locale);
    // The program's language for the desktop's settings, read through env (a variable's
    // value, empty when unset): the first entry of the LANGUAGE list that is one of the
    // eight, then the messages locale (LC_ALL, else LC_MESSAGES, else LANG); "C" and
    // "POSIX" name no language; English when nothing names one of the eight.
    static int LanguageForEnvironment(const std::function<QString(const char*)>& env);
    // The help page of a topic: 0 the contents, 16 technical support, 37 how-to.
    QString HelpPage(int topic) const;

    // The bars, the status bar and the child-window area.
    platform::CommandBar* SmartUI1;
    platform::CommandBar* SmartBar;
    QStatusBar* SmartStatusBar;
    QMdiArea* MdiArea;
    // The notification-area icon; nullptr where the desktop has no notification area.
    QSystemTrayIcon* SysTray = nullptr;
    QMenu* PopupMenu_Location_AddDelete;
    QMenu* PopupMenu_Details;
    QMenu* PopupMenu_Details_Delete;

    // The folder of the help pages (index.html, support.html, howto.html).
    QString HelpFilePath;

    // navigation::FrameHost
    void SetMainCaption(const QString& caption) override;
    void SetBusy(bool busy) override;
    void SetToolVisible(const QString& key, bool visible) override;
    void SetToolEnabled(const QString& key, bool enabled) override;
    void SetToolChecked(const QString& key, bool checked) override;
    void SetLtdText(const QString& text) override;
    void SetViewBarItemSelected(const QString& key, bool selected) override;
    navigation::ViewForm* CurrentViewForm() override;
    navigation::ViewForm* ShowViewForm(int view) override;
    void UnloadViewForm(int view) override;
    void SetStatusPanel(const QString& key, const QString& text, bool visible) override;
    void SetStatusBarVisible(bool visible) override;

    // logstore::OpeningHost
    void LeaveOpenView() override;
    void ResetNavigation() override;
    void HideDiveTools() override;
    void ClearLtdTool() override;
    void DeselectPersonal() override;
    void RenumberLifetimeDives() override;

Q_SIGNALS:
    // Raised once, when the program ends.
    void EndRequested();

protected:
    // Closing by the title bar runs the exit sequence instead.
    void closeEvent(QCloseEvent* event) override;

private:
    struct ProgramEnd {};
    // Ends the program: nothing after it runs in the command that called it.
    [[noreturn]] void EndProgram();
    // Runs one command from an event: ignores it once the program has ended, turns an
    // end of the program into EndRequested and reports an unexpected failure.
    void Guarded(const std::function<void()>& command);

    void BuildTopBar();
    void BuildViewBar();
    void BuildStatusBar();
    void BuildMenus();
    void BuildTrayIcon();
    void LtdDropDown();

    // After a log was opened or created: the cursor, the Personal view, the moves.
    void ShowOpenedLog();
    // The steps of OpenDiveLog, which repeat themselves on "yes" to question 359.
    void OpenDiveLogSteps();
    // Opens the log that was open before a failed open or create, so the program never
    // runs on without a log; ends the program when that fails too.
    void ReopenPreviousLog(const QString& path);

    // The four moves, Save, Add Dive, Delete Dive, Metric and Imperial.
    void MoveCommand(const QString& key);
    void SaveCommand();
    void AddDiveCommand();
    void DownloadDives();
    // Read Settings (mode 1) and Write Settings (mode 2) from the Dive Computer view: the
    // transfer window runs while the main window waits minimised; afterwards the view
    // shows the device's row. A write whose save was refused sends nothing.
    void SettingsTransfer(int transferMode);
    void DeleteDiveCommand();
    void UnitsCommand(std::uint8_t unitFlag);
    void LanguageCommand(const QString& key);
    void NotAvailable(const QString& what);

    navigation::ViewTable views_;
    std::map<int, QPointer<QMdiSubWindow>> loaded_;   // view number -> its child window
    int active_ = 0;                                  // view number shown last
    std::map<QString, QLabel*> panels_;
    bool ended_ = false;
    int depth_ = 0;
};
