#include "navigation/sac_extremes.h"

#include "common/model_tables.h"
#include "common/utilities.h"
#include "platform/db.h"

#include <QStringList>
#include <algorithm>

namespace MDI_Module {

namespace {

// The statement of the six values over the dives that have a cylinder row; the
// caller adds its own condition on DIVEDATA after it with " AND (...)".
QString SacSql() {
    // A tank counts on the dives that used it: a cylinder chosen, both pressures and the
    // consumption itself above 0. Each aggregate sees only the rows its tank counts on,
    // so the six values are those of six separate statements, from one pass.
    QStringList columns;
    for (int tank = 1; tank <= 3; ++tank) {
        const QString n = tank == 1 ? QString() : QString::number(tank);
        const QString used = QStringLiteral("CASE WHEN AIRCONSUMP%1 > 0 AND SPSI%1 > 0 AND EPSI%1 > 0 AND "
                                            "DIVE_CYLINDERS.CYL%2 > 0 THEN AIRCONSUMP%1 END")
                                 .arg(n)
                                 .arg(tank);
        columns << QStringLiteral("MIN(%1)").arg(used) << QStringLiteral("MAX(%1)").arg(used);
    }
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(" FROM DIVEDATA, DIVE_CYLINDERS WHERE DIVEDATA.DIVEID = DIVE_CYLINDERS.DIVEID");
}

// A log kept without cylinders has no tank that counts on any dive: the six values
// are null without a pass over the dives.
bool AnyCylinder(db::Database& log) {
    return log.Scalar(QStringLiteral(
                          "SELECT EXISTS (SELECT 1 FROM DIVE_CYLINDERS WHERE CYL1 > 0 OR CYL2 > 0 OR CYL3 > 0)"))
               .toLongLong() != 0;
}

TankSacExtremes ReadSix(db::Database& log, const QString& sql, const QVariantList& params) {
    TankSacExtremes t;
    const auto rs = log.OpenRecordset(sql, db::RecordsetType::Snapshot, params);
    if (rs->IsEOF()) return t;
    for (int i = 0; i < 3; ++i) {
        t.lowest[i] = rs->Field(2 * i);
        t.highest[i] = rs->Field(2 * i + 1);
    }
    return t;
}

}  // namespace

TankSacExtremes ReadTankSacExtremes(db::Database& log, const SqlStatement& filter) {
    QString sql = SacSql();
    if (!filter.sql.trimmed().isEmpty()) sql += QStringLiteral(" AND (") + filter.sql + QStringLiteral(")");
    if (!AnyCylinder(log)) return {};
    return ReadSix(log, sql, filter.params);
}

TankSacExtremes ReadTankSacExtremesOf(db::Database& log, const std::vector<qint64>& rowids) {
    if (rowids.empty() || !AnyCylinder(log)) return {};
    // The dives are looked up by rowid, a part at a time; the parts' values are then
    // taken together by SQLite itself, so that values of mixed types compare as they
    // would in one statement.
    constexpr std::size_t kPart = 500;
    std::vector<TankSacExtremes> parts;
    for (std::size_t first = 0; first < rowids.size(); first += kPart) {
        const std::size_t n = std::min(kPart, rowids.size() - first);
        QVariantList ids;
        ids.reserve(qsizetype(n));
        for (std::size_t i = 0; i < n; ++i) ids << QVariant(qlonglong(rowids[first + i]));
        parts.push_back(ReadSix(log,
                                SacSql() + QStringLiteral(" AND DIVEDATA.rowid IN (") +
                                    QStringList(qsizetype(n), QStringLiteral("?")).join(QStringLiteral(", ")) +
                                    QStringLiteral(")"),
                                ids));
    }
    if (parts.size() == 1) return parts.front();
    TankSacExtremes t;
    for (int k = 0; k < 6; ++k) {
        QStringList values;
        QVariantList params;
        for (const TankSacExtremes& p : parts) {
            values << QStringLiteral("SELECT ? AS V");
            params << (k % 2 == 0 ? p.lowest[k / 2] : p.highest[k / 2]);
        }
        const QVariant v = log.Scalar(QStringLiteral("SELECT ") + (k % 2 == 0 ? QStringLiteral("MIN(V)") : QStringLiteral("MAX(V)")) +
                                          QStringLiteral(" FROM (") + values.join(QStringLiteral(" UNION ALL ")) +
                                          QStringLiteral(")"),
                                      params);
        (k % 2 == 0 ? t.lowest[k / 2] : t.highest[k / 2]) = v;
    }
    return t;
}

void SetSacExtremes(const TankSacExtremes& tanks) {
    float lowest[3], highest[3];
    for (int i = 0; i < 3; ++i) {
        lowest[i] = tanks.lowest[i].isNull() ? 0.0f : tanks.lowest[i].toFloat();
        highest[i] = tanks.highest[i].isNull() ? 0.0f : tanks.highest[i].toFloat();
    }
    Nav().SacMin = Global_Functions::MinOfThree(lowest[0], lowest[1], lowest[2]);
    Nav().SacMax = Global_Functions::MaxOfThree(highest[0], highest[1], highest[2]);
}

void LoadSacExtremes(const SqlStatement& filter) {
    SetSacExtremes(ReadTankSacExtremes(Global_Functions::OpenLog(), filter));
}

}  // namespace MDI_Module
