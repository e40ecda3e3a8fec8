#pragma once
// The program's language as a locale: the decimal sign every view shows and reads, and
// the case changes of the texts the diver reads (a Turkish "i" upper-cases to "İ").
// Names that are codes (columns, file types, device identities, model names, settings
// words) change case without a language: QString::toUpper.
#include <QChar>
#include <QLocale>
#include <QString>

namespace Global_Functions {

// The locale of the program's language (Globals::UILanguageID: 1 English ... 8
// Chinese); while none is chosen (0), the default locale, which
// platform::UseToolkitLanguage sets for the programs that keep their language apart.
QLocale ProgramLocale();
// The decimal sign of the program's language ('.' or ',').
QChar DecimalSign();

// A caption or a diver's text in upper or lower case by the program's language.
QString UpperText(const QString& text);
QString LowerText(const QString& text);

}  // namespace Global_Functions
