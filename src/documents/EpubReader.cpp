/*
 * Unpacks an EPUB book to a folder, finds its content documents in reading order and turns them
 * into plain text. The steps build on each other: extractEPUBArchive fills the folder,
 * packageDocumentPath follows container.xml to the package document, EPUBPackageParser reads
 * manifest and spine from it, and orderedContentFiles turns those into file paths. EPUBTextParser
 * then reads a content document, first as XML and, if that fails, as HTML; both readers drive the
 * same startElement, endElement and characters methods, which share the text buffer, the body flag
 * and the ignored depth. Failures are reported by throwing.
 */
#include "documents/EpubReader.h"

#include "documents/DocumentImportService.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace quenla {

namespace {

using ImportError = DocumentImportService::ImportError;

ImportError archiveTooLarge()
{
    return ImportError::extractionFailed(
        QStringLiteral("Failed to unpack EPUB: archive too large"));
}

QString zipErrorText(int code)
{
    switch (code) {
    case UNZ_BADZIPFILE:
        return QStringLiteral("the file is not a zip archive");
    case UNZ_CRCERROR:
        return QStringLiteral("the archive is damaged");
    case UNZ_ERRNO:
        return QStringLiteral("the archive could not be read");
    default:
        return QStringLiteral("zip error %1").arg(code);
    }
}

ImportError unpackFailed(const QString &reason)
{
    return ImportError::extractionFailed(QStringLiteral("Failed to unpack EPUB: ") + reason);
}

// The upper 16 bits of the external attributes hold the Unix mode when the archive carries one.
// For a link with mode 0120777, masking with 0170000 leaves 0120000, which matches; a regular
// file, 0100644, leaves 0100000 and does not.
bool isSymbolicLink(const QuaZipFileInfo64 &info)
{
    constexpr quint32 typeMask = 0170000;
    constexpr quint32 linkType = 0120000;
    return ((info.externalAttr >> 16) & typeMask) == linkType;
}

// Names are relative paths inside the book; anything that could land outside the folder is
// refused rather than cleaned up.
bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // Backslashes count as separators on every platform, so that "a\..\b" is split into the same
    // segments as "a/../b" and refused.
    QString slashed = name;
    slashed.replace(u'\\', u'/');
    if (slashed.startsWith(u'/'))
        return false;
    // Catches drive names, both "C:/x" and the drive-relative "C:x", which do not start with a
    // slash.
    if (slashed.size() >= 2 && slashed[1] == u':' && slashed[0].isLetter())
        return false;
    // Whole segments are compared, so a name such as "notes..old.txt" passes while "text/../../x"
    // does not.
    const auto segments = QStringView(slashed).split(u'/');
    return std::none_of(segments.begin(), segments.end(),
                        [](QStringView segment) { return segment == u".."; });
}

// Element and attribute names are compared by their local part, so that "opf:item" and "item"
// are one element whichever prefix a book declares.
QStringView localName(QStringView qualified)
{
    // For "opf:item" the colon is at 3 and the view from 4 on is "item". The result points into
    // the argument's characters and must not outlive them.
    const qsizetype colon = qualified.lastIndexOf(u':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// An attribute that is present but empty gives an empty string, and one that is absent gives
// nullopt; the parsers below rely on the difference. The first match in document order wins.
std::optional<QString> attribute(const QXmlStreamAttributes &attributes, QStringView name)
{
    for (const QXmlStreamAttribute &a : attributes) {
        if (localName(a.qualifiedName()) == name)
            return a.value().toString();
    }
    return std::nullopt;
}

QuenlaError xmlError(const QXmlStreamReader &xml)
{
    return QuenlaError(QStringLiteral("QXmlStreamReader"), int(xml.error()),
                       QStringLiteral("%1 (line %2, column %3)")
                           .arg(xml.errorString())
                           .arg(xml.lineNumber())
                           .arg(xml.columnNumber()));
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw documentFileError(path, file.errorString());
    return file.readAll();
}

// Calls onStart for each start tag as it is read, so whatever the callback has stored by then
// remains when a later syntax error throws. The name is a view into the reader's data, valid
// during the call; a callback that keeps it must copy it.
template <class OnStart>
void parseMetadataFile(const QString &path, const QString &readFailure, OnStart &&onStart)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError::extractionFailed(readFailure);
    QXmlStreamReader xml(&file);
    // With namespace processing off, a prefix the book never declared is no error, and
    // qualifiedName still holds the prefix for localName to strip.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            onStart(localName(xml.qualifiedName()), xml.attributes());
    }
    if (xml.hasError())
        throw xmlError(xml);
}

