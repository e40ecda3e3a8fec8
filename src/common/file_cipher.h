#pragma once
// The cipher of the program's own stored files (the log, the model template, raw
// download archives): every byte is combined by exclusive or with a byte stream that
// depends on the key text alone, so one call enciphers and a second deciphers. It
// keeps the files from opening as plain databases; it is not protection against
// someone who holds one enciphered file and its plain form.
#include "platform/durable_file.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace Global_Functions {

// A source that cannot be read, or a target that cannot be written.
// The text says in words what failed and on which file.
class CipherError : public std::runtime_error {
public:
    explicit CipherError(const std::string& what, bool writing = false)
        : std::runtime_error(what), writing_(writing) {}
    CipherError(const platform::FileResult& failed, bool writing)
        : std::runtime_error(failed.error.toStdString()), writing_(writing), failed_(failed) {}
    // True when the target could not be written (the source was read).
    bool writing() const { return writing_; }
    // The file, step and system error that failed, for the diver's words
    // (Global_Functions::FileFailureText); ok() when the failure was no file's.
    const platform::FileResult& failed() const { return failed_; }

private:
    bool writing_;
    platform::FileResult failed_;
};

// Reads the whole source, combines it with the key's stream and writes the result as
// the target, replacing it in one step (a file beside the target, synced to disk and
// renamed over it): the target is never left half written, and holds exactly the
// source's length. The target keeps the permissions of the file it replaces; a new one
// gets mode 0600. Source and target may be the same file. Returns 1; throws
// CipherError on failure, leaving the target as it was.
qint16 CipherFile(const QString& source, const QString& target, const QString& key);
// The same, showing every byte of the source to sourcePieces as it was read, before it
// is combined: the whole source once, piece by piece and in order (a digest of the
// very bytes the target was made from). It may be called on another thread than the
// caller's, one piece at a time.
qint16 CipherFile(const QString& source, const QString& target, const QString& key,
                  const std::function<void(const char*, qsizetype)>& sourcePieces);
// The source combined with the key's stream, written whole beside target under a name
// no other writer uses (platform::WriteCopyBeside) and synced, without replacing
// target: *part names it. Every byte written is shown to targetPieces, in order (it may
// be called on another thread than the caller's). Memory stays a few pieces whatever
// the source's length. Throws CipherError on failure, leaving no file.
void CipherFileBeside(const QString& source, const QString& target, const QString& key, QString* part,
                      const std::function<void(const char*, qsizetype)>& targetPieces);
// The whole source combined with the key's stream, in memory; throws CipherError when
// the source cannot be read.
QByteArray CipherFileBytes(const QString& source, const QString& key);

}  // namespace Global_Functions
