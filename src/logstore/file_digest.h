#pragma once
// The digest of a log file's bytes, in a form that also tells whether two files hold
// the same data but for the header's write counters (the file change counter, bytes 24
// to 27, and the version-valid-for number, 92 to 95): the header's first 100 bytes as
// they are, and a cryptographic digest of every byte after them. The program remembers it for
// each log file that passed the integrity check (when it was opened, or before it was
// written), so that an opening of a file unchanged since then need not read every page
// through SQLite again; and the write-back compares a session with the log it began
// from by it, without reading the log again. The cipher combines byte by byte, so
// enciphered bytes compare as the plain ones do.
//
// Two forms, told by their prefix:
// - "sha256h:<header>:<digest>": one SHA-256 of the bytes after the header, as earlier
//   versions stored it (in a session's .base file and in the settings); still made
//   where a stored digest of that form is compared.
// - "blake2bp:<header>:<digest>": the bytes after the header in pieces of
//   kDigestPieceBytes (the last one shorter), each digested with BLAKE2b-512, and the
//   BLAKE2b-512 of those piece digests one after the other. The pieces are digested
//   side by side on several threads, and BLAKE2b digests nearly twice as fast as SHA-256
//   on processors without SHA instructions, so that the digest keeps up with a copy of
//   the file even on two cores.
// Both are cryptographic digests (a collision costs at least 2^128 work): a matching
// digest lets an opening skip its check, so no weaker hash may take its place.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace logstore {

enum class DigestForm { Sequential, Pieces };

constexpr qsizetype kDigestPieceBytes = qsizetype(1) << 20;

// The form of a stored digest, Pieces (the one made now) for one of no known form.
DigestForm FormOf(const QByteArray& digest);

// Digests bytes given in order, piece by piece; the caller's bytes are copied, so
// they may be reused as soon as Add returns. Memory stays a few pieces, whatever the
// length. Where no thread can be had, each piece is digested as it is given.
class LogDigester {
public:
    explicit LogDigester(DigestForm form = DigestForm::Pieces);
    ~LogDigester();
    LogDigester(const LogDigester&) = delete;
    LogDigester& operator=(const LogDigester&) = delete;

    void Add(const char* data, qsizetype n);
    // The digest of every byte given; empty when it could not be made. Taken once.
    QByteArray Result();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The digest of a file's bytes in the form given; empty when it cannot be read.
QByteArray FileDigestOf(const QString& path, DigestForm form = DigestForm::Pieces);

// True when two digests of the same form tell the same data but for the write
// counters. Digests of different forms tell nothing: false.
bool SameContent(const QByteArray& a, const QByteArray& b);

}  // namespace logstore
