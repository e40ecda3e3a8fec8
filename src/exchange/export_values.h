#pragma once
// Small reading helpers that both export writers share: the dive's row, whole-number
// division and remainder as the report's arithmetic does them (operands rounded half
// to even first, an empty operand giving an empty result), and the model groups.
#include "common/vb_runtime.h"
#include "platform/db.h"

#include <QVariant>
#include <initializer_list>
#include <memory>
#include <optional>

namespace exchange::values {

// The whole number a value holds, rounded half to even; nullopt for an empty value.
// A value that is no number throws Runtime::ValueError.
inline std::optional<qint64> Whole(const QVariant& v) {
    if (Runtime::IsNull(v)) return std::nullopt;
    return static_cast<qint64>(Runtime::RoundHalfEven(Runtime::ToNumber(v)));
}
// Whole number that must be there: an empty value throws Runtime::ValueError.
inline qint64 WholeOrThrow(const QVariant& v) {
    const auto w = Whole(v);
    if (!w) throw Runtime::ValueError("invalid use of a null value");
    return *w;
}
// a \ b and a mod b: empty when a is empty.
inline QVariant IntDiv(const QVariant& a, qint64 b) {
    const auto w = Whole(a);
    return w ? QVariant(*w / b) : QVariant();
}
inline QVariant Mod(const QVariant& a, qint64 b) {
    const auto w = Whole(a);
    return w ? QVariant(*w % b) : QVariant();
}
// The number a value holds; nullopt when empty or no number (a comparison with it
// never matches).
inline std::optional<double> NumberOf(const QVariant& v) {
    if (Runtime::IsNull(v)) return std::nullopt;
    try {
        return Runtime::ToNumber(v);
    } catch (const Runtime::ValueError&) {
        return std::nullopt;
    }
}
inline bool IsSet(const QVariant& v) {
    const auto n = NumberOf(v);
    return n && *n != 0;
}
inline bool ModelIn(const QVariant& model, std::initializer_list<int> ids) {
    const auto n = NumberOf(model);
    if (!n) return false;
    for (int id : ids)
        if (*n == id) return true;
    return false;
}

// The DIVEDATA row of a dive; EOF when there is none.
inline std::unique_ptr<db::Recordset> DiveRow(db::Database& log, qint64 diveId) {
    return log.OpenRecordset(QStringLiteral("SELECT * FROM DIVEDATA WHERE DIVEID = ?1"), db::RecordsetType::Snapshot,
                             {diveId});
}
// The units of the dive's recorded settings as a unit flag: 1 (imperial) without a row.
std::uint8_t RecordedUnitFlag(db::Database& log, qint64 diveId);

// The models whose dive samples carry the tank in use and its gas.
inline bool IsTankGasModel(const QVariant& model) {
    return ModelIn(model, {6685, 6687, 6766, 6771, 6772, 6778, 6871, 6876, 6877});
}

}  // namespace exchange::values
