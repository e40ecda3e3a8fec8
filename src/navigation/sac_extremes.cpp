#include "navigation/sac_extremes.h"

#include "common/model_tables.h"
#include "common/utilities.h"
#include "platform/db.h"

namespace MDI_Module {
namespace {

// The lowest or highest consumption of one tank over the dives that used it: a
// cylinder chosen, both pressures and the consumption itself above 0.
float TankExtreme(db::Database& log, const char* aggregate, int tank, const SqlStatement& filter) {
    const QString n = tank == 1 ? QString() : QString::number(tank);
    QString sql = QStringLiteral("SELECT %1(AIRCONSUMP%2) FROM DIVEDATA, DIVE_CYLINDERS "
                                 "WHERE DIVEDATA.DIVEID = DIVE_CYLINDERS.DIVEID AND AIRCONSUMP%2 > 0 "
                                 "AND SPSI%2 > 0 AND EPSI%2 > 0 AND DIVE_CYLINDERS.CYL%3 > 0")
                      .arg(QString::fromLatin1(aggregate), n)
                      .arg(tank);
    if (!filter.sql.trimmed().isEmpty()) sql += QStringLiteral(" AND (") + filter.sql + QStringLiteral(")");
    const QVariant v = log.Scalar(sql, filter.params);
    return v.isNull() ? 0.0f : v.toFloat();
}

}  // namespace

void LoadSacExtremes(const SqlStatement& filter) {
    db::Database& log = Global_Functions::OpenLog();
    float min1 = TankExtreme(log, "MIN", 1, filter), min2 = TankExtreme(log, "MIN", 2, filter),
          min3 = TankExtreme(log, "MIN", 3, filter);
    float max1 = TankExtreme(log, "MAX", 1, filter), max2 = TankExtreme(log, "MAX", 2, filter),
          max3 = TankExtreme(log, "MAX", 3, filter);
    Nav().SacMin = Global_Functions::MinOfThree(min1, min2, min3);
    Nav().SacMax = Global_Functions::MaxOfThree(max1, max2, max3);
}

}  // namespace MDI_Module
