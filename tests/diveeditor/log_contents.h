#pragma once
// The whole content of a log as text, table by table and row by row, and the sample log
// as the build ships it, deciphered into a scratch folder: what a visit of a view is
// compared against.
#include "common/builtin_texts.h"
#include "common/file_cipher.h"
#include "common/globals.h"
#include "logstore/install_data.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <string>

namespace logcontents {

// Every row of every table, in rowid order, each value with its type (so 50.5 and
// 50.49, or null and 0, differ).
inline std::string Dump(db::Database& log) {
    QStringList out;
    auto tables = log.OpenRecordset(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
        db::RecordsetType::Snapshot);
    QStringList names;
    for (; !tables->IsEOF(); tables->MoveNext()) names << tables->Field(0).toString();
    for (const QString& table : names) {
        out << QStringLiteral("== ") + table;
        auto rs = log.OpenRecordset(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table),
                                    db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            QStringList row;
            for (int i = 0; i < rs->FieldCount(); ++i) {
                const QVariant v = rs->Field(i);
                row << rs->FieldName(i) + u'=' +
                           (v.isNull() ? QStringLiteral("NULL")
                                       : QString::fromLatin1(v.typeName()) + u':' +
                                             (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17)
                                                                              : v.toString()));
            }
            out << row.join(u' ');
        }
    }
    return out.join(u'\n').toStdString();
}

// What differs between two dumps: the first differing row, as the values that differ.
inline std::string Difference(const std::string& before, const std::string& after) {
    const QStringList a = QString::fromStdString(before).split(u'\n');
    const QStringList b = QString::fromStdString(after).split(u'\n');
    QString table;
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString x = i < a.size() ? a[i] : QString(), y = i < b.size() ? b[i] : QString();
        if (x.startsWith(QLatin1String("== "))) table = x;
        if (x == y) continue;
        const QStringList xs = x.split(u' '), ys = y.split(u' ');
        QStringList out;
        for (int k = 0; k < std::max(xs.size(), ys.size()); ++k) {
            const QString p = k < xs.size() ? xs[k] : QString(), q = k < ys.size() ? ys[k] : QString();
            if (p != q) out << p + QStringLiteral(" -> ") + q;
        }
        return (table + QStringLiteral(" row ") + QString::number(i) + QStringLiteral(": ") + out.join(QStringLiteral(", ")))
            .toStdString();
    }
    return {};
}

// The shipped sample log, deciphered to path and opened; null when it is not staged.
inline std::unique_ptr<db::Database> OpenSampleLog(const QString& path) {
    if (!Global_Functions::LoadBuiltInSecrets()) return nullptr;
    const QString shipped = platform::ShippedDataDir() + QStringLiteral("/Logs/") + logstore::SampleLogFileName();
    if (!QFile::exists(shipped)) return nullptr;
    QFile::remove(path);
    Global_Functions::CipherFile(shipped, path, Globals::FileKeyText);
    return db::Database::Open(path, QStringLiteral(";PWD=") + Globals::DBPassword);
}

}  // namespace logcontents
