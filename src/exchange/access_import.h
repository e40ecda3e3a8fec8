#pragma once
// The import of one diver of an older Access log into a new log of this program. The
// older log is read through AccessTables; the new log is the working copy of
// Logs/<name>.dlg, which the log store takes over the next time that log is opened.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace db {
class Database;
}

namespace exchange {

class AccessTables;

// The dive computer models whose dives an older log holds for import.
bool IsOlderImportModel(std::int64_t unitCode);

struct AccessDiver {
    std::int32_t userId = 0;
    QString name;
};

// The divers of the older log who have dives to import, in name order. On failure the
// text number of the message to show (and the list so far).
struct DiverList {
    std::vector<AccessDiver> divers;
    bool hasDataTypeColumn = true;
    int failureText = 0;   // 0: none
    bool closeDialog = false;
};
DiverList ListAccessDivers(AccessTables& older);

// USERID of the first PERSONS row of that name (case ignored), if any.
std::optional<std::int32_t> FindDiver(AccessTables& older, const QString& name);

// Older-log conversions, each on its own.
std::int16_t To_Minutes(const QString& text);
std::uint8_t To_DataType(const QVariant& code);
QString CleanLocationName(const QString& name);
// The buddy names of a BUDDY text: cleaned and split as the import stores them, empty
// pieces left out.
QStringList BuddyNames(const QString& text);
// The memo text of a memo file: items split at commas and line ends, each followed by
// CR LF.
QString ReadMemoItems(const QByteArray& bytes);

// What the import asks of the dialog around it.
class MdbImportHost {
public:
    virtual ~MdbImportHost() = default;
    // Serves the message loop once; false when the user has stopped the import.
    virtual bool Yield() = 0;
    virtual void Progress(int value, int maximum) = 0;
    // The new log's name from the user ("" ends the import).
    virtual QString AskLogName(const QString& proposed) = 0;
    // True when the name may become a file of the Logs folder.
    virtual bool IsPlainName(const QString& name) = 0;
    // The log file that is open in the main window ("" none): never written here.
    virtual QString OpenLogFile() = 0;
    // A memo file not found beside the older log: the file the user points to instead,
    // or "" to leave the memo empty.
    virtual QString FindMemoFile(const QString& fileName, const QString& folder) = 0;
};

struct MdbImportRequest {
    std::int32_t userId = 0;
    QString diverName;
    bool hasDataTypeColumn = true;
    QString sourceFolder;
};

struct MdbImportResult {
    enum Kind { Done, NoName, NoDives, Cancelled, Failed } kind = Failed;
    QString logPath;        // the new log (also after a failure: the log was made)
    int dives = 0;
    int skipped = 0;
};

// Runs one diver's import and shows its messages. A dive is written with its samples
// and buddy links in one transaction, so a failure or a stop never leaves half a dive.
MdbImportResult ImportMDBtoDLG(AccessTables& older, const MdbImportRequest& request, MdbImportHost& host);

}  // namespace exchange
