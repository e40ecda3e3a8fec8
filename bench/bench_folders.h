#pragma once
// The folders a bench program works in: the program's own folders in a temporary
// folder that nothing else looks at, the shipped data from the build, no screen.
// Called at the start of main, before the application object exists.
#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

namespace bench {

inline void UseFoldersIn(const QTemporaryDir& root) {
    for (const char* name : {"CONFIG", "SYSTEM", "PROGRAM"}) {
        const QByteArray var = QByteArray("TYDRA_") + name + "_DIR";
        qputenv(var.constData(), (root.path() + "/" + name).toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("TYDRA_DATA_DIR")) qputenv("TYDRA_DATA_DIR", TYDRA_STAGE_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace bench
