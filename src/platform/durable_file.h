#pragma once
// The one way a file is replaced: the new content is written to a file beside the
// target, synced to disk, renamed over the target, and the folder is synced, so that
// after a crash or a power cut the target is either its old self or the whole new
// content, never a mixture and never missing.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What went wrong, in words (empty when nothing did), and the system's error number.
struct FileResult {
    QString error;          // in English, for the program's own records
    int errorNumber = 0;
    // What failed, on which file: for the words the diver is shown (Global_Functions::
    // FileFailureText).
    enum class Step : std::uint8_t { None, Read, Write, Replace, Remove } step = Step::None;
    QString path;
    bool ok() const { return error.isEmpty(); }
    // True when the failure was a refused write (read-only file or folder, full disk).
    bool writeFailure = false;
};

enum class WhenTargetExists {
    Replace,  // the target is replaced
    Keep      // an existing target stays as it is (and counts as success)
};

// Many files replaced as one batch (an export of a thousand dives): each file is
// written whole beside its target and renamed over it at once, and Finish() makes the
// whole batch durable with one sync of the file system that holds it. Until Finish()
// has succeeded, a power cut may leave any file of the batch as it was before, or
// (where the file system keeps the rename but not the content) empty; files of
// earlier, finished batches are not touched by that.
//
// The old file that a rename replaces is let go on a thread of the batch's own: the
// file system frees (and may discard on the disk) its blocks there, while the caller
// goes on with the next file. Finish() waits for every old file to be let go.
class DurableBatch {
public:
    DurableBatch();
    ~DurableBatch();   // finishes a batch that was not finished
    DurableBatch(const DurableBatch&) = delete;
    DurableBatch& operator=(const DurableBatch&) = delete;

    // Syncs every file renamed in the batch and its folder; the first failure, else ok.
    FileResult Finish();
    bool empty() const { return files_.isEmpty(); }

private:
    friend FileResult ReplaceFileWith(const QString&, const QByteArray&, std::optional<QFileDevice::Permissions>,
                                      WhenTargetExists, DurableBatch*);
    class Releaser;
    // Takes a descriptor that holds an old file replaced in the batch, and closes it.
    void Release(int fd);
    QStringList files_;
    std::unique_ptr<Releaser> releaser_;
};

// Replaces target with data. A target that is a symbolic link is followed: the file
// it leads to is replaced and the link kept. The new file gets mode, else the mode of
// the target it replaces, else owner read and write only. With a batch, the file is
// synced with the rest of the batch by its Finish().
FileResult ReplaceFileWith(const QString& target, const QByteArray& data,
                           std::optional<QFileDevice::Permissions> mode = std::nullopt,
                           WhenTargetExists when = WhenTargetExists::Replace, DurableBatch* batch = nullptr);
// Replaces target with a copy of source. A transform, when given, changes each piece
// read (in order, pieces of up to 1 MiB) before it is written; on a long file it runs
// on a thread of its own (one piece at a time), and an exception it throws leaves the
// target as it was and reaches the caller. A progress, when given, is called on the
// calling thread after each piece written with the bytes written so far and the
// source's size; an exception it throws (the diver stopped the copy) likewise leaves
// the target as it was and nothing beside it, and reaches the caller.
FileResult ReplaceFileWithCopy(const QString& source, const QString& target,
                               std::optional<QFileDevice::Permissions> mode = std::nullopt,
                               WhenTargetExists when = WhenTargetExists::Replace,
                               const std::function<void(char*, qsizetype)>& transform = {},
                               const std::function<void(qint64, qint64)>& progress = {});
// A file written whole beside its target, under a name no other writer uses (this
// computer, this process and a random number): no copy of the program, here or on
// another computer sharing the folder, ever removes or renames a file of another's.
// What puts it in place takes the file it replaces aside under a name of its own, so
// that the caller can see whether what it replaced is what it meant to replace.
QString UniquePartName(const QString& target);
// Writes a copy of source (transformed piece by piece, in order, as ReplaceFileWithCopy
// does) beside target under a new UniquePartName, synced and closed; *part names it.
// On failure nothing is left. An exception of the transform leaves nothing and reaches
// the caller.
FileResult WriteCopyBeside(const QString& source, const QString& target, QString* part,
                           std::optional<QFileDevice::Permissions> mode = std::nullopt,
                           const std::function<void(char*, qsizetype)>& transform = {});
// Puts the file part in the place of target in one step and says where the file that
// was the target is now (*replaced; empty when there was none): where the file system
// can exchange two names at once, the two are exchanged and the old target is at part;
// else it is first linked, or (where the folder takes no links) renamed, to a name of
// its own beside it. The folder is synced. On failure part and target are as before.
FileResult PutInPlace(const QString& part, const QString& target, QString* replaced);
// Moves a file to another name, also onto another file system (copied whole, synced,
// then removed); the target must not exist.
FileResult MoveFile(const QString& from, const QString& to);
// Removes the files beside target that UniquePartName gave a process of this
// computer (its same start and set of process numbers) that has ended.
void RemoveLeftoverParts(const QString& target);
// For the tests that emulate a folder which can neither exchange two names at once
// nor take hard links (as FAT or some shared folders): off, both are tried first.
void SetFolderAbilitiesForTests(bool exchange, bool links);

// Removes a file and syncs its folder; a file that is not there is no failure.
FileResult RemoveFileDurably(const QString& path);
// The same, with the file held open across its removal (*held, -1 where it could not be
// opened): the removal is then only a change of the folder, and the file's blocks go
// back to the disk when *held is closed, or when the process ends, however it ends. A
// large file's blocks take a while to free, which the caller need not wait for.
FileResult RemoveFileDurably(const QString& path, int* held);
// A descriptor that keeps the file at path (not what a link there leads to) from being
// freed while it is open, whatever removes its name; -1 when there is none.
int HoldFile(const QString& path);
// Syncs a folder's entries to disk.
bool SyncFolder(const QString& folder);
// True when a file could be replaced at path: its folder takes new files and an
// existing file may be written.
bool CanReplace(const QString& path);

}  // namespace platform
