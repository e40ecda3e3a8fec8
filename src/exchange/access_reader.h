#pragma once
// Reading the tables of an older Access log (.mdb). The import works on the small
// interface AccessTables; OpenAccessFile reads a real file through the Access reading
// program (access_helper/), and MemoryAccessTables holds tables built in memory.
//
// The reading program runs apart from Tydra2, bounded in time and memory, so that a
// damaged file can end only that program. What it hands back is outside data too and
// is parsed as such: a crash, a hang, a reply cut short or garbage all end as an
// AccessError with the text of the diver's message, and nothing else changes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace exchange {

// Text numbers of the diver's messages.
inline constexpr int kAccessDamagedText = 5760;   // damaged, not an Access file, garbage
inline constexpr int kAccessTooLongText = 5761;   // the reading took too long or too much memory: stopped
inline constexpr int kAccessNoReaderText = 5762;  // the reading program is missing

class AccessError : public std::runtime_error {
public:
    explicit AccessError(const std::string& what, int textNo = kAccessDamagedText)
        : std::runtime_error(what), textNo_(textNo) {}
    // The text number of the message for the diver.
    int textNo() const { return textNo_; }

private:
    int textNo_;
};

// One table read whole: its column names and rows. Column names compare without
// regard to case, as the older database engine compared them.
struct AccessTable {
    QStringList columns;
    std::vector<QVariantList> rows;

    int Column(const QString& name) const;   // -1 when absent
    bool Has(const QString& name) const { return Column(name) >= 0; }
    // The value of a column of a row; null when the column is absent.
    QVariant Value(size_t row, const QString& name) const;
};

class AccessTables {
public:
    virtual ~AccessTables() = default;
    // User tables (the engine's own MSys tables are left out).
    virtual QStringList TableNames() = 0;
    bool HasTable(const QString& name);
    // Throws AccessError when the table is missing or cannot be read.
    virtual AccessTable ReadTable(const QString& name) = 0;
    // The table's rows in chunks of at most rowsPerChunk, in table order: each chunk is
    // handed to each (its columns and rows; the rows may be taken) and then let go, so a
    // table of any size costs the memory of one chunk. Only a single value too large
    // to hold is refused. Throws AccessError as ReadTable does, also from each.
    virtual void ReadChunks(const QString& name, size_t rowsPerChunk, const std::function<void(AccessTable&)>& each);
};

class MemoryAccessTables : public AccessTables {
public:
    void Add(const QString& name, AccessTable table);
    QStringList TableNames() override;
    AccessTable ReadTable(const QString& name) override;

private:
    std::vector<std::pair<QString, AccessTable>> tables_;
};

// Values come as numbers for the numeric column kinds, as true/false for Yes/No, as
// text "mm/dd/yyyy" for dates (the older program's short date) and as text otherwise.
// Throws AccessError when the file is not an Access database that can be read.
std::unique_ptr<AccessTables> OpenAccessFile(const QString& path);

// Bounds of one run of the reading program.
struct AccessReaderLimits {
    int idleSeconds = 15;                          // no answer for this long: stopped
    int totalSeconds = 300;                        // the whole run
    qint64 memoryBytes = qint64(1) << 30;          // its address space
    qint64 replyBytes = qint64(512) * 1024 * 1024; // what it may hand back for one read
    // What the values of one reply may cost in Tydra2's memory once parsed (each
    // value, row and text as the containers hold them). A reply of a few bytes per
    // value can cost thirty times its size; past this it is refused, not held.
    qint64 valueBytes = qint64(512) * 1024 * 1024;
    // A table read in chunks: its whole reply and run. An Access file holds at most
    // 2 GB; its reply is a few times that at most.
    qint64 chunkedReplyBytes = qint64(16) << 30;
    int chunkedTotalSeconds = 3600;
};
void SetAccessReaderLimits(const AccessReaderLimits& limits);
AccessReaderLimits AccessReaderLimitsInForce();

// The reading program: beside the running program's binary (in the build tree, where
// test and benchmark programs sit one folder beside it, in ../bin). Tests may name
// another one; an empty path goes back to the search.
void SetAccessReaderProgram(const QString& path);
QString AccessReaderProgram();

// The parsing of one reply of the reading program, fed as it comes. Throws AccessError
// on anything that a sound reader does not write.
class AccessReplyParser {
public:
    enum class Kind { TableList, Table };
    // maxBytes bounds the reply's bytes, maxValueBytes what its parsed values cost.
    AccessReplyParser(Kind kind, qint64 maxBytes, qint64 maxValueBytes = AccessReaderLimits{}.valueBytes);
    // Hands the rows on in chunks of rowsPerChunk as they come (and at the table's end),
    // each chunk's values costed alone against maxValueBytes.
    void ChunkRows(size_t rowsPerChunk, std::function<void(AccessTable&)> each);
    void Feed(const char* data, qsizetype size);
    // The reply ended: throws unless it was whole.
    void Finish();
    // A Failure frame was read: the reader's reason (the reply is then whole).
    bool failed() const { return failed_; }
    const QString& failure() const { return failure_; }
    // What the values parsed so far cost in memory, as counted against maxValueBytes.
    qint64 valueCost() const { return cost_; }
    QStringList names;
    AccessTable table;

private:
    void Frame(unsigned char kind, const unsigned char* p, quint32 n);
    void Row(const unsigned char* p, quint32 n);
    void Spend(qint64 bytes);
    Kind kind_;
    qint64 maxBytes_;
    qint64 maxValueBytes_;
    qint64 cost_ = 0;
    qint64 namesCost_ = 0;    // of the column names, which every chunk keeps
    qint64 total_ = 0;
    quint64 rowsSeen_ = 0;    // rows of the table, also those handed on
    size_t chunkRows_ = 0;    // 0: the table is kept whole
    std::function<void(AccessTable&)> each_;
    void HandOn();
    QByteArray pending_;
    bool ended_ = false;
    bool failed_ = false;
    QString failure_;
};

}  // namespace exchange
