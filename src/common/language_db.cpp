/*
 * Turns a folder of tab-separated sources into the language database in two steps: ReadSources
 * parses and checks them into a Sources value, then Write stores that value in a new file.
 * Problems in the sources are collected as messages instead of being thrown, so one run can report
 * many of them, and the caller has to look at errors before handing the result to Write. The bytes
 * that are parsed are also hashed into a stamp, which Write leaves in the file's user_version and
 * Stamp reads back.
 */
#include "common/language_db.h"

#include "platform/db.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QtEndian>
#include <algorithm>

namespace LanguageDb {
namespace {

// line counts from 1 and includes the skipped lines, so a message points at the place an editor
// shows.
struct Row {
    int line;
    QStringList cells;
};

// Non-comment, non-empty lines of a source file split at tabs; raw gets the bytes.
bool ReadRows(const QString& path, std::vector<Row>& rows, QByteArray& raw, QStringList& errors) {
    // The caller reuses one buffer for several files; clearing it first keeps an earlier file's
    // bytes out of the hash when this one cannot be opened.
    raw.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errors << QString("%1: cannot read (%2)").arg(path, f.errorString());
        return false;
    }
    raw = f.readAll();
    const QStringList lines = QString::fromUtf8(raw).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // With CRLF line ends the '\r' would otherwise stay in the last cell and become part of
        // the text.
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        rows.push_back({i + 1, line.split('\t')});
    }
    return true;
}

// Blanks around the number are accepted, other characters are not: " 12 " gives 12, "12a" fails
// and leaves n at 0.
bool ParseNumber(const QString& s, int& n) {
    bool ok = false;
    n = s.trimmed().toInt(&ok);
    return ok;
}

// Needs lang.code to be set, as it names the file. A malformed line is reported and skipped, and
// the lines after it are still read.
void ReadTexts(const QString& dir, Language& lang, QByteArray& raw, QStringList& errors) {
    const QString path = dir + "/" + lang.code + ".tsv";
    std::vector<Row> rows;
    if (!ReadRows(path, rows, raw, errors)) return;
    QMap<int, QList<int>> linesOf;
    for (const Row& r : rows) {
        int n = 0;
        if (r.cells.size() < 2 || !ParseNumber(r.cells[0], n)) {
            errors << QString("%1:%2: expected NUMBER<TAB>TEXT").arg(path).arg(r.line);
            continue;
        }
        // A text may itself hold tabs only as \t; a raw tab after the first is kept.
        lang.texts.insert(n, Unescape(r.cells.mid(1).join('\t')));
        linesOf[n] << r.line;
    }
    for (auto it = linesOf.cbegin(); it != linesOf.cend(); ++it) {
        if (it.value().size() < 2) continue;
        QStringList at;
        for (int l : it.value()) at << QString::number(l);
        errors << QString("%1: text %2 appears more than once (lines %3)").arg(path).arg(it.key()).arg(at.join(", "));
    }
}

}  // namespace

