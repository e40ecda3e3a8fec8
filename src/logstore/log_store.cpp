#include "logstore/log_store.h"

#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "logstore/schema.h"
#include "logstore/sha256.h"
#include "logstore/template_merge.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace logstore {
namespace {

QString Connect(const QString& password) { return QStringLiteral(";PWD=") + password; }

QString Text(int n) { return Global_Functions::GetText(n); }

// A message of the opening: text 157, then what failed in words.
QString OpeningFailure(const QString& words) { return Text(157) + QLatin1Char('\n') + words; }

QString Stamp() { return platform::Clock::Current().Now().toString(QStringLiteral("yyyyMMddHHmmss")); }

// What tells whether a database file was written: SQLite counts every write
// transaction in the file's header (the file change counter, bytes 24 to 27), and
// the length is taken with it.
QByteArray DigestOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray header = f.read(100);
    if (header.size() < 28) return {};
    return header.mid(24, 4) + QByteArray::number(f.size());
}

// True when the log file holds data but for the header's write counters (the file
// change counter, bytes 24 to 27, and the version-valid-for number, 92 to 95). The
// cipher combines byte by byte, so enciphered bytes compare as the plain ones do.
bool SameContent(const QByteArray& enciphered, const QString& logFile) {
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly) || f.size() != enciphered.size()) return false;
    const QByteArray stored = f.readAll();
    if (stored.size() != enciphered.size() || stored.size() < 100) return false;
    const auto same = [&](qsizetype from, qsizetype to) {
        return std::memcmp(stored.constData() + from, enciphered.constData() + from, size_t(to - from)) == 0;
    };
    return same(0, 24) && same(28, 92) && same(96, stored.size());
}

// The SHA-256 of a log file's bytes. The program remembers it for each log file that
// passed the integrity check (when it was opened, or before it was written), so that
// an opening of a file unchanged since then need not read every page through SQLite
// again: no change of the file, from outside or by accident, keeps it.
class FileDigester {
public:
    void Add(const char* data, qsizetype n) { sha_.Add(data, n); }
    // "sha256:" and the digest in hexadecimal; empty when it could not be made.
    QByteArray Result() {
        const QByteArray digest = sha_.Take();
        return digest.isEmpty() ? QByteArray() : "sha256:" + digest.toHex();
    }

private:
    Sha256 sha_;
};

// A FileDigester on a thread of its own: each piece given is copied and digested
// there, in order, while the caller goes on (a log's digest made beside its
// deciphering, which would otherwise wait for it piece by piece).
class DigestBeside {
public:
    // Where no thread can be had, each piece is digested as it is given.
    DigestBeside() {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
    }
    ~DigestBeside() { Finish(); }
    DigestBeside(const DigestBeside&) = delete;
    DigestBeside& operator=(const DigestBeside&) = delete;

    // Waits only while every slot is still being digested.
    void Add(const char* data, qsizetype n) {
        if (!thread_.joinable()) return digester_.Add(data, n);
        while (n > 0) {
            const qsizetype part = std::min(n, kSlotBytes);
            std::unique_lock<std::mutex> l(lock_);
            changed_.wait(l, [this] { return waiting_ < kSlots; });
            const int slot = (first_ + waiting_) % kSlots;
            l.unlock();
            // The slot is this thread's alone until it is counted waiting.
            slots_[std::size_t(slot)].assign(data, data + part);
            l.lock();
            ++waiting_;
            changed_.notify_all();
            data += part;
            n -= part;
        }
    }
    // The digest of every byte given, as FileDigester::Result().
    QByteArray Result() {
        Finish();
        return digester_.Result();
    }

private:
    static constexpr qsizetype kSlotBytes = qsizetype(1) << 20;
    static constexpr int kSlots = 8;

    void Run() {
        for (;;) {
            std::unique_lock<std::mutex> l(lock_);
            changed_.wait(l, [this] { return waiting_ > 0 || ended_; });
            if (waiting_ == 0) return;
            const std::vector<char>& piece = slots_[std::size_t(first_)];
            l.unlock();
            digester_.Add(piece.data(), qsizetype(piece.size()));
            l.lock();
            first_ = (first_ + 1) % kSlots;
            --waiting_;
            changed_.notify_all();
        }
    }
    void Finish() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> l(lock_);
            ended_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

    FileDigester digester_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::array<std::vector<char>, kSlots> slots_;
    int first_ = 0;    // the next slot to digest
    int waiting_ = 0;  // slots given and not yet digested
    bool ended_ = false;
    std::thread thread_;
};

QByteArray FileDigest(const QByteArray& bytes) {
    FileDigester digester;
    digester.Add(bytes.constData(), bytes.size());
    return digester.Result();
}

QByteArray FileDigestOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    FileDigester digester;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(piece.data(), piece.size());
        if (n < 0) return {};
        if (n == 0) break;
        digester.Add(piece.constData(), n);
    }
    return digester.Result();
}

// What says that a file is still the one that was read: the same file (device and
// number) of the same length, not written or changed since (modification and change
// times, to the nanosecond the file system keeps). Empty when it cannot be told.
QByteArray FileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const qint64 values[] = {qint64(st.st_dev),          qint64(st.st_ino),          qint64(st.st_size),
                             qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
                             qint64(st.st_ctim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char*>(values), sizeof values);
}

QString DigestKey(const QString& logFile) {
    return QStringLiteral("LogChecks/") + QFileInfo(LogStore::WorkingCopyFor(logFile)).completeBaseName().section(
                                              QLatin1Char('.'), -1);
}

