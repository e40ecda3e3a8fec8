// Every print job to PDF in English, German, French, Turkish, Japanese and Chinese from
// a log with the longest values its columns hold, a 255-character owner's name and a
// 100-hour dive, read back word by word: every word inside the paper, inside its column,
// no two words on top of each other, every word of every caption and head printed
// whole, the CJK font embedded. And the cases that went wrong before: the dives list's
// depth, one over-long value in any column of the dives list, the log book's long
// fields, a selection without dives, a dive without a date, a failed job's message,
// printing Japanese without the CJK font.
#include "printing_fixture.h"

#include "common/print_text.h"
#include "common/undrawable_question.h"
#include "platform/glyph_coverage.h"
#include "printing/dives_list.h"
#include "printing/log_book.h"
#include "printing/personal_page.h"
#include "printing/print_option.h"
#include "printing/sample_table.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <algorithm>
#include <array>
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
    // Where the job's own page stands on the paper: scaled by fit, its top left at
    // (left, top) inches (Place).
    double fit = 1, left = 0, top = 0;
};

// A job's page of w x h inches on each page's paper: inside the printable area 0.25 in
// from every edge, scaled down to fit when it is larger, and centred.
void Place(std::vector<Page>& pages, double w, double h) {
    for (Page& page : pages) {
        const double areaW = page.width - 0.5, areaH = page.height - 0.5;
        page.fit = std::min({1.0, areaW / w, areaH / h});
        page.left = 0.25 + (areaW - w * page.fit) / 2;
        page.top = 0.25 + (areaH - h * page.fit) / 2;
    }
}

