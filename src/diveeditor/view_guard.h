#pragma once
// The guard around every entry point that Qt calls in a view (mouse, key, focus, timer,
// the slots wired to its widgets). Qt cannot carry an exception through its event loop:
// one that escaped a handler would end the program. So a failure inside a handler is
// shown as a message, the handler ends, and the program goes on with what is stored.
//
// Header only, so that every view library can use it without linking another view.
#include "common/message_box.h"
#include "common/texts.h"
#include "platform/db.h"

#include <QString>
#include <QWidget>
#include <exception>
#include <utility>

namespace viewguard {

// Shows the message of a failure that ended a handler. A failure of the log says that
// the log could not be updated (text 299), anything else says what went wrong.
inline void ReportFailure(const QString& detail, bool logFailure) {
    QString text = logFailure ? Global_Functions::GetText(299) : detail;
    if (text.trimmed().isEmpty()) text = Global_Functions::GetText(299);
    CustomMsg_Function::ShowMessage(text, 16, Global_Functions::GetText(280));
}

}  // namespace viewguard

// Runs handler; a failure it raises is reported (see above) instead of leaving the
// event. The widget names the view the handler belongs to; it may be null.
template <class F>
void Guarded(QWidget* /*view*/, F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const db::DbError&) {
        viewguard::ReportFailure({}, true);
    } catch (const std::exception& e) {
        viewguard::ReportFailure(QString::fromLocal8Bit(e.what()), false);
    } catch (...) {
        viewguard::ReportFailure({}, true);
    }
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
