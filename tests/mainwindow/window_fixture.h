#pragma once
// What the tests of the main window's dialogs share: a settings file of their own, the
// shipped language database (so texts by number have words), and on demand a log of
// the current schema installed as the open log.
#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/registry.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(platform::Registry::FilePath());
        {
            testsupport::DialogsScope quiet;
            Global_Functions::OpenLanguageDatabase();
        }
        ASSERT_FALSE(Global_Functions::GetText(440).isEmpty()) << "the shipped language database did not open";
        Globals::UILanguageID = 1;
        Globals::UnitFlag = 1;
        Globals::HourFlag = 1;
        Globals::RegLastModelData.clear();
        Globals::CurrentError = {};
        MDI_Module::ResetNav();
    }

    void TearDown() override {
        Globals::LogDB = nullptr;
        log.reset();
    }

    // A new log of the current schema, installed as the open log.
    db::Database& MakeLog() {
        EXPECT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=window-test");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
        return *log;
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
};
