// The log book pages printed to PDF and read back word by word with their positions:
// each value in its field, the unit boxes of each dive's own units, the 12-hour clock,
// ranges, lists and odd counts on Letter sheets, empty columns, a failing job, and one
// page of each form compared with a stored rendering.
#include "page_render.h"
#include "printing_fixture.h"
#include "printing/log_book.h"
#include "printing/print_option.h"

#include <QApplication>
#include <QComboBox>
#include <QPageSize>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSizeF>
#include <QTest>
#include <QTimer>

namespace printingtest {
namespace {

// A word of a printed page and where it stands, in twips from the page's top left.
struct Word {
    QString text;
    double x, y, right, bottom;
};
using Page = std::vector<Word>;

// The pages of a PDF as words with their boxes (pdftotext -bbox, in points).
std::vector<Page> Words(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<Page> pages;
    static const QRegularExpression tag(
        "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty()) continue;
        auto tw = [&](int i) { return m.captured(i).toDouble() * 20; };
        QString text = m.captured(5);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        pages.back().push_back({text.normalized(QString::NormalizationForm_KC), tw(1), tw(2), tw(3), tw(4)});
    }
    return pages;
}

// Where the form stands on the paper (twips): the A5 page centred on Letter at its own
// size; the Letter sheet (11 x 8 in) scaled down to the printable area of Letter turned
// to landscape, 0.25 in from every edge, and centred.
constexpr double kA5Left = 2340, kA5Top = 2107.5;
constexpr double kSheetFit = 10.5 / 11, kSheetLeft = 360, kSheetTop = 360 + (8 - 8 * kSheetFit) / 2 * 1440;

class LogBook : public PrintingFixture {
protected:
    void SetUp() override {
        PrintingFixture::SetUp();
        printing::LogBookFrom = printing::LogBookTo = 0;
        printing::LogBookList.clear();
    }

