// The DL7 export makes and writes each file on a thread of its own while the next dive
// is read. These tests hold it to the export of one dive after the other: the same
// bytes and outcomes over dives of every kind in both unit systems and every language's
// decimal sign; a write or a read that fails is reported for its dive, in its place,
// and no file after a folder stopped taking files is claimed as written.
#include "common/program_locale.h"
#include "exchange/dl7_writer.h"
#include "exchange/export_files.h"
#include "export_fixture.h"
#include "platform/durable_file.h"
#include "support/small_disk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace exporttest;
using exchange::ExportFormat;
using exchange::ExportItem;
using exchange::ExportOutcome;

std::string Describe(const ExportOutcome& o) {
    return o.written ? std::string("written") : std::to_string(o.reasonText) + ": " + o.detail.toStdString();
}
std::vector<std::string> Describe(const std::vector<ExportOutcome>& outcomes) {
    std::vector<std::string> out;
    for (const ExportOutcome& o : outcomes) out.push_back(Describe(o));
    return out;
}

// Waits until done() holds, at most ten seconds; false when it never did.
template <class F>
bool WaitFor(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Dl7PipelineTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        ASSERT_TRUE(exchange::MakeExportFolder(ExportFormat::DL7));
        folder = exchange::ExportFolderPath(ExportFormat::DL7);
        Empty();   // the folder is the program's, shared by every test of the process
    }
    void TearDown() override {
        exchange::SetDl7FileHookForTests({});
        ExportTest::TearDown();
    }

    QString PathOf(size_t i) const { return folder + QStringLiteral("/dive%1.ZXU").arg(i); }
    std::vector<ExportItem> Items(const std::vector<qint64>& ids) const {
        std::vector<ExportItem> items;
        for (size_t i = 0; i < ids.size(); ++i) items.push_back({ids[i], PathOf(i)});
        return items;
    }

    // Every dive one after the other, each through ExportOneDive.
    std::vector<ExportOutcome> OneAfterTheOther(const std::vector<ExportItem>& items) {
        exchange::ExportDiveValues dive;
        platform::DurableBatch batch;
        std::vector<ExportOutcome> outcomes;
        for (const ExportItem& item : items)
            outcomes.push_back(exchange::ExportOneDive(*log, ExportFormat::DL7, item.diveId, item.path, {}, kNow, dive, &batch));
        EXPECT_TRUE(batch.Finish().ok());
        return outcomes;
    }
    // The export as the dialog runs it; asked(i) is told each time the export asks for
    // the dive at i (i == items.size(): after the last).
    std::vector<ExportOutcome> Pipelined(const std::vector<ExportItem>& items,
                                         const std::function<void(size_t)>& asked = {}, bool* synced = nullptr) {
        exchange::ExportDiveValues dive;
        platform::DurableBatch batch;
        std::vector<ExportOutcome> outcomes;
        size_t at = 0;
        exchange::ExportDives(
            *log, ExportFormat::DL7, {}, kNow, dive, &batch,
            [&]() -> std::optional<ExportItem> {
                if (asked) asked(at);
                if (at == items.size()) return std::nullopt;
                return items[at++];
            },
            [&](const ExportOutcome& o) { outcomes.push_back(o); });
        const bool ok = batch.Finish().ok();
        if (synced) *synced = ok;
        else EXPECT_TRUE(ok);
        return outcomes;
    }

    // Every entry of the folder (hidden ones too) with its bytes; a folder as "<folder>".
    std::map<QString, QByteArray> Entries() const {
        std::map<QString, QByteArray> entries;
        for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (fi.isDir()) {
                entries[fi.fileName()] = "<folder>";
                continue;
            }
            QFile f(fi.filePath());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fi.filePath().toStdString();
            entries[fi.fileName()] = f.readAll();
        }
        return entries;
    }
    void Empty() const {
        for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (fi.isDir()) QDir(fi.filePath()).removeRecursively();
            else QFile::remove(fi.filePath());
        }
    }

    // A recorded dive with a few plain samples.
    qint64 PlainDive(int diveNo) {
        const qint64 id = Dive({{"DIVENO", diveNo}, {"LIFETIMEDIVENO", diveNo}});
        RecordUnits(*log, id, 1);
        for (int i = 0; i < 5; ++i)
            AddSample(*log, id, i + 1, {{"BTIME", 15 * i}, {"DEPTH", 10 * i}, {"FO2", 0}, {"TEMP", 70 + i}, {"NEWSPSI", 3000 - i}});
        return id;
    }

    const QDateTime kNow{QDate(2024, 6, 1), QTime(12, 0, 0)};
    QString folder;
};

