#pragma once
// Lifetime dive numbers (DIVEDATA.LIFETIMEDIVENO): the running number of each dive in
// the diver's life, gap-free and in chronological order.
#include <QString>
#include <cstdint>
#include <map>

namespace db {
class Database;
}

namespace MDI_Module {

// Renumbers every dive of the log in DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO
// order, counting up from firstLtdn. Dives equal in date, time and dive number (one
// dive read from two dive computers) share a number, and so does the dive after one
// whose date or time is empty. All rows are written in one transaction: a failure
// leaves every number as it was and reaches the caller as db::DbError.
void RenumberLifetimeDives(db::Database& log, std::int32_t firstLtdn);
// The same on the open log, from its first lifetime number (LogStore::FirstLTDN).
void RenumberLifetimeDives();

// The lifetime number of every dive, by DIVEID.
std::map<std::int64_t, std::int64_t> LifetimeNumbers(db::Database& log);
// What a renumbering did to the dives that were there before it, for the diver: "#7 → #9"
// for each dive whose number changed (the first few, then how many in all); empty when
// none did. textNo is the sentence it goes in (6624: after a download).
QString RenumberedDivesText(const std::map<std::int64_t, std::int64_t>& before,
                            const std::map<std::int64_t, std::int64_t>& after, int textNo = 6624);
// Tells the diver in a box what a renumbering of the open log did to the dives that were
// there before it (before: LifetimeNumbers taken then), in the sentence textNo; no box
// when no number changed. The status bar is hidden in the Dive view a download lands
// in, so the box is what the diver is sure to see. Returns the text told (empty: none).
QString TellRenumberedDives(const std::map<std::int64_t, std::int64_t>& before, int textNo);

}  // namespace MDI_Module