    // The job to PDF, as the print command runs it after a portrait (A5) or landscape
    // (Letter) printer choice.
    std::vector<Page> Print(bool landscape, const QString& name = "book.pdf") {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        platform::PrinterTarget target;
        target.pdfPath = path;
        target.landscape = landscape;
        EXPECT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
            if (landscape) {
                printing::Letter_Form form(s);
                form.PrintLogBook();
            } else {
                printing::A5_Form form(s);
                form.PrintLogBook();
            }
        }));
        if (qEnvironmentVariableIsSet("TYDRA_KEEP_PDF")) {
            QFile::remove(qEnvironmentVariable("TYDRA_KEEP_PDF"));
            QFile::copy(path, qEnvironmentVariable("TYDRA_KEEP_PDF"));
        }
        lastPdf = path;
        return Words(path);
    }

    // The words whose middle lies in the box at (x, y) of the form (twips of the A5 page;
    // on a Letter sheet the left half's place, half 1 the right one), joined by blanks.
    static QString At(const Page& page, double x, double y, double w, double h = 255, bool letter = false,
                      int half = 0) {
        const double left = letter ? kSheetLeft : kA5Left, top = letter ? kSheetTop : kA5Top;
        const double fit = letter ? kSheetFit : 1, shift = letter ? -240 + 7920 * half : 0;
        QStringList found;
        for (const Word& word : page) {
            const double mx = ((word.x + word.right) / 2 - left) / fit - shift, my = ((word.y + word.bottom) / 2 - top) / fit;
            if (mx >= x && mx <= x + w && my >= y && my <= y + h) found << word.text;
        }
        return found.join(' ');
    }
    // The unit boxes that carry a tick: the caption beside each "X".
    static QStringList Ticked(const Page& page, bool letter = false, int half = 0) {
        const double split = kSheetLeft + 7920 * kSheetFit;
        QStringList out;
        for (const Word& mark : page) {
            if (mark.text != "X") continue;
            if (letter && (half == 0) != (mark.x < split)) continue;
            for (const Word& caption : page)
                if (&caption != &mark && caption.x > mark.right && caption.x < mark.right + 200 &&
                    std::abs(caption.y - mark.y) < 140)
                    out << caption.text;
        }
        out.sort();
        return out;
    }
    // The lifetime numbers of the pages (A5) or halves (Letter) in print order.
    static QStringList Numbers(const std::vector<Page>& pages, bool letter = false) {
        QStringList out;
        for (const Page& page : pages) {
            if (!letter) out << At(page, 2520, 120, 855);
            else out << At(page, 2520, 120, 1335, 255, true, 0) << At(page, 2520, 120, 1335, 255, true, 1);
        }
        return out;
    }

    void Settings(int diveId, int units) { Insert("DIVE_DC_SETTINGS", {{"DIVEID", diveId}, {"UNITS", units}}); }
    int Cylinder(double size, int units) {
        return Insert("CYLINDER_SOURCES", {{"DESCRIPTION", "AL80"}, {"SIZE", size}, {"UNITS", units}});
    }
    void Buddy(int diveId, const QString& name, int type = 4) {
        const int user = Insert("USERINFO", {{"USERTYPE", type}, {"NAME", name}});
        Insert("BUDDIES", {{"DIVEID", diveId}, {"BUDDYID", user}});
    }

    // A dive with every field of the page filled.
    int FullDive(const Columns& more = {}) {
        const int loc = Insert("LOCATIONS", {{"LOCATIONNAME", "Bonaire"}});
        const int site = Insert("DIVESITES", {{"DIVESITE", "Salt Pier"}});
        Columns row = {{"DIVENO", 7},        {"DIVEDATE", "2012/03/15"}, {"DIVETIME", "23:50"}, {"BTIME", 25},
                       {"LOCID", loc},       {"SITEID", site},           {"STIME", "01:45"},    {"MDEPTH", 98},
                       {"TDEPTH", 8},        {"AVGDEPTH", 41.5},         {"SURFACE", 80},       {"TEMP", 77},
                       {"SPSI", 3000},       {"EPSI", 700},              {"SPSI2", 3000},       {"EPSI2", 0},
                       {"AIRCONSUMP", 0.75}, {"VISIBILITY", 60}};
        for (const auto& [c, v] : more) row[c] = v;
        const int id = AddDive(row);
        Insert("DIVE_CYLINDERS", {{"DIVEID", id}, {"CYL1", Cylinder(80, 1)}, {"CYL2", 0}, {"CYL3", Cylinder(12, 0)}});
        Buddy(id, "Ana Ortiz");
        Buddy(id, "Ben Kuhl");
        Buddy(id, "Cy Moreau");
        Buddy(id, "Owner Self", 1);   // not a buddy
        return id;
    }

    QString lastPdf;
};

// The safety-stop caption stands above its field's rule in every language: however it
// wraps or shrinks, no word of it is crossed by the rule (the A5 page, twips).
TEST_F(LogBook, TheSafetyStopCaptionNeverRunsThroughItsRule) {
    FullDive();
    printing::LogBookFrom = printing::LogBookTo = 1;
    constexpr double kRuleY = 3240, kRuleLeft = 5760, kRuleRight = 7200;
    for (int language = 1; language <= 8; ++language) {
        SCOPED_TRACE(language);
        Globals::UILanguageID = std::int16_t(language);
        const auto pages = Print(false);
        ASSERT_EQ(pages.size(), 1u);
        for (const Word& w : pages[0]) {
            const double l = w.x - kA5Left, r = w.right - kA5Left, t = w.y - kA5Top, b = w.bottom - kA5Top;
            if (r <= kRuleLeft || l >= kRuleRight || b < 2900 || t > kRuleY) continue;
            EXPECT_FALSE(t < kRuleY - 20 && b > kRuleY + 20) << w.text.toStdString() << " from " << t << " to " << b;
        }
    }
    Globals::UILanguageID = 1;
}

