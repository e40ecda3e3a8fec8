#pragma once
// MFUMain, the one window of Kestrova: the command line, the firmware file's check,
// the instruction page, the task list, Next, Back and Close with the profile recovery
// and the hand-back to the main program. The device exchanges run on the transfer
// thread; the window stays free and a busy guard keeps Back and Next inert until an
// update has returned.
#include "firmwareloader/firmware_file.h"
#include "firmwareloader/update_report.h"
#include "firmwareloader/update_sequence.h"

#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace devicelink {
class TransferThread;
struct LinkFlags;
}

namespace firmwareloader {

// The command line of Kestrova: one argument split at "|".
struct UpdaterCommandLine {
    bool valid = false;            // at least two fields and the right launch token
    QString firmwareFilePath;
    QString callerTitle;
    int languageColumn = 1;
    QString email;
};
// The update checker hands each field over as an argument of its own (firmware file,
// launch token, caller's title, language code, e-mail address), so that a field may
// hold any character. One argument alone is the earlier form: the fields joined by "|".
UpdaterCommandLine ParseCommandLine(const QStringList& arguments, const QString& launchToken);
UpdaterCommandLine ParseCommandLine(const QString& argument, const QString& launchToken);
// The launch token of the settings ([Secrets] LaunchToken; shipped default in secrets.ini).
QString LaunchToken();
// The program of the edition whose title matches (any case); "" when none does.
QString EditionProgram(const QString& callerTitle);
// The argument handed to the main program: model|serial|revision|build.
QString HandBackArgument(int modelId, int serial, const QString& revision, int build);

class MFUMain : public QWidget, public TaskSink {
public:
    explicit MFUMain(QWidget* parent = nullptr);
    ~MFUMain() override;

    // Form_Load: false when the program is to end at once (a command line that is not
    // the update checker's, or a firmware file that cannot be used: a box has said
    // why, and the dive log was started again). The arguments after the program's name.
    bool Form_Load(const QStringList& arguments);
    bool Form_Load(const QString& argument);
    void NextCmd_Click();
    void BackCmd_Click();
    void CloseCmd_Click();

    // TaskSink (any thread)
    void InsertTaskList(TaskIcon icon, const QString& event, const QString& status) override;
    void SetTaskStatus(const QString& status) override;
    void ResetStage() override;
    void EnableBack() override;

    bool Busy() const { return busy_; }
    bool Closed() const { return closed_; }
    UpdateState& State() { return state_; }
    const FirmwareImage& Firmware() const { return firmware_; }
    bool LinkFailed() const;
    UpdateReporter& Reporter() { return *reporter_; }
    // The port the cable is reached on; empty for the cable search.
    QString PortOverride;
    // Called when an update has returned and its report (if any) has gone.
    std::function<void()> UpdateDone;
    // Called once the window has closed for good (Close, the window's close button, or
    // the close that waited for the report); the program ends on it.
    std::function<void()> Ended;

protected:
    void closeEvent(class QCloseEvent* e) override;
    // Escape leaves the window as its close button does.
    void keyPressEvent(class QKeyEvent* e) override;

private:
    bool GetCode();
    bool TestInterface();
    void LoadInstructions(int modelId);
    void GoBack();
    void ProfileRecovering();
    // Runs job on the transfer thread and waits for it with a local event loop.
    void RunOnLink(const std::function<void(UpdaterLink&)>& job);
    void Message(const QString& text, int style, const QString& title);
    // The argument for the main program; "" for none.
    QString HandBack() const;

    QLabel* hdr_;
    QLabel* label1_;
    QTreeWidget* taskLst_;
    QPushButton* backCmd_;
    QPushButton* nextCmd_;
    QPushButton* closeCmd_;

    UpdaterCommandLine line_;
    FirmwareImage firmware_;
    UpdateState state_;
    std::unique_ptr<devicelink::LinkFlags> flags_;
    std::unique_ptr<devicelink::TransferThread> thread_;
    std::unique_ptr<UpdaterLink> link_;   // created and used on the transfer thread
    std::atomic<UpdaterLink*> linkSeen_{nullptr};
    UpdateReporter* reporter_;
    QString portName_;
    bool busy_ = false;
    bool closed_ = false;
    bool closeRequested_ = false;   // Close came while an update ran
    bool linkFailed_ = false;   // the window's copy of UpdLinkFailed between runs
    bool firmwareLoaded_ = false;   // the firmware file was read and passed its checks
};

}  // namespace firmwareloader
