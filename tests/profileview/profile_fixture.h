/*
 * Feeds tests of the profile view from rows inserted straight into a temporary log. A test first
 * adds a dive and its samples, then makes the dive current, and then either loads the samples
 * alone or opens the view, since both work on the dive the cursor is on. The fake graph side calls
 * back into the form through its hooks, so moving to a time or drawing still changes the form's
 * cursor, table row and icons. The log, the units and the current dive are global, so the fixture
 * sets them up before a test and resets them afterwards.
 */
#pragma once
// A log of the current schema with hand-made dives and samples, the dive cursor on one
// of them, and a graph side that draws nothing but records what the form asked of it.
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "profileview/details_frm.h"
#include "profileview/profile_form.h"
#include "profileview/profile_samples.h"
#include "support/scripted_dialogs.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <memory>

// Lies in the global namespace because GoogleTest finds it through the type of its argument, and
// QString is global.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace profiletest {

using Columns = std::map<QString, QVariant>;

// Draws nothing; 1 pixel a second across, 2 pixels a unit of depth down.
class FakeGraphSide : public profileview::ProfileGraphSide {
public:
    FakeGraphSide(profileview::ProfileFormHooks& form, QWidget* parent) : form_(form) {
        area = new QWidget(parent);
        area->setObjectName(QStringLiteral("GraphArea"));
        area->resize(560, 400);
        graph = new QWidget(area);
        graph->setObjectName(QStringLiteral("Graph"));
        graph->setGeometry(48, 32, 457, 289);
        display = new QWidget(parent);
        display->setObjectName(QStringLiteral("LCDPic"));
    }
    QWidget* GraphArea() override { return area; }
    QWidget* Graph() override { return graph; }
    QWidget* Display() override { return display; }
    QPointF ToGraphPixels(double seconds, double depth) const override { return {seconds, depth * 2}; }
    void InitContents() override { calls << "InitContents"; }
    void ReloadCaptions() override { calls << "ReloadCaptions"; }
    void ClearLCD() override { calls << "ClearLCD"; }
    void Detail_ClearLabels() override { calls << "ClearLabels"; }
    void ClearGraph() override { calls << "ClearGraph"; }
    void StopReplay() override { calls << "StopReplay"; }
    void Detail_InitGraph() override { calls << "InitGraph"; }
    void Detail_DrawGraph() override {
        calls << "DrawGraph";
        // Icons are loaded as part of drawing, so a view that draws its graph on opening has its
        // bookmark icons at once.
        form_.LoadBookmarksandPics(3);
    }
    // Moves to the first sample at or after the given time, or to the last one past the end: with
    // samples at 60, 120 and 180 s, 100 gives index 1 and 500 gives index 2. A dive without
    // samples gives -1.
    void Detail_PointGrid(double seconds) override {
        calls << QStringLiteral("PointGrid %1").arg(seconds);
        const auto& samples = form_.Dive().Samples;
        int i = 0;
        while (i < int(samples.size()) && samples[i].Time < seconds) ++i;
        if (i == int(samples.size())) i = int(samples.size()) - 1;
        form_.SetCursorIndex(i);
        form_.SelectTableRow(i);
    }
    // Moves only the table row and leaves the cursor index alone, unlike the move by time.
    void KeyDown_Detail_PointGrid(int index) override {
        calls << QStringLiteral("PointIndex %1").arg(index);
        form_.SelectTableRow(index);
    }
    void Detail_ReDrawGraph() override { calls << "ReDrawGraph"; }
    void FocusGraph() override {}

    QWidget* area;
    QWidget* graph;
    QWidget* display;
    QStringList calls;

private:
    profileview::ProfileFormHooks& form_;
};

class ProfileFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=profile-test"));
        DBUpdate::CreateCurrentSchema(*log);
        for (auto [id, name] : {std::pair{6877, "TQ03"}, {6782, "TQ02"}, {6766, "WR1"}, {6868, "K12"}})
            log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (?, ?)", {id, name});
        Globals::LogDB = log.get();
        // Feet and psi; 0 would be metric.
        Globals::UnitFlag = 1;
        Globals::ShowBookmarks = true;
        Globals::ShowPhotos = true;
        Globals::GraphMode = 2;
        Globals::BarGraphZones = {};
        Reset();
        MDI_Module::InstallCurrentDiveFacts();
    }

    // The cursors are closed while the log is still open, since log is a member and is destroyed
    // only after this.
    void TearDown() override {
        Reset();
        Globals::LogDB = nullptr;
        Globals::UnitFlag = 1;
    }

    static void Reset() {
        MDI_Module::CloseDivesCursor();
        MDI_Module::SetDiveSettingsRS(nullptr);
        MDI_Module::ResetNav();
        MDI_Module::CurrentDive() = {};
    }

    // A dive recorded by model 6877 (normal, 16 s samples, 100 ft) unless more says else.
    int AddDive(const Columns& more = {}) {
        // The braces are evaluated from left to right, so DIVENO reads the number that
        // LIFETIMEDIVENO has just counted up.
        Columns row = {{"LIFETIMEDIVENO", ++ltdn_}, {"DIVEDATE", "2012/03/15"}, {"DIVETIME", "10:32"},
                       {"MODELID", 6877},         {"MODELSERNO", 1},          {"DATATYPE", 1},
                       {"DIVENO", ltdn_},         {"CUSTDATA5", 10},          {"SNAPSHOT", 2},
                       {"MDEPTH", 100},           {"TDEPTH", 0},              {"BTIME", 30}};
        for (const auto& [column, value] : more) row[column] = value;
        return Insert("DIVEDATA", row);
    }
    // One DIVEDETAILS row; ORDNO counts on from the dive's last one unless given.
    void AddSample(int diveId, const Columns& more) {
        // The counter of a new dive starts at 0, so its first row gets ORDNO 1. A given ORDNO
        // replaces the counter: after an explicit 0 the next row gets 1.
        Columns row = {{"DIVEID", diveId}, {"ORDNO", ++ordNo_[diveId]}, {"BTIME", 0}, {"DEPTH", 0}, {"FO2", 0},
                       {"TLBG", 0},        {"O2BG", 0},                 {"VARI", 0},  {"ATRM", 0},  {"TEMP", 70},
                       {"NTIME", 0},       {"NEWSPSI", 0},              {"SDEPTH", 0}, {"TANKNO", 1}, {"VSTATUS", 0},
                       {"SWITCHED", 0},    {"LOSTLINK", 0}};
        for (const auto& [column, value] : more) row[column] = value;
        if (more.count("ORDNO")) ordNo_[diveId] = more.at("ORDNO").toInt();
        Insert("DIVEDETAILS", row);
    }
    // Samples at these times, 10 ft deeper each.
    void AddTimes(int diveId, std::initializer_list<int> times) {
        // Starts anew with each call, so a second call for the same dive begins at 10 ft again.
        int depth = 10;
        for (int t : times) {
            AddSample(diveId, {{"BTIME", t}, {"DEPTH", depth}});
            depth += 10;
        }
    }
    // The dive cursor on the dive and its current-dive record loaded.
    void MakeCurrent(int diveId, int unitFlag = 1) {
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        ASSERT_TRUE(MDI_Module::MoveToDiveID(diveId));
        MDI_Module::LoadCurrentDive();
        // Set after the record is loaded, so loading cannot replace the units the test asked for.
        Globals::UnitFlag = std::uint8_t(unitFlag);
        MDI_Module::Nav().RateUnitFlag = std::uint8_t(unitFlag);
    }
    profileview::ProfileDive Load(int diveId, int unitFlag = 1) {
        MakeCurrent(diveId, unitFlag);
        return profileview::LoadProfileSamples(*log, profileview::CurrentDiveFacts());
    }
    // A profile view with the recording graph side, opened on the current dive.
    std::unique_ptr<profileview::DetailsFrm> OpenView() {
        auto view = std::make_unique<profileview::DetailsFrm>(
            nullptr, [this](profileview::ProfileFormHooks& form, QWidget* parent) {
                auto side = std::make_unique<FakeGraphSide>(form, parent);
                // A borrowed pointer: the view takes the side over, so fake is usable only while
                // the view from this call lives.
                fake = side.get();
                return side;
            });
        view->resize(1000, 700);
        view->InitInfo();
        return view;
    }
    QVariant Value(const QString& sql, const QVariantList& params = {}) { return log->Scalar(sql, params); }

    // Declared before log, so the log is closed before its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    FakeGraphSide* fake = nullptr;

private:
    int Insert(const QString& table, const Columns& row) {
        QStringList columns, marks;
        QVariantList values;
        // One pass builds names, marks and values, so the nth mark belongs to the nth column.
        // Values are bound, while table and column names become part of the statement.
        for (const auto& [column, value] : row) {
            columns << column;
            marks << QStringLiteral("?");
            values << value;
        }
        log->Execute("INSERT INTO " + table + " (" + columns.join(",") + ") VALUES (" + marks.join(",") + ")", values);
        return int(log->LastInsertId());
    }

    int ltdn_ = 0;
    std::map<int, int> ordNo_;
};

}  // namespace profiletest
