/*
 * Reads an Access database through mdbtools and hands a sink either the names of its user tables
 * or the columns and rows of one table, as length-prefixed frames. Each entry point opens a
 * handle, from a path or from bytes in memory, and gives it to List or Table, which closes it.
 * Both run Prepare first, then send through a Writer that gathers frames into chunks. The result
 * is true only when the sink took every chunk up to the End frame.
 */
#include "access_dump.h"

#include "exchange/access_frames.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>
#include <vector>

extern "C" {
#include <mdbtools.h>
}

namespace access_dump {

namespace af = access_frames;

namespace {

// Memos up to this length are read whole.
constexpr std::size_t kBindSize = 256 * 1024;
// Frames are handed to the sink once this much has gathered.
constexpr std::size_t kChunk = 64 * 1024;

// Holds the sink by reference, so the sink must outlive it. Nothing is flushed on destruction:
// gathered frames reach the sink through a full chunk, End or Fail.
class Writer {
public:
    explicit Writer(const Sink& sink) : sink_(sink) {}
    // A frame is never split between two chunks, so a chunk can exceed kChunk. A table named "Log"
    // adds 8 bytes: kind, four of length, three of name.
    bool Frame(af::Kind kind, const std::string& payload) {
        af::PutFrame(buffer_, kind, payload);
        return buffer_.size() < kChunk || Flush();
    }
    // The first refusal sticks in ok_: later chunks are dropped without calling the sink again,
    // and End then returns false.
    bool Flush() {
        if (buffer_.empty()) return ok_;
        ok_ = ok_ && sink_(buffer_);
        buffer_.clear();
        return ok_;
    }
    bool End(std::uint64_t count) {
        std::string p;
        af::PutU64(p, count);
        Frame(af::kEnd, p);
        return Flush();
    }
    // Returns false whether or not the reason was delivered, so a caller can fail and leave in one
    // statement.
    bool Fail(const std::string& why) {
        Frame(af::kFailure, why);
        Flush();
        return false;
    }

private:
    const Sink& sink_;
    std::string buffer_;
    bool ok_ = true;
};

// Closes the database on every way out; a null handle from a failed open is left alone.
struct Handle {
    MdbHandle* mdb = nullptr;
    ~Handle() {
        if (mdb) mdb_close(mdb);
    }
};

bool IsUserTable(const MdbCatalogEntry* entry) {
    return entry->object_type == MDB_TABLE && entry->object_name[0] != '\0' &&
           strncasecmp(entry->object_name, "MSys", 4) != 0;
}

bool Prepare(MdbHandle* mdb, Writer& out) {
    if (!mdb) return out.Fail("not an Access database");
    if (!mdb_read_catalog(mdb, MDB_TABLE)) return out.Fail("the table list cannot be read");
    mdb_set_date_fmt(mdb, "%m/%d/%Y");
    // Yes/no values arrive as digits, which PutValue relies on when it compares with "0".
    mdb_set_boolean_fmt_numbers(mdb);
    mdb_set_bind_size(mdb, kBindSize);
    return true;
}

bool List(MdbHandle* mdb, const Sink& sink) {
    Writer out(sink);
    Handle h{mdb};
    if (!Prepare(mdb, out)) return false;
    std::uint64_t count = 0;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (!entry || !IsUserTable(entry)) continue;
        const std::string name(entry->object_name, strnlen(entry->object_name, sizeof entry->object_name));
        // A name that is too long is skipped before the count, so End still matches the Name
        // frames sent.
        if (name.size() > af::kMaxNameBytes) continue;
        if (!out.Frame(af::kName, name)) return false;
        ++count;
    }
    return out.End(count);
}

// The value of a bound column as a Row value.
void PutValue(std::string& row, int type, const char* text, int length) {
    const std::string t(text, std::size_t(length));
    switch (type) {
    case MDB_BOOL:
        af::PutYesNo(row, length > 0 && t != "0");
        return;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT: {
        if (length == 0) return af::PutNull(row);
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        // A number outside 64 bits, or text without leading digits, becomes null instead of a
        // clamped or zero value.
        if (errno != 0 || end == t.c_str()) return af::PutNull(row);
        return af::PutInt(row, v);
    }
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC: {
        if (length == 0) return af::PutNull(row);
        // The library writes numbers with a full stop whatever the locale of this
        // program, which never sets one.
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        if (end == t.c_str()) return af::PutNull(row);
        return af::PutReal(row, v);
    }
    default:
        // Text, memo and dates; an empty bound value is a null.
        if (length == 0) return af::PutNull(row);
        af::PutText(row, text, std::uint32_t(length));
    }
}

bool Table(MdbHandle* mdb, const std::string& wanted, const Sink& sink) {
    Writer out(sink);
    Handle h{mdb};
    if (!Prepare(mdb, out)) return false;
    std::string stored;
    // The name matches without regard to case; the catalog's own spelling is kept for the lookup
    // that follows.
    for (unsigned i = 0; i < mdb->num_catalog && stored.empty(); ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry && IsUserTable(entry) && strcasecmp(entry->object_name, wanted.c_str()) == 0)
            stored = entry->object_name;
    }
    if (stored.empty()) return out.Fail("no such table");
    MdbTableDef* table = mdb_read_table_by_name(mdb, stored.data(), MDB_TABLE);
    if (!table) return out.Fail("the table cannot be read");
    // Declared after the Handle and so destroyed before it: buffers and table definition go while
    // the database is still open.
    struct Free {
        MdbTableDef* t;
        std::vector<char*> bound;
        ~Free() {
            for (char* b : bound) g_free(b);
            mdb_free_tabledef(t);
        }
    } guard{table, {}};
    if (!mdb_read_columns(table)) return out.Fail("the columns cannot be read");
    const unsigned n = table->num_cols;
    if (n > af::kMaxColumns || !table->columns || table->columns->len < n) return out.Fail("too many columns");
    mdb_rewind_table(table);
    // Sized once and never grown, because the library keeps the address of each element from the
    // binding until the last fetch.
    std::vector<int> lengths(n, 0);
    std::vector<int> types(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        // Every column of a sound table has a name; one without is a damaged definition,
        // and the rows under it cannot be trusted to be what they seem either.
        const std::size_t nameBytes = strnlen(col->name, sizeof col->name);
        if (nameBytes == 0) return out.Fail("a column without a name");
        std::string payload(1, char(col->col_type & 0xff));
        payload += std::string(col->name, nameBytes);
        // The limit covers the kind byte too, so at most 1023 bytes of the name remain.
        if (payload.size() > af::kMaxNameBytes) payload.resize(af::kMaxNameBytes);
        if (!out.Frame(af::kColumn, payload)) return false;
        types[i] = col->col_type;
        char* b = static_cast<char*>(g_malloc0(kBindSize + 1));
        guard.bound.push_back(b);
        mdb_bind_column(table, int(i) + 1, b, &lengths[i]);
    }
    std::uint64_t rows = 0;
    std::string row;
    while (mdb_fetch_row(table)) {
        row.clear();
        for (unsigned i = 0; i < n; ++i) {
            const int len = std::clamp(lengths[i], 0, int(kBindSize));
            PutValue(row, types[i], guard.bound[i], len);
        }
        // Reached with 64 texts of full bind size: 64 * (262144 + 5) is 16777536, above the limit
        // of 16777216.
        if (row.size() > af::kMaxFrameBytes) return out.Fail("a row too large");
        if (!out.Frame(af::kRow, row)) return false;
        ++rows;
        // A column the next fetch leaves untouched then reads as empty, not with the length of the
        // previous row.
        for (int& l : lengths) l = 0;
    }
    return out.End(rows);
}

}  // namespace

// A file that cannot be opened gives a null handle, which Prepare answers with a Failure frame.
bool ListTables(const char* path, const Sink& sink) { return List(mdb_open(path, MDB_NOFLAGS), sink); }

bool DumpTable(const char* path, const std::string& table, const Sink& sink) {
    return Table(mdb_open(path, MDB_NOFLAGS), table, sink);
}

bool ListTablesOfBytes(void* bytes, std::size_t size, const Sink& sink) {
    return List(mdb_open_buffer(bytes, size, MDB_NOFLAGS), sink);
}

bool DumpTableOfBytes(void* bytes, std::size_t size, const std::string& table, const Sink& sink) {
    return Table(mdb_open_buffer(bytes, size, MDB_NOFLAGS), table, sink);
}

}  // namespace access_dump
