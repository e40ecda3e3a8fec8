/*
 * Maps the interface language to a Qt locale and takes the decimal sign and case changes from it.
 * The global is read again at each call, so a change of language shows at the next one.
 */
#include "common/program_locale.h"

#include "common/globals.h"

namespace Global_Functions {

QLocale ProgramLocale() {
    switch (Globals::UILanguageID) {
    case 1: return QLocale(QLocale::English, QLocale::UnitedStates);
    case 2: return QLocale(QLocale::German, QLocale::Germany);
    case 3: return QLocale(QLocale::Italian, QLocale::Italy);
    case 4: return QLocale(QLocale::French, QLocale::France);
    case 5: return QLocale(QLocale::Spanish, QLocale::Spain);
    case 6: return QLocale(QLocale::Turkish, QLocale::Turkey);
    case 7: return QLocale(QLocale::Japanese, QLocale::Japan);
    case 8: return QLocale(QLocale::Chinese, QLocale::China);
    default: return QLocale();
    }
}

QChar DecimalSign() {
    const QString sign = ProgramLocale().decimalPoint();
    // Narrows the sign to two: a default locale with some other separator gets the point.
    return sign == QLatin1String(",") ? QChar(u',') : QChar(u'.');
}

QString UpperText(const QString& text) { return ProgramLocale().toUpper(text); }
QString LowerText(const QString& text) { return ProgramLocale().toLower(text); }

}  // namespace Global_Functions
