#include "checker_fixture.h"

#include <QProcess>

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
