/*
 * Checks the merge that adds device models, factory settings and DL7 devices from the enciphered
 * model template to a log. Each test prepares a template, or none, opens a log that lacks model
 * 6782, runs the merge and counts rows. Together they fix the order of the work: factory settings
 * go in first, then models, then DL7 devices. Trouble before the first row is silent, while a
 * later failure is reported and leaves the rows already added.
 */
#include "log_files_fixture.h"

#include "common/texts.h"
#include "logstore/template_merge.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

using namespace logfiles;

namespace {

class TemplateMerge : public ::testing::Test {
protected:
    void SetUp() override {
        SetKeys();
        // Removed before the test as well as after it, so a template left by an earlier run cannot
        // feed a case that expects none.
        RemoveModelTemplate();
    }
    void TearDown() override { RemoveModelTemplate(); }

    // A log that knows model 6877 (with a factory row of its own) and not 6782.
    std::unique_ptr<db::Database> MakeMergeLog(const LogSetup& setup = {}) {
        const QString path = dir.path() + "/log.db";
        // The log is written and closed by the helper and then opened again with the same
        // password. The test's own setup runs last in the lambda, so it can alter the prepared
        // rows and columns; an empty one is skipped.
        MakePlainLog(path, Globals::DBPassword, [&](db::Database& d) {
            d.Execute("DELETE FROM DC_PROPERTIES WHERE MODELID = 6782");
            // HOUR 0 and MAXDEPTH 55 mark this row as the log's own; a merge that overwrote it
            // would show.
            d.Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, HOUR, MAXDEPTH) VALUES (6877, 0, 0, 55)");
            if (setup) setup(d);
        });
        return db::Database::Open(path, Connect(Globals::DBPassword));
    }
    int Rows(db::Database& d, const char* table) { return Count(d, QString("SELECT COUNT(*) FROM %1").arg(table)); }

    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
};

TEST_F(TemplateMerge, AddsWhatTheLogLacksAndChangesNothingItHolds) {
    WriteModelTemplate();
    auto log = MakeMergeLog();

    DBUpdate::MergeDcTemplate(*log, false);

    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = 6782"), 1);
    auto model = log->OpenRecordset("SELECT * FROM DC_PROPERTIES WHERE MODELID = 6782", db::RecordsetType::Snapshot);
    EXPECT_EQ(model->Field("MODELNAME").toString(), "TQ02");
    EXPECT_EQ(model->Field("MANUFACTURING").toString(), "Quarvel");
    EXPECT_EQ(model->Field("MAXVARI").toInt(), 3);
    EXPECT_EQ(model->Field("MAXTLBG").toInt(), 6);
    EXPECT_EQ(model->Field("MAXDEPTH").toInt(), 250);

    // The log's own factory row of 6877 stays; 6782's comes from the template, with
    // its metric twin left unset; the template's device row 6877/99 is not a factory row.
    auto own = log->OpenRecordset("SELECT HOUR, MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO = 0",
                                  db::RecordsetType::Snapshot);
    EXPECT_EQ(own->RecordCount(), 1);
    EXPECT_EQ(own->Field("HOUR").toInt(), 0);
    EXPECT_EQ(own->Field("MAXDEPTH").toInt(), 55);
    auto added = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 0",
                                    db::RecordsetType::Snapshot);
    // ASSERT, because the fields below can only be read if the row exists.
    ASSERT_EQ(added->RecordCount(), 1);
    EXPECT_EQ(added->Field("MAXDEPTH").toInt(), 120);
    EXPECT_EQ(added->Field("FIRMWAREREV").toString(), "F2");
    EXPECT_EQ(added->Field("RESERVED1").toInt(), 8);
    EXPECT_TRUE(added->Field("MAXDEPTH_M").isNull());
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = 99"), 0);
    EXPECT_EQ(Rows(*log, "DL7_TABLE8"), 2);

    // A second merge finds everything there.
    const int settings = Rows(*log, "DC_SETTINGS"), models = Rows(*log, "DC_PROPERTIES");
    DBUpdate::MergeDcTemplate(*log, false);
    EXPECT_EQ(Rows(*log, "DC_SETTINGS"), settings);
    EXPECT_EQ(Rows(*log, "DC_PROPERTIES"), models);
    EXPECT_EQ(Rows(*log, "DL7_TABLE8"), 2);
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    EXPECT_TRUE(TemplateLeftovers().isEmpty()) << TemplateLeftovers().join(", ").toStdString();
}