TEST_F(LogBook, AnImperialPageShowsEveryValueInItsField) {
    FullDive();
    AddDive({{"DIVEDATE", "2012/03/15"}, {"BTIME", 4900}});   // the same day: counts toward the total
    AddDive({{"DIVEDATE", "2012/03/16"}, {"BTIME", 500}});    // later: does not
    printing::LogBookFrom = printing::LogBookTo = 1;
    const auto pages = Print(false);
    ASSERT_EQ(pages.size(), 1u);
    const Page& p = pages[0];
    EXPECT_EQ(At(p, 2520, 120, 855), "1");
    EXPECT_EQ(At(p, 4920, 120, 615), "7");
    EXPECT_EQ(At(p, 6360, 120, 1095), "03/15/2012");
    EXPECT_EQ(At(p, 1800, 480, 2415), "Bonaire");
    EXPECT_EQ(At(p, 1800, 840, 5655), "Salt Pier");
    EXPECT_EQ(At(p, 1800, 1200, 5655), "Ana Ortiz, Ben Kuhl, Cy Moreau");
    EXPECT_EQ(At(p, 1200, 1920, 855), "11:50");
    EXPECT_EQ(At(p, 1200, 2520, 855), "12:15");
    EXPECT_EQ(At(p, 3120, 1680, 1455), "01:45");
    EXPECT_EQ(At(p, 5760, 3240, 1335), "");            // the safety stop stays for the diver
    EXPECT_EQ(At(p, 3120, 3720, 1095), "99");          // 98 8/16 ft
    EXPECT_EQ(At(p, 4560, 3720, 1095), "25");
    EXPECT_EQ(At(p, 5880, 3720, 1335), "41.5");
    EXPECT_EQ(At(p, 1560, 3600, 1215), "80");
    EXPECT_EQ(At(p, 1560, 3960, 1215), "77");
    // Tank 1 on a cubic-feet cylinder, tank 2 without one, tank 3 on a litre cylinder.
    EXPECT_EQ(At(p, 1320, 5280, 735), "80");
    EXPECT_EQ(At(p, 1320, 5760, 735), "3000");
    EXPECT_EQ(At(p, 1320, 6120, 735), "700");
    EXPECT_EQ(At(p, 1320, 6720, 735), "0.75");
    EXPECT_EQ(At(p, 3600, 5280, 735), "");
    EXPECT_EQ(At(p, 3600, 5760, 735), "3000");
    EXPECT_EQ(At(p, 3600, 6120, 735), "");             // 0 is left for the diver
    EXPECT_EQ(At(p, 5880, 5280, 735), "12");
    EXPECT_EQ(At(p, 6000, 7920, 1215), "60");
    // 25 + 4870 minutes to this day: 82 hours 05.
    EXPECT_EQ(At(p, 5640, 10440, 975), "82");
    EXPECT_EQ(At(p, 6720, 10440, 495), "05");
    EXPECT_EQ(Ticked(p), (QStringList{"AM", "F", "FT", "FT", "FT3", "FT3/", "FT3/", "FT3/", "L", "PM", "PSI", "PSI",
                                      "PSI"}));
    // The captions of the form, by their texts.
    EXPECT_EQ(At(p, 720, 120, 1695), GetText(6300));
    EXPECT_TRUE(At(p, 5640, 9960, 1695, 495).startsWith("Total Bottom Time"));
    EXPECT_EQ(At(p, 840, 10800, 1080), GetText(6338));
}