// A word in inches of the job's own page.
Word InDesign(const Page& page, const Word& w) {
    auto x = [&](double v) { return (v - page.left) / page.fit; };
    auto y = [&](double v) { return (v - page.top) / page.fit; };
    return {w.text, x(w.x), y(w.y), x(w.right), y(w.bottom)};
}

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
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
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
        Globals::OwnerName = Long("Maximiliane Friederike von Hohenzollern-Sigmaringen", 255);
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
        double pageWidth, pageHeight;   // the page it lays out, inches
        std::vector<int> captions;   // the texts of its captions and heads, read whole
        // Prints the job and gives the column edges it drew (inches across), if any, and
        // where on which pages they hold.
        std::function<Columns(platform::PrinterSurface&)> print;
    };
    // The log book's captions, 6300 to 6343, but the dive number that the form has not.
    static std::vector<int> LogBookCaptions(int without) {
        std::vector<int> out;
        for (int n = 6300; n <= 6343; ++n)
            if (n != without) out.push_back(n);
        return out;
    }
    static std::vector<Job> Jobs() {
        return {
            {"dive sheet", false, 8.5, 11, {226, 451, 316, 376, 204, 452, 382, 217, 667, 479, 397, 471, 407, 216, 398, 399,
                                   212, 218, 203, 712, 699, 171, 610, 536, 249, 625, 125, 632},
             [](platform::PrinterSurface& s) {
                 printing::PrintFrm f(s);
                 f.PrintNORM();
                 // The column rule of the first two pages; continuation pages are whole.
                 return Columns{{4.5}, 0, 0, 10.25, 2};
             }},
            {"sample table", true, 11, 8.5, {205, 667, 194}, [](platform::PrinterSurface& s) {
                 printing::PrintDetailsModule m(s);
                 m.PrintDetails();
                 return Columns{m.DetailsColumnEnd, m.FirstTableTopY, m.DetailsHeaderBottomY, m.DetailsBottomY};
             }},
            {"dives list", true, 11, 8.5, {227, 448, 375, 172, 664, 453, 523, 382, 217, 397, 667, 471, 550, 407, 212, 218},
             [](platform::PrinterSurface& s) {
                 printing::PrintDivesListModule m(s);
                 m.PrintDivesList();
                 return Columns{std::vector<double>(m.ListColumnX.begin() + 2, m.ListColumnX.end()), m.ListTableTopY,
                                m.ListTableTopY, m.ListBottom};
             }},
            {"personal page", false, 8.5, 11, {458, 414, 109, 110, 140, 540, 618, 165, 459, 247, 401, 462, 353, 131, 115, 145,
                                      710, 755, 172, 756, 757, 759, 758}, [](platform::PrinterSurface& s) {
                 printing::PrintPersonalModule m(s);
                 m.PrintPersonal();
                 return Columns{};
             }},
            {"log book A5", false, 7560 / 1440.0, 11625 / 1440.0, LogBookCaptions(6343), [](platform::PrinterSurface& s) {
                 printing::A5_Form f(s);
                 f.PrintLogBook();
                 return Columns{};
             }},
            {"log book Letter", true, 11, 8, LogBookCaptions(6301), [](platform::PrinterSurface& s) {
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


// Every word inside the paper's printable area, no word of the table (edges and rows in
// inches of the job's own page) across a column edge, no two words on top of each other.
void ExpectWordsPlaced(const std::vector<Page>& pages, const std::vector<double>& edges, double firstTop, double top,
                       double bottom, int lastPage, int* checked = nullptr) {
    for (std::size_t n = 0; n < pages.size(); ++n) {
        const Page& page = pages[n];
        for (std::size_t i = 0; i < page.words.size(); ++i) {
            const Word& w = page.words[i];
            if (checked) ++*checked;
            // Inside the paper's printable area (a quarter of an inch all round).
            EXPECT_TRUE(w.x >= 0.25 && w.right <= page.width - 0.25 && w.y >= 0.25 && w.bottom <= page.height - 0.25)
                << "page " << n + 1 << ": " << w.text.toStdString() << " at " << w.x << "," << w.y << "-" << w.right
                << "," << w.bottom;
            // A word of the table that starts in a column ends in it.
            const double tableTop = n == 0 ? firstTop : top;
            const Word d = InDesign(page, w);
            const bool inTable = int(n) < lastPage && d.y >= tableTop && d.bottom <= bottom;
            for (double edge : inTable ? edges : std::vector<double>{})
                EXPECT_FALSE(d.x < edge - 0.01 && d.right > edge + 0.02)
                    << "page " << n + 1 << ": " << w.text.toStdString() << " crosses " << edge;
            for (std::size_t j = i + 1; j < page.words.size(); ++j)
                EXPECT_FALSE(Overlap(w, page.words[j]))
                    << "page " << n + 1 << ": " << w.text.toStdString() << " over " << page.words[j].text.toStdString();
        }
    }
}

// A word as it is compared: ligatures as their letters, without the colon that ends a
// label.
QString Bare(QString word) {
    word = word.normalized(QString::NormalizationForm_KC);
    while (!word.isEmpty() && (word.back() == u':' || word.back() == u'\uFF1A')) word.chop(1);
    return word;
}

// The words of a text: parted at every blank, a no-break one too.
QStringList WordsOf(const QString& text) {
    static const QRegularExpression blanks("[\\s\\x{00A0}\\x{202F}]+");
    return text.split(blanks, Qt::SkipEmptyParts);
}

// Every word of each text appears whole among the words of the first page (a word cut
// with an ellipsis or broken over two lines does not). Japanese and Chinese, which the
// PDF's text does not part at blanks, are looked for in the page's text.
void ExpectCaptionsWhole(const Page& page, const std::vector<int>& texts) {
    QSet<QString> words;
    QString joined;
    for (const Word& w : page.words) {
        for (const QString& part : WordsOf(w.text)) words.insert(Bare(part));
        joined += Bare(w.text);
    }
    for (int n : texts) {
        for (const QString& word : WordsOf(GetText(n))) {
            const QString bare = Bare(word);
            if (bare.isEmpty()) continue;
            bool latin = true;
            for (QChar c : bare) latin = latin && c.unicode() < 0x2E80;
            EXPECT_TRUE(latin ? words.contains(bare) : joined.contains(bare))
                << "text " << n << " \"" << GetText(n).toStdString() << "\": " << bare.toStdString();
        }
    }
}

TEST_F(PrintFit, EveryJobFitsItsPaperAndColumnsInSixLanguages) {
    const int id = FillLog();
    MakeCurrent(id);
    struct Language {
        int id;
        QString code;
        int unitFlag;   // German and Japanese pages metric, the others imperial
    };
    for (const Language& language : {Language{1, "en", 1}, {2, "de", 0}, {4, "fr", 0}, {6, "tr", 1}, {7, "ja", 0}, {8, "zh", 1}}) {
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
            std::vector<Page> pages = Words(path);
            ASSERT_FALSE(pages.empty());
            Place(pages, job.pageWidth, job.pageHeight);
            int checked = 0;
            ExpectWordsPlaced(pages, columns.edges, columns.firstTop, columns.top, columns.bottom, columns.lastPage,
                              &checked);
            ExpectCaptionsWhole(pages[0], job.captions);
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

struct Language {
    int id;
    const char* code;
    int unitFlag;
};
constexpr Language kLanguages[] = {{1, "en", 1}, {2, "de", 0}, {4, "fr", 0}, {6, "tr", 1}, {7, "ja", 0}, {8, "zh", 1}};

// The pages of a PDF rendered in grey at dpi dots per inch, one image a page.
std::vector<QImage> Renderings(const QString& pdf, const QString& stem, int dpi) {
    QProcess p;
    p.start("pdftoppm", {"-r", QString::number(dpi), "-gray", "-png", pdf, stem});
    p.waitForFinished(60000);
    std::vector<QImage> out;
    const QFileInfo info(stem);
    QStringList files = info.dir().entryList({info.fileName() + "-*.png"}, QDir::Files, QDir::Name);
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const QString& f : files) {
        out.push_back(QImage(info.dir().filePath(f)).convertToFormat(QImage::Format_Grayscale8));
        QFile::remove(info.dir().filePath(f));
    }
    return out;
}

// Every job on A4, A5, Letter and Legal, portrait and landscape, in two languages: the
// document's pages are that paper turned that way; every word, and every inked pixel of
// rules, boxes and curves too, lies inside the printable area 0.25 in from each edge;
// and the page the job lays out stands on it whole, scaled down only as far as the area
// needs and centred: each word where it stands on the job's own paper, at that scale.
TEST_F(PrintFit, EveryJobPrintsInsideThePrintableAreaOfEveryPaperAndOrientation) {
    MakeCurrent(FillLog());
    struct Paper {
        QPageSize::PageSizeId id;
        double width, height;   // inches, portrait
    };
    const Paper papers[] = {{QPageSize::Letter, 8.5, 11}, {QPageSize::A4, 210 / 25.4, 297 / 25.4},
                            {QPageSize::A5, 148 / 25.4, 210 / 25.4}, {QPageSize::Legal, 8.5, 14}};
    constexpr int kDpi = 30;
    for (const Language& language : {Language{1, "en", 1}, Language{7, "ja", 0}}) {
        Globals::UILanguageID = std::int16_t(language.id);
        Globals::UnitFlag = std::uint8_t(language.unitFlag);
        for (const Job& job : Jobs()) {
            std::vector<Page> reference;   // on Letter, turned as the job's own page
            for (bool landscape : {job.landscape, !job.landscape}) {
                for (const Paper& paper : papers) {
                    const QString name = QString("%1, %2, %3, %4")
                                             .arg(job.name, QPageSize::name(paper.id),
                                                  landscape ? "landscape" : "portrait", language.code);
                    SCOPED_TRACE(name.toStdString());
                    const QString path = dir.filePath("paper.pdf");
                    platform::PrinterTarget target;
                    target.pdfPath = path;
                    target.landscape = landscape;
                    target.paper = QPageSize(paper.id);
                    ASSERT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) { job.print(s); }));
                    std::vector<Page> pages = Words(path);
                    ASSERT_FALSE(pages.empty());
                    Place(pages, job.pageWidth, job.pageHeight);
                    const double w = landscape ? paper.height : paper.width, h = landscape ? paper.width : paper.height;
                    for (std::size_t n = 0; n < pages.size(); ++n) {
                        const Page& page = pages[n];
                        EXPECT_NEAR(page.width, w, 0.02);
                        EXPECT_NEAR(page.height, h, 0.02);
                        for (const Word& word : page.words)
                            EXPECT_TRUE(word.x >= 0.25 && word.y >= 0.25 && word.right <= w - 0.25 &&
                                        word.bottom <= h - 0.25)
                                << "page " << n + 1 << ": " << word.text.toStdString() << " at " << word.x << ","
                                << word.y << "-" << word.right << "," << word.bottom;
                    }
                    // Rules, boxes, curves and text alike: no ink in the margins (the last
                    // pixel before the area's edge may catch the edge of a mark on it).
                    const std::vector<QImage> images = Renderings(path, dir.filePath("paper"), kDpi);
                    ASSERT_EQ(images.size(), pages.size());
                    const int band = int(0.25 * kDpi) - 1;
                    for (std::size_t n = 0; n < images.size(); ++n) {
                        const QImage& image = images[n];
                        int inked = 0, firstX = -1, firstY = -1;
                        for (int y = 0; y < image.height(); ++y) {
                            const uchar* row = image.constScanLine(y);
                            for (int x = 0; x < image.width(); ++x) {
                                const bool margin = x < band || y < band || x >= image.width() - band ||
                                                    y >= image.height() - band;
                                if (margin && row[x] < 200) {
                                    if (!inked++) firstX = x, firstY = y;
                                }
                            }
                        }
                        EXPECT_EQ(inked, 0) << "page " << n + 1 << ": ink in the margin, first at pixel " << firstX
                                            << "," << firstY;
                    }
                    // The same words at the same places of the job's own page (the PDF's
                    // reading order of them may differ).
                    if (reference.empty()) {
                        reference = pages;
                        continue;
                    }
                    ASSERT_EQ(pages.size(), reference.size());
                    for (std::size_t n = 0; n < pages.size(); ++n) {
                        EXPECT_EQ(pages[n].words.size(), reference[n].words.size()) << "page " << n + 1;
                        std::vector<bool> used(reference[n].words.size());
                        for (const Word& onPaper : pages[n].words) {
                            const Word a = InDesign(pages[n], onPaper);
                            bool found = false;
                            for (std::size_t i = 0; i < used.size() && !found; ++i) {
                                const Word b = InDesign(reference[n], reference[n].words[i]);
                                found = !used[i] && a.text == b.text && std::abs(a.x - b.x) < 0.04 &&
                                        std::abs(a.y - b.y) < 0.04 && std::abs(a.right - b.right) < 0.04;
                                if (found) used[i] = true;
                            }
                            EXPECT_TRUE(found) << "page " << n + 1 << ": " << a.text.toStdString() << " at " << a.x
                                               << "," << a.y << " of the job's page, not there on Letter";
                        }
                    }
                }
            }
        }
    }
}


// One value far longer than its column holds, in one column of the dives list at a
// time: it wraps or is cut in its own column, the heads and the other dives' values
// read whole, and the spare width of the page goes to a long location, not to the
// empty last column.
TEST_F(PrintFit, OneOverLongValueStaysInItsOwnDivesListColumn) {
    const QString words = Long("Unterwasserwelt Rotes Meer Nordküste", 2000);
    const QString digits = Long("1234567890", 2000).remove(' ');
    struct Case {
        const char* column;
        std::function<void()> fill;
    };
    const Case cases[] = {
        {"model", [&] {
             log->Execute("UPDATE DC_PROPERTIES SET MODELNAME = ? WHERE MODELID = 6877", {words});
             AddDive({{"MODELID", 6877}});
         }},
        {"serial", [&] { AddDive({{"MODELSERNO", "SN" + digits}}); }},
        {"lifetime number", [&] { AddDive({{"LIFETIMEDIVENO", "N" + digits}}); }},
        {"time", [&] { AddDive({{"DIVETIME", "14:32" + digits}}); }},
        {"location", [&] {
             AddDive({{"LOCID", Insert("LOCATIONS", {{"LOCATIONNAME", Long("Unterwasserwelt Rotes Meer", 255)}})}});
         }},
        {"site", [&] { AddDive({{"SITEID", Insert("DIVESITES", {{"DIVESITE", words}})}}); }},
        {"surface interval", [&] { AddDive({{"STIME", digits}}); }},
    };
    const std::vector<int> heads = {375, 172, 664, 453, 523, 382, 217, 397, 667, 471, 550, 407, 212, 218};
    for (const Case& c : cases) {
        log->Execute("DELETE FROM DIVEDATA");
        AddDive({{"MODELSERNO", 4711}, {"STIME", "01:10"}});
        c.fill();
        for (const Language& language : kLanguages) {
            SCOPED_TRACE(QString("%1, %2").arg(c.column, language.code).toStdString());
            Globals::UILanguageID = std::int16_t(language.id);
            Globals::UnitFlag = std::uint8_t(language.unitFlag);
            const QString path = dir.filePath("list.pdf");
            platform::PrinterTarget target;
            target.pdfPath = path;
            target.landscape = true;
            std::array<double, 15> x{};
            double fontSize = 0, right = 0, tableTop = 0, bottom = 0;
            ASSERT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
                printing::PrintDivesListModule m(s);
                m.PrintDivesList();
                x = m.ListColumnX;
                fontSize = m.ListFontSize;
                right = m.ListRight;
                tableTop = m.ListTableTopY;
                bottom = m.ListBottom;
            }));
            std::vector<Page> pages = Words(path);
            ASSERT_FALSE(pages.empty());
            Place(pages, 11, 8.5);
            ExpectWordsPlaced(pages, std::vector<double>(x.begin() + 2, x.end()), tableTop, tableTop, bottom, 1000);
            ExpectCaptionsWhole(pages[0], heads);
            // The ordinary dive keeps its values whole, in a readable size.
            QSet<QString> printed;
            for (const Word& w : pages[0].words) printed.insert(w.text);
            for (const char* value : {"TQ02", "4711", "min.", "01:10", "N/A"}) EXPECT_TRUE(printed.contains(value)) << value;
            EXPECT_TRUE(printed.contains(language.unitFlag ? "03/15/2012" : "15/03/2012"));
            EXPECT_GE(fontSize, 6.0);
            if (QString(c.column) == "location") {
                EXPECT_GT(x[7] - x[6], 1.5);
                EXPECT_GT(x[7] - x[6], 2 * (right - x[14]));
            }
        }
    }
}