bool isXmlWhitespace(QChar c)
{
    // QChar::isSpace covers more than XML's own four whitespace characters. The no-break space is
    // among them, so one written as a character reference collapses like an ordinary space.
    return c.isSpace();
}

const QSet<QString> &blockElements()
{
    static const QSet<QString> names = {
        u"address"_qs, u"article"_qs, u"aside"_qs,      u"blockquote"_qs, u"br"_qs,
        u"caption"_qs, u"div"_qs,     u"figcaption"_qs, u"figure"_qs,     u"footer"_qs,
        u"h1"_qs,      u"h2"_qs,      u"h3"_qs,         u"h4"_qs,         u"h5"_qs,
        u"h6"_qs,      u"header"_qs,  u"hr"_qs,         u"li"_qs,         u"main"_qs,
        u"nav"_qs,     u"ol"_qs,      u"p"_qs,          u"pre"_qs,        u"section"_qs,
        u"table"_qs,   u"tbody"_qs,   u"td"_qs,         u"tfoot"_qs,      u"th"_qs,
        u"thead"_qs,   u"tr"_qs,      u"ul"_qs,
    };
    return names;
}

// Elements whose whole content is left out of the text, whatever is nested in them; startElement
// and endElement keep count through m_ignoredDepth.
const QSet<QString> &ignoredElements()
{
    static const QSet<QString> names = {u"head"_qs, u"script"_qs, u"style"_qs, u"svg"_qs};
    return names;
}

} // namespace

void extractEPUBArchive(const QString &source, const QString &destination,
                        const CancellationToken &cancellation, const EpubArchiveLimits &limits)
{
    QuaZip zip(source);
    if (!zip.open(QuaZip::mdUnzip)) {
        // The library says "could not open" both for a file it cannot read and for one that
        // has no zip directory (empty, cut short, or another kind of file); the user is told
        // which of the two it is.
        QFile readable(source);
        if (!readable.open(QIODevice::ReadOnly))
            throw unpackFailed(zipErrorText(UNZ_ERRNO));
        throw unpackFailed(zipErrorText(UNZ_BADZIPFILE));
    }
    // A first check against the count the archive declares, before anything is written; the loop
    // counts the entries again as it meets them.
    if (zip.getEntriesCount() > limits.maxEntries)
        throw archiveTooLarge();

    // Cleaning drops a trailing slash, so that root + '/' below is an exact prefix of the paths
    // inside: "/tmp/book/" becomes "/tmp/book".
    const QString root = QDir::cleanPath(destination);
    QDir rootDir(root);
    // Bytes written so far over all entries. It is at most maxTotalBytes whenever an entry begins,
    // so the subtraction in the size check cannot go negative and wrap when cast to quint64.
    qint64 written = 0;
    int entries = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // Cancellation is noticed between entries, not within one. Here as with other exceptions,
        // files already unpacked stay in the destination; removing them is left to the caller.
        cancellation.throwIfCancelled();
        // Counted before the entry is examined, so skipped entries and folders use up the limit
        // too.
        if (++entries > limits.maxEntries)
            throw archiveTooLarge();
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            throw unpackFailed(zipErrorText(zip.getZipError()));
        // The declared sizes fail an honest bomb at once; the count below catches a lying one.
        if (info.uncompressedSize > quint64(limits.maxTotalBytes - written))
            throw archiveTooLarge();

        const QString name = info.name;
        if (!isSafeEntryName(name) || isSymbolicLink(info)) {
            qCWarning(lcDocuments) << "Skipping an unsafe EPUB entry";
            continue;
        }
        QString relative = name;
        relative.replace(u'\\', u'/');
        const QString target = QDir::cleanPath(root + u'/' + relative);
        // Besides confirming the prefix, this passes over a name such as "./", which cleans to the
        // root itself and leaves nothing to create.
        if (!target.startsWith(root + u'/'))
            continue;
        if (relative.endsWith(u'/')) {
            if (!rootDir.mkpath(target))
                throw unpackFailed(QStringLiteral("could not create a folder"));
            continue;
        }
        // An archive need not list a folder before the files in it, or at all, so the parent is
        // created for each file.
        if (!rootDir.mkpath(QFileInfo(target).path()))
            throw unpackFailed(QStringLiteral("could not create a folder"));

        // Reads the entry the archive is currently positioned on, so it has to be closed before
        // goToNextFile moves on.
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            throw unpackFailed(zipErrorText(in.getZipError()));
        // Truncating means that when two entries share a name, the later one replaces the earlier.
        // The bytes of both count towards the limit.
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw unpackFailed(out.errorString());
        QByteArray block(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(block.data(), block.size());
            if (n < 0)
                throw unpackFailed(zipErrorText(in.getZipError()));
            if (n == 0)
                break;
            written += n;
            // Tested before the write, so the block that would cross the limit never reaches the
            // disk.
            if (written > limits.maxTotalBytes)
                throw archiveTooLarge();
            if (out.write(block.constData(), n) != n)
                throw unpackFailed(out.errorString());
        }
        in.close();
        // The checksum is compared when a fully read entry is closed, so damaged data may show up
        // here although each read succeeded.
        if (in.getZipError() != UNZ_OK)
            throw unpackFailed(zipErrorText(in.getZipError()));
    }
    // goToNextFile returns false both at the end of the list and on an error; the error code tells
    // a finished archive from a broken one.
    if (zip.getZipError() != UNZ_OK)
        throw unpackFailed(zipErrorText(zip.getZipError()));
}

