// The older Access log import, driven through the table interface (no program on
// this machine writes Access files) on the real program folders and template.
#include "exchange/access_frames.h"
#include "exchange/access_import.h"
#include "exchange/access_reader.h"
#include "exchange/import_data_frm.h"
#include "exchange/older_log_conversion.h"
#include "mainwindow/journeys_fixture.h"
#include "navigation/nav_state.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QDate>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using exchange::AccessTable;
using exchange::MemoryAccessTables;
using Global_Functions::GetText;
using logstore::LogStore;

// One older log: Ann has three importable dives (one twice, one on a date that does
// not exist) and a deleted one, Bob one, Carl only deleted dives.
std::unique_ptr<MemoryAccessTables> OlderLog(bool withDataType = true) {
    auto t = std::make_unique<MemoryAccessTables>();
    t->Add("PERSONS", {{"USERID", "NAME"}, {{2, "Bob"}, {1, "Ann O'Neil"}, {3, "Carl"}}});
    AccessTable h;
    h.columns = {"DIVEID", "USERID", "DELETED", "UNITCODE", "UNITID", "DIVEDATE", "DIVENO", "DiveTime", "BTime",
                 "STime", "MDepth", "TDEPTH", "FO2", "SPSI", "EPSI", "VARI", "TEMP", "MEMO", "LOCATION", "SNAPSHOT",
                 "BUDDY", "N3"};
    if (withDataType) h.columns << "DATATYPE";
    auto row = [&](QVariantList v, int dataType) {
        if (withDataType) v << dataType;
        h.rows.push_back(v);
    };
    row({10, 1, 0, 6580, 77, "2001/02/03", 1, "09:15 PM", "01:30:00", "--:--", 40, 4, 21, 3000, 500, 7, 70,
         "C:\\old\\memo1.txt*1", "Joe's Reef", 1, "Bob; Carl|Dan", 5.5},
        0);
    row({11, 1, 0, 6669, 78, "2001/02/04", 1, "10:00 AM", "00:45:10", "01:-0", 30, 0, 32, 3000, 900, 2, 72, "", "", 5,
         "Bob", 0},
        2);
    row({12, 1, 0, 6580, 77, "2001/02/03", 1, "09:15 PM", "01:30:00", "", 40, 4, 21, 3000, 500, 0, 70, "", "", 1, "Eve",
         0},
        0);  // the first dive again
    row({13, 1, 0, 6585, 79, "2001/02/30", 1, "10:00 AM", "00:10:00", "", 20, 0, 21, 0, 0, 0, 70, "", "", 1, "", 0}, 0);
    row({14, 1, -1, 6585, 79, "2001/03/01", 1, "10:00 AM", "00:10:00", "", 20, 0, 21, 0, 0, 0, 70, "", "", 1, "", 0}, 0);
    row({15, 2, 0, 6585, 80, "2002/01/01", 1, "08:00 AM", "00:20:00", "", 20, 0, 21, 0, 0, 0, 70, "", "", 1, "", 0}, 0);
    row({16, 3, -1, 6585, 81, "2002/01/02", 1, "08:00 AM", "00:20:00", "", 20, 0, 21, 0, 0, 0, 70, "", "", 1, "", 0}, 0);
    row({17, 3, 0, 9999, 81, "2002/01/03", 1, "08:00 AM", "00:20:00", "", 20, 0, 21, 0, 0, 0, 70, "", "", 1, "", 0}, 0);
    t->Add("HEADER", h);
    t->Add("BODY", {{"DIVEID", "PTR", "DEPTH", "BTIME", "TEMP", "SDEPTH", "ATRM", "TLBG", "O2BG", "VARI", "NTIME", "VSTATUS"},
                    {{10, 2, 50, 3, 65, 2, 15, 1, 1, 0, 0, 0},
                     {10, 1, 20, 1, 68, 0, 10, 1, 1, 0, 0, 0},
                     {11, 1, 25, 30, 70, 0, 5, 0, 0, 0, 0, 0}}});
    t->Add("LICENSES", {{"USERID", "Date", "Level", "agency", "instructor"},
                        {{1, "06/15/1999", "Open Water", "AGY", "Ivan"}, {2, "01/01/2000", "Rescue", "AGY", "X"}}});
    return t;
}