// Right-to-left names (Hebrew, Arabic, with a long one that wraps) keep the margin of
// their cell from both rules, as the left-to-right names beside them do.
TEST_F(PrintFit, RightToLeftTextKeepsItsCellsMarginInTheDivesList) {
    const QString hebrew = QString::fromUtf8("חוף האלמוגים");
    const QString arabic = QString::fromUtf8("الحديقة المرجانية");
    const QString longHebrew = Long(QString::fromUtf8("שונית האלמוגים הגדולה של אילת"), 120);
    log->Execute("UPDATE DC_PROPERTIES SET MODELNAME = ? WHERE MODELID = 6877", {QString::fromUtf8("מחשב צלילה")});
    AddDive({{"LOCID", Insert("LOCATIONS", {{"LOCATIONNAME", "Blue Hole"}})},
             {"SITEID", Insert("DIVESITES", {{"DIVESITE", "Coral Garden"}})}});
    AddDive({{"MODELID", 6877}, {"LOCID", Insert("LOCATIONS", {{"LOCATIONNAME", hebrew}})},
             {"SITEID", Insert("DIVESITES", {{"DIVESITE", arabic}})}});
    AddDive({{"LOCID", Insert("LOCATIONS", {{"LOCATIONNAME", longHebrew}})},
             {"SITEID", Insert("DIVESITES", {{"DIVESITE", Long("Coral Garden North Wall", 120)}})}});
    const QString path = dir.filePath("rtl.pdf");
    platform::PrinterTarget target;
    target.pdfPath = path;
    target.landscape = true;
    std::array<double, 15> x{};
    double right = 0, tableTop = 0;
    ASSERT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) {
        printing::PrintDivesListModule m(s);
        m.PrintDivesList();
        x = m.ListColumnX;
        right = m.ListRight;
        tableTop = m.ListTableTopY;
    }));
    std::vector<Page> pages = Words(path);
    ASSERT_FALSE(pages.empty());
    Place(pages, 11, 8.5);
    // Per column, the least gap from each rule of the words of left-to-right and of
    // right-to-left texts below the heads.
    struct Gaps {
        double left = 99, right = 99;
    };
    const auto rtl = [](const QString& w) {
        for (const QChar c : w)
            if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) return true;
        return false;
    };
    std::map<int, std::pair<Gaps, Gaps>> gaps;   // column -> (left-to-right, right-to-left)
    for (const Word& onPaper : pages[0].words) {
        const Word w = InDesign(pages[0], onPaper);
        if (w.y < tableTop + 0.3) continue;
        for (int k = 1; k <= 14; ++k) {
            const double end = k < 14 ? x[std::size_t(k + 1)] : right;
            if (w.x < x[std::size_t(k)] - 0.01 || w.right > end + 0.01) continue;
            Gaps& g = rtl(w.text) ? gaps[k].second : gaps[k].first;
            g.left = std::min(g.left, w.x - x[std::size_t(k)]);
            g.right = std::min(g.right, end - w.right);
        }
    }
    // Model, location and site hold both kinds.
    for (const int k : {4, 6, 7}) {
        SCOPED_TRACE(k);
        const auto& [ltr, rtlGaps] = gaps[k];
        ASSERT_LT(ltr.left, 99);
        ASSERT_LT(rtlGaps.left, 99) << "no right-to-left word in column " << k;
        EXPECT_GT(ltr.left, 0.02);
        EXPECT_NEAR(rtlGaps.left, ltr.left, 0.02);
        EXPECT_GT(rtlGaps.right, 0.02);
    }
}

