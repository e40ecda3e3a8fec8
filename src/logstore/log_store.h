#pragma once
// The open log: the enciphered log file on disk, the deciphered working copy the
// program works on, and the outcome of the last opening.
//
// A log file is never opened where it lies. LoadDatabase deciphers it into a working
// copy in the private system folder and opens that copy; CloseLog enciphers the copy
// back over the log file. A working copy found on disk when a log is opened was left
// by a crash or by a switch of logs, and is taken back first.
//
// This module owns every step of a log file's life: the lock beside the log file that
// keeps every other running copy of the program off it, on this computer or another
// (LogLock); the take-back of a leftover working copy (only once SQLite has opened it,
// rolling back a cut transaction, and it passed the integrity check); the automatic
// backups and their pruning; the write-back of a working copy that passed the quick
// check; and the refusal of a damaged log, which is never written. Every file it
// replaces goes through platform::ReplaceFileWith (write beside, sync, rename, sync
// the folder), which follows a link to the file it leads to.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "logstore/log_lock.h"


namespace db {
class Database;
}

namespace logstore {

class CheckAhead;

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
    // Closes the open log, checks the working copy (SQLite's quick check), enciphers
    // it back over the log file and deletes the copy once that succeeded. A copy that
    // fails the check never replaces the log file: it is kept aside in the Backup
    // folder and LastWriteRefused is set. A working copy that did not change since
    // the opening is not written back, so the log file keeps its bytes. True when the
    // log file holds the run's changes afterwards (or there were none); false when no
    // log was open, or when writing failed (LastWriteError says why), which leaves
    // the working copy on disk for the next opening to take back.
    //
    // Before the log file is replaced the copy makes sure that the log is still its
    // own (its lock was not taken over) and that the log file is still the one the
    // working copy was made from; otherwise its session is kept whole as a backup
    // file, or the diver chooses which of the two becomes the log (the other one is
    // kept as a backup file). A working copy deleted or replaced during the session is
    // read back from the open database first.
    bool CloseLog();
    // What the diver is told of the last write-back when it returned false, whole.
    QString LastWriteError;
    // What the diver is told although the write-back succeeded (a working copy that
    // had gone was read back), or "".
    QString LastWriteNotice;
    // The last write-back left the log file as it was and no working copy behind:
    // the session was set aside in the Backup folder (damaged, or the log was no
    // longer this copy's), or it was lost; LastWriteError says which.
    bool LastWriteRefused = false;
    // True while the open log is shown read-only: its file cannot be replaced.
    bool ReadOnly() const { return openReadOnly_; }

    db::Database* database() const { return db_.get(); }

    // The working copy of a log file: a private file named by the log's file name and
    // a digest of its canonical path, so that logs of one name in different folders
    // never share one.
    static QString WorkingCopyFor(const QString& logFilePath);
    // Records beside the working copy of a log what it is made from: the log file as it
    // is now (LoadDatabase does it for every working copy it makes).
    static void RecordSessionBaseOf(const QString& logFilePath);
    // The lock file that keeps every other running copy of the program off a log,
    // on this computer or another: beside the log file (LogLock).
    static QString LockFileFor(const QString& logFilePath);
    // Where the automatic backups of a log go: the Backup folder of the program
    // folder, named by the log's file name, the time and a tag of its canonical path,
    // so that logs of one name in different folders keep their own. Oldest first; the
    // newest kKeptBackups of each log are kept, older ones removed.
    static QStringList AutomaticBackupsOf(const QString& logFilePath);
    static constexpr int kKeptBackups = 10;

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

