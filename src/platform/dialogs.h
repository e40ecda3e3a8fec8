#pragma once
// The one seam through which every question, message, input, file and printer
// dialog goes. The program installs QtDialogs, which shows real windows; tests
// install a scripted answerer (tests/support) that records each request and answers
// from a queue, so no test ever blocks on a modal window.

#include <QDialog>
#include <QList>
#include <QPageSize>
#include <QString>
#include <QStringList>

class QComboBox;
class QHBoxLayout;
class QRadioButton;
class QLabel;
class QPushButton;
class QScrollArea;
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
                    // number of copies, paper and landscape the paper and orientation
                    // chosen (without an installed printer a page set-up asks for them)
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
    // Form: the form is a window of its own and is shown without an owner (the transfer
    // window, which stays up while the main window is minimised). Every other form made
    // without a parent is shown over DialogParent().
    bool ownWindow = false;
    // Message boxes: the answer Escape gives where the style's own (Cancel or No) would
    // not keep what the box asks about; 0: the style's.
    int escapeAnswer = 0;
    // Printer: the paper and orientation the dialog starts on (the job's own), and the
    // words of the page set-up asked when no printer is installed: its title, "Paper
    // size:", "Orientation:", "Portrait", "Landscape", "Letter", "Legal", OK, Cancel.
    QPageSize paper{QPageSize::Letter};
    bool landscape = false;
    QStringList words;
};

// The papers the page set-up offers.
QList<QPageSize::PageSizeId> OfferedPapers();

struct DialogAnswer {
    bool accepted = false;  // false: cancelled or closed
    int button = -1;        // SystemMessage: the answer code (MsgAnswer)
    QString text;           // Input: the typed text; files and folders: the path
    bool landscape = false; // Printer: landscape chosen (false: portrait, or not asked)
    QPageSize paper{QPageSize::Letter};   // Printer: the paper chosen
};

// The page set-up that asks for the paper and orientation of a PDF when no printer is
// installed: a list of papers ("Paper"), the radio buttons "Portrait" and
// "Landscape", and OK ("OK") and Cancel ("Cancel").
class PageSetupForm : public QDialog {
public:
    PageSetupForm(const DialogRequest& request, QWidget* parent);
    QPageSize Paper() const;
    bool Landscape() const;

private:
    QComboBox* paper_;
    QRadioButton* landscape_;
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

// The window a dialog is shown over: the modal dialog open now, else the active window,
// else the program's main window, even while it is hidden or minimised, else another
// visible top-level window of the program; nullptr only when the program has none.
// A dialog owned by a window is never the program's last window, so closing it cannot
// end the program.
QWidget* DialogParent();
// The program's main window (not owned; forgotten when it is destroyed).
void SetMainWindow(QWidget* window);

// Shows real windows. Every dialog it shows has a window behind it (DialogParent()
// where the caller gave none) and none of them ends the program when it closes.
class QtDialogs : public Dialogs {
public:
    int RunForm(QDialog& form, const DialogRequest& request) override;
    DialogAnswer Ask(const DialogRequest& request) override;
};

// Style bits of the message boxes, as the message-box style numbers use them: the
// low four bits name the buttons, the next three the picture, and bits 8 and 9 which
// button starts as the default (first to fourth).
namespace MsgStyle {
inline constexpr int OkOnly = 0;
inline constexpr int OkCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
inline constexpr int Error = 16;
inline constexpr int Question = 32;
inline constexpr int Warning = 48;
inline constexpr int Information = 64;
inline constexpr int DefaultButton2 = 256;
inline constexpr int DefaultButton3 = 512;
inline constexpr int DefaultButton4 = 768;
}  // namespace MsgStyle

// The answer codes of the buttons.
namespace MsgAnswer {
inline constexpr int None = -1;   // closed without a button
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace MsgAnswer

// The answers a box of this style offers, in the order its buttons stand (a button set
// outside 0 to 5 counts as OK alone).
QList<int> AnswersOfStyle(int style);
// The answer of the button the box starts on (Return); a default bit beyond the last
// button means the first.
int DefaultAnswerOfStyle(int style);
// The style with its default bits set so that the box starts on the button of answer
// (unchanged where the box has no such button).
int StyleStartingOn(int style, int answer);
// The answer Escape gives: Cancel or No where the box has one, OK for a lone OK; 0 where
// Escape does nothing (abort/retry/ignore must be answered with a button).
int EscapeAnswerOfStyle(int style);

// Qt's own dialogs (files, folders, printers, input) in the language of this id (the
// programs' language ids: 1 English, 2 German, 3 Italian, 4 French, 5 Spanish, 6 Turkish,
// 7 Japanese, 8 Chinese), from the Qt translations installed on the system; an id
// before replaced. False where that language's file is missing (the dialogs then speak
// English); English itself needs none. The language's locale becomes the default one
// (QLocale()): its decimal sign and its case changes.
bool UseToolkitLanguage(int languageId);

// The words on the buttons of every box that does not name its own (the programs set
// them in their language; English until then).
void SetMessageButtonCaption(int answer, const QString& caption);
QString MessageButtonCaption(int answer);

// The message box of all three programs: a picture, the text and the buttons of its
// style. The box grows with its text up to the screen; beyond that the text scrolls.
// The program's own box (MsgBoxFrm) is this form with its own look and names.
class MessageBoxForm : public QDialog {
public:
    explicit MessageBoxForm(QWidget* parent = nullptr);

    // Shows the title, the text, the picture and the buttons that the style names, the
    // default button focused. Call once, before the box is shown.
    void Build(const DialogRequest& request);

    QLabel* Lbl;                 // the text
    QLabel* Pic[4];              // 0 question (or any other), 1 information, 2 warning, 3 error
    QScrollArea* TextArea;       // holds Lbl

    QPushButton* Button(int answer) const;
    // objectNames of the shown buttons, in the order they stand.
    QStringList ShownButtonNames() const;
    int Answer() const { return answer_; }
    int Style() const { return style_; }

    // A button pressed (by the diver or a script); answers outside the box are ignored.
    void Choose(int answer);
    void PressReturn();
    void PressEscape();

protected:
    // Before Build: the objectName and caption of the button of an answer.
    void SetButtonName(int answer, const QString& name);
    void SetButtonCaption(int answer, const QString& caption);
    // The picture of a style (-1: none).
    virtual int PictureOf(int style) const;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void FitToText();

    QPushButton* buttons_[8] = {};   // by answer code 1 to 7
    QHBoxLayout* buttonRow_;
    int answer_ = MsgAnswer::None;
    int style_ = 0;
    int escape_ = 0;
};

// The system message box with its text, style bits and title; returns the answer code
// (1 OK, 2 cancel, 3 abort, 4 retry, 5 ignore, 6 yes, 7 no, -1 closed).
int SystemMessage(const QString& text, int style, const QString& title);

}  // namespace platform
