#include "common/typed_number.h"

#include "common/texts.h"

namespace Global_Functions {
namespace {

// A full-width digit, point or comma (as an input method types them) as its plain form.
QChar Plain(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0xFF10 && u <= 0xFF19) return QChar(char16_t(u'0' + (u - 0xFF10)));
    if (u == 0xFF0E || u == 0x3002) return QChar(u'.');   // full-width point, ideographic full stop
    if (u == 0xFF0C || u == 0x3001) return QChar(u',');   // full-width comma, ideographic comma
    if (u == 0xFF0D || u == 0x2212) return QChar(u'-');   // full-width minus, minus sign
    if (u == 0xFF0B) return QChar(u'+');
    return c;
}

bool IsSign(QChar c) { return c == u'.' || c == u','; }

}  // namespace

TypedNumber ReadTypedNumber(const QString& text) {
    QString t;
    for (const QChar c : text.trimmed()) t += Plain(c);
    t = t.trimmed();
    if (t.isEmpty()) return {};
    const TypedNumber refused{TypedNumber::Kind::Refused, 0};

    qsizetype at = 0;
    bool negative = false;
    if (t[0] == u'-' || t[0] == u'+') {
        negative = t[0] == u'-';
        at = 1;
    }
    QString whole, fraction;
    QChar sign;
    for (; at < t.size(); ++at) {
        const QChar c = t[at];
        if (c >= u'0' && c <= u'9') {
            (sign.isNull() ? whole : fraction) += c;
        } else if (IsSign(c) && sign.isNull()) {
            sign = c;
        } else {
            return refused;
        }
    }
    if (whole.isEmpty() && fraction.isEmpty()) return refused;
    if (!sign.isNull() && sign != DecimalSign()) {
        // The other sign: refused where the language groups thousands with it and the
        // text reads as such a group ("1.234" in German, "12,500" in English).
        const QString group = ProgramLocale().groupSeparator();
        const bool groups = group.size() == 1 && group[0] == sign;
        if (groups && fraction.size() == 3 && !whole.isEmpty() && whole.size() <= 3 && whole[0] != u'0')
            return refused;
    }
    bool ok = false;
    const double v = (whole.isEmpty() ? QStringLiteral("0") : whole).append(u'.').append(fraction).toDouble(&ok);
    if (!ok) return refused;
    return {TypedNumber::Kind::Number, negative ? -v : v};
}

bool NumberKeyTyped(const QString& typed, const QString& text, const QString& selected, bool negative) {
    if (typed.size() != 1) return false;
    const QChar c = Plain(typed[0]);
    if (c >= u'0' && c <= u'9') return true;
    if (IsSign(c)) {
        // One decimal sign: a sign that the key replaces (selected) does not count.
        auto hasSign = [](const QString& s) {
            for (const QChar x : s)
                if (IsSign(Plain(x))) return true;
            return false;
        };
        return hasSign(selected) || !hasSign(text);
    }
    if (negative && c == u'-') return selected.contains(u'-') || !text.contains(u'-');
    return false;
}

QString RefusedNumberText(const QString& typed) {
    QString words = GetText(6780);
    if (words.isEmpty())
        words = QStringLiteral("\"%1\" is not a number this box can take. Type digits with \"%2\" as the decimal "
                               "sign and no thousands separator.");
    return words.arg(typed.trimmed(), QString(DecimalSign()));
}

QString ShownNumber(double value, int significant) {
    QString text = QString::number(value, 'g', significant);
    if (DecimalSign() != u'.') text.replace(u'.', DecimalSign());
    return text;
}

}  // namespace Global_Functions
