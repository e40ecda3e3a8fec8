#include "exchange/dl7_writer.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/temperature_pressure_text.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "exchange/export_values.h"
#include "platform/db.h"
#include "platform/db_internal.h"

#include <QDate>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exchange {

namespace {

using namespace values;
using Runtime::Format;
using Runtime::Str;

constexpr QStringView kPoint = u".";

QString Fmt(const QVariant& v, QStringView pattern) { return Format(v, pattern, kPoint); }

bool IsSettingsModel(const QVariant& model) {
    return ModelIn(model, {6685, 6687, 6766, 6768, 6769, 6771, 6772, 6777, 6778, 6789, 6790, 6868, 6870, 6871,
                           6876, 6877});
}

// A field of a sample as SQLite holds it, owned: a number (nearly every field) is held
// as such, a text or blob as the variant the database layer gives it, kept beside the
// dive's samples, and every reading of it goes through the shared helpers as before.
struct Cell {
    enum Kind : std::uint8_t { Null, Integer, Real, Other };
    Kind kind = Null;
    union {
        qint64 integer = 0;
        double real;
        std::uint32_t other;   // its place among the dive's other values
    };
};

// One sample as the writer reads it, its fields in the order of the samples' SELECT.
struct Sample {
    enum Field { kBtime, kDepth, kFo2, kSwitched, kTankNo, kVari, kVstatus, kSdepth, kTemp, kNewspsi, kFields };
    Cell cells[kFields];
    const Cell& operator[](Field f) const { return cells[f]; }
};

// The readings of the cells of one dive: Runtime::ToNumber, Whole, WholeOrThrow,
// NumberOf and IsSet of the field, as of the variant the database layer reads for it.
class CellValues {
public:
    explicit CellValues(const std::vector<QVariant>& others) : others_(others) {}
    QVariant Variant(const Cell& c) const {
        switch (c.kind) {
        case Cell::Integer: return QVariant(qlonglong(c.integer));
        case Cell::Real: return QVariant(c.real);
        case Cell::Null: return {};
        default: return others_[c.other];
        }
    }
    double Number(const Cell& c) const {
        if (c.kind == Cell::Integer) return static_cast<double>(c.integer);
        if (c.kind == Cell::Real) return c.real;
        return Runtime::ToNumber(Variant(c));
    }
    std::optional<qint64> Whole(const Cell& c) const {
        if (c.kind == Cell::Null) return std::nullopt;
        return static_cast<qint64>(Runtime::RoundHalfEven(Number(c)));
    }
    qint64 WholeOrThrow(const Cell& c) const { return c.kind == Cell::Null ? values::WholeOrThrow(QVariant()) : *Whole(c); }
    std::optional<double> NumberOf(const Cell& c) const {
        if (c.kind == Cell::Integer || c.kind == Cell::Real) return Number(c);
        return values::NumberOf(Variant(c));
    }
    bool IsSet(const Cell& c) const {
        const auto n = NumberOf(c);
        return n && *n != 0;
    }

private:
    const std::vector<QVariant>& others_;
};

// One call for the column's value; its type and number are then read from it. The
// log's connections use no mutex of their own, so SQLite makes no difference between
// the value a column gives and one it protects.
inline void ReadCell(sqlite3_stmt* s, int col, Cell& c, std::vector<QVariant>& others) {
    sqlite3_value* const v = sqlite3_column_value(s, col);
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        c.kind = Cell::Integer;
        c.integer = sqlite3_value_int64(v);
        break;
    case SQLITE_FLOAT:
        c.kind = Cell::Real;
        c.real = sqlite3_value_double(v);
        break;
    case SQLITE_NULL: c.kind = Cell::Null; break;
    default:
        c.kind = Cell::Other;
        c.other = static_cast<std::uint32_t>(others.size());
        others.push_back(db::detail::ColumnValue(s, col));
    }
}

