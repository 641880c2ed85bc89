/*
 * Reads the update feed and picks the release to offer. `parse` walks the document down to its
 * channel and lets `readItem` collect each item, keeping unusable ones with values that cannot
 * pass later. `newestAcceptable` then drops those and keeps the highest build, using
 * `buildNumbers` to read builds and `compareBuilds` to order them. Faults in the document as a
 * whole throw, while faults in one release only cost that release.
 */
#include "reporting/UpdateFeed.h"

#include "foundation/Logging.h"
#include "reporting/ServiceAddress.h"

#include <QXmlStreamReader>

namespace quenla::UpdateFeed {

namespace {

// The outer error carries the general sentence and the inner one the actual reason, so the reason
// appears in the log as an underlying error.
UpdateError malformed(const QString &why)
{
    return UpdateError(QStringLiteral("UpdateFeed"), 1,
                       QStringLiteral("The update feed could not be read."), QString(),
                       std::make_shared<QuenlaError>(QStringLiteral("UpdateFeed"), 2, why));
}

// Compares the namespace address, not the prefix, since a feed may bind any prefix to it.
bool isOurs(const QXmlStreamReader &reader)
{
    return reader.namespaceUri() == QLatin1String(kNamespace);
}

// Expects the reader on the item's start tag and leaves it on the end tag. Every branch must
// consume its element whole, or the loop would step into that element's children. A child element
// inside a text field such as the title raises a reader error, which makes `parse` refuse the
// whole feed.
UpdateItem readItem(QXmlStreamReader &reader, const QUrl &feedURL)
{
    UpdateItem item;
    bool sawEnclosure = false;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (reader.namespaceUri().isEmpty() && name == u"title") {
            item.title = reader.readElementText();
        } else if (reader.namespaceUri().isEmpty() && name == u"link") {
            const QUrl link = feedURL.resolved(QUrl(reader.readElementText().trimmed()));
            if (ServiceAddress::isAcceptable(link))
                item.releaseNotes = link;
        } else if (isOurs(reader) && name == u"version") {
            item.version = reader.readElementText().trimmed();
        } else if (isOurs(reader) && name == u"shortVersionString") {
            item.displayVersion = reader.readElementText().trimmed();
        } else if (reader.namespaceUri().isEmpty() && name == u"enclosure") {
            // One package per release: a second enclosure makes the item unusable.
            const QXmlStreamAttributes attributes = reader.attributes();
            if (sawEnclosure) {
                // A length of -1 marks the item as unusable: it falls below the minimum of 1 that
                // `newestAcceptable` asks for.
                item.length = -1;
            } else {
                // A relative address is taken from the feed's own place: with a feed at
                // "/updates/feed.xml", "app.pkg" becomes "/updates/app.pkg".
                item.packageURL = feedURL.resolved(
                    QUrl(attributes.value(QLatin1String("url")).toString().trimmed()));
                bool ok = false;
                item.length = attributes.value(QLatin1String("length")).toLongLong(&ok);
                if (!ok)
                    item.length = -1;
                // Decoded from a named copy: decoding a temporary in place hands back bytes
                // that are freed with it.
                const QByteArray text =
                    attributes.value(QLatin1String(kNamespace), QLatin1String("edSignature"))
                        .toLatin1();
                // One stray character voids the whole signature. The empty result then fails the
                // 64-byte test, which a full signature meets with 88 base64 characters.
                const QByteArray::FromBase64Result decoded =
                    QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
                item.signature = decoded ? decoded.decoded : QByteArray();
            }
            sawEnclosure = true;
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    return item;
}

} // namespace

std::vector<UpdateItem> parse(const QByteArray &document, const QUrl &feedURL)
{
    QXmlStreamReader reader(document);
    std::vector<UpdateItem> items;
    bool sawChannel = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // A document type may declare entities that expand without end; a feed needs none.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            throw malformed(QStringLiteral("The feed has a document type or an entity."));
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        // These two are entered rather than skipped, so the next tokens are their children. Any
        // other element but an item is skipped with all it holds, so an item nested inside one is
        // not read.
        if (name == u"rss" || name == u"channel") {
            sawChannel = sawChannel || name == u"channel";
            continue;
        }
        if (name == u"item")
            items.push_back(readItem(reader, feedURL));
        else
            reader.skipCurrentElement();
    }
    // The loop also ends on a reader error, so this test must come before the items are returned;
    // a feed cut off halfway yields none of them.
    if (reader.hasError())
        throw malformed(reader.errorString());
    if (!sawChannel)
        throw malformed(QStringLiteral("The feed has no channel."));
    return items;
}

std::optional<std::vector<quint64>> buildNumbers(const QString &build)
{
    if (build.isEmpty())
        return std::nullopt;
    // "1.2.0" gives {1, 2, 0}. "1..2" fails on its empty part, and a part too large for 64 bits
    // fails the conversion.
    std::vector<quint64> numbers;
    for (const QString &part : build.split(u'.')) {
        bool ok = false;
        const quint64 number = part.toULongLong(&ok);
        // Digits only: no sign, no blanks.
        if (!ok || part.isEmpty() ||
            std::any_of(part.begin(), part.end(), [](QChar c) { return !c.isDigit(); }))
            return std::nullopt;
        numbers.push_back(number);
    }
    return numbers;
}

// Compares part by part as numbers, so "1.10" is newer than "1.9". Missing parts count as 0: "14"
// against "14.0.1" ties twice, then 0 < 1 gives -1.
int compareBuilds(const std::vector<quint64> &a, const std::vector<quint64> &b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const quint64 left = i < a.size() ? a[i] : 0;
        const quint64 right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateItem> newestAcceptable(const std::vector<UpdateItem> &items,
                                           const QString &runningBuild)
{
    // When the running build cannot be read, nothing can be shown to be newer, so no item is
    // offered.
    const std::optional<std::vector<quint64>> running = buildNumbers(runningBuild);
    std::optional<UpdateItem> best;
    std::vector<quint64> bestBuild;
    for (const UpdateItem &item : items) {
        const auto skip = [&item](const char *why) {
            qCInfo(lcUpdateService).noquote()
                << "Skipping update item" << item.version << "of the feed:" << why;
        };
        const std::optional<std::vector<quint64>> build = buildNumbers(item.version);
        if (!build) {
            skip("its build is not a number");
            continue;
        }
        if (!running || compareBuilds(*build, *running) <= 0) {
            skip("it is not newer than the running build");
            continue;
        }
        if (!ServiceAddress::isAcceptable(item.packageURL)) {
            skip("its package address is neither https nor on this computer");
            continue;
        }
        if (item.length < 1 || item.length > kMaximumPackageBytes) {
            skip("its length is missing or out of range");
            continue;
        }
        if (item.signature.size() != 64) {
            skip("it has no valid signature");
            continue;
        }
        // Items may come in any order: builds 14, 16 and 15 leave 16. Of two equal builds the
        // first one stays.
        if (!best || compareBuilds(*build, bestBuild) > 0) {
            best = item;
            bestBuild = *build;
        }
    }
    return best;
}

} // namespace quenla::UpdateFeed
