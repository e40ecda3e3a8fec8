/*
 * Routes requests through a replaceable Desktop pointer, falling back to Qt's openUrl and
 * startDetached while that pointer is null.
 */
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QProcess>

namespace platform {
namespace {

Desktop* g_installed = nullptr;

}  // namespace

Desktop& Desktop::Current() {
    static SystemDesktop system;
    return g_installed ? *g_installed : system;
}

// Only the pointer is kept, so d must live until it is replaced.
void Desktop::Install(Desktop* d) { g_installed = d; }

bool SystemDesktop::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool SystemDesktop::StartProgram(const QString& program, const QStringList& arguments, const QString& workingDir) {
    return QProcess::startDetached(program, arguments, workingDir);
}

}  // namespace platform
