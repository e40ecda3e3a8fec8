#include "logstore/log_lock.h"

#include "platform/clock.h"
#include "platform/durable_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logstore {
namespace {

constexpr char kFirstLine[] = "Tydra2 log lock";
constexpr char kLastLine[] = "end";

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

struct TestSetup {
    bool active = false;
    QString host;
    QString machine;
    bool osLocks = true;
};

TestSetup& Setup() {
    static TestSetup setup;
    return setup;
}

std::function<void(const char*)>& StepObserver() {
    static std::function<void(const char*)> observer;
    return observer;
}

void Step(const char* name) {
    if (StepObserver()) StepObserver()(name);
}

QString ReadSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.read(4096));
}

// The mark's bytes as they are now; *exists false when there is no file.
QByteArray ReadRaw(const QString& path, bool* exists = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (exists) *exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        return {};
    }
    if (exists) *exists = true;
    return f.read(4096);
}

// The start of a process in clock ticks since the computer started, 0 when unknown.
qint64 StartTicks(qint64 pid) {
    const QString stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    if (close < 0) return 0;
    // After the name come the fields from the third on; the start is the 22nd.
    const QStringList fields = stat.mid(close + 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

// The set of process numbers this process lives in: a sandbox has its own, where
// the same number names another process. Empty when it cannot be told.
QString PidSpace() {
    char target[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", target, sizeof target - 1);
    return n > 0 ? QString::fromLatin1(target, int(n)) : QString();
}

QByteArray Content(const LogLock::Holder& h) {
    return QStringLiteral("%1\nhost=%2\nmachine=%3\nboot=%4\npidspace=%5\npid=%6\nstarted=%7\nsince=%8\nnonce=%9\n")
               .arg(QLatin1String(kFirstLine), h.host, h.machine, h.boot, h.pidSpace)
               .arg(h.pid)
               .arg(h.started)
               .arg(h.since.toString(Qt::ISODate), h.nonce)
               .toUtf8() +
           kLastLine + '\n';
}

LogLock::Holder Fresh() {
    LogLock::Holder h = LogLock::Self();
    const quint64 a = QRandomGenerator::system()->generate64();
    h.nonce = QString::number(a, 16).rightJustified(16, QLatin1Char('0'));
    return h;
}

// Parses a mark. complete: it was written whole (its last line is there; a mark of
// the earlier form, which was linked into place whole, ends with its time).
LogLock::Holder Parse(const QByteArray& raw, bool* complete) {
    LogLock::Holder h;
    h.raw = raw;
    const QStringList lines = QString::fromUtf8(raw).split(QLatin1Char('\n'));
    bool last = false, legacyEnd = false;
    for (const QString& line : lines) {
        if (line == QLatin1String(kLastLine)) {
            // What follows is what a longer mark before it left behind.
            last = true;
            break;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("host")) h.host = value;
        else if (key == QLatin1String("machine")) h.machine = value;
        else if (key == QLatin1String("boot")) h.boot = value;
        else if (key == QLatin1String("pidspace")) h.pidSpace = value;
        else if (key == QLatin1String("pid")) h.pid = value.toLongLong();
        else if (key == QLatin1String("started")) h.started = value.toLongLong();
        else if (key == QLatin1String("nonce")) h.nonce = value;
        else if (key == QLatin1String("since")) {
            h.since = QDateTime::fromString(value, Qt::ISODate);
            legacyEnd = raw.endsWith('\n');
        }
    }
    const bool ours = !lines.isEmpty() && lines.first() == QLatin1String(kFirstLine) && h.pid > 0 && !h.host.isEmpty();
    // The earlier form named no set of process numbers: a mark of this form cut after
    // its time is not whole.
    *complete = ours && (last || (legacyEnd && h.nonce.isEmpty() && h.pidSpace.isEmpty() && h.since.isValid()));
    h.readable = *complete;
    return h;
}

bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool OsLocksUsed() { return !Setup().active || Setup().osLocks; }

// Takes the OS lock of an open mark, waiting through a moment in which another copy
// looks at it. False when another process holds it (or none can be taken here).
bool TakeOsLock(int fd, bool* inUse) {
    *inUse = false;
    if (!OsLocksUsed()) return false;
    for (int i = 0; i < 50; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;   // the file system keeps none
        ::usleep(2000);
    }
    *inUse = true;
    return false;
}

// True when a running process holds the OS lock of the mark at path: the log is in use,
// whatever the mark says. False where the file system keeps no OS locks.
bool OsLockBusy(const QString& path) {
    if (!OsLocksUsed()) return false;
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool busy = false;
    for (int i = 0; i < 3; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
            busy = false;
            break;
        }
        busy = errno == EWOULDBLOCK;
        if (!busy) break;
        ::usleep(2000);   // a copy that only looks at it lets go at once
    }
    ::close(fd);
    return busy;
}

enum class Verdict { Running, Ended, CannotTell };

// What a mark says of its process, judged from this process. A mark of this computer
// is judged only when it also names the same set of process numbers (a sandbox's pid
// 1 is not this computer's pid 1); everything else cannot be told from here.
Verdict Judge(const LogLock::Holder& h, const LogLock::Holder& self, bool needSpace = true) {
    if (!h.readable || h.host != self.host || h.machine != self.machine) return Verdict::CannotTell;
    // A mark of another start of a computer of this name and identity: this computer
    // before it last started, or a copy of it (a cloned machine keeps both) that runs
    // now. Nothing here tells the two apart.
    if (!h.boot.isEmpty() && !self.boot.isEmpty() && h.boot != self.boot) return Verdict::CannotTell;
    // A mark of the earlier form names no set of process numbers: one whose process of
    // this start runs here, as it started, is taken for running (its copy may be live);
    // any other is asked about.
    if (needSpace && h.pidSpace.isEmpty() && !h.boot.isEmpty() && h.boot == self.boot && h.pid > 0 && h.started != 0 &&
        StartTicks(h.pid) == h.started)
        return Verdict::Running;
    if (needSpace && (h.pidSpace.isEmpty() || h.pidSpace != self.pidSpace)) return Verdict::CannotTell;
    if (h.pid <= 0) return Verdict::CannotTell;
    if (::kill(pid_t(h.pid), 0) != 0 && errno == ESRCH) return Verdict::Ended;
    // The number may have gone to another process since.
    const qint64 started = StartTicks(h.pid);
    return started == 0 || h.started == 0 || started == h.started ? Verdict::Running : Verdict::Ended;
}

// Every mark and claim is made with a create-exclusive open and written after it: for
// a moment it is there and not yet whole. So that it can then be judged without
// guessing how long a write takes, the copy that makes one first writes a file of its
// own beside it, whole, named after the copy (this computer's start and set of process
// numbers as a tag, the process and its start) and holding what the mark or claim
// will hold; it removes that file once the mark or claim is whole (or, where the
// folder cannot cut a file short, renames it over the mark it takes over).
constexpr char kMakerInfix[] = ".making.";

QString MakerTag(const LogLock::Holder& h) {
    const QByteArray all = (h.host + QLatin1Char('\n') + h.machine + QLatin1Char('\n') + h.boot + QLatin1Char('\n') +
                            h.pidSpace)
                               .toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex().left(12));
}

class Maker {
public:
    Maker() = default;
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;
    ~Maker() { Remove(); }
    // Made whole, with content. False (errno in *error) when the folder takes no new file.
    bool Make(const QString& lockPath, const QByteArray& content, int* error) {
        const LogLock::Holder self = LogLock::Self();
        path_ = lockPath + QLatin1String(kMakerInfix) +
                QStringLiteral("%1.%2.%3.%4")
                    .arg(MakerTag(self))
                    .arg(self.pid)
                    .arg(self.started)
                    .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        fd_ = ::open(Native(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0 && WriteAll(fd_, content)) return true;
        *error = errno ? errno : EIO;
        Remove();
        return false;
    }
    // Takes the place of the mark, whole: the descriptor is the caller's then.
    bool RenameOver(const QString& lockPath, int* fd) {
        if (::fsync(fd_) != 0 || ::rename(Native(path_).constData(), Native(lockPath).constData()) != 0) return false;
        *fd = fd_;
        fd_ = -1;
        path_.clear();
        return true;
    }
    QString Path() const { return path_; }
    void Remove() {
        if (!path_.isEmpty()) ::unlink(Native(path_).constData());
        if (fd_ >= 0) ::close(fd_);
        path_.clear();
        fd_ = -1;
    }

private:
    QString path_;
    int fd_ = -1;
};

struct MakerFile {
    QString path;
    QByteArray raw;
    LogLock::Holder holder;
    bool complete = false;
};

// The makers' files of the marks and claims of lockPath, as they are now.
std::vector<MakerFile> MakersOf(const QString& lockPath) {
    const QFileInfo lock(lockPath);
    const QDir dir(lock.absolutePath());
    std::vector<MakerFile> out;
    for (const QString& name :
         dir.entryList({lock.fileName() + QLatin1String(kMakerInfix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        MakerFile m;
        m.path = dir.filePath(name);
        bool exists = false;
        m.raw = ReadRaw(m.path, &exists);
        if (!exists) continue;
        m.holder = Parse(m.raw, &m.complete);
        out.push_back(m);
    }
    return out;
}

// The process a maker's file names, judged from its name alone (its content may not be
// whole yet): Ended only for a process of this computer's start and process numbers.
bool MakerNameEnded(const QString& path, const LogLock::Holder& self) {
    static const QRegularExpression name(QStringLiteral("\\.making\\.([0-9a-f]{12})\\.([0-9]+)\\.(-?[0-9]+)\\.[0-9a-f]{16}$"));
    const QRegularExpressionMatch m = name.match(path);
    if (!m.hasMatch() || m.captured(1) != MakerTag(self)) return false;
    const qint64 pid = m.captured(2).toLongLong(), started = m.captured(3).toLongLong();
    if (pid <= 0 || pid == self.pid) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    const qint64 now = StartTicks(pid);
    return now != 0 && started != 0 && now != started;
}

// True when a running copy other than the one whose maker's file is `mine` is making a
// mark or a claim of lockPath now (a maker's file not yet whole counts, unless its name
// says its process ended). A claim not whole is removed only while none is: such a copy
// may have just made that very name anew, and it too is empty for a moment.
bool OthersMaking(const QString& lockPath, const QString& mine = {}) {
    const LogLock::Holder self = LogLock::Self();
    for (const MakerFile& m : MakersOf(lockPath)) {
        if (m.path == mine) continue;
        if (m.complete ? Judge(m.holder, self) != Verdict::Ended : !MakerNameEnded(m.path, self)) return true;
    }
    return false;
}

QByteArray ReadFrom(int fd) {
    QByteArray out(4096, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + have, size_t(out.size() - have), off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += n;
    }
    out.truncate(have);
    return out;
}

// Reads the mark or claim at path (of the mark lockPath). One not yet whole is judged by
// the maker's file of the copy that makes it: that file was made whole before it and
// stays until it is whole, so while it stays as it is (the same file, the same bytes,
// before and after the makers are looked at) one of the makers there is its maker.
// - A maker that runs: it is being written; it is read again for a moment, and while
//   it is still not whole it is that copy's (so it is in use).
// - Else a maker of another computer, or of this one that cannot be judged from here,
//   whose content it begins: it is that copy's, asked about as such.
// - Else a maker of this computer that ended, whose content it begins: left by that
//   copy when it ended.
// - Else nobody's that can be named (a mark of an earlier release, or not of this
//   program): not readable.
// False when there is none.
bool ReadMark(const QString& path, const QString& lockPath, LogLock::Holder* out) {
    const LogLock::Holder self = LogLock::Self();
    QElapsedTimer total, running;
    total.start();
    bool waiting = false;
    for (;;) {
        const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) return false;
            // There, and not to be read by this process.
            *out = LogLock::Holder{};
            out->since = QFileInfo(path).lastModified().toUTC();
            return true;
        }
        const QByteArray raw = ReadFrom(fd);
        bool complete = false;
        LogLock::Holder h = Parse(raw, &complete);
        if (complete) {
            ::close(fd);
            *out = h;
            return true;
        }
        const std::vector<MakerFile> makers = MakersOf(lockPath);
        struct stat held {}, there {};
        const bool same = ReadFrom(fd) == raw && ::fstat(fd, &held) == 0 && ::stat(Native(path).constData(), &there) == 0 &&
                          held.st_dev == there.st_dev && held.st_ino == there.st_ino;
        ::close(fd);
        // Changed meanwhile: read again, unless it keeps changing (it cannot be judged then).
        if (!same && total.elapsed() < 5000) continue;
        const MakerFile *live = nullptr, *elsewhere = nullptr, *ended = nullptr;
        for (const MakerFile& m : makers) {
            if (!m.complete) continue;   // not whole yet: its copy has made nothing after it
            // This process's own: made for what it is about to make, not for what it reads.
            if (m.holder.pid == self.pid && m.holder.started == self.started && MakerTag(m.holder) == MakerTag(self))
                continue;
            const Verdict v = Judge(m.holder, self);
            if (v == Verdict::Running) live = &m;
            else if (!m.raw.startsWith(raw)) continue;
            else if (v == Verdict::CannotTell) elsewhere = &m;
            else ended = &m;
        }
        if (same && live && total.elapsed() < 5000) {
            if (!waiting) running.start();
            waiting = true;
            if (running.elapsed() < 200) {
                ::usleep(2000);
                continue;
            }
        }
        const MakerFile* maker = !same ? nullptr : live ? live : elsewhere ? elsewhere : ended;
        if (maker) {
            h = maker->holder;
            h.raw = raw;
        }
        if (!h.since.isValid()) h.since = QFileInfo(path).lastModified().toUTC();
        *out = h;
        return true;
    }
}

// The file that claims one mark while it is taken over or released: named after the
// taking the mark describes, so that every copy acting on that mark meets the same name.
// A mark not yet whole is named by its bytes: whose maker it is put down to does not
// name it (two makers that ended may both fit it).
QString ClaimPath(const QString& lockPath, const LogLock::Holder& seen) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{1,32}$"));
    bool whole = false;
    Parse(seen.raw, &whole);
    const QString tag = whole && hex.match(seen.nonce).hasMatch()
                            ? seen.nonce
                            : QString::fromLatin1(
                                  QCryptographicHash::hash(seen.raw, QCryptographicHash::Sha256).toHex().left(16));
    return lockPath + QStringLiteral(".claim.") + tag;
}

// Removes a file when it still holds what was judged.
void RemoveIfStill(const QString& path, const QByteArray& judged) {
    if (ReadRaw(path) == judged) ::unlink(Native(path).constData());
}

// Files beside the mark that a process of this computer left while it was taking or
// letting go of the mark, and that it can never finish: a claim, a maker's file, or a
// mark written whole before being linked or renamed into place (earlier forms). Only
// those whose process has provably ended are removed, and a claim not yet whole that
// no running copy makes.
void RemoveLeftovers(const QString& lockPath) {
    const QFileInfo lock(lockPath);
    const QDir dir(lock.absolutePath());
    static const QRegularExpression older(QStringLiteral("^\\.[0-9]+\\.[0-9]+$"));
    const LogLock::Holder self = LogLock::Self();
    for (const QString& name : dir.entryList({lock.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
        const QString suffix = name.mid(lock.fileName().size());
        const bool claim = suffix.startsWith(QLatin1String(".claim."));
        const bool fresh = suffix.startsWith(QLatin1String(".new."));
        if (!claim && !fresh && !older.match(suffix).hasMatch()) continue;
        const QString path = dir.filePath(name);
        bool complete = false;
        LogLock::Holder h = Parse(ReadRaw(path), &complete);
        if (OsLockBusy(path)) continue;
        if (complete) {
            if (Judge(h, self, claim || fresh) == Verdict::Ended) RemoveIfStill(path, h.raw);
            continue;
        }
        if (!claim && !fresh) continue;
        // Not whole: left by a copy that ended as it made it, or nobody's that can be
        // named (its maker's file is gone: that copy ended too, or was of an earlier
        // release); one a running copy or another computer makes stays.
        if (ReadMark(path, lockPath, &h) && (!h.readable || Judge(h, self) == Verdict::Ended) && !OthersMaking(lockPath))
            RemoveIfStill(path, h.raw);
    }
    // The makers' files of copies that ended; one that tells whose a mark not yet whole
    // is stays for the copy that takes that mark over. The mark is read once the maker
    // is known to have ended: it cannot change it any more then.
    for (const MakerFile& m : MakersOf(lockPath)) {
        if (m.complete ? Judge(m.holder, self) != Verdict::Ended : !MakerNameEnded(m.path, self)) continue;
        bool lockWhole = false, lockThere = false;
        const QByteArray now = ReadRaw(lockPath, &lockThere);
        Parse(now, &lockWhole);
        if (m.complete && lockThere && !lockWhole && m.raw.startsWith(now)) continue;
        RemoveIfStill(m.path, m.raw);
    }
}

}  // namespace

LogLock::~LogLock() { Release(); }

void LogLock::SetUpForTests(const QString& host, const QString& machine, bool osLocks) {
    Setup() = TestSetup{true, host, machine, osLocks};
}

void LogLock::SetStepObserverForTests(std::function<void(const char*)> observer) {
    StepObserver() = std::move(observer);
}

QString LogLock::PathFor(const QString& logFile) {
    const QFileInfo fi(logFile);
    QString real = fi.canonicalFilePath();
    if (real.isEmpty()) {
        const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
        real = (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
    }
    const QFileInfo r(real);
    return r.absolutePath() + QStringLiteral("/.") + r.fileName() + QStringLiteral(".lock");
}

LogLock::Holder LogLock::Self() {
    Holder h;
    h.host = QSysInfo::machineHostName();
    h.machine = QString::fromLatin1(QSysInfo::machineUniqueId());
    if (Setup().active) {
        if (!Setup().host.isEmpty()) h.host = Setup().host;
        if (!Setup().machine.isEmpty()) h.machine = Setup().machine;
    }
    h.boot = ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
    h.pidSpace = PidSpace();
    h.pid = ::getpid();
    h.started = StartTicks(h.pid);
    h.since = platform::Clock::Current().Now().toUTC();
    h.since.setTime(QTime(h.since.time().hour(), h.since.time().minute(), h.since.time().second()));
    h.readable = true;
    return h;
}

bool LogLock::Read(const QString& lockPath, Holder* holder) {
    Holder h;
    if (!ReadMark(lockPath, lockPath, &h)) return false;
    if (holder) *holder = h;
    return true;
}

void LogLock::Keep(const QString& lockPath, int fd, const QByteArray& content) {
    path_ = lockPath;
    content_ = content;
    fd_ = fd;
}

bool LogLock::Place(const QString& lockPath, int* error) {
    const QByteArray content = Content(Fresh());
    const QByteArray name = Native(lockPath);
    // The maker's file first: until the mark is whole it tells whose it is.
    Maker maker;
    if (!maker.Make(lockPath, content, error)) {
        // A mark that is there is judged as it is (the folder may have no room for more).
        if (QFileInfo::exists(lockPath)) *error = EEXIST;
        return false;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    Step("lock-made");
    // Written at once, in one piece; then the OS lock, which is held until the mark is
    // let go.
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    bool inUse = false;
    if (written) TakeOsLock(fd, &inUse);
    if (!written) {
        *error = errno ? errno : EIO;
        // What this process made and could not finish goes again.
        struct stat mine {}, there {};
        if (::fstat(fd, &mine) == 0 && ::stat(name.constData(), &there) == 0 && mine.st_ino == there.st_ino &&
            content.startsWith(ReadRaw(lockPath)))
            ::unlink(name.constData());
        ::close(fd);
        return false;
    }
    platform::SyncFolder(QFileInfo(lockPath).absolutePath());
    Keep(lockPath, fd, content);
    return true;
}

LogLock::Replace LogLock::ReplaceSeen(const QString& lockPath, const Holder& seen, bool asked) {
    if (OsLockBusy(lockPath)) return Replace::InUse;
    const QString claim = ClaimPath(lockPath, seen);
    const QByteArray claimName = Native(claim);
    const QByteArray content = Content(Fresh());
    // The maker's file first: until the claim and the new mark are whole it tells whose
    // they are.
    Maker maker;
    int makeError = 0;
    if (!maker.Make(lockPath, content, &makeError)) {
        error_ = makeError;
        return Replace::Failed;
    }
    int cfd = -1;
    for (int attempt = 0; attempt < 2 && cfd < 0; ++attempt) {
        cfd = ::open(claimName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (cfd >= 0) break;
        if (errno != EEXIST) return Replace::Failed;
        // Another copy acts on this very mark now, or one that ended while it did. A
        // claim that nobody running makes (its maker ended, or it names nobody), or
        // (when the diver asked for the log) one a minute old, was left by a copy that
        // ended, here or elsewhere, and would keep the mark from ever being let go.
        Holder other;
        if (!ReadMark(claim, lockPath, &other)) continue;
        const bool ended = Judge(other, Self()) == Verdict::Ended;
        const bool old = asked && other.since.isValid() &&
                         other.since.secsTo(platform::Clock::Current().Now().toUTC()) > 60;
        if (!ended && other.readable && !old) return Replace::Changed;
        bool whole = false;
        Parse(other.raw, &whole);
        if (!whole && OthersMaking(lockPath, maker.Path())) return Replace::Changed;
        RemoveIfStill(claim, other.raw);
    }
    if (cfd < 0) return Replace::Changed;
    Step("claim-made");
    const bool claimed = WriteAll(cfd, content) && ::fsync(cfd) == 0;
    ::close(cfd);
    const auto unclaim = [&] { ::unlink(claimName.constData()); };
    if (!claimed) {
        unclaim();
        return Replace::Failed;
    }
    // From here on nothing else changes the mark: its holder cannot let it go, no
    // other copy can take it over, and no new one can be made while it is there.
    bool exists = false;
    const QByteArray now = ReadRaw(lockPath, &exists);
    if (!exists) {
        // Let go meanwhile: the log is free, and taken as any free log is.
        unclaim();
        maker.Remove();
        int error = 0;
        return Place(lockPath, &error) ? Replace::Done : Replace::Changed;
    }
    if (now != seen.raw) {
        unclaim();
        return Replace::Changed;
    }
    // A mark not yet whole has no nonce of its own: another with the same bytes (a new
    // one, empty as it is made) may stand there now. It is judged again under the
    // claim: one a running copy makes is that copy's.
    bool whole = false;
    Parse(seen.raw, &whole);
    Holder again;
    if (!whole && ReadMark(lockPath, lockPath, &again) && again.readable && Judge(again, Self()) == Verdict::Running) {
        unclaim();
        return Replace::Changed;
    }
    const int fd = ::open(Native(lockPath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        unclaim();
        return Replace::Failed;
    }
    bool inUse = false;
    TakeOsLock(fd, &inUse);
    if (inUse) {
        ::close(fd);
        unclaim();
        return Replace::InUse;
    }
    Step("replacing");
    // Where the folder can cut a file short (cutting it to the length it has tells),
    // the new mark is written over the one seen in one piece, then cut to its length:
    // a copy ended in between leaves a whole mark of its own, with what the longer mark
    // left after it.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size) == 0) {
        if (!WriteAll(fd, content) || ::ftruncate(fd, content.size()) != 0 || ::fsync(fd) != 0) {
            error_ = errno ? errno : EIO;
            // The mark seen is put back as it was.
            if (::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, seen.raw)) (void)!::ftruncate(fd, seen.raw.size());
            ::close(fd);
            unclaim();
            return Replace::Failed;
        }
        Keep(lockPath, fd, content);
        unclaim();
        platform::SyncFolder(QFileInfo(lockPath).absolutePath());
        return Replace::Done;
    }
    // Elsewhere (FAT, some shared folders) the maker's file, which holds the new mark
    // whole, is synced and renamed over the one seen: a copy ended in between leaves
    // the mark seen as it was (and its maker's file, which RemoveLeftovers takes away
    // once its process has provably ended).
    int nfd = -1;
    if (!maker.RenameOver(lockPath, &nfd)) {
        error_ = errno ? errno : EIO;
        ::close(fd);
        unclaim();
        return Replace::Failed;
    }
    ::close(fd);
    TakeOsLock(nfd, &inUse);
    Keep(lockPath, nfd, content);
    unclaim();
    platform::SyncFolder(QFileInfo(lockPath).absolutePath());
    return Replace::Done;
}

LogLock::Outcome LogLock::TryTake(const QString& logFile, Holder* holder) {
    Release();
    error_ = 0;
    const QString lockPath = PathFor(logFile);
    RemoveLeftovers(lockPath);
    const Holder self = Self();
    for (int attempt = 0; attempt < 5; ++attempt) {
        int error = 0;
        if (Place(lockPath, &error)) return Outcome::Taken;
        if (error != EEXIST) {
            error_ = error;
            return Outcome::NoLockHere;
        }
        Holder h;
        if (!Read(lockPath, &h)) continue;   // let go meanwhile
        if (holder) *holder = h;
        if (OsLockBusy(lockPath)) return Outcome::HeldHere;
        switch (Judge(h, self)) {
        case Verdict::Running: return Outcome::HeldHere;
        case Verdict::CannotTell: return Outcome::HeldElsewhere;
        case Verdict::Ended: break;
        }
        // The process that held it has ended: its session is over.
        switch (ReplaceSeen(lockPath, h, false)) {
        case Replace::Done:
            // What the ended copy left beside its mark goes with it.
            RemoveLeftovers(lockPath);
            return Outcome::Taken;
        case Replace::InUse: return Outcome::HeldHere;
        case Replace::Changed: continue;
        case Replace::Failed:
            if (error_ == 0) error_ = errno ? errno : EIO;
            return Outcome::NoLockHere;
        }
    }
    return Outcome::HeldHere;
}

bool LogLock::TakeOver(const QString& logFile, const Holder& seen) {
    Release();
    error_ = 0;
    switch (ReplaceSeen(PathFor(logFile), seen, true)) {
    case Replace::Done: RemoveLeftovers(PathFor(logFile)); return true;
    case Replace::InUse: error_ = EWOULDBLOCK; return false;
    case Replace::Changed:
    case Replace::Failed: return false;
    }
    return false;
}

bool LogLock::StillHeld() const { return !path_.isEmpty() && ReadRaw(path_) == content_; }

void LogLock::Release() {
    if (path_.isEmpty()) return;
    // The release claims this mark as a taking-over does: a copy taking it over right
    // now keeps it, and a mark taken over earlier is another copy's and stays.
    Holder own;
    bool complete = false;
    own = Parse(content_, &complete);
    const QByteArray claim = Native(ClaimPath(path_, own));
    Maker maker;
    int makeError = 0;
    maker.Make(path_, content_, &makeError);   // without it the claim is only judged once whole
    const int cfd = ::open(claim.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (cfd >= 0) {
        WriteAll(cfd, content_);
        ::close(cfd);
        if (ReadRaw(path_) == content_) ::unlink(Native(path_).constData());
        ::unlink(claim.constData());
        platform::SyncFolder(QFileInfo(path_).absolutePath());
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    content_.clear();
}

}  // namespace logstore
