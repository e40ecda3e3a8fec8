/*
 * Reads one dive's recorded units through a bound query and converts them for the export writers.
 */
#include "exchange/export_values.h"

#include "common/units.h"

namespace exchange::values {

std::uint8_t RecordedUnitFlag(db::Database& log, qint64 diveId) {
    auto rs = log.OpenRecordset(QStringLiteral("SELECT UNITS FROM DIVE_DC_SETTINGS WHERE DIVEID = ?1"),
                                db::RecordsetType::Snapshot, {diveId});
    if (rs->IsEOF()) return 1;
    // UNITS is not the flag itself, so copying it unconverted would mislead callers.
    return Global_Functions::InvertSettingFlag(rs->Field(0));
}

}  // namespace exchange::values
