#include "exchange/dl7_reader.h"

#include "common/globals.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "logstore/log_connection.h"
#include "logstore/sha256.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <sqlite3.h>

using Global_Functions::GetText;

namespace exchange {

namespace {

// Text numbers of the reasons a line is refused, each a sentence.
enum Reason {
    kFileHeaderShort = 5763,
    kDeviceHeaderShort = 5764,
    kDepthUnit = 5765,
    kTempUnit = 5766,
    kPressureUnit = 5767,
    kDiveHeaderShort = 5768,
    kNumberRange = 5769,
    kDiveStart = 5770,
    kFifthGas = 5771,
    kSampleTime = 5772,
    kTrailerShort = 5776,
    kTrailerFirst = 5777,
    kDeviceTooLong = 6500,
    kNoSuchDate = 6501,
    kNoSuchTime = 6502,
    kSamplingRange = 790,
    kAlreadyInLog = 792,
    kNumberForm = 6760,
    kDecimalGroup = 6761,
    kValueMissing = 6762,
    kDepthOutside = 6763,
    kTempOutside = 6764,
    kPressureOutside = 6765,
    kTimeOrder = 6766,
    kDateOutside = 6767,
    kEndsInDive = 6768,
    kNoTrailer = 6769,
    kEndsInLine = 6770,
    kUtf16 = 6771,
    kUnshowable = 6772,
    kLineTooLong = 6773,
};

using logstore::kReadOnlyLogText;
constexpr int kStopped = 5780;
constexpr int kNotStored = 5781;
constexpr int kChangedWhileRead = 6503;
constexpr int kFileNamesDevice = 6504;
constexpr int kFileNamesNoDeviceSerial = 6774;

struct Refusal {
    int reason;
    bool sampling = false;
    QString value;   // for the reason's %1
};

[[noreturn]] void Refuse(int reason, bool sampling = false, const QString& value = {}) {
    throw Refusal{reason, sampling, value};
}

// The name of a dive computer as a file writes it: UTF-8 where the bytes are UTF-8,
// else the 8-bit code page the format names.
QString DeviceName(QByteArrayView field) {
    return field.isValidUtf8() ? QString::fromUtf8(field) : QString::fromLatin1(field);
}

// A value as the file writes it, for a message: its first 40 bytes.
QString Shown(QByteArrayView field) { return QString::fromLatin1(field.first(std::min<qsizetype>(40, field.size()))); }

// A field's number as DL7 writes it: blanks around it, a sign, decimal digits with "."
// as the decimal mark, an exponent. Anything else (nan, inf, a unit or a word after the
// digits, two marks) refuses its line rather than being read as some other number. A
// comma is read as the decimal mark where nothing else can be meant: DL7 groups no
// digits, so one comma between digits is a decimal comma, except before exactly three
// digits, which is also how digits grouped by thousands look ("1,500"): that is refused.
// An empty field is 0, or refused where the line needs its value (required).
double Number(QByteArrayView field, bool required = false) {
    qsizetype b = 0, e = field.size();
    while (b < e && (field[b] == ' ' || field[b] == '\t')) ++b;
    while (e > b && (field[e - 1] == ' ' || field[e - 1] == '\t')) --e;
    const QByteArrayView t = field.sliced(b, e - b);
    // The value for a message, made only for one.
    const auto refuse = [t](int reason) { Refuse(reason, false, Shown(t)); };
    if (t.isEmpty()) {
        if (required) Refuse(kValueMissing);
        return 0;
    }
    const qsizetype n = t.size();
    qsizetype i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    qsizetype whole = 0, fraction = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++whole;
    char mark = 0;
    qsizetype markAt = -1;
    if (i < n && (t[i] == '.' || t[i] == ',')) {
        mark = t[i];
        markAt = i++;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++fraction;
    }
    if (whole + fraction == 0) refuse(kNumberForm);
    bool exponent = false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
        qsizetype digits = 0;
        while (j < n && t[j] >= '0' && t[j] <= '9') ++j, ++digits;
        if (digits == 0) refuse(kNumberForm);
        exponent = true;
        i = j;
    }
    if (i != n) refuse(kNumberForm);
    if (mark == ',' && (whole == 0 || fraction == 0 || fraction == 3 || exponent)) refuse(kDecimalGroup);
    // Read from a copy whose mark is a point (short fields on the stack).
    char small[64];
    std::string large;
    char* text = small;
    if (n > qsizetype(sizeof small)) {
        large.assign(t.data(), size_t(n));
        text = large.data();
    } else {
        std::memcpy(small, t.data(), size_t(n));
    }
    if (markAt >= 0) text[markAt] = '.';
    const char* start = text[0] == '+' ? text + 1 : text;
    double value = 0;
    const auto [end, ec] = std::from_chars(start, text + n, value);
    if (ec != std::errc() || end != text + n || !std::isfinite(value)) Refuse(kNumberRange);
    return value;
}

// The first character of a name or code that shows nothing of itself or changes how the
// text around it is shown: control characters (NUL among them), direction marks and
// the other format characters (joiners, which some scripts need, aside). -1 when none.
qint64 Unshowable(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const QChar::Category k = QChar::category(c);
        if (c == 0x200C || c == 0x200D) continue;
        if (k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Other_Surrogate ||
            k == QChar::Separator_Line || k == QChar::Separator_Paragraph || c == 0xFFFD)
            return qint64(c);
    }
    return -1;
}
void RefuseUnshowable(const QString& text) {
    if (const qint64 c = Unshowable(text); c >= 0)
        Refuse(kUnshowable, false, QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
}

QString Upper(QByteArrayView field) { return QString::fromLatin1(field).toUpper(); }

bool IsDepthCode(const QString& u) {
    return u == u"FSWG" || u == u"FFWG" || u == u"MSWG" || u == u"MFWG";
}
bool IsTempCode(const QString& u) { return u == u"F" || u == u"C" || u == u"K"; }
bool IsPressureCode(const QString& u) {
    return u == u"PSIA" || u == u"BAR" || u == u"ATA" || u == u"KGSC" || u == u"KPA" || u == u"MPA";
}

// The range of each quantity that a dive can have. Beyond it a value is no reading of a
// real dive but a fault of the file, and refuses its line.
inline constexpr double kMaxDepthFeet = 3300;      // about 1000 m: far below any dive
inline constexpr double kMinFahrenheit = -40;      // -40 C: the air over ice
inline constexpr double kMaxFahrenheit = 140;      // 60 C: beyond any water or air dived in
inline constexpr double kMaxPsi = 7500;            // about 517 bar: beyond any tank
// Dives are dated from the first dive computers on, to today (a day on for time zones).
const QDate kFirstDiveDate(1980, 1, 1);

// Units in force and the number conversions into the log's imperial units. A value
// outside what a dive can have refuses its line; it never becomes another value.
struct Units {
    QString depth;
    QString temp;
    QString pressure;

    static float Depth(double v, bool feet, QByteArrayView written = {}) {
        if (!(std::fabs(v) <= 1.0e6)) Refuse(kDepthOutside, false, Shown(written));
        // Metres into feet rounded to the hundredth, never cut: written back in metres
        // they give the very text they came from.
        const double d = feet ? v : Runtime::RoundHalfEven(v / 0.3048 * 100) / 100;
        if (!(v >= 0) || !(d <= kMaxDepthFeet)) Refuse(kDepthOutside, false, Shown(written));
        return float(d);
    }
    // Degrees Fahrenheit, before they are cut to whole degrees.
    double Fahrenheit(double v, QByteArrayView written) const {
        if (!(std::fabs(v) <= 1.0e6)) Refuse(kTempOutside, false, Shown(written));
        double f = v;
        if (temp == u"C") f = Global_Functions::CelsiusToFahrenheit(QVariant(v));
        else if (temp == u"K") f = Global_Functions::KelvinToFahrenheit(QVariant(v));
        if (!(f >= kMinFahrenheit - 0.5 && f <= kMaxFahrenheit + 0.5)) Refuse(kTempOutside, false, Shown(written));
        return f;
    }
    // A sample's temperature, rounded to whole degrees; empty when it is not above 0
    // (the row then carries the one before).
    std::optional<int> SampleTemp(double v, QByteArrayView written) const {
        const double f = Runtime::RoundHalfEven(Fahrenheit(v, written));
        if (!(f > 0)) return std::nullopt;
        return int(f);
    }
    // The trailer's temperature: rounded to whole degrees.
    int TrailerTemp(double v, QByteArrayView written) const {
        return int(Runtime::RoundHalfEven(Fahrenheit(v, written)));
    }
    // A pressure in whole psi; 0 and below stand for none where the caller allows it.
    int Pressure(double v, QByteArrayView written) const {
        if (!(std::fabs(v) <= 1.0e7) || v < 0) Refuse(kPressureOutside, false, Shown(written));
        double p = v;
        QVariant x(v);   // a variant of our own: converted without a copy of it
        if (pressure == u"BAR") p = Global_Functions::BarToPsi(x);
        else if (pressure == u"ATA") p = Global_Functions::AtmToPsi(x);
        else if (pressure == u"KGSC") p = Global_Functions::KgCm2ToPsi(x);
        else if (pressure == u"KPA") p = Global_Functions::KpaToPsi(x);
        else if (pressure == u"MPA") p = Global_Functions::MpaToPsi(x);
        const double w = Runtime::RoundHalfEven(p);
        if (!(w >= 0 && w <= kMaxPsi)) Refuse(kPressureOutside, false, Shown(written));
        return int(w);
    }
};

// The per-dive state of the gas slots, times and pressures.
struct DiveState {
    int currentTank = 1;               // 1 to 4
    std::optional<int> gas[4];
    std::int32_t tankTime[4] = {0, 0, 0, 0};
    std::int32_t tankTimeBase[4] = {0, 0, 0, 0};
    std::int32_t tankDepthSum[4] = {0, 0, 0, 0};
    std::int32_t tankSamples[4] = {0, 0, 0, 0};
    float tankStart[4] = {0, 0, 0, 0};
    float tankEnd[4] = {0, 0, 0, 0};
    float switchTime = 0;
    float lastTime = 0;
    float depthSum = 0;
    std::optional<int> carriedTemp;   // none before the dive's first reading
    std::int32_t counter = 0;
};

std::int32_t RoundToInt32(double v) {
    const double r = Runtime::RoundHalfEven(v);
    if (!std::isfinite(r) || r < double(std::numeric_limits<std::int32_t>::min()) ||
        r > double(std::numeric_limits<std::int32_t>::max()))
        Refuse(kNumberRange);
    return std::int32_t(r);
}

// What a reading hands on, line by line.
class Sink {
public:
    virtual ~Sink() = default;
    // A device header whose identifier passed its checks, before its units are read.
    virtual void Device(int index, const Dl7Device& device) = 0;
    virtual void Dive(const Dl7Dive& dive) = 0;
    virtual void Sample(const Dl7Sample& sample) = 0;
    virtual void Trailer(const Dl7Trailer& trailer) = 0;
};

class Parser {
public:
    // light: sample lines are passed over unread (the first reading of an import,
    // which needs the headers only; the second reading checks the samples).
    explicit Parser(Sink& sink, bool light = false) : sink_(sink), light_(light) {}
    int devices() const { return devices_; }
    bool anyDive() const { return anyDive_; }

    // terminated: the line ended in a line end (else it is the file's last, cut
    // where the file ends).
    void Line(int lineNo, QByteArrayView text, bool terminated = true) {
        if (text.isEmpty()) return;
        const char* d = text.data();
        const qsizetype n = text.size();
        line_ = lineNo;
        // The file ends within a line of a dive: what the line held on may be lost.
        if (!terminated && (open_ || text.startsWith("ZDH"))) Refuse(kEndsInLine);
        if (inside_ && light_) {
            // A sample line that this reading passes over: only the block's end matters.
            qsizetype end = 0;
            while (end < n && d[end] != '|') ++end;
            if (text.first(end) == "ZDP}") inside_ = false;
            return;
        }
        // Fields are short: one pass over the line finds every bar.
        fields_.clear();
        qsizetype start = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (d[i] != '|') continue;
            fields_.push_back(QByteArrayView(d + start, i - start));
            start = i + 1;
        }
        fields_.push_back(QByteArrayView(d + start, n - start));
        const QByteArrayView f0 = fields_[0];
        if (inside_) {
            if (f0 == "ZDP}") inside_ = false;
            else if (fields_.size() >= 3) Sample();
            return;
        }
        if (f0 == "FSH") {
            if (fields_.size() < 6) Refuse(kFileHeaderShort);
        } else if (f0 == "ZRH") {
            DeviceHeader();
        } else if (f0 == "ZDH") {
            DiveHeader();
        } else if (f0 == "ZDP{") {
            inside_ = true;
        } else if (f0 == "ZDT") {
            Trailer();
        }
        // Anything else outside a sample block (ZPD, ZPA, ZAR..., lower case) is passed over.
    }

    // The end of the file: a dive begun and not ended by its trailer is a file cut short.
    void End() {
        if (open_) {
            line_ = std::max(line_, 1);
            Refuse(kEndsInDive, false, QString::number(openLine_));
        }
    }
    int line() const { return line_; }

private:
    QByteArrayView F(int k) const { return k < int(fields_.size()) ? fields_[k] : QByteArrayView(); }
    bool Has(int k) const { return k < int(fields_.size()); }

    void DeviceHeader() {
        if (fields_.size() < 7) Refuse(kDeviceHeaderShort);
        if (open_) Refuse(kNoTrailer, false, QString::number(openLine_));
        Dl7Device d;
        // The name is kept whole, of any length dive software writes; one beyond any
        // model name is refused before anyone is asked to name it.
        if (F(2).size() > 4 * kMaxDl7DeviceChars) Refuse(kDeviceTooLong, false, QString::number(kMaxDl7DeviceChars));
        d.identifier = DeviceName(F(2));
        d.line = line_;
        if (d.identifier.size() > kMaxDl7DeviceChars) Refuse(kDeviceTooLong, false, QString::number(kMaxDl7DeviceChars));
        // A name is shown to the diver and stored: nothing in it may hide or turn text.
        RefuseUnshowable(d.identifier);
        serial_ = RoundToInt32(Number(F(3)));
        d.serial = serial_;
        device_ = devices_++;
        sink_.Device(device_, d);
        units_.depth = Upper(F(4));
        if (!IsDepthCode(units_.depth)) Refuse(kDepthUnit);
        units_.temp = Upper(F(6));
        if (!IsTempCode(units_.temp)) Refuse(kTempUnit);
        if (Has(7)) {
            units_.pressure = Upper(F(7));
            if (!IsPressureCode(units_.pressure)) Refuse(kPressureUnit);
        }
    }

    static bool AllDigits(QByteArrayView v) {
        for (char c : v)
            if (c < '0' || c > '9') return false;
        return true;
    }

    void DiveHeader() {
        if (fields_.size() < 6) Refuse(kDiveHeaderShort);
        if (open_) Refuse(kNoTrailer, false, QString::number(openLine_));
        Dl7Dive& dive = dive_;
        dive = Dl7Dive{};
        const double number = Number(F(2));
        if (!(number >= 0 && number <= 32767)) Refuse(kNumberRange);
        dive.diveNo = std::int32_t(Runtime::RoundHalfEven(number));
        dive.samplingCode = QString::fromLatin1(F(4));
        RefuseUnshowable(dive.samplingCode);
        if (!InSampleRange(dive.samplingCode)) Refuse(kSamplingRange, true);
        const QByteArrayView when = F(5);
        if (when.size() < 12) Refuse(kDiveStart);
        // The log sorts and numbers dives by these texts: they must be a real date and time.
        const QByteArrayView digits = when.first(12);
        if (!AllDigits(digits)) Refuse(kDiveStart);
        const QString s = QString::fromLatin1(digits);
        dive.date = s.mid(0, 4) + u'/' + s.mid(4, 2) + u'/' + s.mid(6, 2);
        dive.time = s.mid(8, 2) + u':' + s.mid(10, 2);
        const QDate date(s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt());
        const QTime time(s.mid(8, 2).toInt(), s.mid(10, 2).toInt());
        // Twelve digits that name no day of the calendar, or no time of the clock.
        if (!date.isValid()) Refuse(kNoSuchDate, false, dive.date);
        if (!time.isValid()) Refuse(kNoSuchTime, false, dive.time);
        if (date < kFirstDiveDate || date > QDate::currentDate().addDays(1)) Refuse(kDateOutside, false, dive.date);
        start_ = QDateTime(date, time, Qt::UTC);
        const QString& code = dive.samplingCode;
        if (code.size() > 2) {
            const Runtime::ValResult n1 = Runtime::ValChecked(QStringView(code).mid(1, code.size() - 2));
            if (n1.outOfRange) Refuse(kNumberRange);
            dive.n1 = n1.value;
        }
        // The header's temperature of the dive, kept for the trailer (see there).
        headerTemp_.reset();
        if (Has(6) && !F(6).isEmpty() && !units_.temp.isEmpty()) {
            const double h = Number(F(6));
            headerTemp_ = {h, Runtime::RoundHalfEven(units_.Fahrenheit(h, F(6)) * 100) / 100};
        }
        dive.device = device_;
        dive.serial = serial_;
        dive.feet = units_.depth == u"FSWG" || units_.depth == u"FFWG";
        dive.line = line_;
        state_ = DiveState{};
        anyDive_ = true;
        open_ = true;
        openLine_ = line_;
        sink_.Dive(dive);
    }

    void Sample() {
        if (!anyDive_ || light_) return;  // samples before any dive header are not stored
        DiveState& st = state_;
        Dl7Sample& row = sample_;
        row = Dl7Sample{};
        // One numbering per dive, so a second sample block cannot repeat an ORDNO.
        row.ordno = ++st.counter;
        row.newSpsi = 0;
        row.temp = st.carriedTemp;
        row.tankNo = st.currentTank;
        const double minutes = Number(F(1), true);
        const double rawDepth = Number(F(2), true);
        // The start line: time 0, depth 0 and the gas, nothing after it, before the dive's
        // first sample. It names the gas the dive begins on; it is no sample.
        if (st.counter == 1 && minutes == 0 && rawDepth == 0 && Has(3) && !F(3).isEmpty() && fields_.size() <= 5 &&
            F(4).isEmpty()) {
            st.gas[st.currentTank - 1] = GasPercentOfCode(Number(F(3)));
            st.counter = 0;
            return;
        }
        if (Has(3) && !F(3).isEmpty()) {
            const int gas = GasPercentOfCode(Number(F(3)));
            if (minutes == 0 && rawDepth == 0) {
                st.gas[st.currentTank - 1] = gas;
            } else {
                int k = 0;
                for (int i = 0; i < 4; ++i)
                    if (!st.gas[i]) {
                        k = i + 1;
                        break;
                    }
                if (k == 0) Refuse(kFifthGas);
                if (k == st.currentTank) {
                    // The first gas named on the tank in use: the tank goes on, its time
                    // and pressure with it.
                    st.gas[k - 1] = gas;
                } else {
                    const int cur = st.currentTank - 1;
                    st.tankTime[cur] = RoundToInt32((st.lastTime - st.switchTime) - st.tankTimeBase[cur]);
                    st.tankTimeBase[cur] = st.tankTime[cur];
                    st.switchTime = st.lastTime;
                    row.switched = true;
                    st.currentTank = k;
                    st.gas[k - 1] = gas;
                }
            }
        }
        // Whole seconds, as the log keeps them: a time written in minutes with two
        // decimals comes back to the second it was written from.
        const double seconds = Runtime::RoundHalfEven(minutes * 60.0);
        if (!(seconds >= 0)) Refuse(kSampleTime);
        const float t = seconds > 36001.0 ? 36001.0f : float(seconds);
        if (t > 36000.0f) Refuse(kSampleTime);
        // Samples follow each other in time; one before the sample ahead of it is no
        // profile of a dive.
        if (st.counter > 1 && t < st.lastTime) Refuse(kTimeOrder, false, Shown(F(1)));
        const int cur = st.currentTank - 1;
        row.btime = t;
        row.tankNo = st.currentTank;
        st.lastTime = t;
        st.tankTime[cur] = RoundToInt32((t - st.switchTime) - st.tankTimeBase[cur]);
        row.depth = Units::Depth(rawDepth, dive_.feet, F(2));
        st.depthSum = float(double(st.depthSum) + row.depth);
        st.tankDepthSum[cur] = RoundToInt32(double(st.tankDepthSum[cur]) + row.depth);
        st.tankSamples[cur] += 1;
        if (Has(5)) row.vari = F(5).size() == 1 && (F(5)[0] == 'T' || F(5)[0] == 't') ? 15 : 0;
        if (Has(6)) row.vstatus = F(6).size() == 1 && (F(6)[0] == 'T' || F(6)[0] == 't') ? 255 : 0;
        if (Has(7) && !F(7).isEmpty()) {
            const double v = Number(F(7));
            if (v < 0) Units::Depth(v, dive_.feet, F(7));
            if (v > 0) row.sdepth = Units::Depth(v, dive_.feet, F(7));
        }
        if (Has(8) && !F(8).isEmpty() && !units_.temp.isEmpty()) {
            // Tested after the conversion: 0 and -1 degrees Celsius are above 0 F.
            if (const std::optional<int> temp = units_.SampleTemp(Number(F(8)), F(8))) {
                row.temp = temp;
                st.carriedTemp = temp;
            }
        }
        if (Has(10) && !F(10).isEmpty() && !units_.pressure.isEmpty()) {
            const double v = Number(F(10));
            if (v < 0) units_.Pressure(v, F(10));
            if (v > 0) row.newSpsi = units_.Pressure(v, F(10));
        }
        // A sample without a pressure has none (0), as the log keeps it: the tank's start
        // and end are its first and last readings.
        if (row.newSpsi > 0) {
            if (st.tankStart[cur] == 0) st.tankStart[cur] = float(row.newSpsi);
            st.tankEnd[cur] = float(row.newSpsi);
        }
        sink_.Sample(row);
    }

    void Trailer() {
        if (fields_.size() < 5) Refuse(kTrailerShort);
        if (!anyDive_) Refuse(kTrailerFirst);
        const DiveState& st = state_;
        Dl7Trailer tr;
        tr.mdepth = Units::Depth(Number(F(3), true), dive_.feet, F(3));
        tr.btime = int(Runtime::Fix(st.lastTime / 60.0));
        if (Has(5) && !F(5).isEmpty() && !units_.temp.isEmpty()) {
            const double written = Number(F(5));
            tr.temp = units_.TrailerTemp(written, F(5));
            // A header that gives the same temperature finer (tenths of a degree, as a
            // file in Celsius does) gives it as the header has it.
            if (headerTemp_ && std::round(headerTemp_->first) == written) tr.temp = headerTemp_->second;
        }
        for (int i = 0; i < 3; ++i) tr.fo2[i] = st.gas[i];
        for (int i = 0; i < 4; ++i) {
            tr.tankTime[i] = st.tankTime[i];
            if (st.tankSamples[i] > 0) tr.tankAvgDepth[i] = float(st.tankDepthSum[i]) / float(st.tankSamples[i]);
            tr.startPressure[i] = st.tankStart[i];
            tr.endPressure[i] = st.tankEnd[i];
        }
        // A dive without samples has no average to take: it is stored as 0.
        tr.avgDepth = st.counter > 0 ? st.depthSum / float(st.counter) : 0.0f;
        // The bottom time: the trailer's end less the start, where it is no shorter than
        // the profile (a dive computer may count on after its last sample); else the last
        // sample's whole minutes.
        if (const std::optional<int> toEnd = MinutesToEnd(F(4))) {
            if (*toEnd >= tr.btime) tr.btime = *toEnd;
        }
        // The pressure used on tank 1, which the trailer carries: the tank's end
        // pressure is its start less that, where the samples gave a start.
        if (Has(6) && !F(6).isEmpty() && !units_.pressure.isEmpty()) {
            const double v = Number(F(6));
            if (v < 0) units_.Pressure(v, F(6));
            if (v > 0) {
                const int used = units_.Pressure(v, F(6));
                if (st.tankStart[0] > 0 && float(used) <= st.tankStart[0]) {
                    tr.endPressure[0] = st.tankStart[0] - float(used);
                } else if (st.tankStart[0] == 0) {
                    // The samples gave no pressure: the pressure used is all the file
                    // tells, kept as a start of that much and an end of 0.
                    tr.startPressure[0] = float(used);
                    tr.endPressure[0] = 0;
                }
            }
        }
        // A tank the dive breathed from, or whose pressure it gives, is on.
        for (int i = 0; i < 4; ++i) tr.tankOn[i] = st.tankSamples[i] > 0 || st.gas[i].has_value();
        if (tr.endPressure[0] > 0 || tr.startPressure[0] > 0) tr.tankOn[0] = true;
        open_ = false;
        sink_.Trailer(tr);
    }

    // Minutes from the dive's start to the trailer's end field, when it is a real date
    // and time within ten hours of the start. An end on the start's date but before it
    // is read as past midnight (files that keep the start date when a dive ends after
    // midnight).
    std::optional<int> MinutesToEnd(QByteArrayView end) const {
        if (end.size() < 12 || !start_.isValid()) return std::nullopt;
        const QByteArrayView digits = end.first(12);
        if (!AllDigits(digits)) return std::nullopt;
        const QString s = QString::fromLatin1(digits);
        const QDate date(s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt());
        const QTime time(s.mid(8, 2).toInt(), s.mid(10, 2).toInt());
        if (!date.isValid() || !time.isValid()) return std::nullopt;
        qint64 minutes = start_.secsTo(QDateTime(date, time, Qt::UTC)) / 60;
        if (minutes < 0 && date == start_.date()) minutes += 24 * 60;
        if (minutes < 0 || minutes > 600) return std::nullopt;
        return int(minutes);
    }

    Sink& sink_;
    bool light_;
    std::vector<QByteArrayView> fields_;
    bool inside_ = false;
    int line_ = 0;
    int device_ = -1;
    int devices_ = 0;
    bool anyDive_ = false;
    bool open_ = false;   // a dive header was read and its trailer not yet
    int openLine_ = 0;
    std::int32_t serial_ = 0;
    Units units_;
    DiveState state_;
    QDateTime start_;   // of the current dive
    // The dive header's temperature: as written, and in degrees Fahrenheit.
    std::optional<std::pair<double, double>> headerTemp_;
    Dl7Dive dive_;
    Dl7Sample sample_;
};

