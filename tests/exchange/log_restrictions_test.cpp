// Every connection to a log, on every thread and for every copy of it, runs nothing
// the log stores and takes no writes when the log is shown read-only.
#include "common/file_cipher.h"
#include "exchange/access_import.h"
#include "exchange/access_reader.h"
#include "exchange/dl7_reader.h"
#include "exchange/log_merge.h"
#include "logstore/log_connection.h"
#include "mainwindow/journeys_fixture.h"

#include <QDir>
#include <QFile>

namespace {

using exchange::AccessTable;
using exchange::MemoryAccessTables;
using Global_Functions::GetText;
using journeys::Content;
using journeys::Differences;
using journeys::ReadContent;
using logstore::LogStore;

// A DL7 file of one dive on that day (yyyyMMdd).
QByteArray OneDive(const QByteArray& day) {
    return "FSH|^~<>{}|x^^|ZXU|20240601120000|\r\n"
           "ZRH|^~<>{}|ZZ9|42|MSWG|ThM|C|bar|L|\r\n"
           "ZDH|1|1|I|Q2S|" + day + "1000|20||\r\n"
           "ZDP{\r\n|0|0|1|\r\n|1.00|10.0||||||20||200|\r\n|2.00|0.0||||||21||150|\r\nZDP}\r\n"
           "ZDT|1|1|10.0|" + day + "1002|20|50|\r\n";
}

// Stored code that would wreck the log if it ever ran: on every insert, update and
// delete of every table it notes the table and deletes every dive.
void PlantTriggers(db::Database& d) {
    const QStringList tables = d.TableNames();
    d.Execute("CREATE TABLE HITS (WHAT TEXT)");
    for (const QString& t : tables)
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
            d.Execute(QStringLiteral("CREATE TRIGGER \"wreck_%1_%2\" AFTER %2 ON \"%1\" BEGIN "
                                     "INSERT INTO HITS VALUES ('%1 %2'); DELETE FROM DIVEDATA; END")
                          .arg(t, QLatin1String(op)));
}

// Only rows were added: nothing that was there is gone or changed (but the dives'
// lifetime numbers, which an older dive moves on).
QStringList LostOrChanged(const Content& before, const Content& after) {
    QStringList out;
    for (const QString& d : Differences(before, after, {"DIVEDATA.LIFETIMEDIVENO"}))
        if (!d.endsWith(QLatin1String(" was added"))) out << d;
    return out;
}

class LogRestrictions : public journeys::JourneyTest {
protected:
    QString Write(const QString& name, const QByteArray& bytes) { return WriteFile(name, bytes); }
    // Another log to merge: the sample log with its dives moved to other days.
    QString OtherLog() {
        auto other = Decipher(SampleLog());
        other->Execute("UPDATE DIVEDATA SET DIVEDATE = '1998/' || substr(DIVEDATE, 6)");
        other->Close();
        const QString file = root.path() + "/Other.DLG";
        Global_Functions::CipherFile(root.path() + "/deciphered.db", file, Globals::FileKeyText);
        return file;
    }
    int Dives() { return Count("SELECT COUNT(*) FROM DIVEDATA"); }
};

TEST_F(LogRestrictions, NoImportRunsTheLogsStoredCodeOnAnyThread) {
    PlantTriggers(*Globals::LogDB);
    const QString zxu = Write("one.zxu", OneDive("19990102"));
    const QString other = OtherLog();
    struct Case {
        const char* name;
        std::function<void()> run;
        int added;   // dives
    };
    const int start = Dives();
    ASSERT_GT(start, 0);
    const std::vector<Case> cases = {
        {"DL7 on the window thread",
         [&] {
             Text("Sim model");   // the new device's model
             Text("Sim maker");   // and maker
             const auto out = exchange::ImportDl7Bytes(*Globals::LogDB, OneDive("19990103"), {}, {});
             EXPECT_EQ(out.kind, exchange::Dl7Outcome::Imported);
         },
         1},
        {"DL7 by the Import command (a thread of its own)",
         [&] {
             Text(zxu);
             Click("Import");
             Settle();
         },
         1},
        {"merge of another log by the Import command",
         [&] {
             Text(other);
             dialogs.dialogs.Then({2, true, {}, {}});  // Close
             Click("Import");
             Settle();
         },
         start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Dives();
        const Content was = ReadContent(*Globals::LogDB);
        c.run();
        EXPECT_EQ(Dives(), before + c.added) << Asked().join(" | ").toStdString();
        EXPECT_EQ(LostOrChanged(was, ReadContent(*Globals::LogDB)).join('\n').toStdString(), "");
        EXPECT_EQ(Count("SELECT COUNT(*) FROM HITS"), 0);
    }
}

TEST_F(LogRestrictions, AnImportIntoALogShownReadOnlyIsRefusedBeforeAnyRowIsWritten) {
    const QString zxu = Write("one.zxu", OneDive("19990102"));
    const QString other = OtherLog();
    auto merge = logstore::OpenLogConnection(root.path() + "/deciphered.db", Globals::DBPassword, logstore::LogAccess::ReadOnly);
    Globals::LogDB->RefuseWrites();   // what the log store does to a log shown read-only
    const Content was = ReadContent(*Globals::LogDB);
    const QString why = GetText(logstore::kReadOnlyLogText);

    for (const QString& file : {zxu, other}) {
        SCOPED_TRACE(file.toStdString());
        dialogs.dialogs.clear();
        Text(file);
        Click("Import");
        Settle();
        EXPECT_EQ(Asked().back(), why);
        // The file was never read: nobody was asked about its device.
        for (const auto& a : dialogs.dialogs.asked()) EXPECT_NE(a.request.kind, platform::DialogKind::Input);
    }
    // The routines themselves refuse too, on either thread, whoever calls them.
    for (bool background : {false, true}) {
        exchange::Dl7Run run;
        run.inBackground = background;
        EXPECT_EQ(exchange::ImportDl7File(*Globals::LogDB, zxu, {}, run).kind, exchange::Dl7Outcome::ReadOnly);
    }
    const exchange::MergeOutcome merged = exchange::MergeLog(*Globals::LogDB, *merge, {});
    EXPECT_FALSE(merged.ok);
    EXPECT_EQ(merged.error, why);
    EXPECT_EQ(Differences(was, ReadContent(*Globals::LogDB)).join('\n').toStdString(), "");
}

// A further connection carries the restrictions of the one it was made beside.
TEST_F(LogRestrictions, AConnectionBesideALogHasItsRestrictions) {
    auto beside = logstore::OpenLogBeside(*Globals::LogDB);
    EXPECT_TRUE(beside->IgnoresStoredCode());
    EXPECT_FALSE(beside->RefusesWrites());
    Globals::LogDB->RefuseWrites();
    auto readOnly = logstore::OpenLogBeside(*Globals::LogDB);
    EXPECT_TRUE(readOnly->RefusesWrites());
    EXPECT_THROW(readOnly->Execute("DELETE FROM DIVEDATA"), db::DbError);
}

// The older Access log's import into an existing log, whose copy it opens itself.
TEST_F(LogRestrictions, TheAccessImportRunsNoStoredCodeOfTheLogItAddsTo) {
    const QString existing = QDir(LogsDir()).filePath("Kept.dlg");
    {
        auto plain = Decipher(SampleLog());
        PlantTriggers(*plain);
        plain->Close();
        Global_Functions::CipherFile(root.path() + "/deciphered.db", existing, Globals::FileKeyText);
    }
    const Content was = ReadContent(*Decipher(existing));

    auto t = std::make_unique<MemoryAccessTables>();
    t->Add("PERSONS", {{"USERID", "NAME"}, {{1, "Ann"}}});
    t->Add("HEADER", {{"DIVEID", "USERID", "DELETED", "UNITCODE", "UNITID", "DIVEDATE", "DIVENO", "DiveTime", "BTime",
                       "STime", "MDepth", "TDEPTH", "FO2", "SPSI", "EPSI", "VARI", "TEMP", "MEMO", "LOCATION",
                       "SNAPSHOT", "BUDDY", "N3"},
                      {{10, 1, 0, 6580, 77, "1990/02/03", 1, "09:15 PM", "01:30:00", "--:--", 40, 4, 21, 3000, 500, 7,
                        70, "", "Joe's Reef", 1, "Bob", 5.5}}});
    t->Add("BODY", {{"DIVEID", "PTR", "DEPTH", "BTIME", "TEMP", "SDEPTH", "ATRM", "TLBG", "O2BG", "VARI", "NTIME", "VSTATUS"},
                    {{10, 1, 20, 1, 68, 0, 10, 1, 1, 0, 0, 0}}});
    t->Add("LICENSES", {{"USERID", "Date", "Level", "agency", "instructor"}, {{1, "06/15/1999", "Open Water", "AGY", "Ivan"}}});

    class Host : public exchange::MdbImportHost {
    public:
        bool Yield() override { return true; }
        void Progress(int, int) override {}
        QString AskLogName(const QString&) override { return QStringLiteral("Kept"); }
        bool IsPlainName(const QString&) override { return true; }
        QString OpenLogFile() override { return LogStore::Instance().LogFilePath; }
        QString FindMemoFile(const QString&, const QString&) override { return {}; }
    } host;
    exchange::MdbImportRequest r;
    r.userId = 1;
    r.diverName = "Ann";
    r.sourceFolder = root.path();
    Yes();   // add to the existing log
    const auto result = exchange::ImportMDBtoDLG(*t, r, host);
    ASSERT_EQ(result.kind, exchange::MdbImportResult::Done) << Asked().join(" | ").toStdString();

    auto after = db::Database::Open(LogStore::WorkingCopyFor(existing), ";PWD=" + Globals::DBPassword);
    after->IgnoreStoredCode();
    EXPECT_EQ(LostOrChanged(was, ReadContent(*after)).join('\n').toStdString(), "");
    EXPECT_EQ(after->Scalar("SELECT COUNT(*) FROM HITS").toInt(), 0);
    EXPECT_EQ(after->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(),
              int(was.at("DIVEDATA").size()) + 1);
}

}  // namespace
