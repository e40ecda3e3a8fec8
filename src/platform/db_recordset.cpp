// Recordsets. Two ways of holding rows:
// - table type: nothing is loaded; every move is one or a few keyset queries in the
//   current index order (index columns, then rowid), so tables of millions of rows
//   open at once and Seek is an index look-up;
// - dynaset: the SELECT runs once. From one table it keeps only the rowids and reads
//   fields when they are asked for (and is updatable); any other SELECT keeps the values
//   of every row and is read only;
// - snapshot: a copy of the values of every row, read only.
#include "platform/db.h"

#include "platform/db_internal.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>

namespace db {
using detail::QuoteName;
using detail::Throw;

namespace {

// ---- a small SQL tokenizer, enough to tell a SELECT from one table -----------

struct Token {
    enum Kind { Word, String, Name, Param, Punct } kind;
    QString text;
    int start, end, depth;
    bool is(const char* word) const { return kind == Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }
    bool isPunct(char c) const { return kind == Punct && text == QChar(c); }
};

std::vector<Token> Tokenize(const QString& sql) {
    std::vector<Token> out;
    const int n = int(sql.size());
    int depth = 0;
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const int e = int(sql.indexOf("*/", i + 2));
            i = e < 0 ? n : e + 2;
            continue;
        }
        const int start = i;
        Token::Kind kind;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const QChar close = c == '[' ? QChar(']') : c;
            for (++i; i < n; ++i) {
                if (sql[i] != close) continue;
                if (close != ']' && i + 1 < n && sql[i + 1] == close) {
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            kind = c == '\'' ? Token::String : Token::Name;
        } else if (c.isLetterOrNumber() || c == '_') {
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == '_' || sql[i] == '$')) ++i;
            kind = Token::Word;
        } else if (c == '?' || c == ':' || c == '@' || c == '$') {
            for (++i; i < n && (sql[i].isLetterOrNumber() || sql[i] == '_');) ++i;
            kind = Token::Param;
        } else {
            ++i;
            kind = Token::Punct;
        }
        Token t{kind, sql.mid(start, i - start), start, i, depth};
        if (kind == Token::Punct && c == '(') ++depth;
        if (kind == Token::Punct && c == ')') t.depth = --depth;
        out.push_back(t);
    }
    return out;
}

QString Unquote(const QString& name) {
    if (name.size() >= 2 && QString("\"`[").contains(name[0])) {
        const QChar q = name[0];
        QString inner = name.mid(1, name.size() - 2);
        return q == '[' ? inner : inner.replace(QString(2, q), QString(q));
    }
    return name;
}

// "SELECT <list> FROM <table> [[AS] alias] [WHERE ...] [ORDER BY ...] [LIMIT ...]".
struct SimpleSelect {
    QString list;    // the select list as written
    QString from;    // "<table> [alias]" as written
    QString qual;    // what qualifies the table's rowid: the alias, else the table
    QString table;   // the table's name
    QString where;   // "WHERE ..." or empty
    QString order;   // the ORDER BY terms or empty
    QString limit;   // "LIMIT ..." or empty
};

std::optional<SimpleSelect> AnalyzeSelect(const QString& sql) {
    const std::vector<Token> t = Tokenize(sql);
    if (t.size() < 4 || !t[0].is("SELECT") || t[1].is("DISTINCT") || t[1].is("ALL")) return std::nullopt;
    size_t f = 1;
    while (f < t.size() && !(t[f].depth == 0 && t[f].is("FROM"))) ++f;
    if (f + 1 >= t.size() || f == 1) return std::nullopt;
    static const QStringList aggregates{"COUNT", "SUM", "MIN", "MAX", "AVG", "TOTAL", "GROUP_CONCAT", "OVER"};
    for (size_t i = 1; i < f; ++i) {
        if (t[i].kind == Token::Param) return std::nullopt;
        if (t[i].kind == Token::Word && aggregates.contains(t[i].text, Qt::CaseInsensitive) &&
            (t[i].is("OVER") || (i + 1 < f && t[i + 1].isPunct('('))))
            return std::nullopt;
    }
    size_t k = f + 1;
    if (t[k].kind != Token::Word && t[k].kind != Token::Name) return std::nullopt;
    SimpleSelect s;
    s.table = Unquote(t[k].text);
    s.qual = t[k].text;
    ++k;
    static const QStringList ends{"WHERE", "ORDER", "LIMIT"};
    static const QStringList notAlias{"WHERE", "ORDER", "LIMIT", "GROUP", "HAVING", "JOIN", "INNER", "LEFT",
                                      "RIGHT", "FULL", "CROSS", "NATURAL", "UNION", "INTERSECT", "EXCEPT",
                                      "WINDOW", "INDEXED", "NOT", "ON", "USING"};
    if (k < t.size() && t[k].is("AS")) ++k;
    if (k < t.size() && (t[k].kind == Token::Name ||
                         (t[k].kind == Token::Word && !notAlias.contains(t[k].text, Qt::CaseInsensitive)))) {
        s.qual = t[k].text;
        ++k;
    }
    s.from = sql.mid(t[f + 1].start, t[k - 1].end - t[f + 1].start);
    if (k < t.size() && !(t[k].kind == Token::Word && ends.contains(t[k].text, Qt::CaseInsensitive)))
        return std::nullopt;
    static const QStringList combined{"UNION", "INTERSECT", "EXCEPT", "GROUP", "HAVING", "WINDOW", "JOIN"};
    for (size_t i = k; i < t.size(); ++i)
        if (t[i].depth == 0 && t[i].kind == Token::Word && combined.contains(t[i].text, Qt::CaseInsensitive))
            return std::nullopt;
    size_t orderAt = t.size(), limitAt = t.size();
    for (size_t i = k; i < t.size(); ++i) {
        if (t[i].depth != 0) continue;
        if (orderAt == t.size() && t[i].is("ORDER") && i + 1 < t.size() && t[i + 1].is("BY")) orderAt = i;
        if (t[i].is("LIMIT")) limitAt = i;
    }
    const auto text = [&](size_t from, size_t to) {   // tokens [from, to) as written
        return from >= to ? QString() : sql.mid(t[from].start, t[to - 1].end - t[from].start);
    };
    s.list = text(1, f);
    s.where = text(k, std::min(orderAt, limitAt));
    s.order = orderAt < limitAt ? text(orderAt + 2, limitAt) : QString();
    s.limit = text(limitAt, t.size());
    return s;
}

