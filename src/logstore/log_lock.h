#pragma once
// The mark that one running copy of the program has a log open. It is a small file
// beside the log file itself, so that every copy sees it wherever it runs: another
// account on this computer, or another computer that reaches the log over a shared
// folder. It is made create-exclusive (a fully written file linked into place, which
// fails when one is there), and it names the computer, the process and when it was
// taken.
//
// A mark left by a process of this computer that has ended (a crash, a kill, a power
// cut) is taken over. One of another computer cannot be judged from here: the caller
// shows who holds it and since when, and takes it over only when the diver says so.
#include <QDateTime>
#include <QString>

namespace logstore {

class LogLock {
public:
    // Who holds a log, as its mark says.
    struct Holder {
        QString host;          // the computer's name
        QString machine;       // the computer's own identity
        QString boot;          // the computer's start (a reboot ends every process)
        qint64 pid = 0;
        qint64 started = 0;    // the process's start, in the system's clock ticks
        QDateTime since;       // when the mark was taken (UTC)
        QString raw;           // the mark as read
        bool readable = false; // the mark could be read as one of this program
    };
    enum class Outcome {
        Taken,          // the log is this process's now
        HeldHere,       // a running process of this computer holds it
        HeldElsewhere,  // another computer holds it (or its mark cannot be read): ask
        NoLockHere      // the log's folder takes no new file: the log can only be read
    };

    LogLock() = default;
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    // The mark's path: beside the file the log path leads to (through links), hidden.
    static QString PathFor(const QString& logFile);

    // Takes the log's mark; a mark of an ended process of this computer is taken over.
    // Otherwise *holder says who has it.
    Outcome TryTake(const QString& logFile, Holder* holder = nullptr);
    // Takes over the mark that `seen` describes (the diver chose to open the log
    // anyway). False when the mark changed since it was seen, or cannot be replaced.
    bool TakeOver(const QString& logFile, const Holder& seen);
    // Removes the mark, when it is still this process's.
    void Release();
    bool Held() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }

    // This computer and process, as a mark names them.
    static Holder Self();
    // Reads a mark. False when there is none.
    static bool Read(const QString& lockPath, Holder* holder);

private:
    bool Place(const QString& lockPath, int* error);

    QString path_;
    QString content_;
};

}  // namespace logstore
