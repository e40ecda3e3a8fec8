// Tydra2: the dive log.
#include "decoding/family1_converter.h"
#include "decoding/family2_converter.h"
#include "decoding/family3_converter.h"
#include "decoding/four_tank_converter.h"
#include "decoding/kavo1_converter.h"
#include "decoding/mask_converter.h"
#include "decoding/rundo_converter.h"
#include "decoding/sedwatch_converter.h"
#include "decoding/wrist_converter.h"
#include "devicelink/dive_converter.h"
#include "exchange/older_log_conversion.h"
#include "mainwindow/mdi_main_frm.h"
#include "logstore/log_store.h"
#include "mainwindow/program_views.h"
#include "mainwindow/quit_listener.h"
#include "mainwindow/test_driver.h"
#include "common/print_text.h"

#include <QApplication>

#include <malloc.h>

int main(int argc, char** argv) {
    // The write-back and the check ahead run on threads of their own; each thread that
    // allocates would otherwise reserve a heap of its own (64 MiB of address space), so
    // under an address-space limit the exit could fail for want of space it never uses.
    ::mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tydra2"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.4"));
    // The program ends through its exit sequence (EndRequested) alone: no window that
    // closes, and no hidden main window, ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Japanese and Chinese text in the windows and on printed pages: the CJK font.
    Global_Functions::UseCjkFont();
    decoding::RegisterFamily3Converters(devicelink::Converters());
    decoding::RegisterFamily2Converters(devicelink::Converters());
    decoding::RegisterFamily1Converters(devicelink::Converters());
    decoding::RegisterFourTankConverter(devicelink::Converters());
    decoding::RegisterMaskConverter(devicelink::Converters());
    decoding::RegisterRundoConverter(devicelink::Converters());
    decoding::RegisterSedwatchConverter(devicelink::Converters());
    decoding::RegisterWristConverter(devicelink::Converters());
    decoding::RegisterKavo1Converter(devicelink::Converters());
    exchange::InstallOlderEngineConverter();

    // The command line carries the firmware updater's hand-over, which every opening
    // of a log applies (the log store checks its form).
    logstore::LogStore::Instance().CommandLineText = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    MDI_MainFrm window(tydra::ProgramViews());
    testdriver::InstallIfRequested(window);
    QObject::connect(&window, &MDI_MainFrm::EndRequested, &app, &QApplication::quit, Qt::QueuedConnection);
    if (!window.Start()) return 0;
    // The update checker asks through this socket for the exit before it hands over.
    QuitListener quitListener(window);
    quitListener.Listen();
    window.ShowOnScreen();
    return app.exec();
}
