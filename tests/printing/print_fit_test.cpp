// Every print job to PDF in English, German, Japanese and Chinese from a log with the
// longest values its columns hold and a 100-hour dive, read back word by word: every
// word inside the paper, inside its column, no two words on top of each other, the
// CJK font embedded. And the cases that went wrong before: the dives list's depth, the
// log book's long fields, a selection without dives, a dive without a date, a failed
// job's message.
#include "printing_fixture.h"

#include "common/print_text.h"
#include "printing/dives_list.h"
#include "printing/log_book.h"
#include "printing/personal_page.h"
#include "printing/print_option.h"
#include "printing/sample_table.h"

#include <QRegularExpression>
#include <QFileInfo>
#include <functional>

namespace printingtest {
namespace {

struct Word {
    QString text;
    double x, y, right, bottom;   // inches from the page's top left
};
struct Page {
    double width = 0, height = 0;   // inches
    std::vector<Word> words;
};

std::vector<Page> Words(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<Page> pages;
    static const QRegularExpression tag(
        "<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
        "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            pages.push_back({m.captured(1).toDouble() / 72, m.captured(2).toDouble() / 72, {}});
            continue;
        }
        if (pages.empty()) continue;
        auto in = [&](int i) { return m.captured(i).toDouble() / 72; };
        QString text = m.captured(7);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        pages.back().words.push_back({text, in(3), in(4), in(5), in(6)});
    }
    return pages;
}

QString Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A text of exactly n characters made of the words given, repeated.
QString Long(const QString& words, int n) {
    QString s;
    while (s.size() < n) s += (s.isEmpty() ? "" : " ") + words;
    return s.left(n).trimmed();
}

class PrintFit : public PrintingFixture {
protected:
    void SetUp() override {
        PrintingFixture::SetUp();
        printing::LogBookFrom = printing::LogBookTo = 0;
        printing::LogBookList.clear();
    }
    void TearDown() override {
        Globals::UILanguageID = 1;
        PrintingFixture::TearDown();
    }

    // The log: a 100-hour dive of model 6877 sampled every 20 minutes with every text
    // at the longest its column holds, an ordinary dive, and a dive without a date.
    int FillLog() {
        log->Execute("UPDATE DC_PROPERTIES SET MODELNAME = ? WHERE MODELID = 6877",
                     {Long("Tauchcomputer Großglockner", 50)});
        Globals::OwnerName = Long("Maximiliane Friederike von Hohenzollern-Sigmaringen", 60);
        const int loc = Insert("LOCATIONS", {{"LOCATIONNAME", Long("Unterwasserwelt Rotes Meer Nordküste", 255)}});
        const int site = Insert("DIVESITES", {{"DIVESITE", Long("Ras-Mohammed-Nationalpark Haifischriff", 255)}});
        const QString gear = Long("Trockentauchanzug Neopren", 50);
        const int id = AddDive({{"MODELID", 6877}, {"DATATYPE", 1}, {"MDEPTH", 329}, {"TDEPTH", 15}, {"BTIME", 6000},
                                {"LOCID", loc}, {"SITEID", site}, {"TANK1ON", -1}, {"TANK2ON", -1}, {"TANK3ON", -1},
                                {"TID1", 123456}, {"TID2", 654321}, {"TID3", 111111}, {"SPSI", 4350}, {"EPSI", 300},
                                {"SPSI2", 3000}, {"EPSI2", 1000}, {"SPSI3", 3000}, {"EPSI3", 2999}, {"FO2", 40},
                                {"FO2GAS2", 50}, {"FO2GAS3", 99}, {"TEMP", 100}, {"SURFACE", 99}, {"STIME", "23:59"},
                                {"AIRCONSUMP", 1.234}, {"AVGDEPTH", 123.45}, {"VISIBILITY", 300},
                                {"RESORT", Long("Tauchbasis Unterwasserwelt Hurghada", 255)},
                                {"OPERATOR", Long("Tauchschule Großglockner-Hochalpenstraße", 255)},
                                {"DIVEBOAT", Long("Motoryacht Königin der Meere", 255)},
                                {"GPS", Long("N 27°44.123' E 034°15.456'", 255)}, {"GEAR", gear},
                                {"REGULATOR", gear}, {"BC", gear}, {"SUIT", gear}, {"FINS", gear},
                                {"MEMO", Long("Strömung an der Nordwand, Schildkröte und Napoleonfisch.", 2000)},
                                {"HIGHLIGHTS", Long("Mantarochen Walhai Delfinschule", 1000)},
                                {"DIRECTIONS", Long("Vom Hafen nach Norden entlang der Riffkante", 1000)}});
        Insert("DIVE_DC_SETTINGS", {{"DIVEID", id}, {"UNITS", 0}, {"HOUR", 1}, {"SAFETYTIME", 17},
                                    {"SAFETYDEPTH", 1}, {"EDT", 130}, {"PO2", 140}, {"TURNPSI", 1500}});
        const int buddy = Insert("USERINFO", {{"USERTYPE", 4}, {"NAME", Long("Hannelore Katharina Schmidt", 255)}});
        Insert("BUDDIES", {{"DIVEID", id}, {"BUDDYID", buddy}});
        Insert("USERINFO", {{"USERTYPE", 1}, {"NAME", Globals::OwnerName},
                            {"ADDRESS1", Long("Unter den Linden Hinterhof", 255)}});
        Insert("LICENSES", {{"USERID", 0}, {"DATES", "2001/05/06"},
                            {"LEVELS", Long("Fortgeschrittener Freiwassertaucher", 255)},
                            {"AGENCY", Long("Verband Deutscher Sporttaucher", 255)}, {"CERTNO", Long("1234567890", 20)},
                            {"INSTRUCTOR", Long("Wolfgang Amadeus Tauchlehrer", 255)}});
        for (int minute = 0; minute <= 6000; minute += 20)
            AddSample(id, {{"BTIME", minute * 60}, {"DEPTH", minute == 0 || minute == 6000 ? 0 : 300},
                           {"NEWSPSI", 4350 - minute / 2}, {"TEMP", 99}, {"VARI", 5}, {"NTIME", 99},
                           {"SDEPTH", minute > 5900 ? 20 : 0}});
        AddDive({{"MDEPTH", 97}, {"TDEPTH", 5}});
        AddDive({{"DIVEDATE", QVariant()}, {"DIVETIME", QVariant()}});
        return id;
    }

