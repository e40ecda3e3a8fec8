// The real Tydra2, started offscreen on a log in temporary folders, killed at random
// instants (inside its write transactions and inside the exit's write-back),
// restarted, and read back with the database layer and the cipher alone: every dive
// it reported as saved is there, nothing blank survives, and the integrity holds.
#include "common/builtin_texts.h"
#include "common/file_cipher.h"
#include "common/globals.h"
#include "logstore/log_lock.h"
#include "logstore/log_store.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "support/folder_that_cannot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>
#include <unistd.h>

namespace {

QString Connect() { return QStringLiteral(";PWD=") + Globals::DBPassword; }

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString SampleName() { return QStringLiteral("Sample Diver 2.0.4.dlg"); }

// Folders of one installation, set for the program and for this process alike (the
// reader finds the working copy where the program puts it).
class Installation {
public:
    // sharing: another installation whose program folder (and so its logs) this one
    // uses, as a second account or computer reaching the same logs does.
    explicit Installation(const Installation* sharing = nullptr) {
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"}) {
            const QString dir = sharing && QLatin1String(name) == QLatin1String("PROGRAM")
                                    ? sharing->env.value("TYDRA_PROGRAM_DIR")
                                    : root.path() + "/" + name;
            QDir().mkpath(dir);
            env.insert(QStringLiteral("TYDRA_%1_DIR").arg(QLatin1String(name)), dir);
            qputenv(QByteArray("TYDRA_") + name + "_DIR", dir.toUtf8());
        }
        if (qEnvironmentVariableIsEmpty("TYDRA_DATA_DIR")) qputenv("TYDRA_DATA_DIR", TYDRA_STAGE_DIR);
        env.insert("TYDRA_DATA_DIR", qEnvironmentVariable("TYDRA_DATA_DIR"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TYDRA_TEST_DRIVER", "1");
        Global_Functions::LoadBuiltInSecrets();
    }
    QString Log() const { return platform::ProgramSubDir("Logs") + "/" + SampleName(); }
    QString WorkingCopy() const { return logstore::LogStore::WorkingCopyFor(Log()); }
    // Puts the shipped sample log in place, as the first start would, changed by edit.
    void InstallSample(const std::function<void(db::Database&)>& edit = {}) {
        const QString shipped = qEnvironmentVariable("TYDRA_DATA_DIR") + "/Logs/" + SampleName();
        const QString plain = root.path() + "/sample.db";
        QFile::remove(plain);
        Global_Functions::CipherFile(shipped, plain, Globals::FileKeyText);
        if (edit) edit(*db::Database::Open(plain, Connect()));
        QFile::remove(Log());
        Global_Functions::CipherFile(plain, Log(), Globals::FileKeyText);
        QFile::remove(plain);
    }

    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

// One run of the program; its output lines are collected as they come.
class Program {
public:
    // inChild: run in the new process before the program starts in it.
    Program(const Installation& inst, const QStringList& args = {}, const QStringList& runAs = {},
            const std::function<void()>& inChild = {})
        : Program(inst.env, args, runAs, inChild) {}
    Program(const QProcessEnvironment& env, const QStringList& args = {}, const QStringList& runAs = {},
            const std::function<void()>& inChild = {}) {
        p.setProcessEnvironment(env);
        if (inChild) p.setChildProcessModifier(inChild);
        if (runAs.isEmpty()) {
            p.start(TYDRA2_BINARY, args);
        } else {
            p.start(runAs.first(), runAs.mid(1) + QStringList{TYDRA2_BINARY} + args);
        }
    }
    ~Program() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    void Pump(int ms = 0) {
        if (ms > 0) p.waitForReadyRead(ms);
        out += QString::fromUtf8(p.readAllStandardOutput());
        err += QString::fromUtf8(p.readAllStandardError());
    }
    // Waits until the output holds line; false on time-out or end.
    bool WaitFor(const QString& line, int ms = 90000) {
        QElapsedTimer t;
        t.start();
        while (!out.split('\n').contains(line)) {
            if (p.state() == QProcess::NotRunning || t.elapsed() > ms) return false;
            Pump(50);
        }
        return true;
    }
    void Send(const char* command) {
        p.write(QByteArray(command) + "\n");
        p.waitForBytesWritten(1000);
    }
    void Kill() {
        // Only by its own number: 0 (an ended process) would reach the whole group.
        if (p.processId() > 0) ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        Pump();
    }
    bool Finish(int ms = 30000) {
        const bool done = p.waitForFinished(ms);
        Pump();
        return done;
    }
    QSet<qint64> Numbers(const QString& word) const {
        QSet<qint64> ids;
        for (const QString& l : out.split('\n'))
            if (l.startsWith(word + " ")) ids.insert(l.mid(word.size() + 1).toLongLong());
        return ids;
    }

    QProcess p;
    QString out;
    QString err;
};

// What the files hold, read without the program: the working copy where one is left
// (SQLite rolls a hot journal back into a copy of it), else the deciphered log file.
struct Reading {
    bool ok = false;
    QString integrity;
    QSet<qint64> written;  // dives the driver wrote
    QSet<qint64> all;
    int incomplete = 0;    // written dives without their whole profile
};

Reading Read(const Installation& inst, bool fromWorkingCopy) {
    Reading r;
    const QString scratch = inst.root.path() + "/reading";
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    const QString plain = scratch + "/log.db";
    if (fromWorkingCopy) {
        QFile::copy(inst.WorkingCopy(), plain);
        if (QFileInfo::exists(inst.WorkingCopy() + "-journal")) QFile::copy(inst.WorkingCopy() + "-journal", plain + "-journal");
    } else {
        Global_Functions::CipherFile(inst.Log(), plain, Globals::FileKeyText);
    }
    try {
        auto d = db::Database::Open(plain, Connect());
        r.integrity = d->Scalar("PRAGMA integrity_check").toString();
        auto rs = d->OpenRecordset("SELECT DIVEID, MEMO FROM DIVEDATA", db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            r.all.insert(rs->Field(0).toLongLong());
            if (rs->Field(1).toString().startsWith("autowrite")) r.written.insert(rs->Field(0).toLongLong());
        }
        r.incomplete = d->Scalar("SELECT COUNT(*) FROM DIVEDATA v WHERE MEMO LIKE 'autowrite%' AND "
                                 "(SELECT COUNT(*) FROM DIVEDETAILS s WHERE s.DIVEID = v.DIVEID) <> 150")
                           .toInt();
        r.ok = true;
    } catch (const std::exception& e) {
        r.integrity = QString::fromLocal8Bit(e.what());
    }
    return r;
}

TEST(RealProgram, KilledAtAnyInstantItLosesNoSavedDiveAndKeepsTheLogSound) {
    Installation inst;
    inst.InstallSample();
    QSet<qint64> sampleDives;
    {
        const Reading first = Read(inst, false);
        ASSERT_TRUE(first.ok) << first.integrity.toStdString();
        sampleDives = first.all;
    }
    const int budgetMs = qEnvironmentVariableIntValue("TYDRA_KILL_SECONDS") > 0
                             ? qEnvironmentVariableIntValue("TYDRA_KILL_SECONDS") * 1000
                             : 60000;
    QElapsedTimer budget;
    budget.start();
    QSet<qint64> saved;
    int runs = 0, insideTransaction = 0, insideWriteBack = 0, duringExit = 0;
    auto* rng = QRandomGenerator::global();
    while (budget.elapsed() < budgetMs) {
        SCOPED_TRACE(runs);
        Program program(inst);
        ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
        program.Send("write");
        const bool atExit = rng->bounded(3) == 0;
        if (atExit) {
            program.Pump(static_cast<int>(rng->bounded(50, 250)));
            const QDir logs(platform::ProgramSubDir("Logs"));
            program.Send("quit");
            ++duringExit;
            if (rng->bounded(2) == 0) {
                // Into the write-back: once the new log file is being written beside
                // the old one, a little later.
                QElapsedTimer wait;
                wait.start();
                while (logs.entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty() && wait.elapsed() < 3000 &&
                       program.p.state() == QProcess::Running)
                    QThread::usleep(100);
                if (program.p.state() == QProcess::Running &&
                    !logs.entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty()) {
                    QThread::usleep(rng->bounded(0, 3000));
                    if (program.p.state() == QProcess::Running) ++insideWriteBack;
                }
            } else {
                // Staggered over the rest of the exit.
                QThread::usleep(rng->bounded(0, 60000));
            }
            program.Kill();
        } else {
            QThread::usleep(rng->bounded(20000, 400000));
            program.Kill();
        }
        ++runs;
        saved += program.Numbers("saved");
        if (QFileInfo::exists(inst.WorkingCopy() + "-journal")) ++insideTransaction;

        const bool fromCopy = QFileInfo::exists(inst.WorkingCopy());
        const Reading now = Read(inst, fromCopy);
        ASSERT_TRUE(now.ok) << now.integrity.toStdString();
        ASSERT_EQ(now.integrity, "ok");
        for (qint64 id : saved) ASSERT_TRUE(now.written.contains(id)) << "dive " << id << " is lost";
        ASSERT_EQ(now.incomplete, 0);
        ASSERT_TRUE(program.err.indexOf("message:") < 0 || !program.err.contains("could not"))
            << program.err.toStdString();
    }

    // A last run that ends normally writes everything back into the log file.
    Program last(inst);
    ASSERT_TRUE(last.WaitFor("ready")) << last.err.toStdString();
    last.Send("quit");
    ASSERT_TRUE(last.Finish());
    EXPECT_FALSE(QFileInfo::exists(inst.WorkingCopy()));
    const Reading end = Read(inst, false);
    ASSERT_TRUE(end.ok) << end.integrity.toStdString();
    EXPECT_EQ(end.integrity, "ok");
    // Every dive reported saved is there; a kill between a commit and its report may
    // leave a few more, each whole.
    EXPECT_TRUE(end.written.contains(saved));
    EXPECT_EQ(end.incomplete, 0);
    EXPECT_EQ(end.all - end.written, sampleDives);  // nothing blank or half-written survived

    std::printf("kill runs %d (at exit %d), killed inside a write transaction %d, inside the write-back %d, "
                "dives saved %lld\n",
                runs, duringExit, insideTransaction, insideWriteBack, static_cast<long long>(saved.size()));
    EXPECT_GE(runs, 10);
    EXPECT_GE(insideTransaction, 1);
    EXPECT_GE(insideWriteBack, 1);
}

TEST(RealProgram, ABlankNewDiveDoesNotSurviveAKill) {
    Installation inst;
    inst.InstallSample();
    qint64 blank = 0;
    {
        Program program(inst);
        ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
        program.Send("add");
        QElapsedTimer t;
        t.start();
        while (program.Numbers("added").isEmpty() && t.elapsed() < 10000) program.Pump(50);
        ASSERT_EQ(program.Numbers("added").size(), 1);
        blank = *program.Numbers("added").begin();
        program.Kill();
    }
    ASSERT_TRUE(Read(inst, true).all.contains(blank));  // the crash left it in the working copy
    Program again(inst);
    ASSERT_TRUE(again.WaitFor("ready")) << again.err.toStdString();
    again.Send("quit");
    ASSERT_TRUE(again.Finish());
    const Reading end = Read(inst, false);
    EXPECT_EQ(end.integrity, "ok");
    EXPECT_FALSE(end.all.contains(blank));
}

TEST(RealProgram, OpeningAndQuittingWithoutEditsLeavesTheLogByteForByte) {
    Installation inst;
    inst.InstallSample();
    // The shipped log is current and holds the display's settings row: from the very
    // first run on, a run without edits, ended normally or killed, changes nothing.
    const auto run = [&](bool kill) {
        Program program(inst);
        ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
        if (kill) {
            program.Kill();
        } else {
            program.Send("quit");
            ASSERT_TRUE(program.Finish()) << program.err.toStdString();
        }
    };
    const QByteArray before = ReadAll(inst.Log());
    for (bool kill : {false, true, false, true, false}) {
        run(kill);
        EXPECT_EQ(ReadAll(inst.Log()), before) << (kill ? "killed" : "ended");
    }
    EXPECT_TRUE(QDir(platform::ProgramSubDir("Backup")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(platform::ProgramSubDir("Logs")).entryList({"*.bak"}).isEmpty());
}

TEST(RealProgram, ASecondCopyRefusesTheLogAndLeavesTheFirstOneWorking) {
    Installation inst;
    inst.InstallSample();
    Program first(inst);
    ASSERT_TRUE(first.WaitFor("ready")) << first.err.toStdString();
    first.Send("write");
    first.Pump(200);

    Program second(inst);
    ASSERT_TRUE(second.Finish());
    EXPECT_TRUE(second.err.contains("open in another running copy")) << second.err.toStdString();
    EXPECT_FALSE(second.out.contains("ready"));
    EXPECT_TRUE(QFileInfo::exists(inst.WorkingCopy()));

    first.Pump(200);
    first.Send("quit");
    ASSERT_TRUE(first.Finish());
    const Reading end = Read(inst, false);
    EXPECT_EQ(end.integrity, "ok");
    EXPECT_FALSE(first.Numbers("saved").isEmpty());
    for (qint64 id : first.Numbers("saved")) EXPECT_TRUE(end.written.contains(id));
}

TEST(RealProgram, TwoAccountsOnOneLogWithTheirOwnFoldersCannotBothOpenIt) {
    Installation inst;
    inst.InstallSample();
    Installation other(&inst);   // its own system and settings folders, the same log
    ASSERT_EQ(other.Log(), inst.Log());

    Program first(inst);
    ASSERT_TRUE(first.WaitFor("ready")) << first.err.toStdString();
    first.Send("write");
    first.Pump(300);

    Program second(other);
    ASSERT_TRUE(second.Finish());
    EXPECT_TRUE(second.err.contains("open in another running copy")) << second.err.toStdString();
    EXPECT_FALSE(second.out.contains("ready"));

    first.Pump(200);
    first.Send("quit");
    ASSERT_TRUE(first.Finish());
    const QSet<qint64> saved = first.Numbers("saved");
    ASSERT_FALSE(saved.isEmpty());
    // The second copy, started once the first has ended, finds every dive and keeps it.
    Program later(other);
    ASSERT_TRUE(later.WaitFor("ready")) << later.err.toStdString();
    later.Send("quit");
    ASSERT_TRUE(later.Finish());
    const Reading end = Read(inst, false);
    EXPECT_EQ(end.integrity, "ok");
    EXPECT_TRUE(end.written.contains(saved)) << "dives of the first copy are lost";
    EXPECT_FALSE(QFileInfo::exists(logstore::LogStore::LockFileFor(inst.Log())));
}

TEST(RealProgram, ALockLeftByAnotherComputerIsAskedAboutAndYesTakesTheSessionBack) {
    Installation inst;
    inst.InstallSample();
    QSet<qint64> saved;
    {
        Program crashed(inst);
        ASSERT_TRUE(crashed.WaitFor("ready")) << crashed.err.toStdString();
        crashed.Send("write");
        QElapsedTimer t;
        t.start();
        while (crashed.Numbers("saved").size() < 5 && t.elapsed() < 20000) crashed.Pump(50);
        crashed.Kill();
        saved = crashed.Numbers("saved");
    }
    ASSERT_GE(saved.size(), 5);
    // The lock left behind names another computer (the log lies on a shared folder).
    const QString lock = logstore::LogStore::LockFileFor(inst.Log());
    ASSERT_TRUE(QFileInfo::exists(lock));
    {
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("Tydra2 log lock\nhost=diveboat-laptop\nmachine=0f0f0f0f\nboot=b00t\npid=4242\nstarted=77\n"
                "since=2024-06-01T08:30:00Z\n");
    }

    Program again(inst);   // the driver answers the first button: Yes
    ASSERT_TRUE(again.WaitFor("ready")) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("diveboat-laptop")) << again.err.toStdString();
    again.Send("quit");
    ASSERT_TRUE(again.Finish());
    const Reading end = Read(inst, false);
    EXPECT_EQ(end.integrity, "ok");
    EXPECT_TRUE(end.written.contains(saved)) << "the crashed session's dives were not taken back";
    EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST(RealProgram, AWorkingCopyDamagedDuringTheSessionLeavesTheOldLogAndTellsTheDiver) {
    Installation inst;
    inst.InstallSample();
    const QByteArray before = ReadAll(inst.Log());
    Program program(inst);
    ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
    program.Send("write");
    QElapsedTimer t;
    t.start();
    while (program.Numbers("saved").size() < 3 && t.elapsed() < 20000) program.Pump(50);
    ASSERT_GE(program.Numbers("saved").size(), 3);
    // Sixteen bytes of a page that the session does not touch again go bad on disk.
    const QString scratch = inst.root.path() + "/probe.db";
    QFile::copy(inst.WorkingCopy(), scratch);
    qint64 root = 0;
    int pageSize = 0;
    {
        auto d = db::Database::Open(scratch, Connect());
        root = d->Scalar("SELECT rootpage FROM sqlite_master WHERE name = 'DC_PROPERTIES'").toLongLong();
        pageSize = d->Scalar("PRAGMA page_size").toInt();
    }
    ASSERT_GT(root, 1);
    {
        QFile f(inst.WorkingCopy());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((root - 1) * pageSize);
        f.write(QByteArray(16, '\x7f'));
    }
    program.Send("quit");
    ASSERT_TRUE(program.Finish());
    EXPECT_TRUE(program.err.contains("failed the integrity check")) << program.err.toStdString();
    EXPECT_EQ(ReadAll(inst.Log()), before);
    EXPECT_EQ(QDir(platform::ProgramSubDir("Backup")).entryList({"*.damaged.bak"}).size(), 1);

    Program reopened(inst);
    ASSERT_TRUE(reopened.WaitFor("ready")) << reopened.err.toStdString();
    reopened.Send("quit");
    ASSERT_TRUE(reopened.Finish());
    EXPECT_FALSE(reopened.err.contains("damaged")) << reopened.err.toStdString();
    const Reading end = Read(inst, false);
    EXPECT_EQ(end.integrity, "ok");
    EXPECT_TRUE(end.written.isEmpty());
}

TEST(RealProgram, ALogReachedThroughALinkKeepsTheLinkAndItsFileHoldsTheSession) {
    Installation inst;
    inst.InstallSample();
    const QString share = inst.root.path() + "/share";
    QDir().mkpath(share);
    const QString real = share + "/" + SampleName();
    ASSERT_TRUE(QFile::rename(inst.Log(), real));
    ASSERT_TRUE(QFile::link(real, inst.Log()));

    Program program(inst);
    ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
    program.Send("write");
    program.Pump(400);
    program.Send("quit");
    ASSERT_TRUE(program.Finish());
    const QSet<qint64> saved = program.Numbers("saved");
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_TRUE(QFileInfo(inst.Log()).isSymLink());
    EXPECT_EQ(QFileInfo(inst.Log()).symLinkTarget(), real);
    const Reading end = Read(inst, false);   // read through the link: the file itself
    EXPECT_EQ(end.integrity, "ok");
    EXPECT_TRUE(end.written.contains(saved));
    EXPECT_TRUE(QDir(share).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(RealProgram, TheFirmwareHandOverOnTheCommandLineReachesTheLog) {
    Installation inst;
    inst.InstallSample([](db::Database& d) {
        d.Execute("DELETE FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO = 512");
        d.Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, FIRMWAREREV, RESERVED2) VALUES (6877, 512, '1.0', 1)");
    });
    Program program(inst, {"6877|512|1a|7"});
    ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
    program.Send("quit");
    ASSERT_TRUE(program.Finish()) << program.err.toStdString();
    const QString plain = inst.root.path() + "/handover.db";
    Global_Functions::CipherFile(inst.Log(), plain, Globals::FileKeyText);
    auto d = db::Database::Open(plain, Connect());
    EXPECT_EQ(d->Scalar("SELECT FIRMWAREREV || '/' || RESERVED2 FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO = 512")
                  .toString(),
              "1A/7");
}

TEST(RealProgram, WithoutItsKeyFileTheProgramEndsWithAMessageAndTouchesNoLog) {
    Installation inst;
    inst.InstallSample();
    const QByteArray before = ReadAll(inst.Log());
    // The shipped data without the key file.
    const QString data = inst.root.path() + "/data";
    QDir().mkpath(data);
    const QDir stage(qEnvironmentVariable("TYDRA_DATA_DIR"));
    for (const QString& entry : stage.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry != "secrets.ini") QFile::link(stage.filePath(entry), data + "/" + entry);
    inst.env.insert("TYDRA_DATA_DIR", data);

    Program program(inst);
    ASSERT_TRUE(program.Finish()) << program.err.toStdString();
    EXPECT_TRUE(program.err.contains("key file is missing")) << program.err.toStdString();
    EXPECT_FALSE(program.out.contains("ready"));
    EXPECT_EQ(ReadAll(inst.Log()), before);
    EXPECT_FALSE(QFileInfo::exists(inst.WorkingCopy()));
}

TEST(RealProgram, AReadOnlyLogOfAnotherUserIsShownAndNeverReplaced) {
    QStringList runAs;
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "needs setpriv to run the program as the user nobody";
        runAs = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    }
    Installation inst;
    inst.InstallSample();
    const QString logs = platform::ProgramSubDir("Logs");
    // A leftover of an earlier session with a change.
    Global_Functions::CipherFile(inst.Log(), inst.WorkingCopy(), Globals::FileKeyText);
    {
        auto d = db::Database::Open(inst.WorkingCopy(), Connect());
        d->Execute("UPDATE DIVEDATA SET MEMO = 'kept' WHERE DIVEID = (SELECT MIN(DIVEID) FROM DIVEDATA)");
    }
    const QByteArray before = ReadAll(inst.Log());
    const QByteArray leftover = ReadAll(inst.WorkingCopy());
    if (geteuid() == 0) {
        // Everything belongs to nobody but the Logs folder and the log in it.
        const QString root = inst.root.path();
        QProcess::execute("chown", {"-R", "nobody:nogroup", root + "/CONFIG", root + "/SYSTEM", root + "/PROGRAM"});
        QProcess::execute("chown", {"-R", "root:root", logs});
        QFile::setPermissions(inst.Log(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(logs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (QProcess::execute("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "test", "-r",
                                          QString(TYDRA2_BINARY)}) != 0 ||
            QProcess::execute("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "test", "-r",
                                          qEnvironmentVariable("TYDRA_DATA_DIR") + "/secrets.ini"}) != 0)
            GTEST_SKIP() << "the user nobody cannot read the built program here";
    } else {
        QFile::setPermissions(inst.Log(), QFile::ReadOwner);
        QFile::setPermissions(logs, QFile::ReadOwner | QFile::ExeOwner);
    }

    Program program(inst, {}, runAs);
    ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
    EXPECT_TRUE(program.err.contains("This dive log is read-only")) << program.err.toStdString();
    program.Send("write");
    program.Pump(300);
    program.Send("quit");
    ASSERT_TRUE(program.Finish()) << program.err.toStdString();
    EXPECT_TRUE(program.Numbers("saved").isEmpty());
    EXPECT_EQ(ReadAll(inst.Log()), before);
    EXPECT_EQ(ReadAll(inst.WorkingCopy()), leftover);
    QFile::setPermissions(logs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess::execute("chown", {"-R", "root:root", inst.root.path()});
}


// What a copy that acts as a computer of its own saved: "autowrite <tag> <n>" for the
// n-th "saved" line it printed.
QSet<QString> SavedBy(const Program& p, const QString& tag) {
    QSet<QString> memos;
    for (int n = 1, count = int(p.Numbers("saved").size()); n <= count; ++n)
        memos.insert(QStringLiteral("autowrite %1 %2").arg(tag).arg(n));
    return memos;
}

// The memos of the dives an enciphered log file or backup holds.
QSet<QString> MemosIn(const QString& enciphered, const QString& scratch) {
    QSet<QString> memos;
    const QString plain = scratch + "/memos.db";
    QFile::remove(plain);
    Global_Functions::CipherFile(enciphered, plain, Globals::FileKeyText);
    try {
        auto d = db::Database::Open(plain, Connect());
        auto rs = d->OpenRecordset("SELECT MEMO FROM DIVEDATA WHERE MEMO LIKE 'autowrite %'", db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) memos.insert(rs->Field(0).toString());
    } catch (const std::exception&) {
    }
    QFile::remove(plain);
    return memos;
}

// The backup files named in a copy's messages that keep a session or a log aside.
QStringList KeptFilesNamedIn(const QString& err) {
    // The folders lie under a temporary folder without spaces; the file names have them.
    static const QRegularExpression kept(QStringLiteral("(/[^\n ]*/Backup/[^\n/]*?\\.(?:session|log)-kept\\.bak)"));
    QStringList files;
    for (auto it = kept.globalMatch(err); it.hasNext();) files << it.next().captured(1);
    return files;
}

// Every dive either copy saved is in the log file or in a backup file one of the
// messages named.
void ExpectEveryDiveKept(const Installation& inst, const QList<QSet<QString>>& saved, const QString& messages) {
    QSet<QString> found = MemosIn(inst.Log(), inst.root.path());
    const QStringList named = KeptFilesNamedIn(messages);
    // A question names both files it may make; the answer made one of them.
    int existing = 0;
    for (const QString& f : named) {
        if (!QFileInfo::exists(f)) continue;
        ++existing;
        found += MemosIn(f, inst.root.path());
    }
    EXPECT_EQ(existing > 0, !named.isEmpty());
    for (const QSet<QString>& one : saved) {
        EXPECT_FALSE(one.isEmpty());
        for (const QString& memo : one) EXPECT_TRUE(found.contains(memo)) << memo.toStdString() << " is lost";
    }
}

void ActAs(Installation& inst, const QString& host, bool osLocks = false) {
    inst.env.insert("TYDRA_TEST_HOST", host);
    inst.env.insert("TYDRA_TEST_MACHINE", QString::fromLatin1(QCryptographicHash::hash(host.toUtf8(), QCryptographicHash::Md5).toHex()));
    if (!osLocks) inst.env.insert("TYDRA_TEST_OS_LOCKS", "0");
}

bool WaitForSaved(Program& p, int count, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (p.Numbers("saved").size() < count && t.elapsed() < ms && p.p.state() == QProcess::Running) p.Pump(50);
    return p.Numbers("saved").size() >= count;
}

enum class Ending { FirstQuitsFirst, FirstQuitsLast, FirstCrashes };

class TwoComputers : public ::testing::TestWithParam<Ending> {};

// Two computers reach one log over a shared folder whose OS locks do not reach the
// other computer. The second finds the first's lock and the diver answers Yes.
TEST_P(TwoComputers, EveryDiveEitherSavedIsInTheLogOrInABackupItsDiverWasToldOf) {
    Installation a;
    a.InstallSample();
    Installation b(&a);
    ActAs(a, "computer-a");
    ActAs(b, "computer-b");

    auto first = std::make_unique<Program>(a);
    ASSERT_TRUE(first->WaitFor("ready")) << first->err.toStdString();
    first->Send("write");
    ASSERT_TRUE(WaitForSaved(*first, 5));

    Program second(b);   // the driver answers Yes
    ASSERT_TRUE(second.WaitFor("ready")) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("marked as open on the computer \"computer-a\"")) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("is not merged into it, but kept aside")) << second.err.toStdString();
    second.Send("write");
    ASSERT_TRUE(WaitForSaved(second, 5));
    ASSERT_TRUE(WaitForSaved(*first, int(first->Numbers("saved").size()) + 5));   // both save meanwhile

    const auto quit = [](Program& p) {
        p.Send("quit");
        ASSERT_TRUE(p.Finish()) << p.err.toStdString();
    };
    QString messages;
    QSet<QString> savedByFirst;
    switch (GetParam()) {
    case Ending::FirstQuitsFirst:
        quit(*first);
        quit(second);
        break;
    case Ending::FirstQuitsLast:
        quit(second);
        quit(*first);
        break;
    case Ending::FirstCrashes: {
        first->Kill();
        quit(second);
        // The first computer starts again and finds its leftover session.
        Program again(a);
        ASSERT_TRUE(again.WaitFor("ready")) << again.err.toStdString();
        EXPECT_TRUE(again.err.contains("was changed by another copy of the program after the working copy"))
            << again.err.toStdString();
        quit(again);
        messages += again.err;
        break;
    }
    }
    savedByFirst = SavedBy(*first, "computer-a");
    messages += first->err + second.err;
    if (GetParam() != Ending::FirstCrashes) {
        // The copy whose lock was taken over said so, and where its session is.
        EXPECT_TRUE(first->err.contains("opened this dive log anyway") || first->err.contains("taken over or removed"))
            << first->err.toStdString();
        EXPECT_EQ(KeptFilesNamedIn(first->err).size(), 1) << first->err.toStdString();
        // The log holds the session of the copy that took it over, whole.
        const QSet<QString> inLog = MemosIn(a.Log(), a.root.path());
        EXPECT_TRUE(inLog.contains(SavedBy(second, "computer-b")));
    }
    ExpectEveryDiveKept(a, {savedByFirst, SavedBy(second, "computer-b")}, messages);
    EXPECT_FALSE(QFileInfo::exists(logstore::LogStore::LockFileFor(a.Log())));
}

INSTANTIATE_TEST_SUITE_P(RealProgram, TwoComputers,
                         ::testing::Values(Ending::FirstQuitsFirst, Ending::FirstQuitsLast, Ending::FirstCrashes),
                         [](const ::testing::TestParamInfo<Ending>& i) {
                             switch (i.param) {
                             case Ending::FirstQuitsFirst: return std::string("FirstQuitsFirst");
                             case Ending::FirstQuitsLast: return std::string("FirstQuitsLast");
                             case Ending::FirstCrashes: return std::string("FirstCrashes");
                             }
                             return std::string();
                         });

// Computer A is put to sleep (as a laptop whose lid is shut) at a step of its
// write-back at exit: before it writes its new log file, half way through it, once it
// is written and synced, and after its last look at its lock. Meanwhile computer B
// finds A's lock, its diver says Yes, and B saves and quits. Then A wakes and ends.
class ComputerAsleep : public ::testing::TestWithParam<const char*> {};

TEST_P(ComputerAsleep, EveryDiveEitherDiverSawSavedIsInTheLogOrInABackupThatDiverWasToldOf) {
    Installation a;
    a.InstallSample();
    Installation b(&a);
    ActAs(a, "computer-a");
    ActAs(b, "computer-b");
    a.env.insert("TYDRA_TEST_STOP_AT", GetParam());

    Program first(a);
    ASSERT_TRUE(first.WaitFor("ready")) << first.err.toStdString();
    const QByteArray logAtStart = ReadAll(a.Log());
    first.Send("write");
    ASSERT_TRUE(WaitForSaved(first, 8));
    first.Send("quit");
    ASSERT_TRUE(first.WaitFor(QStringLiteral("stopping at ") + GetParam())) << first.err.toStdString();
    // Woken by its own number only: once it has ended, QProcess gives 0, and a signal
    // to 0 would wake every copy of the process group (other tests' sleeping copies).
    const pid_t sleeper = pid_t(first.p.processId());
    ASSERT_GT(sleeper, 0);
    const auto cont = qScopeGuard([&] {
        if (first.p.state() != QProcess::NotRunning) ::kill(sleeper, SIGCONT);
    });
    // Asleep: the process is stopped (its state in /proc is T).
    const auto stopped = [&] {
        const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(sleeper));
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.mid(close + 2, 1) == "T";
    };
    QElapsedTimer asleep;
    asleep.start();
    while (!stopped() && asleep.elapsed() < 10000) QThread::msleep(5);
    ASSERT_TRUE(stopped()) << "the first copy did not go to sleep";
    ASSERT_TRUE(QFileInfo::exists(logstore::LogStore::LockFileFor(a.Log()))) << first.out.toStdString() << first.err.toStdString();
    ASSERT_TRUE(ReadAll(a.Log()) == logAtStart) << "the log changed before the other computer started";

    Program second(b);   // the driver answers Yes
    ASSERT_TRUE(second.WaitFor("ready")) << second.err.toStdString();
    ASSERT_TRUE(stopped()) << "the first copy woke up early";
    second.Send("write");
    ASSERT_TRUE(WaitForSaved(second, 5));
    second.Send("quit");
    ASSERT_TRUE(second.Finish()) << second.err.toStdString();

    EXPECT_TRUE(second.err.contains("marked as open on the computer \"computer-a\"")) << second.err.toStdString();
    ::kill(sleeper, SIGCONT);
    ASSERT_TRUE(first.Finish()) << first.err.toStdString();

    // Each diver finds what they saw saved where what they were told says it is.
    ExpectEveryDiveKept(a, {SavedBy(first, "computer-a")}, first.err);
    ExpectEveryDiveKept(a, {SavedBy(second, "computer-b")}, second.err);
    // The copy that took the log over holds it; the one that slept kept its session
    // aside and said where.
    EXPECT_TRUE(MemosIn(a.Log(), a.root.path()).contains(SavedBy(second, "computer-b")));
    EXPECT_EQ(KeptFilesNamedIn(first.err).size(), 1) << first.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(logstore::LogStore::LockFileFor(a.Log())));
    // Neither left a file of its making beside the log.
    EXPECT_EQ(QDir(QFileInfo(a.Log()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(a.Log()).fileName()});
}

INSTANTIATE_TEST_SUITE_P(RealProgram, ComputerAsleep,
                         ::testing::Values("before-write", "during-write", "synced", "checked"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             QString name = QString::fromLatin1(i.param);
                             name.remove('-');
                             return name.toStdString();
                         });

// In the new process: from here on it works as on a folder that cannot do everything
// (testsupport::ActAsOnAFolderThatCannot); a process the filter cannot reach ends.
void AsOnAFolderThatCannot(bool links, bool cuts) {
    if (!testsupport::ActAsOnAFolderThatCannot(links, cuts)) ::_exit(97);
}

// As on a folder such as FAT or a network share: no hard links, no cutting short, no
// exchange of two names.
void AsOnAFatFolder() { AsOnAFolderThatCannot(false, false); }

int DivesWithMemo(const QString& log, const QString& like, const QString& scratch) {
    const QString plain = scratch + "/count.db";
    QFile::remove(plain);
    Global_Functions::CipherFile(log, plain, Globals::FileKeyText);
    auto d = db::Database::Open(plain, Connect());
    return d->Scalar("SELECT COUNT(*) FROM DIVEDATA WHERE MEMO LIKE ?1", {like}).toInt();
}

// On such a folder, whose OS locks do not reach either, the lock this computer's copy
// left when it crashed is known as this computer's: the next start opens the log
// without a question, takes the session back, writes and quits, and nothing is left
// beside the log.
TEST(RealProgram, OnAFolderWithoutLinksCutsOrOsLocksThisComputersLockLeftByACrashIsKnownAsItsOwn) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the folder is emulated by a system call filter for x86-64";
#endif
    Installation inst;
    inst.InstallSample();
    ActAs(inst, "fat-computer");
    inst.env.insert("TYDRA_TEST_FOLDER", "fat");
    int savedBefore = 0;
    {
        Program crashed(inst, {}, {}, AsOnAFatFolder);
        ASSERT_TRUE(crashed.WaitFor("ready")) << crashed.err.toStdString();
        crashed.Send("write");
        ASSERT_TRUE(WaitForSaved(crashed, 5));
        crashed.Kill();
        savedBefore = int(crashed.Numbers("saved").size());
    }
    ASSERT_TRUE(QFileInfo::exists(logstore::LogStore::LockFileFor(inst.Log())));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Program again(inst, {}, {}, AsOnAFatFolder);
        ASSERT_TRUE(again.WaitFor("ready")) << again.err.toStdString();
        // Not asked, not refused, not read-only.
        EXPECT_FALSE(again.err.contains("asked:")) << again.err.toStdString();
        const auto saysNothingUntrue = [](const QString& err) {
            for (const char* words : {"read-only", "open in another running copy", "cannot be written there",
                                      "could not", "marked as open"})
                EXPECT_FALSE(err.contains(words)) << words << " in " << err.toStdString();
        };
        saysNothingUntrue(again.err);
        again.Send("write");
        ASSERT_TRUE(WaitForSaved(again, 3));
        again.Send("quit");
        ASSERT_TRUE(again.Finish()) << again.err.toStdString();
        EXPECT_EQ(again.p.exitCode(), 0);
        saysNothingUntrue(again.err);
        savedBefore += int(again.Numbers("saved").size());
        if (run == 0) {
            // And once more after a crash of a copy that had taken over the lock.
            Program crashedAgain(inst, {}, {}, AsOnAFatFolder);
            ASSERT_TRUE(crashedAgain.WaitFor("ready")) << crashedAgain.err.toStdString();
            crashedAgain.Send("write");
            ASSERT_TRUE(WaitForSaved(crashedAgain, 2));
            crashedAgain.Kill();
            savedBefore += int(crashedAgain.Numbers("saved").size());
        }
    }
    EXPECT_GE(DivesWithMemo(inst.Log(), "autowrite fat-computer %", inst.root.path()), savedBefore);
    EXPECT_EQ(QDir(QFileInfo(inst.Log()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(inst.Log()).fileName()});
}

// A folder as the log may lie on: what it can do, and whether its OS locks reach every
// copy (they do not across computers, nor on some shared folders).
struct Folder {
    const char* name;
    bool links;     // it takes hard links
    bool cuts;      // it can cut a file short and exchange two names at once
    bool osLocks;
};

// One copy of the program among many on one computer.
struct Copy {
    std::unique_ptr<Program> program;
    QString tag;          // in the memo of each dive it saves
    QByteArray stopAt;    // the step of taking the lock it puts itself to sleep at
    qint64 started = 0;   // on the test's clock (ms)
    qint64 ended = -1;    // killed, or seen ended
    bool ready = false;
    bool quitting = false;
    bool asleep = false;  // said it stops at a step of taking the lock (and may be woken since)
    bool killed = false;
    qint64 killAt = -1;   // killed then, if still running (during its exit)
};

class ManyCopies : public ::testing::TestWithParam<Folder> {};

// Copies of the program on one computer are started at random instants, some of them put
// to sleep in the middle of taking the log's lock, and killed at random: while they
// hold the log, while they take it, while they write it back at their exit, while they
// sleep. Never do two copies have the log at once (a copy asleep while it takes the lock
// has it); a start is refused (5200) only while another copy runs, and a copy started
// alone always opens the log for writing without a question: every lock a killed copy
// left, whole or half made, is known as this computer's. At the end every dive any
// copy said it saved is in the log, and nothing is left beside it.
TEST_P(ManyCopies, StartedAndKilledAtRandomNoTwoHaveTheLogAndNoSavedDiveIsLost) {
    const Folder folder = GetParam();
#if !defined(__x86_64__)
    if (!folder.links || !folder.cuts) GTEST_SKIP() << "the folder is emulated by a system call filter for x86-64";
#endif
    Installation inst;
    inst.InstallSample();
    ActAs(inst, "one-computer", folder.osLocks);
    if (!folder.links && !folder.cuts) inst.env.insert("TYDRA_TEST_FOLDER", "fat");
    const std::function<void()> inChild =
        folder.links && folder.cuts ? std::function<void()>() : [folder] { AsOnAFolderThatCannot(folder.links, folder.cuts); };
    const quint32 seed = qEnvironmentVariableIsSet("TYDRA_COPIES_SEED") ? quint32(qEnvironmentVariableIntValue("TYDRA_COPIES_SEED"))
                                                                       : QRandomGenerator::system()->generate();
    const int budgetMs = (qEnvironmentVariableIntValue("TYDRA_COPIES_SECONDS") > 0 ? qEnvironmentVariableIntValue("TYDRA_COPIES_SECONDS") : 20) * 1000;
    SCOPED_TRACE(QStringLiteral("seed %1 (TYDRA_COPIES_SEED)").arg(seed).toStdString());
    QRandomGenerator rng(seed);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<Copy>> copies;
    int killedHolding = 0, killedAtExit = 0, killedAsleep = 0, killedStarting = 0, refused = 0, alone = 0, woken = 0;
    QMap<QByteArray, int> asleepAt;

    const auto alive = [&] {
        std::vector<Copy*> out;
        for (auto& c : copies)
            if (c->ended < 0) out.push_back(c.get());
        return out;
    };
    const auto holds = [](const Copy& c) { return c.ended < 0 && !c.quitting && (c.ready || c.asleep); };
    const auto start = [&](const QByteArray& stopAt = {}) -> Copy& {
        auto c = std::make_unique<Copy>();
        c->tag = QStringLiteral("copy%1").arg(copies.size() + 1);
        c->stopAt = stopAt;
        QProcessEnvironment env = inst.env;
        env.insert("TYDRA_TEST_DIVE_TAG", c->tag);
        if (!stopAt.isEmpty()) env.insert("TYDRA_TEST_STOP_AT", QString::fromLatin1(stopAt));
        c->started = clock.elapsed();
        c->program = std::make_unique<Program>(env, QStringList{}, QStringList{}, inChild);
        copies.push_back(std::move(c));
        return *copies.back();
    };
    const auto kill = [&](Copy& c) {
        if (c.ended >= 0) return;
        (c.quitting ? killedAtExit : c.asleep && !c.ready ? killedAsleep : c.ready ? killedHolding : killedStarting)++;
        c.program->Kill();
        c.killed = true;
        c.ended = clock.elapsed();
    };
    // What each copy said since the last look; a copy that ended is judged.
    const auto look = [&] {
        for (Copy* c : alive()) {
            c->program->Pump(1);
            const QStringList lines = c->program->out.split('\n');
            if (!c->asleep && !c->stopAt.isEmpty() && lines.contains("stopping at " + c->stopAt)) {
                c->asleep = true;
                asleepAt[c->stopAt]++;
            }
            if (!c->ready && lines.contains("ready")) {
                c->ready = true;
                if (!c->quitting) c->program->Send("write");
            }
            if (c->program->p.state() == QProcess::NotRunning) {
                c->program->Finish();
                c->ended = clock.elapsed();
                if (c->quitting) {
                    EXPECT_EQ(c->program->p.exitCode(), 0) << c->tag.toStdString() << c->program->err.toStdString();
                } else if (c->ready) {
                    ADD_FAILURE() << c->tag.toStdString() << " ended by itself: " << c->program->err.toStdString();
                } else {
                    ++refused;
                    EXPECT_TRUE(c->program->err.contains("open in another running copy"))
                        << c->tag.toStdString() << ": " << c->program->err.toStdString();
                    // Refused only while another copy ran.
                    const bool another = std::any_of(copies.begin(), copies.end(), [&](const auto& o) {
                        return o.get() != c && o->started <= c->ended && (o->ended < 0 || o->ended >= c->started);
                    });
                    EXPECT_TRUE(another) << c->tag.toStdString() << " was refused while no other copy ran";
                }
            }
        }
        std::vector<Copy*> holders;
        for (Copy* c : alive())
            if (holds(*c)) holders.push_back(c);
        if (holders.size() > 1) {
            QString who;
            for (Copy* c : holders) who += c->tag + (c->ready ? " (open)" : " (asleep taking the lock)") + "; ";
            ADD_FAILURE() << "copies that have the log at once: " << who.toStdString();
            // Only the first of them goes on, so that one fault is reported once.
            for (size_t i = 1; i < holders.size(); ++i) kill(*holders[i]);
        }
    };
    const auto wait = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            if (alive().empty()) QThread::msleep(5);
            look();
        } while (t.elapsed() < ms);
    };
    const auto waitUntil = [&](Copy& c, const std::function<bool()>& done, int ms = 90000) {
        QElapsedTimer t;
        t.start();
        while (!done() && c.ended < 0 && t.elapsed() < ms) wait(10);
        return done();
    };
    // Once every other copy has ended, a new one opens the log, writable, unasked.
    const auto startAlone = [&]() -> Copy& {
        for (Copy* c : alive()) kill(*c);
        ++alone;
        Copy& c = start();
        EXPECT_TRUE(waitUntil(c, [&] { return c.ready; })) << "a copy started alone did not open the log: "
                                                          << c.program->err.toStdString();
        return c;
    };
    const auto wake = [&](Copy& c) {
        ::kill(pid_t(c.program->p.processId()), SIGCONT);
        ++woken;
    };
    const QList<QByteArray> steps = {"lock-made", "claim-made", "replacing"};

