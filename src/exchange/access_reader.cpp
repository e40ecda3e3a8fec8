#include "exchange/access_reader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

extern "C" {
#include <mdbtools.h>
}

namespace exchange {

int AccessTable::Column(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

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

void MemoryAccessTables::Add(const QString& name, AccessTable table) { tables_.emplace_back(name, std::move(table)); }

QStringList MemoryAccessTables::TableNames() {
    QStringList names;
    for (const auto& t : tables_) names << t.first;
    return names;
}

AccessTable MemoryAccessTables::ReadTable(const QString& name) {
    for (const auto& t : tables_)
        if (t.first.compare(name, Qt::CaseInsensitive) == 0) return t.second;
    throw AccessError("no table " + name.toStdString());
}

namespace {

// Rows beyond this in one table are refused: no older log comes near it, and a damaged
// file must not make the import read without end.
constexpr size_t kMaxRows = 20'000'000;

class MdbFile : public AccessTables {
public:
    explicit MdbFile(MdbHandle* mdb, QByteArray keep = {}) : mdb_(mdb), buffer_(std::move(keep)) {
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) throw AccessError("the file's table list cannot be read");
        mdb_set_date_fmt(mdb_, "%m/%d/%Y");
        mdb_set_boolean_fmt_numbers(mdb_);
        // Memos up to this length are read whole.
        mdb_set_bind_size(mdb_, 256 * 1024);
    }
    ~MdbFile() override { mdb_close(mdb_); }

    QStringList TableNames() override {
        QStringList names;
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            if (entry->object_type != MDB_TABLE) continue;
            const QString name = QString::fromUtf8(entry->object_name);
            if (name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive)) continue;
            names << name;
        }
        return names;
    }

    AccessTable ReadTable(const QString& name) override {
        QString stored;
        for (const QString& t : TableNames())
            if (t.compare(name, Qt::CaseInsensitive) == 0) stored = t;
        if (stored.isEmpty()) throw AccessError("no table " + name.toStdString());
        QByteArray utf8 = stored.toUtf8();
        MdbTableDef* table = mdb_read_table_by_name(mdb_, utf8.data(), MDB_TABLE);
        if (!table) throw AccessError("the table " + name.toStdString() + " cannot be read");
        struct Free {
            MdbTableDef* t;
            std::vector<char*> bound;
            ~Free() {
                for (char* b : bound) g_free(b);
                mdb_free_tabledef(t);
            }
        } guard{table, {}};
        if (!mdb_read_columns(table)) throw AccessError("the columns of " + name.toStdString() + " cannot be read");
        mdb_rewind_table(table);
        AccessTable out;
        const unsigned n = table->num_cols;
        std::vector<int> lengths(n, 0);
        std::vector<int> types(n, 0);
        for (unsigned i = 0; i < n; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            out.columns << QString::fromUtf8(col->name);
            types[i] = col->col_type;
            char* b = static_cast<char*>(g_malloc0(mdb_->bind_size + 1));
            guard.bound.push_back(b);
            mdb_bind_column(table, int(i) + 1, b, &lengths[i]);
        }
        while (mdb_fetch_row(table)) {
            if (out.rows.size() >= kMaxRows) throw AccessError("the table " + name.toStdString() + " is too large");
            QVariantList row;
            for (unsigned i = 0; i < n; ++i) {
                const int len = std::clamp(lengths[i], 0, int(mdb_->bind_size));
                const QString text = QString::fromUtf8(guard.bound[i], len);
                row << Value(types[i], text, len == 0);
            }
            out.rows.push_back(std::move(row));
        }
        return out;
    }

private:
    static QVariant Value(int type, const QString& text, bool empty) {
        switch (type) {
        case MDB_BOOL: return text.trimmed() != QLatin1String("0") && !text.trimmed().isEmpty();
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT: {
            if (empty) return {};
            bool ok = false;
            const qlonglong v = text.trimmed().toLongLong(&ok);
            return ok ? QVariant(v) : QVariant();
        }
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC: {
            if (empty) return {};
            bool ok = false;
            const double v = text.trimmed().toDouble(&ok);
            return ok ? QVariant(v) : QVariant();
        }
        default:
            // Text, memo and dates; an empty bound value is a null.
            return empty ? QVariant() : QVariant(text);
        }
    }

    MdbHandle* mdb_;
    QByteArray buffer_;  // the bytes an in-memory file reads from
};

}  // namespace

std::unique_ptr<AccessTables> OpenAccessFile(const QString& path) {
    if (!QFileInfo(path).isFile()) throw AccessError("not a file");
    const QByteArray name = QFile::encodeName(path);
    MdbHandle* mdb = mdb_open(name.constData(), MDB_NOFLAGS);
    if (!mdb) throw AccessError("not an Access database");
    try {
        return std::make_unique<MdbFile>(mdb);
    } catch (...) {
        // The constructor closes nothing when it throws.
        mdb_close(mdb);
        throw;
    }
}

std::unique_ptr<AccessTables> OpenAccessBytes(const QByteArray& bytes) {
    QByteArray copy = bytes;
    MdbHandle* mdb = mdb_open_buffer(copy.data(), size_t(copy.size()), MDB_NOFLAGS);
    if (!mdb) throw AccessError("not an Access database");
    try {
        return std::make_unique<MdbFile>(mdb, std::move(copy));
    } catch (...) {
        mdb_close(mdb);
        throw;
    }
}

}  // namespace exchange