// The samples of a dive in their order, from a statement the database keeps prepared
// (the one a recordset runs for the same reading: ties of ORDNO in stored order).
void ReadSamples(db::Database& log, qint64 diveId, std::vector<Sample>& samples, std::vector<QVariant>& others) {
    static const QString sql = QStringLiteral(
        "SELECT BTIME, DEPTH, FO2, SWITCHED, TANKNO, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI FROM DIVEDETAILS "
        "WHERE DIVEID = ?1 ORDER BY ORDNO ASC, DIVEDETAILS.rowid");
    samples.clear();
    others.clear();
    db::detail::Statement st = log.CachedStatement(sql, {diveId});
    sqlite3_stmt* const row = st.get();
    while (st.Step()) {
        Sample& s = samples.emplace_back();
        for (int i = 0; i < Sample::kFields; ++i) ReadCell(row, i, s.cells[i], others);
    }
}

// The dive's row from a statement the database keeps prepared, held on its row while
// the dive is read; a field is found by name as a recordset finds it (the first field
// of the name, whatever its case).
class DiveFields {
public:
    DiveFields(db::Database& log, qint64 diveId) : st_(log.CachedStatement(Sql(), {diveId})) { found_ = st_.Step(); }

    bool found() const { return found_; }
    QVariant Field(const char* name) const {
        sqlite3_stmt* const row = st_.get();
        const int n = sqlite3_column_count(row);
        for (int i = 0; i < n; ++i)
            if (sqlite3_stricmp(sqlite3_column_name(row, i), name) == 0) return db::detail::ColumnValue(row, i);
        db::detail::Throw(db::DbError::NoSuchField, QStringLiteral("No such field: ") + QLatin1String(name));
    }

private:
    static const QString& Sql() {
        static const QString sql = QStringLiteral("SELECT * FROM DIVEDATA WHERE DIVEID = ?1 ORDER BY DIVEDATA.rowid");
        return sql;
    }
    db::detail::Statement st_;
    bool found_ = false;
};

}  // namespace

// A dive as read for its file: the lines before the samples made, and what the sample
// block and the trailer are made of.
struct Dl7DiveRead {
    bool found = false;
    QString head;   // FSH to ZDP{, each line with its CR LF
    // The sample block's.
    bool free = false;
    bool normal = true;
    bool imperial = false;
    bool tankNumbers = false;
    double tankGas[4] = {};
    bool tankHasGas[4] = {};
    std::optional<double> firstTemp;
    std::vector<Sample> samples;
    std::vector<QVariant> others;   // the sample fields that are neither a number nor empty
    // The trailer's.
    QString seq, diveNo, storedTime, dateText;
    QVariant temp, maxDepth, depthSixteenths, btime, startPsi, endPsi;
    bool noTemp = false;
};

void Dl7DiveReadDeleter::operator()(Dl7DiveRead* d) const { delete d; }

Dl7DiveReadPtr NewDl7DiveRead() { return Dl7DiveReadPtr(new Dl7DiveRead); }

