/*
 * Copies one diver's dives from an older Access log into a log of this program, and lists the
 * divers there are to choose from. The listing counts importable HEADER rows per PERSONS entry.
 * The import then runs in a fixed order: choose the log's name, create or open its working copy,
 * add the diver and licences, add the buddies, stage the BODY samples in a temporary SQLite store,
 * and add dive after dive. All writes go to the working copy inside one outer transaction, not to
 * the .dlg file itself. Flags set when the name is chosen tell the cleanup which files this run
 * created and may therefore delete.
 */
#include "exchange/access_import.h"

#include "common/dates_times.h"
#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "exchange/access_reader.h"
#include "logstore/log_connection.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "navigation/lifetime_numbering.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/db_internal.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <sqlite3.h>

using Global_Functions::GetText;

namespace exchange {

namespace {

// Only HEADER rows with one of these unit codes are counted or imported. The diver list and the
// import apply the same test, so a diver is listed only when the import would find dives for them.
constexpr std::int64_t kModels[] = {6580, 6577, 6578, 6585, 6669, 6590, 6674, 6675, 6676, 6680};
// Memo files larger than this are not read into a dive.
constexpr qint64 kMaxMemoBytes = 1024 * 1024;

// Every person added to USERINFO gets a value in each of these columns, so none is left null: a
// single space for the diver, an empty string for a buddy.
const char* const kContactColumns[] = {"ADDRESS1", "ADDRESS2", "CITY",         "STATE",     "ZIPCODE",   "COUNTRY",
                                       "HOME",     "EMAIL",    "CONTACTNAME",  "CONTACTPHONE", "PHYSICIAN", "MEDPHONE",
                                       "INSURANCE", "POLICY",  "BLOODTYPE",    "ALLERGIES"};

void SystemMessage(const QString& text, int style, int titleNo) {
    platform::SystemMessage(text, style, GetText(titleNo));
}

QString Connect(const QString& password) { return QStringLiteral(";PWD=") + password; }

constexpr int kNothingImportedText = 6875;

// What a failed write of the import means for the diver, in words rather than the
// database's own message.
QString FailureWords(const db::DbError& e) {
    // SQLite's extended result codes keep the primary code in their low byte, so the mask lets one
    // case cover a whole family: a unique-constraint failure, 2067, is 8 * 256 + 19 and becomes
    // 19, SQLITE_CONSTRAINT.
    switch (e.code() & 0xff) {
        case SQLITE_FULL:
            return GetText(6872);
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
            return GetText(6873);
        default:
            return GetText(6874);
    }
}

// A number from the older log, or null when the value is none.
QVariant Num(const QVariant& v) {
    // Null, text that is no number, infinity and NaN all come out as an invalid QVariant, so
    // callers need only one test for a missing value.
    if (v.isNull()) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return {};
    // Whole numbers are kept as integers, whatever numeric type the reader delivered: 12.0 becomes
    // 12, while 12.5 stays a double. Ids and codes are therefore stored and compared as integers.
    return d == double(qint64(d)) ? QVariant(qint64(d)) : QVariant(d);
}
// Treats a missing value as 0. This suits flags and filters: a HEADER row with no DELETED value
// counts as not deleted. Where null must stay apart from 0, Num is used instead.
double NumOr0(const QVariant& v) {
    const QVariant n = Num(v);
    return n.isNull() ? 0.0 : n.toDouble();
}

// Two spellings of a path match if they are equal once made absolute, or if they resolve to the
// same existing file through links. The canonical path is empty for a file that does not exist, so
// it is tested first; otherwise two missing files would count as the same one. An empty name
// matches nothing.
bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).absoluteFilePath(), cb = QFileInfo(b).absoluteFilePath();
    const QString ra = QFileInfo(a).canonicalFilePath(), rb = QFileInfo(b).canonicalFilePath();
    return ca == cb || (!ra.isEmpty() && ra == rb);
}

// Keeps UnitFlag at a value while it lives.
struct UnitFlagAs {
    // The destructor puts the old value back on every way out of the scope, exceptions included,
    // so a failed write cannot leave the global flag changed for the rest of the program.
    explicit UnitFlagAs(std::uint8_t v) : saved(Globals::UnitFlag) { Globals::UnitFlag = v; }
    ~UnitFlagAs() { Globals::UnitFlag = saved; }
    std::uint8_t saved;
};

// The possessive goes first and as a whole, so "Bob's Reef" becomes "Bob Reef". If single
// apostrophes were removed first, the s would stay behind as "Bobs Reef". Other apostrophes are
// simply dropped: "O'Neil" becomes "ONeil".
QString RemoveApostrophes(QString s) {
    s.replace(QLatin1String("'s"), QString(), Qt::CaseInsensitive);
    s.remove(QLatin1Char('\''));
    return s;
}

// Accepts year/month/day with a four-character year and a day that exists. "2004/2/29" passes, as
// month and day need no leading zero; "2003/2/29" fails as no real date, and "04/02/13" fails on
// its short year.
bool IsStoredDate(const QString& s) {
    const QStringList p = s.split(QLatin1Char('/'));
    if (p.size() != 3) return false;
    bool a, b, c;
    const QDate d(p[0].toInt(&a), p[1].toInt(&b), p[2].toInt(&c));
    return a && b && c && p[0].size() == 4 && d.isValid();
}

}  // namespace

bool IsOlderImportModel(std::int64_t unitCode) {
    return std::find(std::begin(kModels), std::end(kModels), unitCode) != std::end(kModels);
}

// ---- conversions ---------------------------------------------------------------------

std::int16_t To_Minutes(const QString& text) {
    // Reads fixed positions of an hh:mm:ss text: hours at 0, minutes at 3, seconds from the last
    // two characters. A started minute counts as a full one, so "01:05:30" gives 5 + 1 = 6
    // minutes, then 1 * 60 + 6 = 66.
    auto at = [&](int pos, int len) { return int(Runtime::Val(QStringView(text).mid(pos, len))); };
    const int hours = at(0, 2);
    int minutes = at(3, 2);
    const int seconds = text.size() >= 2 ? int(Runtime::Val(QStringView(text).right(2))) : at(0, 2);
    if (seconds > 0) minutes += 1;
    if (hours > 0) minutes = hours * 60 + minutes;
    return std::int16_t(std::clamp(minutes, -32768, 32767));
}

