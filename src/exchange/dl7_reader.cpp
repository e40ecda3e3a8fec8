#include "exchange/dl7_reader.h"

#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

using Global_Functions::GetText;

namespace exchange {

namespace {

// Largest magnitude of a number taken from a file before any conversion: far beyond
// any depth, time, pressure or temperature, and well inside single precision.
constexpr double kMaxRawNumber = 1.0e7;

struct Refusal {
    QString reason;
    bool sampling = false;
};

double Number(QByteArrayView field) {
    return Runtime::Val(QString::fromLatin1(field));
}

QString Upper(QByteArrayView field) { return QString::fromLatin1(field).toUpper(); }

bool IsDepthCode(const QString& u) {
    return u == u"FSWG" || u == u"FFWG" || u == u"MSWG" || u == u"MFWG";
}
bool IsTempCode(const QString& u) { return u == u"F" || u == u"C" || u == u"K"; }
bool IsPressureCode(const QString& u) {
    return u == u"PSIA" || u == u"BAR" || u == u"ATA" || u == u"KGSC" || u == u"KPA" || u == u"MPA";
}

// Units in force and the number conversions into the log's imperial units.
struct Units {
    QString depth;
    QString temp;
    QString pressure;

    static void CheckRaw(double v) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxRawNumber) throw Refusal{QStringLiteral("a number out of range")};
    }
    static float Depth(double v, bool feet) {
        CheckRaw(v);
        const float d = feet ? Runtime::CSng(v) : Global_Functions::MetersToFeet(QVariant(v));
        if (d < -1000.0f || d > 32767.0f) throw Refusal{QStringLiteral("a depth out of range")};
        return d;
    }
    // Whole degrees Fahrenheit, held in 0 to 255 like the carried temperature.
    int Temp(double v) const {
        CheckRaw(v);
        double f = v;
        if (temp == u"C") f = Global_Functions::CelsiusToFahrenheit(QVariant(v));
        else if (temp == u"K") f = Global_Functions::KelvinToFahrenheit(QVariant(v));
        const double t = Runtime::Fix(f);
        return int(std::clamp(t, 0.0, 255.0));
    }
    int Pressure(double v) const {
        CheckRaw(v);
        double p = v;
        const QVariant x(v);
        if (pressure == u"BAR") p = Global_Functions::BarToPsi(x);
        else if (pressure == u"ATA") p = Global_Functions::AtmToPsi(x);
        else if (pressure == u"KGSC") p = Global_Functions::KgCm2ToPsi(x);
        else if (pressure == u"KPA") p = Global_Functions::KpaToPsi(x);
        else if (pressure == u"MPA") p = Global_Functions::MpaToPsi(x);
        const double w = Runtime::Fix(p);
        if (w < 0 || w > 32767) throw Refusal{QStringLiteral("a pressure out of range")};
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
    int carriedPressure = 0;
    int carriedTemp = 0;
    std::int32_t counter = 0;
};

std::int32_t RoundToInt32(double v) {
    const double r = Runtime::RoundHalfEven(v);
    if (!std::isfinite(r) || r < double(std::numeric_limits<std::int32_t>::min()) ||
        r > double(std::numeric_limits<std::int32_t>::max()))
        throw Refusal{QStringLiteral("a number out of range")};
    return std::int32_t(r);
}

class Parser {
public:
    Dl7File file;

