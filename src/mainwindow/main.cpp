// Tydra2: the dive log.
#include "decoding/family3_converter.h"
#include "devicelink/dive_converter.h"
#include "mainwindow/mdi_main_frm.h"
#include "mainwindow/program_views.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tydra2"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.4"));
    decoding::RegisterFamily3Converters(devicelink::Converters());

    MDI_MainFrm window(tydra::ProgramViews());
    QObject::connect(&window, &MDI_MainFrm::EndRequested, &app, &QApplication::quit, Qt::QueuedConnection);
    if (!window.Start()) return 0;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
