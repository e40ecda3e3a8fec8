// Kestrova, the firmware upload wizard.
#include "firmwareloader/updater_window.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The wizard ends when its window has closed through Close or Finish, and by
    // nothing else: no box or dialog that closes ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    firmwareloader::MFUMain window;
    platform::SetMainWindow(&window);
    window.Ended = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    // The test driver (TYDRA_TEST_DRIVER=1) names the port of the simulated device and
    // presses Next once the window is up.
    const bool driven = qEnvironmentVariable("TYDRA_TEST_DRIVER") == QLatin1String("1");
    if (driven) window.PortOverride = qEnvironmentVariable("TYDRA_TEST_PORT");
    if (!window.Form_Load(QApplication::arguments().mid(1))) return 0;
    window.show();
    if (driven) QTimer::singleShot(0, &window, [&window] { window.NextCmd_Click(); });
    return app.exec();
}
