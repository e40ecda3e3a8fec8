#include "logstore/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace logstore {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::Add(const char* data, qint64 n) {
    if (ok_ && n > 0) ok_ = EVP_DigestUpdate(context_, data, std::size_t(n)) == 1;
}

QByteArray Sha256::Take() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_, digest, &length) != 1) return {};
    ok_ = false;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QByteArray Sha256::Of(const char* data, qint64 n) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, std::size_t(std::max<qint64>(n, 0)), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

}  // namespace logstore
