#pragma once
// The logbook entries of the wrist models with tank transmitters: one 8-byte entry of
// the device's log index becomes one entry of the dive table and one row of the dives
// list. Three layouts:
//   6778 and 6876         the layout of the four-tank model (free dives keep their
//                         number; mode 3 passes through)
//   6776                  every entry a free dive, plain day and year
//   6766, 6768 and others decimal day and year, offsets below 6 meaning 2010 to 2015
//                         on model 6768 and on 6766 before firmware 3G
// An entry gets its row only when it passes the checks every layout shares (a date and
// time that exist, a dive number up to 99, both pages in the profile ring).
#include "devicelink/dive_list_family3.h"

namespace devicelink {

// The entry decoder of U_LoadDivesList for the wrist models (context.ModelId chooses
// the layout).
EntryDecoding Watch_AddToDivesList(const MemoryImage& image, int position, int number, DiveEntryTable& entries,
                                   const DiveListContext& context);

}  // namespace devicelink