    // What the working copy of a session was made from: the log file's identity (see
    // FileIdentity) and the digest of its bytes. Kept beside the working copy, so that
    // a take-back after a crash knows whether the log was written since.
    struct SessionBase {
        QByteArray identity;
        QByteArray digest;
    };
    // The backup file that keeps a session, or a log file, aside: in the Backup folder,
    // named by the log's file name, the time and what it holds ("session-kept",
    // "log-kept"). Never pruned.
    QString KeptAsideName(const QString& what) const;

private:
    enum class TakeBack { Done, Kept, Failed };
    enum class Put { Written, KeptAside, NotKept, Failed, Damaged };
    // checkBeside, when given, checks the copy while it is enciphered; passed says
    // afterwards whether it passed (Damaged when not: nothing was put in place).
    Put PutSessionIntoLog(LogLock& lock, const QString& copy, const SessionBase& base, bool backUpFirst,
                          QString* words, const std::function<void()>& checkBeside = {},
                          const std::function<bool()>& passed = {});
    Put PutSession(LogLock& lock, const QString& copy, const SessionBase& base, bool backUpFirst, QString* words,
                   const std::function<void()>& checkBeside, const std::function<bool()>& passed);
    QString HoldingsOfLog() const;
    static void WriteSessionBase(const QString& copy, const SessionBase& base);
    static SessionBase ReadSessionBase(const QString& copy);
    QString LostLockWords() const;
    QString LockQuestion(const LogLock::Holder& holder) const;
    bool CloseLogSteps();
    void ReleaseLock();
    TakeBack TakeBackWorkingCopy(LogLock& lock);
    bool SetAsideDamagedCopy();
    QString KeepDamagedCopy(const QString& copy, QString* why) const;
    bool AcquireLock(LogLock& lock, bool* lockless);
    void CloseForSwitch(OpeningHost& host);
    bool MakeWorkingCopy(QByteArray* logDigest);
    void ReportOpenFailure(const QString& words);
    void FailOpening(const QString& words);
    void UpgradeSchema();
    void ReadFirstLifetimeNumber(OpeningHost& host);
    void ApplyFirmwareHandOver();
    void CloseDatabase();
    bool Unchanged() const;
    QString BackUpLogFile();
    // Closes files already removed (platform::RemoveFileDurably's held descriptors) on
    // a thread of their own, so that nobody waits while their blocks are freed.
    void FreeLater(std::vector<int> held);
    void RemoveWorkingFilesFreedLater(const QString& workingCopy, std::vector<int> held = {});

    std::unique_ptr<db::Database> db_;
    std::unique_ptr<LogLock> lock_;
    std::unique_ptr<CheckAhead> checkAhead_;  // the exit's check, done while the diver is idle
    QString lockedLog_;      // the lock file held
    QByteArray baseline_;    // digest of the working copy right after the opening
    bool readOnly_ = false;      // of the log being opened
    QString openCopy_;           // the working copy the open log works on
    bool openReadOnly_ = false;  // the open log is shown read-only
    QByteArray openCopyFile_;    // the working copy's device and file number as opened
    SessionBase base_;           // what the open log's working copy was made from
    bool lockNoSpace_ = false;   // the lock could not be made: the folder is full
    int lockError_ = 0;          // why the lock could not be made (errno), 0 when it was
    std::thread freeing_;        // closes removed files (FreeLater); joined before the next and at the end
};

// Logs written by the earlier releases' database engine are read by a library above
// the log store; the program installs the converter at start. It writes a log of the
// current format, under the current password, at target; false with the reason in
// words. Without a converter such a log is refused as before.
using OlderEngineConverter = std::function<bool(const QString& source, const QString& target, QString* problem)>;
void SetOlderEngineConverter(OlderEngineConverter converter);
// True when the file begins with that engine's signature.
bool IsOlderEngineFile(const QString& path);

// For the tests that put a copy to sleep at a step of its write-back: called with the
// step's name ("before-write", "during-write", "synced", "checked").
void SetWriteBackObserverForTests(std::function<void(const char*)> observer);

// The file of a working copy and the files SQLite keeps beside it.
void RemoveWorkingFiles(const QString& workingCopy);

// The tables that hold rows of one dive, by DIVEID.
const QStringList& PerDiveTables();

// A dive added by hand is blank until the Dive view saves it; a crash in between must
// not leave it behind as a dive. The log itself remembers the row (in the same
// transaction that made it) until it is saved or dropped, and the next opening drops
// a row that is still remembered, before anything reads the log.
void RememberUnsavedNewDive(db::Database& log, qint64 diveId);
void ForgetUnsavedNewDive(db::Database& log);
// Drops the remembered dive's rows. True when there was one.
bool DropUnsavedNewDive(db::Database& log);
// The DIVEID of the remembered dive, or null when there is none (or the log cannot
// remember one).
QVariant UnsavedNewDiveOf(db::Database& log);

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
