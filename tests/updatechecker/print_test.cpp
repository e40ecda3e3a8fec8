/*
 * Prints from the checker window through scripted dialogs and reads the PDF back with pdftotext,
 * so the checks see the text and the word positions on the pages. A test fills the notes through
 * the test server, queues the dialog answers and only then calls PrintCmd_Click, which takes them
 * in the order queued. The PDFs go into the fixture's folder under fixed names, so a test that
 * prints repeatedly has to keep an older file from passing for the new one.
 */
#include "checker_fixture.h"
#include "common/globals.h"
#include "common/texts.h"
#include "platform/glyph_coverage.h"

#include <QFileInfo>
#include <QPageSize>
#include <QProcess>
#include <QRegularExpression>

using namespace checkertest;

namespace {

class Printing : public CheckerTest {
protected:
    // The "-" sends the text to standard output. If pdftotext cannot start, the result is empty,
    // so a check that words are absent proves something only beside a check on the same file that
    // others are present.
    static QString PdfText(const QString& pdf) {
        QProcess p;
        p.start("pdftotext", {pdf, "-"});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Serves a firmware list offering 1B.00 to a device at 1A.00, so Next finds something newer.
    // The notes are the fifth field, so they must hold no "|", and they start with a letter
    // because a leading number there is read as a size.
    frm_Nimbrel& WithNotes(const QByteArray& notes) {
        server.Serve(kFirmwareList, "1B.00|d|9|x|" + notes);
        frm_Nimbrel& w = Checker("QVNDM 1A.00 1 5000 1 T");
        w.cmdNext_Click();
        EXPECT_TRUE(Judged());
        return w;
    }
};

TEST_F(Printing, ThePageInFrontPrintsAndCancelPrintsNothing) {
    frm_Nimbrel& w = WithNotes("Faster ascent alarm");
    w.AgreementTxt->setPlainText("Agreement words");
    const QString pdf = root.path() + "/notes.pdf";

    dialogs.dialogs.ThenCancel();
    w.PrintCmd_Click();
    EXPECT_FALSE(QFileInfo::exists(pdf));

    dialogs.dialogs.ThenText(pdf);
    w.PrintCmd_Click();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_TRUE(PdfText(pdf).contains("Faster ascent alarm"));
    EXPECT_FALSE(PdfText(pdf).contains("Agreement words"));

    w.ReadNextCmd_Click();
    dialogs.dialogs.ThenText(pdf);
    w.PrintCmd_Click();
    EXPECT_TRUE(PdfText(pdf).contains("Agreement words"));
}

// Notes longer than one page go on over as many pages as they need: every line is
// printed, in order.
TEST_F(Printing, LongNotesPrintWholeOverMorePages) {
    QByteArray notes = "top line";
    for (int i = 0; i < 200; ++i) notes += "\nline " + QByteArray::number(i);
    notes += "\nthe very last line";
    frm_Nimbrel& w = WithNotes(notes);
    const QString pdf = root.path() + "/long.pdf";
    dialogs.dialogs.ThenText(pdf);
    w.PrintCmd_Click();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("top line")) << text.left(300).toStdString();
    EXPECT_TRUE(text.contains("the very last line"));
    qsizetype at = 0;
    for (int i = 0; i < 200; ++i) {
        const qsizetype next = text.indexOf("line " + QString::number(i) + "\n", at);
        ASSERT_GE(next, 0) << "line " << i;
        at = next;
    }
    // pdftotext ends each page with a form feed, so a single page counts 1 and two pages count 2.
    EXPECT_GT(text.count(u'\f'), 1);   // more than one page
}

// The notes on the paper and in the orientation chosen, wrapped to the box that paper
// leaves: every word inside the printable area 0.25 in from every edge, every line
// printed.
TEST_F(Printing, NotesPrintOnThePaperAndOrientationChosen) {
    QByteArray notes = "top line";
    for (int i = 0; i < 60; ++i)
        notes += "\nline " + QByteArray::number(i) + " of the release notes, which tell what the new firmware mends";
    notes += "\nthe very last line";
    frm_Nimbrel& w = WithNotes(notes);
    struct Case {
        QPageSize::PageSizeId paper;
        bool landscape;
        double width, height;   // inches, as printed
    };
    for (const Case& c : {Case{QPageSize::Letter, false, 8.5, 11}, Case{QPageSize::A5, false, 148 / 25.4, 210 / 25.4},
                          Case{QPageSize::A4, true, 297 / 25.4, 210 / 25.4}, Case{QPageSize::Legal, true, 14, 8.5}}) {
        SCOPED_TRACE(QPageSize::name(c.paper).toStdString() + (c.landscape ? " landscape" : " portrait"));
        const QString pdf = root.path() + "/paper.pdf";
        // Each round prints to the same path; without the removal, a print that wrote nothing
        // would be judged by the pages of the paper before.
        QFile::remove(pdf);
        testsupport::ScriptedAnswer answer;
        answer.text = pdf;
        answer.landscape = c.landscape;
        answer.paper = c.paper;
        dialogs.dialogs.Then(answer);
        w.PrintCmd_Click();
        QProcess p;
        p.start("pdftotext", {"-bbox", pdf, "-"});
        p.waitForFinished(20000);
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        // Groups 1 and 2 are filled for a page and 3 to 6 for a word, so an empty group 1 tells
        // the loop that it has a word.
        static const QRegularExpression tag("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"([\\d.]+)\" "
                                            "yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">");
        int pages = 0, words = 0;
        for (auto it = tag.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            // pdftotext gives points, 72 to the inch: 612 becomes 8.5, the width of Letter.
            auto in = [&](int i) { return m.captured(i).toDouble() / 72; };
            if (!m.captured(1).isEmpty()) {
                ++pages;
                EXPECT_NEAR(in(1), c.width, 0.02);
                EXPECT_NEAR(in(2), c.height, 0.02);
                continue;
            }
            ++words;
            EXPECT_TRUE(in(3) >= 0.25 && in(4) >= 0.25 && in(5) <= c.width - 0.25 && in(6) <= c.height - 0.25)
                << in(3) << "," << in(4) << "-" << in(5) << "," << in(6);
        }
        EXPECT_GT(pages, 0);
        // 60 lines of 13 words, with 2 before and 4 after them, make 786, so more than 600 shows
        // that the edge check saw most of the text.
        EXPECT_GT(words, 600);
        const QString text = PdfText(pdf);
        EXPECT_TRUE(text.contains("the very last line"));
        EXPECT_TRUE(text.contains("line 59 of"));
    }
}

// Notes with a writing that no font of this computer has: the diver is told which
// characters and which writing before the printer is asked for; No and Return print
// nothing, Yes prints. Notes in writings the fonts have print without a word.
TEST_F(Printing, NotesWithCharactersNoFontDrawsAreToldBeforeThePrinterIsAsked) {
    frm_Nimbrel& w = WithNotes("Faster ascent alarm");
    const QString ethiopic = QString::fromUtf8("ማስታወሻ");
    if (platform::CanDraw(QFont(), ethiopic.left(1))) GTEST_SKIP() << "this computer has a font for Ethiopic";
    const QString pdf = root.path() + "/notes.pdf";
    for (const int language : {1, 3}) {
        SCOPED_TRACE(language);
        Globals::UILanguageID = std::int16_t(language);
        w.DetailsTxt->setPlainText(QStringLiteral("New alarm\n") + ethiopic + QStringLiteral(" 2.0"));
        for (const int key : {0, int(Qt::Key_Return)}) {
            dialogs.dialogs.clear();
            testsupport::ScriptedAnswer answer;
            answer.button = key ? -1 : 1;   // No
            answer.key = key;
            dialogs.dialogs.Then(answer);
            w.PrintCmd_Click();
            ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);   // no printer dialog after it
            const QString said = dialogs.dialogs.asked()[0].request.text;
            EXPECT_TRUE(said.contains(Global_Functions::GetText(6939))) << said.toStdString();
            // The code is upper-case hex: the first letter here gives U+121B.
            EXPECT_TRUE(said.contains(QStringLiteral("U+%1").arg(QString::number(ethiopic[0].unicode(), 16).toUpper())));
            EXPECT_TRUE(said.contains(ethiopic + QStringLiteral(" 2.0"))) << said.toStdString();   // the line it is in
            EXPECT_FALSE(QFileInfo::exists(pdf));
        }
        dialogs.dialogs.clear();
        dialogs.dialogs.ThenClick(0);   // Yes
        dialogs.dialogs.ThenText(pdf);
        w.PrintCmd_Click();
        EXPECT_EQ(dialogs.dialogs.asked().size(), 2u);
        ASSERT_TRUE(QFileInfo::exists(pdf));
        EXPECT_TRUE(PdfText(pdf).contains("New alarm"));
        // Without this, the No and Return rounds of the next language would find the file and
        // fail.
        QFile::remove(pdf);
    }
    Globals::UILanguageID = 1;
    w.DetailsTxt->setPlainText(QString::fromUtf8("Zoë שלום 潜水 ☀"));
    dialogs.dialogs.clear();
    dialogs.dialogs.ThenText(pdf);
    w.PrintCmd_Click();
    // One question is the printer dialog alone, so no warning came; this needs fonts for the
    // Hebrew, the Chinese and the sun sign.
    EXPECT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_TRUE(PdfText(pdf).contains(QString::fromUtf8("Zoë")));
}

}  // namespace
