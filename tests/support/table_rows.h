#pragma once

// Every row of every table of a log, as text, for the tests that a refused action
// leaves the log exactly as it was.
#include "platform/db.h"

#include <QLatin1Char>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QStringList AllRows(db::Database& d) {
    QStringList out;
    for (const QString& t : d.TableNames()) {
        auto rs = d.OpenRecordset(QStringLiteral("SELECT * FROM \"%1\" ORDER BY _rowid_").arg(t),
                                  db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            QStringList row{t};
            for (int i = 0; i < rs->FieldCount(); ++i) row << rs->Field(i).toString();
            out << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

}  // namespace testsupport