bool IsPlainName(const QString& s) {
    const std::vector<Token> t = Tokenize(s);
    return t.size() == 1 && (t[0].kind == Token::Word || t[0].kind == Token::Name);
}

// FindFirst's comparison: numbers numerically, text without regard to case, a text
// against a number numerically when the text is a number; null matches nothing.
bool SameValue(const QVariant& field, const QVariant& value) {
    const QVariant a = detail::ToStored(field), b = detail::ToStored(value);
    if (a.isNull() || b.isNull()) return false;
    const auto isNum = [](const QVariant& v) {
        return v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Double;
    };
    const auto isText = [](const QVariant& v) { return v.metaType().id() == QMetaType::QString; };
    if (isNum(a) && isNum(b)) {
        if (a.metaType().id() == QMetaType::LongLong && b.metaType().id() == QMetaType::LongLong)
            return a.toLongLong() == b.toLongLong();
        return a.toDouble() == b.toDouble();
    }
    if (isText(a) && isText(b)) return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    if ((isNum(a) && isText(b)) || (isText(a) && isNum(b))) {
        bool okA = false, okB = false;
        const double x = a.toString().trimmed().toDouble(&okA), y = b.toString().trimmed().toDouble(&okB);
        return okA && okB && x == y;
    }
    return a == b;
}

}  // namespace

// A field of the edit buffer, held in the form it is stored in (the forms of
// detail::ToStored). Slots are reused from row to row: setting a number writes it in
// place, setting a text shares the caller's.
struct Slot {
    enum Kind : unsigned char { Null, Integer, Real, Text, Blob };
    Kind kind = Null;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QByteArray blob;

    // The type of a variant's value when it is one of the stored forms held in the
    // variant itself (not shared): read from the variant's own data, without an
    // out-of-line call. 0 for anything else, null and invalid included (none of the stored
    // forms is a pointer type, so for them QVariant's null is only the flag of a variant
    // made without a value), and for a type not yet registered.
    static int InlineType(const QVariant::Private& p) {
        if (p.is_null || p.is_shared) return 0;
        const QtPrivate::QMetaTypeInterface* iface = p.typeInterface();
        return iface ? iface->typeId.loadRelaxed() : 0;
    }
    // The value of a variant whose InlineType is T's.
    template <typename T>
    static const T& Held(const QVariant::Private& p) {
        return *reinterpret_cast<const T*>(&p.data.data);
    }

    // The most common forms first, each one compare away.
    Q_ALWAYS_INLINE void Set(const QVariant& v) {
        const QVariant::Private& p = v.data_ptr();
        const int type = InlineType(p);
        if (type == QMetaType::Double) return SetReal(Held<double>(p));
        if (type == QMetaType::QString) return SetText(Held<QString>(p));
        if (type == QMetaType::Int) return SetInteger(Held<int>(p));
        if (type == QMetaType::LongLong) return SetInteger(Held<qlonglong>(p));
        if (type == QMetaType::Bool) return SetInteger(Held<bool>(p) ? -1 : 0);
        SetOther(v);
    }
    // A variant handed over: a number or a text held in the variant is taken out of it,
    // and the variant is left null, as a variant moved from is (its destructor then has
    // nothing to do). Anything else is set as Set sets it, and the variant is left as it was.
    Q_ALWAYS_INLINE void Take(QVariant& v) {
        QVariant::Private& p = v.data_ptr();
        const int type = InlineType(p);
        if (type == QMetaType::Double) SetReal(Held<double>(p));
        else if (type == QMetaType::QString) return TakeText(p);
        else if (type == QMetaType::Int) SetInteger(Held<int>(p));
        else if (type == QMetaType::LongLong) SetInteger(Held<qlonglong>(p));
        else if (type == QMetaType::Bool) SetInteger(Held<bool>(p) ? -1 : 0);
        else return SetOther(v);
        p = QVariant::Private();   // the numbers need no destruction
    }
    // The text moved out of the variant's own space; what is left there is a text moved
    // from, which holds nothing, so the variant is made null over it without a destructor.
    Q_NEVER_INLINE void TakeText(QVariant::Private& p) {
        QString taken(std::move(*reinterpret_cast<QString*>(&p.data.data)));
        p = QVariant::Private();
        kind = Text;
        text.swap(taken);   // the text held before goes with taken
    }
    Q_NEVER_INLINE void SetBlob(const QByteArray& v) {
        kind = Blob;
        blob = v;
    }
    // Null, invalid, and every other type, through the stored form.
    Q_NEVER_INLINE void SetOther(const QVariant& v) {
        if (!v.isValid() || v.isNull()) {
            kind = Null;
            return;
        }
        switch (v.metaType().id()) {   // a stored form in shared space, or one not yet registered
        case QMetaType::LongLong: return SetInteger(v.toLongLong());
        case QMetaType::Int: return SetInteger(v.toInt());
        case QMetaType::Bool: return SetInteger(v.toBool() ? -1 : 0);
        case QMetaType::Double: return SetReal(v.toDouble());
        case QMetaType::QString: return SetText(*static_cast<const QString*>(v.constData()));
        case QMetaType::QByteArray: return SetBlob(*static_cast<const QByteArray*>(v.constData()));
        default: break;
        }
        const QVariant stored = detail::ToStored(v);
        if (stored.isNull()) kind = Null;
        else SetOther(stored);   // one of the forms above
    }
    void SetInteger(qint64 v) {
        kind = Integer;
        integer = v;
    }
    void SetReal(double v) {
        kind = Real;
        real = v;
    }
    void SetText(const QString& v) {
        kind = Text;
        // The same text row after row (a constant, a column's one value) is kept as it is:
        // the same characters in the same place, which the slot's own copy keeps alive and
        // unchanged (a literal's characters have no header to share).
        if (text.data_ptr().data() != v.data_ptr().data() || text.size() != v.size()) text = v;
    }
    QVariant Value() const {
        switch (kind) {
        case Null: break;
        case Integer: return qlonglong(integer);
        case Real: return real;
        case Text: return text;
        case Blob: return blob;
        }
        return {};
    }
    Q_ALWAYS_INLINE void Bind(sqlite3_stmt* s, int pos, detail::CachedStatement* keep) const {
        int rc = SQLITE_OK;
        switch (kind) {
        case Null: rc = sqlite3_bind_null(s, pos); break;
        case Integer: rc = sqlite3_bind_int64(s, pos, integer); break;
        case Real: rc = sqlite3_bind_double(s, pos, real); break;
        case Text:
            if (detail::BindShortAscii(s, pos, text, keep, rc)) break;
            return detail::BindText(s, pos, text, keep);
        case Blob: return detail::BindBlob(s, pos, blob, keep);
        }
        if (rc != SQLITE_OK) [[unlikely]] BindFailed(s, rc);
    }
    // Binds onto a cached statement whose parameter pos holds what b notes: a value bound
    // there already is left as it is; anything else is bound as Bind binds it, and b notes it.
    using Bound = detail::CachedStatement::Bound;
    Q_ALWAYS_INLINE void BindOnto(sqlite3_stmt* s, int pos, detail::CachedStatement& keep, Bound& b) const {
        if (kind == Real) {
            const qint64 bits = std::bit_cast<qint64>(real);
            if (b.kind == Bound::Real && b.bits == bits) return;
            b.kind = Bound::Real;
            b.bits = bits;
            return Check(s, sqlite3_bind_double(s, pos, real));
        }
        if (kind == Text) {
            if (b.kind == Bound::Ascii && detail::SameShortAscii(text, keep.texts[size_t(pos)])) return;
            return BindTextOnto(s, pos, keep, b);
        }
        if (kind == Integer) return BindInteger(s, pos, integer, b);
        BindOtherOnto(s, pos, keep, b);
    }
    Q_NEVER_INLINE void BindTextOnto(sqlite3_stmt* s, int pos, detail::CachedStatement& keep, Bound& b) const {
        int rc = SQLITE_OK;
        if (detail::BindShortAscii(s, pos, text, &keep, rc)) {
            b.kind = Bound::Ascii;
            return Check(s, rc);
        }
        b.kind = Bound::Unknown;
        detail::BindText(s, pos, text, &keep);
    }
    Q_NEVER_INLINE void BindOtherOnto(sqlite3_stmt* s, int pos, detail::CachedStatement& keep, Bound& b) const {
        if (kind == Null) {
            if (b.kind == Bound::Null) return;
            b.kind = Bound::Null;
            return Check(s, sqlite3_bind_null(s, pos));
        }
        b.kind = Bound::Unknown;
        detail::BindBlob(s, pos, blob, &keep);
    }
    static Q_ALWAYS_INLINE void BindInteger(sqlite3_stmt* s, int pos, qint64 v, Bound& b) {
        if (b.kind == Bound::Integer && b.bits == v) return;
        b.kind = Bound::Integer;
        b.bits = v;
        Check(s, sqlite3_bind_int64(s, pos, v));
    }
    static Q_ALWAYS_INLINE void Check(sqlite3_stmt* s, int rc) {
        if (rc != SQLITE_OK) [[unlikely]] BindFailed(s, rc);
    }
    [[noreturn]] static Q_NEVER_INLINE void BindFailed(sqlite3_stmt* s, int rc) {
        detail::Fail(sqlite3_db_handle(s), rc, QString::fromUtf8(sqlite3_sql(s)));
    }
};

