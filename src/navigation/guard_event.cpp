#include "navigation/guard_event.h"

#include "common/message_box.h"
#include "common/texts.h"

#include <QString>

namespace navigation {

void ReportEventFailure(const std::exception& failure) {
    using Global_Functions::GetText;
    QString text = GetText(299);
    const QString what = QString::fromUtf8(failure.what()).trimmed();
    if (!what.isEmpty()) text += QStringLiteral("\n") + what;
    CustomMsg_Function::ShowMessage(text, 16, GetText(280));
}

bool GuardEvent(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& failure) {
        ReportEventFailure(failure);
    }
    return false;
}

}  // namespace navigation
