#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/QuenlaError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenla {

// Bounds on unpacking a book, so that a crafted archive cannot fill the disk.
struct EpubArchiveLimits {
    qint64 maxTotalBytes = qint64(512) * 1024 * 1024;
    int maxEntries = 10000;
};

// Unpacks the zip archive at `source` into the existing folder `destination`, entry by entry.
// Entries that are symbolic links, that have absolute names or that climb out with ".." are
// refused (skipped); directories are created as needed. Fails with ImportError extractionFailed
// "Failed to unpack EPUB: …" for an unreadable archive, and "Failed to unpack EPUB: archive too
// large" once the entries or the bytes actually written pass the limits.
void extractEPUBArchive(const QString &source, const QString &destination,
                        const CancellationToken &cancellation = {},
                        const EpubArchiveLimits &limits = {});

// The package document of an unpacked book, found through META-INF/container.xml and checked to
// lie inside `root`.
QString packageDocumentPath(const QString &root);

struct EPUBPackage {
    struct ManifestItem {
        QString id;
        // Percent-decoded, without fragment or query.
        QString href;
        QString mediaType;
        bool operator==(const ManifestItem &) const = default;
    };

    QHash<QString, ManifestItem> manifest;
    QStringList spine;

    // The content documents in reading order: the spine's, or, when the spine names none, every
    // content item sorted by href in natural order. Each file is listed once, at its first place.
    QStringList orderedContentFiles(const QString &baseFolder) const;

    static bool isContentMediaType(const QString &mediaType);
};

class EPUBContainerParser {
public:
    std::optional<QString> rootFilePath;
    void parse(const QString &path);
};

class EPUBPackageParser {
public:
    EPUBPackage package;
    void parse(const QString &path);
};

// Turns one XHTML content document into plain text with paragraph breaks. A document that is
// not well-formed XML is read again with a tolerant HTML parser, as a browser would read it.
class EPUBTextParser {
public:
    // The document could be read neither as XML nor as HTML; carries the XML parser's error.
    class ParseError : public QuenlaError {
    public:
        using QuenlaError::QuenlaError;
    };

    QString buffer;

    void parse(const QString &path);
    void parseData(const QByteArray &data);

    // The file's bytes with the few HTML entity references books use replaced; bytes that are not
    // valid UTF-8 are returned unchanged.
    static QByteArray normalizedContentData(const QString &path);
    static QByteArray normalizedContentData(QByteArray data);

    void appendSeparator(QStringView separator);

private:
    void parseXml(const QByteArray &data);
    // False when the HTML parser makes no document of the bytes either.
    bool parseHtml(const QByteArray &data);
    void startElement(const QString &name);
    void endElement(const QString &name);
    void characters(QStringView text);

    bool m_isInsideBody = false;
    int m_ignoredDepth = 0;
};

// A natural, case-insensitive order ("chapter2" before "Chapter10") that does not depend on the
// locale: runs of digits compare by value, other runs by their case-folded text.
bool naturalLessThan(const QString &a, const QString &b);

// Percent-decodes `text`; returns it unchanged when it is not validly percent-encoded UTF-8.
QString percentDecodedOrAsWritten(const QString &text);

// Whether `path` lies inside `folder` (or is it), judged on the cleaned paths and, for paths that
// exist, again after resolving symbolic links.
bool isInsideFolder(const QString &path, const QString &folder);

} // namespace quenla