// One pass from left to right takes each escape as a pair, so two backslashes followed by n give a
// backslash and an n, not a line break; replacing the escapes one kind after another would get
// that wrong. A single backslash at the very end stays.
QString Unescape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const QChar c = s[i + 1];
            if (c == 'n' || c == 't' || c == '\\') {
                out += c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : QChar('\\');
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

Sources ReadSources(const QString& dir, QStringList& errors) {
    Sources src;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString listPath = dir + "/languages.tsv";
    std::vector<Row> rows;
    QByteArray raw;
    if (!ReadRows(listPath, rows, raw, errors)) return src;
    // The list goes into the hash first, then the text files in id order. Whole files are hashed,
    // so even a changed comment line gives another stamp.
    hash.addData(raw);
    for (const Row& r : rows) {
        Language lang;
        int flag = 0;
        if (r.cells.size() < 4 || !ParseNumber(r.cells[0], lang.id) || !ParseNumber(r.cells[3], flag)
            || r.cells[1].trimmed().isEmpty()) {
            errors << QString("%1:%2: expected languageid<TAB>code<TAB>name<TAB>default").arg(listPath).arg(r.line);
            continue;
        }
        lang.code = r.cells[1].trimmed();
        lang.original = r.cells[2].trimmed();
        lang.isDefault = flag != 0;
        src.languages.push_back(std::move(lang));
    }
    std::sort(src.languages.begin(), src.languages.end(),
              [](const Language& a, const Language& b) { return a.id < b.id; });
    // After sorting, each id must equal its place, which catches gaps, repeats and a wrong start
    // in one test: 1, 2, 2 fails at place 3 and 1, 3 at place 2. Write relies on this order for
    // its columns.
    for (size_t i = 0; i < src.languages.size(); ++i) {
        if (src.languages[i].id != int(i) + 1) {
            errors << QString("%1: language ids must be 1, 2, 3, ... without gaps (found %2 at place %3)")
                          .arg(listPath).arg(src.languages[i].id).arg(i + 1);
            return src;
        }
    }
    if (src.languages.empty()) {
        errors << QString("%1: no languages").arg(listPath);
        return src;
    }
    for (Language& lang : src.languages) {
        ReadTexts(dir, lang, raw, errors);
        hash.addData(raw);
    }
    // The first language is the reference. Only numbers it lacks are reported; a translation that
    // lacks one of its numbers is accepted.
    const QMap<int, QString>& english = src.languages.front().texts;
    for (size_t i = 1; i < src.languages.size(); ++i) {
        QStringList extra;
        for (auto it = src.languages[i].texts.cbegin(); it != src.languages[i].texts.cend(); ++it) {
            if (!english.contains(it.key())) extra << QString::number(it.key());
        }
        if (!extra.isEmpty()) {
            errors << QString("%1/%2.tsv: texts missing from %3.tsv: %4")
                          .arg(dir, src.languages[i].code, src.languages.front().code, extra.join(", "));
        }
    }
    const QByteArray digest = hash.result();
    // The top bit is cleared so that the stamp is never negative as an int: a digest starting with
    // FF 00 00 01 gives 0x7F000001.
    src.stamp = int(qFromBigEndian<quint32>(digest.constData()) & 0x7fffffff);
    if (src.stamp == 0) src.stamp = 1;  // 0 means "no stamp"
    return src;
}

void Write(const QString& path, const QString& connect, const Sources& sources) {
    auto database = db::Database::Create(path, connect);
    // Tables, rows and stamp share this transaction, so none of them takes effect before the
    // Commit at the end.
    db::Transaction t(*database);

    db::TableDef contents{"CONTENTS", {{"ID", db::FieldType::Long, 0, {}, true}}, {{"ID", {"ID"}, true, false}}};
    // The INSERT into CONTENTS names no columns, so its values must follow the order in which the
    // fields are added here.
    for (const Language& lang : sources.languages) contents.fields.push_back({lang.code, db::FieldType::Memo, 0, {}, false});
    database->CreateTable(contents);
    database->CreateTable({"LANGUAGES",
                           {{"languageid", db::FieldType::Long, 0, {}, true},
                            {"Default", db::FieldType::Boolean, 0, 0, true},
                            {"original", db::FieldType::Text, 50, {}, false}},
                           {}});

    for (const Language& lang : sources.languages) {
        database->Execute("INSERT INTO LANGUAGES (languageid, \"Default\", original) VALUES (?, ?, ?)",
                          {lang.id, lang.isDefault ? -1 : 0, lang.original});
    }

    // The union over all languages gives each number exactly one row; sorting it afterwards makes
    // the row order repeatable, which a QSet does not.
    QSet<int> numbers;
    for (const Language& lang : sources.languages) {
        for (auto it = lang.texts.cbegin(); it != lang.texts.cend(); ++it) numbers.insert(it.key());
    }
    QList<int> ordered(numbers.begin(), numbers.end());
    std::sort(ordered.begin(), ordered.end());
    QString sql = "INSERT INTO CONTENTS VALUES (?";
    for (size_t i = 0; i < sources.languages.size(); ++i) sql += ", ?";
    sql += ")";
    for (int n : ordered) {
        QVariantList row{n};
        for (const Language& lang : sources.languages) {
            const auto it = lang.texts.constFind(n);
            row << (it == lang.texts.cend() ? QVariant() : QVariant(*it));
        }
        database->Execute(sql, row);
    }
    database->Execute(QString("PRAGMA user_version = %1").arg(sources.stamp));
    t.Commit();
}

// SQLite starts user_version at 0, which is why ReadSources turns a computed stamp of 0 into 1.
int Stamp(db::Database& database) { return database.Scalar("PRAGMA user_version").toInt(); }

}  // namespace LanguageDb