// The older codes move up by one, which frees 0 to mean none: 0 becomes 1, 1 becomes 2, and a
// missing or other code becomes 0. When the log has a DATATYPE column, Dives copies samples only
// for a result above 0.
std::uint8_t To_DataType(const QVariant& code) {
    const QVariant n = Num(code);
    if (n.isNull()) return 0;
    switch (n.toLongLong()) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
    }
}

// The cut to 50 characters comes before the apostrophes are removed, so the result may be shorter
// than 50. To_Location both searches and inserts with this cleaned form, which is what lets a
// second dive at the same place find the first one's row.
QString CleanLocationName(const QString& name) { return RemoveApostrophes(name.left(50)); }

// Dives calls this twice for a dive, once to create buddies and once to link them. Both passes
// must get the same names, or a link would look for a buddy who was stored under another spelling.
QStringList BuddyNames(const QString& text) {
    QString s = RemoveApostrophes(text);
    // All separators become commas before the split, so "Ann; Bob|ann" is cut into three pieces
    // and gives Ann and Bob.
    for (const char* sep : {";", "|", ":"}) s.replace(QLatin1String(sep), QLatin1String(","));
    QStringList names;
    for (const QString& piece : s.split(QLatin1Char(','))) {
        // An empty piece names nobody.
        const QString name = piece.trimmed().left(50);
        // Names that differ only in case count as one and the first spelling is kept, so a buddy
        // written twice in one dive is not linked to it twice.
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive)) names << name;
    }
    return names;
}

// Splits the file into items at commas and line ends and puts each on its own line. The input
// "Wall, north",calm with the first item in quotes gives two lines, Wall, north and calm, because
// a comma inside quotes does not split. An empty field between two commas gives an empty line.
QString ReadMemoItems(const QByteArray& bytes) {
    const QString text = QString::fromLatin1(bytes);
    QString out;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (i >= n) break;
        QString item;
        if (text[i] == u'"') {
            ++i;
            while (i < n && text[i] != u'"') item += text[i++];
            // At the end of the text there is no closing quote to step over: an unclosed quote
            // takes everything that is left as its item. After a closing quote, anything up to the
            // next comma or line end is dropped.
            if (i < n) ++i;  // the closing quote
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') ++i;
        } else {
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') item += text[i++];
            item = item.trimmed();
        }
        // A carriage return followed by a line feed is one line end. Without this extra step the
        // line feed would be read as the end of another, empty item.
        if (i < n && text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        if (i < n) ++i;  // the comma or line end
        out += item + QStringLiteral("\r\n");
    }
    return out;
}

// ---- the diver list --------------------------------------------------------------------

namespace {

// HEADER is read before PERSONS, and each early return leaves the diver list empty with a text
// number saying why. Only a failed read of PERSONS also asks for the dialog to close.
DiverList ListDivers(AccessTables& older) {
    DiverList out;
    AccessTable header, persons;
    try {
        if (!older.HasTable(QStringLiteral("HEADER"))) {
            out.failureText = 5754;
            return out;
        }
        header = older.ReadTable(QStringLiteral("HEADER"));
    } catch (const AccessError& e) {
        out.failureText = e.textNo();
        return out;
    }
    // Dives and AddDive branch on a request flag of the same name: without the column every dive
    // counts as having samples, with it the dive's own code decides.
    out.hasDataTypeColumn = header.Has(QStringLiteral("DATATYPE"));
    try {
        persons = older.ReadTable(QStringLiteral("PERSONS"));
    } catch (const AccessError& e) {
        // A table too large to be read is said as such; any other failure is the
        // older log's missing or damaged diver table.
        out.failureText = e.textNo() == kAccessTooLongText ? kAccessTooLongText : 443;
        out.closeDialog = true;
        return out;
    }
    if (persons.rows.empty()) {
        out.failureText = 432;
        return out;
    }
    std::map<qint64, int> counts;
    for (size_t r = 0; r < header.rows.size(); ++r) {
        const QVariant user = Num(header.Value(r, QStringLiteral("USERID")));
        // A row without a user is left out explicitly, as treating it as 0 would credit its dive
        // to a diver whose id is 0.
        if (user.isNull() || NumOr0(header.Value(r, QStringLiteral("DELETED"))) != 0) continue;
        if (!IsOlderImportModel(qint64(NumOr0(header.Value(r, QStringLiteral("UNITCODE")))))) continue;
        ++counts[user.toLongLong()];
    }
    // Row numbers are sorted instead of the rows, since Value looks cells up by row number. The
    // stable sort keeps divers of the same name in table order.
    std::vector<size_t> order(persons.rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return persons.Value(a, QStringLiteral("NAME")).toString().compare(persons.Value(b, QStringLiteral("NAME")).toString(),
                                                                          Qt::CaseInsensitive) < 0;
    });
    for (size_t r : order) {
        const QVariant user = Num(persons.Value(r, QStringLiteral("USERID")));
        if (user.isNull()) continue;
        const qint64 id = user.toLongLong();
        // The id is narrowed to 32 bits below. Without this test a larger one could wrap onto
        // another diver's number, as 4294967297 would become 1.
        if (id < INT32_MIN || id > INT32_MAX) continue;
        // Looking up an id with no counted dive creates an entry of 0, and the comparison then
        // leaves that person out.
        if (counts[id] > 0) out.divers.push_back({std::int32_t(id), persons.Value(r, QStringLiteral("NAME")).toString()});
    }
    // There are persons but none has an importable dive, which gets another text than the empty
    // PERSONS table above.
    if (out.divers.empty()) out.failureText = 148;
    return out;
}

}  // namespace

DiverList ListAccessDivers(AccessTables& older) {
    try {
        return ListDivers(older);
    } catch (const std::bad_alloc&) {
        // The tables read, but not what is made of them: the same message as a reply
        // too large, and the program goes on.
        DiverList out;
        out.failureText = kAccessTooLongText;
        return out;
    }
}