QString packageDocumentPath(const QString &root)
{
    const QString containerPath = root + QStringLiteral("/META-INF/container.xml");
    if (!QFileInfo(containerPath).isFile())
        throw ImportError::extractionFailed(QStringLiteral("EPUB container metadata is missing"));
    EPUBContainerParser container;
    container.parse(containerPath);
    if (!container.rootFilePath)
        throw ImportError::extractionFailed(QStringLiteral("EPUB package document is missing"));
    // The path in container.xml is relative to the root of the book: "OEBPS/content.opf" becomes
    // root/OEBPS/content.opf. An empty path gives the root itself, which isFile turns away, and
    // "../x.opf" fails isInsideFolder.
    const QString packagePath = QDir::cleanPath(root + u'/' + *container.rootFilePath);
    if (!isInsideFolder(packagePath, root) || !QFileInfo(packagePath).isFile())
        throw ImportError::extractionFailed(
            QStringLiteral("EPUB package document could not be found"));
    return packagePath;
}

bool EPUBPackage::isContentMediaType(const QString &mediaType)
{
    return mediaType == u"application/xhtml+xml" || mediaType == u"text/html" ||
           mediaType == u"application/x-dtbook+xml";
}

QStringList EPUBPackage::orderedContentFiles(const QString &baseFolder) const
{
    QStringList hrefs;
    for (const QString &idref : spine) {
        // A spine entry whose id is not in the manifest, or whose item is not a content document
        // such as an image, is passed over without an error.
        const auto item = manifest.constFind(idref);
        if (item != manifest.cend() && isContentMediaType(item->mediaType))
            hrefs << item->href;
    }
    // Reached also when the spine has entries but none of them led to a content item. The manifest
    // is a hash with no order of its own, so the sort is what makes the result repeatable.
    if (hrefs.isEmpty()) {
        for (const ManifestItem &item : manifest) {
            if (isContentMediaType(item.mediaType))
                hrefs << item.href;
        }
        std::sort(hrefs.begin(), hrefs.end(), naturalLessThan);
    }

    QStringList files;
    QSet<QString> seen;
    for (const QString &href : std::as_const(hrefs)) {
        if (href.isEmpty())
            continue;
        // Paths are worked out from text alone, without looking at the disk. Cleaning comes before
        // the duplicate test, so "a.xhtml" and "text/../a.xhtml" count as one file. baseFolder has
        // to be the folder of the package document, since EPUB hrefs are relative to it.
        const QString path = QDir::cleanPath(baseFolder + u'/' + href);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        files << path;
    }
    return files;
}

void EPUBContainerParser::parse(const QString &path)
{
    parseMetadataFile(path, QStringLiteral("Failed to read EPUB container metadata"),
                      [this](QStringView name, const QXmlStreamAttributes &attributes) {
                          // The first rootfile that has a full-path wins. One without the
                          // attribute leaves rootFilePath unset, so the next is still considered.
                          if (name == u"rootfile" && !rootFilePath)
                              rootFilePath = attribute(attributes, u"full-path");
                      });
}

