#pragma once
// The open log: the enciphered log file on disk, the deciphered working copy the
// program works on, and the outcome of the last opening.
//
// A log file is never opened where it lies. LoadDatabase deciphers it into a working
// copy in the private system folder and opens that copy; CloseLog enciphers the copy
// back over the log file. A working copy found on disk when a log is opened was left
// by a crash or by a switch of logs, and is taken back first.
#include <QString>
#include <memory>
#include <stdexcept>

namespace db {
class Database;
}

namespace logstore {

// Thrown where the program must end at once (a log file that is gone, an upgrade
// that cannot go on). The main window catches it and ends the process; nothing is
// written back, so the working copy stays for the next opening to take back.
class ProgramEndRequested : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the opening asks of the main window. The main window implements it; the
// defaults do nothing, for callers without a window.
class OpeningHost {
public:
    virtual ~OpeningHost() = default;
    // Leaves the view that is shown, if any, saving its edits.
    virtual void LeaveOpenView() {}
    // No view is current any more and no dive is current.
    virtual void ResetNavigation() {}
    virtual void HideDiveTools() {}
    // Empties the text of the top bar's "LTD" tool.
    virtual void ClearLtdTool() {}
    // Deselects the view bar's "Personal" item.
    virtual void DeselectPersonal() {}
    // Renumbers the lifetime dive numbers of the open log from FirstLTDN.
    virtual void RenumberLifetimeDives() {}
};

class LogStore {
public:
    LogStore();
    ~LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // The program's one log store.
    static LogStore& Instance();

    // Opens the log named by LogFilePath. Outcome: LogLoaded true when the log is
    // open, belongs to this edition and is upgraded; LogOpenFailed true when its
    // working copy could not be made or opened (a message has been shown); both
    // false when the log was refused or failed after opening (no message). Throws
    // ProgramEndRequested when the log file is missing or an upgrade ends the program.
    // The caller clears LogOpenFailed first.
    void LoadDatabase(OpeningHost& host);
    // True when the open log's model table names a model of this edition.
    bool IsValidDiveData();
    // Closes the open log, enciphers the working copy back over the log file and
    // deletes the copy once that succeeded. True when the log file was written;
    // false when no log was open, or when writing failed, which leaves the working
    // copy on disk for the next opening to take back.
    bool CloseLog();

    db::Database* database() const { return db_.get(); }

    // The working copy of a log file: a private file named by the log's file name and
    // a digest of its canonical path, so that logs of one name in different folders
    // never share one.
    static QString WorkingCopyFor(const QString& logFilePath);

    QString LogFilePath;       // set by the caller
    QString WorkingCopyPath;
    QString ConvertFilePath;   // the recovery copy or the conversion file in turn
    bool LogIsOpen = false;
    bool LogLoaded = false;
    bool LogOpenFailed = false;
    int FirstLTDN = 1;
    int PrevFirstLTDN = 1;
    bool Dl7TableJustFilled = false;
    QString RegLastModel;
    qint32 RegLastModelSN = 0;
    // The program's command-line argument text: the firmware updater's hand-over.
    QString CommandLineText;

private:
    int TakeBackWorkingCopy();
    void CloseForSwitch(OpeningHost& host);
    int MakeWorkingCopy();
    void ReportOpenFailure(int errorNumber);
    void UpgradeSchema();
    void ReadFirstLifetimeNumber(OpeningHost& host);
    void ApplyFirmwareHandOver();
    void CloseDatabase();

    std::unique_ptr<db::Database> db_;
};

}  // namespace logstore

namespace Global_Functions {

// Writes a compacted copy of a log of the older plain format (older password) with
// the current password into the conversion file of the system folder. Returns the
// conversion file's path, or an empty text when the compaction failed (no file is
// left then).
QString ConvertOldLogPassword(const QString& path);
// True when both files exist and have the same length and, when compareBytes is set,
// the same bytes. Any failure gives false.
bool FilesEqual(const QString& path1, const QString& path2, bool compareBytes);

}  // namespace Global_Functions
