#pragma once
// The one seam through which every question, message, input, file and printer
// dialog goes. The program installs QtDialogs, which shows real windows; tests
// install a scripted answerer (tests/support) that records each request and answers
// from a queue, so no test ever blocks on a modal window.

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace platform {

enum class DialogKind {
    Form,           // one of our own modal forms (message box, option dialogs, ...)
    SystemMessage,  // the standard system message box
    Input,          // a one-line input box
    OpenFile,       // choose an existing file
    SaveFile,       // choose a file to write
    Folder,         // choose a folder
    Printer         // printer choice; "accepted" means print, the answer's text names
                    // the printer (empty: print to a PDF file), its button is the
                    // number of copies and landscape the orientation chosen
};

struct DialogRequest {
    DialogKind kind = DialogKind::Form;
    QString title;
    QString text;           // the message or prompt
    int style = 0;          // message-box style number, where there is one
    QStringList buttons;    // Form: objectNames of the buttons a script may click, in order
    QString defaultText;    // Input: the proposed text; files: the proposed name
    QString directory;      // files and folders: where the dialog starts
    QString filter;         // files: "Logs (*.dlg);;All files (*)"
};

struct DialogAnswer {
    bool accepted = false;  // false: cancelled or closed
    int button = -1;        // SystemMessage: the answer code (1 OK, 6 yes, 7 no)
    QString text;           // Input: the typed text; files and folders: the path
    bool landscape = false; // Printer: landscape chosen (false: portrait, or not asked)
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows one of our own forms modally and returns when it has closed. The form's
    // own handlers record the outcome (the program reads the form's state afterwards).
    // A scripted answerer clicks the button a test named instead of waiting for a user.
    virtual int RunForm(QDialog& form, const DialogRequest& request) = 0;

    // Everything else: system message box, input box, file, folder and printer dialogs.
    virtual DialogAnswer Ask(const DialogRequest& request) = 0;

    // The dialogs in force; the program's QtDialogs unless something else was installed.
    static Dialogs& Current();
    // Installs d (not owned) as the current dialogs and returns the one it replaces
    // (nullptr for QtDialogs); nullptr restores QtDialogs.
    static Dialogs* Install(Dialogs* d);
};

// Shows real windows.
class QtDialogs : public Dialogs {
public:
    int RunForm(QDialog& form, const DialogRequest& request) override;
    DialogAnswer Ask(const DialogRequest& request) override;
};

// Style bits of the system message box, as the message-box style numbers use them.
namespace MsgStyle {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4;
inline constexpr int Error = 16;
inline constexpr int Question = 32;
inline constexpr int Warning = 48;
inline constexpr int Information = 64;
}  // namespace MsgStyle

// The system message box with its text, style bits and title; returns the answer code
// (1 OK, 6 yes, 7 no, -1 closed).
int SystemMessage(const QString& text, int style, const QString& title);

}  // namespace platform
