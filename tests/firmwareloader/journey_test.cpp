// The updater's window, its transfer thread and its link against the simulated dive
// computer on a pseudo-terminal, on the paths a diver takes.
#include "firmwareloader/update_report.h"
#include "firmwareloader/update_sequence.h"
#include "firmwareloader/updater_window.h"
#include "local_http_server.h"
#include "support/dc_sim_loader.h"
#include "support/firmware_file_builder.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QTreeWidget>
#include "firmwareloader/updater_texts.h"
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace firmwareloader;
using testsupport::LoaderFault;
using testsupport::LoaderRequest;

namespace {

constexpr int kSerial = 12345;

QByteArray Memory() {
    QByteArray m(512 * 128, '\0');
    auto bcd = [](int x) { return char((x / 10) * 16 + x % 10); };
    m[10] = bcd(kSerial / 10000);
    m[11] = bcd(kSerial / 100 % 100);
    m[12] = bcd(kSerial % 100);
    const int start = 16 * 16, end = 40 * 16;   // byte addresses: pages 16 to 40, 4 blocks
    m[72] = char(start & 0xFF);
    m[73] = char(start >> 8);
    m[74] = char(end & 0xFF);
    m[75] = char(end >> 8);
    for (int i = 16 * 16; i < 48 * 16; ++i) m[i] = char((i * 31) ^ 0x5C);
    return m;
}

bool SpinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer t(ms);
    while (!done() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class JourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TYDRA_SYSTEM_DIR", dir.filePath("sys").toUtf8());
        qputenv("TYDRA_CONFIG_DIR", dir.filePath("cfg").toUtf8());
        QSettings ini(dir.filePath("cfg") + "/Tydra2.ini", QSettings::IniFormat);
        ini.setValue("Kestrova/ServerAddress", server.Base());
        ini.sync();
        server.bodies["/getkvlog.php"] = "log=diver@example.org=end";
        fwr.Fill(1, 3, 7, 0x200);
        fwrPath = dir.filePath("TQ03.FWR");
        ASSERT_TRUE(fwr.Write(fwrPath));
    }
    void StartSim(testsupport::LoaderOptions o = {}) {
        o.restartDelayMs = 300;
        sim = std::make_unique<testsupport::LoaderSimulator>(memory, o);
        QString error;
        ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
    }
    QString Argument() const {
        return fwrPath + "|" + LaunchToken() + "|Quarvel Computer Interface|5000|diver@example.org";
    }
    // Next, and wait until the update and its report are through.
    void Next(MFUMain& w) {
        bool done = false;
        w.UpdateDone = [&] { done = true; };
        w.NextCmd_Click();
        ASSERT_TRUE(SpinUntil([&] { return done; }, 60000));
    }
    QString Backup() const { return BackupPathFor(6877, kSerial); }
    // The event texts of the task list.
    static QStringList Events(MFUMain& w) {
        QStringList out;
        auto* list = w.findChild<QTreeWidget*>("TaskLst");
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(2);
        return out;
    }
    QByteArray Profile(const QByteArray& m) const { return m.mid(16 * 16, 32 * 16); }

    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
    kestrovatest::LocalHttpServer server;
    testsupport::FirmwareFileBuilder fwr;
    QString fwrPath;
    QByteArray memory = Memory();
    std::unique_ptr<testsupport::LoaderSimulator> sim;
};

}  // namespace

