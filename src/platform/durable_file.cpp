#include "platform/durable_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct FolderAbilities {
    bool exchange = true;
    bool links = true;
};

FolderAbilities& Abilities() {
    static FolderAbilities abilities;
    return abilities;
}

QString SmallFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(256)).trimmed() : QString();
}

// This computer's present start and set of process numbers, as a short tag: a process
// number in a part's name means this process only together with it.
QString WriterTag() {
    static const QString tag = [] {
        char ns[128] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        const QByteArray all = QSysInfo::machineUniqueId() + '|' +
                               SmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).toUtf8() + '|' +
                               QByteArray(ns, n > 0 ? int(n) : 0);
        return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex().left(8));
    }();
    return tag;
}

QString HostForName() {
    QString host = QSysInfo::machineHostName();
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    host.replace(other, QStringLiteral("_"));
    return host.isEmpty() ? QStringLiteral("host") : host.left(40);
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

FileResult Failed(const QString& what, const QString& path, int number) {
    FileResult r;
    r.errorNumber = number;
    r.writeFailure = number == ENOSPC || number == EROFS || number == EACCES || number == EPERM ||
                     number == EDQUOT || number == EFBIG || number == EIO;
    r.error = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(number)));
    r.path = path;
    r.step = what.endsWith(QLatin1String("read"))      ? FileResult::Step::Read
             : what.endsWith(QLatin1String("replace")) ? FileResult::Step::Replace
             : what.endsWith(QLatin1String("remove"))  ? FileResult::Step::Remove
                                                       : FileResult::Step::Write;
    return r;
}

mode_t ModeOf(std::optional<QFileDevice::Permissions> mode, const QString& target) {
    QFileDevice::Permissions p;
    if (mode) {
        p = *mode;
    } else {
        const QFileInfo existing(target);
        p = existing.exists() ? existing.permissions() : (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    mode_t m = 0;
    if (p & QFileDevice::ReadOwner) m |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) m |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) m |= S_IXGRP;
    if (p & QFileDevice::ReadOther) m |= S_IROTH;
    if (p & QFileDevice::WriteOther) m |= S_IWOTH;
    if (p & QFileDevice::ExeOther) m |= S_IXOTH;
    return m;
}

bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 24)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The file a path leads to through symbolic links (a link to a link, relative or
// absolute); the path itself when it is no link. A dangling link leads to where the
// file would be.
QString Resolved(const QString& path) {
    QString p = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo fi(p);
        if (!fi.isSymLink()) return p;
        const QString next = fi.symLinkTarget();
        if (next.isEmpty()) return p;
        p = next;
    }
    return p;
}

