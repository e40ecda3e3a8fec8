#pragma once
// The integrity check of a working copy, done ahead while the diver is idle.
//
// The exit checks the working copy (SQLite's quick check) before it replaces the log
// file. Once the copy has been left unchanged for a short while, CheckAhead runs that
// same check on a thread of its own, on a read-only connection of its own, and keeps
// what it found together with a token of the file as it was checked. The exit then
// skips its own check only when the token of the file as it is then is the very same.
//
// A check ahead never makes a save wait or fail: every connection that writes to a log
// (OpenLogConnection) has a busy handler that interrupts a check ahead holding the
// file's shared lock, and retries. An interrupted check counts as not done and starts
// again after the next quiet while.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

namespace logstore {

// What a check of a working copy found, before it is put in words: what the
// integrity check said, or the error that kept the copy from opening.
struct CheckFinding {
    QString bad;
    bool failed = false;
    int code = 0;
    QString message;
    bool ok() const { return bad.isEmpty() && !failed; }
};

// What proves that a file is the one that was checked: the count of write
// transactions every writing connection of this process committed or rolled back
// (kept by their hooks), the file's header write counters, and its device, number,
// length, modification and change times. Empty file part: it cannot be told.
struct FileToken {
    quint64 writes = 0;
    QByteArray file;
    bool valid() const { return !file.isEmpty(); }
    bool operator==(const FileToken& o) const { return valid() && writes == o.writes && file == o.file; }
    bool operator!=(const FileToken& o) const { return !(*this == o); }
};
FileToken TokenOf(const QString& path);

// What says that a file is still the one that was read: the same file (device and
// number) of the same length, not written or changed since (modification and change
// times, to the nanosecond the file system keeps). Empty when it cannot be told.
QByteArray FileIdentity(const QString& path);

// Sets a connection up for an integrity check that reads every page once; mapped,
// its pages are read through a map of the file where one can be had (up to 256 MiB
// of the process's address space), else through the cache.
void TuneForCheck(sqlite3* connection, bool mapped);
// SQLite's quick check (every page, every b-tree, their order and the records' form)
// on connection: SQLITE_OK with *said "ok" or the first fault it found, else the error
// that stopped it (SQLITE_INTERRUPT when it was interrupted).
// stop, when given, stops it (SQLITE_INTERRUPT) once StopCheck(stop) is called.
int QuickCheck(sqlite3* connection, QString* said, std::atomic<bool>* stop = nullptr);
// Sets stop and interrupts the check it was given to.
void StopCheck(std::atomic<bool>* stop);

// Called by OpenLogConnection for every connection that may write to a log: counts its
// commits and rollbacks, and gives it the busy handler that interrupts a check ahead
// (and otherwise waits, as every connection does, up to five seconds).
void WatchWrites(sqlite3* connection);

class CheckAhead {
public:
    // Checks path (a working copy, opened with password) whenever it has been left
    // unchanged for the quiet while.
    CheckAhead(const QString& path, const QString& password);
    ~CheckAhead();
    CheckAhead(const CheckAhead&) = delete;
    CheckAhead& operator=(const CheckAhead&) = delete;

    // Ends the checks ahead. A check under way on the file as token says it is runs to
    // its end; any other is interrupted. True, with what it found, when the last check
    // that completed covers the file as token says it is. May be called on any thread.
    bool Finish(const FileToken& token, CheckFinding* finding);
    // The same without ending or waiting: true when the last check that completed
    // covers the file as token says it is.
    bool Covers(const FileToken& token, CheckFinding* finding);

    // How long the copy must be left unchanged before it is checked (milliseconds).
    static void SetQuietForTests(int milliseconds);
    // Called, on the checking thread, with "started", "holding" (the file's shared lock
    // is held), "interrupted" and "done".
    static void SetObserverForTests(std::function<void(const char*)> observer);
    // Tells the observer (the exit says "exit-check" when it checks itself).
    static void Note(const char* what);

private:
    void Run();
    // One check; false when it was interrupted or could not get at the file.
    bool CheckOnce(FileToken* token, CheckFinding* finding);

    const QString path_;
    const QString password_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ending_ = false;
    bool checking_ = false;
    std::atomic<bool> stop_{false};  // the check under way is to stop
    FileToken started_;     // the token a check under way began on
    bool done_ = false;     // a check completed: doneToken_ and found_ hold it
    FileToken doneToken_;
    CheckFinding found_;
    std::thread thread_;
};

}  // namespace logstore