TEST_F(JourneyTest, AWholeUpdateEndsWithTheProfileBackTheReportSentAndTheHandBackLine) {
    StartSim();
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    // Back and Next while the update runs start nothing.
    QTimer::singleShot(1500, &w, [&w] {
        w.findChild<QPushButton*>("BackCmd")->click();
        w.findChild<QPushButton*>("NextCmd")->click();
        w.BackCmd_Click();
        w.NextCmd_Click();
    });
    Next(w);
    EXPECT_EQ(sim->Count(LoaderRequest::EndSegment1), 1);
    EXPECT_FALSE(w.LinkFailed());
    EXPECT_FALSE(w.State().updateUnverified);
    EXPECT_TRUE(w.State().profileRestored);
    EXPECT_EQ(sim->Revision(), "B8");
    EXPECT_EQ(sim->InstalledCode(1).size(), 3u);
    EXPECT_EQ(Profile(sim->Memory()), Profile(memory));      // the profile is back
    EXPECT_EQ(sim->Page(4), memory.mid(64, 16));              // and its pointers
    EXPECT_FALSE(QFileInfo::exists(Backup()));
    EXPECT_FALSE(sim->ClockSets().empty());
    // Nothing of the loader before the whole profile was read.
    const auto got = sim->Received();
    int firstLoader = -1, lastRead = -1;
    for (int i = 0; i < int(got.size()); ++i) {
        if (got[size_t(i)].request == LoaderRequest::BlockCommand1 && firstLoader < 0) firstLoader = i;
        if (got[size_t(i)].request == LoaderRequest::BlockRead && firstLoader < 0) lastRead = i;
    }
    EXPECT_LT(lastRead, firstLoader);
    // The report: the update log, then the report with its code and the diver's address.
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].path(), "/getkvlog.php");
    EXPECT_EQ(QUrlQuery(server.requests[0]).queryItemValue("f"), "6877_012345.log");
    const QUrlQuery report(server.requests[1]);
    EXPECT_EQ(report.queryItemValue("code").size(), 26);
    EXPECT_EQ(report.queryItemValue("email", QUrl::FullyDecoded), "diver@example.org");
    EXPECT_TRUE(dialogs.dialogs.asked().empty());   // the registered address matched

    w.CloseCmd_Click();
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_EQ(desktop.desktop.started[0].arguments, QStringList{"6877|12345|B8|9"});
}

TEST_F(JourneyTest, FaultsAtEachStepLeaveTheProfileInTheDeviceOrInTheFile) {
    struct Case {
        const char* what;
        LoaderFault fault;
        bool profileInFile;   // the device's profile was erased and waits in the file
    };
    const Case cases[] = {
        {"no answer to block reads", LoaderFault::Every(LoaderFault::Kind::NoAnswer, LoaderRequest::BlockRead), false},
        {"refused block packets", LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::BlockPacket), false},
        {"refused end of segment", LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::EndSegment1), false},
        {"old firmware after the restart", LoaderFault::Every(LoaderFault::Kind::OldFirmware, LoaderRequest::EndSegment1),
         false},
        {"refused page data in the restore", LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Backup());
        StartSim();
        sim->AddFault(c.fault);
        MFUMain w;
        w.PortOverride = sim->PortName();
        ASSERT_TRUE(w.Form_Load(Argument()));
        Next(w);
        const bool deviceHasIt = Profile(sim->Memory()) == Profile(memory);
        EXPECT_TRUE(deviceHasIt || QFileInfo::exists(Backup()));
        if (c.profileInFile) {
            EXPECT_FALSE(w.State().profileRestored);
            EXPECT_TRUE(QFileInfo::exists(Backup()));
        }
        // Close: the recovery is offered when the profile waits; the diver cancels it,
        // and the file stays for a later run.
        dialogs.dialogs.clear();
        if (!w.State().profileRestored) dialogs.dialogs.ThenClick(6).ThenClick(2);
        w.CloseCmd_Click();
        if (c.profileInFile) EXPECT_TRUE(QFileInfo::exists(Backup()));
        ASSERT_EQ(desktop.desktop.started.size(), 1u);
        EXPECT_TRUE(desktop.desktop.started[0].arguments.isEmpty() || !w.State().updateUnverified);
        // "Your settings are saved on this computer" only while they are.
        EXPECT_EQ(Events(w).contains(Functions::GetUpdaterText(815)), QFileInfo::exists(Backup()));
        desktop.desktop.started.clear();
        sim.reset();
    }
}

TEST_F(JourneyTest, ABadBlockReadSumIsAskedAgainAndNeverSaved) {
    StartSim();
    sim->AddFault(LoaderFault::Nth(LoaderFault::Kind::WrongChecksum, LoaderRequest::BlockRead, 2));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    Next(w);
    EXPECT_FALSE(w.LinkFailed());
    EXPECT_EQ(Profile(sim->Memory()), Profile(memory));
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}