// The question names each character's writing in the diver's language, one line per
// writing with its codes and the first text it stood in.
TEST_F(PrintFit, TheMissingFontQuestionNamesEachWritingInEveryLanguage) {
    const struct {
        const char* character;
        int writing;
    } cases[] = {{"س", 6932}, {"ש", 6933}, {"ก", 6934}, {"न", 6935}, {"த", 6935}, {"한", 6936}, {"日", 6937},
                 {"か", 6937}, {"\U0001F420", 6938}, {"\U0001F44D\U0001F3FD", 6938}, {"ሰ", 6939}, {"Ꭰ", 6940},
                 {"a\u0301", 6940}};
    for (int language = 1; language <= 8; ++language) {
        Globals::UILanguageID = std::int16_t(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(QString("%1 in language %2").arg(QString::fromUtf8(c.character)).arg(language).toStdString());
            EXPECT_EQ(Global_Functions::WritingName(QString::fromUtf8(c.character)), GetText(c.writing));
        }
        const QString said = Global_Functions::UndrawableQuestionText(
            {{QString::fromUtf8("ሰ"), QString::fromUtf8("Buddy ሰላም")}, {QString::fromUtf8("ก"), QStringLiteral("Site")},
             {QString::fromUtf8("ላ"), QString::fromUtf8("Buddy ሰላም")}});
        EXPECT_TRUE(said.contains(GetText(6931).arg(GetText(6939), QStringLiteral("U+1230, U+120B"),
                                                    QString::fromUtf8("Buddy ሰላም"))))
            << said.toStdString();
        EXPECT_TRUE(said.contains(GetText(6931).arg(GetText(6934), QStringLiteral("U+0E01"), QStringLiteral("Site"))));
        if (language > 1) {
            Globals::UILanguageID = 1;
            const QString english = GetText(6930);
            Globals::UILanguageID = std::int16_t(language);
            EXPECT_NE(GetText(6930), english);
        }
    }
}

