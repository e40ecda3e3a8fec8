#pragma once
// The one way a file is replaced: the new content is written to a file beside the
// target, synced to disk, renamed over the target, and the folder is synced, so that
// after a crash or a power cut the target is either its old self or the whole new
// content, never a mixture and never missing.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

namespace platform {

// What went wrong, in words (empty when nothing did), and the system's error number.
struct FileResult {
    QString error;
    int errorNumber = 0;
    bool ok() const { return error.isEmpty(); }
    // True when the failure was a refused write (read-only file or folder, full disk).
    bool writeFailure = false;
};

enum class WhenTargetExists {
    Replace,  // the target is replaced
    Keep      // an existing target stays as it is (and counts as success)
};

// Replaces target with data. A target that is a symbolic link is followed: the file
// it leads to is replaced and the link kept. The new file gets mode, else the mode of the target it
// replaces, else owner read and write only.
FileResult ReplaceFileWith(const QString& target, const QByteArray& data,
                           std::optional<QFileDevice::Permissions> mode = std::nullopt,
                           WhenTargetExists when = WhenTargetExists::Replace);
// Replaces target with a copy of source.
FileResult ReplaceFileWithCopy(const QString& source, const QString& target,
                               std::optional<QFileDevice::Permissions> mode = std::nullopt,
                               WhenTargetExists when = WhenTargetExists::Replace);
// Removes a file and syncs its folder; a file that is not there is no failure.
FileResult RemoveFileDurably(const QString& path);
// Syncs a folder's entries to disk.
bool SyncFolder(const QString& folder);
// True when a file could be replaced at path: its folder takes new files and an
// existing file may be written.
bool CanReplace(const QString& path);

}  // namespace platform
