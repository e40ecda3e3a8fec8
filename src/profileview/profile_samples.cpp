/*
 * Loads one dive's rows from DIVEDETAILS and turns them into numeric samples for a graph and text
 * cells for a sample table. LoadProfileSamples reads the rows into StoredRow, repairs the times if
 * needed, picks captions and visible columns from model and dive kind, then walks the rows once
 * and adds a ProfileSample and a TextRow for each row it keeps. Those two vectors share one index,
 * so they have to grow together. The TextRows sit in a LoadedTexts object held by the ProfileDive,
 * and Cells builds strings from it only when a row is asked for, with the units and dive facts
 * captured at load.
 */
#include "profileview/profile_samples.h"

#include "navigation/graph_axes.h"

#include "common/alarm_texts.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/program_locale.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/db_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace profileview {

namespace {

using Global_Functions::GetText;

// A stored value as a number: null, or a text holding no number, counts as 0.
double Num(const QVariant& v) {
    if (Runtime::IsNull(v)) return 0;
    try {
        return Runtime::ToNumber(v);
    } catch (const Runtime::ValueError&) {
        // Only a ValueError counts as zero here; another kind of exception goes on to the caller.
        return 0;
    }
}

// Cuts the fraction, then limits the result to the range of T, which has to be an integer type:
// for a byte 255.9 gives 255, 300 gives 255 and -5 gives 0. The limit comes before the cast
// because casting a double outside the range of T is undefined behaviour.
template <typename T>
inline T Clamped(double v) {
    const double lo = double(std::numeric_limits<T>::min());
    const double hi = double(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::trunc(v), lo, hi));
}

