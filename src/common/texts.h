#pragma once
// Texts by number: every caption, label and message of the program is a number whose
// words come from the language database, in the current language.
#include <QString>

#include <exception>

namespace db {
class Recordset;
}
namespace platform {
struct FileResult;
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

// Why a file could not be read, written, replaced or removed, in the current language:
// which file (a file written beside it is named by the file it was to become) and the
// reason in words, never the system's own English. "" for a result that did not fail.
QString FileFailureText(const platform::FileResult& result);
// The words for a failure that reached the diver from inside the program: a shortage of
// memory said as such, anything else as a failure that left the saved data as it was.
// Never the failure's own English text.
QString UnexpectedFailureText(const std::exception& failure);

}  // namespace Global_Functions
