#pragma once
// One-time upgrades of the values older releases stored for a dive. DIVEDATA.CUSTDATA5
// is a dive's data revision; 10 is current, and the converters and imports write 10.
// A dive recorded by a dive computer below 10 gets its bottom time checked against its
// samples; one below 9 (stored by a release before the per-tank values) also has its
// per-tank times, average depths, cylinders and air consumption worked out again.
#include <array>
#include <cstdint>

namespace db {
class Database;
}

namespace DataUpgrades {

// Runs the upgrades when any dive of the log has CUSTDATA5 below 10; the dive cursor
// calls it each time it opens. Everything happens in one transaction, each dive in its
// own savepoint: a dive is upgraded and marked 10 once, or left as it was to be taken
// up again at the next call. Dives not recorded by a dive computer have nothing to
// upgrade and are marked 10 as well; once every dive is done the older logs' table
// UNITS_OF_MEASUREMENT is removed. Failures of a dive's conversion are shown (text 299)
// and end the walk; the dives already done stay done. Globals::UnitFlag, which the
// conversion sets for each dive, is restored. True when there was something to do.
// Throws db::DbError when the log cannot be read or the transaction not committed.
bool RunIfNeeded(db::Database& log);

}  // namespace DataUpgrades

namespace MDI_Module {

// Average depth of the dive (AVGDEPTH) and of each of its tanks 1 to 4 from the
// samples that carry a depth and are not gas-switch rows. A tank's average is written
// only when it and the tank's bottom time (tankTimes, seconds) are both above 0 or
// both 0, so a tank keeps its stored average when the two disagree. A failure shows
// text 292 and ends the call.
void UpdateAverageDepths(db::Database& log, std::int32_t diveId, const std::array<std::int32_t, 4>& tankTimes);

// Time on each of tanks 1 to 3 (BTIME1 to BTIME3, seconds) from the tank numbers of
// the samples: each segment runs from the sample that switched to a tank to the sample
// that switched away, the time before the first sample counts for tank 1. Nothing is
// written for a dive without samples. A failure shows text 301 with its step mark and
// ends the call.
void UpdateTankBottomTimes(db::Database& log, std::int32_t diveId);

}  // namespace MDI_Module