// The same for a stored 32-bit integer, without the round trip through double.
template <typename T>
inline T ClampedInt(std::int32_t v) {
    return static_cast<T>(std::clamp<std::int32_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Values beyond 32 bits stop at the nearest limit instead of wrapping. Anything not held as a
// 64-bit integer goes through Num, so null gives 0 and a real loses its fraction (2.9 gives 2).
std::int32_t Long(const QVariant& v) {
    // Stored integers, nearly every sample field, skip the general conversion.
    if (v.typeId() == QMetaType::LongLong)
        return std::int32_t(std::clamp<qlonglong>(v.toLongLong(), std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
    return Clamped<std::int32_t>(Num(v));
}

// Null and a text holding no number are false, because Num makes them 0.
bool IsTrue(const QVariant& v) { return Num(v) != 0; }

bool IsOneOf(std::int32_t id, std::initializer_list<std::int32_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Models whose link column follows the sample's tank.
bool IsLinkModel(std::int32_t model) { return IsOneOf(model, {6766, 6771, 6778, 6871, 6876, 6877}); }
bool AnyTankOn(const DiveFacts& f) { return std::any_of(f.TankOn.begin(), f.TankOn.end(), [](bool on) { return on; }); }

// The last two arguments name the unit of the first: 3600 and 60 for seconds, 60 and 1 for
// minutes. So 3725 seconds leave 125 after one hour and give "1:02", and 135 minutes give "2:15".
QString HoursMinutes(std::int64_t minutesOrSeconds, std::int64_t perHour, std::int64_t perMinute) {
    const std::int64_t hours = minutesOrSeconds / perHour;
    const std::int64_t minutes = (minutesOrSeconds % perHour) / perMinute;
    // The digit arithmetic holds only for 0 to 99. A negative input leaves a negative remainder,
    // which would yield characters that are no digits, so it takes the general formatting below.
    if (minutes >= 0 && minutes < 100)
        return QString::number(hours) + u':' + QChar(u'0' + int(minutes / 10)) + QChar(u'0' + int(minutes % 10));
    return QString::number(hours) + u':' + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'));
}

QString DepthUnit(bool metric) { return metric ? QStringLiteral(" M") : QStringLiteral(" FT"); }

// The PO2 of a gas with that oxygen percentage at a display depth, in ATA with at most
// two decimals (cut, not rounded).
double PartialPressure(double fo2, double depth, bool metric) {
    // The percentage is not divided by 100 first, so p is a hundred times the pressure and the
    // floor cuts at the second decimal: 32 % at 100 feet gives 32 * 133 / 33 = 128.97, then 1.28.
    // The small addend keeps a product that rounding error left just under a whole number from
    // losing a hundredth.
    const double p = !metric ? fo2 * (depth + 33.0) / 33.0 : fo2 * (depth / 10.0 + 1.0);
    return std::floor(p + 1e-9) / 100.0;
}

// One DIVEDETAILS row as read, every value already a number.
struct StoredRow {
    // The row id keeps all 64 bits, as SQLite's rowids do; the other numbers are clamped to 32.
    qint64 rowId;
    std::int32_t ordNo, time, depth, fo2, tlbg, o2bg, vari, atrm, temp, ntime, psi, sdepth, tank, status;
    bool switched, lostLink;
    // A bar graph stored as something other than a 32-bit integer (null, a real, a text,
    // a larger integer) shows that stored form as text (kept apart: see StoredTextKey).
    bool tlbgIsText, o2bgIsText;
};

// The stored texts of bar graphs that are no integers, by row (or sample) and column.
using StoredTexts = std::unordered_map<std::int64_t, QString>;
// The column has to stay below 32 or keys of neighbouring rows would collide: row 2, column 6
// gives 70. The column is the position in the row query, while the row is a query row during
// reading and a sample index once the load has moved the text.
std::int64_t StoredTextKey(std::size_t row, int column) { return std::int64_t(row) * 32 + column; }

// Reads one column the way the database layer gives it and the loader takes it: a stored
// integer straight, anything else (null, real, text) through the general conversion.
// Each column is fetched once and its type and number read from that value: asking the
// statement for the type and then for the number would look the column up twice. (The
// log's connection is used from one thread at a time, so the value needs no lock.)
class RowReader {
public:
    // The statement is borrowed, so it has to outlive the reader and is finalized elsewhere.
    explicit RowReader(sqlite3_stmt* s) : s_(s) {}
    // The value belongs to the statement and is good only until its next step, so it must not be
    // kept across rows.
    sqlite3_value* At(int c) const { return sqlite3_column_value(s_, c); }
    static int Type(sqlite3_value* v) { return sqlite3_value_type(v); }
    static std::int64_t Int64(sqlite3_value* v) { return sqlite3_value_int64(v); }
    std::int64_t Int64(int c) const { return Int64(At(c)); }
    QVariant Value(int c) const { return db::detail::ColumnValue(s_, c); }
    std::int32_t Long(int c) const { return Long(c, At(c)); }
    std::int32_t Long(int c, sqlite3_value* v) const {
        switch (Type(v)) {
        case SQLITE_INTEGER: return ClampedLong(Int64(v));
        case SQLITE_NULL: return 0;
        // The qualified name is needed to reach the free function, which the member of the same
        // name hides.
        default: return profileview::Long(Value(c));
        }
    }
    bool IsTrue(int c) const {
        sqlite3_value* v = At(c);
        switch (Type(v)) {
        case SQLITE_INTEGER: return Int64(v) != 0;
        case SQLITE_NULL: return false;
        default: return profileview::IsTrue(Value(c));
        }
    }
    // A bar graph: its number, and its stored form kept in texts when that is not the
    // number's own text.
    Q_ALWAYS_INLINE void Stored(int c, std::size_t row, std::int32_t& value, bool& isText, StoredTexts& texts) const {
        // An integer that fits needs no text, since its digits can be made again from the number.
        // For a stored 3000000000 the number becomes 2147483647, the two differ, and the digits as
        // stored go into the map.
        sqlite3_value* v = At(c);
        if (Type(v) == SQLITE_INTEGER) {
            const std::int64_t stored = Int64(v);
            value = ClampedLong(stored);
            isText = value != stored;
            if (isText) [[unlikely]] KeepText(c, row, QString::number(stored), texts);
            return;
        }
        StoredOther(c, row, value, isText, texts);
    }
    // The flag is set without comparing, so a text such as "007" is shown as it was stored even
    // though it also yields a number. The flag and the map entry have to be set together, because
    // the table looks the text up on the strength of the flag.
    Q_NEVER_INLINE void StoredOther(int c, std::size_t row, std::int32_t& value, bool& isText,
                                    StoredTexts& texts) const {
        isText = true;
        const QVariant general = Value(c);
        value = profileview::Long(general);
        KeepText(c, row, general.toString(), texts);
    }
    static Q_NEVER_INLINE void KeepText(int c, std::size_t row, const QString& text, StoredTexts& texts) {
        texts[StoredTextKey(row, c)] = text;
    }

private:
    static std::int32_t ClampedLong(std::int64_t v) {
        return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
    }
    sqlite3_stmt* s_;
};

// What the deepest stored DEPTH of the dive is, found while the rows are read: SQLite's
// MAX orders nulls first, numbers by value and any text or blob above every number, so
// only a dive holding such a depth needs the database to tell.
class DeepestDepth {
public:
    // Equal values leave the first one in place. Two integers are compared as integers, which
    // stays exact where doubles no longer tell neighbours apart; once a real is involved both
    // sides are compared as doubles.
    void Add(sqlite3_value* value) {
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL: return;
        case SQLITE_INTEGER: {
            const std::int64_t v = sqlite3_value_int64(value);
            if (kind_ == None || (kind_ == Integer ? v > int_ : double(v) > real_)) Set(v);
            return;
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(value);
            if (kind_ == None || (kind_ == Integer ? v > double(int_) : v > real_)) Set(v);
            return;
        }
        // One text or blob settles the matter for the dive: Set ignores numbers from then on, so
        // Known stays false.
        default: kind_ = Other;
        }
    }
    bool Known() const { return kind_ != Other; }
    // Null when each depth added was null or none was added. The unknown case gives null as well,
    // so ask Known first.
    QVariant Value() const {
        switch (kind_) {
        case Integer: return qlonglong(int_);
        case Real: return real_;
        default: return {};
        }
    }

private:
    void Set(std::int64_t v) {
        // This guard is needed because Add still compares after a text was met: a later integer 50
        // beats the untouched real_ of 0 and would otherwise bring the state back to a number.
        if (kind_ == Other) return;
        kind_ = Integer;
        int_ = v;
    }
    void Set(double v) {
        if (kind_ == Other) return;
        kind_ = Real;
        real_ = v;
    }
    enum Kind { None, Integer, Real, Other } kind_ = None;
    std::int64_t int_ = 0;
    double real_ = 0;
};

// ReadRows fetches by position, so a column added or moved here has to be changed there too.
// Positions 5 and 6 also serve as keys of the stored bar graph texts. The rowid as second sort key
// gives rows with the same ORDNO a fixed order.
constexpr const char* kRowsSql =
    "SELECT ORDNO, BTIME, DEPTH, FO2, SWITCHED, TLBG, O2BG, VARI, ATRM, TEMP, NTIME, "
    "NEWSPSI, SDEPTH, TANKNO, VSTATUS, LOSTLINK, rowid, NOTES FROM DIVEDETAILS WHERE DIVEID = ? "
    "ORDER BY ORDNO ASC, rowid ASC";

// The rows of the dive, read with one prepared statement straight into numbers.
// The rows go into rows, whose room is kept from one dive to the next. notes tells
// whether any row holds something in NOTES: the marks need not look for notes in a dive
// that has none, and most dives have none.
void ReadRows(db::Database& log, std::int32_t diveId, std::vector<StoredRow>& rows, DeepestDepth& deepest,
              StoredTexts& texts, bool& notes) {
    // Checked before the handle is used for preparing the statement.
    if (!log.isOpen()) throw db::DbError(SQLITE_MISUSE, QStringLiteral("The database is closed"));
    sqlite3* h = log.handle();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(h, kRowsSql, -1, &raw, nullptr);
    // Ownership is taken before the result is checked, so the statement is finalized on every way
    // out below, exceptions included.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) db::detail::Fail(h, rc, QString::fromLatin1(kRowsSql));
    sqlite3_bind_int(raw, 1, diveId);
    const RowReader c(raw);
    // Only the rows and the notes flag start afresh here. The deepest depth and the texts
    // accumulate, so the caller has to pass new ones for each dive.
    rows.clear();
    notes = false;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        // The index of the row about to be added, which keys its stored texts.
        const std::size_t at = rows.size();
        StoredRow& r = rows.emplace_back();
        r.ordNo = c.Long(0);
        r.time = c.Long(1);
        // The same fetched value feeds both uses. The deepest depth needs it with its SQLite type,
        // since r.depth has already turned a null into 0.
        sqlite3_value* depth = c.At(2);
        r.depth = c.Long(2, depth);
        deepest.Add(depth);
        r.fo2 = c.Long(3);
        r.switched = c.IsTrue(4);
        c.Stored(5, at, r.tlbg, r.tlbgIsText, texts);
        c.Stored(6, at, r.o2bg, r.o2bgIsText, texts);
        r.vari = c.Long(7);
        r.atrm = c.Long(8);
        r.temp = c.Long(9);
        r.ntime = c.Long(10);
        r.psi = c.Long(11);
        r.sdepth = c.Long(12);
        r.tank = c.Long(13);
        r.status = c.Long(14);
        r.lostLink = c.IsTrue(15);
        r.rowId = c.Int64(16);
        // The test is for null alone, so an empty text in NOTES counts as a note.
        if (RowReader::Type(c.At(17)) != SQLITE_NULL) notes = true;
    }
    // The loop ends on anything but a row, and only SQLITE_DONE means the dive was read to its
    // end; after another code the rows may be a part of it.
    if (rc != SQLITE_DONE) db::detail::Fail(h, rc, QString::fromLatin1(kRowsSql));
}

// What a sample's table row is made from beyond its ProfileSample: the values as stored
// and what the rows before it left behind.
struct TextRow {
    // These keep the 32-bit numbers, where ProfileSample limits several of them to a byte: a tlbg
    // of 300 is listed as 300 while the sample holds 255 at most.
    std::int32_t depth, tlbg, o2bg, temp, ntime, sdepth, tank, status;
    std::int32_t previousTank;   // the tank a switch on this sample comes from
    std::uint8_t gas;            // tank whose oxygen percentage is the working gas (0: none yet)
    bool switched, tlbgIsText, o2bgIsText;
};

// Holds what was true at load, so a change of unit reaches these cells only through a new load.
// Row has to be given the dive this object was made for, because both are addressed by the same
// sample index.
class LoadedTexts final : public SampleTexts {
public:
    // What the texts take from the dive and the program at load.
    DiveFacts facts;
    std::uint8_t layout = 0;
    bool metric = false;
    int rateUnit = 1;
    std::uint8_t variSegments = 0;
    bool hasPressureData = false, hasTempData = false;
    std::uint8_t maxTLBG = 0;
    Global_Functions::CurrentDiveFacts currentDive;   // the alarm words follow its model
    // upperStop is text 178 passed through UpperText; the last column compares violation texts
    // with it.
    QString na, unit, pressureUnit, upperStop, text178, text601, text553, text554, linked, lost;
    std::vector<TextRow> rows;   // one per sample
    StoredTexts storedTexts;     // by sample

    SampleCells Row(const ProfileDive& dive, int index) const override;
};

QString PressureText(float psi, bool metric, const QString& unit) {
    // Whole bar rounded from the exact value, not from the tenth cut.
    if (metric) return Runtime::Format(Global_Functions::ExactBarOfPsi(psi), u"###0") + unit;
    return Runtime::Format(QVariant(psi), u"###0") + unit;
}

SampleCells LoadedTexts::Row(const ProfileDive& dive, int index) const {
    SampleCells cell;
    // An index outside either vector gives a row of empty cells.
    if (index < 0 || index >= int(rows.size()) || index >= dive.SampleCount()) return cell;
    const std::size_t at = size_t(index);
    const TextRow& row = rows[at];
    const ProfileSample& s = dive.Samples[at];
    // A sample's pressure is cleared only where its cell shows no pressure, and its link
    // state set wherever the cell shows one.
    const float psi = s.PSI;
    const std::int16_t atr = s.ATR;
    const std::uint8_t vari = s.Vari;
    const std::int32_t time = s.StoredTime;
    const bool lostLink = s.LostLink;
    const DiveFacts& f = facts;
    const std::int32_t model = f.ModelID;
    const bool tankOn = f.IsTankOn(row.tank);
    const auto minutesText = [](std::int64_t minutes) { return HoursMinutes(minutes, 60, 1); };

    cell[0] = f.IsFreeDive ? QString::number(time) : HoursMinutes(time, 3600, 60);

    // The limit applies to the stored depth and not to the displayed one, so it is the same in
    // both units: on a normal dive 329 is printed and 330 gives dashes.
    const int depthLimit = (f.IsGaugeDive || f.IsFreeDive) ? 401 : 330;
    cell[1] = row.depth < depthLimit ? Runtime::Format(QVariant(s.Depth), metric ? u"##0.0" : u"##0") + unit
                                     : QStringLiteral("---") + unit;

    // The columns passed here are positions in the row query (5 and 6), not cell numbers. A flag
    // without its text would make at() throw, so the load has to move the text along with the
    // flag.
    const auto stored = [&](bool isText, std::int32_t n, int column) {
        return isText ? storedTexts.at(StoredTextKey(at, column)) : QString::number(n);
    };
    cell[2] = stored(row.tlbgIsText, row.tlbg, 5);
    cell[3] = model == 6790 ? na : stored(row.o2bgIsText, row.o2bg, 6);

    // The first matching branch wins. A DL7 dive goes by what the whole dive holds, while layout 2
    // decides for each sample by whether its tank is on.
    if (f.IsDL7()) {
        cell[4] = hasPressureData ? QString::number(row.tank) : na;
        cell[5] = hasPressureData ? PressureText(psi, metric, pressureUnit) : na;
    } else if (layout == 2) {
        cell[4] = tankOn ? QString::number(row.tank) : na;
        cell[5] = tankOn ? PressureText(psi, metric, pressureUnit) : na;
    } else if (IsOneOf(model, {6789, 6790, 6870})) {
        cell[4] = QString::number(row.tank);
        cell[5] = na;
    } else if (model == 6868) {
        cell[4] = QString::number(row.tank);
        cell[5] = PressureText(psi, metric, pressureUnit);
    } else {
        cell[4] = na;
        cell[5] = na;
    }

    // The gas is a tank number counted from 1, so 0 has to be caught before it is used as an
    // index.
    const double workingFO2 = row.gas ? f.FO2[row.gas - 1] : 0;
    if (f.IsNormalDive && workingFO2 > 20)
        cell[6] = QString::number(PartialPressure(workingFO2, s.Depth, metric));
    else
        cell[6] = f.IsFreeDive ? na : QString();

    cell[7] = (f.IsDL7() || f.IsFreeDive)
                  ? na
                  : Global_Functions::AscentRateBandText(variSegments, vari, rateUnit, row.depth);

    // The same field is read in two ways: as minutes under layout 2, where 75 gives "1:15", and as
    // a value that RangeText puts into words otherwise.
    if (f.IsDL7())
        cell[8] = na;
    else if (layout == 2)
        cell[8] = tankOn ? minutesText(atr) : na;
    else
        cell[8] = Global_Functions::RangeText(atr);

    const QString n = minutesText(row.ntime);
    // Whole metres come from feet by integer arithmetic: 10 gives 3 and 20 gives 6.
    const std::int32_t stop = metric ? (row.sdepth * 3) / 10 : row.sdepth;
    const QString stopText = QString::number(stop) + unit;
    if (f.IsDL7()) {
        cell[9] = na;
        cell[10] = na;
        cell[11] = stopText;
    } else if (f.IsFreeDive) {
        cell[9] = n;
        cell[10] = na;
        cell[11] = na;
    } else if (f.IsGaugeDive) {
        cell[9] = cell[10] = cell[11] = na;
    } else {
        // One stored time serves two columns, and the stop depth decides which. With a time of 12
        // and a stop of 10 feet the cells read "0:00", "0:12" and "10 FT"; without a stop the
        // first two change places.
        cell[9] = stop == 0 ? n : QStringLiteral("0:00");
        cell[10] = stop == 0 ? QStringLiteral("0:00") : n;
        cell[11] = stopText;
    }

    // Only a DL7 dive is asked whether it has temperatures; for the others the stored number is
    // printed, 0 included.
    if (f.IsDL7() && !hasTempData)
        cell[12] = na;
    else
        cell[12] = metric ? Runtime::Format(Global_Functions::ExactCelsiusOfFahrenheit(row.temp), u"##0.0") +
                                QStringLiteral(" C")
                          : QString::number(row.temp) + QStringLiteral(" F");

    const QString link = lostLink ? lost : linked;
    // These conditions mirror linkShown and the tank test in LoadProfileSamples, which decide
    // whether LostLink is filled at all. Change both together, or cells will report a link state
    // that was not read.
    if (f.IsDL7())
        cell[13] = na;
    else if (IsLinkModel(model))
        cell[13] = (!f.IsNormalDive && !f.IsGaugeDive) ? na : tankOn ? link : na;
    else
        cell[13] = (f.RecvOn && AnyTankOn(f)) ? link : na;

    // A gas switch takes precedence over alarms on the same sample. A switch flag at time 0 is not
    // reported as a change of tank.
    if (time > 0 && row.switched) {
        cell[14] = text553 + u' ' + QString::number(row.previousTank) + u' ' + text554 + u' ' +
                   QString::number(row.tank);
    } else if (!f.IsDL7() && f.IsFreeDive) {
        // A maximum of 0 means there is no threshold, and without that test each sample with a
        // tlbg of 0 or more would be marked.
        cell[14] = (maxTLBG != 0 && row.tlbg >= maxTLBG) ? text601 : QString();
    } else if (row.status > 0) {
        const QString violation = Global_Functions::ViolationText(row.status, rateUnit, currentDive);
        // With no stop depth stored, a violation that says no more than the stop text is left
        // blank.
        cell[14] = (row.sdepth == 0 && violation == upperStop) ? QString() : violation;
    } else {
        cell[14] = (row.sdepth > 0 && !f.IsGaugeDive) ? text178 : QString();
    }
    return cell;
}

// Columns are numbered from 1, as in the captions, while the array starts at 0.
void SetShown(ProfileDive& d, std::initializer_list<int> columns, bool shown) {
    for (int c : columns) d.Shown[c - 1] = shown;
}

// Which columns the dive kind and model show, and the data flags of the second curve.
void ClearDisplay(ProfileDive& d, std::uint8_t layout) {
    const DiveFacts& f = d.Facts;
    if (f.IsDL7()) {
        // Both start as false for a DL7 dive. The load turns them on, with columns 5, 6 and 13,
        // once it finds a pressure or temperature above 0.
        d.HasPressureData = false;
        d.HasTempData = false;
        SetShown(d, {3, 4, 5, 6, 8, 9, 10, 11, 13, 14}, false);
        return;
    }
    // Later calls override earlier ones, so the order counts. The layout branches below set column
    // 4 again, except the last one, which keeps what is decided here.
    SetShown(d, {4}, true);
    if (IsOneOf(f.ModelID, {6789, 6790, 6870})) {
        d.Captions[kColO2BG - 1] = QStringLiteral("O2%");
        if (f.IsFreeDive || f.ModelID == 6790) SetShown(d, {4}, false);
    } else {
        d.Captions[kColO2BG - 1] = GetText(681);
    }
    if (layout == 2 && !f.IsFreeDive) {
        d.HasPressureData = true;
        d.HasTempData = true;
        SetShown(d, {3, 4, 9, 6, 11, 12, 13, 8}, true);
        // Not final for column 5: the load sets it again once it knows whether tank numbers or
        // pressures are shown.
        SetShown(d, {5, 14}, d.IsGroupEModel);
        // Has to follow the calls above, because it hides columns they have just shown.
        if (f.IsGaugeDive) SetShown(d, {3, 4, 11, 10, 12}, false);
    } else if (layout == 2) {
        d.HasPressureData = false;
        d.HasTempData = false;
        SetShown(d, {3}, true);
        SetShown(d, {4, 6, 9, 11, 12, 7, 8, 14, 5, 13}, false);
    } else if (layout == 1) {
        SetShown(d, {3, 4, 9, 11, 12, 14, 8}, true);
        SetShown(d, {5, 6}, false);
        d.HasPressureData = false;
        d.HasTempData = true;
    } else {
        SetShown(d, {5, 3, 6, 14, 9}, false);
        d.HasPressureData = false;
        d.HasTempData = true;
    }
}

}  // namespace

int ProfileDive::IndexOfOrdNo(std::int32_t ordNo) const {
    // Order numbers may repeat, and the first match is returned. A row the load skipped has no
    // sample and gives -1.
    for (int i = 0; i < SampleCount(); ++i)
        if (Samples[i].OrdNo == ordNo) return i;
    return -1;
}

// True only if the load saw no notes and the same connection has counted no change since. The
// counter covers the whole connection, so a write to another table also makes this false; that
// means the notes have to be looked for, not that there are any.
bool ProfileDive::KnownWithoutNotes(db::Database& log) const {
    return !NotesSeen && log.isOpen() && NotesConnection == log.handle() &&
           NotesChanges == sqlite3_total_changes64(log.handle());
}

int ProfileDive::IndexOfRowId(qint64 rowId) const {
    for (int i = 0; i < SampleCount(); ++i)
        if (Samples[i].RowId == rowId) return i;
    return -1;
}

SampleCells ProfileDive::Cells(int index) const {
    // Texts is unset when the load stopped early for want of rows, and the cells are then empty.
    if (!Texts || index < 0 || index >= SampleCount()) return {};
    return Texts->Row(*this, index);
}

QString ProfileDive::Cell(int index, int column) const {
    if (column < 1 || column > kColumnCount) return {};
    // Builds the whole row to return one cell, so a caller needing several columns of a sample
    // does better with Cells.
    return Cells(index)[size_t(column - 1)];
}

const std::array<int, kColumnCount>& DesignerColumnWidths() {
    static const std::array<int, kColumnCount> widths = {60, 50, 70, 70, 40, 60, 50, 70,
                                                         70, 70, 50, 50, 45, 50, 200};
    return widths;
}

std::array<QString, kColumnCount> OpeningCaptions() {
    // A 0 marks the column whose caption is fixed instead of taken from the text table. The load
    // later replaces the captions of the time, O2BG and ATR columns where the dive calls for it.
    static const int numbers[kColumnCount] = {243, 194, 680, 681, 560, 470, 0, 682,
                                              735, 220, 177, 545, 565, 379, 683};
    std::array<QString, kColumnCount> captions;
    for (int c = 0; c < kColumnCount; ++c)
        captions[c] = numbers[c] ? GetText(numbers[c]) : QStringLiteral("PO2 (ATA)");
    return captions;
}

// Spreads samples with equal times evenly up to the next different time. From the start, 0, 0, 0,
// 60 has a run of 3 and a gap of 60 and becomes 0, 20, 40, 60. Later runs count from the second
// equal time, so 60, 60, 60, 120 becomes 60, 60, 90, 120. A run at the end stays as it is, having
// no later time to spread towards.
void ResamplingTime(std::vector<std::int32_t>& times) {
    std::int64_t last = 0;
    std::int64_t run = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] == last) {
            ++run;
            continue;
        }
        if (run > 0) {
            const std::int64_t gap = times[i] - last;
            std::int64_t k = 0;
            // Each entry still holds the run's own time when it is adjusted, so the share of the
            // gap is added to that and nothing builds up.
            for (std::size_t j = start; j < i; ++j, ++k)
                times[j] = static_cast<std::int32_t>(times[j] + (gap * k) / run);
        }
        run = 0;
        last = times[i];
        start = i + 1;
    }
}