// Adds to package without clearing it, so a parser object serves one book. In the manifest a
// repeated id replaces the earlier item; in the spine, idrefs keep document order and repeats.
void EPUBPackageParser::parse(const QString &path)
{
    parseMetadataFile(
        path, QStringLiteral("Failed to read EPUB package document"),
        [this](QStringView name, const QXmlStreamAttributes &attributes) {
            if (name == u"item") {
                const auto id = attribute(attributes, u"id");
                const auto href = attribute(attributes, u"href");
                const auto mediaType = attribute(attributes, u"media-type");
                // An item lacking any of the three attributes is dropped, and a spine entry naming
                // it then finds nothing in the manifest.
                if (!id || !href || !mediaType)
                    return;
                // A fragment or query names a place in a file, not a file.
                QString raw = *href;
                const auto cut = std::find_if(raw.cbegin(), raw.cend(),
                                              [](QChar c) { return c == u'#' || c == u'?'; });
                // The cut must come before decoding, because a decoded '#' may belong to the file
                // name: "a%23b.xhtml#p2" is cut to "a%23b.xhtml" and then decoded to "a#b.xhtml".
                raw.truncate(cut - raw.cbegin());
                package.manifest.insert(*id, {*id, percentDecodedOrAsWritten(raw), *mediaType});
            } else if (name == u"itemref") {
                if (const auto idref = attribute(attributes, u"idref"))
                    package.spine << *idref;
            }
        });
}

QByteArray EPUBTextParser::normalizedContentData(const QString &path)
{
    return normalizedContentData(readWholeFile(path));
}

QByteArray EPUBTextParser::normalizedContentData(QByteArray data)
{
    // The decoded text serves as a validity test. Stateless makes a sequence cut off at the end an
    // error instead of something held back for a next call. The replacements work on bytes, which
    // suits UTF-8 because an ASCII byte never occurs inside a longer sequence.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(data);
    if (decoder.hasError())
        return data;
    // XML predefines just amp, lt, gt, quot and apos, so a name like hellip in a document that
    // declares no entities would make parseXml fail. The references for '&' and '<' must stay out
    // of this table: replaced here, they would be read as markup.
    static const std::pair<const char *, const char *> entities[] = {
        {"&nbsp;", " "},   {"&apos;", "'"},  {"&ldquo;", "\""},
        {"&rdquo;", "\""}, {"&lsquo;", "'"}, {"&rsquo;", "'"},
        {"&ndash;", "-"},  {"&mdash;", "-"}, {"&hellip;", "..."},
    };
    if (!data.contains('&'))
        return data;
    // No replacement contains '&', so one pass cannot create a reference for another and the order
    // of the table does not matter.
    for (const auto &[reference, replacement] : entities)
        data.replace(reference, replacement);
    return data;
}

void EPUBTextParser::parse(const QString &path)
{
    parseData(normalizedContentData(path));
}

// Use a new parser for each document: the buffer is not cleared at the start, so text would be
// appended to what is there, yet the fallback to HTML empties it completely.
void EPUBTextParser::parseData(const QByteArray &data)
{
    // An empty document is a section without text, not a fault of the book.
    if (data.trimmed().isEmpty())
        return;
    try {
        parseXml(data);
    } catch (const ParseError &) {
        // Real books carry the odd content document that is not well-formed XML (Debian's live
        // manual has a bare "<debian-live@lists.debian.org>" in its metadata page); a browser
        // reads it, and so does the book's reader: the whole document again, as HTML.
        buffer.clear();
        // The failed XML pass may have stopped anywhere, for instance inside the body or within an
        // ignored element. A leftover ignored depth would make the second pass drop the whole
        // text.
        m_isInsideBody = false;
        m_ignoredDepth = 0;
        if (!parseHtml(data))
            throw;
    }
}

