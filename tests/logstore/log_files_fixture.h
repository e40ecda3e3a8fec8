#pragma once
// Logs and model templates for the tests of the opening and the template merge: plain
// databases of the current schema with a few rows, enciphered as the program stores them.
#include "common/file_cipher.h"
#include "common/globals.h"
#include "logstore/model_template.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace logfiles {

inline const QString kKey = QStringLiteral("Kx7#pQ2!vR9$mW4&zT6*bN8^cL3@hJ5");  // 31 characters

inline void SetKeys() {
    Globals::FileKeyText = kKey;
    Globals::OldDBPassword = QStringLiteral("wq7Zr%^&");
    Globals::DBPassword = QStringLiteral("}K48?]~&-?]71?]*]=TR");
}

inline QString Connect(const QString& password) { return QStringLiteral(";PWD=") + password; }

using LogSetup = std::function<void(db::Database&)>;

// A log of the current schema knowing models 6877 and 6782, with the device row
// 6877/512 in DC_SETTINGS; setup then changes it as a test needs.
inline void MakePlainLog(const QString& path, const QString& password, const LogSetup& setup = {}) {
    QFile::remove(path);
    auto d = db::Database::Create(path, Connect(password));
    DBUpdate::CreateCurrentSchema(*d);
    d->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (6877, 'TQ03'), (6782, 'TQ02')");
    d->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, FIRMWAREREV, RESERVED2) VALUES (6877, 512, '1.0', 1)");
    if (setup) setup(*d);
    d->Close();
}

inline void AddDive(db::Database& d, int lifetimeNo, const QString& date = QStringLiteral("2024/05/01")) {
    d.Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO) VALUES (?1, ?2, '10:00', 1)",
              {lifetimeNo, date});
}

inline QString Encipher(const QString& plain, const QString& target, const QString& key = kKey) {
    QFile::remove(target);
    Global_Functions::CipherFile(plain, target, key);
    return target;
}

// An enciphered log at path, the way the program stores one.
inline QString MakeLog(const QString& path, const LogSetup& setup = {}) {
    const QString plain = path + ".plain";
    MakePlainLog(plain, Globals::DBPassword, setup);
    Encipher(plain, path);
    QFile::remove(plain);
    return path;
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A log file's digest as the program stores it, made here from its definition: the
// header's 100 bytes, then the SHA-256 of the bytes after them (the earlier form), or
// the BLAKE2b-512 of the BLAKE2b-512s of their pieces of 1 MiB (the current one).
inline QByteArray SequentialDigestOf(const QByteArray& bytes) {
    return "sha256h:" + bytes.left(100).toHex() + ":" +
           QCryptographicHash::hash(bytes.mid(100), QCryptographicHash::Sha256).toHex();
}
inline QByteArray PiecesDigestOf(const QByteArray& bytes) {
    QCryptographicHash list(QCryptographicHash::Blake2b_512);
    const QByteArray data = bytes.mid(100);
    for (qsizetype at = 0; at < data.size(); at += qsizetype(1) << 20)
        list.addData(QCryptographicHash::hash(data.mid(at, qsizetype(1) << 20), QCryptographicHash::Blake2b_512));
    return "blake2bp:" + bytes.left(100).toHex() + ":" + list.result().toHex();
}

// Opens the deciphered form of an enciphered log (a copy in dir).
inline std::unique_ptr<db::Database> OpenDeciphered(const QString& log, const QString& dir) {
    const QString plain = dir + "/deciphered.db";
    QFile::remove(plain);
    Global_Functions::CipherFile(log, plain, kKey);
    return db::Database::Open(plain, Connect(Globals::DBPassword));
}

// The table and index definitions of a database, to compare two schemas.
inline QStringList SchemaOf(db::Database& d) {
    QStringList out;
    auto rs = d.OpenRecordset("SELECT type, name, sql FROM sqlite_master ORDER BY type, name",
                              db::RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext())
        out << rs->Field(0).toString() + " " + rs->Field(1).toString() + " " + rs->Field(2).toString();
    return out;
}

// The shipped model template, built from a log schema plus the template's own tables,
// with the models 6877 and 6782 and their factory settings.
inline void WriteModelTemplate(const LogSetup& setup = {}, const QString& key = kKey) {
    QTemporaryDir scratch;
    const QString plain = scratch.path() + "/DC.db";
    auto d = db::Database::Create(plain, Connect(Globals::OldDBPassword));
    DBUpdate::CreateCurrentSchema(*d);
    d->Execute("CREATE TABLE IMPORTED_DC (MODELID INTEGER, MODELNAME TEXT, MANUFACTURING TEXT, DCRID TEXT)");
    d->Execute("CREATE TABLE COUNTRY (COUNTRYNAME TEXT)");
    d->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING, MAXVARI, MAXTLBG, MAXO2BG, MAXATRBG, "
               "MAXDEPTH) VALUES (6877, 'TQ03', 'Quarvel', 5, 8, 8, 0, 330), (6782, 'TQ02', 'Quarvel', 3, 6, 0, 0, 250)");
    d->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, HOUR, UNITS, MAXDEPTH, FIRMWAREREV, RESERVED1, MAXDEPTH_M) "
               "VALUES (6877, 0, 1, 1, 100, 'F1', 7, 30), (6782, 0, 1, 0, 120, 'F2', 8, 36), (6877, 99, 0, 0, 0, 'X', 0, 0)");
    d->Execute("INSERT INTO IMPORTED_DC VALUES (6877, 'TQ03', 'Quarvel', 'Q03'), (6782, 'TQ02', 'Quarvel', 'Q02')");
    d->Execute("INSERT INTO COUNTRY VALUES ('Malta')");
    if (setup) setup(*d);
    d->Close();
    Encipher(plain, logstore::ModelTemplate::Path(), key);
}

inline void RemoveModelTemplate() { QFile::remove(logstore::ModelTemplate::Path()); }

// Files left in the private folder and the template folder by a reader of the template.
inline QStringList TemplateLeftovers() {
    QStringList out = QDir(platform::SystemDir()).entryList({"DC.tpl*"}, QDir::Files);
    for (const QString& f : QDir(platform::ProgramSubDir("Tpls")).entryList(QDir::Files))
        if (f != "DC.tpl") out << f;
    return out;
}

inline int Count(db::Database& d, const QString& sql, const QVariantList& params = {}) {
    return d.Scalar(sql, params).toInt();
}

}  // namespace logfiles
