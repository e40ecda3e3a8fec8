#include "checker_fixture.h"

#include <QFileInfo>
#include <QProcess>

using namespace checkertest;

namespace {

class Printing : public CheckerTest {
protected:
    static QString PdfText(const QString& pdf) {
        QProcess p;
        p.start("pdftotext", {pdf, "-"});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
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
    EXPECT_GT(text.count(u'\f'), 1);   // more than one page
}

}  // namespace