struct Recordset::Impl {
    Database* db;
    std::weak_ptr<Database::Cache> alive;
    RecordsetType type;

    // Shape.
    QStringList names;
    QHash<QString, int> byName;     // lower-case name -> position
    QString source;                 // the one table the rows come from; empty for other queries
    QStringList origins;            // the source column of each field; empty when computed
    std::vector<char> writable;     // the field has a source column
    unsigned fieldCount = 0;        // writable.size(), read by every setter
    QString base;                   // the table rows are written to; empty when read only

    // Table type.
    QString selectCols;             // "rowid, <columns>"
    QStringList keys;               // quoted index columns, then "rowid"
    std::vector<int> keyFields;     // positions of the index columns among the fields
    QString indexName;

    // Dynaset and snapshot.
    QString openSql;
    QVariantList params;
    bool lazy = false;                           // a SELECT from one table: rows read on demand
    // Otherwise every row, one after the other, in large blocks: growing never moves a
    // value, and a block holds thousands of them.
    // The first block is small, for the many recordsets of a row or two.
    struct Values {
        static constexpr size_t kFirst = 256;
        static constexpr size_t kBlock = 8192;
        std::vector<std::unique_ptr<QVariant[]>> blocks;
        size_t n = 0;
        void clear() {
            blocks.clear();
            n = 0;
        }
        size_t size() const { return n; }
        size_t Capacity() const { return blocks.empty() ? 0 : kFirst + (blocks.size() - 1) * kBlock; }
        void push_back(QVariant&& v) {
            if (n == Capacity()) blocks.push_back(std::make_unique<QVariant[]>(blocks.empty() ? kFirst : kBlock));
            (*this)[n++] = std::move(v);
        }
        void emplace_back() { push_back(QVariant()); }
        QVariant& operator[](size_t i) {
            if (i < kFirst) return blocks[0][i];
            i -= kFirst;
            return blocks[1 + i / kBlock][i % kBlock];
        }
    } rows;
    int width = 0;                               // fields of a row in rows
    int pos = -1;

    // Lazy: the rowids in order, and the block of kBlock rows around the current one,
    // read a field at a time until a few fields were read, then whole. While other
    // statements change the database between moves, the block is just the current row.
    static constexpr int kBlock = 64;
    static constexpr int kFieldsBeforeWhole = 4;
    bool wholeRows = false;                      // ReadWholeRows: no field at a time
    SimpleSelect sel;
    QString wholeSql;                            // every field and the rowid of up to kBlock rows
    QStringList fieldSql;                        // one field and the rowid, per field (built on use)
    std::vector<qint64> rowids;
    struct Block {
        int start = -1;
        int n = 0;
        qint64 changes = -1;                     // the connection's change count when read
        std::vector<char> present;               // the row still exists
        std::vector<std::vector<QVariant>> cols; // per field: n values, or empty while unread
        int fieldsRead = 0;
        bool whole = false;
        bool covers(int i) const { return start >= 0 && i >= start && i < start + n; }
    } block;

    // Position; the current row of a table-type recordset.
    bool bof = true, eof = true, deleted = false;
    std::vector<QVariant> cur;
    qint64 curRowid = 0;

    // Editing.
    enum class Mode { None, Edit, Add } mode = Mode::None;
    std::vector<QVariant> editRow;   // Edit: the row as it was read
    std::vector<Slot> edits;         // the values set, where dirty
    std::vector<char> dirty;
    qint64 lastModified = 0;
    // The last INSERT and UPDATE built, reused while the same fields are set.
    std::vector<char> insertMask, updateMask;
    QString insertSql, updateSql;
    std::vector<int> insertFields, updateFields;   // the fields set, in the order bound

