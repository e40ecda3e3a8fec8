#include "logstore/log_store.h"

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
#include "platform/folders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>

namespace logstore {
namespace {

QString Connect(const QString& password) { return QStringLiteral(";PWD=") + password; }

// Copies source over target through a file beside the target that is then renamed
// onto it, so the target is either the old file or the whole new one, with the
// permissions it had. Returns 0, or the number of the error.
int ReplaceFile(const QString& source, const QString& target) {
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    QFile in(source);
    if (!in.copy(part)) return in.error();
    if (QFileInfo::exists(target)) QFile::setPermissions(part, QFile::permissions(target));
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        QFile::remove(part);
        return error;
    }
    return 0;
}

// A fresh private copy of source at target (an existing target is replaced).
int CopyPrivate(const QString& source, const QString& target) {
    QFile::remove(target);
    QFile in(source);
    if (!in.copy(target)) return in.error();
    platform::MakePrivateFile(target);
    return 0;
}

int DecipherPrivate(const QString& source, const QString& target) {
    try {
        Global_Functions::CipherFile(source, target, Globals::FileKeyText);
    } catch (const Global_Functions::CipherError&) {
        return QFileDevice::ReadError;
    }
    platform::MakePrivateFile(target);
    return 0;
}

QString BackupName(const QString& logFile) {
    return logFile + QLatin1Char('.') +
           platform::Clock::Current().Now().toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".bak");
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

QString LogStore::WorkingCopyFor(const QString& logFilePath) {
    const QFileInfo fi(logFilePath);
    QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty()) {
        const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
        canonical = (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
    }
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256);
    return platform::SystemDir() + QLatin1Char('/') + fi.fileName() + QLatin1Char('.') +
           QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".dec");
}

void LogStore::LoadDatabase(OpeningHost& host) {
    Globals::SysDir = platform::SystemDir();
    WorkingCopyPath = WorkingCopyFor(LogFilePath);

    // The working copy of the log that is open is in use: close it before it is
    // looked at as a leftover.
    if (LogIsOpen && db_ && db_->path() == WorkingCopyPath) CloseForSwitch(host);

    const int takeBackError = TakeBackWorkingCopy();

    if (!QFileInfo(LogFilePath).isFile()) {
        CustomMsg_Function::ShowMessage(Global_Functions::GetText(174), 16, Global_Functions::GetText(280));
        throw ProgramEndRequested("the log file is missing");
    }

    if (LogIsOpen) CloseForSwitch(host);

    if (takeBackError != 0) {
        ReportOpenFailure(takeBackError);
        return;
    }
    if (const int error = MakeWorkingCopy(); error != 0) {
        ReportOpenFailure(error);
        return;
    }

    try {
        db_ = db::Database::Open(WorkingCopyPath, Connect(Globals::DBPassword));
    } catch (const db::DbError& e) {
        ReportOpenFailure(e.code());
        return;
    }
    Globals::LogDB = db_.get();
    LogLoaded = true;
    LogIsOpen = true;

    try {
        if (!IsValidDiveData()) {
            CloseDatabase();
            return;
        }
        UpgradeSchema();
        ReadFirstLifetimeNumber(host);
    } catch (const DBUpdate::UpgradeAborted& e) {
        CloseDatabase();
        throw ProgramEndRequested(e.what());
    } catch (const std::exception&) {
        CloseDatabase();
        return;
    }
    ApplyFirmwareHandOver();
}

// Returns 0, or the number of the error that kept a leftover working copy from being
// taken back; then the leftover and the log file are both left as they are.
int LogStore::TakeBackWorkingCopy() {
    if (!QFileInfo(WorkingCopyPath).isFile()) return 0;
    ConvertFilePath = WorkingCopyPath + QStringLiteral(".enc");
    try {
        Global_Functions::CipherFile(WorkingCopyPath, ConvertFilePath, Globals::FileKeyText);
    } catch (const Global_Functions::CipherError&) {
        return QFileDevice::WriteError;
    }

    int error = 0;
    if (!Global_Functions::FilesEqual(ConvertFilePath, LogFilePath, true)) {
        // The log file is replaced only once a backup of it exists.
        if (QFileInfo(LogFilePath).isFile()) {
            QFile log(LogFilePath);
            if (!log.copy(BackupName(LogFilePath))) error = log.error();
        }
        if (error == 0) error = ReplaceFile(ConvertFilePath, LogFilePath);
        if (error == 0) QFile::remove(WorkingCopyPath);
    }
    QFile::remove(ConvertFilePath);
    return error;
}

void LogStore::CloseForSwitch(OpeningHost& host) {
    host.LeaveOpenView();
    CloseDatabase();
    host.ResetNavigation();
    host.HideDiveTools();
    host.ClearLtdTool();
    host.DeselectPersonal();
}

// Makes the working copy from the log file: a log of the older plain format is
// converted to the current password first (the log file becomes that converted
// database, with a backup of the old one beside it); an enciphered log is deciphered.
// Returns 0, or the number of the error; the log file is then unchanged.
int LogStore::MakeWorkingCopy() {
    bool olderFormat = false;
    try {
        db::Database::Open(LogFilePath, Connect(Globals::OldDBPassword), true)->Close();
        olderFormat = true;
    } catch (const db::DbError&) {
    }
    if (!olderFormat) return DecipherPrivate(LogFilePath, WorkingCopyPath);

    QFile log(LogFilePath);
    if (!log.copy(BackupName(LogFilePath))) return log.error();
    ConvertFilePath = Global_Functions::ConvertOldLogPassword(LogFilePath);
    if (ConvertFilePath.isEmpty()) return QFileDevice::CopyError;
    int error = 0;
    try {
        db::Database::Open(ConvertFilePath, Connect(Globals::DBPassword), true)->Close();
    } catch (const db::DbError& e) {
        error = e.code();
    }
    if (error == 0) error = ReplaceFile(ConvertFilePath, LogFilePath);
    if (error == 0) error = CopyPrivate(ConvertFilePath, WorkingCopyPath);
    QFile::remove(ConvertFilePath);
    return error;
}

void LogStore::ReportOpenFailure(int errorNumber) {
    LogOpenFailed = true;
    LogLoaded = false;
    CustomMsg_Function::ShowMessage(
        Global_Functions::GetText(157) + QStringLiteral(" (") + QString::number(errorNumber) + QLatin1Char(')'), 16,
        Global_Functions::GetText(280));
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

    if (TableExists(QStringLiteral("DIVE_DC_SETTINGS"), d)) {
        AddTankDepthTimeColumns(d);
    } else {
        CreateDiveDcSettings(d);
        AddAlarmColumns(d);
        AddTankConsumptionColumns(d);
        AddAccessoryDiveColumn(d);
    }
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

bool LogStore::CloseLog() {
    if (!LogIsOpen) return false;
    CloseDatabase();
    if (!QFileInfo(WorkingCopyPath).isFile()) return false;
    try {
        Global_Functions::CipherFile(WorkingCopyPath, LogFilePath, Globals::FileKeyText);
    } catch (const Global_Functions::CipherError&) {
        return false;
    }
    QFile::remove(WorkingCopyPath);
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