    void Line(int lineNo, QByteArrayView text) {
        if (text.isEmpty()) return;
        fields_.clear();
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '|') {
                fields_.push_back(text.sliced(start, i - start));
                start = i + 1;
            }
        }
        fields_.push_back(text.sliced(start));
        const QByteArrayView f0 = fields_[0];
        line_ = lineNo;
        if (inside_) {
            if (f0 == "ZDP}") inside_ = false;
            else if (fields_.size() >= 3) Sample();
            return;
        }
        if (f0 == "FSH") {
            if (fields_.size() < 6) Refuse(QStringLiteral("a file header with too few fields"));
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

private:
    [[noreturn]] void Refuse(const QString& why, bool sampling = false) { throw Refusal{why, sampling}; }

    QByteArrayView F(int k) const { return k < int(fields_.size()) ? fields_[k] : QByteArrayView(); }
    bool Has(int k) const { return k < int(fields_.size()); }

    void DeviceHeader() {
        if (fields_.size() < 7) Refuse(QStringLiteral("a device header with too few fields"));
        Dl7Device d;
        d.identifier = QString::fromLatin1(F(2));
        d.line = line_;
        file.devices.push_back(d);
        const int index = int(file.devices.size()) - 1;
        file.mapped.push_back(index);
        device_ = index;
        const double serial = Number(F(3));
        Units::CheckRaw(serial);
        serial_ = RoundToInt32(serial);
        file.devices.back().serial = serial_;
        units_.depth = Upper(F(4));
        if (!IsDepthCode(units_.depth)) Refuse(QStringLiteral("an unknown depth unit"));
        units_.temp = Upper(F(6));
        if (!IsTempCode(units_.temp)) Refuse(QStringLiteral("an unknown temperature unit"));
        if (Has(7)) {
            units_.pressure = Upper(F(7));
            if (!IsPressureCode(units_.pressure)) Refuse(QStringLiteral("an unknown pressure unit"));
        }
    }

    static bool AllDigits(QByteArrayView v) {
        for (char c : v)
            if (c < '0' || c > '9') return false;
        return true;
    }

    void DiveHeader() {
        if (fields_.size() < 6) Refuse(QStringLiteral("a dive header with too few fields"));
        Dl7Dive dive;
        const double number = Number(F(2));
        if (!(number >= 0 && number <= 32767)) Refuse(QStringLiteral("a dive number out of range"));
        dive.diveNo = std::int32_t(Runtime::RoundHalfEven(number));
        dive.samplingCode = QString::fromLatin1(F(4));
        if (!InSampleRange(dive.samplingCode)) Refuse(QStringLiteral("a sampling rate out of range"), true);
        const QByteArrayView when = F(5);
        if (when.size() < 12) Refuse(QStringLiteral("a dive start shorter than 12 digits"));
        // The log sorts and numbers dives by these texts: they must be a real date and time.
        const QByteArrayView digits = when.first(12);
        if (!AllDigits(digits)) Refuse(QStringLiteral("a dive start that is not a date and time"));
        const QString s = QString::fromLatin1(digits);
        const QDate date(s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt());
        const QTime time(s.mid(8, 2).toInt(), s.mid(10, 2).toInt());
        if (!date.isValid() || !time.isValid()) Refuse(QStringLiteral("a dive start that is not a date and time"));
        dive.date = s.mid(0, 4) + u'/' + s.mid(4, 2) + u'/' + s.mid(6, 2);
        dive.time = s.mid(8, 2) + u':' + s.mid(10, 2);
        const QString& code = dive.samplingCode;
        dive.n1 = code.size() > 2 ? Runtime::Val(QStringView(code).mid(1, code.size() - 2)) : 0.0;
        if (!std::isfinite(dive.n1) || std::fabs(dive.n1) > kMaxRawNumber) dive.n1 = 0;
        dive.device = device_;
        dive.serial = serial_;
        dive.feet = units_.depth == u"FSWG" || units_.depth == u"FFWG";
        dive.line = line_;
        file.dives.push_back(std::move(dive));
        state_ = DiveState{};
    }

    void Sample() {
        if (file.dives.empty()) return;  // samples before any dive header are not stored
        Dl7Dive& dive = file.dives.back();
        DiveState& st = state_;
        Dl7Sample row;
        // One numbering per dive, so a second sample block cannot repeat an ORDNO.
        row.ordno = ++st.counter;
        row.newSpsi = st.carriedPressure;
        row.temp = st.carriedTemp;
        row.tankNo = st.currentTank;
        const double minutes = Number(F(1));
        Units::CheckRaw(minutes);
        const double rawDepth = Number(F(2));
        if (Has(3) && !F(3).isEmpty()) {
            const double g = Number(F(3));
            Units::CheckRaw(g);
            const int gas = GasPercentOfCode(g);
            if (minutes == 0 && rawDepth == 0) {
                st.gas[st.currentTank - 1] = gas;
            } else {
                int k = 0;
                for (int i = 0; i < 4; ++i)
                    if (!st.gas[i]) {
                        k = i + 1;
                        break;
                    }
                if (k == 0) Refuse(QStringLiteral("a fifth gas in one dive"));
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
                    st.carriedPressure = 0;
                    row.newSpsi = 0;
                }
            }
        }
        const float t = Runtime::CSng(minutes * 60.0);
        if (t > 36000.0f) Refuse(QStringLiteral("a sample after more than 600 minutes"));
        if (t < 0.0f) Refuse(QStringLiteral("a sample before the start of the dive"));
        const int cur = st.currentTank - 1;
        row.btime = t;
        row.tankNo = st.currentTank;
        st.lastTime = t;
        st.tankTime[cur] = RoundToInt32((t - st.switchTime) - st.tankTimeBase[cur]);
        row.depth = Units::Depth(rawDepth, dive.feet);
        st.depthSum = Runtime::CSng(double(st.depthSum) + row.depth);
        st.tankDepthSum[cur] = RoundToInt32(double(st.tankDepthSum[cur]) + row.depth);
        st.tankSamples[cur] += 1;
        if (Has(5)) row.vari = Upper(F(5)) == u"T" ? 15 : 0;
        if (Has(6)) row.vstatus = Upper(F(6)) == u"T" ? 255 : 0;
        if (Has(7) && !F(7).isEmpty()) {
            const double v = Number(F(7));
            if (v > 0) row.sdepth = Units::Depth(v, dive.feet);
        }
        if (Has(8) && !F(8).isEmpty() && !units_.temp.isEmpty()) {
            const double v = Number(F(8));
            if (v > 0) {
                row.temp = units_.Temp(v);
                st.carriedTemp = row.temp;
            }
        }
        if (Has(10) && !F(10).isEmpty() && !units_.pressure.isEmpty()) {
            const double v = Number(F(10));
            if (v > 0) {
                row.newSpsi = units_.Pressure(v);
                st.carriedPressure = row.newSpsi;
            }
        }
        if (st.tankStart[cur] == 0) st.tankStart[cur] = float(row.newSpsi);
        st.tankEnd[cur] = float(row.newSpsi);
        dive.samples.push_back(std::move(row));
    }

