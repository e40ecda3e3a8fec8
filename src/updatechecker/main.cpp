// Nimbrel: the update checker.
#include "updatechecker/checker_texts.h"
#include "updatechecker/checker_window.h"
#include "updatechecker/command_line.h"
#include "platform/dialogs.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nimbrel"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Fewer than six fields: nothing to check, and nothing is said.
    std::optional<NimbrelModule::CheckerCommandLine> line =
        NimbrelModule::ParseCommandLine(QApplication::arguments().mid(1));
    if (!line) return 0;
    NimbrelModule::OpenCheckerLanguage(NimbrelModule::LanguageColumnOf(line->LanguageCode));

    frm_Nimbrel window(std::move(*line));
    // The window is hidden in the notification area most of the time: boxes go over it.
    platform::SetMainWindow(&window);
    QObject::connect(&window, &frm_Nimbrel::Ended, &app, &QApplication::quit, Qt::QueuedConnection);
    if (!window.Form_Load()) return 0;
    return app.exec();
}
