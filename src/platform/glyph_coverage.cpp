/*
 * Collects the characters a job draws, by face, and later finds those that come out as the empty
 * box. Adding text only records each new character with the first text it stood in; the costly
 * trial layout waits until the undrawable ones are asked for, and then runs per face and distinct
 * character, not per text. ASCII is kept in a bit set with a parallel array of texts, everything
 * else in a hash with a list that remembers the order.
 */
#include "platform/glyph_coverage.h"

#include <QGlyphRun>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace platform {

namespace {

// The size is left out, so the same face at 10 and 12 points shares one entry, which keeps the
// font it was first added with. The separator keeps neighbouring names from running together.
QString FaceKey(const QFont& font) {
    return font.family() + u'\x1f' + font.families().join(u'\x1f') + u'\x1f' + QString::number(font.weight()) + u'\x1f' +
           QString::number(int(font.style()));
}

// Blanks, line ends and format characters (joiners, direction marks) leave no ink of
// their own.
bool NeedsNoGlyph(const QString& character) {
    for (const QChar c : character) {
        // Half of a surrogate pair says nothing about the whole character, so these go on to the
        // layout.
        if (c.isHighSurrogate() || c.isLowSurrogate()) return false;
        const auto category = c.category();
        if (!c.isSpace() && category != QChar::Other_Format && category != QChar::Other_Control) return false;
    }
    return true;
}

// Calls f for every grapheme of text.
template <typename F>
void ForEachGrapheme(const QString& text, F f) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder gives -1 when it has no further boundary; taking the rest of the text then
        // makes sure the loop ends.
        if (end <= start) end = text.size();
        f(text.mid(start, end - start));
        start = end;
    }
}

}  // namespace

bool CanDraw(const QFont& font, const QString& character) {
    if (character.isEmpty() || NeedsNoGlyph(character)) return true;
    // Laid out as it would be drawn: the face, its fallback family and the system's
    // fallbacks; what none of them holds comes out as glyph 0, the empty box.
    QTextLayout layout(character, font);
    // A line must be created between beginLayout and endLayout, or there are no glyph runs to look
    // at. The huge width keeps the character on one line.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) return false;
    for (const QGlyphRun& run : runs) {
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) return false;
        }
    }
    return true;
}

void DrawnCharacters::Add(const QFont& font, const QString& text) {
    if (text.isEmpty()) return;
    const QString key = FaceKey(font);
    auto it = faces_.find(key);
    if (it == faces_.end()) {
        it = faces_.insert(key, Face{});
        it->font = font;
        faceOrder_.push_back(key);
    }
    Face& face = *it;
    // Most texts are plain ASCII: noted by a bit each, without looking for graphemes.
    bool plain = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    // Going char by char is enough here: the only ASCII grapheme longer than one char is CR LF,
    // which needs no glyph.
    if (plain) {
        for (const QChar c : text) {
            const auto u = c.unicode();
            if (!face.ascii.test(u)) {
                face.ascii.set(u);
                face.asciiText[u] = text;
            }
        }
        return;
    }
    ForEachGrapheme(text, [&](const QString& g) {
        // In a mixed text a plain letter still goes to the bit set, but "e" followed by a
        // combining accent is one grapheme of size 2 and is kept whole among the others.
        if (g.size() == 1 && g[0].unicode() < 0x80) {
            const auto u = g[0].unicode();
            if (!face.ascii.test(u)) {
                face.ascii.set(u);
                face.asciiText[u] = text;
            }
            return;
        }
        if (face.others.contains(g)) return;
        face.others.insert(g, text);
        face.order.push_back(g);
    });
}

std::vector<UndrawableCharacter> DrawnCharacters::Undrawable() const {
    std::vector<UndrawableCharacter> result;
    QSet<QString> told;
    const auto note = [&](const QFont& font, const QString& g, const QString& text) {
        // A character already reported for one face is not tried again in the next; one that could
        // be drawn is, since another face may lack it.
        if (told.contains(g) || CanDraw(font, g)) return;
        told.insert(g);
        result.push_back({g, text});
    };
    // Faces come in the order first used; within a face ASCII comes first, by code, then the
    // others as they were met.
    for (const QString& key : faceOrder_) {
        const Face& face = faces_[key];
        for (int u = 0; u < 128; ++u) {
            if (face.ascii.test(std::size_t(u))) note(face.font, QString(QChar(u)), face.asciiText[u]);
        }
        for (const QString& g : face.order) note(face.font, g, face.others.value(g));
    }
    return result;
}

}  // namespace platform