// Emoji (with a skin tone and a joined family), letters with combining accents and
// right-to-left names in every list and on the dive sheet: the PDF's text holds no
// replacement character, and every name comes back as it was stored. A character that
// no font of this computer draws is asked about first (and printed when the diver says
// Yes); the names the fonts can draw come back whole.
TEST_F(PrintFit, EmojiAccentsAndRightToLeftNamesComeBackAsStoredFromEveryJob) {
    const QStringList names = {QString::fromUtf8("Reef \U0001F420 fish \U0001F44D\U0001F3FD"),
                               QString::fromUtf8("Zoe\u0308 Pen\u0303a"),
                               QString::fromUtf8("חוף האלמוגים"), QString::fromUtf8("الحديقة المرجانية"),
                               QString::fromUtf8("Family \U0001F468\u200D\U0001F469\u200D\U0001F467 reef"),
                               QString::fromUtf8("Wreck \u2693 sun \u2600\uFE0F plane \u2708")};
    // A text as it is compared: ligatures and Arabic's shaped forms as their letters,
    // without the direction marks, joiners and variation selectors that leave no ink,
    // blanks made one.
    const auto compared = [](QString text) {
        text = text.normalized(QString::NormalizationForm_KC);
        text.remove(QRegularExpression(QStringLiteral("[\\x{FE00}-\\x{FE0F}\\x{200B}-\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
        return text.simplified();
    };
    const int id = FillLog();
    const QFont face(QStringLiteral("Arial"));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // In every field the jobs print a name from: the owner, the buddy, the location,
        // the site and the resort.
        Globals::OwnerName = name;
        log->Execute("UPDATE USERINFO SET NAME = ?", {name});
        log->Execute("UPDATE LOCATIONS SET LOCATIONNAME = ?", {name});
        log->Execute("UPDATE DIVESITES SET DIVESITE = ?", {name});
        log->Execute("UPDATE DIVEDATA SET RESORT = ?", {name});
        MakeCurrent(id);
        bool drawable = true;
        for (const uint u : name.toUcs4()) drawable = drawable && platform::CanDraw(face, QString::fromUcs4(reinterpret_cast<const char32_t*>(&u), 1));
        for (const Job& job : Jobs()) {
            SCOPED_TRACE(job.name);
            platform::PrinterTarget target;
            target.pdfPath = dir.filePath(QString("%1 marks.pdf").arg(job.name));
            target.landscape = job.landscape;
            dialogs.dialogs.clear();
            // Without a font for it, the job asks first; Yes prints it all the same.
            if (!drawable) dialogs.dialogs.ThenClick(0);
            ASSERT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) { job.print(s); }));
            EXPECT_EQ(dialogs.dialogs.asked().size(), drawable ? 0u : 1u);
            const QString text = Output("pdftotext", {target.pdfPath, "-"});
            EXPECT_FALSE(text.contains(QChar(0xFFFD))) << text.toStdString();
            // The PDF's text layer names only characters of the first 65,536 (Qt's PDF
            // writer maps no others back to their text): an emoji beyond them is drawn
            // but reads back as nothing, never as a replacement character, and what
            // stands around it comes back whole.
            QString readable;
            for (const uint u : name.toUcs4()) {
                if (u < 0x10000) readable += QChar(char16_t(u));
            }
            if (drawable) {
                EXPECT_TRUE(compared(text).contains(compared(readable))) << text.toStdString();
            }
        }
    }
}

