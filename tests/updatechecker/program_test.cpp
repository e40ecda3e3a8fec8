#include "checker_fixture.h"

#include <QFileInfo>
#include <QProcess>

#include "updatechecker/quit_request.h"

using namespace checkertest;

namespace {

// The program itself, run on the test's folders against the test's server. The server
// answers on this thread, so the program is waited for while the event loop runs.
class Program : public CheckerTest {
protected:
    int Run(const QStringList& args, int ms = 20000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(NIMBREL_BINARY, args);
        if (!p.waitForStarted(10000)) return -100;
        if (!WaitFor([&] { return p.state() == QProcess::NotRunning; }, ms)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
};

TEST_F(Program, EndsAtOnceWithTooFewFieldsOrAnUnknownCode) {
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(Run({"Tydra102", "2.0.4", "0", "5000", "0"}), 0);
    EXPECT_EQ(Run({"Unknown", "2.0.4", "0", "5000", "0", "T"}), 0);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(Program, AScheduledCheckWithNothingNewerReadsTheListAndEnds) {
    server.Serve(kSoftwareList, "2.0.4|d|17|n|1|n");
    EXPECT_EQ(Run(UpdateSchedule::NimbrelArguments(false)), 0);
    EXPECT_EQ(server.requests, QStringList{kSoftwareList});
}

}  // namespace

namespace {

// The real dive log, asked to quit through its socket as the checker asks it.
TEST_F(Program, TheRunningDiveLogQuitsOnRequestAndWritesItsLogBack) {
    QProcess tydra;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TYDRA_TEST_DRIVER", "1");  // answers the exit's questions with their first button
    tydra.setProcessEnvironment(env);
    tydra.start(TYDRA2_BINARY, {});
    ASSERT_TRUE(tydra.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return tydra.readAllStandardOutput().contains("ready") ||
                                     tydra.state() == QProcess::NotRunning; }, 90000));
    ASSERT_EQ(tydra.state(), QProcess::Running);
    const QString workingCopy = logstore::LogStore::WorkingCopyFor(SampleLog());
    EXPECT_TRUE(QFileInfo::exists(workingCopy));

    // The socket may open a moment after the log: ask until someone answers.
    std::optional<QuitRequest::Outcome> outcome;
    QElapsedTimer t;
    t.start();
    while (!outcome && t.elapsed() < 30000) {
        QuitRequest::QuitClient client;
        std::optional<QuitRequest::Outcome> answer;
        QObject::connect(&client, &QuitRequest::QuitClient::Finished, [&answer](QuitRequest::Outcome o) { answer = o; });
        client.Ask();
        ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }, 60000));
        if (*answer != QuitRequest::Outcome::NotRunning) outcome = answer;
        else QThread::msleep(100);
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, QuitRequest::Outcome::Ended);
    EXPECT_TRUE(WaitFor([&] { return tydra.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(tydra.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(workingCopy));  // written back over the log and removed
    EXPECT_TRUE(QFileInfo::exists(SampleLog()));
}

}  // namespace
