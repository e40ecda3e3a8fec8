// Logs of the earlier releases' engine converted when they are opened. No program on
// this machine writes such files, so the engine's tables come from memory: a copy of
// the sample log's tables, behind a file that carries the engine's signature.
#include "exchange/access_reader.h"
#include "exchange/older_log_conversion.h"
#include "mainwindow/journeys_fixture.h"

#include <QDir>
#include <QFile>

namespace {

using logstore::LogStore;

// Every table of a log as the older engine's reader would hand it over.
std::unique_ptr<exchange::MemoryAccessTables> TablesOf(db::Database& log) {
    auto t = std::make_unique<exchange::MemoryAccessTables>();
    for (const QString& name : log.TableNames()) {
        exchange::AccessTable table;
        auto rs = log.OpenRecordset("SELECT * FROM " + name, db::RecordsetType::Snapshot);
        for (int i = 0; i < rs->FieldCount(); ++i) table.columns << rs->FieldName(i);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            QVariantList row;
            for (int i = 0; i < rs->FieldCount(); ++i) row << rs->Field(i);
            table.rows.push_back(row);
        }
        t->Add(name, table);
    }
    return t;
}

class OlderEngineLog : public journeys::JourneyTest {
protected:
    void TearDown() override {
        logstore::SetOlderEngineConverter({});
        JourneyTest::TearDown();
    }
};

TEST_F(OlderEngineLog, IsConvertedAtOpeningWithABackupOfTheOldFile) {
    const int dives = Count("SELECT COUNT(*) FROM DIVEDATA");
    std::shared_ptr<exchange::MemoryAccessTables> older = TablesOf(*Decipher(SampleLog()));
    const QString oldLog = QDir(LogsDir()).filePath("Old.dlg");
    QByteArray signature("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    WriteAll(oldLog, signature + QByteArray(4096, '\0'));
    EXPECT_TRUE(logstore::IsOlderEngineFile(oldLog));
    EXPECT_FALSE(logstore::IsOlderEngineFile(SampleLog()));
    QString seen;
    logstore::SetOlderEngineConverter([&](const QString& source, const QString& target, QString* problem) {
        seen = source;
        return exchange::ConvertOlderEngineLog(*older, target, problem);
    });

    LogStore& store = LogStore::Instance();
    frame.reset();
    MDI_Module::CloseDivesCursor();
    store.CloseLog();
    store.LogFilePath = oldLog;
    store.LogOpenFailed = false;
    logstore::OpeningHost quiet;
    store.LoadDatabase(quiet);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(seen, oldLog);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), dives);
    EXPECT_FALSE(logstore::IsOlderEngineFile(oldLog));
    EXPECT_FALSE(LogStore::AutomaticBackupsOf(oldLog).isEmpty());
}

TEST_F(OlderEngineLog, AFileWithoutDiveTablesIsRefusedAndKept) {
    exchange::MemoryAccessTables empty;
    const QString target = root.path() + "/converted.db";
    QString problem;
    EXPECT_FALSE(exchange::ConvertOlderEngineLog(empty, target, &problem));
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(exchange::ConvertOlderEngineFile(root.path() + "/none.dlg", target, &problem));
}

}  // namespace
