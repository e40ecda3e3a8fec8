/*
 * Wraps OpenSSL's EVP digest calls so that a digest can be built up piece by piece or made in one
 * call. The flag ok_ carries the state of a piecewise digest: a failed Add or a finished Take
 * clears it, after which Add does nothing and Take returns an empty array.
 */
#include "logstore/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace logstore {

namespace {

const EVP_MD* MethodOf(DigestKind kind) { return kind == DigestKind::Sha256 ? EVP_sha256() : EVP_blake2b512(); }

}  // namespace

Digest::Digest(DigestKind kind) : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_, MethodOf(kind), nullptr) == 1;
}

Digest::~Digest() { EVP_MD_CTX_free(context_); }

void Digest::Add(const char* data, qint64 n) {
    if (ok_ && n > 0) ok_ = EVP_DigestUpdate(context_, data, std::size_t(n)) == 1;
}

QByteArray Digest::Take() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_, digest, &length) != 1) return {};
    ok_ = false;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QByteArray Digest::Of(DigestKind kind, const char* data, qint64 n) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A negative n counts as 0 and gives the digest of empty input, instead of turning into a huge
    // size_t.
    if (EVP_Digest(data, std::size_t(std::max<qint64>(n, 0)), digest, &length, MethodOf(kind), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

}  // namespace logstore
