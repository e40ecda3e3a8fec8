#pragma once
// Reading DL7 Level 1 files (.zxu) into the open log.
//
// The file is read as a stream, line by line, twice: a first reading checks every
// header line and finds the devices the file names (so that nothing of a bad file
// reaches the log and the diver names a new device before anything is written), a
// second one writes every dive of the file, and the rows of the devices named, in one
// transaction. A refused line, a dive already in the log, a failure or a stop by the
// diver rolls all of it back. Both readings take a digest of every byte they read: the
// transaction is kept only when the second read the very bytes of the first, so a file
// that another program changes meanwhile stores nothing. The second reading parses the
// file on a thread of its own while the rows parsed before it are written, in the
// file's order. Neither reading keeps more of the file than a block and a few thousand
// parsed lines, so a file of hundreds of megabytes costs little memory.
//
// ParseDl7 reads bytes in memory into dives with their rows (no database, no dialogs:
// the fuzz target and the tests drive it).
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace db {
class Database;
}

namespace exchange {

// Files larger than this are refused before they are read.
inline constexpr qint64 kMaxDl7FileBytes = qint64(512) * 1024 * 1024;
// A line longer than this is refused: DL7 lines are a few hundred bytes, free text
// lines a few kilobytes.
inline constexpr qsizetype kMaxDl7LineBytes = qsizetype(1) << 20;
// A device header whose dive computer name is longer than this is refused: dive
// software writes model names of a few dozen characters at most.
inline constexpr int kMaxDl7DeviceChars = 255;

// A device header: the dive computer and the unit codes that hold for what follows.
struct Dl7Device {
    QString identifier;       // field 2, as the file writes it (UTF-8 when it is valid UTF-8)
    std::int32_t serial = 0;  // field 3, rounded half to even
    int line = 0;
};

struct Dl7Sample {
    std::int32_t ordno = 0;
    bool switched = false;
    int tankNo = 1;
    float btime = 0;          // seconds
    float depth = 0;          // feet
    std::optional<int> vari;      // 15 / 0; unset when the field is absent
    std::optional<int> vstatus;   // 255 / 0; unset when absent
    std::optional<float> sdepth;  // feet; unset when not written
    std::optional<int> temp;  // whole degrees Fahrenheit (carried); none before the first reading
    int newSpsi = 0;          // whole psi; 0: the sample has none
};

// Summary columns that a dive trailer writes; an absent optional is not written.
struct Dl7Trailer {
    float mdepth = 0;
    int btime = 0;            // whole minutes
    std::optional<double> temp;  // TEMP, AIR and SURFACE
    std::optional<int> fo2[3];
    std::int32_t tankTime[4] = {0, 0, 0, 0};
    float avgDepth = 0;
    std::optional<float> tankAvgDepth[4];
    float startPressure[4] = {0, 0, 0, 0};
    float endPressure[4] = {0, 0, 0, 0};
    bool tankOn[4] = {false, false, false, false};   // TANK1ON to TANK4ON set; else left
};

struct Dl7Dive {
    int device = -1;          // index into the file's devices; -1: before any device header
    std::int32_t serial = 0;  // the device state's serial number at the dive header
    bool feet = false;        // depths of this dive were given in feet
    std::int32_t diveNo = 0;
    QString samplingCode;
    QString date;             // "yyyy/mm/dd"
    QString time;             // "hh:mm"
    double n1 = 0;            // the number inside the sampling code
    std::vector<Dl7Sample> samples;   // filled by ParseDl7 only
    std::optional<Dl7Trailer> trailer;
    int line = 0;
};

struct Dl7File {
    std::vector<Dl7Device> devices;
    std::vector<Dl7Dive> dives;
    // Set when a line was refused: reading stopped there.
    bool refused = false;
    bool samplingRefused = false;  // the refusal was a sampling code out of range
    int refusedLine = 0;           // 1-based
    int reasonText = 0;            // text number of the reason, a sentence
    QString reasonValue;           // the value the reason names, for its %1
    // Devices (indexes into devices) that must be mapped, in file order, also one
    // whose header was refused for its units after the mapping ran.
    std::vector<int> mapped;
    // Sample rows across all dives.
    qint64 sampleCount() const;
};

// Reads the text of a DL7 file. Lines end at CR LF, CR or a lone LF; a UTF-8 byte-order
// mark before the first line is passed over. Never throws.
Dl7File ParseDl7(const QByteArray& bytes);

// The sampling-code check of a dive header.
bool InSampleRange(const QString& code);

// Gas code of a sample line as an oxygen percentage: 0 for air, else 21 to 100.
int GasPercentOfCode(double g);

// The model ID, name and maker of a device identifier, from DL7_TABLE8; a device seen
// for the first time is named by the user in two input boxes and added. A database
// failure shows its message and leaves model ID 0 and empty texts (ok false).
struct Dl7Model {
    std::int32_t modelId = 0;
    QString name;
    QString maker;
    bool ok = true;
};
Dl7Model AddImportedDCToDB(db::Database& log, const QString& identifier);

// The device mapping of one import. A known device is found in DL7_TABLE8 (letter case
// ignored); a device seen for the first time gets the next free model ID and is named
// by the diver, but its row is written only by Store, inside the import's transaction,
// so that a refused file leaves the table as it was. A header that names no dive
// computer (an empty or blank name) is a device too, one per serial number: it is kept
// under a name that no file can write (a field never holds "|") followed by its serial,
// so the next file of that serial maps to it.
class Dl7DeviceMap {
public:
    explicit Dl7DeviceMap(db::Database& log) : log_(log) {}
    // serial: the device header's serial number, which tells nameless devices apart.
    Dl7Model Map(const QString& identifier, std::int32_t serial = 0);
    // Writes the rows of the new devices on the connection given; throws db::DbError.
    void Store(db::Database& connection) const;
    bool HasNew() const { return !new_.empty(); }

private:
    struct NewDevice {
        QString dcrid;
        Dl7Model model;
    };
    db::Database& log_;
    std::vector<NewDevice> new_;
};

struct Dl7Outcome {
    // ReadOnly: the log takes no writes (shown read-only); refused before the file is read.
    enum Kind { Imported, NoDives, Refused, Duplicate, Unreadable, Failed, Cancelled, Changed, ReadOnly } kind = Failed;
    int dives = 0;
    qint64 samples = 0;
};

// How one import runs beyond its file and log. By default on the calling thread, on
// the log's own connection; with inBackground the two readings run on a thread of
// their own with a connection of their own to the log's file, while the calling
// (window) thread keeps serving its events until they are done. progress is called on
// the calling thread; stop may be set from it at any time.
struct Dl7Run {
    bool inBackground = false;
    std::function<void(int percent)> progress;
    std::atomic<bool>* stop = nullptr;
};

// Reads the file at path into log and shows the run's messages. When dives were
// added, afterAdded runs (renumbering and the dive cursor) before the closing
// message. On any other outcome the log holds exactly what it held before, DL7_TABLE8
// included (a device named during a refused import is asked for again next time). This does the work of the import
// dialog's ImportZXUtoDLG; the dialog closes itself when it returns.
Dl7Outcome ImportDl7File(db::Database& log, const QString& path, const std::function<void()>& afterAdded,
                         const Dl7Run& run = {});
// The same on bytes already read.
Dl7Outcome ImportDl7Bytes(db::Database& log, const QByteArray& bytes, const std::function<void()>& afterAdded,
                          const Dl7Run& run = {});

}  // namespace exchange