TEST_F(LogBook, AMetricDiveIsPrintedInItsOwnUnitsWhateverTheProgramShows) {
    const int metric = FullDive({{"MODELID", 6877}});
    Settings(metric, 1);
    // Without a settings row, or of a model whose settings are not read, the program's units.
    AddDive({{"MODELID", 6877}, {"SURFACE", 80}});
    const int other = AddDive({{"MODELID", 6782}, {"SURFACE", 80}});
    Settings(other, 1);
    Globals::UnitFlag = 1;
    const auto pages = Print(false);
    ASSERT_EQ(pages.size(), 3u);
    const Page& p = pages[0];
    EXPECT_EQ(At(p, 6360, 120, 1095), "03/15/2012");   // the date follows the program
    EXPECT_EQ(At(p, 1560, 3600, 1215), "27");          // 80 F: 26.6 C
    EXPECT_EQ(At(p, 1560, 3960, 1215), "25");          // 77 F
    EXPECT_EQ(At(p, 3120, 3720, 1095), "30.02");       // 98.5 ft
    EXPECT_EQ(At(p, 5880, 3720, 1335), "12.64");       // 41.5 ft
    EXPECT_EQ(At(p, 1320, 5760, 735), "207");          // 3000 psi: 206.8 bar
    EXPECT_EQ(At(p, 1320, 6120, 735), "48");
    EXPECT_EQ(At(p, 1320, 6720, 735), "21.238");       // 0.75 cu ft/min in litres
    EXPECT_EQ(At(p, 1320, 5280, 735), "80");           // the cylinder keeps its own unit
    EXPECT_EQ(At(p, 6000, 7920, 1215), "18");          // 60 ft
    EXPECT_EQ(Ticked(p), (QStringList{"AM", "BAR", "BAR", "BAR", "C", "FT3", "L", "L/", "L/", "L/", "M", "M", "PM"}));
    EXPECT_EQ(At(pages[1], 1560, 3600, 1215), "80");
    EXPECT_EQ(At(pages[2], 1560, 3600, 1215), "80");
    EXPECT_TRUE(Ticked(pages[2]).contains("PSI"));
    // The program in metric: a dive without its own units follows it, dates day first.
    Globals::UnitFlag = 0;
    printing::LogBookFrom = printing::LogBookTo = 3;
    const auto again = Print(false);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(At(again[0], 1560, 3600, 1215), "27");
    EXPECT_EQ(At(again[0], 6360, 120, 1095), "15/03/2012");
}

TEST_F(LogBook, TimesAreOnTheTwelveHourClock) {
    struct Case {
        const char* time;
        int minutes;
        const char *in, *inHalf, *out, *outHalf;
    };
    const Case cases[] = {{"23:50", 25, "11:50", "PM", "12:15", "AM"},
                          {"00:05", 30, "12:05", "AM", "12:35", "AM"},
                          {"12:00", 75, "12:00", "PM", "01:15", "PM"},
                          {"09:40", 20, "09:40", "AM", "10:00", "AM"}};
    for (const Case& c : cases) AddDive({{"DIVETIME", c.time}, {"BTIME", c.minutes}});
    const auto pages = Print(false);
    ASSERT_EQ(pages.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].time);
        const Page& p = pages[i];
        EXPECT_EQ(At(p, 1200, 1920, 855), cases[i].in);
        EXPECT_EQ(At(p, 1200, 2520, 855), cases[i].out);
        // The tick boxes of "in" stand at y 1800 and 2040, those of "out" at 2400 and 2640.
        EXPECT_EQ(At(p, 2160, QString(cases[i].inHalf) == "AM" ? 1800 : 2040, 200), "X");
        EXPECT_EQ(At(p, 2160, QString(cases[i].outHalf) == "AM" ? 2400 : 2640, 200), "X");
    }
}

