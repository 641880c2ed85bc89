/*
 * Verifies a detached Ed25519 signature over a file's bytes through OpenSSL. The sizes are tested
 * before the file is opened, and the file is mapped before a key is made. A wrong size, an empty
 * or unreadable file, a failed mapping and a bad signature all end in the same false, so a caller
 * cannot tell them apart.
 */
#include "reporting/PackageSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace quenla::PackageSignature {

bool verifyFile(const QString &path, const QByteArray &publicKey, const QByteArray &signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    const uchar *bytes = file.map(0, file.size());
    if (!bytes)
        return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    size_t(publicKey.size())),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 signs the message whole, in one pass: no digest is named.
    const bool verified =
        key && context &&
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(),
                         reinterpret_cast<const unsigned char *>(signature.constData()),
                         size_t(signature.size()), bytes, size_t(file.size())) == 1;
    // Unmapped only once `verified` is settled, because EVP_DigestVerify reads straight from the
    // mapping.
    file.unmap(const_cast<uchar *>(bytes));
    return verified;
}

} // namespace quenla::PackageSignature
