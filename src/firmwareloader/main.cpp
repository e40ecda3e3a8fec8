// Kestrova, the firmware upload wizard.
#include "firmwareloader/updater_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    firmwareloader::MFUMain window;
    if (!window.Form_Load(QApplication::arguments().value(1))) return 0;
    window.show();
    return app.exec();
}