// The first person in table order whose name matches, ignoring case, and whose id is a number. A
// match without an id does not end the search. A PERSONS table that cannot be read gives the same
// empty result as a name that is not found.
std::optional<std::int32_t> FindDiver(AccessTables& older, const QString& name) {
    try {
        const AccessTable persons = older.ReadTable(QStringLiteral("PERSONS"));
        for (size_t r = 0; r < persons.rows.size(); ++r)
            if (persons.Value(r, QStringLiteral("NAME")).toString().compare(name, Qt::CaseInsensitive) == 0) {
                const QVariant id = Num(persons.Value(r, QStringLiteral("USERID")));
                if (!id.isNull()) return std::int32_t(id.toLongLong());
            }
    } catch (const AccessError&) {
    }
    return std::nullopt;
}

// ---- the import -----------------------------------------------------------------------

namespace {

// Carries a finished message from the step that failed, as only that step knows which text fits.
// It does not derive from std::exception, so Run needs its own catch for it; Run adds the closing
// line that nothing was imported.
struct StepFailure {
    QString message;
};

// The older log's samples, held on disk while the dives are imported: the BODY table
// comes from the reader in chunks of rows, and each chunk goes into a private
// temporary database (SQLite's own, removed when it closes), so a log of any size
// that fits the disk is imported with the memory of one chunk. The samples of a dive
// come back in the order of their PTR, and in table order where PTR ties.
class StagedSamples {
public:
    // The columns of a sample that the import reads, in this order.
    static constexpr const char* kColumns[] = {"DEPTH", "BTIME", "SDEPTH", "ATRM", "TEMP",
                                               "TLBG",  "O2BG",  "VARI",   "NTIME", "VSTATUS"};
    static constexpr int kCount = int(std::size(kColumns));
    // Rows of one chunk of the reader's reply.
    static constexpr size_t kChunkRows = 100'000;