class Host : public exchange::MdbImportHost {
public:
    QStringList names;
    int yields = 0;
    int stopAfter = -1;  // Yield answers false from this call on
    QString memoAnswer;
    bool Yield() override { return stopAfter < 0 || yields++ < stopAfter; }
    void Progress(int, int) override {}
    QString AskLogName(const QString&) override { return names.isEmpty() ? QString() : names.takeFirst(); }
    bool IsPlainName(const QString& n) override { return MDI_MainFrm::IsPlainLogName(n); }
    QString OpenLogFile() override { return logstore::LogStore::Instance().LogFilePath; }
    QString FindMemoFile(const QString&, const QString&) override { return memoAnswer; }
};

class AccessImport : public journeys::JourneyTest {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        source = root.path() + "/older";
        QDir().mkpath(source);
        QFile memo(source + "/memo1.txt");
        ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
        memo.write("first, second\r\n  \"third, still\"\n");
    }
    exchange::MdbImportResult Import(exchange::AccessTables& t, int user, const QString& name) {
        exchange::MdbImportRequest r;
        r.userId = user;
        r.diverName = name;
        r.sourceFolder = source;
        r.hasDataTypeColumn = t.ReadTable("HEADER").Has("DATATYPE");
        return exchange::ImportMDBtoDLG(t, r, host);
    }
    std::unique_ptr<db::Database> NewLog(const QString& name) {
        return db::Database::Open(LogStore::WorkingCopyFor(QDir(LogsDir()).filePath(name + ".dlg")),
                                  ";PWD=" + Globals::DBPassword);
    }
    static int N(db::Database& d, const QString& sql, const QVariantList& p = {}) { return d.Scalar(sql, p).toInt(); }

    QString source;
    Host host;
};

TEST_F(AccessImport, ListsTheDiversWithDivesToImport) {
    auto t = OlderLog();
    const auto list = exchange::ListAccessDivers(*t);
    ASSERT_EQ(list.divers.size(), 2u);
    EXPECT_EQ(list.divers[0].name, "Ann O'Neil");
    EXPECT_EQ(list.divers[1].userId, 2);
    EXPECT_TRUE(list.hasDataTypeColumn);
    EXPECT_EQ(exchange::FindDiver(*t, "ann o'neil"), 1);
    EXPECT_FALSE(exchange::ListAccessDivers(*OlderLog(false)).hasDataTypeColumn);

    MemoryAccessTables noHeader;
    noHeader.Add("PERSONS", {{"USERID", "NAME"}, {{1, "A"}}});
    EXPECT_EQ(exchange::ListAccessDivers(noHeader).failureText, 5754);
    MemoryAccessTables noPersons;
    noPersons.Add("HEADER", {{"USERID"}, {}});
    const auto np = exchange::ListAccessDivers(noPersons);
    EXPECT_EQ(np.failureText, 443);
    EXPECT_TRUE(np.closeDialog);
}