// Dives of every kind, the values that round, wrap, go missing or are stored as text
// or bytes, dives that fail at each step of their reading and making, and a path that
// leaves the folder: in every language and both unit systems, the files and outcomes of
// the export are those of one dive after the other, sequence numbers included.
TEST_F(Dl7PipelineTest, FilesAndOutcomesAreThoseOfOneDiveAfterTheOther) {
    const QVariant none;
    // Every kind of value: numbers, empty fields, bytes, and texts that hold numbers.
    std::vector<std::vector<QVariant>> samples = AwkwardDl7Samples();
    samples[4][8] = QString("33");
    samples[5][1] = QString("0.5");
    samples[6][3] = QString("1");
    samples[7][4] = QString("2");
    const Columns awkward = {{"MODELSERNO", qlonglong(4294967297123LL)}, {"DIVENO", 60001}, {"TEMP", 31.5},
                             {"MDEPTH", 130.6}, {"TDEPTH", 7}, {"BTIME", 61}, {"DIVETIME", "23:30"},
                             {"FO2GAS2", 32.5}, {"FO2GAS3", none}, {"FO2GAS4", 99.5}, {"EPSI", 712.5}};
    const auto dive = [&](Columns changes, int units, const std::vector<std::vector<QVariant>>& rows) {
        for (const auto& [k, v] : awkward) changes.emplace(k, v);
        const qint64 id = Dive(changes);
        if (units >= 0) RecordUnits(*log, id, units);
        AddDl7Samples(*log, id, rows);
        return id;
    };
    Insert(*log, "DL7_TABLE8", {{"MODELID", 2500}, {"MODELNAME", "Other"}, {"MANUFACTURING", "Maker"}, {"DCRID", "OTH01"}});
    // Many samples, so that the buffers of a dive are used again by smaller ones.
    std::vector<std::vector<QVariant>> many;
    for (int i = 0; i < 3000; ++i) many.push_back(samples[size_t(i) % samples.size()]), many.back()[0] = i * 2;

    std::vector<qint64> ids = {
        dive({}, 1, many),                                                   // metric, recorded settings
        dive({}, 0, samples),                                                // imperial, recorded settings
        dive({{"MODELID", 6782}, {"DATATYPE", 17}}, -1, samples),            // gauge, the program's units
        dive({{"DATATYPE", 33}}, 1, samples),                                // free
        dive({{"MODELID", 2500}, {"DATATYPE", 8}, {"PSIGROUPIN", "Q"}, {"PSIGROUPOUT", "S"}, {"N1", 20}}, 0, samples),
        dive({{"MODELSERNO", QString("青-7")}, {"TEMP", none}}, 1, {}),      // no samples, beyond Latin-1
        dive({{"DATATYPE", none}}, 1, samples),                              // fails before its sequence number
        dive({}, 1, {{0, 0}, {none, 3}, {30, 6}}),                           // a sample fails
        dive({{"BTIME", QString("abc")}}, 1, samples),                       // its trailer fails
        dive({{"TEMP", QString("warm")}}, 1, samples),                       // its header fails
        dive({{"MODELID", 6782}}, -1, samples),
    };
    ids.push_back(ids.back() + 1000);   // no such dive: an empty file
    ids.push_back(ids[1]);
    std::vector<ExportItem> items = Items(ids);
    items.back().path = folder + "/../outside.ZXU";

    for (int language = 1; language <= 8; ++language) {
        for (int unitFlag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", unit flag " << unitFlag);
            Globals::UILanguageID = language;
            LocaleScope regional(Global_Functions::ProgramLocale());
            Globals::UnitFlag = std::uint8_t(unitFlag);
            Empty();
            exchange::DL7ExportSeqNo = 95;
            const auto one = OneAfterTheOther(items);
            const int seqAfterOne = exchange::DL7ExportSeqNo;
            const auto files = Entries();
            Empty();
            exchange::DL7ExportSeqNo = 95;
            const auto piped = Pipelined(items);
            EXPECT_EQ(Describe(piped), Describe(one));
            EXPECT_EQ(exchange::DL7ExportSeqNo, seqAfterOne);
            EXPECT_EQ(Entries(), files);
            // The fixture reaches every step: files written, and failures of each kind.
            EXPECT_EQ(std::count_if(one.begin(), one.end(), [](const ExportOutcome& o) { return o.written; }), 8);
            EXPECT_EQ(std::count_if(one.begin(), one.end(), [](const ExportOutcome& o) { return o.reasonText == 5701; }), 4);
            EXPECT_EQ(one.back().reasonText, 5702);
        }
    }
}

