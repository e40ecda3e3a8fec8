#include "firmwareloader/updater_texts.h"

#include "common/builtin_texts.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QFileInfo>
#include <QHash>
#include <QReadWriteLock>

namespace Functions {
namespace {

QReadWriteLock Lock;
QHash<int, QString> Texts;

}  // namespace

bool OpenUpdaterLanguage(int column) {
    QHash<int, QString> texts;
    bool ok = false;
    try {
        const QString path = platform::ShippedDataDir() + "/" + kUpdaterLanguageFile;
        if (QFileInfo::exists(path)) {
            auto database = db::Database::Open(path, ";PWD=" + BuiltIn::Text(20001), true);
            auto rs = database->OpenRecordset("CONTENTS", db::RecordsetType::Table);
            auto languages = database->OpenRecordset("LANGUAGES", db::RecordsetType::Table);
            languages->MoveFirst();
            if (!languages->IsEOF()) {
                const int columns = rs->FieldCount();
                for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                    QString text = column >= 1 && column < columns ? rs->Field(column).toString() : QString();
                    if (text.isEmpty() && columns > 1) text = rs->Field(1).toString();
                    texts.insert(rs->Field(0).toInt(), text);
                }
                ok = true;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    QWriteLocker guard(&Lock);
    Texts = ok ? texts : QHash<int, QString>();
    return ok;
}

QString GetUpdaterText(int n) {
    QReadLocker guard(&Lock);
    return Texts.value(n);
}

}  // namespace Functions

namespace OSVersion {
QString ByteToHex(int value) {
    QString s = QString::number(value, 16).toUpper();
    if (s.size() < 2) s.prepend(u'0');
    return s;
}
}  // namespace OSVersion