TEST_F(AccessImport, MapsHeaderBodyAndPersonsIntoANewLog) {
    auto t = OlderLog();
    host.names = {"Ann"};
    const auto r = Import(*t, 1, "Ann O'Neil");
    ASSERT_EQ(r.kind, exchange::MdbImportResult::Done) << Asked().join("|").toStdString();
    EXPECT_EQ(r.dives, 2);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_TRUE(QFileInfo::exists(QDir(LogsDir()).filePath("Ann.dlg")));
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
    auto log = NewLog("Ann");
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 1 AND NAME = 'Ann O''Neil' AND ADDRESS1 = ' '"), 1);
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM LICENSES WHERE USERID = 0 AND DATES = '1999/06/15' AND LEVELS = 'Open Water'"), 1);
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM LICENSES"), 1);
    // Buddies of every dive, also the skipped one; each of a dive's buddies is linked.
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM USERINFO WHERE USERTYPE = 4 AND NAME IN ('Bob', 'Carl', 'Dan', 'Eve')"), 4);
    const int d1 = N(*log, "SELECT DIVEID FROM DIVEDATA WHERE MODELID = 6580");
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM BUDDIES WHERE DIVEID = ?", {d1}), 3);
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ? AND DIVETIME = '21:15' AND BTIME = 90 AND "
                      "BTIME1 = 5400 AND STIME = '00:00' AND VARI = 5 AND MDEPTH = 50 AND TDEPTH = 4 AND TEMP = 65 AND "
                      "MINIMUM = 65 AND DECOMDIVE = 1 AND AVGDEPTH = 35 AND DATATYPE = 1 AND CUSTDATA5 = 10 AND "
                      "FIRMWAREREV = 'XX' AND MODELSERNO = 77 AND N3 = 5.5 AND RECVON = 0",
                {d1}),
              1);
    EXPECT_EQ(log->Scalar("SELECT MEMO FROM DIVEDATA WHERE DIVEID = ?", {d1}).toString(),
              "first\r\nsecond\r\nthird, still\r\n");
    EXPECT_EQ(log->Scalar("SELECT LOCATIONNAME FROM LOCATIONS L JOIN DIVEDATA D ON D.LOCID = L.LOCID WHERE D.DIVEID = ?", {d1})
                  .toString(),
              "Joe Reef");
    // Sampled by depth (model 6580, SNAPSHOT 1): minutes become seconds.
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ? AND ORDNO = 2 AND BTIME = 180 AND SDEPTH = 20 AND "
                      "ATRM = 12 AND DEPTH = 50",
                {d1}),
              1);
    // DATATYPE 2 is a dive entered by hand: no samples; model 6669 with pressures has a receiver.
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM DIVEDATA WHERE MODELID = 6669 AND DATATYPE = 0 AND RECVON = 1 AND "
                      "AVGDEPTH = 0 AND BTIME = 46"),
              1);
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM DIVEDETAILS"), 2);
    EXPECT_EQ(N(*log, "SELECT MIN(LIFETIMEDIVENO) FROM DIVEDATA"), 1);
    EXPECT_EQ(N(*log, "SELECT MAX(LIFETIMEDIVENO) FROM DIVEDATA"), 2);
    log.reset();

    // Opening the new log later takes its working copy over.
    LogStore& store = LogStore::Instance();
    frame.reset();
    MDI_Module::CloseDivesCursor();
    store.CloseLog();
    store.LogFilePath = QDir(LogsDir()).filePath("Ann.dlg");
    store.LogOpenFailed = false;
    logstore::OpeningHost quiet;
    store.LoadDatabase(quiet);
    ASSERT_TRUE(store.LogLoaded);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 2);
}

TEST_F(AccessImport, NeverReplacesALogWithoutAsking) {
    auto t = OlderLog();
    const QString sample = QFileInfo(SampleLog()).completeBaseName();
    const QByteArray sampleBytes = ReadAll(SampleLog());
    // The open log's name, a name with a path, then an existing log refused, then a new one.
    const QString existing = QDir(LogsDir()).filePath("Kept.dlg");
    QFile::copy(SampleLog(), existing);
    host.names = {sample, "../evil", "Kept", "Fresh"};
    No();  // do not add to "Kept"
    const auto r = Import(*t, 2, "Bob");
    EXPECT_EQ(r.kind, exchange::MdbImportResult::Done);
    EXPECT_EQ(ReadAll(SampleLog()), sampleBytes);
    EXPECT_FALSE(QFileInfo::exists(LogStore::WorkingCopyFor(existing)));
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/PROGRAM/evil.dlg"));
    EXPECT_EQ(N(*NewLog("Fresh"), "SELECT COUNT(*) FROM DIVEDATA"), 1);
    QStringList texts = Asked();
    EXPECT_TRUE(texts.contains(GetText(5756)));
    EXPECT_TRUE(texts.contains(GetText(5757)));
    EXPECT_TRUE(texts.contains(GetText(5759)));

    // The same diver again into the log just made (its working copy waits for the
    // next opening): the dive is there already.
    dialogs.dialogs.clear();
    host.names = {"Fresh"};
    Yes();
    const auto again = Import(*t, 2, "Bob");
    EXPECT_EQ(again.kind, exchange::MdbImportResult::Done);
    EXPECT_EQ(again.skipped, 1);
    EXPECT_EQ(N(*NewLog("Fresh"), "SELECT COUNT(*) FROM DIVEDATA"), 1);

    // An empty name makes nothing.
    host.names = {};
    EXPECT_EQ(Import(*t, 2, "Bob").kind, exchange::MdbImportResult::NoName);
}