// The lines of a stream: they end at CR LF, CR or a lone LF. Only the line at hand
// and one block of the stream are held. Every byte read goes into the digest.
class LineReader {
public:
    explicit LineReader(QIODevice& in) : in_(in) {}
    qint64 consumed() const { return consumed_; }
    // Bytes read from the stream so far (ahead of the lines handed on).
    qint64 read() const { return read_; }
    // Reading the stream failed before its end.
    bool failed() const { return failed_; }
    // The digest of every byte read; taken once, at the end of the stream.
    QByteArray TakeDigest() { return digest_.Take(); }

    // terminated: the line ended in a line end, not in the end of the stream. Throws
    // Refusal for a line longer than any DL7 line, and for a stop between blocks.
    bool Next(QByteArrayView& line, bool& terminated) {
        for (;;) {
            const char* d = buffer_.constData();
            const qsizetype n = buffer_.size();
            // The next CR or LF, from where the last look for it ended: a long line is
            // passed over once, not again after every block.
            qsizetype i = std::max(pos_, scanned_);
            while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
            if (i < n && !(d[i] == '\r' && i + 1 == n && !eof_)) {
                line = QByteArrayView(d + pos_, i - pos_);
                qsizetype next = i + 1;
                if (d[i] == '\r' && next < n && d[next] == '\n') ++next;
                consumed_ += next - pos_;
                pos_ = next;
                scanned_ = pos_;
                terminated = true;
                return true;
            }
            scanned_ = i;
            if (eof_) {
                if (pos_ >= n) return false;
                // The last line, without a line end.
                line = QByteArrayView(d + pos_, n - pos_);
                consumed_ += n - pos_;
                pos_ = n;
                terminated = false;
                return true;
            }
            if (n - pos_ > kMaxDl7LineBytes) throw LineTooLong{};
            Fill();
        }
    }
    // Looked at before every block read, so that a stop answers within a block.
    void StopOn(const std::atomic<bool>* stop, const std::atomic<bool>* quit) {
        stop_ = stop;
        quit_ = quit;
    }
    struct LineTooLong {};
    struct Stopped {};

private:
    void Fill() {
        if ((stop_ && stop_->load()) || (quit_ && quit_->load())) throw Stopped{};
        buffer_.remove(0, pos_);
        scanned_ -= pos_;
        pos_ = 0;
        const qsizetype had = buffer_.size();
        buffer_.resize(had + kBlock);
        const qint64 got = in_.read(buffer_.data() + had, kBlock);
        buffer_.resize(had + std::max<qint64>(got, 0));
        if (got > 0) {
            digest_.Add(buffer_.constData() + had, got);
            read_ += got;
        }
        if (got <= 0) eof_ = true;
        if (got < 0) failed_ = true;
    }

