#pragma once
// The dive list's entry of a dive as an image builder laid it out: what the dive list
// decodes from the logbook, for tests that hand a converter one dive without the list.
#include "devicelink/dive_list_family3.h"

#include <cstdint>

namespace testsupport {

// E: a builder's logbook expectation (diveDate, diveTime, diveNo, firstPage, lastPage,
// mode, newDay).
template <class E>
devicelink::DiveIndexEntry IndexEntryOf(const E& m) {
    devicelink::DiveIndexEntry e;
    e.DiveDate = m.diveDate;
    e.DiveTime = m.diveTime;
    e.DiveNo = std::int16_t(m.diveNo);
    e.FirstPage = std::int16_t(m.firstPage);
    e.LastPage = std::int16_t(m.lastPage);
    e.Mode = std::uint8_t(m.mode);
    e.NewDay = std::uint8_t(m.newDay);
    return e;
}

}  // namespace testsupport