bool EPUBTextParser::parseHtml(const QByteArray &data)
{
    static std::once_flag initialised;
    // libxml2's global set-up has to be done once before several threads use the parser; call_once
    // makes later callers wait until it has finished.
    std::call_once(initialised, [] { xmlInitParser(); });
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(data);
    // Books are UTF-8 unless they say otherwise; the parser's own default would be Latin-1.
    const char *encoding = decoder.hasError() ? nullptr : "UTF-8";
    // RECOVER builds a tree in spite of errors, NONET forbids network access, and NOERROR and
    // NOWARNING keep messages off the error stream.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                        HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT;
    // The tree belongs to this pointer and is freed on each way out, including an exception during
    // the walk. The size is limited before the cast to int, so a huge input is cut at INT_MAX
    // instead of wrapping.
    const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        htmlReadMemory(data.constData(), int(std::min<qsizetype>(data.size(), INT_MAX)), nullptr,
                       encoding, options),
        xmlFreeDoc);
    if (!document || !xmlDocGetRootElement(document.get()))
        return false;

    // Walked without recursion: the depth of a document is the book's to choose.
    const auto nameOf = [](const xmlNode *node) {
        // libxml2 stores names and text as UTF-8, whatever the encoding of the input. Lower case
        // is needed because the element sets are matched exactly.
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(node->name));
        return localName(name).toString().toLower();
    };
    const auto textOf = [](const xmlNode *node) {
        return QString::fromUtf8(reinterpret_cast<const char *>(node->content));
    };
    // Collects neighbouring text until an element starts or ends. Comments do not flush, so
    // "foo<!-- x -->bar" arrives as the single word "foobar".
    QString pending;
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            characters(pending);
            pending.clear();
        }
    };
    const xmlNode *node = xmlDocGetRootElement(document.get());
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            flush();
            startElement(nameOf(node));
            // An element with children stays open while the walk goes down, and is closed by the
            // climb below. One without children is closed right away, so starts and ends stay
            // paired for the ignored depth.
            if (node->children) {
                node = node->children;
                continue;
            }
            endElement(nameOf(node));
        } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
                   node->content && m_isInsideBody && m_ignoredDepth == 0) {
            pending += textOf(node);
        }
        // On to the next node, closing every element that ends on the way up.
        while (node && !node->next) {
            // The climb stops at the first ancestor that has a next sibling. Above the root
            // element is the document node, which is not an element, so there node becomes null
            // and both loops end.
            const xmlNode *parent = node->parent;
            node = parent && parent->type == XML_ELEMENT_NODE ? parent : nullptr;
            if (node) {
                flush();
                endElement(nameOf(node));
            }
        }
        if (node)
            node = node->next;
    }
    flush();
    return true;
}

void EPUBTextParser::parseXml(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    xml.setNamespaceProcessing(false);
    // The parser may hand one run of text over in several pieces (around character references,
    // say); they are joined before the whitespace rules see them, so no word is cut.
    QString pending;
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            characters(pending);
            pending.clear();
        }
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // Pending text goes out before the element is handled, because startElement and
            // endElement change the body flag, the ignored depth and the end of the buffer, and
            // the text belongs to the state before the tag.
            flush();
            startElement(localName(xml.qualifiedName()).toString().toLower());
            break;
        case QXmlStreamReader::EndElement:
            flush();
            endElement(localName(xml.qualifiedName()).toString().toLower());
            break;
        case QXmlStreamReader::Characters:
            if (m_isInsideBody && m_ignoredDepth == 0)
                pending += xml.text();
            break;
        default:
            break;
        }
    }
    flush();
    // atEnd is also true after an error, so a broken document leaves the loop like a complete one.
    // The error is rethrown as ParseError, the type parseData catches to try HTML.
    if (xml.hasError()) {
        const QuenlaError error = xmlError(xml);
        throw ParseError(error.domain(), error.code(), error.description());
    }
}

// Replaces whitespace at the end of the buffer instead of adding to it, so the ends of a paragraph
// and its enclosing div give one break: "Title\n\n" plus "\n\n" stays "Title\n\n". On an empty
// buffer it does nothing, which keeps breaks off the start; a break after the last block remains.
void EPUBTextParser::appendSeparator(QStringView separator)
{
    if (buffer.isEmpty())
        return;
    // The buffer never starts with whitespace, so trimming its end trims it.
    qsizetype end = buffer.size();
    while (end > 0 && isWhitespaceOrNewline(buffer.at(end - 1).unicode()))
        --end;
    buffer.truncate(end);
    buffer += separator;
}

void EPUBTextParser::startElement(const QString &name)
{
    if (ignoredElements().contains(name) || m_ignoredDepth > 0) {
        // Inside an ignored element each nested start counts, whatever its name. For svg holding a
        // title the depth goes 1, 2, 1, 0, and text is taken up again at 0.
        ++m_ignoredDepth;
        return;
    }
    if (name == u"body") {
        m_isInsideBody = true;
        return;
    }
    if (!m_isInsideBody)
        return;
    if (name == u"br")
        appendSeparator(u"\n");
    else if (blockElements().contains(name))
        appendSeparator(u"\n\n");
}

void EPUBTextParser::endElement(const QString &name)
{
    // Tested before the name, since the end tag of the ignored element itself must bring the depth
    // back to 0.
    if (m_ignoredDepth > 0) {
        --m_ignoredDepth;
        return;
    }
    if (name == u"body") {
        m_isInsideBody = false;
        return;
    }
    if (m_isInsideBody && blockElements().contains(name))
        appendSeparator(u"\n\n");
}

