#include "navigation/sac_extremes.h"

#include "common/model_tables.h"
#include "common/utilities.h"
#include "platform/db.h"

namespace MDI_Module {

TankSacExtremes ReadTankSacExtremes(db::Database& log, const SqlStatement& filter) {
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
    QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                  QStringLiteral(" FROM DIVEDATA, DIVE_CYLINDERS WHERE DIVEDATA.DIVEID = DIVE_CYLINDERS.DIVEID");
    if (!filter.sql.trimmed().isEmpty()) sql += QStringLiteral(" AND (") + filter.sql + QStringLiteral(")");
    TankSacExtremes t;
    // A log kept without cylinders has no tank that counts on any dive: the six values
    // are null without a second pass over the dives of the filter.
    if (log.Scalar(QStringLiteral(
            "SELECT EXISTS (SELECT 1 FROM DIVE_CYLINDERS WHERE CYL1 > 0 OR CYL2 > 0 OR CYL3 > 0)")).toLongLong() == 0)
        return t;
    const auto rs = log.OpenRecordset(sql, db::RecordsetType::Snapshot, filter.params);
    if (rs->IsEOF()) return t;
    for (int i = 0; i < 3; ++i) {
        t.lowest[i] = rs->Field(2 * i);
        t.highest[i] = rs->Field(2 * i + 1);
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
