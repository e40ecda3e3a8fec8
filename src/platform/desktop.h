#pragma once
// The one seam through which the programs hand a document, a folder or a web address
// to the desktop and start another program. Nothing goes through a command
// interpreter: a program gets its arguments as a list. The programs use the desktop;
// tests install a recorder (tests/support) so nothing is opened or started.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens a document, folder or web address with the user's chosen application;
    // false when the desktop has nothing that opens it.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Starts program (a full path) with these arguments in workingDir ("" for the
    // current folder) and does not wait for it; false when it could not be started.
    virtual bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingDir) = 0;

    // The desktop in force; the real one unless something else was installed.
    static Desktop& Current();
    // Installs d (not owned); nullptr restores the real desktop.
    static void Install(Desktop* d);
};

class SystemDesktop : public Desktop {
public:
    bool OpenUrl(const QUrl& url) override;
    bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingDir) override;
};

}  // namespace platform
