/*
 * Writes one dive as a text report: general data, tank section, tissue and oxygen values, and a
 * delimited table of profile samples. ExportDiveDetails reads the dive's row, fills the caller's
 * ExportDiveValues with mode, tank flags, unit and ascent-rate scale, and then calls the section
 * writers in the order of the report. The profile table depends on those values being set first.
 * Text goes out through ExportLines as it is made, so an exception can leave a report partly
 * written.
 */
#include "exchange/text_report.h"

#include "common/alarm_texts.h"
#include "common/cylinders.h"
#include "common/dates_times.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/setting_texts.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/utilities.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "exchange/export_values.h"
#include "platform/db.h"

#include <QLocale>
#include <vector>

namespace exchange {

namespace {

using namespace values;
using Global_Functions::GetText;
using Runtime::Format;
using Runtime::Str;

// Keeps the value a float inside the QVariant, so the text functions receive a single and not a
// double with its extra digits.
QVariant Single(float f) { return QVariant(f); }

// A labelled line: the text of the number, ": ", the value and its unit.
void Labelled(ExportLines& out, int text, const QString& value, const QString& unit = {}) {
    out.WriteLine(GetText(text) + QStringLiteral(": ") + value + unit);
}

// The report reads its dive's row by column name.
struct Row {
    // Only a reference is held: the recordset must outlive the Row, and a lookup reads whichever
    // record is current at that moment.
    const db::Recordset& rs;
    QVariant operator[](const char* name) const { return rs.Field(QLatin1String(name)); }
};

// --- the tank section ---

QString GasLine(const QVariant& fo2) {
    // Any number below 21, zero included, gives text 627 in place of a percentage; 21 itself is
    // written as a number.
    const auto g = NumberOf(fo2);
    if (!Runtime::IsNull(fo2) && g && *g < 21) return QStringLiteral("FO2: ") + GetText(627);
    return QStringLiteral("FO2: ") + Str(fo2) + u'%';
}

// The arguments are start, end and working pressure, cylinder size, minutes and average depth.
// MetricRate takes the same list, so callers can pick either function and pass it the stored
// values.
QString ImperialRate(const QVariant& s, const QVariant& e, const QVariant& w, const QVariant& size,
                     const QVariant& minutes, const QVariant& depth) {
    return Str(Single(Global_Functions::AirConsumptionRate(s, e, w, size, minutes, depth))) +
           QStringLiteral(" CU FT/Min");
}

// The stored values are in PSI, cubic feet and feet; each is converted before the metric formula
// sees it. Minutes need no conversion.
QString MetricRate(const QVariant& s, const QVariant& e, const QVariant& w, const QVariant& size,
                   const QVariant& minutes, const QVariant& depth) {
    using namespace Global_Functions;
    return Str(Single(AirConsumptionRateMetric(Single(PsiToBar(s)), Single(PsiToBar(e)), Single(PsiToBar(w)),
                                               Single(CuFtToLiters(size)), minutes, Single(FeetToMeters(depth))))) +
           QStringLiteral(" L/Min");
}

// A pressure in bar as the report writes it (a tenth at most, Str's own digits), rounded
// from the exact value.
double Bar(const QVariant& psi) { return Global_Functions::ShownPressure(NumberOf(psi).value_or(0), 0, 1); }

// PSI is written as stored, while bar goes through Bar, where a value that is not a number counts
// as 0.
QString Pressure(const QVariant& psi, bool imperial) {
    return imperial ? Str(psi) + QStringLiteral(" PSI")
                    : Str(Single(float(Bar(psi)))) + QStringLiteral(" BAR");
}

void SingleTank(const Row& r, qint64 diveId, bool imperial, ExportLines& out) {
    using namespace Global_Functions;
    const auto id = static_cast<std::int32_t>(diveId);
    Labelled(out, 171, CylinderDescription(id, 1, 2));
    Labelled(out, 610, CylinderDescription(id, 1, 3));
    Labelled(out, 536, Pressure(r["SPSI"], imperial));
    Labelled(out, 249, Pressure(r["EPSI"], imperial));
    if (!imperial) {
        // In metric, texts 171 and 610 appear a second time, now with size and working pressure
        // worked out from the dive's own columns.
        Labelled(out, 171, Str(Single(CuFtToLiters(r["CYLINDERSIZE"]))), QStringLiteral(" L"));
        Labelled(out, 610, Str(Single(float(Bar(r["WORKINGPSI"])))), QStringLiteral(" BAR"));
    }
    const auto rate = imperial ? ImperialRate : MetricRate;
    // BTIME of the dive row is already in minutes and is passed on as it is, unlike the per-tank
    // times in TankBlock.
    Labelled(out, 632, rate(r["SPSI"], r["EPSI"], r["WORKINGPSI"], r["CYLINDERSIZE"], r["BTIME"], r["AVGDEPTH"]));
    out.WriteLine(GasLine(r["FO2"]));
}

// Writes the block of tank n, which must be 1 to 4, since it picks a row of the column table
// without a check.
void TankBlock(const Row& r, qint64 diveId, int n, bool imperial, ExportLines& out) {
    // The order within a row is fixed by the indexes below: start, end and working pressure, size,
    // time, average depth, transmitter number, oxygen. The first tank's names are irregular: SPSI
    // and FO2 carry no number, but BTIME1 and TID1 do.
    static const char* const kColumns[4][8] = {
        {"SPSI", "EPSI", "WORKINGPSI", "CYLINDERSIZE", "BTIME1", "AVGDEPTH1", "TID1", "FO2"},
        {"SPSI2", "EPSI2", "WORKINGPSI2", "CYLINDERSIZE2", "BTIME2", "AVGDEPTH2", "TID2", "FO2GAS2"},
        {"SPSI3", "EPSI3", "WORKINGPSI3", "CYLINDERSIZE3", "BTIME3", "AVGDEPTH3", "TID3", "FO2GAS3"},
        {"SPSI4", "EPSI4", "WORKINGPSI4", "CYLINDERSIZE4", "BTIME4", "AVGDEPTH4", "TID4", "FO2GAS4"},
    };
    const auto& c = kColumns[n - 1];
    const auto id = static_cast<std::int32_t>(diveId);
    out.WriteLine(GetText(560) + u' ' + QString::number(n));
    out.WriteLine(QStringLiteral("-------------------"));
    Labelled(out, 171, Global_Functions::CylinderDescription(id, n, 2));
    Labelled(out, 610, Global_Functions::CylinderDescription(id, n, 3));
    Labelled(out, 628, Str(r[c[6]]));
    Labelled(out, 536, Pressure(r[c[0]], imperial));
    Labelled(out, 249, Pressure(r[c[1]], imperial));
    // The per-tank time is in seconds and the rate wants whole minutes: 2730 becomes 45.
    const QVariant minutes = IntDiv(r[c[4]], 60);
    const auto rate = imperial ? ImperialRate : MetricRate;
    Labelled(out, 632, rate(r[c[0]], r[c[1]], r[c[2]], r[c[3]], minutes, r[c[5]]));
    out.WriteLine(GasLine(r[c[7]]));
}

// Chooses the layout by model. Models outside the list get the single-tank form; listed models,
// and a dive without a model, get at least two numbered blocks, with a third and a fourth
// depending on the model.
void TankSection(const Row& r, qint64 diveId, bool imperial, ExportLines& out) {
    const QVariant model = r["MODELID"];
    const bool perTank = Runtime::IsNull(model) ||
                         ModelIn(model, {6685, 6687, 6766, 6778, 6790, 6870, 6871, 6876, 6877});
    if (!perTank) {
        SingleTank(r, diveId, imperial, out);
        return;
    }
    for (int n = 1; n <= 2; ++n) {
        TankBlock(r, diveId, n, imperial, out);
        out.WriteLine();
    }
    // Models of this group end after the second tank.
    if (Global_Functions::IsModelGroupD(model)) return;
    const bool fourth = Global_Functions::GetEditionModelCode(model) > 3;
    TankBlock(r, diveId, 3, imperial, out);
    // The blank line after the third block is left out in just one case: an imperial report
    // without a fourth tank.
    if (!imperial || fourth) out.WriteLine();
    if (fourth) {
        TankBlock(r, diveId, 4, imperial, out);
        out.WriteLine();
    }
}

// --- the profile table ---

QString TwoDigits(const QVariant& v) { return Format(v, u"00"); }

// Builds the text digit by digit: 725 gives 1, 2, a colon, 0 and 5, so 12:05. Hours are not split
// off, so 7500 gives 125:00.
QString MinutesSeconds(const QVariant& ntime) {
    // NTIME \ 600, (NTIME \ 60) mod 10, ":", (NTIME mod 60) \ 10, (NTIME mod 60) mod 10.
    const QVariant s = Mod(ntime, 60);
    return Str(IntDiv(ntime, 600)) + Str(Mod(IntDiv(ntime, 60), 10)) + u':' + Str(IntDiv(s, 10)) + Str(Mod(s, 10));
}

// Writes the sample table, one line of fifteen cells per DIVEDETAILS row in ORDNO order. It takes
// the mode, unit, tank flags and ascent scale from dive, which must be filled beforehand.
void ProfileTable(db::Database& log, const Row& r, qint64 diveId, const QString& delimiter,
                  const ExportDiveValues& dive, ExportLines& out) {
    using namespace Global_Functions;
    const bool imperial = dive.DiveUnitFlag == 1;
    const QVariant model = r["MODELID"];
    const bool tankGas = IsTankGasModel(model);
    const QString na = GetText(633);
    // A decimal value must not split into two cells: where the decimal sign of the
    // program's language is the delimiter itself, the table writes a full stop.
    const QString point = QString(DecimalSign()) == delimiter ? QStringLiteral(".") : QString();

    const QString rule(79, u'-');
    out.WriteLine(rule);
    out.WriteLine(GetText(224));
    out.WriteLine(rule);

    const QString depthUnit = imperial ? QStringLiteral("(FT)") : QStringLiteral("(M)");
    // These headings stand in the same order as the cells written in the loop below. A column
    // added, moved or dropped in one place needs the same change in the other, or values end up
    // under the wrong heading.
    const QStringList headings = {
        GetText(243),
        GetText(194) + depthUnit,
        GetText(423),
        ModelIn(model, {6789, 6790, 6870}) ? QStringLiteral("O2%") : GetText(447),
        GetText(123) + (imperial ? QStringLiteral("(FPM)") : QStringLiteral("(MPM)")),
        GetText(245),
        GetText(629),
        GetText(177),
        GetText(545) + depthUnit,
        GetText(566) + (imperial ? QStringLiteral("(F)") : QStringLiteral("(C)")),
        QStringLiteral("PO2"),
        GetText(560),
        GetText(470) + (imperial ? QStringLiteral("(PSI)") : QStringLiteral("(BAR)")),
        GetText(379),
        GetText(218),
    };
    out.WriteLine(headings.join(delimiter));

    auto rs = log.OpenRecordset(QStringLiteral("SELECT * FROM DIVEDETAILS WHERE DIVEID = ?1 ORDER BY ORDNO ASC"),
                                db::RecordsetType::Snapshot, {diveId});
    // A dive without samples still has its heading lines, but not the closing line after the loop.
    if (rs->IsEOF()) return;

    // Both arrays are indexed by tank number less one, so element 0 belongs to tank 1.
    const QVariant gas[4] = {r["FO2"], r["FO2GAS2"], r["FO2GAS3"], r["FO2GAS4"]};
    const bool tankOn[4] = {dive.DiveTank1On, dive.DiveTank2On, dive.DiveTank3On, dive.DiveTank4On};
    const CurrentDiveFacts facts{model, dive.DiveIsFree, dive.DiveIsGauge};
    const QString zeroTime = QStringLiteral("0:00");
    // One Row serves the whole loop, because it reads through the recordset and follows each
    // MoveNext.
    const Row s{*rs};
    for (; !rs->IsEOF(); rs->MoveNext()) {
        // Puts the delimiter after each cell. The fifteenth cell is therefore written directly
        // with WriteLine, so that no delimiter ends the line.
        const auto cell = [&out, &delimiter](const QString& text) {
            out.Write(text);
            out.Write(delimiter);
        };
        // The sample's tank counts only when its number is 1 to 4 and the dive has that tank
        // switched on. The range test must come first, as it guards the array index.
        const auto tankNo = Whole(s["TANKNO"]);
        const bool sampleTankOn = tankNo && *tankNo >= 1 && *tankNo <= 4 && tankOn[*tankNo - 1];

        // 1: elapsed time; BTIME \ 60 must fit 16 bits.
        const qint64 btime = WholeOrThrow(s["BTIME"]);
        // The throw leaves the whole report, not just this sample.
        if (btime / 60 > 32767 || btime / 60 < -32768) throw Runtime::ValueError("overflow");
        // Hours, minutes and seconds from a count of seconds: 3725 gives 01:02:05.
        cell(TwoDigits(btime / 3600) + u':' + TwoDigits((btime / 60) % 60) + u':' + TwoDigits(btime % 60));

        // 2: depth with the sixteenths, unless the sample is a gas switch.
        const QVariant depth = s["DEPTH"];
        // A sample without sixteenths (FO2 empty, as the converters of families 1 and
        // 2 and free dives store it) is at its whole feet.
        QVariant d = depth;
        // In an ordinary sample FO2 holds sixteenths of a foot: depth 40 with FO2 8 is 40.5 feet.
        // In a gas-switch sample it is not added.
        if (!IsSet(s["SWITCHED"]) && !Runtime::IsNull(depth))
            d = QVariant(Runtime::ToNumber(depth) + NumberOf(s["FO2"]).value_or(0) / 16.0);
        cell(imperial ? Format(d, u"###0.#", point) : Format(Single(FeetToMeters(d)), u"####.0", point));

        // 3, 4: the bar graphs.
        cell(dive.DiveIsGauge ? na : Format(s["TLBG"], u"#0"));
        cell(dive.DiveIsGauge ? na : Format(s["O2BG"], u"#0"));

        // 5: ascent rate.
        cell(To_VARI_Val(dive.AscentRateScale, Mod(s["VARI"], 16), dive.DiveUnitFlag, depth));

        // 6: air time remaining.
        if (tankGas) {
            if (sampleTankOn) {
                const QVariant atrm = s["ATRM"];
                // VARI carries two values. Its remainder by 16 is the ascent band used in cell 5,
                // and the rest extends ATRM beyond 255. With VARI 35 and ATRM 88 the band is 3 and
                // the time is 88 + 2 * 256 = 600, written 10:00.
                const QVariant high = IntDiv(s["VARI"], 16);
                const QVariant a = Runtime::IsNull(atrm) || Runtime::IsNull(high)
                                       ? QVariant()
                                       : QVariant(WholeOrThrow(atrm) + 256 * high.toLongLong());
                cell(TwoDigits(IntDiv(a, 60)) + u':' + TwoDigits(Mod(a, 60)));
            } else {
                cell(na);
            }
        } else {
            // For the other models ATRM stands alone and is written through RangeText, whatever
            // the tank flags say.
            cell(RangeText(s["ATRM"]));
        }

        // 7 to 9: no-decompression time, stop time, stop depth.
        if (dive.DiveIsGauge) {
            cell(na);
            cell(na);
            cell(na);
        } else {
            // NTIME serves two columns: it is the no-decompression time while the stop depth is 0,
            // and the stop time otherwise.
            const QString n = MinutesSeconds(s["NTIME"]);
            const QVariant sdepth = s["SDEPTH"];
            const QVariant tripled = Runtime::IsNull(sdepth) ? QVariant() : QVariant(Runtime::ToNumber(sdepth) * 3);
            const QString stop = imperial ? Str(sdepth, point) : Str(IntDiv(tripled, 10));
            const auto sd = NumberOf(sdepth);
            // Only a stored 0 means no stop. With an empty stop depth the time goes to the
            // stop-time column.
            const bool noStop = !Runtime::IsNull(sdepth) && sd && *sd == 0;
            // One of the two time cells gets the sample's time and the other 0:00.
            cell(noStop ? n : zeroTime);
            cell(noStop ? zeroTime : n);
            cell(stop);
        }

        // 10: water temperature.
        // A sample without a temperature has an empty cell in either unit.
        const QVariant sampleTemp = s["TEMP"];
        cell(imperial || Runtime::IsNull(sampleTemp)
                 ? Str(sampleTemp, point)
                 : Format(ExactCelsiusOfFahrenheit(NumberOf(sampleTemp).value_or(0)), u"###.0", point));

        // 11: PO2 of the sample's gas.
        int gasIndex = 0;
        // Models without gas per tank use the first mix for the whole dive, and so does a sample
        // whose tank number is outside 1 to 4.
        if (tankGas && tankNo && *tankNo >= 1 && *tankNo <= 4) gasIndex = static_cast<int>(*tankNo - 1);
        // An empty oxygen percentage is no gas named: no PO2 is worked out from it.
        const double g = NumberOf(gas[gasIndex]).value_or(0);
        // A partial pressure is worked out only for normal dives with more than 20 percent oxygen;
        // other samples get a cell holding one space.
        if (dive.DiveIsNormal && g > 20) {
            // Percent times absolute pressure, at 33 feet of sea water per atmosphere: 32 percent
            // at 99 feet is 32 * 132 / 33 / 100 = 1.28. The stored depth is used here, without the
            // sixteenths. An empty depth gives an empty cell.
            cell(Runtime::IsNull(depth)
                     ? QString()
                     : Format(g * (Runtime::ToNumber(depth) + 33) / 33 / 100, u"0.00", point));
        } else {
            cell(QStringLiteral(" "));
        }

        // 12, 13: tank and its pressure.
        if (tankGas && sampleTankOn) {
            cell(Str(s["TANKNO"]));
            cell(imperial ? Format(s["NEWSPSI"], u"###0") : Format(ExactBarOfPsi(NumberOf(s["NEWSPSI"]).value_or(0)), u"###0"));
        } else {
            cell(na);
            cell(na);
        }

        // 14: transmitter link.
        const QString link = IsSet(s["LOSTLINK"]) ? GetText(388) : GetText(380);
        // With gas per tank, the link state is shown for the tank this sample breathes from, and
        // not on free dives.
        if (tankGas) {
            cell(dive.DiveIsFree || !sampleTankOn ? na : link);
        } else {
            // For the other models the dive as a whole decides: its receiver must be on and at
            // least one of the first three tanks in use.
            const bool anyTank = dive.DiveTank1On || dive.DiveTank2On || dive.DiveTank3On;
            cell(!dive.DiveRecvOn || !anyTank ? na : link);
        }

        // 15: status.
        out.WriteLine(ViolationText(s["VSTATUS"], dive.DiveUnitFlag, facts));
    }
    out.WriteLine(QStringLiteral(" "));
}

}  // namespace

// Turns an ascent-rate code into the text of its speed band. The depth in feet, the scale and the
// unit pick a row, and the code picks the band: 80 feet, scale 5, metric and code 2 give (9-12).
QString To_VARI_Val(const QVariant& scale, const QVariant& code, int unitFlag, const QVariant& depth) {
    // Rows: deep or not, six or four bands, imperial or metric. The deep metric
    // four-band row reads 6-15 for its second band, as the feet row (21-50) does.
    static const char* const kBands[2][2][2][6] = {
        {{{"(0-20)", "(21-30)", "(31-40)", "(41-50)", "(51-60)", ">60"},
          {"(0-6)", "(6-9)", "(9-12)", "(12-15)", "(15-18)", ">18"}},
         {{"(0-20)", "(21-50)", "(51-60)", ">60", nullptr, nullptr},
          {"(0-6)", "(6-15)", "(15-18)", ">18", nullptr, nullptr}}},
        {{{"(0-10)", "(11-15)", "(16-20)", "(21-25)", "(26-30)", ">30"},
          {"(0-3)", "(3-4.5)", "(4.5-6)", "(6-7.5)", "(7.5-9)", ">9"}},
         {{"(0-10)", "(11-25)", "(26-30)", ">30", nullptr, nullptr},
          {"(0-3)", "(3-7.5)", "(7.5-9)", ">9", nullptr, nullptr}}},
    };
    const auto c = NumberOf(code);
    // Anything but a whole number from 0 to 5 gives an empty text; this check also keeps the index
    // inside the table.
    if (!c || *c != static_cast<double>(static_cast<int>(*c)) || *c < 0 || *c > 5) return {};
    const auto dep = NumberOf(depth);
    // Exactly 60 feet still belongs to the shallow rows, and so does an empty depth.
    const int deepRow = dep && *dep > 60 ? 0 : 1;
    const auto sc = NumberOf(scale);
    const int scaleRow = sc && *sc == 5 ? 0 : 1;
    const int unitRow = unitFlag == 1 ? 0 : 1;
    const char* band = kBands[deepRow][scaleRow][unitRow][static_cast<int>(*c)];
    // On the four-band scale codes 4 and 5 have no band, and the null entry becomes an empty text.
    return band ? QString::fromLatin1(band) : QString();
}

// Writes the whole report of one dive to out. The dive argument is also a result: its mode, tank,
// unit and scale values are set here, before the sections that read them.
void ExportDiveDetails(db::Database& log, qint64 diveId, const QString& delimiter, ExportDiveValues& dive,
                       ExportLines& out) {
    using namespace Global_Functions;
    auto rs = DiveRow(log, diveId);
    // An unknown dive writes nothing and leaves the caller's values untouched.
    if (rs->IsEOF()) return;
    const Row r{*rs};

    // Working values of this dive.
    const QVariant dataType = r["DATATYPE"];
    const qint64 type = WholeOrThrow(dataType);
    // DATATYPE packs the mode above its low four bits: 16 is a gauge dive, 32 a free dive. The
    // lowest two bits are tested separately further down, so 33 is a free dive with bit 0 set.
    const qint64 mode = type / 16;
    dive.DiveIsGauge = mode == 1;
    dive.DiveIsFree = mode == 2;
    dive.DiveIsNormal = !dive.DiveIsGauge && !dive.DiveIsFree;
    dive.DiveTank1On = IsSet(r["TANK1ON"]);
    dive.DiveTank2On = IsSet(r["TANK2ON"]);
    dive.DiveTank3On = IsSet(r["TANK3ON"]);
    dive.DiveTank4On = IsSet(r["TANK4ON"]);
    dive.DiveRecvOn = IsSet(r["RECVON"]);

    // Units: the dive's own recorded settings for the models that record them, else
    // the unit the main window shows.
    const QVariant model = r["MODELID"];
    // A dive without a model also takes its recorded unit, though the missing model ends the
    // report a few lines below.
    if (Runtime::IsNull(model) ||
        ModelIn(model, {6871, 6868, 6876, 6870, 6789, 6790, 6778, 6776, 6877, 6766, 6768, 6771})) {
        dive.DiveUnitFlag = RecordedUnitFlag(log, WholeOrThrow(r["DIVEID"]));
    } else {
        dive.DiveUnitFlag = Globals::UnitFlag;
    }
    const bool imperial = dive.DiveUnitFlag == 1;

    Labelled(out, 375, Str(r["LIFETIMEDIVENO"]));
    if (Runtime::IsNull(model)) throw Runtime::ValueError("the dive has no model");
    Labelled(out, 453, GetModelNameOrText(model));
    Labelled(out, 456, Str(r["MODELSERNO"]));
    Labelled(out, 452, Str(r["DIVENO"]));
    const QVariant date = r["DIVEDATE"];
    if (Runtime::IsNull(date)) throw Runtime::ValueError("the dive has no date");
    Labelled(out, 624, ToDisplayDate(date.toString()));
    Labelled(out, 625, r["DIVETIME"].toString());
    if (mode == 0) Labelled(out, 212, GetText(631));
    if (mode == 1) Labelled(out, 212, GetText(330));
    if (mode == 2) Labelled(out, 212, GetText(323));
    Labelled(out, 550, r["STIME"].toString());
    // The report's own notation (whole feet, metres to one place), rounded from the
    // depth with its sixteenths of a foot.
    const auto feet = StoredDepthFeet(r["MDEPTH"], r["TDEPTH"]);
    if (imperial)
        Labelled(out, 397, feet ? Format(*feet, u"###0") : QString(), QStringLiteral(" FT"));
    else
        Labelled(out, 397, feet ? Format(ExactMetersOfFeet(*feet), u"####.0") : QString(), QStringLiteral(" M"));
    // Free dives with bit 0 set give their time in seconds. Only the part of CUSTDATA3 below a
    // full minute is added: BTIME 2 and CUSTDATA3 135 give 2 * 60 + 15 = 135.
    if ((type & 1) != 0 && dive.DiveIsFree) {
        // An empty minute or second count leaves the value empty.
        const auto minutes = Whole(r["BTIME"]);
        const auto seconds = Whole(r["CUSTDATA3"]);
        Labelled(out, 667, minutes && seconds ? QString::number(*minutes * 60 + *seconds % 60) : QString(),
                 u' ' + GetText(749));
    } else {
        Labelled(out, 667, Global_Functions::WholeMinutesText(r["BTIME"]), QStringLiteral(" min."));
    }

    // The ascent-rate scale of the model, read without disturbing what the views
    // showing the current dive left in the shared bar-graph record.
    const std::uint8_t shown = Globals::BarGraphZones.VARISegments;
    SetBarGraphKind(model);
    // The scale must be taken between the call above and the restore below. To_VARI_Val later
    // reads 5 as the six-band scale and any other value as the four-band one.
    dive.AscentRateScale = Globals::BarGraphZones.VARISegments;
    Globals::BarGraphZones.VARISegments = shown;

    // A dive without a temperature (a DL7 dive whose trailer gives none) leaves the
    // value empty in either unit.
    const QVariant temp = r["TEMP"];
    // The stored temperature is Fahrenheit, so imperial writes it unchanged; metric converts it to
    // Celsius with at most one decimal.
    if (imperial || Runtime::IsNull(temp)) {
        Labelled(out, 407, Str(temp), imperial ? QStringLiteral(" F") : QStringLiteral(" C"));
    } else {
        Labelled(out, 407, Str(Single(float(ShownTemperature(NumberOf(temp).value_or(0), 0, 1)))), QStringLiteral(" C"));
    }
    out.WriteLine();

    TankSection(r, diveId, imperial, out);

    // Each entry is both the column read and the label printed, so renaming one here changes the
    // report as well as the lookup.
    static const char* const kN[] = {"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10", "OTUD", "OTUS"};
    for (const char* n : kN) out.WriteLine(QLatin1String(n) + QStringLiteral(": ") + Format(r[n], u"##0.##"));
    // The shared flag is saved before the setting text is made and put back after it, so an export
    // leaves it as it was.
    const bool depthSampling = Globals::DepthSampling;
    Labelled(out, 216, SettingValueText(r["SNAPSHOT"], model));
    Globals::DepthSampling = depthSampling;

    out.Write(GetText(203) + QStringLiteral(": "));
    // Bit 0 clear gives text 390; with bit 0 set, bit 1 decides between 451 and 454. So type 32
    // gives 390, type 1 gives 451 and type 3 gives 454.
    out.WriteLine(GetText((type & 1) == 0 ? 390 : (type & 2) == 0 ? 451 : 454));
    out.WriteLine(QStringLiteral(" "));
    // Only a type of exactly 0 replaces the table with a notice. A gauge or free dive with bit 0
    // clear, such as type 16, still goes on to the table.
    if (type == 0) {
        out.WriteLine(QStringLiteral("***") + GetText(209) + QStringLiteral("***"));
        return;
    }
    ProfileTable(log, r, diveId, delimiter, dive, out);
}

}  // namespace exchange
