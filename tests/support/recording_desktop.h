#pragma once
// A Desktop for tests: it records every URL opened and every program started and
// answers with the result a test set, opening and starting nothing.
// Install it for the life of a test with DesktopScope.
#include "platform/desktop.h"

#include <vector>

namespace testsupport {

class RecordingDesktop : public platform::Desktop {
public:
    struct Started {
        QString program;
        QStringList arguments;
        QString workingDir;
    };

    bool OpenUrl(const QUrl& url) override {
        urls.push_back(url);
        return answer;
    }
    bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingDir) override {
        started.push_back({program, arguments, workingDir});
        return answer;
    }

    bool answer = true;  // what both calls report
    std::vector<QUrl> urls;
    std::vector<Started> started;
};

// Installs a RecordingDesktop for the life of the scope.
class DesktopScope {
public:
    DesktopScope() { platform::Desktop::Install(&desktop); }
    ~DesktopScope() { platform::Desktop::Install(nullptr); }
    RecordingDesktop desktop;
};

}  // namespace testsupport
