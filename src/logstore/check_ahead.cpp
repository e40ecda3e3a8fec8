#include "logstore/check_ahead.h"

#include "logstore/log_connection.h"
#include "platform/db.h"

#include <QFile>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace logstore {

namespace {

// Write transactions committed or rolled back by every writing connection so far.
std::atomic<quint64> g_writes{0};

std::atomic<int> g_quietMs{2000};
constexpr auto kPoll = std::chrono::milliseconds(200);

std::function<void(const char*)>& Observer() {
    static std::function<void(const char*)> observer;
    return observer;
}

// The checks ahead under way, each with its connection and its stop flag.
struct Running {
    sqlite3* connection;
    std::atomic<bool>* stop;
};
std::mutex g_runningLock;
std::vector<Running> g_running;

// A check listed among those under way, for as long as it lives.
struct Listed {
    Listed(sqlite3* connection, std::atomic<bool>* stop) : entry{connection, stop} {
        std::lock_guard<std::mutex> l(g_runningLock);
        g_running.push_back(entry);
    }
    ~Listed() {
        std::lock_guard<std::mutex> l(g_runningLock);
        const auto it = std::find_if(g_running.begin(), g_running.end(), [this](const Running& r) {
            return r.connection == entry.connection && r.stop == entry.stop;
        });
        if (it != g_running.end()) g_running.erase(it);
    }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;
    const Running entry;
};

void InterruptChecksAhead() {
    std::lock_guard<std::mutex> l(g_runningLock);
    for (const Running& r : g_running) {
        r.stop->store(true);
        sqlite3_interrupt(r.connection);
    }
}

// A connection that wants to write finds the file's shared lock held: a check ahead
// that holds it is interrupted at once (it lets go within a page or two), and the
// write is tried again; anything else (another program) is waited for up to five
// seconds, as every connection waits.
int RetryWrite(void*, int count) {
    InterruptChecksAhead();
    constexpr int kWaitMs = 5000;
    const int delay = count < 10 ? 1 : count < 20 ? 5 : 20;
    const int waited = count < 10 ? count : count < 20 ? 10 + (count - 10) * 5 : 60 + (count - 20) * 20;
    if (waited >= kWaitMs) return 0;
    sqlite3_sleep(delay);
    return 1;
}

int CountCommit(void*) {
    g_writes.fetch_add(1);
    return 0;
}

void CountRollback(void*) { g_writes.fetch_add(1); }

int StopRequested(void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; }

}  // namespace

QByteArray FileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const qint64 values[] = {qint64(st.st_dev),          qint64(st.st_ino),          qint64(st.st_size),
                             qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
                             qint64(st.st_ctim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char*>(values), sizeof values);
}

FileToken TokenOf(const QString& path) {
    FileToken token;
    token.writes = g_writes.load();
    const QByteArray before = FileIdentity(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return token;
    char header[100];
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    // The header's file change counter (bytes 24 to 27) and version-valid-for number
    // (92 to 95), which SQLite raises at every write transaction; the file's identity
    // taken before and after the read, so that a write in between is not missed.
    if (n != qint64(sizeof header) || before.isEmpty() || FileIdentity(path) != before) return token;
    token.file = before + QByteArray(header + 24, 4) + QByteArray(header + 92, 4);
    return token;
}

void WatchWrites(sqlite3* connection) {
    sqlite3_commit_hook(connection, &CountCommit, nullptr);
    sqlite3_rollback_hook(connection, &CountRollback, nullptr);
    sqlite3_busy_handler(connection, &RetryWrite, nullptr);
}

CheckAhead::CheckAhead(const QString& path, const QString& password) : path_(path), password_(password) {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the exit checks, as it always can.
    }
}

CheckAhead::~CheckAhead() {
    CheckFinding unused;
    Finish({}, &unused);
}

void CheckAhead::SetQuietForTests(int milliseconds) { g_quietMs.store(std::max(0, milliseconds)); }

void CheckAhead::SetObserverForTests(std::function<void(const char*)> observer) { Observer() = std::move(observer); }

void CheckAhead::Note(const char* what) {
    if (Observer()) Observer()(what);
}

