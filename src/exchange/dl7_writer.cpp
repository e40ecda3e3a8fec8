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
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// A field of a sample as SQLite holds it. Numbers, nearly every field, are read
// without a variant; a text or blob keeps the variant the database layer gives it, and
// every reading of it goes through the shared helpers as before.
struct Cell {
    enum Kind : std::uint8_t { Null, Integer, Real, Other };
    Kind kind = Null;
    qint64 integer = 0;
    double real = 0;
    QVariant other;

    // One call for the column's value; its type and number are then read from it. The
    // log's connections use no mutex of their own, so SQLite makes no difference
    // between the value a column gives and one it protects.
    void Read(sqlite3_stmt* s, int col) {
        sqlite3_value* const v = sqlite3_column_value(s, col);
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            kind = Integer;
            integer = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            kind = Real;
            real = sqlite3_value_double(v);
            break;
        case SQLITE_NULL: kind = Null; break;
        default:
            kind = Other;
            other = db::detail::ColumnValue(s, col);
        }
    }
    // Runtime::ToNumber, Whole, WholeOrThrow, NumberOf and IsSet of the field.
    double Number() const {
        if (kind == Integer) return static_cast<double>(integer);
        if (kind == Real) return real;
        return Runtime::ToNumber(Variant());
    }
    std::optional<qint64> Whole() const {
        if (kind == Null) return std::nullopt;
        return static_cast<qint64>(Runtime::RoundHalfEven(Number()));
    }
    qint64 WholeOrThrow() const { return kind == Null ? values::WholeOrThrow(QVariant()) : *Whole(); }
    std::optional<double> NumberOf() const {
        if (kind == Integer || kind == Real) return Number();
        return values::NumberOf(Variant());
    }
    bool IsSet() const {
        const auto n = NumberOf();
        return n && *n != 0;
    }
    // The variant the database layer reads for the field.
    QVariant Variant() const {
        switch (kind) {
        case Integer: return QVariant(qlonglong(integer));
        case Real: return QVariant(real);
        case Null: return {};
        default: return other;
        }
    }
};

// One sample as the writer reads it.
struct Sample {
    Cell btime, depth, fo2, switched, tankNo, vari, vstatus, sdepth, temp, newspsi;
};

// The samples of a dive in their order, one row at a time from a statement the
// database keeps prepared: a dive of many thousand samples is never held whole. The
// statement is the one a recordset runs for the same reading (ties of ORDNO in stored
// order).
class SampleReader {
public:
    SampleReader(db::Database& log, qint64 diveId) : st_(log.CachedStatement(Sql(), {diveId})) {}

    // The next sample into s; false after the last, and from then on (a statement
    // stepped past its end would run again).
    bool Next(Sample& s) {
        if (ended_) return false;
        if (!st_.Step()) {
            ended_ = true;
            return false;
        }
        sqlite3_stmt* const row = st_.get();
        Cell* cells[] = {&s.btime, &s.depth,   &s.fo2,    &s.switched, &s.tankNo,
                         &s.vari,  &s.vstatus, &s.sdepth, &s.temp,     &s.newspsi};
        for (int i = 0; i < 10; ++i) cells[i]->Read(row, i);
        return true;
    }
    // Reads to the end: a failing read of the samples is the error to report, before
    // any about a value, as when every sample was read first.
    void Drain() {
        Sample rest;
        while (Next(rest)) {
        }
    }

private:
    static const QString& Sql() {
        static const QString sql = QStringLiteral(
            "SELECT BTIME, DEPTH, FO2, SWITCHED, TANKNO, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI FROM DIVEDETAILS "
            "WHERE DIVEID = ?1 ORDER BY ORDNO ASC, DIVEDETAILS.rowid");
        return sql;
    }
    db::detail::Statement st_;
    bool ended_ = false;
};

// The dive's row from a statement the database keeps prepared, held on its row while
// the file is written; a field is found by name as a recordset finds it (the first
// field of the name, whatever its case).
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

const Runtime::NumberPattern kTwoDigits(u"00");
const Runtime::NumberPattern kMinutes(u"###0.00");
const Runtime::NumberPattern kFeetDepth(u"###0");
const Runtime::NumberPattern kMetreDepth(u"###0.0");
const Runtime::NumberPattern kPartialPressure(u"0.00");
const Runtime::NumberPattern kStop(u"##0.0#");
const Runtime::NumberPattern kWhole(u"##0");

// The lines of the sample block, made in one buffer: every field of them is a number,
// so ASCII.
using Block = std::string;

void Add(Block& out, std::string_view text) { out += text; }