// Writes the file beside target with fill, syncs it and puts it in place. A link is
// followed: the file it leads to is replaced, and the link stays a link to it. With
// release, the file replaced is handed to it, held, to be let go of later (the freeing
// of its blocks is then no wait of the caller's).
template <typename Fill>
FileResult Replace(const QString& linkOrTarget, mode_t mode, WhenTargetExists when, Fill fill, bool sync = true,
                   const std::function<void(int)>& release = {}) {
    const QString target = Resolved(linkOrTarget);
    if (when == WhenTargetExists::Keep && QFileInfo::exists(target)) return {};
    const QString part = UniquePartName(target);
    const QByteArray partName = Native(part);
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Failed(QStringLiteral("Cannot write"), part, errno);
    // The mode is set whatever the process's umask.
    ::fchmod(fd, mode);
    FileResult r = fill(fd, part);
    bool renamed = false;
    if (r.ok() && sync && ::fsync(fd) != 0) r = Failed(QStringLiteral("Cannot write"), part, errno);
    if (::close(fd) != 0 && r.ok()) r = Failed(QStringLiteral("Cannot write"), part, errno);
    if (r.ok()) {
        const QByteArray targetName = Native(target);
        if (when == WhenTargetExists::Keep) {
            // link() never replaces: a file that appeared meanwhile stays. A folder that
            // takes no links renames without replacing instead; one that cannot do that
            // either is renamed onto only while nothing is there.
            if (::link(partName.constData(), targetName.constData()) != 0 && errno != EEXIST) {
                int error = errno;
                bool kept = false;
                if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK) {
                    if (::renameat2(AT_FDCWD, partName.constData(), AT_FDCWD, targetName.constData(),
                                    RENAME_NOREPLACE) == 0 ||
                        errno == EEXIST) {
                        kept = true;
                    } else {
                        error = errno;
                        if (QFileInfo::exists(target)) {
                            kept = true;
                        } else if (error == EINVAL || error == ENOSYS) {
                            kept = ::rename(partName.constData(), targetName.constData()) == 0;
                            if (!kept) error = errno;
                        }
                    }
                }
                if (!kept) r = Failed(QStringLiteral("Cannot replace"), target, error);
            }
        } else {
            // The file the rename replaces, held so that it is let go later; none when
            // there is no such file.
            const int old = release ? ::open(targetName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (::rename(partName.constData(), targetName.constData()) != 0) {
                r = Failed(QStringLiteral("Cannot replace"), target, errno);
                if (old >= 0) ::close(old);
            } else {
                renamed = true;
                if (old >= 0) release(old);
            }
        }
    }
    // The part is gone once renamed; otherwise (a link made, or a failure) it goes now.
    if (!renamed) ::unlink(partName.constData());
    if (r.ok() && sync && !SyncFolder(QFileInfo(target).absolutePath()))
        r = Failed(QStringLiteral("Cannot write"), QFileInfo(target).absolutePath(), errno);
    return r;
}

}  // namespace

FileResult ReplaceFileWith(const QString& target, const QByteArray& data,
                           std::optional<QFileDevice::Permissions> mode, WhenTargetExists when, DurableBatch* batch) {
    const FileResult r = Replace(
        target, ModeOf(mode, target), when,
        [&](int fd, const QString& part) {
            if (!WriteAll(fd, data.constData(), data.size())) return Failed(QStringLiteral("Cannot write"), part, errno);
            return FileResult{};
        },
        batch == nullptr,
        batch ? std::function<void(int)>([batch](int fd) { batch->Release(fd); }) : std::function<void(int)>());
    if (r.ok() && batch) batch->files_ << Resolved(target);
    return r;
}