// What a diver looks for on a page is printed whole in every language: the serial
// number after a 50-character model name, a 20-digit certification number, and a dive
// imported from a DL7 file named as imported, not as downloaded.
TEST_F(PrintFit, SerialAndCertificationNumbersReadWholeAndAnImportIsNamedAsSuch) {
    log->Execute("UPDATE DC_PROPERTIES SET MODELNAME = ? WHERE MODELID = 6877",
                 {Long("Tauchcomputer Großglockner", 50)});
    const int downloaded = AddDive({{"MODELID", 6877}, {"MODELSERNO", 987654321}});
    const int imported = AddDive({{"MODELID", 6782}, {"DATATYPE", 8}, {"PSIGROUPIN", "Q"}, {"PSIGROUPOUT", "S"}, {"N1", 20}});
    Insert("USERINFO", {{"USERTYPE", 1}, {"NAME", "Mara Lindqvist"}});
    Insert("LICENSES", {{"USERID", 0}, {"DATES", "2001/05/06"}, {"LEVELS", "Rescue"}, {"AGENCY", "Agency"},
                        {"CERTNO", "12345678901234567890"}, {"INSTRUCTOR", "Ola"}});
    auto sheetText = [&](int dive) {
        MakeCurrent(dive);
        const QString path = dir.filePath("sheet.pdf");
        EXPECT_TRUE(PrintSheet(path));
        return Output("pdftotext", {path, "-"}).normalized(QString::NormalizationForm_KC);
    };
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        Globals::UILanguageID = std::int16_t(language.id);
        const QString sheet = sheetText(downloaded);
        EXPECT_TRUE(sheet.contains(QRegularExpression("S/N:\\s+987654321"))) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains(GetText(451)));
        const QString dl7 = sheetText(imported);
        // The source row says where the dive came from, as the data-type row does.
        EXPECT_FALSE(dl7.contains(GetText(451))) << dl7.toStdString();
        EXPECT_TRUE(dl7.contains(GetText(791) + ":")) << dl7.toStdString();
        EXPECT_GE(dl7.count(GetText(791)), 2) << dl7.toStdString();   // and the data-type row, whole

        const QString path = dir.filePath("personal.pdf");
        platform::PrinterTarget target;
        target.pdfPath = path;
        ASSERT_TRUE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) {
            printing::PrintPersonalModule m(s);
            m.PrintPersonal();
        }));
        QSet<QString> words;
        const std::vector<Page> pages = Words(path);
        ASSERT_FALSE(pages.empty());
        for (const Word& w : pages[0].words) words.insert(w.text);
        EXPECT_TRUE(words.contains("12345678901234567890")) << QStringList(words.values()).join(' ').toStdString();
    }
}