    static constexpr qsizetype kBlock = 1 << 20;
    QIODevice& in_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qsizetype scanned_ = 0;   // no line end lies between pos_ and here
    const std::atomic<bool>* stop_ = nullptr;
    const std::atomic<bool>* quit_ = nullptr;
    bool eof_ = false;
    bool failed_ = false;
    qint64 consumed_ = 0;
    qint64 read_ = 0;
    logstore::Sha256 digest_;
};

// Reads the whole stream into the sink; a refusal is noted in the file (its line
// number and reason) and ends the reading. stopped: the diver stopped it.
struct Reading {
    bool refused = false;
    bool samplingRefused = false;
    int refusedLine = 0;
    int reasonText = 0;
    QString reasonValue;
    bool stopped = false;
    bool readFailed = false;  // the stream could not be read to its end
    // The bytes read and their digest, when the reading reached the stream's end.
    qint64 bytes = 0;
    QByteArray digest;
};

// quit, when set, ends the reading as a stop does, for a reader whose lines are no
// longer wanted.
Reading ReadAll(LineReader& lines, Sink& sink, const std::function<void(qint64)>& progress,
                const std::atomic<bool>* stop, bool light = false, const std::atomic<bool>* quit = nullptr) {
    Reading out;
    Parser parser(sink, light);
    int lineNo = 0;
    lines.StopOn(stop, quit);
    try {
        QByteArrayView line;
        bool terminated = true;
        for (;;) {
            try {
                if (!lines.Next(line, terminated)) break;
            } catch (const LineReader::LineTooLong&) {
                ++lineNo;
                Refuse(kLineTooLong);
            }
            ++lineNo;
            if (lineNo == 1) {
                // Text of two or four bytes a character: its byte-order mark, or the zero
                // bytes beside the first letters.
                if (line.startsWith("\xFF\xFE") || line.startsWith("\xFE\xFF") ||
                    (line.size() >= 2 && (line[0] == '\0' || line[1] == '\0')))
                    Refuse(kUtf16);
                // A byte-order mark that programs writing UTF-8 put before the first line.
                if (line.startsWith("\xEF\xBB\xBF")) line = line.sliced(3);
            }
            parser.Line(lineNo, line, terminated);
            if ((lineNo & 0x3ff) == 0) {
                if ((stop && stop->load()) || (quit && quit->load())) {
                    out.stopped = true;
                    return out;
                }
                if (progress && (lineNo & 0x3fff) == 0) progress(lines.consumed());
            }
        }
        if (!lines.failed()) parser.End();
        out.readFailed = lines.failed();
        out.bytes = lines.read();
        out.digest = lines.TakeDigest();
    } catch (const LineReader::Stopped&) {
        out.stopped = true;
    } catch (const Refusal& r) {
        out.refused = true;
        out.samplingRefused = r.sampling;
        out.refusedLine = std::max(lineNo, 1);
        out.reasonText = r.reason;
        out.reasonValue = r.value;
    } catch (const Runtime::ValueError&) {
        // A conversion beyond the single range.
        out.refused = true;
        out.refusedLine = std::max(lineNo, 1);
        out.reasonText = kNumberRange;
    }
    return out;
}