namespace {

const Runtime::NumberPattern kTwoDigits(u"00");
const Runtime::NumberPattern kMinutes(u"###0.00");
const Runtime::NumberPattern kFeetDepth(u"###0");
const Runtime::NumberPattern kMetreDepth(u"###0.0");
const Runtime::NumberPattern kPartialPressure(u"0.00");
const Runtime::NumberPattern kStop(u"##0.0#");
const Runtime::NumberPattern kWhole(u"##0");

// The lines of the sample block, made in one buffer: every field of them is a number,
// so ASCII. Each field goes straight into the buffer, which keeps its room from dive to
// dive (its size is its room; size() is what was written).
class Block {
public:
    explicit Block(std::string& room) : room_(room) {
        if (room_.size() < kFirstRoom) room_.resize(kFirstRoom);
    }
    // Room for n more bytes at the end; Advance(k) then keeps the k written there.
    char* Room(size_t n) {
        if (room_.size() - size_ < n) room_.resize(std::max(room_.size() * 2, size_ + n));
        return room_.data() + size_;
    }
    void Advance(size_t n) { size_ += n; }
    void Add(std::string_view text) {
        std::memcpy(Room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void Add(char c) {
        *Room(1) = c;
        ++size_;
    }
    const char* data() const { return room_.data(); }
    size_t size() const { return size_; }

private:
    static constexpr size_t kFirstRoom = size_t(1) << 16;
    std::string& room_;
    size_t size_ = 0;
};

void Add(Block& out, std::string_view text) { out.Add(text); }

void Put(Block& out, const QVariant& v, const Runtime::NumberPattern& p) {
    const int n = Runtime::FormatInto(out.Room(Runtime::kNumberTextSize), v, p, '.');
    if (n >= 0) {
        out.Advance(size_t(n));
    } else {
        QByteArray text;
        Runtime::AppendFormat(text, v, p, '.');
        out.Add(std::string_view(text.constData(), size_t(text.size())));
    }
}
void Put(Block& out, double number, const Runtime::NumberPattern& p) {
    const int n = Runtime::FormatInto(out.Room(Runtime::kNumberTextSize), number, false, p, '.');
    if (n >= 0) out.Advance(size_t(n));
    else Put(out, QVariant(number), p);
}
// The gas field of a sample line: air, or "2." and the percentage; pure oxygen "2.1".
void PutGasCode(Block& out, double g) {
    if (g > 20 && g < 100) {
        Add(out, "|2.");
        Put(out, g, kTwoDigits);
    } else if (g >= 100) {
        Add(out, "|2.1");
    } else {
        Add(out, "|1");
    }
}

// The device field: the brand prefix and the two characters of the model ID. A model
// that a DL7 file brought into the log (2000 to 5999) has no such characters: its
// dive computer is written as the file that brought it named it, where that name is
// plain ASCII, and as no name where that file named none.
QString DeviceId(db::Database& log, qint64 modelId) {
    if (modelId >= 2000 && modelId < 6000) {
        const QVariant dcrid =
            log.Scalar(QStringLiteral("SELECT DCRID FROM DL7_TABLE8 WHERE MODELID = ? ORDER BY rowid LIMIT 1"), {modelId});
        if (!dcrid.isNull()) {
            const QString name = dcrid.toString();
            if (name.startsWith(u'|')) return {};
            bool plain = !name.isEmpty();
            for (QChar c : name) plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'|';
            if (plain) return name;
        }
    }
    return QStringLiteral("QVN") + QChar(static_cast<char16_t>(modelId / 100)) + QChar(static_cast<char16_t>(modelId % 100));
}

// The file's own conversions: exact, the rounding left to the number's pattern, so that
// a value read back and written again gives the same text (the program's display
// conversions cut to their places, which would take a little off at every trip).
constexpr double kMetresPerFoot = 0.3048;
double Metres(double feet) { return feet * kMetresPerFoot; }
double Celsius(double fahrenheit) { return Global_Functions::ExactCelsiusOfFahrenheit(fahrenheit); }
double Bar(double psi) { return Global_Functions::ExactBarOfPsi(psi); }

// A model that a DL7 file brought into the log (2000 to 5999).
bool IsDl7Model(qint64 model) { return model >= 2000 && model < 6000; }

// The sampling code that a DL7 file gave the dive: its first and last characters and the
// number between them, as the import keeps them. The numbers of the depth steps in
// metres are written as the format writes them.
QString KeptSamplingCode(const QVariant& in, const QVariant& out, const QVariant& number) {
    const QString first = in.toString(), last = out.toString();
    if (first.isEmpty() || last.isEmpty()) return {};
    const double n = NumberOf(number).value_or(0);
    QString digits = QString::number(n, 'g', 10);
    if (last == u"m" && n == 0.5) digits = QStringLiteral(".5");
    if (last == u"m" && n == 3) digits = QStringLiteral("3.0");
    return u'|' + first + digits + last;
}

}  // namespace

QString ToDL7SampleRate(const QVariant& code, const QVariant& modelId, int unitFlag) {
    const bool imperial = unitFlag == 1;
    const auto step = [imperial](int n) -> QString {
        static const char* const kFeet[] = {"|D2f", "|D5f", "|D10f"};
        static const char* const kMetres[] = {"|D.5m", "|D1.5m", "|D3.0m"};
        return QString::fromLatin1(imperial ? kFeet[n] : kMetres[n]);
    };
    const auto c = NumberOf(code);
    const int n = c && *c == std::floor(*c) && *c >= 0 && *c <= 9 ? static_cast<int>(*c) : -1;
    if (ModelIn(modelId, {6577, 6578, 6580})) {
        static const char* const kTimes[] = {"|Q2S", "|Q5S", "|Q10S", "|Q15S", "|Q20S", "|Q25S", "|Q30S"};
        if (n >= 0 && n <= 2) return step(n);
        if (n >= 3) return QString::fromLatin1(kTimes[n - 3]);
        return {};
    }
    if (ModelIn(modelId, {6674})) return QStringLiteral("|Q30S");
    if (ModelIn(modelId, {6585, 6590, 6669, 6675, 6676, 6678, 6782, 6868})) {
        static const char* const kTimes[] = {"|Q2S", "|Q15S", "|Q30S", "|Q60S"};
        if (n >= 0 && n <= 3) return QString::fromLatin1(kTimes[n]);
        if (n >= 4 && n <= 6) return step(n - 4);
        return {};
    }
    if (ModelIn(modelId, {6766, 6768, 6771, 6778, 6789, 6790, 6870, 6871, 6876, 6877})) {
        static const char* const kTimes[] = {"|Q2S", "|Q15S", "|Q30S", "|Q60S"};
        if (n >= 0 && n <= 3) return QString::fromLatin1(kTimes[n]);
        return QStringLiteral("|Q1S");
    }
    if (ModelIn(modelId, {6776})) return QStringLiteral("|Q1S");
    return {};
}

void ReadDL7Dive(db::Database& log, qint64 diveId, const QDateTime& now, ExportDiveValues& dive, Dl7DiveRead& d) {
    using namespace Global_Functions;
    d.found = false;
    d.head.clear();
    d.samples.clear();
    d.others.clear();
    const DiveFields row(log, diveId);
    if (!row.found()) return;
    const auto f = [&row](const char* name) { return row.Field(name); };

    const qint64 type = WholeOrThrow(f("DATATYPE"));
    dive.DiveIsGauge = type / 16 == 1;
    dive.DiveIsFree = type / 16 == 2;
    dive.DiveIsNormal = !dive.DiveIsGauge && !dive.DiveIsFree;
    const QVariant gas[4] = {f("FO2"), f("FO2GAS2"), f("FO2GAS3"), f("FO2GAS4")};

    const QVariant model = f("MODELID");
    const qint64 modelId = WholeOrThrow(model);
    // A dive that a DL7 file brought in (its own data type, or a model of its own).
    const bool fromDl7 = type == 8 || IsDl7Model(WholeOrThrow(model));
    const QString deviceId = DeviceId(log, modelId);
    const QString storedDate = f("DIVEDATE").toString();
    const QString storedTime = f("DIVETIME").toString();
    const QString dateText = storedDate.mid(0, 4) + storedDate.mid(5, 2) + storedDate.mid(8, 2);
    const QString startText = storedTime.left(2) + storedTime.right(2);

    // A dive that a DL7 file brought keeps the units of that file, as the recorded
    // settings of a dive computer give its dive's.
    dive.DiveUnitFlag =
        IsSettingsModel(model) || fromDl7 ? RecordedUnitFlag(log, diveId) : Globals::UnitFlag;
    const bool imperial = dive.DiveUnitFlag == 1;

    QString& head = d.head;
    const auto line = [&head](const QString& text) {
        head += text;
        head += QLatin1String("\r\n");
    };
    line(QStringLiteral("FSH|^~<>{}|Tydra102^^|ZXU|") + now.toString(QStringLiteral("yyyyMMddHHmmss")) + u'|');
    line(QStringLiteral("ZRH|^~<>{}|") + deviceId + u'|' + Str(f("MODELSERNO"), kPoint) +
         (imperial ? QStringLiteral("|FSWG|ThFt|F|PSIA|CF|") : QStringLiteral("|MSWG|ThM|C|bar|L|")));
    line(QStringLiteral("ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}"));

    DL7ExportSeqNo = (DL7ExportSeqNo + 1) % 100;
    if (DL7ExportSeqNo == 0) DL7ExportSeqNo = 1;
    const QString seq = QString::number(DL7ExportSeqNo);
    const QString diveNo = Str(f("DIVENO"), kPoint);

    // A model that no sampling group lists still gets its (empty) sampling field, so
    // that the later fields keep their places.
    QString sampling = dive.DiveIsFree       ? QStringLiteral("|Q1S")
                       : fromDl7            ? KeptSamplingCode(f("PSIGROUPIN"), f("PSIGROUPOUT"), f("N1"))
                                             : ToDL7SampleRate(f("SNAPSHOT"), model, dive.DiveUnitFlag);
    if (sampling.isEmpty()) sampling = QStringLiteral("|");
    const QVariant temp = f("TEMP");
    // A dive without a temperature leaves the field empty in either unit.
    const bool noTemp = Runtime::IsNull(temp);
    line(QStringLiteral("ZDH|") + seq + u'|' + diveNo + (type != 0 ? QStringLiteral("|I") : QStringLiteral("|M")) +
         sampling + u'|' + dateText + startText + u'|' +
         (imperial || noTemp ? Str(temp, kPoint) : Fmt(QVariant(Celsius(Runtime::ToNumber(temp))), u"###.0")) + u'|');
    line(QStringLiteral("ZDP{"));

    d.free = dive.DiveIsFree;
    d.normal = dive.DiveIsNormal;
    d.imperial = imperial;
    d.tankNumbers = IsTankGasModel(model) || fromDl7;
    // The percentage of each tank's gas; an empty one counts as air.
    for (int k = 0; k < 4; ++k) {
        d.tankGas[k] = NumberOf(gas[k]).value_or(0);
        d.tankHasGas[k] = NumberOf(gas[k]).has_value();
    }
    // The temperature a sample without one of its own falls back to at first: the
    // dive's first reading.
    d.firstTemp.reset();
    if (!dive.DiveIsFree) {
        const QVariant firstTemp = log.Scalar(
            QStringLiteral("SELECT TEMP FROM DIVEDETAILS WHERE DIVEID = ? AND ROUND(TEMP) >= 1 ORDER BY ORDNO, rowid LIMIT 1"),
            {diveId});
        if (const auto t = NumberOf(firstTemp)) d.firstTemp = Runtime::RoundHalfEven(*t);
    }
    // Every sample is read before any is written: a failing read of the samples is the
    // error to report, before any about a value.
    ReadSamples(log, diveId, d.samples, d.others);

    d.seq = seq;
    d.diveNo = diveNo;
    d.storedTime = storedTime;
    d.dateText = dateText;
    d.temp = temp;
    d.noTemp = noTemp;
    d.maxDepth = f("MDEPTH");
    d.depthSixteenths = f("TDEPTH");
    d.btime = f("BTIME");
    d.startPsi = f("SPSI");
    d.endPsi = f("EPSI");
    d.found = true;
}

namespace {

double FromChars(const char* text, size_t size) {
    double value = 0;
    std::from_chars(text, text + size, value);
    return value;
}

// The number a number's text in the block gives ("-12.5", "130"), correctly rounded:
// its digits as a whole number over the power of ten of its places, which one IEEE
// division rounds as the text's exact value rounds. Any other text by from_chars, which
// reads the C notation whatever locale the program runs in (strtod would take a German
// comma for the decimal sign and stop at the full stop).
double ReadBack(const char* text, size_t size) {
    static constexpr double kTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    const bool negative = size > 0 && text[0] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int count = 0;
    int places = -1;
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == '.' && places < 0) {
            places = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++count > 15) return FromChars(text, size);
        digits = digits * 10 + std::uint64_t(c - '0');
        if (places >= 0) ++places;
    }
    if (count == 0) return FromChars(text, size);
    const double value = double(digits) / kTen[places > 0 ? places : 0];
    return negative ? -value : value;
}

// The sample block with the line that closes it, all ASCII, at the start of room (its
// size returned), and the trailer line without its CR LF.
size_t MakeSamplesAndTrailer(const Dl7DiveRead& d, std::string& room, QString& trailer) {
    using namespace Global_Functions;
    const CellValues cells(d.others);
    const bool imperial = d.imperial;
    Block block(room);
    bool first = true;
    // A sample without a temperature of its own writes the next sample's, else the one
    // written before, else the dive's first: every line of a dive with temperatures has
    // one, so the file reads back to what it was written from.
    std::optional<double> lastTemp = d.firstTemp;
    const size_t count = d.samples.size();
    for (size_t i = 0; i < count; ++i) {
        const Sample& s = d.samples[i];
        const bool more = i + 1 < count;
        const qint64 t = cells.WholeOrThrow(s[Sample::kBtime]);
        const double depth = cells.Number(s[Sample::kDepth]);
        int tank = 1;
        if (d.tankNumbers) {
            const auto no = cells.Whole(s[Sample::kTankNo]);
            if (no && *no >= 1 && *no <= 4) tank = static_cast<int>(*no);
        }
        double g = d.tankGas[tank - 1];
        // A dive whose gas is not known names none: it reads back as none.
        const bool gasKnown = d.tankHasGas[tank - 1];

        if (first && !d.free && gasKnown && (depth > 0 || t > 0)) {
            Add(block, "|0|0");
            if (g > 20) {
                Add(block, "|2.");
                Put(block, g, kTwoDigits);
            } else {
                Add(block, "|1");
            }
            Add(block, "|\r\n");
            first = false;
        }
        block.Add('|');
        Put(block, static_cast<double>(t) / 60.0, kMinutes);

        const bool switched = cells.IsSet(s[Sample::kSwitched]);
        double dd = depth;
        // An empty FO2 is a sample without sixteenths.
        if (!switched)
            dd = depth + static_cast<double>(static_cast<float>(cells.NumberOf(s[Sample::kFo2]).value_or(0) / 16.0));
        block.Add('|');
        const size_t depthAt = block.size();
        if (imperial) Put(block, dd, kFeetDepth);
        else Put(block, Metres(dd), kMetreDepth);
        // The depth as the file gives it, in feet: the partial pressure is worked out
        // from it, so that the file read back writes the same one again.
        double written = ReadBack(block.data() + depthAt, block.size() - depthAt);
        if (!imperial) written /= kMetresPerFoot;

        // The first sample at the surface names the gas and is written whole: its
        // readings are a sample's like any other.
        if (d.free) {
            block.Add('|');
            g = 0;
        } else if (gasKnown && ((depth == 0 && t == 0 && first) || switched)) {
            PutGasCode(block, g);
        } else {
            block.Add('|');
        }
        first = false;

        block.Add('|');
        if (d.normal && g > 20) Put(block, g * (written + 33) / 33 / 100, kPartialPressure);

        const auto vari = cells.Whole(s[Sample::kVari]);
        Add(block, vari && *vari % 16 >= 5 ? "|T" : "|");
        const auto status = cells.Whole(s[Sample::kVstatus]);
        Add(block, status && (*status & 2) ? "|T" : "|");

        block.Add('|');
        const auto stop = cells.NumberOf(s[Sample::kSdepth]);
        if (stop && *stop > 0) {
            if (imperial) Put(block, cells.Variant(s[Sample::kSdepth]), kStop);
            else Put(block, Metres(*stop), kStop);
        }

        block.Add('|');
        if (!d.free) {
            // A reading below 1, or none, is a missing one: the next sample's stands
            // in (the last sample keeps its own); with none at all the field is empty.
            std::optional<double> temperature = cells.NumberOf(s[Sample::kTemp]);
            if (temperature) temperature = Runtime::RoundHalfEven(*temperature);
            if ((!temperature || *temperature < 1) && more) {
                if (const auto n = cells.NumberOf(d.samples[i + 1][Sample::kTemp])) temperature = Runtime::RoundHalfEven(*n);
            }
            if (!temperature || *temperature < 1) temperature = lastTemp;
            if (temperature) {
                lastTemp = temperature;
                if (imperial) Put(block, *temperature, kWhole);
                else Put(block, Celsius(*temperature), kWhole);
            }
        }

        const auto pressure = cells.NumberOf(s[Sample::kNewspsi]);
        if (pressure && *pressure > 0) {
            Add(block, "||");
            if (imperial) Put(block, cells.Variant(s[Sample::kNewspsi]), kWhole);
            else Put(block, Bar(*pressure), kWhole);
        }
        Add(block, "|\r\n");
    }
    // The block is closed and the trailer written for a dive without samples too, so
    // that every file is a whole DL7 file.
    Add(block, "ZDP}\r\n");

    // The maximum depth with its sixteenths of a foot, in either unit, rounded by the
    // pattern: 196 ft and 13/16 is 197 ft.
    QString maxDepth;
    if (!Runtime::IsNull(d.maxDepth)) {
        const double feet = Runtime::ToNumber(d.maxDepth) + NumberOf(d.depthSixteenths).value_or(0) / 16.0;
        maxDepth = imperial ? Fmt(QVariant(feet), u"##0") : Fmt(QVariant(Metres(feet)), u"##0.0#");
    }
    // The end is the start plus the bottom time; a dive that ends after midnight ends
    // on the next day.
    const QString& storedTime = d.storedTime;
    const QString endTime = AddMinutesToTime(storedTime, d.btime);
    QString endDate = d.dateText;
    const QDate start = QDate::fromString(d.dateText, QStringLiteral("yyyyMMdd"));
    const qint64 startMinutes = static_cast<qint64>(Runtime::Val(storedTime.left(2))) * 60 +
                                static_cast<qint64>(Runtime::Val(storedTime.right(2)));
    const qint64 days = (startMinutes + WholeOrThrow(d.btime)) / 1440;
    if (start.isValid() && days > 0) endDate = start.addDays(days).toString(QStringLiteral("yyyyMMdd"));

    const QVariant& temp = d.temp;
    trailer = QStringLiteral("ZDT|") + d.seq + u'|' + d.diveNo + u'|' + maxDepth + u'|' + endDate + endTime.left(2) +
              endTime.right(2) + u'|' +
              (imperial || d.noTemp ? Fmt(temp, u"##0") : Fmt(QVariant(Celsius(Runtime::ToNumber(temp))), u"##0")) + u'|';
    const auto sp = NumberOf(d.startPsi);
    const auto ep = NumberOf(d.endPsi);
    if (sp && ep && std::fabs(*sp - *ep) > 0) {
        const double used = std::fabs(*sp - *ep);
        trailer += (imperial ? Fmt(used, u"##0") : Fmt(QVariant(Bar(used)), u"##0")) + u'|';
    }
    return block.size();
}

}  // namespace

