/*
 * Lets navigation code run without a real window. NavFixture publishes its log through Globals and
 * its frame through FrameHost, so the routines under test find both where they normally look. The
 * frame creates FakeViews on request and reports opening and unloading through ViewOpened and
 * ViewUnloaded, which keeps the shared Nav state in step with the view held. TearDown withdraws
 * the frame, resets the shared state and clears the log pointer while the members are still alive.
 */
#pragma once
// A log of the current schema opened as the program's log, a frame that records what
// the navigation routines asked of it, and views that record what was asked of them.
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "navigation/view_switching.h"
#include "platform/db.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace navtest {

class FakeView : public navigation::ViewForm {
public:
    explicit FakeView(int number) : number_(number) {}
    int ViewNumber() const override { return number_; }
    QString Caption() const override { return QStringLiteral("view %1").arg(number_); }
    void InitInfo() override { ++inits; }
    // An invalid entry is reported through Nav().DiveEditState and not through the answer, so a
    // view can be invalid and still return false. Callers have to look at both.
    bool IsAnyChange() override {
        ++checks;
        if (invalid) MDI_Module::Nav().DiveEditState = MDI_Module::kInvalidEntry;
        return changed;
    }
    // Counts a refused save too, and leaves changed as it is: after a successful save the view
    // still reports changes until the test clears the flag.
    bool SaveEdits() override {
        ++saves;
        return saveOk;
    }
    void InitUnit() override { ++initUnits; }

    bool changed = false;
    bool invalid = false;
    bool saveOk = true;
    int inits = 0, checks = 0, saves = 0, initUnits = 0;

private:
    int number_;
};

class FakeFrame : public navigation::FrameHost {
public:
    void SetMainCaption(const QString& caption) override { this->caption = caption; }
    void SetBusy(bool busy) override { this->busy = busy; }
    void SetToolVisible(const QString& key, bool v) override { visible[key] = v; }
    void SetToolEnabled(const QString& key, bool e) override { enabled[key] = e; }
    void SetToolChecked(const QString& key, bool c) override { checked[key] = c; }
    void SetLtdText(const QString& text) override { ltd = text; }
    void SetViewBarItemSelected(const QString& key, bool s) override {
        selected[key] = s;
        calls << QStringLiteral("%1 %2").arg(s ? "select" : "deselect", key);
    }
    navigation::ViewForm* CurrentViewForm() override { return view.get(); }
    // The call is recorded even when the view is already loaded, and that view then keeps its
    // object and counters. A different number destroys the old view without recording an unload or
    // calling ViewUnloaded.
    navigation::ViewForm* ShowViewForm(int number) override {
        calls << QStringLiteral("show %1").arg(number);
        if (!view || view->ViewNumber() != number) {
            view = std::make_unique<FakeView>(number);
            MDI_Module::ViewOpened(number);
        }
        return view.get();
    }
    void UnloadViewForm(int number) override {
        calls << QStringLiteral("unload %1").arg(number);
        if (view && view->ViewNumber() == number) {
            // Must be read before the reset destroys the view and its counters.
            savesOfUnloaded = view->saves;
            view.reset();
            // Called once the view is gone, so CurrentViewForm() already returns null here.
            MDI_Module::ViewUnloaded(number);
        }
    }
    void SetStatusPanel(const QString& key, const QString& text, bool v) override { panels[key] = {text, v}; }
    void SetStatusBarVisible(bool v) override { statusBarVisible = v; }

    FakeView* Loaded() { return view.get(); }
    // Loads a view the way the frame does when the view bar opens it.
    FakeView* Open(int number) {
        ShowViewForm(number);
        // Drops the "show" entry, so that a test sees only the calls that follow.
        calls.clear();
        return view.get();
    }

