#pragma once
// Which characters of a job's texts no font of this computer can draw. Qt draws a
// character that neither the face asked for, nor its fallback family, nor any font the
// system falls back to holds as an empty box; a job collects what it drew, in which
// face, and asks before it leaves for the printer or the file.
#include <QFont>
#include <QHash>
#include <QString>

#include <bitset>
#include <vector>

namespace platform {

// A character (a whole grapheme: an emoji with its modifiers, a letter with its marks)
// that cannot be drawn, and the first text it was drawn in.
struct UndrawableCharacter {
    QString character;
    QString text;
};

class DrawnCharacters {
public:
    // Notes the characters of text drawn in font (its family list, weight and slant;
    // the size changes nothing).
    void Add(const QFont& font, const QString& text);
    // Every character noted that no font draws, once, in the order first drawn.
    std::vector<UndrawableCharacter> Undrawable() const;
    bool Empty() const { return faces_.isEmpty(); }

private:
    struct Face {
        QFont font;
        std::bitset<128> ascii;
        QHash<QString, QString> others;   // character -> first text
        std::vector<QString> order;
        QString asciiText[128];
    };
    QHash<QString, Face> faces_;
    std::vector<QString> faceOrder_;
};

// True when font, with the system's own fallbacks, draws every character of text
// (blanks, line ends and format characters need no drawing).
bool CanDraw(const QFont& font, const QString& character);

}  // namespace platform