TEST_F(AccessImport, AStopHalfWayLeavesNoHalfLog) {
    auto t = OlderLog();
    host.names = {"Stopped"};
    host.stopAfter = 1;
    const auto r = Import(*t, 1, "Ann O'Neil");
    EXPECT_EQ(r.kind, exchange::MdbImportResult::Cancelled);
    const QString path = QDir(LogsDir()).filePath("Stopped.dlg");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(LogStore::WorkingCopyFor(path)));
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
}

TEST_F(AccessImport, TheDialogImportsEachDiverInTurn) {
    exchange::ImportHooks hooks;
    hooks.isPlainLogName = &MDI_MainFrm::IsPlainLogName;
    exchange::ImportDataFrm form(hooks);
    form.LoadAccessTables(OlderLog());
    ASSERT_EQ(form.Diver->count(), 2);
    EXPECT_EQ(form.SelectedUserID, 1);
    EXPECT_TRUE(form.OKCmd->isEnabled());
    Text("AnnLog");
    form.OKCmd_Click();
    EXPECT_FALSE(form.Unloaded());
    ASSERT_EQ(form.Diver->count(), 1);
    EXPECT_EQ(form.SelectedUserID, 2);
    Text("BobLog");
    form.OKCmd_Click();
    EXPECT_TRUE(form.Unloaded());
    EXPECT_EQ(form.LogFile.size(), 2);
    EXPECT_EQ(LastAsked().text, GetText(114));
}

TEST_F(AccessImport, CancelAsksWhileBusyAndClosesTheDialog) {
    exchange::ImportHooks hooks;
    exchange::ImportDataFrm form(hooks);
    form.LoadAccessTables(OlderLog());
    // Busy (a failed import left it so, or one runs): No keeps everything going.
    MDI_Module::Nav().IsBusy = true;
    No();
    form.SmartUI2_Click();
    EXPECT_TRUE(form.Timer1->isActive());
    form.Timer1_Timer();
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.Unloaded());
    EXPECT_TRUE(MDI_Module::Nav().IsBusy);
    Yes();
    form.Timer1_Timer();
    EXPECT_TRUE(form.Unloaded());
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
    // Nothing was made, so nothing is said about new logs.
    EXPECT_FALSE(Asked().contains(GetText(584)));
}

// Tables of which one runs this computer out of memory when it is read, as a table
// within the reader's limits can on a small computer.
class MemoryExhaustingTables : public MemoryAccessTables {
public:
    explicit MemoryExhaustingTables(QString table) : table_(std::move(table)) {}
    AccessTable ReadTable(const QString& name) override {
        if (name.compare(table_, Qt::CaseInsensitive) == 0) throw std::bad_alloc();
        return MemoryAccessTables::ReadTable(name);
    }

private:
    QString table_;
};

TEST_F(AccessImport, RunningOutOfMemoryIsSaidInWordsOnEveryPathAndChangesNothing) {
    const QString why = GetText(exchange::kAccessTooLongText);
    const QByteArray logBefore = ReadAll(SampleLog());
    auto fill = [](MemoryAccessTables& t) {
        auto older = OlderLog();
        for (const QString& name : older->TableNames()) t.Add(name, older->ReadTable(name));
    };
    for (const char* table : {"HEADER", "PERSONS"}) {
        MemoryExhaustingTables t(table);
        fill(t);
        const auto list = exchange::ListAccessDivers(t);
        EXPECT_EQ(list.failureText, exchange::kAccessTooLongText) << table;
        EXPECT_TRUE(list.divers.empty()) << table;
    }
    // The import itself, when the samples table is the one too large.
    MemoryExhaustingTables body("BODY");
    fill(body);
    host.names = {"Big"};
    exchange::MdbImportRequest r;
    r.userId = 1;
    r.diverName = "Ann O'Neil";
    r.sourceFolder = source;
    const auto result = exchange::ImportMDBtoDLG(body, r, host);
    EXPECT_EQ(result.kind, exchange::MdbImportResult::Failed);
    ASSERT_FALSE(Asked().isEmpty());
    EXPECT_TRUE(Asked().last().contains(why)) << Asked().join(" | ").toStdString();
    EXPECT_FALSE(Asked().last().contains("bad_alloc"));
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
    // An older log opened as a log: the reason in words, no working copy left.
    MemoryExhaustingTables dives("DIVEDATA");
    dives.Add("DIVEDATA", {{"DIVEID"}, {}});
    dives.Add("DIVEDETAILS", {{"DIVEID"}, {}});
    const QString target = root.path() + "/converted.dec";
    QString problem;
    EXPECT_FALSE(exchange::ConvertOlderEngineLog(dives, target, &problem));
    EXPECT_EQ(problem, why);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(ReadAll(SampleLog()), logBefore);
}

