#pragma once
// The export's files: the two folders below the program's Export folder, the file
// name of each dive (names from the log made safe for the file system), and the
// writing of one dive's file whole, through a temporary file renamed into place, so
// that a dive that fails leaves no half file under its name.
#include "exchange/export_state.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace db {
class Database;
}
namespace platform {
class DurableBatch;
}

namespace exchange {

enum class ExportFormat { Text, DL7 };

// Export/TXT or Export/ZXU of the program folder (no trailing slash).
QString ExportFolderPath(ExportFormat format);
// Creates Export and the format's folder; true when it exists afterwards.
bool MakeExportFolder(ExportFormat format);

// A name from the log as one piece of a file name: path separators, the characters
// other systems refuse in file names (\ / : * ? " < > |), control characters and runs
// of dots become "_", so the file is always made directly in the export folder.
QString SafeNamePart(const QString& name);

// <folder>/<owner>_<ltd>[_<k>].<model>.<serial>.<TXT|ZXU>; k 0 writes no count.
QString ExportFileName(ExportFormat format, const QString& owner, qint64 ltd, int k, const QString& model,
                       const QString& serial);

// What became of one dive's file.
struct ExportOutcome {
    bool written = false;
    int reasonText = 0;   // the text number that says why not: 5701 a value, 5702 the file
    QString detail;       // a file not written: why, in the diver's words; else the program's record
};

// Writes the dive's file at path: the text report (with the delimiter) or the DL7
// file, whole or not at all. An existing file of that name is replaced. With a batch,
// the file is on disk only once the batch is finished.
ExportOutcome ExportOneDive(db::Database& log, ExportFormat format, qint64 diveId, const QString& path,
                            const QString& delimiter, const QDateTime& now, ExportDiveValues& dive,
                            platform::DurableBatch* batch = nullptr);

// One dive of an export: the dive, and the path of its file.
struct ExportItem {
    qint64 diveId = 0;
    QString path;
};

// Writes the files of many dives, in turn, each exactly as ExportOneDive writes it.
// next is asked for each dive in turn, and ends the export with nothing (no dive left,
// or the diver stopped it); done is told the outcome of every dive next gave, in the
// same order, by the time ExportDives returns. Both are called on the calling thread,
// the only one that uses the log. A DL7 export reads each dive there while a thread of
// the export's own makes and writes the files of the dives before: three dives at most
// are held at a time (one being read, one waiting, one being written). A dive next gave
// is always written or failed, so that the export ends on whole files only.
void ExportDives(db::Database& log, ExportFormat format, const QString& delimiter, const QDateTime& now,
                 ExportDiveValues& dive, platform::DurableBatch* batch,
                 const std::function<std::optional<ExportItem>()>& next,
                 const std::function<void(const ExportOutcome&)>& done);

// For the tests: called on the thread that writes the files of a DL7 export, with the
// path of each file just before it is written (empty: none).
void SetDl7FileHookForTests(std::function<void(const QString& path)> hook);

}  // namespace exchange