    // First, in order: a copy asleep with its new lock made and not yet written, and one
    // asleep with its claim on a killed copy's lock made and not yet written. Another copy
    // started then is refused; once the sleeper is killed the next one opens the log.
    for (const QByteArray& step : {QByteArray("lock-made"), QByteArray("claim-made")}) {
        SCOPED_TRACE(step.constData());
        if (step == "claim-made") {
            Copy& holder = startAlone();
            wait(200);
            kill(holder);
        }
        Copy& sleeper = start(step);
        ASSERT_TRUE(waitUntil(sleeper, [&] { return sleeper.asleep; }))
            << sleeper.program->out.toStdString() << sleeper.program->err.toStdString();
        Copy& other = start();
        ASSERT_TRUE(waitUntil(other, [&] { return false; }, 60000) || other.ended >= 0) << "the other copy did not end";
        EXPECT_FALSE(other.ready);
        kill(sleeper);
        startAlone();
        wait(200);
    }

    // Then at random.
    qint64 nextAlone = clock.elapsed() + 4000;
    while (clock.elapsed() < budgetMs && !HasFatalFailure()) {
        wait(int(rng.bounded(10, 150)));
        if (clock.elapsed() >= nextAlone) {
            startAlone();
            nextAlone = clock.elapsed() + 4000;
            continue;
        }
        for (Copy* c : alive())
            if (c->killAt >= 0 && c->killAt <= clock.elapsed()) kill(*c);
        std::vector<Copy*> live = alive();
        Copy* holder = nullptr;
        for (Copy* c : live)
            if (holds(*c)) holder = c;
        const quint32 action = rng.bounded(100);
        if (action < 30) {
            if (live.size() < 4) start(rng.bounded(4) == 0 ? steps[int(rng.bounded(quint32(steps.size())))] : QByteArray());
        } else if (action < 55) {
            if (!live.empty()) kill(rng.bounded(2) == 0 && holder ? *holder : *live[rng.bounded(quint32(live.size()))]);
        } else if (action < 65) {
            // A killed copy's lock, taken over by a copy that sleeps in the middle of it.
            if (holder && holder->ready) {
                kill(*holder);
                start(steps[1 + int(rng.bounded(2))]);
            }
        } else if (action < 75) {
            // Quits; every other one is killed during its exit.
            for (Copy* c : live)
                if (c->ready && !c->quitting) {
                    c->quitting = true;
                    c->program->Send("quit");
                    if (rng.bounded(2) == 0) c->killAt = clock.elapsed() + qint64(rng.bounded(0, 800));
                    break;
                }
        } else if (action < 83) {
            for (Copy* c : live)
                if (c->asleep && !c->ready && c->started + 300 < clock.elapsed()) {
                    wake(*c);
                    break;
                }
        }
    }

