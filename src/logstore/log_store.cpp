#include "logstore/log_store.h"

#include "logstore/check_ahead.h"
#include "logstore/file_digest.h"
#include "logstore/log_connection.h"

#include "common/dates_times.h"
#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "logstore/schema.h"
#include "logstore/template_merge.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/long_work.h"
#include "platform/registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace logstore {
namespace {

// Why a file could not be enciphered or deciphered, in the diver's words where the
// failure was a file's.
QString CipherWords(const Global_Functions::CipherError& e) {
    return e.failed().ok() ? QString::fromStdString(e.what()) : Global_Functions::FileFailureText(e.failed());
}

QString Connect(const QString& password) { return QStringLiteral(";PWD=") + password; }

constexpr int kSchemaDamagedText = 6871;   // %1: the tables and columns that are wrong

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

// The diver's words for what a check found (texts are read on the window's thread).
QString ProblemWords(const CheckFinding& f) {
    if (!f.failed) return Text(5203) + QStringLiteral(" (") + f.bad + QLatin1Char(')');
    return f.code == db::DbError::WrongPassword || f.code == db::DbError::NotADatabase || f.code == SQLITE_NOTADB
               ? Text(5204)
           : f.code == SQLITE_CORRUPT ? Text(5203) + QStringLiteral(" (") + f.message + QLatin1Char(')')
                                      : f.message;
}

// Opens a working copy the way the program works on it. A hot journal beside it
// (a write transaction cut by a crash) is rolled back into it by SQLite here. Uses no
// text, so that it may run on a thread of its own.
std::unique_ptr<db::Database> OpenChecked(const QString& path, CheckFinding* finding, Check check) {
    try {
        // What the log's schema stores runs nothing here, under the upgrades or any
        // later statement: the program's logs hold no triggers or views.
        auto d = OpenLogConnection(path, Globals::DBPassword);
        finding->bad = check == Check::None ? QString() : IntegrityProblem(*d, check);
        if (finding->bad.isEmpty()) return d;
    } catch (const db::DbError& e) {
        finding->failed = true;
        finding->code = e.code();
        finding->message = e.message();
    }
    return nullptr;
}

// The check of a working copy at the opening and at the exit: opened as the program
// works on it (a cut transaction rolled back), then SQLite's quick check, tuned to
// read every page once. stop, when given, can stop it (StopCheck).
CheckFinding CheckCopy(const QString& path, std::atomic<bool>* stop = nullptr) {
    CheckFinding finding;
    try {
        auto d = OpenLogConnection(path, Globals::DBPassword);
        TuneForCheck(d->handle(), false);
        QString said;
        const int rc = QuickCheck(d->handle(), &said, stop);
        if (rc != SQLITE_OK) {
            finding.failed = true;
            finding.code = rc;
            finding.message = QString::fromUtf8(sqlite3_errmsg(d->handle()));
        } else if (said != QLatin1String("ok")) {
            finding.bad = said;
        }
        d->Close();
    } catch (const db::DbError& e) {
        finding.failed = true;
        finding.code = e.code();
        finding.message = e.message();
    } catch (const std::bad_alloc&) {
        // It may run on a thread of its own: nothing is thrown out of it.
        finding.failed = true;
        finding.code = SQLITE_NOMEM;
    }
    return finding;
}

// The diver stopped the opening.
struct OpeningCancelled {};

// Runs job on a thread of its own while this thread (the window's) shows how far it
// is (done of total bytes, in MiB; total 0: not known) once it takes long, in a
// progress window titled title with label. cancelled, when given, is called once the
// diver cancels (a Cancel button is shown only then); the job is still waited for.
// What the job throws is thrown here. Without a window, or a thread to be had, the job
// runs here.
void WithProgress(const QString& title, const QString& label, const std::atomic<qint64>& done, qint64 total,
                  const std::function<void()>& job, const std::function<void()>& cancelled = {}) {
    platform::LongWork::RunBeside(
        title, Text(135), job,
        [&] { return platform::LongWork::Shown{int(done.load() >> 20), int(total >> 20), label, true}; }, cancelled);
}

// A whole log copied aside during the write-back (its backup, or the log kept before
// the session replaces it) takes long on a large log: it shows in a window of its own,
// without a Cancel, since the log is replaced only once the copy exists.
platform::FileResult CopyLogShown(const QString& source, const QString& target) {
    if (!platform::LongWork::CanOpen()) return platform::ReplaceFileWithCopy(source, target);
    platform::LongWork work(Text(6950), QString());
    bool stopped = false;
    return work.ReplaceWithCopy(source, target, Text(6970), Text(6892), &stopped);
}

std::unique_ptr<db::Database> OpenWorkingCopy(const QString& path, QString* problem, Check check = Check::Quick) {
    CheckFinding finding;
    auto d = OpenChecked(path, &finding, check);
    if (!d) *problem = ProblemWords(finding);
    return d;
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
    if (freeing_.joinable()) freeing_.join();
}

void LogStore::FreeLater(std::vector<int> held) {
    if (freeing_.joinable()) freeing_.join();
    const auto close = [](const std::vector<int>& fds) {
        for (const int fd : fds) ::close(fd);
    };
    try {
        // Copied, not moved: where no thread can be had, they are closed here.
        freeing_ = std::thread(close, held);
    } catch (const std::system_error&) {
        close(held);
    }
}

// As RemoveWorkingFiles, with the copy's blocks freed later (the files beside it are
// small), together with those of the files already removed and held.
void LogStore::RemoveWorkingFilesFreedLater(const QString& workingCopy, std::vector<int> held) {
    held.push_back(platform::HoldFile(workingCopy));
    RemoveWorkingFiles(workingCopy);
    held.erase(std::remove(held.begin(), held.end(), -1), held.end());
    if (!held.empty()) FreeLater(std::move(held));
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
    bool removed = false;
    for (const char* suffix : {"", "-journal", "-wal", "-shm", ".base"})
        removed = QFile::remove(workingCopy + QLatin1String(suffix)) || removed;
    // Nothing removed, nothing to make durable: the folder's sync waits for the disk.
    if (removed) platform::SyncFolder(QFileInfo(workingCopy).absolutePath());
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
    const auto refuse = [this](bool say) {
        // Another running copy works on this log: its working copy is live, so it is
        // neither taken back nor removed.
        LogOpenFailed = true;
        LogLoaded = LogIsOpen;
        if (say) CustomMsg_Function::ShowMessage(OpeningFailure(Text(5200)), 16, Text(280));
        return false;
    };
    const auto noLock = [&](int error) {
        *lockless = true;
        lockNoSpace_ = error == ENOSPC || error == EDQUOT;
        lockError_ = error;
        return true;
    };
    lockNoSpace_ = false;
    lockError_ = 0;
    // A mark that changed while the diver was asked is judged again, and asked about
    // again with what it says now.
    for (int round = 0; round < 3; ++round) {
        LogLock::Holder holder;
        switch (lock.TryTake(LogFilePath, &holder)) {
        case LogLock::Outcome::Taken:
            return true;
        case LogLock::Outcome::NoLockHere:
            return noLock(lock.Error());
        case LogLock::Outcome::HeldHere:
            return refuse(true);
        case LogLock::Outcome::HeldElsewhere:
            break;
        }
        // Taking the log over can end the other copy's session: the question starts on No.
        if (!CustomMsg_Function::ConfirmLoss(LockQuestion(holder), 52, Text(605))) return refuse(false);
        if (lock.TakeOver(LogFilePath, holder)) return true;
        // In use now (its OS lock is held): someone really has the log.
        if (lock.Error() == EWOULDBLOCK) return refuse(true);
        // The mark could not be replaced: the log can only be shown.
        if (lock.Error() != 0) return noLock(lock.Error());
    }
    return refuse(true);
}

// The question about a mark that cannot be judged from here: whose it is, by the name
// of the computer it names (this one's own name where it names this computer, at
// another start of it or on a copy of it), since when by that computer's clock.
QString LogStore::LockQuestion(const LogLock::Holder& holder) const {
    // A mark that cannot be read names no computer: the diver is told so, and where it is.
    if (!holder.readable) return Text(6466).arg(QDir::toNativeSeparators(LockFileFor(LogFilePath)));
    const QString since = holder.since.isValid()
                              ? holder.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                              : Text(6473);
    const LogLock::Holder self = LogLock::Self();
    if (holder.host == self.host && holder.machine == self.machine) return Text(6754).arg(holder.host, since);
    return Text(6755).arg(holder.host, since);
}

void LogStore::LoadDatabase(OpeningHost& host) {
    Globals::SysDir = platform::SystemDir();
    const QString workingCopy = WorkingCopyFor(LogFilePath);

    // The log that is open is opened again: close it first.
    if (LogIsOpen && lockedLog_ == LockFileFor(LogFilePath)) CloseForSwitch(host);

    auto lock = std::make_unique<LogLock>();
    bool lockless = false;
    if (!AcquireLock(*lock, &lockless)) return;
    // What a copy of this computer that has ended left beside the log while writing it:
    // a log file it had taken aside and not yet replaced goes back in place.
    if (!lockless) platform::RemoveLeftoverParts(LogFilePath);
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
        // Why, in words: a full folder, a mark that cannot be written there, or a log
        // file that cannot be replaced.
        const QString why =
            lockNoSpace_ ? Text(6470)
            : lockless && lockError_ != 0 && lockError_ != EACCES && lockError_ != EROFS && lockError_ != EPERM
                ? Text(6747).arg(QDir::toNativeSeparators(LockFileFor(LogFilePath)),
                                 QString::fromLocal8Bit(std::strerror(lockError_)))
                : Text(5201);
        CustomMsg_Function::ShowMessage(why + (takeBack == TakeBack::Kept ? QLatin1Char(' ') + Text(5202) : QString()),
                                        48, Text(605));
    }
    // A log file that is byte for byte what this program last wrote or checked is
    // not checked again. The digest is made of the very bytes the working copy is
    // made from, as they are read. One an earlier version trusted, in the form it
    // made, matches no digest made now: that log is checked once more, then trusted
    // in the current form.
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
    // A log not known to be checked is checked before anything reads it, on a
    // connection of its own; the diver may stop that (nothing was written yet).
    if (!trusted) {
        CheckFinding finding;
        std::atomic<bool> stop{false};
        const std::atomic<qint64> unknown{0};
        WithProgress(
            Text(6950), Text(6952), unknown, 0,
            [&] {
                CheckAhead::Note("opening-check");
                finding = CheckCopy(WorkingCopyPath, &stop);
            },
            [&stop] { StopCheck(&stop); });
        if (stop.load()) {
            FailOpening({});
            return;
        }
        if (!finding.ok()) {
            problem = ProblemWords(finding);
            FailOpening(problem);
            ReportOpenFailure(problem);
            return;
        }
    }
    db_ = OpenWorkingCopy(WorkingCopyPath, &problem, Check::None);
    if (!db_) {
        FailOpening(problem);
        ReportOpenFailure(problem);
        return;
    }
    // A schema that is none this program wrote is refused like any other damage:
    // no upgrade adds to it or rewrites it, and the log file keeps its bytes.
    QString damage;
    try {
        damage = DBUpdate::SchemaDamage(*db_);
    } catch (const db::DbError& e) {
        damage = e.message();
    }
    if (!damage.isEmpty()) {
        problem = Text(kSchemaDamagedText).arg(damage);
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
            db_->RefuseWrites();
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
    // The exit's check is done ahead whenever the session is left alone for a while.
    if (!readOnly_) checkAhead_ = std::make_unique<CheckAhead>(WorkingCopyPath, Globals::DBPassword);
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
    // The whole check reads every page: the diver sees it, and it cannot be stopped
    // (the copy holds work the log does not). Its connection lives on the check's thread.
    bool sound = false;
    const std::atomic<qint64> unknown{0};
    WithProgress(Text(6950), Text(6952), unknown, 0, [&] {
        if (auto d = OpenWorkingCopy(WorkingCopyPath, &problem, Check::Full)) {
            d->Close();
            sound = true;
        }
    });
    if (!sound) return SetAsideDamagedCopy() ? TakeBack::Done : TakeBack::Failed;

    QString words;
    switch (PutSessionIntoLog(lock, WorkingCopyPath, ReadSessionBase(WorkingCopyPath), true, &words)) {
    case Put::Written:
        if (!words.isEmpty()) CustomMsg_Function::ShowMessage(words, 64, Text(605));
        break;
    case Put::KeptAside:
        CustomMsg_Function::ShowMessage(words, 64, Text(605));
        break;
    case Put::NotKept:
    case Put::Failed:
    case Put::Damaged:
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

void LogStore::RecordSessionBaseOf(const QString& logFilePath) {
    WriteSessionBase(WorkingCopyFor(logFilePath), SessionBase{FileIdentity(logFilePath), FileDigestOf(logFilePath)});
}

void LogStore::WriteSessionBase(const QString& copy, const SessionBase& base) {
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

namespace {

std::function<void(const char*)>& WriteBackObserver() {
    static std::function<void(const char*)> observer;
    return observer;
}

void WriteBackStep(const char* step) {
    if (WriteBackObserver()) WriteBackObserver()(step);
}

// A file of this copy's own making that goes again unless it was handed on.
struct OwnFile {
    QString path;
    OwnFile() = default;
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    ~OwnFile() {
        if (!path.isEmpty()) platform::RemoveFileDurably(path);
    }
};

// What a log holds, in words for a question: its dives and the newest of them.
QString HoldingsOf(const QString& plain) {
    try {
        auto d = OpenLogConnection(plain, Globals::DBPassword, LogAccess::ReadOnly);
        const qint64 dives = d->Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDATA")).toLongLong();
        if (dives == 0) return Text(6749);
        auto rs = d->OpenRecordset(QStringLiteral("SELECT DIVEDATE, DIVETIME FROM DIVEDATA ORDER BY LIFETIMEDIVENO DESC, "
                                                  "DIVEDATE DESC, DIVETIME DESC LIMIT 1"),
                                   db::RecordsetType::Snapshot);
        const QString newest = rs->IsEOF() ? QString()
                                           : (Global_Functions::ToDisplayDate(rs->Field(0).toString()) + QLatin1Char(' ') +
                                              rs->Field(1).toString())
                                                 .trimmed();
        return Text(6748).arg(dives).arg(newest);
    } catch (const std::exception&) {
        return Text(6751);
    }
}

}  // namespace

void SetWriteBackObserverForTests(std::function<void(const char*)> observer) {
    WriteBackObserver() = std::move(observer);
}

// What the log file holds now, for a question: deciphered into a private file of the
// system folder (piece by piece), read and removed.
QString LogStore::HoldingsOfLog() const {
    const QString plain = WorkingCopyFor(LogFilePath).chopped(4) + QStringLiteral(".asked.dec");
    RemoveWorkingFiles(plain);
    QString words;
    try {
        Global_Functions::CipherFile(LogFilePath, plain, Globals::FileKeyText);
        words = HoldingsOf(plain);
    } catch (const Global_Functions::CipherError&) {
        words = Text(6751);
    }
    RemoveWorkingFiles(plain);
    return words;
}

QString LogStore::LostLockWords() const {
    const QString folder = QFileInfo(CanonicalLogPath(LogFilePath)).absolutePath();
    if (!QFileInfo(folder).isDir()) return Text(6745).arg(QDir::toNativeSeparators(folder));
    LogLock::Holder now;
    if (LogLock::Read(LockFileFor(LogFilePath), &now) && now.readable && now.nonce != QString())
        return Text(6742).arg(now.host, now.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return Text(6743);
}

// The one way a session's working copy replaces the log file: at the exit and at the
// take-back of a copy that an earlier session left. The session is enciphered into a
// file of this copy's own beside the log, piece by piece (memory stays a few pieces
// whatever the log's size), and synced; only then is it judged:
// - a session that holds what the log holds leaves the log file and its backups alone
//   (it is compared by digest, with what the log held when the session began);
// - a log no longer this copy's (its lock taken over) is left alone, and the session
//   is kept whole as a backup file;
// - over a log written since the session began, or one of which that cannot be told,
//   the diver chooses which of the two becomes the log; the other is kept whole.
// The lock is looked at once more immediately before the file is put in place, and
// again right after: the log file this replaced is then at a name of this copy's, so
// that a copy whose lock went in between puts the other's log back and keeps its own
// session aside, and one that replaced a log it had not seen keeps that log aside; in
// both cases the diver is told where. Once the session is in place, its working copy
// (copy and the files beside it) goes. *words: what the diver is to be told ("" when
// nothing). A failed allocation leaves the log and the working copy as they were.
LogStore::Put LogStore::PutSessionIntoLog(LogLock& lock, const QString& copy, const SessionBase& base,
                                          bool backUpFirst, QString* words, const std::function<void()>& checkBeside,
                                          const std::function<bool()>& passed) {
    words->clear();
    try {
        return PutSession(lock, copy, base, backUpFirst, words, checkBeside, passed);
    } catch (const std::bad_alloc&) {
        *words = Text(6750);
        return Put::Failed;
    }
}

LogStore::Put LogStore::PutSession(LogLock& lock, const QString& copy, const SessionBase& base, bool backUpFirst,
                                   QString* words, const std::function<void()>& checkBeside,
                                   const std::function<bool()>& passed) {
    // The log's folder went away during the session (renamed, moved, its drive or
    // share gone): the session is kept whole in the Backup folder.
    const QString folder = QFileInfo(CanonicalLogPath(LogFilePath)).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        const QString kept = KeptAsideName(QStringLiteral("session-kept"));
        try {
            Global_Functions::CipherFile(copy, kept, Globals::FileKeyText);
        } catch (const Global_Functions::CipherError& e) {
            *words = Text(6745).arg(QDir::toNativeSeparators(folder)) + QLatin1Char('\n') +
                     Text(6741).arg(CipherWords(e));
            return Put::NotKept;
        }
        *words = Text(6745).arg(QDir::toNativeSeparators(folder)) + QLatin1Char('\n') + Text(6744) + QLatin1Char('\n') +
                 QDir::toNativeSeparators(kept);
        return Put::KeptAside;
    }
    platform::RemoveLeftoverParts(LogFilePath);
    WriteBackStep("before-write");
    OwnFile part;
    QByteArray written;
    {
        // The check of the session runs beside its enciphering, and is over (whatever
        // ends this block) before anything is judged or put in place.
        struct Beside {
            std::thread thread;
            ~Beside() {
                if (thread.joinable()) thread.join();
            }
        } beside;
        if (checkBeside) {
            try {
                beside.thread = std::thread(checkBeside);
            } catch (const std::system_error&) {
                checkBeside();   // no thread to be had: checked first
            }
        }
        LogDigester digester;
        const qint64 total = QFileInfo(copy).size();
        std::atomic<qint64> seen{0};
        bool half = false;
        // The diver sees how far it is; it cannot be stopped (what comes after it
        // replaces files).
        try {
            WithProgress(Text(6953), Text(6954), seen, total, [&] {
                Global_Functions::CipherFileBeside(copy, LogFilePath, Globals::FileKeyText, &part.path,
                                                   [&](const char* data, qsizetype n) {
                                                       digester.Add(data, n);
                                                       seen += n;
                                                       if (!half && seen.load() * 2 >= total) {
                                                           half = true;
                                                           WriteBackStep("during-write");
                                                       }
                                                   });
                written = digester.Result();
                if (beside.thread.joinable()) beside.thread.join();
            });
        } catch (const Global_Functions::CipherError& e) {
            *words = CipherWords(e);
            return Put::Failed;
        }
    }
    if (passed && !passed()) return Put::Damaged;
    WriteBackStep("synced");

    // The log as it is now, against what the session began from.
    const bool logThere = QFileInfo(LogFilePath).isFile();
    const QByteArray identityNow = FileIdentity(LogFilePath);
    // A digest the session began from in an earlier version's form is compared with
    // the log's and the session's digests of that form, made again from their files.
    const DigestForm baseForm = FormOf(base.digest);
    QByteArray digestNow;
    if (!base.identity.isEmpty() && identityNow == base.identity) {
        digestNow = base.digest;
    } else if (logThere) {
        digestNow = FileDigestOf(LogFilePath, baseForm);
    }
    // A copy that holds what the log holds (a session that saved nothing new) leaves
    // the log file and its backups alone. Statements that wrote what was there
    // already count in the header but change no content.
    if (logThere && !written.isEmpty() &&
        SameContent(baseForm == DigestForm::Pieces ? written : FileDigestOf(part.path, baseForm), digestNow))
        return Put::Written;

    const auto keepSession = [&](const QString& said, const QString& name, bool sayKept) {
        const platform::FileResult moved = platform::MoveFile(part.path, name);
        if (!moved.ok()) {
            *words = said + QLatin1Char('\n') + Text(6741).arg(Global_Functions::FileFailureText(moved));
            return Put::NotKept;
        }
        part.path.clear();
        *words = said + QLatin1Char('\n') + (sayKept ? Text(6744) + QLatin1Char('\n') : QString()) +
                 QDir::toNativeSeparators(name);
        return Put::KeptAside;
    };
    // Another copy took the log over: its work is the log now.
    if (!lock.Held() || !lock.StillHeld()) return keepSession(LostLockWords(), KeptAsideName(QStringLiteral("session-kept")), true);

    enum class Since { Same, Changed, Unknown };
    Since since = Since::Same;
    if (logThere) {
        if (base.identity.isEmpty() && base.digest.isEmpty()) {
            since = Since::Unknown;
        } else if (!(!base.identity.isEmpty() && identityNow == base.identity) &&
                   (base.digest.isEmpty() || digestNow != base.digest)) {
            since = Since::Changed;
        }
    }
    if (since != Since::Same) {
        const QString keptLog = KeptAsideName(QStringLiteral("log-kept"));
        const QString keptSession = KeptAsideName(QStringLiteral("session-kept"));
        const QString here = LogLock::Self().host;
        const QString question =
            since == Since::Changed
                ? Text(6746).arg(HoldingsOfLog(), here, HoldingsOf(copy), QDir::toNativeSeparators(keptLog),
                                 QDir::toNativeSeparators(keptSession))
                : Text(6740).arg(QDir::toNativeSeparators(copy + QStringLiteral(".base")), HoldingsOfLog(), here,
                                 HoldingsOf(copy), QDir::toNativeSeparators(keptLog),
                                 QDir::toNativeSeparators(keptSession));
        if (CustomMsg_Function::ShowMessage(question, 36, Text(605)) != 6)
            return keepSession(Text(6465), keptSession, false);
        const platform::FileResult saved = CopyLogShown(LogFilePath, keptLog);
        if (!saved.ok()) {
            *words = Text(5213) + QLatin1Char('\n') + Global_Functions::FileFailureText(saved);
            return Put::Failed;
        }
    } else if (backUpFirst && logThere) {
        const QString failed = BackUpLogFile();
        if (!failed.isEmpty()) {
            *words = failed;
            return Put::Failed;
        }
    }

    // The last look before the file is put in place: the log file as it is now is held
    // open, so that what the rename replaces can be told to be that very file.
    const int held = ::open(QFile::encodeName(LogFilePath).constData(), O_RDONLY | O_CLOEXEC);
    struct stat seen {};
    const bool seenThere = held >= 0 && ::fstat(held, &seen) == 0;
    const auto closeHeld = [&] {
        if (held >= 0) ::close(held);
    };
    if (!lock.StillHeld()) {
        closeHeld();
        return keepSession(LostLockWords(), KeptAsideName(QStringLiteral("session-kept")), true);
    }
    WriteBackStep("checked");
    QString replaced;
    const platform::FileResult placed = platform::PutInPlace(part.path, LogFilePath, &replaced);
    if (!placed.ok()) {
        closeHeld();
        *words = Global_Functions::FileFailureText(placed);
        return Put::Failed;
    }
    part.path.clear();
    OwnFile old;
    old.path = replaced;
    struct stat was {};
    const bool sameFile = replaced.isEmpty() ? !seenThere
                                             : seenThere && ::stat(QFile::encodeName(replaced).constData(), &was) == 0 &&
                                                   was.st_dev == seen.st_dev && was.st_ino == seen.st_ino;
    closeHeld();
    if (!lock.StillHeld()) {
        // The lock went while the file was put in place: the log that was there goes
        // back, and this session is kept aside.
        QString ours;
        if (!replaced.isEmpty() && platform::PutInPlace(replaced, LogFilePath, &ours).ok()) {
            old.path.clear();
            part.path = ours;
            return keepSession(LostLockWords(), KeptAsideName(QStringLiteral("session-kept")), true);
        }
    }
    Trust(LogFilePath, written);
    if (sameFile || replaced.isEmpty()) {
        // The log file replaced and the session's working copy both go now. Each is held
        // open across its removal, so the blocks of two large files are freed afterwards,
        // when they are closed, and the diver does not wait for it. The working copy's
        // folder is synced once; the replaced log's removal is not synced on its own: a
        // crash that brings it back leaves a part file of an ended process, which the next
        // opening or write-back removes (platform::RemoveLeftoverParts).
        const int oldHeld = old.path.isEmpty() ? -1 : platform::HoldFile(old.path);
        if (!old.path.isEmpty()) QFile::remove(old.path);
        old.path.clear();
        RemoveWorkingFilesFreedLater(copy, {oldHeld});
        return Put::Written;
    }
    // Another copy put a log file in place between the last look and the rename: what
    // it held is kept whole.
    const QString keptLog = KeptAsideName(QStringLiteral("log-kept"));
    if (platform::MoveFile(replaced, keptLog).ok()) {
        old.path.clear();
        *words = Text(6752) + QLatin1Char('\n') + QDir::toNativeSeparators(keptLog);
    } else {
        old.path.clear();
        *words = Text(6752) + QLatin1Char('\n') + QDir::toNativeSeparators(replaced);
    }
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
        *why = CipherWords(e);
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
    const platform::FileResult copied = CopyLogShown(LogFilePath, target);
    if (!copied.ok()) return Global_Functions::FileFailureText(copied);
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
            OpenLogConnection(LogFilePath, Globals::OldDBPassword, LogAccess::ReadOnly)->Close();
            olderFormat = true;
        } catch (const db::DbError&) {
        }
    }
    if (!olderFormat) {
        try {
            // Deciphered on a thread of its own while the diver sees how far it is, and
            // may stop it: it writes only the working copy, which then goes.
            LogDigester digester;
            std::atomic<qint64> done{0};
            std::atomic<bool> stop{false};
            WithProgress(
                Text(6950), Text(6951), done, QFileInfo(LogFilePath).size(),
                [&] {
                    Global_Functions::CipherFile(LogFilePath, WorkingCopyPath, Globals::FileKeyText,
                                                 [&](const char* data, qsizetype n) {
                                                     if (stop.load()) throw OpeningCancelled{};
                                                     digester.Add(data, n);
                                                     done += n;
                                                 });
                },
                [&stop] { stop.store(true); });
            *logDigest = digester.Result();
        } catch (const OpeningCancelled&) {
            FailOpening({});
            return false;
        } catch (const Global_Functions::CipherError& e) {
            const QString words = Text(e.writing() ? 5205 : 5206) + QLatin1Char('\n') + CipherWords(e);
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
        if (!replaced.ok()) return fail(Text(5212) + QLatin1Char('\n') + Global_Functions::FileFailureText(replaced));
    }
    const platform::FileResult copied = platform::ReplaceFileWithCopy(
        ConvertFilePath, WorkingCopyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(ConvertFilePath);
    if (!copied.ok()) return fail(Text(5205) + QLatin1Char('\n') + Global_Functions::FileFailureText(copied));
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
    checkAhead_.reset();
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
    try {
        return CloseLogSteps();
    } catch (const std::bad_alloc&) {
        // Whatever step ran short, the working copy is still on disk (it goes only
        // once the log holds it) and the log file is whole.
        CloseDatabase();
        ReleaseLock();
        LastWriteError = Text(5209) + QLatin1Char('\n') + Text(6750);
        return false;
    }
}

bool LogStore::CloseLogSteps() {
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
    // The check done ahead, if any: taken over once the log is closed, when nothing
    // writes the copy any more.
    std::unique_ptr<CheckAhead> ahead = std::move(checkAhead_);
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
        RemoveWorkingFilesFreedLater(copy);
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
    // as it was, and is kept aside for the diver. The check (SQLite's quick check of
    // every page) runs on a connection of its own beside the enciphering.
    const auto damaged = [&](const QString& problem) {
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
    };
    // The check done ahead covers the session only when the file is provably the one
    // it checked (its token unchanged): then a fault it found is the exit's, and a
    // pass spares the exit's check. Otherwise the exit checks, beside the enciphering
    // (a check ahead still under way on this very file is waited for instead).
    CheckFinding finding;
    const FileToken token = TokenOf(session);
    const bool covered = ahead && ahead->Covers(token, &finding);
    if (covered && !finding.ok()) {
        ahead.reset();
        return damaged(ProblemWords(finding));
    }
    std::function<void()> check;
    if (!covered) {
        check = [&finding, &ahead, session, token] {
            if (ahead && ahead->Finish(token, &finding)) return;
            CheckAhead::Note("exit-check");
            finding = CheckCopy(session);
        };
    }
    QString words;
    LogLock none;
    const Put put = PutSessionIntoLog(lock_ ? *lock_ : none, session, base, false, &words, check,
                                      [&finding] { return finding.ok(); });
    ahead.reset();
    switch (put) {
    case Put::Damaged:
        // A check that ran out of memory found nothing: the copy stays for the next
        // opening, and the log file as it was.
        if (finding.failed && finding.code == SQLITE_NOMEM) {
            LastWriteError = Text(5209) + QLatin1Char('\n') + Text(6750);
            leaveForNextOpening();
            return finish(false);
        }
        return damaged(ProblemWords(finding));
    case Put::Written:
        LastWriteNotice = words;
        RemoveWorkingFiles(session);
        if (gone) {
            // Whatever now lies where the working copy was is no session of this copy;
            // left there, the next opening would take it back over the log just written.
            setAsideFound();
            RemoveWorkingFiles(copy + QStringLiteral(".base"));
            LastWriteNotice = Text(6468).arg(QDir::toNativeSeparators(copy)) +
                              (words.isEmpty() ? QString() : QLatin1Char('\n') + words);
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
        // Says itself that the session stays as the working copy.
        LastWriteError = words;
        leaveForNextOpening();
        return finish(false);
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
        auto old = logstore::OpenLogConnection(path, Globals::OldDBPassword, logstore::LogAccess::ReadOnly);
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