QByteArray TrustedDigest(const QString& logFile) {
    return QSettings(platform::Registry::FilePath(), QSettings::IniFormat).value(DigestKey(logFile)).toByteArray();
}

void Trust(const QString& logFile, const QByteArray& digest) {
    if (digest.isEmpty()) return;
    QSettings settings(platform::Registry::FilePath(), QSettings::IniFormat);
    settings.setValue(DigestKey(logFile), digest);
}

// What SQLite says of a database's pages and indexes: empty when all is well.
// A leftover working copy, which a crash may have cut, gets the full integrity check
// (a broken index keeps it from being taken back); every other opening gets the quick
// check, which reads every page and checks the b-trees, their order and the records'
// form in one pass, but does not compare each index with its table, which on a log
// of years of profiles would cost more than the opening itself.
enum class Check { None, Quick, Full };

QString IntegrityProblem(db::Database& d, Check check) {
    try {
        const QString first =
            d.Scalar(check == Check::Full ? QStringLiteral("PRAGMA integrity_check(1)") : QStringLiteral("PRAGMA quick_check(1)"))
                .toString();
        return first == QLatin1String("ok") ? QString() : first;
    } catch (const db::DbError& e) {
        return e.message();
    }
}

// Opens a working copy the way the program works on it. A hot journal beside it
// (a write transaction cut by a crash) is rolled back into it by SQLite here.
std::unique_ptr<db::Database> OpenWorkingCopy(const QString& path, QString* problem, Check check = Check::Quick) {
    try {
        auto d = db::Database::Open(path, Connect(Globals::DBPassword));
        // A log may come from anywhere: what its schema stores runs nothing here,
        // under the upgrades or any later statement. The program's logs hold no
        // triggers or views.
        d->IgnoreStoredCode();
        const QString bad = check == Check::None ? QString() : IntegrityProblem(*d, check);
        if (bad.isEmpty()) return d;
        *problem = Text(5203) + QStringLiteral(" (") + bad + QLatin1Char(')');
    } catch (const db::DbError& e) {
        *problem = e.code() == db::DbError::WrongPassword || e.code() == db::DbError::NotADatabase ||
                           e.code() == SQLITE_NOTADB
                       ? Text(5204)
                       : e.code() == SQLITE_CORRUPT ? Text(5203) + QStringLiteral(" (") + e.message() + QLatin1Char(')')
                                                    : e.message();
    }
    return nullptr;
}

// The hand-over of the firmware updater: model ID, serial number, firmware revision
// and build joined by "|". Anything other than what the updater writes is ignored.
struct HandOver {
    qint32 modelId = 0;
    qint32 serial = 0;
    QString revision;
    qint32 build = 0;
};

constexpr int kMaxRevisionLength = 50;  // the width of DC_SETTINGS.FIRMWAREREV

std::optional<qint32> WholeNumber(const QString& field, qint64 min) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    const QString t = field.trimmed();
    if (!digits.match(t).hasMatch()) return std::nullopt;
    const qint64 v = t.toLongLong();
    if (v < min || v > std::numeric_limits<qint32>::max()) return std::nullopt;
    return static_cast<qint32>(v);
}

std::optional<HandOver> ParseHandOver(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    const QStringList f = text.split(QLatin1Char('|'));
    if (f.size() < 4) return std::nullopt;
    const auto model = WholeNumber(f[0], 1);
    const auto serial = WholeNumber(f[1], 1);
    const auto build = WholeNumber(f[3], 0);
    const QString revision = f[2].toUpper();
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    if (!model || !serial || !build || revision.isEmpty() || revision.size() > kMaxRevisionLength ||
        revision.contains(control))
        return std::nullopt;
    return HandOver{*model, *serial, revision, *build};
}

}  // namespace

LogStore::LogStore() = default;

LogStore::~LogStore() {
    if (Globals::LogDB == db_.get()) Globals::LogDB = nullptr;
}

LogStore& LogStore::Instance() {
    static LogStore store;
    return store;
}

namespace {

// The log file a path names, through links, whether or not it exists yet.
QString CanonicalLogPath(const QString& logFilePath) {
    const QFileInfo fi(logFilePath);
    QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty()) {
        const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
        canonical = (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
    }
    return canonical;
}

QString PathTag(const QString& logFilePath, int length) {
    const QByteArray digest =
        QCryptographicHash::hash(CanonicalLogPath(logFilePath).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(length));
}

}  // namespace

QString LogStore::WorkingCopyFor(const QString& logFilePath) {
    // Named by the file the path leads to, so that a link and its file share one.
    return platform::SystemDir() + QLatin1Char('/') + QFileInfo(CanonicalLogPath(logFilePath)).fileName() +
           QLatin1Char('.') + PathTag(logFilePath, 16) + QStringLiteral(".dec");
}

QString LogStore::LockFileFor(const QString& logFilePath) { return LogLock::PathFor(logFilePath); }

namespace {

// An automatic backup's name: the log's file name, the time, a number when one
// second holds several, and the tag of the log's path.
QString BackupName(const QString& logFilePath, const QString& stamp, int n) {
    return QFileInfo(CanonicalLogPath(logFilePath)).fileName() + QLatin1Char('.') + stamp +
           (n > 0 ? QStringLiteral("-%1").arg(n) : QString()) + QLatin1Char('.') + PathTag(logFilePath, 8) +
           QStringLiteral(".bak");
}

}  // namespace

