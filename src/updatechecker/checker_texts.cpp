/*
 * Fetches the checker's texts by row from the language database, once OpenCheckerLanguage has
 * opened it and set the column.
 */
#include "updatechecker/checker_texts.h"

#include "common/globals.h"
#include "common/texts.h"
#include "platform/dialogs.h"

namespace NimbrelModule {

void OpenCheckerLanguage(int column) {
    Global_Functions::OpenLanguageDatabase();
    Globals::UILanguageID = std::int16_t(column);
    platform::UseToolkitLanguage(column);
}

QString GetCheckerText(int n) {
    if (n < 1 || n > 46) return {};
    return Global_Functions::GetText(5900 + n);
}

// The enumerators are row numbers already, so 5900 is not added.
QString MessageText(CheckerMessage m) { return Global_Functions::GetText(int(m)); }

}  // namespace NimbrelModule
