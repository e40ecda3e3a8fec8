#pragma once
// A log of the current schema with hand-made dives, the dive cursor on one of them,
// dive sheets printed to PDF files in a temporary folder and read back with pdftotext,
// and a printer surface with fixed measures that records what was drawn where.
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/printer_surface.h"
#include "printing/dive_sheet.h"
#include "printing/print_output.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <iostream>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace printingtest {

using Columns = std::map<QString, QVariant>;
using Global_Functions::GetText;

// Every character 0.125 units wide, every line 0.25 high; records texts, lines, pages.
class FixedSurface : public platform::PrinterSurface {
public:
    struct Text {
        float x, y;
        QString text;
        bool italic;
    };
    struct Pixel {
        long px, py;
        QString text;
        int angle, height;
    };
    float TextWidth(const QString& text) const override { return 0.125f * text.size(); }
    float TextHeight() const override { return 0.25f; }
    double PixelWidth() const override { return 5100; }
    double PixelHeight() const override { return 6600; }
    void DrawTextAtPixel(long px, long py, const QString& text, int angle, int height) override {
        pixels.push_back({px, py, text, angle, height});
    }
    // The texts in drawing order, joined.
    QString Joined() const {
        QString s;
        for (const auto& t : texts) s += t.text;
        return s;
    }
    std::vector<Text> texts;
    std::vector<Pixel> pixels;
    int lines = 0;

protected:
    void DrawText(float x, float y, const QString& text) override { texts.push_back({x, y, text, FontItalic()}); }
    void DrawLine(double, double, double, double, std::uint32_t) override { ++lines; }
};

class PrintingFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=print-test"));
        DBUpdate::CreateCurrentSchema(*log);
        for (auto [id, name] : {std::pair{6877, "TQ03"}, {6782, "TQ02"}, {6766, "WR1"}, {6871, "TX4"}, {6790, "RD2"}})
            log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (?, ?)", {id, name});
        Globals::LogDB = log.get();
        Globals::UnitFlag = 1;
        Globals::HourFlag = 0;
        Globals::GraphMode = 2;
        Globals::OwnerName = QStringLiteral("Mara Lindqvist");
        Globals::BarGraphZones = {};
        Reset();
        MDI_Module::InstallCurrentDiveFacts();
    }

    void TearDown() override {
        Reset();
        Globals::LogDB = nullptr;
        Globals::UnitFlag = 1;
        Globals::GraphMode = 2;
    }

    static void Reset() {
        MDI_Module::CloseDivesCursor();
        MDI_Module::SetDiveSettingsRS(nullptr);
        MDI_Module::ResetNav();
        MDI_Module::CurrentDive() = {};
    }

    int Insert(const QString& table, const Columns& row) {
        QStringList names, marks;
        QVariantList values;
        for (const auto& [column, value] : row) {
            names << column;
            marks << "?";
            values << value;
        }
        log->Execute("INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", values);
        return int(log->LastInsertId());
    }

    // A dive recorded by model 6782 (normal, 100 ft, 30 minutes) unless more says else.
    int AddDive(const Columns& more = {}) {
        Columns row = {{"LIFETIMEDIVENO", ++ltdn_}, {"DIVEDATE", "2012/03/15"}, {"DIVETIME", "14:32"},
                       {"MODELID", 6782},         {"MODELSERNO", 4711},       {"DATATYPE", 1},
                       {"DIVENO", 2},             {"SNAPSHOT", 2},            {"MDEPTH", 100},
                       {"TDEPTH", 0},             {"BTIME", 30},              {"FIRMWAREREV", "2B"}};
        for (const auto& [column, value] : more) row[column] = value;
        return Insert("DIVEDATA", row);
    }
    void AddSample(int diveId, const Columns& more) {
        Columns row = {{"DIVEID", diveId}, {"ORDNO", ++ordNo_[diveId]}, {"BTIME", 0}, {"DEPTH", 0}, {"FO2", 0},
                       {"TLBG", 0},        {"O2BG", 0},                 {"VARI", 0},  {"ATRM", 0},  {"TEMP", 70},
                       {"NTIME", 0},       {"NEWSPSI", 0},              {"SDEPTH", 0}, {"TANKNO", 1}, {"VSTATUS", 0},
                       {"SWITCHED", 0},    {"LOSTLINK", 0}};
        for (const auto& [column, value] : more) row[column] = value;
        Insert("DIVEDETAILS", row);
    }
    // Samples at these times, 10 ft deeper each.
    void AddTimes(int diveId, std::initializer_list<int> times) {
        int depth = 10;
        for (int t : times) {
            AddSample(diveId, {{"BTIME", t}, {"DEPTH", depth}});
            depth += 10;
        }
    }
    void MakeCurrent(int diveId, int unitFlag = 1) {
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        ASSERT_TRUE(MDI_Module::MoveToDiveID(diveId));
        MDI_Module::LoadCurrentDive();
        Globals::UnitFlag = std::uint8_t(unitFlag);
    }

    // The dive sheet of the current dive as a PDF file at path (true when it printed).
    bool PrintSheet(const QString& path) {
        platform::PrinterTarget target;
        target.pdfPath = path;
        return printing::RunPrintJob(target, [](platform::PrinterSurface& s) {
            printing::PrintFrm form(s);
            form.PrintNORM();
        });
    }
    // The text of a PDF, pages separated by form feeds.
    static QString PdfText(const QString& path, bool layout = true) {
        QProcess p;
        QStringList args;
        if (layout) args << "-layout";
        args << path << "-";
        p.start("pdftotext", args);
        p.waitForFinished(30000);
        // Ligatures ("ff") come back as one character; they are read as their letters.
        return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
    // The dive sheet of the current dive, its pages' texts.
    QStringList SheetPages(bool layout = true) {
        const QString path = dir.filePath("sheet.pdf");
        QFile::remove(path);
        EXPECT_TRUE(PrintSheet(path));
        const QString keep = qEnvironmentVariable("TYDRA_KEEP_PDF");
        if (!keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(path, keep);
        }
        QStringList pages = PdfText(path, layout).split(QChar('\f'));
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
        if (qEnvironmentVariableIsSet("TYDRA_DUMP_PAGES"))
            for (const QString& page : pages) std::cout << page.toStdString() << "\n=====\n";
        return pages;
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    testsupport::DialogsScope dialogs;
    int ltdn_ = 0;
    std::map<int, int> ordNo_;
};

}  // namespace printingtest