    StagedSamples() {
        if (sqlite3_open_v2("", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            Fail();
        // K holds the older dive id, P the sample's PTR and N its running row number. The sample
        // columns are declared without a type, so SQLite stores each value as it was bound and
        // does not convert it.
        QByteArray sql = "CREATE TABLE S (K INTEGER, P REAL, N INTEGER";
        for (const char* c : kColumns) sql += QByteArray(", ") + c;
        sql += ")";
        Exec(sql.constData());
        // Rollback and crash recovery are given up for speed. Nothing is lost by that, as the
        // store is a temporary copy of the older log and is thrown away whole on any failure.
        Exec("PRAGMA journal_mode = OFF");
        Exec("PRAGMA synchronous = OFF");
        // Pages of the samples of some hundred dives stay in memory while they are read.
        Exec("PRAGMA cache_size = -32768");
        // One transaction spans all chunks and is ended by Seal. Otherwise every inserted row
        // would be a transaction of its own.
        Exec("BEGIN");
        QByteArray insert = "INSERT INTO S VALUES (?, ?, ?";
        for (int i = 0; i < kCount; ++i) insert += ", ?";
        insert += ")";
        Prepare(insert.constData(), &insert_);
    }
    ~StagedSamples() {
        // The statements must go before the connection: sqlite3_close refuses to close while one
        // is still open. Finalizing a null statement does nothing, which covers a store that was
        // never sealed.
        sqlite3_finalize(insert_);
        sqlite3_finalize(select_);
        sqlite3_close(db_);
    }
    StagedSamples(const StagedSamples&) = delete;
    StagedSamples& operator=(const StagedSamples&) = delete;

    void Add(const AccessTable& chunk) {
        // Column positions are looked up anew for each chunk, and a negative one means the column
        // is absent. An absent sample column is stored as null and an absent PTR as 0; without
        // DIVEID no row can be assigned to a dive, so none is kept.
        const int id = chunk.Column(QStringLiteral("DIVEID"));
        const int ptr = chunk.Column(QStringLiteral("PTR"));
        int cols[kCount];
        for (int i = 0; i < kCount; ++i) cols[i] = chunk.Column(QString::fromLatin1(kColumns[i]));
        for (const QVariantList& row : chunk.rows) {
            // Counts on across chunks and also for rows that are skipped, so N follows the order
            // of the whole BODY table and decides where PTR ties.
            ++order_;
            const QVariant key = id >= 0 ? Num(row.value(id)) : QVariant();
            if (key.isNull()) continue;
            sqlite3_bind_int64(insert_, 1, key.toLongLong());
            sqlite3_bind_double(insert_, 2, ptr >= 0 ? NumOr0(row.value(ptr)) : 0.0);
            sqlite3_bind_int64(insert_, 3, order_);
            // Parameters 1 to 3 are K, P and N, so the ten sample values take 4 to 13. They are
            // stored as read; AddSamples turns them into numbers later.
            for (int i = 0; i < kCount; ++i) db::detail::Bind(insert_, 4 + i, cols[i] >= 0 ? row.value(cols[i]) : QVariant());
            const int rc = sqlite3_step(insert_);
            // The statement has to be reset before its parameters can be bound again for the next
            // row.
            sqlite3_reset(insert_);
            if (rc != SQLITE_DONE) Fail();
        }
    }
    // Done adding: the samples are found by their dive from here on.
    void Seal() {
        // Call once, after the last Add and before the first Each, since the select is prepared
        // only here. The index is built over the finished table, which is cheaper than updating it
        // on each insert, and its columns serve both the search by dive and the order by PTR and
        // row number.
        Exec("COMMIT");
        Exec("CREATE INDEX SK ON S (K, P, N)");
        QByteArray sql = "SELECT ";
        for (int i = 0; i < kCount; ++i) sql += QByteArray(i ? ", " : "") + kColumns[i];
        sql += " FROM S WHERE K = ? ORDER BY P, N";
        Prepare(sql.constData(), &select_);
    }
    // The samples of the older log's dive id, in order, each as its values in kColumns'
    // order.
    void Each(qint64 dive, const std::function<void(const QVariant* values)>& row) {
        // A callback that throws leaves the previous reading unfinished, so the statement is reset
        // before the new dive id is bound.
        sqlite3_reset(select_);
        sqlite3_bind_int64(select_, 1, dive);
        // The same array is refilled for every row, so the pointer given to the callback holds
        // good only during that call.
        QVariant values[kCount];
        int rc;
        while ((rc = sqlite3_step(select_)) == SQLITE_ROW) {
            for (int i = 0; i < kCount; ++i) values[i] = db::detail::ColumnValue(select_, i);
            row(values);
        }
        sqlite3_reset(select_);
        // Any end other than SQLITE_DONE is a failed read. Taking it for the end of the samples
        // would store a dive with part of its profile missing.
        if (rc != SQLITE_DONE) Fail();
    }

private:
    [[noreturn]] void Fail() {
        // When SQLite cannot even allocate a connection, the handle stays null and there is
        // nothing to ask for a code or message, hence the fixed ones.
        throw db::DbError(db_ ? sqlite3_errcode(db_) : SQLITE_CANTOPEN,
                          QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "cannot open the samples' store"));
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
    }
    void Prepare(const char* sql, sqlite3_stmt** st) {
        if (sqlite3_prepare_v2(db_, sql, -1, st, nullptr) != SQLITE_OK) Fail();
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    qint64 order_ = 0;
};

// One object serves one import. It keeps references to the older log, the request and the host, so
// all three must outlive Run, and it remembers which files it created so that Undo can tell them
// from files that were already there.
class MdbImport {
public:
    MdbImport(AccessTables& older, const MdbImportRequest& req, MdbImportHost& host)
        : older_(older), req_(req), host_(host) {}

    MdbImportResult Run() {
        MdbImportResult out;
        // No file has been created when the user gives no name, so this way out needs no Undo.
        if (!ChooseLog(out)) return out;
        out.logPath = path_;
        if (!OpenWorkingCopy()) {
            SystemMessage(GetText(159), 16, 280);
            Undo();
            return out;
        }
        // The whole import is one transaction: a failure at any write, or a stop, leaves
        // the log as it was before (and a log or working copy this import made is gone).
        const auto fail = [&](const QString& message) {
            // An exception skips the places where Dives clears the busy flag, so it is cleared
            // here, before the message box opens.
            Globals_IsBusy(false);
            Undo();   // closing the connection rolls the transaction back
            SystemMessage(message + QStringLiteral("\n") + GetText(kNothingImportedText), 16, 280);
            out.kind = MdbImportResult::Failed;
            return out;
        };
        try {
            // The smaller transactions opened in CreateNewUser and Dives all lie within this one.
            log_->BeginTrans();
            CreateNewUser();
            Dives(out);
            // A cancelled import is left uncommitted, and Undo below closes the connection.
            // Finding no dives is not a failure: the diver's entry and licences are committed, and
            // only the success message is left out.
            if (out.kind != MdbImportResult::Cancelled) log_->CommitTrans();
        } catch (const StepFailure& f) {
            return fail(f.message);
        } catch (const std::bad_alloc&) {
            // What was held is freed on the way here; the diver reads why in words.
            return fail(GetText(291) + QStringLiteral(" 3.\n") + GetText(kAccessTooLongText));
        } catch (const db::DbError& e) {
            return fail(GetText(291) + QStringLiteral(" 7.\n") + FailureWords(e));
        } catch (const std::exception& e) {
            return fail(GetText(291) + QStringLiteral(" 3.\n") + Global_Functions::UnexpectedFailureText(e));
        }
        if (out.kind == MdbImportResult::Cancelled) {
            Undo();
            return out;
        }
        // The working copy is closed before the message box, so it is not held open while the user
        // reads.
        log_.reset();
        if (out.kind == MdbImportResult::Done) SystemMessage(GetText(365), 48, 348);
        return out;
    }

private:
    // The new log's name and files. Nothing that exists is replaced without the
    // user's word, and the log open in the main window is never touched.
    bool ChooseLog(MdbImportResult& out) {
        // Each refusal goes round the loop again with the user's last answer as the new proposal.
        // Only an accepted name or an empty one ends it.
        QString proposed = req_.diverName;
        for (;;) {
            const QString name = host_.AskLogName(proposed);
            if (name.isEmpty()) {
                out.kind = MdbImportResult::NoName;
                return false;
            }
            proposed = name;
            if (!host_.IsPlainName(name)) {
                SystemMessage(GetText(5757), 16, 348);
                continue;
            }
            const QString logs = platform::ProgramSubDir(QStringLiteral("Logs"));
            QDir().mkpath(logs);
            path_ = QDir(logs).filePath(name + QStringLiteral(".dlg"));
            copy_ = logstore::LogStore::WorkingCopyFor(path_);
            // This test comes before the question about existing files, so no answer there can
            // lead to a log that is in use.
            if (SameFile(path_, host_.OpenLogFile()) || InUse(path_)) {
                SystemMessage(GetText(5756), 16, 348);
                continue;
            }
            const bool logExists = QFileInfo::exists(path_);
            const bool copyExists = QFileInfo::exists(copy_);
            if (logExists || copyExists) {
                // Any answer but 6 goes back to the name question. After a 6, existing files are
                // not replaced: the dives are added to them.
                if (CustomMsg_Function::ShowMessage(GetText(5759), 36, GetText(348)) != 6) continue;
            }
            // These flags decide both what OpenWorkingCopy creates and what Undo may delete. If
            // the log exists but its working copy does not, only the copy is made, and a failure
            // removes the copy and leaves the log.
            madeLog_ = !logExists;
            madeCopy_ = !copyExists;
            return true;
        }
    }

    // A log that another running copy of the program holds open.
    static bool InUse(const QString& log) {
        // The test is an attempt to take the lock. Only the two held outcomes count as in use; any
        // other result lets the name through.
        logstore::LogLock lock;
        const logstore::LogLock::Outcome outcome = lock.TryTake(log);
        return outcome == logstore::LogLock::Outcome::HeldHere || outcome == logstore::LogLock::Outcome::HeldElsewhere;
    }

    // Creates what is missing and then opens the copy. With both files present neither step runs
    // and the existing working copy is opened as it stands. Every exception becomes false, upon
    // which Run shows the message and calls Undo.
    bool OpenWorkingCopy() {
        try {
            if (madeLog_) {
                const QString tpl = platform::ProgramSubDir(QStringLiteral("Tpls")) + QStringLiteral("/Dlg.tpl");
                const platform::FileResult made =
                    platform::ReplaceFileWithCopy(tpl, path_, std::nullopt, platform::WhenTargetExists::Keep);
                if (!made.ok()) return false;
            }
            if (madeCopy_) {
                QDir().mkpath(QFileInfo(copy_).absolutePath());
                bool plain = false;
                // Two ways to make the copy: first the log is opened as a database with the old
                // password and compacted under the current one. If that fails, it is taken for an
                // enciphered file, and its bytes are passed through the cipher and written out.
                try {
                    auto old = logstore::OpenLogConnection(path_, Globals::OldDBPassword, logstore::LogAccess::ReadOnly);
                    old->CompactTo(copy_, Connect(Globals::DBPassword));
                    plain = true;
                } catch (const db::DbError&) {
                    // A partly written copy from the failed attempt must not remain for the second
                    // way.
                    QFile::remove(copy_);
                }
                if (!plain) {
                    const QByteArray bytes = Global_Functions::CipherFileBytes(path_, Globals::FileKeyText);
                    if (!platform::ReplaceFileWith(copy_, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok())
                        return false;
                }
                // What the working copy is made from, as for every working copy: its
                // take-back then knows whether the log was written since.
                logstore::LogStore::RecordSessionBaseOf(path_);
            }
            log_ = logstore::OpenLogConnection(copy_, Globals::DBPassword);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // A stopped or failed start removes what this import made, and only that.
    void Undo() {
        // The connection is closed before its files are deleted, and closing it drops whatever was
        // not committed.
        log_.reset();
        if (madeCopy_) logstore::RemoveWorkingFiles(copy_);
        if (madeLog_) QFile::remove(path_);
    }

    // Also does the work of Add_Licenses_Table: a new log without LICENSES gets the
    // table (DBUpdate::CreateLicensesTable) before the diver's cards are copied.
    void CreateNewUser() {
        const UnitFlagAs imperial(1);
        try {
            QStringList cols = {QStringLiteral("NAME"), QStringLiteral("USERTYPE")};
            // The diver is stored with USERTYPE 1 and buddies with 4, which is how BuddyId keeps
            // from taking the diver for a buddy of the same name.
            QVariantList values = {req_.diverName, 1};
            for (const char* c : kContactColumns) {
                cols << QString::fromLatin1(c);
                values << QStringLiteral(" ");
            }
            // One placeholder per column: with 2 + 16 = 18 columns, "?," is repeated 17 times and
            // the last "?" closes the list.
            log_->Execute(QStringLiteral("INSERT INTO USERINFO (") + cols.join(QLatin1Char(',')) +
                              QStringLiteral(") VALUES (") + QStringLiteral("?,").repeated(cols.size() - 1) +
                              QStringLiteral("?)"),
                          values);
        } catch (const db::DbError& e) {
            throw StepFailure{GetText(703) + QLatin1Char('\n') + FailureWords(e)};
        }
        // Licences are optional. An older log without the table, or with one that cannot be read,
        // still has its dives imported; only a failed write to the new log stops the import.
        if (!older_.HasTable(QStringLiteral("LICENSES"))) return;
        AccessTable cards;
        try {
            cards = older_.ReadTable(QStringLiteral("LICENSES"));
        } catch (const AccessError&) {
            return;
        }
        try {
            if (!log_->TableExists(QStringLiteral("LICENSES"))) DBUpdate::CreateLicensesTable(*log_);
            db::Transaction trans(*log_);
            for (size_t r = 0; r < cards.rows.size(); ++r) {
                if (NumOr0(cards.Value(r, QStringLiteral("USERID"))) != req_.userId) continue;
                log_->Execute(QStringLiteral("INSERT INTO LICENSES (USERID, DATES, LEVELS, AGENCY, INSTRUCTOR) "
                                             "VALUES (0, ?, ?, ?, ?)"),
                              {Global_Functions::ToStoredDate(cards.Value(r, QStringLiteral("Date")).toString()).left(10),
                               cards.Value(r, QStringLiteral("Level")), cards.Value(r, QStringLiteral("agency")),
                               cards.Value(r, QStringLiteral("instructor"))});
            }
            trans.Commit();
        } catch (const db::DbError& e) {
            throw StepFailure{GetText(159) + QLatin1Char('\n') + FailureWords(e)};
        }
    }

    // Finds the place by its cleaned name and adds it only when there is none, so several dives at
    // one place share a row. If the log already holds the name more than once, the lowest LOCID is
    // used.
    QVariant To_Location(const QString& raw) {
        const QString name = CleanLocationName(raw);
        QVariant id = log_->Scalar(QStringLiteral("SELECT LOCID FROM LOCATIONS WHERE LOCATIONNAME = ? ORDER BY LOCID LIMIT 1"),
                                   {name});
        if (id.isNull()) {
            log_->Execute(QStringLiteral("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES (?)"), {name});
            id = log_->LastInsertId();
        }
        return id;
    }

    QVariant BuddyId(const QString& name) {
        return log_->Scalar(
            QStringLiteral("SELECT USERID FROM USERINFO WHERE NAME = ? AND USERTYPE = 4 ORDER BY USERID LIMIT 1"), {name});
    }

    // A memo cell names a file and the file's content becomes the dive's memo. A missing,
    // oversized or unreadable file gives an empty memo and does not stop the import.
    QString Memo(const QString& memo) {
        if (memo.size() <= 3) return {};
        // The path ends at the first asterisk: C:\Logs\dive12.txt*3 gives C:\Logs\dive12.txt. Its
        // backslashes are turned round next, because Qt splits at them only on Windows, and
        // fileName then returns dive12.txt.
        QString file = memo.section(QLatin1Char('*'), 0, 0);
        file.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Only the file's name counts: it is looked for beside the older log.
        const QString baseName = QFileInfo(file).fileName();
        if (baseName.isEmpty()) return {};
        QString path = QDir(req_.sourceFolder).filePath(baseName);
        if (!QFileInfo(path).isFile()) path = host_.FindMemoFile(baseName, req_.sourceFolder);
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || info.size() > kMaxMemoBytes) return {};
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        // The limit is given again for the read, as the file could have grown since its size was
        // checked.
        return ReadMemoItems(f.read(kMaxMemoBytes));
    }

    // Also does the work of AddBuddy (before the dive loop, every buddy the diver's dives
    // name joins USERINFO) and of UpdateBuddies (each added dive's BUDDIES links).
    void Dives(MdbImportResult& out) {
        AccessTable header;
        try {
            header = older_.ReadTable(QStringLiteral("HEADER"));
        } catch (const AccessError& e) {
            throw StepFailure{GetText(291) + QStringLiteral(" 3.\n") + GetText(e.textNo())};
        }
        std::vector<size_t> rows;
        // The same three tests as in the diver list: this diver, not deleted, a known model. Only
        // row numbers are collected, as the cells stay in the header table.
        for (size_t r = 0; r < header.rows.size(); ++r) {
            if (NumOr0(header.Value(r, QStringLiteral("USERID"))) != req_.userId) continue;
            if (NumOr0(header.Value(r, QStringLiteral("DELETED"))) != 0) continue;
            if (!IsOlderImportModel(qint64(NumOr0(header.Value(r, QStringLiteral("UNITCODE")))))) continue;
            rows.push_back(r);
        }
        // Groups the dives by computer model and serial number, then by dive id. The values are
        // compared as numbers, so dive 9 comes before dive 10, and new lifetime numbers are given
        // out in this order.
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
            for (const char* c : {"UNITCODE", "UNITID", "DIVEID"}) {
                const double x = NumOr0(header.Value(a, QString::fromLatin1(c)));
                const double y = NumOr0(header.Value(b, QString::fromLatin1(c)));
                if (x != y) return x < y;
            }
            return false;
        });
        // The lowest lifetime number is read before any dive is added, so that the final
        // renumbering starts where the log started. A log numbered 101 to 150 starts at 101 again,
        // while an empty one starts at 1.
        const QVariant first = log_->Scalar(QStringLiteral("SELECT MIN(LIFETIMEDIVENO) FROM DIVEDATA"));
        const std::int32_t firstNo = first.isNull() || first.toInt() < 1 ? 1 : first.toInt();
        if (rows.empty()) {
            out.kind = MdbImportResult::NoDives;
            Renumber(firstNo);
            return;
        }
        Globals_IsBusy(true);
        // Every buddy named by the diver's dives, skipped dives included.
        try {
            db::Transaction trans(*log_);
            // The check reads the table these inserts go to, so a buddy named in many dives is
            // found from the second time on and added once.
            for (size_t r : rows)
                for (const QString& name : BuddyNames(header.Value(r, QStringLiteral("BUDDY")).toString()))
                    if (BuddyId(name).isNull()) {
                        QStringList cols = {QStringLiteral("NAME"), QStringLiteral("USERTYPE")};
                        QVariantList values = {name, 4};
                        for (const char* c : kContactColumns) {
                            cols << QString::fromLatin1(c);
                            values << QString();
                        }
                        log_->Execute(QStringLiteral("INSERT INTO USERINFO (") + cols.join(QLatin1Char(',')) +
                                          QStringLiteral(") VALUES (") + QStringLiteral("?,").repeated(cols.size() - 1) +
                                          QStringLiteral("?)"),
                                      values);
                    }
            trans.Commit();
        } catch (const db::DbError& e) {
            throw StepFailure{GetText(155) + QLatin1Char('\n') + FailureWords(e)};
        }
        std::unique_ptr<StagedSamples> samples;
        // A stop asked for while the samples are read ends the reading at the next chunk
        // (a fraction of a second), as a stop between two dives does.
        struct Stopped {};
        try {
            // Created inside the try, so that a store that cannot be opened is reported as a
            // failure of this step.
            samples = std::make_unique<StagedSamples>();
            if (older_.HasTable(QStringLiteral("BODY")))
                older_.ReadChunks(QStringLiteral("BODY"), StagedSamples::kChunkRows, [&](AccessTable& chunk) {
                    // Throwing leaves ReadChunks from inside its callback. The type is local to
                    // this method and is caught just below, so a stop is not mistaken for a
                    // failure.
                    if (!host_.Yield()) throw Stopped{};
                    samples->Add(chunk);
                });
            // Needed even when there is no BODY table, as every later read uses the statement
            // prepared here. Each dive then simply has no samples.
            samples->Seal();
        } catch (const Stopped&) {
            out.kind = MdbImportResult::Cancelled;
            Globals_IsBusy(false);
            return;
        } catch (const AccessError& e) {
            throw StepFailure{GetText(291) + QStringLiteral(" 4.\n") + GetText(e.textNo())};
        } catch (const db::DbError& e) {
            throw StepFailure{GetText(291) + QStringLiteral(" 4.\n") + e.message()};
        }
        // New dives are numbered after the highest one present. In an empty log the maximum is
        // null, which reads as 0, so numbering starts at 1; the next line does the same for
        // negative numbers.
        std::int32_t next = log_->Scalar(QStringLiteral("SELECT MAX(LIFETIMEDIVENO) FROM DIVEDATA")).toInt() + 1;
        if (next < 1) next = 1;
        host_.Progress(0, int(rows.size()));
        int count = 0;
        for (size_t r : rows) {
            if (!host_.Yield()) {
                // Run does not commit after this, so the dives already added in this run are
                // dropped as well.
                out.kind = MdbImportResult::Cancelled;
                Globals_IsBusy(false);
                return;
            }
            // The dives done so far: the bar is full once the last one is stored.
            host_.Progress(count++, int(rows.size()));
            auto v = [&](const char* c) { return header.Value(r, QString::fromLatin1(c)); };
            const QString date = v("DIVEDATE").toString();
            if (!IsStoredDate(date)) {
                ++out.skipped;
                continue;
            }
            const QString diveTime = v("DiveTime").toString();
            // A time such as 10:42 PM is taken apart into 10:42 and PM. The converted form is both
            // stored and used in the duplicate test below, so the two agree when the same log is
            // imported again.
            const QString time = Global_Functions::To24HourTime(diveTime.left(5), diveTime.right(2));
            const QVariant model = Num(v("UNITCODE")), serial = Num(v("UNITID")), diveNo = Num(v("DIVENO"));
            try {
                // A dive with the same number, date, time, model and serial number is already
                // there and is skipped, so importing a log twice does not double its dives. Dives
                // added earlier in this run are seen too.
                if (log_->Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDATA WHERE DIVENO = ? AND DIVEDATE = ? AND "
                                                "DIVETIME = ? AND MODELID = ? AND MODELSERNO = ?"),
                                 {diveNo, date, time, model, serial})
                        .toInt() > 0) {
                    ++out.skipped;
                    continue;
                }
            } catch (const db::DbError& e) {
                throw StepFailure{GetText(291) + QStringLiteral(" 5.\n") + FailureWords(e)};
            }
            const QString memo = Memo(v("MEMO").toString());
            try {
                // The dive's row, its samples and its buddy links are written as one unit.
                db::Transaction trans(*log_);
                const qint64 id = AddDive(r, header, date, time, next, memo);
                const QVariant otherId = Num(v("DIVEID"));
                const bool withSamples = req_.hasDataTypeColumn ? To_DataType(v("DATATYPE")) > 0 : true;
                // Both start from the header's values, and AddSamples changes them through
                // references: a header depth of 18.0 with a sample at 18.6 is stored as 18.6.
                // Without samples the header's values are written as they are.
                double maxDepth = NumOr0(v("MDepth"));
                QVariant minTemp = Num(v("TEMP"));
                if (withSamples && !otherId.isNull())
                    AddSamples(id, *samples, otherId.toLongLong(), model.toLongLong(), NumOr0(v("SNAPSHOT")), maxDepth,
                               minTemp);
                log_->Execute(QStringLiteral("UPDATE DIVEDATA SET MDEPTH = ?, TEMP = ?, MINIMUM = ? WHERE DIVEID = ?"),
                              {maxDepth, minTemp, minTemp, id});
                for (const QString& name : BuddyNames(v("BUDDY").toString())) {
                    const QVariant buddy = BuddyId(name);
                    if (!buddy.isNull() && buddy.toLongLong() > 0)
                        log_->Execute(QStringLiteral("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)"), {id, buddy});
                }
                trans.Commit();
                // Moves on only after a stored dive, so skipped ones leave no gap in the numbers.
                ++next;
                ++out.dives;
            } catch (const db::DbError& e) {
                throw StepFailure{GetText(291) + QStringLiteral(" 6.\n") + FailureWords(e)};
            }
        }
        host_.Progress(count, int(rows.size()));
        Globals_IsBusy(false);
        Renumber(firstNo);
        out.kind = MdbImportResult::Done;
    }

