#pragma once
// The references the benchmarks measure the program against: the same statements run
// straight on SQLite's own interface, prepared once, values bound in their own types
// and read column by column, with nothing of the program's database layer between.
#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <time.h>
#include <vector>

namespace plainsql {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of the calling thread, in seconds: on a machine shared with other
// work, waits for the disk and for the processor say nothing of the work itself.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall and processor seconds of one run.
struct Times {
    double wall = 0, cpu = 0;
    Times& operator+=(const Times& o) {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

template <typename Work>
Times Timed(Work&& work) {
    const auto start = Clock::now();
    const double cpu = ThreadSeconds();
    work();
    return {SecondsSince(start), ThreadSeconds() - cpu};
}

// One prepared statement, finalized at the end of its scope.
class Stmt {
public:
    Stmt(sqlite3* h, const QString& sql) : h_(h) {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &s_, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(h));
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return s_; }

    // Binds a value in its own type, the way a program written on SQLite directly would.
    void Bind(int pos, const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::UnknownType: sqlite3_bind_null(s_, pos); break;
        case QMetaType::Bool: sqlite3_bind_int(s_, pos, v.toBool() ? -1 : 0); break;
        case QMetaType::Int: sqlite3_bind_int(s_, pos, v.toInt()); break;
        case QMetaType::LongLong: sqlite3_bind_int64(s_, pos, v.toLongLong()); break;
        case QMetaType::Double: sqlite3_bind_double(s_, pos, v.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(s_, pos, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            if (v.isNull()) {
                sqlite3_bind_null(s_, pos);
                break;
            }
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(s_, pos, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    void BindAll(const QVariantList& values) {
        for (int i = 0; i < values.size(); ++i) Bind(i + 1, values[i]);
    }
    // Steps to the end once (a write); throws on an error.
    void Run() {
        const int rc = sqlite3_step(s_);
        sqlite3_reset(s_);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(h_));
    }

private:
    sqlite3* h_;
    sqlite3_stmt* s_ = nullptr;
};

inline void Exec(sqlite3* h, const char* sql) {
    if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("exec: ") + sqlite3_errmsg(h));
}

// Reads every row of a SELECT, each column in its stored type, and returns a sum of
// what was read (so that nothing is left out by the compiler) through checksum.
inline std::int64_t ReadAll(sqlite3* h, const QString& sql, const QVariantList& params = {}) {
    Stmt s(h, sql);
    s.BindAll(params);
    std::int64_t sum = 0;
    const int n = sqlite3_column_count(s.get());
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(s.get(), c)) {
            case SQLITE_INTEGER: sum += sqlite3_column_int64(s.get(), c); break;
            case SQLITE_FLOAT: sum += std::int64_t(sqlite3_column_double(s.get(), c)); break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                sum += sqlite3_column_bytes(s.get(), c);
                sum += reinterpret_cast<std::intptr_t>(sqlite3_column_text(s.get(), c)) & 1;
                break;
            default: break;
            }
        }
    }
    return sum;
}

// A prepared SELECT read as plain code that knows the types of its columns reads it:
// each column straight through the getter of the type its table declares (by SQLite's
// rules of affinity), with no question of the type stored. Prepared once, bound and
// read again for every key.
class TypedReader {
public:
    TypedReader(sqlite3* h, const QString& sql) : s_(h, sql) {
        const int n = sqlite3_column_count(s_.get());
        for (int c = 0; c < n; ++c) {
            const char* decl = sqlite3_column_decltype(s_.get(), c);
            const QByteArray d = QByteArray(decl ? decl : "").toUpper();
            if (d.contains("INT")) kinds_.push_back(SQLITE_INTEGER);
            else if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT")) kinds_.push_back(SQLITE_TEXT);
            else if (d.isEmpty() || d.contains("BLOB")) kinds_.push_back(SQLITE_BLOB);
            else kinds_.push_back(SQLITE_FLOAT);
        }
    }
    // Every row for the key, a sum of what was read (so that nothing is left out).
    std::int64_t Read(std::int64_t key) {
        sqlite3_stmt* s = s_.get();
        sqlite3_bind_int64(s, 1, key);
        std::int64_t sum = 0;
        const int n = int(kinds_.size());
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                switch (kinds_[c]) {
                case SQLITE_INTEGER: sum += sqlite3_column_int64(s, c); break;
                case SQLITE_FLOAT: sum += std::int64_t(sqlite3_column_double(s, c)); break;
                case SQLITE_TEXT:
                    sum += reinterpret_cast<std::intptr_t>(sqlite3_column_text(s, c)) & 1;
                    sum += sqlite3_column_bytes(s, c);
                    break;
                default:
                    sum += reinterpret_cast<std::intptr_t>(sqlite3_column_blob(s, c)) & 1;
                    sum += sqlite3_column_bytes(s, c);
                }
            }
        }
        sqlite3_reset(s);
        return sum;
    }

private:
    Stmt s_;
    std::vector<int> kinds_;
};

// Reads every row of a SELECT whose columns plain code knows to hold integers, as
// such code would: each column straight as a 64-bit integer, with no question of its
// stored type, into one vector of the rows' values.
inline std::int64_t ReadIntegers(sqlite3* h, const QString& sql, const QVariantList& params = {}) {
    Stmt s(h, sql);
    s.BindAll(params);
    const int n = sqlite3_column_count(s.get());
    std::vector<std::int64_t> values;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        for (int c = 0; c < n; ++c) values.push_back(sqlite3_column_int64(s.get(), c));
    std::int64_t sum = 0;
    for (const std::int64_t v : values) sum += v;
    return sum;
}

}  // namespace plainsql
