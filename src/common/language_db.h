#pragma once
// The language database file: its name, how it is built from the text sources in
// data/lang/ and the build stamp that tells an installed copy from a newer shipped one.
// The build tool and the tests build their files with the same code.
//
// Layout of the file:
//   CONTENTS   ID (index "ID"), then one text column per language in languageid
//              order, so the column at position n holds the texts of language n;
//              a number a language lacks is NULL there.
//   LANGUAGES  languageid, Default (Yes/No), original (the name shown in the menu).
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Database;
}

namespace LanguageDb {

// The file name, in the system folder and among the shipped data files.
inline constexpr const char* kFileName = "Tydra2.2.0.4.lng";

struct Language {
    int id = 0;              // its column position in CONTENTS
    QString code;            // en, de, ...: the source file <code>.tsv
    QString original;        // the name shown in the language menu
    bool isDefault = false;
    QMap<int, QString> texts;
};

struct Sources {
    std::vector<Language> languages;  // by id, 1..N without gaps; English first
    int stamp = 0;                    // derived from the source contents
};

// Reads languages.tsv and every <code>.tsv of dir. Every problem (a malformed line,
// a number twice in one file, a translated number that English lacks, language ids
// that are not 1..N) is appended to errors; the result is only usable when none was.
Sources ReadSources(const QString& dir, QStringList& errors);

// Decodes the escapes of a source text: \n, \t and \\ (any other backslash stays).
QString Unescape(const QString& s);

// Writes a new language database at path (which must not exist), protected by the
// password of connect. Throws db::DbError.
void Write(const QString& path, const QString& connect, const Sources& sources);

// The build stamp written by Write; 0 for a file without one.
int Stamp(db::Database& database);

}  // namespace LanguageDb