    void Renumber(std::int32_t firstNo) {
        try {
            MDI_Module::RenumberLifetimeDives(*log_, firstNo);
        } catch (const db::DbError& e) {
            throw StepFailure{GetText(291) + QStringLiteral(" 1.\n") + FailureWords(e)};
        }
    }

    // Writes the dive's own row and returns its new id. Values that can be known only from the
    // samples are set to 0 here and filled in by AddSamples.
    qint64 AddDive(size_t r, const AccessTable& header, const QString& date, const QString& time, std::int32_t ltdn,
                   const QString& memo) {
        auto v = [&](const char* c) { return header.Value(r, QString::fromLatin1(c)); };
        // Capped at 600 minutes. BTIME1 below holds the time in seconds and stops at 546 * 60 =
        // 32760, which still fits 16 bits: 45 minutes give 2700, while 600 give 32760.
        const int btime = std::min<int>(To_Minutes(v("BTime").toString()), 600);
        const qint64 model = qint64(NumOr0(v("UNITCODE")));
        QString stime = v("STime").toString();
        // Dashes stand in for digits in some times, so "--:45" becomes "00:45".
        stime.replace(QLatin1Char('-'), QLatin1Char('0'));
        QVariant vari = Num(v("VARI"));
        if (!vari.isNull() && vari.toDouble() > 5) vari = 5;
        // Only model 6669 can set RECVON, and only when a start or end pressure above 0 was
        // recorded.
        const bool recv = model == 6669 && (NumOr0(v("SPSI")) > 0 || NumOr0(v("EPSI")) > 0);
        const QString location = v("LOCATION").toString();
        const QVariant locId = location.isEmpty() ? QVariant() : To_Location(location);
        const std::uint8_t dataType = req_.hasDataTypeColumn ? To_DataType(v("DATATYPE")) : 1;
        QStringList cols;
        QVariantList values;
        // The log's column names are read for the first dive and kept for the rest, as the table
        // does not change during the import.
        if (diveColumns_.isEmpty())
            for (const db::FieldDef& f : log_->Fields(QStringLiteral("DIVEDATA"))) diveColumns_ << f.name.toUpper();
        // Columns of the older program that this log's schema does not keep are left out.
        auto set = [&](const char* c, const QVariant& x) {
            // Name and value are added together or not at all, so the placeholders built below
            // always match the values.
            const QString name = QString::fromLatin1(c);
            if (!diveColumns_.contains(name.toUpper())) return;
            cols << name;
            values << x;
        };
        set("LIFETIMEDIVENO", ltdn);
        set("DIVEDATE", date);
        set("DIVENO", Num(v("DIVENO")));
        set("DIVETIME", time);
        set("BTIME", btime);
        set("BTIME1", btime < 546 ? btime * 60 : 32760);
        set("STIME", stime.left(10));
        set("MDEPTH", Num(v("MDepth")));
        set("TDEPTH", Num(v("TDEPTH")));
        set("AVGDEPTH", 0);
        set("FO2", Num(v("FO2")));
        set("CYLINDERSIZE", 0);
        set("SPSI", Num(v("SPSI")));
        set("EPSI", Num(v("EPSI")));
        // DELETED can be fixed at 0 because deleted rows were filtered out in Dives. DECOMDIVE is
        // replaced by AddSamples when the dive has samples.
        for (const char* c : {"SPSI2", "EPSI2", "SPSI3", "EPSI3", "AIRCONSUMP", "SITEID", "TID1", "TID2", "TID3", "TANK1ON",
                              "TANK2ON", "TANK3ON", "DELETED", "GAUGEDIVE", "DECOMDIVE"})
            set(c, 0);
        set("CUSTDATA5", 10);
        set("VARI", vari);
        set("TEMP", Num(v("TEMP")));
        set("MINIMUM", Num(v("TEMP")));
        set("DATATYPE", dataType);
        set("VIOLATION", Num(v("VIOLATION")));
        set("MEMO", memo);
        if (!locId.isNull()) set("LOCID", locId);
        set("RECVON", recv ? 1 : 0);
        set("RLOWBATT", Num(v("RLOWBATT")));
        set("XLOWBATT", Num(v("XLOWBATT")));
        for (int i = 1; i <= 10; ++i) {
            const QByteArray c = "N" + QByteArray::number(i);
            set(c.constData(), Num(v(c.constData())));
        }
        set("OTUD", Num(v("OTUD")));
        set("OTUS", Num(v("OTUS")));
        set("SNAPSHOT", Num(v("SNAPSHOT")));
        set("MODELID", model);
        set("MODELSERNO", Num(v("UNITID")));
        set("FIRMWAREREV", QStringLiteral("XX"));
        set("LANGUAGE", Num(v("LANGUAGE")));
        log_->Execute(QStringLiteral("INSERT INTO DIVEDATA (") + cols.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                          QStringLiteral("?,").repeated(cols.size() - 1) + QStringLiteral("?)"),
                      values);
        // Must follow the dive's insert directly: another insert in between would change the id
        // returned. A new location is therefore added earlier, before the row is built.
        return log_->LastInsertId();
    }

