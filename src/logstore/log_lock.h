#pragma once
// The mark that one running copy of the program has a log open. It is a small file
// beside the log file itself, so that every copy sees it wherever it runs: another
// account on this computer, a sandbox with its own process numbers, or another
// computer that reaches the log over a shared folder.
//
// One copy holds the log while the mark's content is its own (the content carries a
// random number of that taking): every write of the log file asks StillHeld() first.
// The mark is made with a create-exclusive open and written in place, and taken over
// by a whole new file renamed over it, so it works on folders that take no hard links
// and cannot cut a file short (FAT, some shared folders); a taking-over and a release
// first claim the mark they act on with a second create-exclusive file named after it,
// so that nothing else changes that mark meanwhile and no copy ever removes a mark it
// did not write. Before a mark or a claim is made, its maker writes a file of its own
// beside it, whole, that names the maker and holds what the mark will hold: a mark or
// claim caught before it is whole is judged by that file (a running maker's is in use,
// an ended one's is taken over), never by how long it stayed as it is.
// While the log is open the mark also carries an OS lock where the file system
// supports one: a mark whose OS lock is held is in use, whatever it says.
//
// A mark left by a process of this computer (and of this set of process numbers)
// that has ended is taken over. One of another computer, of a sandbox, or one that
// cannot be read cannot be judged from here: the caller shows who holds it and since
// when, and takes it over only when the diver says so.
#include <QDateTime>
#include <QString>

#include <functional>

namespace logstore {

class LogLock {
public:
    // Who holds a log, as its mark says.
    struct Holder {
        QString host;          // the computer's name
        QString machine;       // the computer's own identity
        QString boot;          // the computer's start (a reboot ends every process)
        QString pidSpace;      // the set of process numbers the pid belongs to
        qint64 pid = 0;
        qint64 started = 0;    // the process's start, in the system's clock ticks
        QDateTime since;       // when the mark was taken (UTC)
        QString nonce;         // what tells this taking from every other one
        QByteArray raw;        // the mark as read
        bool readable = false; // the mark could be read whole as one of this program
    };
    enum class Outcome {
        Taken,          // the log is this process's now
        HeldHere,       // a running process holds it (this computer, or its OS lock is held)
        HeldElsewhere,  // another computer holds it, or its mark cannot be judged: ask
        NoLockHere      // the log's folder takes no new file: the log can only be read
    };

    LogLock() = default;
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    // The mark's path: beside the file the log path leads to (through links), hidden.
    static QString PathFor(const QString& logFile);

    // Takes the log's mark; a mark of an ended process of this computer is taken over.
    // Otherwise *holder says who has it. NoLockHere: Error() is the reason (errno).
    Outcome TryTake(const QString& logFile, Holder* holder = nullptr);
    // Takes over the mark that `seen` describes (the diver chose to open the log
    // anyway). False when the mark changed since it was seen, is in use (its OS lock
    // is held: Error() is EWOULDBLOCK then), or cannot be replaced.
    bool TakeOver(const QString& logFile, const Holder& seen);
    // Removes the mark, when it is still this process's.
    void Release();
    bool Held() const { return !path_.isEmpty(); }
    // True while the mark beside the log is still the one this process wrote: no
    // other copy took the log over since.
    bool StillHeld() const;
    QString Path() const { return path_; }
    int Error() const { return error_; }

    // This computer and process, as a mark names them.
    static Holder Self();
    // Reads a mark. One not yet whole names the copy whose maker's file explains it
    // (its raw bytes are the mark's); one that no maker's file explains is not
    // readable. False when there is none.
    static bool Read(const QString& lockPath, Holder* holder);

    // For the tests that run several copies as several computers on one machine: the
    // identity the marks name, and whether OS locks are used (a shared folder whose
    // OS locks do not reach the other computer).
    static void SetUpForTests(const QString& host, const QString& machine, bool osLocks);
    // For the tests that put a copy to sleep, or end it, in the middle of taking a mark:
    // called with the step's name ("lock-made": a new mark made and not yet written;
    // "claim-made": a claim made and not yet written; "replacing": the mark seen about
    // to be replaced).
    static void SetStepObserverForTests(std::function<void(const char*)> observer);

private:
    enum class Replace { Done, Changed, InUse, Failed };
    bool Place(const QString& lockPath, int* error);
    Replace ReplaceSeen(const QString& lockPath, const Holder& seen, bool asked);
    void Keep(const QString& lockPath, int fd, const QByteArray& content);

    QString path_;
    QByteArray content_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace logstore