// ParseDl7's sink: everything kept.
class Collect : public Sink {
public:
    explicit Collect(Dl7File& f) : f_(f) {}
    void Device(int index, const Dl7Device& d) override {
        f_.devices.push_back(d);
        f_.mapped.push_back(index);
    }
    void Dive(const Dl7Dive& d) override { f_.dives.push_back(d); }
    void Sample(const Dl7Sample& s) override { f_.dives.back().samples.push_back(s); }
    void Trailer(const Dl7Trailer& t) override { f_.dives.back().trailer = t; }

private:
    Dl7File& f_;
};

// The sink of the first reading: the devices to map and the dives the file holds.
// It reads every header of the file but no sample line: a sample line is checked
// when it is written, and a refusal then rolls every row back.
class Scan : public Sink {
public:
    void Device(int, const Dl7Device& d) override { devices.push_back(d); }
    void Dive(const Dl7Dive&) override { ++dives; }
    void Sample(const Dl7Sample&) override { ++samples; }
    void Trailer(const Dl7Trailer&) override {}
    std::vector<Dl7Device> devices;
    int dives = 0;
    qint64 samples = 0;
};

}  // namespace

qint64 Dl7File::sampleCount() const {
    qint64 n = 0;
    for (const Dl7Dive& d : dives) n += qint64(d.samples.size());
    return n;
}