DiveFacts CurrentDiveFacts() {
    DiveFacts f;
    db::Recordset* rs = MDI_Module::DiveListRS();
    // Without a current row the facts keep their defaults.
    if (!MDI_Module::CursorOnRow() || !rs) return f;
    const auto& c = MDI_Module::CurrentDive();
    // A column that cannot be read gives null, which the conversions below turn into 0, so one
    // such column does not cost the other facts.
    auto field = [rs](const char* name) {
        try {
            return rs->Field(QString::fromLatin1(name));
        } catch (const db::DbError&) {
            return QVariant();
        }
    };
    // The id comes from the navigation state and the values from the dive list's cursor, so both
    // have to stand on the same dive when this is called.
    f.DiveID = MDI_Module::Nav().CurrentDiveID;
    f.ModelID = Long(field("MODELID"));
    f.DataType = c.DataType;
    f.IsNormalDive = c.IsNormalDive;
    f.IsGaugeDive = c.IsGaugeDive;
    f.IsFreeDive = c.IsFreeDive;
    f.SampleRate = Clamped<std::uint8_t>(Num(field("SNAPSHOT")));
    f.MDepth = Num(field("MDEPTH"));
    f.TDepth = Num(field("TDEPTH"));
    f.BTimeMinutes = Long(field("BTIME"));
    f.CustData3 = Long(field("CUSTDATA3"));
    f.PsiGroupIn = field("PSIGROUPIN");
    f.PsiGroupOut = field("PSIGROUPOUT");
    f.N1 = field("N1");
    f.DiveDate = field("DIVEDATE").toString();
    f.DiveTime = field("DIVETIME").toString();
    // Listed in tank order, because the PO2 cell takes the entry at tank number minus 1.
    f.FO2 = {Num(c.FO2), Num(c.FO2Gas2), Num(c.FO2Gas3), Num(c.FO2Gas4)};
    f.TankOn = {c.Tank1On, c.Tank2On, c.Tank3On, c.Tank4On};
    f.RecvOn = c.RecvOn;
    return f;
}