    // Table type: the row count, recounted after any change on the connection.
    qint64 countedAt = -1;
    int count = 0;

    Database& Db() const {
        if (alive.expired() || !db->isOpen()) Throw(SQLITE_MISUSE, "The database of this recordset is closed");
        return *db;
    }
    bool table() const { return type == RecordsetType::Table; }
    bool onRow() const { return !bof && !eof && !deleted; }
    int size() const { return int(lazy ? rowids.size() : width == 0 ? 0 : rows.size() / width); }
    // A stamp of the changes made on the connection so far; a rollback counts too.
    qint64 Changes() const { return sqlite3_total_changes64(Db().handle()) + (db->cache_->rollbacks << 40); }

    void SetNames(sqlite3_stmt* s, int first, int end) {
        names.clear();
        origins.clear();
        writable.clear();
        fieldCount = 0;
        byName.clear();
        for (int i = first; i < end; ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(s, i));
            const char* origin = sqlite3_column_origin_name(s, i);
            const char* tbl = sqlite3_column_table_name(s, i);
            const bool own = !source.isEmpty() && origin && tbl &&
                             source.compare(QString::fromUtf8(tbl), Qt::CaseInsensitive) == 0;
            origins << (own ? QString::fromUtf8(origin) : QString());
            writable.push_back(own ? 1 : 0);
            // The first field of a name wins, whatever the case; its name as written is
            // a key too, so a look-up in the field's own spelling needs no folding.
            if (!byName.contains(name.toLower())) {
                byName.insert(name.toLower(), int(names.size()));
                byName.insert(name, int(names.size()));
            }
            names << name;
        }
        fieldCount = unsigned(writable.size());
    }

    // ---- opening

    void OpenTable(const QString& name) {
        if (!IsPlainName(name)) Throw(SQLITE_MISUSE, "A table-type recordset needs a table name: " + name.left(200));
        Database& d = Db();
        source = Unquote(name);
        auto s = d.Prepare("SELECT * FROM " + QuoteName(source));
        QStringList cols{"rowid"};
        for (int i = 0; i < s.ColumnCount(); ++i) cols << QuoteName(QString::fromUtf8(sqlite3_column_name(s.get(), i)));
        selectCols = cols.join(", ");
        auto probe = d.Prepare("SELECT " + selectCols + " FROM " + QuoteName(source) + " LIMIT 0");
        SetNames(probe.get(), 1, probe.ColumnCount());
        SetKeys({});
        if (sqlite3_db_readonly(d.handle(), "main") != 1) base = source;
        MoveFirst();
    }

    void OpenQuery(const QString& sqlOrTable, const QVariantList& p) {
        Database& d = Db();
        QString sql = IsPlainName(sqlOrTable) ? "SELECT * FROM " + sqlOrTable : sqlOrTable.trimmed();
        while (sql.endsWith(';')) sql.chop(1);
        params = p;
        std::optional<SimpleSelect> simple = AnalyzeSelect(sql);
        if (simple && d.Scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                               {simple->table})
                          .isNull())
            simple.reset();
        if (!simple) {
            openSql = sql;
            return Load();
        }
        sel = *simple;
        source = sel.table;
        // Rows the ORDER BY leaves tied (all rows, without one) come in rowid order, the
        // same each time and the same for both kinds.
        const QString body = " FROM " + sel.from + " " + sel.where + " ORDER BY " +
                             (sel.order.isEmpty() ? QString() : sel.order + ", ") + sel.qual + ".rowid " + sel.limit;
        if (type == RecordsetType::Snapshot) {   // a copy of the rows as they are now
            openSql = "SELECT " + sel.list + body;
            return Load();
        }
        lazy = true;
        if (sqlite3_db_readonly(d.handle(), "main") != 1) base = source;
        // Only the rowids are read at first: SQLite flattens the outer query, so no field
        // is computed. The rowid goes last so that "ORDER BY 2" keeps its meaning.
        openSql = "SELECT __rowid FROM (SELECT " + sel.list + ", " + sel.qual + ".rowid AS __rowid" + body + ")";
        wholeSql = "SELECT " + sel.list + ", " + sel.qual + ".rowid" + BlockFrom();
        auto s = d.Prepare(wholeSql, QVariantList(kBlock));
        SetNames(s.get(), 0, s.ColumnCount() - 1);
        fieldSql = QStringList(names.size());
        Load();
    }

    QString BlockFrom() const {
        return " FROM " + sel.from + " WHERE " + sel.qual + ".rowid IN (" + QStringList(kBlock, "?").join(", ") + ")";
    }

    void Load() {
        Database& d = Db();
        rowids.clear();
        rows.clear();
        block = Block();
        auto s = d.Prepare(openSql, params);
        if (lazy) {
            while (s.Step()) rowids.push_back(s.Int(0));
        } else {
            SetNames(s.get(), 0, s.ColumnCount());
            const int n = s.ColumnCount();
            width = n;
            // A row of no fields is still a row: it takes one (unused) place.
            if (width == 0) width = 1;
            while (s.Step()) {
                for (int i = 0; i < n; ++i) rows.push_back(s.Value(i));
                if (n == 0) rows.emplace_back();
            }
        }
        Goto(0);
    }

    // ---- the block of a lazy recordset

    // Makes the block cover position i; it is dropped when any statement changed the
    // database since it was read.
    void Cover(int i) {
        const qint64 changes = Changes();
        if (block.covers(i) && block.changes == changes) return;
        const bool changing = block.start >= 0 && block.changes != changes;
        block = Block();
        block.start = changing ? i : i - i % kBlock;
        block.n = changing ? 1 : std::min(kBlock, size() - block.start);
        block.present.assign(block.n, 0);
        block.cols.assign(names.size(), {});
        block.changes = changes;
    }

    // Reads field col of the block's rows, or every field (col < 0). With only >= 0,
    // reads again that one row's fields already read (after the recordset wrote it).
    void Read(int col, int only = -1) {
        const int first = only >= 0 ? only : block.start;
        const int n = only >= 0 ? 1 : block.n;
        QVariantList ids(kBlock);
        QHash<qint64, int> at;
        for (int j = 0; j < n; ++j) {
            ids[j] = rowids[first + j];
            at.insert(rowids[first + j], first + j - block.start);
        }
        const int fields = int(names.size());
        if (col >= 0 && fieldSql[col].isEmpty())
            fieldSql[col] = "SELECT " + sel.qual + "." + QuoteName(origins[col]) + ", " + sel.qual + ".rowid" + BlockFrom();
        auto s = Db().Prepare(col >= 0 ? fieldSql[col] : wholeSql, ids);
        if (only < 0)
            for (int c = 0; c < fields; ++c)
                if ((col < 0 || c == col) && block.cols[c].empty()) block.cols[c].resize(block.n);
        const int idCol = col >= 0 ? 1 : fields;
        if (only >= 0) block.present[only - block.start] = 0;
        while (s.Step()) {
            const int j = at.value(s.Int(idCol), -1);
            if (j < 0) continue;
            block.present[j] = 1;
            if (col >= 0) block.cols[col][j] = s.Value(0);
            else
                for (int c = 0; c < fields; ++c)
                    if (!block.cols[c].empty()) block.cols[c][j] = s.Value(c);
        }
        if (only < 0) {
            ++block.fieldsRead;
            block.whole = block.whole || col < 0;
        }
        block.changes = Changes();
    }

    // The value of field c in row i; null when another statement deleted the row.
    const QVariant* Value(int i, int c) {
        if (!lazy) return &rows[size_t(i) * width + c];
        Cover(i);
        if (block.cols[c].empty())
            Read(!wholeRows && block.n > 1 && !origins[c].isEmpty() && block.fieldsRead < kFieldsBeforeWhole ? c : -1);
        const int j = i - block.start;
        return block.present[j] ? &block.cols[c][j] : nullptr;
    }

    // ---- the current row

    void RequireRow() const {
        if (!onRow()) Throw(DbError::NoCurrentRecord, deleted ? "The current row was deleted" : "No current row");
    }

    QVariant Field(int i) {
        if (i < 0 || i >= names.size()) Throw(DbError::NoSuchField, QString("No field at position %1").arg(i));
        // A new row holds only the fields set since AddNew; the others read as null.
        if (mode == Mode::Add) return dirty[i] ? edits[i].Value() : QVariant();
        if (mode != Mode::None) return dirty[i] ? edits[i].Value() : editRow[i];
        RequireRow();
        if (table()) return cur[i];
        const QVariant* v = Value(pos, i);
        if (!v) Throw(DbError::NoCurrentRecord, "The current row was deleted");
        return *v;
    }

    std::vector<QVariant> CurrentRow() {
        RequireRow();
        if (table()) return cur;
        if (!lazy) {
            std::vector<QVariant> row(names.size());
            for (size_t c = 0; c < row.size(); ++c) row[c] = rows[size_t(pos) * width + c];
            return row;
        }
        Cover(pos);
        if (!block.whole) Read(-1);
        if (!block.present[pos - block.start]) Throw(DbError::NoCurrentRecord, "The current row was deleted");
        std::vector<QVariant> row(names.size());
        for (int c = 0; c < int(names.size()); ++c) row[c] = block.cols[c][pos - block.start];
        return row;
    }

    int Index(const QString& name) const {
        const auto it = byName.constFind(name);
        return it != byName.constEnd() ? *it : byName.value(name.toLower(), -1);
    }
    int IndexOrThrow(const QString& name) const {
        const int i = Index(name);
        if (i < 0) Throw(DbError::NoSuchField, "No such field: " + name);
        return i;
    }

    // ---- list navigation (dynaset, snapshot)

    void Goto(int i) {
        mode = Mode::None;
        deleted = false;
        const int n = size();
        bof = i < 0 || n == 0;
        eof = i >= n || n == 0;
        pos = bof ? -1 : eof ? n : i;
        if (onRow() && lazy) curRowid = rowids[pos];
    }

    // ---- table navigation

    // Takes the row a probe found: rowid, then the fields.
    void TakeRow(detail::Statement& s) {
        curRowid = s.Int(0);
        cur.resize(names.size());
        for (int i = 0; i < int(names.size()); ++i) cur[i] = s.Value(i + 1);
        bof = eof = deleted = false;
    }

    // The current row's values of the order columns (index columns, then rowid).
    QVariantList CurrentKeys() const {
        QVariantList v;
        for (int f : keyFields) v << cur[f];
        v << curRowid;
        return v;
    }

    // A condition of the keyset search: keys 0..j-1 equal to given values and a test
    // on key j (Equal: keys 0..j-1 only).
    enum class Term { Equal, Greater, NotNull, Less, Null };
    struct Cond {
        Term term;
        int j;
        QVariantList args;
    };

    // The conditions that, tried in turn, find the nearest row after (forward) or
    // before the point vals (the first vals.size() order columns) in index order;
    // inclusive takes rows equal to it first. Each condition is an index range, and
    // NULL (which sorts first) is handled, which a row-value comparison would not do.
    std::vector<Cond> Nearest(const QVariantList& vals, bool forward, bool inclusive) const {
        std::vector<Cond> out;
        const auto cond = [&](Term t, int j, bool withValue) {
            Cond c{t, j, vals.mid(0, j)};
            if (withValue) c.args << vals[j];
            return c;
        };
        const int m = int(vals.size());
        if (inclusive) out.push_back(cond(Term::Equal, m, false));
        for (int j = m - 1; j >= 0; --j) {
            const bool null = vals[j].isNull();
            if (forward) {
                out.push_back(null ? cond(Term::NotNull, j, false) : cond(Term::Greater, j, true));
            } else if (!null) {
                out.push_back(cond(Term::Less, j, true));
                if (j + 1 < keys.size()) out.push_back(cond(Term::Null, j, false));   // the rowid is never NULL
            }
        }
        return out;
    }

    // SQL texts of the conditions and probes, built once per index.
    QHash<int, QString> whereSql, probeSql;
    QString orderAsc, orderDesc;

    const QString& Where(const Cond& c) {
        const int key = int(c.term) * 64 + c.j;
        auto it = whereSql.constFind(key);
        if (it != whereSql.constEnd()) return *it;
        QStringList parts;
        for (int i = 0; i < c.j; ++i) parts << keys[i] + " IS ?";
        switch (c.term) {
        case Term::Equal: break;
        case Term::Greater: parts << keys[c.j] + " > ?"; break;
        case Term::NotNull: parts << keys[c.j] + " IS NOT NULL"; break;
        case Term::Less: parts << keys[c.j] + " < ?"; break;
        case Term::Null: parts << keys[c.j] + " IS NULL"; break;
        }
        return *whereSql.insert(key, parts.isEmpty() ? QString("1") : parts.join(" AND "));
    }

    QString ProbeSql(const Cond& c, bool forward, const QString& extra) {
        const auto build = [&] {
            return "SELECT " + selectCols + " FROM " + QuoteName(source) + " WHERE (" + Where(c) + ")" + extra +
                   " ORDER BY " + (forward ? orderAsc : orderDesc) + " LIMIT 1";
        };
        if (!extra.isEmpty()) return build();
        const int key = (int(c.term) * 64 + c.j) * 2 + forward;
        auto it = probeSql.constFind(key);
        return it != probeSql.constEnd() ? *it : *probeSql.insert(key, build());
    }

    void SetKeys(const QStringList& cols) {
        keys.clear();
        keyFields.clear();
        for (const QString& c : cols) {
            keys << QuoteName(c);
            keyFields.push_back(IndexOrThrow(c));
        }
        keys << "rowid";
        orderAsc = keys.join(", ");
        orderDesc = keys.join(" DESC, ") + " DESC";
        whereSql.clear();
        probeSql.clear();
    }

    // Runs the conditions in turn and moves to the first row found; extraSql (with one
    // parameter, extraArg) narrows every condition.
    bool Probe(const std::vector<Cond>& conds, bool forward, const QString& extraSql = {},
               const QVariant& extraArg = {}) {
        Database& d = Db();
        for (const Cond& c : conds) {
            QVariantList args = c.args;
            if (!extraSql.isEmpty()) args << extraArg;
            auto s = d.Prepare(ProbeSql(c, forward, extraSql.isEmpty() ? QString() : " AND " + extraSql), args);
            if (s.Step()) {
                TakeRow(s);
                return true;
            }
        }
        return false;
    }

    void TableFirst(bool forward) {
        mode = Mode::None;
        if (!Probe(Nearest({}, forward, true), forward)) {
            bof = eof = true;
            deleted = false;
        }
    }

    void TableStep(bool forward) {
        mode = Mode::None;
        if (forward ? eof : bof) return;
        if (forward ? bof : eof) return TableFirst(forward);
        if (Probe(Nearest(CurrentKeys(), forward, false), forward)) return;
        deleted = false;
        (forward ? eof : bof) = true;
    }

    int TableCount() {
        Database& d = Db();
        const qint64 changes = Changes();
        if (changes != countedAt) {
            count = d.Scalar("SELECT count(*) FROM " + QuoteName(source)).toInt();
            countedAt = changes;
        }
        return count;
    }

    int TablePosition() {
        if (!onRow()) return -1;
        int before = 0;
        for (const Cond& c : Nearest(CurrentKeys(), false, false))
            before += Db().Scalar("SELECT count(*) FROM " + QuoteName(source) + " WHERE " + Where(c), c.args).toInt();
        return before;
    }

    // ---- moves for both kinds

    void MoveFirst() { table() ? TableFirst(true) : Goto(0); }
    void MoveLast() { table() ? TableFirst(false) : Goto(size() - 1); }
    void MoveNext() {
        if (table()) return TableStep(true);
        if (eof) return;
        Goto(bof ? 0 : deleted ? pos : pos + 1);
    }
    void MovePrevious() {
        if (table()) return TableStep(false);
        if (bof) return;
        Goto(eof ? size() - 1 : pos - 1);
    }

    // ---- editing

    // The slot of a field about to be set, after the checks every setter makes.
    Q_ALWAYS_INLINE Slot& Settable(int pos) {
        if (unsigned(pos) >= fieldCount || mode == Mode::None || !writable[size_t(pos)]) [[unlikely]]
            RefuseSet(pos);
        dirty[size_t(pos)] = 1;
        return edits[size_t(pos)];
    }
    [[noreturn]] Q_NEVER_INLINE void RefuseSet(int pos) const;

    void RequireUpdatable() const {
        if (base.isEmpty()) Throw(DbError::NotUpdatable, "This recordset cannot be updated");
    }

    // The INSERT or UPDATE for the fields set, built again only when other fields are set,
    // and those fields in the order of its parameters.
    Q_ALWAYS_INLINE const QString& WriteSql(bool insert, const std::vector<int>*& fields) {
        const std::vector<char>& mask = insert ? insertMask : updateMask;
        const QString& sql = insert ? insertSql : updateSql;
        fields = insert ? &insertFields : &updateFields;
        if (sql.isEmpty() || mask != dirty) [[unlikely]] BuildWriteSql(insert);
        return sql;
    }
    Q_NEVER_INLINE void BuildWriteSql(bool insert) {
        std::vector<char>& mask = insert ? insertMask : updateMask;
        QString& sql = insert ? insertSql : updateSql;
        std::vector<int>& order = insert ? insertFields : updateFields;
        {
            QStringList cols;
            order.clear();
            for (int i = 0; i < int(names.size()); ++i)
                if (dirty[i]) {
                    cols << QuoteName(origins[i]);
                    order.push_back(i);
                }
            const QString table = QuoteName(base);
            if (!insert) sql = "UPDATE " + table + " SET " + cols.join(" = ?, ") + " = ? WHERE rowid = ?";
            else if (cols.isEmpty()) sql = "INSERT INTO " + table + " DEFAULT VALUES";
            else
                sql = "INSERT INTO " + table + " (" + cols.join(", ") + ") VALUES (" +
                      QStringList(cols.size(), "?").join(", ") + ")";
            mask = dirty;
        }
    }

    // Whether the block still shows the database as it is.
    bool BlockFresh() const { return lazy && block.start >= 0 && block.changes == Changes(); }

    void Update() {
        if (mode == Mode::None) Throw(SQLITE_MISUSE, "Update without Edit or AddNew");
        Database& d = Db();
        // The recordset's own change keeps its block: the row written is read again alone.
        const bool fresh = BlockFresh();
        // The values set go straight from the edit buffer into the statement.
        const auto write = [&](bool insert) {
            const std::vector<int>* fields = nullptr;
            const QString& sql = WriteSql(insert, fields);
            const auto bind = [&](sqlite3_stmt* s, detail::CachedStatement* keep) {
                const size_t n = fields->size() + (insert ? 0 : 1);
                if (!keep || keep->bound.size() <= n) {   // a statement for this use only
                    int at = 1;
                    for (const int i : *fields) edits[size_t(i)].Bind(s, at++, keep);
                    if (!insert) sqlite3_bind_int64(s, at, curRowid);
                    return;
                }
                // A value bound already, row after row (a column's one text, the dive a
                // sample belongs to), is not bound again.
                using Bound = detail::CachedStatement::Bound;
                Bound* const b = keep->bound.data();
                if (!keep->boundKnown) std::fill_n(b, keep->bound.size(), Bound{});
                keep->boundKnown = false;   // until every parameter is bound and noted
                const Slot* const values = edits.data();
                const int* const order = fields->data();
                const int count = int(fields->size());
                for (int k = 0; k < count; ++k) values[size_t(order[k])].BindOnto(s, k + 1, *keep, b[k + 1]);
                if (!insert) Slot::BindInteger(s, count + 1, curRowid, b[count + 1]);
                keep->boundKnown = true;
            };
            // Row after row the same statement is the cache's last one: it is used in
            // place, as Lookup and Run would use it, without a statement object each time.
            Database::Cache& cache = *d.cache_;
            detail::CachedStatement* const last = cache.last;
            if (last && !last->inUse && sql.isSharedWith(cache.lastSql)) {
                struct InUse {
                    detail::CachedStatement* e;
                    ~InUse() {
                        sqlite3_reset(e->stmt);
                        if (e->copies) {
                            sqlite3_clear_bindings(e->stmt);
                            e->copies = false;
                            e->boundKnown = false;
                        }
                        e->inUse = false;
                    }
                } use{last};
                last->inUse = true;
                bind(last->stmt, last);
                if (detail::WriteFaultDue(last->stmt)) [[unlikely]]
                    Throw(SQLITE_FULL, QStringLiteral("database or disk is full"));
                sqlite3* h = d.handle_;
                int rc;
                while ((rc = sqlite3_step(last->stmt)) == SQLITE_ROW) {
                }
                if (rc != SQLITE_DONE) detail::Fail(h, rc, sql);
                d.recordsAffected_ = sqlite3_changes(h);   // an INSERT or UPDATE: its own rows
                return;
            }
            auto s = d.Lookup(sql);
            bind(s.get(), s.entry());
            d.Run(s);
        };
        if (mode == Mode::Add) {
            write(true);
            lastModified = sqlite3_last_insert_rowid(d.handle_);
            if (lazy) rowids.push_back(lastModified);
        } else {
            if (std::find(dirty.begin(), dirty.end(), 1) != dirty.end()) write(false);
            lastModified = curRowid;
            if (table()) Reread();
            else if (fresh && block.covers(pos)) Read(-1, pos);
        }
        if (fresh) block.changes = Changes();
        mode = Mode::None;
    }

    // Reads the current row of a table-type recordset again after it was written.
    void Reread() {
        auto s = Db().Prepare("SELECT " + selectCols + " FROM " + QuoteName(source) + " WHERE rowid = ?",
                              {curRowid});
        if (s.Step()) TakeRow(s);
        else deleted = true;
    }

    void Delete() {
        RequireUpdatable();
        RequireRow();
        mode = Mode::None;
        const bool fresh = BlockFresh();
        Db().Execute("DELETE FROM " + QuoteName(base) + " WHERE rowid = ?", {curRowid});
        if (lazy) {
            rowids.erase(rowids.begin() + pos);
            if (fresh) {
                if (block.covers(pos)) {
                    const int j = pos - block.start;
                    block.present.erase(block.present.begin() + j);
                    for (auto& col : block.cols)
                        if (!col.empty()) col.erase(col.begin() + j);
                    --block.n;
                } else if (pos < block.start) {
                    --block.start;
                }
                block.changes = Changes();
            }
        }
        deleted = true;
    }

    // ---- finding

    bool Find(const QString& column, const QVariant& value, bool fromStart) {
        const int col = IndexOrThrow(column);
        if (!fromStart && eof) return false;
        if (table()) {
            // A probe moves only when it finds a row, so a miss leaves the position as it was.
            const bool after = !fromStart && (onRow() || deleted);
            if (!Probe(after ? Nearest(CurrentKeys(), true, false) : Nearest({}, true, true), true,
                       QuoteName(names[col]) + " = ?", value))
                return false;
            mode = Mode::None;
            return true;
        }
        const int n = size();
        const int start = fromStart || bof ? 0 : deleted ? pos : pos + 1;
        if (lazy && !origins[col].isEmpty()) {
            QSet<qint64> hits;
            auto s = Db().Prepare("SELECT rowid FROM " + QuoteName(source) + " WHERE " + QuoteName(origins[col]) + " = ?",
                                  {value});
            while (s.Step()) hits.insert(s.Int(0));
            for (int i = start; i < n; ++i)
                if (hits.contains(rowids[i])) return Goto(i), true;
            return false;
        }
        for (int i = start; i < n; ++i) {
            const QVariant* v = Value(i, col);
            if (v && SameValue(*v, value)) return Goto(i), true;
        }
        return false;
    }

    // ---- index and seek

    void SetIndex(const QString& name) {
        if (!table()) Throw(SQLITE_MISUSE, "Only a table-type recordset has an index");
        Database& d = Db();
        QStringList cols;
        if (!name.isEmpty()) {
            const QString idx =
                d.Scalar("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE "
                         "AND (name = ?2 COLLATE NOCASE OR name = (?1 || '_' || ?2) COLLATE NOCASE) "
                         "ORDER BY name = ?2 COLLATE NOCASE DESC LIMIT 1",
                         {source, name})
                    .toString();
            if (!idx.isEmpty()) {
                auto s = d.Prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {idx});
                while (s.Step()) {
                    if (s.Value(0).isNull()) Throw(DbError::NoSuchIndex, "The index orders by an expression: " + name);
                    cols << s.Value(0).toString();
                }
            } else {
                const QString pk =
                    d.Scalar("SELECT value FROM tydra_meta WHERE name = ?", {"pk:" + source.toUpper()}).toString();
                if (name.compare(pk, Qt::CaseInsensitive) == 0 || name.compare("PrimaryKey", Qt::CaseInsensitive) == 0) {
                    auto s = d.Prepare("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", {source});
                    while (s.Step()) cols << s.Value(0).toString();
                }
                if (cols.isEmpty()) Throw(DbError::NoSuchIndex, "No such index on " + source + ": " + name);
            }
        }
        SetKeys(cols);
        indexName = name;
        MoveFirst();
    }

    bool Seek(const QString& op, const QVariantList& vals) {
        if (!table()) Throw(SQLITE_MISUSE, "Seek needs a table-type recordset");
        if (indexName.isEmpty()) Throw(DbError::NoSuchIndex, "Seek without a current index");
        if (vals.isEmpty() || vals.size() > keys.size() - 1)
            Throw(SQLITE_RANGE, QString("Seek takes 1 to %1 key values").arg(keys.size() - 1));
        const QString o = op.trimmed();
        std::vector<Cond> conds;
        bool forward = true;
        if (o == "=") {
            conds = Nearest(vals, true, true);
            conds.resize(1);
        } else if (o == ">=" || o == ">") {
            conds = Nearest(vals, true, o == ">=");
        } else if (o == "<=" || o == "<") {
            // Searches back from the end of the index, so this finds the nearest row below.
            forward = false;
            conds = Nearest(vals, false, o == "<=");
        } else {
            Throw(SQLITE_MISUSE, "Unknown Seek comparison: " + op);
        }
        if (!Probe(conds, forward)) return false;
        mode = Mode::None;
        return true;
    }
};