bool InSampleRange(const QString& code) {
    if (code.isEmpty() || code.at(0).toUpper() != u'Q') return true;
    const QChar unit = code.back();
    if (unit != u'S' && unit != u'M' && unit != u'H') return false;
    const double value = code.size() > 2 ? Runtime::Val(QStringView(code).mid(1, code.size() - 2)) : 0.0;
    if (unit == u'S') return value <= 36000;
    if (unit == u'M') return value <= 600;
    return value <= 10;
}

int GasPercentOfCode(double g) {
    if (g < 2) return 0;
    // Any code of 3 and above is pure oxygen, however large.
    if (!(g < 3)) return 100;
    const double p = Runtime::RoundHalfEven((g - 2) * 100);
    if (p < 21 || p > 100) return 100;
    return int(p);
}

Dl7File ParseDl7(const QByteArray& bytes) {
    Dl7File file;
    Collect sink(file);
    QByteArray copy = bytes;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    LineReader lines(in);
    const Reading r = ReadAll(lines, sink, {}, nullptr);
    file.refused = r.refused;
    file.samplingRefused = r.samplingRefused;
    file.refusedLine = r.refusedLine;
    file.reasonText = r.reasonText;
    file.reasonValue = r.reasonValue;
    return file;
}

// ---- writing into the log ----------------------------------------------------------

namespace {

void SystemMessage(const QString& text, int style, int titleNo) {
    platform::DialogRequest r;
    r.kind = platform::DialogKind::SystemMessage;
    r.text = text;
    r.style = style;
    r.title = GetText(titleNo);
    platform::Dialogs::Current().Ask(r);
}

// Asks for a name of a new device: 50 characters at most, upper case, "N/A" when the
// box is left empty or cancelled. lead, when given, stands above the prompt.
QString AskName(int promptNo, const QString& lead = {}) {
    platform::DialogRequest r;
    r.kind = platform::DialogKind::Input;
    r.text = lead.isEmpty() ? GetText(promptNo) : lead + QStringLiteral("\n") + GetText(promptNo);
    r.title = GetText(348);
    r.defaultText = QStringLiteral("N/A");
    const platform::DialogAnswer a = platform::Dialogs::Current().Ask(r);
    QString name = a.accepted ? a.text.left(50) : QString();
    if (name.isEmpty()) name = QStringLiteral("N/A");
    return name.toUpper();
}

// A text by number with its %1, %2 filled in (a missing text stays empty).
QString Filled(int n, const QString& a, const QString& b) {
    const QString t = GetText(n);
    if (!t.contains(QLatin1String("%2"))) return t;
    return t.arg(a, b);
}
QString Filled1(int n, const QString& a) {
    const QString t = GetText(n);
    if (!t.contains(QLatin1String("%1"))) return t;
    return t.arg(a);
}

constexpr int kStyleError = 16;
constexpr int kStyleWarning = 48;

}  // namespace

namespace {

// DL7_TABLE8 keeps a device whose file names none under "|" and its serial number: no
// field of a file can hold "|", so no named device ever matches it, and two nameless
// dive computers are two devices, each found again by its serial number.
bool IsNameless(const QString& identifier) { return identifier.trimmed().isEmpty(); }
QString NamelessId(std::int32_t serial) { return QStringLiteral("|") + QString::number(serial); }

}  // namespace

Dl7Model Dl7DeviceMap::Map(const QString& identifier, std::int32_t serial) {
    const bool nameless = IsNameless(identifier);
    const QString dcrid = nameless ? NamelessId(serial) : identifier;
    const QString wanted = dcrid.toUpper();
    // A device the file named before, in another letter case too.
    for (const NewDevice& d : new_)
        if (d.dcrid.toUpper() == wanted) return d.model;
    Dl7Model model;
    try {
        auto rows = log_.OpenRecordset(QStringLiteral("SELECT MODELID, MODELNAME, MANUFACTURING, DCRID FROM DL7_TABLE8"),
                                       db::RecordsetType::Snapshot);
        for (; !rows->IsEOF(); rows->MoveNext()) {
            const QVariant row = rows->Field(3);
            if (row.isNull() || row.toString().toUpper() != wanted) continue;
            model.modelId = rows->Field(0).toInt();
            model.maker = rows->Field(2).toString();
            model.name = rows->Field(1).toString();
            return model;
        }
        const QVariant highest = log_.Scalar(
            QStringLiteral("SELECT MAX(MODELID) FROM DL7_TABLE8 WHERE MODELID >= 2000 AND MODELID < 6000"));
        std::int32_t next = highest.isNull() ? 2000 : highest.toInt() + 1;
        for (const NewDevice& d : new_) next = std::max(next, d.model.modelId + 1);
        if (next > 5999) {
            // Every model ID kept for DL7 devices is given: a further device cannot get one
            // of its own without taking a number of a real model.
            SystemMessage(GetText(291) + QStringLiteral(" 1."), kStyleError, 280);
            model.ok = false;
            return model;
        }
        const QString lead =
            nameless ? Filled1(kFileNamesNoDeviceSerial, QString::number(serial)) : Filled1(kFileNamesDevice, identifier);
        model.name = AskName(788, lead);
        model.maker = AskName(789);
        model.modelId = next;
        new_.push_back({dcrid, model});
    } catch (const std::exception&) {
        SystemMessage(GetText(291) + QStringLiteral(" 1."), kStyleError, 280);
        model = Dl7Model{};
        model.ok = false;
    }
    return model;
}