// The steps depend on each other: the times are repaired before rows are judged by time, the data
// flags are settled before the texts copy them, and the samples exist before times are spread and
// the deepest one is sought.
ProfileDive LoadProfileSamples(db::Database& log, const DiveFacts& facts) {
    ProfileDive d;
    d.Facts = facts;
    const DiveFacts& f = d.Facts;
    const std::int32_t model = f.ModelID;
    const std::uint8_t layout = Global_Functions::GetGraphModelType(model);
    const int rateUnit = MDI_Module::Nav().RateUnitFlag;
    // A UnitFlag of 1 selects feet and PSI; any other value is metric.
    const bool metric = Globals::UnitFlag != 1;
    d.MaxTLBG = Global_Functions::GetMaxTLBG(model);
    d.MaxO2BG = Global_Functions::GetMaxO2BG(model);
    d.IsGroupEModel = Global_Functions::IsModelGroupE(model);
    d.Captions = OpeningCaptions();
    d.Shown.fill(true);

    DeepestDepth deepestStored;
    // The rows are read into room kept from the dive before: a long dive read again (the
    // view reopened, the units changed) touches no fresh memory for them.
    thread_local std::vector<StoredRow> rows;
    StoredTexts rowTexts;
    ReadRows(log, f.DiveID, rows, deepestStored, rowTexts, d.NotesSeen);
    // Taken right after the reading, so that KnownWithoutNotes can tell whether anything was
    // written through this connection since.
    d.NotesConnection = log.handle();
    d.NotesChanges = sqlite3_total_changes64(log.handle());
    d.RowCount = static_cast<std::int32_t>(rows.size());
    std::vector<std::int32_t> rowTimes;
    rowTimes.reserve(rows.size());
    for (const StoredRow& r : rows) rowTimes.push_back(r.time);
    if (navigation::NeedsMinuteTimes(f.ModelID, f.IsFreeDive, f.SampleRate, rowTimes)) {
        d.TimesRepaired = true;
        navigation::ApplyMinuteTimes(rowTimes);
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r].time = rowTimes[r];
    }

    ClearDisplay(d, layout);
    if (f.IsDL7()) {
        auto rs = log.OpenRecordset(
            QStringLiteral("SELECT MAX(NEWSPSI) AS MAXTANK, MAX(TEMP) AS MAXTEMP FROM DIVEDETAILS WHERE DIVEID = ?"),
            db::RecordsetType::Snapshot, {f.DiveID});
        if (!rs->IsEOF()) {
            // Over no rows, or only nulls, MAX gives null, which Num turns into 0, so the columns
            // stay hidden.
            if (Num(rs->Field(0)) > 0) {
                SetShown(d, {5, 6}, true);
                d.HasPressureData = true;
            }
            if (Num(rs->Field(1)) > 0) {
                SetShown(d, {13}, true);
                d.HasTempData = true;
            }
        }
    }

    // With fewer than three rows the dive is returned without samples or texts, but its row count,
    // captions and notes state are already set.
    d.NoProfile = rows.size() < 3;
    if (d.NoProfile) return d;

    d.Samples.reserve(rows.size());
    std::size_t first = 0;
    if (!f.IsDL7()) {
        if (layout == 2) {
            d.ShowTankPressure = !f.IsFreeDive;
            d.Captions[kColATR - 1] = GetText(112);
        } else {
            d.Captions[kColATR - 1] = GetText(735);
            if (IsOneOf(model, {6789, 6790, 6870})) d.ShowTankNumber = !f.IsFreeDive && !f.IsGaugeDive;
        }
        d.Captions[kColTime - 1] =
            f.IsFreeDive ? GetText(667) + QStringLiteral(" (") + GetText(518) + u')' : GetText(243);
        // A first row flagged as a switch is left out of the samples.
        if (rows.front().switched) first = 1;
    } else {
        d.ShowTankPressure = d.HasPressureData;
    }
    if (!d.ShowTankNumber && !d.ShowTankPressure)
        SetShown(d, {5}, false);
    else if (d.IsGroupEModel)
        SetShown(d, {5}, true);

    // TDEPTH holds sixteenths: 60 and 8 make 60.5. Converted to the display unit, this depth is
    // the upper limit for the samples below.
    d.MaxDiveDepth = f.MDepth + f.TDepth / 16.0;
    const float maxDisplayDepth = Global_Functions::ToDisplayDepth(QVariant(d.MaxDiveDepth));
    // For these dives the working gas follows the sample's tank; the rest stay on the first gas
    // throughout.
    const bool perTankGas = IsOneOf(model, {6789, 6790, 6870}) || layout == 2 || f.IsDL7();
    auto texts = std::make_shared<LoadedTexts>();
    const bool linkModel = IsLinkModel(model);
    const bool linkShown = !f.IsDL7() && (linkModel ? (f.IsNormalDive || f.IsGaugeDive)
                                                             : (f.RecvOn && AnyTankOn(f)));

    texts->facts = f;
    texts->layout = layout;
    texts->metric = metric;
    texts->rateUnit = rateUnit;
    texts->variSegments = Globals::BarGraphZones.VARISegments;
    texts->hasPressureData = d.HasPressureData;
    texts->hasTempData = d.HasTempData;
    texts->maxTLBG = d.MaxTLBG;
    texts->currentDive = Global_Functions::CurrentDiveNow();
    texts->na = GetText(633);
    texts->unit = DepthUnit(metric);
    texts->pressureUnit = metric ? QStringLiteral(" BAR") : QStringLiteral(" PSI");
    texts->upperStop = Global_Functions::UpperText(GetText(178));
    texts->text178 = GetText(178);
    texts->text601 = GetText(601);
    texts->text553 = GetText(553);
    texts->text554 = GetText(554);
    texts->linked = GetText(380);
    texts->lost = GetText(388);
    texts->rows.reserve(rows.size());

    std::uint8_t gas = 0;
    std::int32_t previousTime = 0;
    std::int32_t previousTank = 1;
    for (std::size_t r = first; r < rows.size(); ++r) {
        const StoredRow& row = rows[r];
        // A corrupt time is no sample; the samples after it are still shown.
        if (row.time < 0 || row.time > kMaxSampleSeconds) continue;
        // Times may repeat but not go back: of 60, 40, 80 the middle row is dropped. A row dropped
        // here or above leaves the gas and the previous tank as they were.
        if (row.time < previousTime) continue;
        previousTime = row.time;

        ProfileSample s;
        s.OrdNo = row.ordNo;
        s.RowId = row.rowId;
        s.StoredTime = row.time;
        s.Time = row.time;
        // Unless the row is a switch, its FO2 column holds sixteenths of a foot to add to the
        // depth: 33 and 8 give 33.5.
        const double feet = row.switched ? row.depth : row.depth + row.fo2 / 16.0;
        s.Depth = std::min(Global_Functions::ToDisplayDepthOfFeet(feet), maxDisplayDepth);
        // The column packs two values. The remainder by 16 is the band, kept within 0 to 15 even
        // for a negative number (-1 gives 15), and the quotient is the high part of ATR: 37 with
        // an ATRM of 10 gives band 5 and 2 * 256 + 10 = 522. The product is formed as a double so
        // it cannot overflow before it is clamped.
        s.Vari = static_cast<std::uint8_t>(((row.vari % 16) + 16) % 16);
        s.TLBG = ClampedInt<std::uint8_t>(row.tlbg);
        s.O2BG = ClampedInt<std::uint8_t>(row.o2bg);
        s.ATR = Clamped<std::int16_t>(double(row.vari / 16) * 256 + row.atrm);
        s.Temp = ClampedInt<std::uint8_t>(row.temp);
        s.NTime = float(row.ntime);
        s.PSI = float(row.psi);
        s.SDepth = ClampedInt<std::uint8_t>(row.sdepth);
        s.Tank = ClampedInt<std::uint8_t>(row.tank);
        s.StatusCode = ClampedInt<std::uint8_t>(row.status);
        const bool tankOn = f.IsTankOn(row.tank);

        TextRow t{row.depth, row.tlbg, row.o2bg, row.temp, row.ntime, row.sdepth, row.tank, row.status,
                  0, 0, row.switched, row.tlbgIsText, row.o2bgIsText};

        if (!f.IsDL7() && layout == 2 && !tankOn) {
            // One sample on a tank that is off ends the pressure display for the whole dive.
            // Column 5 was settled before this loop and does not change with it.
            d.ShowTankPressure = false;
            s.PSI = 0;
        }
        if (perTankGas) {
            // A tank number outside 1 to 4 keeps the gas of the rows before; until a valid one
            // comes the gas stays 0 and no PO2 is shown.
            if (row.tank >= 1 && row.tank <= 4) gas = static_cast<std::uint8_t>(row.tank);
        } else {
            gas = 1;
        }
        t.gas = gas;
        // Clears only the sample, after the TextRow took its copy, so the table still lists the
        // stored bar graphs.
        if (f.IsDL7() || f.IsGaugeDive) {
            s.TLBG = s.O2BG = 0;
            s.NTime = 0;
        }
        if (linkShown && (!linkModel || tankOn)) s.LostLink = row.lostLink;
        // Recorded before the update below, so the switch text can name the tank being left. Until
        // a switch is met that is tank 1.
        t.previousTank = previousTank;
        if (row.time > 0 && row.switched) previousTank = row.tank;

        // An imported dive's leading surface sample (time 0, depth 0) is not a sample.
        if (f.IsDL7() && row.time == 0 && s.Depth == 0) continue;
        // Skipped rows make the sample index fall behind r, so texts kept by row have to be filed
        // again by sample.
        const std::size_t at = d.Samples.size();
        for (int column : {5, 6}) {
            if (!(column == 5 ? row.tlbgIsText : row.o2bgIsText)) continue;
            texts->storedTexts[StoredTextKey(at, column)] = std::move(rowTexts[StoredTextKey(r, column)]);
        }
        d.Samples.push_back(s);
        texts->rows.push_back(t);
    }
    d.Texts = std::move(texts);

    // Only Time is spread; StoredTime stays as read, and that is what the table prints.
    if (f.SampleRate > 3) {
        std::vector<std::int32_t> times;
        times.reserve(d.Samples.size());
        for (const auto& s : d.Samples) times.push_back(s.Time);
        ResamplingTime(times);
        for (std::size_t i = 0; i < times.size(); ++i) d.Samples[i].Time = times[i];
    }

    const QVariant deepest =
        deepestStored.Known()
            ? deepestStored.Value()
            : log.Scalar(QStringLiteral("SELECT MAX(DEPTH) FROM DIVEDETAILS WHERE DIVEID = ?"), {f.DiveID});
    if (Runtime::IsNull(deepest)) {
        // -1 says the dive has no stored depth, while 0 is left when no sample reaches the deepest
        // one.
        d.DeepestTime = -1;
    } else {
        const float target = Global_Functions::ToDisplayDepth(deepest);
        d.DeepestTime = 0;
        for (const auto& s : d.Samples) {
            // The first sample to reach the depth counts, with its time after any spreading.
            if (s.Depth >= target) {
                d.DeepestTime = s.Time;
                break;
            }
        }
    }
    // Every row skipped (all times decreasing, or only a surface sample): nothing to draw.
    if (d.Samples.empty()) d.NoProfile = true;
    return d;
}

}  // namespace profileview
