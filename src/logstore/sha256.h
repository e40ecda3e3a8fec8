#pragma once
// Cryptographic digests of bytes given piece by piece: what tells that a file is still
// the one that was read (a log checked before, a DL7 file read twice). SHA-256 where a
// stored digest or a peer asks for it; BLAKE2b-512 where the program is free to choose,
// since it is as collision-resistant and, on processors without SHA instructions, digests
// nearly twice as many bytes a second.
#include <QByteArray>
#include <QtGlobal>

struct evp_md_ctx_st;

namespace logstore {

enum class DigestKind { Sha256, Blake2b512 };

class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Add(const char* data, qint64 n);
    // The digest of everything added (32 bytes for SHA-256, 64 for BLAKE2b-512); empty
    // when it could not be made. Taken once: nothing more can be added after it.
    QByteArray Take();
    // The digest of n bytes at data; empty when it could not be made.
    static QByteArray Of(DigestKind kind, const char* data, qint64 n);

private:
    evp_md_ctx_st* context_;
    bool ok_ = false;
};

class Sha256 : public Digest {
public:
    Sha256() : Digest(DigestKind::Sha256) {}
    static QByteArray Of(const char* data, qint64 n) { return Digest::Of(DigestKind::Sha256, data, n); }
};

}  // namespace logstore