// Dive 2's file cannot be replaced (a folder stands under its name), and dive 3 fails
// to be read while dive 2 is being written: each is reported in its place, and every
// other dive is written as one after the other would write it.
TEST_F(Dl7PipelineTest, AWriteAndAReadThatFailAreReportedForTheirDivesInTheirPlace) {
    std::vector<qint64> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(PlainDive(i + 1));
    log->Execute("UPDATE DIVEDATA SET DATATYPE = NULL WHERE DIVEID = ?", {ids[3]});
    const std::vector<ExportItem> items = Items(ids);
    const auto blockName = [&] {
        QDir().mkpath(PathOf(2));
        QFile stays(PathOf(2) + "/stays");
        ASSERT_TRUE(stays.open(QIODevice::WriteOnly));
    };
    blockName();
    exchange::DL7ExportSeqNo = 0;
    const auto one = OneAfterTheOther(items);
    const auto files = Entries();
    ASSERT_EQ(Describe(one).size(), 6u);
    EXPECT_EQ(one[2].reasonText, 5702);
    EXPECT_FALSE(one[2].detail.isEmpty());
    EXPECT_EQ(one[3].reasonText, 5701);

    Empty();
    blockName();
    // The writer holds dive 2's file until the export has read dive 3 and asks for 4.
    std::atomic<size_t> asked{0};
    std::atomic<bool> readAheadWhileWriting{false};
    exchange::SetDl7FileHookForTests([&](const QString& path) {
        if (path == PathOf(2)) readAheadWhileWriting = WaitFor([&] { return asked.load() >= 4; });
    });
    exchange::DL7ExportSeqNo = 0;
    const auto piped = Pipelined(items, [&](size_t i) { asked = i; });
    EXPECT_TRUE(readAheadWhileWriting);
    EXPECT_EQ(Describe(piped), Describe(one));
    EXPECT_EQ(Entries(), files);
}