// ---- Database::OpenRecordset and the public face ----------------------------

std::unique_ptr<Recordset> Database::OpenRecordset(const QString& sqlOrTable, RecordsetType type,
                                                   const QVariantList& params) {
    CheckOpen();
    std::unique_ptr<Recordset> rs(new Recordset(*this, type));
    if (type == RecordsetType::Table) {
        rs->d->OpenTable(sqlOrTable.trimmed());
    } else {
        rs->d->OpenQuery(sqlOrTable, params);
    }
    return rs;
}

Recordset::Recordset(Database& db, RecordsetType type) : d(std::make_unique<Impl>()), type_(type) {
    d->db = &db;
    d->alive = db.cache_;
    d->type = type;
}

Recordset::~Recordset() = default;

bool Recordset::updatable() const { return !d->base.isEmpty(); }
bool Recordset::IsEOF() const { return d->eof; }
bool Recordset::IsBOF() const { return d->bof; }
void Recordset::MoveFirst() { d->MoveFirst(); }
void Recordset::MoveLast() { d->MoveLast(); }
void Recordset::MoveNext() { d->MoveNext(); }
void Recordset::MovePrevious() { d->MovePrevious(); }

void Recordset::Move(int rows) {
    if (!d->table()) {
        if (rows == 0) return;
        const int from = d->bof ? -1 : d->eof ? d->size() : (d->deleted && rows > 0) ? d->pos - 1 : d->pos;
        return d->Goto(from + rows);
    }
    for (int i = 0; i < std::abs(rows); ++i) rows > 0 ? d->MoveNext() : d->MovePrevious();
}