void Dl7DeviceMap::Store(db::Database& connection) const {
    for (const NewDevice& d : new_)
        connection.Execute(
            QStringLiteral("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (?, ?, ?, ?)"),
            {d.model.modelId, d.model.name, d.model.maker, d.dcrid});
}

Dl7Model AddImportedDCToDB(db::Database& log, const QString& identifier) {
    Dl7DeviceMap map(log);
    Dl7Model model = map.Map(identifier);
    if (!model.ok || !map.HasNew()) return model;
    try {
        map.Store(log);
    } catch (const std::exception&) {
        SystemMessage(GetText(291) + QStringLiteral(" 1."), kStyleError, 280);
        model = Dl7Model{};
        model.ok = false;
    }
    return model;
}

namespace {

// A dive of the file that the log holds already.
struct Duplicate {
    int line;
};
// The second reading met what the first did not: the file changed in between.
struct Changed {};

// The sink of the second reading: every row into the log, on the connection given
// (the log's own, or one of the import's thread). Sample rows go through one statement
// prepared once, as they are the bulk of every file.
class Write : public Sink {
public:
    Write(db::Database& log, const std::vector<Dl7Model>& models) : log_(log), models_(models) {
        const QVariant highest = log_.Scalar(QStringLiteral("SELECT MAX(LIFETIMEDIVENO) FROM DIVEDATA"));
        lifetimeNo_ = !highest.isNull() && highest.toInt() > 0 ? highest.toInt() + 1 : 1;
        const char* sql =
            "INSERT INTO DIVEDETAILS (ORDNO, DIVEID, SWITCHED, TANKNO, BTIME, DEPTH, VARI, VSTATUS, SDEPTH, TEMP, "
            "NEWSPSI) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        if (sqlite3_prepare_v3(log_.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK)
            throw db::DbError(sqlite3_errcode(log_.handle()), QString::fromUtf8(sqlite3_errmsg(log_.handle())));
    }
    ~Write() override { sqlite3_finalize(insert_); }
    int dives = 0;
    qint64 samples = 0;

    void Device(int, const Dl7Device&) override {}

    void Dive(const Dl7Dive& d) override {
        static const Dl7Model unknown;
        if (d.device >= int(models_.size())) throw Changed{};
        const Dl7Model& m = d.device >= 0 ? models_[d.device] : unknown;
        const QVariant model = m.modelId;
        const QVariant serial = d.serial;
        {
            auto rows = log_.OpenRecordset(
                QStringLiteral("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE MODELID = ? AND MODELSERNO = ? AND "
                               "DIVEDATE = ? AND DIVETIME = ? AND DIVENO = ?"),
                db::RecordsetType::Snapshot, {model, serial, d.date, d.time, d.diveNo});
            for (; !rows->IsEOF(); rows->MoveNext())
                if (!rows->Field(0).isNull()) throw Duplicate{d.line};
        }
        const int dcUnits = d.feet ? 0 : 1;  // 1 metric, as everywhere in the log
        if (log_.Scalar(QStringLiteral("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?"),
                        {model, serial})
                .toInt() == 0)
            log_.Execute(QStringLiteral("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, UNITS) VALUES (?, ?, ?)"),
                         {model, serial, dcUnits});
        else
            log_.Execute(QStringLiteral("UPDATE DC_SETTINGS SET UNITS = ? WHERE DCID = ? AND DCSERIALNO = ?"),
                         {dcUnits, model, serial});
        if (log_.Scalar(QStringLiteral("SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = ?"), {model}).toInt() == 0)
            log_.Execute(QStringLiteral("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING, MAXDEPTH, MAXVARI, "
                                        "MAXTLBG, MAXO2BG, MAXATRBG) VALUES (?, ?, ?, 660, 0, 0, 0, 0)"),
                         {model, m.name, m.maker});
        const QString& code = d.samplingCode;
        log_.Execute(QStringLiteral("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, MODELID, MODELSERNO, FIRMWAREREV, "
                                    "DIVEDATE, DIVETIME, DATATYPE, PSIGROUPIN, PSIGROUPOUT, N1, CUSTDATA5) "
                                    "VALUES (?, ?, ?, ?, 'XX', ?, ?, 8, ?, ?, ?, 10)"),
                     {lifetimeNo_, d.diveNo, model, serial, d.date, d.time, code.isEmpty() ? QString() : code.left(1),
                      code.isEmpty() ? QString() : code.right(1), d.n1});
        diveId_ = log_.LastInsertId();
        log_.Execute(QStringLiteral("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS) VALUES (?, ?)"), {diveId_, dcUnits});
        ++dives;
    }

    void Sample(const Dl7Sample& s) override {
        sqlite3_stmt* st = insert_;
        sqlite3_bind_int(st, 1, s.ordno);
        sqlite3_bind_int64(st, 2, diveId_);
        sqlite3_bind_int(st, 3, s.switched ? -1 : 0);
        sqlite3_bind_int(st, 4, s.tankNo);
        sqlite3_bind_double(st, 5, double(s.btime));
        sqlite3_bind_double(st, 6, double(s.depth));
        if (s.vari) sqlite3_bind_int(st, 7, *s.vari);
        else sqlite3_bind_null(st, 7);
        if (s.vstatus) sqlite3_bind_int(st, 8, *s.vstatus);
        else sqlite3_bind_null(st, 8);
        if (s.sdepth) sqlite3_bind_double(st, 9, double(*s.sdepth));
        else sqlite3_bind_null(st, 9);
        if (s.temp) sqlite3_bind_int(st, 10, *s.temp);
        else sqlite3_bind_null(st, 10);
        sqlite3_bind_int(st, 11, s.newSpsi);
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) throw db::DbError(rc, QString::fromUtf8(sqlite3_errmsg(log_.handle())));
        ++samples;
    }

    void Trailer(const Dl7Trailer& t) override {
        auto opt = [](const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(); };
        const QVariant temp = t.temp ? QVariant(*t.temp) : QVariant();
        auto tankAvg = [&](int i) { return t.tankAvgDepth[i] ? QVariant(double(*t.tankAvgDepth[i])) : QVariant(); };
        auto on = [&](int i) { return t.tankOn[i] ? QVariant(-1) : QVariant(); };
        // Columns that the trailer leaves unwritten keep what they hold (COALESCE on null).
        log_.Execute(
            QStringLiteral(
                "UPDATE DIVEDATA SET MDEPTH = ?, BTIME = ?, TDEPTH = 0, TEMP = COALESCE(?, TEMP), AIR = COALESCE(?, AIR), "
                "SURFACE = COALESCE(?, SURFACE), FO2 = COALESCE(?, FO2), FO2GAS2 = COALESCE(?, FO2GAS2), "
                "FO2GAS3 = COALESCE(?, FO2GAS3), BTIME1 = ?, BTIME2 = ?, BTIME3 = ?, BTIME4 = ?, AVGDEPTH = ?, "
                "AVGDEPTH1 = COALESCE(?, AVGDEPTH1), AVGDEPTH2 = COALESCE(?, AVGDEPTH2), AVGDEPTH3 = COALESCE(?, "
                "AVGDEPTH3), AVGDEPTH4 = COALESCE(?, AVGDEPTH4), SPSI = ?, SPSI2 = ?, SPSI3 = ?, SPSI4 = ?, EPSI = ?, "
                "EPSI2 = ?, EPSI3 = ?, EPSI4 = ?, TANK1ON = COALESCE(?, TANK1ON), TANK2ON = COALESCE(?, TANK2ON), "
                "TANK3ON = COALESCE(?, TANK3ON), TANK4ON = COALESCE(?, TANK4ON) WHERE DIVEID = ?"),
            {double(t.mdepth), t.btime, temp, temp, temp, opt(t.fo2[0]), opt(t.fo2[1]), opt(t.fo2[2]), t.tankTime[0],
             t.tankTime[1], t.tankTime[2], t.tankTime[3], double(t.avgDepth), tankAvg(0), tankAvg(1), tankAvg(2),
             tankAvg(3), double(t.startPressure[0]), double(t.startPressure[1]), double(t.startPressure[2]),
             double(t.startPressure[3]), double(t.endPressure[0]), double(t.endPressure[1]), double(t.endPressure[2]),
             double(t.endPressure[3]), on(0), on(1), on(2), on(3), diveId_});
    }

private:
    db::Database& log_;
    const std::vector<Dl7Model>& models_;
    std::int32_t lifetimeNo_ = 1;
    qint64 diveId_ = 0;
    sqlite3_stmt* insert_ = nullptr;
};

