#include "navigation/guard_event.h"

#include "common/message_box.h"
#include "common/texts.h"
#include "platform/db.h"

#include <QString>

namespace navigation {

void ReportEventFailure(const std::exception& failure) {
    using Global_Functions::GetText;
    // A failure of the log says that the log could not be updated; anything else in
    // words of the diver's language (its own text is the program's English).
    const QString text = dynamic_cast<const db::DbError*>(&failure) ? GetText(299)
                                                                     : Global_Functions::UnexpectedFailureText(failure);
    CustomMsg_Function::ShowMessage(text, 16, GetText(280));
}

bool GuardEvent(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& failure) {
        ReportEventFailure(failure);
    } catch (...) {
        // Nothing says what it was: it is reported as a failure of the log.
        CustomMsg_Function::ShowMessage(Global_Functions::GetText(299), 16, Global_Functions::GetText(280));
    }
    return false;
}

}  // namespace navigation