    std::unique_ptr<FakeView> view;
    // Reading a key that was never set gives false. To tell "hidden" from "never touched", a test
    // sets the key to true first or checks that the map is empty.
    std::map<QString, bool> visible, enabled, checked, selected;
    std::map<QString, std::pair<QString, bool>> panels;
    QStringList calls;
    // A text no test sets, so an LTD field never written differs from one that was emptied.
    QString ltd = QStringLiteral("(untouched)");
    QString caption;
    bool busy = false;
    bool statusBarVisible = false;
    int savesOfUnloaded = -1;   // saves of the view unloaded last
};

struct Dive {
    int ltdn = 1;
    QString date = QStringLiteral("2012/07/14");
    QString time = QStringLiteral("09:30");
    int modelId = 6877;
    int dataType = 1;
    int diveNo = 1;
    // Further columns by name; they also replace the values AddDive would store by default.
    std::map<QString, QVariant> more = {};
};

class NavFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=nav-test"));
        DBUpdate::CreateCurrentSchema(*log);
        for (auto [id, name] : {std::pair{6877, "TQ03"}, {6782, "TQ02"}, {6871, "KAVO1"}, {6778, "VT4"}})
            log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (?, ?)", {id, name});
        Globals::LogDB = log.get();
        Globals::UnitFlag = 1;
        Globals::HourFlag = 1;
        ResetAll();
        navigation::FrameHost::Install(&frame);
        MDI_Module::InstallCurrentDiveFacts();
    }

    void TearDown() override {
        navigation::FrameHost::Install(nullptr);
        ResetAll();
        Globals::LogDB = nullptr;
    }

    // Runs before and after each test because the cursor, the settings recordset, Nav and the
    // current dive are global. In TearDown this lets go of the recordsets while the log is still
    // open.
    static void ResetAll() {
        MDI_Module::CloseDivesCursor();
        MDI_Module::SetDiveSettingsRS(nullptr);
        MDI_Module::ResetNav();
        MDI_Module::CurrentDive() = {};
    }

    // Adds a dive (DIVEDATA row, with its settings row when units is given).
    int AddDive(const Dive& d) {
        std::map<QString, QVariant> row = {{"LIFETIMEDIVENO", d.ltdn}, {"DIVEDATE", d.date}, {"DIVETIME", d.time},
                                           {"MODELID", d.modelId},     {"MODELSERNO", 1},     {"DATATYPE", d.dataType},
                                           {"DIVENO", d.diveNo},       {"CUSTDATA5", 10}};
        for (const auto& [column, value] : d.more) row[column] = value;
        QStringList columns, marks;
        QVariantList values;
        // One pass over the map fills the column names and the values, which keeps each value
        // under its own column. Names go into the SQL text, while values are bound.
        for (const auto& [column, value] : row) {
            columns << column;
            marks << QStringLiteral("?");
            values << value;
        }
        log->Execute("INSERT INTO DIVEDATA (" + columns.join(",") + ") VALUES (" + marks.join(",") + ")", values);
        return int(log->LastInsertId());
    }
    // DIVEID -1 is the default row. Units and hour are QVariant so that a test can store NULL.
    void AddSettings(int diveId, QVariant units, QVariant hour, QVariant ndl = 0) {
        log->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS, HOUR, NDL) VALUES (?, ?, ?, ?)",
                     {diveId, units, hour, ndl});
    }
    // Three dives on three days, lifetime numbers 1 to 3; their DIVEIDs.
    std::vector<int> ThreeDives() {
        // A braced list is evaluated from left to right, so the ids come out in the order of the
        // lifetime numbers.
        return {AddDive({1, "2012/07/14", "09:30"}), AddDive({2, "2012/07/15", "10:00"}),
                AddDive({3, "2012/07/16", "11:15"})};
    }
    int Count(const QString& sql, const QVariantList& params = {}) { return log->Scalar(sql, params).toInt(); }
    int CursorDiveId() { return MDI_Module::DiveListRS()->Field("DIVEID").toInt(); }

    // Declared before the log, so the database closes before the folder is deleted.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    FakeFrame frame;
};

}  // namespace navtest