    void Trailer() {
        if (fields_.size() < 5) Refuse(QStringLiteral("a dive trailer with too few fields"));
        if (file.dives.empty()) Refuse(QStringLiteral("a dive trailer before any dive header"));
        Dl7Dive& dive = file.dives.back();
        const DiveState& st = state_;
        Dl7Trailer tr;
        tr.mdepth = Units::Depth(Number(F(3)), dive.feet);
        tr.btime = int(Runtime::Fix(st.lastTime / 60.0));
        if (Has(5) && !F(5).isEmpty() && !units_.temp.isEmpty()) tr.temp = units_.Temp(Number(F(5)));
        for (int i = 0; i < 3; ++i) tr.fo2[i] = st.gas[i];
        for (int i = 0; i < 4; ++i) {
            tr.tankTime[i] = st.tankTime[i];
            if (st.tankSamples[i] > 0) tr.tankAvgDepth[i] = float(st.tankDepthSum[i]) / float(st.tankSamples[i]);
            tr.startPressure[i] = st.tankStart[i];
            tr.endPressure[i] = st.tankEnd[i];
        }
        // A dive without samples has no average to take: it is stored as 0.
        tr.avgDepth = st.counter > 0 ? st.depthSum / float(st.counter) : 0.0f;
        dive.trailer = tr;
    }

