#pragma once
// The checker's settings, in the group [Nimbrel] of the settings file shared by the
// three programs:
//   ServerAddress    the update server's base address (scheme and host), no slash at
//                    the end; https unless the host is this computer
//   AllowPlainHttp   true lets plain http reach other hosts too (test set-ups only)
//   ReadTimeoutMs    how long a read may stall before it counts as failed
// The launch token that the firmware updater expects is the secret LaunchToken of the
// group [Secrets] (shipped default in secrets.ini); it is never logged or shown.
#include <QString>
#include <QUrl>

namespace CheckerSettings {

inline constexpr const char* kDefaultServer = "https://update.quarvel.com";

QString ServerBase();
bool AllowPlainHttp();
int ReadTimeoutMs();
QString LaunchToken();

// True when the checker may read from url: https, or plain http to this computer (or
// anywhere when AllowPlainHttp is set). Anything else (file:, ftp:, no host) is refused.
bool IsAllowedAddress(const QUrl& url);

// The private folder that downloads and release notes go into (created, mode 0700).
QString DownloadDir();

}  // namespace CheckerSettings