TEST_F(LogBook, RangesAndListsPrintEachSelectedDiveOnceInLifetimeOrder) {
    for (int i = 0; i < 6; ++i) AddDive();
    // A sixth lifetime number shared by two dives.
    AddDive({{"LIFETIMEDIVENO", 6}});
    struct Case {
        int from, to;
        std::vector<std::int32_t> list;
        QStringList pages;
    };
    const Case cases[] = {
        {2, 4, {}, {"2", "3", "4"}},
        {0, 0, {}, {"1", "2", "3", "4", "5", "6", "6"}},
        {-1, -1, {6, 3, 1, 3, 0, 99}, {"1", "3", "6", "6"}},
        {5, 5, {}, {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.join(',').toStdString());
        printing::LogBookFrom = c.from;
        printing::LogBookTo = c.to;
        printing::LogBookList = c.list;
        EXPECT_TRUE(printing::AnyLogBookDive());
        EXPECT_EQ(Numbers(Print(false)), c.pages);
    }
    // Nothing valid typed, or only numbers that are not in the log: no dive.
    for (auto [from, list] : {std::pair{-2, std::vector<std::int32_t>{}}, {-1, {40, 0}}, {-1, {}}}) {
        printing::LogBookFrom = printing::LogBookTo = from;
        printing::LogBookList = list;
        EXPECT_FALSE(printing::AnyLogBookDive());
    }
    printing::LogBookFrom = printing::LogBookTo = 50;
    EXPECT_FALSE(printing::AnyLogBookDive());
}

TEST_F(LogBook, LetterSheetsFillLeftAndRightHalvesInTurn) {
    const int first = FullDive({{"MODELID", 6877}});   // metric on the left
    Settings(first, 1);
    AddDive({{"SURFACE", 80}, {"MDEPTH", 55}});         // imperial on the right
    AddDive({{"MDEPTH", 33}});                           // alone on the second sheet
    const auto sheets = Print(true);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(Numbers(sheets, true), (QStringList{"1", "2", "3", ""}));
    const Page& s = sheets[0];
    EXPECT_EQ(At(s, 1560, 3600, 1215, 255, true, 0), "27");
    EXPECT_EQ(At(s, 1560, 3600, 1215, 255, true, 1), "80");
    EXPECT_EQ(At(s, 3120, 3720, 1095, 255, true, 0), "30.02");
    EXPECT_EQ(At(s, 3120, 3720, 1095, 255, true, 1), "55");
    EXPECT_EQ(At(s, 1320, 6600, 735, 255, true, 0), "21.238");   // air consumption one row higher
    // The total's hours: 85 minutes on that day; the right half's field stands lower.
    EXPECT_EQ(At(s, 5640, 10440, 975, 120, true, 0), "1");
    EXPECT_EQ(At(s, 5640, 10440, 975, 120, true, 1), "");
    EXPECT_EQ(At(s, 5640, 10560, 975, 120, true, 1), "1");
    EXPECT_TRUE(Ticked(s, true, 0).contains("BAR"));
    EXPECT_FALSE(Ticked(s, true, 0).contains("PSI"));
    EXPECT_TRUE(Ticked(s, true, 1).contains("PSI"));
    EXPECT_FALSE(Ticked(s, true, 1).contains("BAR"));
    EXPECT_EQ(At(s, 3720 + 240, 120, 855, 255, true, 0), GetText(6343));
    // The second sheet: its right half is the empty form, captions without values or ticks.
    const Page& last = sheets[1];
    EXPECT_EQ(At(last, 3120, 3720, 1095, 255, true, 0), "33");
    EXPECT_EQ(At(last, 720, 120, 1695, 255, true, 1), GetText(6300));
    EXPECT_EQ(At(last, 6360, 120, 1095, 255, true, 1), "");
    EXPECT_EQ(At(last, 1200, 1920, 855, 255, true, 1), "");
    EXPECT_TRUE(Ticked(last, true, 1).isEmpty());
    EXPECT_FALSE(Ticked(last, true, 0).isEmpty());
}

TEST_F(LogBook, ListedDivesShareSheetsWhateverLiesBetweenThem) {
    for (int i = 0; i < 5; ++i) AddDive();
    printing::LogBookFrom = printing::LogBookTo = -1;
    printing::LogBookList = {5, 2, 9};
    EXPECT_EQ(Numbers(Print(true), true), (QStringList{"2", "5"}));
    printing::LogBookList = {4};
    EXPECT_EQ(Numbers(Print(true), true), (QStringList{"4", ""}));
}

TEST_F(LogBook, EmptyColumnsPrintEmptyFieldsAndTheJobGoesOn) {
    const int loc = Insert("LOCATIONS", {{"LOCATIONNAME", QVariant()}});
    const int bare = AddDive({{"LOCID", loc}, {"SITEID", 77}});
    for (const char* c : {"DIVENO", "DIVEDATE", "DIVETIME", "BTIME", "STIME", "MDEPTH", "TDEPTH", "AVGDEPTH",
                          "FIRMWAREREV", "CUSTDATA3", "SURFACE", "TEMP", "VISIBILITY", "MODELID"})
        log->Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = NULL WHERE DIVEID = ?").arg(c), {bare});
    const int noSize = Insert("CYLINDER_SOURCES", {{"DESCRIPTION", "odd"}, {"UNITS", 1}});
    Insert("DIVE_CYLINDERS", {{"DIVEID", bare}, {"CYL1", noSize}});
    AddDive({{"DIVETIME", "abc"}, {"BTIME", "many"}, {"MDEPTH", "deep"}});   // text in number columns
    AddDive();
    const auto pages = Print(false);
    ASSERT_EQ(pages.size(), 3u);
    const Page& p = pages[0];
    EXPECT_EQ(At(p, 2520, 120, 855), "1");
    for (auto [x, y, w] : {std::tuple{4920, 120, 615}, {6360, 120, 1095}, {1800, 480, 2415}, {1800, 840, 5655},
                           {1200, 1920, 855}, {1200, 2520, 855}, {3120, 1680, 1455}, {3120, 3720, 1095},
                           {4560, 3720, 1095}, {5880, 3720, 1335}, {1320, 5280, 735}, {5640, 10440, 975}})
        EXPECT_EQ(At(p, x, y, w), "") << x << "," << y;
    EXPECT_EQ(Ticked(p), (QStringList{"F", "FT", "FT", "FT3", "FT3/", "FT3/", "FT3/", "PSI", "PSI", "PSI"}));
    EXPECT_EQ(At(pages[1], 3120, 3720, 1095), "");
    EXPECT_EQ(At(pages[1], 1200, 2520, 855), "");
    EXPECT_EQ(At(pages[2], 3120, 3720, 1095), "100");
}

TEST_F(LogBook, AFailingJobTellsTheDiverAndLeavesNoFile) {
    AddDive();
    AddDive();
    const QString path = dir.filePath("failed.pdf");
    // The buddies cannot be read: the job stops at the first page.
    log->Execute("DROP TABLE BUDDIES");
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape);
        dialogs.dialogs.clear();
        dialogs.dialogs.Then({-1, true, QString(), {}, landscape});   // no printer: a PDF file
        dialogs.dialogs.ThenText(path);
        EXPECT_FALSE(printing::PrintLogBookJob());
        EXPECT_FALSE(QFile::exists(path));
        bool told = false;
        for (const auto& a : dialogs.dialogs.asked()) told = told || a.request.text.contains(GetText(5800));
        EXPECT_TRUE(told);
    }
}