TEST_F(JourneyTest, ARecoveryAtCloseWritesTheSavedProfileBack) {
    StartSim();
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    Next(w);
    ASSERT_FALSE(w.State().profileRestored);
    ASSERT_TRUE(QFileInfo::exists(Backup()));
    sim->ClearFaults();
    dialogs.dialogs.ThenClick(6).ThenClick(1);   // yes, restore; OK, the steps are done
    w.CloseCmd_Click();
    EXPECT_EQ(Profile(sim->Memory()), Profile(memory));
    EXPECT_FALSE(QFileInfo::exists(Backup()));
}

TEST_F(JourneyTest, AFailingRecoveryAtCloseEndsWithCancelAndKeepsTheFile) {
    StartSim();
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    Next(w);
    ASSERT_FALSE(w.State().profileRestored);
    // The device keeps refusing: yes, restore; OK, the steps are done; the restore fails
    // and the steps come again; Cancel, as their last line says, ends.
    dialogs.dialogs.ThenClick(6).ThenClick(1).ThenClick(2);
    int ends = 0;
    w.Ended = [&ends] { ++ends; };
    w.CloseCmd_Click();
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ(ends, 1);   // the program ends on its window's close, and only then
    EXPECT_EQ(dialogs.dialogs.pending(), 0u);
    const auto& asked = dialogs.dialogs.asked();
    ASSERT_EQ(asked.size(), 3u);
    for (int i : {1, 2}) {
        EXPECT_EQ(asked[size_t(i)].request.buttons, QStringList({"Ok", "Cancel"}));
        EXPECT_TRUE(asked[size_t(i)].request.text.contains(Functions::GetUpdaterText(819)));
    }
    EXPECT_TRUE(QFileInfo::exists(Backup()));
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].arguments.isEmpty());
}

TEST_F(JourneyTest, ASuccessfulRecoverySaysSo) {
    StartSim();
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    Next(w);
    sim->ClearFaults();
    dialogs.dialogs.ThenClick(6).ThenClick(1);   // the success message takes the empty queue's OK
    w.CloseCmd_Click();
    const auto& asked = dialogs.dialogs.asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].request.text, Functions::GetUpdaterText(5957));
    EXPECT_EQ(asked[2].request.buttons, QStringList({"Ok"}));
    EXPECT_FALSE(QFileInfo::exists(Backup()));
}

TEST_F(JourneyTest, NoThenReturnAtTheDiscardQuestionKeepsTheFile) {
    StartSim();
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    Next(w);
    ASSERT_TRUE(QFileInfo::exists(Backup()));
    dialogs.dialogs.ThenClick(7).ThenKey(Qt::Key_Return);
    w.CloseCmd_Click();
    ASSERT_EQ(dialogs.dialogs.asked().size(), 2u);
    const auto& discard = dialogs.dialogs.asked()[1].request;
    EXPECT_EQ(discard.text, Functions::GetUpdaterText(5951));
    EXPECT_EQ(platform::DefaultAnswerOfStyle(discard.style), platform::MsgAnswer::No);
    EXPECT_TRUE(QFileInfo::exists(Backup()));
}

