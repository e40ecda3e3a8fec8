#include "common/undrawable_question.h"

#include "common/message_box.h"
#include "common/texts.h"

#include <QMap>
#include <QStringList>

namespace Global_Functions {

namespace {

// The writing's text number, from the first character of the grapheme that has one
// of its own (a mark or a joiner belongs to what it stands on).
int WritingText(const QString& character) {
    const QList<uint> points = character.toUcs4();
    bool symbol = false;
    for (const uint u : points) {
        switch (QChar::script(char32_t(u))) {
        case QChar::Script_Arabic:
        case QChar::Script_Syriac:
        case QChar::Script_Thaana:
            return 6932;
        case QChar::Script_Hebrew:
            return 6933;
        case QChar::Script_Thai:
            return 6934;
        case QChar::Script_Devanagari:
        case QChar::Script_Bengali:
        case QChar::Script_Gurmukhi:
        case QChar::Script_Gujarati:
        case QChar::Script_Oriya:
        case QChar::Script_Tamil:
        case QChar::Script_Telugu:
        case QChar::Script_Kannada:
        case QChar::Script_Malayalam:
        case QChar::Script_Sinhala:
            return 6935;
        case QChar::Script_Hangul:
            return 6936;
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
            return 6937;
        case QChar::Script_Ethiopic:
            return 6939;
        case QChar::Script_Common:
        case QChar::Script_Inherited:
            if (QChar::category(char32_t(u)) == QChar::Symbol_Other) symbol = true;
            break;
        default:
            return 6940;
        }
    }
    return symbol ? 6938 : 6940;
}

QString Codes(const QString& character) {
    QStringList codes;
    for (const uint u : character.toUcs4())
        codes << QStringLiteral("U+%1").arg(QString::number(u, 16).toUpper().rightJustified(4, u'0'));
    return codes.join(u' ');
}

// A text named in the question: its first 40 characters, never cut inside a pair.
QString Shortened(const QString& text) {
    constexpr qsizetype kMost = 40;
    if (text.size() <= kMost) return text;
    qsizetype end = kMost;
    if (text[end - 1].isHighSurrogate()) --end;
    return text.left(end) + QChar(0x2026);
}

}  // namespace

QString WritingName(const QString& character) { return GetText(WritingText(character)); }

QString UndrawableQuestionText(const std::vector<platform::UndrawableCharacter>& missing) {
    // One line per writing, in the order first met: its characters (as codes, since
    // the box cannot draw them either, at most eight) and the first text that held them.
    struct Line {
        QStringList codes;
        QString text;
    };
    QList<int> order;
    QMap<int, Line> lines;
    for (const auto& m : missing) {
        const int writing = WritingText(m.character);
        if (!lines.contains(writing)) {
            order << writing;
            lines[writing].text = m.text;
        }
        Line& line = lines[writing];
        if (line.codes.size() < 8) line.codes << Codes(m.character);
        else if (line.codes.size() == 8) line.codes << QString(QChar(0x2026));
    }
    QStringList said;
    for (const int writing : order) {
        const Line& line = lines[writing];
        said << GetText(6931).arg(GetText(writing), line.codes.join(QStringLiteral(", ")), Shortened(line.text));
    }
    return GetText(6930).arg(said.join(u'\n'));
}

bool GoOnDespiteUndrawable(const std::vector<platform::UndrawableCharacter>& missing, QWidget* parent) {
    if (missing.empty()) return true;
    return CustomMsg_Function::ConfirmLoss(UndrawableQuestionText(missing), 52, GetText(475), parent);
}

}  // namespace Global_Functions