    struct Columns {
        std::vector<double> edges;
        double firstTop = 0, top = 0, bottom = 11;   // the table's top on page 1 and later
        int lastPage = 1000;
    };
    struct Job {
        const char* name;
        bool landscape;
        // Prints the job and gives the column edges it drew (inches across), if any, and
        // where on which pages they hold.
        std::function<Columns(platform::PrinterSurface&)> print;
    };
    static std::vector<Job> Jobs() {
        return {
            {"dive sheet", false, [](platform::PrinterSurface& s) {
                 printing::PrintFrm f(s);
                 f.PrintNORM();
                 // The column rule of the first two pages; continuation pages are whole.
                 return Columns{{4.5}, 0, 0, 10.25, 2};
             }},
            {"sample table", true, [](platform::PrinterSurface& s) {
                 printing::PrintDetailsModule m(s);
                 m.PrintDetails();
                 return Columns{m.DetailsColumnEnd, m.FirstTableTopY, m.DetailsHeaderBottomY, m.DetailsBottomY};
             }},
            {"dives list", true, [](platform::PrinterSurface& s) {
                 printing::PrintDivesListModule m(s);
                 m.PrintDivesList();
                 return Columns{std::vector<double>(m.ListColumnX.begin() + 2, m.ListColumnX.end()), m.ListTableTopY,
                                m.ListTableTopY, m.ListBottom};
             }},
            {"personal page", false, [](platform::PrinterSurface& s) {
                 printing::PrintPersonalModule m(s);
                 m.PrintPersonal();
                 return Columns{};
             }},
            {"log book A5", false, [](platform::PrinterSurface& s) {
                 printing::A5_Form f(s);
                 f.PrintLogBook();
                 return Columns{};
             }},
            {"log book Letter", true, [](platform::PrinterSurface& s) {
                 printing::Letter_Form f(s);
                 f.PrintLogBook();
                 return Columns{};
             }},
        };
    }
};

// Two word boxes overlap, beyond the small overlaps that fonts' ascents give lines.
bool Overlap(const Word& a, const Word& b) {
    const double dx = std::min(a.right, b.right) - std::max(a.x, b.x);
    const double ha = a.bottom - a.y, hb = b.bottom - b.y;
    const double dy = std::min(a.bottom - ha * 0.25, b.bottom - hb * 0.25) - std::max(a.y + ha * 0.25, b.y + hb * 0.25);
    return dx > 0.01 && dy > 0.005;
}

TEST_F(PrintFit, EveryJobFitsItsPaperAndColumnsInFourLanguages) {
    const int id = FillLog();
    MakeCurrent(id);
    struct Language {
        int id;
        QString code;
        int unitFlag;   // German and Japanese pages metric, the others imperial
    };
    for (const Language& language : {Language{1, "en", 1}, {2, "de", 0}, {7, "ja", 0}, {8, "zh", 1}}) {
        Globals::UILanguageID = std::int16_t(language.id);
        Globals::UnitFlag = std::uint8_t(language.unitFlag);
        for (const Job& job : Jobs()) {
            SCOPED_TRACE(QString("%1, %2").arg(job.name, language.code).toStdString());
            const QString path = dir.filePath(QString("%1 %2.pdf").arg(job.name, language.code));
            platform::PrinterTarget target;
            target.pdfPath = path;
            target.landscape = job.landscape;
            Columns columns;
            ASSERT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) { columns = job.print(s); }));
            const std::vector<Page> pages = Words(path);
            ASSERT_FALSE(pages.empty());
            int checked = 0;
            for (std::size_t n = 0; n < pages.size(); ++n) {
                const Page& page = pages[n];
                for (std::size_t i = 0; i < page.words.size(); ++i) {
                    const Word& w = page.words[i];
                    ++checked;
                    // Inside the paper's printable area (a tenth of an inch all round).
                    EXPECT_TRUE(w.x >= 0.1 && w.right <= page.width - 0.1 && w.y >= 0.1 && w.bottom <= page.height - 0.1)
                        << "page " << n + 1 << ": " << w.text.toStdString() << " at " << w.x << "," << w.y << "-"
                        << w.right << "," << w.bottom;
                    // A word of the table that starts in a column ends in it.
                    const double top = n == 0 ? columns.firstTop : columns.top;
                    const bool inTable = int(n) < columns.lastPage && w.y >= top && w.bottom <= columns.bottom;
                    for (double edge : inTable ? columns.edges : std::vector<double>{})
                        EXPECT_FALSE(w.x < edge - 0.01 && w.right > edge + 0.02)
                            << "page " << n + 1 << ": " << w.text.toStdString() << " crosses " << edge;
                    for (std::size_t j = i + 1; j < page.words.size(); ++j)
                        EXPECT_FALSE(Overlap(w, page.words[j]))
                            << "page " << n + 1 << ": " << w.text.toStdString() << " over "
                            << page.words[j].text.toStdString();
                }
            }
            EXPECT_GT(checked, 20);
            const QString text = Output("pdftotext", {path, "-"});
            // The captions come back in the page's language; Japanese and Chinese in the
            // project's CJK font, embedded.
            const int caption = QString(job.name).startsWith("log book") ? 6300 : QString(job.name) == "dives list" ? 227
                                : QString(job.name) == "personal page"                                     ? 458
                                : QString(job.name) == "sample table"                                      ? 205
                                                                                                           : 226;
            EXPECT_TRUE(text.contains(GetText(caption).remove(QRegularExpression("[:：]$")).trimmed()))
                << GetText(caption).toStdString();
            if (language.id >= 7) {
                const QString fonts = Output("pdffonts", {path});
                const QString cjk = Global_Functions::CjkFontFamily().remove(' ');
                ASSERT_FALSE(cjk.isEmpty()) << "no CJK font installed";
                bool embedded = false;
                for (QString line : fonts.split('\n'))
                    embedded = embedded || (line.remove(' ').contains(cjk, Qt::CaseInsensitive) && line.contains("yes"));
                EXPECT_TRUE(embedded) << fonts.toStdString();
            }
            if (qEnvironmentVariableIsSet("TYDRA_KEEP_PDF")) QFile::copy(path, qEnvironmentVariable("TYDRA_KEEP_PDF") + "/" + QFileInfo(path).fileName());
        }
    }
}