TEST_F(JourneyTest, AReportServerThatNeverAnswersIsGivenUpAndCloseEndsAtOnce) {
    server.silent = true;
    // Left alone, the report gives up at its time limit.
    {
        StartSim();
        MFUMain w;
        w.PortOverride = sim->PortName();
        w.Reporter().TimeLimitMs = 1500;
        ASSERT_TRUE(w.Form_Load(Argument()));
        bool done = false;
        w.UpdateDone = [&] { done = true; };
        w.NextCmd_Click();
        ASSERT_TRUE(SpinUntil([&] { return w.Reporter().Busy() || done; }, 60000));
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(SpinUntil([&] { return done; }, 10000));
        EXPECT_LT(t.elapsed(), 1500 + 1000);
        EXPECT_FALSE(w.Busy());
        dialogs.dialogs.clear();
        w.CloseCmd_Click();
        EXPECT_TRUE(w.Closed());
        sim.reset();
    }
    // Close while the report waits: Kestrova ends without waiting for the server.
    desktop.desktop.started.clear();
    StartSim();
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_EQ(w.Reporter().TimeLimitMs, UpdateReporter::kTimeLimitMs);
    ASSERT_TRUE(w.Form_Load(Argument()));
    bool done = false;
    w.UpdateDone = [&] { done = true; };
    w.NextCmd_Click();
    ASSERT_TRUE(SpinUntil([&] { return w.Reporter().Busy(); }, 60000));
    QElapsedTimer t;
    t.start();
    w.CloseCmd_Click();
    ASSERT_TRUE(SpinUntil([&] { return w.Closed(); }, 10000));
    EXPECT_LT(t.elapsed(), 3000);   // the one-second pause of the close, not the server's 30 s
    EXPECT_TRUE(done);
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_EQ(desktop.desktop.started[0].arguments, QStringList{"6877|12345|B8|9"});
}

// A report server that answers without end: the report is given up at its cap, at once,
// and no more of the reply is held than the cap.
TEST_F(JourneyTest, AReportServerReplyBeyondTheCapIsGivenUpAtTheCap) {
    server.endless = true;
    UpdateReporter reporter;
    QString email = "diver@example.org";
    bool finished = false;
    reporter.Finished = [&] { finished = true; };
    QElapsedTimer t;
    t.start();
    reporter.UpdateDatabase(6877, kSerial, "B7", "B8", 9, &email);
    ASSERT_TRUE(SpinUntil([&] { return finished; }, 20000));
    EXPECT_LT(t.elapsed(), 10000);   // not the 30 s of the deadline
    EXPECT_TRUE(reporter.ReplyTooLarge());
    EXPECT_FALSE(reporter.Busy());
    // The server could send only a little beyond the cap before the line was dropped: the
    // rest was never taken in.
    SpinUntil([] { return false; }, 300);
    EXPECT_LT(server.sent, 64 * UpdateReporter::kMaxReplyBytes);
    EXPECT_GT(server.sent, UpdateReporter::kMaxReplyBytes);
    // Nothing is sent on after a reply given up.
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(JourneyTest, ADeviceAlreadyNewerGetsNothingAndHandsBackItsOwnRevision) {
    testsupport::LoaderOptions o;
    o.identity = "QVNXTQ03 R2C1 US";
    StartSim(o);
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    Next(w);
    EXPECT_EQ(sim->Count(LoaderRequest::BlockCommand1), 0);
    EXPECT_EQ(sim->Count(LoaderRequest::EndSegment1), 0);
    // Not "already runs this firmware": it runs a newer one, and says which.
    EXPECT_TRUE(Events(w).contains(Functions::GetUpdaterText(6432).arg("C1", "B8"))) << Events(w).join("\n").toStdString();
    EXPECT_FALSE(Events(w).contains(Functions::GetUpdaterText(785)));
    EXPECT_FALSE(Events(w).contains(Functions::GetUpdaterText(815)));
    EXPECT_TRUE(server.requests.isEmpty());   // nothing to report
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    // What the device runs, not the file's 1B... B8 and build 9.
    EXPECT_EQ(desktop.desktop.started[0].arguments, QStringList{"6877|12345|C1|60"});
}

TEST_F(JourneyTest, NoAtTheRecoveryKeepsTheFileUnlessTheDiverDiscardsIt) {
    StartSim();
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::Refuse, LoaderRequest::PageData));
    for (int discard : {7, 6}) {
        MFUMain w;
        w.PortOverride = sim->PortName();
        ASSERT_TRUE(w.Form_Load(Argument()));
        Next(w);
        ASSERT_FALSE(w.State().profileRestored);
        dialogs.dialogs.clear();
        dialogs.dialogs.ThenClick(7).ThenClick(discard);
        w.CloseCmd_Click();
        EXPECT_EQ(QFileInfo::exists(Backup()), discard == 7);
    }
}

