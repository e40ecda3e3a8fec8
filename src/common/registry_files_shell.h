#pragma once
// Small services over the platform that the whole program shares: the system's name,
// the settings values that stand in for the registry, a file test, two path helpers,
// context-menu suppression, a fixed pause, and opening documents, folders, web
// addresses and programs.
#include "platform/registry.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace Global_Functions {

// The key under which the program keeps its values (root HKEY_LOCAL_MACHINE).
QString ProgramKey();
// What ReadRegistryString gives for a missing key or value.
QString NotFound();

// The name of the system line this platform counts as: "WindowsNT".
QString GetWindowsVersionName();

// Reads value `name` of an open key. A text comes back as text of the size the
// registry reports, its terminating NUL character included (callers cut at the first
// NUL); a number, or a binary value of up to 4 bytes (little-endian), as a 32-bit
// integer. Returns 0, the registry's code (value untouched), ERROR_MORE_DATA for a
// longer binary value, or -1 for a value of another type.
qint32 QueryRegistryValue(const platform::RegistryKey& key, const QString& name, QVariant& value);

// A value as text: a text as stored, a binary value as upper-case hexadecimal pairs
// ("0AFF00"), a number as its unsigned decimal digits. NotFound() when the key or
// value is missing, or the value is larger than 2048 bytes.
QString ReadRegistryString(platform::RegistryRoot root, const QString& path, const QString& name);

// Creates the key when missing and writes the value: type 4 as a 32-bit number (the
// value rounded half to even; nothing is written when it is not a number in range),
// any other type as text. Failures are passed over.
void WriteRegistryValue(platform::RegistryRoot root, const QString& path, const QString& name, qint32 type,
                        const QVariant& value);

// True when path names an existing regular file (folders and other entries count as missing).
bool FileExists(const QString& path);
// The text before the last "/" or "\" of path; empty when it has neither.
QString GetDirectoryOfPath(const QString& path);
// The text before the last occurrence of separator (compareMode 0 exact, 1 without
// regard to case). Without one: the whole text when emptyWhenMissing is 0, else "".
QString LeftOfLast(const QString& text, const QString& separator, qint32 compareMode, qint32 emptyWhenMissing);

// Blocks the calling thread for the given seconds on the monotonic clock, sleeping,
// without letting queued events run; nothing for a negative or invalid time.
void WaitSeconds(double seconds);

// The widget and its child widgets (an editable combo box's line edit, a list's
// viewport, children added later) show no context menu of their own; the right
// button's press and release still reach them, so a view can show its own popup.
void NoContextMenu(QWidget* widget);

}  // namespace Global_Functions

namespace ShellExFunctions {

// Hands a document, folder or web address (http, https, mailto) to the desktop, or
// starts a program (an executable file) with parameters split at blanks, double quotes
// grouping: never through a command interpreter and never looked up on a search path.
// A relative file is taken in folder. Verb: "", "open" or "explore". Parameters are
// given to programs only; folder is a program's working folder.
// True when the desktop or the program start accepted the request. Otherwise
// Globals::CurrentError gets the error number and message of the failure (source: the
// program's file name without extension and ".GShell"), nothing is shown, and the
// result is false.
bool ShellOpen(const QString& file, const QString& parameters, const QString& folder, const QString& verb);

// Opens a local page or folder through ShellOpen; where the desktop cannot open it,
// the diver is told where it lies (text textNo, a new line and the full path) through
// the program's message box. True when it was opened.
bool OpenOrSayWhere(const QString& path, int textNo);

// The parameter text as arguments: blanks (spaces, tabs) separate, double quotes group
// and are dropped, "" gives an empty argument.
QStringList SplitParameters(const QString& parameters);

struct ShellError {
    qint32 number;
    QString message;
};
// The error number and message of a failed request by the shell's result code (1 to 32).
ShellError ShellErrorOf(int shellResult);

}  // namespace ShellExFunctions