    // The last copy, alone, writes every session back into the log at its exit.
    Copy& last = startAlone();
    ASSERT_TRUE(last.ready);
    last.quitting = true;
    last.program->Send("quit");
    ASSERT_TRUE(last.program->Finish(60000)) << last.program->err.toStdString();
    look();
    for (Copy* c : alive()) kill(*c);

    QList<QSet<QString>> saved;
    QString messages;
    int dives = 0;
    for (const auto& c : copies) {
        messages += c->program->err;
        const QSet<QString> one = SavedBy(*c->program, c->tag);
        dives += int(one.size());
        if (!one.isEmpty()) saved << one;
        // One computer: every lock is judged here, none is asked about, none makes the log
        // read-only.
        for (const char* words : {"marked as open", "read-only", "cannot be written there", "no free space left",
                                  "was damaged"})
            EXPECT_FALSE(c->program->err.contains(words)) << c->tag.toStdString() << ": " << c->program->err.toStdString();
    }
    ExpectEveryDiveKept(inst, saved, messages);
    EXPECT_EQ(QDir(QFileInfo(inst.Log()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(inst.Log()).fileName()});
    if (HasFailure()) {
        // What each copy went through, and what it said.
        for (const auto& c : copies) {
            QString said;
            for (const QString& line : c->program->err.split('\n'))
                if (line.startsWith("message:") || line.startsWith("asked:") || line.startsWith("write failed")) said += "\n    " + line.left(300);
            std::printf("%s: %lld-%lld ms%s%s%s%s%s, saved %d%s\n", c->tag.toUtf8().constData(), c->started, c->ended,
                        c->ready ? ", open" : "", c->quitting ? ", quit" : "", c->killed ? ", killed" : "",
                        c->stopAt.isEmpty() ? "" : ", to sleep at ", c->stopAt.constData(),
                        int(c->program->Numbers("saved").size()), said.toUtf8().constData());
        }
        std::printf("Backup: %s\n", QDir(platform::ProgramSubDir("Backup")).entryList(QDir::Files).join(", ").toUtf8().constData());
    }
    std::printf("%s: copies %d, killed %d (holding the log %d, at exit %d, asleep taking the lock %d, starting %d), "
                "refused %d, started alone %d, asleep at %d/%d/%d (lock made/claim made/replacing), woken %d, "
                "dives saved %d\n",
                folder.name, int(copies.size()), killedHolding + killedAtExit + killedAsleep + killedStarting,
                killedHolding, killedAtExit, killedAsleep, killedStarting, refused, alone, asleepAt.value("lock-made"),
                asleepAt.value("claim-made"), asleepAt.value("replacing"), woken, dives);
}

INSTANTIATE_TEST_SUITE_P(RealProgram, ManyCopies,
                         ::testing::Values(Folder{"everything", true, true, true}, Folder{"nolinks", false, true, true},
                                           Folder{"nolinksnorcuts", false, false, false},
                                           Folder{"noOSlocks", true, true, false}),
                         [](const ::testing::TestParamInfo<Folder>& i) { return std::string(i.param.name); });

// A copy in a sandbox of its own process numbers (its pid is 1 there) and a copy on
// the host share one log: the host copy never takes the sandbox's lock for a dead
// process's. Where OS locks work it is refused; where they do not reach (as across
// computers) it is asked, and its Yes keeps the sandbox's session as a backup file.
TEST(RealProgram, ACopyInASandboxOfItsOwnProcessNumbersIsNeverTakenForEnded) {
    const QStringList sandbox = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    if (QProcess::execute(sandbox.first(), sandbox.mid(1) + QStringList{"true"}) != 0)
        GTEST_SKIP() << "this machine does not let a test start a process in a new pid namespace (unshare needs root)";
    for (bool osLocks : {true, false}) {
        SCOPED_TRACE(osLocks ? "with OS locks" : "without OS locks");
        Installation inside;
        inside.InstallSample();
        Installation host(&inside);
        inside.env.insert("TYDRA_TEST_TAG", "sandbox");
        host.env.insert("TYDRA_TEST_TAG", "host");
        if (!osLocks) {
            inside.env.insert("TYDRA_TEST_OS_LOCKS", "0");
            host.env.insert("TYDRA_TEST_OS_LOCKS", "0");
        }
        Program boxed(inside, {}, sandbox);
        ASSERT_TRUE(boxed.WaitFor("ready")) << boxed.err.toStdString();
        boxed.Send("write");
        ASSERT_TRUE(WaitForSaved(boxed, 5));
        {
            QFile lock(logstore::LogStore::LockFileFor(inside.Log()));
            ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
            ASSERT_TRUE(lock.readAll().contains("\npid=1\n")) << "the sandboxed copy is not pid 1 in its sandbox";
        }

        Program outside(host);
        if (osLocks) {
            ASSERT_TRUE(outside.Finish());
            EXPECT_TRUE(outside.err.contains("open in another running copy")) << outside.err.toStdString();
            EXPECT_FALSE(outside.out.contains("ready"));
        } else {
            ASSERT_TRUE(outside.WaitFor("ready")) << outside.err.toStdString();
            EXPECT_TRUE(outside.err.contains("This dive log is marked as open on the computer"))
                << outside.err.toStdString();
            outside.Send("write");
            ASSERT_TRUE(WaitForSaved(outside, 5));
        }
        boxed.Send("quit");
        ASSERT_TRUE(boxed.Finish()) << boxed.err.toStdString();
        if (!osLocks) {
            outside.Send("quit");
            ASSERT_TRUE(outside.Finish()) << outside.err.toStdString();
            EXPECT_EQ(KeptFilesNamedIn(boxed.err).size(), 1) << boxed.err.toStdString();
        }
        QList<QSet<QString>> saved = {SavedBy(boxed, "sandbox")};
        if (!osLocks) saved << SavedBy(outside, "host");
        ExpectEveryDiveKept(inside, saved, boxed.err + outside.err);
    }
}

// The working copy deleted, or damaged, while the Personal view or the Dive view is
// shown: the program ends when asked to, says what became of the session, and keeps
// what can be kept (a deleted copy is read back from the open database whole).
TEST(RealProgram, AWorkingCopyDeletedOrDamagedDuringTheSessionNeverKeepsTheDiverInAndLosesNothingThatCanBeKept) {
    enum class Kind { Deleted, Replaced, Damaged };
    struct Case {
        const char* view;
        Kind kind;
    };
    for (const Case c : {Case{"Personal", Kind::Deleted}, Case{"Dive", Kind::Deleted}, Case{"Dive", Kind::Replaced},
                         Case{"Personal", Kind::Damaged}, Case{"Dive", Kind::Damaged}}) {
        const bool deleted = c.kind != Kind::Damaged;
        SCOPED_TRACE(std::string(c.view) + (c.kind == Kind::Deleted ? " deleted" : c.kind == Kind::Replaced ? " replaced" : " damaged"));
        Installation inst;
        inst.InstallSample();
        const QByteArray before = ReadAll(inst.Log());
        Program program(inst);
        ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
        program.Send(QByteArray("view ").append(c.view).constData());
        ASSERT_TRUE(program.WaitFor(QStringLiteral("shown %1").arg(QLatin1String(c.view) == QLatin1String("Dive") ? 3 : 1)))
            << program.out.toStdString() << program.err.toStdString();
        // An older copy of the working copy, put in its place from outside (a restore of
        // the home folder, a sync) in the replaced case.
        const QString older = inst.root.path() + "/older.dec";
        ASSERT_TRUE(QFile::copy(inst.WorkingCopy(), older));
        program.Send("write");
        ASSERT_TRUE(WaitForSaved(program, 3));
        if (c.kind == Kind::Replaced) {
            ASSERT_EQ(::rename(QFile::encodeName(older).constData(), QFile::encodeName(inst.WorkingCopy()).constData()), 0);
            program.Pump(400);
        } else if (deleted) {
            ASSERT_TRUE(QFile::remove(inst.WorkingCopy()));
            // SQLite refuses writes to a file gone from its folder: the writes that follow
            // fail and say so, and every dive saved before is still in the open file.
            program.Pump(400);
        } else {
            program.Send("stop");
            ASSERT_TRUE(program.WaitFor("stopped"));
            QFile f(inst.WorkingCopy());
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(100, '\x7f'));   // the header
        }
        program.Send("quit");
        ASSERT_TRUE(program.Finish(60000)) << "the program did not end: " << program.err.toStdString();
        const QSet<QString> saved = [&] {
            QSet<QString> memos;
            for (int n = 1, count = int(program.Numbers("saved").size()); n <= count; ++n)
                memos.insert(QStringLiteral("autowrite %1").arg(n));
            return memos;
        }();
        const QSet<QString> inLog = MemosIn(inst.Log(), inst.root.path());
        if (deleted) {
            EXPECT_TRUE(program.err.contains("was deleted or replaced while the program ran. Its content was read back"))
                << program.err.toStdString();
            EXPECT_FALSE(program.err.contains("will be taken back")) << program.err.toStdString();
            for (const QString& memo : saved) EXPECT_TRUE(inLog.contains(memo)) << memo.toStdString() << " is lost";
            // The file found in the working copy's place is kept aside, never taken back.
            EXPECT_EQ(QDir(platform::ProgramSubDir("Backup")).entryList({"*.found-copy.bak"}).size(),
                      c.kind == Kind::Replaced ? 1 : 0);
            Program again(inst);
            ASSERT_TRUE(again.WaitFor("ready")) << again.err.toStdString();
            again.Send("quit");
            ASSERT_TRUE(again.Finish());
            EXPECT_EQ(MemosIn(inst.Log(), inst.root.path()), inLog);
        } else {
            EXPECT_TRUE(program.err.contains("failed the integrity check")) << program.err.toStdString();
            EXPECT_EQ(ReadAll(inst.Log()), before);
            EXPECT_EQ(QDir(platform::ProgramSubDir("Backup")).entryList({"*.damaged.bak"}).size(), 1);
            // The Personal view's save fails on the damaged copy: asked about once, and the
            // program ends.
            EXPECT_EQ(program.err.count("End the program anyway?"), QLatin1String(c.view) == QLatin1String("Personal") ? 1 : 0)
                << program.err.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(logstore::LogStore::LockFileFor(inst.Log())));
    }
}

}  // namespace

// The real program with its real windows: the export hides the main window, the archive
// folder cannot be opened, and its box is answered with Return. The program still runs
// and answers; its exit still ends it, with the log written back.
TEST(RealProgram, TheBoxOverTheHiddenMainWindowDoesNotEndTheProgram) {
    Installation inst;
    inst.InstallSample();
    inst.env.insert("TYDRA_TEST_REAL_BOXES", "1");
    Program program(inst);
    ASSERT_TRUE(program.WaitFor("ready")) << program.err.toStdString();
    program.Send("export-archive");
    ASSERT_TRUE(program.WaitFor("exported")) << program.err.toStdString();
    // The box names the folder it could not open.
    const QString box = program.err.section("box: ", 1, 1).section('\n', 0, 0);
    EXPECT_TRUE(box.contains("Export")) << program.err.toStdString();
    program.Send("ping");
    ASSERT_TRUE(program.WaitFor("pong", 20000)) << "the program ended: " << program.err.toStdString();
    EXPECT_EQ(program.p.state(), QProcess::Running);
    program.Send("quit");
    ASSERT_TRUE(program.Finish()) << program.err.toStdString();
    EXPECT_EQ(program.p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.p.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(inst.WorkingCopy())) << "the log was not taken back at the exit";
}