TEST_F(JourneyTest, AKillAfterTheBackupLeavesTheFileAndALaterRunWritesItBack) {
    StartSim();
    const QString program = QCoreApplication::applicationDirPath() + "/../bin/Kestrova";
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "Kestrova is not built";
    // The test driver presses Next at once: the updater runs by itself until it is killed.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TYDRA_TEST_PORT", sim->PortName());
    env.insert("TYDRA_TEST_DRIVER", "1");
    p.setProcessEnvironment(env);
    p.start(program, {Argument()});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(sim->WaitForRequests(1, 30000));
    // Wait for the first loader command, then kill.
    QDeadlineTimer t(60000);
    while (sim->Count(LoaderRequest::BlockCommand1) == 0 && !t.hasExpired()) QThread::msleep(5);
    p.kill();
    p.waitForFinished();
    ASSERT_GT(sim->Count(LoaderRequest::BlockCommand1), 0);
    EXPECT_TRUE(QFileInfo::exists(Backup()));

    // The device may be half-way; a later run finds the file and writes the profile back.
    sim.reset();
    testsupport::LoaderOptions o;
    StartSim(o);
    QByteArray erased = memory;
    for (int i = 16 * 16; i < erased.size(); ++i) erased[i] = char(0xFF);
    for (int page = 16; page < 48; ++page) sim->SetPage(page, erased.mid(page * 16, 16));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    // The instructions say that a saved profile waits.
    EXPECT_TRUE(w.findChild<QLabel*>("Label1")->text().contains(Functions::GetUpdaterText(5952)));
    EXPECT_FALSE(Functions::GetUpdaterText(5952).isEmpty());
    Next(w);
    EXPECT_TRUE(w.State().profileRestored);
    EXPECT_EQ(Profile(sim->Memory()), Profile(memory));
    EXPECT_FALSE(QFileInfo::exists(Backup()));
    dialogs.dialogs.clear();
    w.CloseCmd_Click();
}

TEST_F(JourneyTest, CloseDuringTheRestartWaitEndsTheWaitAndOffersTheRecovery) {
    testsupport::LoaderOptions o;
    StartSim(o);
    sim->AddFault(LoaderFault::Every(LoaderFault::Kind::NoRestart, LoaderRequest::EndSegment1));
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    QTimer::singleShot(0, &w, [&] {
        // Close once the restart poll runs.
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            if (sim->RestartsBegun() > 0) {
                poll->stop();
                dialogs.dialogs.ThenClick(7).ThenClick(7);   // no recovery now; keep the file
                w.CloseCmd_Click();
            }
        });
        poll->start(50);
    });
    QDeadlineTimer t(60000);
    bool done = false;
    w.UpdateDone = [&] { done = true; };
    w.NextCmd_Click();
    ASSERT_TRUE(SpinUntil([&] { return done; }, 60000));
    EXPECT_LT(t.remainingTime(), 60000);
    EXPECT_GT(t.remainingTime(), 30000);   // the poll did not run its five minutes
    EXPECT_TRUE(w.Closed());
    ASSERT_FALSE(dialogs.dialogs.asked().empty());
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.style, 52);   // the recovery was offered
    EXPECT_TRUE(QFileInfo::exists(Backup()));
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].arguments.isEmpty());   // nothing verified
}

