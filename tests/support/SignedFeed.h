/*
 * Makes the material for update tests: an Ed25519 key pair, files on disk, their signatures and
 * the feed XML that announces them. A test typically writes a package with writeFile(), passes the
 * returned path to Signer::sign() and puts the signature and length into a FeedItem for
 * feedDocument(). Keys, files and signatures made here live in the current test environment's
 * temporary folder, so that environment must exist first.
 */
#pragma once

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace quenla::test {

// Update feeds and packages signed at test time with a key of the test's own (openssl).
inline QByteArray runOpenssl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    process.waitForFinished(30000);
    // An EXPECT does not stop the test, so the caller still gets whatever was printed; openssl's
    // own error text goes into the failure message.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A signing key made for this test, and what it signs.
struct Signer {
    Signer()
    {
        runOpenssl({"genpkey", "-algorithm", "ed25519", "-out", keyPath});
        const QByteArray der = runOpenssl({"pkey", "-in", keyPath, "-pubout", "-outform", "DER"});
        // The DER form of an Ed25519 public key is a 12-byte header and the 32 raw key bytes, 44
        // in all, so the last 32 are the key itself.
        publicKey = der.right(32);
    }
    QByteArray sign(const QString &file) const
    {
        // Ed25519 signs the whole message and not a digest made beforehand, hence -rawin.
        runOpenssl(
            {"pkeyutl", "-sign", "-rawin", "-inkey", keyPath, "-in", file, "-out", file + ".sig"});
        QFile signature(file + ".sig");
        EXPECT_TRUE(signature.open(QIODevice::ReadOnly));
        return signature.readAll();
    }

    // Initialised before the constructor body runs, which already needs the path.
    QString keyPath = currentEnvironment().tempDir() + QStringLiteral("/update-key.pem");
    QByteArray publicKey;
};

inline QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = currentEnvironment().tempDir() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // The QFile is closed as the function returns, so the bytes are flushed before openssl opens
    // the path.
    return path;
}

inline QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

struct FeedItem {
    QString build = QStringLiteral("7");
    QString shortVersion = QStringLiteral("0.2.0");
    QString url = {};
    qint64 length = 0;
    QByteArray signature = {};
    bool signed_ = true;
};

inline QByteArray feedDocument(const std::vector<FeedItem> &items)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:quenla="urn:quenla:updates:1"><channel><title>Quenla</title>)";
    for (const FeedItem &item : items) {
        xml += "<item><title>Quenla " + item.shortVersion.toUtf8() + "</title>";
        xml += "<link>https://quenla.example.org/releases/" + item.build.toUtf8() + "</link>";
        xml += "<quenla:version>" + item.build.toUtf8() + "</quenla:version>";
        xml += "<quenla:shortVersionString>" + item.shortVersion.toUtf8() +
               "</quenla:shortVersionString>";
        xml += "<enclosure url=\"" + item.url.toUtf8() + "\" length=\"" +
               QByteArray::number(item.length) + "\" type=\"application/octet-stream\"";
        // An unsigned item lacks the attribute altogether, while a signed one with an empty
        // signature carries it empty.
        if (item.signed_)
            xml += " quenla:edSignature=\"" + item.signature.toBase64() + "\"";
        xml += "/></item>";
    }
    return xml + "</channel></rss>";
}

} // namespace quenla::test
