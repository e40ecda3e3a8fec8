// Tydra2: the dive log.
#include "decoding/family3_converter.h"
#include "devicelink/dive_converter.h"
#include "diveeditor/dive_frm.h"
#include "mainwindow/mdi_main_frm.h"
#include "mainwindow/placeholder_views.h"
#include "mainwindow/test_driver.h"
#include "logstore/log_store.h"
#include "profileview/details_frm.h"
#include "queries/history_frm.h"
#include "queries/queries_frm.h"
#include "registers/buddies_frm.h"
#include "registers/personal_frm.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tydra2"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.4"));
    decoding::RegisterFamily3Converters(devicelink::Converters());

    navigation::ViewTable views = placeholders::PlaceholderViews();
    views[navigation::kPersonal] = [](QWidget* parent) -> navigation::ViewForm* { return new PersonalFrm(parent); };
    views[navigation::kBuddies] = [](QWidget* parent) -> navigation::ViewForm* { return new BuddiesFrm(parent); };
    views[navigation::kDive] = [](QWidget* parent) -> navigation::ViewForm* { return new DiveFrm(parent); };
    views[navigation::kDetails] = [](QWidget* parent) -> navigation::ViewForm* {
        return new profileview::DetailsFrm(parent);
    };
    // The command line carries the firmware updater's hand-over, which every opening
    // of a log applies (the log store checks its form).
    logstore::LogStore::Instance().CommandLineText = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    views[navigation::kHistory] = [](QWidget* parent) -> navigation::ViewForm* { return new HistoryFrm(parent); };
    views[navigation::kQueries] = [](QWidget* parent) -> navigation::ViewForm* { return new QueriesFrm(parent); };
    MDI_MainFrm window(views);
    testdriver::InstallIfRequested(window);
    QObject::connect(&window, &MDI_MainFrm::EndRequested, &app, &QApplication::quit, Qt::QueuedConnection);
    if (!window.Start()) return 0;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