// The dives list prints the stored maximum depth, whole feet and sixteenths, as every
// view shows it; a dive without a date prints no date.
TEST_F(PrintFit, DivesListDepthAsStoredAndNoInventedDate) {
    AddDive({{"MDEPTH", 97}, {"TDEPTH", 5}});
    AddDive({{"MDEPTH", 100}, {"TDEPTH", 15}, {"DIVEDATE", QVariant()}});
    for (int unitFlag : {1, 0}) {
        Globals::UnitFlag = std::uint8_t(unitFlag);
        const QString path = dir.filePath("list.pdf");
        platform::PrinterTarget target;
        target.pdfPath = path;
        target.landscape = true;
        ASSERT_TRUE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) {
            printing::PrintDivesListModule m(s);
            m.PrintDivesList();
        }));
        const QString text = PdfText(path);
        if (unitFlag == 1) {
            EXPECT_TRUE(text.contains("97.3 FT")) << text.toStdString();   // 97 5/16 ft
            EXPECT_TRUE(text.contains("100.9 FT"));                        // 100 15/16 ft
            EXPECT_FALSE(text.contains("97.3125"));
        } else {
            EXPECT_TRUE(text.contains("29.7 M")) << text.toStdString();   // 97 5/16 ft (29.66 m), not 97 ft (29.56 m)
            EXPECT_TRUE(text.contains("30.8 M"));                          // 100 15/16 ft (30.76 m)
        }
        EXPECT_FALSE(text.contains("01/01/2000"));
    }
}