TEST_F(LogBook, ThePrinterDialogsOrientationPicksTheForm) {
    for (int i = 0; i < 3; ++i) AddDive();
    for (bool landscape : {false, true}) {
        const QString path = dir.filePath(landscape ? "sheets.pdf" : "pages.pdf");
        dialogs.dialogs.clear();
        dialogs.dialogs.Then({-1, true, QString(), {}, landscape});
        dialogs.dialogs.ThenText(path);
        ASSERT_TRUE(printing::PrintLogBookJob());
        EXPECT_EQ(Words(path).size(), landscape ? 2u : 3u);
    }
    // A selection without dives prints nothing and leaves no file.
    printing::LogBookFrom = printing::LogBookTo = -2;
    const QString none = dir.filePath("none.pdf");
    dialogs.dialogs.clear();
    dialogs.dialogs.Then({-1, true, QString(), {}, false});
    dialogs.dialogs.ThenText(none);
    EXPECT_FALSE(printing::PrintLogBookJob());
    EXPECT_FALSE(QFile::exists(none));
}

// The page sizes of a PDF in inches.
std::vector<QSizeF> PageSizes(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(30000);
    static const QRegularExpression tag("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">");
    std::vector<QSizeF> out;
    for (auto it = tag.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(1).toDouble() / 72, m.captured(2).toDouble() / 72});
    }
    return out;
}

// The printer dialog as the program shows it (on a computer without a printer, the page
// set-up); every other dialog from the script.
class RealPrinterDialog : public testsupport::ScriptedDialogs {
public:
    platform::DialogAnswer Ask(const platform::DialogRequest& r) override {
        if (r.kind != platform::DialogKind::Printer) return ScriptedDialogs::Ask(r);
        return platform::QtDialogs().Ask(r);
    }
};

