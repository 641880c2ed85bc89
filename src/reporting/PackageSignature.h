#pragma once

#include <QByteArray>
#include <QString>

namespace quenla::PackageSignature {

// Whether `signature` (64 bytes) is the Ed25519 signature, under `publicKey` (the raw 32-byte
// key), of the bytes of the file at `path`. The file is mapped, not read into memory. Blocking:
// run it off the GUI thread.
bool verifyFile(const QString &path, const QByteArray &publicKey, const QByteArray &signature);

} // namespace quenla::PackageSignature