QStringList LogStore::AutomaticBackupsOf(const QString& logFilePath) {
    const QDir backups(platform::ProgramSubDir(QStringLiteral("Backup")));
    const QRegularExpression name(QStringLiteral("^") +
                                  QRegularExpression::escape(QFileInfo(CanonicalLogPath(logFilePath)).fileName()) +
                                  QStringLiteral("\\.([0-9]{14})(?:-([0-9]{1,9}))?\\.") + PathTag(logFilePath, 8) +
                                  QStringLiteral("\\.bak$"));
    struct Found {
        QString stamp;
        int n;
        QString path;
    };
    std::vector<Found> found;
    for (const QString& f : backups.entryList({QStringLiteral("*.bak")}, QDir::Files)) {
        const QRegularExpressionMatch m = name.match(f);
        if (m.hasMatch()) found.push_back({m.captured(1), m.captured(2).toInt(), backups.filePath(f)});
    }
    // In time order, and within one second in the order they were made.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.stamp != b.stamp ? a.stamp < b.stamp : a.n < b.n; });
    QStringList out;
    for (const Found& f : found) out << f.path;
    return out;
}

void RemoveWorkingFiles(const QString& workingCopy) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm", ".base"}) QFile::remove(workingCopy + QLatin1String(suffix));
    platform::SyncFolder(QFileInfo(workingCopy).absolutePath());
}

void LogStore::ReleaseLock() {
    if (lock_) lock_->Release();
    lock_.reset();
    lockedLog_.clear();
}

// Takes the lock of LogFilePath. A running copy of this computer keeps it (text 5200);
// a lock of another computer is shown to the diver, who may open the log anyway.
// False when the log is not opened; the outcome flags are set then.
bool LogStore::AcquireLock(LogLock& lock, bool* lockless) {
    LogLock::Holder holder;
    const auto refuse = [this](bool say) {
        // Another running copy works on this log: its working copy is live, so it is
        // neither taken back nor removed.
        LogOpenFailed = true;
        LogLoaded = LogIsOpen;
        if (say) CustomMsg_Function::ShowMessage(OpeningFailure(Text(5200)), 16, Text(280));
        return false;
    };
    lockNoSpace_ = false;
    switch (lock.TryTake(LogFilePath, &holder)) {
    case LogLock::Outcome::Taken:
        return true;
    case LogLock::Outcome::NoLockHere:
        *lockless = true;
        lockNoSpace_ = lock.Error() == ENOSPC || lock.Error() == EDQUOT;
        return true;
    case LogLock::Outcome::HeldHere:
        return refuse(true);
    case LogLock::Outcome::HeldElsewhere:
        break;
    }
    // A mark that cannot be read names no computer: the diver is told so, and where it is.
    const QString question =
        holder.readable
            ? Text(5214).arg(holder.host, holder.since.isValid()
                                              ? holder.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                              : Text(6473))
            : Text(6466).arg(QDir::toNativeSeparators(LockFileFor(LogFilePath)));
    if (CustomMsg_Function::ShowMessage(question, 52, Text(605)) != 6) return refuse(false);
    // The lock changed while the diver was asked, or it is in use: someone really has
    // the log now.
    if (!lock.TakeOver(LogFilePath, holder)) return refuse(true);
    return true;
}

void LogStore::LoadDatabase(OpeningHost& host) {
    Globals::SysDir = platform::SystemDir();
    const QString workingCopy = WorkingCopyFor(LogFilePath);

    // The log that is open is opened again: close it first.
    if (LogIsOpen && lockedLog_ == LockFileFor(LogFilePath)) CloseForSwitch(host);

    auto lock = std::make_unique<LogLock>();
    bool lockless = false;
    if (!AcquireLock(*lock, &lockless)) return;
    WorkingCopyPath = workingCopy;
    // A log whose folder cannot hold the lock cannot be guarded against another copy
    // writing it: it is only shown.
    readOnly_ = lockless || !platform::CanReplace(LogFilePath);

    const TakeBack takeBack = TakeBackWorkingCopy(*lock);

    if (const QFileInfo log(LogFilePath); !log.isFile()) {
        // A name that is there but names a folder, a device or a pipe is said as such.
        const QString shown = QDir::toNativeSeparators(LogFilePath);
        const QString why = !log.exists() && !log.isSymLink() ? Text(174)
                            : log.isDir()                     ? Text(6777).arg(shown)
                                                              : Text(6778).arg(shown);
        CustomMsg_Function::ShowMessage(why, 16, Text(280));
        throw ProgramEndRequested("the log file is missing");
    }

    if (LogIsOpen) CloseForSwitch(host);
    lock_ = std::move(lock);
    lockedLog_ = LockFileFor(LogFilePath);

    if (takeBack == TakeBack::Failed) {
        LogOpenFailed = true;
        LogLoaded = false;
        ReleaseLock();
        return;
    }
    if (readOnly_) {
        // The log file cannot be replaced: it is shown from a copy of its own, and a
        // leftover working copy stays untouched for when the log can be written.
        WorkingCopyPath = workingCopy.chopped(4) + QStringLiteral(".readonly.dec");
        CustomMsg_Function::ShowMessage(
            Text(lockNoSpace_ ? 6470 : 5201) + (takeBack == TakeBack::Kept ? QLatin1Char(' ') + Text(5202) : QString()),
            48, Text(605));
    }
    // A log file that is byte for byte what this program last wrote or checked is
    // not checked again. The digest is made of the very bytes the working copy is
    // made from, as they are read.
    const QByteArray identity = FileIdentity(LogFilePath);
    QByteArray logDigest;
    if (!MakeWorkingCopy(&logDigest)) return;
    // What this session starts from: every later write of the log file compares it.
    SessionBase base;
    base.identity = FileIdentity(LogFilePath);
    base.digest = base.identity == identity ? logDigest : FileDigestOf(LogFilePath);
    if (!readOnly_) WriteSessionBase(WorkingCopyPath, base);
    const bool trusted = !logDigest.isEmpty() && logDigest == TrustedDigest(LogFilePath);
    const QByteArray baseline = DigestOf(WorkingCopyPath);

    QString problem;
    db_ = OpenWorkingCopy(WorkingCopyPath, &problem, trusted ? Check::None : Check::Quick);
    if (!db_) {
        FailOpening(problem);
        ReportOpenFailure(problem);
        return;
    }
    Globals::LogDB = db_.get();
    LogLoaded = true;
    LogIsOpen = true;

    try {
        if (!IsValidDiveData()) {
            FailOpening({});
            return;
        }
        UpgradeSchema();
        {
            db::Transaction tx(*db_);
            DropUnsavedNewDive(*db_);
            tx.Commit();
        }
        ReadFirstLifetimeNumber(host);
    } catch (const DBUpdate::UpgradeAborted& e) {
        FailOpening({});
        throw ProgramEndRequested(e.what());
    } catch (const std::exception&) {
        FailOpening({});
        return;
    }
    ApplyFirmwareHandOver();
    if (readOnly_) {
        try {
            db_->Execute(QStringLiteral("PRAGMA query_only = 1"));
        } catch (const db::DbError&) {
        }
    }
    openCopy_ = WorkingCopyPath;
    openReadOnly_ = readOnly_;
    baseline_ = baseline;
    base_ = base;
    openCopyFile_ = FileIdentity(WorkingCopyPath).left(2 * int(sizeof(qint64)));
    // The digest is the one of the bytes that were just checked, and is kept only while
    // the log file still is the file they were read from, unchanged since.
    if (!trusted && !logDigest.isEmpty() && !identity.isEmpty() && FileIdentity(LogFilePath) == identity)
        Trust(LogFilePath, logDigest);
}

