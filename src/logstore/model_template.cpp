#include "logstore/model_template.h"

#include "common/file_cipher.h"
#include "common/globals.h"
#include "logstore/log_connection.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QFileInfo>
#include <QTemporaryFile>

namespace logstore {

QString ModelTemplate::Path() { return platform::ProgramSubDir(QStringLiteral("Tpls")) + QStringLiteral("/DC.tpl"); }

ModelTemplate::ModelTemplate() {
    const QString source = Path();
    if (!QFileInfo(source).isFile()) throw db::DbError(db::DbError::NotADatabase, QStringLiteral("no model template"));
    // The deciphered copy is plain data: it goes to the private folder, never beside
    // the shipped template, and QTemporaryFile removes it however the reader ends.
    // It lives only while it is read, so it is written without waiting for the disk: a
    // sync here would wait behind the log's own working copy on its way to the disk.
    copy_ = std::make_unique<QTemporaryFile>(platform::SystemDir() + QStringLiteral("/DC.tpl.XXXXXX.de"));
    if (!copy_->open()) throw db::DbError(db::DbError::NotADatabase, QStringLiteral("no room for the model template"));
    const QByteArray plain = Global_Functions::CipherFileBytes(source, Globals::FileKeyText);
    if (copy_->write(plain) != plain.size() || !copy_->flush())
        throw db::DbError(db::DbError::NotADatabase, QStringLiteral("no room for the model template"));
    copy_->close();
    db_ = OpenLogConnection(copy_->fileName(), Globals::OldDBPassword, LogAccess::ReadOnly);
}

ModelTemplate::~ModelTemplate() {
    if (db_) db_->Close();
}

}  // namespace logstore
