/*
 * Turns one settings row into the ticked boxes and ID texts held in ViewEntries. Column values
 * pass through SetPair, which asks StoredBox which box carries the value. LoadTransmitters takes
 * its ID texts from the working values, not from the row, so those must already be loaded from the
 * same row. It sets the transmitter switches before the tanks, because they decide whether a tank
 * column shows on a Tank pair or a BUD pair.
 */
#include "devicesettings/switch_pairs.h"

#include "common/model_tables.h"

#include <algorithm>
#include <initializer_list>

namespace devicesettings {

namespace {

bool In(std::int32_t m, std::initializer_list<int> models) {
    return std::find(models.begin(), models.end(), m) != models.end();
}

QVariant Col(const SettingsRow& row, const char* column) { return row.value(QString::fromLatin1(column)); }

// A column read as a byte; Null gives `nullValue`.
QVariant Byte(const SettingsRow& row, const char* column, const QVariant& nullValue = QVariant()) {
    // Masking keeps the low eight bits, so 257 reads as 1 and 256 as 0. With the default nullValue
    // a Null stays Null, which SetPair loads like 0.
    const QVariant v = Col(row, column);
    if (v.isNull()) return nullValue;
    return v.toInt() & 0xFF;
}

void SetTank(ViewEntries& e, const QString& pair, bool on) {
    e.SetBox(pair, 0, on);
    e.SetBox(pair, 1, !on);
}

}  // namespace

int InvertSettingFlag(const QVariant& value) {
    if (value.isNull()) return 1;
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && d == 1 ? 0 : 1;
}

void SetPair(ViewEntries& e, const QString& pair, std::int32_t m, const QVariant& storedValue) {
    // `1 - box` relies on StoredBox giving 0 or 1. Exactly one box ends up ticked, even for Null
    // or 2, which both load like 0.
    const int box = StoredBox(pair, m);
    const bool ticked = !storedValue.isNull() && storedValue.toDouble() == 1;
    e.SetBox(pair, box, ticked);
    e.SetBox(pair, 1 - box, InvertSettingFlag(storedValue) == 1);
}

void LoadSwitchPairs(const SettingsRow& row, std::int32_t m, ViewEntries& e) {
    SetPair(e, QStringLiteral("Hour_Opt"), m, Byte(row, "HOUR"));
    SetPair(e, QStringLiteral("Unit_Opt"), m, Byte(row, "UNITS"));
    if (m == 6877) SetPair(e, QStringLiteral("DeepStop_Opt"), m, Byte(row, "DEEPSTOP", 0));
    SetPair(e, QStringLiteral("Audible_Opt"), m, Byte(row, "AUDIBLEALARM"));
    // The free-dive tab of model 6776 shows the same audible alarm (it writes nothing).
    if (!In(m, {6674, 6675, 6676, 6782})) SetPair(e, QStringLiteral("FDW_Audible_Opt"), m, Byte(row, "AUDIBLEALARM"));
    SetPair(e, QStringLiteral("Receiver_Opt"), m, Byte(row, "RECEIVER", 0));
    SetPair(e, QStringLiteral("FO2_Opt"), m, Byte(row, "FO2"));
    SetPair(e, QStringLiteral("Gauge_Opt"), m, Byte(row, "GAUGE"));
    if (In(m, {6766, 6768, 6771, 6778, 6789, 6790, 6870, 6871, 6876, 6877}))
        SetPair(e, QStringLiteral("Conserve_Opt"), m, Byte(row, "CONSERVE"));
    SetPair(e, QStringLiteral("Water_Opt"), m, Byte(row, "WATER"));
    if (IsFreeDiveModel(m)) {
        // These four go in unmasked, so 257 loads like 0 here, where Byte would make it 1.
        SetPair(e, QStringLiteral("EDTALARM_Opt"), m, Col(row, "EDTALARM"));
        SetPair(e, QStringLiteral("Depth1_Opt"), m, Col(row, "DEPTH1ALARM"));
        SetPair(e, QStringLiteral("Depth2_Opt"), m, Col(row, "DEPTH2ALARM"));
        SetPair(e, QStringLiteral("Depth3_Opt"), m, Col(row, "DEPTH3ALARM"));
    }
    // The switch is the lowest bit of RESERVED3: 3 ticks the stored box, 2 does not.
    if (m == 6877) SetPair(e, QStringLiteral("GaugeTimer_Opt"), m, Byte(row, "RESERVED3", 0).toInt() & 1);
}

void LoadTransmitters(const SettingsRow& row, std::int32_t m, const WorkingValues& v, ViewEntries& e) {
    const QVariant use = Col(row, "TMT23USE");
    if (!use.isNull()) SetPair(e, QStringLiteral("TMT23USE_Opt"), m, use.toInt() & 0xFF);
    for (int k = 1; k <= 3; ++k) {
        const QVariant bud = Col(row, QStringLiteral("BUDTID%1").arg(k).toLatin1().constData());
        // The switch sits above six ID digits: 1012345 gives flag 1 here, while LoadWorkingValues
        // keeps 12345 as the ID. BUDTID1 belongs to TMT2, hence k + 1 below.
        const int flag = bud.isNull() ? 0 : int((bud.toLongLong() / 1000000) & 0xFF);
        SetPair(e, QStringLiteral("TMT%1_Opt").arg(k + 1), m, flag);
    }
    // The TANKnON columns are inverse, 0 meaning on, so Null is read as 1 to mean off.
    auto tankOn = [&](int n) {
        const QVariant t = Col(row, QStringLiteral("TANK%1ON").arg(n).toLatin1().constData());
        return t.isNull() ? 1 : t.toInt();
    };
    SetTank(e, QStringLiteral("Tank1_Opt"), tankOn(1) == 0);
    for (int n = 2; n <= 4; ++n) {
        // A column that is on lights one of two pairs: TANK2ON 0 ticks box 0 of Tank2_Opt if box 0
        // of TMT2_Opt is ticked, otherwise box 0 of BUD1_Opt.
        const bool servesTank = e.Box(QStringLiteral("TMT%1_Opt").arg(n), 0);
        const bool on = tankOn(n) == 0;
        SetTank(e, QStringLiteral("Tank%1_Opt").arg(n), on && servesTank);
        SetTank(e, QStringLiteral("BUD%1_Opt").arg(n - 1), on && !servesTank);
    }
    KeepTanksInOrder(m, e);

    for (QString& t : e.tidText) t.clear();
    for (QString& t : e.budTidText) t.clear();
    if (!In(m, {6766, 6771, 6778, 6871, 6876, 6877})) return;
    if (v.TID[0] > 0) e.tidText[0] = QString::number(v.TID[0]);
    if (m == 6771) return;
    if (v.TID[1] > 0) e.tidText[1] = QString::number(v.TID[1]);
    if (v.TID[2] > 0) e.tidText[2] = QString::number(v.TID[2]);
    if (v.BudTID[0] > 0) e.budTidText[0] = QString::number(v.BudTID[0]);
    if (v.BudTID[1] > 0) e.budTidText[1] = QString::number(v.BudTID[1]);
    if (m == 6871 && v.BudTID[2] > 0) e.budTidText[2] = QString::number(v.BudTID[2]);
}

void KeepTanksInOrder(std::int32_t m, ViewEntries& e) {
    if (m != 6877) return;
    if (!e.Box(QStringLiteral("Tank1_Opt"), 0)) {
        SetTank(e, QStringLiteral("Tank2_Opt"), false);
        SetTank(e, QStringLiteral("Tank3_Opt"), false);
    }
    // Tested after the block above, which may just have switched tank 2 off; on its own it covers
    // tank 1 on, tank 2 off, tank 3 on.
    if (!e.Box(QStringLiteral("Tank2_Opt"), 0)) SetTank(e, QStringLiteral("Tank3_Opt"), false);
}

}  // namespace devicesettings
