// One dive's bottom time, tank time, belt weight, current and air breathed, read from
// every place that shows them, in both unit systems: the Dive view, the Queries grid, the
// printed dives list, the dive sheet, the log book page, the text export, History, the
// Gear and Location boxes. Each shows the same exact value at its own precision, rounded
// half away from zero, never cut.
#include "diveeditor/dive_frm.h"
#include "diveeditor/tank_values.h"
#include "exchange/text_report.h"
#include "printing/dive_sheet.h"
#include "printing/dives_list.h"
#include "printing/log_book.h"
#include "printing/print_output.h"
#include "queries/history_figures.h"
#include "queries/queries_frm.h"
#include "registers/gear_frm.h"
#include "registers/location_frm.h"
#include "common/volume_time_weight_text.h"

#include "every_view_fixture.h"
#include "../queries/query_fixture.h"

#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTreeView>

namespace {

using MDI_Module::Nav;

class QuantitiesInEveryView : public everyview::EveryViewFixture {
protected:
    void SetUp() override {
        EveryViewFixture::SetUp();
        // A bottom time of 44.5 minutes (as an older log may hold it), a tank time of
        // 2973 s (49.55 min), a belt of 18.3 lb (8.3008 kg), a current of 2.699 kn
        // (4.998548 km/h: the conversion cut to three places gave 4.998).
        id = querytest::InsertDive(*Globals::LogDB,
                                   {{"LIFETIMEDIVENO", 7}, {"DIVEDATE", "2024/03/10"}, {"DIVETIME", "09:00"},
                                    {"DIVENO", 1}, {"MODELID", 6877}, {"DATATYPE", 0}, {"GAUGEDIVE", 0},
                                    {"MDEPTH", 60}, {"TDEPTH", 0}, {"BTIME", 44.5}, {"BTIME1", 2973},
                                    {"AIRCONSUMP", 0.499}, {"TEMP", 78}, {"GEAR", "Warm"}, {"BELTWEIGHT", 18.3},
                                    {"CURRENT_FT", 2.699}});
        Nav().CurrentDiveID = int(id);
        MDI_Module::OpenDivesCursor();
    }


    qint64 id = 0;
};

TEST_F(QuantitiesInEveryView, EveryPlaceShowsTheSameRoundedValueAtItsOwnPrecision) {
    struct Units {
        const char* button;
        int flag;
        const char* weightBox;    // the Gear box: seven significant digits
        const char* weightSheet;  // the dive sheet: one place, always written
        const char* current;      // the Location box: three places at most
        const char* air;          // History: air breathed, the view's own pattern
    };
    // Air breathed: 0.499 cu ft/min over 49.55 min is 24.72545 cu ft, 700.14 L.
    for (const Units& u : {Units{"Imperial", 1, "18.3", "18.3 LBS", "2.699", "24.7"},
                           Units{"Metric", 0, "8.300826", "8.3 KG", "4.999", "700.1"}}) {
        SCOPED_TRACE(u.button);
        // The units of a model that keeps its own are not switched: the dive is another
        // model while the diver switches them.
        Globals::LogDB->Execute("UPDATE DIVEDATA SET MODELID = 0");
        MDI_Module::OpenDivesCursor();
        Click(u.button);
        ASSERT_EQ(Globals::UnitFlag, u.flag);
        Globals::LogDB->Execute("UPDATE DIVEDATA SET MODELID = 6877");
        MDI_Module::OpenDivesCursor();
        View("Queries");
        View("Dive");
        auto* dive = dynamic_cast<DiveFrm*>(frame->CurrentViewForm());
        ASSERT_NE(dive, nullptr);
        struct Place {
            const char* where;
            QString shown;
            QString expected;
        };
        std::vector<Place> places;
        places.push_back({"Dive view bottom time", dive->findChild<QLineEdit*>("NewText3_11")->text(), "45"});
        places.push_back({"Dive view tank time", dive->findChild<QLineEdit*>("NewText3_28")->text(), "49.6"});
        // A single-tank dive shows the whole minutes elapsed, as its dive computer counts them.
        places.push_back({"tank time of a single-tank dive", TankValues::TimeText(2973, false), "49"});

        View("Queries");
        auto* q = dynamic_cast<QueriesFrm*>(frame->CurrentViewForm());
        ASSERT_NE(q, nullptr);
        q->Cmd->Select("Run");
        ASSERT_EQ(q->NewGrid->model()->rowCount(), 1);
        places.push_back({"Queries grid", q->NewGrid->model()->index(0, 6).data().toString(), "45 min."});

        const QString list = PdfText(
            [](platform::PrinterSurface& s) {
                printing::PrintDivesListModule job(s);
                job.PrintDivesList();
            },
            root.path() + "/list.pdf");
        static const QRegularExpression minutes("(\\d+(\\.\\d+)?) min\\.");
        places.push_back({"dives list", minutes.match(list).captured(1), "45"});

        View("Dive");
        const QString sheet = PdfText(
            [](platform::PrinterSurface& s) {
                printing::PrintFrm form(s);
                form.PrintNORM();
            },
            root.path() + "/sheet.pdf");
        static const QRegularExpression sheetMinutes("(\\d+(\\.\\d+)?) +min\\.");
        places.push_back({"dive sheet bottom time", sheetMinutes.match(sheet).captured(1), "45"});
        static const QRegularExpression weight("(\\d+\\.\\d (LBS|KG))");
        places.push_back({"dive sheet belt weight", weight.match(sheet).captured(1), u.weightSheet});

        QString logBook;
        PdfText(
            [&logBook](platform::PrinterSurface& s) {
                printing::A5_Form form(s);
                form.PrintLogBook();
                logBook = form.Label2[9];
            },
            root.path() + "/book.pdf");
        places.push_back({"log book", logBook, "45"});

        exchange::ExportDiveValues values;
        exchange::ExportLines lines;
        exchange::ExportDiveDetails(*Globals::LogDB, id, QStringLiteral(","), values, lines);
        static const QRegularExpression reportMinutes("(-?\\d+(\\.\\d+)?) min\\.");
        places.push_back({"text export", reportMinutes.match(lines.Text()).captured(1), "45"});

        const auto stats = queries::ReadStatistics(*Globals::LogDB, QDate(2024, 6, 1));
        places.push_back({"History air", queries::AirText(stats.all.air, u.flag), u.air});

        const QVariant belt = Globals::LogDB->Scalar("SELECT BELTWEIGHT FROM DIVEDATA WHERE DIVEID = ?", {id});
        places.push_back({"Gear box", gear::WeightText(belt), u.weightBox});
        const QVariant current = Globals::LogDB->Scalar("SELECT CURRENT_FT FROM DIVEDATA WHERE DIVEID = ?", {id});
        places.push_back({"Location box", location::ShownValue(5, current), u.current});

        for (const Place& p : places) EXPECT_EQ(p.shown, QString::fromLatin1(p.expected.toLatin1())) << p.where;
    }
}

}  // namespace