// What the second reading ended in.
struct Written {
    enum Kind { Done, Refused, Duplicate, Changed, Stopped, Failed } kind = Failed;
    Reading reading;
    int duplicateLine = 0;
    int dives = 0;
    qint64 samples = 0;
};

// ---- the second reading in two threads: one reads and parses, the other writes ----

// Lines parsed on the reading thread, handed in their order to the writing one.
struct Batch {
    enum Kind : std::uint8_t { DiveLine, SampleLine, TrailerLine };
    std::vector<Kind> order;
    std::vector<Dl7Dive> dives;
    // Bytes read from the stream when each dive's header was parsed: a dive found in
    // the log is a file that grew only when the reading had passed the first's end.
    std::vector<qint64> diveRead;
    std::vector<Dl7Sample> samples;
    std::vector<Dl7Trailer> trailers;
    qint64 consumed = 0;  // bytes of the file's lines up to the batch's last

    bool empty() const { return order.empty(); }
    void Clear() {
        order.clear();
        dives.clear();
        diveRead.clear();
        samples.clear();
        trailers.clear();
    }
};

// Lines to a batch, and batches that the reading may be ahead of the writing: the
// file in memory stays at a few hundred kilobytes whatever its size.
constexpr std::size_t kBatchLines = 4096;
constexpr std::size_t kBatchesAhead = 4;

// The writing side gave up (a failure, a duplicate, a stop): the reading ends.
struct Abandoned {};

// The batches between the two threads, with the reading's end.
class Handover {
public:
    Handover() {
        for (std::size_t i = 0; i < kBatchesAhead + 2; ++i) spare_.push_back(std::make_unique<Batch>());
    }

    // Reading side. A spare batch to fill; throws Abandoned once the writing gave up.
    std::unique_ptr<Batch> Spare() {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [&] { return abandoned_ || !spare_.empty(); });
        if (abandoned_) throw Abandoned{};
        std::unique_ptr<Batch> b = std::move(spare_.back());
        spare_.pop_back();
        b->Clear();
        return b;
    }
    void Put(std::unique_ptr<Batch> b) {
        std::lock_guard<std::mutex> l(lock_);
        if (abandoned_) throw Abandoned{};
        full_.push_back(std::move(b));
        changed_.notify_all();
    }
    // The reading's outcome and the bytes it read, after its last batch. failed: it
    // ended in an error of its own (memory), not in a reading of the file.
    void End(const Reading& reading, qint64 read, bool failed) {
        std::lock_guard<std::mutex> l(lock_);
        reading_ = reading;
        read_ = read;
        failed_ = failed;
        ended_ = true;
        changed_.notify_all();
    }

    // Writing side. The next batch in order; null after the last.
    std::unique_ptr<Batch> Take() {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [&] { return !full_.empty() || ended_; });
        if (full_.empty()) return nullptr;
        std::unique_ptr<Batch> b = std::move(full_.front());
        full_.pop_front();
        return b;
    }
    void Return(std::unique_ptr<Batch> b) {
        std::lock_guard<std::mutex> l(lock_);
        spare_.push_back(std::move(b));
        changed_.notify_all();
    }
    void Abandon() {
        std::lock_guard<std::mutex> l(lock_);
        abandoned_ = true;
        quit_.store(true);
        changed_.notify_all();
    }
    // Set once the writing gave up, for the reading to end soon also between batches.
    const std::atomic<bool>* quit() const { return &quit_; }
    // Valid once Take has returned null.
    const Reading& reading() const { return reading_; }
    qint64 read() const { return read_; }
    bool failed() const { return failed_; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> full_;
    std::vector<std::unique_ptr<Batch>> spare_;
    bool abandoned_ = false;
    std::atomic<bool> quit_{false};
    bool ended_ = false;
    Reading reading_;
    qint64 read_ = 0;
    bool failed_ = false;
};

// The reading thread's sink: every parsed line into the batch at hand, handed on when
// it is full.
class Pass : public Sink {
public:
    Pass(const LineReader& lines, Handover& hand) : lines_(lines), hand_(hand), b_(hand.Spare()) {}
    void Device(int, const Dl7Device&) override {}
    void Dive(const Dl7Dive& d) override {
        b_->order.push_back(Batch::DiveLine);
        b_->dives.push_back(d);
        b_->diveRead.push_back(lines_.read());
        Next();
    }
    void Sample(const Dl7Sample& s) override {
        b_->order.push_back(Batch::SampleLine);
        b_->samples.push_back(s);
        Next();
    }
    void Trailer(const Dl7Trailer& t) override {
        b_->order.push_back(Batch::TrailerLine);
        b_->trailers.push_back(t);
        Next();
    }
    // Hands on what the batch holds.
    void Flush() {
        if (b_->empty()) return;
        b_->consumed = lines_.consumed();
        hand_.Put(std::move(b_));
        b_ = hand_.Spare();
    }

private:
    void Next() {
        if (b_->order.size() >= kBatchLines) Flush();
    }
    const LineReader& lines_;
    Handover& hand_;
    std::unique_ptr<Batch> b_;
};

// The second reading, in one transaction on the connection given, with the rows of the
// new devices. It is kept only when it read the very bytes that the first one read.
// The file is read and parsed on a thread of its own, the digest taken there, while
// this thread writes the rows parsed before: every row is written in the file's
// order, and every outcome is the one a reading in turn would have come to.
Written WriteAll(db::Database& log, QIODevice& in, const std::vector<Dl7Model>& models, const Dl7DeviceMap& devices,
                 const Reading& first, const std::function<void(qint64)>& progress, const std::atomic<bool>* stop) {
    Written out;
    try {
        db::Transaction trans(log);
        devices.Store(log);
        Write sink(log, models);
        LineReader lines(in);
        Handover hand;
        std::thread reading([&] {
            try {
                Pass pass(lines, hand);
                const Reading r = ReadAll(lines, pass, {}, stop, false, hand.quit());
                pass.Flush();
                hand.End(r, lines.read(), false);
            } catch (...) {
                // Given up by the writing side (Abandoned), or out of memory.
                hand.End({}, lines.read(), true);
            }
        });
        // The reading thread ends on every way out of here, before what it uses goes.
        struct Join {
            Handover& hand;
            std::thread& thread;
            ~Join() {
                hand.Abandon();
                thread.join();
            }
        } join{hand, reading};

        while (std::unique_ptr<Batch> b = hand.Take()) {
            if (stop && stop->load()) {
                out.kind = Written::Stopped;
                return out;
            }
            std::size_t dive = 0, sample = 0, trailer = 0;
            try {
                for (const Batch::Kind k : b->order) {
                    switch (k) {
                    case Batch::DiveLine: sink.Dive(b->dives[dive++]); break;
                    case Batch::SampleLine: sink.Sample(b->samples[sample++]); break;
                    case Batch::TrailerLine: sink.Trailer(b->trailers[trailer++]); break;
                    }
                }
            } catch (const exchange::Duplicate& d) {
                // Whatever else it ends in, a reading that had met more bytes than the
                // first one read a file that grew in between.
                out.kind = b->diveRead[dive - 1] > first.bytes ? Written::Changed : Written::Duplicate;
                out.duplicateLine = d.line;
                return out;
            } catch (const exchange::Changed&) {
                out.kind = Written::Changed;
                return out;
            }
            if (progress) progress(b->consumed);
            hand.Return(std::move(b));
        }
        if (hand.failed()) return out;  // Failed
        out.reading = hand.reading();
        const bool grew = hand.read() > first.bytes;
        if (out.reading.stopped) {
            out.kind = Written::Stopped;
            return out;
        }
        if (out.reading.readFailed) return out;  // Failed: part of a file is never stored
        if (out.reading.refused) {
            out.kind = grew ? Written::Changed : Written::Refused;
            return out;
        }
        if (out.reading.bytes != first.bytes || out.reading.digest.isEmpty() || out.reading.digest != first.digest) {
            out.kind = Written::Changed;
            return out;
        }
        if (stop && stop->load()) {
            out.kind = Written::Stopped;
            return out;
        }
        trans.Commit();
        out.dives = sink.dives;
        out.samples = sink.samples;
        out.kind = Written::Done;
    } catch (const std::exception&) {
        out.kind = Written::Failed;
    }
    return out;
}