// A failed opening leaves nothing behind: its working copy (which holds nothing the
// log file does not) and the lock go.
void LogStore::FailOpening(const QString&) {
    CloseDatabase();
    RemoveWorkingFiles(WorkingCopyPath);
    ReleaseLock();
}

// Takes back a working copy that an earlier session left: a crash, or a switch to
// another log. It is taken back only when SQLite opens it (rolling back a cut
// transaction from its journal) and it passes the integrity check; a damaged one is
// set aside, enciphered, in the Backup folder. The log file is replaced only once a
// backup of it exists.
LogStore::TakeBack LogStore::TakeBackWorkingCopy(LogLock& lock) {
    if (!QFileInfo(WorkingCopyPath).isFile()) {
        // Files SQLite left beside a working copy that is gone belong to no copy: a
        // journal kept here would be rolled into the next fresh copy and corrupt it.
        RemoveWorkingFiles(WorkingCopyPath);
        return TakeBack::Done;
    }
    if (readOnly_) return TakeBack::Kept;

    QString problem;
    if (auto d = OpenWorkingCopy(WorkingCopyPath, &problem, Check::Full)) {
        d->Close();
    } else {
        return SetAsideDamagedCopy() ? TakeBack::Done : TakeBack::Failed;
    }

    QString words;
    switch (PutSessionIntoLog(lock, WorkingCopyPath, ReadSessionBase(WorkingCopyPath), true, &words)) {
    case Put::Written:
        break;
    case Put::KeptAside:
        CustomMsg_Function::ShowMessage(words, 64, Text(605));
        break;
    case Put::NotKept:
    case Put::Failed:
        CustomMsg_Function::ShowMessage(OpeningFailure(Text(5207) + QLatin1Char('\n') + words), 16, Text(280));
        return TakeBack::Failed;
    }
    RemoveWorkingFiles(WorkingCopyPath);
    return TakeBack::Done;
}

QString LogStore::KeptAsideName(const QString& what) const {
    const QString dir = platform::ProgramSubDir(QStringLiteral("Backup")) + QLatin1Char('/');
    const QString stem = QFileInfo(CanonicalLogPath(LogFilePath)).fileName() + QLatin1Char('.') + Stamp();
    QString name = dir + stem + QLatin1Char('.') + what + QStringLiteral(".bak");
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = dir + stem + QStringLiteral("-%1.").arg(n) + what + QStringLiteral(".bak");
    return name;
}