TEST(AccessConversions, TimesTypesNamesAndMemoItems) {
    const std::pair<const char*, int> minutes[] = {{"01:30:00", 90}, {"00:45:10", 46}, {"00:00:00", 0},
                                                   {"00:00:01", 1},  {"02:00:59", 121}, {"1:30:00", 60}};
    for (auto [t, m] : minutes) EXPECT_EQ(exchange::To_Minutes(t), m) << t;
    EXPECT_EQ(exchange::To_DataType(0), 1);
    EXPECT_EQ(exchange::To_DataType(1), 2);
    EXPECT_EQ(exchange::To_DataType(2), 0);
    EXPECT_EQ(exchange::To_DataType(3), 0);
    EXPECT_EQ(exchange::To_DataType(QVariant()), 0);
    EXPECT_EQ(exchange::CleanLocationName("Joe's Reef"), "Joe Reef");
    EXPECT_EQ(exchange::CleanLocationName("'S"), "");
    EXPECT_EQ(exchange::BuddyNames("Ann; Bob|Carl:Dan"), (QStringList{"Ann", "Bob", "Carl", "Dan"}));
    EXPECT_EQ(exchange::BuddyNames("O'Neil,, ,"), QStringList{"ONeil"});
    EXPECT_EQ(exchange::ReadMemoItems("a, b\nc"), "a\r\nb\r\nc\r\n");
}

}  // namespace

namespace {

// The import is one transaction: a write that fails at any point leaves every table of
// the log it adds to as it was, a log it made is gone, and the box says in words what
// failed, not the database's own text.
TEST_F(AccessImport, AFailureAtAnyWriteLeavesEveryTableAsBefore) {
    auto t = OlderLog();
    // A log whose working copy waits for its next opening: the import writes into it.
    host.names = {"Kept"};
    ASSERT_EQ(Import(*t, 2, "Bob").kind, exchange::MdbImportResult::Done);
    const QString kept = LogStore::WorkingCopyFor(QDir(LogsDir()).filePath("Kept.dlg"));
    const journeys::Content before = journeys::ReadContent(*NewLog("Kept"));
    const QString fresh = QDir(LogsDir()).filePath("Fresh.dlg");

    int failures = 0;
    bool freshDone = false;
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        dialogs.dialogs.clear();
        host.names = {"Kept"};
        Yes();   // add to the existing log
        db::FailWriteForTests(n);
        const auto r = Import(*t, 1, "Ann O'Neil");
        db::FailWriteForTests(0);
        if (r.kind == exchange::MdbImportResult::Done) break;   // past the last write
        ++failures;
        EXPECT_EQ(r.kind, exchange::MdbImportResult::Failed);
        EXPECT_EQ(journeys::Differences(before, journeys::ReadContent(*NewLog("Kept"))).join('\n').toStdString(), "");
        const QString said = Asked().join('\n');
        EXPECT_TRUE(said.contains(GetText(6875))) << said.toStdString();
        EXPECT_TRUE(said.contains(GetText(6872))) << said.toStdString();
        EXPECT_FALSE(said.contains("database or disk")) << said.toStdString();
        EXPECT_FALSE(said.contains("INSERT") || said.contains("UPDATE")) << said.toStdString();
        EXPECT_FALSE(MDI_Module::Nav().IsBusy);

        // Into a new log (fewer writes: its diver's buddy is new to it): nothing of it is left.
        if (freshDone) continue;
        dialogs.dialogs.clear();
        host.names = {"Fresh"};
        db::FailWriteForTests(n);
        freshDone = Import(*t, 1, "Ann O'Neil").kind == exchange::MdbImportResult::Done;
        db::FailWriteForTests(0);
        EXPECT_EQ(QFileInfo::exists(fresh), freshDone);
        EXPECT_EQ(QFileInfo::exists(LogStore::WorkingCopyFor(fresh)), freshDone);
    }
    EXPECT_GT(failures, 5);   // the diver, the card, buddies, places, dives, samples, numbers
    EXPECT_EQ(N(*NewLog("Kept"), "SELECT COUNT(*) FROM DIVEDATA"), 3);
}

