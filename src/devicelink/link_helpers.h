#pragma once
// Small helpers every link family's commands share.
#include "common/vb_runtime.h"
#include "devicelink/link_family3.h"
#include "devicelink/serial_line.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QStringView>
#include <atomic>

namespace devicelink::link_detail {

// The reporter of a link that nobody listens to.
inline LinkReporter& NoReporter() {
    static LinkReporter none;
    return none;
}

inline qint64 Now() { return platform::Clock::Current().MonotonicMs(); }

// The 8-bit sum of count bytes from from (bytes past the end count as absent).
inline quint8 Sum(const QByteArray& bytes, int from, int count) {
    unsigned sum = 0;
    for (int i = from; i < from + count && i < bytes.size(); ++i) sum += quint8(bytes[i]);
    return quint8(sum & 0xFF);
}

// ReadProven over a state the read fills (a memory image): every run after the first
// starts from the state as it was before the first, so that nothing a run that was not
// proven kept (a page it stored and a later run skipped) outlives it.
template <class State, class Result, class Read, class Ok>
Result ReadProvenInto(Line& line, const std::atomic<bool>& cancelled, State& state, Read read, Ok ok, Result gaveUp,
                      qint64* dropped = nullptr) {
    const State before = state;
    int run = 0;
    return ReadProven(
        line, cancelled,
        [&] {
            if (run++ > 0) state = before;
            return read();
        },
        ok, gaveUp, dropped);
}

// The leading number of a text, as the identity and firmware texts carry them.
inline int NumberOf(QStringView text) { return int(Runtime::Val(text)); }

}  // namespace devicelink::link_detail