// Collapses each run of whitespace to one space and drops it at both ends: "  Hello \n world "
// becomes "Hello world". Text made up of whitespace alone adds nothing.
void EPUBTextParser::characters(QStringView text)
{
    if (!m_isInsideBody || m_ignoredDepth > 0)
        return;
    QString collapsed;
    collapsed.reserve(text.size());
    bool inSpace = false;
    for (QChar c : text) {
        if (isXmlWhitespace(c)) {
            inSpace = true;
            continue;
        }
        // A space is written when the next visible character arrives, so trailing whitespace is
        // never written and leading whitespace is held off by the test for an empty result.
        if (inSpace && !collapsed.isEmpty())
            collapsed += u' ';
        inSpace = false;
        collapsed += c;
    }
    if (collapsed.isEmpty())
        return;
    // Spaces at the edges of a run were dropped above, so the gap is put back here: "Hello ",
    // "big" and " world" from around an inline element join to "Hello big world". After a
    // separator no space is needed.
    if (!buffer.isEmpty() && !isWhitespaceOrNewline(buffer.back().unicode()))
        buffer += u' ';
    buffer += collapsed;
}

bool naturalLessThan(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool aDigit = a[i].isDigit();
        const bool bDigit = b[j].isDigit();
        if (aDigit && bDigit) {
            qsizetype iEnd = i;
            qsizetype jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit())
                ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit())
                ++jEnd;
            qsizetype iStart = i;
            qsizetype jStart = j;
            // Skips leading zeros but keeps the last digit, so "007" is compared as "7" and "000"
            // as "0".
            while (iStart + 1 < iEnd && a[iStart].digitValue() == 0)
                ++iStart;
            while (jStart + 1 < jEnd && b[jStart].digitValue() == 0)
                ++jStart;
            const qsizetype aLength = iEnd - iStart;
            const qsizetype bLength = jEnd - jStart;
            // Without leading zeros the longer run is the larger number, so "9" comes before "10".
            // For equal lengths the first differing digit decides; no number is built, so runs of
            // any length cannot overflow.
            if (aLength != bLength)
                return aLength < bLength;
            for (qsizetype k = 0; k < aLength; ++k) {
                const int da = a[iStart + k].digitValue();
                const int db = b[jStart + k].digitValue();
                if (da != db)
                    return da < db;
            }
            i = iEnd;
            j = jEnd;
            continue;
        }
        const char32_t ca = QChar::toCaseFolded(a[i].unicode());
        const char32_t cb = QChar::toCaseFolded(b[j].unicode());
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // One string is used up here and matched so far, so the one with less left comes first:
    // "chapter" before "chapter2".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Equal under the natural order: fall back to the exact text so the order is total.
    return a < b;
}

QString percentDecodedOrAsWritten(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    // Decoding works on bytes because one character may take several escapes: "%C3%A9" gives two
    // bytes that together form a single letter.
    const QByteArray utf8 = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            decoded += utf8[i];
            continue;
        }
        // An incomplete or non-hex escape gives back the whole text as written, with no
        // half-decoded result: "100%.xhtml" stays as it is. The casts to uchar matter because
        // isxdigit is undefined for negative values.
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2])))
            return text;
        decoded += char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString result = decoder.decode(decoded);
    // Well-formed escapes may still yield bytes that are not UTF-8, as "%E9" alone does; then the
    // original text is kept.
    return decoder.hasError() ? text : result;
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    // The slash added to the base keeps "/tmp/book2" from counting as inside "/tmp/book".
    const auto within = [](const QString &candidate, const QString &base) {
        return candidate == base || candidate.startsWith(base + u'/');
    };
    const QString cleanFolder = QDir::cleanPath(folder);
    if (!within(QDir::cleanPath(path), cleanFolder))
        return false;
    // exists() follows links, so a link with a missing target reports false; isSymLink sends it on
    // to the canonical check, where its empty path makes the answer false. A path with nothing
    // there is judged by its text alone.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString canonical = info.canonicalFilePath();
    // The folder is resolved too, since it may itself be reached through a link; comparing a
    // resolved path with an unresolved folder would then reject files that are inside.
    const QString canonicalFolder = QFileInfo(cleanFolder).canonicalFilePath();
    return !canonical.isEmpty() && !canonicalFolder.isEmpty() && within(canonical, canonicalFolder);
}

} // namespace quenla