    void AddSamples(qint64 id, StagedSamples& samples, qint64 otherId, qint64 model, double snapshot, double& maxDepth,
                    QVariant& minTemp) {
        // These three models, with a snapshot of 0, 1 or 2, have their sample times multiplied by
        // 60, so a BTIME of 12 is stored as 720. Other samples keep their value. A missing
        // snapshot was read as 0 and so counts here.
        const bool byDepth = (model == 6577 || model == 6578 || model == 6580) && (snapshot == 0 || snapshot == 1 || snapshot == 2);
        float depthSum = 0;
        bool decompression = false;
        int ordno = 0;
        samples.Each(otherId, [&](const QVariant* values) {
            auto v = [&](const char* c) {
                // Finds a value by its column name in the order Each delivers them. A name that is
                // not in kColumns gives null.
                for (int i = 0; i < StagedSamples::kCount; ++i)
                    if (std::strcmp(StagedSamples::kColumns[i], c) == 0) return values[i];
                return QVariant();
            };
            const double depth = NumOr0(v("DEPTH"));
            const double btime = NumOr0(v("BTIME")) * (byDepth ? 60 : 1);
            // Stored at ten times the older value. A single sample above 0 marks the whole dive as
            // a decompression dive.
            const double sdepth = NumOr0(v("SDEPTH")) * 10;
            QVariant atrm = Num(v("ATRM"));
            if (!atrm.isNull() && atrm.toDouble() > 12) atrm = 12;
            const QVariant temp = Num(v("TEMP"));
            // ORDNO counts from 1 in the order the store returns the samples, so it keeps the
            // sequence even where the older PTR values had gaps or ties.
            log_->Execute(QStringLiteral("INSERT INTO DIVEDETAILS (DIVEID, ORDNO, SWITCHED, TANKNO, LOSTLINK, DEPTH, BTIME, "
                                         "TLBG, O2BG, VARI, TEMP, NTIME, SDEPTH, VSTATUS, ATRM) "
                                         "VALUES (?, ?, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                          {id, ++ordno, depth, btime, Num(v("TLBG")), Num(v("O2BG")), Num(v("VARI")), temp, Num(v("NTIME")),
                           sdepth, Num(v("VSTATUS")), atrm});
            maxDepth = std::max(maxDepth, depth);
            // Samples without a temperature are passed over. If the header had none, the first
            // known one is taken and later ones can only lower it.
            if (!temp.isNull() && (minTemp.isNull() || temp.toDouble() < minTemp.toDouble())) minTemp = temp;
            // The running sum is rounded to single precision after each sample, so the average is
            // worked out in single precision throughout.
            depthSum = Runtime::CSng(double(depthSum) + depth);
            if (sdepth > 0) decompression = true;
        });
        // Without samples the average would divide by zero, so the zeros from AddDive stay.
        if (ordno == 0) return;
        // Depths of 10, 20 and 18 sum to 48 and give an average of 16. Each sample weighs the
        // same, whatever time lies between them.
        log_->Execute(QStringLiteral("UPDATE DIVEDATA SET DECOMDIVE = ?, AVGDEPTH = ? WHERE DIVEID = ?"),
                      {decompression ? 1 : 0, double(depthSum / float(ordno)), id});
    }

    static void Globals_IsBusy(bool busy) { MDI_Module::Nav().IsBusy = busy; }

    AccessTables& older_;
    const MdbImportRequest& req_;
    MdbImportHost& host_;
    QStringList diveColumns_;
    QString path_, copy_;
    // Both stay false until a name is accepted, so an Undo before then would delete nothing.
    bool madeLog_ = false, madeCopy_ = false;
    std::unique_ptr<db::Database> log_;
};

}  // namespace

// Each call builds its own object, so no path or flag carries over from an earlier import.
MdbImportResult ImportMDBtoDLG(AccessTables& older, const MdbImportRequest& request, MdbImportHost& host) {
    return MdbImport(older, request, host).Run();
}

}  // namespace exchange
