#pragma once
// Texts by number: every caption, label and message of the program is a number whose
// words come from the language database, in the current language.
#include <QString>

namespace db {
class Recordset;
}

namespace Global_Functions {

// Opens the language database in the system folder and chooses the language. A
// failure shows its message in the system message box; start-up then goes on.
void OpenLanguageDatabase();
// The text of number n in the current language; the English text where the current
// language has none; "" when the number has no row or no language database is open.
QString GetText(int n);
// Makes the row of Globals::UILanguageID the only default language.
void SaveDefaultLanguage();
// The LANGUAGES rows (languageid, Default, original) for the language menu; null
// while no language database is open.
db::Recordset* LanguagesRecordset();

}  // namespace Global_Functions