// Closes the descriptors handed to it, in turn, on a thread of its own. Only a few
// are held at a time: a caller that gets ahead waits for the thread.
class DurableBatch::Releaser {
public:
    Releaser() : thread_([this] { Run(); }) {}
    ~Releaser() {
        {
            std::lock_guard<std::mutex> l(lock_);
            ending_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    void Add(int fd) {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [&] { return held_.size() < kMostHeld; });
        held_.push_back(fd);
        changed_.notify_all();
    }
    // Returns once every descriptor handed over is closed.
    void Drain() {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [&] { return held_.empty() && !closing_; });
    }

private:
    static constexpr std::size_t kMostHeld = 64;
    void Run() {
        std::unique_lock<std::mutex> l(lock_);
        for (;;) {
            changed_.wait(l, [&] { return ending_ || !held_.empty(); });
            if (held_.empty()) return;  // ending, and nothing left
            const int fd = held_.front();
            held_.pop_front();
            closing_ = true;
            l.unlock();
            ::close(fd);
            l.lock();
            closing_ = false;
            changed_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<int> held_;
    bool closing_ = false;
    bool ending_ = false;
    std::thread thread_;   // last: it starts once the rest is made
};

DurableBatch::DurableBatch() = default;

DurableBatch::~DurableBatch() {
    if (!files_.isEmpty()) Finish();
    releaser_.reset();
}

void DurableBatch::Release(int fd) {
    if (!releaser_) {
        try {
            releaser_ = std::make_unique<Releaser>();
        } catch (const std::system_error&) {
            // No thread to be had: the old file is let go here.
            ::close(fd);
            return;
        }
    }
    releaser_->Add(fd);
}

FileResult DurableBatch::Finish() {
    FileResult r;
    // The old files' blocks are freed before the sync, which then writes that too.
    if (releaser_) releaser_->Drain();
    const QStringList files = std::exchange(files_, {});
    QStringList folders;
    for (const QString& file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!folders.contains(folder)) folders << folder;
    }
    // One sync of each file system the batch wrote to puts every file and every rename
    // on disk at once (a sync per file would cost a disk flush each). Where the system
    // cannot sync a file system by one of its folders, each file and folder is synced.
    QStringList unsynced;
    QList<dev_t> synced;
    for (const QString& folder : folders) {
        struct stat st {};
        const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (r.ok()) r = Failed(QStringLiteral("Cannot write"), folder, errno);
            continue;
        }
        if (::fstat(fd, &st) == 0 && synced.contains(st.st_dev)) {
            ::close(fd);
            continue;
        }
        if (::syncfs(fd) == 0) {
            synced << st.st_dev;
        } else if (errno == ENOSYS) {
            unsynced << folder;
        } else if (r.ok()) {
            r = Failed(QStringLiteral("Cannot write"), folder, errno);
        }
        ::close(fd);
    }
    for (const QString& file : files) {
        if (!unsynced.contains(QFileInfo(file).absolutePath())) continue;
        const int fd = ::open(Native(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            if (r.ok()) r = Failed(QStringLiteral("Cannot write"), file, errno);
        }
        if (fd >= 0) ::close(fd);
    }
    for (const QString& folder : unsynced)
        if (!SyncFolder(folder) && r.ok()) r = Failed(QStringLiteral("Cannot write"), folder, errno);
    return r;
}

namespace {

// The pieces of a copy. A file of a few pieces is read, transformed and written in
// turn; a longer one is read a few pieces ahead on a thread of its own, transformed
// on another, while this thread writes the pieces before them, so that the reading,
// the transform and the writing overlap. Either way every piece reaches the transform and the file
// in the order it was read.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
constexpr int kPiecesAhead = 4;

// Reads up to one piece; the bytes read, 0 at the end, -1 with errno on failure.
ssize_t ReadPiece(int in, char* data) {
    for (;;) {
        const ssize_t n = ::read(in, data, static_cast<size_t>(kPieceBytes));
        if (n >= 0 || errno != EINTR) return n;
    }
}

using Transform = std::function<void(char*, qsizetype)>;
using Progress = std::function<void(qint64, qint64)>;

FileResult CopyInTurn(int in, int fd, const QString& source, const QString& part, const Transform& transform,
                      const Progress& progress = {}, qint64 total = 0) {
    QByteArray buffer(kPieceBytes, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const ssize_t n = ReadPiece(in, buffer.data());
        if (n < 0) return Failed(QStringLiteral("Cannot read"), source, errno);
        if (n == 0) return FileResult{};
        if (transform) transform(buffer.data(), n);
        if (!WriteAll(fd, buffer.constData(), n)) return Failed(QStringLiteral("Cannot write"), part, errno);
        if (progress) progress(done += n, total);
    }
}

FileResult CopyAhead(int in, int fd, const QString& source, const QString& part, const Transform& transform,
                     const Progress& progress = {}, qint64 total = 0) {
    // Pieces are counted from the file's start; piece p lies in slot p % kPiecesAhead.
    // It is read once written > p - kPiecesAhead, transformed once read > p, written
    // once transformed > p: each stage owns the pieces between the next two counts.
    struct Ring {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<char> bytes = std::vector<char>(std::size_t(kPieceBytes) * kPiecesAhead);
        std::array<ssize_t, kPiecesAhead> sizes{};
        qint64 read = 0, transformed = 0, written = 0;
        bool readEnded = false;         // no piece is read after the count read
        bool transformEnded = false;    // nor transformed after transformed
        bool stop = false;              // a later stage failed: stop early
        int readError = 0;
        std::exception_ptr thrown;
        char* Piece(qint64 p) { return bytes.data() + std::size_t(p % kPiecesAhead) * std::size_t(kPieceBytes); }
        ssize_t& Size(qint64 p) { return sizes[std::size_t(p % kPiecesAhead)]; }
    } ring;

    const auto readPieces = [&] {
        for (qint64 p = 0;; ++p) {
            {
                std::unique_lock<std::mutex> l(ring.lock);
                ring.changed.wait(l, [&] { return ring.stop || ring.written > p - kPiecesAhead; });
                if (ring.stop) break;
            }
            const ssize_t n = ReadPiece(in, ring.Piece(p));
            const int error = n < 0 ? errno : 0;
            std::lock_guard<std::mutex> l(ring.lock);
            if (n <= 0) {
                ring.readError = error;
                break;
            }
            ring.Size(p) = n;
            ring.read = p + 1;
            if (!transform) ring.transformed = p + 1;
            ring.changed.notify_all();
        }
        std::lock_guard<std::mutex> l(ring.lock);
        ring.readEnded = true;
        if (!transform) ring.transformEnded = true;
        ring.changed.notify_all();
    };
    const auto transformPieces = [&] {
        for (qint64 p = 0;; ++p) {
            ssize_t n = 0;
            {
                std::unique_lock<std::mutex> l(ring.lock);
                ring.changed.wait(l, [&] { return ring.stop || ring.read > p || ring.readEnded; });
                if (ring.stop || ring.read <= p) break;
                n = ring.Size(p);
            }
            try {
                transform(ring.Piece(p), n);
            } catch (...) {
                std::lock_guard<std::mutex> l(ring.lock);
                ring.thrown = std::current_exception();
                ring.stop = true;
                break;
            }
            std::lock_guard<std::mutex> l(ring.lock);
            ring.transformed = p + 1;
            ring.changed.notify_all();
        }
        std::lock_guard<std::mutex> l(ring.lock);
        ring.transformEnded = true;
        ring.changed.notify_all();
    };

    std::thread reader, transformer;
    try {
        reader = std::thread(readPieces);
        if (transform) transformer = std::thread(transformPieces);
    } catch (const std::system_error&) {
        // No thread to be had: the file is copied in turn.
        if (reader.joinable()) {
            {
                std::lock_guard<std::mutex> l(ring.lock);
                ring.stop = true;
                ring.changed.notify_all();
            }
            reader.join();
            if (::lseek(in, 0, SEEK_SET) != 0) return Failed(QStringLiteral("Cannot read"), source, errno);
        }
        return CopyInTurn(in, fd, source, part, transform, progress, total);
    }

    FileResult r;
    // What the progress threw (the diver stopped the copy): the threads end first.
    std::exception_ptr stopped;
    qint64 done = 0;
    for (qint64 p = 0;; ++p) {
        ssize_t n = 0;
        {
            std::unique_lock<std::mutex> l(ring.lock);
            ring.changed.wait(l, [&] { return ring.stop || ring.transformed > p || ring.transformEnded; });
            if (ring.stop || ring.transformed <= p) break;
            n = ring.Size(p);
        }
        if (!WriteAll(fd, ring.Piece(p), n)) {
            r = Failed(QStringLiteral("Cannot write"), part, errno);
            break;
        }
        {
            std::lock_guard<std::mutex> l(ring.lock);
            ring.written = p + 1;
            ring.changed.notify_all();
        }
        if (progress) {
            try {
                progress(done += n, total);
            } catch (...) {
                stopped = std::current_exception();
                break;
            }
        }
    }
    {
        std::lock_guard<std::mutex> l(ring.lock);
        ring.stop = true;
        ring.changed.notify_all();
    }
    reader.join();
    if (transformer.joinable()) transformer.join();
    if (stopped) std::rethrow_exception(stopped);
    if (ring.thrown) std::rethrow_exception(ring.thrown);
    if (r.ok() && ring.readError != 0) r = Failed(QStringLiteral("Cannot read"), source, ring.readError);
    return r;
}

}  // namespace

FileResult ReplaceFileWithCopy(const QString& source, const QString& target,
                               std::optional<QFileDevice::Permissions> mode, WhenTargetExists when,
                               const std::function<void(char*, qsizetype)>& transform,
                               const std::function<void(qint64, qint64)>& progress) {
    const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Failed(QStringLiteral("Cannot read"), source, errno);
    struct stat st {};
    const bool regular = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    const bool longFile = regular && st.st_size > 2 * kPieceBytes;
    const qint64 total = regular ? qint64(st.st_size) : 0;
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A transform or progress that throws fails the copy, so that the file beside the
    // target goes, and its exception then reaches the caller.
    std::exception_ptr thrown;
    const FileResult r = Replace(target, ModeOf(mode, target), when, [&](int fd, const QString& part) {
        try {
            return longFile ? CopyAhead(in, fd, source, part, transform, progress, total)
                            : CopyInTurn(in, fd, source, part, transform, progress, total);
        } catch (...) {
            thrown = std::current_exception();
            return Failed(QStringLiteral("Cannot write"), part, ECANCELED);
        }
    });
    ::close(in);
    if (thrown) std::rethrow_exception(thrown);
    return r;
}

QString UniquePartName(const QString& target) {
    const quint64 r = QRandomGenerator::system()->generate64();
    return target + QStringLiteral(".%1-%2.%3.%4.part")
                        .arg(HostForName(), WriterTag())
                        .arg(qint64(::getpid()))
                        .arg(r, 16, 16, QLatin1Char('0'));
}

FileResult WriteCopyBeside(const QString& source, const QString& target, QString* part,
                           std::optional<QFileDevice::Permissions> mode,
                           const std::function<void(char*, qsizetype)>& transform) {
    part->clear();
    const QString real = Resolved(target);
    const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Failed(QStringLiteral("Cannot read"), source, errno);
    struct stat st {};
    const bool longFile = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 2 * kPieceBytes;
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    const QString name = UniquePartName(real);
    const QByteArray native = Native(name);
    const mode_t m = ModeOf(mode, real);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m);
    if (fd < 0) {
        const int e = errno;
        ::close(in);
        return Failed(QStringLiteral("Cannot write"), name, e);
    }
    ::fchmod(fd, m);
    FileResult r;
    try {
        r = longFile ? CopyAhead(in, fd, source, name, transform) : CopyInTurn(in, fd, source, name, transform);
    } catch (...) {
        ::close(fd);
        ::unlink(native.constData());
        ::close(in);
        throw;
    }
    ::close(in);
    if (r.ok() && ::fsync(fd) != 0) r = Failed(QStringLiteral("Cannot write"), name, errno);
    if (::close(fd) != 0 && r.ok()) r = Failed(QStringLiteral("Cannot write"), name, errno);
    if (!r.ok()) {
        ::unlink(native.constData());
        return r;
    }
    *part = name;
    return r;
}