// Without a printer the PDF's page set-up asks for the paper, in the diver's language,
// starting on the A5 page in portrait; Letter turned to landscape gives the Letter
// sheets of two dives on Letter paper, and Escape prints nothing and asks for no file.
TEST_F(LogBook, WithoutAPrinterThePageSetUpChoosesTheLetterSheets) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed";
    for (int i = 0; i < 3; ++i) AddDive();
    struct English {
        ~English() { Globals::UILanguageID = 1; }
    } afterwards;
    Globals::UILanguageID = 2;
    RealPrinterDialog real;
    platform::Dialogs* previous = platform::Dialogs::Install(&real);
    QString title, landscapeCaption;
    int startPaper = -1;
    bool startPortrait = false;
    // Answers the page set-up once it is shown: Letter and landscape then OK, or Escape.
    auto answer = [&](bool letter) {
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [&, poll, letter] {
            auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!form || form->objectName() != "PageSetup") return;
            poll->stop();
            poll->deleteLater();
            auto* paper = form->findChild<QComboBox*>("Paper");
            auto* landscape = form->findChild<QRadioButton*>("Landscape");
            title = form->windowTitle();
            landscapeCaption = landscape->text();
            startPaper = paper->currentData().toInt();
            startPortrait = form->findChild<QRadioButton*>("Portrait")->isChecked();
            if (!letter) {
                QTest::keyClick(form, Qt::Key_Escape);
                return;
            }
            paper->setCurrentIndex(paper->findData(int(QPageSize::Letter)));
            landscape->click();
            form->findChild<QPushButton*>("OK")->click();
        });
        poll->start();
    };
    const QString path = dir.filePath("sheets.pdf");
    answer(true);
    real.ThenText(path);
    const bool printed = printing::PrintLogBookJob();
    platform::Dialogs::Install(previous);
    ASSERT_TRUE(printed);
    EXPECT_EQ(title, GetText(6834));
    EXPECT_EQ(landscapeCaption, GetText(6838));
    EXPECT_EQ(startPaper, int(QPageSize::A5));
    EXPECT_TRUE(startPortrait);
    const std::vector<QSizeF> sizes = PageSizes(path);
    ASSERT_EQ(sizes.size(), 2u);   // three dives, two to a sheet
    for (const QSizeF& size : sizes) {
        EXPECT_NEAR(size.width(), 11, 0.02);
        EXPECT_NEAR(size.height(), 8.5, 0.02);
    }
    EXPECT_TRUE(PdfText(path).contains(GetText(6343)));   // the sheet's own caption

    const QString none = dir.filePath("none.pdf");
    previous = platform::Dialogs::Install(&real);
    real.clear();
    answer(false);
    real.ThenText(none);
    EXPECT_FALSE(printing::PrintLogBookJob());
    platform::Dialogs::Install(previous);
    EXPECT_TRUE(real.asked().empty());   // no file was asked for
    EXPECT_FALSE(QFile::exists(none));
}

// The first page of each form, rendered and compared with its stored rendering.
TEST_F(LogBook, EachFormMatchesItsStoredRendering) {
    const int first = FullDive({{"MODELID", 6877}});
    Settings(first, 1);
    AddDive({{"SURFACE", 82}, {"TEMP", 79}, {"SPSI", 3100}, {"EPSI", 900}, {"STIME", "00:50"}});
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape);
        Print(landscape, "render.pdf");
        const QString stored = QStringLiteral(TYDRA_SOURCE_DIR "/tests/printing/data/%1")
                                   .arg(landscape ? "log_book_letter1.png" : "log_book_a5_1.png");
        const QImage page = RenderPage(lastPdf, dir.filePath("render"));
        ASSERT_FALSE(page.isNull());
        if (qEnvironmentVariableIsSet("TYDRA_STORE_RENDERING")) page.save(stored);
        const RenderDifference d = CompareRenderings(page, QImage(stored).convertToFormat(QImage::Format_Grayscale8));
        EXPECT_GT(d.inked, 0.01);   // a filled form, not a blank page
        EXPECT_LT(d.mean, 2.0);
        EXPECT_LT(d.farOff, 0.005);
    }
}

}  // namespace
}  // namespace printingtest
