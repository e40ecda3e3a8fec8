/*
 * Reads the numeric columns of a settings row into WorkingValues, which the list builders then
 * show and adjust. Most columns go through RowNumber, which rejects what is missing, not a number
 * or out of range, and a rejected column leaves the previous value standing. Depth alarms are
 * loaded in feet and metres and then limited together, since each unit's limit looks at the other
 * unit's value. For model 6776 one packed column also supplies the free-dive alarms.
 */
#include "devicesettings/working_values.h"

#include <cmath>
#include <limits>

namespace devicesettings {

namespace {

// Checks against the range of the target type before converting: 300 for a std::uint8_t keeps the
// previous value instead of wrapping to 44.
template <typename T>
void Take(const SettingsRow& row, const char* column, T& out) {
    if (auto n = RowNumber(row, column, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) out = T(*n);
}

// A nullable number: Null is taken as Null; a number must fit 16 bits.
void TakeNullable(const SettingsRow& row, const char* column, QVariant& out) {
    const QVariant v = row.value(QString::fromLatin1(column));
    // value() gives Null for an absent column too, so this test keeps the previous value there,
    // while a Null that is present is taken over.
    if (!row.contains(QString::fromLatin1(column))) return;
    if (v.isNull()) {
        out = QVariant();
        return;
    }
    if (auto n = RowNumber(row, column, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()))
        out = int(*n);
}

// Null is neither above nor below a limit, so ApplyDepthAlarmLimits leaves a Null alarm Null.
bool Above(const QVariant& v, int limit) { return !v.isNull() && v.toInt() > limit; }
bool Below(const QVariant& v, int limit) { return !v.isNull() && v.toInt() < limit; }

}  // namespace

std::optional<std::int64_t> RowNumber(const SettingsRow& row, const char* column, std::int64_t lo, std::int64_t hi) {
    const auto it = row.constFind(QString::fromLatin1(column));
    if (it == row.constEnd() || it->isNull()) return std::nullopt;
    bool ok = false;
    const double d = it->toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    const double r = std::nearbyint(d);   // the default rounding mode: halves to even
    // Checked after rounding and before the cast, so the conversion cannot overflow: 255.4 passes
    // a limit of 255, 255.6 does not.
    if (r < double(lo) || r > double(hi)) return std::nullopt;
    return std::int64_t(r);
}

QString FirmwareTextOf(const SettingsRow& row, const QString& serialText, const QString& previous) {
    QString text = previous;
    if (serialText.trimmed().isEmpty()) {
        text = QStringLiteral("XX");
    } else {
        const QVariant rev = row.value(QStringLiteral("FIRMWAREREV"));
        if (!rev.isNull()) text = rev.toString();
    }
    if (!text.isEmpty()) {
        // The build is added as two digits: revision "1A" with RESERVED2 7 gives "1A.07", and a
        // blank serial gives "XX.07". 0 or a number above 99 adds nothing.
        const auto build = RowNumber(row, "RESERVED2", 1, 99);
        if (build) text += QStringLiteral(".%1").arg(*build, 2, 10, QLatin1Char('0'));
    }
    return text;
}

void ApplyDepthAlarmLimits(WorkingValues& v) {
    QVariant* feet[3] = {&v.MaxDepth1, &v.MaxDepth2, &v.MaxDepth3};
    std::int16_t* metres[3] = {&v.MaxDepth1M, &v.MaxDepth2M, &v.MaxDepth3M};
    for (QVariant* f : feet)
        if (Above(*f, 330)) *f = 330;
    for (std::int16_t* m : metres)
        if (*m > 100) *m = 100;
    const int leastMetres[3] = {10, 11, 12};
    const int leastFeet[3] = {30, 40, 50};
    // Runs before the feet are raised, because that step needs metres above 0. With alarm 2 at 20
    // feet and 0 metres, metres become 11 here and feet then become 40. An alarm at 0 in both
    // units stays 0.
    for (int i = 0; i < 3; ++i)
        if (*metres[i] < leastMetres[i] && Above(*feet[i], 0)) *metres[i] = std::int16_t(leastMetres[i]);
    for (int i = 0; i < 3; ++i)
        if (Below(*feet[i], leastFeet[i]) && *metres[i] > 0) *feet[i] = leastFeet[i];
}

void LoadWorkingValues(const SettingsRow& row, std::int32_t modelId, const QString& serialText, bool imperial,
                       WorkingValues& v) {
    v.FirmwareText = FirmwareTextOf(row, serialText, v.FirmwareText);
    TakeNullable(row, "SAFETYTIME", v.SafetyTime);
    TakeNullable(row, "SAFETYDEPTH", v.SafetyDepth);
    Take(row, "MAXDEPTH", v.MaxDepth);
    Take(row, "TURNPSI", v.TurnPsi);
    Take(row, "ENDPSI", v.EndPsi);
    Take(row, "EDT", v.EDT);
    Take(row, "DTR", v.DTR);
    Take(row, "PO2", v.PO2);
    Take(row, "PO2GAS2", v.PO2Gas2);   // a Null gas keeps the previous value
    Take(row, "PO2GAS3", v.PO2Gas3);
    Take(row, "MAXNIBG", v.MaxNiBG);
    Take(row, "MAXATRBG", v.MaxAtrBG);
    Take(row, "DIVESAMPLE", v.DiveSample);
    Take(row, "BACKLIGHT", v.Backlight);
    TakeNullable(row, "MAXDEPTH1", v.MaxDepth1);
    TakeNullable(row, "MAXDEPTH2", v.MaxDepth2);
    TakeNullable(row, "MAXDEPTH3", v.MaxDepth3);
    Take(row, "TID1", v.TID[0]);
    Take(row, "TID2", v.TID[1]);
    Take(row, "TID3", v.TID[2]);
    Take(row, "TID4", v.TID[3]);
    const char* buddies[3] = {"BUDTID1", "BUDTID2", "BUDTID3"};
    for (int i = 0; i < 3; ++i) {
        // The remainder drops the transmitter switch stored above the six ID digits, 1012345
        // giving 12345; LoadTransmitters reads that switch from the row itself.
        if (auto n = RowNumber(row, buddies[i], std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()))
            v.BudTID[i] = std::int32_t(*n % 1000000);
    }
    Take(row, "MAXDEPTH_M", v.MaxDepthM);
    Take(row, "MAXDEPTH1_M", v.MaxDepth1M);
    Take(row, "MAXDEPTH2_M", v.MaxDepth2M);
    Take(row, "MAXDEPTH3_M", v.MaxDepth3M);
    // Needs the feet and metre values of all three alarms, so it follows the last of those
    // columns.
    ApplyDepthAlarmLimits(v);
    Take(row, "SAFETYDEPTH_M", v.SafetyDepthM);
    Take(row, "TURNPSI_M", v.TurnPsiM);
    Take(row, "ENDPSI_M", v.EndPsiM);
    if (modelId == 6771) Take(row, "RESERVED1", v.BacklightLevel);
    // Comes after DIVESAMPLE was read, so 0 wins over what the row holds.
    if (modelId == 6674) v.DiveSample = 0;   // that model has the single rate
    if (modelId == 6776) {
        if (auto n = RowNumber(row, "RESERVED1", std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max())) {
            v.Reserved1 = std::int32_t(*n);
            // Unsigned, so that shifting a negative RESERVED1 brings in no sign bits. From the low
            // byte up it holds BDSI, EDT, RDI and SRT: 171050330 is 0x0A32055A, giving 90, 5, 50
            // and 10.
            const auto packed = std::uint32_t(v.Reserved1);
            auto clamp30 = [](std::uint32_t b) { return std::uint8_t(b > 30 ? 30 : b); };
            auto clamp100 = [](std::uint32_t b) { return std::uint8_t(b > 100 ? 100 : b); };
            v.FdwBDSI = std::uint8_t(packed & 0xFF);
            v.FdwEDT = clamp30((packed >> 8) & 0xFF);
            const std::uint32_t rdi = (packed >> 16) & 0xFF;
            // The byte does not say its unit, so `imperial` decides which value receives it and
            // the other is set to 0; the flag must therefore come from the same row.
            v.FdwRDI = imperial ? clamp100(rdi) : 0;
            v.FdwRDIMetric = imperial ? 0 : clamp100(rdi);
            v.FdwSRT = clamp30((packed >> 24) & 0xFF);
        }
    }
}

}  // namespace devicesettings