FileResult PutInPlace(const QString& part, const QString& target, QString* replaced) {
    replaced->clear();
    const QString real = Resolved(target);
    const QByteArray from = Native(part), to = Native(real);
    const QString folder = QFileInfo(real).absolutePath();
    const auto synced = [&]() -> FileResult {
        if (!SyncFolder(folder)) return Failed(QStringLiteral("Cannot write"), folder, errno);
        return {};
    };
    struct stat st {};
    if (::lstat(to.constData(), &st) != 0) {
        // Nothing there: the file is put in place only while that is still so.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return synced();
        if (errno == EEXIST) return PutInPlace(part, target, replaced);
        if (::rename(from.constData(), to.constData()) != 0) return Failed(QStringLiteral("Cannot replace"), real, errno);
        return synced();
    }
    // Only a file is replaced: whatever else stands there stays, as a rename would leave it.
    if (!S_ISREG(st.st_mode)) return Failed(QStringLiteral("Cannot replace"), real, S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
    if (Abilities().exchange) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
            *replaced = part;
            return synced();
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
            return Failed(QStringLiteral("Cannot replace"), real, errno);
    }
    // The file replaced keeps a name of its own: linked there first where the folder
    // takes links, else renamed there (for a moment the target is then missing; a
    // process that ends right then leaves it there, and RemoveLeftoverParts puts it
    // back).
    const QString aside = part + QStringLiteral(".replaced");
    const QByteArray asideName = Native(aside);
    const bool linked = Abilities().links && ::link(to.constData(), asideName.constData()) == 0;
    if (!linked && ::rename(to.constData(), asideName.constData()) != 0)
        return Failed(QStringLiteral("Cannot replace"), real, errno);
    if (::rename(from.constData(), to.constData()) != 0) {
        const int e = errno;
        if (linked) {
            ::unlink(asideName.constData());
        } else {
            (void)::rename(asideName.constData(), to.constData());
        }
        return Failed(QStringLiteral("Cannot replace"), real, e);
    }
    *replaced = aside;
    return synced();
}

