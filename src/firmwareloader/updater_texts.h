#pragma once
// The updater's texts by number, from its own language database (Kestrova.lng, built
// from data/lang/kestrova/ like the dive log's). All texts of the chosen language are
// read once at start, so the transfer thread may ask for them too.
#include <QString>

namespace Functions {

inline constexpr const char* kUpdaterLanguageFile = "Kestrova.lng";

// Opens the language database and takes the texts of column `column` (1 English ...
// 8 Chinese). False when the database cannot be read; the built-in English texts are
// used then.
bool OpenUpdaterLanguage(int column);
// Text n in the chosen language; the English text when the language has none; "" for
// a number the database lacks.
QString GetUpdaterText(int n);

}  // namespace Functions

namespace OSVersion {
// Two upper-case hexadecimal digits of a byte (longer values keep all their digits).
QString ByteToHex(int value);
}