TEST_F(TemplateMerge, LeavesDl7DevicesAloneWhenTheTableWasJustFilled) {
    WriteModelTemplate();
    auto log = MakeMergeLog();
    DBUpdate::MergeDcTemplate(*log, true);
    // The second argument true skips only this table; with false the same template adds two rows
    // here. The model below is merged either way.
    EXPECT_EQ(Rows(*log, "DL7_TABLE8"), 0);
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = 6782"), 1);
}

TEST_F(TemplateMerge, EndsSilentlyBeforeItsFirstRow) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // In the last case the template opens and still holds its models, yet none is added: without
    // factory rows the merge ends before it reaches them.
    const Case cases[] = {
        {"no template", [] {}},
        {"another key", [] { WriteModelTemplate({}, "another key of thirty-one chars"); }},
        {"no factory rows", [] { WriteModelTemplate([](db::Database& t) { t.Execute("DELETE FROM DC_SETTINGS"); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveModelTemplate();
        dialogs.dialogs.clear();
        c.prepare();
        auto log = MakeMergeLog();
        // Counted before the merge, so the checks do not depend on how many rows the prepared log
        // starts with.
        const int settings = Rows(*log, "DC_SETTINGS"), models = Rows(*log, "DC_PROPERTIES");

        DBUpdate::MergeDcTemplate(*log, false);

        EXPECT_TRUE(dialogs.dialogs.asked().empty());
        EXPECT_EQ(Rows(*log, "DC_SETTINGS"), settings);
        EXPECT_EQ(Rows(*log, "DC_PROPERTIES"), models);
        EXPECT_EQ(Rows(*log, "DL7_TABLE8"), 0);
        EXPECT_TRUE(TemplateLeftovers().isEmpty());
    }
}

TEST_F(TemplateMerge, ReportsAFailureOnceRowsAreBeingAddedAndKeepsThem) {
    WriteModelTemplate();
    // Without this column the model rows cannot be inserted, which makes the merge fail midway,
    // after the factory settings.
    auto log = MakeMergeLog([](db::Database& d) { d.Execute("ALTER TABLE DC_PROPERTIES DROP COLUMN MAXATRBG"); });

    DBUpdate::MergeDcTemplate(*log, false);

    // ASSERT, because the next line reads the first dialog.
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    const auto& r = dialogs.dialogs.asked()[0].request;
    EXPECT_EQ(r.kind, platform::DialogKind::SystemMessage);
    EXPECT_EQ(r.title, Global_Functions::GetText(280));
    // Only stage 0016 is fixed; the error number between the colon and the closing bracket is left
    // open.
    EXPECT_TRUE(r.text.startsWith(Global_Functions::GetText(300) + " (0016:")) << r.text.toStdString();
    EXPECT_TRUE(r.text.endsWith(")"));
    // Masked, so the style may carry other flags besides Error.
    EXPECT_EQ(r.style & platform::MsgStyle::Error, platform::MsgStyle::Error);
    // The three counts show where it stopped: the settings row is in and stays, the model failed,
    // and the DL7 devices were not reached.
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = 0"), 1);
    EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = 6782"), 0);
    EXPECT_EQ(Rows(*log, "DL7_TABLE8"), 0);
    EXPECT_TRUE(TemplateLeftovers().isEmpty());
}

}  // namespace
