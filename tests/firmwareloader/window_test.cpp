#include "firmwareloader/updater_window.h"
#include "fwr_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace firmwareloader;

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TYDRA_SYSTEM_DIR", dir.filePath("sys").toUtf8());
        qputenv("TYDRA_CONFIG_DIR", dir.filePath("cfg").toUtf8());
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        pty = QString::fromLocal8Bit(ptsname(master));
    }
    void TearDown() override { ::close(master); }
    QString Write(const QByteArray& bytes) {
        const QString path = dir.filePath("TQ03.FWR");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QString Argument(const QString& file, const QString& token = LaunchToken()) {
        return file + "|" + token + "|Quarvel Computer Interface|6000|diver@example.org";
    }

    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
    int master = -1;
    QString pty;
};

}  // namespace

TEST_F(WindowTest, AWrongTokenEndsBeforeAnyWindowOrStart) {
    MFUMain w;
    EXPECT_FALSE(w.Form_Load(Argument(Write(kestrovatest::MakeFwr({})), "not-the-token-xxxxxxxxxxx")));
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    EXPECT_TRUE(desktop.desktop.started.empty());
    EXPECT_EQ(LaunchToken().size(), 25);
}

TEST_F(WindowTest, BadFirmwareFilesAreShownAndNothingIsSent) {
    struct Case {
        QByteArray file;
        QString message;   // "" when any text will do
    };
    kestrovatest::FwrSpec sum;
    sum.sumDelta1 = 3;
    kestrovatest::FwrSpec model;
    model.codes = "LMTNEV20";   // the code of another model ID
    const Case cases[] = {
        {kestrovatest::MakeFwr(sum), "Check sum error 1!"},
        {kestrovatest::MakeFwr(model), ""},
        {kestrovatest::MakeFwr({}).left(200), ""},
    };
    for (const Case& c : cases) {
        dialogs.dialogs.clear();
        desktop.desktop.started.clear();
        MFUMain w;
        w.PortOverride = pty;
        EXPECT_FALSE(w.Form_Load(Argument(Write(c.file))));
        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.dialogs.asked()[0].request.style, 16);
        if (!c.message.isEmpty()) EXPECT_EQ(dialogs.dialogs.asked()[0].request.text, c.message);
        EXPECT_TRUE(w.Closed());
    }
    // The file is missing: no message, and the main program comes back without an argument.
    desktop.desktop.started.clear();
    MFUMain w;
    dialogs.dialogs.clear();
    EXPECT_FALSE(w.Form_Load(Argument(dir.filePath("none.FWR"))));
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].arguments.isEmpty());
}

TEST_F(WindowTest, NoCableAndCancelEndsWithoutStartingTheMainProgram) {
    MFUMain w;
    dialogs.dialogs.ThenCancel();
    const bool shown = w.Form_Load(Argument(Write(kestrovatest::MakeFwr({}))));
    if (dialogs.dialogs.asked().empty()) GTEST_SKIP() << "a cable is attached to this machine";
    EXPECT_FALSE(shown);
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.style, 17);
    EXPECT_TRUE(desktop.desktop.started.empty());
}

TEST_F(WindowTest, CloseRightAfterStartHandsBackModelRevisionAndBuild) {
    MFUMain w;
    w.PortOverride = pty;
    ASSERT_TRUE(w.Form_Load(Argument(Write(kestrovatest::MakeFwr({})))));
    const auto* label = w.findChild<QLabel*>("Label1");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().startsWith("1. "));
    EXPECT_TRUE(label->text().contains("TQ03"));   // what will be written is shown
    EXPECT_FALSE(w.findChild<QPushButton*>("BackCmd")->isEnabled());
    w.CloseCmd_Click();
    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    EXPECT_TRUE(desktop.desktop.started[0].program.endsWith("/Tydra2"));
    EXPECT_EQ(desktop.desktop.started[0].arguments, QStringList{"6877||1B|7"});
}