// Japanese and Chinese printing on a computer without the CJK font: the diver is told
// in words, in English too, before the printer is asked for, and nothing is printed.
TEST_F(PrintFit, WithoutTheCjkFontJapaneseAndChinesePrintingSaysWhy) {
    constexpr const char* kChild = "TYDRA_NO_CJK_FONT_CHILD";
    if (!qEnvironmentVariableIsSet(kChild)) {
        // Again in a child process whose font configuration knows only faces without CJK
        // characters (DejaVu, which fontconfig brings, and the segment faces of deps.sh).
        const QString config = dir.filePath("fonts.conf");
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                               "<dir>/usr/share/fonts/truetype/dejavu</dir><dir>/usr/share/fonts/truetype/dseg</dir>"
                               "<cachedir>%1</cachedir></fontconfig>")
                    .arg(dir.filePath("font-cache"))
                    .toUtf8());
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChild, "1");
        env.insert("FONTCONFIG_FILE", config);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=PrintFit.WithoutTheCjkFontJapaneseAndChinesePrintingSaysWhy"});
        ASSERT_TRUE(child.waitForFinished(110000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    ASSERT_TRUE(Global_Functions::CjkFontFamily().isEmpty()) << "the child still sees a CJK font";
    MakeCurrent(AddDive());
    for (int language : {7, 8}) {
        SCOPED_TRACE(language);
        Globals::UILanguageID = std::int16_t(language);
        dialogs.dialogs.clear();
        EXPECT_FALSE(printing::PrintDivesListJob());
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        const QString said = dialogs.dialogs.asked()[0].request.text;
        EXPECT_NE(dialogs.dialogs.asked()[0].request.kind, platform::DialogKind::Printer);
        EXPECT_TRUE(said.contains(GetText(6600))) << said.toStdString();
        Globals::UILanguageID = 1;
        EXPECT_TRUE(said.contains(GetText(6600))) << said.toStdString();
        Globals::UILanguageID = std::int16_t(language);
        // A job started some other way ends the same way, without a file.
        dialogs.dialogs.clear();
        platform::PrinterTarget target;
        target.pdfPath = dir.filePath("cjk.pdf");
        EXPECT_FALSE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) { s.Print("x", true); }));
        EXPECT_FALSE(QFile::exists(target.pdfPath));
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.contains(GetText(6600)));
    }
    // Other languages print as before.
    Globals::UILanguageID = 2;
    platform::PrinterTarget target;
    target.pdfPath = dir.filePath("de.pdf");
    EXPECT_TRUE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) { s.Print("x", true); }));
    // A Japanese name in an English job would print as empty boxes: said before the job,
    // and No leaves no file.
    Globals::UILanguageID = 1;
    dialogs.dialogs.clear();
    dialogs.dialogs.ThenClick(1);
    target.pdfPath = dir.filePath("en.pdf");
    EXPECT_FALSE(printing::RunPrintJob(target, [](platform::PrinterSurface& s) {
        s.SetFontName(QStringLiteral("Arial"));
        s.Print(QString::fromUtf8("Buddy: 山田 花子"), true);
    }));
    EXPECT_FALSE(QFile::exists(target.pdfPath));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.contains(GetText(6937)));
    EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.contains(QString::fromUtf8("Buddy: 山田 花子")));
}

