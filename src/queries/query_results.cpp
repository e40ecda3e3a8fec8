/*
 * Turns DIVEDATA rows into the display strings of the result grid. ListingSql narrows a query's
 * statement to the columns named by ResultColumnList; ResultFields then reads them by name from
 * the current row and formats them under Globals::UnitFlag and Globals::HourFlag. The caller
 * passes the same NameCache for each row, so a repeated name or text is looked up once.
 * ResultFields appends its strings in the order of kResultHeads, and the two must change together.
 */
#include "queries/query_results.h"

#include "common/alarm_texts.h"
#include "common/dates_times.h"
#include "common/globals.h"
#include "common/temperature_pressure_text.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "platform/db.h"

namespace queries {
namespace {

using Global_Functions::GetText;

const QString kPoint = QStringLiteral(".");

// A column that the recordset lacks reads as null, just like an empty one, so a misspelt or
// unselected name shows up as a blank field, not as an error.
QVariant Col(const db::Recordset& rs, const char* name) {
    const int i = rs.FieldIndex(QString::fromLatin1(name));
    return i < 0 ? QVariant() : rs.Field(i);
}

bool Imperial() { return Globals::UnitFlag == 1; }

// True when the value is stored and below the limit; an empty value is not.
bool Below(const QVariant& v, double limit) { return !v.isNull() && v.toDouble() < limit; }

// Null, zero and negative values give a single space without a unit, so a tank without a figure
// never reads as a consumption of 0.
QString Consumption(const QVariant& v) {
    if (v.isNull() || v.toDouble() <= 0) return QStringLiteral(" ");
    // The grid's own two places, rounded as every view's consumption is.
    return Global_Functions::ConsumptionText(v.toDouble(), Globals::UnitFlag, 2) +
           (Imperial() ? QStringLiteral(" CU FT/min") : QStringLiteral(" L/min"));
}

// The look-up runs only on a miss. A null ID has an entry of its own under the null string, so the
// look-up function receives the null once and decides its text.
QString Cached(QHash<QString, QString>& cache, const QVariant& id, QString (*look)(const QVariant&)) {
    const QString key = id.isNull() ? QString() : id.toString();
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, look(id));
    return *it;
}

QString Text(NameCache& names, int n) {
    auto it = names.texts.find(n);
    if (it == names.texts.end()) it = names.texts.insert(n, GetText(n));
    return *it;
}

}  // namespace

// Entries 8 to 11 share one text number; ResultHead tells them apart by a suffix.
const int kResultHeads[kResultColumns] = {375, 172, 664, 452, 453, 397, 719, 407, 632, 632, 632, 632, 212, 218, 382, 217};

QString ResultHead(int column) {
    if (column < 0 || column >= kResultColumns) return {};
    QString head = GetText(kResultHeads[column]);
    // Column 8 gets " 1" and column 11 gets " 4".
    if (column >= 8 && column <= 11) head += QStringLiteral(" %1").arg(column - 7);
    return head;
}

// Must hold each name that ResultFields passes to Col, because a name left out here reads as null
// there.
QString ResultColumnList() {
    return QStringLiteral("DIVEID, LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, MDEPTH, TDEPTH, BTIME, "
                          "CUSTDATA3, DATATYPE, TEMP, AIRCONSUMP, AIRCONSUMP2, AIRCONSUMP3, AIRCONSUMP4, GAUGEDIVE, "
                          "FO2, FO2GAS2, FO2GAS3, FO2GAS4, VIOLATION, DECOMDIVE, LOCID, SITEID");
}

QString ListingSql(const QString& querySql) {
    static const QString head = QStringLiteral("SELECT * FROM DIVEDATA");
    // Only the exact leading text is replaced. Whatever follows DIVEDATA, conditions and order
    // included, is kept with its placeholders, so the bound values still match. A statement that
    // starts differently is returned unchanged.
    if (!querySql.startsWith(head)) return querySql;
    return QStringLiteral("SELECT ") + ResultColumnList() + QStringLiteral(" FROM DIVEDATA") + querySql.mid(head.size());
}

