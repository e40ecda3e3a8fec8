/*
 * Draws a report on a letter page, laid out in inches: headed blocks of labels and values, then a
 * ruled table that can run over several pages. PrintPersonal drives the job; the other methods
 * draw on the same printer surface and share positions held in members. The end of the blocks
 * becomes TableTop and the numbers are measured into CertWidth, and only then can
 * PrintPersonalHeader work out C4 and RowY, which the rows need. When a page fills, the footer, a
 * new page and the header follow in that order.
 */
#include "printing/personal_page.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/print_text.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "logstore/log_store.h"
#include "platform/db.h"
#include "printing/dive_sheet.h"
#include "printing/print_output.h"

#include <QFontDatabase>
#include <algorithm>
#include <stdexcept>

namespace printing {

using Global_Functions::GetText;

// Ends the line after the text, so CurrentY then stands at the next line; the header relies on
// this to stack its title lines.
void PrintPersonalModule::PrintPersonalText(double x, double y, const QString& text) {
    p_.SetCurrentX(float(x));
    p_.SetCurrentY(float(y));
    p_.Print(text, true);
}

// The scale equals the paper size, so positions are inches from the top left corner. Size 8
// without bold is also the font in which the certification numbers are measured later.
void PrintPersonalModule::SetupPersonalPage() {
    p_.SetPageSize(8.5, 11);
    p_.Scale(0, 0, 8.5, 11);
    p_.SetFontName(Global_Functions::PrintFace());
    p_.SetFontSize(8);
    p_.SetFontBold(false);
    p_.SetFontUnderline(false);
    p_.SetForeColor(0);
    p_.SetDrawWidth(1);
    PageCounter = 1;
}

// Reads TableTop and CertWidth, which must be set before the call, and leaves C4 and RowY for the
// rows. On the first page it runs after the blocks, yet still puts the title above them.
void PrintPersonalModule::PrintPersonalHeader() {
    platform::PrinterSurface& p = p_;
    p.SetDrawWidth(4);
    // The title between the table's edges: a long name wraps to a second line and is cut
    // there, the title's last words kept.
    const QString tail = " - " + GetText(458);
    Global_Functions::FitBox title;
    title.width = 7.0;
    title.maxLines = 2;
    title.keepTail = int(tail.size());
    const Global_Functions::Fitted fitted = Global_Functions::FitText(p, Globals::OwnerName + tail, title);
    double y = 0.5;
    for (const QString& line : fitted.lines) {
        PrintPersonalText(1.0, y, line);
        y = p.CurrentY();
    }
    p.Line(1.0, p.CurrentY(), 8.0, p.CurrentY(), 0);
    p.Line(1.0, TableTop, 8.0, TableTop, 0);
    p.SetFontBold(true);
    auto at = [&](double x, const QString& text) {
        p.SetCurrentX(float(x));
        p.SetCurrentY(float(TableTop));
        p.Print(text, false);
    };
    at(C0, GetText(172));
    at(1.825, GetText(756) + " ");
    at(3.575, GetText(757) + " ");
    const QString head = GetText(759);
    // This head takes two lines: two words on the first when there are three or more, otherwise
    // one. For "A B C", used is 1 + 1 + 1 = 3 and rest starts at position 4, past the blank, which
    // gives "C". A single word leaves rest empty.
    const QStringList pieces = head.split(QChar(' '));
    QString first;
    qsizetype used;
    if (pieces.size() >= 3) {
        first = " " + pieces[0] + " " + pieces[1] + " ";
        used = pieces[0].size() + pieces[1].size() + 1;
    } else {
        first = " " + pieces.value(0) + " ";
        used = pieces.value(0).size();
    }
    at(5.075, first);
    // After printing, CurrentX is the right edge of the text; e1 and e2 are the edges of the two
    // head lines, and the farther one bounds the column.
    const double e1 = p.CurrentX();
    p.Print(QString(), true);
    const QString rest = head.size() > used ? head.mid(used + 1) : QString();
    p.SetCurrentX(5.075f);
    p.Print(" " + rest + " ", false);
    const double e2 = p.CurrentX();
    // The number column is as wide as its head makes it, or as its widest number needs
    // (a certification number is read whole), leaving the instructor column an inch.
    const double w = std::max({e1, e2, std::min(C3 + CertWidth, 7.0) - 0.25, 0.0});
    // Gives back the 0.25 taken off the numbers' need above. With CertWidth 1.2 and head lines
    // ending at 5.9 and 5.6, w is 5.95 and C4 is 6.2, exactly C3 + CertWidth. A CertWidth of 3 is
    // held to 7.0; that cap does not hold back a wide head.
    C4 = w + 0.25;
    at(w + 0.325, GetText(758) + " ");
    // The last head was printed from TableTop again, so two line ends are needed to get below the
    // two-line head.
    p.Print(QString(), true);
    p.Print(QString(), true);
    const double bottom = p.CurrentY();
    for (double x : {1.0, C1, C2, C3, C4, 8.0}) p.Line(x, TableTop, x, bottom, 0);
    p.Line(1.0, bottom, 8.0, bottom, 0);
    // The 0.02 keeps text off the rule; the rows subtract it again so that their column lines
    // start on this rule.
    RowY = bottom + 0.02;
    p.SetFontBold(false);
}

// Puts the size back to 8 at the end, because the header and rows of the next page take the font
// size as they find it.
void PrintPersonalModule::PrintPersonalFooter() {
    platform::PrinterSurface& p = p_;
    p.SetFontSize(6);
    PrintPersonalText(1.0, 10.5, FooterProductLine());
    p.SetCurrentX(8.0f);
    p.SetCurrentY(10.5f);
    p.PrintNumber(PageCounter, true);
    p.SetFontSize(8);
    p.SetFontBold(false);
    p.SetFontUnderline(false);
    p.SetForeColor(0);
    p.SetDrawWidth(1);
}

void PrintPersonalModule::PrintPersonal() {
    // Thrown before anything is drawn; RunPrintJob catches it, shows its failure message and
    // returns false.
    if (!Globals::LogDB) throw std::runtime_error("no log is open");
    platform::PrinterSurface& p = p_;
    DrawThenEndDocument(p, [&] {
        SetupPersonalPage();
        auto owner = Globals::LogDB->OpenRecordset(
            QStringLiteral("SELECT * FROM USERINFO WHERE USERTYPE = 1 ORDER BY USERID LIMIT 1"), db::RecordsetType::Snapshot);
        // A log without an owner row prints the labels with empty values.
        auto value = [&](const char* column) {
            // A column that the table does not have gives an empty value too, so its label is
            // still printed.
            if (owner->IsEOF() || owner->FieldIndex(QString::fromLatin1(column)) < 0) return QString();
            const QVariant v = owner->Field(QString::fromLatin1(column));
            return Runtime::IsNull(v) ? QString() : v.toString();
        };
        struct Row {
            QString label;
            QString value;
        };
        // Prints all labels first, then returns to top and prints the values beside them. The two
        // passes line up only while each row takes one line in both, even when its value is empty.
        auto section = [&](int heading, const std::vector<Row>& rows, double valueX) {
            p.SetFontBold(true);
            p.SetFontUnderline(true);
            PrintPersonalText(1.0, p.CurrentY(), GetText(heading));
            p.SetFontBold(false);
            p.SetFontUnderline(false);
            p.Print(QString(), true);
            const double top = p.CurrentY();
            // A label ends before its value, a value at the page's right rule.
            for (const Row& r : rows) {
                p.SetCurrentY(p.CurrentY());
                Global_Functions::PrintFittedLine(p, 1.0, valueX - 0.05, r.label + ":", true);
            }
            p.SetCurrentY(float(top));
            for (const Row& r : rows) Global_Functions::PrintFittedLine(p, valueX, 8.0, r.value, false);
            p.Print(QString(), true);
            p.Print(QString(), true);
        };
        // Leaves the space above for the title, which the header adds later from 0.5 down.
        p.SetCurrentX(1.0f);
        p.SetCurrentY(1.0f);
        section(458, {{GetText(414), value("NAME")}, {GetText(109), value("ADDRESS1")}, {GetText(110), value("ADDRESS2")},
                      {GetText(140), value("CITY")}, {GetText(540), value("STATE")}, {GetText(618), value("ZIPCODE")},
                      {GetText(165), value("COUNTRY")}, {GetText(459), value("HOME")}, {"Email", value("EMAIL")}},
                2.0);
        section(247, {{GetText(414), value("CONTACTNAME")}, {GetText(459), value("CONTACTPHONE")}}, 2.0);
        section(401, {{GetText(462), value("PHYSICIAN")}, {GetText(459), value("MEDPHONE")},
                      {GetText(353), value("INSURANCE")}, {"Policy Number", value("POLICY")},
                      {GetText(131), value("BLOODTYPE")}, {GetText(115), value("ALLERGIES")}},
                2.0);
        // Values start farther right here, which gives the label room up to 3.2 instead of 1.95.
        section(145, {{GetText(710), QString::number(logstore::LogStore::Instance().FirstLTDN)}}, 3.25);
        p.SetFontBold(true);
        p.SetFontUnderline(true);
        PrintPersonalText(1.0, p.CurrentY(), GetText(755));
        p.SetFontBold(false);
        p.SetFontUnderline(false);
        p.Print(QString(), true);
        p.Print(QString(), true);
        TableTop = p.CurrentY();
        {
            auto numbers = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT CERTNO FROM LICENSES WHERE USERID = 0"),
                                                         db::RecordsetType::Snapshot);
            // Must be measured before the header, which sizes the column from it. The blanks on
            // both sides and the 0.05 cover what a cell later takes off its width (one blank and
            // 0.03), so a number fits at full size unless the column was capped.
            std::vector<QString> texts;
            for (; !numbers->IsEOF(); numbers->MoveNext()) texts.push_back(" " + numbers->Field(0).toString() + " ");
            CertWidth = texts.empty() ? 0 : Global_Functions::WidestText(p, texts) + 0.05;
        }
        PrintPersonalHeader();

        auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT * FROM LICENSES WHERE USERID = 0 ORDER BY DATES"),
                                                db::RecordsetType::Snapshot);
        auto text = [&](const char* column) {
            const QVariant v = rs->Field(QString::fromLatin1(column));
            return Runtime::IsNull(v) ? QString() : v.toString();
        };
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const double top = RowY;
            // Each value ends before the next column's rule, in the two lines of its row:
            // a text wraps at its blanks, a word that is too wide (a long certification
            // number) is set smaller first, and only then broken or cut; the date (which
            // the column is a little narrow for) is set smaller.
            auto cell = [&](double x, double next, const QString& t) {
                // Taken before fitting, because FitText can leave the surface at a smaller size.
                const double size = p.FontSize();
                const double blank = p.TextWidth(QStringLiteral(" "));
                Global_Functions::FitBox box;
                box.width = next - x - 0.03 - blank;
                box.maxLines = 2;
                box.wholeWords = true;
                box.smallestSize = size * 0.7;
                Global_Functions::Fitted fitted = Global_Functions::FitText(p, t, box);
                if (fitted.cut) {
                    // Cut anyway: then at the row's own size.
                    p.SetFontSize(size);
                    box.smallestSize = 0;
                    box.wholeWords = false;
                    fitted = Global_Functions::FitText(p, t, box);
                }
                double ly = top;
                for (const QString& line : fitted.lines) {
                    p.SetCurrentX(float(x + blank));
                    p.SetCurrentY(float(ly));
                    p.Print(line, false);
                    // The height is that of the fitted size, so text set smaller also has closer
                    // lines.
                    ly += p.TextHeight();
                }
                // Size and position go back to the row's own, so that the two line ends after the
                // last cell always give a row two full lines high, however little its cells hold.
                p.SetFontSize(size);
                p.SetCurrentX(0);
                p.SetCurrentY(float(top));
            };
            const QString date = text("DATES");
            {
                const double size = p.FontSize();
                Global_Functions::FitBox box;
                // 1.75 - 1.075 - 0.03 leaves 0.645 inch. The leading blank is part of the fitted
                // text here, so it is not taken off as in cell.
                box.width = C1 - C0 - 0.03;
                box.smallestSize = size * 0.7;
                const Global_Functions::Fitted fitted =
                    Global_Functions::FitText(p, " " + Global_Functions::ToDisplayDate(date), box);
                p.SetCurrentX(float(C0));
                p.SetCurrentY(float(top));
                p.Print(fitted.lines.value(0), false);
                p.SetFontSize(size);
            }
            cell(C1, C2, text("LEVELS"));
            cell(C2, C3, text("AGENCY"));
            cell(C3, C4, text("CERTNO"));
            cell(C4, 8.0, text("INSTRUCTOR"));
            p.Print(QString(), true);
            p.Print(QString(), true);
            RowY = p.CurrentY() + 0.02;
            p.SetDrawWidth(4);
            // Starting at top - 0.02 joins these lines to the rule of the row above or of the
            // head.
            for (double x : {1.0, C1, C2, C3, C4, 8.0}) p.Line(x, top - 0.02, x, RowY - 0.02, 0);
            p.Line(1.0, RowY - 0.02, 8.0, RowY - 0.02, 0);
            ++RowsPrinted;
            // Tested after the row is drawn, so a row starting at 10.0 still goes on this page;
            // the footer waits at 10.5.
            if (RowY > 10.0) {
                PrintPersonalFooter();
                p.NewPage();
                ++PageCounter;
                // No blocks stand above the table on later pages, so it starts at 1.0; the header
                // then moves RowY below the column heads.
                TableTop = RowY = 1.0;
                PrintPersonalHeader();
            }
        }
        PrintPersonalFooter();
    });
}

// Returns false when no target was chosen as well as when the job failed or was stopped. Each job
// gets its own module, so page and row counts start afresh.
bool PrintPersonalPage() {
    const auto target = ChoosePrintTarget(GetText(6830) + QStringLiteral(".pdf"));
    if (!target) return false;
    return RunPrintJob(*target, [](platform::PrinterSurface& surface) {
        PrintPersonalModule job(surface);
        job.PrintPersonal();
    });
}

}  // namespace printing
