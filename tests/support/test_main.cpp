// Test entry point: a QApplication on the offscreen platform, and every program
// folder pointed at a fresh temporary folder so no test touches the user's files.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/scripted_dialogs.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"}) {
        const QByteArray var = QByteArray("TYDRA_") + name + "_DIR";
        qputenv(var.constData(), (root.path() + "/" + name).toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("TYDRA_DATA_DIR")) qputenv("TYDRA_DATA_DIR", TYDRA_STAGE_DIR);
    // The program takes the desktop's language at its first start: the tests run on an
    // English desktop, whatever language the machine running them speaks.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANGUAGE", "");
    QApplication app(argc, argv);
    testsupport::UnexpectedDialogs unexpected;
    platform::Dialogs::Install(&unexpected);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
