// One dive's maximum depth, whole feet and sixteenths, read from every place that shows
// it: the Dive view, the Queries grid, the printed dives list, the dive sheet, History's
// deepest dive, the log book page and the text export, in both unit systems. Each shows
// the same exact value at its own precision, rounded, never cut.
#include "diveeditor/dive_frm.h"
#include "printing/dive_sheet.h"
#include "printing/dives_list.h"
#include "printing/log_book.h"
#include "printing/print_output.h"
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
#include <QTreeView>

namespace {

using MDI_Module::Nav;

class DepthInEveryView : public printingtest::EveryViewTest {
protected:
    void SetUp() override {
        EveryViewTest::SetUp();
        if (HasFatalFailure()) return;
        // 60 feet and 14 sixteenths: 60.875 ft.
        id = querytest::InsertDive(*Globals::LogDB,
                                   {{"LIFETIMEDIVENO", 7}, {"DIVEDATE", "2024/03/10"}, {"DIVETIME", "09:00"},
                                    {"DIVENO", 1}, {"MODELID", 0}, {"DATATYPE", 0}, {"GAUGEDIVE", 0},
                                    {"MDEPTH", 60}, {"TDEPTH", 14}, {"BTIME", 45}, {"TEMP", 78}});
        Nav().CurrentDiveID = int(id);
        MDI_Module::OpenDivesCursor();
    }

    // The number printed before the unit word, for each time it is printed.
    static QStringList Depths(const QString& text, const QString& unit) {
        QStringList out;
        static const QRegularExpression number("(\\d+\\.\\d) (FT|M)\\b");
        for (auto it = number.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(2) == unit) out << m.captured(1);
        }
        return out;
    }

    qint64 id = 0;
};

TEST_F(DepthInEveryView, EveryViewPrintAndExportShowsOneDepth) {
    struct Case {
        const char* units;
        QString unit;
        QString shown;    // the stored 60.875 ft in these units, one decimal: 18.5547 m is 18.6
        QString report;    // the text export's own notation: whole feet, metres to one place
        QString logBook;   // the log book's own: whole feet, metres to two places
    };
    for (const Case& c : {Case{"Imperial", "FT", "60.9", "61", "61"}, Case{"Metric", "M", "18.6", "18.6", "18.55"}}) {
        SCOPED_TRACE(c.units);
        Click(c.units);
        View("Dive");
        auto* dive = dynamic_cast<DiveFrm*>(frame->CurrentViewForm());
        ASSERT_NE(dive, nullptr);
        auto* depthBox = dive->findChild<QLineEdit*>("NewText3_3");
        ASSERT_NE(depthBox, nullptr);
        EXPECT_EQ(depthBox->text(), c.shown);

        View("Queries");
        auto* q = dynamic_cast<QueriesFrm*>(frame->CurrentViewForm());
        ASSERT_NE(q, nullptr);
        q->Cmd->Select("Run");
        ASSERT_EQ(q->NewGrid->model()->rowCount(), 1);
        EXPECT_EQ(q->NewGrid->model()->index(0, 5).data().toString(), c.shown + " " + c.unit);

        const QString list = PdfText(
            [](platform::PrinterSurface& s) {
                printing::PrintDivesListModule job(s);
                job.PrintDivesList();
            },
            root.path() + "/list.pdf");
        EXPECT_EQ(Depths(list, c.unit), QStringList{c.shown}) << list.toStdString();

        View("Dive");
        const QString sheet = PdfText(
            [](platform::PrinterSurface& s) {
                printing::PrintFrm form(s);
                form.PrintNORM();
            },
            root.path() + "/sheet.pdf");
        const QStringList onSheet = Depths(sheet, c.unit);
        ASSERT_FALSE(onSheet.isEmpty()) << sheet.toStdString();
        EXPECT_EQ(onSheet.first(), c.shown) << sheet.toStdString();

        // History's deepest dive.
        const auto history = queries::ReadHistory(*Globals::LogDB, platform::Clock::Current().Now().date(),
                                                  MDI_Module::ReadTankSacExtremes(*Globals::LogDB));
        EXPECT_EQ(queries::ExtremeTexts(history.extremes, Globals::UnitFlag)[0], c.shown);

        // The log book page.
        QString logBook;
        PdfText(
            [&logBook](platform::PrinterSurface& s) {
                printing::A5_Form form(s);
                form.PrintLogBook();
                logBook = form.Label2[8];
            },
            root.path() + "/book.pdf");
        EXPECT_EQ(logBook, c.logBook);

        // The text export's summary line.
        exchange::ExportDiveValues values;
        exchange::ExportLines lines;
        exchange::ExportDiveDetails(*Globals::LogDB, id, QStringLiteral(","), values, lines);
        static const QRegularExpression reportDepth("(\\d+(\\.\\d)?) (FT|M)\\r\\n");
        const auto m = reportDepth.match(lines.Text());
        ASSERT_TRUE(m.hasMatch()) << lines.Text().toStdString();
        EXPECT_EQ(m.captured(1), c.report) << lines.Text().toStdString();
        EXPECT_EQ(m.captured(3), c.unit);
    }
}

}  // namespace