int Recordset::RecordCount() const { return d->table() ? d->TableCount() : d->size(); }

void Recordset::ReadWholeRows() { d->wholeRows = true; }

const std::vector<qint64>* Recordset::Rowids() const { return d->lazy ? &d->rowids : nullptr; }

int Recordset::AbsolutePosition() const {
    if (d->table()) return d->TablePosition();
    return d->onRow() ? d->pos : -1;
}

void Recordset::SetAbsolutePosition(int pos) {
    if (pos < 0 || pos >= RecordCount()) Throw(SQLITE_RANGE, QString("No row at position %1").arg(pos));
    if (!d->table()) return d->Goto(pos);
    auto s = d->Db().Prepare("SELECT " + d->selectCols + " FROM " + QuoteName(d->source) + " ORDER BY " +
                                 d->orderAsc + " LIMIT 1 OFFSET ?",
                             {pos});
    d->mode = Impl::Mode::None;
    if (s.Step()) d->TakeRow(s);
}

int Recordset::FieldCount() const { return int(d->names.size()); }

QString Recordset::FieldName(int pos) const {
    if (pos < 0 || pos >= d->names.size()) Throw(DbError::NoSuchField, QString("No field at position %1").arg(pos));
    return d->names[pos];
}

int Recordset::FieldIndex(const QString& name) const { return d->Index(name); }
QVariant Recordset::Field(const QString& name) const { return d->Field(d->IndexOrThrow(name)); }
QVariant Recordset::Field(int pos) const { return d->Field(pos); }

