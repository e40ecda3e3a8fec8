#pragma once
// One dive of the log as a DL7 Level 1 file: FSH, ZRH, ZAR, ZDH, the sample block and
// ZDT, every line ended by CR LF, numbers with "." whatever the regional settings.
#include "exchange/export_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>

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
// It is ReadDL7Dive and MakeDL7File one after the other.
void ExportDL7Level1(db::Database& log, qint64 diveId, const QDateTime& now, ExportDiveValues& dive,
                     ExportLines& out);

// The same in two steps, so that the file of one dive can be made and written on
// another thread while the next dive is read: a dive as read from the log, owning every
// value its file is made of (no statement or connection stays behind it).
struct Dl7DiveRead;
struct Dl7DiveReadDeleter {
    void operator()(Dl7DiveRead* d) const;
};
using Dl7DiveReadPtr = std::unique_ptr<Dl7DiveRead, Dl7DiveReadDeleter>;
Dl7DiveReadPtr NewDl7DiveRead();

// Everything that reads the log, on the log's thread: the dive's row, its settings, its
// samples, and the lines before the samples, made from them. Sets the working values
// and advances DL7ExportSeqNo as ExportDL7Level1 does, and throws what it throws while
// reading (a database failure, or a value of the header that cannot be computed with).
// d's buffers are used again.
void ReadDL7Dive(db::Database& log, qint64 diveId, const QDateTime& now, ExportDiveValues& dive, Dl7DiveRead& d);
// The file's bytes, as ExportLines::AsciiBytes() of what ExportDL7Level1 writes, from a
// dive read; touches neither the log nor a shared value, so any thread may make them.
// A value that cannot be computed with throws Runtime::ValueError.
void MakeDL7File(const Dl7DiveRead& d, QByteArray& bytes);

}  // namespace exchange