// The folder stops taking files at dive 2 (made read-only, or filled to the last
// byte, while the export runs): dive 2 and every one after it fail with the reason in
// the diver's words, none is claimed as written, the files before stay whole, and no
// part of a file is left.
TEST_F(Dl7PipelineTest, AFolderThatStopsTakingFilesFailsThatDiveAndEveryOneAfterIt) {
    if (geteuid() != 0) GTEST_SKIP() << "the folder is a small tmpfs, which needs root";
    std::vector<qint64> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(PlainDive(i + 1));
    const std::vector<ExportItem> items = Items(ids);
    exchange::DL7ExportSeqNo = 0;
    OneAfterTheOther(items);
    const auto whole = Entries();
    ASSERT_EQ(whole.size(), 5u);
    Empty();

    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        testsupport::SmallDisk disk(folder, 1 << 20);
        if (!disk.mounted()) GTEST_SKIP() << "this machine does not allow mounting a tmpfs here";
        exchange::SetDl7FileHookForTests([&](const QString& path) {
            if (path != PathOf(2)) return;
            if (!full) {
                ASSERT_TRUE(disk.RemountReadOnly());
                return;
            }
            QFile filler(folder + "/filler");
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        });
        exchange::DL7ExportSeqNo = 0;
        bool synced = false;
        const auto piped = Pipelined(items, {}, &synced);
        exchange::SetDl7FileHookForTests({});
        ASSERT_EQ(piped.size(), 5u);
        for (size_t i = 0; i < piped.size(); ++i) {
            SCOPED_TRACE(i);
            if (i < 2) {
                EXPECT_TRUE(piped[i].written);
                continue;
            }
            EXPECT_FALSE(piped[i].written);
            EXPECT_EQ(piped[i].reasonText, 5702);
            EXPECT_TRUE(piped[i].detail.contains(QDir::toNativeSeparators(PathOf(i)))) << Describe(piped[i]);
            EXPECT_TRUE(piped[i].detail.endsWith(u' ' + Global_Functions::GetText(full ? 6820 : 6822))) << Describe(piped[i]);
        }
        auto left = Entries();
        left.erase("filler");
        EXPECT_EQ(left, (std::map<QString, QByteArray>{*whole.find("dive0.ZXU"), *whole.find("dive1.ZXU")}));
    }
}

}  // namespace

namespace {

// The process's C numeric locale set to one whose decimal sign is a comma, made for
// the test from the system's locale sources; empty when it cannot be made here.
class CommaNumericLocale {
public:
    CommaNumericLocale() {
        if (!dir_.isValid()) return;
        const QString made = dir_.path() + "/de_DE.UTF-8";
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                      QStringLiteral("UTF-8"), made});
        if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit ||
            localedef.exitCode() != 0 || !QFileInfo(made).isDir())
            return;
        qputenv("LOCPATH", QFile::encodeName(dir_.path()));
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaNumericLocale() {
        std::setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    QTemporaryDir dir_;
    bool active_ = false;
};

}  // namespace

// The program runs in the diver's locale (the window system sets the C library's from
// the environment), where a comma may be the decimal sign. The DL7 files it writes
// speak the one notation of the format whatever that locale: the same bytes as in the
// C locale, including the values worked out from the depth as the file gives it.
TEST_F(Dl7PipelineTest, TheFilesAreTheSameWhateverDecimalSignTheProcessesLocaleHas) {
    std::vector<qint64> ids;
    for (int units : {0, 1}) {
        const qint64 id = Dive({{"DIVENO", 70 + units}, {"LIFETIMEDIVENO", 70 + units}});
        RecordUnits(*log, id, units);
        AddDl7Samples(*log, id, AwkwardDl7Samples());
        ids.push_back(id);
    }
    const std::vector<ExportItem> items = Items(ids);
    exchange::DL7ExportSeqNo = 10;
    const auto inC = Pipelined(items);
    const auto filesInC = Entries();
    ASSERT_EQ(filesInC.size(), items.size());
    Empty();

    CommaNumericLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma can be made on this machine";
    ASSERT_EQ(std::strtod("12.5", nullptr), 12.0) << "the locale made does not read a comma as its decimal sign";
    exchange::DL7ExportSeqNo = 10;
    const auto inComma = Pipelined(items);
    EXPECT_EQ(Describe(inComma), Describe(inC));
    EXPECT_EQ(Entries(), filesInC);
}
