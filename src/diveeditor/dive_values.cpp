#include "diveeditor/dive_values.h"

#include "common/typed_number.h"
#include "common/vb_runtime.h"

#include <cmath>

namespace diveeditor {

double Num(const QVariant& v) {
    if (Runtime::IsNull(v)) return 0.0;
    try {
        return Runtime::ToNumber(v);
    } catch (const Runtime::ValueError&) {
        return 0.0;
    }
}

QString SingleText(float v) { return Global_Functions::ShownNumber(double(v), 7); }

QString DoubleText(double v) { return Global_Functions::ShownNumber(v, 15); }

// In the program language's decimal sign: the boxes read either sign back.
QString Pattern(double v, const char16_t* pattern) { return Runtime::Format(v, pattern); }

namespace {

bool IsNumeric(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool IsEmpty(const QVariant& v) {
    if (Runtime::IsNull(v)) return true;
    if (IsNumeric(v)) return v.toDouble() == 0.0;
    return v.toString().isEmpty();
}

}  // namespace

bool SameValue(const QVariant& a, const QVariant& b) {
    if (IsEmpty(a) || IsEmpty(b)) return IsEmpty(a) && IsEmpty(b);
    if (a.metaType().id() == QMetaType::Bool || b.metaType().id() == QMetaType::Bool)
        return (Num(a) != 0.0) == (Num(b) != 0.0);
    if (IsNumeric(a) || IsNumeric(b)) {
        const double x = Num(a), y = Num(b);
        // A single-precision side is compared in single precision: 50.3 read from a
        // REAL column and 50.3f held by the editor are the same depth.
        if (a.metaType().id() == QMetaType::Float || b.metaType().id() == QMetaType::Float)
            return float(x) == float(y);
        return x == y;
    }
    return a.toString() == b.toString();
}

}  // namespace diveeditor