// Runs work on a thread of its own while this thread serves its events; progress
// values the work posts are shown here.
void RunInBackground(const std::function<void(std::function<void(int)>)>& work, const Dl7Run& run) {
    std::atomic<int> percent{-1};
    QThread* thread = QThread::create([&] { work([&](int p) { percent.store(p); }); });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    int shown = -1;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const int p = percent.load();
        if (p != shown && run.progress) run.progress(shown = p);
    });
    tick.start(100);
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
    if (run.progress && percent.load() != shown) run.progress(percent.load());
}

}  // namespace

namespace {

Dl7Outcome ImportFrom(db::Database& log, QIODevice& in, qint64 size, const std::function<void()>& afterAdded,
                      const Dl7Run& run) {
    Dl7Outcome out;
    // A log shown read-only takes nothing, on any connection: refused before a line is read.
    if (log.RefusesWrites()) {
        SystemMessage(GetText(kReadOnlyLogText), kStyleError, 348);
        out.kind = Dl7Outcome::ReadOnly;
        return out;
    }
    const std::atomic<bool>* stop = run.stop;
    const qint64 total = std::max<qint64>(size, 1);
    // The first reading takes a tenth of the bar, the writing the rest but its last
    // step: the bar is full only once the transaction is committed.
    auto firstShare = [total](std::function<void(int)> show) {
        return [total, show](qint64 done) { show(int(done * 10 / total)); };
    };
    auto secondShare = [total](std::function<void(int)> show) {
        return [total, show](qint64 done) { show(10 + int(done * 89 / total)); };
    };
    const std::function<void(int)> direct = run.progress ? run.progress : [](int) {};

    Scan scan;
    Reading first;
    {
        LineReader lines(in);
        if (run.inBackground) {
            RunInBackground(
                [&](std::function<void(int)> show) { first = ReadAll(lines, scan, firstShare(show), stop, true); }, run);
        } else {
            first = ReadAll(lines, scan, firstShare(direct), stop, true);
        }
    }
    auto stopped = [&] {
        SystemMessage(GetText(kStopped), kStyleWarning, 348);
        out.kind = Dl7Outcome::Cancelled;
        return out;
    };
    if (first.stopped) return stopped();
    if (first.readFailed) {
        SystemMessage(GetText(kNotStored), kStyleError, 348);
        out.kind = Dl7Outcome::Unreadable;
        return out;
    }
    // One message box for a refusal: the line and why, then that nothing was imported.
    // A dive already in the log is a warning, anything else an error.
    auto refuse = [&](Dl7Outcome::Kind kind, int line, int reasonText, const QString& value) {
        SystemMessage(Filled(5750, QString::number(line), Filled1(reasonText, value)),
                      kind == Dl7Outcome::Duplicate ? kStyleWarning : kStyleError, 348);
        out.kind = kind;
        return out;
    };
    // A file refused by its headers asks nobody to name its devices.
    if (first.refused) return refuse(Dl7Outcome::Refused, first.refusedLine, first.reasonText, first.reasonValue);
    if (scan.dives == 0) {
        SystemMessage(GetText(5751), kStyleWarning, 348);
        out.kind = Dl7Outcome::NoDives;
        return out;
    }
    // Devices are mapped in file order, on this thread and the log's own connection;
    // the rows of new devices are written with the dives, or not at all.
    Dl7DeviceMap devices(log);
    std::vector<Dl7Model> models;
    for (const Dl7Device& device : scan.devices) {
        models.push_back(devices.Map(device.identifier, device.serial));
        if (!models.back().ok) {
            // The device could not be given a model of its own: its dives are not
            // stored under another one. The mapping has shown its message.
            out.kind = Dl7Outcome::Failed;
            return out;
        }
    }

    Written written;
    if (!in.seek(0)) {
        written.kind = Written::Failed;
    } else if (run.inBackground) {
        RunInBackground(
            [&](std::function<void(int)> show) {
                // A connection of the import's own: the window thread keeps the log's.
                try {
                    auto mine = logstore::OpenLogBeside(log);
                    written = WriteAll(*mine, in, models, devices, first, secondShare(show), stop);
                    mine->Close();
                } catch (const std::exception&) {
                    written.kind = Written::Failed;
                }
            },
            run);
    } else {
        written = WriteAll(log, in, models, devices, first, secondShare(direct), stop);
    }
    switch (written.kind) {
    case Written::Done:
        break;
    case Written::Stopped:
        return stopped();
    case Written::Duplicate:
        return refuse(Dl7Outcome::Duplicate, written.duplicateLine, kAlreadyInLog, {});
    case Written::Refused:
        return refuse(Dl7Outcome::Refused, written.reading.refusedLine, written.reading.reasonText,
                      written.reading.reasonValue);
    case Written::Changed:
        SystemMessage(GetText(kChangedWhileRead), kStyleError, 348);
        out.kind = Dl7Outcome::Changed;
        return out;
    case Written::Failed:
        SystemMessage(GetText(kNotStored), kStyleError, 348);
        out.kind = Dl7Outcome::Failed;
        return out;
    }
    if (run.progress) run.progress(100);
    out.kind = Dl7Outcome::Imported;
    out.dives = written.dives;
    out.samples = written.samples;
    if (afterAdded) {
        try {
            afterAdded();
        } catch (const std::exception&) {
            // The dives are in; numbering is done again at the next start.
        }
    }
    SystemMessage(GetText(365), kStyleWarning, 348);
    return out;
}

}  // namespace

Dl7Outcome ImportDl7Bytes(db::Database& log, const QByteArray& bytes, const std::function<void()>& afterAdded,
                          const Dl7Run& run) {
    QByteArray copy = bytes;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    return ImportFrom(log, in, copy.size(), afterAdded, run);
}

Dl7Outcome ImportDl7File(db::Database& log, const QString& path, const std::function<void()>& afterAdded,
                         const Dl7Run& run) {
    if (log.RefusesWrites()) return ImportDl7Bytes(log, {}, afterAdded, run);
    const QFileInfo info(path);
    QFile f(path);
    QString why;
    bool unreadable = true;
    if (!info.isFile()) why = GetText(5783);
    else if (info.size() > kMaxDl7FileBytes) why = GetText(5784);
    // Read in large blocks of the reader's own: no second buffer in between.
    else if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) why = f.errorString();
    else unreadable = false;
    if (unreadable) {
        SystemMessage(Filled(5752, QDir::toNativeSeparators(path), why), kStyleError, 348);
        Dl7Outcome out;
        out.kind = Dl7Outcome::Unreadable;
        return out;
    }
    return ImportFrom(log, f, info.size(), afterAdded, run);
}

}  // namespace exchange
