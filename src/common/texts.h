#pragma once
// Texts by number: every caption, label and message of the program is a number whose
// words come from the language database, in the current language.
#include <QString>

namespace db {
class Recordset;
}

namespace Global_Functions {

// Opens the language database in the system folder and chooses the language; true when
// it opened. On a failure the words (English: the texts are what failed) name the file
// and the reason: put into *failure when given, else shown in the system message box.
bool OpenLanguageDatabase(QString* failure = nullptr);
// The text of number n in the current language; the English text where the current
// language has none; "" when the number has no row or no language database is open.
QString GetText(int n);
// Makes the row of Globals::UILanguageID the only default language.
void SaveDefaultLanguage();
// The LANGUAGES rows (languageid, Default, original) for the language menu; null
// while no language database is open.
db::Recordset* LanguagesRecordset();

}  // namespace Global_Functions
