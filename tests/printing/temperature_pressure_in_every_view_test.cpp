// One dive's temperature and pressures, read from every place that shows them: the Dive
// view's boxes, the Queries grid, the printed dives list, the dive sheet, History's
// warmest dive, the log book page and the text export, in both unit systems. Each shows
// the same exact value at its own precision, rounded, never cut: 80 °F is 26.667 °C,
// 3000 psi 206.85 bar, 700 psi 48.265 bar, 2300 psi used 158.585 bar.
#include "diveeditor/dive_frm.h"
#include "printing/dive_sheet.h"
#include "printing/dives_list.h"
#include "printing/log_book.h"
#include "printing/print_output.h"
#include "printing/sample_table.h"
#include "queries/history_figures.h"
#include "queries/queries_frm.h"
#include "exchange/text_report.h"
#include "navigation/sac_extremes.h"
#include "platform/clock.h"

#include "every_view_fixture.h"
#include "../queries/query_fixture.h"

#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTreeView>

namespace {

using MDI_Module::Nav;

class TemperaturePressureInEveryView : public everyview::EveryViewFixture {
protected:
    void SetUp() override {
        EveryViewFixture::SetUp();
        if (HasFatalFailure()) return;
        id = querytest::InsertDive(*Globals::LogDB,
                                   {{"LIFETIMEDIVENO", 7}, {"DIVEDATE", "2024/03/10"}, {"DIVETIME", "09:00"},
                                    {"DIVENO", 1}, {"MODELID", 0}, {"DATATYPE", 0}, {"GAUGEDIVE", 0},
                                    {"MDEPTH", 60}, {"TDEPTH", 0}, {"BTIME", 45}, {"TEMP", 80},
                                    {"SPSI", 3000}, {"EPSI", 700}, {"SPSI2", 0}, {"EPSI2", 0}, {"SPSI3", 0},
                                    {"EPSI3", 0}, {"SPSI4", 0}, {"EPSI4", 0}});
        // A sample at 2:05 with the same temperature.
        for (const auto& sample : {std::map<QString, QVariant>{{"ORDNO", 1}, {"BTIME", 0}, {"DEPTH", 5}},
                                   std::map<QString, QVariant>{{"ORDNO", 2}, {"BTIME", 125}, {"DEPTH", 33},
                                                               {"NTIME", 600}, {"TEMP", 80}}}) {
            QStringList columns{"DIVEID"}, marks{"?"};
            QVariantList values{id};
            for (const auto& [column, value] : sample) {
                columns << column;
                marks << "?";
                values << value;
            }
            Globals::LogDB->Execute("INSERT INTO DIVEDETAILS (" + columns.join(',') + ") VALUES (" + marks.join(',') + ")",
                                    values);
        }
        Nav().CurrentDiveID = int(id);
        MDI_Module::OpenDivesCursor();
    }

    QString Pdf(const std::function<void(platform::PrinterSurface&)>& job, const QString& name) {
        return PdfText(job, root.path() + u'/' + name);
    }

    qint64 id = 0;
};

TEST_F(TemperaturePressureInEveryView, EveryViewPrintAndExportShowsOneTemperatureAndPressure) {
    struct Case {
        const char* units;
        const char* t, *p, *ps;   // unit words: temperature, pressure as printed and as the report writes it
        // The dive's values at each place's own precision.
        const char* temp1;        // a tenth (Dive view, dives list, dive sheet, text export)
        const char* temp0;        // whole degrees (Queries grid, History, log book)
        const char* start1, *end1, *used1;   // a tenth (Dive view, text export, dives list, dive sheet)
        const char* start0, *end0;           // whole (log book)
    };
    const Case cases[] = {
        {"Imperial", "F", "PSI", "PSI", "80", "80", "3000", "700", "2300", "3000", "700"},
        {"Metric", "C", "BAR", "BAR", "26.7", "27", "206.9", "48.3", "158.6", "207", "48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        const QString t = QString::fromLatin1(c.t), p = QString::fromLatin1(c.p);
        const QString temp1 = QString::fromLatin1(c.temp1), temp0 = QString::fromLatin1(c.temp0);
        Click(c.units);

        // The Dive view: its temperature box and tank 1's pressures.
        View("Dive");
        auto* dive = dynamic_cast<DiveFrm*>(frame->CurrentViewForm());
        ASSERT_NE(dive, nullptr);
        auto box = [dive](const char* name) {
            auto* b = dive->findChild<QLineEdit*>(QString::fromLatin1(name));
            return b ? b->text() : QStringLiteral("(no box)");
        };
        EXPECT_EQ(box("NewText3_22"), temp1);
        EXPECT_EQ(box("NewText3_6"), QString::fromLatin1(c.start1));
        EXPECT_EQ(box("NewText3_7"), QString::fromLatin1(c.end1));

        // The Queries grid: whole degrees.
        View("Queries");
        auto* q = dynamic_cast<QueriesFrm*>(frame->CurrentViewForm());
        ASSERT_NE(q, nullptr);
        q->Cmd->Select("Run");
        ASSERT_EQ(q->NewGrid->model()->rowCount(), 1);
        EXPECT_EQ(q->NewGrid->model()->index(0, 7).data().toString(), temp0 + u' ' + t);

        // The printed dives list: the temperature and the pressure used, to a tenth.
        const QString list = Pdf(
            [](platform::PrinterSurface& s) {
                printing::PrintDivesListModule job(s);
                job.PrintDivesList();
            },
            "list.pdf");
        EXPECT_TRUE(list.contains(temp1 + u' ' + t)) << list.toStdString();
        EXPECT_TRUE(list.contains(QString::fromLatin1(c.used1) + u' ' + p)) << list.toStdString();

        // The dive sheet: the same two.
        View("Dive");
        const QString sheet = Pdf(
            [](platform::PrinterSurface& s) {
                printing::PrintFrm form(s);
                form.PrintNORM();
            },
            "sheet.pdf");
        EXPECT_TRUE(sheet.contains(temp1 + u' ' + t)) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains(QString::fromLatin1(c.used1) + u' ' + p)) << sheet.toStdString();

        // The printed sample table: the dive's temperature in its header and the sample's,
        // both to a tenth.
        const QString samples = Pdf(
            [](platform::PrinterSurface& s) {
                printing::PrintDetailsModule job(s);
                job.PrintDetails();
            },
            "samples.pdf");
        EXPECT_GE(samples.count(temp1 + u' ' + t), 2) << samples.toStdString();

        // History's warmest dive: whole degrees.
        const auto history = queries::ReadHistory(*Globals::LogDB, platform::Clock::Current().Now().date(),
                                                  MDI_Module::ReadTankSacExtremes(*Globals::LogDB));
        EXPECT_EQ(queries::ExtremeTexts(history.extremes, Globals::UnitFlag)[3], temp0);

        // The log book page: whole numbers.
        std::array<QString, 30> book;
        Pdf(
            [&book](platform::PrinterSurface& s) {
                printing::A5_Form form(s);
                form.PrintLogBook();
                book = form.Label2;
            },
            "book.pdf");
        EXPECT_EQ(book[13], temp0);
        EXPECT_EQ(book[15], QString::fromLatin1(c.start0));
        EXPECT_EQ(book[16], QString::fromLatin1(c.end0));

        // The text export: a tenth, Str's own digits.
        exchange::ExportDiveValues values;
        exchange::ExportLines lines;
        exchange::ExportDiveDetails(*Globals::LogDB, id, QStringLiteral(","), values, lines);
        const QString report = lines.Text();
        EXPECT_TRUE(report.contains(": " + temp1 + u' ' + t + "\r\n")) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral(": %1 %2\r\n").arg(QString::fromLatin1(c.start1), QString::fromLatin1(c.ps))))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral(": %1 %2\r\n").arg(QString::fromLatin1(c.end1), QString::fromLatin1(c.ps))))
            << report.toStdString();
    }
}