void LogStore::WriteSessionBase(const QString& copy, const SessionBase& base) const {
    platform::ReplaceFileWith(copy + QStringLiteral(".base"), base.identity.toHex() + '\n' + base.digest + '\n',
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

LogStore::SessionBase LogStore::ReadSessionBase(const QString& copy) {
    QFile f(copy + QStringLiteral(".base"));
    SessionBase base;
    if (!f.open(QIODevice::ReadOnly)) return base;
    const QList<QByteArray> lines = f.read(4096).split('\n');
    if (lines.size() < 2) return base;
    base.identity = QByteArray::fromHex(lines[0]);
    base.digest = lines[1];
    return base;
}

// True when the log file is not the one the session started from. A working copy that
// knows nothing of its start (left by an earlier release) is taken back as it always
// was, after an automatic backup of the log file.
bool LogStore::LogChangedSince(const SessionBase& base) const {
    if (!QFileInfo(LogFilePath).isFile()) return false;   // nothing there to lose
    if (base.identity.isEmpty() && base.digest.isEmpty()) return false;
    if (!base.identity.isEmpty() && FileIdentity(LogFilePath) == base.identity) return false;
    return base.digest.isEmpty() || FileDigestOf(LogFilePath) != base.digest;
}

QString LogStore::LostLockWords() const {
    LogLock::Holder now;
    if (LogLock::Read(LockFileFor(LogFilePath), &now) && now.readable && now.nonce != QString())
        return Text(6460).arg(now.host, now.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return Text(6461);
}

// The one way a session's working copy replaces the log file: at the exit and at the
// take-back of a copy that an earlier session left. Only while the log is still this
// copy's, and never over a log written since the session began without the diver
// choosing which of the two becomes the log; whichever does not is kept whole as a
// backup file. *words: what the diver is to be told ("" when nothing).
LogStore::Put LogStore::PutSessionIntoLog(LogLock& lock, const QString& copy, const SessionBase& base,
                                          bool backUpFirst, QString* words) {
    words->clear();
    QByteArray enciphered;
    try {
        enciphered = Global_Functions::CipherFileBytes(copy, Globals::FileKeyText);
    } catch (const Global_Functions::CipherError& e) {
        *words = QString::fromStdString(e.what());
        return Put::Failed;
    }
    // A copy that holds what the log holds (a session that saved nothing new) leaves
    // the log file and its backups alone. Statements that wrote what was there
    // already count in the header but change no content.
    if (SameContent(enciphered, LogFilePath)) return Put::Written;

    const auto keepSession = [&](const QString& said) {
        const QString kept = KeptAsideName(QStringLiteral("session-kept"));
        const platform::FileResult written = platform::ReplaceFileWith(kept, enciphered);
        if (!written.ok()) {
            *words = said + QLatin1Char('\n') + Text(5213) + QLatin1Char('\n') + written.error;
            return Put::NotKept;
        }
        *words = said + QLatin1Char('\n') + QDir::toNativeSeparators(kept);
        return Put::KeptAside;
    };
    // Another copy took the log over: its work is the log now.
    if (!lock.Held() || !lock.StillHeld()) return keepSession(LostLockWords());

    if (LogChangedSince(base)) {
        const QString keptLog = KeptAsideName(QStringLiteral("log-kept"));
        const QString keptSession = KeptAsideName(QStringLiteral("session-kept"));
        const QDateTime logTime = QFileInfo(LogFilePath).lastModified();
        const QDateTime copyTime = QFileInfo(copy).lastModified();
        const auto when = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        const QString question = Text(6462)
                                     .arg(when(logTime), when(copyTime), Text(logTime > copyTime ? 6463 : 6464),
                                          QDir::toNativeSeparators(keptLog), QDir::toNativeSeparators(keptSession));
        if (CustomMsg_Function::ShowMessage(question, 36, Text(605)) != 6) return keepSession(Text(6465));
        const platform::FileResult saved = platform::ReplaceFileWithCopy(LogFilePath, keptLog);
        if (!saved.ok()) {
            *words = Text(5213) + QLatin1Char('\n') + saved.error;
            return Put::Failed;
        }
    } else if (backUpFirst && QFileInfo(LogFilePath).isFile()) {
        const QString failed = BackUpLogFile();
        if (!failed.isEmpty()) {
            *words = failed;
            return Put::Failed;
        }
    }
    // The last look before the file is replaced.
    if (!lock.StillHeld()) return keepSession(LostLockWords());
    const platform::FileResult replaced = platform::ReplaceFileWith(LogFilePath, enciphered);
    if (!replaced.ok()) {
        *words = replaced.error;
        return Put::Failed;
    }
    Trust(LogFilePath, FileDigest(enciphered));
    return Put::Written;
}

// Keeps a damaged working copy where the diver can find it, enciphered like a log, in
// the Backup folder. Its path, or "" with the reason in *why.
QString LogStore::KeepDamagedCopy(const QString& copy, QString* why) const {
    const QString kept = platform::ProgramSubDir(QStringLiteral("Backup")) + QLatin1Char('/') +
                         QFileInfo(LogFilePath).fileName() + QLatin1Char('.') + Stamp() +
                         QStringLiteral(".damaged.bak");
    try {
        Global_Functions::CipherFile(copy, kept, Globals::FileKeyText);
    } catch (const Global_Functions::CipherError& e) {
        *why = QString::fromStdString(e.what());
        return {};
    }
    return kept;
}

// A damaged leftover is set aside and removed from the system folder, so the log
// opens from its own file.
bool LogStore::SetAsideDamagedCopy() {
    QString why;
    const QString kept = KeepDamagedCopy(WorkingCopyPath, &why);
    if (kept.isEmpty()) {
        CustomMsg_Function::ShowMessage(OpeningFailure(Text(5207) + QLatin1Char('\n') + why), 16, Text(280));
        return false;
    }
    RemoveWorkingFiles(WorkingCopyPath);
    CustomMsg_Function::ShowMessage(Text(5208) + QLatin1Char('\n') + kept, 48, Text(605));
    return true;
}

// Copies the log file into the Backup folder and prunes its older automatic
// backups there. Returns what failed, in words, or "".
QString LogStore::BackUpLogFile() {
    const QString dir = platform::ProgramSubDir(QStringLiteral("Backup")) + QLatin1Char('/');
    const QString stamp = Stamp();
    QString target = dir + BackupName(LogFilePath, stamp, 0);
    for (int n = 1; QFileInfo::exists(target); ++n) target = dir + BackupName(LogFilePath, stamp, n);
    const platform::FileResult copied = platform::ReplaceFileWithCopy(LogFilePath, target);
    if (!copied.ok()) return copied.error;
    QStringList all = AutomaticBackupsOf(LogFilePath);
    while (all.size() > kKeptBackups) QFile::remove(all.takeFirst());
    return {};
}

void LogStore::CloseForSwitch(OpeningHost& host) {
    host.LeaveOpenView();
    CloseDatabase();
    // A copy with changes stays, and is taken back the next time its log is opened;
    // one without changes, or the read-only view of a log, holds nothing to keep.
    if (!openCopy_.isEmpty() && (Unchanged() || openReadOnly_)) RemoveWorkingFiles(openCopy_);
    baseline_.clear();
    openCopy_.clear();
    openReadOnly_ = false;
    ReleaseLock();
    host.ResetNavigation();
    host.HideDiveTools();
    host.ClearLtdTool();
    host.DeselectPersonal();
}

namespace {

OlderEngineConverter& OlderEngine() {
    static OlderEngineConverter converter;
    return converter;
}

// A log of the earlier engine, converted into the conversion file of the system
// folder; its path, or "" with the reason in words.
QString ConvertOlderEngineLog(const QString& path, QString* why) {
    const QString target = platform::SystemDir() + QStringLiteral("/tmp.dlg.dec");
    RemoveWorkingFiles(target);
    if (!OlderEngine()(path, target, why)) {
        RemoveWorkingFiles(target);
        return {};
    }
    platform::MakePrivateFile(target);
    return target;
}

}  // namespace

void SetOlderEngineConverter(OlderEngineConverter converter) { OlderEngine() = std::move(converter); }

bool IsOlderEngineFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(20);
    return head.size() == 20 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
           (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB");
}

// Makes the working copy from the log file: a log of the older plain format is
// converted to the current password first (the log file becomes that converted
// database, with a backup of the old one in the Backup folder); an enciphered log is
// deciphered. *logDigest is the digest of the log file's bytes as they were read
// (empty when it could not be made). False after a failure, which has been reported;
// the log file is then unchanged.
bool LogStore::MakeWorkingCopy(QByteArray* logDigest) {
    // A fresh copy is made: nothing SQLite left beside an earlier one belongs to it.
    RemoveWorkingFiles(WorkingCopyPath);
    bool olderFormat = false;
    const bool olderEngine = IsOlderEngineFile(LogFilePath) && bool(OlderEngine());
    if (olderEngine) {
        olderFormat = true;
    } else {
        try {
            db::Database::Open(LogFilePath, Connect(Globals::OldDBPassword), true)->Close();
            olderFormat = true;
        } catch (const db::DbError&) {
        }
    }
    if (!olderFormat) {
        try {
            DigestBeside digester;
            Global_Functions::CipherFile(LogFilePath, WorkingCopyPath, Globals::FileKeyText,
                                         [&digester](const char* data, qsizetype n) { digester.Add(data, n); });
            *logDigest = digester.Result();
        } catch (const Global_Functions::CipherError& e) {
            const QString words = Text(e.writing() ? 5205 : 5206) + QLatin1Char('\n') + QString::fromStdString(e.what());
            FailOpening(words);
            ReportOpenFailure(words);
            return false;
        }
        return true;
    }

    *logDigest = FileDigestOf(LogFilePath);
    const auto fail = [this](const QString& words) {
        if (!ConvertFilePath.isEmpty()) QFile::remove(ConvertFilePath);
        FailOpening(words);
        ReportOpenFailure(words);
        return false;
    };
    if (!readOnly_) {
        const QString failed = BackUpLogFile();
        if (!failed.isEmpty()) return fail(Text(5212) + QLatin1Char('\n') + failed);
    }
    QString why;
    ConvertFilePath = olderEngine ? ConvertOlderEngineLog(LogFilePath, &why)
                                  : Global_Functions::ConvertOldLogPassword(LogFilePath);
    if (ConvertFilePath.isEmpty()) return fail(why.isEmpty() ? Text(5212) : Text(5212) + QLatin1Char('\n') + why);
    QString problem;
    if (auto converted = OpenWorkingCopy(ConvertFilePath, &problem)) {
        converted->Close();
    } else {
        return fail(Text(5212) + QLatin1Char('\n') + problem);
    }
    if (!readOnly_) {
        const platform::FileResult replaced = platform::ReplaceFileWithCopy(ConvertFilePath, LogFilePath);
        if (!replaced.ok()) return fail(Text(5212) + QLatin1Char('\n') + replaced.error);
    }
    const platform::FileResult copied = platform::ReplaceFileWithCopy(
        ConvertFilePath, WorkingCopyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(ConvertFilePath);
    if (!copied.ok()) return fail(Text(5205) + QLatin1Char('\n') + copied.error);
    return true;
}

void LogStore::ReportOpenFailure(const QString& words) {
    LogOpenFailed = true;
    LogLoaded = false;
    CustomMsg_Function::ShowMessage(OpeningFailure(words), 16, Text(280));
}

bool LogStore::IsValidDiveData() {
    if (!db_) return false;
    try {
        const QVariant total = db_->Scalar(QStringLiteral(
            "SELECT COUNT(MODELNAME) AS TOTALDC FROM DC_PROPERTIES WHERE MODELID IN (6782, 6877) AND MODELNAME <> ''"));
        return !total.isNull() && total.toLongLong() > 0;
    } catch (const db::DbError&) {
        return false;
    }
}

// Brings the log to the current schema. All of it is one transaction: an error that
// ends the upgrades leaves the working copy as it was before them.
void LogStore::UpgradeSchema() {
    using namespace DBUpdate;
    db::Database& d = *db_;
    db::Transaction tx(d);

    // Every column upgrade adds only what the log lacks, so each runs at every
    // opening: a log that got DIVE_DC_SETTINGS from elsewhere still gets the alarm,
    // consumption and accessory columns, and an older one gets the tank depth and
    // time columns at its first opening.
    if (!TableExists(QStringLiteral("DIVE_DC_SETTINGS"), d)) CreateDiveDcSettings(d);
    AddTankDepthTimeColumns(d);
    AddAlarmColumns(d);
    AddTankConsumptionColumns(d);
    AddAccessoryDiveColumn(d);
    Dl7TableJustFilled = false;
    if (!TableExists(QStringLiteral("DL7_TABLE8"), d)) {
        CreateDl7ModelTable(d);
        Dl7TableJustFilled = true;
    }
    if (!TableExists(QStringLiteral("DUMMY"), d)) {
        AddLocationAddress(d);
        CreateVersionTable(d);
    }
    const QString version = MDI_Module::ReadLogVersion(d);
    const QString gate = QStringLiteral("2.0.1");
    if (version < gate) {
        AddDeepStopColumns(d);
        AddNdlColumns(d);
        AddDatesColumns(d);
    }
    MergeDcTemplate(d, Dl7TableJustFilled);
    if (version <= gate) AddPhotoOrderColumn(d);
    if (!TableExists(QStringLiteral("CYLINDER_SOURCES"), d)) CreateCylinderSources(d);
    if (!TableExists(QStringLiteral("DIVE_CYLINDERS"), d)) CreateDiveCylinders(d);
    MDI_Module::WriteLogVersion(d);
    if (!TableExists(QStringLiteral("LICENSES"), d)) CreateLicensesTable(d);
    AddUserDefaults(d);
    AddFourthTankColumns(d);
    AddGasPo2Columns(d);

    tx.Commit();
}

void LogStore::ReadFirstLifetimeNumber(OpeningHost& host) {
    const QVariant first = db_->Scalar(QStringLiteral("SELECT MIN(LIFETIMEDIVENO) AS MINLTDN FROM DIVEDATA"));
    if (first.isNull()) {
        PrevFirstLTDN = 1;
        FirstLTDN = 1;
        host.RenumberLifetimeDives();
    } else {
        PrevFirstLTDN = Runtime::CLng(Runtime::ToNumber(first));
    }
    FirstLTDN = PrevFirstLTDN;
}

// The firmware updater passes the device it has just updated. A hand-over that is
// not of its form changes nothing, and nothing of it can fail the opening.
void LogStore::ApplyFirmwareHandOver() {
    const auto h = ParseHandOver(CommandLineText);
    if (!h) return;
    try {
        db_->Execute(QStringLiteral("UPDATE DC_SETTINGS SET FIRMWAREREV = ?1, RESERVED2 = ?2 "
                                    "WHERE DCID = ?3 AND DCSERIALNO = ?4"),
                     {h->revision, h->build, h->modelId, h->serial});
    } catch (const db::DbError&) {
    }
    RegLastModelSN = h->serial;
    try {
        RegLastModel = Global_Functions::GetModelName(h->modelId);
    } catch (const db::DbError&) {
    }
}

void LogStore::CloseDatabase() {
    if (Globals::LogDB == db_.get()) Globals::LogDB = nullptr;
    if (db_) {
        try {
            db_->Close();
        } catch (const db::DbError&) {
        }
        db_.reset();
    }
    LogLoaded = false;
    LogIsOpen = false;
}

bool LogStore::Unchanged() const {
    return !baseline_.isEmpty() && DigestOf(openCopy_) == baseline_;
}

bool LogStore::CloseLog() {
    LastWriteError.clear();
    LastWriteNotice.clear();
    LastWriteRefused = false;
    if (!LogIsOpen) return false;
    const QString copy = openCopy_;
    const bool readOnly = openReadOnly_;
    // A working copy deleted or replaced while the log was open: SQLite still has the
    // session's file open, and everything saved is read back from there.
    const bool gone = !copy.isEmpty() && !readOnly && db_ && !openCopyFile_.isEmpty() &&
                      FileIdentity(copy).left(2 * int(sizeof(qint64))) != openCopyFile_;
    QString rescued;
    if (gone) {
        const QString target = copy + QStringLiteral(".rescued");
        RemoveWorkingFiles(target);
        try {
            db_->CompactTo(target, Connect(Globals::DBPassword));
            platform::MakePrivateFile(target);
            rescued = target;
        } catch (const db::DbError&) {
            RemoveWorkingFiles(target);
        }
    }
    const bool unchanged = !gone && Unchanged();
    CloseDatabase();
    baseline_.clear();
    openCopy_.clear();
    openReadOnly_ = false;
    openCopyFile_.clear();
    const SessionBase base = base_;
    base_ = {};
    const auto finish = [this](bool result) {
        ReleaseLock();
        return result;
    };
    if (copy.isEmpty()) return finish(false);
    if (gone && rescued.isEmpty()) {
        LastWriteRefused = true;
        LastWriteError = Text(6467).arg(QDir::toNativeSeparators(copy));
        return finish(false);
    }
    // Nothing changed (or nothing could be saved): the log file keeps its bytes.
    if (readOnly || unchanged) {
        RemoveWorkingFiles(copy);
        return finish(true);
    }
    const QString session = gone ? rescued : copy;
    // What remains of a session that could not be written: the working copy the next
    // opening takes back (a copy read back takes the place of the one that had gone).
    // Whatever lies where a working copy that had gone was is no session of this copy:
    // it is kept aside, so that the next opening never takes it back over the log.
    const auto setAsideFound = [&] {
        if (!QFileInfo(copy).isFile()) return;
        try {
            Global_Functions::CipherFile(copy, KeptAsideName(QStringLiteral("found-copy")), Globals::FileKeyText);
            RemoveWorkingFiles(copy);
        } catch (const Global_Functions::CipherError&) {
        }
    };
    const auto leaveForNextOpening = [&] {
        if (gone) {
            setAsideFound();
            if (!QFileInfo::exists(copy) && QFile::rename(rescued, copy)) WriteSessionBase(copy, base);
        }
        if (!rescued.isEmpty() && QFileInfo::exists(copy)) RemoveWorkingFiles(rescued);
    };
    // The copy replaces the log file only once it passed the check: a copy damaged
    // during the session (a disk, a cut write, another program) leaves the log file
    // as it was, and is kept aside for the diver.
    QString problem;
    if (auto checked = OpenWorkingCopy(session, &problem, Check::Quick)) {
        checked->Close();
    } else {
        QString why;
        const QString kept = KeepDamagedCopy(session, &why);
        if (kept.isEmpty()) {
            // Not kept aside: the copy stays for the next opening, which checks it again.
            LastWriteError = Text(6471) + QLatin1Char('\n') + QDir::toNativeSeparators(gone ? copy : session) +
                             QStringLiteral("\n(") + problem + QStringLiteral(")\n") + why;
            leaveForNextOpening();
        } else {
            LastWriteRefused = true;
            LastWriteError = Text(5215) + QLatin1Char('\n') + kept + QStringLiteral("\n(") + problem + QLatin1Char(')');
            RemoveWorkingFiles(session);
            if (!gone) RemoveWorkingFiles(copy);
        }
        return finish(false);
    }
    QString words;
    LogLock none;
    switch (PutSessionIntoLog(lock_ ? *lock_ : none, session, base, false, &words)) {
    case Put::Written:
        RemoveWorkingFiles(session);
        if (gone) {
            // Whatever now lies where the working copy was is no session of this copy;
            // left there, the next opening would take it back over the log just written.
            setAsideFound();
            RemoveWorkingFiles(copy + QStringLiteral(".base"));
            LastWriteNotice = Text(6468).arg(QDir::toNativeSeparators(copy));
        } else {
            RemoveWorkingFiles(copy);
        }
        return finish(true);
    case Put::KeptAside:
        LastWriteRefused = true;
        LastWriteError = words;
        RemoveWorkingFiles(session);
        if (!gone) RemoveWorkingFiles(copy);
        return finish(false);
    case Put::NotKept:
    case Put::Failed:
        LastWriteError = Text(5209) + QLatin1Char('\n') + words;
        leaveForNextOpening();
        return finish(false);
    }
    return finish(false);
}

namespace {
constexpr const char* kUnsavedNewDive = "unsaved_new_dive";
}

const QStringList& PerDiveTables() {
    static const QStringList tables = {
        QStringLiteral("DIVE_DC_SETTINGS"), QStringLiteral("DIVEDATA"),  QStringLiteral("BUDDIES"),
        QStringLiteral("CAPTAIN"),          QStringLiteral("CREWS"),     QStringLiteral("DIVEDETAILS"),
        QStringLiteral("DIVETYPES"),        QStringLiteral("PHOTOS"),    QStringLiteral("DIVE_CYLINDERS"),
        QStringLiteral("ACCESSORY")};
    return tables;
}

void RememberUnsavedNewDive(db::Database& log, qint64 diveId) {
    log.Execute(QStringLiteral("INSERT OR REPLACE INTO tydra_meta (name, value) VALUES (?1, ?2)"),
                {QString::fromLatin1(kUnsavedNewDive), diveId});
}

void ForgetUnsavedNewDive(db::Database& log) {
    log.Execute(QStringLiteral("DELETE FROM tydra_meta WHERE name = ?1"), {QString::fromLatin1(kUnsavedNewDive)});
}

QVariant UnsavedNewDiveOf(db::Database& log) {
    try {
        if (!log.TableExists(QStringLiteral("tydra_meta"))) return {};
        return log.Scalar(QStringLiteral("SELECT value FROM tydra_meta WHERE name = ?1"),
                          {QString::fromLatin1(kUnsavedNewDive)});
    } catch (const db::DbError&) {
        return {};
    }
}

bool DropUnsavedNewDive(db::Database& log) {
    const QVariant id =
        log.Scalar(QStringLiteral("SELECT value FROM tydra_meta WHERE name = ?1"), {QString::fromLatin1(kUnsavedNewDive)});
    if (id.isNull()) return false;
    for (const QString& table : PerDiveTables())
        if (log.TableExists(table) && log.FieldExists(table, QStringLiteral("DIVEID")))
            log.Execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE DIVEID = ?1"), {id});
    ForgetUnsavedNewDive(log);
    return true;
}

}  // namespace logstore

namespace Global_Functions {

QString ConvertOldLogPassword(const QString& path) {
    const QString target = platform::SystemDir() + QStringLiteral("/tmp.dlg.dec");
    QFile::remove(target);
    try {
        auto old = db::Database::Open(path, logstore::Connect(Globals::OldDBPassword), true);
        old->CompactTo(target, logstore::Connect(Globals::DBPassword));
        old->Close();
    } catch (const db::DbError&) {
        QFile::remove(target);
        return {};
    }
    platform::MakePrivateFile(target);
    return target;
}

bool FilesEqual(const QString& path1, const QString& path2, bool compareBytes) {
    QFile a(path1);
    QFile b(path2);
    if (!QFileInfo(path1).isFile() || !QFileInfo(path2).isFile() || a.size() != b.size()) return false;
    if (!compareBytes) return true;
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return false;
    constexpr qint64 kChunk = 1 << 16;
    while (!a.atEnd()) {
        const QByteArray x = a.read(kChunk);
        const QByteArray y = b.read(kChunk);
        if (x.isEmpty() && a.error() != QFileDevice::NoError) return false;
        if (x != y) return false;
    }
    return b.atEnd();
}

}  // namespace Global_Functions