// Rows with long locations near a page's foot: a row that would run past the foot goes
// to the next page whole, so no row runs over the footer and every dive is listed.
TEST_F(PrintFit, LongLocationsNeverRunOverTheDivesListFooter) {
    const int loc = Insert("LOCATIONS", {{"LOCATIONNAME", Long("Unterwasserwelt Rotes Meer Nordküste", 255)}});
    for (int i = 0; i < 30; ++i) AddDive({{"LOCID", loc}});
    Globals::UILanguageID = 2;
    const QString path = dir.filePath("list.pdf");
    platform::PrinterTarget target;
    target.pdfPath = path;
    target.landscape = true;
    double bottom = 0;
    ASSERT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
        printing::PrintDivesListModule m(s);
        m.PrintDivesList();
        bottom = m.ListBottom;
    }));
    const std::vector<Page> pages = Words(path);
    ASSERT_GE(pages.size(), 2u);
    QStringList numbers;
    for (const Page& page : pages) {
        for (const Word& w : page.words) {
            if (w.y > 8.2) continue;   // the footer's product line
            EXPECT_LE(w.bottom, bottom + 0.02) << w.text.toStdString();
            if (w.x < 0.5 && w.text.toInt() > 0) numbers << w.text;
        }
    }
    QStringList expected;
    for (int i = 1; i <= 30; ++i) expected << QString::number(i);
    EXPECT_EQ(numbers, expected);
}

// A surface in twips that counts how often it measures: every character 12 points
// wide per 10 points of font (so smaller sizes help), lines 1.2 times the size.
class CountingSurface : public FixedSurface {
public:
    float TextWidth(const QString& text) const override {
        ++measures;
        measuredChars += text.size();
        return float(text.size() * FontSize() * 12 / 10 * 20);
    }
    float TextHeight() const override { return float(FontSize() * 1.2 * 20); }
    mutable long long measures = 0, measuredChars = 0;
};

// The log book page of a dive with 10,000-character fields: every field cut with an
// ellipsis inside its box, and the fitting measures a few times per field rather than
// once per character and size.
TEST_F(PrintFit, LogBookFieldsOfTenThousandCharactersAreCutWithFewMeasures) {
    const QString huge = Long("Unterwasserwelt Nordküste", 10000);
    const int loc = Insert("LOCATIONS", {{"LOCATIONNAME", huge}});
    const int site = Insert("DIVESITES", {{"DIVESITE", huge}});
    const int buddy = Insert("USERINFO", {{"USERTYPE", 4}, {"NAME", huge}});
    const int id = AddDive({{"LOCID", loc}, {"SITEID", site}, {"STIME", huge}});
    Insert("BUDDIES", {{"DIVEID", id}, {"BUDDYID", buddy}});
    CountingSurface s;
    printing::A5_Form form(s);
    form.PrintLogBook();
    EXPECT_EQ(form.PagesPrinted, 1);
    int cut = 0;
    for (const auto& t : s.texts) {
        if (!t.text.endsWith(Global_Functions::kEllipsis)) continue;
        ++cut;
        EXPECT_LT(t.text.size(), 400);
    }
    EXPECT_GE(cut, 4);   // location, site, buddy, surface interval
    // Characters measured: a few times the fields' length, not their length squared.
    EXPECT_LT(s.measuredChars, 40LL * 10000 * 4) << s.measures;
}

// A log book selection that matches no dive tells the diver before the printer or the
// file is asked for.
TEST_F(PrintFit, ALogBookSelectionWithoutDivesIsToldBeforeAnythingIsAsked) {
    AddDive();
    for (const QString typed : {"abc", "900-999", "5,7"}) {
        SCOPED_TRACE(typed.toStdString());
        const printing::LogBookSelection sel = printing::ParseLogBookSelection(typed);
        printing::LogBookFrom = sel.from;
        printing::LogBookTo = sel.to;
        printing::LogBookList = sel.list;
        dialogs.dialogs.clear();
        EXPECT_FALSE(printing::PrintLogBookJob());
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        EXPECT_NE(dialogs.dialogs.asked()[0].request.kind, platform::DialogKind::Printer);
        EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, GetText(6349));
    }
}