bool CheckAhead::Finish(const FileToken& token, CheckFinding* finding) {
    {
        std::unique_lock<std::mutex> l(lock_);
        ending_ = true;
        // A check under way on the file as it is now is the exit's own check, further on.
        if (!(checking_ && started_ == token)) StopCheck(&stop_);
        changed_.notify_all();
        changed_.wait(l, [this] { return !checking_; });
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> l(lock_);
    if (!done_ || doneToken_ != token) return false;
    *finding = found_;
    return true;
}

bool CheckAhead::Covers(const FileToken& token, CheckFinding* finding) {
    std::lock_guard<std::mutex> l(lock_);
    if (!done_ || doneToken_ != token) return false;
    *finding = found_;
    return true;
}

void CheckAhead::Run() {
    using Clock = std::chrono::steady_clock;
    FileToken seen;
    Clock::time_point seenAt;
    std::unique_lock<std::mutex> l(lock_);
    while (!ending_) {
        l.unlock();
        FileToken now;
        try {
            now = TokenOf(path_);
        } catch (const std::bad_alloc&) {
            // Memory ran short: nothing is told of the file this time.
        }
        l.lock();
        if (ending_) break;
        const auto t = Clock::now();
        const auto quiet = std::chrono::milliseconds(g_quietMs.load());
        // Nothing to check, or checked as it is: look again later.
        if (!now.valid() || (done_ && now == doneToken_)) {
            changed_.wait_for(l, kPoll);
            continue;
        }
        if (now != seen) {
            seen = now;
            seenAt = t;
        }
        if (t - seenAt < quiet) {
            changed_.wait_for(l, std::min<Clock::duration>(kPoll, quiet - (t - seenAt)));
            continue;
        }
        checking_ = true;
        started_ = now;
        stop_.store(false);
        l.unlock();
        FileToken token;
        CheckFinding finding;
        const bool completed = CheckOnce(&token, &finding);
        l.lock();
        checking_ = false;
        if (completed) {
            done_ = true;
            doneToken_ = token;
            found_ = finding;
        } else {
            // Interrupted (a save, or the end): it starts again after the next quiet while.
            seen = {};
        }
        changed_.notify_all();
        l.unlock();
        Note(completed ? "done" : "interrupted");
        l.lock();
    }
}

bool CheckAhead::CheckOnce(FileToken* token, CheckFinding* finding) {
    Note("started");
    try {
        auto d = OpenLogConnection(path_, password_, LogAccess::ReadOnly);
        sqlite3* h = d->handle();
        // This connection never waits: a writer holding the file makes it give up.
        sqlite3_busy_timeout(h, 0);
        sqlite3_progress_handler(h, 1000, &StopRequested, &stop_);
        TuneForCheck(h, true);
        // Listed before the file's shared lock is taken: a writer that finds it held
        // stops this check, whatever it is doing.
        const Listed listed(h, &stop_);
        if (stop_.load()) return false;
        // The shared lock is taken first and held to the end: no connection writes the
        // file meanwhile, so the token read under it is the token of what is checked.
        if (sqlite3_exec(h, "BEGIN; SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        Note("holding");
        const FileToken before = TokenOf(path_);
        QString said;
        const int rc = QuickCheck(h, &said, &stop_);
        const FileToken after = TokenOf(path_);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK || stop_.load() || !before.valid() || before != after) return false;
        *token = before;
        finding->bad = said == QLatin1String("ok") ? QString() : said;
        return true;
    } catch (const std::exception&) {
        // The copy could not be opened or memory ran short: not done; the exit checks.
        return false;
    }
}

void TuneForCheck(sqlite3* connection, bool mapped) {
    // Mapped, no page is copied into the cache; the cache itself need hold no more
    // than a b-tree's path.
    sqlite3_exec(connection, mapped ? "PRAGMA mmap_size = 268435456; PRAGMA cache_size = -4096" : "PRAGMA cache_size = -4096",
                 nullptr, nullptr, nullptr);
}

void StopCheck(std::atomic<bool>* stop) {
    stop->store(true);
    std::lock_guard<std::mutex> r(g_runningLock);
    for (const Running& run : g_running)
        if (run.stop == stop) sqlite3_interrupt(run.connection);
}

int QuickCheck(sqlite3* connection, QString* said, std::atomic<bool>* stop) {
    if (stop) {
        const Listed listed(connection, stop);
        if (stop->load()) return SQLITE_INTERRUPT;
        const int rc = QuickCheck(connection, said);
        return stop->load() ? SQLITE_INTERRUPT : rc;
    }
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(connection, "PRAGMA quick_check(1)", -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(s);
    // The check always answers a row ("ok" or the first fault): no row is no answer.
    if (rc == SQLITE_ROW) {
        *said = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
        rc = SQLITE_ERROR;
    }
    const int ended = sqlite3_finalize(s);
    return rc == SQLITE_OK ? ended : rc;
}

}  // namespace logstore
