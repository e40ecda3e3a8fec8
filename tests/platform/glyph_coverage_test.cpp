// What no font of this computer can draw, told apart from what one of them can, in the
// faces the print jobs use. The machine's fonts decide: the test looks up, with the
// font list itself, a writing that one of them holds and one that none does.
#include "platform/glyph_coverage.h"
#include "platform/printer_surface.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {

// True when some installed font holds every code point of text.
bool SomeFontHolds(const QString& text) {
    for (const QString& family : QFontDatabase::families()) {
        const QRawFont raw = QRawFont::fromFont(QFont(family));
        bool all = true;
        for (const uint u : text.toUcs4()) all = all && raw.supportsCharacter(char32_t(u));
        if (all) return true;
    }
    return false;
}

// The first of these that no installed font holds (empty when every one is held).
QString AWritingNoFontHolds() {
    for (const char* s : {"ሰላም", "ᎣᏏᏲ", "ꦗꦮ", "𓀀𓀁", "ᠮᠣᠩᠭᠣᠯ", "សួស្តី", "ᏣᎳᎩ"}) {
        const QString text = QString::fromUtf8(s);
        if (!SomeFontHolds(text)) return text;
    }
    return {};
}

TEST(GlyphCoverage, TellsWhatNoFontDrawsFromWhatSomeFontDraws) {
    const QString none = AWritingNoFontHolds();
    if (none.isEmpty()) GTEST_SKIP() << "every writing tried has a font on this computer";
    for (const char* family : {"Arial", "Times New Roman", "Courier New"}) {
        SCOPED_TRACE(family);
        const QFont font{QString::fromLatin1(family)};
        // Latin with accents (also as a letter and a combining mark), Greek, Cyrillic,
        // blanks, joiners and direction marks.
        for (const char* held : {"A", "é", "e\u0301", "Ω", "Ж", "ß", " ", "\u200d", "\u200f"})
            EXPECT_TRUE(platform::CanDraw(font, QString::fromUtf8(held))) << held;
        EXPECT_FALSE(platform::CanDraw(font, none.left(1))) << none.toStdString();
    }
    // Hebrew, Arabic, Japanese and Chinese are held where some installed font has them.
    for (const char* s : {"שלום", "سلام", "日本", "潜水"}) {
        const QString text = QString::fromUtf8(s);
        if (SomeFontHolds(text)) {
            EXPECT_TRUE(platform::CanDraw(QFont(QStringLiteral("Arial")), text.left(1))) << s;
        }
    }
}

TEST(GlyphCoverage, ASurfaceNotesEveryCharacterItDrewAndNamesTheFirstTextOfEachMissingOne) {
    const QString none = AWritingNoFontHolds();
    if (none.isEmpty()) GTEST_SKIP() << "every writing tried has a font on this computer";
    QImage page(850, 1100, QImage::Format_RGB32);
    QPainter painter(&page);
    platform::QPainterSurface surface(painter, 100);
    surface.SetFontName(QStringLiteral("Arial"));
    surface.Print(QStringLiteral("Site: Blue Hole"), true);
    surface.Print(QStringLiteral("Buddy: ") + none, true);
    surface.SetFontBold(true);
    surface.Print(QStringLiteral("Again ") + none.left(1) + QStringLiteral(" and Zoë"), true);
    surface.DrawTextAtPixel(10, 10, QStringLiteral("Depth ") + none.mid(1, 1), 90, 20);
    const std::vector<platform::UndrawableCharacter> missing = surface.Drawn().Undrawable();
    ASSERT_FALSE(missing.empty());
    QStringList characters;
    for (const auto& m : missing) {
        characters << m.character;
        EXPECT_TRUE(m.text.contains(m.character)) << m.text.toStdString();
    }
    // Each once, the first in the text it was first drawn in.
    EXPECT_EQ(characters.removeDuplicates(), 0);
    EXPECT_EQ(missing.front().character, none.left(1));
    EXPECT_EQ(missing.front().text, QStringLiteral("Buddy: ") + none);
    for (const QString& drawable : {QStringLiteral("S"), QStringLiteral("ë"), QStringLiteral(":")})
        EXPECT_FALSE(characters.contains(drawable));
    for (const QChar c : none) {
        if (!c.isLowSurrogate()) {
            EXPECT_TRUE(characters.join(QString()).contains(c));
        }
    }
    painter.end();
}

}  // namespace