void Put(Block& out, const QVariant& v, const Runtime::NumberPattern& p) {
    char buf[Runtime::kNumberTextSize];
    const int n = Runtime::FormatInto(buf, v, p, '.');
    if (n >= 0) {
        out.append(buf, size_t(n));
    } else {
        QByteArray text;
        Runtime::AppendFormat(text, v, p, '.');
        out.append(text.constData(), size_t(text.size()));
    }
}
void Put(Block& out, double number, const Runtime::NumberPattern& p) {
    char buf[Runtime::kNumberTextSize];
    const int n = Runtime::FormatInto(buf, number, false, p, '.');
    if (n >= 0) out.append(buf, size_t(n));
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

void ExportDL7Level1(db::Database& log, qint64 diveId, const QDateTime& now, ExportDiveValues& dive,
                     ExportLines& out) {
    using namespace Global_Functions;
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

    out.WriteLine(QStringLiteral("FSH|^~<>{}|Tydra102^^|ZXU|") + now.toString(QStringLiteral("yyyyMMddHHmmss")) +
                  u'|');
    out.WriteLine(QStringLiteral("ZRH|^~<>{}|") + deviceId + u'|' + Str(f("MODELSERNO"), kPoint) +
                  (imperial ? QStringLiteral("|FSWG|ThFt|F|PSIA|CF|") : QStringLiteral("|MSWG|ThM|C|bar|L|")));
    out.WriteLine(QStringLiteral("ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}"));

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
    out.WriteLine(QStringLiteral("ZDH|") + seq + u'|' + diveNo + (type != 0 ? QStringLiteral("|I") : QStringLiteral("|M")) +
                  sampling + u'|' + dateText + startText + u'|' +
                  (imperial || noTemp ? Str(temp, kPoint) : Fmt(QVariant(Celsius(Runtime::ToNumber(temp))), u"###.0")) +
                  u'|');
    out.WriteLine(QStringLiteral("ZDP{"));

    const bool tankNumbers = IsTankGasModel(model) || fromDl7;
    bool first = true;
    Block block;
    block.reserve(1 << 16);
    // The percentage of each tank's gas; an empty one counts as air.
    double tankGas[4];
    bool tankHasGas[4];
    for (int k = 0; k < 4; ++k) {
        tankGas[k] = NumberOf(gas[k]).value_or(0);
        tankHasGas[k] = NumberOf(gas[k]).has_value();
    }
    // A sample without a temperature of its own writes the next sample's, else the one
    // written before, else the dive's first: every line of a dive with temperatures has
    // one, so the file reads back to what it was written from.
    std::optional<double> lastTemp;
    if (!dive.DiveIsFree) {
        const QVariant firstTemp = log.Scalar(
            QStringLiteral("SELECT TEMP FROM DIVEDETAILS WHERE DIVEID = ? AND ROUND(TEMP) >= 1 ORDER BY ORDNO, rowid LIMIT 1"),
            {diveId});
        if (const auto t = NumberOf(firstTemp)) lastTemp = Runtime::RoundHalfEven(*t);
    }
    SampleReader reader(log, diveId);
    // The sample being written and the one after it, in turns.
    Sample rows[2];
    int at = 0;
    bool more = reader.Next(rows[at]);
    try {
        while (more) {
            const Sample& s = rows[at];
            const Sample& next = rows[at ^ 1];
            more = reader.Next(rows[at ^ 1]);
            at ^= 1;
            const qint64 t = s.btime.WholeOrThrow();
            const double depth = s.depth.Number();
            int tank = 1;
            if (tankNumbers) {
                const auto no = s.tankNo.Whole();
                if (no && *no >= 1 && *no <= 4) tank = static_cast<int>(*no);
            }
            double g = tankGas[tank - 1];
            // A dive whose gas is not known names none: it reads back as none.
            const bool gasKnown = tankHasGas[tank - 1];

            if (first && !dive.DiveIsFree && gasKnown && (depth > 0 || t > 0)) {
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
            block += '|';
            Put(block, static_cast<double>(t) / 60.0, kMinutes);

            const bool switched = s.switched.IsSet();
            double d = depth;
            // An empty FO2 is a sample without sixteenths.
            if (!switched) d = depth + static_cast<double>(static_cast<float>(s.fo2.NumberOf().value_or(0) / 16.0));
            block += '|';
            const size_t depthAt = block.size();
            if (imperial) Put(block, d, kFeetDepth);
            else Put(block, Metres(d), kMetreDepth);
            // The depth as the file gives it, in feet: the partial pressure is worked out
            // from it, so that the file read back writes the same one again.
            double written = std::strtod(block.c_str() + depthAt, nullptr);
            if (!imperial) written /= kMetresPerFoot;

            // The first sample at the surface names the gas and is written whole: its
            // readings are a sample's like any other.
            if (dive.DiveIsFree) {
                block += '|';
                g = 0;
            } else if (gasKnown && ((depth == 0 && t == 0 && first) || switched)) {
                PutGasCode(block, g);
            } else {
                block += '|';
            }
            first = false;

            block += '|';
            if (dive.DiveIsNormal && g > 20) Put(block, g * (written + 33) / 33 / 100, kPartialPressure);

            const auto vari = s.vari.Whole();
            Add(block, vari && *vari % 16 >= 5 ? "|T" : "|");
            const auto status = s.vstatus.Whole();
            Add(block, status && (*status & 2) ? "|T" : "|");

            block += '|';
            const auto stop = s.sdepth.NumberOf();
            if (stop && *stop > 0) {
                if (imperial) Put(block, s.sdepth.Variant(), kStop);
                else Put(block, Metres(*stop), kStop);
            }

            block += '|';
            if (!dive.DiveIsFree) {
                // A reading below 1, or none, is a missing one: the next sample's stands
                // in (the last sample keeps its own); with none at all the field is empty.
                std::optional<double> temperature = s.temp.NumberOf();
                if (temperature) temperature = Runtime::RoundHalfEven(*temperature);
                if ((!temperature || *temperature < 1) && more) {
                    if (const auto n = next.temp.NumberOf()) temperature = Runtime::RoundHalfEven(*n);
                }
                if (!temperature || *temperature < 1) temperature = lastTemp;
                if (temperature) {
                    lastTemp = temperature;
                    if (imperial) Put(block, *temperature, kWhole);
                    else Put(block, Celsius(*temperature), kWhole);
                }
            }

            const auto pressure = s.newspsi.NumberOf();
            if (pressure && *pressure > 0) {
                Add(block, "||");
                if (imperial) Put(block, s.newspsi.Variant(), kWhole);
                else Put(block, Bar(*pressure), kWhole);
            }
            Add(block, "|\r\n");
        }
    } catch (const Runtime::ValueError&) {
        reader.Drain();
        throw;
    }
    out.Write(QLatin1StringView(block.data(), qsizetype(block.size())));
    // The block is closed and the trailer written for a dive without samples too, so
    // that every file is a whole DL7 file.
    out.WriteLine(QStringLiteral("ZDP}"));

    // The maximum depth with its sixteenths of a foot, in either unit, rounded by the
    // pattern: 196 ft and 13/16 is 197 ft.
    QString maxDepth;
    {
        const QVariant md = f("MDEPTH");
        const QVariant td = f("TDEPTH");
        if (!Runtime::IsNull(md)) {
            const double feet = Runtime::ToNumber(md) + NumberOf(td).value_or(0) / 16.0;
            maxDepth = imperial ? Fmt(QVariant(feet), u"##0") : Fmt(QVariant(Metres(feet)), u"##0.0#");
        }
    }
    // The end is the start plus the bottom time; a dive that ends after midnight ends
    // on the next day.
    const QVariant btime = f("BTIME");
    const QString endTime = AddMinutesToTime(storedTime, btime);
    QString endDate = dateText;
    const QDate start = QDate::fromString(dateText, QStringLiteral("yyyyMMdd"));
    const qint64 startMinutes = static_cast<qint64>(Runtime::Val(storedTime.left(2))) * 60 +
                                static_cast<qint64>(Runtime::Val(storedTime.right(2)));
    const qint64 days = (startMinutes + WholeOrThrow(btime)) / 1440;
    if (start.isValid() && days > 0) endDate = start.addDays(days).toString(QStringLiteral("yyyyMMdd"));

    QString trailer = QStringLiteral("ZDT|") + seq + u'|' + diveNo + u'|' + maxDepth + u'|' + endDate +
                      endTime.left(2) + endTime.right(2) + u'|' +
                      (imperial || noTemp ? Fmt(temp, u"##0") : Fmt(QVariant(Celsius(Runtime::ToNumber(temp))), u"##0")) +
                      u'|';
    const auto sp = NumberOf(f("SPSI"));
    const auto ep = NumberOf(f("EPSI"));
    if (sp && ep && std::fabs(*sp - *ep) > 0) {
        const double used = std::fabs(*sp - *ep);
        trailer += (imperial ? Fmt(used, u"##0") : Fmt(QVariant(Bar(used)), u"##0")) + u'|';
    }
    out.WriteLine(trailer);
}

}  // namespace exchange
