#pragma once
// The guard around every entry point that Qt calls in a view (mouse, key, focus, timer,
// the slots wired to its widgets). Qt cannot carry an exception through its event loop:
// one that escaped a handler would end the program. So a failure inside a handler is
// shown as a message, the handler ends, and the program goes on with what is stored.
//
// The views' templates over navigation::GuardEvent, the one guard of every event.
#include "navigation/guard_event.h"

#include <QWidget>
#include <utility>

// Runs handler through navigation::GuardEvent: a failure it raises is shown (a failure of
// the log as text 299, any other in its own words) instead of leaving the event. The
// widget names the view the handler belongs to; it may be null.
template <class F>
void Guarded(QWidget* /*view*/, F&& handler) {
    navigation::GuardEvent([&] { std::forward<F>(handler)(); });
}

// A slot for connect() that runs obj->method guarded, with as many of the signal's
// arguments as the method takes.
template <class Obj, class Method>
auto GuardedSlot(Obj* obj, Method method) {
    return [obj, method](auto&&... args)
               -> decltype((std::declval<Obj*>()->*std::declval<Method>())(std::forward<decltype(args)>(args)...),
                           void()) {
        Guarded(nullptr, [&] { (obj->*method)(std::forward<decltype(args)>(args)...); });
    };
}

// An event filter's body run guarded: a failure is reported and the event goes on to
// its widget as if the filter had not been there.
template <class F>
bool GuardedFilter(F&& body) {
    bool eaten = false;
    Guarded(nullptr, [&] { eaten = std::forward<F>(body)(); });
    return eaten;
}