void Recordset::Edit() {
    d->RequireUpdatable();
    d->editRow = d->CurrentRow();
    d->edits.resize(d->names.size());
    d->dirty.assign(d->names.size(), 0);
    d->mode = Impl::Mode::Edit;
}

void Recordset::AddNew() {
    d->RequireUpdatable();
    // The slots keep the last row's values: only the fields marked set are read.
    const size_t n = size_t(d->names.size());
    if (d->edits.size() != n) d->edits.resize(n);
    if (d->dirty.size() != n) d->dirty.assign(n, 0);
    else std::fill(d->dirty.begin(), d->dirty.end(), 0);
    d->mode = Impl::Mode::Add;
}

int Recordset::Position(const QString& name) const { return d->IndexOrThrow(name); }

// Why a field cannot be set, in the order the checks are made.
void Recordset::Impl::RefuseSet(int pos) const {
    if (pos < 0 || pos >= int(writable.size())) Throw(DbError::NoSuchField, QString("No field at position %1").arg(pos));
    if (mode == Mode::None) Throw(SQLITE_MISUSE, "SetField without Edit or AddNew");
    Throw(DbError::NotUpdatable, "The field is computed: " + names[pos]);
}

void Recordset::SetField(const QString& name, const QVariant& value) { SetField(d->IndexOrThrow(name), value); }
void Recordset::SetField(int pos, const QVariant& value) { d->Settable(pos).Set(value); }
void Recordset::SetField(const QString& name, QVariant&& value) { SetField(d->IndexOrThrow(name), std::move(value)); }
void Recordset::SetField(int pos, QVariant&& value) { d->Settable(pos).Take(value); }
void Recordset::SetInteger(int pos, qlonglong value) { d->Settable(pos).SetInteger(value); }
void Recordset::SetReal(int pos, double value) { d->Settable(pos).SetReal(value); }
void Recordset::SetText(int pos, const QString& text) { d->Settable(pos).SetText(text); }

void Recordset::Update() {
    d->Update();
    lastModified_ = d->lastModified;
}

void Recordset::CancelUpdate() { d->mode = Impl::Mode::None; }
void Recordset::Delete() { d->Delete(); }

bool Recordset::FindFirst(const QString& column, const QVariant& value) {
    noMatch_ = !d->Find(column, value, true);
    return !noMatch_;
}

bool Recordset::FindNext(const QString& column, const QVariant& value) {
    noMatch_ = !d->Find(column, value, false);
    return !noMatch_;
}

void Recordset::SetIndex(const QString& indexName) { d->SetIndex(indexName); }

bool Recordset::Seek(const QString& op, const QVariantList& keys) {
    noMatch_ = !d->Seek(op, keys);
    return !noMatch_;
}

void Recordset::Requery() {
    if (d->table()) return d->MoveFirst();
    d->Load();
}

}  // namespace db
