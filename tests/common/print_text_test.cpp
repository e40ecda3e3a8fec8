#include "common/print_text.h"

#include "fake_printer_surface.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Global_Functions;
using Drawn = std::vector<DrawnText>;

TEST(PrintTextAligned, PlacesTheLineAndEndsIt) {
    struct Case {
        int alignment;
        float expectedX;
    };
    // "abcd" is 0.5 wide; x = 4, y = 2; the surface starts at x = 1.
    const Case cases[] = {{0, 4}, {1, 3.5f}, {2, 1.75f}, {7, 1}};
    for (const Case& c : cases) {
        FakePrinterSurface s;
        s.SetCurrentX(1);
        PrintTextAligned(s, 4, 2, "abcd", c.alignment);
        EXPECT_EQ(s.drawn, (Drawn{{c.expectedX, 2, "abcd"}})) << c.alignment;
        EXPECT_EQ(s.CurrentX(), 0);
        EXPECT_EQ(s.CurrentY(), 2.25f);
    }
    // Centred on a page 8.5 wide: equal room on both sides.
    FakePrinterSurface page;
    PrintTextAligned(page, 8.5f, 1, "abcd", 2);
    EXPECT_EQ(page.drawn[0].x + 0.5f, 8.5f - page.drawn[0].x);
}

// Margins 1 and 1.75: a character is printed while the position is below 1.6, so
// five characters fit on a line (at 1, 1.125, ..., 1.5). The characters of a line are
// drawn together.
TEST(PrintWrappedText, BreaksCharacterByCharacter) {
    struct Case {
        const char* text;
        Drawn drawn;
        float nextY;
    };
    const Case cases[] = {
        {"", {}, 2.25f},
        {"abc", {{1, 2, "abc"}}, 2.25f},
        // The word is cut with a hyphen and goes on after one blank.
        {"abcdefg", {{1, 2, "abcde"}, {1.625f, 2, "-"}, {1, 2.25f, " fg"}}, 2.5f},
        // A break on a blank prints no hyphen and starts the line with two blanks.
        {"abcde f", {{1, 2, "abcde"}, {1, 2.25f, "  f"}}, 2.5f},
    };
    for (const Case& c : cases) {
        FakePrinterSurface s;
        EXPECT_EQ(PrintWrappedText(s, QString(c.text), 1, 1.75f, 2), c.nextY) << c.text;
        EXPECT_EQ(s.drawn, c.drawn) << c.text;
        EXPECT_EQ(s.CurrentX(), 0);
    }
}

// A bottom limit: the line that would pass it is not started; the last line printed
// ends with an ellipsis where the hyphen would be.
TEST(PrintWrappedText, StopsAtTheBottomWithAnEllipsis) {
    FakePrinterSurface s;
    EXPECT_EQ(PrintWrappedText(s, QString("abcdefghijklmnopqrstuvwxyz"), 1, 1.75f, 2, 2.6f), 2.5f);
    EXPECT_EQ(s.drawn, (Drawn{{1, 2, "abcde"}, {1.625f, 2, "-"}, {1, 2.25f, " fghi"}, {1.625f, 2.25f, "…"}}));
}

TEST(PrintWrappedText, TakesTheTextFormOfAnyValue) {
    FakePrinterSurface s;
    EXPECT_EQ(PrintWrappedText(s, 42, 0, 8, 0), 0.25f);
    EXPECT_EQ(s.drawn, (Drawn{{0, 0, "42"}}));
    FakePrinterSurface n;
    EXPECT_EQ(PrintWrappedText(n, QVariant(), 0, 8, 1), 1.25f);
    EXPECT_TRUE(n.drawn.empty());
}

TEST(QPainterSurface, MeasuresAndDrawsInTheCallersScale) {
    QImage image(400, 400, QImage::Format_RGB32);
    image.setDotsPerMeterX(3937);  // 100 dots per inch
    image.setDotsPerMeterY(3937);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(20);
    painter.setFont(font);
    platform::QPainterSurface inches(painter);

    const float w = inches.TextWidth("MMMM");
    EXPECT_GT(w, 0.2f);
    EXPECT_LT(w, 2.0f);
    EXPECT_NEAR(inches.TextHeight(), QFontMetricsF(font, &image).height() / 100, 1e-4);

    inches.SetCurrentX(1);
    inches.SetCurrentY(1);
    inches.Print("MMMM", false);
    EXPECT_FLOAT_EQ(inches.CurrentX(), 1 + w);
    inches.Print("", true);
    EXPECT_EQ(inches.CurrentX(), 0);
    EXPECT_FLOAT_EQ(inches.CurrentY(), 1 + inches.TextHeight());
    painter.end();

    // Ink inside the text's box at (100, 100) pixels, none above or left of it.
    int inside = 0, outside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (qGray(image.pixel(x, y)) > 128) continue;
            const bool inBox = x >= 100 && x <= 100 + w * 100 + 1 && y >= 100 && y < 100 + 25;
            (inBox ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}
