#pragma once
// The SHA-256 digest of bytes given piece by piece: what tells that a file is still the
// one that was read (a log checked before, a DL7 file read twice).
#include <QByteArray>
#include <QtGlobal>

struct evp_md_ctx_st;

namespace logstore {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const char* data, qint64 n);
    // The digest of everything added, 32 bytes; empty when it could not be made. Taken
    // once: nothing more can be added after it.
    QByteArray Take();
    // The digest of n bytes at data, 32 bytes; empty when it could not be made.
    static QByteArray Of(const char* data, qint64 n);

private:
    evp_md_ctx_st* context_;
    bool ok_ = false;
};

}  // namespace logstore