// A name in a writing that no font of this computer has: every job says so before
// anything leaves, in the diver's language, naming the characters, their writing and
// the text; Return and No print nothing, Yes prints. A name in writings the fonts have
// (Hebrew, Japanese, accents) prints without a word.
TEST_F(PrintFit, EveryJobSaysBeforePrintingWhichCharactersNoFontDraws) {
    // Ethiopic: neither DejaVu nor the CJK font has it.
    const QString missing = QString::fromUtf8("ተስፋዬ");
    ASSERT_FALSE(platform::CanDraw(QFont(QStringLiteral("Arial")), missing.left(1)))
        << "this computer has a font for Ethiopic: the test needs a writing it lacks";
    const QString held = QString::fromUtf8("Zoë שלום 潜水");
    const auto name = [&](const QString& text) {
        Globals::OwnerName = text;
        log->Execute("UPDATE USERINFO SET NAME = ?", {text});
        log->Execute("UPDATE LOCATIONS SET LOCATIONNAME = ?", {text});
        log->Execute("UPDATE DIVESITES SET DIVESITE = ?", {text});
        log->Execute("UPDATE DIVEDATA SET RESORT = ?", {text});
    };
    const int id = FillLog();
    MakeCurrent(id);
    for (const Job& job : Jobs()) {
        for (const int language : {1, 2, 7}) {
            SCOPED_TRACE(QString("%1, language %2").arg(job.name).arg(language).toStdString());
            Globals::UILanguageID = std::int16_t(language);
            platform::PrinterTarget target;
            target.pdfPath = dir.filePath(QString("%1 %2.pdf").arg(job.name).arg(language));
            target.landscape = job.landscape;
            name(QStringLiteral("Tesfaye ") + missing);
            // No, then Return: nothing is put in place.
            for (const int key : {0, int(Qt::Key_Return)}) {
                dialogs.dialogs.clear();
                testsupport::ScriptedAnswer answer;
                answer.button = key ? -1 : 1;   // the box's second button: No
                answer.key = key;
                dialogs.dialogs.Then(answer);
                EXPECT_FALSE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) { job.print(s); }));
                EXPECT_FALSE(QFile::exists(target.pdfPath));
                ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
                const QString said = dialogs.dialogs.asked()[0].request.text;
                EXPECT_TRUE(said.startsWith(GetText(6930).section(QStringLiteral("%1"), 0, 0))) << said.toStdString();
                EXPECT_TRUE(said.contains(GetText(6939))) << said.toStdString();   // Ethiopic
                EXPECT_TRUE(said.contains(QStringLiteral("U+%1").arg(QString::number(missing[0].unicode(), 16).toUpper())))
                    << said.toStdString();
                EXPECT_TRUE(said.contains(missing.left(1))) << said.toStdString();   // the text it stands in
            }
            // Yes: the job prints, and the name is there as stored.
            dialogs.dialogs.clear();
            dialogs.dialogs.ThenClick(0);   // Yes
            EXPECT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) { job.print(s); }));
            EXPECT_EQ(dialogs.dialogs.asked().size(), 1u);
            ASSERT_TRUE(QFile::exists(target.pdfPath));
            QFile::remove(target.pdfPath);
            // Writings the fonts have: no question.
            name(held);
            dialogs.dialogs.clear();
            EXPECT_TRUE(printing::RunPrintJob(target, [&](platform::PrinterSurface& s) { job.print(s); }));
            EXPECT_TRUE(dialogs.dialogs.asked().empty()) << dialogs.dialogs.askedTexts().join(" | ").toStdString();
            EXPECT_TRUE(QFile::exists(target.pdfPath));
            QFile::remove(target.pdfPath);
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
    std::vector<Page> pages = Words(path);
    ASSERT_GE(pages.size(), 2u);
    Place(pages, 11, 8.5);
    QStringList numbers;
    for (const Page& page : pages) {
        for (const Word& onPaper : page.words) {
            const Word w = InDesign(page, onPaper);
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

// Padding blanks take no room; a cut keeps a tail that must be read; whole words wrap
// only at blanks, a closing mark stays with its word.
TEST(FitText, PaddingTailsAndWholeWords) {
    FixedSurface s;   // 0.125 per character
    const QChar e(Global_Functions::kEllipsis);
    // " Ort" is 0.5 wide: it fits a 0.6 column without its nineteen blanks.
    EXPECT_EQ(Global_Functions::CutToWidth(s, " Ort" + QString(19, ' '), 0.6), " Ort");
    EXPECT_EQ(Global_Functions::CutToWidth(s, " Location" + QString(19, ' '), 0.6), QString(" Lo") + e);
    EXPECT_EQ(Global_Functions::FitText(s, "abc     ", {0.5, 1, 0}).lines, QStringList{"abc"});
    struct Case {
        const char* text;
        Global_Functions::FitBox box;
        QStringList expected;
    };
    Global_Functions::FitBox tail{1.5, 1, 0};
    tail.keepTail = 7;   // ", S/N 5"
    Global_Functions::FitBox twoLinesTail{1.5, 2, 0};
    twoLinesTail.keepTail = 7;
    Global_Functions::FitBox whole{1.2, 3, 0};
    whole.wholeWords = true;
    const Case cases[] = {
        {"Tauchcomputer, S/N 5", tail, {QString("Tauc") + e + ", S/N 5"}},
        {"Name Name Name Name Name - List", twoLinesTail, {"Name Name", QString("Name") + e + " - List"}},
        {"Site de plongée :", whole, {"Site de", "plongée :"}},
        // Chinese and Japanese break between their characters, never before a closing mark.
        {"之前水面间隔（时:分）", whole, {"之前水面间隔", "（时:分）"}},
        // A word wider than the box cannot stay whole: it is broken and cut as before.
        {"Tauchgangnummer", whole, {"Tauchgang", "nummer"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Global_Functions::FitText(s, c.text, c.box).lines, c.expected) << c.text;
}

// A caption in a room whose width depends on how many lines it takes: the fewest lines
// at the largest size, never a word broken, cut only when even the smallest size fails.
TEST(FitText, CaptionsTakeTheirRoomWhole) {
    class Scaled : public FixedSurface {
    public:
        float TextWidth(const QString& text) const override { return float(0.0125 * FontSize() * text.size()); }
        float TextHeight() const override { return float(0.025 * FontSize()); }
    };
    // At 8 points a character is 0.1 wide and a line 0.2 high.
    struct Case {
        const char* text;
        double oneLine, twoLines;   // the room across for one and for two lines (0: none)
        QStringList lines;
        double size;
        bool cut;
    };
    const Case cases[] = {
        {"In:", 0.5, 0, {"In:"}, 8, false},
        {"Entree :", 1.0, 0, {"Entree :"}, 8, false},                    // beside, into the room
        {"Site de plongee :", 1.0, 1.0, {"Site de", "plongee :"}, 8, false},   // below
        {"Ressac", 0.45, 0, {"Ressac"}, 6, false},                         // smaller, whole
        {"水面休息時間", 0.4, 0.4, {"水面休息", "時間"}, 8, false},             // between characters
        {"インストラクター", 0.5, 0.5, {"インストラクター"}, 5, false},         // a katakana word whole
        {"Brandungswelle", 0.5, 0, {QString("Brandun") + QChar(Global_Functions::kEllipsis)}, 4.5, true},
    };
    for (const Case& c : cases) {
        Scaled s;
        s.SetFontSize(8);
        auto room = [&](double height) {
            const double line = s.TextHeight();
            return height <= line * 1.01 ? c.oneLine : height <= 2 * line * 1.01 ? c.twoLines : 0.0;
        };
        const auto f = Global_Functions::FitIntoRoom(s, c.text, room, 4.5);
        EXPECT_EQ(f.lines, c.lines) << c.text;
        EXPECT_DOUBLE_EQ(f.size, c.size) << c.text;
        EXPECT_EQ(f.cut, c.cut) << c.text;
    }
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