// Every decimal number a print puts on the page uses the program language's one sign:
// a German page writes "26,7 C" beside "18,29 M" and "158,6 BAR", an English page the
// point in each. A date ("10.03.2024") is no decimal: more than one sign in a row.
TEST_F(TemperaturePressureInEveryView, EveryDecimalOnAPrintUsesTheLanguagesSign) {
    struct English {
        ~English() { Globals::UILanguageID = 1; }
    } afterwards;
    Click("Metric");
    View("Dive");
    static const QRegularExpression decimal(QStringLiteral("(?<![\\d.,])\\d+([.,])\\d+(?![\\d.,])"));
    using Job = std::function<void(platform::PrinterSurface&)>;
    const std::pair<const char*, Job> jobs[] = {
        {"dive sheet", [](platform::PrinterSurface& s) { printing::PrintFrm(s).PrintNORM(); }},
        {"dives list", [](platform::PrinterSurface& s) { printing::PrintDivesListModule(s).PrintDivesList(); }},
        {"sample table", [](platform::PrinterSurface& s) { printing::PrintDetailsModule(s).PrintDetails(); }},
        {"log book A5", [](platform::PrinterSurface& s) { printing::A5_Form(s).PrintLogBook(); }},
        {"log book Letter", [](platform::PrinterSurface& s) { printing::Letter_Form(s).PrintLogBook(); }},
    };
    for (const int language : {2, 1}) {
        Globals::UILanguageID = std::int16_t(language);
        const QChar sign = language == 2 ? u',' : u'.';
        for (const auto& [name, job] : jobs) {
            SCOPED_TRACE(std::string(name) + (language == 2 ? " German" : " English"));
            const QString page = Pdf(job, "signs.pdf");
            QStringList decimals;
            QSet<QChar> signs;
            for (auto it = decimal.globalMatch(page); it.hasNext();) {
                const auto m = it.next();
                decimals << m.captured(0);
                signs.insert(m.captured(1)[0]);
            }
            EXPECT_EQ(signs, QSet<QChar>{sign}) << decimals.join(u' ').toStdString() << "\n" << page.toStdString();
        }
        // The values a metric page writes with decimals, in the language's sign.
        const QString s = QString(sign);
        const QString sheet = Pdf(jobs[0].second, "sheet.pdf");
        EXPECT_TRUE(sheet.contains("26" + s + "7 C")) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains("158" + s + "6 BAR")) << sheet.toStdString();
        const QString list = Pdf(jobs[1].second, "list.pdf");
        EXPECT_TRUE(list.contains("26" + s + "7 C")) << list.toStdString();
        EXPECT_TRUE(list.contains("158" + s + "6 BAR")) << list.toStdString();
        std::array<QString, 30> book;
        Pdf([&book](platform::PrinterSurface& p) {
                printing::A5_Form form(p);
                form.PrintLogBook();
                book = form.Label2;
            },
            "book.pdf");
        EXPECT_EQ(book[8], "18" + s + "29");
        const QString samples = Pdf(jobs[2].second, "samples.pdf");
        EXPECT_TRUE(samples.contains("18" + s + "3 M")) << samples.toStdString();
        EXPECT_GE(samples.count("26" + s + "7 C"), 2) << samples.toStdString();
    }
}

}  // namespace