// A stand-in for the Access reading program that hands back the tables of an older log
// written here as frames, one file a table.
class FramedOlderLog {
public:
    explicit FramedOlderLog(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }
    ~FramedOlderLog() { exchange::SetAccessReaderProgram({}); }
    // A table: its columns (all of one kind here) and its rows' frames appended by rows.
    void Table(const std::string& name, const std::vector<std::string>& columns,
               const std::function<void(const std::function<void(const std::string& row)>&)>& rows) {
        namespace af = access_frames;
        names_.push_back(name);
        QFile f(dir_ + "/" + QString::fromStdString(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::string out;
        for (const std::string& c : columns) af::PutFrame(out, af::kColumn, std::string(1, char(4)) + c);
        std::uint64_t count = 0;
        rows([&](const std::string& row) {
            af::PutFrame(out, af::kRow, row);
            ++count;
            if (out.size() > (1 << 22)) {
                f.write(out.data(), qint64(out.size()));
                out.clear();
            }
        });
        std::string n;
        af::PutU64(n, count);
        af::PutFrame(out, af::kEnd, n);
        f.write(out.data(), qint64(out.size()));
    }
    // The file to import (only the stand-in reads it) with the reader in place.
    QString Install() {
        namespace af = access_frames;
        std::string list, n;
        for (const std::string& name : names_) af::PutFrame(list, af::kName, name);
        af::PutU64(n, names_.size());
        af::PutFrame(list, af::kEnd, n);
        QFile t(dir_ + "/tables");
        EXPECT_TRUE(t.open(QIODevice::WriteOnly));
        t.write(list.data(), qint64(list.size()));
        t.close();
        const QString reader = dir_ + "/reader.sh";
        QFile r(reader);
        EXPECT_TRUE(r.open(QIODevice::WriteOnly));
        r.write(("#!/bin/sh\ncase \"$1\" in\n--tables) exec cat '" + dir_ + "/tables';;\n--table) exec cat '" + dir_ +
                 "/'\"$2\";;\nesac\nexit 2\n")
                    .toUtf8());
        r.close();
        QFile::setPermissions(reader, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        exchange::SetAccessReaderProgram(reader);
        QFile older(dir_ + "/older.mdb");
        EXPECT_TRUE(older.open(QIODevice::WriteOnly));
        older.write(QByteArray(4096, '\0'));
        return dir_ + "/older.mdb";
    }

private:
    QString dir_;
    std::vector<std::string> names_;
};

std::string Ints(std::initializer_list<std::int64_t> values) {
    std::string row;
    for (std::int64_t v : values) access_frames::PutInt(row, v);
    return row;
}
void PutText(std::string& row, const std::string& t) { access_frames::PutText(row, t.data(), std::uint32_t(t.size())); }

}  // namespace

// A long-time diver's older log: a thousand dives and two million sample rows, more
// than one reply of the reader may hold, in table order mixed across dives and PTRs
// given backwards. Every dive comes in with every sample in its PTR order.
TEST_F(AccessImport, AnOlderLogOfTwoMillionSamplesImportsWhole) {
    constexpr int kDives = 1000, kSamples = 2000;
    FramedOlderLog older(root.path() + "/framed");
    older.Table("PERSONS", {"USERID", "NAME"}, [](const auto& row) {
        std::string r = Ints({1});
        PutText(r, "Ann");
        row(r);
    });
    older.Table("HEADER", {"DIVEID", "USERID", "DELETED", "UNITCODE", "UNITID", "DIVEDATE", "DIVENO", "DiveTime", "BTime",
                           "MDepth", "TEMP", "SNAPSHOT", "DATATYPE"},
                [](const auto& row) {
                    for (int d = 0; d < kDives; ++d) {
                        std::string r = Ints({100 + d, 1, 0, 6585, 77});
                        PutText(r, QDate(2001, 1, 1).addDays(d).toString("yyyy/MM/dd").toStdString());
                        access_frames::PutInt(r, 1);
                        PutText(r, "09:15 AM");
                        PutText(r, "01:00:00");
                        r += Ints({10, 70, 1, 0});
                        row(r);
                    }
                });
    older.Table("BODY", {"DIVEID", "PTR", "DEPTH", "BTIME", "TEMP"}, [](const auto& row) {
        for (int s = 0; s < kSamples; ++s)
            for (int d = 0; d < kDives; ++d) row(Ints({100 + d, kSamples - s, (s * 7 + d) % 300, (kSamples - s) * 2, 60 + d % 20}));
    });
    auto tables = exchange::OpenAccessFile(older.Install());
    host.names = {"Ann"};
    exchange::MdbImportRequest r;
    r.userId = 1;
    r.diverName = "Ann";
    r.sourceFolder = source;
    r.hasDataTypeColumn = true;
    const auto result = exchange::ImportMDBtoDLG(*tables, r, host);
    ASSERT_EQ(result.kind, exchange::MdbImportResult::Done) << Asked().join("|").toStdString();
    EXPECT_EQ(result.dives, kDives);
    auto log = NewLog("Ann");
    EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM DIVEDETAILS"), kDives * kSamples);
    // Each dive's samples: their number, their sum of depths, and their order (BTIME
    // grows with ORDNO, as PTR orders them).
    auto dives = log->OpenRecordset("SELECT DIVEID, DIVEDATE FROM DIVEDATA", db::RecordsetType::Snapshot);
    int seen = 0;
    for (; !dives->IsEOF(); dives->MoveNext(), ++seen) {
        const QVariant id = dives->Field(0);
        const int d = int(QDate(2001, 1, 1).daysTo(QDate::fromString(dives->Field(1).toString(), "yyyy/MM/dd")));
        qint64 sum = 0;
        for (int s = 0; s < kSamples; ++s) sum += (s * 7 + d) % 300;
        EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ?", {id}), kSamples) << d;
        EXPECT_EQ(log->Scalar("SELECT SUM(DEPTH) FROM DIVEDETAILS WHERE DIVEID = ?", {id}).toLongLong(), sum) << d;
        EXPECT_EQ(N(*log, "SELECT COUNT(*) FROM (SELECT BTIME, LAG(BTIME) OVER (ORDER BY ORDNO) AS BEFORE FROM "
                          "DIVEDETAILS WHERE DIVEID = ?) WHERE BTIME <= BEFORE",
                    {id}),
                  0)
            << d;
        EXPECT_EQ(N(*log, "SELECT BTIME FROM DIVEDETAILS WHERE DIVEID = ? AND ORDNO = 1", {id}), 2) << d;
    }
    EXPECT_EQ(seen, kDives);
}

// A stop while the samples of a large older log are read ends the reading at the next
// chunk, leaves no log, and does not wait for the rest of the reply.
TEST_F(AccessImport, AStopWhileTheSamplesAreReadEndsAtTheNextChunk) {
    FramedOlderLog older(root.path() + "/stopped");
    older.Table("PERSONS", {"USERID", "NAME"}, [](const auto& row) {
        std::string r = Ints({1});
        PutText(r, "Ann");
        row(r);
    });
    older.Table("HEADER", {"DIVEID", "USERID", "DELETED", "UNITCODE", "UNITID", "DIVEDATE", "DIVENO", "DiveTime", "BTime"},
                [](const auto& row) {
                    std::string r = Ints({100, 1, 0, 6585, 77});
                    PutText(r, "2001/01/01");
                    access_frames::PutInt(r, 1);
                    PutText(r, "09:15 AM");
                    PutText(r, "01:00:00");
                    row(r);
                });
    older.Table("BODY", {"DIVEID", "PTR", "DEPTH", "BTIME"}, [](const auto& row) {
        for (int s = 0; s < 600'000; ++s) row(Ints({100, s, s % 100, s}));
    });
    auto tables = exchange::OpenAccessFile(older.Install());
    host.names = {"Stopped"};
    host.stopAfter = 0;   // the first look at Cancel answers stop
    exchange::MdbImportRequest r;
    r.userId = 1;
    r.diverName = "Ann";
    r.sourceFolder = source;
    EXPECT_EQ(exchange::ImportMDBtoDLG(*tables, r, host).kind, exchange::MdbImportResult::Cancelled);
    EXPECT_EQ(host.yields, 1);   // asked once, at the first chunk of samples
    const QString path = QDir(LogsDir()).filePath("Stopped.dlg");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(LogStore::WorkingCopyFor(path)));
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
}
