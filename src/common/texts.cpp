#include "common/texts.h"

#include "common/builtin_texts.h"
#include "common/globals.h"
#include "common/language_db.h"
#include "common/vb_runtime.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

namespace Global_Functions {
namespace {

// The open language database and its two recordsets, kept open for the whole run.
std::unique_ptr<db::Database> LangDB;
std::unique_ptr<db::Recordset> ContentsRS;
std::unique_ptr<db::Recordset> LanguagesRS;
// A look-up moves the one CONTENTS recordset; the download worker asks for its status
// texts from its own thread.
std::mutex Lock;
// Texts already read, by language and number: a view asks for dozens each time it
// opens, and the database is only read while the program runs. Emptied whenever the
// database is opened again.
QHash<quint64, QString> Found;

void Release() {
    Found.clear();
    ContentsRS.reset();
    LanguagesRS.reset();
    LangDB.reset();
}

// The languageid of the first row marked as default, 0 when none is.
int DefaultLanguageOf(db::Database& database) {
    return database.Scalar("SELECT languageid FROM LANGUAGES WHERE \"Default\" <> 0 ORDER BY rowid LIMIT 1").toInt();
}

// Puts the shipped language database into the system folder when the folder has none
// or a copy of another build; the user's choice of language survives the update.
// The shipped file itself is never written.
void InstallShippedDatabase(const QString& target, const QString& connect) {
    const QString shipped = platform::ShippedDataDir() + "/" + LanguageDb::kFileName;
    if (!QFileInfo::exists(shipped)) return;
    const int shippedStamp = LanguageDb::Stamp(*db::Database::Open(shipped, connect, true));

    int chosen = 0;
    if (QFileInfo::exists(target)) {
        try {
            auto installed = db::Database::Open(target, connect, true);
            if (LanguageDb::Stamp(*installed) == shippedStamp) return;
            chosen = DefaultLanguageOf(*installed);
        } catch (const db::DbError&) {
            // An unreadable copy is replaced whole.
        }
    }

    // The copy is adjusted beside the installed one, then put in its place durably.
    const QString fresh = target + ".new";
    QFile::remove(fresh);
    const platform::FileResult copied =
        platform::ReplaceFileWithCopy(shipped, fresh, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!copied.ok()) throw db::DbError(db::DbError::NotADatabase, copied.error);
    try {
        if (chosen > 0) {
            auto copy = db::Database::Open(fresh, connect);
            if (copy->Scalar("SELECT COUNT(*) FROM LANGUAGES WHERE languageid = ?", {chosen}).toInt() > 0) {
                copy->Execute("UPDATE LANGUAGES SET \"Default\" = CASE WHEN languageid = ? THEN -1 ELSE 0 END",
                              {chosen});
            }
        }
    } catch (const db::DbError&) {
        QFile::remove(fresh);
        throw;
    }
    const platform::FileResult placed =
        platform::ReplaceFileWithCopy(fresh, target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(fresh);
    if (!placed.ok()) throw db::DbError(db::DbError::NotADatabase, placed.error);
}

}  // namespace

bool OpenLanguageDatabase(QString* failure) {
    QString path;
    QString why;
    {
        const std::lock_guard guard(Lock);
        Release();
        try {
            Globals::SysDir = platform::SystemDir();
            path = Globals::SysDir + "/" + LanguageDb::kFileName;
            // The password is entry 20001 of the built-in texts, which may not be loaded
            // into Globals yet: the texts are opened first at start-up.
            const QString connect = ";PWD=" + BuiltIn::Text(20001);
            InstallShippedDatabase(path, connect);
            LangDB = db::Database::Open(path, connect);
            ContentsRS = LangDB->OpenRecordset("CONTENTS", db::RecordsetType::Table);
            ContentsRS->SetIndex("ID");
            LanguagesRS = LangDB->OpenRecordset("LANGUAGES", db::RecordsetType::Table);

            int chosen = 0;
            for (LanguagesRS->MoveFirst(); !LanguagesRS->IsEOF(); LanguagesRS->MoveNext()) {
                if (LanguagesRS->Field("Default").toInt() != 0) {
                    chosen = LanguagesRS->Field("languageid").toInt();
                    break;
                }
            }
            Globals::UILanguageID = chosen ? std::int16_t(chosen) : Runtime::CInt(Runtime::Val(BuiltIn::Text(101)));
            return true;
        } catch (const std::exception& e) {
            // Whatever opened stays open, so the texts may still be found.
            why = QString::fromUtf8(e.what());
        }
    }
    // The texts themselves are what failed: the words are English.
    QString text = QStringLiteral("The program's texts cannot be read from %1").arg(QDir::toNativeSeparators(path));
    if (!why.isEmpty()) text += QStringLiteral(":\n") + why;
    if (failure) {
        *failure = text;
        return false;
    }
    platform::DialogRequest r;
    r.kind = platform::DialogKind::SystemMessage;
    r.title = GetText(280);
    if (r.title.isEmpty()) r.title = QStringLiteral("Error");
    r.text = text;
    r.style = platform::MsgStyle::Error | platform::MsgStyle::OkOnly;
    platform::Dialogs::Current().Ask(r);
    return false;
}

QString GetText(int n) {
    const std::lock_guard guard(Lock);
    if (!ContentsRS) return {};
    const int lang = Globals::UILanguageID;
    const quint64 key = (quint64(quint32(lang)) << 32) | quint32(n);
    if (const auto it = Found.constFind(key); it != Found.cend()) return *it;
    try {
        if (!ContentsRS->Seek("=", {n})) return {};
        const int columns = ContentsRS->FieldCount();
        QVariant v = lang >= 1 && lang < columns ? ContentsRS->Field(lang) : QVariant();
        if (v.isNull() && columns > 1) v = ContentsRS->Field(1);
        return *Found.insert(key, v.toString());
    } catch (const db::DbError&) {
        return {};
    }
}

void SaveDefaultLanguage() {
    const std::lock_guard guard(Lock);
    if (!LanguagesRS) return;
    try {
        db::Transaction t(*LangDB);
        for (LanguagesRS->MoveFirst(); !LanguagesRS->IsEOF(); LanguagesRS->MoveNext()) {
            LanguagesRS->Edit();
            LanguagesRS->SetField("Default", LanguagesRS->Field("languageid").toInt() == Globals::UILanguageID ? -1 : 0);
            LanguagesRS->Update();
        }
        t.Commit();
    } catch (const db::DbError&) {
        // The choice then holds for this run only; the stored default is left whole.
    }
}

db::Recordset* LanguagesRecordset() { return LanguagesRS.get(); }

QString FileFailureText(const platform::FileResult& result) {
    if (result.ok()) return {};
    using Step = platform::FileResult::Step;
    QString path = result.path;
    if (path.endsWith(QLatin1String(".part"))) path.chop(5);
    const int what = result.step == Step::Read      ? 6816
                     : result.step == Step::Replace ? 6818
                     : result.step == Step::Remove  ? 6819
                                                    : 6817;
    QString text = GetText(what).arg(QDir::toNativeSeparators(path));
    int why = 0;
    switch (result.errorNumber) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: why = 6820; break;
    case EACCES:
    case EPERM: why = 6821; break;
    case EROFS: why = 6822; break;
    case ENOENT:
    case ENOTDIR: why = 6823; break;
    case EIO: why = 6824; break;
    case ECANCELED: why = 6825; break;
    default: break;
    }
    const QString reason = why ? GetText(why) : GetText(6826).arg(result.errorNumber);
    return text + QLatin1Char(' ') + reason;
}

QString UnexpectedFailureText(const std::exception& failure) {
    return GetText(dynamic_cast<const std::bad_alloc*>(&failure) ? 6815 : 6814);
}

}  // namespace Global_Functions
