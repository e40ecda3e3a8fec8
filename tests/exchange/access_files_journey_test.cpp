// Real Access files, sound and damaged, through the Import command and the Open Log
// command of the real main window: the program keeps running, the diver is told why,
// and neither the open log nor the chosen file changes.
#include "access_samples.h"
#include "exchange/access_frames.h"
#include "exchange/access_reader.h"
#include "exchange/older_log_conversion.h"
#include "mainwindow/journeys_fixture.h"

#include <QDir>
#include <QFile>

namespace {

using Global_Functions::GetText;
using logstore::LogStore;

class AccessFilesJourney : public journeys::JourneyTest {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        exchange::InstallOlderEngineConverter();
    }
    void TearDown() override {
        exchange::SetAccessReaderProgram({});
        logstore::SetOlderEngineConverter({});
        JourneyTest::TearDown();
    }
    int Dives() { return Count("SELECT COUNT(*) FROM DIVEDATA"); }
    // A copy of a sample under this name, with one byte changed when at >= 0.
    QString Copy(const access_samples::Sample& s, const QString& path, qsizetype at = -1) {
        QByteArray bytes = access_samples::BytesOf(s);
        EXPECT_FALSE(bytes.isEmpty());
        if (at >= 0 && at < bytes.size()) bytes[at] = char(0x80);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    bool WasShown(const QString& text) const {
        for (const auto& a : dialogs.dialogs.asked())
            if (a.request.text.contains(text)) return true;
        return false;
    }
};

TEST_F(AccessFilesJourney, TheRealFilesAreRefusedForTheirMissingDiveTablesThroughImportAndOpenLog) {
    const int before = Dives();
    for (const auto* sample : {&access_samples::kFruit, &access_samples::kAdodb}) {
        const QString path = Copy(*sample, root.path() + "/" + sample->name);
        const QByteArray bytes = ReadAll(path);
        dialogs.dialogs.clear();
        Text(path);
        Click("Import");
        Settle();
        EXPECT_TRUE(WasShown(GetText(5754))) << sample->name << ": " << Asked().join(" | ").toStdString();
        EXPECT_EQ(Dives(), before);
        EXPECT_EQ(ReadAll(path), bytes);
    }
    // As a log to open, the sound file converts to nothing: no dive tables.
    const QString old = Copy(access_samples::kAdodb, QDir(LogsDir()).filePath("Old.dlg"));
    const QByteArray bytes = ReadAll(old);
    dialogs.dialogs.clear();
    Text(old);
    Ok();      // the failure
    Yes();     // choose another log
    Cancel();  // and then none: the log that was open stays
    Click("OpenLog");
    Settle();
    EXPECT_TRUE(WasShown(GetText(5754))) << Asked().join(" | ").toStdString();
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_TRUE(LogStore::Instance().LogLoaded);
    EXPECT_EQ(LogStore::Instance().LogFilePath, SampleLog());
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(ReadAll(old), bytes);
}

// One byte of the catalog that makes the Access library crash: the program goes on.
TEST_F(AccessFilesJourney, ACopyThatCrashesTheLibraryEndsInAMessageThroughImportAndOpenLog) {
    const int before = Dives();
    const QByteArray logBefore = ReadAll(SampleLog());
    const QString damaged = Copy(access_samples::kFruit, root.path() + "/damaged.mdb", 0x2037);
    const QByteArray bytes = ReadAll(damaged);
    Text(damaged);
    Click("Import");
    Settle();
    EXPECT_TRUE(WasShown(GetText(exchange::kAccessDamagedText))) << Asked().join(" | ").toStdString();
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(ReadAll(damaged), bytes);

    const QString old = Copy(access_samples::kAdodb, QDir(LogsDir()).filePath("Damaged.dlg"), 0x2037);
    const QByteArray oldBytes = ReadAll(old);
    dialogs.dialogs.clear();
    Text(old);
    Ok();
    Yes();
    Cancel();
    Click("OpenLog");
    Settle();
    EXPECT_TRUE(WasShown(GetText(exchange::kAccessDamagedText))) << Asked().join(" | ").toStdString();
    EXPECT_TRUE(WasShown(GetText(5212)));
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_TRUE(LogStore::Instance().LogLoaded);
    EXPECT_EQ(LogStore::Instance().LogFilePath, SampleLog());
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(ReadAll(old), oldBytes);
    EXPECT_EQ(ReadAll(SampleLog()), logBefore);
}

// A stand-in for the reading program that hands back, for every table, a reply within
// its byte and row limits whose values would cost many gigabytes once held: rows of
// nulls in 255 columns. The diver is told the reading was stopped; nothing changes.
TEST_F(AccessFilesJourney, AReplyTooCostlyToHoldEndsInAMessageThroughImportAndOpenLog) {
    namespace af = access_frames;
    const QString dir = root.path() + "/standin";
    QDir().mkpath(dir);
    std::string tables;
    for (const char* name : {"HEADER", "PERSONS", "DIVEDATA", "DIVEDETAILS"}) af::PutFrame(tables, af::kName, name);
    std::string count;
    af::PutU64(count, 4);
    af::PutFrame(tables, af::kEnd, count);
    std::string table;
    for (int c = 0; c < 255; ++c) af::PutFrame(table, af::kColumn, std::string(1, char(4)) + "C" + std::to_string(c));
    const int rows = 200'000;  // 52 MB: a tenth of the byte limit, 1.6 GB as values
    std::string row;
    for (int c = 0; c < 255; ++c) af::PutNull(row);
    std::string rowFrame;
    af::PutFrame(rowFrame, af::kRow, row);
    table.reserve(table.size() + rowFrame.size() * rows + 13);
    for (int r = 0; r < rows; ++r) table += rowFrame;
    count.clear();
    af::PutU64(count, rows);
    af::PutFrame(table, af::kEnd, count);
    const exchange::AccessReaderLimits limits = exchange::AccessReaderLimitsInForce();
    ASSERT_LT(qint64(table.size()), limits.replyBytes);
    WriteAll(dir + "/tables", QByteArray::fromStdString(tables));
    WriteAll(dir + "/table", QByteArray::fromStdString(table));
    table = std::string();
    const QString reader = dir + "/reader.sh";
    WriteAll(reader, ("#!/bin/sh\ncase \"$1\" in\n--tables) exec cat '" + dir + "/tables';;\n--table) exec cat '" + dir +
                      "/table';;\nesac\nexit 2\n")
                         .toUtf8());
    QFile::setPermissions(reader, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    exchange::SetAccessReaderProgram(reader);

    const int before = Dives();
    const QByteArray logBefore = ReadAll(SampleLog());
    // Only the reading program reads the file: any file of the older engine's kind.
    QByteArray jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    jet += QByteArray(4096 - jet.size(), '\0');
    const QString older = root.path() + "/huge.mdb";
    WriteAll(older, jet);
    Text(older);
    Click("Import");
    Settle();
    const QString why = GetText(exchange::kAccessTooLongText);
    EXPECT_TRUE(WasShown(why)) << Asked().join(" | ").toStdString();
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(ReadAll(SampleLog()), logBefore);

    const QString old = QDir(LogsDir()).filePath("Huge.dlg");
    WriteAll(old, jet);
    dialogs.dialogs.clear();
    Text(old);
    Ok();
    Yes();
    Cancel();
    Click("OpenLog");
    Settle();
    EXPECT_TRUE(WasShown(why)) << Asked().join(" | ").toStdString();
    for (const QString& asked : Asked()) EXPECT_FALSE(asked.contains("bad_alloc")) << asked.toStdString();
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_TRUE(LogStore::Instance().LogLoaded);
    EXPECT_EQ(LogStore::Instance().LogFilePath, SampleLog());
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(ReadAll(old), jet);
    EXPECT_EQ(ReadAll(SampleLog()), logBefore);
}

}  // namespace