QStringList ResultFields(const db::Recordset& rs, NameCache& names) {
    QStringList f;
    f.reserve(kResultColumns + 1);
    const QVariant dataType = Col(rs, "DATATYPE");
    // An empty DATATYPE counts as 0 and so takes the branches for types below 32.
    const qint64 type = dataType.isNull() ? 0 : dataType.toLongLong();
    const QVariant gauge = Col(rs, "GAUGEDIVE");
    const bool isGauge = !gauge.isNull() && gauge.toLongLong() != 0;

    f << Col(rs, "LIFETIMEDIVENO").toString();
    f << Global_Functions::ToDisplayDate(Col(rs, "DIVEDATE").toString());
    f << Global_Functions::ToDisplayTime(Col(rs, "DIVETIME").toString(), Globals::HourFlag);
    f << Col(rs, "DIVENO").toString();
    f << Cached(names.models, Col(rs, "MODELID"), &Global_Functions::GetModelNameOrText);

    // Depth: an empty MDEPTH has none to show; an empty TDEPTH adds nothing.
    if (const auto feet = Global_Functions::StoredDepthFeet(Col(rs, "MDEPTH"), Col(rs, "TDEPTH")))
        f << Global_Functions::MaxDepthText(*feet) + (Imperial() ? QStringLiteral(" FT") : QStringLiteral(" M"));
    else
        f << QString();

    const QVariant btime = Col(rs, "BTIME"), secs = Col(rs, "CUSTDATA3");
    if (btime.isNull()) {
        f << QString();
    } else if ((type & 32) == 32) {
        // With BTIME 2 and CUSTDATA3 75 this gives 2 * 60 + 75 % 60 = 135 seconds. Only the
        // remainder of CUSTDATA3 counts, since whole minutes are already in BTIME.
        const qint64 s = btime.toLongLong() * 60 + (secs.isNull() ? 0 : secs.toLongLong() % 60);
        f << QString::number(s) + u' ' + Text(names, 749);
    } else {
        f << Global_Functions::WholeMinutesText(btime.toDouble()) + QStringLiteral(" min.");
    }

    const QVariant temp = Col(rs, "TEMP");
    if (temp.isNull()) {
        f << QString();
    } else {
        f << Global_Functions::TemperatureText(Runtime::ToNumber(temp), Globals::UnitFlag, 0) +
                 (Imperial() ? QStringLiteral(" F") : QStringLiteral(" C"));
    }

    f << Consumption(Col(rs, "AIRCONSUMP")) << Consumption(Col(rs, "AIRCONSUMP2"))
      << Consumption(Col(rs, "AIRCONSUMP3")) << Consumption(Col(rs, "AIRCONSUMP4"));

    // The gauge flag is tested first, so it wins over a type of 32 or more.
    QString mode = isGauge ? Text(names, 330) : (type >= 32 ? Text(names, 323) : Text(names, 631));
    // One empty fraction is enough to make this false, because Below rejects null.
    const bool allBelow21 = Below(Col(rs, "FO2"), 21) && Below(Col(rs, "FO2GAS2"), 21) &&
                            Below(Col(rs, "FO2GAS3"), 21) && Below(Col(rs, "FO2GAS4"), 21);
    // A gauge dive of a type below 32 gets no suffix at all. From 32 up, text 111 is added only
    // when all four fractions are below 21, and nothing otherwise; the remaining dives always get
    // one of the two suffixes.
    if (allBelow21 && (type >= 32 || !isGauge))
        mode += QStringLiteral(", ") + Text(names, 111);
    else if (!isGauge && type < 32)
        mode += QStringLiteral(", ") + Text(names, 715);
    f << mode;

    // A row with both flags set shows the violation text, as that test comes first.
    const QVariant violation = Col(rs, "VIOLATION"), deco = Col(rs, "DECOMDIVE");
    if (!violation.isNull() && violation.toLongLong() == 1)
        f << Text(names, 601);
    else if (!deco.isNull() && deco.toLongLong() == 1)
        f << Text(names, 6943);
    else
        f << Text(names, 6944);

    f << Cached(names.locations, Col(rs, "LOCID"), &Global_Functions::GetLocationName);
    f << Cached(names.sites, Col(rs, "SITEID"), &Global_Functions::GetDiveSiteName);
    // Must stay last, at index 16, where kRowKeyField expects it.
    f << Col(rs, "DIVEID").toString();
    return f;
}

}  // namespace queries