    std::vector<QByteArrayView> fields_;
    bool inside_ = false;
    int line_ = 0;
    int device_ = -1;
    std::int32_t serial_ = 0;
    Units units_;
    DiveState state_;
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
    const double p = Runtime::RoundHalfEven((g - 2) * 100);
    if (p < 21 || p > 100) return 100;
    return int(p);
}

Dl7File ParseDl7(const QByteArray& bytes) {
    Parser parser;
    int lineNo = 0;
    try {
        if (bytes.contains('\0')) throw Refusal{QStringLiteral("binary data, not text")};
        const qsizetype n = bytes.size();
        qsizetype start = 0;
        for (qsizetype i = 0; i <= n; ++i) {
            const bool end = i == n;
            const char c = end ? '\n' : bytes[i];
            if (c != '\r' && c != '\n') continue;
            ++lineNo;
            parser.Line(lineNo, QByteArrayView(bytes).sliced(start, i - start));
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
            start = i + 1;
            if (end) break;
        }
    } catch (const Refusal& r) {
        parser.file.refused = true;
        parser.file.samplingRefused = r.sampling;
        parser.file.refusedLine = std::max(lineNo, 1);
        parser.file.reason = r.reason;
    } catch (const std::exception& e) {
        parser.file.refused = true;
        parser.file.refusedLine = std::max(lineNo, 1);
        parser.file.reason = QString::fromLocal8Bit(e.what());
    }
    return std::move(parser.file);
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

QString AskName(int promptNo) {
    platform::DialogRequest r;
    r.kind = platform::DialogKind::Input;
    r.text = GetText(promptNo);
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

constexpr int kStyleError = 16;
constexpr int kStyleWarning = 48;

}  // namespace

Dl7Model AddImportedDCToDB(db::Database& log, const QString& identifier) {
    Dl7Model model;
    try {
        const QString wanted = identifier.toUpper();
        auto rows = log.OpenRecordset(QStringLiteral("SELECT MODELID, MODELNAME, MANUFACTURING, DCRID FROM DL7_TABLE8"),
                                      db::RecordsetType::Snapshot);
        for (; !rows->IsEOF(); rows->MoveNext()) {
            const QVariant dcrid = rows->Field(3);
            if (dcrid.isNull() || dcrid.toString().toUpper() != wanted) continue;
            model.modelId = rows->Field(0).toInt();
            model.maker = rows->Field(2).toString();
            model.name = rows->Field(1).toString();
            return model;
        }
        const QVariant highest = log.Scalar(
            QStringLiteral("SELECT MAX(MODELID) FROM DL7_TABLE8 WHERE MODELID >= 2000 AND MODELID < 6000"));
        const std::int32_t next = highest.isNull() ? 2000 : highest.toInt() + 1;
        if (next > 5999) {
            // Every model ID kept for DL7 devices is given: a further device cannot get one
            // of its own without taking a number of a real model.
            SystemMessage(GetText(291) + QStringLiteral(" 1."), kStyleError, 280);
            return model;
        }
        const QString name = AskName(788);
        const QString maker = AskName(789);
        log.Execute(QStringLiteral("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (?, ?, ?, ?)"),
                    {next, name, maker, identifier});
        model.modelId = next;
        model.name = name;
        model.maker = maker;
    } catch (const std::exception&) {
        SystemMessage(GetText(291) + QStringLiteral(" 1."), kStyleError, 280);
    }
    return model;
}

namespace {

QVariant OrNull(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(); }

// Whether the dive is already in the log.
bool InLog(db::Database& log, std::int32_t model, std::int32_t serial, const Dl7Dive& d) {
    auto rows = log.OpenRecordset(
        QStringLiteral("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE MODELID = ? AND MODELSERNO = ? AND DIVEDATE = ? "
                       "AND DIVETIME = ? AND DIVENO = ?"),
        db::RecordsetType::Snapshot, {model, serial, d.date, d.time, d.diveNo});
    for (; !rows->IsEOF(); rows->MoveNext())
        if (!rows->Field(0).isNull()) return true;
    return false;
}

void WriteDive(db::Database& log, const Dl7Dive& d, const Dl7Model& m, std::int32_t lifetimeNo) {
    const QVariant model = m.modelId;
    const QVariant serial = d.serial;
    const int dcUnits = d.feet ? 0 : 1;  // 1 metric, as everywhere in the log
    if (log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?"), {model, serial})
            .toInt() == 0)
        log.Execute(QStringLiteral("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, UNITS) VALUES (?, ?, ?)"),
                    {model, serial, dcUnits});
    else
        log.Execute(QStringLiteral("UPDATE DC_SETTINGS SET UNITS = ? WHERE DCID = ? AND DCSERIALNO = ?"),
                    {dcUnits, model, serial});
    if (log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = ?"), {model}).toInt() == 0)
        log.Execute(QStringLiteral("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING, MAXDEPTH, MAXVARI, "
                                   "MAXTLBG, MAXO2BG, MAXATRBG) VALUES (?, ?, ?, 660, 0, 0, 0, 0)"),
                    {model, m.name, m.maker});
    const QString& code = d.samplingCode;
    log.Execute(QStringLiteral("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, MODELID, MODELSERNO, FIRMWAREREV, "
                               "DIVEDATE, DIVETIME, DATATYPE, PSIGROUPIN, PSIGROUPOUT, N1, CUSTDATA5) "
                               "VALUES (?, ?, ?, ?, 'XX', ?, ?, 8, ?, ?, ?, 10)"),
                {lifetimeNo, d.diveNo, model, serial, d.date, d.time, code.isEmpty() ? QString() : code.left(1),
                 code.isEmpty() ? QString() : code.right(1), d.n1});
    const qint64 diveId = log.LastInsertId();
    log.Execute(QStringLiteral("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS) VALUES (?, ?)"), {diveId, dcUnits});
    const QString sampleSql = QStringLiteral(
        "INSERT INTO DIVEDETAILS (ORDNO, DIVEID, SWITCHED, TANKNO, BTIME, DEPTH, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Dl7Sample& s : d.samples)
        log.Execute(sampleSql, {s.ordno, diveId, s.switched ? -1 : 0, s.tankNo, double(s.btime), double(s.depth),
                                s.vari, s.vstatus, s.sdepth, s.temp, s.newSpsi});
    if (!d.trailer) return;
    const Dl7Trailer& t = *d.trailer;
    const QVariant temp = OrNull(t.temp);
    auto tankAvg = [&](int i) { return t.tankAvgDepth[i] ? QVariant(double(*t.tankAvgDepth[i])) : QVariant(); };
    // Columns that the trailer leaves unwritten keep what they hold (COALESCE on null).
    log.Execute(
        QStringLiteral(
            "UPDATE DIVEDATA SET MDEPTH = ?, BTIME = ?, TDEPTH = 0, TEMP = COALESCE(?, TEMP), AIR = COALESCE(?, AIR), "
            "SURFACE = COALESCE(?, SURFACE), FO2 = COALESCE(?, FO2), FO2GAS2 = COALESCE(?, FO2GAS2), "
            "FO2GAS3 = COALESCE(?, FO2GAS3), BTIME1 = ?, BTIME2 = ?, BTIME3 = ?, BTIME4 = ?, AVGDEPTH = ?, "
            "AVGDEPTH1 = COALESCE(?, AVGDEPTH1), AVGDEPTH2 = COALESCE(?, AVGDEPTH2), AVGDEPTH3 = COALESCE(?, AVGDEPTH3), "
            "AVGDEPTH4 = COALESCE(?, AVGDEPTH4), SPSI = ?, SPSI2 = ?, SPSI3 = ?, SPSI4 = ?, EPSI = ?, EPSI2 = ?, "
            "EPSI3 = ?, EPSI4 = ? WHERE DIVEID = ?"),
        {double(t.mdepth), t.btime, temp, temp, temp, OrNull(t.fo2[0]), OrNull(t.fo2[1]), OrNull(t.fo2[2]),
         t.tankTime[0], t.tankTime[1], t.tankTime[2], t.tankTime[3], double(t.avgDepth), tankAvg(0), tankAvg(1),
         tankAvg(2), tankAvg(3), double(t.startPressure[0]), double(t.startPressure[1]), double(t.startPressure[2]),
         double(t.startPressure[3]), double(t.endPressure[0]), double(t.endPressure[1]), double(t.endPressure[2]),
         double(t.endPressure[3]), diveId});
}

}  // namespace

Dl7Outcome ImportDl7Bytes(db::Database& log, const QByteArray& bytes, const std::function<void()>& afterAdded) {
    Dl7Outcome out;
    const Dl7File file = ParseDl7(bytes);
    // Devices are mapped in file order up to where reading stopped; the names the user
    // gave a new device stay even when the file is refused, so it is asked only once.
    std::vector<Dl7Model> models(file.devices.size());
    for (int index : file.mapped) models[index] = AddImportedDCToDB(log, file.devices[index].identifier);

    auto refuse = [&](Dl7Outcome::Kind kind, int line, const QString& why) {
        SystemMessage(GetText(358) + QStringLiteral("\n") + Filled(5750, QString::number(line), why), kStyleError, 348);
        out.kind = kind;
        return out;
    };
    if (file.refused) {
        if (file.samplingRefused) SystemMessage(GetText(790), kStyleError, 348);
        return refuse(Dl7Outcome::Refused, file.refusedLine, file.reason);
    }
    if (file.dives.empty()) {
        SystemMessage(GetText(5751), kStyleWarning, 348);
        out.kind = Dl7Outcome::NoDives;
        return out;
    }
    try {
        db::Transaction trans(log);
        const QVariant highest = log.Scalar(QStringLiteral("SELECT MAX(LIFETIMEDIVENO) FROM DIVEDATA"));
        const std::int32_t lifetimeNo = !highest.isNull() && highest.toInt() > 0 ? highest.toInt() + 1 : 1;
        for (const Dl7Dive& d : file.dives) {
            const Dl7Model unknown;
            const Dl7Model& m = d.device >= 0 ? models[d.device] : unknown;
            if (InLog(log, m.modelId, d.serial, d)) {
                SystemMessage(GetText(792), kStyleWarning, 348);
                return refuse(Dl7Outcome::Duplicate, d.line, GetText(792));
            }
            WriteDive(log, d, m, lifetimeNo);
            out.samples += qint64(d.samples.size());
            ++out.dives;
        }
        trans.Commit();
    } catch (const std::exception& e) {
        out.dives = 0;
        out.samples = 0;
        return refuse(Dl7Outcome::Failed, 0, QString::fromLocal8Bit(e.what()));
    }
    out.kind = Dl7Outcome::Imported;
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

Dl7Outcome ImportDl7File(db::Database& log, const QString& path, const std::function<void()>& afterAdded) {
    const QFileInfo info(path);
    QFile f(path);
    QString why;
    if (!info.isFile()) why = QStringLiteral("not a regular file");
    else if (info.size() > kMaxDl7FileBytes) why = QStringLiteral("larger than any DL7 file");
    else if (!f.open(QIODevice::ReadOnly)) why = f.errorString();
    QByteArray bytes;
    if (why.isEmpty()) {
        bytes = f.read(kMaxDl7FileBytes + 1);
        if (f.error() != QFileDevice::NoError) why = f.errorString();
    }
    if (!why.isEmpty()) {
        SystemMessage(Filled(5752, QDir::toNativeSeparators(path), why), kStyleError, 348);
        Dl7Outcome out;
        out.kind = Dl7Outcome::Unreadable;
        return out;
    }
    return ImportDl7Bytes(log, bytes, afterAdded);
}

}  // namespace exchange