// A failed job says why in words, never the database's own error text.
TEST_F(PrintFit, AFailedJobSaysWhyInWords) {
    const int id = AddDive();
    MakeCurrent(id);
    log->Execute("DROP TABLE DIVEDETAILS");
    platform::PrinterTarget target;
    target.pdfPath = dir.filePath("failed.pdf");
    EXPECT_FALSE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) {
        printing::PrintFrm f(s);
        f.PrintNORM();
    }));
    ASSERT_FALSE(dialogs.dialogs.asked().empty());
    const QString said = dialogs.dialogs.asked().back().request.text;
    EXPECT_EQ(said, GetText(5800) + "\n" + GetText(6350));
    EXPECT_FALSE(said.contains("DIVEDETAILS", Qt::CaseInsensitive));
    // A file that cannot be written says so.
    dialogs.dialogs.clear();
    target.pdfPath = dir.filePath("no/such/folder/x.pdf");
    EXPECT_FALSE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) { s.Print("x", true); }));
    ASSERT_FALSE(dialogs.dialogs.asked().empty());
    EXPECT_EQ(dialogs.dialogs.asked().back().request.text, GetText(5800) + "\n" + GetText(6353));
}

// The text fitting that every job uses.
TEST(FitText, CutsWrapsAndShrinksAsTheBoxAllows) {
    struct Case {
        const char* text;
        double width;
        int lines;
        double smallest;
        QStringList expected;
        bool cut, shrunk;
    };
    // FixedSurface: 0.125 per character at any size; shrinking never helps there, so
    // the size cases use the scaled surface below.
    const Case cases[] = {
        {"short", 1.0, 1, 0, {"short"}, false, false},
        {"abcdefghijkl", 1.0, 1, 0, {QString("abcdefg") + QChar(Global_Functions::kEllipsis)}, true, false},
        {"one two three four", 1.0, 3, 0, {"one two", "three", "four"}, false, false},
        {"one two three four five six", 1.0, 2, 0, {"one two", QString("three f") + QChar(Global_Functions::kEllipsis)}, true, false},
        {"abcdefghijklmnop", 1.0, 3, 0, {"abcdefgh", "ijklmnop"}, false, false},
    };
    for (const Case& c : cases) {
        FixedSurface s;
        const auto f = Global_Functions::FitText(s, c.text, {c.width, c.lines, c.smallest});
        EXPECT_EQ(f.lines, c.expected) << c.text;
        EXPECT_EQ(f.cut, c.cut) << c.text;
        EXPECT_EQ(f.shrunk, c.shrunk) << c.text;
    }
    // Columns: the wrapping ones give way first, then the whole table shrinks.
    std::vector<double> widths = {2, 3, 2};
    EXPECT_EQ(Global_Functions::FitColumns(widths, {2, 1, 2}, 6), 1);
    EXPECT_EQ(widths, (std::vector<double>{2, 2, 2}));
    widths = {2, 3, 2};
    EXPECT_DOUBLE_EQ(Global_Functions::FitColumns(widths, {2, 1, 2}, 2.5), 0.5);
    EXPECT_EQ(widths, (std::vector<double>{1, 0.5, 1}));
}

// On a surface whose text scales with the font, a caption is set at the largest
// quarter-point size that fits.
class ScaledSurface : public FixedSurface {
public:
    float TextWidth(const QString& text) const override { return float(0.0125 * FontSize() * text.size()); }
};

TEST(FitText, ShrinksToTheLargestSizeThatFits) {
    ScaledSurface s;
    s.SetFontSize(10);
    // 20 characters at 0.0125 x size: 1.0 wide at 4 points, 2.5 at 10.
    const auto f = Global_Functions::FitText(s, QString(20, 'x'), {1.3, 1, 4.5});
    EXPECT_TRUE(f.shrunk);
    EXPECT_FALSE(f.cut);
    EXPECT_DOUBLE_EQ(f.size, 5.0);   // 1.25 wide; 5.25 would be 1.3125
    EXPECT_DOUBLE_EQ(s.FontSize(), 5.0);
    s.SetFontSize(10);
    const auto g = Global_Functions::FitText(s, QString(40, 'x'), {1.3, 1, 4.5});
    EXPECT_TRUE(g.shrunk);
    EXPECT_TRUE(g.cut);
    EXPECT_DOUBLE_EQ(g.size, 4.5);
}

}  // namespace
}  // namespace printingtest
