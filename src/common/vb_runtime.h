#pragma once
// The run-time conversions that the program's arithmetic and texts rely on, written
// once: banker's rounding, leading-number reading, truncation, single precision,
// numeric patterns, and the reading of a variant value (number, numeric text or
// null) as a number.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <cstdint>
#include <stdexcept>

namespace Runtime {

// Arithmetic on a null, on a text that holds no number, or a result out of range.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for a null or invalid variant (a database field without a value).
bool IsNull(const QVariant& v);
// True when the variant holds a single-precision number.
bool IsSingle(const QVariant& v);

// The numeric value of a variant: numbers as they are, a boolean as -1 or 0, a text
// that is one number from end to end (blanks around it allowed, read with the regional
// or else the full-stop decimal separator). Throws ValueError for null and anything else.
double ToNumber(const QVariant& v);

// Half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
double RoundHalfEven(double x);
// Banker's rounding into 16 and 32 bits; ValueError when the result does not fit.
std::int16_t CInt(double x);
std::int32_t CLng(double x);
// Toward zero, and toward minus infinity.
double Fix(double x);
double Int(double x);
// To single precision; ValueError when the value is beyond the single range.
float CSng(double x);

// The leading number of a text: blanks, tabs and line feeds are skipped wherever they
// stand; an optional sign, digits with one full stop, an optional exponent (E or D)
// are read up to the first other character. 0 when the text does not begin with a
// number or the number is beyond the range of a double.
double Val(QStringView text);

// The same reading, telling a number beyond the range of a double apart from 0:
// outOfRange is then set and value is plus or minus infinity. A number too small to
// tell from 0 reads as 0 and is in range. The text of the second form is Latin-1.
struct ValResult {
    double value = 0;
    bool outOfRange = false;
};
ValResult ValChecked(QStringView text);
ValResult ValChecked(QByteArrayView latin1);

// A number written by a pattern of "0" (a digit always written), "#" (a digit written
// only when significant) and "." (the decimal point, written whenever the pattern
// holds one). The value is rounded half away from zero to the pattern's last place;
// integer digits beyond the pattern's width are all written; no thousands separator.
// A single-precision value is taken to its 7 significant digits, a double to 15.
// Null gives the empty text; a text that holds no number is returned as it stands.
// point: the decimal separator; empty means the one of the program's language.
// Throws std::invalid_argument for a pattern with other characters.
QString Format(const QVariant& value, QStringView pattern, QStringView point = {});

// A pattern of Format read once, for writing many numbers with it. Throws
// std::invalid_argument where Format would.
class NumberPattern {
public:
    explicit NumberPattern(QStringView pattern);
    const QString& text() const { return text_; }

private:
    friend QString Format(const QVariant&, QStringView, QStringView);
    friend int FormatInto(char*, double, bool, const NumberPattern&, char);
    friend int FormatInto(char*, const QVariant&, const NumberPattern&, char);
    QString text_;
    int minInt_ = 0;     // integer digits always written
    int decimals_ = 0;   // places the value is rounded to
    int minDec_ = 0;     // decimals always written
    bool point_ = false;
};

// Appends the bytes of Format(value, pattern, point) to out (a character beyond
// Latin-1 as "?"), without the texts Format makes on its way: a number is written
// straight from its value wherever that gives the same digits, and by Format itself
// where its two roundings could decide otherwise. point: one character, not a digit.
// The first form takes a number as Format takes a variant holding it: single
// precision (7 significant digits) or double (15).
void AppendFormat(QByteArray& out, double number, bool single, const NumberPattern& pattern, char point);
void AppendFormat(QByteArray& out, const QVariant& value, const NumberPattern& pattern, char point);

// The same bytes into buf, which holds kNumberTextSize: their count, or -1 where only
// Format itself can write them (then AppendFormat does).
inline constexpr int kNumberTextSize = 48;
int FormatInto(char* buf, double number, bool single, const NumberPattern& pattern, char point);
int FormatInto(char* buf, const QVariant& value, const NumberPattern& pattern, char point);

// A value in the general number format, as a report writes a stored value: a whole
// number as its digits, a single-precision number (or a double that holds one exactly)
// in its shortest form of at most 7 significant digits, any other double in at most
// 15; no thousands separator. A text is returned as it stands, null as the empty text.
// point: the decimal separator; empty means the one of the program's language.
QString Str(const QVariant& value, QStringView point = {});

}  // namespace Runtime
