// The personal page printed to PDF and read back.
#include "printing_fixture.h"
#include "printing/personal_page.h"

#include <QRegularExpression>

namespace printingtest {
namespace {

// Each test fills the log first and then calls Pages, which runs the print job into a PDF and
// hands back its text one string a page. The checks read only that text, so they see wording,
// order and page breaks, not exact positions.
class PersonalPage : public PrintingFixture {
protected:
    // The old file is removed first so that a failed job cannot pass on an earlier printout.
    QStringList Pages() {
        const QString path = dir.filePath("personal.pdf");
        QFile::remove(path);
        platform::PrinterTarget target;
        target.pdfPath = path;
        EXPECT_TRUE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) {
            printing::PrintPersonalModule job(s);
            job.PrintPersonal();
        }));
        // QFile::copy does not overwrite, so a file already at that path stays as it is.
        if (qEnvironmentVariableIsSet("TYDRA_KEEP_PDF")) QFile::copy(path, qEnvironmentVariable("TYDRA_KEEP_PDF"));
        QStringList pages = PdfText(path).split(QChar('\f'));
        // A form feed after the last page leaves a blank piece behind it; dropping it makes the
        // list's size the page count.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
        return pages;
    }
    // Only blanks may part label and value, so a line break between them fails. Both are escaped
    // because a value such as "+46 498 1234" holds a regex sign.
    static bool Beside(const QString& page, const QString& label, const QString& value) {
        return QRegularExpression(QRegularExpression::escape(label) + "[ ]+" + QRegularExpression::escape(value))
            .match(page)
            .hasMatch();
    }
    // The first test looks for most of these values literally, so change them in both places.
    void AddOwner() {
        Insert("USERINFO", {{"USERTYPE", 1}, {"NAME", "Mara Lindqvist"}, {"CITY", "Visby"}, {"STATE", "Gotland"},
                            {"ZIPCODE", "62157"}, {"COUNTRY", "Sweden"}, {"HOME", "+46 498 1234"},
                            {"EMAIL", "mara@example.org"}, {"BLOODTYPE", "0+"}});
    }
};

TEST_F(PersonalPage, LabelsAndValuesShareTheirLinesAndCertificationsComeByDate) {
    AddOwner();
    // The later date goes in first, so insertion order cannot pass for date order.
    Insert("LICENSES", {{"USERID", 0}, {"DATES", "2011/03/15"}, {"LEVELS", "Rescue"}, {"AGENCY", "NWD"}, {"CERTNO", "R-77"}});
    Insert("LICENSES", {{"USERID", 0}, {"DATES", "2009/06/01"}, {"LEVELS", "Open Water"}, {"AGENCY", "NWD"}});
    Insert("LICENSES", {{"USERID", 4}, {"DATES", "2010/01/01"}, {"LEVELS", "Buddy's card"}});
    const QStringList pages = Pages();
    ASSERT_EQ(pages.size(), 1);
    const QString& p = pages[0];
    EXPECT_TRUE(p.contains("Mara Lindqvist - " + GetText(458))) << p.toStdString();
    EXPECT_TRUE(Beside(p, GetText(540) + ":", "Gotland"));
    EXPECT_TRUE(Beside(p, GetText(618) + ":", "62157"));
    EXPECT_TRUE(Beside(p, GetText(165) + ":", "Sweden"));
    EXPECT_TRUE(Beside(p, GetText(459) + ":", "+46 498 1234"));
    EXPECT_TRUE(Beside(p, "Email:", "mara@example.org"));
    EXPECT_TRUE(Beside(p, GetText(131) + ":", "0+"));
    const qsizetype open = p.indexOf("06/01/2009"), rescue = p.indexOf("03/15/2011");
    // indexOf gives -1 for a missing date, which would otherwise satisfy the order check below.
    ASSERT_GE(open, 0);
    ASSERT_GE(rescue, 0);
    EXPECT_LT(open, rescue);
    EXPECT_TRUE(p.contains("R-77"));
    EXPECT_FALSE(p.contains("Buddy's card"));
    EXPECT_TRUE(p.contains(printing::FooterProductLine()));
}

TEST_F(PersonalPage, ALongListGoesOnWithTheTitleAndHeadsOnTheNextPage) {
    AddOwner();
    // The day runs from 01 to 28 and starts over (i = 59 gives 04), so several entries share a
    // date.
    for (int i = 0; i < 60; ++i)
        Insert("LICENSES", {{"USERID", 0}, {"DATES", QStringLiteral("2010/01/%1").arg(i % 28 + 1, 2, 10, QChar('0'))},
                            {"LEVELS", QStringLiteral("Level %1").arg(i)}});
    const QStringList pages = Pages();
    ASSERT_GE(pages.size(), 2);
    int levels = 0;
    for (const QString& page : pages) {
        EXPECT_TRUE(page.contains("Mara Lindqvist - " + GetText(458)));
        EXPECT_TRUE(page.contains(GetText(756)));
        levels += int(page.count(QRegularExpression("Level \\d+")));
    }
    // An entry lost or printed twice at a page break would change this sum.
    EXPECT_EQ(levels, 60);
    // Page two's text must end in its number; the word boundary keeps a 12 from matching.
    EXPECT_TRUE(pages[1].contains(QRegularExpression("\\b2\\s*$")));
}

}  // namespace
}  // namespace printingtest
