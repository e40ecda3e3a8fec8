#pragma once
// Numbers as the diver reads and types them, in the program's language (not the
// desktop's regional settings): the decimal sign every view shows, and the one reading
// of a typed number that every box uses.
//
// A typed number takes the decimal sign of the program's language, and the other sign
// (a point where the language writes a comma, a comma where it writes a point) where
// that sign cannot be a thousands separator of the language: "1.234" in German could
// be 1234 and is refused, "45.5" is 45.5; French groups with spaces, so "1.234" is
// 1.234 there. Blanks around the number are ignored, full-width digits and signs count
// as their plain forms, a leading minus or plus is taken. Anything else is refused.
#include "common/program_locale.h"

#include <QString>

namespace Global_Functions {

struct TypedNumber {
    enum class Kind { Empty, Number, Refused };
    Kind kind = Kind::Empty;
    double value = 0;
    bool ok() const { return kind == Kind::Number; }
    bool empty() const { return kind == Kind::Empty; }
    bool refused() const { return kind == Kind::Refused; }
};
TypedNumber ReadTypedNumber(const QString& text);

// True when a key typing `typed` may reach a number box holding `text` of which
// `selected` is selected: digits, and one decimal sign (either sign, as the reading
// above takes them). `negative`: a minus may start the number too.
bool NumberKeyTyped(const QString& typed, const QString& text, const QString& selected, bool negative = false);

// The words that tell the diver why a typed text was refused, in the program's
// language: the text, and the decimal sign to use.
QString RefusedNumberText(const QString& typed);

// A number as a box shows it: as many significant digits as given (7 for a value of
// single precision, 15 for a double), with the decimal sign of the program's language.
QString ShownNumber(double value, int significant);

}  // namespace Global_Functions
