#pragma once
// Runs the test that calls it again in a child process whose offscreen screen has the
// given size: true in the child (the test body runs there), false in the parent after
// the child has run (its failures are the parent's).
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

inline bool RunsOnScreenOfSize(QSize screen) {
    static const char* const kChildFlag = "TYDRA_TEST_SCREEN_CHILD";
    if (qEnvironmentVariableIsSet(kChildFlag)) return true;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    {
        QFile f(config);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"screens\":[{\"name\":\"main\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                               "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                    .arg(screen.width())
                    .arg(screen.height())
                    .toUtf8());
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFlag, "1");
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    EXPECT_TRUE(child.waitForFinished(600000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return false;
}

}  // namespace testsupport
