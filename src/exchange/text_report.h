#pragma once
// The text report of one dive: its summary lines, its tank blocks and, for a dive a
// dive computer recorded, its profile table with the cells separated by the chosen
// delimiter. Numbers carry the decimal sign of the program's language.
#include "exchange/export_state.h"

#include <QString>
#include <QVariant>

namespace db {
class Database;
}

namespace exchange {

// The band text of an ascent-rate code: scale 5 the six-band texts, any other the
// four-band ones; unit flag 1 feet per minute, else metres; depth in feet (above 60
// is deep). Any other code, an empty one included, gives the empty text.
QString To_VARI_Val(const QVariant& scale, const QVariant& code, int unitFlag, const QVariant& depth);

// Writes the report of the dive into out and sets the working values. A dive without
// a row writes nothing. A value that the report must compute with and cannot (an
// empty temperature in a metric report, for example) throws Runtime::ValueError; a
// database failure throws db::DbError. The caller then drops what was written.
void ExportDiveDetails(db::Database& log, qint64 diveId, const QString& delimiter, ExportDiveValues& dive,
                       ExportLines& out);

}  // namespace exchange
