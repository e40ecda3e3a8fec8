#pragma once
// Small conversions the Dive view's loader, check and save share: column values read
// as numbers (a null or a text without a number reads as 0) and numbers written as
// the boxes show them.
#include <QString>
#include <QVariant>

namespace diveeditor {

// The numeric value of a column or a variant field; 0 for null and non-numbers.
double Num(const QVariant& v);
// A number as a box shows it: a single with its 7 significant digits, a double with
// 15, no exponent for ordinary values, "." as the decimal point.
QString SingleText(float v);
QString DoubleText(double v);
// The number pattern of the boxes ("##0.0", "#0.00", "000000"), "." as the point.
QString Pattern(double v, const char16_t* pattern);
// Two values of a column or field are the same: both empty (null, "", 0 or false
// counts as empty), or equal as numbers, or equal as texts.
bool SameValue(const QVariant& a, const QVariant& b);

}  // namespace diveeditor
