#pragma once
// Texts by number: every caption, label and message of the program is a number whose
// words come from the language database, in the current language.
#include <QString>

namespace Global_Functions {

// Opens the language database in the system folder and chooses the language. A
// failure shows its message in the system message box; start-up then goes on.
void OpenLanguageDatabase();
// The text of number n in the current language; "" when the number has no row, its
// translation is empty, or no language database is open.
QString GetText(int n);
// Makes the row of Globals::UILanguageID the only default language.
void SaveDefaultLanguage();

}  // namespace Global_Functions