void MakeDL7File(const Dl7DiveRead& d, QByteArray& bytes) {
    bytes.clear();
    if (!d.found) return;
    // Kept by each thread that makes files, so that a dive's block is not grown anew.
    thread_local std::string room;
    QString trailer;
    const size_t size = MakeSamplesAndTrailer(d, room, trailer);
    // One byte a character: the lines before and after the block may hold a character
    // beyond Latin-1 from the log, written as "?" (the block is ASCII).
    const QByteArray head = d.head.toLatin1();
    const QByteArray tail = trailer.toLatin1();
    bytes.reserve(head.size() + qsizetype(size) + tail.size() + 2);
    bytes.append(head);
    bytes.append(room.data(), qsizetype(size));
    bytes.append(tail);
    bytes.append("\r\n", 2);
}

void ExportDL7Level1(db::Database& log, qint64 diveId, const QDateTime& now, ExportDiveValues& dive,
                     ExportLines& out) {
    Dl7DiveRead d;
    ReadDL7Dive(log, diveId, now, dive, d);
    if (!d.found) return;
    std::string room;
    QString trailer;
    const size_t size = MakeSamplesAndTrailer(d, room, trailer);
    out.Write(d.head);
    out.Write(QLatin1StringView(room.data(), qsizetype(size)));
    out.WriteLine(trailer);
}

}  // namespace exchange
