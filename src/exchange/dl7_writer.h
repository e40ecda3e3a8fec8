#pragma once
// One dive of the log as a DL7 Level 1 file: FSH, ZRH, ZAR, ZDH, the sample block and
// ZDT, every line ended by CR LF, numbers with "." whatever the regional settings.
#include "exchange/export_state.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace db {
class Database;
}

namespace exchange {

// The sampling field of the dive header with the "|" before it ("|Q15S"), by the
// model's group; empty for a model that no group lists. unitFlag 1 chooses the
// depth-step codes in feet, any other in metres.
QString ToDL7SampleRate(const QVariant& code, const QVariant& modelId, int unitFlag);

// Writes the file of the dive into out, sets the working values and advances
// DL7ExportSeqNo. now is the time written into the file header. A dive without a row
// writes nothing and leaves the sequence number as it was. A value the writer must
// compute with and cannot throws Runtime::ValueError; a database failure db::DbError.
void ExportDL7Level1(db::Database& log, qint64 diveId, const QDateTime& now, ExportDiveValues& dive,
                     ExportLines& out);

}  // namespace exchange
