// Real Access files, sound and damaged, through the Import command and the Open Log
// command of the real main window: the program keeps running, the diver is told why,
// and neither the open log nor the chosen file changes.
#include "access_samples.h"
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

}  // namespace