FileResult MoveFile(const QString& from, const QString& to) {
    const QByteArray a = Native(from), b = Native(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0 ||
        ((errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) && !QFileInfo::exists(to) &&
         ::rename(a.constData(), b.constData()) == 0)) {
        SyncFolder(QFileInfo(to).absolutePath());
        SyncFolder(QFileInfo(from).absolutePath());
        return {};
    }
    if (errno != EXDEV) return Failed(QStringLiteral("Cannot write"), to, errno);
    const FileResult copied = ReplaceFileWithCopy(from, to);
    if (!copied.ok()) return copied;
    return RemoveFileDurably(from);
}

void RemoveLeftoverParts(const QString& target) {
    const QFileInfo real(Resolved(target));
    const QDir dir(real.absolutePath());
    const QRegularExpression name(QStringLiteral("^") + QRegularExpression::escape(real.fileName()) +
                                  QStringLiteral("\\.[A-Za-z0-9_-]+-([0-9a-f]{8})\\.([0-9]+)\\.[0-9a-f]{16}\\.part(\\.replaced)?$"));
    for (const QString& f : dir.entryList({real.fileName() + QStringLiteral(".*.part*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = name.match(f);
        if (!m.hasMatch() || m.captured(1) != WriterTag()) continue;
        const pid_t pid = pid_t(m.captured(2).toLongLong());
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        const QByteArray path = Native(dir.filePath(f));
        // The file a write that ended half way had taken aside, with nothing in its place.
        if (!m.captured(3).isEmpty() && !QFileInfo::exists(real.filePath()) &&
            ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, Native(real.filePath()).constData(), RENAME_NOREPLACE) == 0)
            continue;
        ::unlink(path.constData());
    }
    SyncFolder(dir.path());
}

void SetFolderAbilitiesForTests(bool exchange, bool links) { Abilities() = FolderAbilities{exchange, links}; }

int HoldFile(const QString& path) { return ::open(Native(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }

FileResult RemoveFileDurably(const QString& path, int* held) {
    const QByteArray name = Native(path);
    *held = HoldFile(path);
    if (::unlink(name.constData()) != 0) {
        const int e = errno;
        if (*held >= 0) ::close(*held);
        *held = -1;
        if (e == ENOENT) return {};
        return Failed(QStringLiteral("Cannot remove"), path, e);
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return {};
}

FileResult RemoveFileDurably(const QString& path) {
    int held = -1;
    const FileResult removed = RemoveFileDurably(path, &held);
    if (held >= 0) ::close(held);
    return removed;
}

bool SyncFolder(const QString& folder) {
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

bool CanReplace(const QString& path) {
    const QFileInfo fi(Resolved(path));
    if (::access(Native(fi.absolutePath()).constData(), W_OK | X_OK) != 0) return false;
    return !fi.exists() || ::access(Native(fi.filePath()).constData(), W_OK) == 0;
}

}  // namespace platform
