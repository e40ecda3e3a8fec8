/*
 * Converts what the view shows into one settings row and writes it as the model's staging row,
 * serial -1. SaveSettings drives the work: it checks the time, lets StagingColumns build the
 * columns on copies, has WriteStagingRow replace the staging row, and only then publishes the
 * clock values and hands the copies back. A number that does not fit its column throws OutOfRange,
 * which ends the save before the database is touched. Texts from the lists become numbers through
 * TextValue, where "OFF" counts as 0.
 */
#include "devicesettings/staging_save.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "platform/db.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>

namespace devicesettings {

namespace {

bool In(std::int32_t m, std::initializer_list<int> models) {
    return std::find(models.begin(), models.end(), m) != models.end();
}

// A value that does not fit its column ends the save without writing.
struct OutOfRange : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::int16_t ToInt16(double d) {
    // Rounds before the range test, so 32767.4 still fits. NaN passes both comparisons, hence the
    // separate finite test.
    const double r = std::nearbyint(d);
    if (!std::isfinite(r) || r < -32768 || r > 32767) throw OutOfRange("16-bit value out of range");
    return std::int16_t(r);
}

std::uint8_t ToByte(double d) {
    const double r = std::nearbyint(d);
    if (!std::isfinite(r) || r < 0 || r > 255) throw OutOfRange("byte value out of range");
    return std::uint8_t(r);
}

std::int64_t Number(const SettingsRow& row, const char* column) {
    // A missing or Null column reads as 0.
    return row.value(QString::fromLatin1(column)).toLongLong();
}

}  // namespace

// Tells which box of a pair means 1 in the stored column. Water_Opt, for example, is stored from
// box 0 on model 6877 but from box 1 on 6871.
int StoredBox(const QString& pair, std::int32_t modelId) {
    static const char* box0[] = {"DeepStop_Opt", "Conserve_Opt", "EDTALARM_Opt", "Depth1_Opt", "Depth2_Opt",
                                 "Depth3_Opt", "GaugeTimer_Opt"};
    for (const char* p : box0)
        if (pair == QLatin1String(p)) return 0;
    if (pair == QLatin1String("Water_Opt"))
        return In(modelId, {6674, 6675, 6676, 6766, 6768, 6771, 6778, 6782, 6877, 6776}) ? 0 : 1;
    // These four models keep the audible alarm in box 0, as their rows are loaded.
    if (pair == QLatin1String("Audible_Opt")) return In(modelId, {6674, 6675, 6676, 6782}) ? 0 : 1;
    return 1;   // Hour, Audible, FO2, Receiver, Unit, Gauge, TMT23USE, TMT2..4, the tanks' off boxes
}

bool ViewEntries::Box(const QString& pair, int box) const {
    // A pair the view never filled counts as unticked in both boxes.
    const auto it = pairs.find(pair);
    return it != pairs.end() && it->second[box];
}

void ViewEntries::SetBox(const QString& pair, int box, bool ticked) { pairs[pair][box] = ticked; }

double TextValue(const QString& text) {
    // Only a leading number is read, so "1,5 m" gives 1.5 and a text without one gives 0. Blanks
    // are removed first, which makes "1 000" one thousand.
    static const QRegularExpression leading(QStringLiteral("^[+-]?([0-9]+[.,]?[0-9]*|[.,][0-9]+)"));
    QString t = text;
    t.remove(u' ');
    const auto m = leading.match(t);
    // The lists write a point; a comma counts as the decimal sign too.
    return m.hasMatch() ? m.captured(0).replace(u',', u'.').toDouble() : 0.0;
}

ClockValues ClockValuesOf(const ViewEntries& e, const QDateTime& now) {
    ClockValues c;
    if (e.clockFromPc) {
        c.setFromPc = true;
        c.date = now.date().toString(QStringLiteral("MM/dd/yy"));
        c.time = now.time().toString(QStringLiteral("HH:mm:ss"));
        return c;
    }
    const QDate d = e.clockDate;
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // The remainder leaves the two-digit year: 2031 becomes "31".
    c.date = two(d.month()) + u'/' + two(d.day()) + u'/' + two(d.year() % 2000);
    QString time = e.timeText;
    // Box 0 means the entry is on the 12-hour clock, so it needs its AM or PM before it can be
    // sent as 24-hour time.
    if (e.Box(QStringLiteral("Hour_Opt"), 0))
        time = Global_Functions::To24HourTime(time, e.amPm == 0 ? QStringLiteral("AM") : QStringLiteral("PM"));
    c.time = time + QStringLiteral(":00");
    return c;
}

// Starts from the loaded row, so columns not set here keep their loaded values. It changes both e
// and v on the way and may throw halfway, so the caller must pass copies.
SettingsRow StagingColumns(std::int32_t m, ViewEntries& e, WorkingValues& v, const SettingsRow& base) {
    SettingsRow row = base;
    auto stored = [&](const char* pair) {
        const QString p = QString::fromLatin1(pair);
        return e.Box(p, StoredBox(p, m)) ? 1 : 0;
    };
    auto set = [&](const char* column, const QVariant& value) { row.insert(QString::fromLatin1(column), value); };
    const bool metric = e.Box(QStringLiteral("Unit_Opt"), 1);
    const bool freeDiveModel = IsFreeDiveModel(m);

    // A tank without an ID cannot be switched on; the pair's off box follows, as a
    // click on the pair does.
    for (int n = 0; n < 3; ++n) {
        // Done first because the TANK1ON to TANK3ON columns below are taken from the off boxes.
        if (TextValue(e.tidText[n]) == 0) {
            e.SetBox(QStringLiteral("Tank%1_Opt").arg(n + 1), 0, false);
            e.SetBox(QStringLiteral("Tank%1_Opt").arg(n + 1), 1, true);
        }
    }
    // Free-dive depth alarms from their lists, in the unit system shown.
    QVariant* feet[3] = {&v.MaxDepth1, &v.MaxDepth2, &v.MaxDepth3};
    std::int16_t* metres[3] = {&v.MaxDepth1M, &v.MaxDepth2M, &v.MaxDepth3M};
    for (int n = 0; n < 3; ++n) {
        // Only the unit shown is updated; the other one keeps its loaded depth unless the alarm is
        // off.
        if (metric) {
            *metres[n] = ToInt16(TextValue(e.freeMaxDepthText[n]));
        } else {
            *feet[n] = TextValue(e.freeMaxDepthText[n]);
        }
    }
    // Maximum depth.
    if (m == 6877) {
        (metric ? v.MaxDepthM : v.MaxDepth) = ToInt16(TextValue(e.maxDepthText));
    } else if (In(m, {6778, 6789, 6790, 6870, 6871, 6876}) && !metric) {
        // Position 0 stores 0, position 1 stores 30 and position 4 stores 60. In the last branch
        // position 0 already stands for 30.
        v.MaxDepth = e.maxDepthIndex <= 0 ? 0 : ToInt16((e.maxDepthIndex - 1) * 10 + 30);
    } else {
        v.MaxDepth = ToInt16(e.maxDepthIndex * 10 + 30);
    }

    set("ALTTIME", 0);
    set("DATES", 0);
    set("NDL", 0);
    set("DEEPSTOP", m == 6877 ? stored("DeepStop_Opt") : 0);
    set("HOUR", stored("Hour_Opt"));
    set("AUDIBLEALARM", stored("Audible_Opt"));
    set("WATER", stored("Water_Opt"));
    set("FO2", stored("FO2_Opt"));
    set("RECEIVER", stored("Receiver_Opt"));
    set("UNITS", stored("Unit_Opt"));
    set("GAUGE", stored("Gauge_Opt"));
    set("CONSERVE", In(m, {6766, 6768, 6771, 6778, 6789, 6790, 6870, 6871, 6876, 6877}) ? stored("Conserve_Opt") : 0);
    set("MAXDEPTH", v.MaxDepth);
    // EDT takes three forms. Model 6776 stores 0 here and packs its own time into RESERVED1, the
    // listed models store 10 for position 1 and 15 for position 2, and the others store hours
    // times 100 plus minutes, so 1 and 30 give 130.
    if (m == 6776) {
        set("EDT", 0);
    } else if (In(m, {6789, 6790, 6870, 6871, 6876})) {
        set("EDT", e.edtIndex <= 0 ? 0 : e.edtIndex * 5 + 5);
    } else {
        set("EDT", ToInt16(TextValue(e.edtHoursText) * 100 + TextValue(e.edtMinutesText)));
    }
    // The models whose _M pressure columns follow a chosen value. Other models keep the loaded
    // ones, except at position 0, which resets both columns for every model.
    const bool pressureTwins = In(m, {6766, 6768, 6771, 6778, 6871, 6876, 6877});
    if (e.turnPsiIndex == 0) {
        set("TURNPSI", 0);
        set("TURNPSI_M", 0);
    } else {
        // An out-of-range pressure falls back to the value of position 0 instead of ending the
        // save.
        if (v.TurnPsi < 0 || v.TurnPsi > 3000) v.TurnPsi = 0;
        if (v.TurnPsiM < 0 || v.TurnPsiM > 205) v.TurnPsiM = 0;
        set("TURNPSI", v.TurnPsi);
        if (pressureTwins) set("TURNPSI_M", v.TurnPsiM);
    }
    if (e.endPsiIndex == 0) {
        set("ENDPSI", 300);
        set("ENDPSI_M", 20);
    } else {
        if (v.EndPsi < 300 || v.EndPsi > 1500) v.EndPsi = 300;
        if (v.EndPsiM < 20 || v.EndPsiM > 105) v.EndPsiM = 20;
        set("ENDPSI", v.EndPsi);
        if (pressureTwins) set("ENDPSI_M", v.EndPsiM);
    }
    // Entry n of the nitrogen list stands for n for every model, so an unchanged view
    // writes back what was loaded.
    set("MAXNIBG", ToByte(TextValue(e.niBGText)));
    set("DTR", e.dtrIndex);
    if (In(m, {6590, 6868})) set("MAXATRBG", e.atrIndex);
    // The positions 0 to 4 store 0, 1, 2, 4 and 6. Models outside these two tests keep the loaded
    // value.
    if (m == 6669) set("MAXATRBG", e.atrIndex < 2 ? e.atrIndex : e.atrIndex * 2 - 2);
    // Stored in hundredths: "1.40" becomes 140. ToInt16 rounds, so a product just below a whole
    // number does not lose one. Model 6877 keeps its loaded columns.
    if (m != 6877) {
        set("PO2", ToInt16(TextValue(e.maxPO2Text) * 100));
        set("PO2GAS2", 0);
        set("PO2GAS3", 0);
    }
    set("BACKLIGHT", m == 6871 ? e.backLiteIndex + 1 : e.backLiteIndex);
    if (m == 6877) {
        int safetyTime = 0;
        // The same coding that SafetyStopListsOf reads: mode 1 with time position 1 gives 1 | 16 =
        // 17, and mode 2 gives 32 without a time.
        if (e.safetyStopIndex == 1) safetyTime = e.stopTimeIndex | 16;
        if (e.safetyStopIndex == 2) safetyTime = 32;
        set("SAFETYTIME", safetyTime);
        set(metric ? "SAFETYDEPTH_M" : "SAFETYDEPTH", e.stopDepthIndex);
    } else {
        set("SAFETYTIME", 0);
        set("SAFETYDEPTH", 0);
    }
    set("DIVESAMPLE", e.sampleRateIndex);
    for (const char* c : {"TANK1ON", "TANK2ON", "TANK3ON", "TANK4ON"}) set(c, 1);
    if (m == 6877) {
        for (int n = 0; n < 3; ++n) {
            // Despite the column name, 1 is stored for a tank that is off, which is also the value
            // set for all four tanks just above.
            const int off = e.Box(QStringLiteral("Tank%1_Opt").arg(n + 1), 1) ? 1 : 0;
            row.insert(QStringLiteral("TANK%1ON").arg(n + 1), off);
            const double id = TextValue(e.tidText[n]);
            // A tank that is off keeps its loaded ID in the row, so switching it off does not
            // erase the number.
            if (off == 0 && id > 0) {
                if (id > 999999) throw OutOfRange("transmitter ID out of range");
                row.insert(QStringLiteral("TID%1").arg(n + 1), qint32(std::nearbyint(id)));
            }
        }
    }
    set("SYSTEMCLOCK", e.setClock ? 1 : 0);
    if (freeDiveModel) {
        set("MAXDEPTH_M", v.MaxDepthM);
        if (m == 6776) {
            v.FdwEDT = ToByte(TextValue(e.fdwEdtText));
            v.FdwSRT = ToByte(TextValue(e.fdwSrtText));
            v.FdwRDI = ToByte(TextValue(e.fdwRdiText));
            // The lists reach 1:59 at most, which is 119 seconds and fits the lowest byte.
            const std::int64_t bdsi = std::int64_t(TextValue(e.fdwBdsiMinutesText) * 60 + TextValue(e.fdwBdsiSecondsText));
            set("EDTALARM", v.FdwEDT > 0 ? 1 : 0);
            // One byte for each value, from low to high: duration, EDT, RDI, SRT. With 90, 10, 20
            // and 5 the sum is 90 + 2560 + 1310720 + 83886080 = 85199450. The shifts are unsigned
            // so that a large top byte cannot overflow a signed number.
            const std::uint32_t packed = std::uint32_t(bdsi) + (std::uint32_t(v.FdwEDT) << 8) +
                                         (std::uint32_t(v.FdwRDI) << 16) + (std::uint32_t(v.FdwSRT) << 24);
            v.Reserved1 = std::int32_t(packed);
            v.FdwBDSI = std::uint8_t(bdsi & 0xFF);
            set("RESERVED1", v.Reserved1);
        } else {
            set("EDTALARM", stored("EDTALARM_Opt"));
        }
        const char* alarms[3] = {"DEPTH1ALARM", "DEPTH2ALARM", "DEPTH3ALARM"};
        const char* pairs[3] = {"Depth1_Opt", "Depth2_Opt", "Depth3_Opt"};
        for (int n = 0; n < 3; ++n) {
            set(alarms[n], stored(pairs[n]));
            // An alarm that is off stores depth 0 in both units, so this has to precede the loop
            // that writes the depth columns. There, a feet value still Null is written as Null.
            if (stored(pairs[n]) == 0) {
                *feet[n] = 0;
                *metres[n] = 0;
            }
        }
        const char* feetCols[3] = {"MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3"};
        const char* metreCols[3] = {"MAXDEPTH1_M", "MAXDEPTH2_M", "MAXDEPTH3_M"};
        for (int n = 0; n < 3; ++n) {
            set(feetCols[n], feet[n]->isNull() ? QVariant() : QVariant(ToInt16(feet[n]->toDouble())));
            set(metreCols[n], *metres[n]);
        }
    }
    if (In(m, {6766, 6778, 6871, 6876, 6877})) {
        const int use = stored("TMT23USE_Opt");
        set("TMT23USE", use);
        auto buddy = [&](int n, bool inUse) {
            const double id = TextValue(e.budTidText[n]);
            // Adding 1000000 marks an ID as in use: 123456 becomes 1123456. The six-digit limit
            // keeps the mark apart from the number itself.
            if (id < 0 || id > 999999) throw OutOfRange("buddy transmitter ID out of range");
            row.insert(QStringLiteral("BUDTID%1").arg(n + 1), qint32(std::nearbyint(id)) + (inUse ? 1000000 : 0));
        };
        // These two models have a switch for each of three transmitters. The others share one
        // switch for two, and BUDTID3 is left as loaded.
        if (In(m, {6778, 6871})) {
            for (int n = 0; n < 3; ++n) buddy(n, e.Box(QStringLiteral("TMT%1_Opt").arg(n + 2), 1));
        } else {
            buddy(0, use == 1);
            buddy(1, use == 1);
        }
    } else {
        set("TMT23USE", 0);
        set("BUDTID1", 0);
        set("BUDTID2", 0);
    }
    if (m == 6877) {
        // Only the lowest bit belongs to the gauge timer, and the other bits pass through: 6
        // becomes 7 with box 0 ticked, and 7 becomes 6 without it.
        const std::int64_t r3 = Number(row, "RESERVED3");
        set("RESERVED3", qint32(e.Box(QStringLiteral("GaugeTimer_Opt"), 0) ? (r3 | 1) : (r3 & ~std::int64_t(1))));
    }
    return row;
}

bool WriteStagingRow(std::int32_t modelId, const SettingsRow& row, std::int32_t intendedSerial) {
    try {
        db::Database& log = Global_Functions::OpenLog();
        QStringList columns, marks;
        QVariantList values;
        // Walks the table's real columns, so a row entry without a column is ignored and a column
        // missing from the row is left out of the INSERT. The three lists grow in step, which
        // keeps marks and values paired.
        for (const auto& field : log.Fields(QStringLiteral("DC_SETTINGS"))) {
            const QString name = field.name.toUpper();
            // The key columns are supplied by the INSERT itself; copied from the loaded row they
            // would appear twice.
            if (name == QLatin1String("DCID") || name == QLatin1String("DCSERIALNO")) continue;
            const auto it = row.constFind(name);
            if (it == row.constEnd()) continue;
            columns << field.name;
            values << *it;
            marks << QStringLiteral("?");
        }
        // The delete and the insert share one transaction, so the old staging row goes only if the
        // new one is stored.
        db::Transaction t(log);
        log.Execute(QStringLiteral("DELETE FROM DC_SETTINGS WHERE DCID = ?1 AND DCSERIALNO = -1"), {modelId});
        // The model fills the first "?" of the INSERT, so it must lead the values.
        values.prepend(modelId);
        log.Execute(QStringLiteral("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO%1) VALUES (?, -1%2)")
                        .arg(columns.isEmpty() ? QString() : QStringLiteral(", ") + columns.join(QStringLiteral(", ")),
                             marks.isEmpty() ? QString() : QStringLiteral(", ") + marks.join(QStringLiteral(", "))),
                    values);
        t.Commit();
        // Set after the commit, so the intended serial changes only once its staging row exists.
        Globals::StagingSerialNo = intendedSerial;
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

bool SaveSettings(std::int32_t modelId, ViewEntries& e, WorkingValues& v, const SettingsRow& loadedRow,
                  std::int32_t intendedSerial, const QDateTime& now) {
    using Global_Functions::GetText;
    // A bad time stops the save before anything is built, and the entry is reset to a valid one.
    if (!Global_Functions::IsValidTimeEntry(e.timeText, e.Box(QStringLiteral("Hour_Opt"), 0) ? 1 : 0)) {
        e.timeText = QStringLiteral("01:00");
        return false;
    }
    // The working values change only with a save that goes through.
    ViewEntries entries = e;
    WorkingValues values = v;
    SettingsRow row;
    try {
        row = StagingColumns(modelId, entries, values, loadedRow);
    } catch (const OutOfRange&) {
        CustomMsg_Function::ShowMessage(GetText(5500), 16, GetText(605));
        return false;
    }
    if (!WriteStagingRow(modelId, row, intendedSerial)) {
        CustomMsg_Function::ShowMessage(GetText(5500), 16, GetText(605));
        return false;
    }
    // Published only after the row is written, so a failed save leaves the shared clock values as
    // they were.
    const ClockValues clock = ClockValuesOf(entries, now);
    Globals::SetDCClock = clock.setFromPc;
    Globals::DCClockDate = clock.date;
    Globals::DCClockTime = clock.time;
    e = entries;
    v = values;
    return true;
}

}  // namespace devicesettings
