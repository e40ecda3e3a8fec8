#include "exchange/dl7_writer.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "exchange/export_values.h"
#include "platform/db.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <vector>

namespace exchange {

namespace {

using namespace values;
using Runtime::Format;
using Runtime::Str;

constexpr QStringView kPoint = u".";

QString Fmt(const QVariant& v, QStringView pattern) { return Format(v, pattern, kPoint); }
QVariant Single(float f) { return QVariant(f); }

bool IsSettingsModel(const QVariant& model) {
    return ModelIn(model, {6685, 6687, 6766, 6768, 6769, 6771, 6772, 6777, 6778, 6789, 6790, 6868, 6870, 6871,
                           6876, 6877});
}

// One sample as the writer reads it.
struct Sample {
    QVariant btime, depth, fo2, switched, tankNo, vari, vstatus, sdepth, temp, newspsi;
};

std::vector<Sample> ReadSamples(db::Database& log, qint64 diveId) {
    auto rs = log.OpenRecordset(
        QStringLiteral("SELECT BTIME, DEPTH, FO2, SWITCHED, TANKNO, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI "
                       "FROM DIVEDETAILS WHERE DIVEID = ?1 ORDER BY ORDNO ASC"),
        db::RecordsetType::Snapshot, {diveId});
    std::vector<Sample> out;
    out.reserve(size_t(std::max(0, rs->RecordCount())));
    for (; !rs->IsEOF(); rs->MoveNext()) {
        out.push_back({rs->Field(0), rs->Field(1), rs->Field(2), rs->Field(3), rs->Field(4), rs->Field(5),
                       rs->Field(6), rs->Field(7), rs->Field(8), rs->Field(9)});
    }
    return out;
}

// The gas code of a sample line: air, or "2." and the percentage; pure oxygen "2.1".
QString GasCode(double g) {
    if (g > 20 && g < 100) return QStringLiteral("|2.") + Fmt(g, u"00");
    if (g >= 100) return QStringLiteral("|2.1");
    return QStringLiteral("|1");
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
    auto rs = DiveRow(log, diveId);
    if (rs->IsEOF()) return;
    const auto f = [&rs](const char* name) { return rs->Field(QLatin1String(name)); };

    const qint64 type = WholeOrThrow(f("DATATYPE"));
    dive.DiveIsGauge = type / 16 == 1;
    dive.DiveIsFree = type / 16 == 2;
    dive.DiveIsNormal = !dive.DiveIsGauge && !dive.DiveIsFree;
    const QVariant gas[4] = {f("FO2"), f("FO2GAS2"), f("FO2GAS3"), f("FO2GAS4")};

    const QVariant model = f("MODELID");
    const qint64 modelId = WholeOrThrow(model);
    const QString deviceId = QStringLiteral("QVN") + QChar(static_cast<char16_t>(modelId / 100)) +
                             QChar(static_cast<char16_t>(modelId % 100));
    const QString storedDate = f("DIVEDATE").toString();
    const QString storedTime = f("DIVETIME").toString();
    const QString dateText = storedDate.mid(0, 4) + storedDate.mid(5, 2) + storedDate.mid(8, 2);
    const QString startText = storedTime.left(2) + storedTime.right(2);

    dive.DiveUnitFlag = IsSettingsModel(model) ? RecordedUnitFlag(log, diveId) : Globals::UnitFlag;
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
    QString sampling = dive.DiveIsFree ? QStringLiteral("|Q1S") : ToDL7SampleRate(f("SNAPSHOT"), model, dive.DiveUnitFlag);
    if (sampling.isEmpty()) sampling = QStringLiteral("|");
    const QVariant temp = f("TEMP");
    out.WriteLine(QStringLiteral("ZDH|") + seq + u'|' + diveNo + (type != 0 ? QStringLiteral("|I") : QStringLiteral("|M")) +
                  sampling + u'|' + dateText + startText + u'|' +
                  (imperial ? Str(temp, kPoint) : Fmt(Single(FahrenheitToCelsius(temp)), u"###.0")) + u'|');
    out.WriteLine(QStringLiteral("ZDP{"));

    const std::vector<Sample> samples = ReadSamples(log, diveId);
    const bool tankGas = IsTankGasModel(model);
    bool first = true;
    QString line;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const qint64 t = WholeOrThrow(s.btime);
        const double depth = Runtime::ToNumber(s.depth);
        int tank = 1;
        if (tankGas) {
            const auto no = Whole(s.tankNo);
            if (no && *no >= 1 && *no <= 4) tank = static_cast<int>(*no);
        }
        // An empty percentage counts as air.
        double g = NumberOf(gas[tank - 1]).value_or(0);

        if (first && !dive.DiveIsFree && (depth > 0 || t > 0)) {
            out.WriteLine(QStringLiteral("|0|0") + (g > 20 ? QStringLiteral("|2.") + Fmt(g, u"00") : QStringLiteral("|1")) +
                          u'|');
            first = false;
        }
        line.clear();
        line += u'|';
        line += Fmt(static_cast<double>(t) / 60.0, u"###0.00");

        const bool switched = IsSet(s.switched);
        double d = depth;
        if (!switched) d = depth + static_cast<double>(static_cast<float>(Runtime::ToNumber(s.fo2) / 16.0));
        line += u'|';
        line += imperial ? Fmt(d, u"###0") : Fmt(Single(FeetToMeters(QVariant(d))), u"###0.0");

        if (dive.DiveIsFree) {
            line += u'|';
            g = 0;
        } else if ((depth == 0 && t == 0 && first) || switched) {
            line += GasCode(g);
            if (first) {
                first = false;
                line += u'|';
                out.WriteLine(line);
                continue;
            }
        } else {
            line += u'|';
        }

        line += u'|';
        if (dive.DiveIsNormal && g > 20) line += Fmt(g * (depth + 33) / 33 / 100, u"0.00");

        const auto vari = Whole(s.vari);
        line += vari && *vari % 16 >= 5 ? QStringLiteral("|T") : QStringLiteral("|");
        const auto status = Whole(s.vstatus);
        line += status && (*status & 2) ? QStringLiteral("|T") : QStringLiteral("|");

        line += u'|';
        const auto stop = NumberOf(s.sdepth);
        if (stop && *stop > 0) line += imperial ? Fmt(s.sdepth, u"##0.0#") : Fmt(Single(FeetToMeters(s.sdepth)), u"##0.0#");

        line += u'|';
        if (!dive.DiveIsFree) {
            double temperature = Runtime::RoundHalfEven(Runtime::ToNumber(s.temp));
            // A reading below 1 is a missing one: the next sample's stands in (the
            // last sample keeps its own).
            if (temperature < 1 && i + 1 < samples.size())
                temperature = Runtime::RoundHalfEven(Runtime::ToNumber(samples[i + 1].temp));
            line += imperial ? Fmt(temperature, u"##0") : Fmt(Single(FahrenheitToCelsius(QVariant(temperature))), u"##0");
        }

        const auto pressure = NumberOf(s.newspsi);
        if (pressure && *pressure > 0) {
            line += QStringLiteral("||");
            line += imperial ? Fmt(s.newspsi, u"##0") : Fmt(Single(PsiToBar(s.newspsi)), u"##0");
        }
        line += u'|';
        out.WriteLine(line);
    }
    // The block is closed and the trailer written for a dive without samples too, so
    // that every file is a whole DL7 file.
    out.WriteLine(QStringLiteral("ZDP}"));

    QString maxDepth;
    if (imperial) {
        maxDepth = Fmt(f("MDEPTH"), u"##0");
    } else {
        const QVariant md = f("MDEPTH");
        const QVariant td = f("TDEPTH");
        const QVariant feet = Runtime::IsNull(md) || Runtime::IsNull(td)
                                  ? QVariant()
                                  : QVariant(Runtime::ToNumber(md) + Runtime::ToNumber(td) / 16.0);
        maxDepth = Fmt(Single(FeetToMeters(feet)), u"##0.0#");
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
                      (imperial ? Fmt(temp, u"##0") : Fmt(Single(FahrenheitToCelsius(temp)), u"##0")) + u'|';
    const auto sp = NumberOf(f("SPSI"));
    const auto ep = NumberOf(f("EPSI"));
    if (sp && ep && std::fabs(*sp - *ep) > 0) {
        const double used = std::fabs(*sp - *ep);
        trailer += (imperial ? Fmt(used, u"##0") : Fmt(Single(PsiToBar(QVariant(used))), u"##0")) + u'|';
    }
    out.WriteLine(trailer);
}

}  // namespace exchange