TEST_F(JourneyTest, BadFirmwareFilesAreRefusedBeforeAnythingIsSent) {
    StartSim();
    testsupport::FirmwareFileBuilder wrongModel = fwr;
    wrongModel.modelId = 6780;   // the file's codes name the TQ03
    testsupport::FirmwareFileBuilder badSum = fwr;
    badSum.segment1Check = fwr.Segment1Sum() + 1;
    const QByteArray files[] = {
        wrongModel.Build(),
        badSum.Build(),
        fwr.Build().chopped(40),
        testsupport::FirmwareFileBuilder::RandomBytes(131 * 5, 3),
    };
    for (const QByteArray& bytes : files) {
        QFile f(fwrPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        dialogs.dialogs.clear();
        MFUMain w;
        w.PortOverride = sim->PortName();
        EXPECT_FALSE(w.Form_Load(Argument()));
        EXPECT_EQ(dialogs.dialogs.asked().size(), 1u);   // the refusal is shown
    }
    QThread::msleep(100);
    EXPECT_TRUE(sim->Received().empty());
}

namespace {

// The update checker hands each field over as an argument of its own: a download
// folder holding "|", quotes, blanks, other letters or a leading "-" reaches the
// updater whole, and its window opens.
TEST_F(JourneyTest, TheFieldsOfTheHandOverArriveWholeWhateverTheFolderHolds) {
    StartSim();
    const QByteArray firmware = fwr.Build();
    for (const QString folder : {QStringLiteral("a|b"), QStringLiteral("\"quoted\" 'too'"), QStringLiteral("  two  blanks "),
                                 QStringLiteral("Tauchgänge ダイブ 潜水"), QStringLiteral("-leading"), QStringLiteral("|")}) {
        SCOPED_TRACE(folder.toStdString());
        const QString path = dir.filePath(folder) + "/TQ03.FWR";
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(firmware);
        f.close();
        const QStringList fields{path, LaunchToken(), "Quarvel Computer Interface", "5000", "diver@example.org"};
        const UpdaterCommandLine line = ParseCommandLine(fields, LaunchToken());
        ASSERT_TRUE(line.valid);
        EXPECT_EQ(line.firmwareFilePath, path);
        EXPECT_EQ(line.email, "diver@example.org");
        dialogs.dialogs.clear();
        MFUMain w;
        w.PortOverride = sim->PortName();
        EXPECT_TRUE(w.Form_Load(fields));
        EXPECT_TRUE(dialogs.dialogs.asked().empty());
        w.CloseCmd_Click();
    }
    // The earlier form, one argument of fields joined by "|", is still read.
    EXPECT_EQ(ParseCommandLine(QStringList{Argument()}, LaunchToken()).firmwareFilePath, fwrPath);
}

// A start that cannot begin says why in a box, in the diver's language, and starts
// the dive log again.
TEST_F(JourneyTest, AStartThatCannotBeginSaysWhyAndBringsTheDiveLogBack) {
    const QString missing = dir.filePath("gone|folder") + "/TQ03.FWR";
    struct Case {
        const char* name;
        QStringList arguments;
        int text;
    };
    const Case cases[] = {
        {"missing firmware file", {missing, LaunchToken(), "Quarvel Computer Interface", "6000", ""}, 6491},
        {"unreadable firmware file (a folder)", {dir.path(), LaunchToken(), "Quarvel Computer Interface", "6000", ""}, 6491},
        {"wrong launch token", {fwrPath, "not-the-token", "Quarvel Computer Interface", "6000", ""}, 6490},
        {"earlier form split at a | of the folder", {missing + "|" + LaunchToken() + "|Quarvel Computer Interface|6000|"}, 6490},
        {"no argument", {}, 6490},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.dialogs.clear();
        desktop.desktop.started.clear();
        MFUMain w;
        EXPECT_FALSE(w.Form_Load(c.arguments));
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        QString expected = Functions::GetUpdaterText(c.text);
        if (c.text == 6491) expected = expected.arg(QDir::toNativeSeparators(c.arguments[0]));
        EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, expected);
        if (!c.arguments.isEmpty()) {
            ASSERT_EQ(desktop.desktop.started.size(), 1u);
            EXPECT_TRUE(desktop.desktop.started[0].program.endsWith("/Tydra2"));
        }
    }
}

}  // namespace

namespace {

// Escape leaves the wizard as its close button does: the dive log is started again.
TEST_F(JourneyTest, EscapeLeavesTheWizardAsItsCloseButtonDoes) {
    StartSim();
    MFUMain w;
    w.PortOverride = sim->PortName();
    ASSERT_TRUE(w.Form_Load(Argument()));
    bool ended = false;
    w.Ended = [&] { ended = true; };
    w.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    EXPECT_TRUE(SpinUntil([&] { return ended; }, 10000));
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].program.endsWith("/Tydra2"));
}

}  // namespace
