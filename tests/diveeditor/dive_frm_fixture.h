/*
 * Runs the Dive view against a temporary log database, with a recording frame in place of the main
 * window. SetUp publishes the database through Globals and clears the navigation state. A test
 * then stores rows with AddDive, loads one with Open, types with Type or Key, and compares the
 * boxes with the stored columns. Rows and unit settings go into the log before Open, which reopens
 * the dive list and loads the view from it. The log, cursor, current dive and installed frame are
 * process-wide, so TearDown has to give them back.
 */
#pragma once
// The Dive view on a log of the current schema: the dive cursor over its dives, a
// frame that records what the view asks of the main window, and helpers that type
// into the view's boxes the way the keyboard does.
#include "common/globals.h"
#include "common/texts.h"
#include "diveeditor/dive_frm.h"
#include "logstore/schema.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace divetest {

// Answers both form queries with the same view, whatever index is asked for. The pointer is not
// owned: Open sets it and TearDown clears it before the view is destroyed.
class Frame : public navigation::FrameHost {
public:
    void SetMainCaption(const QString&) override {}
    void SetBusy(bool b) override { busy = b; }
    // The maps keep the last value for each key. Reading a key that was never set through
    // operator[] gives false, so a false result alone does not prove that the view made the call.
    void SetToolVisible(const QString& key, bool v) override { visible[key] = v; }
    void SetToolEnabled(const QString& key, bool e) override { enabled[key] = e; }
    void SetToolChecked(const QString& key, bool c) override { checked[key] = c; }
    void SetLtdText(const QString&) override {}
    void SetViewBarItemSelected(const QString&, bool) override {}
    navigation::ViewForm* CurrentViewForm() override { return form; }
    navigation::ViewForm* ShowViewForm(int) override { return form; }
    void UnloadViewForm(int) override {}
    void SetStatusPanel(const QString&, const QString&, bool) override {}
    void SetStatusBarVisible(bool v) override { statusBar = v; }

    navigation::ViewForm* form = nullptr;
    std::map<QString, bool> visible, enabled, checked;
    bool busy = false;
    bool statusBar = true;
};

using Row = std::map<QString, QVariant>;

class DiveFrmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=dive-test"));
        DBUpdate::CreateCurrentSchema(*log);
        // Two models let a test move a dive from one to the other: 6782 is AddDive's default, and
        // typing TQ03 has to lead to 6877.
        for (auto [id, name] : {std::pair{6782, "TQ02"}, {6877, "TQ03"}})
            log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (?, ?)", {id, name});
        Globals::LogDB = log.get();
        Globals::UILanguageID = 1;
        Globals::UnitFlag = 1;
        Globals::HourFlag = 0;
        Reset();
        navigation::FrameHost::Install(&frame);
        MDI_Module::InstallCurrentDiveFacts();
    }

    // The frame lets go of the view first, and the view goes while the frame and the log are still
    // installed. Reset then closes the cursor before the log pointer is cleared.
    void TearDown() override {
        frame.form = nullptr;
        form.reset();
        navigation::FrameHost::Install(nullptr);
        Reset();
        Globals::LogDB = nullptr;
    }

    static void Reset() {
        MDI_Module::CloseDivesCursor();
        MDI_Module::SetDiveSettingsRS(nullptr);
        MDI_Module::ResetNav();
        MDI_Module::CurrentDive() = {};
    }

    // A dive typed by hand unless the row says otherwise; its DIVEID.
    int AddDive(const Row& more = {}) {
        Row row = {{"LIFETIMEDIVENO", 1}, {"DIVEDATE", "2011/01/01"}, {"DIVETIME", "09:00"}, {"MODELID", 6782},
                   {"MODELSERNO", 1},     {"DATATYPE", 0},            {"DIVENO", 1},        {"BTIME", 0},
                   {"BTIME1", 0},         {"STIME", "00:00"},         {"MDEPTH", 0},        {"TDEPTH", 0},
                   {"AVGDEPTH", 0},       {"AVGDEPTH1", 0},           {"TEMP", 0},          {"MINIMUM", 0},
                   {"SITEID", 0},         {"LOCID", 0},               {"CUSTDATA5", 10}};
        // The caller's values replace the defaults or add columns: {"MDEPTH", 60} overrides the 0,
        // while {"FO2", 32} adds a column that the defaults leave out. An empty QVariant stores
        // NULL.
        for (const auto& [column, value] : more) row[column] = value;
        QStringList columns, marks;
        QVariantList values;
        for (const auto& [column, value] : row) {
            columns << column;
            marks << QStringLiteral("?");
            values << value;
        }
        log->Execute("INSERT INTO DIVEDATA (" + columns.join(",") + ") VALUES (" + marks.join(",") + ")", values);
        return int(log->LastInsertId());
    }
    // The settings row that dives typed by hand are shown with: stored UNITS 0
    // imperial / 1 metric, HOUR 0 12-hour / 1 24-hour.
    void DefaultUnits(int units, int hour) {
        // Deleting first keeps a single row for DIVEID -1, so a test can switch units inside a
        // loop.
        log->Execute("DELETE FROM DIVE_DC_SETTINGS WHERE DIVEID = -1");
        log->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS, HOUR) VALUES (-1, ?, ?)", {units, hour});
    }

    // Shows the Dive view on that dive, as the main window does.
    void Open(int diveId) {
        // Reopening the list picks up rows added since the last call, and the cursor must stand on
        // the dive before InitInfo loads it. The frame's pointer is cleared because assigning the
        // new view destroys the old one.
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        MDI_Module::MoveToDiveID(diveId);
        frame.form = nullptr;
        form = std::make_unique<DiveFrm>();
        frame.form = form.get();
        form->InitInfo();
    }
    // The main window's reload after the current dive changed.
    void Reload() { form->InitInfo(); }

    QLineEdit* Box(const QString& name) const {
        auto* box = form->findChild<QLineEdit*>(name);
        EXPECT_NE(box, nullptr) << name.toStdString();
        return box;
    }
    QCheckBox* Check(const QString& name) const { return form->findChild<QCheckBox*>(name); }

    // Sends the events straight to the widget, so no window or real focus is needed. The text is
    // what a box inserts; keys that type nothing pass an empty one.
    static void Key(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(w, &release);
    }
    // Replaces the box's text key by key, then leaves the box.
    static void Type(QLineEdit* box, const QString& text) {
        // Selecting everything makes the first key replace the old text; an empty text therefore
        // changes nothing. Qt's letter key codes are the upper-case characters, so "t" is sent as
        // key T with the text "t".
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(box, &in);
        box->selectAll();
        for (QChar c : text) Key(box, c.toUpper().unicode(), QString(c));
        Leave(box);
    }
    static void Leave(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w, &out);
    }

    QVariant Stored(const QString& column, int diveId) {
        return log->Scalar("SELECT " + column + " FROM DIVEDATA WHERE DIVEID = ?", {diveId});
    }
    // Every column of the dive's row, as text.
    std::string StoredRow(int diveId) {
        auto rs = log->OpenRecordset(QStringLiteral("SELECT * FROM DIVEDATA WHERE DIVEID = %1").arg(diveId),
                                     db::RecordsetType::Snapshot);
        QStringList values;
        for (int i = 0; i < rs->FieldCount(); ++i) values << rs->FieldName(i) + "=" + rs->Field(i).toString();
        return values.join(u' ').toStdString();
    }
    // Counts every later write of a column that the dive's save owns (the site and
    // location links are written by their pickers).
    void CountUpdates() {
        // An UPDATE OF trigger fires when a listed column is named in the SET list, even if its
        // value stays the same. A count of 0 thus rules out rewriting equal values too. Call this
        // once per test, since the table can be created once.
        log->Execute("CREATE TABLE UPDATES_SEEN (N INTEGER)");
        log->Execute(
            "CREATE TRIGGER COUNT_UPDATES AFTER UPDATE OF LIFETIMEDIVENO, DIVEDATE, DIVENO, DIVETIME, BTIME, STIME, "
            "MDEPTH, TDEPTH, AVGDEPTH, FO2, FO2GAS2, FO2GAS3, FO2GAS4, SPSI, EPSI, SPSI2, EPSI2, SPSI3, EPSI3, SPSI4, "
            "EPSI4, VARI, DATATYPE, VIOLATION, DECOMDIVE, MEMO, TID1, TID2, TID3, TID4, TANK1ON, TANK2ON, TANK3ON, "
            "TANK4ON, RECVON, AIRCONSUMP, AIRCONSUMP2, AIRCONSUMP3, AIRCONSUMP4, BTIME1, BTIME2, BTIME3, BTIME4, "
            "AVGDEPTH1, AVGDEPTH2, AVGDEPTH3, AVGDEPTH4, MAXPO2, O2END, MODELID, MODELSERNO, GAUGEDIVE, TEMP, MINIMUM "
            "ON DIVEDATA BEGIN INSERT INTO UPDATES_SEEN VALUES (1); END");
    }
    int UpdatesSeen() { return log->Scalar("SELECT COUNT(*) FROM UPDATES_SEEN").toInt(); }

    // What the Save command does.
    bool SaveCommand() {
        // IsAnyChange runs first, even for a new dive, because it also checks the entries and may
        // show a message. False means either that there was nothing to save or that the save was
        // refused.
        MDI_Module::NavState& nav = MDI_Module::Nav();
        if ((form->IsAnyChange() || nav.NewDiveUnsaved) && form->SaveEdits()) {
            nav.DiveEditState = MDI_Module::kNoEdits;
            return true;
        }
        return false;
    }

    static std::uint8_t EditState() { return MDI_Module::Nav().DiveEditState; }

    // Members are destroyed in reverse order, so the database closes before its directory is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    Frame frame;
    std::unique_ptr<DiveFrm> form;
};

}  // namespace divetest
