/*
 * Gives each test an empty settings log in a temporary directory and points the program's global
 * state at it. SetUp creates the schema, removes the rows that come with it, then resets the
 * navigation state, the remembered model and serial, and the installed frame. Tests add rows
 * through AddModel and AddRow, run the code under test, and read the results from the log, from
 * the tools recorded by FakeFrame, or from the messages returned by Asked. TearDown takes the
 * global pointers back before the members they point to are destroyed.
 */
#pragma once
// A log of the current schema opened as the program's log, with the brand's models and
// settings rows that each test puts in, and a frame that records the tools shown.
#include "common/builtin_texts.h"
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/install_data.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace settingstest {

// Stands in for the main window. Tool visibility is recorded by key, the other calls do nothing,
// and no view form is ever current.
class FakeFrame : public navigation::FrameHost {
public:
    void SetMainCaption(const QString&) override {}
    void SetBusy(bool) override {}
    void SetToolVisible(const QString& key, bool v) override { visible[key] = v; }
    void SetToolEnabled(const QString&, bool) override {}
    void SetToolChecked(const QString&, bool) override {}
    void SetLtdText(const QString&) override {}
    void SetViewBarItemSelected(const QString&, bool) override {}
    navigation::ViewForm* CurrentViewForm() override { return nullptr; }
    navigation::ViewForm* ShowViewForm(int) override { return nullptr; }
    void UnloadViewForm(int) override {}
    void SetStatusPanel(const QString&, const QString&, bool) override {}
    void SetStatusBarVisible(bool) override {}
    std::map<QString, bool> visible;
};

class SettingsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The member of this type exists only while a test runs, so the suite setup needs a scope
        // of its own.
        testsupport::DialogsScope quiet;
        ASSERT_TRUE(Global_Functions::LoadBuiltInSecrets());
        Global_Functions::OpenLanguageDatabase();
        logstore::InstallShippedFiles();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=settings-test"));
        DBUpdate::CreateCurrentSchema(*log);
        // The schema may bring rows of its own, and tests that count rows or compare whole lists
        // need empty tables.
        log->Execute("DELETE FROM DC_PROPERTIES");
        log->Execute("DELETE FROM DC_SETTINGS");
        Globals::LogDB = log.get();
        Globals::UILanguageID = 1;
        Globals::CurrentSerialNo = 0;
        MDI_Module::ResetNav();
        auto& store = logstore::LogStore::Instance();
        store.RegLastModel = QStringLiteral("KAVO1");
        store.RegLastModelSN = 0;
        navigation::FrameHost::Install(&frame);
    }

    void TearDown() override {
        navigation::FrameHost::Install(nullptr);
        MDI_Module::ResetNav();
        Globals::LogDB = nullptr;
    }

    void AddModel(int id, const QString& name, const QString& maker = QStringLiteral("QUARVEL")) {
        log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING) VALUES (?, ?, ?)", {id, name, maker});
    }
    // A settings row with a recognisable MAXDEPTH.
    void AddRow(int model, int serial, int maxDepth) {
        log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, MAXDEPTH) VALUES (?, ?, ?)", {model, serial, maxDepth});
    }
    QStringList Asked() const {
        QStringList texts;
        for (const auto& a : dialogs.dialogs.asked()) {
            // An empty text would make a comparison with an equally empty GetText result pass
            // unnoticed.
            EXPECT_FALSE(a.request.text.isEmpty());
            texts << a.request.text;
        }
        return texts;
    }

    // Declared before the log because members are destroyed in reverse order: the database closes
    // first, then its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    FakeFrame frame;
    testsupport::DialogsScope dialogs;
};

}  // namespace settingstest
