/*
 * Gives tests of the people and location views a fresh log in a temporary directory, and helpers
 * that send key and mouse events straight to widgets. The program keeps its log, units, dive
 * cursor and frame in globals, so SetUp points them at the fixture's own objects and TearDown
 * detaches them before those objects die. A derived fixture that overrides either has to call the
 * base one too. Tests add rows with the Add helpers, drive a view, then read back the log, the
 * frame's records or the dialogs asked.
 */
#pragma once
// A log of the current schema opened as the program's log, the shipped model template
// in the program folder, and a frame that records what the people views ask of it.
#include "common/builtin_texts.h"
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/install_data.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "platform/db.h"
#include "platform/property_grid.h"
#include "registers/people_state.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <map>

namespace peopletest {

// sendEvent delivers directly, so the widget has handled both press and release on return, with no
// event loop needed.
inline void Key(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

inline void Type(QWidget* w, const QString& text) {
    // Qt's codes for Latin letters are those of the capitals, so 'a' is sent as key 0x41 with the
    // text "a" kept in lower case.
    for (QChar c : text) Key(w, c.toUpper().unicode(), QString(c));
}

// A press and a release of a mouse button on a row of a list (on its text, not its
// check box).
inline void Click(QTreeWidget* list, QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
    const QRect r = list->visualItemRect(item);
    // visualItemRect is in viewport coordinates, hence the events go to the viewport and not to
    // the list itself.
    const QPointF at(r.right() - 4, r.center().y());
    const QPointF global = list->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    // The buttons still held are none on release, while the press counts its own button as held.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
}

class FakeFrame : public navigation::FrameHost {
public:
    void SetMainCaption(const QString& c) override { caption = c; }
    void SetBusy(bool) override {}
    // Keeps the last state set for each key; a key that was never set has no entry.
    void SetToolVisible(const QString& key, bool v) override { visible[key] = v; }
    void SetToolEnabled(const QString&, bool) override {}
    void SetToolChecked(const QString&, bool) override {}
    void SetLtdText(const QString&) override {}
    void SetViewBarItemSelected(const QString&, bool) override {}
    navigation::ViewForm* CurrentViewForm() override { return nullptr; }
    navigation::ViewForm* ShowViewForm(int) override { return nullptr; }
    // Appends each request, so order and repeats can be checked.
    void UnloadViewForm(int view) override { unloaded << view; }
    void SetStatusPanel(const QString&, const QString&, bool) override {}
    void SetStatusBarVisible(bool v) override { statusBarVisible = v; }

    QString caption;
    std::map<QString, bool> visible;
    QList<int> unloaded;
    bool statusBarVisible = true;
};

class PeopleFixture : public ::testing::Test {
protected:
    // Runs once per test suite, before its first test and so before the fixture's own dialogs
    // member exists; the local scope covers the dialogs meanwhile.
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        ASSERT_TRUE(Global_Functions::LoadBuiltInSecrets());
        Global_Functions::OpenLanguageDatabase();
        logstore::InstallShippedFiles();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=people-test"));
        DBUpdate::CreateCurrentSchema(*log);
        // A borrowed pointer: the fixture's log member stays the owner, and TearDown clears this
        // before the member is destroyed.
        Globals::LogDB = log.get();
        Globals::UnitFlag = 1;
        Globals::HourFlag = 1;
        Globals::OwnerName.clear();
        Globals::OwnerDefaultCylID = 0;
        // Cursor and navigation state outlive a single test, so they are reset here as well as in
        // TearDown.
        MDI_Module::CloseDivesCursor();
        MDI_Module::ResetNav();
        MDI_Module::CurrentDive() = {};
        People::CurrentPersonKind = 0;
        People::CurrentPersonTag.clear();
        People::SelectedPersonID = 0;
        logstore::LogStore::Instance().FirstLTDN = 1;
        logstore::LogStore::Instance().PrevFirstLTDN = 1;
        navigation::FrameHost::Install(&frame);
    }

    void TearDown() override {
        navigation::FrameHost::Install(nullptr);
        // The cursor is closed while the log it may read from is still open; gtest destroys the
        // fixture's members only after TearDown.
        MDI_Module::CloseDivesCursor();
        MDI_Module::ResetNav();
        Globals::LogDB = nullptr;
    }

    // A dive with its lifetime number on a day of July 2012; its DIVEID.
    int AddDive(int ltdn, int day) {
        // The day is padded to two digits: 5 is stored as "2012/07/05".
        log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO, DATATYPE, "
                     "CUSTDATA5) VALUES (?, ?, '09:30', 1, 6877, 1, 1, 10)",
                     {ltdn, QStringLiteral("2012/07/%1").arg(day, 2, 10, QLatin1Char('0'))});
        return int(log->LastInsertId());
    }
    // A person of that USERTYPE; its USERID.
    int AddPerson(int type, const QString& name) {
        // Values are bound in column order, name first, the reverse of this method's parameters.
        log->Execute("INSERT INTO USERINFO (NAME, USERTYPE) VALUES (?, ?)", {name, type});
        return int(log->LastInsertId());
    }
    // A NULL result reads as 0 here; use Value to tell the two apart.
    int Count(const QString& sql, const QVariantList& params = {}) { return log->Scalar(sql, params).toInt(); }
    QVariant Value(const QString& sql, const QVariantList& params = {}) { return log->Scalar(sql, params); }
    // The texts of every message, input and form asked so far.
    QStringList Asked() const {
        QStringList texts;
        for (const auto& a : dialogs.dialogs.asked()) texts << a.request.text;
        return texts;
    }

    // Declared before log on purpose of lifetime: members die in reverse order, so the database is
    // closed before its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    FakeFrame frame;
    testsupport::DialogsScope dialogs;
};

}  // namespace peopletest
