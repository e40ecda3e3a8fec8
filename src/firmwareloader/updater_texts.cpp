/*
 * Fills one shared table of numbered texts, from a database column or else from the built-in
 * English list, and answers lookups from it. OpenUpdaterLanguage builds the new table locally and
 * replaces the old one under the write lock; GetUpdaterText takes the read lock. Before the first
 * open, lookups give an empty string.
 */
#include "firmwareloader/updater_texts.h"

#include "common/builtin_texts.h"
#include "common/language_db.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QFileInfo>
#include <QHash>
#include <QReadWriteLock>

namespace Functions {

extern const char* const kEnglishUpdaterTexts;

namespace {

QReadWriteLock Lock;
QHash<int, QString> Texts;

// The built-in English texts: NUMBER<TAB>TEXT a line, "#" lines are comments.
QHash<int, QString> EnglishTexts() {
    QHash<int, QString> texts;
    for (const QString& line : QString::fromUtf8(kEnglishUpdaterTexts).split(u'\n')) {
        if (line.startsWith(u'#')) continue;
        const int tab = line.indexOf(u'\t');
        bool ok = false;
        // "640<TAB>Abc" gives tab 3 and n 640; without a tab, or with nothing before it, ok stays
        // false and the line is dropped.
        const int n = tab > 0 ? line.left(tab).toInt(&ok) : 0;
        QString text = line.mid(tab + 1);
        if (text.endsWith(u'\r')) text.chop(1);
        if (ok) texts.insert(n, LanguageDb::Unescape(text));
    }
    return texts;
}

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
            // An empty LANGUAGES table leaves ok false, so the English list is used.
            if (!languages->IsEOF()) {
                const int columns = rs->FieldCount();
                for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                    QString text = column >= 1 && column < columns ? rs->Field(column).toString() : QString();
                    // An empty cell or a column out of range falls back to column 1, English.
                    if (text.isEmpty() && columns > 1) text = rs->Field(1).toString();
                    texts.insert(rs->Field(0).toInt(), text);
                }
                // Set only after the last row, so an exception midway discards the partial table.
                ok = true;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    QWriteLocker guard(&Lock);
    Texts = ok ? texts : EnglishTexts();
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
    // 10 gives "A", padded to "0A"; 300 stays "12C".
    if (s.size() < 2) s.prepend(u'0');
    return s;
}
}  // namespace OSVersion
