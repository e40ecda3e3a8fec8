/*
 * Turns an Access file into in-memory tables by running a separate program for each read and
 * decoding the framed binary reply from its output pipe. OpenAccessFile builds a ReaderTables,
 * which fetches the table list at once; each later table read starts a new run. RunReader passes
 * the output to AccessReplyParser::Feed, which cuts it into frames and builds names or rows, and
 * Finish then confirms that the reply was whole. With ChunkRows set beforehand, rows leave through
 * a callback while the run is still going. Limits and program path are process-wide, guarded by
 * one mutex.
 */
#include "exchange/access_reader.h"

#include "exchange/access_frames.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <sys/resource.h>

namespace exchange {

namespace af = access_frames;

// Linear search; when two columns differ only in case, the first one wins.
int AccessTable::Column(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// A row number past the end and a row shorter than the column list give null too, so callers need
// no bounds check of their own.
QVariant AccessTable::Value(size_t row, const QString& name) const {
    const int c = Column(name);
    if (c < 0 || row >= rows.size() || c >= rows[row].size()) return {};
    return rows[row][c];
}

bool AccessTables::HasTable(const QString& name) {
    for (const QString& t : TableNames())
        if (t.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Adding a name twice keeps both entries: TableNames lists both, while ReadTable finds the first.
void MemoryAccessTables::Add(const QString& name, AccessTable table) { tables_.emplace_back(name, std::move(table)); }

QStringList MemoryAccessTables::TableNames() {
    QStringList names;
    for (const auto& t : tables_) names << t.first;
    return names;
}

// This base version holds the whole table while it hands out pieces; ReaderTables overrides it to
// parse piece by piece. Seven rows with rowsPerChunk 3 give chunks of 3, 3 and 1. An empty table
// makes no call at all.
void AccessTables::ReadChunks(const QString& name, size_t rowsPerChunk, const std::function<void(AccessTable&)>& each) {
    AccessTable whole = ReadTable(name);
    // A chunk size of 0 would never advance the loop, so it counts as 1.
    const size_t step = std::max<size_t>(rowsPerChunk, 1);
    for (size_t at = 0; at < whole.rows.size(); at += step) {
        AccessTable chunk;
        chunk.columns = whole.columns;
        const size_t end = std::min(whole.rows.size(), at + step);
        // Moves the rows out of the local table, so their values are not held twice.
        chunk.rows.assign(std::make_move_iterator(whole.rows.begin() + qsizetype(at)),
                          std::make_move_iterator(whole.rows.begin() + qsizetype(end)));
        each(chunk);
    }
}

// Returns a copy, so a caller may take the rows apart and read the same table again.
AccessTable MemoryAccessTables::ReadTable(const QString& name) {
    for (const auto& t : tables_)
        if (t.first.compare(name, Qt::CaseInsensitive) == 0) return t.second;
    throw AccessError("no table " + name.toStdString());
}

// ---- the reply ------------------------------------------------------------------------

namespace {

// Rows beyond this in one table are refused: no older log comes near it.
constexpr size_t kMaxRows = 20'000'000;

// Carries the default text number, so a malformed reply is shown to the diver as a damaged file.
[[noreturn]] void Garbage(const char* why) { throw AccessError(std::string("the reader's reply: ") + why); }

// What the parsed values cost in memory, counted before or as they are made. Every
// allocation also costs the allocator's own header and rounding.
constexpr qint64 kAllocation = 32;
// A row: its slot in the table's vector (twice, for the vector's growth), the list's
// header and one variant per column.
qint64 RowCost(qsizetype columns) {
    // With a list header of 24 bytes and a variant of 32, a row of 10 columns costs 48 + 32 + 320
    // = 400 bytes, however few bytes it took in the reply.
    return 2 * qint64(sizeof(QVariantList)) + kAllocation + qint64(columns) * qint64(sizeof(QVariant));
}
// A text of n bytes of UTF-8: at most n UTF-16 units and the closing one. (The
// variant that holds it is counted with its row.)
qint64 TextCost(quint32 n) { return n == 0 ? 0 : kAllocation + 2 * (qint64(n) + 1); }
// A name of a table list or of a column, in its string list.
qint64 NameCost(quint32 n) { return 2 * qint64(sizeof(QString)) + TextCost(n); }

}  // namespace

AccessReplyParser::AccessReplyParser(Kind kind, qint64 maxBytes, qint64 maxValueBytes)
    : kind_(kind), maxBytes_(maxBytes), maxValueBytes_(maxValueBytes) {}

// Must be called before the first Feed. A size of 0 is raised to 1, because chunkRows_ == 0 means
// that the table is kept whole.
void AccessReplyParser::ChunkRows(size_t rowsPerChunk, std::function<void(AccessTable&)> each) {
    chunkRows_ = std::max<size_t>(rowsPerChunk, 1);
    each_ = std::move(each);
}

// Gives the collected rows to the callback and starts the next chunk. The callback may empty the
// rows but must leave the columns as they are: Row decodes the following rows by
// table.columns.size().
void AccessReplyParser::HandOn() {
    if (table.rows.empty()) return;
    each_(table);
    table.rows.clear();
    table.rows.shrink_to_fit();
    // The column names stay in memory from chunk to chunk, so the count falls back to their cost
    // and not to zero.
    cost_ = namesCost_;
}

// Called before the value is built, so a refusal comes ahead of the allocation. A cost exactly at
// the limit still passes.
void AccessReplyParser::Spend(qint64 bytes) {
    cost_ += bytes;
    if (cost_ > maxValueBytes_)
        throw AccessError("the reader's reply: its values would need more memory than a reading may take",
                          kAccessTooLongText);
}

// Accepts pieces cut at any byte. A frame is one kind byte, a four-byte length and that many bytes
// of payload; whatever is incomplete waits in pending_ for the next call.
void AccessReplyParser::Feed(const char* data, qsizetype size) {
    if (size <= 0) return;
    if (ended_) Garbage("bytes after its end");
    total_ += size;
    if (total_ > maxBytes_) Garbage("larger than any older log");
    pending_.append(data, size);
    qsizetype at = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.constData());
    while (pending_.size() - at >= 5) {
        const quint32 n = af::GetU32(bytes + at + 1);
        // Checked before the payload has arrived, so a false length is refused at once and
        // pending_ does not grow towards it.
        if (n > af::kMaxFrameBytes) Garbage("a frame too large");
        // With a length of 8 and 10 bytes waiting, 5 of the 8 payload bytes are there: the frame
        // is left until the other 3 come.
        if (pending_.size() - at - 5 < qsizetype(n)) break;
        if (ended_) Garbage("a frame after the end");
        Frame(bytes[at], bytes + at + 5, n);
        at += 5 + qsizetype(n);
    }
    // Removed once after the loop: the pointer in bytes would not survive a change to pending_
    // between frames.
    pending_.remove(0, at);
}

void AccessReplyParser::Frame(unsigned char kind, const unsigned char* p, quint32 n) {
    switch (kind) {
    case af::kName: {
        if (kind_ != Kind::TableList) Garbage("a table name in a table");
        if (n == 0 || n > af::kMaxNameBytes) Garbage("a table name of a bad length");
        if (size_t(names.size()) >= kMaxRows) Garbage("too many tables");
        Spend(NameCost(n));
        names << QString::fromUtf8(reinterpret_cast<const char*>(p), n);
        return;
    }
    case af::kColumn: {
        if (kind_ != Kind::Table) Garbage("a column in a table list");
        // Rows are decoded by the column count, so it has to be final before the first row. This
        // also makes cost_ hold nothing but names when it is saved in namesCost_.
        if (rowsSeen_ > 0) Garbage("a column after the rows");
        // The payload is one leading byte, which is skipped here, and then the name; a length of 2
        // is therefore a name of one byte.
        if (n < 2 || n > af::kMaxNameBytes + 1) Garbage("a column name of a bad length");
        if (quint32(table.columns.size()) >= af::kMaxColumns) Garbage("too many columns");
        Spend(NameCost(n - 1));
        namesCost_ = cost_;
        table.columns << QString::fromUtf8(reinterpret_cast<const char*>(p + 1), n - 1);
        return;
    }
    case af::kRow:
        if (kind_ != Kind::Table) Garbage("a row in a table list");
        Row(p, n);
        ++rowsSeen_;
        // Rows go out before the end frame has confirmed their count. A callback can thus have
        // received chunks of a reply that fails later, and its caller must be ready to drop them.
        if (chunkRows_ && table.rows.size() >= chunkRows_) HandOn();
        return;
    case af::kEnd: {
        if (n != 8) Garbage("an end of a bad length");
        const quint64 count = af::GetU64(p);
        // rowsSeen_ and not table.rows.size(), since rows already handed on have left the table.
        const quint64 seen = kind_ == Kind::TableList ? quint64(names.size()) : rowsSeen_;
        if (count != seen) Garbage("a count that is not the number of frames");
        ended_ = true;
        // Hands on the last, shorter chunk: 250 rows in chunks of 100 leave 50 here. HandOn does
        // nothing when no rows remain.
        if (chunkRows_) HandOn();
        return;
    }
    // Accepted at any point and for both kinds of reply. Rows still waiting for a full chunk are
    // not handed on, and RunReader turns the reason into an AccessError.
    case af::kFailure:
        failed_ = true;
        failure_ = QString::fromUtf8(reinterpret_cast<const char*>(p), std::min<quint32>(n, 200));
        ended_ = true;
        return;
    default:
        Garbage("an unknown frame");
    }
}

void AccessReplyParser::Row(const unsigned char* p, quint32 n) {
    // The row limit holds for a table kept whole; a chunked one may be longer and is bounded by
    // its reply bytes.
    if (!chunkRows_ && table.rows.size() >= kMaxRows) Garbage("too many rows");
    const qsizetype columns = table.columns.size();
    // Counted before the row is made: a reply of many small rows is refused before
    // it has cost its limit.
    Spend(RowCost(columns));
    QVariantList row;
    row.reserve(columns);
    quint32 at = 0;
    // Tests the bytes left and not at + k, which could wrap in 32 bits for a text length near 4
    // GB. As at never passes n, the subtraction cannot go below zero.
    auto need = [&](quint32 k) {
        if (n - at < k) Garbage("a row cut short");
    };
    for (qsizetype c = 0; c < columns; ++c) {
        need(1);
        const unsigned char tag = p[at++];
        switch (tag) {
        case af::kNull:
            row << QVariant();
            break;
        case af::kInt:
            need(8);
            // The eight bytes are taken as a signed number: all bits set reads as -1.
            row << QVariant(qlonglong(af::GetU64(p + at)));
            at += 8;
            break;
        case af::kReal: {
            need(8);
            const quint64 bits = af::GetU64(p + at);
            at += 8;
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            // Not a number and the infinities are no value an older log can mean.
            row << (std::isfinite(v) ? QVariant(v) : QVariant());
            break;
        }
        case af::kYesNo:
            need(1);
            if (p[at] > 1) Garbage("a yes/no value that is neither");
            row << QVariant(p[at] == 1);
            at += 1;
            break;
        case af::kText: {
            need(4);
            const quint32 len = af::GetU32(p + at);
            at += 4;
            need(len);
            // Comes after need(len), so a text is charged only once its bytes are known to be
            // there.
            Spend(TextCost(len));
            row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(p + at), len));
            at += len;
            break;
        }
        default:
            Garbage("an unknown value");
        }
    }
    // Together with need this makes each row exactly as wide as the column list, with no bytes
    // left over.
    if (at != n) Garbage("a row with more values than columns");
    table.rows.push_back(std::move(row));
}

// An empty reply fails here as well, since it holds no end frame. Stray bytes after the end that
// are too few to form a frame are caught by the first test.
void AccessReplyParser::Finish() {
    if (!pending_.isEmpty()) Garbage("a frame cut short");
    if (!ended_) Garbage("no end");
}

// ---- the reading program --------------------------------------------------------------

namespace {

struct ReaderSettings {
    std::mutex lock;
    QString program;
    AccessReaderLimits limits;
};

// Created on first use, so it is ready even for a caller that runs during static initialisation.
ReaderSettings& Settings() {
    static ReaderSettings s;
    return s;
}

constexpr const char* kReaderName = "tydra_access_reader";

// One run of the reading program with these arguments, its reply fed to the parser.
void RunReader(const QStringList& arguments, AccessReplyParser& parser, bool chunked = false) {
    const QString program = AccessReaderProgram();
    if (program.isEmpty()) throw AccessError("the Access reading program is missing", kAccessNoReaderText);
    AccessReaderLimits limits = AccessReaderLimitsInForce();
    // Chunked runs get the longer of the two times: 3600 seconds with the default limits, against
    // 300 for other runs.
    if (chunked) limits.totalSeconds = std::max(limits.totalSeconds, limits.chunkedTotalSeconds);
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    // The reader sees an end of input at once and cannot wait for the keyboard.
    p.setStandardInputFile(QProcess::nullDevice());
    // The library's own messages stay with the reader.
    p.setStandardErrorFile(QProcess::nullDevice());
    // Worked out before the fork, so the modifier below has nothing left to do but set them. The
    // address space is never set below 16 MB.
    const rlim_t memory = rlim_t(std::max<qint64>(limits.memoryBytes, 16 << 20));
    // One second above the total time, 301 for 300: the kernel's own stop, which holds even if
    // this program does not end the reader.
    const rlim_t cpu = rlim_t(std::max(limits.totalSeconds, 1) + 1);
    p.setChildProcessModifier([memory, cpu] {
        // Runs in the new process before the reader starts: only plain system calls.
        const rlimit as{memory, memory};
        setrlimit(RLIMIT_AS, &as);
        const rlimit seconds{cpu, cpu};
        setrlimit(RLIMIT_CPU, &seconds);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // It reads one file and writes to a pipe: no file of its own.
        setrlimit(RLIMIT_FSIZE, &none);
    });
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(10'000)) throw AccessError("the Access reading program did not start", kAccessNoReaderText);
    const auto stop = [&p] {
        p.kill();
        p.waitForFinished(5'000);
    };
    QDeadlineTimer total(qint64(limits.totalSeconds) * 1000);
    QDeadlineTimer idle(qint64(limits.idleSeconds) * 1000);
    try {
        for (;;) {
            if (p.bytesAvailable() == 0) {
                // The process state counts only when no bytes are waiting, so output written just
                // before the exit is still read.
                if (p.state() == QProcess::NotRunning) break;
                const qint64 wait = std::min(total.remainingTime(), idle.remainingTime());
                if (wait <= 0) {
                    stop();
                    throw AccessError("the Access reading program took too long", kAccessTooLongText);
                }
                // Waits at most a quarter of a second at a time, then looks again at the process
                // and both deadlines. A false return alone may be a mere timeout, so it does not
                // end the loop.
                if (!p.waitForReadyRead(int(std::min<qint64>(wait, 250))) && p.state() == QProcess::NotRunning &&
                    p.bytesAvailable() == 0)
                    break;
                continue;
            }
            const QByteArray chunk = p.read(1 << 20);
            parser.Feed(chunk.constData(), chunk.size());
            // Restarted after Feed, so time spent in the parser or in a chunk callback does not
            // count as silence of the reader. The total deadline keeps running through it.
            idle.setRemainingTime(qint64(limits.idleSeconds) * 1000);
        }
    } catch (...) {
        // Whatever Feed or a chunk callback throws, the reader is stopped before the exception
        // goes on. After a timeout it has usually been stopped already.
        if (p.state() != QProcess::NotRunning) stop();
        throw;
    }
    p.waitForFinished(5'000);
    // Tested before Finish, so a crash is reported as such and not as the cut-off frame it may
    // have left.
    if (p.exitStatus() != QProcess::NormalExit) throw AccessError("the Access reading program ended abnormally");
    parser.Finish();
    // A failure frame also counts as an end, so Finish lets it pass and it is caught here. A
    // non-zero exit code rejects even a reply that parsed whole.
    if (parser.failed() || p.exitCode() != 0)
        throw AccessError("the file cannot be read: " + parser.failure().toStdString());
}

// A reply too large for this computer's memory ends as the diver's message, never
// as the end of the program: the parser and all it held are gone when it is thrown.
[[noreturn]] void OutOfMemory() {
    throw AccessError("the reader's reply needs more memory than there is", kAccessTooLongText);
}

// Keeps no process or open file between calls, just the path and the table list from the
// constructor. A file that cannot be read therefore fails on construction.
class ReaderTables : public AccessTables {
public:
    explicit ReaderTables(QString path) : path_(std::move(path)) {
        try {
            const AccessReaderLimits limits = AccessReaderLimitsInForce();
            AccessReplyParser parser(AccessReplyParser::Kind::TableList, limits.replyBytes, limits.valueBytes);
            RunReader({QStringLiteral("--tables"), path_}, parser);
            names_ = parser.names;
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        }
    }
    QStringList TableNames() override { return names_; }
    AccessTable ReadTable(const QString& name) override {
        // Answered from the stored list, so a missing table costs no run of the reader.
        if (!HasTable(name)) throw AccessError("no table " + name.toStdString());
        try {
            const AccessReaderLimits limits = AccessReaderLimitsInForce();
            AccessReplyParser parser(AccessReplyParser::Kind::Table, limits.replyBytes, limits.valueBytes);
            RunReader({QStringLiteral("--table"), name, path_}, parser);
            // The table is a member of the parser, so without the move the return would copy every
            // row.
            return std::move(parser.table);
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        }
    }

    void ReadChunks(const QString& name, size_t rowsPerChunk, const std::function<void(AccessTable&)>& each) override {
        if (!HasTable(name)) throw AccessError("no table " + name.toStdString());
        try {
            const AccessReaderLimits limits = AccessReaderLimitsInForce();
            // The reply may be as large as the chunked limit allows, while valueBytes still bounds
            // each chunk alone.
            AccessReplyParser parser(AccessReplyParser::Kind::Table, std::max(limits.replyBytes, limits.chunkedReplyBytes),
                                     limits.valueBytes);
            parser.ChunkRows(rowsPerChunk, each);
            RunReader({QStringLiteral("--table"), name, path_}, parser, true);
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        }
    }

private:
    QString path_;
    QStringList names_;
};

}  // namespace

void SetAccessReaderLimits(const AccessReaderLimits& limits) {
    std::lock_guard<std::mutex> g(Settings().lock);
    Settings().limits = limits;
}

// Returns a copy, so a run keeps the bounds it read even if they are changed meanwhile.
AccessReaderLimits AccessReaderLimitsInForce() {
    std::lock_guard<std::mutex> g(Settings().lock);
    return Settings().limits;
}

void SetAccessReaderProgram(const QString& path) {
    std::lock_guard<std::mutex> g(Settings().lock);
    Settings().program = path;
}

// A path that was set is returned unchecked; if it cannot be started, RunReader reports it under
// the same text number as a missing reader. The lock is released before the search touches the
// disk.
QString AccessReaderProgram() {
    {
        std::lock_guard<std::mutex> g(Settings().lock);
        if (!Settings().program.isEmpty()) return Settings().program;
    }
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& folder : {here, here + QStringLiteral("/../bin")}) {
        const QFileInfo f(QDir(folder).filePath(QLatin1String(kReaderName)));
        if (f.isFile() && f.isExecutable()) return f.canonicalFilePath();
    }
    return {};
}

// Checks just that the path is a file. Whether it is a readable database shows in the ReaderTables
// constructor, which runs the reader and throws if it is not.
std::unique_ptr<AccessTables> OpenAccessFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) throw AccessError("not a file");
    // The reader gets the file's absolute name, so that no name can read as an option.
    return std::make_unique<ReaderTables>(info.absoluteFilePath());
}

}  // namespace exchange
